// The rewind filmstrip's modal loop over a running machine, on a fake clock whose pause
// between pumps plays the player: a held direction steps at the press, 350 ms later and
// then at least every 90 ms; both directions together do not repeat; A commits; and the
// filmstrip's keys.
#include <gtest/gtest.h>

#include <vector>

#include "core/frame.h"
#include "host/frame_loop.h"
#include "host/gamepad.h"
#include "host/overlay.h"
#include "host/renderer.h"
#include "platform/sdl_layer.h"
#include "snapshot/machine/save_dir_fixture.h"
#include "snapshot/rewind.h"
#include "support/machine_fixture.h"

namespace {

enum : u32 { LEFT = 0x40, RIGHT = 0x80, A = 0x100 };

// Pump n's pad: the bits held from pump `from` on, until the next row.
struct Hold {
  u32 from, bits;
};
std::vector<Hold> g_holds;
std::vector<i32> g_selected; /* the selected entry after each pump */
u64 g_now;

u64 fake_ticks(void) { return g_now; }
void fake_sleep(u32) {
  g_selected.push_back(g_rewind.selected);
  g_now += 10; /* ten milliseconds a pump */
  const u32 next = (u32)g_selected.size();
  for (const Hold &h : g_holds)
    if (h.from <= next) g_gamepad_pads = h.bits;
}
const HostOverlayClock k_clock = {fake_ticks, fake_sleep};

class FilmstripLoopTest : public SaveDirTest {
protected:
  void SetUp() override {
    SaveDirTest::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(sdl_layer_init(SDL_LAYER_INIT_VIDEO | SDL_LAYER_INIT_GAMEPAD)) << sdl_layer_get_error();
    saved_renderer_ = g_renderer;
    g_renderer = RendererOps{}; /* no picture: the loop's logic alone */
    ASSERT_TRUE(machine_fixture_load_test_rom("floor_churn"));
    snes_rewind_free();
    snes_rewind_configure(1, 20, 1);
    testing::internal::CaptureStderr();
    snes_rewind_init();
    for (int i = 0; i < 12; i++) {
      machine_fixture_run_frames(1, 0, false);
      snes_rewind_capture();
    }
    testing::internal::GetCapturedStderr();
    ASSERT_GE(g_rewind.count, 10);
    host_overlay_set_clock(&k_clock);
    g_gamepad_pads = 0;
    g_menu_block = 0;
    g_holds.clear();
    g_selected.clear();
    g_now = 1000;
  }
  void TearDown() override {
    host_overlay_set_clock(nullptr);
    snes_rewind_free();
    g_gamepad_pads = 0;
    g_menu_block = 0;
    g_renderer = saved_renderer_;
    sdl_layer_quit();
    SaveDirTest::TearDown();
  }
  RendererOps saved_renderer_;
};

// The pumps at which the selected entry changed, with the entry it changed to.
std::vector<std::pair<u32, i32>> changes(const std::vector<i32> &selected) {
  std::vector<std::pair<u32, i32>> out;
  i32 last = 0;
  for (u32 p = 0; p < selected.size(); p++)
    if (selected[p] != last) out.push_back({p, last = selected[p]});
  return out;
}

} // namespace

TEST_F(FilmstripLoopTest, AHeldDirectionRepeatsOnTheClockAndACommits) {
  // Left (older) from pump 1 at 1,010 ms: a step at the press, at pump 36 (1,360 ms, 350 ms
  // on), then at 45 and 54 (90 ms apart). Right joins at pump 60: its own press steps
  // newer once and neither repeats while both are held. A at pump 90 commits and closes.
  g_holds = {{1, LEFT}, {60, LEFT | RIGHT}, {80, 0}, {90, A}};
  ASSERT_EQ(snes_rewind_open(), 1);
  u8 running = 1;
  testing::internal::CaptureStderr();
  host_rewind_filmstrip(&running);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(running, 1);
  EXPECT_FALSE(snes_rewind_is_open());
  // After the commit the chosen moment is the ring's newest entry.
  const std::vector<std::pair<u32, i32>> expect = {{1, 1}, {36, 2}, {45, 3}, {54, 4}, {60, 3}, {90, 0}};
  EXPECT_EQ(changes(g_selected), expect);
  EXPECT_EQ(g_selected.size(), 91u) << "the commit at pump 90 ends the loop";
  EXPECT_NE(log.find("rewind filmstrip CLOSED after 91 pumps - guest resuming"), std::string::npos) << log;
  EXPECT_FALSE(g_overlay_active);
  EXPECT_EQ(g_menu_block & A, A) << "A, still held at the close, is kept from the game";
}

TEST_F(FilmstripLoopTest, TheKeys) {
  struct Case {
    u32 key;
    i32 selected; /* after the key, from entry 2 */
    bool open;
  } cases[] = {
      {0x40000050u, 3, true},  /* Left: older */
      {0x4000004Fu, 1, true},  /* Right: newer */
      {'a', 2, true},          /* nothing */
      {27, 2, false},          /* Escape closes */
      {13, 2, false},          /* Return commits */
      {32, 2, false},          /* Space commits */
  };
  for (const Case &c : cases) {
    ASSERT_EQ(snes_rewind_open(), 1) << c.key;
    snes_rewind_step(-1);
    snes_rewind_step(-1);
    ASSERT_EQ(g_rewind.selected, 2);
    const u64 gen = snes_get_machine_generation();
    testing::internal::CaptureStderr();
    host_filmstrip_key(c.key, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(snes_rewind_is_open(), c.open ? 1 : 0) << c.key;
    if (c.open) {
      EXPECT_EQ(g_rewind.selected, c.selected) << c.key;
    }
    // A commit puts the machine back to the chosen moment; Escape leaves it.
    EXPECT_EQ(snes_get_machine_generation() != gen, c.key == 13 || c.key == 32) << c.key;
    if (snes_rewind_is_open()) snes_rewind_close();
    for (int i = 0; i < 3; i++) {
      machine_fixture_run_frames(1, 0, false);
      snes_rewind_capture();
    }
  }
}
