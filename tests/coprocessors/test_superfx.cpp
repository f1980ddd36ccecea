// The GSU's record, console window, costs, run loop, state block and the faults mended
// around them: values after creation and reset, register reads and writes, the RAN and
// RON views, the cache and buffer costs, the step limit and the idle fast path.
#include "coprocessors/superfx.h"
#include "snapshot/state_stream.h"
#include "superfx_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::vector<u8> save_block(SuperFx *fx) {
  std::vector<u8> b(SFX_STATE_BLOCK_SIZE);
  StateStream s = state_stream_mem_writer(b.data(), b.size(), 0);
  superfx_saveload(fx, &s);
  EXPECT_FALSE(s.error);
  EXPECT_EQ(s.pos, (u64)SFX_STATE_BLOCK_SIZE);
  return b;
}

void load_block(SuperFx *fx, const std::vector<u8> &b) {
  StateStream s = state_stream_mem_reader(b.data(), b.size(), 0);
  superfx_saveload(fx, &s);
  EXPECT_FALSE(s.error);
}

}  // namespace

TEST(SuperFx, NewAndResetValues) {
  GsuBox g;
  SuperFx *fx = g.fx;
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass ? "after reset" : "after new");
    EXPECT_EQ(fx->vcr, 4);
    EXPECT_EQ(fx->pipe, 0x01);
    EXPECT_EQ(fx->next_pc, -1);
    EXPECT_EQ(fx->pcache[0].offset, 0xFFFF);
    EXPECT_EQ(fx->pcache[1].offset, 0xFFFF);
    EXPECT_EQ(fx->sfr, 0);
    EXPECT_EQ(fx->irq, 0);
    EXPECT_EQ(fx->debt, 0);
    EXPECT_EQ(fx->rom_mask, 0xFFFFu);
    EXPECT_EQ(fx->ram_mask, 0xFFFFu);
    for (int i = 0; i < 16; i++) EXPECT_EQ(fx->r[i], 0);
    // Make it dirty, then reset.
    g.set_reg(3, 0x1234);
    superfx_write_reg(fx, 0x3034, 0x12);
    superfx_write_reg(fx, 0x303A, 0x3F);
    fx->clone_op = 3;
    fx->debt = 77;
    superfx_reset(fx);
    EXPECT_EQ(fx->clone_op, 0);
    EXPECT_EQ(fx->rom, g.rom.data());
    EXPECT_EQ(fx->ram, g.ram.data());
  }
}

// Reads of the window: each register at its address, the cache through CBR, zeros elsewhere.
TEST(SuperFx, RegisterWindowReads) {
  GsuBox g;
  SuperFx *fx = g.fx;
  g.set_reg(5, 0xBEEF);
  fx->sfr = 0x8113;
  fx->pbr = 0x12, fx->rombr = 0x34, fx->rambr = 1, fx->cbr = 0x1230;
  fx->cache[(0x1230 + 0x05) & 0x1FF] = 0x9A;
  struct Case {
    u16 address;
    u8 value;
  } cases[] = {
      {0x300A, 0xEF}, {0x300B, 0xBE}, {0x3030, 0x13}, {0x3034, 0x12}, {0x3036, 0x34}, {0x303B, 0x04},
      {0x303C, 0x01}, {0x303E, 0x30}, {0x303F, 0x12}, {0x3105, 0x9A}, {0x3032, 0x00}, {0x3037, 0x00},
      {0x3020, 0x00}, {0x3300, 0x00},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(superfx_read_reg(fx, c.address), c.value);
  }
}

// Writes of the window keep only the bits each register has.
TEST(SuperFx, RegisterWindowWritesMaskTheirFields) {
  struct Case {
    u16 address;
    u8 value;
    u8 SuperFx::*field;
    u8 expect;
  } cases[] = {
      {0x3033, 0xFF, &SuperFx::bramr, 0x01}, {0x3034, 0xFF, &SuperFx::pbr, 0x7F},
      {0x3037, 0xFF, &SuperFx::cfgr, 0xA0},  {0x3038, 0xFF, &SuperFx::scbr, 0xFF},
      {0x3039, 0xFF, &SuperFx::clsr, 0x01},  {0x303A, 0xFF, &SuperFx::scmr, 0x3F},
      {0x3036, 0xFF, &SuperFx::rombr, 0x00}, /* ROMBR is the GSU's own: the console cannot write it */
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.address);
    GsuBox g;
    superfx_write_reg(g.fx, c.address, c.value);
    EXPECT_EQ(g.fx->*c.field, c.expect);
  }
}

TEST(SuperFx, PbrWriteInvalidatesTheCache) {
  GsuBox g;
  memset(g.fx->line_valid, 1, sizeof g.fx->line_valid);
  superfx_write_reg(g.fx, 0x3034, 0x01);
  for (u8 v : g.fx->line_valid) EXPECT_EQ(v, 0);
}

// $3031 after a STOP with the IRQ unmasked reads bit 7 set and drops the line; masked, no IRQ.
TEST(SuperFx, StopRaisesTheIrqUnlessMasked) {
  for (u8 cfgr : {0x00, 0x80}) {
    SCOPED_TRACE(cfgr);
    GsuBox g;
    g.put(0, {0x00, 0x01});
    superfx_write_reg(g.fx, 0x3037, cfgr);
    g.start(0);
    g.run_to_stop();
    bool raised = cfgr == 0;
    EXPECT_EQ(g.fx->irq, raised ? 1 : 0);
    EXPECT_EQ(superfx_read_reg(g.fx, 0x3031) & 0x80, raised ? 0x80 : 0);
    EXPECT_EQ(g.fx->irq, 0);
    EXPECT_EQ(superfx_read_reg(g.fx, 0x3031) & 0x80, 0);
    EXPECT_EQ(g.fx->sfr & SFX_SFR_G, 0);
    EXPECT_EQ(g.fx->next_pc, -1);
  }
}

// $3030: clearing G while running resets CBR and the cache; setting G starts the GSU
// without a run-log entry.
TEST(SuperFx, SfrWritesStopAndStart) {
  GsuBox g;
  SuperFx *fx = g.fx;
  g.start(0x0200);
  fx->cbr = 0x0200;
  memset(fx->line_valid, 1, sizeof fx->line_valid);
  superfx_write_reg(fx, 0x3030, 0x00);
  EXPECT_EQ(fx->cbr, 0);
  for (u8 v : fx->line_valid) EXPECT_EQ(v, 0);
  // G already clear: the cache stays as it is.
  fx->cbr = 0x0200;
  fx->line_valid[3] = 1;
  superfx_write_reg(fx, 0x3030, 0x00);
  EXPECT_EQ(fx->cbr, 0x0200);
  EXPECT_EQ(fx->line_valid[3], 1);
  u32 entries = superfx_run_log_count();
  superfx_write_reg(fx, 0x3030, SFX_SFR_G);
  EXPECT_TRUE(fx->sfr & SFX_SFR_G);
  EXPECT_EQ(superfx_run_log_count(), entries);
  g.start(0x0200);
  EXPECT_EQ(superfx_run_log_count(), entries + 1);
}

// A cache write validates its line only at an index ending in $F; indexes follow CBR.
TEST(SuperFx, CacheWindowWritesValidateTheirLine) {
  struct Case {
    u16 cbr, address;
    int line; /* -1: no line becomes valid */
    u32 index;
  } cases[] = {
      {0x0000, 0x310F, 0, 0x00F}, {0x0000, 0x3105, -1, 0x005}, {0x0010, 0x310F, 1, 0x01F},
      {0x0000, 0x32FF, 31, 0x1FF}, {0x01F0, 0x311F, 0, 0x00F}, /* wraps at 512 */
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.address);
    GsuBox g;
    g.fx->cbr = c.cbr;
    superfx_write_reg(g.fx, c.address, 0x5A);
    EXPECT_EQ(g.fx->cache[c.index], 0x5A);
    int valid = 0;
    for (int i = 0; i < 32; i++) valid += g.fx->line_valid[i];
    EXPECT_EQ(valid, c.line < 0 ? 0 : 1);
    if (c.line >= 0) {
      EXPECT_EQ(g.fx->line_valid[c.line], 1);
    }
  }
}

// RON and G: the console reads the fixed vector pattern from ROM; RAN and G: RAM reads give
// the open-bus value. Either bit alone, or G alone, leaves the memory visible.
TEST(SuperFx, ConsoleViewUnderRonAndRan) {
  struct Case {
    const char *name;
    u8 scmr;
    bool running;
    u32 rom_off;
    u8 rom_expect;
    u8 ram_expect;
  } cases[] = {
      {"RON and G at $FFEA", 0x10, true, 0xFFEA, 8, 0x77},
      {"RON and G at $FFEE", 0x10, true, 0xFFEE, 12, 0x77},
      {"RON and G at $FFE4", 0x10, true, 0xFFE4, 4, 0x77},
      {"RON and G at $FFE1", 0x10, true, 0xFFE1, 1, 0x77},
      {"RON without G", 0x10, false, 0xFFEA, 0xC3, 0x77},
      {"RAN and G", 0x08, true, 0xFFEA, 0xC3, 0x00},
      {"RAN without G", 0x08, false, 0xFFEA, 0xC3, 0x77},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GsuBox g;
    g.rom[0xFFEA] = g.rom[0xFFEE] = g.rom[0xFFE4] = g.rom[0xFFE1] = 0xC3;
    g.ram[0x1234] = 0x77;
    superfx_write_reg(g.fx, 0x303A, c.scmr);
    if (c.running) g.start(0x0100);
    EXPECT_EQ(superfx_read_rom(g.fx, c.rom_off, 0xEE), c.rom_expect);
    EXPECT_EQ(superfx_read_ram(g.fx, 0x1234, 0), c.ram_expect);
    superfx_write_ram(g.fx, 0x1234, 0x99); /* console writes always land */
    EXPECT_EQ(g.ram[0x1234], 0x99);
  }
}

// Fetch costs: a line fill is 16 accesses, a hit 1 or 2 cycles, outside the cache an access
// that first waits for its bus buffer.
TEST(SuperFx, FetchCostTable) {
  struct Case {
    const char *name;
    u8 clsr;
    u16 first, second;
    i64 first_cost, second_cost;
  } cases[] = {
      {"CBR + 15 after CBR + 0 hits, 10.7 MHz", 0, 0x0100, 0x010F, 16 * 6, 2},
      {"CBR + 15 after CBR + 0 hits, 21 MHz", 1, 0x0100, 0x010F, 16 * 5, 1},
      {"CBR + 16 fills a new line, 10.7 MHz", 0, 0x0100, 0x0110, 16 * 6, 16 * 6},
      {"CBR + 16 fills a new line, 21 MHz", 1, 0x0100, 0x0110, 16 * 5, 16 * 5},
      {"CBR + 512 is outside the cache", 1, 0x0100, 0x0300, 16 * 5, 5},
      {"below CBR is outside the cache", 0, 0x00FF, 0x00FF, 6, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GsuBox g;
    for (u32 i = 0; i < 0x400; i++) g.rom[i] = (u8)(i * 3);
    g.fx->cbr = 0x0100;
    g.fx->clsr = c.clsr;
    EXPECT_EQ(superfx_cache_fetch(g.fx, c.first), (u8)(c.first * 3));
    EXPECT_EQ(-g.fx->debt, c.first_cost);
    EXPECT_EQ(superfx_cache_fetch(g.fx, c.second), (u8)(c.second * 3));
    EXPECT_EQ(-g.fx->debt - c.first_cost, c.second_cost);
  }
}

// A fetch outside the cache waits for the ROM buffer (ROM banks) or the RAM write buffer
// (banks above $5F) before its own access.
TEST(SuperFx, FetchOutsideTheCacheWaitsForItsBuffer) {
  struct Case {
    const char *name;
    u8 pbr;
    u32 rom_cd, ram_cd;
    i64 cost;
  } cases[] = {
      {"ROM bank waits for the ROM buffer", 0x00, 4, 0, 4 + 6},
      {"ROM bank ignores the RAM buffer", 0x00, 0, 4, 6},
      {"RAM bank waits for the RAM buffer", 0x70, 0, 4, 4 + 6},
      {"RAM bank ignores the ROM buffer", 0x70, 4, 0, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GsuBox g;
    g.fx->cbr = 0x8000;
    g.fx->pbr = c.pbr;
    g.fx->rom_countdown = c.rom_cd;
    g.fx->ram_countdown = c.ram_cd;
    superfx_cache_fetch(g.fx, 0x0040);
    EXPECT_EQ(-g.fx->debt, c.cost);
  }
}

// A RAM write right behind another waits for the first one's countdown, which then lands.
TEST(SuperFx, BackToBackRamWritesWait) {
  for (u8 clsr : {0, 1}) {
    SCOPED_TRACE(clsr);
    GsuBox g;
    SuperFx *fx = g.fx;
    fx->clsr = clsr;
    fx->r[0] = 0x00AB;
    fx->r[1] = 0x0010;
    fx->r[2] = 0x0020;
    fx->sfr = SFX_SFR_ALT1;
    superfx_exec(fx, 0x31); /* STB (R1) */
    EXPECT_EQ(fx->debt, 0);
    EXPECT_EQ(g.ram[0x10], 0);
    EXPECT_EQ(fx->ram_countdown, clsr ? 5u : 6u);
    fx->sfr = SFX_SFR_ALT1;
    superfx_exec(fx, 0x32); /* STB (R2) */
    EXPECT_EQ(-fx->debt, clsr ? 5 : 6);
    EXPECT_EQ(g.ram[0x10], 0xAB);
    EXPECT_EQ(g.ram[0x20], 0);
    EXPECT_EQ(fx->ram_write_addr, 0x20);
  }
}

// The ROM buffer: a console write to R14 starts a load; consuming its countdown fills it.
TEST(SuperFx, RomBufferLoadsFromRombrAndR14) {
  GsuBox g(0x40000);
  g.rom[0x10000 + 0x1234] = 0x5C; /* bank $40 + 1 reads ROM at $011234 */
  superfx_write_reg(g.fx, 0x3039, 1);
  g.fx->rombr = 0x41;
  g.set_reg(14, 0x1234);
  EXPECT_TRUE(g.fx->sfr & SFX_SFR_R);
  EXPECT_EQ(g.fx->rom_countdown, 5u);
  g.fx->sfr |= SFX_SFR_G;
  g.fx->dreg = 3;
  superfx_exec(g.fx, 0xEF); /* GETB */
  EXPECT_EQ(g.fx->r[3], 0x5C);
  EXPECT_FALSE(g.fx->sfr & SFX_SFR_R);
  EXPECT_EQ(-g.fx->debt, 5);
}

// The GSU bus: LoROM form below $40, linear $40-$5F, RAM at $70-$71, zero elsewhere.
TEST(SuperFx, GsuBusBanks) {
  GsuBox g(0x100000, 0x20000);
  for (u32 i = 0; i < g.rom.size(); i++) g.rom[i] = (u8)(i >> 12 ^ i);
  g.ram[0x0040] = 0x11;
  g.ram[0x10040] = 0x22;
  struct Case {
    u8 pbr;
    u16 addr;
    u8 expect;
  } cases[] = {
      {0x00, 0x8040, (u8)(0x0040 >> 12 ^ 0x0040)}, {0x01, 0x8040, (u8)(0x8040 >> 12 ^ 0x8040)},
      {0x03, 0x0040, (u8)(0x18040 >> 12 ^ 0x18040)}, {0x45, 0x0040, (u8)(0x50040 >> 12 ^ 0x50040)},
      {0x70, 0x0040, 0x11}, {0x71, 0x0040, 0x22}, {0x60, 0x0040, 0x00}, {0x72, 0x0040, 0x00},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pbr);
    g.fx->pbr = c.pbr;
    g.fx->cbr = 0x8000 ^ (c.addr & 0x8000); /* outside the cache */
    EXPECT_EQ(superfx_cache_fetch(g.fx, c.addr), c.expect);
  }
}

// The run loop: a target earlier than the clock drops the debt and runs nothing; a small
// debt waits; a busy GSU stops after the step limit and keeps the rest of its debt.
TEST(SuperFx, RunLoopTargetsAndLimit) {
  GsuBox g;
  SuperFx *fx = g.fx;
  g.put(0x0100, {0x05, 0xFE, 0x01}); /* BRA -2 with a NOP in its delay slot: forever */
  superfx_write_reg(fx, 0x3039, 1);
  fx->master_clock = 1000;
  fx->debt = 50;
  g.start(0x0100);
  superfx_run(fx, 500);
  EXPECT_EQ(fx->master_clock, 500u);
  EXPECT_EQ(fx->debt, 0);
  EXPECT_EQ(fx->r[15], 0x0100);
  EXPECT_EQ(fx->pipe, 0x01);
  superfx_run(fx, 505);
  EXPECT_EQ(fx->r[15], 0x0100); /* a debt below 6 runs nothing */
  EXPECT_EQ(fx->debt, 5);
  superfx_run(fx, 505 + 100000000ull);
  EXPECT_GE(fx->debt, 6); /* cut off by the 2,000,000-step limit */
  EXPECT_LT(fx->debt, 100000000);
  EXPECT_TRUE(fx->r[15] >= 0x0100 && fx->r[15] <= 0x0103);
  EXPECT_TRUE(fx->sfr & SFX_SFR_G);
}

// An idle GSU pays its whole debt in one go; the end state equals that of 6-cycle steps,
// pending ROM buffer load and RAM write included, up to the step limit.
TEST(SuperFx, IdleDebtPaidAtOnceEqualsSixCycleSteps) {
  const i64 debts[] = {6, 7, 11, 12, 13, 1000, 357368, 13000005};
  for (i64 debt : debts) {
    SCOPED_TRACE(debt);
    GsuBox a, b;
    for (GsuBox *g : {&a, &b}) {
      g->rom[0x4321] = 0x9D;
      g->set_reg(14, 0x4321);
      g->fx->ram_countdown = 3;
      g->fx->ram_write_addr = 0x55;
      g->fx->ram_write_value = 0x66;
      g->fx->master_clock = 100;
    }
    superfx_run(a.fx, 100 + (u64)debt);
    b.fx->master_clock = 100 + (u64)debt;
    b.fx->debt += debt;
    for (u32 steps = 0; b.fx->debt >= 6 && steps < SFX_RUN_STEP_LIMIT; steps++) superfx_step(b.fx);
    EXPECT_EQ(save_block(a.fx), save_block(b.fx));
    EXPECT_EQ(a.ram, b.ram);
    EXPECT_EQ(a.fx->rom_buffer, 0x9D);
    EXPECT_EQ(a.ram[0x55], 0x66);
  }
}

// The state block: 696 bytes; save, load into a fresh GSU, save again gives the same bytes,
// and the GSU goes on exactly as the original.
TEST(SuperFx, StateRoundTripAndNextProgramAddress) {
  GsuBox a, b;
  for (GsuBox *g : {&a, &b}) {
    g->put(0x0200, {0xA1, 0x10, 0xD1, 0x4C, 0x3C, 0x01, 0x00, 0x01});
    superfx_write_reg(g->fx, 0x303A, 0x01);
  }
  a.set_reg(12, 40);
  a.set_reg(13, 0x0202);
  a.fx->colr = 3;
  a.start(0x0200);
  superfx_run(a.fx, 140);
  std::vector<u8> first = save_block(a.fx);
  load_block(b.fx, first);
  EXPECT_EQ(save_block(b.fx), first);
  EXPECT_EQ(b.fx->next_pc, (i32)(b.fx->pbr << 16 | (u16)(b.fx->r[15] - 1)));
  superfx_run(a.fx, 5000);
  superfx_run(b.fx, 5000);
  EXPECT_EQ(save_block(a.fx), save_block(b.fx));
  EXPECT_EQ(a.ram, b.ram);
  // Stopped: no next program address, and the redirect flag is dropped.
  GsuBox c;
  c.fx->hook_redirect = 1;
  c.fx->next_pc = 0x1234;
  std::vector<u8> stopped = save_block(c.fx);
  stopped[0] = 0x42; /* differs, so the load applies */
  load_block(c.fx, stopped);
  EXPECT_EQ(c.fx->next_pc, -1);
  EXPECT_EQ(c.fx->hook_redirect, 0);
  EXPECT_EQ(c.fx->r[0], 0x42);
}

// A skip stream (validation pass) and an unchanged block leave the record as it is.
TEST(SuperFx, SkipStreamAndUnchangedBlockChangeNothing) {
  GsuBox g;
  g.fx->hook_redirect = 1;
  g.fx->next_pc = 0x123456;
  g.set_reg(2, 0x4444);
  std::vector<u8> before((u8 *)g.fx, (u8 *)g.fx + sizeof(SuperFx));
  std::vector<u8> other(SFX_STATE_BLOCK_SIZE, 0xA5);
  StateStream s = state_stream_skip_reader(other.data(), other.size(), 0);
  superfx_saveload(g.fx, &s);
  EXPECT_EQ(memcmp(before.data(), g.fx, sizeof(SuperFx)), 0);
  load_block(g.fx, save_block(g.fx));
  EXPECT_EQ(memcmp(before.data(), g.fx, sizeof(SuperFx)), 0);
}

// Loaded fields that index, size or stall are cut to their widths: SREG and DREG to 4
// bits (they index R0-R15), the countdowns to an access, a debt beyond a second to none.
TEST(SuperFx, LoadedStateIsBounded) {
  const u64 hour = 77318179200ull;
  struct Case {
    const char *name;
    u32 offset, len;
    u64 value;
  } cases[] = {
      {"SREG $FF", 84, 1, 0xFF},
      {"DREG $F7", 85, 1, 0xF7},
      {"ROM countdown 4 billion", 88, 4, 0xF0000000u},
      {"RAM countdown 4 billion", 96, 4, 0xF0000000u},
      {"debt an hour ahead", 680, 8, hour},
      {"debt an hour behind", 680, 8, (u64)-(i64)hour},
      {"CBR with low bits", 70, 2, 0x123F},
      {"pixel cache offset past 13 bits", 648, 2, 0x7FFF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GsuBox g;
    g.put(0x0100, {0xD0, 0xD0, 0x4C, 0x3D, 0x4C, 0x00, 0x01}); /* INC R0 twice, PLOT, RPIX */
    g.fx->colr = 1;
    g.start(0x0100);
    std::vector<u8> b = save_block(g.fx);
    for (u32 i = 0; i < c.len; i++) b[c.offset + i] = (u8)(c.value >> (8 * i));
    load_block(g.fx, b);
    EXPECT_LT(g.fx->sreg, 16);
    EXPECT_LT(g.fx->dreg, 16);
    EXPECT_LE(g.fx->rom_countdown, 6u);
    EXPECT_LE(g.fx->ram_countdown, 6u);
    EXPECT_LE(g.fx->debt, 21477272);
    EXPECT_GE(g.fx->debt, -21477272);
    EXPECT_EQ(g.fx->cbr & 15, 0);
    EXPECT_TRUE(g.fx->pcache[0].offset == 0xFFFF || g.fx->pcache[0].offset < 0x2000);
    superfx_run(g.fx, g.fx->master_clock + 2000); /* runs to STOP without a fault */
    EXPECT_FALSE(g.fx->sfr & SFX_SFR_G);
  }
}

// A board without RAM: the GSU's RAM reads give 0 and its writes vanish; the console reads
// the open-bus value. Said once.
TEST(SuperFx, NoRamReadsZeroAndDropsWrites) {
  testing::internal::CaptureStderr();
  GsuBox g(0x10000, 0);
  GsuBox again(0x10000, 0);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g.fx->ram, nullptr);
  size_t first = said.find("no RAM");
  EXPECT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find("no RAM", first + 1), std::string::npos) << "said twice";
  // IWT R0,#1234; STW (R1); LDW (R1) into R2; SBK; PLOT; RPIX into R3; STOP.
  g.put(0, {0xF0, 0x34, 0x12, 0x31, 0x12, 0x41, 0x90, 0x4C, 0x13, 0x3D, 0x4C, 0x00, 0x01});
  g.fx->colr = 3;
  g.set_reg(1, 0x0010);
  g.start(0);
  g.run_to_stop();
  EXPECT_EQ(g.fx->r[2], 0);
  EXPECT_EQ(g.fx->r[3], 0);
  EXPECT_EQ(superfx_read_ram(g.fx, 0x10, 0x5E), 0x5E);
  superfx_write_ram(g.fx, 0x10, 1);
}
