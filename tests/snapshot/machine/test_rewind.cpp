// The rewind ring on the demo cartridge: the switches and settings with their ranges, the
// capture cadence, opening, stepping and committing, a commit that puts the machine back
// to the capture and plays on from there as recorded, a capture that fails in a full ring
// or outgrows its buffer, and the filmstrip's pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "core/snes.h"
#include "platform/env_switch.h"
#include "platform/hash.h"
#include "ppu/ppu.h"
#include "snapshot/overlay.h"
#include "snapshot/rewind.h"
#include "snapshot/state_stream.h"
#include "support/machine_fixture.h"

namespace {

const char *const kSwitches[] = {"MORVEK_REWIND", "MORVEK_REWIND_DEPTH", "MORVEK_REWIND_INTERVAL"};

// What a commit must bring back: the memories and the registers.
struct Snap {
  u32 wram, vram;
  u16 a, x, y, s, d;
  u8 db, pb, p;
  bool operator==(const Snap &o) const {
    return wram == o.wram && vram == o.vram && a == o.a && x == o.x && y == o.y && s == o.s && d == o.d &&
           db == o.db && pb == o.pb && p == o.p;
  }
};

Snap snap_now(void) {
  CpuState c = g_cpu;
  const u8 p = cpu_state_pack_p(&c);
  const Ppu *ppu = g_machine->ppu;
  return {crc32_compute(g_ram, SNES_WRAM_SIZE), crc32_compute(ppu->vram, sizeof ppu->vram), c.A, c.X, c.Y, c.S,
          c.D, c.DB, c.PB, p};
}

// A pad pattern the demo answers (it moves its sprites and reacts to Start).
u32 input_for(int frame) {
  static const u32 pattern[] = {0, 1u << 7, 1u << 7, 1u << 5, 0, 1u << 6, 1u << 4, 1u << 3, 0, 1u << 8};
  return pattern[(frame / 7) % 10];
}

class RewindTest : public testing::Test {
protected:
  void SetUp() override {
    for (const char *n : kSwitches) unsetenv(n);
    env_switch_reset_all();
    snes_rewind_free();
    snes_rewind_configure(1, 0, 0);
    g_rewind.config_depth = g_rewind.config_interval = 0;
    ASSERT_TRUE(machine_fixture_load_file(MORVEK_DEMO_ROM)) << MORVEK_DEMO_ROM;
    saved_game_ = g_fixture.game_info;
  }
  void TearDown() override {
    g_fixture.game_info = saved_game_;
    snes_rewind_free();
    snes_rewind_configure(1, 0, 0);
    g_rewind.config_depth = g_rewind.config_interval = 0;
    for (const char *n : kSwitches) unsetenv(n);
    env_switch_reset_all();
  }
  // snes_rewind_init with the switches given, its standard error returned.
  static std::string init_with(std::initializer_list<std::pair<const char *, const char *>> env) {
    for (auto &e : env) setenv(e.first, e.second, 1);
    env_switch_reset_all();
    testing::internal::CaptureStderr();
    snes_rewind_init();
    return testing::internal::GetCapturedStderr();
  }
  // One emulated and presented frame as the host runs it: frame, thumbnail, capture.
  static void frame(u32 input) {
    machine_fixture_run_frames(1, input, true);
    snes_rewind_set_thumb(g_frame_buffer, 256, 224);
    snes_rewind_capture();
  }
  // A ring of n entries whose thumbnails are solid colours (entry i, oldest first, is
  // colour_of(i)), captured every frame.
  static u32 colour_of(int i) { return 0xFF000000u | (u32)(0x10 + 0x20 * i) << 16 | (u32)(0x80 + i); }
  static void solid_ring(int n) {
    static u32 pic[256 * 224];
    for (int i = 0; i < n; i++) {
      machine_fixture_run_frames(1, 0, false);
      for (u32 &v : pic) v = colour_of(i) & 0x00FFFFFFu;
      snes_rewind_set_thumb(pic, 256, 224);
      snes_rewind_capture();
    }
  }
  static int slot_index(int offset) {
    int i = (g_rewind.head - offset - 1) % g_rewind.depth;
    return i < 0 ? i + g_rewind.depth : i;
  }
  static bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
  GameInfo saved_game_;
};

TEST_F(RewindTest, SwitchesAndSettingsWithTheirRanges) {
  struct {
    const char *label;
    std::vector<std::pair<const char *, const char *>> env;
    int config_depth, config_interval;
    int depth, interval;
    const char *line; /* part of standard error */
  } cases[] = {
      {"defaults", {}, 0, 0, 60, 6, "[snes_rewind] 60 snapshots every 6 frames (6.0s of history)\n"},
      {"depth 1 from the environment", {{"MORVEK_REWIND_DEPTH", "1"}}, 0, 0, 4, 6,
       "[snes_rewind] MORVEK_REWIND_DEPTH=1 is outside 4-240; using 4\n"},
      {"depth 500", {{"MORVEK_REWIND_DEPTH", "500"}}, 0, 0, 240, 6,
       "[snes_rewind] 240 snapshots every 6 frames (24.0s of history)\n"},
      {"interval 0 and 99", {{"MORVEK_REWIND_INTERVAL", "0"}}, 0, 0, 60, 1, "every 1 frames (1.0s"},
      {"interval 99", {{"MORVEK_REWIND_INTERVAL", "99"}}, 0, 0, 60, 60, "using 60\n"},
      {"an empty switch falls back to the settings", {{"MORVEK_REWIND_DEPTH", ""}}, 30, 3, 30, 3,
       "30 snapshots every 3 frames (1.5s"},
      {"the environment wins over the settings", {{"MORVEK_REWIND_DEPTH", "8"}}, 30, 3, 8, 3, "8 snapshots"},
      {"settings depth 1 is brought into range", {}, 1, 0, 4, 6, "[snes_rewind] Depth 1 is outside 4-240; using 4\n"},
      {"a huge settings depth allocates 240 entries", {}, 1000000, 100, 240, 60,
       "[snes_rewind] Interval 100 is outside 1-60; using 60\n"},
  };
  for (const auto &c : cases) {
    snes_rewind_free();
    for (const char *n : kSwitches) unsetenv(n);
    g_rewind.config_depth = c.config_depth;
    g_rewind.config_interval = c.config_interval;
    std::string err;
    for (auto &e : c.env) setenv(e.first, e.second, 1);
    env_switch_reset_all();
    testing::internal::CaptureStderr();
    snes_rewind_init();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_rewind.active, 1) << c.label;
    EXPECT_NE(g_rewind.slots, nullptr) << c.label;
    EXPECT_EQ(g_rewind.depth, c.depth) << c.label;
    EXPECT_EQ(g_rewind.interval, c.interval) << c.label;
    EXPECT_TRUE(has(err, c.line)) << c.label << ": " << err;
  }
}

TEST_F(RewindTest, SwitchedOffEveryCallDoesNothing) {
  for (int how = 0; how < 2; how++) {
    snes_rewind_free();
    if (how == 0) {
      EXPECT_EQ(init_with({{"MORVEK_REWIND", "0"}}), "");
    } else {
      unsetenv("MORVEK_REWIND");
      snes_rewind_configure(0, 10, 2);
      EXPECT_EQ(init_with({}), "");
    }
    EXPECT_EQ(g_rewind.active, 0);
    EXPECT_EQ(g_rewind.slots, nullptr);
    for (int f = 0; f < 20; f++) frame(0);
    EXPECT_EQ(g_rewind.count, 0);
    EXPECT_EQ(g_rewind.thumb_valid, 0);
    EXPECT_EQ(snes_rewind_open(), 0);
    const u32 *px = (const u32 *)1;
    int w = 1, h = 1;
    EXPECT_EQ(snes_rewind_draw(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w + h, 0);
    snes_rewind_init(); /* once until the free */
    EXPECT_EQ(g_rewind.active, 0);
    snes_rewind_configure(1, 0, 0);
  }
  snes_rewind_free();
  EXPECT_EQ(g_rewind.active, 1) << "the free returns to the start state";
}

TEST_F(RewindTest, CapturesEverySixthFrameAndFillsTheRingAfter360) {
  init_with({});
  for (int f = 1; f <= 5; f++) frame(input_for(f));
  EXPECT_EQ(g_rewind.count, 0);
  EXPECT_EQ(g_rewind.blob_size, 0u);
  testing::internal::CaptureStderr();
  frame(input_for(6));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_rewind.count, 1);
  ASSERT_GT(g_rewind.blob_size, 0u);
  char want[128];
  snprintf(want, sizeof want, "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", (size_t)g_rewind.blob_size,
           60.0 * (double)g_rewind.blob_size / 1048576.0);
  EXPECT_EQ(err, want);
  EXPECT_TRUE(g_rewind.slots[0].thumb_valid);
  for (int f = 7; f <= 360; f++) frame(input_for(f));
  EXPECT_EQ(g_rewind.count, 60);
  EXPECT_EQ(g_rewind.head, 0);
  // Every buffer was allocated once; from here on a capture reuses the oldest entry's.
  std::vector<u8 *> buffers;
  for (int i = 0; i < 60; i++) buffers.push_back(g_rewind.slots[i].blob);
  for (int f = 361; f <= 366; f++) frame(input_for(f));
  EXPECT_EQ(g_rewind.count, 60);
  EXPECT_EQ(g_rewind.head, 1) << "the capture after 366 frames replaced the oldest entry";
  for (int i = 0; i < 60; i++) EXPECT_EQ(g_rewind.slots[i].blob, buffers[i]);
}

TEST_F(RewindTest, OpenStepAndCommitMoveWithinTheRing) {
  init_with({{"MORVEK_REWIND_INTERVAL", "1"}});
  frame(0);
  EXPECT_EQ(g_rewind.count, 1);
  EXPECT_EQ(snes_rewind_open(), 0) << "one entry does not open";
  for (int f = 0; f < 9; f++) frame(0);
  ASSERT_EQ(g_rewind.count, 10);
  ASSERT_EQ(snes_rewind_open(), 1);
  EXPECT_EQ(g_rewind.selected, 0);
  snes_rewind_step(1);
  EXPECT_EQ(g_rewind.selected, 0) << "newer than the newest";
  for (int i = 0; i < 12; i++) snes_rewind_step(-1);
  EXPECT_EQ(g_rewind.selected, 9) << "older than the oldest";
  // The ring does not move while the filmstrip is open.
  frame(0);
  EXPECT_EQ(g_rewind.count, 10);
  snes_rewind_close();
  EXPECT_EQ(g_rewind.open, 0);
  EXPECT_EQ(g_rewind.selected, 0);
  snes_rewind_step(-1);
  EXPECT_EQ(g_rewind.selected, 0) << "steps only while open";

  ASSERT_EQ(snes_rewind_open(), 1);
  for (int i = 0; i < 3; i++) snes_rewind_step(-1);
  const int committed = slot_index(3);
  snes_rewind_commit();
  EXPECT_EQ(g_rewind.open, 0);
  EXPECT_EQ(g_rewind.count, 7);
  EXPECT_EQ(slot_index(0), committed) << "the committed entry is the newest";
  frame(0);
  EXPECT_EQ(g_rewind.count, 8);
  EXPECT_EQ(slot_index(0), (committed + 1) % g_rewind.depth) << "the next capture lands right after it";
  snes_rewind_commit();
  EXPECT_EQ(g_rewind.count, 8) << "a commit while closed does nothing";
}

// A commit brings back the capture's memories and registers, and the inputs recorded from
// that frame on reproduce the recorded run: in play (interval 6) and from power-on, through
// the boot's DMA clears and sound upload (interval 1).
TEST_F(RewindTest, CommitReturnsToTheCaptureAndReplaysTheRecordedRun) {
  struct {
    const char *label;
    const char *interval;
    int frames;
    std::vector<int> offsets; /* committed one after another, each followed by a replay */
  } cases[] = {
      {"in play", "6", 180, {7, 0, 29, 2}},
      {"from power-on", "1", 70, {69, 40, 1}},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(machine_fixture_load_file(MORVEK_DEMO_ROM));
    snes_rewind_free();
    init_with({{"MORVEK_REWIND_INTERVAL", c.interval}, {"MORVEK_REWIND_DEPTH", "240"}});
    const int interval = atoi(c.interval);
    std::vector<Snap> after(c.frames + 1); /* after[f]: the machine after frame f */
    for (int f = 1; f <= c.frames; f++) {
      frame(input_for(f));
      after[f] = snap_now();
    }
    ASSERT_EQ(g_rewind.count, c.frames / interval) << c.label;
    for (int offset : c.offsets) {
      const int at = (c.frames / interval - offset) * interval; /* the frame of that capture */
      ASSERT_EQ(snes_rewind_open(), 1) << c.label;
      for (int i = 0; i < offset; i++) snes_rewind_step(-1);
      snes_rewind_commit();
      EXPECT_TRUE(snap_now() == after[at]) << c.label << ": the commit of offset " << offset << " (frame " << at << ")";
      for (int f = at + 1; f <= c.frames; f++) {
        frame(input_for(f));
        ASSERT_TRUE(snap_now() == after[f]) << c.label << ": replay from frame " << at << " differs at frame " << f;
      }
      EXPECT_EQ(g_rewind.count, c.frames / interval) << c.label << ": the replay refilled the ring";
    }
  }
}

// The PPU's ports come back with the committed entry: a game that streams VRAM or CGRAM
// through the data ports across frames goes on writing where it was at the capture.
TEST_F(RewindTest, CommitPutsBackThePpuPortsAndTheStreamContinuesThere) {
  init_with({{"MORVEK_REWIND_INTERVAL", "1"}});
  Ppu *ppu = g_machine->ppu;
  frame(0);
  // Mid-upload at the capture: VMAIN +1 after the high byte, VRAM word $3000; CGRAM entry
  // $40 with its low byte written; the first half of a BG1HOFS pair.
  ppu_write(ppu, 0x15, 0x80);
  ppu_write(ppu, 0x16, 0x00);
  ppu_write(ppu, 0x17, 0x30);
  ppu_write(ppu, 0x21, 0x40);
  ppu_write(ppu, 0x22, 0x1F);
  ppu_write(ppu, 0x0D, 0x12);
  PpuPorts at_capture;
  ppu_save_ports(ppu, &at_capture);
  snes_rewind_capture();
  // Later the game points the ports elsewhere.
  frame(0);
  ppu_write(ppu, 0x15, 0x01);
  ppu_write(ppu, 0x16, 0x00);
  ppu_write(ppu, 0x17, 0x10);
  ppu_write(ppu, 0x21, 0x02);
  snes_rewind_capture();
  ASSERT_EQ(snes_rewind_open(), 1);
  snes_rewind_step(-1);
  snes_rewind_commit();
  PpuPorts now;
  ppu_save_ports(ppu, &now);
  EXPECT_EQ(now.vram_addr, at_capture.vram_addr);
  EXPECT_EQ(now.vram_increment, at_capture.vram_increment);
  EXPECT_EQ(now.vram_inc_on_high, at_capture.vram_inc_on_high);
  EXPECT_EQ(now.cg_addr, 0x40);
  EXPECT_EQ(now.cg_second, 1);
  EXPECT_EQ(now.cg_latch, 0x1F);
  EXPECT_EQ(now.scroll_latch, at_capture.scroll_latch);
  EXPECT_EQ(now.hofs_latch, at_capture.hofs_latch);
  // The stream goes on: the next VRAM word lands at $3000, the CGRAM entry completes at $40.
  ppu_write(ppu, 0x18, 0xCD);
  ppu_write(ppu, 0x19, 0xAB);
  EXPECT_EQ(ppu->vram[0x3000], 0xABCD);
  ppu_write(ppu, 0x22, 0x02);
  EXPECT_EQ(ppu->cgram[0x40], 0x021F);
}

// A capture that fails while the ring is full drops the oldest entry from the count (it
// held an older state), and a state that outgrows its entry's buffer grows it once.
TEST_F(RewindTest, FailedCaptureDropsTheOldestAndAGrownStateFitsAgain) {
  init_with({{"MORVEK_REWIND_INTERVAL", "1"}, {"MORVEK_REWIND_DEPTH", "4"}});
  solid_ring(4);
  ASSERT_EQ(g_rewind.count, 4);
  static bool allow;
  allow = false;
  g_fixture.game_info.state_allowed = [] { return allow; };
  machine_fixture_run_frames(1, 0, false);
  snes_rewind_capture();
  EXPECT_EQ(g_rewind.count, 3) << "the failed entry is no longer counted";
  EXPECT_EQ(g_rewind.slots[g_rewind.head].valid, 0);
  EXPECT_EQ(g_rewind.head, 0) << "the next capture tries the same entry";
  allow = true;
  ASSERT_EQ(snes_rewind_open(), 1);
  for (int i = 0; i < 5; i++) snes_rewind_step(-1);
  EXPECT_EQ(g_rewind.selected, 2) << "the oldest is the entry before the failed one";
  const u32 *px;
  int w, h;
  ASSERT_TRUE(snes_rewind_draw(&px, &w, &h));
  EXPECT_EQ(px[72 * w + 3 * 78 + 48], colour_of(1)) << "the oldest shown is the second capture";
  EXPECT_EQ(px[72 * w + 2 * 78 + 48], 0xE0101014u) << "no picture of the dropped entry";
  snes_rewind_close();

  // The title's extra state grows by 200 KB: far past the room of one eighth and 4 KB.
  static std::vector<u8> extra(200000, 0x5A);
  static void (*floor_save)(StateStream *);
  floor_save = saved_game_.extra_state_save;
  g_fixture.game_info.extra_state_save = [](StateStream *s) {
    if (floor_save) floor_save(s);
    state_xfer(s, extra.data(), extra.size());
  };
  const u64 before = g_rewind.slots[g_rewind.head].capacity;
  machine_fixture_run_frames(1, 0, false);
  snes_rewind_capture();
  const RewindSlot &e = g_rewind.slots[(g_rewind.head + 3) % 4];
  EXPECT_EQ(g_rewind.count, 4);
  EXPECT_EQ(e.valid, 1);
  EXPECT_GT(e.size, before);
  EXPECT_GE(e.capacity, e.size + e.size / 8);
}

// [SECTION] filmstrip pixels

// Each position's picture: its centre pixel.
u32 position_centre(const u32 *px, int j) { return px[(42 + 31) * REWIND_FILMSTRIP_W + 78 * j + 12 + 36]; }

int progress_fill(const u32 *px) {
  int n = 0;
  for (int x = 0; x < REWIND_FILMSTRIP_W; x++) n += px[31 * REWIND_FILMSTRIP_W + x] == 0xFFE0E0E0u;
  return n;
}

TEST_F(RewindTest, FilmstripTimeTextProgressAndPositions) {
  init_with({{"MORVEK_REWIND_INTERVAL", "6"}, {"MORVEK_REWIND_DEPTH", "12"}});
  // Captures every sixth frame, each with its own picture.
  static u32 pic[256 * 224];
  for (int i = 0; i < 12 * 6; i++) {
    machine_fixture_run_frames(1, 0, false);
    for (u32 &v : pic) v = colour_of(i / 6) & 0x00FFFFFFu;
    snes_rewind_set_thumb(pic, 256, 224);
    snes_rewind_capture();
  }
  ASSERT_EQ(g_rewind.count, 12);
  ASSERT_EQ(snes_rewind_open(), 1);
  static u32 want[REWIND_FILMSTRIP_W * 26];
  struct {
    int offset;
    const char *text;
    int fill;
  } cases[] = {{0, "-0.0S", 488}, {1, "-0.1S", 444}, {10, "-1.0S", 45}, {11, "-1.1S", 2}};
  int at = 0;
  for (const auto &c : cases) {
    while (at < c.offset) {
      snes_rewind_step(-1);
      at++;
    }
    const u32 *px;
    int w, h;
    ASSERT_TRUE(snes_rewind_draw(&px, &w, &h));
    ASSERT_EQ(w, 512);
    ASSERT_EQ(h, 176);
    // The top band: the title and the time text at 500 - 16 x its length, nothing else.
    overlay_fill_rect(want, 512, 26, 0, 0, 512, 26, 0xE0101014u);
    overlay_draw_text(want, 512, 26, 12, 10, "REWIND", 0xFFFFD24Du, 2);
    overlay_draw_text(want, 512, 26, 500 - 16 * (int)strlen(c.text), 10, c.text, 0xFFE2E5EBu, 2);
    EXPECT_EQ(memcmp(px, want, sizeof want), 0) << c.text;
    EXPECT_EQ(progress_fill(px), c.fill) << c.text;
    EXPECT_EQ(px[31 * 512 + 12 + c.fill], c.fill < 488 ? 0xFF303030u : 0xE0101014u) << "beyond the fill, " << c.text;
  }
  // At the oldest (offset 11) the window shows offsets 11..6 (first = count - 6): the
  // oldest on the left with the thick white box, the others in thin grey boxes.
  const u32 *px;
  int w, h;
  ASSERT_TRUE(snes_rewind_draw(&px, &w, &h));
  for (int j = 0; j < 6; j++) {
    const int offset = 6 + 5 - j;
    EXPECT_EQ(position_centre(px, j), colour_of(11 - offset)) << "position " << j;
    const u32 box = j == 0 ? 0xFFFFFFFFu : 0xFF404048u;
    EXPECT_EQ(px[41 * 512 + 78 * j + 11], box) << "position " << j;
    EXPECT_EQ(px[42 * 512 + 78 * j + 12], j == 0 ? box : colour_of(11 - offset)) << "thickness at position " << j;
  }
  // The legend bar.
  EXPECT_EQ(px[133 * 512 + 300], 0xFF171B25u);
  EXPECT_EQ(px[(145 + 9) * 512 + 12], 0xFF6BE06Bu) << "the A badge's ring";
  EXPECT_EQ(px[(145 + 9) * 512 + 120], 0xFFFF6B6Bu) << "the B badge's ring";
  snes_rewind_close();
  EXPECT_EQ(snes_rewind_draw(&px, &w, &h), 0);
}

TEST_F(RewindTest, FilmstripWithFourEntriesLeavesTheFirstTwoPositionsEmpty) {
  init_with({{"MORVEK_REWIND_INTERVAL", "1"}});
  solid_ring(4);
  // An entry captured before any picture has none: the next one gets a grey area.
  ASSERT_EQ(snes_rewind_open(), 1);
  const u32 *px;
  int w, h;
  ASSERT_TRUE(snes_rewind_draw(&px, &w, &h));
  for (int j = 0; j < 2; j++) {
    EXPECT_EQ(position_centre(px, j), 0xE0101014u) << "position " << j;
    EXPECT_EQ(px[41 * 512 + 78 * j + 11], 0xE0101014u) << "no box at position " << j;
  }
  for (int j = 2; j < 6; j++) EXPECT_EQ(position_centre(px, j), colour_of(j - 2)) << "position " << j;
  EXPECT_EQ(px[41 * 512 + 78 * 5 + 11], 0xFFFFFFFFu) << "the newest is selected";
  snes_rewind_close();

  // Entries without a picture: the area in 0xFF202028.
  snes_rewind_free();
  init_with({});
  for (int f = 0; f < 12; f++) {
    machine_fixture_run_frames(1, 0, false);
    snes_rewind_capture();
  }
  ASSERT_EQ(snes_rewind_open(), 1);
  ASSERT_TRUE(snes_rewind_draw(&px, &w, &h));
  EXPECT_EQ(position_centre(px, 5), 0xFF202028u);
  EXPECT_EQ(progress_fill(px), 488);
  snes_rewind_close();
}

TEST(RewindBox, BandsClipToTheFilmstrip) {
  memset(g_rewind.filmstrip, 0, sizeof g_rewind.filmstrip);
  snes_rewind_draw_box(-1, -1, 4, 3, 0xFFAAAAAAu, 1);
  snes_rewind_draw_box(508, 170, 10, 10, 0xFFBBBBBBu, 3);
  const u32 *f = g_rewind.filmstrip;
  EXPECT_EQ(f[0 * 512 + 2], 0xFFAAAAAAu) << "the right band of the clipped box";
  EXPECT_EQ(f[1 * 512 + 0], 0xFFAAAAAAu) << "the bottom band";
  EXPECT_EQ(f[0 * 512 + 0], 0u) << "the inside";
  EXPECT_EQ(f[170 * 512 + 508], 0xFFBBBBBBu);
  EXPECT_EQ(f[173 * 512 + 511], 0u) << "inside the thick box";
  int painted = 0;
  for (u32 v : g_rewind.filmstrip) painted += v != 0;
  EXPECT_EQ(painted, 4 + 21) << "only the bands' visible pixels";
}

}  // namespace
