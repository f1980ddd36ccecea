// The on-screen display on a fake clock: the strip's lines and size, the frame-rate
// average, the volume bar's picture and timeout, and toast ends at and across the 32-bit
// wrap of the tick count.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "snapshot/osd.h"
#include "snapshot/overlay.h"

namespace {

u64 g_ms;      /* the fake tick count */
u64 g_counter; /* the fake frame-rate counter, 10^9 a second */
u64 fake_ms(void) { return g_ms; }
u64 fake_counter(void) { return g_counter; }
u64 fake_frequency(void) { return 1000000000ull; }

struct Strip {
  int ok, w, h;
  const u32 *px;
  u32 at(int x, int y) const { return px[(size_t)y * w + x]; }
};
Strip strip(void) {
  Strip s{};
  s.ok = osd_get_strip(&s.px, &s.w, &s.h);
  return s;
}
Strip bar(void) {
  Strip s{};
  s.ok = osd_get_volume_bar(&s.px, &s.w, &s.h);
  return s;
}

// Steady frames: n counter steps of 1/hz seconds.
void ticks_at(double hz, int n) {
  for (int i = 0; i < n; i++) {
    g_counter += (u64)(1e9 / hz + 0.5);
    osd_fps_tick();
  }
}

class Osd : public ::testing::Test {
protected:
  void SetUp() override {
    g_ms = 1000;
    g_counter = 5000000000ull;
    static const OsdClock fake = {fake_ms, fake_counter, fake_frequency};
    osd_set_clock(&fake);
    osd_reset();
  }
  void TearDown() override {
    osd_reset();
    osd_set_clock(nullptr);
  }
};

// Whether the 16-pixel text line starting at pixel (x, y) shows white anywhere in its
// first n character cells.
bool line_has_ink(const Strip &s, int x, int y, int n) {
  for (int py = y; py < y + 16 && py < s.h; py++)
    for (int px = x; px < x + 16 * n && px < s.w; px++)
      if (s.at(px, py) == 0xFFFFFFFFu) return true;
  return false;
}

bool row_has_ink(const Strip &s, int y) {
  for (int x = 0; x < s.w; x++)
    if (s.at(x, y) == 0xFFFFFFFFu) return true;
  return false;
}

TEST_F(Osd, StripLinesAndSizes) {
  struct Case {
    const char *name;
    int fps, turbo;
    const char *toast;
    const char *status;
    int w, h;
  };
  const std::string seventy(70, 'x');
  const Case cases[] = {
      {"meter, turbo and a longer toast", 1, 1, "Quick state saved", "0 FPS  TURBO", 16 * 17 + 8, 42},
      {"meter, turbo and a shorter toast", 1, 1, "Hi", "0 FPS  TURBO", 16 * 12 + 8, 42},
      {"the meter alone", 1, 0, nullptr, "0 FPS", 16 * 5 + 8, 24},
      {"turbo alone", 0, 1, nullptr, "TURBO", 16 * 5 + 8, 24},
      {"a toast alone", 0, 0, "Slot 3 saved", "", 16 * 12 + 8, 24},
      {"a 70-character toast keeps 63", 0, 0, seventy.c_str(), "", 16 * 63 + 8, 24},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    osd_reset();
    osd_set_fps_visible(c.fps);
    osd_set_turbo(c.turbo);
    if (c.toast) osd_toast(c.toast, 0);
    EXPECT_STREQ(g_osd.status, c.status);
    const Strip s = strip();
    ASSERT_EQ(s.ok, 1);
    EXPECT_EQ(s.w, c.w);
    EXPECT_EQ(s.h, c.h);
    EXPECT_EQ(s.at(0, 0), 0xFF202020u);
    EXPECT_EQ(s.at(s.w - 1, s.h - 1), 0xFF202020u);
    EXPECT_TRUE(line_has_ink(s, 4, 4, 64)) << "the first line at pixel (4, 4)";
    // Ink only inside the lines' 16-pixel rows: 4-19, and 22-37 for a second line.
    for (int y = 0; y < s.h; y++) {
      const bool line = (y >= 4 && y < 20) || (s.h == 42 && y >= 22 && y < 38);
      EXPECT_TRUE(line || !row_has_ink(s, y)) << "row " << y;
    }
    for (int y = 0; y < s.h; y++)
      for (int x = 0; x < 4; x++) EXPECT_EQ(s.at(x, y), 0xFF202020u) << "left margin " << x << "," << y;
    if (s.h == 42) {
      EXPECT_TRUE(line_has_ink(s, 4, 22, 64)) << "the toast under the status at (4, 22)";
    }
    if (c.toast) {
      EXPECT_EQ(strlen(g_osd.toast), std::min<size_t>(strlen(c.toast), 63));
    }
  }
}

// The meter shows 0 until the first sample (the first tick only sets the counter), then
// the mean of the samples taken so far, not the 64-sample sum divided by 64.
TEST_F(Osd, FrameRateMeanOfTheSamplesSoFar) {
  osd_set_fps_visible(1);
  EXPECT_STREQ(g_osd.status, "0 FPS");
  osd_fps_tick();
  EXPECT_STREQ(g_osd.status, "0 FPS");
  ticks_at(60, 10);
  EXPECT_STREQ(g_osd.status, "60 FPS") << "not 9";
  ticks_at(60, 60);
  EXPECT_EQ(g_osd.fps_full, 1);
  EXPECT_STREQ(g_osd.status, "60 FPS");
  ticks_at(30, 64);
  EXPECT_STREQ(g_osd.status, "30 FPS") << "the old samples have left the average";
  // Turning the meter off and on starts a fresh average.
  osd_toggle_fps();
  EXPECT_STREQ(g_osd.status, "");
  EXPECT_EQ(osd_fps_visible(), 0);
  osd_toggle_fps();
  EXPECT_STREQ(g_osd.status, "0 FPS");
  EXPECT_EQ(g_osd.fps_index, 0);
  EXPECT_EQ(g_osd.last_counter, 0u);
  // A counter that does not move gives no sample (no division by zero).
  osd_fps_tick();
  osd_fps_tick();
  EXPECT_EQ(g_osd.fps_index, 0);
}

TEST_F(Osd, TurboAloneThenNothing) {
  osd_set_fps_visible(1);
  osd_set_turbo(1);
  EXPECT_STREQ(g_osd.status, "0 FPS  TURBO");
  osd_set_fps_visible(0);
  EXPECT_STREQ(g_osd.status, "TURBO");
  EXPECT_EQ(strip().ok, 1);
  osd_ack_cleared();
  osd_set_turbo(0);
  EXPECT_EQ(osd_overlay_vanished(), 1) << "the status text emptied";
  const u32 *px = (const u32 *)1;
  int w = -1, h = -1;
  EXPECT_EQ(osd_get_strip(&px, &w, &h), 0);
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST_F(Osd, VolumeBarPicture) {
  osd_show_volume(150);
  Strip b = bar();
  ASSERT_EQ(b.ok, 1);
  ASSERT_EQ(b.w, 60);
  ASSERT_EQ(b.h, 160);
  EXPECT_EQ(g_osd.volume_percent, 100);
  for (int y = 4; y <= 131; y++)
    for (int x = 22; x <= 37; x++) ASSERT_EQ(b.at(x, y), 0xFFFFFFFFu) << x << "," << y << ": 64 steps of 2 rows";
  EXPECT_EQ(b.at(22, 3), 0xC0202020u);
  EXPECT_EQ(b.at(0, 0), 0xC0202020u);
  for (int y : {36, 37, 68, 69, 100, 101})
    for (int x : {20, 21, 38, 39}) EXPECT_EQ(b.at(x, y), 0xFFC0C0C0u) << x << "," << y;
  EXPECT_EQ(b.at(20, 38), 0xC0202020u);
  // "100%" is four 16-pixel cells from pixel -2: "1" (top row 0x0C) at columns 2-5 of
  // its cell.
  EXPECT_EQ(b.at(-2 + 4, 138), 0xFFFFFFFFu);
  EXPECT_EQ(b.at(-2 + 8, 138), 0xC0202020u);

  osd_show_volume(0);
  b = bar();
  ASSERT_EQ(b.ok, 1);
  for (int y = 4; y <= 131; y++)
    for (int x = 22; x <= 37; x++) ASSERT_EQ(b.at(x, y), 0xFF505050u) << x << "," << y << ": the empty track";
  // "0%" from pixel 14: the "0" (top row 0x3E) sets bits 1-5, the "%" (0x00 then 0x63) starts
  // in the second row.
  for (int bit = 0; bit < 8; bit++)
    EXPECT_EQ(b.at(14 + 2 * bit, 138), (0x3E >> bit & 1) ? 0xFFFFFFFFu : 0xC0202020u) << bit;
  EXPECT_EQ(b.at(30 + 0, 140), 0xFFFFFFFFu);
  EXPECT_EQ(b.at(30 + 0, 138), 0xC0202020u);

  osd_show_volume(95);
  b = bar();
  int white = 0;
  for (int y = 0; y < 132; y++) white += b.at(30, y) == 0xFFFFFFFFu; /* the text starts at row 138 */
  EXPECT_EQ(white, 2 * 61) << "(95 x 64 + 50) / 100 = 61 steps";
  EXPECT_EQ(b.at(30, 131), 0xFFFFFFFFu);
  EXPECT_EQ(b.at(30, 132 - 122), 0xFFFFFFFFu);
  EXPECT_EQ(b.at(30, 132 - 123), 0xFF505050u);
}

// The same percent again redraws nothing and only moves the end 1500 ms on.
TEST_F(Osd, VolumeAgainExtendsTheTimeout) {
  osd_show_volume(40);
  ASSERT_EQ(bar().ok, 1);
  EXPECT_EQ(g_osd.volume_dirty, 0);
  g_ms += 1000;
  osd_show_volume(40);
  EXPECT_EQ(g_osd.volume_dirty, 0) << "the picture is unchanged";
  g_ms += 1499;
  EXPECT_EQ(bar().ok, 1);
  EXPECT_EQ(osd_overlay_vanished(), 0);
  g_ms += 1;
  EXPECT_EQ(bar().ok, 0);
  EXPECT_EQ(g_osd.volume_on, 0);
  EXPECT_EQ(osd_overlay_vanished(), 1);
  osd_ack_cleared();
  EXPECT_EQ(osd_overlay_vanished(), 0);
  EXPECT_EQ(bar().ok, 0);
  EXPECT_EQ(osd_overlay_vanished(), 0) << "only the disappearance counts";
  osd_show_volume(41);
  EXPECT_EQ(g_osd.volume_dirty, 1);
}

// A toast ends exactly when now - until reaches 0, wherever the 32-bit tick count wraps;
// the bar likewise. The tick count is 64-bit: only its low 32 bits count.
TEST_F(Osd, ToastsAndTheBarEndOnTimeAcrossTheWrap) {
  struct Case {
    u64 start;
    int ms;
  };
  const Case cases[] = {
      {1000, 0},               {0xFFFFF000ull, 0},    {0xFFFFF000ull, 8000},         {0x1FFFFF000ull, 8000},
      {0x7FFFFFF0ull, 100},    {0xFFFFFFFFull, 1},    {5, 0x7FFFFFFF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.ms));
    osd_reset();
    g_ms = c.start;
    osd_toast("Saved", c.ms);
    const u64 life = c.ms < 1 ? 2000 : (u64)c.ms;
    EXPECT_EQ(strip().ok, 1);
    g_ms = c.start + life - 1;
    EXPECT_EQ(strip().ok, 1) << "one millisecond before the end";
    EXPECT_EQ(osd_overlay_vanished(), 0);
    g_ms = c.start + life;
    EXPECT_EQ(strip().ok, 0) << "at the end";
    EXPECT_EQ(g_osd.toast[0], 0);
    EXPECT_EQ(osd_overlay_vanished(), 1);
    osd_toast("Again", 0);
    EXPECT_EQ(osd_overlay_vanished(), 0) << "a new toast clears the notice";
  }
  for (u64 start : {u64(0xFFFFFE00), u64(0xFFFFFA24), u64(0x17FFFFFFF)}) {
    SCOPED_TRACE(start);
    osd_reset();
    g_ms = start;
    osd_show_volume(50);
    g_ms = start + 1499;
    EXPECT_EQ(bar().ok, 1);
    g_ms = start + 1500;
    EXPECT_EQ(bar().ok, 0);
  }
}

TEST_F(Osd, ToastTextsAndRefusals) {
  struct Case {
    void (*show)(int);
    int n;
    const char *text;
  };
  const Case cases[] = {
      {osd_toast_slot_empty, 5, "Slot 5 empty"},
      {osd_toast_slot_loaded, 12, "Slot 12 loaded"},
      {osd_toast_slot_saved, 1, "Slot 1 saved"},
  };
  for (const Case &c : cases) {
    c.show(c.n);
    EXPECT_STREQ(g_osd.toast, c.text);
    EXPECT_EQ(g_osd.toast_until, (i32)(g_ms + 2000));
  }
  osd_toast(nullptr, 100);
  osd_toast("", 100);
  EXPECT_STREQ(g_osd.toast, "Slot 1 saved") << "a null or empty text does nothing";
  osd_toast("Later", -5);
  EXPECT_EQ(g_osd.toast_until, (i32)(g_ms + 2000)) << "below 1 ms means 2000";
  // Bytes outside the font draw as "?" and never index outside it.
  osd_toast("\xC3\xA9t\xE9 \x01\x7F", 0);
  EXPECT_EQ(strip().ok, 1);
}

} // namespace
