// Interpreter-floor frame runner: frames from the reset vector, the vblank NMI, H/V IRQs
// in native and emulation mode, frame length, the render pass, console reset, and the
// public CPU test cartridge.
#include "core/frame.h"
#include "core/snes.h"
#include "ppu/ppu.h"
#include "runtime/bridge.h"
#include "runtime/floor.h"
#include "support/cputest_departures.h"
#include "support/machine_fixture.h"
#include "support/shared_files.h"
#include <climits>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Loads tests/roms/<name>.sfc, with byte `patch_at` of the image replaced when >= 0.
bool load_rom(const char *name, long patch_at = -1, u8 patch = 0) {
  char path[PATH_MAX];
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
      // Both modes enter through the native IRQ vector ($FFEE), not $FFFE.
      EXPECT_EQ(machine_fixture_wram(0x19), 0x4E);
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

// The floor_irq_hang cartridge's IRQ handler (on from frame 31) never returns; its config
// byte sits at image offset 3: bit 0 saves the registers in 16-bit mode first, bit 1 makes
// the loop write memory. Stopped at the step cap, the handler goes on as the running code
// with its own registers: the interrupted main loop never runs again ($12 stays), the
// vblank NMI keeps nesting over the handler and returns to it ($11 counts, S stays), the
// loop itself runs on ($14 counts with bit 1), and no other handler is entered.
TEST(Floor, HandlerThatNeverReturnsGoesOnInsideItAfterTheStepCap) {
  const i32 saved_cap = g_ibr_step_cap;
  struct Case {
    const char *what;
    u8 config;
    u16 s; /* S inside the handler: the frame, and the 16-bit pushes with bit 0 */
    u8 m;
  } cases[] = {
      {"8-bit loop", 0x00, 0x1FFB, 1},
      {"16-bit registers saved", 0x01, 0x1FF5, 0},
      {"8-bit loop that writes", 0x02, 0x1FFB, 1},
      {"16-bit loop that writes", 0x03, 0x1FF5, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(load_rom("floor_irq_hang", 3, c.config));
    g_ibr_step_cap = 100000;
    testing::internal::CaptureStderr();
    machine_fixture_run_frames(35, 0, false);
    ASSERT_EQ(machine_fixture_wram(0x10), 1) << "the handler was entered once";
    const u8 wakes = machine_fixture_wram(0x12), nmis = machine_fixture_wram(0x11);
    const u16 count = machine_fixture_wram16(0x14);
    machine_fixture_run_frames(10, 0, false);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(machine_fixture_wram(0x10), 1);
    EXPECT_EQ(machine_fixture_wram(0x12), wakes) << "the interrupted main loop ran again";
    EXPECT_EQ(machine_fixture_wram(0x11), (u8)(nmis + 10)) << "one NMI a frame";
    EXPECT_EQ(g_cpu.S, c.s);
    EXPECT_EQ(g_cpu.m, c.m) << "the handler's own accumulator width";
    if (c.config & 2) {
      EXPECT_NE(machine_fixture_wram16(0x14), count) << "the handler's loop runs on";
    }
  }
  g_ibr_step_cap = saved_cap;
}

int s_stop_polls;
bool stop_at_third_poll(void) { return ++s_stop_polls >= 3; }

// Under a step cap the handler never reaches, the host's stop request ends the frame: the
// floor says that the handler has not returned and enters no further level (no NMI, no
// handler) while the stop holds. Installing the question again goes on from the state the
// stop left: inside the handler, with the NMI nesting over it.
TEST(Floor, StopRequestEndsTheFrameOfAHandlerThatNeverReturns) {
  const i32 saved_cap = g_ibr_step_cap;
  ASSERT_TRUE(load_rom("floor_irq_hang"));
  g_ibr_step_cap = 2000000000;
  s_stop_polls = 0;
  ibr_set_stop_poll(stop_at_third_poll);
  testing::internal::CaptureStderr();
  machine_fixture_run_frames(40, 0, false);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ibr_stop_requested());
  EXPECT_EQ(s_stop_polls, 3);
  EXPECT_EQ(machine_fixture_wram(0x10), 1);
  EXPECT_NE(err.find("[floor] the IRQ handler entered at $00:"), std::string::npos) << err;
  EXPECT_NE(err.find(" has not returned; stopped at $00:"), std::string::npos) << err;
  const u8 nmis = machine_fixture_wram(0x11), wakes = machine_fixture_wram(0x12);
  const u32 at = g_floor_resume_pc;
  const u64 clock = g_cpu.master_cycles;
  machine_fixture_run_frames(3, 0, false);
  EXPECT_EQ(machine_fixture_wram(0x11), nmis) << "no NMI while the stop holds";
  EXPECT_EQ(g_floor_resume_pc, at);
  EXPECT_EQ(g_cpu.master_cycles, clock + 3 * 357368ull) << "the frames pass with the CPU idle";
  ibr_set_stop_poll(nullptr);
  machine_fixture_run_frames(3, 0, false);
  EXPECT_EQ(machine_fixture_wram(0x11), (u8)(nmis + 3));
  EXPECT_EQ(machine_fixture_wram(0x12), wakes);
  EXPECT_EQ(g_cpu.S, 0x1FFB);
  g_ibr_step_cap = saved_cap;
}

// floor_take_interrupt pushes the frame the interpreter's RTI pulls: PB only in native
// mode, and in emulation mode every push stays in page 1 as RTI's pulls do, so an entry
// at S = $0101 (the frame wraps from $0100 to $01FF) returns with the flags it was
// entered with. The NMI handler keeps the P it ran with in $22.
TEST(Floor, InterruptEntryRoundTripInBothModes) {
  ASSERT_TRUE(load_rom("floor_nmi"));
  machine_fixture_run_frames(1, 0, false);
  struct Case { const char *what; u8 e; u16 s; i32 pb_at, pch_at, pcl_at, p_at; } cases[] = {
      {"native, S = $01FF", 0, 0x01FF, 0x01FF, 0x01FE, 0x01FD, 0x01FC},
      {"native, S = $0101: the stack leaves page 1", 0, 0x0101, 0x0101, 0x0100, 0x00FF, 0x00FE},
      {"emulation, S = $01FF", 1, 0x01FF, -1, 0x01FF, 0x01FE, 0x01FD},
      {"emulation, S = $0101", 1, 0x0101, -1, 0x0101, 0x0100, 0x01FF},
      {"emulation, S = $0100", 1, 0x0100, -1, 0x0100, 0x01FF, 0x01FE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    memset(g_ram + 0xF0, 0xEE, 0x110);
    g_cpu.e = c.e;
    g_cpu.S = c.s;
    g_cpu.m = g_cpu.x = 1;
    g_cpu.N = 1;
    g_cpu.V = 1;
    g_cpu.Z = 0;
    g_cpu.C = 1;
    g_cpu.Dflag = 1;
    g_cpu.I = 0;
    g_ram[0x22] = 0;
    g_floor_resume_pc = 0x00ABCD;
    floor_take_interrupt(0xFFEA, g_cpu.master_cycles + 100000);
    if (c.pb_at >= 0) {
      EXPECT_EQ(g_ram[c.pb_at], 0x00);
    }
    EXPECT_EQ(g_ram[c.pch_at], 0xAB);
    EXPECT_EQ(g_ram[c.pcl_at], 0xCD);
    EXPECT_EQ(g_ram[c.p_at], 0xF9) << "N V m x D C as entered";
    EXPECT_EQ(g_ram[0x22] & 0x04, 0x04) << "I set on entry";
    EXPECT_EQ(g_ram[0x22] & 0x08, 0) << "D cleared on entry";
    EXPECT_EQ(g_ram[0x10], 1) << "the NMI handler ran through the native vector";
    EXPECT_EQ(g_cpu.S, c.s) << "RTI pulled exactly the frame";
    EXPECT_EQ(g_cpu.e, c.e);
    EXPECT_EQ(g_cpu.N, 1);
    EXPECT_EQ(g_cpu.V, 1);
    EXPECT_EQ(g_cpu.Z, 0);
    EXPECT_EQ(g_cpu.C, 1);
    EXPECT_EQ(g_cpu.Dflag, 1) << "RTI restored D";
    EXPECT_EQ(g_cpu.I, 0) << "RTI restored I";
    EXPECT_EQ(g_floor_resume_pc, 0x00ABCDu);
    g_ram[0x10] = 0;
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

// The public CPU test cartridge ends in a loop at its success routine, or waits for a key
// in its fail routine; the word at WRAM $0010 holds the last case number reached. The
// interpreter's own suite lists the cases it answers differently on purpose; the
// cartridge stops at the first failing case, so only the first departure can show here.
TEST(Floor, PublicCpuTestCartridge) {
  char path[PATH_MAX];
  machine_fixture_shared_path("roms/cpu/cputest.sfc", path, sizeof path);
  REQUIRE_SHARED_FILE(path);
  ASSERT_TRUE(machine_fixture_load_file(path));
  const u32 kSuccess = 0x008193, kSuccessEnd = 0x0081A5, kFail = 0x0081AE, kFailEnd = 0x00825B; /* fail and wait_for_key */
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
    for (const cputest::Departure &d : cputest::kDepartures) listed |= (unsigned)d.num == test_num;
    EXPECT_TRUE(listed) << "stopped on case $" << std::hex << test_num << ", not a listed departure";
  }
}

// The cartridge's case labels: each case runs from its `.testNNNN` label to the next; its
// failing branches meet at `.@to_fail`, a JML to the fail routine, and a passing case
// branches over it to `.@next_test`. A case that moves S puts the suite's stack back with
// LDX #$01EF; TXS on its passing path.
struct CpuTestCase {
  unsigned num;
  u32 start, to_fail, next;
};

// Reads the cases from the labels file into `out` in address order; -1 when the file is
// missing or its labels do not pair up.
int read_cputest_labels(const char *path, CpuTestCase *out, int cap) {
  FILE *f = fopen(path, "r");
  if (!f) return -1;
  enum { kMax = 4096 };
  static u32 fails[kMax], nexts[kMax];
  int ns = 0, nf = 0, nn = 0;
  char line[128], name[64];
  unsigned addr, num;
  while (fgets(line, sizeof line, f)) {
    if (sscanf(line, "al %x %63s", &addr, name) != 2) continue;
    if (strlen(name) == 9 && sscanf(name, ".test%4x", &num) == 1) {
      bool seen = false; /* the file lists some labels twice */
      for (int i = 0; i < ns; i++) seen |= out[i].start == addr;
      if (!seen && ns < cap) out[ns++] = {num, addr, 0, 0};
    } else if (strcmp(name, ".@to_fail") == 0 && nf < kMax) {
      fails[nf++] = addr;
    } else if (strcmp(name, ".@next_test") == 0 && nn < kMax) {
      nexts[nn++] = addr;
    }
  }
  fclose(f);
  if (ns != nf || ns != nn) return -1;
  std::sort(out, out + ns, [](const CpuTestCase &a, const CpuTestCase &b) { return a.start < b.start; });
  std::sort(fails, fails + nf);
  std::sort(nexts, nexts + nn);
  for (int i = 0; i < ns; i++) {
    out[i].to_fail = fails[i];
    out[i].next = nexts[i];
    if (fails[i] < out[i].start || (i + 1 < ns && fails[i] >= out[i + 1].start)) return -1;
  }
  return ns;
}

u32 lorom_offset(u32 addr) { return (addr >> 16 & 0x7F) * 0x8000 + (addr & 0x7FFF); }

// The floor over the whole suite, its listed departures sent on: each listed case's JML
// to the fail routine is pointed at where a passing case goes (its stack fix-up when it
// has one, else the next case), and every other case must pass. Case 055c is the first
// departure whose write lands outside the page, in the suite's own memory, so the run is
// read up to there.
TEST(Floor, PatchedCpuTestCartridgeReachesCase055cWithNoOtherFailure) {
  char rom_path[PATH_MAX], labels_path[PATH_MAX];
  machine_fixture_shared_path("roms/cpu/cputest.sfc", rom_path, sizeof rom_path);
  machine_fixture_shared_path("roms/cpu/cputest.labels", labels_path, sizeof labels_path);
  REQUIRE_SHARED_FILE(rom_path);
  REQUIRE_SHARED_FILE(labels_path);
  static CpuTestCase cases[4096];
  int n = read_cputest_labels(labels_path, cases, 4096);
  ASSERT_EQ(n, 1610) << "cases in " << labels_path;
  size_t size = 0;
  u8 *img = machine_fixture_read_file(rom_path, &size);
  ASSERT_NE(img, nullptr);

  const u8 kJmlFail[4] = {0x5C, 0xAE, 0x81, 0x00}, kStackFix[4] = {0xA2, 0xEF, 0x01, 0x9A};
  int patched = 0, with_stack_fix = 0;
  for (const cputest::Departure &d : cputest::kDepartures) {
    const CpuTestCase *c = nullptr;
    for (int i = 0; i < n; i++)
      if (cases[i].num == (unsigned)d.num) c = &cases[i];
    ASSERT_NE(c, nullptr) << "no labels for case " << std::hex << d.num;
    u32 at = lorom_offset(c->to_fail);
    ASSERT_LE(at + 4, size);
    ASSERT_EQ(memcmp(img + at, kJmlFail, 4), 0) << "case " << std::hex << d.num << " has no JML to the fail routine";
    u32 target = c->next;
    for (u32 a = c->start; a + 4 <= c->to_fail; a++)
      if (memcmp(img + lorom_offset(a), kStackFix, 4) == 0) target = a;
    if (target != c->next) with_stack_fix++;
    img[at + 1] = (u8)target;
    img[at + 2] = (u8)(target >> 8);
    img[at + 3] = (u8)(target >> 16);
    patched++;
  }
  ASSERT_TRUE(machine_fixture_load_bytes(img, size));
  free(img);

  const u32 kFail = 0x0081AE, kFailEnd = 0x00825B, kSuccess = 0x008193, kSuccessEnd = 0x0081A5;
  const unsigned kLastCase = 0x055c;
  unsigned test_num = 0;
  u32 pc = 0;
  int frames = 0;
  for (; frames < 3000; frames++) {
    machine_fixture_run_frames(1, 0, false);
    pc = g_floor_resume_pc;
    test_num = machine_fixture_wram16(0x10);
    if (test_num >= kLastCase) break;
    if (pc >= kFail && pc < kFailEnd) break;
    if (pc >= kSuccess && pc < kSuccessEnd) break;
  }
  printf("cputest patched: %d departures sent on (%d through their stack fix-up); case $%04X at "
         "$%02X:%04X after %d frames\n",
         patched, with_stack_fix, test_num, (unsigned)(pc >> 16), (unsigned)(pc & 0xFFFF), frames + 1);
  EXPECT_FALSE(pc >= kFail && pc < kFailEnd && test_num < kLastCase)
      << "case $" << std::hex << test_num << " failed on the floor";
  EXPECT_GE(test_num, kLastCase) << "the suite did not reach case 055c";
}

}  // namespace
