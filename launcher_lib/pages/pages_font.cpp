// The pages' font: DejaVu Sans from assets/fonts/, with the code points the pages need.
#include "launcher_lib/pages/pages_font.h"

#include <sys/stat.h>

#include "launcher_lib/pages/panels.h"

// "²" "·" "×" "—" "…" "→" "✓"
static const ImWchar k_extra_ranges[] = {0x00B2, 0x00B2, 0x00B7, 0x00B7, 0x00D7, 0x00D7, 0x2014, 0x2014,
                                         0x2026, 0x2026, 0x2192, 0x2192, 0x2713, 0x2713, 0};
static const ImWchar k_full_ranges[] = {0x0020, 0x00FF, 0x2014, 0x2014, 0x2026, 0x2026,
                                        0x2192, 0x2192, 0x2713, 0x2713, 0};

const ImWchar *tolv_pages_font_extra_ranges(void) { return k_extra_ranges; }

ImFont *tolv_pages_font_add(ImFontAtlas *atlas, float size, bool merge) {
  if (!atlas || !(size > 0.0f)) return nullptr;
  if (merge && atlas->Fonts.empty()) return nullptr; /* nothing to merge into */
  char path[1024];
  if (!tolv_resolve_path("assets/fonts/DejaVuSans.ttf", path, sizeof path)) return nullptr;
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr; /* ImGui asserts on a missing file */
  ImFontConfig cfg;
  cfg.MergeMode = merge;
  return atlas->AddFontFromFileTTF(path, size, &cfg, merge ? k_extra_ranges : k_full_ranges);
}
