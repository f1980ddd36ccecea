// The game window on a real X server: the fixture frame presented through the SDL
// renderer is what a screenshot of the screen (xwd) shows in the window. Runs only from
// the CTest entry that starts it under Xvfb (MORVEK_X11_WINDOW_TEST set).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/settings/settings.h"
#include "host/present.h"
#include "host/renderer.h"
#include "platform/platform.h"
#include "platform/sdl_layer.h"
#include "ppu/ppu.h"
#include "present_fixture.h"
#include "support/test_command.h"

namespace {

u32 be32(const std::string &s, size_t at) {
  return (u32)(u8)s[at] << 24 | (u32)(u8)s[at + 1] << 16 | (u32)(u8)s[at + 2] << 8 | (u32)(u8)s[at + 3];
}

// A ZPixmap XWD dump of the root window as 0x00RRGGBB words.
struct Screen {
  int w = 0, h = 0;
  std::vector<u32> px;
};

bool parse_xwd(const std::string &f, Screen *out) {
  if (f.size() < 100) return false;
  const u32 header = be32(f, 0), format = be32(f, 8), width = be32(f, 16), height = be32(f, 20);
  const u32 order = be32(f, 28), bpp = be32(f, 44), line = be32(f, 48);
  const u32 rmask = be32(f, 56), gmask = be32(f, 60), bmask = be32(f, 64), ncolors = be32(f, 76);
  // Xvfb's 24-bit screen packs 3 bytes a pixel into lines padded to 4 bytes a pixel.
  const u32 bytes = bpp / 8;
  if (format != 2 || (bytes != 3 && bytes != 4) || line < width * bytes || rmask != 0xFF0000 || gmask != 0xFF00 ||
      bmask != 0xFF)
    return false;
  const size_t data = (size_t)header + (size_t)ncolors * 12;
  if (f.size() < data + (size_t)line * height) return false;
  out->w = (int)width;
  out->h = (int)height;
  out->px.resize((size_t)width * height);
  for (u32 y = 0; y < height; y++)
    for (u32 x = 0; x < width; x++) {
      const size_t at = data + (size_t)y * line + (size_t)x * bytes;
      u32 v = 0;
      for (u32 b = 0; b < bytes; b++) v |= (u32)(u8)f[at + b] << (order ? 8 * (bytes - 1 - b) : 8 * b);
      out->px[(size_t)y * width + x] = v & 0xFFFFFF;
    }
  return true;
}

TEST_F(PresentFixture, X11WindowShowsTheFixtureFrame) {
  if (!platform_getenv("MORVEK_X11_WINDOW_TEST")) GTEST_SKIP() << "runs under Xvfb from its own CTest entry";
  ASSERT_TRUE(sdl_layer_init(SDL_LAYER_INIT_VIDEO)) << sdl_layer_get_error();
  ASSERT_STREQ(sdl_layer_current_video_driver(), "x11");
  g_host_settings.display_aspect = 1; /* square pixels: an exact two-by-two scale */
  g_host_settings.linear_filtering = 0;
  g_host_settings.output_method = 1;  /* software: the same pixels on every machine */
  g_window = sdl_layer_create_window("morvek window test", 512, 448, 0);
  ASSERT_NE(g_window, nullptr) << sdl_layer_get_error();
  sdl_layer_show_window(g_window);
  g_renderer = kSdlRendererOps;
  ASSERT_TRUE(g_renderer.init(g_window));
  fill_fixture_frame(256, 224, 256);
  // Without a window manager the server places the window itself: find the picture by its
  // first rows, then compare all of it. The window is presented and the screen looked at
  // again until the picture is there whole (the server maps and draws it in its own time,
  // later on a loaded machine); a generous deadline ends a picture that never comes.
  const std::string dump = out_path("x11_root.xwd");
  auto want = [&](int x, int y) { return g_frame_buffer[(y / 2) * 256 + x / 2]; };
  int best = 512 * 448 + 1, bx = -1, by = -1;
  const auto t0 = std::chrono::steady_clock::now();
  while (best != 0 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(60)) {
    for (int i = 0; i < 5; i++) {
      sdl_layer_pump_events();
      host_present();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(test_system(("xwd -root -silent > '" + dump + "'").c_str()), 0);
    Screen s;
    ASSERT_TRUE(parse_xwd(read_file(dump), &s));
    auto shown = [&](int x0, int y0, int x, int y) { return s.px[(size_t)(y0 + y) * s.w + x0 + x]; };
    best = 512 * 448 + 1;
    bx = by = -1;
    for (int y0 = 0; y0 + 448 <= s.h; y0++)
      for (int x0 = 0; x0 + 512 <= s.w; x0++) {
        bool row_ok = true;
        for (int x = 0; x < 16 && row_ok; x++)
          row_ok = shown(x0, y0, x, 0) == want(x, 0) && shown(x0, y0, x, 3) == want(x, 3);
        if (!row_ok) continue;
        int wrong = 0;
        for (int y = 0; y < 448; y++)
          for (int x = 0; x < 512; x++) wrong += shown(x0, y0, x, y) != want(x, y);
        if (wrong < best) best = wrong, bx = x0, by = y0;
      }
  }
  ASSERT_GE(bx, 0) << "the picture's first rows are nowhere on the screen";
  EXPECT_EQ(best, 0) << "window picture at " << bx << "," << by;
  g_renderer.destroy();
  sdl_layer_destroy_window(g_window);
  g_window = nullptr;
  sdl_layer_quit_subsystems(SDL_LAYER_INIT_VIDEO);
}

}  // namespace
