// Fuzz target of a shader preset's lookup image as the loader checks it before decoding:
// the input is the image file (PNG, JPEG or TGA, or another format the decoder knows),
// checked by glsl_preset_check_image with the largest texture side the input's
// length picks (64, 512, 4,096 or 16,384). The decoding after the check is the decoder's
// own and is left out: the check is what stands between a file and the memory a decode
// takes.
//
// Besides a crash, an overread or undefined behaviour, it stops when
//  - the check answers another code than its three, or takes a size outside 1..the side
//    or above 16,777,216 pixels;
//  - the check does not leave the file where it stood;
//  - the check reads an image of another format than PNG, JPEG or TGA, or takes a PNG at
//    another size than its header's.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The decoder, compiled here with the sanitizers.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "host/settings/settings.h"
#include "host/gl_functions.h"
#include "host/glsl_preset.h"
#include "host/host_log.h"
#include "host/title.h"

#include "../../launcher_lib/fuzz/fuzz_scratch.h"

// The stand-ins of what the loader's source calls besides the check: no GL is used here.
HostSettings g_host_settings;
const TitleDescriptor *g_title;
GlFunctions g_gl;
void host_fatal_error(const char *) { abort(); }

static const FuzzScratch s_scratch("preset_image_fuzz");

static u32 be32(const uint8_t *b) { return (u32)b[0] << 24 | (u32)b[1] << 16 | (u32)b[2] << 8 | b[3]; }

[[noreturn]] static void fault(const char *what) {
  fprintf(stderr, "preset image fuzz: %s\n", what);
  abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const int k_sides[4] = {64, 512, 4096, 16384};
  const int max_side = k_sides[size % 4];
  const std::string path = s_scratch.path("lut.png");
  fuzz_write(path, data, size);
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) fault("the image cannot be opened");
  GlslImageHeader header = {-1, -1, -1};
  const GlslImageVerdict check = glsl_preset_check_image(f, max_side, &header);
  const int w = header.width, h = header.height;
  if (ftell(f) != 0) fault("the check moved the file");
  // A PNG, a JPEG, or what may be a TGA (its colour-map type 0 or 1): nothing else is read.
  const bool png = size >= 8 && memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0;
  const bool jpeg = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
  const bool taken_format = png || jpeg || (size >= 2 && data[1] <= 1);
  if (check == GLSL_IMAGE_USABLE || check == GLSL_IMAGE_TOO_LARGE) {
    if (!taken_format) fault("the check read an image of another format");
    // A PNG taken is the size of its IHDR, the chunk right after the signature.
    if (png && check == GLSL_IMAGE_USABLE && (size < 24 || (u32)w != be32(data + 16) || (u32)h != be32(data + 20)))
      fault("the check read another size than the PNG's header");
    const bool fits = w >= 1 && h >= 1 && (long long)w * h <= GLSL_MAX_IMAGE_PIXELS && w <= max_side && h <= max_side;
    if ((check == GLSL_IMAGE_USABLE) != fits) fault(fits ? "the check refuses an image that fits" : "the check takes an image too large");
  } else if (check != GLSL_IMAGE_UNREADABLE) {
    fault("an unknown check code");
  }
  fclose(f);
  remove(path.c_str());
  return 0;
}
