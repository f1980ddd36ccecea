// Fuzz target of the launcher's font check: the input is a font file. A file the check
// takes goes where the launcher sends it: stb_truetype opens it, and Dear ImGui's atlas
// (libimgui's own, rasterizing through the stb_truetype and stb_rect_pack compiled here
// with the sanitizers) builds the launcher's five sizes from it over ImGui's default
// glyph range, as the launcher's window does at a scale of 1. Nothing may read outside
// the file, invoke undefined behaviour, stop on an assertion or outlast the run's
// time-out per input.
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb_rect_pack.h>
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#include <imgui.h>

#include <cstdint>

#include "host/launcher/live_launcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!launcher_font_fits(data, size)) return 0;
  stbtt_fontinfo info;
  if (!stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, 0))) return 0;
  ImFontAtlas atlas;
  ImFontConfig cfg;
  cfg.FontDataOwnedByAtlas = false; /* the bytes stay the fuzzer's */
  static const float k_sizes[] = {40.0f, 28.0f, 22.0f, 19.0f, 15.0f}; /* title, heading, subheading, body, small */
  for (float pixels : k_sizes) atlas.AddFontFromMemoryTTF((void *)data, (int)size, pixels, &cfg);
  unsigned char *pixels = nullptr;
  int w = 0, h = 0;
  atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
  return 0;
}
