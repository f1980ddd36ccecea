// Frame step and host-facing setters: input filtering, opposite directions, pads,
// SNES_MULTITAP, the output rate, silent frames, the back-pressure callback, the S-DSP
// output position, the hooks' order and the WRAM trace file.
#include "apu/apu.h"
#include "apu/dsp.h"
#include "core/apu_clock.h"
#include "core/frame.h"
#include "core/joypad.h"
#include "core/snes.h"
#include "platform/platform.h"
#include "runtime/floor.h"
#include "support/machine_fixture.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Pad 1 sits in bits 0-11 of the input word and pad 2 in bits 12-23, so 0x30000 is Up+Down on pad
// 2 (bits 16 and 17). Each pair is cancelled within its own pad, and both directions are dropped
// rather than one winning. Bits 30 and 31 lie outside both pads and must come through untouched.
TEST(Frame, OppositeDirectionsCancel) {
  struct Case {
    const char *what;
    u32 in, out;
  } cases[] = {
      {"Up+Down on pad 1", 0x030, 0x000},
      {"Left+Right on pad 1", 0x0C0, 0x000},
      {"Left+Up stays", 0x050, 0x050},
      {"Up+Down with B kept", 0x031, 0x001},
      {"all four on pad 1", 0x0F0, 0x000},
      {"Up+Down on pad 2", 0x30000, 0x00000},
      {"Left+Right on pad 2, pad 1 Up", 0xC0010, 0x00010},
      {"connection bits pass", 0xC0000030u, 0xC0000000u},
  };
  for (const Case &c : cases) EXPECT_EQ(snes_filter_opposites(c.in), c.out) << c.what;
}

// Controls for the hook below: a zero rewrite leaves the word alone, so a test cannot use this to
// rewrite the input to 0.
bool g_filter_result = true;
u32 g_filter_rewrite = 0;
int g_filter_calls = 0;
bool filter_hook(u32 *word) {
  g_filter_calls++;
  if (g_filter_rewrite) *word = g_filter_rewrite;
  return g_filter_result;
}

// Log of one test's hook calls. seq collects one letter per call, so a single string comparison
// checks both the order and the number of calls.
struct Order {
  int run_frames, post_frames, callbacks;
  u32 callback_frame;
  char seq[16];
  int n;
};
Order g_order;
void order_mark(char c) {
  // Stops at 15 letters so that the last byte of seq stays zero from the memset in install_hooks;
  // EXPECT_STREQ needs that terminator.
  if (g_order.n < 15) g_order.seq[g_order.n++] = c;
}
void order_run_frame(void) {
  g_order.run_frames++;
  order_mark('r');
  // Hands on to the real floor runner, so the machine still advances and the tests see true
  // frames.
  floor_run_frame();
}
void order_post_frame(void) {
  g_order.post_frames++;
  order_mark('p');
}
void order_callback(u32 frame, u8 *wram) {
  g_order.callbacks++;
  g_order.callback_frame = frame;
  EXPECT_EQ(wram, g_ram);
  order_mark('c');
}

// Installs the fixture's floor title with the test hooks in place.
void install_hooks(void) {
  // Tests call this after loading the ROM. The frame callback is not part of it: tests that want
  // the 'c' mark set g_frame_callback themselves and clear it again, since it is a global that
  // would outlive the test.
  g_fixture.game_info.input_filter = filter_hook;
  g_fixture.game_info.run_frame = order_run_frame;
  g_fixture.game_info.post_frame = order_post_frame;
  memset(&g_order, 0, sizeof g_order);
  g_filter_result = true;
  g_filter_rewrite = 0;
  g_filter_calls = 0;
}

TEST(Frame, PadsReachTheMachineAndTheSeats) {
  ASSERT_TRUE(machine_fixture_load_test_rom("floor_nmi"));
  // The second pad's field is 0x0CA: Left+Right (0x0C0) cancel and 0x00A is left. The word must
  // reach both the machine's pad fields and the seat table, which the serial reads draw on.
  snes_run_frame(0x031 | 0x0CA000u);
  EXPECT_EQ(g_machine->pad1, 0x001) << "Up+Down cleared";
  EXPECT_EQ(g_machine->pad2, 0x00A) << "pad 2 from bits 12-23, Left+Right cleared";
  EXPECT_EQ(g_joypads.pads[0], 0x001);
  EXPECT_EQ(g_joypads.pads[1], 0x00A);
}

TEST(Frame, InputFilterCanSkipOrRewriteTheFrame) {
  ASSERT_TRUE(machine_fixture_load_test_rom("floor_nmi"));
  install_hooks();
  // A false result drops the whole frame. The hook itself is counted once, but the title, the
  // post-frame hook, the frame counter, the CPU clock and the guest clock target must all stand
  // still.
  g_filter_result = false;
  u32 frames = g_frame_counter;
  u64 clock = g_cpu.master_cycles;
  u64 target = g_guest_clock.target;
  snes_run_frame(0x001);
  EXPECT_EQ(g_filter_calls, 1);
  EXPECT_EQ(g_order.run_frames, 0);
  EXPECT_EQ(g_order.post_frames, 0);
  EXPECT_EQ(g_frame_counter, frames);
  EXPECT_EQ(g_cpu.master_cycles, clock);
  EXPECT_EQ(g_guest_clock.target, target);

  g_filter_result = true;
  // The B press passed in (0x001) must vanish, because the hook replaces the word. 0x830 then
  // loses Up+Down (0x030) and leaves 0x800, which shows that opposites are cancelled after the
  // hook has run.
  g_filter_rewrite = 0x830; /* R + Up + Down: the rewritten word is filtered too */
  snes_run_frame(0x001);
  EXPECT_EQ(g_order.run_frames, 1);
  EXPECT_EQ(g_machine->pad1, 0x800);
  EXPECT_EQ(g_frame_counter, frames + 1);
}

TEST(Frame, HooksRunInOrderAndTheCounterAdvances) {
  ASSERT_TRUE(machine_fixture_load_test_rom("floor_nmi"));
  install_hooks();
  g_frame_callback = order_callback;
  snes_run_frame(0);
  snes_run_frame(0);
  g_frame_callback = nullptr;
  // Each frame gives run, callback, post. The counter goes 0, 1, 2 over the two frames, so the
  // second callback sees 1.
  EXPECT_STREQ(g_order.seq, "rcprcp");
  EXPECT_EQ(g_order.callback_frame, 1u) << "the callback sees the counter before it advances";
  EXPECT_EQ(g_frame_counter, 2u);
}

// Run-ahead's silent frames are rolled back: the frame dump's callback must not see them.
TEST(Frame, TheFrameCallbackSkipsSilentFrames) {
  ASSERT_TRUE(machine_fixture_load_test_rom("floor_nmi"));
  install_hooks();
  g_frame_callback = order_callback;
  snes_set_skip_output(1);
  snes_run_frame(0);
  snes_set_skip_output(0);
  snes_run_frame(0);
  g_frame_callback = nullptr;
  // The silent frame leaves "rp" and the real one "rcp". The silent frame still advances the
  // counter, which is why the only callback reports 1 and not 0.
  EXPECT_STREQ(g_order.seq, "rprcp");
  EXPECT_EQ(g_order.callbacks, 1);
  EXPECT_EQ(g_order.callback_frame, 1u) << "the real frame after the silent one";
}

void order_frame_begin(void) { order_mark('b'); }

TEST(Frame, FrameBeginHookRunsBeforeTheTitleUntilCleared) {
  ASSERT_TRUE(machine_fixture_load_test_rom("floor_nmi"));
  install_hooks();
  snes_set_frame_begin_hook(order_frame_begin);
  snes_run_frame(0);
  snes_set_frame_begin_hook(nullptr);
  snes_run_frame(0);
  // Only the first frame carries the 'b', ahead of the title's 'r'. No 'c' shows up because this
  // test sets no frame callback.
  EXPECT_STREQ(g_order.seq, "brprp");
}

// Run-ahead's silent frames: the APU still reaches the frame boundary (else it would lag a
// frame behind from the second speculative frame on), with nothing pushed to the output.
TEST(Frame, SilentFramesSyncTheApuButPushNoSamples) {
  ASSERT_TRUE(machine_fixture_load_file(MORVEK_DEMO_ROM)); /* its port writes anchor the guest clock */
  machine_fixture_run_frames(60, 0, false);
  // Without an anchored guest clock the target comparisons below would mean nothing, so the test
  // stops here if the demo has not started it.
  ASSERT_TRUE(g_guest_clock.active);
  u64 target = g_guest_clock.target;
  Dsp *dsp = g_machine->apu->dsp;
  dsp_consume_frames(dsp, dsp_frames_available(dsp)); /* as the audio device would */
  // Baselines for the silent frame. The write index is kept for the real frame too, as the silent
  // one must not move it.
  const u32 written = dsp->ring_write;
  const u64 cycles = g_machine->apu->cycles;
  snes_set_skip_output(1);
  EXPECT_EQ(dsp->skip_output, 1);
  snes_run_frame(0);
  EXPECT_GE(g_guest_clock.target - target, (u64)APU_CYCLES_PER_FRAME) << "the frame-boundary sync ran";
  // The APU may stop up to 32 cycles short of a full frame and still pass.
  EXPECT_GE(g_machine->apu->cycles - cycles, (u64)APU_CYCLES_PER_FRAME - 32) << "and the APU ran its frame";
  EXPECT_EQ(dsp->ring_write, written) << "no samples pushed";
  target = g_guest_clock.target;
  snes_set_skip_output(0);
  EXPECT_EQ(dsp->skip_output, 0);
  snes_run_frame(0);
  EXPECT_GE(g_guest_clock.target - target, (u64)APU_CYCLES_PER_FRAME);
  // The upper bound is what catches a skipped sync: had the silent frame left the APU behind, this
  // frame would have to make up two frames' worth.
  EXPECT_LT(g_guest_clock.target - target, (u64)2 * APU_CYCLES_PER_FRAME) << "one frame's worth, nothing owed";
  // Both operands are unsigned 32-bit values, so the difference stays right even if the write
  // index wraps.
  EXPECT_GT(dsp->ring_write - written, 500u);
}

int g_bp_calls = 0;
void backpressure(void) {
  g_bp_calls++;
  // If the nested call were not turned away, it would call back in here without end; with the
  // guard the count stays at 1.
  snes_run_backpressure_callback(); /* nested: returns at once */
}

TEST(Frame, BackpressureCallbackRunsOnceAndNotOnSilentFrames) {
  g_bp_calls = 0;
  snes_set_backpressure_callback(backpressure);
  snes_run_backpressure_callback();
  EXPECT_EQ(g_bp_calls, 1);
  // Sets the flag directly instead of going through snes_set_skip_output, as only the callback's
  // own check is under test. It has to be put back to 0 for the later tests.
  g_skip_output = 1;
  snes_run_backpressure_callback();
  EXPECT_EQ(g_bp_calls, 1);
  g_skip_output = 0;
  snes_set_backpressure_callback(nullptr);
  snes_run_backpressure_callback();
  EXPECT_EQ(g_bp_calls, 1);
}

TEST(Frame, OutputRateAcceptsOnlyItsRange) {
  // The rows depend on their order, because a refused rate leaves the previous one in force: 7999
  // and 192001 keep 48000, and -1 keeps 192000. Both ends of the range, 8000 and 192000, are
  // accepted.
  struct Case {
    i32 hz;
    f64 expect;
  } cases[] = {{48000, 48000}, {7999, 48000}, {192001, 48000}, {8000, 8000},
               {192000, 192000}, {-1, 192000}, {44100, 44100}};
  for (const Case &c : cases) {
    snes_set_output_rate(c.hz);
    EXPECT_EQ(snes_get_output_rate(), c.expect) << c.hz;
  }
}

TEST(Frame, SetPadCancelsOppositesAndKeepsTwelveBits) {
  ASSERT_TRUE(machine_fixture_load_test_rom("floor_nmi"));
  // 0xF031 loses its top four bits and then Up+Down, which leaves 0x001. 0xFFFF is cut to 0xFFF,
  // and dropping all four directions (0x0F0) leaves 0xF0F.
  struct Case {
    int seat;
    u32 bits;
    u16 seat_state;
  } cases[] = {{0, 0xF031, 0x001}, {1, 0x0C0, 0x000}, {4, 0x050, 0x050}, {7, 0xFFFF, 0xF0F}};
  for (const Case &c : cases) {
    snes_set_pad(c.seat, c.bits);
    EXPECT_EQ(g_joypads.pads[c.seat], c.seat_state) << "seat " << c.seat;
  }
  // Seats 0 and 1 are mirrored into the machine's two pad fields.
  EXPECT_EQ(g_machine->pad1, 0x001);
  EXPECT_EQ(g_machine->pad2, 0x000);
  JoypadState before = g_joypads;
  snes_set_pad(8, 0x001);
  snes_set_pad(-1, 0x001);
  EXPECT_EQ(memcmp(&before, &g_joypads, sizeof before), 0) << "seats outside 0-7 change nothing";
}

TEST(Frame, MultitapSettingTable) {
  // Settings carry over from row to row. The unknown value "3" follows "both" for that reason:
  // both ports must still be on afterwards. Note that "2" means a multitap on port 2, not two
  // seats.
  struct Case {
    const char *value;
    const char *line; /* expected standard-error text */
    int port1, port2;
  } cases[] = {
      {"8", "morvek: multitap port1=1 port2=1 (8 seats)\n", 1, 1},
      {"port1", "morvek: multitap port1=1 port2=0 (5 seats)\n", 1, 0},
      {"2", "morvek: multitap port1=0 port2=1 (5 seats)\n", 0, 1},
      {"none", "morvek: multitap port1=0 port2=0 (2 seats)\n", 0, 0},
      {"both", "morvek: multitap port1=1 port2=1 (8 seats)\n", 1, 1},
      {"3", "SNES_MULTITAP=3 not understood (expected port1, port2, both, or off) — ignoring\n", 1, 1},
      {"off", "morvek: multitap port1=0 port2=0 (2 seats)\n", 0, 0},
  };
  for (const Case &c : cases) {
    testing::internal::CaptureStderr();
    snes_frame_apply_multitap(c.value);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.value;
    EXPECT_EQ(joypad_has_multitap(0), c.port1 == 1) << c.value;
    EXPECT_EQ(joypad_has_multitap(1), c.port2 == 1) << c.value;
  }
}

TEST(Frame, DspOutputPositionStaysAtOrAfterTheReadIndex) {
  ASSERT_TRUE(machine_fixture_load_test_rom("floor_nmi"));
  machine_fixture_run_frames(3, 0, false);
  Dsp *dsp = g_machine->apu->dsp;
  u32 pos = snes_dsp_get_output_pos();
  EXPECT_EQ(pos, dsp->ring_write);
  // Opens a gap of 100 behind the write position. A move back by 50 falls inside it and is taken
  // as is; a move back by 200 would pass the read index and is held at pos - 100.
  dsp->ring_read = pos - 100;
  snes_dsp_set_output_pos(pos - 50);
  EXPECT_EQ(snes_dsp_get_output_pos(), pos - 50);
  snes_dsp_set_output_pos(pos - 200);
  EXPECT_EQ(snes_dsp_get_output_pos(), pos - 100) << "not before the read index";
  snes_dsp_set_output_pos(pos);
  EXPECT_EQ(snes_dsp_get_output_pos(), pos);
}

// The host tells a console reset from ordinary frames by the generation it reads: frames
// leave it, each reset moves it by exactly one.
TEST(Frame, MachineGenerationMovesOnAConsoleResetNotOnFrames) {
  ASSERT_TRUE(machine_fixture_load_test_rom("floor_nmi"));
  // Compared relative to the value read here, so the count may start anywhere. Both reset
  // arguments, 0 and 1, must move it by one.
  u64 g0 = snes_get_machine_generation();
  machine_fixture_run_frames(3, 0, false);
  EXPECT_EQ(snes_get_machine_generation(), g0);
  snes_runtime_reset(0);
  EXPECT_EQ(snes_get_machine_generation(), g0 + 1);
  machine_fixture_run_frames(2, 0, false);
  EXPECT_EQ(snes_get_machine_generation(), g0 + 1);
  snes_runtime_reset(1);
  EXPECT_EQ(snes_get_machine_generation(), g0 + 2);
}

// The trace switches are read once a process, so this case runs in a fresh child process.
TEST(FrameDeathTest, WramTraceWritesEveryByteThenTheChanges) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char path[512];
  snprintf(path, sizeof path, "%s/wram_trace.jsonl", MORVEK_TEST_OUT_DIR);
  // Clears away a file from an earlier run, so the text read back below can only come from this
  // one.
  remove(path);
  // Set before the child starts. In the threadsafe style the child runs this test again from the
  // top, so it passes through this line before its first frame.
  platform_setenv("MORVEK_WRAM_TRACE_FILE", path);
  EXPECT_EXIT(
      {
        if (!machine_fixture_load_test_rom("floor_nmi")) exit(2);
        machine_fixture_run_frames(2, 0, false);
        exit(0);
      },
      testing::ExitedWithCode(0), "");
  platform_setenv("MORVEK_WRAM_TRACE_FILE", "");
  size_t n = 0;
  u8 *text = machine_fixture_read_file(path, &n);
  ASSERT_NE(text, nullptr);
  std::string s((const char *)text, n);
  free(text);
  size_t lines = 0;
  for (char ch : s) lines += ch == '\n';
  // Frame 1: all 8,192 bytes; frame 2: the NMI's counter and P, the main loop's counter.
  EXPECT_GE(lines, 8192u + 2u);
  // The value 0x5a at $0020 is the mark left by the ROM's reset code, which runs in frame 1. The
  // NMI counter at $0010 first moves in frame 2, because no NMI is taken in the first frame.
  EXPECT_NE(s.find("{\"f\":1,\"adr\":\"0x00020\",\"old\":\"0x00\",\"val\":\"0x5a\"}\n"), std::string::npos);
  EXPECT_NE(s.find("{\"f\":2,\"adr\":\"0x00010\",\"old\":\"0x00\",\"val\":\"0x01\"}\n"), std::string::npos);
  EXPECT_EQ(s.find("{\"f\":2,\"adr\":\"0x00020\""), std::string::npos) << "unchanged bytes are not repeated";
}

// SNES_MULTITAP is read on the first frame of the process: a fresh child process.
TEST(FrameDeathTest, MultitapVariableAppliesOnTheFirstFrame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 2 when the ROM fails to load and 1 when the seat count is wrong, which
  // keeps the two failures apart. The expected text is a regular expression, hence the escaped
  // brackets.
  platform_setenv("SNES_MULTITAP", "8");
  EXPECT_EXIT(
      {
        if (!machine_fixture_load_test_rom("floor_nmi")) exit(2);
        machine_fixture_run_frames(2, 0, false);
        exit(joypad_seat_count() == 8 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "morvek: multitap port1=1 port2=1 \\(8 seats\\)");
  platform_setenv("SNES_MULTITAP", "");
}

}  // namespace
