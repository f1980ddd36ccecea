// The demo cartridge (build/assets/demo.sfc) on the headless machine: it uploads its sound
// program through the audio boot ROM and plays a tune, draws a background and moving
// sprites, answers the pad and counts its boots in battery SRAM; and it plays the same way
// every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apu/apu.h"
#include "apu/dsp.h"
#include "core/snes.h"
#include "host/emu_lock.h"
#include "ppu/ppu.h"
#include "snapshot/sram.h"
#include "snapshot/machine/save_dir_fixture.h"
#include "support/machine_fixture.h"

namespace {

// Frame input word bits (port 1): B Y Select Start Up Down Left Right A X L R from bit 0.
constexpr u32 kStart = 1u << 3, kUp = 1u << 4, kDown = 1u << 5, kLeft = 1u << 6, kRight = 1u << 7;

bool load_demo(void) { return machine_fixture_load_file(MORVEK_DEMO_ROM) == 1; }

using Picture = std::vector<u32>;

Picture picture(void) {
  Picture p;
  p.reserve(256 * 224);
  for (int y = 0; y < 224; y++) {
    const u32 *row = machine_fixture_frame_row(y);
    p.insert(p.end(), row, row + 256);
  }
  return p;
}

u64 picture_hash(const Picture &p) {
  u64 h = 1469598103934665603ull;
  for (u32 v : p) h = (h ^ v) * 1099511628211ull;
  return h;
}

// From power-on to the first frame with the screen on: clearing work RAM and video RAM by
// DMA and the sound upload take a few frames in forced blank. With `battery` the SRAM is
// filled from the battery file first, as the host does. `frames` gets the frames run.
void boot_to_main_loop(bool battery = false, int *frames = nullptr) {
  ASSERT_TRUE(load_demo()) << MORVEK_DEMO_ROM;
  if (battery) snes_sram_load();
  for (int f = 1; f <= 30; f++) {
    machine_fixture_run_frames(1, 0, true);
    if (g_fixture.machine->ppu->inidisp == 0x0F) {
      if (frames) *frames = f;
      return;
    }
  }
  FAIL() << "the screen never came on";
}

// One run from the first frame with the screen on: frame f (0-based) gets input(f); `out`,
// when given, gets the last picture.
template <typename Input> void run_from_boot(int frames, Input input, Picture *out) {
  ASSERT_NO_FATAL_FAILURE(boot_to_main_loop());
  for (int f = 0; f < frames; f++) machine_fixture_run_frames(1, input(f), out != nullptr);
  if (out) *out = picture();
}

u16 sprite_x(int n) { return (u16)(g_fixture.machine->ppu->oam[n * 2] & 0xFF); }
u16 sprite_y(int n) { return (u16)(g_fixture.machine->ppu->oam[n * 2] >> 8); }

// Zero crossings (negative to non-negative) of n samples from `from`, as a frequency.
double crossing_hz(const std::vector<i16> &left, size_t from, size_t n) {
  int crossings = 0;
  for (size_t i = from + 1; i < from + n && i < left.size(); i++) crossings += left[i - 1] < 0 && left[i] >= 0;
  return crossings * 32000.0 / (double)n;
}

TEST(DemoCartridge, UploadsTheSoundProgramAndPlaysTheTune) {
  ASSERT_TRUE(load_demo()) << MORVEK_DEMO_ROM;
  Dsp *d = g_fixture.machine->apu->dsp;
  const int frames = 200; /* 3.3 s: the 16-step tune (2.56 s) plays through and starts again */
  std::vector<i16> left;
  double sum = 0;
  int peak = 0;
  u8 last_count = 0;
  std::vector<size_t> step_start; /* sample index of the frame in which each step began */
  for (int f = 0; f < frames; f++) {
    machine_fixture_run_frames(1, 0, false);
    size_t frame_start = left.size();
    host_emu_lock_enter();
    u32 avail = dsp_frames_available(d);
    for (u32 i = 0; i < avail; i++) {
      i16 l, r;
      dsp_peek_frame(d, i, &l, &r);
      left.push_back(l);
      sum += (double)l * l + (double)r * r;
      peak = std::max(peak, std::max(std::abs((int)l), std::abs((int)r)));
    }
    dsp_consume_frames(d, avail);
    host_emu_lock_leave();
    // The program reports each step it starts: the step on port 2, the count on port 3.
    u8 count = machine_fixture_apu_port(3), step = machine_fixture_apu_port(2);
    if (count != last_count) {
      ASSERT_EQ(count, (u8)(last_count + 1)) << "frame " << f << ": one step at a time";
      EXPECT_EQ(step, (u8)((count - 1) & 15)) << "frame " << f << ": the tune's 16 steps in order, then again";
      last_count = count;
      step_start.push_back(frame_start);
    }
  }
  // 200 frames of 17,088 SPC700 cycles at 1,024,000 a second are 3.34 s: 20.9 steps of
  // 160 ms on the program's 125 Hz timer, less the few frames the upload takes.
  EXPECT_GE(step_start.size(), 19u) << "the timer-paced tune runs slow or stopped";
  EXPECT_LE(step_start.size(), 21u) << "the timer-paced tune runs fast";
  double rms = left.empty() ? 0 : std::sqrt(sum / (double)(2 * left.size()));
  EXPECT_GT(left.size(), (size_t)(frames - 10) * 534) << "the S-DSP made its 534 frames per video frame";
  EXPECT_GT(peak, 2000) << "the voices are silent";
  EXPECT_GT(rms, 300.0) << "the voices are nearly silent";

  // The lead's pitch on the steps without a bass note (5,120 samples a step; measured over
  // 2,048 samples after the key-on, before the release).
  const double lead_hz[16] = {523.25, 659.26, 783.99, 659.26, 440.00, 523.25, 659.26, 523.25,
                              349.23, 440.00, 523.25, 440.00, 392.00, 493.88, 587.33, 493.88};
  for (size_t k = 0; k < step_start.size(); k++) {
    if (k % 4 == 0) continue;
    double hz = crossing_hz(left, step_start[k] + 1200, 2048);
    EXPECT_NEAR(hz, lead_hz[k % 16], lead_hz[k % 16] * 0.06) << "step " << k;
  }
}

TEST(DemoCartridge, ShowsABackgroundAndSpritesThatMoveEveryFrame) {
  int boot = 0;
  ASSERT_NO_FATAL_FAILURE(boot_to_main_loop(false, &boot));
  EXPECT_LE(boot, 10) << "the set-up takes too long";
  u64 last = picture_hash(picture());
  for (int f = 0; f < 30; f++) {
    machine_fixture_run_frames(1, 0, true);
    Picture p = picture();
    u64 h = picture_hash(p);
    EXPECT_NE(h, last) << "frame " << f << " looks like the one before";
    last = h;
    if (f == 0) {
      std::vector<u32> colours(p.begin(), p.end());
      std::sort(colours.begin(), colours.end());
      size_t distinct = (size_t)(std::unique(colours.begin(), colours.end()) - colours.begin());
      EXPECT_GE(distinct, 6u) << "board, text and sprite colours";
    }
  }
  // Sprites 1-8 circle the centre: each moved since the last frame.
  u16 x0[9], y0[9];
  for (int n = 1; n <= 8; n++) x0[n] = sprite_x(n), y0[n] = sprite_y(n);
  machine_fixture_run_frames(1, 0, true);
  for (int n = 1; n <= 8; n++)
    EXPECT_TRUE(sprite_x(n) != x0[n] || sprite_y(n) != y0[n]) << "star " << n << " stood still";
}

TEST(DemoCartridge, PlaysTheSameEveryTime) {
  auto input = [](int f) { return (f >= 10 && f < 40) ? kRight | kDown : 0u; };
  Picture a, b;
  ASSERT_NO_FATAL_FAILURE(run_from_boot(90, input, &a));
  u64 wram_a = machine_fixture_wram_hash();
  ASSERT_NO_FATAL_FAILURE(run_from_boot(90, input, &b));
  EXPECT_EQ(picture_hash(a), picture_hash(b));
  EXPECT_EQ(wram_a, machine_fixture_wram_hash());
}

TEST(DemoCartridge, StartSwapsTheBoardColoursOncePerPress) {
  const int frames = 60;
  Picture plain;
  ASSERT_NO_FATAL_FAILURE(run_from_boot(frames, [](int) { return 0u; }, &plain));
  u16 plain_colour = g_fixture.machine->ppu->cgram[33];

  struct Case {
    const char *name;
    int presses[2][2]; /* frames [from, to) with Start held; {0, 0} = none */
    bool swapped;
  };
  const Case cases[] = {
      {"one short press", {{20, 22}, {0, 0}}, true},
      {"held for 30 frames swaps once", {{20, 50}, {0, 0}}, true},
      {"a second press swaps back", {{20, 22}, {30, 32}}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Picture p;
    auto input = [&](int f) {
      for (const auto &r : c.presses)
        if (f >= r[0] && f < r[1]) return kStart;
      return 0u;
    };
    ASSERT_NO_FATAL_FAILURE(run_from_boot(frames, input, &p));
    if (!c.swapped) {
      EXPECT_EQ(picture_hash(p), picture_hash(plain));
      continue;
    }
    EXPECT_NE(g_fixture.machine->ppu->cgram[33], plain_colour);
    size_t differing = 0;
    for (size_t i = 0; i < p.size(); i++) differing += p[i] != plain[i];
    EXPECT_GT(differing, p.size() / 2) << "the board covers most of the screen";
  }
}

TEST(DemoCartridge, DpadMovesThePlayerInsideTheScreen) {
  struct Case {
    const char *name;
    u32 input;
    int frames;
    u16 x, y;
  };
  // The player starts at (120, 104) and moves 2 pixels a frame within x 0-240, y 16-200.
  const Case cases[] = {
      {"right", kRight, 10, 140, 104},         {"left to the edge", kLeft, 64, 0, 104},
      {"right to the edge", kRight, 64, 240, 104}, {"up to the edge", kUp, 48, 120, 16},
      {"down to the edge", kDown, 52, 120, 200},   {"diagonal", kUp | kLeft, 5, 110, 94},
      {"no input", 0, 10, 120, 104},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(run_from_boot(c.frames, [&](int) { return c.input; }, nullptr));
    machine_fixture_run_frames(1, 0, true); /* the last move reaches OAM in the next blank */
    EXPECT_EQ(sprite_x(0), c.x);
    EXPECT_EQ(sprite_y(0), c.y);
  }
}

// Each test in a fresh directory of its own (the save-data tests' fixture): the battery
// file is "saves/save.srm".
class DemoBatteryTest : public SaveDirTest {
protected:
  // Power-on with the battery file; `count` gets the count in SRAM.
  void boot(u16 *count) {
    ASSERT_NO_FATAL_FAILURE(boot_to_main_loop(true));
    ASSERT_EQ(g_sram_size, 2048u);
    machine_fixture_run_frames(1, 0, true); /* a whole frame with the screen on */
    *count = (u16)(g_sram[2] | g_sram[3] << 8);
  }
};

TEST_F(DemoBatteryTest, EachBootCountsOneMoreAndShowsIt) {
  u16 count = 0;
  ASSERT_NO_FATAL_FAILURE(boot(&count));
  EXPECT_EQ(count, 1);
  Picture first = picture();
  ASSERT_EQ(snes_sram_flush(), 1);
  for (u16 want = 2; want <= 3; want++) {
    ASSERT_NO_FATAL_FAILURE(boot(&count));
    EXPECT_EQ(count, want);
    Picture next = picture();
    ASSERT_EQ(snes_sram_flush(), 1);
    // Only the counter's digits (row 4, columns 16-20 of the text layer) differ.
    int differing = 0, outside = 0;
    for (int y = 0; y < 224; y++)
      for (int x = 0; x < 256; x++) {
        if (first[(size_t)y * 256 + x] == next[(size_t)y * 256 + x]) continue;
        differing++;
        if (y < 32 || y >= 40 || x < 128 || x >= 168) outside++;
      }
    EXPECT_GT(differing, 0) << "boot " << want << " shows the same picture as boot 1";
    EXPECT_EQ(outside, 0) << "boot " << want << " changed more than the counter";
  }
}

TEST_F(DemoBatteryTest, ASaveThatDoesNotCheckOutStartsTheCountAgain) {
  // The file: "MV", the count, its complement (little-endian), then the rest of the SRAM.
  auto save = [](u16 magic, u16 count, u16 check) {
    std::string s(2048, '\0');
    const u16 w[3] = {magic, count, check};
    for (int i = 0; i < 3; i++) s[2 * i] = (char)(w[i] & 0xFF), s[2 * i + 1] = (char)(w[i] >> 8);
    return s;
  };
  struct Case {
    const char *name;
    std::string file;
    u16 count;
  };
  const Case cases[] = {
      {"a good count goes on", save(0x564D, 41, (u16)~41), 42},
      {"erased to $FF", std::string(2048, '\xFF'), 1},
      {"wrong magic", save(0x564E, 41, (u16)~41), 1},
      {"torn count", save(0x564D, 41, (u16)~40), 1},
      {"the count stops at 65535", save(0x564D, 65535, 0), 65535},
  };
  std::filesystem::create_directories("saves");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_file("saves/save.srm", c.file));
    u16 count = 0;
    ASSERT_NO_FATAL_FAILURE(boot(&count));
    EXPECT_EQ(count, c.count);
    EXPECT_EQ((u16)(g_sram[4] | g_sram[5] << 8), (u16)~c.count) << "the complement follows the count";
    EXPECT_EQ(g_sram[0], 'M');
    EXPECT_EQ(g_sram[1], 'V');
  }
}

}  // namespace
