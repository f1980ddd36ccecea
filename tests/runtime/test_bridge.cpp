// Interpreter bridge: scheduler and interrupt levels, the cycle accounting, the step cap,
// and the contract with compiled bodies (bounce, continuation, non-local exits, unwind),
// proven with hand-written bodies in a test module.
#include "test_bridge_support.h"

#include <climits>
#include <algorithm>
#include <string>
#include <vector>

#include "core/apu_clock.h"
#include "core/beam.h"
#include "core/bus.h"
#include "core/cpu/cpu65816.h"
#include "platform/env_switch.h"
#include "platform/platform.h"
#include "runtime/bridge_internal.h"
#include "runtime/guest_bus.h"

namespace {

// Loads a LoROM cartridge with one code block at addr; native CPU; clock nonzero.
void load_code(u32 addr, std::initializer_list<u8> code) {
  static std::vector<u8> keep;
  keep.assign(code);
  CodePatch p = {addr, keep.data(), (u32)keep.size()};
  ASSERT_TRUE(bridge_load_cart(CART_LAYOUT_LOROM, &p, 1));
  g_cpu.master_cycles += 1000;
  snes_catch_up(g_machine, g_cpu.master_cycles);
  bridge_cpu_native();
}

void put_wram(u32 index, std::initializer_list<u8> bytes) {
  for (u8 b : bytes) g_ram[index++ & 0x1FFFF] = b;
}

// Pushes a return address for a plain level's final RTS: RTS returns to ret.
u16 push_rts_frame(u16 ret) {
  u16 v = (u16)(ret - 1);
  g_ram[g_cpu.S] = (u8)(v >> 8);
  g_ram[(u16)(g_cpu.S - 1)] = (u8)v;
  g_cpu.S = (u16)(g_cpu.S - 2);
  return g_cpu.S;
}

i32 run_plain(u32 pc, u16 s_enter, i32 *exit_pc = nullptr, i32 *out_pc = nullptr,
              const i32 *stops = nullptr, i32 nstops = 0) {
  return ibr_enter(&g_cpu, pc, s_enter, out_pc, exit_pc, 0, 0, 0, 0, stops, nstops, 0);
}

// ---- Scheduler stops -------------------------------------------------------------------

TEST(BridgeScheduler, DeadlineAlreadyReachedRunsNothing) {
  load_code(0x008000, {0xE8, 0xE8});
  u64 m0 = g_cpu.master_cycles;
  u64 c0 = g_cpu.cpu_cycles;
  ibr_set_deadline(m0);
  EXPECT_EQ(ibr_run_scheduled(&g_cpu, 0x008000), 1);
  ibr_set_deadline(0);
  EXPECT_EQ(g_cpu.master_cycles, m0);
  EXPECT_EQ(g_cpu.cpu_cycles, c0);
  EXPECT_EQ(g_cpu.X, 0);
  EXPECT_EQ(ibr_resume_pc(), 0x008000u);
  IbrResumeRecord r = bridge_last_resume();
  EXPECT_STREQ(ibr_resume_reason_name(r.reason), "deadline");
  EXPECT_EQ(r.action, IBR_A_SET);
  EXPECT_EQ(g_ibr_active, 0);
  EXPECT_EQ(g_ibr_depth, 0);
  EXPECT_EQ(g_ibr_current_pc, 0u);
}

TEST(BridgeScheduler, IrqLineStopsAtTheSecondStepOnlyWithIClear) {
  struct Case {
    u8 I;
    u32 want_pc;
    const char *reason;
  } cases[] = {{0, 0x008001, "irq_pending"}, {1, 0, "deadline"}};
  for (const Case &c : cases) {
    // NOP; LDA $10; BRA back: the read of the low work-RAM mirror keeps it from being quiescent.
    load_code(0x008000, {0xEA, 0xA5, 0x10, 0x80, 0xFB});
    g_cpu.I = c.I;
    g_machine->irq_flag = 1;
    ibr_set_deadline(g_cpu.master_cycles + 2000);
    EXPECT_EQ(ibr_run_scheduled(&g_cpu, 0x008000), 1);
    ibr_set_deadline(0);
    EXPECT_STREQ(ibr_resume_reason_name(bridge_last_resume().reason), c.reason) << (int)c.I;
    if (c.want_pc) {
      EXPECT_EQ(ibr_resume_pc(), c.want_pc);
    }
    g_machine->irq_flag = 0;
  }
}

TEST(BridgeScheduler, WaiYieldsInSchedulerMode) {
  load_code(0x008000, {0xCB, 0xEA});
  ibr_set_deadline(g_cpu.master_cycles + 100000);
  EXPECT_EQ(ibr_run_scheduled(&g_cpu, 0x008000), 1);
  ibr_set_deadline(0);
  EXPECT_EQ(ibr_take_yield(), 1);
  EXPECT_EQ(ibr_take_yield(), 0);
  EXPECT_EQ(ibr_resume_pc(), 0x008001u);
  EXPECT_STREQ(ibr_resume_reason_name(bridge_last_resume().reason), "wai");
}

TEST(BridgeInterrupt, WaiIsPassedOverAndRtiEndsTheLevel) {
  load_code(0x008000, {0xCB, 0xE8, 0x40}); /* WAI INX RTI */
  // Return frame as the floor pushes it: PB, PC high, PC low, P.
  g_ram[0x1FF] = 0x00;
  g_ram[0x1FE] = 0x90;
  g_ram[0x1FD] = 0x00;
  g_ram[0x1FC] = 0x30;
  g_cpu.S = 0x1FB;
  g_ibr_resume_pc = 0x00ABCD;
  u64 n0 = ibr_resume_log_count();
  EXPECT_EQ(ibr_run_interrupt(&g_cpu, 0x008000), 1);
  EXPECT_EQ(g_cpu.X, 1);
  EXPECT_EQ(g_cpu.S, 0x1FF);
  EXPECT_EQ(ibr_take_yield(), 0);
  EXPECT_EQ(ibr_resume_pc(), 0x00ABCDu);
  EXPECT_EQ(ibr_resume_log_count(), n0);
}

// ---- Cycle accounting ------------------------------------------------------------------

TEST(BridgeCycles, InstructionCostsAccessSpeedPlusSixPerInternalCycle) {
  struct Case {
    const char *what;
    u32 pc;
    u8 fastrom;
    u8 m;
    std::initializer_list<u8> code;
    u64 master;
  } cases[] = {
      {"NOP at $00:8000", 0x008000, 0, 1, {0xEA}, 14},
      {"NOP at $80:8000, fast ROM", 0x808000, 1, 1, {0xEA}, 12},
      {"NOP at $80:8000, slow ROM", 0x808000, 0, 1, {0xEA}, 14},
      {"LDA $0010", 0x008000, 0, 1, {0xAD, 0x10, 0x00}, 32},
      {"LDA $4016 (12-cycle page)", 0x008000, 0, 1, {0xAD, 0x16, 0x40}, 36},
      {"LDA $2100 (6-cycle page)", 0x008000, 0, 1, {0xAD, 0x00, 0x21}, 30},
      {"16-bit LDA $4214 (word callback)", 0x008000, 0, 0, {0xAD, 0x14, 0x42}, 36},
      {"LDA $7E:0010 (work RAM bank)", 0x008000, 0, 1, {0xAF, 0x10, 0x00, 0x7E}, 40},
      {"LDA $80:8000, fast ROM", 0x808000, 1, 1, {0xAF, 0x00, 0x80, 0x80}, 30},
      {"LDA $80:8000, slow ROM", 0x808000, 0, 1, {0xAF, 0x00, 0x80, 0x80}, 40},
      {"LDA $C0:0000, fast ROM", 0x808000, 1, 1, {0xAF, 0x00, 0x00, 0xC0}, 30},
  };
  for (const Case &c : cases) {
    load_code(0x008000, c.code);
    g_fastrom = c.fastrom;
    g_cpu.m = c.m;
    u64 m0 = g_cpu.master_cycles;
    ibr_set_deadline(m0 + 1); /* one instruction, then the deadline stops the level */
    EXPECT_EQ(ibr_run_scheduled(&g_cpu, c.pc), 1) << c.what;
    ibr_set_deadline(0);
    g_fastrom = 0;
    EXPECT_EQ(g_cpu.master_cycles - m0, c.master) << c.what;
    EXPECT_EQ(g_cpu.sync_cycles, g_cpu.master_cycles) << c.what;
  }
}

// The opcode fetch leaves what any read leaves: the byte on the bus (open bus) and the
// cartridge's last access, whether the opcode comes from a ROM page or work RAM.
TEST(BridgeCycles, OpcodeFetchLeavesTheOpenBusByteAndTheLastAccess) {
  struct Case {
    const char *what;
    u32 pc;
    std::initializer_list<u8> code;
    u8 mdr;
    u32 last_access;
  } cases[] = {
      {"NOP from ROM", 0x008000, {0xEA}, 0xEA, 0x008000},
      {"NOP from the $80 ROM mirror", 0x808000, {0xEA}, 0xEA, 0x808000},
      {"LDA #imm from ROM: the operand last", 0x008000, {0xA9, 0x5A}, 0x5A, 0x008001},
      {"LDA $10 from ROM: the data last", 0x008000, {0xA5, 0x10}, 0x77, 0x000010},
      {"INX from work RAM", 0x7E1000, {0xE8}, 0xE8, 0x7E1000},
  };
  for (const Case &c : cases) {
    load_code(0x008000, c.code);
    if (c.pc == 0x7E1000) {
      u32 i = 0x1000;
      for (u8 b : c.code) g_ram[i++] = b;
    }
    g_ram[0x10] = 0x77;
    g_cpu.mdr = 0;
    g_machine->cart->last_access = 0;
    ibr_set_deadline(g_cpu.master_cycles + 1); /* one instruction */
    EXPECT_EQ(ibr_run_scheduled(&g_cpu, c.pc), 1) << c.what;
    ibr_set_deadline(0);
    EXPECT_EQ(g_cpu.mdr, c.mdr) << c.what;
    EXPECT_EQ(g_machine->cart->last_access, c.last_access) << c.what;
  }
}

TEST(BridgeCycles, OwedApuCyclesGrowByEachInstruction) {
  load_code(0x008000, {0xEA, 0xEA});
  ibr_set_deadline(g_cpu.master_cycles + 1);
  ibr_run_scheduled(&g_cpu, 0x008000);
  ibr_set_deadline(0);
  // The level's end pays the debt: nothing stays owed after a level.
  EXPECT_EQ(g_apu_pending_cycles, 0u);
}

// The clock's followers over many steps: the beam keeps to the master clock across line
// ends, the HDMA dot and vblank, and the refresh takes 40 of every 1,404 master cycles
// (1,364 of the CPU's own, then the charge), whatever span the level runs.
TEST(BridgeClock, BeamAndRefreshFollowEveryStep) {
  const u64 spans[] = {1, 700, 1364, 1404 * 7 + 3, 357368, 2 * 357368 + 1001};
  for (u64 span : spans) {
    // INX; LDA $10; STA $12; BRA back: a write every pass keeps it from being quiescent.
    load_code(0x008000, {0xE8, 0xA5, 0x10, 0x85, 0x12, 0x80, 0xF9});
    SnesMachine *m = g_machine;
    snes_set_beam_hdma(m, 1);
    const u64 m0 = g_cpu.master_cycles;
    const u64 dot0 = (u64)m->vpos * SNES_DOTS_PER_LINE + m->hpos;
    ibr_set_deadline(m0 + span);
    EXPECT_EQ(ibr_run_scheduled(&g_cpu, 0x008000), 1) << span;
    ibr_set_deadline(0);
    const u64 elapsed = g_cpu.master_cycles - m0;
    EXPECT_GE(g_cpu.master_cycles, m0 + span) << span;
    EXPECT_EQ(m->clock_stamp, g_cpu.master_cycles) << span;
    const u64 dot = (dot0 + elapsed) % SNES_CYCLES_PER_FRAME;
    EXPECT_EQ(m->vpos, dot / SNES_DOTS_PER_LINE) << span;
    EXPECT_EQ(m->hpos, dot % SNES_DOTS_PER_LINE) << span;
    EXPECT_EQ(m->in_vblank, m->vpos >= SNES_VBLANK_LINE) << span;
    u64 rem = 0, last = 0;
    snes_refresh_get_state(&rem, &last);
    EXPECT_EQ(last, g_cpu.master_cycles) << span;
    EXPECT_EQ(rem, elapsed % 1404) << span;
  }
}

// A beam and refresh record put in place between levels, as a state load puts them, are
// where the next level's steps go on from: nothing of the previous level's run carries over.
TEST(BridgeClock, LevelsGoOnFromTheBeamAndRefreshTheyFind) {
  load_code(0x008000, {0xE8, 0xA5, 0x10, 0x85, 0x12, 0x80, 0xF9});
  SnesMachine *m = g_machine;
  ibr_set_deadline(g_cpu.master_cycles + 500);
  EXPECT_EQ(ibr_run_scheduled(&g_cpu, 0x008000), 1);
  const struct {
    u16 vpos, hpos;
    i32 remainder; /* -1: the refresh record goes on as the last level left it */
  } places[] = {{100, 20, -1}, {100, 20, 700}, {224, 1300, 1300}, {10, 1000, 0}};
  for (const auto &p : places) {
    m->vpos = p.vpos;
    m->hpos = p.hpos;
    m->in_vblank = p.vpos >= SNES_VBLANK_LINE;
    m->clock_stamp = g_cpu.master_cycles;
    u64 rem0 = 0, last0 = 0;
    snes_refresh_get_state(&rem0, &last0);
    ASSERT_EQ(last0, g_cpu.master_cycles);
    if (p.remainder >= 0) snes_refresh_set_state(rem0 = (u64)p.remainder, g_cpu.master_cycles);
    const u64 m0 = g_cpu.master_cycles;
    ibr_set_deadline(m0 + 300);
    EXPECT_EQ(ibr_run_scheduled(&g_cpu, ibr_resume_pc()), 1) << p.vpos;
    const u64 elapsed = g_cpu.master_cycles - m0;
    const u64 dot = ((u64)p.vpos * SNES_DOTS_PER_LINE + p.hpos + elapsed) % SNES_CYCLES_PER_FRAME;
    EXPECT_EQ(m->vpos, dot / SNES_DOTS_PER_LINE) << p.vpos;
    EXPECT_EQ(m->hpos, dot % SNES_DOTS_PER_LINE) << p.vpos;
    u64 rem = 0;
    snes_refresh_get_state(&rem, nullptr);
    const u64 charged = (rem0 + elapsed) / 1404; /* lines charged on the way */
    EXPECT_EQ(rem, rem0 + elapsed - 1404 * charged) << p.vpos;
  }
  ibr_set_deadline(0);
}

// A timer IRQ the guest enables while the beam runs on fires at its own dot: the write
// ends any stretch of quiet beam moves taken before it. The level stops at the first
// instruction boundary after the dot, with the beam standing one dot past it.
TEST(BridgeClock, TimerIrqSetByTheGuestFiresAtItsDot) {
  struct Case {
    const char *what;
    u8 nmitimen_before; /* $4200 before the level */
    u8 htime;           /* written to $4207 by the guest */
  } cases[] = {
      {"H-IRQ enabled by the guest", 0x00, 0x60},
      {"H-IRQ enabled before, its dot moved by the guest", 0x10, 0x70},
  };
  for (const Case &c : cases) {
    // LDA #htime; STA $4207; STZ $4208; LDA #$10; STA $4200; CLI; loop: INX; STA $12; BRA loop
    load_code(0x008000, {0xA9, c.htime, 0x8D, 0x07, 0x42, 0x9C, 0x08, 0x42, 0xA9, 0x10, 0x8D, 0x00, 0x42, 0x58,
                         0xE8, 0x85, 0x12, 0x80, 0xFB});
    SnesMachine *m = g_machine;
    m->htime = 0x1FF; /* never on a line until the guest writes it */
    snes_write_reg(m, 0x4200, c.nmitimen_before);
    const u64 to_line = snes_cycles_to_line(m, (m->vpos + 2u) % SNES_LINES_PER_FRAME);
    g_cpu.master_cycles += to_line;
    snes_catch_up(m, g_cpu.master_cycles);
    snes_refresh_set_state(0, g_cpu.master_cycles);
    const u16 line = m->vpos;
    const u32 passed0 = m->passed_irq_count, irqs0 = m->irq_count;
    ibr_set_deadline(g_cpu.master_cycles + 3 * SNES_DOTS_PER_LINE);
    EXPECT_EQ(ibr_run_scheduled(&g_cpu, 0x008000), 1) << c.what;
    ibr_set_deadline(0);
    EXPECT_STREQ(ibr_resume_reason_name(bridge_last_resume().reason), "irq_pending") << c.what;
    EXPECT_EQ(m->irq_count, irqs0 + 1) << c.what;
    EXPECT_EQ(m->passed_irq_count, passed0) << c.what;
    EXPECT_EQ(m->vpos, line) << c.what;
    EXPECT_EQ(m->hpos, 4u * c.htime + 1) << c.what;
    EXPECT_LT(g_cpu.master_cycles - m->clock_stamp, 30u) << c.what; /* one instruction past the dot */
    m->irq_flag = 0;
    snes_write_reg(m, 0x4200, 0);
  }
}

// ---- Step cap --------------------------------------------------------------------------

// Loops the quiescence test cannot end: a counter whose state recurs only after 65,536
// passes, and a read of an unchanged low work-RAM mirror byte (volatile, so every pass
// differs, but never a new value, so never progress).
TEST(BridgeStepCap, LoopWithoutProgressStopsAtTheCap) {
  struct Case {
    const char *what;
    std::initializer_list<u8> code;
    u32 pc_a, pc_b; /* the two PCs the loop can stop at */
  } cases[] = {
      {"INX; BRA", {0xC2, 0x10, 0xE8, 0x80, 0xFD}, 0x008002, 0x008003}, /* REP #$10; loop: INX; BRA */
      {"LDA $10; BRA", {0xA5, 0x10, 0x80, 0xFC}, 0x008000, 0x008002},
  };
  for (const Case &c : cases) {
    load_code(0x008000, c.code);
    u64 i0 = cpu_total_instructions();
    EXPECT_EQ(ibr_run_scheduled(&g_cpu, 0x008000), 0) << c.what;
    EXPECT_EQ(cpu_total_instructions() - i0, (u64)g_ibr_step_cap) << c.what;
    IbrResumeRecord r = bridge_last_resume();
    EXPECT_STREQ(ibr_resume_reason_name(r.reason), "step_cap") << c.what;
    EXPECT_TRUE(ibr_resume_pc() == c.pc_a || ibr_resume_pc() == c.pc_b) << c.what;
  }
}

TEST(BridgeStepCap, LoopThatWritesMemoryNeverHitsTheCap) {
  load_code(0x008000, {0xC2, 0x10, 0xE8, 0x86, 0x10, 0x80, 0xFB}); /* INX; STX $10; BRA */
  u64 i0 = cpu_total_instructions();
  const i32 cap = g_ibr_step_cap ? g_ibr_step_cap : ibr_parse_step_cap(platform_getenv("MORVEK_INTERP_STEP_CAP"));
  // A pass of 3 instructions costs 68 master cycles plus the refresh: about 24 a step, so
  // 30 a step leaves room for more steps than the cap.
  ibr_set_deadline(g_cpu.master_cycles + (u64)cap * 30);
  EXPECT_EQ(ibr_run_scheduled(&g_cpu, 0x008000), 1);
  ibr_set_deadline(0);
  EXPECT_GT(cpu_total_instructions() - i0, (u64)cap);
  EXPECT_STREQ(ibr_resume_reason_name(bridge_last_resume().reason), "deadline");
}

TEST(BridgeStepCap, CapTextParsing) {
  struct Case {
    const char *text;
    i32 cap;
  } cases[] = {{nullptr, 2000000}, {"10", 1000}, {"999", 1000}, {"1000", 1000},
               {"5000", 5000},     {"abc", 1000}, {"-7", 1000}};
  for (const Case &c : cases) EXPECT_EQ(ibr_parse_step_cap(c.text), c.cap) << (c.text ? c.text : "(unset)");
}

TEST(BridgeApu, FlushThresholdParsing) {
  struct Case {
    const char *text;
    i64 thresh;
  } cases[] = {{nullptr, 1024}, {"", 1024}, {"-5", 0}, {"0x800", 2048}, {"010", 8}, {"3000", 3000}};
  for (const Case &c : cases) EXPECT_EQ(ibr_parse_flush_threshold(c.text), c.thresh) << (c.text ? c.text : "(unset)");
}

TEST(BridgeTargets, TargetFileListsCalleesThatStayInterpreted) {
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s/bridge_targets.txt", MORVEK_TEST_OUT_DIR);
  FILE *f = fopen(path, "w");
  ASSERT_NE(f, nullptr);
  fputs("C08000\n  junk line\n0x7E1234 a comment\n\nFF123456\n00ABCD\n", f);
  fclose(f);
  EXPECT_EQ(ibr_load_target_file(path), 4u);
  struct Case {
    u32 target;
    bool listed;
  } cases[] = {{0xC08000, true}, {0x408000, false}, {0x7E1234, true}, {0x123456, true},
               {0x00ABCD, true}, {0x00ABCE, false}, {0x000000, false}};
  for (const Case &c : cases) EXPECT_EQ(ibr_target_listed(c.target), c.listed) << std::hex << c.target;
  EXPECT_EQ(ibr_load_target_file("/nonexistent/bridge_targets.txt"), 0u);
  EXPECT_FALSE(ibr_target_listed(0xC08000));
}

// ---- Plain levels ----------------------------------------------------------------------

TEST(BridgePlain, ReturnAboveEntryEndsTheLevelAndNestedReturnsDoNot) {
  // JSR $8010; INX; RTS  /  $8010: INY; RTS
  load_code(0x008000, {0x20, 0x10, 0x80, 0xE8, 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC8, 0x60});
  u16 s_enter = push_rts_frame(0x1234);
  i32 exit_pc = -1, out_pc = -1;
  EXPECT_EQ(run_plain(0x008000, s_enter, &exit_pc, &out_pc), 1);
  EXPECT_EQ(g_cpu.X, 1);
  EXPECT_EQ(g_cpu.Y, 1);
  EXPECT_EQ(exit_pc, 0x001234);
  EXPECT_EQ(out_pc, 0x008010); /* PB:PC after the level's first step */
  EXPECT_EQ(g_cpu.S, 0x1FF);
}

TEST(BridgePlain, StopListEndsBeforeThePcIgnoringBit23) {
  load_code(0x008000, {0xE8, 0xE8, 0xE8, 0xE8});
  const i32 stops[] = {0x123456, 0x808002};
  EXPECT_EQ(run_plain(0x008000, g_cpu.S, nullptr, nullptr, stops, 2), 1);
  EXPECT_EQ(g_cpu.X, 2);
}

TEST(BridgeLevels, NamesAreInternedPerPc) {
  const char *a = ibr_intern_level_name(0x008000);
  EXPECT_STREQ(a, "interp@$008000");
  EXPECT_EQ(ibr_intern_level_name(0x008000), a);
  EXPECT_STREQ(ibr_intern_level_name(0x808000), "interp@$808000");
  // High PCs make pc * 1615 overflow 31 bits: the probe must stay inside the table.
  EXPECT_STREQ(ibr_intern_level_name(0xFFFFFF), "interp@$FFFFFF");
  EXPECT_STREQ(ibr_intern_level_name(0xC0FFEE), "interp@$C0FFEE");
  EXPECT_EQ(ibr_current_level_name(), nullptr);
}

TEST(BridgeLevels, InstructionLengths) {
  struct Case {
    u8 op, m, x;
    u32 len;
  } cases[] = {
      {0xEA, 1, 1, 1}, {0x00, 1, 1, 2}, {0x02, 1, 1, 2}, {0x42, 1, 1, 2}, {0x44, 1, 1, 3},
      {0x54, 1, 1, 3}, {0x22, 1, 1, 4}, {0xAF, 1, 1, 4}, {0x5C, 1, 1, 4}, {0x20, 1, 1, 3},
      {0xFC, 1, 1, 3}, {0x62, 1, 1, 3}, {0x82, 1, 1, 3}, {0xF4, 1, 1, 3}, {0xD4, 1, 1, 2},
      {0xA9, 1, 0, 2}, {0xA9, 0, 1, 3}, {0x89, 0, 1, 3}, {0xE9, 0, 0, 3}, {0xA2, 0, 1, 2},
      {0xA2, 1, 0, 3}, {0xE0, 1, 0, 3}, {0xC2, 0, 0, 2}, {0xE2, 0, 0, 2}, {0x19, 1, 1, 3},
      {0xB9, 0, 0, 3}, {0x6B, 1, 1, 1}, {0x40, 1, 1, 1}, {0x80, 1, 1, 2}, {0xDC, 1, 1, 3},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ibr_insn_length(c.op, c.m, c.x), c.len) << std::hex << (int)c.op << " m" << (int)c.m << " x" << (int)c.x;
}

namespace {

std::vector<u8> *g_flat; /* 16 MiB of zeros for one instruction at a time */
u8 flat_read(void *, u32 addr) { return (*g_flat)[addr & 0xFFFFFFu]; }
void flat_write(void *, u32 addr, u8 v) { (*g_flat)[addr & 0xFFFFFFu] = v; }

}  // namespace

// The step takes the fall-through address from the interpreter's PC after every opcode
// that cannot transfer: each one, in every register width, with the flags clear and set,
// and at a bank's end, leaves the PC exactly its length further on within the bank. Each
// opcode listed as one that may transfer does move the PC elsewhere in one of these runs
// (operands $05, A = 1 so that a block move repeats, the stack and vectors zero).
TEST(BridgeLevels, EveryOpcodeThatCannotTransferEndsAtItsLength) {
  std::vector<u8> mem(1u << 24, 0);
  g_flat = &mem;
  struct Mode {
    u8 e, m, x;
  } modes[] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 1, 1}};
  int listed = 0;
  for (u32 op = 0; op < 256; op++) {
    const bool may = ibr_may_transfer((u8)op);
    listed += may;
    bool moved = false;
    for (const Mode &md : modes)
      for (u8 flags = 0; flags < 2; flags++)
        for (u32 pc : {0x123456u, 0x12FFFEu}) {
          std::fill(mem.begin() + 0x120000, mem.begin() + 0x130000, 0);
          mem[pc] = (u8)op;
          for (u32 k = 1; k < 4; k++) mem[(pc & 0xFF0000u) | ((pc + k) & 0xFFFFu)] = 0x05;
          Cpu65816 c{};
          c.read = flat_read;
          c.write = flat_write;
          c.PB = (u8)(pc >> 16);
          c.PC = (u16)pc;
          c.A = 1;
          c.S = md.e ? 0x01F0 : 0x1FF0;
          c.e = md.e;
          c.m = md.m;
          c.x = md.x;
          c.N = c.V = c.Z = c.C = flags;
          runOpcode(&c);
          const u32 want = (pc & 0xFF0000u) | ((pc + ibr_insn_length((u8)op, md.m, md.x)) & 0xFFFFu);
          const u32 got = (u32)c.PB << 16 | c.PC;
          moved = moved || got != want;
          if (!may) {
            EXPECT_EQ(got, want) << std::hex << "op " << op << " e" << (int)md.e << " m" << (int)md.m << " x"
                                 << (int)md.x << " flags " << (int)flags << " pc " << pc;
          }
        }
    if (may) {
      EXPECT_TRUE(moved) << std::hex << "op " << op << " never left its fall-through address";
    }
  }
  EXPECT_EQ(listed, 25);
  g_flat = nullptr;
}

// ---- Compiled bodies -------------------------------------------------------------------

struct BodyLog {
  int calls;
  u8 kind;
  u16 S;
  i32 active;
  u32 current_pc;
  i32 result;   /* what the body answers */
  i32 pop;      /* bytes the body pops (its own return) */
  i32 set_S;    /* >= 0: S the body leaves behind */
  i32 nested;   /* result of a nested level the body ran */
  CpuState seen;        /* the registers the body was handed */
  bool deadline_now;    /* the body sets the level's deadline to the clock it returns at */
};
BodyLog g_log;

i32 body_generic(CpuState *c) {
  g_log.calls++;
  g_log.kind = c->call_kind;
  g_log.S = c->S;
  g_log.seen = *c;
  g_log.active = g_ibr_active;
  g_log.current_pc = g_ibr_current_pc;
  c->S = (u16)(c->S + g_log.pop);
  if (g_log.set_S >= 0) c->S = (u16)g_log.set_S;
  if (g_log.deadline_now) ibr_set_deadline(c->master_cycles);
  return g_log.result;
}

CompiledEntry g_entries[] = {
    {0x009000, {body_generic, body_generic, body_generic, body_generic}, 2},
    {0x009100, {body_generic, body_generic, body_generic, body_generic}, 0},
    {0x7E2400, {body_generic, body_generic, body_generic, body_generic}, 1},
};
RamGuard g_guards[] = {{0x7E2400, 2, 0}};
const ProgramModule g_module = {"test-bridge", "", g_entries, 3, g_guards, 1, 0, {0}, "", ""};

void reset_log(i32 result, i32 pop) {
  memset(&g_log, 0, sizeof g_log);
  g_log.result = result;
  g_log.pop = pop;
  g_log.set_S = -1;
}

TEST(BridgeBounce, BodyReturningZeroContinuesAfterItsInlineBytes) {
  struct Case {
    const char *what;
    std::initializer_list<u8> call;
    u32 target_inline;
    u8 kind;
    i32 pop;
  } cases[] = {
      {"JSR, 2 inline bytes", {0x20, 0x00, 0x90, 0xDB, 0xDB}, 2, AOT_CALL_JSR, 2},
      {"JSL, 2 inline bytes", {0x22, 0x00, 0x90, 0x00, 0xDB, 0xDB}, 2, AOT_CALL_JSL, 3},
      {"JSR, no inline bytes", {0x20, 0x00, 0x91}, 0, AOT_CALL_JSR, 2},
      {"JSL through the $80 mirror", {0x22, 0x00, 0x91, 0x80}, 0, AOT_CALL_JSL, 3},
  };
  for (const Case &c : cases) {
    std::vector<u8> code(c.call);
    code.push_back(0xE8); /* INX: runs only when the continuation is right */
    code.push_back(0x60); /* RTS: leaves the plain level */
    CodePatch p = {0x008000, code.data(), (u32)code.size()};
    ASSERT_TRUE(bridge_load_cart(CART_LAYOUT_LOROM, &p, 1));
    bridge_cpu_native();
    ActiveModule active(&g_module);
    reset_log(0, c.pop);
    u16 s_enter = push_rts_frame(0x1234);
    i32 exit_pc = -1;
    EXPECT_EQ(run_plain(0x008000, s_enter, &exit_pc), 1) << c.what;
    EXPECT_EQ(g_log.calls, 1) << c.what;
    EXPECT_EQ(g_log.kind, c.kind) << c.what;
    EXPECT_EQ(g_log.S, (u16)(s_enter - c.pop)) << c.what; /* the call pushed its return */
    EXPECT_EQ(g_log.active, 0) << c.what;                 /* compiled code runs outside */
    EXPECT_EQ(g_log.current_pc, 0u) << c.what;
    EXPECT_EQ(g_cpu.X, 1) << c.what;
    EXPECT_EQ(exit_pc, 0x001234) << c.what;
  }
}

// A body is handed the registers the interpreted code left, whatever the level's mode;
// the stop PC's body too. After the body the interpreted code goes on with its registers.
TEST(BridgeBounce, BodiesAreHandedTheInterpretedRegisters) {
  // REP #$20; LDA #$1234; LDX #$05; LDY #$07; PEA $7F00; PLB; PLB; SEC; JSR $9100; INX; <RTS or JMP $9000>
  const std::vector<u8> head = {0xC2, 0x20, 0xA9, 0x34, 0x12, 0xA2, 0x05, 0xA0, 0x07, 0xF4, 0x00,
                                0x7F, 0xAB, 0xAB, 0x38, 0x20, 0x00, 0x91, 0xE8};
  struct Case {
    const char *what;
    i32 mode;   /* 0 plain, else the scheduler */
    bool stop;  /* a JMP to the stop PC $9000 ends the code, whose body records last */
    u16 X_seen; /* X the last body saw */
  } cases[] = {{"plain level, call", 0, false, 5}, {"scheduler level, call", IBR_MODE_SCHEDULER, false, 5},
               {"plain level, stop PC after the call", 0, true, 6}};
  for (const Case &c : cases) {
    std::vector<u8> code = head;
    if (c.stop) code.insert(code.end(), {0x4C, 0x00, 0x90});
    else code.insert(code.end(), {0xCB, 0x60}); /* WAI ends the scheduler level, RTS the plain one */
    bridge_load_code(CART_LAYOUT_LOROM, 0x008000, code);
    ActiveModule active(&g_module);
    reset_log(0, 2);
    const i32 stops[] = {0x009000};
    u16 s_enter = push_rts_frame(0x1234);
    const i32 r = ibr_enter(&g_cpu, 0x008000, s_enter, nullptr, nullptr, c.mode, 0, 0, 0, c.stop ? stops : nullptr,
                            c.stop ? 1 : 0, 0);
    EXPECT_EQ(r, 1) << c.what;
    EXPECT_EQ(g_log.calls, c.stop ? 2 : 1) << c.what;
    EXPECT_EQ(g_log.seen.A, 0x1234) << c.what;
    EXPECT_EQ(g_log.seen.X, c.X_seen) << c.what;
    EXPECT_EQ(g_log.seen.Y, 7) << c.what;
    EXPECT_EQ(g_log.seen.DB, 0x7F) << c.what;
    EXPECT_EQ(g_log.seen.m, 0) << c.what;
    EXPECT_EQ(g_log.seen.x, 1) << c.what;
    EXPECT_EQ(g_log.seen.C, 1) << c.what;
    EXPECT_EQ(g_log.seen.N, 0) << c.what;
    EXPECT_EQ(g_log.seen.P, 0x11 | 0x04) << c.what; /* x, I, C */
    EXPECT_EQ(g_cpu.X, 6) << c.what;
    EXPECT_EQ(g_cpu.A, 0x1234) << c.what;
  }
}

// A deadline a compiled body sets holds for the level that called it: the level stops at
// its next instruction boundary.
TEST(BridgeBounce, DeadlineSetByABodyStopsTheCallingLevel) {
  load_code(0x008000, {0x20, 0x00, 0x91, 0xE8, 0xE8, 0x80, 0xFC}); /* JSR $9100; loop: INX; INX; BRA loop */
  ActiveModule active(&g_module);
  reset_log(0, 2);
  g_log.deadline_now = true;
  ibr_set_deadline(g_cpu.master_cycles + 100000);
  EXPECT_EQ(ibr_run_scheduled(&g_cpu, 0x008000), 1);
  ibr_set_deadline(0);
  EXPECT_EQ(g_log.calls, 1);
  EXPECT_STREQ(ibr_resume_reason_name(bridge_last_resume().reason), "deadline");
  EXPECT_EQ(ibr_resume_pc(), 0x008003u);
  EXPECT_EQ(g_cpu.X, 0);
}

// A stop PC with a compiled body: the level stores the registers, then enters the body
// there with call kind 0 and ends with 1 whatever the body answers.
TEST(BridgeBounce, StopPcWithABodyEntersIt) {
  load_code(0x008000, {0xE8, 0x4C, 0x00, 0x90}); /* INX; JMP $9000 */
  ActiveModule active(&g_module);
  reset_log(7, 0);
  const i32 stops[] = {0x009000};
  EXPECT_EQ(run_plain(0x008000, g_cpu.S, nullptr, nullptr, stops, 1), 1);
  EXPECT_EQ(g_log.calls, 1);
  EXPECT_EQ(g_log.kind, 0);
  EXPECT_EQ(g_cpu.X, 1);
}

TEST(BridgeBounce, ContinuationAfterABankEndWrapsWithinTheBank) {
  // JSR $2400 at $7E:FFFC with one inline byte: the chip's return (pushed $FFFE, RTS adds
  // one, offset wraps) lands on $7E:0000, never on $7F:0000.
  ASSERT_TRUE(bridge_load_cart(CART_LAYOUT_LOROM, nullptr, 0));
  bridge_cpu_native();
  put_wram(0x0FFFC, {0x20, 0x00, 0x24, 0xDB});
  put_wram(0x00000, {0xC8, 0x60}); /* $7E:0000: INY; RTS */
  put_wram(0x10000, {0x88, 0x60}); /* $7F:0000: DEY; RTS */
  put_wram(0x02400, {0x60, 0x60});
  g_guards[0].fnv = aot_fnv1a(&g_ram[0x2400], 2);
  ActiveModule active(&g_module);
  reset_log(0, 2);
  u16 s_enter = push_rts_frame(0x1234);
  i32 exit_pc = -1;
  EXPECT_EQ(run_plain(0x7EFFFC, s_enter, &exit_pc), 1);
  EXPECT_EQ(g_log.calls, 1);
  EXPECT_EQ(g_cpu.Y, 1);
  EXPECT_EQ(exit_pc, 0x7E1234); /* the final RTS stays in the bank it ran in */
}

TEST(BridgeBounce, GuardRefusalKeepsTheCalleeInterpreted) {
  ASSERT_TRUE(bridge_load_cart(CART_LAYOUT_LOROM, nullptr, 0));
  bridge_cpu_native();
  put_wram(0x01000, {0x20, 0x00, 0x24, 0xE8, 0x60}); /* $7E:1000: JSR $2400; INX; RTS */
  put_wram(0x02400, {0xC8, 0x60});                   /* $7E:2400: INY; RTS */
  g_guards[0].fnv = aot_fnv1a(&g_ram[0x2400], 2) ^ 1; /* stale snapshot */
  ActiveModule active(&g_module);
  reset_log(0, 2);
  u16 s_enter = push_rts_frame(0x1234);
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_plain(0x7E1000, s_enter), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_log.calls, 0);
  EXPECT_EQ(g_cpu.Y, 1); /* the interpreter ran the routine */
  EXPECT_EQ(g_cpu.X, 1);
}

TEST(BridgeBounce, NonLocalExitsByMode) {
  // $8000: JSL $009100; INX; WAI (ends yield and scheduler levels); RTS
  struct Case {
    const char *what;
    i32 mode;
    i32 result;
    bool above_entry; /* the body leaves S above the level's entry S */
    i32 want_ret;
    u16 want_x;
  } cases[] = {
      {"plain, 1 with the stack back in place: as 0", 0, 1, false, 1, 1},
      {"plain, 1 above the entry: passed outward", 0, 1, true, 1, 0},
      {"plain depth 1, other result: 1", 0, 5, false, 1, 0},
      {"yield, 1: as 0", 0x00F000, 1, true, 1, 1},
      {"yield, other result: contained bail", 0x00F000, 5, false, 0, 0},
      {"scheduler, other result: contained bail", IBR_MODE_SCHEDULER, 5, false, 0, 0},
  };
  for (const Case &c : cases) {
    load_code(0x008000, {0x22, 0x00, 0x91, 0x00, 0xE8, 0xCB, 0x60});
    ActiveModule active(&g_module);
    reset_log(c.result, 3);
    u16 s_enter = push_rts_frame(0x1234);
    if (c.above_entry) g_log.set_S = s_enter + 2;
    testing::internal::CaptureStderr();
    i32 r = ibr_enter(&g_cpu, 0x008000, s_enter, nullptr, nullptr, c.mode, 0x0010, 0xFF, 0, nullptr, 0, 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, c.want_ret) << c.what;
    EXPECT_EQ(g_cpu.X, c.want_x) << c.what;
    bool bail = c.want_ret == 0;
    EXPECT_EQ(err.find("contained bail") != std::string::npos, bail) << c.what << ": " << err;
    EXPECT_EQ(g_ibr_sched_levels, 0);
    EXPECT_EQ(g_ibr_depth, 0);
    ibr_take_yield();
  }
}

// A body that runs a guest function in a nested plain level and answers its result.
i32 g_nested_entry;
i32 body_nested(CpuState *c) {
  g_log.calls++;
  g_log.nested = ibr_enter(c, (u32)g_nested_entry, c->S, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 0);
  return g_log.nested;
}
i32 body_exit5(CpuState *) { return 5; }

CompiledEntry g_nest_entries[] = {
    {0x009000, {body_nested, body_nested, body_nested, body_nested}, 0},
    {0x009100, {body_exit5, body_exit5, body_exit5, body_exit5}, 0},
};
const ProgramModule g_nest_module = {"test-nest", "", g_nest_entries, 2, nullptr, 0, 0, {0}, "", ""};

TEST(BridgeBounce, NestedPlainLevelPassesTheBodyResultPlusTwo) {
  // $8000: JSL $009000 (nested level at $A000: JSL $009100, which exits with 5)
  std::vector<u8> code(0x2010, 0xDB);
  const u8 outer[] = {0x22, 0x00, 0x90, 0x00, 0xE8, 0x60};
  const u8 inner[] = {0x22, 0x00, 0x91, 0x00, 0xC8, 0x60};
  memcpy(&code[0], outer, sizeof outer);
  memcpy(&code[0x2000], inner, sizeof inner);
  CodePatch p = {0x008000, code.data(), (u32)code.size()};
  ASSERT_TRUE(bridge_load_cart(CART_LAYOUT_LOROM, &p, 1));
  bridge_cpu_native();
  ActiveModule active(&g_nest_module);
  reset_log(0, 0);
  g_nested_entry = 0x00A000;
  u16 s_enter = push_rts_frame(0x1234);
  EXPECT_EQ(run_plain(0x008000, s_enter), 1);
  EXPECT_EQ(g_log.nested, 7); /* 5 + 2 from the level at depth 2 */
  EXPECT_EQ(g_cpu.Y, 0);      /* the nested level stopped at the exit */
  EXPECT_EQ(g_ibr_depth, 0);
}

// Yield protocol: an outer yield level waits at $B000 for $0010 to become 0; a compiled
// body runs a guest function in a nested plain level that clears the flag and reaches the
// yield PC: the nested level arms an unwind, the body answers 1, and the outer level
// consumes the unwind and resumes the guest code at $B000, where the flag test ends it.
void load_handoff(void) {
  std::vector<u8> code(0x4010, 0xDB);
  const u8 outer[] = {0x22, 0x00, 0x90, 0x00};       /* $8000: JSL $009000 */
  const u8 wait[] = {0xAD, 0x10, 0x00, 0xD0, 0xFB};  /* $B000: LDA $0010; BNE $B000 */
  const u8 inner[] = {0x9C, 0x10, 0x00, 0x4C, 0x00, 0xB0}; /* $C000: STZ $0010; JMP $B000 */
  memcpy(&code[0], outer, sizeof outer);
  memcpy(&code[0x3000], wait, sizeof wait);
  memcpy(&code[0x4000], inner, sizeof inner);
  CodePatch p = {0x008000, code.data(), (u32)code.size()};
  ASSERT_TRUE(bridge_load_cart(CART_LAYOUT_LOROM, &p, 1));
  bridge_cpu_native();
  g_ram[0x0010] = 1;
  reset_log(0, 0);
  g_nested_entry = 0x00C000;
}

i32 run_handoff(void) {
  return ibr_enter(&g_cpu, 0x008000, g_cpu.S, nullptr, nullptr, 0x00B000, 0x0010, 0x00, 0, nullptr, 0, 0);
}

TEST(BridgeUnwind, NestedHandOffUnwindsToTheOwningLevel) {
  load_handoff();
  ActiveModule active(&g_nest_module);
  u64 n0 = ibr_resume_log_count();
  i32 r = run_handoff();
  EXPECT_EQ(r, 1);
  EXPECT_EQ(g_log.nested, 1);
  EXPECT_EQ(g_ram[0x0010], 0);
  EXPECT_EQ(g_ibr_unwind_armed, 0);
  EXPECT_EQ(ibr_resume_pc(), 0x00B000u);
  struct Want {
    u8 reason, action;
    u32 to;
  } want[] = {{IBR_R_NESTED_HANDOFF, IBR_A_UNWIND_ARM, 0x00B000},
              {IBR_R_YIELD_UNWIND, IBR_A_UNWIND_CONSUME, 0x00B000},
              {IBR_R_YIELD_FLAG, IBR_A_SET, 0x00B000}};
  ASSERT_EQ(ibr_resume_log_count() - n0, 3u);
  for (u32 i = 0; i < 3; i++) {
    IbrResumeRecord rec;
    ASSERT_TRUE(ibr_resume_log_get(n0 + i, &rec));
    EXPECT_EQ(rec.reason, want[i].reason) << i;
    EXPECT_EQ(rec.action, want[i].action) << i;
    EXPECT_EQ(rec.to_pc, want[i].to) << i;
  }
  EXPECT_EQ(g_ibr_depth, 0);
  EXPECT_EQ(g_ibr_sched_levels, 0);
  EXPECT_EQ(g_ibr_yield_pc, 0);
}

// Watched levels print their entry, their calls (bounced or interpreted), their returns,
// the hand-off they arm and the unwind they consume; "[yield_stack]" adds the consumed
// unwind from frame 5,390 on while MORVEK_YIELD_STACK_DIAG is set.
TEST(BridgeWatch, WatchedLevelsPrintCallsReturnsAndUnwinds) {
  struct Frame {
    u32 saved = g_frame_counter;
    ~Frame() { g_frame_counter = saved; }
  } frame;
  struct Case {
    const char *watch, *stack_diag;
    u32 frame;
    std::vector<std::string> want; /* every line, in order */
  } cases[] = {
      {"0-FFFFFF", nullptr, 5390,
       {"[ibr] ENTER frame=5390 pc=$008000 s_exit=$01FF cpu->S=$01FF",
        "[ibr] ENTER frame=5390 pc=$00C000 s_exit=$01FC cpu->S=$01FC",
        "[ibr] nested yield hand-off -> $00B000 sp=$01FC flag=$00 owner_depth=1",
        "[ibr] call op=$22 pc=$008000 -> $009000 sp_pre=$01FC aot_ret=1 sp_post=$01FC",
        "[ibr] yield-unwind -> $00B000 sp=$01FC yield_pc=$00B000 sched=1 depth=1"}},
      {"C000-C000", "1", 5390,
       {"[ibr] ENTER frame=5390 pc=$00C000 s_exit=$01FC cpu->S=$01FC",
        "[ibr] nested yield hand-off -> $00B000 sp=$01FC flag=$00 owner_depth=1",
        "[yield_stack] frame=5390 bounce=$009000 sp_pre=$01FF sp_unwind=$01FC resume=$00B000"}},
      {nullptr, "1", 5389, {}},
  };
  for (const Case &c : cases) {
    bridge_set_switch("MORVEK_IBRWATCH", c.watch);
    platform_setenv("MORVEK_YIELD_STACK_DIAG", c.stack_diag); /* read at each use */
    load_handoff();
    g_frame_counter = c.frame; /* after the load, which starts the count again */
    ActiveModule active(&g_nest_module);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_handoff(), 1);
    std::string err = testing::internal::GetCapturedStderr();
    std::string want;
    for (const std::string &l : c.want) want += l + "\n";
    EXPECT_EQ(err, want) << (c.watch ? c.watch : "no watch");
  }
  platform_setenv("MORVEK_YIELD_STACK_DIAG", nullptr);

  // A plain level: JSR $8010 is interpreted (no body), its RTS stays inside the level,
  // the RTS at $8003 leaves it.
  static const u8 caller[] = {0x20, 0x10, 0x80, 0x60}, callee[] = {0x60};
  const CodePatch p[] = {{0x008000, caller, sizeof caller}, {0x008010, callee, sizeof callee}};
  ASSERT_TRUE(bridge_load_cart(CART_LAYOUT_LOROM, p, 2));
  bridge_cpu_native();
  g_frame_counter = 5389;
  bridge_set_switch("MORVEK_IBRWATCH", "8000-8000");
  const u16 s_enter = push_rts_frame(0x1234);
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_plain(0x008000, s_enter), 1);
  std::string err = testing::internal::GetCapturedStderr();
  bridge_set_switch("MORVEK_IBRWATCH", nullptr);
  EXPECT_EQ(err,
            "[ibr] ENTER frame=5389 pc=$008000 s_exit=$01FD cpu->S=$01FD\n"
            "[ibr] call op=$20 pc=$008000 -> $008010 (interp into target) sp=$01FB\n"
            "[ibr] ret  op=$60 pc=$008010 sp=$01FD (s_enter=$01FD exit=0)\n"
            "[ibr] ret  op=$60 pc=$008003 sp=$01FF (s_enter=$01FD exit=1)\n");
}

i32 body_arm_foreign_unwind(CpuState *) {
  g_ibr_unwind_armed = 1;
  g_ibr_unwind_owner = 5; /* a level that is not there */
  g_ibr_unwind_pc = 0x123456;
  return 1;
}
CompiledEntry g_stale_entries[] = {
    {0x009000, {body_arm_foreign_unwind, body_arm_foreign_unwind, body_arm_foreign_unwind, body_arm_foreign_unwind}, 0},
};
const ProgramModule g_stale_module = {"test-stale", "", g_stale_entries, 1, nullptr, 0, 0, {0}, "", ""};

TEST(BridgeUnwind, UnownedUnwindPassesOutAndIsClearedAtSchedulerExit) {
  load_code(0x008000, {0x22, 0x00, 0x90, 0x00, 0xE8});
  ActiveModule active(&g_stale_module);
  testing::internal::CaptureStderr();
  ibr_set_deadline(g_cpu.master_cycles + 100000);
  EXPECT_EQ(ibr_run_scheduled(&g_cpu, 0x008000), 1);
  ibr_set_deadline(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$123456)\n");
  EXPECT_EQ(g_ibr_unwind_armed, 0);
  EXPECT_EQ(g_cpu.X, 0);
}

TEST(BridgeUnwind, YieldAtSetsTheResumePcOrArmsAnUnwind) {
  ASSERT_TRUE(bridge_load_cart(CART_LAYOUT_LOROM, nullptr, 0));
  bridge_cpu_native();
  Cpu65816 in;
  memset(&in, 0, sizeof in);
  in.S = 0x1F0;
  in.X = 0x42;
  in.m = in.x = 1;
  // Scheduler or yield mode: the resume PC moves, nothing is armed.
  g_ibr_resume_pc = 0x008000;
  EXPECT_EQ(ibr_yield_at(&g_cpu, &in, 0x00C123, IBR_MODE_SCHEDULER, IBR_R_STABLE_POLL), 1);
  EXPECT_EQ(ibr_resume_pc(), 0x00C123u);
  IbrResumeRecord r = bridge_last_resume();
  EXPECT_EQ(r.reason, IBR_R_STABLE_POLL);
  EXPECT_EQ(r.action, IBR_A_SET);
  EXPECT_EQ(r.from_pc, 0x008000u);
  EXPECT_EQ(g_ibr_unwind_armed, 0);
  EXPECT_EQ(g_cpu.X, 0x42); /* the registers were stored */
  EXPECT_EQ(g_cpu.S, 0x1F0);
  // Plain mode: an unwind toward the level below is armed; the resume PC stays.
  g_ibr_depth = 3; /* as if two levels and this one were active */
  EXPECT_EQ(ibr_yield_at(&g_cpu, &in, 0x00D000, 0, IBR_R_JOYPAD_WAIT), 1);
  EXPECT_EQ(g_ibr_unwind_armed, 1);
  EXPECT_EQ(g_ibr_unwind_pc, 0x00D000u);
  EXPECT_EQ(g_ibr_unwind_owner, 2);
  EXPECT_EQ(ibr_resume_pc(), 0x00C123u);
  r = bridge_last_resume();
  EXPECT_EQ(r.reason, IBR_R_JOYPAD_WAIT);
  EXPECT_EQ(r.action, IBR_A_UNWIND_ARM);
  EXPECT_EQ(r.to_pc, 0x00D000u);
  g_ibr_depth = 0;
  g_ibr_unwind_armed = 0;
  g_ibr_unwind_owner = 0;
}

// A yield level at its yield PC: the awaited flag ends it at once with a resume record;
// its own wait loop (LDA flag; BNE back) ends it after more than 16 steps without one,
// with DB and M set so the loop's LDA reads the flag byte. The poll gate, which would
// yield at the loop first, is off here.
TEST(BridgeYield, FlagTestAndOwnWaitLoop) {
  platform_setenv("MORVEK_NO_POLLGATE", "1");
  env_switch_reset_all();
  struct Case {
    const char *what;
    u8 flag;
    u64 insns;      /* instructions executed */
    bool resume;    /* a "yield_flag" resume record at the yield PC */
  } cases[] = {
      {"flag already at the awaited value", 0x00, 0, true},
      {"flag not there: the loop ends the level", 0x01, 18, false},
  };
  for (const Case &c : cases) {
    load_code(0x008000, {0xAD, 0x10, 0x00, 0xD0, 0xFB}); /* LDA $0010; BNE $8000 */
    g_ram[0x0010] = c.flag;
    g_cpu.DB = 0x7E;
    g_cpu.m = 0;
    g_ibr_resume_pc = 0x00ABCD;
    u64 n0 = ibr_resume_log_count(), i0 = cpu_total_instructions();
    EXPECT_EQ(ibr_enter(&g_cpu, 0x008000, g_cpu.S, nullptr, nullptr, 0x008000, 0x0010, 0x00, 0, nullptr, 0, 0), 1)
        << c.what;
    EXPECT_EQ(cpu_total_instructions() - i0, c.insns) << c.what;
    EXPECT_EQ(ibr_resume_log_count() - n0, c.resume ? 1u : 0u) << c.what;
    EXPECT_EQ(ibr_resume_pc(), c.resume ? 0x008000u : 0x00ABCDu) << c.what;
    if (c.resume) {
      EXPECT_STREQ(ibr_resume_reason_name(bridge_last_resume().reason), "yield_flag") << c.what;
    } else {
      EXPECT_EQ(g_cpu.DB, 0x00) << c.what;
      EXPECT_EQ(g_cpu.m, 1) << c.what;
    }
    EXPECT_EQ(g_ibr_sched_levels, 0) << c.what;
    EXPECT_EQ(g_ibr_yield_pc, 0) << c.what;
  }
  platform_setenv("MORVEK_NO_POLLGATE", nullptr);
  env_switch_reset_all();
}

// An interrupt level stopped at the step cap makes the PC where it stood the resume PC
// (the handler goes on from there with its own registers, its RTI frame still on the
// stack); every capped level prints its "[diag]" line once for a PC, not again when the
// next one stops at the same PC.
TEST(BridgeStepCap, InterruptLevelResumesWhereItStoppedAndDiagnosesAPcOnce) {
  load_code(0x008000, {0x80, 0xFE}); /* BRA to itself */
  const i32 saved_cap = g_ibr_step_cap;
  g_ibr_step_cap = 1000;
  g_ibr_work.last_diag_pc = 0;
  g_ibr_resume_pc = 0x00ABCD;
  u64 n0 = ibr_resume_log_count();
  testing::internal::CaptureStderr();
  EXPECT_EQ(ibr_run_interrupt(&g_cpu, 0x008000), 0);
  EXPECT_EQ(ibr_run_interrupt(&g_cpu, 0x008000), 0);
  std::string err = testing::internal::GetCapturedStderr();
  g_ibr_step_cap = saved_cap;
  EXPECT_EQ(ibr_resume_pc(), 0x008000u);
  EXPECT_EQ(ibr_resume_log_count(), n0 + 2);
  EXPECT_STREQ(ibr_resume_reason_name(bridge_last_resume().reason), "step_cap");
  const size_t first = err.find("[diag] PC=$008000 op=$80 ");
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find("[diag]", first + 1), std::string::npos) << err;
}

// ---- Stop requests ---------------------------------------------------------------------

int s_polls, s_yes_at;
bool poll_counting(void) { return ++s_polls >= s_yes_at; }

// The host's stop question is asked every IBR_STOP_POLL_STEPS steps of a level without
// progress, at the check of its step count; a yes ends the level where it stands (resume
// reason "external") and holds until the question is installed again. A level shorter
// than one poll period, or one whose count keeps restarting on progress, is not asked.
TEST(BridgeStop, QuestionIsAskedEveryPollPeriodAndAYesEndsTheLevel) {
  const i32 saved_cap = g_ibr_step_cap;
  struct Case {
    const char *what;
    bool interrupt;
    std::initializer_list<u8> code;
    i32 cap;
    int yes_at;
    i32 result;
    u64 steps;      /* instructions run */
    int polls;      /* questions asked */
    bool stop;      /* the stop holds afterwards */
    u32 pc_a, pc_b; /* the two PCs the loop can stop at */
  } cases[] = {
      {"handler loop, yes at the 3rd question", true, {0x80, 0xFE}, 2000000000, 3, 0, 3ull * IBR_STOP_POLL_STEPS, 3,
       true, 0x008000, 0x008000},
      {"handler loop, the cap before the first question", true, {0x80, 0xFE}, 1000, 1, 0, 1000, 0, false, 0x008000,
       0x008000},
      /* REP #$10; loop: INX; BRA: a count the quiescence test cannot end */
      {"scheduler loop, yes at once", false, {0xC2, 0x10, 0xE8, 0x80, 0xFD}, 2000000000, 1, 0, IBR_STOP_POLL_STEPS,
       1, true, 0x008002, 0x008003},
  };
  for (const Case &c : cases) {
    load_code(0x008000, c.code);
    g_ibr_step_cap = c.cap;
    s_polls = 0;
    s_yes_at = c.yes_at;
    ibr_set_stop_poll(poll_counting);
    g_ibr_resume_pc = 0x00ABCD;
    const u64 i0 = cpu_total_instructions();
    testing::internal::CaptureStderr();
    ibr_set_deadline(c.interrupt ? 0 : ~0ull);
    const i32 r = c.interrupt ? ibr_run_interrupt(&g_cpu, 0x008000) : ibr_run_scheduled(&g_cpu, 0x008000);
    ibr_set_deadline(0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, c.result) << c.what;
    EXPECT_EQ(cpu_total_instructions() - i0, c.steps) << c.what;
    EXPECT_EQ(s_polls, c.polls) << c.what;
    EXPECT_EQ(ibr_stop_requested(), c.stop) << c.what;
    EXPECT_TRUE(ibr_resume_pc() == c.pc_a || ibr_resume_pc() == c.pc_b) << c.what;
    EXPECT_STREQ(ibr_resume_reason_name(bridge_last_resume().reason), c.stop ? "external" : "step_cap") << c.what;
    ibr_set_stop_poll(nullptr);
    EXPECT_FALSE(ibr_stop_requested()) << c.what << ": installing the question again forgets the stop";
  }
  g_ibr_step_cap = saved_cap;
}

TEST(BridgeStop, LevelWithProgressIsNotAsked) {
  const i32 saved_cap = g_ibr_step_cap;
  g_ibr_step_cap = 2000000000;
  load_code(0x008000, {0xC2, 0x10, 0xE8, 0x86, 0x10, 0x80, 0xFB}); /* INX; STX $10; BRA */
  s_polls = 0;
  s_yes_at = 1;
  ibr_set_stop_poll(poll_counting);
  ibr_set_deadline(g_cpu.master_cycles + 60ull * IBR_STOP_POLL_STEPS); /* several poll periods of steps */
  EXPECT_EQ(ibr_run_scheduled(&g_cpu, 0x008000), 1);
  ibr_set_deadline(0);
  EXPECT_EQ(s_polls, 0);
  EXPECT_STREQ(ibr_resume_reason_name(bridge_last_resume().reason), "deadline");
  ibr_set_stop_poll(nullptr);
  g_ibr_step_cap = saved_cap;
}

// ---- Bus callbacks ---------------------------------------------------------------------

TEST(BridgeBus, WordCallbacksOnlyInTheSystemIoWindow) {
  ASSERT_TRUE(bridge_load_cart(CART_LAYOUT_LOROM, nullptr, 0));
  bridge_cpu_native();
  struct Case {
    u32 lo, hi;
    bool taken;
  } cases[] = {
      {0x002000, 0x002001, true},  {0x005FFE, 0x005FFF, true},  {0x804214, 0x804215, true},
      {0x005FFF, 0x006000, false}, {0x001FFF, 0x002000, false}, {0x402140, 0x402141, false},
      {0x7E2140, 0x7E2141, false}, {0x002140, 0x002142, false}, {0x008000, 0x008001, false},
  };
  for (const Case &c : cases) {
    u16 v = 0;
    EXPECT_EQ(ibr_bus_read16(&g_cpu, c.lo, c.hi, &v), c.taken) << std::hex << c.lo;
    EXPECT_EQ(ibr_bus_write16(&g_cpu, c.lo, c.hi, 0, 0), c.taken) << std::hex << c.lo;
  }
  // Read-modify-write write-backs always go back to the core.
  EXPECT_FALSE(ibr_bus_write16(&g_cpu, 0x002140, 0x002141, 0x1234, 1));
}

TEST(BridgeBus, ApuPortReadsPayTheApuFirst) {
  ASSERT_TRUE(bridge_load_cart(CART_LAYOUT_LOROM, nullptr, 0));
  bridge_cpu_native();
  struct Case {
    u32 addr;
    bool word;
    bool flushes;
  } cases[] = {
      {0x002140, true, true},  {0x002140, false, true}, {0x80217F, false, true},
      {0x002100, false, false}, {0x004214, true, false}, {0x402140, false, false},
  };
  for (const Case &c : cases) {
    g_apu_pending_cycles = 500; /* below the threshold: only a port access pays it */
    if (c.word) {
      u16 v;
      ibr_bus_read16(&g_cpu, c.addr, c.addr + 1, &v);
    } else {
      ibr_bus_read8(&g_cpu, c.addr);
    }
    EXPECT_EQ(g_apu_pending_cycles, c.flushes ? 0u : 500u) << std::hex << c.addr;
  }
  g_apu_pending_cycles = 0;
}

std::vector<u16> g_port_writes;
u32 g_port_write_pc;
i32 record_port_write(u16 address, u8) {
  g_port_writes.push_back(address);
  g_port_write_pc = g_ibr_current_pc;
  return 0;
}

TEST(BridgeBus, SixteenBitPortWritesOrder) {
  struct Case {
    const char *what;
    std::initializer_list<u8> code; /* after REP #$20 */
    u64 generations;
  } cases[] = {
      {"INC $2140 (read-modify-write, two byte writes)", {0xEE, 0x40, 0x21}, 2},
      {"STA $2140 (one word write)", {0x8D, 0x40, 0x21}, 1},
  };
  for (const Case &c : cases) {
    std::vector<u8> code = {0xC2, 0x20};
    code.insert(code.end(), c.code);
    CodePatch p = {0x008000, code.data(), (u32)code.size()};
    ASSERT_TRUE(bridge_load_cart(CART_LAYOUT_LOROM, &p, 1));
    bridge_cpu_native();
    g_port_writes.clear();
    int slot = g_apu_port_write_filter_count;
    ASSERT_LT(slot, APU_PORT_FILTER_MAX);
    g_apu_port_write_filters[slot] = record_port_write;
    g_apu_port_write_filter_count = slot + 1;
    const i32 stop[] = {0x008005};
    u64 g0 = g_ibr_write_generation;
    EXPECT_EQ(run_plain(0x008000, g_cpu.S, nullptr, nullptr, stop, 1), 1) << c.what;
    g_apu_port_write_filter_count = slot;
    EXPECT_EQ(g_port_writes, (std::vector<u16>{0x2141, 0x2140})) << c.what;
    EXPECT_EQ(g_ibr_write_generation - g0, c.generations) << c.what;
    EXPECT_EQ(g_port_write_pc, 0x008002u) << c.what; /* the instruction being executed */
    EXPECT_EQ(g_ibr_current_pc, 0u) << c.what;        /* none once the level is over */
  }
}

TEST(BridgeBus, VolatileReadsFeedThePollTable) {
  ASSERT_TRUE(bridge_load_cart(CART_LAYOUT_LOROM, nullptr, 0));
  bridge_cpu_native();
  struct Case {
    u32 addr;
    bool vol;
  } cases[] = {{0x000010, true},  {0x801FFF, true},  {0x002134, true},  {0x00217F, true},
               {0x003000, true},  {0x004016, true},  {0x004212, true},  {0x004211, false},
               {0x002133, false}, {0x7E0010, false}, {0x008000, false}, {0xC00000, false}};
  for (const Case &c : cases) EXPECT_EQ(ibr_is_volatile_address(c.addr), c.vol) << std::hex << c.addr;

  g_ram[0x0020] = 7;
  g_ibr_poll_table[0x20].valid = 0; /* slot of $000020 */
  u64 r0 = g_ibr_read_generation, v0 = g_ibr_volatile_reads;
  ibr_bus_read8(&g_cpu, 0x000020);
  ibr_bus_read8(&g_cpu, 0x000020); /* same value: no new generation */
  g_ram[0x0020] = 8;
  ibr_bus_read8(&g_cpu, 0x000020);
  EXPECT_EQ(g_ibr_volatile_reads - v0, 3u);
  EXPECT_EQ(g_ibr_read_generation - r0, 2u);
  u32 a = 0x000020;
  const PollEntry &e = g_ibr_poll_table[(a ^ (a >> 8) ^ (a >> 16)) & 63];
  EXPECT_EQ(e.address, a);
  EXPECT_EQ(e.value, 8);
  EXPECT_EQ(e.valid, 1);
}

// The fast paths of the callbacks must agree with the guest bus and with the rules of
// what counts as an I/O read, on every board the page table serves.
TEST(BridgeBus, OpcodePeeksAndIoReadCountsMatchTheBus) {
  struct Case {
    CartLayout layout;
    u8 ram_byte; /* SRAM: 1 KiB << n; 0 = none */
    u32 addr;
    bool io;
  } cases[] = {
      {CART_LAYOUT_LOROM, 0, 0x008000, false}, {CART_LAYOUT_LOROM, 0, 0x80FFFF, false},
      {CART_LAYOUT_LOROM, 0, 0x408000, false}, {CART_LAYOUT_LOROM, 0, 0x401234, false},
      {CART_LAYOUT_LOROM, 0, 0xC01234, false}, {CART_LAYOUT_LOROM, 0, 0x7E1234, false},
      {CART_LAYOUT_LOROM, 0, 0x7F0000, false}, {CART_LAYOUT_LOROM, 0, 0x001234, false},
      {CART_LAYOUT_LOROM, 0, 0x006000, true},  {CART_LAYOUT_LOROM, 0, 0x002100, true},
      {CART_LAYOUT_LOROM, 3, 0x700000, true},  {CART_LAYOUT_LOROM, 3, 0xF01FFF, true},
      {CART_LAYOUT_LOROM, 3, 0x708000, false}, {CART_LAYOUT_HIROM, 0, 0xC01234, false},
      {CART_LAYOUT_HIROM, 0, 0x008000, false}, {CART_LAYOUT_HIROM, 1, 0x206000, true},
      {CART_LAYOUT_HIROM, 0, 0x401234, false}, {CART_LAYOUT_HIROM, 0, 0x7EFFFF, false},
      {CART_LAYOUT_LOROM, 0, 0x801FFF, false}, {CART_LAYOUT_HIROM, 0, 0x3F0000, false},
      {CART_LAYOUT_LOROM, 0, 0x004212, true},
  };
  for (const Case &c : cases) {
    CartDesc desc = cart_desc_default(c.layout, 128 * 1024);
    desc.ram_byte = c.ram_byte;
    if (c.ram_byte) desc.chipset = 0x02;
    CartImage img = cart_build(&desc);
    for (u32 i = 0; i < img.size - img.skip; i++)
      if (i < 0x7FB0 || i >= 0x8000) img.data[img.skip + i] = (u8)(i * 7 + (i >> 9));
    cart_image_fix_checksum(&img, c.layout);
    ASSERT_TRUE(machine_fixture_load_bytes(img.data, img.size));
    cart_image_free(&img);
    bridge_cpu_native();
    for (u32 i = 0; i < 0x20000; i++) g_ram[i] = (u8)(i * 13);
    u8 bank = (u8)(c.addr >> 16);
    u16 off = (u16)c.addr;
    const u64 touch0 = g_io_touch_cycles, apu_touch0 = g_apu_touch_cycles;
    u8 want = aot_read8(&g_cpu, bank, off);
    const u64 want_touch = g_io_touch_cycles - touch0, want_apu_touch = g_apu_touch_cycles - apu_touch0;
    EXPECT_EQ(ibr_peek_opcode(&g_cpu, c.addr), want) << std::hex << c.addr;
    u8 want_mdr = g_cpu.mdr;
    u32 want_last = g_machine->cart->last_access;
    // Called directly, and as the interpreter calls it inside a level (which trusts the
    // page table checked as it began).
    for (bool in_level : {false, true}) {
      if (in_level) {
        g_ibr_depth = 1;
        ibr_bus_level_begin();
      }
      // A read that is not I/O must set the open-bus byte itself (an open-bus read returns it).
      if (!c.io) g_cpu.mdr = (u8)~want_mdr;
      g_machine->cart->last_access = 0;
      u64 io0 = g_ibr_io_reads, vol0 = g_ibr_volatile_reads;
      const u64 t0 = g_io_touch_cycles, at0 = g_apu_touch_cycles;
      EXPECT_EQ(ibr_bus_read8(&g_cpu, c.addr), want) << std::hex << c.addr << " level " << in_level;
      EXPECT_EQ(g_io_touch_cycles - t0, want_touch) << std::hex << c.addr << " level " << in_level;
      EXPECT_EQ(g_apu_touch_cycles - at0, want_apu_touch) << std::hex << c.addr << " level " << in_level;
      EXPECT_EQ(g_ibr_io_reads - io0, c.io ? 1u : 0u) << std::hex << c.addr << " level " << in_level;
      EXPECT_EQ(g_cpu.mdr, want_mdr) << std::hex << c.addr << " level " << in_level;
      EXPECT_EQ(g_machine->cart->last_access, want_last) << std::hex << c.addr << " level " << in_level;
      // A volatile read is counted, and a polled value that changed moves the read generation.
      const bool vol = ibr_is_volatile_address(c.addr);
      EXPECT_EQ(g_ibr_volatile_reads - vol0, vol ? 1u : 0u) << std::hex << c.addr << " level " << in_level;
      if (vol && bank != 0x7E && bank != 0x7F && off < 0x2000) {
        const u64 gen0 = g_ibr_read_generation;
        ibr_bus_read8(&g_cpu, c.addr);
        EXPECT_EQ(g_ibr_read_generation, gen0) << std::hex << c.addr;
        g_ram[off]++;
        EXPECT_EQ(ibr_bus_read8(&g_cpu, c.addr), (u8)(want + 1)) << std::hex << c.addr;
        EXPECT_EQ(g_ibr_read_generation, gen0 + 1) << std::hex << c.addr;
        g_ram[off]--;
      }
      g_ibr_depth = 0;
    }
  }
}

TEST(BridgeRegisters, PackedStatusFollowsEveryFlag) {
  // A level that stops at once stores the registers: P must mirror the flag bytes.
  load_code(0x008000, {0xEA});
  const char *names = "CZIDxmVN";
  for (int bit = 0; bit < 8; bit++) {
    bridge_cpu_native();
    g_cpu.C = bit == 0;
    g_cpu.Z = bit == 1;
    g_cpu.I = bit == 2;
    g_cpu.Dflag = bit == 3;
    g_cpu.x = bit == 4;
    g_cpu.m = bit == 5;
    g_cpu.V = bit == 6;
    g_cpu.N = bit == 7;
    ibr_set_deadline(g_cpu.master_cycles);
    ibr_run_scheduled(&g_cpu, 0x008000);
    ibr_set_deadline(0);
    EXPECT_EQ(g_cpu.P, 1u << bit) << names[bit];
  }
}

// ---- State block -----------------------------------------------------------------------

TEST(BridgeState, BlockRoundTripsAndWrongMagicIsIgnored) {
  g_apu_pending_cycles = 0x1111;
  g_ibr_write_generation = 0x2222;
  g_ibr_volatile_reads = 0x3333;
  g_ibr_read_generation = 0x4444;
  g_ibr_step_bus_cycles = 0x55;
  g_ibr_step_bus_accesses = 6;
  g_ibr_step_accounting = 0;
  g_ibr_resume_pc = 0x00C123;
  g_ibr_yielded = 1;
  g_ibr_deadline = 0x123456789ull;
  g_ibr_poll_table[5] = {0x7E0005, 0x99, 1, {0, 0}};
  IbrStateBlock b;
  memset(&b, 0xEE, sizeof b);
  ibr_save_state(&b);
  const u8 *raw = (const u8 *)&b;
  EXPECT_EQ(memcmp(raw, "WKBI", 4), 0);
  EXPECT_EQ(raw[4] | raw[5] | raw[6] | raw[7], 0); /* reserved */
  EXPECT_EQ(raw[56] | raw[57] << 8 | raw[58] << 16, 0x00C123);
  EXPECT_EQ(raw[72 + 5 * 8 + 4], 0x99);
  EXPECT_EQ(raw[72 + 5 * 8 + 6] | raw[72 + 5 * 8 + 7], 0); /* entry padding is zero */

  g_apu_pending_cycles = g_ibr_write_generation = g_ibr_volatile_reads = g_ibr_read_generation = 0;
  g_ibr_step_bus_cycles = 0;
  g_ibr_step_bus_accesses = 0;
  g_ibr_resume_pc = 0x00D000;
  g_ibr_yielded = 0;
  g_ibr_deadline = 0;
  memset(g_ibr_poll_table, 0, sizeof g_ibr_poll_table);

  u64 n0 = ibr_resume_log_count();
  ibr_load_state(&b);
  EXPECT_EQ(g_apu_pending_cycles, 0x1111u);
  EXPECT_EQ(g_ibr_write_generation, 0x2222u);
  EXPECT_EQ(g_ibr_volatile_reads, 0x3333u);
  EXPECT_EQ(g_ibr_read_generation, 0x4444u);
  EXPECT_EQ(g_ibr_step_bus_cycles, 0x55u);
  EXPECT_EQ(g_ibr_step_bus_accesses, 6u);
  EXPECT_EQ(g_ibr_resume_pc, 0x00C123u);
  EXPECT_EQ(g_ibr_yielded, 1);
  EXPECT_EQ(g_ibr_deadline, 0x123456789ull);
  EXPECT_EQ(g_ibr_poll_table[5].address, 0x7E0005u);
  EXPECT_EQ(g_ibr_poll_table[5].value, 0x99);
  ASSERT_EQ(ibr_resume_log_count() - n0, 1u);
  IbrResumeRecord rec;
  ASSERT_TRUE(ibr_resume_log_get(n0, &rec));
  EXPECT_STREQ(ibr_resume_reason_name(rec.reason), "rollback");
  EXPECT_STREQ(ibr_resume_action_name(rec.action), "restore");
  EXPECT_EQ(rec.from_pc, 0x00D000u);
  EXPECT_EQ(rec.to_pc, 0x00C123u);
  ibr_load_state(&b); /* the same block again: nothing to record */
  EXPECT_EQ(ibr_resume_log_count() - n0, 1u);

  IbrStateBlock bad = b;
  memcpy(bad.magic, "WKBJ", 4);
  bad.resume_pc = 0x00E000;
  bad.apu_pending_cycles = 7;
  ibr_load_state(&bad);
  ibr_load_state(nullptr);
  ibr_save_state(nullptr);
  EXPECT_EQ(g_ibr_resume_pc, 0x00C123u);
  EXPECT_EQ(g_apu_pending_cycles, 0x1111u);
  g_apu_pending_cycles = 0;
  g_ibr_yielded = 0;
  g_ibr_deadline = 0;
}

// Last in the file: fills the process-wide name table.
TEST(BridgeLevels, FullNameTableGivesTheFallbackName) {
  ibr_intern_level_name(0x008000);
  for (u32 pc = 0x100000; pc < 0x100000 + 4096; pc++) ibr_intern_level_name(pc);
  EXPECT_STREQ(ibr_intern_level_name(0x200000), "interp@(table full)");
  EXPECT_STREQ(ibr_intern_level_name(0x008000), "interp@$008000"); /* known names stay */
  memset(g_ibr_work.names, 0, sizeof g_ibr_work.names); /* later files' levels get their names */
}

} // namespace
