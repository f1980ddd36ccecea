// Bridge wait-loop detectors: the quiescence test, the D9 and vblank fast-forwards of the
// title's wait loops, and the poll gate with the joypad wait.
#include "test_bridge_support.h"

#include <string>
#include <vector>

#include "apu/apu.h"
#include "core/apu_clock.h"
#include "runtime/bridge_internal.h"
#include "runtime/floor.h"
#include "core/frame.h"
#include "core/cpu/cpu65816.h"
#include "platform/env_switch.h"
#include "platform/platform.h"
#include "core/beam.h"

namespace {

void load_code(CartLayout layout, u32 addr, const std::vector<u8> &code) {
  bridge_load_code(layout, addr, code);
  ibr_wait_reset();
}

void set_switch(const char *name, const char *value) { bridge_set_switch(name, value); }

// Sets a switch for the life of the object.
struct Switch {
  const char *name;
  Switch(const char *n, const char *v) : name(n) { set_switch(n, v); }
  ~Switch() { set_switch(name, nullptr); }
};

struct FrameCounter {
  u32 saved = g_frame_counter;
  explicit FrameCounter(u32 f) { g_frame_counter = f; }
  ~FrameCounter() { g_frame_counter = saved; }
};

// Moves the clock and the beam forward to line v, dot h.
void beam_to(u32 v, u32 h) {
  SnesMachine *m = g_machine;
  const u64 at = (u64)m->vpos * 1364 + m->hpos, want = (u64)v * 1364 + h;
  g_cpu.master_cycles += (want + 357368 - at) % 357368;
  snes_catch_up(m, g_cpu.master_cycles);
  snes_refresh_set_state(0, g_cpu.master_cycles);
  ASSERT_EQ(m->vpos, v);
  ASSERT_EQ(m->hpos, h);
}

const char *last_reason(void) { return ibr_resume_reason_name(bridge_last_resume().reason); }

}  // namespace

// ---- Quiescence ------------------------------------------------------------------------

TEST(BridgeQuiescence, LoopsEndAfterTheirFirstRingOfSteps) {
  struct Case {
    int length; /* instructions in the loop: NOPs, then a BRA back */
    u64 step;   /* the step the level ends at, counted from 0 */
  } cases[] = {{1, 65}, {2, 66}, {3, 67}, {4, 68}, {7, 71}, {8, 72}};
  for (const Case &c : cases) {
    std::vector<u8> code(c.length - 1, 0xEA);
    code.insert(code.end(), {0x80, (u8)(-(int)code.size() - 2)});
    load_code(CART_LAYOUT_LOROM, 0x008000, code);
    const u64 i0 = cpu_total_instructions();
    EXPECT_EQ(ibr_run_scheduled(&g_cpu, 0x008000), 1) << c.length;
    EXPECT_EQ(cpu_total_instructions() - i0, c.step) << c.length;
    EXPECT_STREQ(last_reason(), "quiescent") << c.length;
    EXPECT_EQ(ibr_resume_pc(), 0x008000u + (u32)(c.step % c.length)) << c.length;
  }
}

TEST(BridgeQuiescence, VolatilePollsAndWritesAreNeverQuiescent) {
  struct Case {
    const char *what;
    std::vector<u8> code;
  } cases[] = {
      {"HVBJOY poll", {0xAD, 0x12, 0x42, 0x80, 0xFB}},          /* LDA $4212; BRA */
      {"low work-RAM mirror read", {0xA5, 0x10, 0x80, 0xFC}},   /* LDA $10; BRA */
      {"work-RAM write", {0x85, 0x10, 0x80, 0xFC}},             /* STA $10; BRA */
  };
  for (const Case &c : cases) {
    load_code(CART_LAYOUT_LOROM, 0x008000, c.code);
    ibr_set_deadline(g_cpu.master_cycles + 20000);
    EXPECT_EQ(ibr_run_scheduled(&g_cpu, 0x008000), 1) << c.what;
    ibr_set_deadline(0);
    EXPECT_STREQ(last_reason(), "deadline") << c.what;
  }
}

namespace {

// Calls the quiescence test at steps 1, 2, ... with the state odd steps see and the one
// even steps see; returns the step it first answers true at, 0 when it never does
// within 200 steps. between runs after each call (a write, a volatile read ...).
u32 quiet_step(const Cpu65816 &odd, u32 odd_pc, const Cpu65816 &even, u32 even_pc, void (*between)(void) = nullptr) {
  IbrWait w;
  ibr_wait_level_begin(&w);
  for (i32 j = 1; j <= 200; j++) {
    const bool o = j & 1;
    if (ibr_quiescent(&w, o ? &odd : &even, o ? odd_pc : even_pc, j)) return (u32)j;
    if (between) between();
  }
  return 0;
}

}  // namespace

// One state over and over ends at step 65; a state that alternates with another differing
// in one register, flag or PC bit recurs every second step and ends at 66. What is not
// machine state (the pending-interrupt and wait bytes) changes nothing.
TEST(BridgeQuiescence, EveryRegisterFlagAndPcBitIsPartOfTheState) {
  Cpu65816 base{};
  base.A = 0x1234;
  base.X = 0x0056;
  base.Y = 0x0078;
  base.S = 0x01F0;
  base.D = 0x0300;
  base.DB = 0x7E;
  base.PB = 0x00;
  base.PC = 0x8000;
  base.Z = 1;
  base.x = 1;
  const u32 pc = 0x008000;
  ASSERT_EQ(quiet_step(base, pc, base, pc), 65u);
  struct Case {
    const char *what;
    void (*change)(Cpu65816 *);
    u32 pc;
    u32 step;
  } cases[] = {
      {"A low byte", [](Cpu65816 *c) { c->A ^= 0x0001; }, pc, 66},
      {"A high byte", [](Cpu65816 *c) { c->A ^= 0x8000; }, pc, 66},
      {"X", [](Cpu65816 *c) { c->X ^= 0x0100; }, pc, 66},
      {"Y", [](Cpu65816 *c) { c->Y ^= 0x0001; }, pc, 66},
      {"S", [](Cpu65816 *c) { c->S ^= 0x8000; }, pc, 66},
      {"D low byte", [](Cpu65816 *c) { c->D ^= 0x0001; }, pc, 66},
      {"D high byte", [](Cpu65816 *c) { c->D ^= 0x8000; }, pc, 66},
      {"DB", [](Cpu65816 *c) { c->DB ^= 0x80; }, pc, 66},
      {"C", [](Cpu65816 *c) { c->C ^= 1; }, pc, 66},
      {"Z", [](Cpu65816 *c) { c->Z ^= 1; }, pc, 66},
      {"V", [](Cpu65816 *c) { c->V ^= 1; }, pc, 66},
      {"N", [](Cpu65816 *c) { c->N ^= 1; }, pc, 66},
      {"I", [](Cpu65816 *c) { c->I ^= 1; }, pc, 66},
      {"decimal", [](Cpu65816 *c) { c->Dflag ^= 1; }, pc, 66},
      {"x", [](Cpu65816 *c) { c->x ^= 1; }, pc, 66},
      {"m", [](Cpu65816 *c) { c->m ^= 1; }, pc, 66},
      {"e", [](Cpu65816 *c) { c->e ^= 1; }, pc, 66},
      {"PC low bit", [](Cpu65816 *) {}, pc ^ 0x000001, 66},
      {"PC high bit", [](Cpu65816 *) {}, pc ^ 0x008000, 66},
      {"bank", [](Cpu65816 *) {}, pc ^ 0x800000, 66},
      {"IRQ pending", [](Cpu65816 *c) { c->irq_pending ^= 1; }, pc, 65},
      {"NMI pending", [](Cpu65816 *c) { c->nmi_pending ^= 1; }, pc, 65},
      {"waiting", [](Cpu65816 *c) { c->waiting ^= 1; }, pc, 65},
  };
  for (const Case &c : cases) {
    Cpu65816 other = base;
    c.change(&other);
    EXPECT_EQ(quiet_step(base, pc, other, c.pc), c.step) << c.what;
  }
}

// A write or a volatile read between two steps makes every state taken before it unable
// to recur; so does a state taken at step 0.
TEST(BridgeQuiescence, WritesAndVolatileReadsBetweenStepsKeepItFromEnding) {
  Cpu65816 c{};
  c.PC = 0x8000;
  EXPECT_EQ(quiet_step(c, 0x8000, c, 0x8000, [] { g_ibr_write_generation++; }), 0u);
  EXPECT_EQ(quiet_step(c, 0x8000, c, 0x8000, [] { g_ibr_volatile_reads++; }), 0u);
  // One every second step: a state recurs once between two of them, never twice.
  static u32 n;
  n = 0;
  EXPECT_EQ(quiet_step(c, 0x8000, c, 0x8000, [] {
              if (n++ & 1) g_ibr_volatile_reads++;
            }),
            0u);
  IbrWait w;
  ibr_wait_level_begin(&w);
  for (i32 k = 0; k < 3; k++) EXPECT_FALSE(ibr_quiescent(&w, &c, 0x8000, 0)) << "step 0 never matches";
}

// ---- D9 fast-forward -------------------------------------------------------------------

namespace {

// A HiROM image with the D9 wait (LDA $D9; BEQ back) at $C0:84B2, a WAI after it, the
// V-IRQ armed at line 216 and the CPU as the title's main loop has it.
void load_d9(const std::vector<u8> &loop = {0xA5, 0xD9, 0xF0, 0xFC, 0xCB}) {
  load_code(CART_LAYOUT_HIROM, 0xC084B2, loop);
  g_cpu.I = 0;
  g_cpu.PB = 0xC0;
  g_machine->virq_enable = 1;
  g_machine->vtime = 216;
}

}  // namespace

TEST(BridgeD9, DeadlineEndsTheLoopAtThePassItFallsIn) {
  struct Case {
    u64 deadline;    /* master cycles ahead */
    u64 master;      /* master cycles the loop ran */
    u64 cpu;         /* CPU cycles */
    u32 resume;
  } cases[] = {
      {90, 90, 15, 0xC084B4},   /* reached right after the third LDA */
      {100, 108, 18, 0xC084B2}, /* reached after the third pass: at the top of the next */
  };
  for (const Case &c : cases) {
    load_d9();
    g_ram[0xD9] = 0;
    const u64 m0 = g_cpu.master_cycles, c0 = g_cpu.cpu_cycles, i0 = cpu_total_instructions();
    ibr_set_deadline(m0 + c.deadline);
    EXPECT_EQ(ibr_run_scheduled(&g_cpu, 0xC084B2), 1);
    ibr_set_deadline(0);
    EXPECT_STREQ(last_reason(), "d9_deadline") << c.deadline;
    EXPECT_EQ(ibr_resume_pc(), c.resume) << c.deadline;
    EXPECT_EQ(g_cpu.master_cycles - m0, c.master) << c.deadline;
    EXPECT_EQ(g_cpu.cpu_cycles - c0, c.cpu) << c.deadline;
    EXPECT_EQ(cpu_total_instructions() - i0, 0u) << "nothing interpreted";
  }
}

TEST(BridgeD9, NonzeroFlagLeavesTheLoopWithTheLoadedValue) {
  load_d9();
  g_ram[0xD9] = 0x85;
  const u64 m0 = g_cpu.master_cycles, c0 = g_cpu.cpu_cycles;
  ibr_set_deadline(m0 + 30); /* the LDA (18) and the untaken BEQ (12) */
  EXPECT_EQ(ibr_run_scheduled(&g_cpu, 0xC084B2), 1);
  ibr_set_deadline(0);
  EXPECT_STREQ(last_reason(), "deadline");
  EXPECT_EQ(ibr_resume_pc(), 0xC084B6u); /* after the BEQ, not on its operand */
  EXPECT_EQ(g_cpu.master_cycles - m0, 30u);
  EXPECT_EQ(g_cpu.cpu_cycles - c0, 5u);
  EXPECT_EQ(g_cpu.A & 0xFF, 0x85);
  EXPECT_EQ(g_cpu.N, 1);
  EXPECT_EQ(g_cpu.Z, 0);
}

TEST(BridgeD9, OtherCodeThereTurnsItOffForTheProcess) {
  struct Run {
    std::vector<u8> loop;
    bool reset; /* forget the byte check first */
    bool fast;
  } runs[] = {
      {{0xA5, 0xD9, 0xF0, 0xFC, 0xCB}, true, true},
      {{0xA5, 0xDA, 0xF0, 0xFC, 0xCB}, true, false}, /* LDA $DA: not the loop */
      {{0xA5, 0xD9, 0xF0, 0xFC, 0xCB}, false, false}, /* the answer is kept */
  };
  for (const Run &r : runs) {
    const u8 kept = g_ibr_work.d9_check;
    load_d9(r.loop);
    if (!r.reset) g_ibr_work.d9_check = kept;
    g_ram[0xD9] = g_ram[0xDA] = 0;
    const u64 i0 = cpu_total_instructions();
    ibr_set_deadline(g_cpu.master_cycles + 200);
    ibr_run_scheduled(&g_cpu, 0xC084B2);
    ibr_set_deadline(0);
    EXPECT_EQ(cpu_total_instructions() == i0, r.fast) << (int)r.loop[1] << " reset=" << r.reset;
  }
  Switch off("MORVEK_NO_D9FF", "1");
  load_d9();
  g_ram[0xD9] = 0;
  const u64 i0 = cpu_total_instructions();
  ibr_set_deadline(g_cpu.master_cycles + 200);
  ibr_run_scheduled(&g_cpu, 0xC084B2);
  ibr_set_deadline(0);
  EXPECT_GT(cpu_total_instructions(), i0) << "MORVEK_NO_D9FF";
}

TEST(BridgeD9, TheLineIrqEndsTheLoopWithoutADeadline) {
  load_d9();
  g_ram[0xD9] = 0;
  const u64 i0 = cpu_total_instructions();
  EXPECT_EQ(ibr_run_scheduled(&g_cpu, 0xC084B2), 1);
  EXPECT_STREQ(last_reason(), "d9_irq");
  EXPECT_TRUE(ibr_resume_pc() == 0xC084B2u || ibr_resume_pc() == 0xC084B4u) << std::hex << ibr_resume_pc();
  EXPECT_EQ(g_machine->vpos, 216);
  EXPECT_EQ(cpu_total_instructions(), i0);
}

namespace {

// The interpreter's view of the CPU in the D9 loop, for running the fast-forward alone.
Cpu65816 d9_cpu(u16 pc) {
  Cpu65816 in;
  memset(&in, 0, sizeof in);
  in.m = in.x = 1;
  in.PB = 0xC0;
  in.PC = pc;
  return in;
}

// Line 216 raises no IRQ while the object lives.
struct IrqCheckOff {
  IrqCheckOff() { snes_set_irq_check(0); }
  ~IrqCheckOff() { snes_set_irq_check(1); }
};

}  // namespace

// With no deadline and no IRQ that can end it, the loop must not spin for ever inside one
// step: a step runs at most one frame of passes, then the loop is interpreted (and the
// step cap ends the level).
TEST(BridgeD9, WithNoWayOutAStepRunsAtMostOneFrameOfPasses) {
  IrqCheckOff no_irq;
  load_d9();
  g_ram[0xD9] = 0;
  struct Case {
    u16 pc;
    u64 passes; /* LDA + taken BEQ pairs, 36 master and 6 CPU cycles each */
    u64 extra_master, extra_cpu; /* a BEQ taken before the first pass */
  } cases[] = {{0x84B2, 9927, 0, 0}, {0x84B4, 9927, 18, 3}};
  for (const Case &c : cases) {
    Cpu65816 in = d9_cpu(c.pc);
    in.Z = 1; /* as the LDA of a zero left it */
    const u64 m0 = g_cpu.master_cycles, c0 = g_cpu.cpu_cycles;
    i32 reason = -1;
    u32 resume = 0;
    EXPECT_EQ(ibr_d9_fast_forward(&g_cpu, &in, &reason, &resume), IBR_FF_NONE) << c.pc;
    EXPECT_EQ(g_cpu.master_cycles - m0, c.extra_master + 36 * c.passes) << c.pc;
    EXPECT_GE(g_cpu.master_cycles - m0, 357368u) << c.pc;
    EXPECT_EQ(g_cpu.cpu_cycles - c0, c.extra_cpu + 6 * c.passes) << c.pc;
    EXPECT_EQ(in.PC, 0x84B2) << "the interpreter goes on with the LDA";
    EXPECT_EQ(reason, -1) << c.pc;
  }

  // A whole level: each step runs a frame of passes and one interpreted instruction; the
  // step cap ends it.
  load_d9();
  g_ram[0xD9] = 0;
  const i32 saved = g_ibr_step_cap;
  g_ibr_step_cap = 4;
  const u64 m0 = g_cpu.master_cycles, i0 = cpu_total_instructions();
  testing::internal::CaptureStderr();
  EXPECT_EQ(ibr_run_scheduled(&g_cpu, 0xC084B2), 0);
  testing::internal::GetCapturedStderr();
  g_ibr_step_cap = saved;
  EXPECT_STREQ(last_reason(), "step_cap");
  EXPECT_EQ(cpu_total_instructions() - i0, 4u);
  EXPECT_GE(g_cpu.master_cycles - m0, 4 * 357368u);
  EXPECT_LT(g_cpu.master_cycles - m0, 5 * 357368u);

  // A deadline one and a half frames ahead: the first step's frame of passes, its LDA,
  // then the second step reaches the deadline inside the loop.
  load_d9();
  g_ram[0xD9] = 0;
  const u64 m1 = g_cpu.master_cycles, i1 = cpu_total_instructions();
  ibr_set_deadline(m1 + 357368 + 357368 / 2);
  EXPECT_EQ(ibr_run_scheduled(&g_cpu, 0xC084B2), 1);
  ibr_set_deadline(0);
  EXPECT_STREQ(last_reason(), "d9_deadline");
  EXPECT_EQ(cpu_total_instructions() - i1, 1u);
  EXPECT_GE(g_cpu.master_cycles - m1, 357368u + 357368 / 2);
  EXPECT_LT(g_cpu.master_cycles - m1, 357368u + 357368 / 2 + 36);
}

namespace {

// A HiROM program on the floor: FastROM, the V-IRQ at line 216 whose handler sets $D9, the
// D9 wait at $C0:84B2, and after it the line the loop was left on stored at $30 + pass.
void run_d9_frames(u8 *wram_out) {
  static const u8 boot[] = {0x78, 0x18, 0xFB, 0xE2, 0x30, 0xA9, 0x01, 0x8D, 0x0D, 0x42, 0xA9, 0xD8,
                            0x8D, 0x09, 0x42, 0x9C, 0x0A, 0x42, 0xA9, 0x20, 0x8D, 0x00, 0x42, 0x64,
                            0xD9, 0x58, 0x5C, 0xB2, 0x84, 0xC0};
  static const u8 irq[] = {0x48, 0xAD, 0x11, 0x42, 0xA9, 0x01, 0x85, 0xD9, 0x68, 0x40, 0x40};
  static const u8 wait[] = {0xA5, 0xD9, 0xF0, 0xFC,             /* LDA $D9; BEQ */
                            0xAD, 0x37, 0x21, 0xAD, 0x3D, 0x21, /* latch; LDA OPVCT */
                            0xA6, 0x21, 0x95, 0x30,             /* LDX $21; STA $30,X */
                            0xAD, 0x3D, 0x21, 0xE6, 0x21,       /* OPVCT high; INC $21 */
                            0x64, 0xD9, 0x80, 0xE9};            /* STZ $D9; BRA $84B2 */
  static const u8 native_vectors[] = {0x0A, 0x90, 0x00, 0x00, 0x00, 0x90}; /* NMI at $FFEA, IRQ at $FFEE */
  static const u8 reset_vector[] = {0x00, 0x80};
  const CodePatch p[] = {{0x008000, boot, sizeof boot},
                         {0x009000, irq, sizeof irq},
                         {0xC084B2, wait, sizeof wait},
                         {0x00FFEA, native_vectors, sizeof native_vectors},
                         {0x00FFFC, reset_vector, sizeof reset_vector}};
  ASSERT_TRUE(bridge_load_cart(CART_LAYOUT_HIROM, p, 5));
  floor_reset();
  ibr_wait_reset();
  for (int f = 0; f < 6; f++) snes_run_frame(0);
  memcpy(wram_out, g_ram, 0x100);
}

}  // namespace

TEST(BridgeD9, OnTheFloorTheSameWorkRamAndLinesWithTheFastForwardOnAndOff) {
  u8 wram[2][0x100];
  u64 d9_ends[2];
  for (int off = 0; off < 2; off++) {
    Switch sw("MORVEK_NO_D9FF", off ? "1" : nullptr);
    const u64 n0 = ibr_resume_log_count();
    testing::internal::CaptureStderr();
    run_d9_frames(wram[off]);
    testing::internal::GetCapturedStderr();
    d9_ends[off] = 0;
    for (u64 n = n0; n < ibr_resume_log_count(); n++) {
      IbrResumeRecord r;
      if (ibr_resume_log_get(n, &r) && (r.reason == IBR_R_D9_IRQ || r.reason == IBR_R_D9_DEADLINE)) d9_ends[off]++;
    }
  }
  EXPECT_GT(d9_ends[0], 0u) << "the fast-forward ran";
  EXPECT_EQ(d9_ends[1], 0u) << "MORVEK_NO_D9FF";
  EXPECT_GE(wram[0][0x21], 4) << "passes of the wait";
  EXPECT_EQ(wram[0][0x30 + 1], 216) << "the code after the loop runs on the IRQ's line";
  EXPECT_EQ(memcmp(wram[0], wram[1], 0x100), 0);
}

// ---- Vblank fast-forward ---------------------------------------------------------------

namespace {

struct VffCase {
  const char *what;
  u8 branch;         /* 10 BPL, 30 BMI */
  u32 v, h;          /* beam position at the loop */
  i32 vtime;         /* V-IRQ line, -1 off */
  bool hirq;
  u32 frame;
  bool deadline;
  i64 skip;          /* -1: no skip */
  bool reset = false; /* a console reset first, with the clock off a frame boundary */
};

std::string run_vff(const VffCase &c) {
  load_code(CART_LAYOUT_HIROM, 0xC0849E, {0xAD, 0x12, 0x42, c.branch, 0xFB, 0xCB}); /* LDA $4212; Bxx; WAI */
  if (c.reset) {
    g_cpu.master_cycles += 12345;
    snes_catch_up(g_machine, g_cpu.master_cycles);
    snes_reset(g_machine, false); /* the beam starts again at line 0, the clock goes on */
    bridge_cpu_native();
  }
  g_cpu.I = 0;
  g_cpu.PB = 0xC0;
  beam_to(c.v, c.h);
  g_machine->virq_enable = c.vtime >= 0;
  g_machine->vtime = c.vtime >= 0 ? (u16)c.vtime : 0x1FF;
  g_machine->hirq_enable = c.hirq;
  FrameCounter f(c.frame);
  if (c.deadline) ibr_set_deadline(g_cpu.master_cycles + 400000);
  testing::internal::CaptureStderr();
  ibr_run_scheduled(&g_cpu, 0xC0849E);
  std::string err = testing::internal::GetCapturedStderr();
  ibr_set_deadline(0);
  g_machine->virq_enable = g_machine->hirq_enable = 0;
  g_machine->irq_flag = 0;
  return err;
}

}  // namespace

TEST(BridgeVblank, TargetsAndWhenThereIsNoSkip) {
  Switch log("MORVEK_VFF_LOG", "1");
  const VffCase cases[] = {
      {"BPL to line 225", 0x10, 100, 10, -1, false, 20, false, 170520},
      {"BPL to the V-IRQ line", 0x10, 100, 10, 150, false, 20, false, 42 * ((150 * 1364 - 136410 - 1) / 42)},
      {"BMI to the frame end", 0x30, 230, 0, -1, false, 20, false, 42 * ((357368 - 230 * 1364) / 42)},
      {"BMI with the V-IRQ ahead", 0x30, 230, 0, 240, false, 20, false, -1},
      {"H-IRQ on", 0x10, 100, 10, -1, true, 20, false, -1},
      {"frame 10", 0x10, 100, 10, -1, false, 10, false, -1},
      {"under a deadline", 0x10, 100, 10, -1, false, 20, true, -1},
  };
  for (const VffCase &c : cases) {
    std::string err = run_vff(c);
    const size_t fire = err.find("[VFF] fire f=");
    if (c.skip < 0) {
      EXPECT_EQ(fire, std::string::npos) << c.what << err;
      continue;
    }
    ASSERT_NE(fire, std::string::npos) << c.what << err;
    EXPECT_NE(err.find(" skip=" + std::to_string(c.skip) + "\n", fire), std::string::npos) << c.what << err;
    EXPECT_NE(err.find("[VFF] entry f=20 pc=C0849E"), std::string::npos) << c.what;
  }
  EXPECT_EQ(run_vff({"deadline: no entry line", 0x10, 100, 10, -1, false, 20, true, -1}).find("[VFF] entry"),
            std::string::npos);
}

// After a console reset the clock no longer tells the position in the frame; the targets
// follow the beam.
TEST(BridgeVblank, AfterAConsoleResetTheTargetsFollowTheBeam) {
  Switch log("MORVEK_VFF_LOG", "1");
  const VffCase cases[] = {
      {"BPL to line 225", 0x10, 100, 10, -1, false, 20, false, 170520, true},
      {"BMI to the frame end", 0x30, 230, 0, -1, false, 20, false, 42 * ((357368 - 230 * 1364) / 42), true},
  };
  for (const VffCase &c : cases) {
    std::string err = run_vff(c);
    const size_t entry = err.find("[VFF] entry f=20 pc=C0849E m=");
    ASSERT_NE(entry, std::string::npos) << c.what << err;
    const unsigned long long m = strtoull(err.c_str() + entry + strlen("[VFF] entry f=20 pc=C0849E m="), nullptr, 10);
    const u64 intra = (u64)c.v * 1364 + c.h;
    EXPECT_NE(m % 357368, intra) << c.what << ": the clock must be off the beam for this case";
    EXPECT_NE(err.find(" intra=" + std::to_string(intra) + " v=" + std::to_string(c.v) + " "), std::string::npos)
        << c.what << err;
    EXPECT_NE(err.find(" skip=" + std::to_string(c.skip) + "\n"), std::string::npos) << c.what << err;
  }
}

// The skipped time is owed to the APU and paid in chunks of at most 9,000 APU cycles, each
// within what one run of the owed cycles takes, so none is dropped; after 64 chunks the
// rest stays owed.
TEST(BridgeVblank, TheSkippedTimeIsPaidToTheApuInChunks) {
  const f64 apu_per_master = 0.0478162566318193; /* the flush's APU cycles per master cycle */
  struct Case {
    const char *what;
    u32 v;         /* the BPL wait starts on line v, dot 0 */
    u64 owed;      /* master cycles owed to the APU before */
    u64 skip;
    u64 owed_after;
  } cases[] = {
      {"one chunk", 100, 0, 42 * ((306900 - 136400 + 41) / 42), 0},
      {"two chunks", 2, 0, 42 * ((306900 - 2728 + 41) / 42), 0},
      {"with cycles owed before", 2, 100000, 42 * ((306900 - 2728 + 41) / 42), 0},
      {"more than 64 chunks", 100, 70 * 188220ull, 42 * ((306900 - 136400 + 41) / 42),
       70 * 188220ull + 42 * ((306900 - 136400 + 41) / 42) - 64 * 188220ull},
  };
  for (const Case &c : cases) {
    load_code(CART_LAYOUT_HIROM, 0xC0849E, {0xAD, 0x12, 0x42, 0x10, 0xFB, 0xCB});
    snes_timing_reset(); /* the APU runs from owed cycles */
    beam_to(c.v, 0);
    FrameCounter f(20);
    Cpu65816 in;
    memset(&in, 0, sizeof in);
    in.m = in.x = 1;
    in.PB = 0xC0;
    in.PC = 0x849E;
    const u64 m0 = g_cpu.master_cycles, apu0 = g_machine->apu->cycles;
    const f64 frac0 = g_machine->apu_accum; /* a part cycle carried from before */
    g_apu_pending_cycles = c.owed;
    g_ibr_active = 1; /* as inside a level: the bridge alone pays the APU */
    ibr_vblank_fast_forward(&g_cpu, &in, 0xC0849E);
    g_ibr_active = 0;
    EXPECT_EQ(g_cpu.master_cycles - m0, c.skip) << c.what;
    EXPECT_EQ(g_machine->vpos, 225) << c.what;
    EXPECT_EQ(g_apu_pending_cycles, c.owed_after) << c.what;
    const f64 paid = (f64)(c.owed + c.skip - c.owed_after) * apu_per_master;
    // What ran plus the part cycle carried on is what was paid: nothing dropped.
    EXPECT_NEAR((f64)(g_machine->apu->cycles - apu0) + g_machine->apu_accum - frac0, paid, 0.01) << c.what;
    EXPECT_LT(g_machine->apu_accum, 1.0) << c.what;
    g_apu_pending_cycles = 0;
  }
}

TEST(BridgeVblank, SkippedOrInterpretedTheCodeAfterTheLoopStartsOnTheSameLine) {
  const VffCase c = {"BPL", 0x10, 100, 10, -1, false, 20, false, 0};
  u16 line[2];
  for (int off = 0; off < 2; off++) {
    Switch sw("MORVEK_NO_VBLANK_FF", off ? "1" : nullptr);
    run_vff(c);
    EXPECT_STREQ(last_reason(), "wai") << off;
    line[off] = g_machine->vpos;
  }
  EXPECT_EQ(line[0], line[1]);
  EXPECT_EQ(line[0], 225);
}

// ---- Poll gate -------------------------------------------------------------------------

namespace {

// A yield-mode level at 8000 whose awaited flag ($0010 = 0) never comes.
i32 run_yield_level(const std::vector<u8> &code) {
  load_code(CART_LAYOUT_LOROM, 0x008000, code);
  g_ram[0x10] = 1;
  g_ram[0x100] = 0;
  const i32 saved = g_ibr_step_cap;
  g_ibr_step_cap = 1000;
  testing::internal::CaptureStderr();
  const i32 r = ibr_enter(&g_cpu, 0x008000, g_cpu.S, nullptr, nullptr, 0x009000, 0x0010, 0x00, 0, nullptr, 0, 0);
  testing::internal::GetCapturedStderr();
  g_ibr_step_cap = saved;
  return r;
}

}  // namespace

TEST(BridgePollGate, StablePollsAndTheJoypadWaitYield) {
  struct Case {
    const char *what;
    std::vector<u8> code;
    bool gate_off;
    const char *reason;
    u32 resume;
  } cases[] = {
      {"work-RAM poll", {0xAF, 0x00, 0x01, 0x7E, 0xF0, 0xFA}, false, "stable_poll", 0x008000},
      {"HVBJOY poll", {0xAD, 0x12, 0x42, 0x80, 0xFB}, false, "step_cap", 0},
      {"joypad wait", {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42, 0xF0, 0xF6}, false, "joypad_wait", 0x008000},
      {"work-RAM poll, gate off", {0xAF, 0x00, 0x01, 0x7E, 0xF0, 0xFA}, true, "step_cap", 0},
      {"joypad wait, gate off", {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42, 0xF0, 0xF6}, true, "step_cap", 0},
  };
  for (const Case &c : cases) {
    Switch sw("MORVEK_NO_POLLGATE", c.gate_off ? "1" : nullptr);
    const i32 r = run_yield_level(c.code);
    EXPECT_STREQ(last_reason(), c.reason) << c.what;
    if (c.resume) {
      EXPECT_EQ(r, 1) << c.what;
      EXPECT_EQ(ibr_resume_pc(), c.resume) << c.what;
    } else {
      EXPECT_EQ(r, 0) << c.what;
    }
  }
}
