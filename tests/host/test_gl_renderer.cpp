// The OpenGL back-end on Mesa (offscreen driver): the letterbox rule, the picture drawn
// two by two and placed by the aspect settings and the title's viewport hook, texture
// definition against replacement, a failed picture buffer, screenshots (request gap,
// BMP layout and pixels, the flash, names within one second, failures reported), the
// dimmed pause picture and the start-up failures.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "gl_fixture.h"
#include "host/settings/settings.h"
#include "host/gl_functions.h"
#include "host/gl_renderer.h"
#include "host/present.h"
#include "platform/byte_order.h"
#include "platform/sdl_layer.h"

namespace {

// Each row is source size, output size, aspect code, the two flags and the wanted rectangle. Code
// 0 on 1280 x 720 gives a width of 720 * 4 / 3 = 960, centred at x = (1280 - 960) / 2 = 160. With
// the integer flag, 1000 x 700 allows min(1000 / 256, 700 / 224) = 3.125, cut to 3, so 768 x 672
// at 116, 14. An empty output still yields a 1 x 1 rectangle, not a zero size.
TEST(GlLetterbox, FitsTheAspectAndSnapsOrScalesWhole) {
  struct Case {
    int sw, sh, ow, oh, aspect;
    bool ignore, integer;
    SdlLayerRect want;
    const char *why;
  } cases[] = {
      {256, 224, 1280, 720, 0, false, false, {160, 0, 960, 720}, "4:3 of 256 pixels"},
      {256, 224, 1280, 720, 3, false, false, {280, 0, 720, 720}, "7/8: a square picture"},
      {256, 224, 512, 448, 1, false, false, {0, 0, 512, 448}, "square pixels, exactly two by two"},
      {256, 224, 1025, 896, 1, false, false, {0, 0, 1025, 896}, "a spare column is filled"},
      {256, 224, 1280, 720, 0, true, false, {0, 0, 1280, 720}, "ignore: the whole output"},
      {256, 224, 1000, 700, 1, false, true, {116, 14, 768, 672}, "integer scale 3.125 becomes 3"},
      {256, 224, 200, 100, 1, false, true, {43, 0, 114, 100}, "integer scale below 1 stays fractional"},
      {256, 224, 0, 0, 0, false, false, {0, 0, 1, 1}, "no output"},
  };
  for (const Case &c : cases) {
    SdlLayerRect r;
    gl_letterbox_rect(c.sw, c.sh, c.ow, c.oh, c.aspect, c.ignore, c.integer, &r);
    EXPECT_EQ(r.x, c.want.x) << c.why;
    EXPECT_EQ(r.y, c.want.y) << c.why;
    EXPECT_EQ(r.w, c.want.w) << c.why;
    EXPECT_EQ(r.h, c.want.h) << c.why;
  }
}

// The smallest rectangle of non-black pixels (the fixture of seed 1 has no black pixel).
SdlLayerRect picture_box(const std::vector<u32> &px) {
  // The bounds start inside out so that the first lit pixel sets all four. An all-black window
  // leaves them so and returns a negative size, which no wanted rectangle matches.
  int x0 = GL_TEST_W, y0 = GL_TEST_H, x1 = -1, y1 = -1;
  for (int y = 0; y < GL_TEST_H; y++)
    for (int x = 0; x < GL_TEST_W; x++)
      if (px[(size_t)y * GL_TEST_W + x]) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  return SdlLayerRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Compares in window coordinates, so a zero count is only to be expected when the picture fills
// the window at exactly two by two with no flash or dimming over it.
int count_mismatches(const std::vector<u32> &px, u32 seed) {
  int bad = 0;
  for (int y = 0; y < GL_TEST_H; y++)
    for (int x = 0; x < GL_TEST_W; x++) bad += px[(size_t)y * GL_TEST_W + x] != GlFixture::expected(x, y, seed);
  return bad;
}

TEST_F(GlFixture, ThePictureIsDrawnTwoByTwoAndPlacedByTheAspect) {
  struct Case {
    int aspect, ignore;
    SdlLayerRect want;
    const char *why;
  } cases[] = {
      {1, 0, {0, 0, 512, 448}, "square pixels fill the window exactly"},
      {3, 0, {32, 0, 448, 448}, "DisplayAspect 3: a square picture"},
      {0, 0, {0, 32, 512, 384}, "4:3 of 256 pixels"},
      {0, 1, {0, 0, 512, 448}, "IgnoreAspectRatio: the whole window"},
  };
  // The settings are changed between frames with no reload, so each present must work out the
  // rectangle afresh. For 4:3 the full width of 512 gives a height of 384, and the spare 64 rows
  // are split into 32 above and 32 below.
  for (const Case &c : cases) {
    g_host_settings.display_aspect = (u8)c.aspect;
    g_host_settings.ignore_aspect = (u8)c.ignore;
    present(1);
    const std::vector<u32> px = read_window();
    const SdlLayerRect box = picture_box(px);
    EXPECT_EQ(box.x, c.want.x) << c.why;
    EXPECT_EQ(box.y, c.want.y) << c.why;
    EXPECT_EQ(box.w, c.want.w) << c.why;
    EXPECT_EQ(box.h, c.want.h) << c.why;
    // Pixel equality needs a whole scale: at 448 wide a source pixel covers 1.75 columns, so the
    // narrower placements are judged by their box alone.
    if (c.aspect == 1 && !c.ignore) {
      EXPECT_EQ(count_mismatches(px, 1), 0) << "exact two-by-two blocks";
    }
  }
}

TEST_F(GlFixture, TheViewportHookPlacesThePicture) {
  // The hook gets the unscaled picture size and the output size, and its rectangle replaces the
  // one from the aspect settings.
  gl_set_viewport_hook([](i32 rw, i32 rh, i32 ow, i32 oh, TitleRect *rect) {
    EXPECT_EQ(rw, 256);
    EXPECT_EQ(rh, 224);
    EXPECT_EQ(ow, GL_TEST_W);
    EXPECT_EQ(oh, GL_TEST_H);
    *rect = TitleRect{0, 0, 256, 224}; /* GL's y: the bottom-left quarter */
  });
  present(1);
  const SdlLayerRect box = picture_box(read_window());
  EXPECT_EQ(box.x, 0);
  // The hook's y of 0 is the bottom edge, while read_window returns the top row first, so the box
  // starts at 448 - 224 = 224.
  EXPECT_EQ(box.y, GL_TEST_H - 224);
  EXPECT_EQ(box.w, 256);
  EXPECT_EQ(box.h, 224);
}

// GL entry points carry no user pointer, so the wrappers below keep their counts and the real
// functions in these globals.
int s_defines, s_replaces;
PFNGLTEXIMAGE2DPROC s_real_define;
PFNGLTEXSUBIMAGE2DPROC s_real_replace;

void count_define(GLenum t, GLint l, GLint f, GLsizei w, GLsizei h, GLint b, GLenum fm, GLenum ty, const void *p) {
  s_defines++;
  s_real_define(t, l, f, w, h, b, fm, ty, p);
}
void count_replace(GLenum t, GLint l, GLint x, GLint y, GLsizei w, GLsizei h, GLenum fm, GLenum ty, const void *p) {
  s_replaces++;
  s_real_replace(t, l, x, y, w, h, fm, ty, p);
}

// Call this only while the real functions are in g_gl: a second call with the wrappers installed
// would save a wrapper as the real function, and the next upload would recurse without end.
void count_uploads() {
  s_defines = s_replaces = 0;
  s_real_define = g_gl.TexImage2D;
  s_real_replace = g_gl.TexSubImage2D;
  g_gl.TexImage2D = count_define;
  g_gl.TexSubImage2D = count_replace;
}

// Runs one begin and end pair without presenting. A failed ASSERT returns from this helper only,
// skipping end_draw, and the calling test carries on.
void draw_size(int w, int h) {
  u32 *px = nullptr;
  int pitch = 0;
  g_renderer.begin_draw(w, h, &px, &pitch);
  ASSERT_NE(px, nullptr);
  // The pitch is in bytes; requiring w * 4 means there is no padding between rows, which lets the
  // loop below fill the surface as one flat array.
  ASSERT_EQ(pitch, w * 4);
  for (int i = 0; i < w * h; i++) px[i] = (u32)i * 2654435761u & 0xFFFFFF;
  g_renderer.end_draw();
}

TEST_F(GlFixture, TheTextureIsDefinedOncePerSizeThenReplaced) {
  draw_size(200, 100); /* whatever an earlier test left, the texture now holds 200 x 100 */
  // Installed after the first draw so that its upload is not counted.
  count_uploads();
  struct Step {
    int w, h, defines, replaces;
  } steps[] = {{256, 224, 1, 0}, {384, 224, 2, 0}, {384, 224, 2, 1}, {384, 224, 2, 2}, {256, 224, 3, 2}};
  // The wanted counts are running totals. Going back to 256 x 224 in the last step defines a third
  // time, because only the latest size counts, not every size seen before.
  for (const Step &s : steps) {
    draw_size(s.w, s.h);
    EXPECT_EQ(s_defines, s.defines) << s.w << "x" << s.h;
    EXPECT_EQ(s_replaces, s.replaces) << s.w << "x" << s.h;
  }
}

// A picture buffer that cannot be had hands out no surface and uploads nothing until an
// allocation succeeds (before, the new capacity was kept and end-draw read from null).
TEST_F(GlFixture, AFailedPictureBufferUploadsNothingUntilOneIsHad) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator ignores the data limit";
#else
  // Starts from a working buffer, so the failure below has to drop an existing capacity and not
  // merely leave a zero one alone.
  draw_size(64, 64);
  count_uploads();
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_DATA, &saved), 0);
  // Room for what the process holds now, not for a 256 MiB picture.
  long vm_data_kib = 0;
  // VmData is given in KiB, hence the factor of 1024 when the limit is set.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmData:", 0) == 0) vm_data_kib = std::strtol(line.c_str() + 7, nullptr, 10);
  ASSERT_GT(vm_data_kib, 0);
  rlimit tight = saved;
  // Leaves 64 MiB of headroom, while 8192 x 8192 pixels of 4 bytes need 256 MiB. Only the soft
  // limit is lowered, since a process without privileges could not raise the hard one again.
  tight.rlim_cur = (rlim_t)(vm_data_kib + 64 * 1024) * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_DATA, &tight), 0);
  // Values that begin_draw must overwrite: had it returned without touching its outputs, null and
  // 0 would not be seen below.
  u32 *px = reinterpret_cast<u32 *>(1);
  int pitch = -1;
  g_renderer.begin_draw(8192, 8192, &px, &pitch);
  // Restored before the checks, so that the test framework can allocate when it reports a failure.
  ASSERT_EQ(setrlimit(RLIMIT_DATA, &saved), 0);
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(pitch, 0);
  // A capacity of 0 makes the next begin_draw allocate again instead of taking the missing buffer
  // for one that is large enough.
  EXPECT_EQ(g_gl_renderer.capacity, 0);
  g_renderer.end_draw();
  EXPECT_EQ(s_defines + s_replaces, 0);
  draw_size(64, 64);
  // Either kind of upload will do here; what matters is that exactly one happens once a buffer is
  // had.
  EXPECT_EQ(s_defines + s_replaces, 1);
#endif
}

// The time in seconds that the renderer sees once fake_clock is installed; tests step it by hand,
// so nothing has to sleep.
f64 s_now;
f64 fake_clock() { return s_now; }

std::vector<std::string> screenshots() {
  std::vector<std::string> names;
  if (!std::filesystem::is_directory("screenshots")) return names;
  for (const auto &e : std::filesystem::directory_iterator("screenshots")) names.push_back(e.path().filename());
  // Directory order is unspecified. Sorting also puts an unnumbered name before its numbered ones,
  // as '.' sorts before '_'.
  std::sort(names.begin(), names.end());
  return names;
}

// Each channel near the mean of the picture's and white.
bool half_white(u32 got, u32 picture) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int want = (int)((picture >> shift & 0xFF) + 255) / 2, v = (int)(got >> shift & 0xFF);
    // One step either way allows for the blend's rounding: a channel of 100 wants (100 + 255) / 2
    // = 177 and passes from 176 to 178.
    if (v < want - 1 || v > want + 1) return false;
  }
  return true;
}

TEST_F(GlFixture, ScreenshotsKeepTheirGapShowThePictureAndFlash) {
  gl_renderer_set_clock(fake_clock);
  s_now = 100.0;
  testing::internal::CaptureStdout();
  // The request only sets the pending flag; the file is written by the next present, when there is
  // a finished picture to read.
  host_request_screenshot();
  EXPECT_TRUE(g_gl_renderer.screenshot_pending);
  present(1);
  const std::string out = testing::internal::GetCapturedStdout();
  std::vector<std::string> shots = screenshots();
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_NE(out.find("Screenshot saved: screenshots/" + shots[0]), std::string::npos) << out;
  EXPECT_EQ(shots[0].rfind("screenshot_", 0), 0u);

  // The file: the header's fields and the pixels bottom row first, without the flash.
  const std::string bmp = read_file("screenshots/" + shots[0]);
  // 14 bytes of file header and 40 of info header, then 512 * 448 * 4 bytes of pixels; rows of
  // 32-bit pixels need no padding.
  ASSERT_EQ(bmp.size(), 54u + GL_TEST_W * GL_TEST_H * 4);
  const u8 *b = (const u8 *)bmp.data();
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(le_get32(b + 2), 54u + GL_TEST_W * GL_TEST_H * 4);
  EXPECT_EQ(le_get32(b + 6), 0u);
  EXPECT_EQ(le_get32(b + 10), 54u);
  EXPECT_EQ(le_get32(b + 14), 40u);
  EXPECT_EQ((i32)le_get32(b + 18), GL_TEST_W);
  // A positive height marks the rows as stored bottom first, which is why the loop below reads row
  // GL_TEST_H - 1 - y.
  EXPECT_EQ((i32)le_get32(b + 22), GL_TEST_H);
  EXPECT_EQ(le_get16(b + 26), 1);
  EXPECT_EQ(le_get16(b + 28), 32);
  EXPECT_EQ(le_get32(b + 30), 0u);
  EXPECT_EQ(le_get32(b + 34), (u32)GL_TEST_W * GL_TEST_H * 4);
  for (int at = 38; at < 54; at += 4) EXPECT_EQ(le_get32(b + at), 0u);
  int bad = 0;
  for (int y = 0; y < GL_TEST_H; y++)
    for (int x = 0; x < GL_TEST_W; x++) {
      const u8 *p = b + 54 + ((size_t)(GL_TEST_H - 1 - y) * GL_TEST_W + x) * 4;
      // The bytes lie in the order blue, green, red; the fourth is left out of the comparison.
      bad += ((u32)p[2] << 16 | (u32)p[1] << 8 | p[0]) != expected(x, y, 1);
    }
  EXPECT_EQ(bad, 0);

  // The window right after: half white over the picture.
  std::vector<u32> px = read_window();
  // The clock still stands at 100.0, so the flash has not aged. The file above holds the plain
  // picture, so the pixels must be read back before the flash is drawn.
  EXPECT_TRUE(half_white(px[0], expected(0, 0, 1))) << std::hex << px[0];
  EXPECT_TRUE(half_white(px[300 * GL_TEST_W + 400], expected(400, 300, 1))) << std::hex << px[300 * GL_TEST_W + 400];

  // 150 ms after the shot the flash is gone.
  s_now = 100.15;
  present(1);
  // -1 stands for no flash; it is present that clears the start time once the flash has run out.
  EXPECT_EQ(g_gl_renderer.flash_start, -1.0);
  EXPECT_EQ(count_mismatches(read_window(), 1), 0);
  // 0.3 s after the request: ignored.
  s_now = 100.3;
  host_request_screenshot();
  EXPECT_FALSE(g_gl_renderer.screenshot_pending);
  present(1);
  EXPECT_EQ(screenshots().size(), 1u);

  // 0.6 s after the first request: taken.
  s_now = 100.6;
  host_request_screenshot();
  EXPECT_TRUE(g_gl_renderer.screenshot_pending);
  testing::internal::CaptureStdout();
  present(1);
  testing::internal::GetCapturedStdout();
  // Both shots may fall in one real second, since only the renderer's clock was moved; the second
  // file then depends on the numbered names.
  EXPECT_EQ(screenshots().size(), 2u);
}

TEST_F(GlFixture, ShotsWithinOneSecondGetNumberedNames) {
  present(1);
  testing::internal::CaptureStdout();
  std::vector<std::string> shots;
  // Three shots in one wall-clock second (tried again when a second ends between them).
  for (int attempt = 0; attempt < 5; attempt++) {
    std::filesystem::remove_all("screenshots");
    // Saving directly goes round the request gap, which would otherwise refuse the second and
    // third shots.
    for (int i = 0; i < 3; i++) ASSERT_EQ(gl_renderer_save_screenshot(GL_TEST_W, GL_TEST_H), 1);
    shots = screenshots();
    // The first 26 characters are "screenshot_", the date and the time to the second. The names
    // are sorted, so if the first and last agree there, the middle one does too.
    if (shots.size() == 3 && shots[0].substr(0, 26) == shots[2].substr(0, 26)) break;
  }
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(shots.size(), 3u);
  const std::string base = shots[0].substr(0, shots[0].size() - 4);
  EXPECT_EQ(shots[1], base + "_2.bmp");
  EXPECT_EQ(shots[2], base + "_3.bmp");
  EXPECT_EQ(shots[0].size(), std::string("screenshot_20250101_120000.bmp").size()) << shots[0];
}

TEST_F(GlFixture, ScreenshotFailuresAreReportedAndLeaveNoFile) {
  present(1);
  // The folder's name taken by a file: nothing can be opened.
  {
    // The temporary stream closes at the end of the statement, so the file exists before the save
    // tries to use the name as a folder.
    std::ofstream("screenshots") << "x";
    testing::internal::CaptureStderr();
    EXPECT_EQ(gl_renderer_save_screenshot(GL_TEST_W, GL_TEST_H), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Screenshot: couldn't open 'screenshots/screenshot_"), std::string::npos) << err;
    EXPECT_NE(err.find("' for writing"), std::string::npos) << err;
    EXPECT_EQ(g_gl_renderer.flash_start, -1.0) << "no flash";
    std::filesystem::remove("screenshots");
  }
  // A write that fails part way (the file-size limit): reported, the file removed, no
  // flash (before, it was reported as saved).
  {
    // The signal's default action would end the process; ignored, the write returns an error that
    // the renderer can report.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit saved, tight;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    tight = saved;
    // Room for the 54 header bytes and a little of the 917,504 pixel bytes, so the file opens and
    // then fails while being written.
    tight.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int ok = gl_renderer_save_screenshot(GL_TEST_W, GL_TEST_H);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(ok, 0);
    EXPECT_NE(err.find("Screenshot: couldn't write 'screenshots/screenshot_"), std::string::npos) << err;
    EXPECT_EQ(out.find("Screenshot saved"), std::string::npos) << out;
    EXPECT_TRUE(screenshots().empty());
    EXPECT_EQ(g_gl_renderer.flash_start, -1.0);
  }
}

TEST_F(GlFixture, AnotherBackEndOnlyPrintsTheRequirement) {
  g_host_settings.output_method = 0;
  // Only the table of operations is swapped; the GL state stays up, so its pending flag can still
  // be checked.
  g_renderer = kMemoryRendererOps;
  testing::internal::CaptureStderr();
  host_request_screenshot();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n");
  EXPECT_FALSE(g_gl_renderer.screenshot_pending);
}

TEST_F(GlFixture, TheDimmedPausePictureIsThePictureUnderBlack) {
  present(1);
  g_renderer.present_dimmed();
  const std::vector<u32> px = read_window();
  int bad = 0;
  for (int y = 0; y < GL_TEST_H; y += 7)
    for (int x = 0; x < GL_TEST_W; x += 5) {
      const u32 want = expected(x, y, 1), got = px[(size_t)y * GL_TEST_W + x];
      for (int shift = 0; shift <= 16; shift += 8) {
        // Black over the picture leaves 96/255 of each channel: 200 becomes 75, and 74 to 76 pass.
        const int w = (int)(want >> shift & 0xFF) * 96 / 255, g = (int)(got >> shift & 0xFF);
        bad += g < w - 1 || g > w + 1;
      }
    }
  EXPECT_EQ(bad, 0);
}

// A window without a context: init says why and fails (before, the missing context was
// used anyway); the running back-end is untouched.
TEST_F(GlFixture, AContextThatCannotBeMadeFailsInit) {
  SdlLayerWindow *plain = sdl_layer_create_window("no gl", 64, 64, SDL_LAYER_WINDOW_HIDDEN);
  ASSERT_NE(plain, nullptr);
  // Kept to show that a failed init leaves the running context in place and does not overwrite it
  // with null.
  SdlLayerGlContext *context = g_gl_renderer.context;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(g_renderer.init(plain));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Failed to create OpenGL context: ", 0), 0u) << out;
  EXPECT_GT(out.size(), strlen("Failed to create OpenGL context: \n")) << "SDL's reason follows";
  sdl_layer_destroy_window(plain);
  EXPECT_EQ(g_gl_renderer.context, context);
  EXPECT_EQ(g_gl_renderer.window, g_window);
  present(1);
  // A correct frame shows that the old context is still usable, beyond its pointer being
  // unchanged.
  EXPECT_EQ(count_mismatches(read_window(), 1), 0);
}

// Every query but the major version gets 2, which serves as the minor version.
void report_version_3_2(GLenum name, GLint *value) { *value = name == GL_MAJOR_VERSION ? 3 : 2; }
void *lookup_with_old_version(const char *name) {
  if (!strcmp(name, "glGetIntegerv")) return (void *)report_version_3_2;
  return sdl_layer_gl_get_proc_address(name);
}

// A context older than 3.3 is refused with its reason, as one that cannot be had, so the
// start-up goes on with the SDL renderer.
TEST_F(GlFixture, AContextOlderThan33IsRefusedWithItsVersion) {
  // The threadsafe style starts the test program afresh for the child, because a plain fork would
  // copy none of the driver's threads. The replaced lookup and the refused window exist only in
  // that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        gl_functions_set_lookup(lookup_with_old_version);
        SdlLayerWindow *w = sdl_layer_create_window("old gl", 64, 64, SDL_LAYER_WINDOW_OPENGL);
        const bool up = g_renderer.init(w);
        fprintf(stderr, "init=%d error=%s\n", up ? 1 : 0, sdl_layer_get_error());
        exit(up ? 1 : 0);
      },
      testing::ExitedWithCode(0), "init=0 error=You need OpenGL 3.3; this context is 3.2\n");
}

} // namespace
