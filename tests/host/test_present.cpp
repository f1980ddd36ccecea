// Presentation: the letterbox table, renderer choices and the vsync rule, the output
// geometry's clamps, the frame-end order, the present path through the memory back-end
// with its dumps (one screenshot, the present log's CRCs) and the dimmed pause picture,
// the OSD blit, and the SDL
// renderer headless: a fixture frame presented and read back equals the frame buffer
// after scaling.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/snes.h"
#include "host/commands.h"
#include "host/settings/settings.h"
#include "host/present.h"
#include "host/renderer.h"
#include "host/title.h"
#include "platform/hash.h"
#include "platform/platform.h"
#include "platform/sdl_layer.h"
#include "ppu/ppu.h"
#include "host_test_dir.h"
#include "present_fixture.h"

namespace {

// Runs the presentation code on known inputs and compares exact results: rectangles, pixels, log
// text and the order of hooks. Settings, render size, frame number and renderer are globals, so
// the tests set them before a call and read the outcome from other globals. SettingsGuard copies
// the settings when it is built and puts them back when it goes out of scope, also when a fatal
// assertion leaves the test early. Most picture tests fill g_frame_buffer, call host_present and
// look at what the memory back-end received; one swaps in the SDL renderer and reads its output
// back.
struct SettingsGuard {
  HostSettings saved = g_host_settings;
  ~SettingsGuard() { g_host_settings = saved; }
};

TEST(Letterbox, FitsTheDisplayAspectAndFillsANarrowSpareStrip) {
  SettingsGuard guard;
  struct Case {
    int aspect, ignore, w, h, ow, oh;
    SdlLayerRect want;
    const char *why;
  } cases[] = {
      {0, 0, 256, 224, 1280, 720, {160, 0, 960, 720}, "4:3 of 256 pixels: 7/6 pixel aspect"},
      {7, 0, 256, 224, 1280, 720, {160, 0, 960, 720}, "aspect 7 behaves as 0"},
      {1, 0, 256, 224, 1025, 896, {0, 0, 1025, 896}, "one spare column is filled"},
      {1, 0, 256, 224, 1027, 896, {0, 0, 1027, 896}, "three spare columns, under one scaled pixel"},
      {1, 0, 256, 224, 1030, 896, {3, 0, 1024, 896}, "six spare columns exceed ceil(1030 / 256) = 5"},
      {3, 0, 256, 224, 1280, 720, {280, 0, 720, 720}, "7/8: a square picture"},
      {0, 1, 256, 224, 1280, 720, {0, 0, 1280, 720}, "IgnoreAspectRatio fills the output"},
      {0, 0, 256, 224, 0, 0, {0, 0, 1, 1}, "no output: the whole (empty) output"},
  };
  // Row one: 256 pixels at 7/6 over 224 rows make 4:3, so 720 rows give a width of 960 and (1280 -
  // 960) / 2 = 160 on the left. With aspect 1, 896 rows give 1024 columns: outputs of 1025 and
  // 1027 leave 1 and 3 spare, within the limit of 5, and are filled, while 1030 leaves 6 and is
  // centred at x 3. Aspect 3 narrows 256 to 224, as wide as it is high, hence 720 by 720 at x 280.
  for (const Case &c : cases) {
    g_host_settings.display_aspect = (u8)c.aspect;
    g_host_settings.ignore_aspect = (u8)c.ignore;
    SdlLayerRect r = host_letterbox_rect(c.w, c.h, c.ow, c.oh);
    EXPECT_EQ(r.x, c.want.x) << c.why;
    EXPECT_EQ(r.y, c.want.y) << c.why;
    EXPECT_EQ(r.w, c.want.w) << c.why;
    EXPECT_EQ(r.h, c.want.h) << c.why;
  }
}

TEST(RendererChoice, UnknownNamesFallBackToAutoWithTheMessage) {
  SettingsGuard guard;
  host_renderer_list_build();
  ASSERT_GE(g_renderer_count, 2);
  EXPECT_STREQ(g_renderer_ids[0], "auto");
  EXPECT_STREQ(g_renderer_labels[1], "OpenGL");
  // OpenGL has its fixed place at index 1, so the entries from 2 on must not list it a second
  // time.
  for (int i = 2; i < g_renderer_count; i++) EXPECT_STRNE(g_renderer_ids[i], "opengl");
  struct Case {
    const char *renderer;
    int output_method;
    const char *want_id;
    bool message;
  } cases[] = {
      {"vulkan", 0, "auto", true}, {"gpu", 0, "auto", true},        {"auto", 0, "auto", false},
      {"", 2, "opengl", false},    {"", 1, "software", false},      {"", 0, "auto", false},
      {"software", 0, "software", false},
      // "auto" (the writer's word for an empty Renderer) chooses by OutputMethod, as empty does.
      {"auto", 2, "opengl", false},  {"Auto", 1, "software", false},  {"AUTO", 0, "auto", false},
  };
  // OutputMethod decides only when the name is empty or "auto" in any letter case: 2 gives opengl,
  // 1 software, 0 auto. A known name wins over it, as "software" does with method 0. Standard
  // error is captured for each case, so a message cannot be credited to the wrong name.
  for (const Case &c : cases) {
    snprintf(g_host_settings.renderer, sizeof g_host_settings.renderer, "%s", c.renderer);
    g_host_settings.output_method = (u8)c.output_method;
    testing::internal::CaptureStderr();
    int i = host_renderer_index_from_settings();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(g_renderer_ids[i], c.want_id) << c.renderer;
    if (c.message)
      EXPECT_EQ(err, std::string("[video] Renderer '") + c.renderer +
                         "' is not available in this build; using Auto\n");
    else
      EXPECT_EQ(err, "") << c.renderer;
  }
}

TEST(RendererChoice, ARequestBecomesTheConfiguration) {
  SettingsGuard guard;
  host_renderer_list_build();
  struct Case {
    int index;
    const char *id;
    int output_method;
  } cases[] = {{1, "opengl", 2}, {0, "auto", 0}, {-1, "auto", 0}, {99, "auto", 0}};
  for (const Case &c : cases) {
    // 7 is a value no case expects, so the method found afterwards must have been written by the
    // call. Indices outside the list, -1 and 99, end as auto.
    g_host_settings.output_method = 7;
    host_apply_renderer_request(c.index);
    EXPECT_STREQ(g_host_settings.renderer, c.id);
    EXPECT_EQ(g_host_settings.output_method, c.output_method) << c.index;
  }
  // Entries from index 2 depend on the machine. Software has its own output method, 1, and is
  // taken silently; another driver is stored with method 0 and announced. A list of two entries
  // makes this loop empty.
  for (int i = 2; i < g_renderer_count; i++) {
    testing::internal::CaptureStderr();
    host_apply_renderer_request(i);
    std::string err = testing::internal::GetCapturedStderr();
    bool sw = !strcmp(g_renderer_ids[i], "software");
    EXPECT_EQ(g_host_settings.output_method, sw ? 1 : 0) << g_renderer_ids[i];
    EXPECT_EQ(err.find("renderer request:") != std::string::npos, !sw) << g_renderer_ids[i];
  }
}

f64 refresh_positive(f64) { return 60.0; }

TEST(RendererChoice, VsyncRule) {
  SettingsGuard guard;
  const TitleDescriptor *saved = g_title;
  TitleDescriptor t = {};
  g_title = &t;
  g_host_settings.disable_frame_delay = 0;
  // Settings 0, 1 and 2 map to these modes in turn; a value beyond them, such as the 7 below,
  // counts as 1.
  const int want[3] = {0, 1, -1};
  for (int v = 0; v < 3; v++) {
    g_host_settings.vsync = (u8)v;
    EXPECT_EQ(host_vsync_mode(), want[v]) << v;
  }
  g_host_settings.vsync = 7;
  EXPECT_EQ(host_vsync_mode(), 1);
  // The setting is still 7, which gave 1 a moment ago, so the 0 comes from disable_frame_delay
  // alone.
  g_host_settings.disable_frame_delay = 1;
  EXPECT_EQ(host_vsync_mode(), 0);
  // Cleared again, so that the 0 expected next can come only from the title's refresh_rate hook.
  g_host_settings.disable_frame_delay = 0;
  t.refresh_rate = refresh_positive;
  EXPECT_EQ(host_vsync_mode(), 0) << "a title with its own rate paces itself";
  g_title = saved;
}

i32 g_hook_w, g_hook_h;
// The hook has no argument for test data, so the size it reports travels through the two globals.
// The size it is offered is ignored.
void size_hook(i32, i32, i32 *w, i32 *h) {
  *w = g_hook_w;
  *h = g_hook_h;
}

TEST_F(PresentFixture, GeometryClampsTheTitlesSizeAndSplitsTheMargin) {
  desc.render_size = size_hook;
  struct Case {
    int widescreen, w, h, want_w, want_h, margin;
  } cases[] = {
      {1, 900, 224, 256, 224, 0}, {0, 1000, 224, 1000, 224, 0}, {1, 384, 0, 384, 224, 64},
      {1, 352, 241, 352, 224, 48}, {0, 0, 240, 256, 240, 0},    {1, 257, 224, 257, 224, 0},
  };
  // In widescreen, 900 is too wide and falls back to 256 instead of being cut to a maximum, while
  // without widescreen 1000 is kept. The margin is half of what exceeds 256: (384 - 256) / 2 = 64.
  // For 257 the integer division gives 0, so widescreen counts as inactive although the width
  // stays 257. Heights of 0 and 241 become 224, and 240 is kept.
  for (const Case &c : cases) {
    desc.widescreen = c.widescreen;
    g_hook_w = c.w;
    g_hook_h = c.h;
    host_update_output_geometry();
    EXPECT_EQ(g_render_width, c.want_w) << c.w;
    EXPECT_EQ(g_render_height, c.want_h) << c.h;
    EXPECT_EQ(g_side_margin, c.margin) << c.w;
    EXPECT_EQ(g_widescreen_active, c.margin != 0);
  }
  // Bit 8 must follow the setting both ways: an update that only added flags would pass the first
  // check and fail the second.
  g_host_settings.no_sprite_limits = 1;
  host_update_output_geometry();
  EXPECT_EQ(g_render_flags & 8u, 8u);
  g_host_settings.no_sprite_limits = 0;
  host_update_output_geometry();
  EXPECT_EQ(g_render_flags & 8u, 0u);
}

TEST_F(PresentFixture, GeometryHandsThePpuATargetItAccepts) {
  Ppu *saved = g_ppu;
  // A PPU of its own stands in for g_ppu, so the test can clear and inspect its target without
  // disturbing the previous one.
  g_ppu = ppu_new();
  ASSERT_NE(g_ppu, nullptr);
  desc.render_size = size_hook;
  struct Case {
    int widescreen, w, pitch, margin;
  } cases[] = {{0, 256, 1024, 0}, {1, 384, 1536, 64}, {1, 352, 1408, 48}, {1, 256, 1024, 0}, {1, 800, 3200, 272}};
  for (const Case &c : cases) {
    desc.widescreen = c.widescreen;
    g_hook_w = c.w;
    g_hook_h = 224;
    // Cleared in each case, so the pointer found afterwards was set by this update and not left by
    // the one before.
    g_ppu->fb = nullptr;
    host_update_output_geometry();
    EXPECT_EQ(g_ppu->fb, g_frame_buffer) << c.w;
    // The pitch is in bytes, four to a pixel: 384 pixels give 1536. The margin follows the same
    // halving as above, so 800 gives 272.
    EXPECT_EQ(g_ppu->fb_pitch, c.pitch) << c.w;
    EXPECT_EQ(g_ppu->max_margin, c.margin) << c.w;
    EXPECT_EQ(g_ppu->render_flags & 1, c.margin ? 1 : 0);
  }
  free(g_ppu);
  g_ppu = saved;
}

// Each hook appends its name and frame number here, so a single string comparison checks order,
// arguments and missing or doubled calls.
std::string g_order;
void fe(u32 f) { g_order += "frame_end:" + std::to_string(f) + " "; }
void rend(void) { g_order += "render "; }
// A picture pointer other than g_frame_buffer is logged as "?", which breaks the expected string.
void post(const u32 *fb, u32 f) { g_order += std::string(fb == g_frame_buffer ? "post:" : "?") + std::to_string(f) + " "; }
void late(const u32 *, u32 f) { g_order += "late:" + std::to_string(f); }

TEST_F(PresentFixture, FrameEndRunsTheHooksInOrder) {
  desc.frame_end = fe;
  desc.frame_end_post_render = post;
  desc.frame_end_late = late;
  GameInfo gi = {};
  gi.render = rend;
  GameInfo *saved = g_game_info;
  g_game_info = &gi;
  g_order.clear();
  host_frame_end(7);
  EXPECT_EQ(g_order, "frame_end:7 render post:7 late:7");
  g_order.clear();
  // With the flag at 0 the picture is only rendered and no frame-end hook runs. With 1 the full
  // sequence runs as frame 42, one past the starting 41 although there were two calls, so the
  // first did not count as a frame.
  u32 frames = 41;
  host_runahead_frame_callback(&frames, 0);
  EXPECT_EQ(g_order, "render ");
  g_order.clear();
  host_runahead_frame_callback(&frames, 1);
  EXPECT_EQ(g_order, "frame_end:42 render post:42 late:42");
  g_game_info = saved;
}

TEST_F(PresentFixture, APresentShowsTheFrameBufferAndKeepsACopy) {
  fill_fixture_frame(256, 224, 256);
  host_present();
  ASSERT_EQ(g_memory_renderer.end_calls, 1);
  ASSERT_EQ(g_memory_renderer.w, 256);
  // All four bytes of each pixel are compared, the top one included, over rows of 256 pixels
  // without padding.
  EXPECT_EQ(memcmp(g_memory_renderer.pixels, g_frame_buffer, 256 * 224 * 4), 0);
  EXPECT_EQ(g_last_present_width, 256);
  EXPECT_EQ(memcmp(g_last_present, g_frame_buffer, 256 * 224 * 4), 0);
}

// PauseDimmed shows the last picture under black at alpha 159 through the back-end, once
// when pausing; Pause and the unpausing press leave the picture as it is.
TEST_F(PresentFixture, PauseDimmedDimsTheLastPictureThroughTheBackEnd) {
  const bool saved_paused = g_paused;
  g_paused = false;
  fill_fixture_frame(256, 224, 256);
  // One full, one half and one zero channel. Black at alpha 159 leaves 255 - 159 = 96 parts of
  // 255: 0xFF becomes 96 = 0x60, 0x80 becomes 128 * 96 / 255 = 48 = 0x30, and 0 stays 0.
  g_frame_buffer[0] = 0x00FF8000;
  host_present();
  // Two presses pause and unpause again, so the dimmed command below starts from a running game.
  host_command(CMD_PAUSE, 1);
  host_command(CMD_PAUSE, 1);
  EXPECT_EQ(g_memory_renderer.dimmed_calls, 0);
  host_command(CMD_PAUSE_DIMMED, 1);
  EXPECT_TRUE(g_paused);
  EXPECT_EQ(g_memory_renderer.dimmed_calls, 1);
  EXPECT_EQ(g_memory_renderer.pixels[0], 0x00603000u) << "each channel keeps 96/255";
  host_command(CMD_PAUSE_DIMMED, 1);
  EXPECT_FALSE(g_paused);
  EXPECT_EQ(g_memory_renderer.dimmed_calls, 1);
  g_paused = saved_paused;
}

TEST_F(PresentFixture, WidescreenRowsAreReadAtTheRenderWidth) {
  desc.widescreen = 1;
  desc.render_size = size_hook;
  g_hook_w = 384;
  g_hook_h = 224;
  fill_fixture_frame(384, 224, 384);
  host_present();
  ASSERT_EQ(g_memory_renderer.w, 384);
  // Rows read 256 pixels apart would already differ from the second row on.
  EXPECT_EQ(memcmp(g_memory_renderer.pixels, g_frame_buffer, 384 * 224 * 4), 0);
}

TEST_F(PresentFixture, NoSurfaceSkipsEverythingButEndDraw) {
  std::string shot = out_path("skip.ppm");
  // A picture left by an earlier run would look like one written now.
  remove(shot.c_str());
  platform_setenv("MORVEK_SCREENSHOT", shot.c_str());
  // Frame 0 makes the screenshot due at this present, so a missing file means that the skip left
  // it out.
  platform_setenv("MORVEK_SCREENSHOT_FRAME", "0");
  g_memory_renderer.fail_surface = true;
  host_present();
  // The back-end still gets its closing call when it could not supply a surface.
  EXPECT_EQ(g_memory_renderer.end_calls, 1);
  EXPECT_FALSE(platform_file_exists(shot.c_str()));
  g_memory_renderer.fail_surface = false;
}

TEST_F(PresentFixture, ScreenshotIsWrittenOnceAtItsFrame) {
  std::string shot = out_path("shot.ppm");
  remove(shot.c_str());
  platform_setenv("MORVEK_SCREENSHOT", shot.c_str());
  // The number is given in hexadecimal: frame 1 must write nothing and frame 2 the picture.
  platform_setenv("MORVEK_SCREENSHOT_FRAME", "0x2");
  fill_fixture_frame(256, 224, 256);
  testing::internal::CaptureStderr();
  g_host_frame = 1;
  host_present();
  EXPECT_FALSE(platform_file_exists(shot.c_str())) << "before its frame";
  g_host_frame = 2;
  host_present();
  std::string ppm = read_file(shot);
  // The header is 15 bytes and the pixels 256 * 224 * 3 = 172032, together 172047.
  ASSERT_EQ(ppm.size(), std::string("P6\n256 224\n255\n").size() + 256 * 224 * 3);
  EXPECT_EQ(ppm.substr(0, 15), "P6\n256 224\n255\n");
  // The second pixel sits at bytes 18 to 20 of the file. It is stored as red, green, blue, and the
  // top byte of the 32-bit value is dropped.
  const u32 p = g_frame_buffer[1];
  EXPECT_EQ((u8)ppm[15 + 3], (u8)(p >> 16));
  EXPECT_EQ((u8)ppm[15 + 4], (u8)(p >> 8));
  EXPECT_EQ((u8)ppm[15 + 5], (u8)p);
  // With the file gone, a second write at frame 3 would bring it back and be noticed.
  remove(shot.c_str());
  g_host_frame = 3;
  host_present();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(platform_file_exists(shot.c_str())) << "once per process";
  EXPECT_NE(err.find(host_log_text("screenshot: wrote " + shot + " (256x224) at frame 2")), std::string::npos) << err;
}

TEST_F(PresentFixture, UnwritableScreenshotIsReportedAndNotRetried) {
  platform_setenv("MORVEK_SCREENSHOT", "/nonexistent-dir/shot.ppm");
  platform_setenv("MORVEK_SCREENSHOT_FRAME", "0");
  testing::internal::CaptureStderr();
  host_present();
  host_present();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("screenshot: cannot open /nonexistent-dir/shot.ppm"), std::string::npos);
  // The first and the last place of the text are the same, so it occurs once in two presents.
  EXPECT_EQ(err.find("cannot open"), err.rfind("cannot open"));
}

// A series folder that is not there is said once, naming it; neither pictures nor
// presents.csv are tried.
TEST_F(PresentFixture, AMissingSeriesFolderIsSaidOnce) {
  const std::string dir = out_path("no_such_series");
  platform_setenv("MORVEK_SCREENSHOT_DIR", dir.c_str());
  // The reset keeps what earlier presents remembered out of this test; the one at the end does the
  // same for the tests that follow.
  host_present_reset_diagnostics();
  testing::internal::CaptureStderr();
  for (u32 f = 1; f <= 3; f++) {
    g_host_frame = f;
    host_present();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string said =
      host_log_text("screenshot: no folder '" + dir + "' (MORVEK_SCREENSHOT_DIR); no series written");
  EXPECT_NE(err.find(said), std::string::npos) << err;
  // The search is for the bare prefix, so a further complaint about a picture or the CSV would
  // fail here too.
  EXPECT_EQ(err.find("screenshot:"), err.rfind("screenshot:")) << err;
  EXPECT_FALSE(platform_dir_exists(dir.c_str()));
  host_present_reset_diagnostics();
}

// A file that cannot be opened gives an empty list, which the caller's check of the line count
// then reports.
std::vector<std::string> csv_lines(const std::string &path) {
  std::vector<std::string> v;
  std::ifstream f(path);
  for (std::string line; std::getline(f, line);) v.push_back(line);
  return v;
}

TEST_F(PresentFixture, TwoRunsLogTheSameCrcsAndTheSeriesStaysInRange) {
  std::string dir = out_path("series");
  platform_make_dirs(dir.c_str());
  // Old files go first, since the checks at the end rely on which pictures exist.
  for (const char *f : {"presents.csv", "present_000000.ppm", "present_000001.ppm", "present_000002.ppm"})
    remove((dir + "/" + f).c_str());
  platform_setenv("MORVEK_SCREENSHOT_DIR", dir.c_str());
  // Both ends are included: of frames 1 to 4, frames 2 and 3 are recorded, which makes three lines
  // with the header.
  platform_setenv("MORVEK_SCREENSHOT_FROM", "2");
  platform_setenv("MORVEK_SCREENSHOT_TO", "3");
  std::vector<std::string> runs[2];
  for (int run = 0; run < 2; run++) {
    host_present_reset_diagnostics();
    for (u32 f = 1; f <= 4; f++) {
      g_host_frame = f;
      // The frame number is passed to the fill as well, so a picture can be made again later from
      // its number.
      fill_fixture_frame(256, 224, 256, f);
      host_present();
    }
    host_present_reset_diagnostics(); /* closes the log */
    // Read only once the log is closed, as lines still buffered would be missing from the file.
    runs[run] = csv_lines(dir + "/presents.csv");
  }
  ASSERT_EQ(runs[0].size(), 3u);
  EXPECT_EQ(runs[0][0], "present,frame,alpha,crc32,luma");
  // Both runs write to the same path, so equal lists also show that the second run starts the log
  // afresh instead of adding to it.
  EXPECT_EQ(runs[0], runs[1]);
  // The buffer still holds the picture of frame 4, so that of frame 2 is filled in again before
  // its CRC is computed.
  fill_fixture_frame(256, 224, 256, 2);
  u32 crc = 0;
  // Each row continues the CRC of the row before, which equals one pass over the whole picture
  // because the rows lie without gaps.
  for (int y = 0; y < 224; y++) crc = crc32_update(crc, g_frame_buffer + y * 256, 256 * 4);
  char want[32];
  snprintf(want, sizeof want, ",%08x,", crc);
  EXPECT_EQ(runs[0][1].rfind("0,2,1.0000", 0), 0u) << runs[0][1];
  EXPECT_NE(runs[0][1].find(want), std::string::npos) << runs[0][1];
  // Pictures are numbered by recorded present and not by frame: 000000 is frame 2 and 000001 is
  // frame 3, so frame 4 would have been 000002.
  EXPECT_TRUE(platform_file_exists((dir + "/present_000001.ppm").c_str()));
  EXPECT_FALSE(platform_file_exists((dir + "/present_000002.ppm").c_str())) << "frame 4 is out of range";
}

// The image handed out only points at its pixels, so they are kept in a global that outlives the
// callback.
u32 g_strip_px[8 * 4];
bool strip(OverlayImage *img) {
  for (u32 &p : g_strip_px) p = 0xFFFF0000u;
  *img = OverlayImage{g_strip_px, 8, 4};
  return true;
}
u32 g_bar_px[4 * 20];
bool bar(OverlayImage *img) {
  for (u32 &p : g_bar_px) p = 0xFF00FF00u;
  *img = OverlayImage{g_bar_px, 4, 20};
  return true;
}
int g_acks;
void ack(void) { g_acks++; }

TEST(Osd, StripTopLeftBarAtTheRightEdgeBothHalved) {
  static u32 pic[64 * 40];
  const HostOsdSource src = {strip, bar, ack};
  host_set_osd_source(&src);
  for (u32 &p : pic) p = 0x000000FFu;
  g_acks = 0;
  // The last argument halves sizes and offsets. The 8 by 4 strip covers x 2 to 5 and y 2 to 3; the
  // 4 by 20 bar covers x 60 to 61 and y 15 to 24. The checks below take pixels just inside and
  // just outside these edges.
  host_draw_osd(pic, 64 * 4, 64, 40, 2);
  auto at = [&](int x, int y) { return pic[y * 64 + x]; };
  // Opaque overlay pixels are stored as they are, alpha 0xFF included.
  EXPECT_EQ(at(2, 2), 0xFFFF0000u) << "strip at 4 / 2";
  EXPECT_EQ(at(5, 3), 0xFFFF0000u);
  EXPECT_EQ(at(6, 2), 0x0000FFu) << "strip is 8 / 2 wide";
  EXPECT_EQ(at(1, 1), 0x0000FFu);
  EXPECT_EQ(at(64 - 2 - 2, 15), 0xFF00FF00u) << "bar at width - 4/2 - 4/2, y (40 - 10) / 2";
  EXPECT_EQ(at(64 - 2 - 1, 24), 0xFF00FF00u);
  EXPECT_EQ(at(64 - 2 - 1, 25), 0x0000FFu);
  EXPECT_EQ(at(64 - 1, 15), 0x0000FFu);
  EXPECT_EQ(g_acks, 1);
  // src is a local whose address was handed over, so the source is cleared before the test
  // returns.
  host_set_osd_source(nullptr);
}

// Over the save-state browser the strip stays off its title (the top left): only the
// volume bar is drawn, and the overlays are still acknowledged.
TEST(Osd, OverTheBrowserOnlyTheBar) {
  static u32 pic[64 * 40];
  const HostOsdSource src = {strip, bar, ack};
  host_set_osd_source(&src);
  for (u32 &p : pic) p = 0x000000FFu;
  g_acks = 0;
  // Here the scale is 1 and the last argument leaves out the strip. At full size the strip would
  // cover x 4 to 11 and y 4 to 7, inside the 16 by 10 corner checked next. The bar covers x 56 to
  // 59 from y 10, and its top right pixel is the one read.
  host_draw_osd_parts(pic, 64 * 4, 64, 40, 1, false);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 16; x++) EXPECT_EQ(pic[y * 64 + x], 0x0000FFu) << x << "," << y;
  EXPECT_EQ(pic[10 * 64 + 64 - 4 - 1], 0xFF00FF00u) << "bar at width - 4 - 4, y (40 - 20) / 2";
  EXPECT_EQ(g_acks, 1);
  host_set_osd_source(nullptr);
}

// The SDL renderer headless (the dummy video driver renders in software into the window
// surface): what lands in the output is the frame scaled by two.
TEST_F(PresentFixture, SdlRendererShowsTheFrameScaled) {
  if (!sdl_layer_init(SDL_LAYER_INIT_VIDEO)) GTEST_SKIP() << "no SDL video: " << sdl_layer_get_error();
  // Square pixels make 256 by 224 fill 512 by 448 exactly, without bars, and unfiltered scaling
  // keeps the colours exact, so pixels can be compared for equality.
  g_host_settings.display_aspect = 1;
  g_host_settings.linear_filtering = 0;
  g_window = sdl_layer_create_window("present test", 512, 448, SDL_LAYER_WINDOW_HIDDEN);
  ASSERT_NE(g_window, nullptr) << sdl_layer_get_error();
  g_renderer = kSdlRendererOps;
  ASSERT_TRUE(g_renderer.init(g_window));
  fill_fixture_frame(256, 224, 256);
  host_present();
  EXPECT_EQ(g_sdl_dst_rect.w, 512);
  EXPECT_EQ(g_sdl_dst_rect.h, 448);
  static u32 shown[512 * 448];
  SdlLayerRect all = {0, 0, 512, 448};
  ASSERT_TRUE(sdl_layer_render_read_pixels(g_sdl_renderer, &all, shown, 512 * 4)) << sdl_layer_get_error();
  int wrong = 0;
  for (int y = 0; y < 448; y++)
    for (int x = 0; x < 512; x++) wrong += shown[y * 512 + x] != g_frame_buffer[(y / 2) * 256 + x / 2];
  EXPECT_EQ(wrong, 0);
  // A new render size re-creates the texture.
  g_host_settings.display_aspect = 0;
  desc.widescreen = 1;
  desc.render_size = size_hook;
  g_hook_w = 384;
  g_hook_h = 224;
  // The test makes no geometry update of its own, so the present must take up the hook's 384 by
  // itself.
  host_present();
  int tw = 0, th = 0;
  ASSERT_TRUE(sdl_layer_get_texture_size(g_sdl_texture, &tw, &th));
  EXPECT_EQ(tw, 384);
  // Torn down in reverse order: the renderer before the window it draws into, the video subsystem
  // last.
  g_renderer.destroy();
  sdl_layer_destroy_window(g_window);
  g_window = nullptr;
  sdl_layer_quit_subsystems(SDL_LAYER_INIT_VIDEO);
}

TEST_F(PresentFixture, WindowStepsStayWithinTheDisplay) {
  if (!sdl_layer_init(SDL_LAYER_INIT_VIDEO)) GTEST_SKIP() << "no SDL video: " << sdl_layer_get_error();
  g_window = sdl_layer_create_window("rescale test", 640, 480, SDL_LAYER_WINDOW_HIDDEN);
  ASSERT_NE(g_window, nullptr);
  SdlLayerRect usable;
  ASSERT_TRUE(sdl_layer_get_window_usable_bounds(g_window, &usable));
  host_update_output_geometry(); /* 256 wide: a unit of 320 x 240 */
  ASSERT_EQ(host_window_unit_width(), 320);
  // Where SDL cannot report the borders, the expected limit is worked out with 31 for the title
  // bar and 1 for each other side.
  int top = 31, left = 1, bottom = 1, right = 1;
  if (!sdl_layer_get_window_borders(g_window, &top, &left, &bottom, &right)) top = 31, left = bottom = right = 1;
  // A window may exceed the usable area by up to a quarter of a unit. With 1920 by 1080 usable and
  // the fallback borders, the height allows (60 - 1 - 31 + 1080) / 240 = 4 and the width (80 - 1 -
  // 1 + 1920) / 320 = 6. The smaller one counts, so the largest window is 1280 by 960.
  const int largest_h = (240 / 4 - bottom - top + usable.h) / 240;
  const int largest_w = (320 / 4 - left - right + usable.w) / 320;
  const int largest = largest_h < largest_w ? largest_h : largest_w;
  g_window_scale = 1;
  host_window_rescale(-1);
  EXPECT_EQ(g_window_scale, 1) << "never below 1";
  // Steps past the limit must leave the scale where it is, so in that example twelve steps up from
  // 1 still end at 4.
  for (int i = 0; i < 12; i++) host_window_rescale(+1);
  EXPECT_EQ(g_window_scale, largest) << "display " << usable.w << "x" << usable.h;
  int w = 0, h = 0;
  sdl_layer_get_window_size(g_window, &w, &h);
  EXPECT_EQ(w, 320 * largest);
  EXPECT_EQ(h, 240 * largest);
  sdl_layer_destroy_window(g_window);
  g_window = nullptr;
  sdl_layer_quit_subsystems(SDL_LAYER_INIT_VIDEO);
}

}  // namespace
