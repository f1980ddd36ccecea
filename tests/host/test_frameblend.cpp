// Frame blending: the byte-wise floor mean, the blender's first frame, size changes and
// refusals, the wide path against the per-pixel one, and the present path's use of it
// (a new frame pushed, a frame shown again blended the same way, pictures above
// 800 x 240 left alone, the setting switched on and off).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/settings/settings.h"
#include "host/frameblend.h"
#include "host/host_log.h"
#include "host/present.h"
#include "host/renderer.h"
#include "ppu/ppu.h"
#include "present_fixture.h"

namespace {

struct BlenderGuard {
  FrameBlender *b = frameblend_create();
  ~BlenderGuard() {
    frameblend_destroy(b);
    frameblend_set_path(FRAMEBLEND_PATH_WIDE);
  }
};

TEST(FrameBlend, TheMeanIsTheFloorOfEachByte) {
  struct Case {
    u32 a, b, mean;
  } cases[] = {
      {0x00FF0000, 0x00010000, 0x00800000}, {0x00000001, 0x00000002, 0x00000001}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
      {0xFF00FF00, 0x00FF00FF, 0x7F7F7F7F}, {0x12345678, 0x12345678, 0x12345678}, {0x00000000, 0x01010101, 0x00000000},
  };
  for (int path : {FRAMEBLEND_PATH_SCALAR, FRAMEBLEND_PATH_WIDE})
    for (const Case &c : cases) {
      BlenderGuard g;
      frameblend_set_path(path);
      // Nine pixels: the wide path's eight at a time and its one-by-one tail.
      std::vector<u32> first(9, c.a), second(9, c.b);
      EXPECT_EQ(frameblend_push(g.b, first.data(), 9, 1, 36), 0) << "the first frame is only stored";
      EXPECT_EQ(first[0], c.a) << "and shown unchanged";
      EXPECT_EQ(frameblend_push(g.b, second.data(), 9, 1, 36), 1);
      for (u32 v : second) EXPECT_EQ(v, c.mean) << std::hex << c.a << " " << c.b << " path " << path;
    }
}

TEST(FrameBlend, ASizeChangeShowsTheNewFrameUnblendedAndBadCallsAreRefused) {
  BlenderGuard g;
  std::vector<u32> a(8, 0x00808080), b(8, 0x00000000);
  frameblend_push(g.b, a.data(), 4, 2, 16);
  EXPECT_EQ(frameblend_push(g.b, b.data(), 2, 4, 8), 0) << "2 x 4 after 4 x 2";
  EXPECT_EQ(b[0], 0u);
  EXPECT_EQ(frameblend_reapply(g.b, b.data(), 4, 2, 16), 0) << "another size again";
  std::vector<u32> c(8, 0x00404040);
  EXPECT_EQ(frameblend_push(g.b, c.data(), 4, 2, 16), 0) << "the reapply took the size, nothing stored";
  // Refusals leave the stored frame alone.
  std::vector<u32> d(8, 0x00000000);
  EXPECT_EQ(frameblend_push(nullptr, d.data(), 4, 2, 16), 0);
  EXPECT_EQ(frameblend_push(g.b, nullptr, 4, 2, 16), 0);
  EXPECT_EQ(frameblend_push(g.b, d.data(), 0, 2, 16), 0);
  EXPECT_EQ(frameblend_push(g.b, d.data(), 4, -1, 16), 0);
  EXPECT_EQ(frameblend_push(g.b, d.data(), 4, 2, 15), 0);
  EXPECT_EQ(frameblend_reapply(g.b, d.data(), 4, 2, 12), 0);
  EXPECT_EQ(frameblend_push(g.b, d.data(), 4, 2, 16), 1);
  EXPECT_EQ(d[0], 0x00202020u) << "blended with the frame stored before the refusals";
  frameblend_reset(g.b);
  std::vector<u32> e(8, 0x00FFFFFF);
  EXPECT_EQ(frameblend_push(g.b, e.data(), 4, 2, 16), 0) << "after a reset";
  frameblend_reset(nullptr);
}

// A frame shown again is blended with the same frame as on its first showing.
TEST(FrameBlend, ReapplyBlendsWithTheFrameBeforeTheLastPush) {
  BlenderGuard g;
  std::vector<u32> a(4, 0x00000000), b(4, 0x00808080), shown(4);
  frameblend_push(g.b, a.data(), 4, 1, 16);
  shown = b;
  EXPECT_EQ(frameblend_reapply(g.b, shown.data(), 4, 1, 16), 0) << "one frame only: nothing to blend with";
  EXPECT_EQ(frameblend_push(g.b, b.data(), 4, 1, 16), 1);
  EXPECT_EQ(b[0], 0x00404040u);
  for (int i = 0; i < 2; i++) {
    shown.assign(4, 0x00808080);
    EXPECT_EQ(frameblend_reapply(g.b, shown.data(), 4, 1, 16), 1);
    EXPECT_EQ(shown[0], 0x00404040u) << "showing " << i + 2;
  }
}

// Random frames through both paths, with odd widths and rows wider than the picture:
// the same pictures, and the same frames kept (the pushes after the first blend with
// them).
TEST(FrameBlend, TheWidePathGivesTheSameBytesAsThePerPixelRule) {
  std::mt19937 rng(12345);
  struct Size {
    int w, h, pad; /* pad: extra bytes at each row's end */
  } sizes[] = {{1, 1, 0}, {3, 5, 4}, {7, 2, 12}, {8, 3, 0}, {9, 4, 20}, {15, 7, 4}, {17, 3, 8}, {255, 6, 36}, {800, 240, 0}, {799, 9, 100}};
  for (const Size &sz : sizes) {
    const int pitch = sz.w * 4 + sz.pad;
    const size_t words = (size_t)pitch / 4 * sz.h + 1;
    std::vector<std::vector<u32>> frames(4, std::vector<u32>(words));
    for (auto &f : frames)
      for (u32 &v : f) v = rng();
    std::vector<std::vector<u32>> results[2];
    for (int path : {FRAMEBLEND_PATH_SCALAR, FRAMEBLEND_PATH_WIDE}) {
      BlenderGuard g;
      frameblend_set_path(path);
      for (size_t i = 0; i < frames.size(); i++) {
        std::vector<u32> f = frames[i];
        frameblend_push(g.b, f.data(), sz.w, sz.h, pitch);
        results[path].push_back(f);
        std::vector<u32> again = frames[i];
        frameblend_reapply(g.b, again.data(), sz.w, sz.h, pitch);
        results[path].push_back(again);
      }
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    for (size_t i = 0; i < results[0].size(); i++)
      EXPECT_TRUE(results[0][i] == results[1][i]) << sz.w << "x" << sz.h << " pitch " << pitch << " result " << i;
    // The padding between rows is never written.
    for (int y = 0; y + 1 < sz.h && sz.pad; y++)
      EXPECT_EQ(results[1][2][(size_t)y * pitch / 4 + sz.w], frames[1][(size_t)y * pitch / 4 + sz.w]);
  }
}

// A title picture hook that draws one flat colour per frame, set by the test.
u32 s_colour;
int flat_picture(u32 *dst, i32 pitch, const u32 *, i32 w, i32 h, f64) {
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) ((u32 *)((u8 *)dst + (size_t)y * pitch))[x] = s_colour;
  return 1;
}

struct BlendPresent : PresentFixture {
  void SetUp() override {
    PresentFixture::SetUp();
    desc.render_argb = flat_picture;
    host_log_reset();
    g_host_settings.frame_blend = 1;
    host_frame_blend_apply();
  }
  void TearDown() override {
    frameblend_free();
    g_host_settings.frame_blend = 0;
    PresentFixture::TearDown();
  }
  // Presents frame n showing colour; the picture the back-end got.
  static u32 show(u32 frame, u32 colour) {
    g_host_frame = frame;
    s_colour = colour;
    host_present();
    return g_memory_renderer.pixels[0];
  }
};

TEST_F(BlendPresent, NewFramesAreBlendedAndAFrameShownAgainLooksTheSame) {
  ASSERT_NE(g_frame_blender, nullptr);
  std::string log;
  host_log_each_breadcrumb([](const HostBreadcrumb *b, void *u) { *(std::string *)u += std::string(b->msg) + "\n"; },
                           &log);
  EXPECT_NE(log.find("frame blending on ([Graphics] FrameBlend)"), std::string::npos) << log;
  EXPECT_EQ(show(1, 0x00FF0000), 0x00FF0000u) << "the first frame after enabling";
  EXPECT_EQ(show(2, 0x00010000), 0x00800000u) << "the second: the mean";
  EXPECT_EQ(g_last_present[0], 0x00800000u) << "the frozen background is the blended picture";
  EXPECT_EQ(show(2, 0x00010000), 0x00800000u) << "the same frame presented again";
  EXPECT_EQ(g_blend_frame, 2u);
  EXPECT_EQ(show(3, 0x00030000), 0x00020000u);
  // A state load (or reset) shows the next frame unblended.
  host_after_state_load();
  EXPECT_EQ(g_blend_frame, 0u);
  EXPECT_EQ(show(4, 0x00FF00FF), 0x00FF00FFu);
  // Switched off: pictures as rendered; on again: the first one unblended.
  g_host_settings.frame_blend = 0;
  host_frame_blend_apply();
  EXPECT_EQ(show(5, 0x00000000), 0u);
  g_host_settings.frame_blend = 1;
  host_frame_blend_apply();
  EXPECT_EQ(show(6, 0x00444444), 0x00444444u);
  EXPECT_EQ(show(7, 0x00000000), 0x00222222u);
}

TEST_F(BlendPresent, PicturesWiderThan800AreNotBlended) {
  desc.render_size = [](i32, i32, i32 *w, i32 *h) {
    *w = 1024;
    *h = 224;
  };
  EXPECT_EQ(show(1, 0x00FF0000), 0x00FF0000u);
  EXPECT_EQ(g_memory_renderer.w, 1024);
  EXPECT_EQ(show(2, 0x00010000), 0x00010000u);
  EXPECT_EQ(g_blend_frame, 0u) << "nothing was pushed";
}

} // namespace
