// Interpreter-floor frame runner: frames from the reset vector, the vblank NMI, H/V IRQs
// in native and emulation mode, frame length, the render pass, console reset, and the
// public CPU test cartridge.
#include "core/bus.h"
#include "core/floor.h"
#include "core/frame.h"
#include "core/snes.h"
#include "ppu/ppu.h"
#include "support/machine_fixture.h"
#include "support/shared_files.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Loads tests/roms/<name>.sfc, with byte `patch_at` of the image replaced when >= 0.
bool load_rom(const char *name, long patch_at = -1, u8 patch = 0) {
  char path[512];
  snprintf(path, sizeof path, "%s/%s.sfc", MORVEK_TEST_ROM_DIR, name);
  size_t n = 0;
  u8 *img = machine_fixture_read_file(path, &n);
  if (!img) return false;
  if (patch_at >= 0 && (size_t)patch_at < n) img[patch_at] = patch;
  int ok = machine_fixture_load_bytes(img, n);
  free(img);
  return ok != 0;
}

TEST(Floor, NmiCountsFramesAndLaterFramesAreWholeFrames) {
  ASSERT_TRUE(load_rom("floor_nmi"));
  machine_fixture_run_frames(1, 0, false);
  // First frame: started at the reset vector, no NMI even though the game enabled it.
  EXPECT_EQ(machine_fixture_wram(0x20), 0x5A);
  EXPECT_EQ(machine_fixture_wram(0x10), 0);
  EXPECT_EQ(g_machine->vpos, 225);
  EXPECT_EQ(g_machine->hpos, 0);
  u64 prev = g_machine->clock_stamp;
  for (int f = 2; f <= 60; f++) {
    machine_fixture_run_frames(1, 0, false);
    ASSERT_EQ(g_machine->clock_stamp - prev, 357368u) << "frame " << f;
    ASSERT_EQ(g_machine->vpos, 225) << "frame " << f;
    prev = g_machine->clock_stamp;
  }
  EXPECT_EQ(machine_fixture_wram(0x10), 59);
  // The main loop woke once per NMI.
  EXPECT_EQ(machine_fixture_wram(0x21), 59);
  EXPECT_EQ(g_frame_counter, 60u);
}

// The IRQ program's config byte sits at image offset 3 ($00:8003).
struct IrqCase {
  const char *name;
  u8 config;    /* bit 0 emulation mode, bit 1 keep I set */
  u8 handled;   /* expected handler entries after the frames */
};

TEST(Floor, VTimerIrqInNativeAndEmulationMode) {
  const IrqCase cases[] = {
      {"native, I clear", 0x00, 20},
      {"emulation, I clear", 0x01, 20},
      {"native, I set: the handler never runs", 0x02, 0},
      {"emulation, I set", 0x03, 0},
  };
  for (const IrqCase &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(load_rom("floor_irq", 3, c.config));
    machine_fixture_run_frames(20, 0, false);
    EXPECT_EQ(machine_fixture_wram(0x11), c.handled);
    // WAI is left once per frame either through the handler or, with I set, by the
    // line alone.
    EXPECT_EQ(machine_fixture_wram(0x12), 20);
    // The return frame matched what RTI pulled: the stack did not drift.
    EXPECT_EQ(machine_fixture_wram(0x14), 0xFF);
    EXPECT_EQ(g_cpu.e, (c.config & 1) ? 1 : 0);
    // The waiting CPU was fast-forwarded to the IRQ point, not past the line.
    if (c.handled) {
      EXPECT_EQ(machine_fixture_wram(0x16), 100);
      // Emulation mode takes the emulation vector ($FFFE), native mode its own ($FFEE).
      EXPECT_EQ(machine_fixture_wram(0x19), (c.config & 1) ? 0x00 : 0x4E);
    }
  }
}

// The return frame must be what RTI pulls: PB only in native mode. The handler records
// the P it was entered with in $22.
// A handler that rewrites its return address sends the game where its RTI goes.
TEST(Floor, HandlerThatRewritesItsReturnAddressIsFollowed) {
  ASSERT_TRUE(load_rom("floor_irq", 3, 0x04));
  machine_fixture_run_frames(5, 0, false);
  EXPECT_EQ(machine_fixture_wram(0x18), 0x77);
  EXPECT_EQ(machine_fixture_wram(0x11), 5);
  EXPECT_EQ(g_cpu.S, 0x01FF) << "the stack stayed balanced";
}

// An IRQ storm (the handler never acknowledges) needs more than the round limit: the frame
// is cut short at its end and that is said once, with the PC. The message is once a
// process, so this runs in a fresh child.
TEST(FloorDeathTest, RoundLimitIsReportedOnceAndTheFrameStillEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!load_rom("floor_irq", 3, 0x08)) exit(2);
        machine_fixture_run_frames(2, 0, false);
        u64 stamp = g_machine->clock_stamp;
        machine_fixture_run_frames(1, 0, false);
        exit(g_machine->clock_stamp - stamp == 357368 && g_machine->vpos == 225 ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "^(\\[snes_load\\][^\n]*\n)?\\[floor\\] frame cut short after 1024 rounds at \\$00:[0-9A-F]{4}; "
      "clock jumps to the frame end\n$");
}

TEST(Floor, InterruptEntryRoundTripInBothModes) {
  ASSERT_TRUE(load_rom("floor_nmi"));
  machine_fixture_run_frames(1, 0, false);
  for (u8 e = 0; e <= 1; e++) {
    SCOPED_TRACE(e ? "emulation" : "native");
    memset(g_ram + 0x1F0, 0xEE, 16);
    g_cpu.e = e;
    g_cpu.S = 0x1FF;
    g_cpu.Dflag = 1;
    g_cpu.I = 0;
    g_cpu.m = g_cpu.x = 1;
    g_ram[0x22] = 0;
    g_floor_resume_pc = 0x00ABCD;
    floor_take_interrupt(0xFFEA, g_cpu.master_cycles + 100000);
    const int base = e ? 0 : 1; /* native mode pushed PB first */
    if (!e) { EXPECT_EQ(g_ram[0x1FF], 0x00); }
    EXPECT_EQ(g_ram[0x1FF - base], 0xAB);     /* PCH */
    EXPECT_EQ(g_ram[0x1FE - base], 0xCD);     /* PCL */
    u8 pushed_p = g_ram[0x1FD - base];
    EXPECT_EQ(pushed_p & 0x08, 0x08) << "the interrupted D flag is saved";
    if (e) { EXPECT_EQ(pushed_p & 0x10, 0) << "break bit clear for a hardware interrupt"; }
    EXPECT_EQ(g_cpu.S, 0x1FF) << "RTI pulled exactly the frame";
    EXPECT_EQ(g_ram[0x22] & 0x04, 0x04) << "I set on entry";
    EXPECT_EQ(g_ram[0x22] & 0x08, 0) << "D cleared on entry";
    EXPECT_EQ(g_cpu.Dflag, 1) << "RTI restored D";
    EXPECT_EQ(g_floor_resume_pc, 0x00ABCDu);
  }
}

TEST(Floor, RenderPassRunsHdmaLineByLine) {
  ASSERT_TRUE(load_rom("floor_hdma"));
  machine_fixture_run_frames(3, 0, true);
  const u32 *row = g_frame_buffer;
  const int pitch = PPU_FB_MIN_PITCH / 4;
  const int margin = g_machine->ppu->left_margin;
  u32 top = row[10 * pitch + margin + 128];
  u32 bottom = row[200 * pitch + margin + 128];
  EXPECT_GT((top >> 16) & 0xFF, 0xC0u) << "red backdrop at full brightness, got " << std::hex << top;
  EXPECT_EQ(top & 0xFFFF, 0u);
  EXPECT_EQ(bottom & 0xFFFFFF, 0u) << "HDMA set brightness 0 from line 112";
  // Every drawn row of the top half matches.
  for (int y = 0; y < 100; y++) ASSERT_EQ(row[y * pitch + margin], top) << "row " << y;
}

TEST(Floor, ConsoleResetRestartsAtTheResetVector) {
  ASSERT_TRUE(load_rom("floor_nmi"));
  machine_fixture_run_frames(10, 0, false);
  ASSERT_EQ(machine_fixture_wram(0x10), 9);
  snes_runtime_reset(0);
  EXPECT_EQ(machine_fixture_wram(0x20), 0) << "WRAM cleared by the reset";
  machine_fixture_run_frames(1, 0, false);
  EXPECT_EQ(machine_fixture_wram(0x20), 0x5A) << "the reset code ran again";
  EXPECT_EQ(machine_fixture_wram(0x10), 0);
  EXPECT_EQ(g_cpu.e, 0) << "the reset code's XCE ran";
  machine_fixture_run_frames(5, 0, false);
  EXPECT_EQ(machine_fixture_wram(0x10), 5);
}

TEST(Floor, FloorResetForgetsTheResumePoint) {
  g_floor_resume_pc = 0x12345;
  g_floor_cpu_waiting = 1;
  floor_reset();
  EXPECT_EQ(g_floor_resume_pc, 0u);
  EXPECT_EQ(g_floor_cpu_waiting, 0);
}

TEST(Floor, GameInfoForAFloorTitle) {
  GameInfo gi;
  floor_game_info_fill(&gi, "demo");
  EXPECT_STREQ(gi.name, "demo");
  EXPECT_STREQ(gi.save_prefix, "save");
  EXPECT_EQ(gi.run_frame, &floor_run_frame);
  EXPECT_EQ(gi.render, &floor_render_frame);
  EXPECT_EQ(gi.floor_reset, &floor_reset);
  EXPECT_EQ(gi.tier2_default, 0u);
  EXPECT_EQ(gi.input_filter, nullptr);
  EXPECT_EQ(gi.post_frame, nullptr);
}

// The public CPU test cartridge ends in a loop at its success routine, or waits for a key
// in its fail routine; the word at WRAM $0010 holds the last case number reached. The
// interpreter's own suite lists the cases it answers differently on purpose; the
// cartridge stops at the first failing case, so only the first departure can show here.
TEST(Floor, PublicCpuTestCartridge) {
  char path[512];
  machine_fixture_shared_path("roms/cpu/cputest.sfc", path, sizeof path);
  REQUIRE_SHARED_FILE(path);
  ASSERT_TRUE(machine_fixture_load_file(path));
  const u32 kSuccess = 0x008193, kSuccessEnd = 0x0081A5, kFail = 0x0081AE, kFailEnd = 0x00825B; /* fail and wait_for_key */
  const unsigned kListedDepartures[] = {0x0024 /* direct-page wrap in emulation mode */};
  int frames = 0;
  u32 pc = 0;
  for (; frames < 3000; frames++) {
    machine_fixture_run_frames(1, 0, false);
    pc = g_floor_resume_pc;
    if ((pc >= kSuccess && pc < kSuccessEnd) || (pc >= kFail && pc < kFailEnd)) break;
  }
  unsigned test_num = machine_fixture_wram16(0x10);
  bool success = pc >= kSuccess && pc < kSuccessEnd;
  bool failed = pc >= kFail && pc < kFailEnd;
  printf("cputest: %s at $%02X:%04X after %d frames, last case $%04X\n",
         success ? "success" : failed ? "fail routine" : "neither routine", (unsigned)(pc >> 16),
         (unsigned)(pc & 0xFFFF), frames + 1, test_num);
  ASSERT_TRUE(success || failed) << "the cartridge never reached either routine";
  if (failed) {
    bool listed = false;
    for (unsigned d : kListedDepartures) listed |= d == test_num;
    EXPECT_TRUE(listed) << "stopped on case $" << std::hex << test_num << ", not a listed departure";
  }
}

}  // namespace
