// The presentation tests' fixture.
#include "present_fixture.h"

#include <fstream>
#include <sstream>

#include "host/present.h"
#include "host/renderer.h"
#include "platform/platform.h"
#include "ppu/ppu.h"

// Cleared before and after each test, so a value from the shell or an earlier test does not reach
// the next one.
static const char *const k_dump_vars[] = {"MORVEK_SCREENSHOT",      "MORVEK_SCREENSHOT_FRAME", "MORVEK_SCREENSHOT_DIR",
                                          "MORVEK_PRESENT_LOG",     "MORVEK_SCREENSHOT_FROM",  "MORVEK_SCREENSHOT_TO"};

// Title and settings are copied before anything changes, because TearDown restores both from these
// copies.
void PresentFixture::SetUp() {
  saved_title = g_title;
  saved_settings = g_host_settings;
  desc.display_name = "present test";
  g_title = &desc;
  for (const char *v : k_dump_vars) unsetenv(v);
  host_present_reset_diagnostics();
  g_memory_renderer = MemoryRenderer{};
  g_memory_renderer.output_w = 1024;
  g_memory_renderer.output_h = 896;
  g_renderer = kMemoryRendererOps;
  g_host_frame = 1;
}

void PresentFixture::TearDown() {
  for (const char *v : k_dump_vars) unsetenv(v);
  host_present_reset_diagnostics();
  g_title = saved_title;
  g_host_settings = saved_settings;
  g_renderer = RendererOps{};
}

// Red follows x and the seed, green y, blue x ^ y plus the seed, each cut to 8 bits: x 1, y 2,
// seed 0 gives 0x070A03.
void fill_fixture_frame(int w, int h, int stride, u32 seed) {
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      g_frame_buffer[y * stride + x] = ((u32)(x * 7 + seed * 13) & 0xFF) << 16 | ((u32)(y * 5) & 0xFF) << 8 |
                                       ((u32)((x ^ y) + seed) & 0xFF);
}

std::string out_path(const char *name) { return std::string(MORVEK_TEST_OUT_DIR) + "/" + name; }

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}
