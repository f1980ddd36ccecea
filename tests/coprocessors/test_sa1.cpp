// The SA-1 on its own: both address maps, the register files, the run loop's timing and
// interrupts, the timer, the arithmetic unit, DMA, the conversions (against a separate
// Python model), the bit port, the bitmap views and the saved form.
#include "coprocessors/sa1.h"

#include "core/cpu/cpu65816.h"
#include "snapshot/state_stream.h"
#include "support/test_files.h"
#include "support/test_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// xorshift64: the random fixtures of the tables below.
struct Rng {
  u64 s;
  u64 next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

u8 rom_byte(u32 i) { return (u8)(i * 131 + (i >> 8) * 7 + (i >> 16) * 13 + 5); }

// An SA-1 over its own ROM and BW-RAM; ROM at $00:8000 holds the code a test puts there.
// The ROM images of each size, filled once.
const std::vector<u8> &rom_image(u32 size) {
  static std::vector<std::vector<u8>> images;
  for (const std::vector<u8> &v : images)
    if (v.size() == size) return v;
  images.emplace_back(size);
  for (u32 i = 0; i < size; i++) images.back()[i] = rom_byte(i);
  return images.back();
}

struct Box {
  std::vector<u8> rom;
  std::vector<u8> bwram;
  Sa1 *sa;
  explicit Box(u32 rom_size = 0x80000, u32 bwram_size = 0x20000) : rom(rom_image(rom_size)), bwram(bwram_size) {
    sa = sa1_new(rom.data(), rom_size, bwram_size ? bwram.data() : nullptr, bwram_size);
  }
  ~Box() { sa1_free(sa); }
  // Writes through the SA-1's bus and the console's.
  void w(u32 a, u8 v) { sa1_bus_write(sa, a, v); }
  u8 r(u32 a) { return sa1_bus_read(sa, a); }
  void sw(u32 a, u8 v) { sa1_scpu_write(sa, (u8)(a >> 16), (u16)a, v); }
  u8 sr(u32 a, u8 open = 0x47) { return sa1_scpu_read(sa, (u8)(a >> 16), (u16)a, open); }
  // Code at $00:8000 (ROM offset 0), the SA-1 released from reset there.
  void start(std::initializer_list<u8> code, u16 at = 0x8000) {
    u32 i = at & 0x7FFF;
    for (u8 b : code) rom[i++] = b;
    sw(0x2203, (u8)at);
    sw(0x2204, (u8)(at >> 8));
    sw(0x2200, 0x00);
  }
};

}  // namespace

// [SECTION] maps

TEST(Sa1Map, ResetValues) {
  Box b;
  const Sa1Regs &r = b.sa->r;
  EXPECT_EQ(r.ccnt_reset, 1);
  for (int i = 0; i < 4; i++) EXPECT_EQ(r.mmc_block[i], i);
  EXPECT_EQ(r.bwpa, 15);
  EXPECT_EQ(r.vbd_count, 16);
  EXPECT_EQ(b.sa->mdr, 0xFF);
  EXPECT_EQ(b.sa->clock, 0u);
  EXPECT_EQ(b.sa->core->brk_report, 0);
}

// Console reads of the whole board: the MMC slots, the vector substitution, I-RAM, both
// BW-RAM windows, the status register, and open bus where nothing answers.
TEST(Sa1Map, ConsoleReads) {
  struct Case {
    const char *name;
    std::vector<std::pair<u32, u8>> setup; /* console writes first */
    std::vector<std::pair<u32, u8>> sa1_setup;
    u32 addr;
    int expect; /* byte, or -(ROM offset) - 1 */
  } cases[] = {
      {"C slot, mode bit clear: offset 0 whatever the block", {{0x2220, 0x03}}, {}, 0x008000, -1},
      {"C slot, mode bit set, block 3", {{0x2220, 0x83}}, {}, 0x008000, -(0x300000) - 1},
      {"D slot defaults to the linear 1 MiB", {}, {}, 0x208000, -(0x100000) - 1},
      {"E slot at $80 continues 2 MiB up", {}, {}, 0x808000, -(0x200000) - 1},
      {"F slot, mode set, block 0", {{0x2223, 0x80}}, {}, 0xA08001, -(0x000001) - 1},
      {"bank $C0 takes C's block", {{0x2220, 0x02}}, {}, 0xC01234, -(0x201234) - 1},
      {"bank $F5 takes F's block", {}, {}, 0xF54321, -(0x354321) - 1},
      {"SNV stands in at $00:FFEA", {}, {{0x220C, 0x34}, {0x220D, 0x12}, {0x2209, 0x10}}, 0x00FFEA, 0x34},
      {"SNV high byte at $80:FFEB", {}, {{0x220C, 0x34}, {0x220D, 0x12}, {0x2209, 0x10}}, 0x80FFEB, 0x12},
      {"SNV set but not selected: the ROM byte", {}, {{0x220C, 0x34}, {0x220D, 0x12}}, 0x00FFEA, -(0x7FEA) - 1},
      {"SIV at $00:FFEE", {}, {{0x220E, 0xCD}, {0x2209, 0x40}}, 0x00FFEE, 0xCD},
      {"$2300 is the status register", {}, {{0x2209, 0xC5}}, 0x002300, 0xC5},
      {"$2301 gives the open bus to the console", {}, {{0x2209, 0x85}}, 0x002301, 0x47},
      {"I-RAM at $3000", {}, {{0x222A, 0x01}, {0x003005, 0x99}}, 0x003005, 0x99},
      {"BW-RAM at $6000 through BMAPS", {{0x2224, 0x02}, {0x2226, 0x80}, {0x404005, 0x77}}, {}, 0x006005, 0x77},
      {"BW-RAM at $41", {{0x2226, 0x80}, {0x410002, 0x66}}, {}, 0x410002, 0x66},
      {"offset below $8000 of bank $10: open bus", {}, {}, 0x101000, 0x47},
      {"bank $50: ROM read gives open bus", {}, {}, 0x501000, 0x47},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Box b(0x400000 + 0x40000);
    for (auto &p : k.sa1_setup) b.w(p.first, p.second);
    for (auto &p : k.setup) b.sw(p.first, p.second);
    int want = k.expect >= 0 ? k.expect : b.rom[(u32)(-k.expect - 1) % b.rom.size()];
    EXPECT_EQ(b.sr(k.addr), want);
    EXPECT_EQ(b.sa->mdr, want) << "a console read leaves its byte as MDR";
  }
}

// The SA-1's own view: the vectors while it takes an interrupt, I-RAM at $0000 too, the
// register reads, BW-RAM at $40-$5F and the bitmap view at $60-$6F.
TEST(Sa1Map, Sa1Reads) {
  Box b;
  b.sw(0x2226, 0x80);
  b.sw(0x404000, 0x12); /* BW-RAM index $4000 */
  b.w(0x222A, 0xFF);
  b.w(0x000010, 0xAB);
  EXPECT_EQ(b.r(0x003010), 0xAB) << "I-RAM at $0000 and $3000 is one memory";
  EXPECT_EQ(b.r(0x002300), 0xFF);
  EXPECT_EQ(b.r(0x002200), 0xFF) << "write-only registers read 255";
  EXPECT_EQ(b.r(0x444000), 0x12);
  b.sa->r.cnv = 0xBEEF;
  b.sa->r.civ = 0xCAFE;
  for (u16 off : {0xFFEA, 0xFFFA}) {
    b.sa->vector_kind = 1;
    EXPECT_EQ(b.r(off), 0xEF);
    EXPECT_EQ(b.r(off + 1), 0xBE);
  }
  for (u16 off : {0xFFEE, 0xFFFE}) {
    b.sa->vector_kind = 2;
    EXPECT_EQ(b.r(off), 0xFE);
    EXPECT_EQ(b.r(off + 1), 0xCA);
  }
  b.sa->vector_kind = 0;
  EXPECT_EQ(b.r(0x00FFEA), b.rom[0x7FEA]);
  // $6000 window: plain BW-RAM by BMAP's block, the bitmap view with its flag.
  b.w(0x2225, 0x02); /* block 2: index $4000 */
  EXPECT_EQ(b.r(0x006000), 0x12);
  b.w(0x2225, 0x80);
  b.w(0x223F, 0x80); /* 2 bits a pixel */
  EXPECT_EQ(b.r(0x006004), b.bwram[1] & 3) << "block 0: pixel 4 is bits 1-0 of byte 1";
  EXPECT_EQ(b.r(0x610000), 0x12 & 3) << "pixel $10000 is bits 1-0 of byte $4000";
  EXPECT_EQ(b.r(0x610001), (0x12 >> 2) & 3);
  b.w(0x223F, 0x00); /* 4 bits a pixel */
  EXPECT_EQ(b.r(0x608001), 0x1) << "pixel $8001 is the high nibble of byte $4000";
}

// Write protection: I-RAM by SIWP and CIWP, BW-RAM below 256 << BWPA until SBWE or CBWE.
TEST(Sa1Map, WriteProtection) {
  struct Case {
    const char *name;
    bool sa1_side;
    u32 addr;
    std::vector<std::pair<u32, u8>> console, sa1;
    bool lands;
    u32 check; /* I-RAM offset, or BW-RAM index with bit 31 set */
  } cases[] = {
      {"SA-1 $3000 with CIWP 0", true, 0x003000, {}, {}, false, 0x000},
      {"SA-1 $3000 with CIWP bit 0", true, 0x003000, {}, {{0x222A, 0x01}}, true, 0x000},
      {"SA-1 $0100 needs CIWP bit 1", true, 0x000100, {}, {{0x222A, 0x01}}, false, 0x100},
      {"SA-1 $3700 with CIWP bit 7", true, 0x003700, {}, {{0x222A, 0x80}}, true, 0x700},
      {"console $3200 with SIWP bit 2", false, 0x003200, {{0x2229, 0x04}}, {}, true, 0x200},
      {"console $3000 with SIWP 0", false, 0x003000, {}, {}, false, 0x000},
      {"console BW-RAM below 256 << 15", false, 0x400010, {}, {}, false, 0x80000010},
      {"console BW-RAM with SBWE", false, 0x400010, {{0x2226, 0x80}}, {}, true, 0x80000010},
      {"console BW-RAM with CBWE", false, 0x400010, {}, {{0x2227, 0x80}}, true, 0x80000010},
      {"console BW-RAM above 256 << 4", false, 0x401000, {{0x2228, 0x04}}, {}, true, 0x80001000},
      {"console BW-RAM just below 256 << 4", false, 0x400FFF, {{0x2228, 0x04}}, {}, false, 0x80000FFF},
      {"console $6000 window through BMAPS 1", false, 0x006010, {{0x2228, 0x00}, {0x2224, 0x01}}, {}, true,
       0x80002010},
      {"SA-1 bank $40 protected", true, 0x400010, {}, {}, false, 0x80000010},
      {"SA-1 bank $41 above 256 << 8", true, 0x410000, {{0x2228, 0x08}}, {}, true, 0x80010000},
      {"SA-1 $6000 window with CBWE", true, 0x006010, {}, {{0x2227, 0x80}}, true, 0x80000010},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Box b;
    for (auto &p : k.console) b.sw(p.first, p.second);
    for (auto &p : k.sa1) b.w(p.first, p.second);
    if (k.sa1_side) b.w(k.addr, 0x5A);
    else b.sw(k.addr, 0x5A);
    u8 got = (k.check & 0x80000000u) ? b.bwram[k.check & 0xFFFFF] : b.sa->iram[k.check];
    EXPECT_EQ(got, k.lands ? 0x5A : 0x00);
  }
}

// Releasing from reset starts the core at CRV in bank 0 and clears CIWP; holding it in
// reset again changes nothing of the core.
TEST(Sa1Map, ReleaseFromResetStartsAtCrv) {
  Box b;
  b.w(0x222A, 0xFF); /* the SA-1 opened its I-RAM before the release */
  b.sw(0x2203, 0x34);
  b.sw(0x2204, 0x92);
  b.sa->core->PB = 0x12;
  b.sa->core->DB = 0x34;
  b.sa->core->waiting = 1;
  b.sw(0x2200, 0x20); /* still in reset: nothing */
  EXPECT_EQ(b.sa->core->PB, 0x12);
  b.sw(0x2200, 0x00);
  EXPECT_EQ(b.sa->core->PC, 0x9234);
  EXPECT_EQ(b.sa->core->PB, 0);
  EXPECT_EQ(b.sa->core->DB, 0);
  EXPECT_EQ(b.sa->core->waiting, 0);
  EXPECT_EQ(b.sa->r.ciwp, 0);
  EXPECT_EQ(b.sa->r.ccnt_reset, 0);
}

// Host pointers follow the console's reads; the substituted vectors and the conversion
// give none.
TEST(Sa1Map, MapPointer) {
  Box b;
  EXPECT_EQ(sa1_map_pointer(b.sa, 0x00, 0x3004), &b.sa->iram[4]);
  b.sw(0x2224, 0x03);
  EXPECT_EQ(sa1_map_pointer(b.sa, 0x00, 0x6001), &b.bwram[0x6001]);
  EXPECT_EQ(sa1_map_pointer(b.sa, 0x41, 0x0007), &b.bwram[0x10007]);
  EXPECT_EQ(sa1_map_pointer(b.sa, 0x42, 0x0007), &b.bwram[0x00007]) << "wrapped to the BW-RAM size";
  EXPECT_EQ(sa1_map_pointer(b.sa, 0x00, 0x8000), &b.rom[0]);
  b.sw(0x2220, 0x81);
  EXPECT_EQ(sa1_map_pointer(b.sa, 0x00, 0x8000), &b.rom[0x100000 % b.rom.size()]);
  for (u16 off : {0xFFEA, 0xFFEB, 0xFFEE, 0xFFEF}) EXPECT_EQ(sa1_map_pointer(b.sa, 0x00, off), nullptr);
  EXPECT_NE(sa1_map_pointer(b.sa, 0x00, 0xFFEC), nullptr);
  EXPECT_EQ(sa1_map_pointer(b.sa, 0x00, 0x2300), nullptr);
  b.sa->t1_active = 1;
  EXPECT_EQ(sa1_map_pointer(b.sa, 0x40, 0x0000), nullptr);
  Box none(0x8000, 0);
  EXPECT_EQ(sa1_map_pointer(none.sa, 0x40, 0x0000), nullptr);
  EXPECT_EQ(none.sr(0x400000, 0x33), 0x33) << "no BW-RAM: open bus";
}

// The console's IRQ line: SIE's enables against the SA-1's requests; SIC clears them.
TEST(Sa1Map, IrqLineToTheConsole) {
  Box b;
  EXPECT_FALSE(sa1_irq_pending(nullptr));
  b.w(0x2209, 0x80);
  EXPECT_FALSE(sa1_irq_pending(b.sa)) << "not enabled";
  b.sw(0x2201, 0x80);
  EXPECT_TRUE(sa1_irq_pending(b.sa));
  b.sw(0x2202, 0x80);
  EXPECT_FALSE(sa1_irq_pending(b.sa));
  b.sa->r.conv_irq_scpu = 1;
  b.sw(0x2201, 0x20);
  EXPECT_TRUE(sa1_irq_pending(b.sa));
  EXPECT_EQ(b.sr(0x2300) & 0x20, 0x20);
  b.sw(0x2202, 0x20);
  EXPECT_FALSE(sa1_irq_pending(b.sa));
}

// [SECTION] execution

// Clock cost: (cycles + waits) x 2 master cycles.
TEST(Sa1Run, InstructionTiming) {
  struct Case {
    const char *name;
    std::vector<u8> code;
    u16 d;
    u32 scpu_address;
    u64 master;
  } cases[] = {
      {"STA dp into BW-RAM: 3 cycles and one wait", {0x85, 0x00}, 0x6000, 0x000000, 8},
      {"STA dp into I-RAM: 3 cycles", {0x85, 0x00}, 0x0000, 0x000000, 6},
      {"NOP while the console reads ROM: one wait for the opcode fetch", {0xEA}, 0, 0x008000, 6},
      {"NOP while the console reads WRAM", {0xEA}, 0, 0x7E0000, 4},
      {"LDA long from bank $40: 5 cycles and one wait", {0xAF, 0x00, 0x00, 0x40}, 0, 0x000000, 12},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Box b;
    u32 i = 0;
    for (u8 v : k.code) b.rom[i++] = v;
    b.sw(0x2203, 0x00);
    b.sw(0x2204, 0x80);
    b.sw(0x2200, 0x00);
    b.sa->core->D = k.d;
    sa1_set_scpu_address(b.sa, k.scpu_address);
    u64 before = b.sa->clock;
    sa1_run(b.sa, before + 1);
    EXPECT_EQ(b.sa->clock - before, k.master);
    EXPECT_EQ(b.sa->steps, 1u);
  }
}

// Held in reset or by CCNT's wait bit, the SA-1 reaches the target in one step; the same
// target twice runs nothing.
TEST(Sa1Run, ResetAndWaitJumpToTheTarget) {
  for (u8 ccnt : {0x20, 0x40}) {
    Box b;
    b.start({0x80, 0xFE});
    b.sw(0x2200, ccnt);
    u64 t0 = b.sa->clock;
    sa1_run(b.sa, t0 + 1000001);
    EXPECT_EQ(b.sa->clock, t0 + 1000002);
    EXPECT_EQ(b.sa->steps, 0u);
    EXPECT_EQ(b.sa->timer_h + (u64)b.sa->timer_v * 1364, (t0 + 1000002) % (1364 * 262));
    sa1_run(b.sa, t0 + 1000001);
    EXPECT_EQ(b.sa->clock, t0 + 1000002);
  }
  sa1_run(nullptr, 100);
}

// WAI and STP: the idle steps jump ahead, yet end where single steps end, the timer's
// IRQ waking the processor at the same step. Single steps are forced by switching the
// cost sampler on.
static i32 s_sampling_on = 1;
static u32 s_samples;
static u32 s_last_sample_pc;
static u8 s_last_sample_proc;
static void count_sample(u8 proc, u32 pc, u8, u8, u32) {
  s_samples++;
  s_last_sample_pc = pc;
  s_last_sample_proc = proc;
}

TEST(Sa1Run, IdleJumpsEqualSingleSteps) {
  // Code: enable the timer IRQ (H = 300 x 4 on line 100), CLI, WAI, then count wake-ups in I-RAM.
  const std::initializer_list<u8> code = {
      0x18, 0xFB,                    /* CLC XCE: native */
      0xA9, 0xFF, 0x8D, 0x2A, 0x22,  /* LDA #$FF STA $222A (CIWP) */
      0xA9, 0x2C, 0x8D, 0x12, 0x22,  /* LDA #$2C STA $2212 */
      0xA9, 0x01, 0x8D, 0x13, 0x22,  /* LDA #$01 STA $2213: HCNT = 300 */
      0xA9, 0x64, 0x8D, 0x14, 0x22,  /* LDA #$64 STA $2214: VCNT = 100 */
      0xA9, 0x03, 0x8D, 0x10, 0x22,  /* LDA #$03 STA $2210: H and V enable */
      0xA9, 0x40, 0x8D, 0x0A, 0x22,  /* LDA #$40 STA $220A: timer IRQ enable */
      0x58,                          /* CLI */
      0xCB,                          /* loop: WAI */
      0x80, 0xFD,                    /* BRA loop */
  };
  // IRQ handler at $9000: count, acknowledge, RTI.
  const u8 handler[] = {0xEE, 0x00, 0x00, 0xA9, 0x40, 0x8D, 0x0B, 0x22, 0x40};
  u64 clocks[2], steps[2];
  u32 h[2], v[2];
  u8 count[2];
  for (int single = 0; single < 2; single++) {
    Box b;
    memcpy(&b.rom[0x1000], handler, sizeof handler);
    b.w(0x2207, 0x00);
    b.sw(0x2207, 0x00);
    b.sw(0x2208, 0x90);
    if (single) sa1_set_cost_sampler(&s_sampling_on, count_sample);
    b.start(code);
    for (u64 t = 1000; t < 5 * 357368; t += 7919) sa1_run(b.sa, t);
    sa1_set_cost_sampler(nullptr, nullptr);
    clocks[single] = b.sa->clock;
    steps[single] = b.sa->steps;
    h[single] = b.sa->timer_h;
    v[single] = b.sa->timer_v;
    count[single] = b.sa->iram[0];
  }
  EXPECT_GE(count[0], 4) << "one wake-up a frame";
  EXPECT_LE(count[0], 5);
  EXPECT_EQ(count[0], count[1]);
  EXPECT_EQ(clocks[0], clocks[1]);
  EXPECT_EQ(steps[0], steps[1]);
  EXPECT_EQ(h[0], h[1]);
  EXPECT_EQ(v[0], v[1]);
}

// Each instruction is reported to the coverage capture as processor 1 while it is on.
TEST(Sa1Run, CostSamplesWhileTheCaptureIsOn) {
  Box b;
  b.start({0xEA, 0xEA, 0x80, 0xFE});
  s_samples = 0;
  i32 off = 0;
  sa1_set_cost_sampler(&off, count_sample);
  sa1_run(b.sa, 20);
  EXPECT_EQ(s_samples, 0u);
  sa1_set_cost_sampler(&s_sampling_on, count_sample);
  sa1_run(b.sa, 40);
  sa1_set_cost_sampler(nullptr, nullptr);
  EXPECT_GT(s_samples, 0u);
  EXPECT_EQ(s_last_sample_proc, 1);
  EXPECT_EQ(s_last_sample_pc, 0x008002u);
}

// The program-counter hook: called with the record's view when a watched address is
// about to run, not while an interrupt is being entered, and removable.
struct HookLog {
  std::vector<u32> addresses;
  u16 last_x;
  u32 iram_size;
};
static void log_hit(void *ctx, const Sa1PcHit *hit) {
  HookLog *l = (HookLog *)ctx;
  l->addresses.push_back(hit->address);
  l->last_x = hit->x;
  l->iram_size = hit->iram_size;
}

TEST(Sa1Run, ProgramCounterHook) {
  Box b;
  HookLog log{};
  const u32 watch[] = {0x008003, 0x008005, 0x00DEAD};
  sa1_set_pc_hook(b.sa, log_hit, &log, watch, 3);
  b.start({0xA2, 0x42, 0xEA, 0xEA, 0xEA, 0x80, 0xFC}); /* LDX #$42, NOP x3, BRA to $8003 */
  sa1_run(b.sa, 60);
  ASSERT_GE(log.addresses.size(), 3u);
  EXPECT_EQ(log.addresses[0], 0x008003u);
  EXPECT_EQ(log.addresses[1], 0x008005u);
  EXPECT_EQ(log.addresses[2], 0x008003u);
  EXPECT_EQ(log.last_x, 0x42);
  EXPECT_EQ(log.iram_size, (u32)SA1_IRAM_SIZE);
  size_t n = log.addresses.size();
  sa1_set_pc_hook(b.sa, nullptr, nullptr, nullptr, 0);
  sa1_run(b.sa, 200);
  EXPECT_EQ(log.addresses.size(), n);
}

// Interrupts of the SA-1: the S-CPU's IRQ through CCNT bit 7 enters at CIV; the NMI
// through bit 4 enters at CNV once per request, so its handler runs and clears it (taken
// again at every step while the flag is set, the handler would never run).
TEST(Sa1Run, InterruptsFromTheConsole) {
  Box b;
  // $8000: native, CIWP, enables, CLI, loop. NMI at $9000 counts in I-RAM 0; IRQ at $9100 in 1.
  const u8 nmi[] = {0xEE, 0x00, 0x00, 0xA9, 0x10, 0x8D, 0x0B, 0x22, 0x40};
  const u8 irq[] = {0xEE, 0x01, 0x00, 0xA9, 0x80, 0x8D, 0x0B, 0x22, 0x40};
  memcpy(&b.rom[0x1000], nmi, sizeof nmi);
  memcpy(&b.rom[0x1100], irq, sizeof irq);
  b.sw(0x2205, 0x00);
  b.sw(0x2206, 0x90);
  b.sw(0x2207, 0x00);
  b.sw(0x2208, 0x91);
  b.start({0x18, 0xFB, 0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xA9, 0x90, 0x8D, 0x0A, 0x22, 0x58, 0x80, 0xFE});
  sa1_run(b.sa, 400);
  b.sw(0x2200, 0x10); /* NMI */
  sa1_run(b.sa, 800);
  EXPECT_EQ(b.sa->iram[0], 1);
  EXPECT_EQ(b.sa->r.nmi_sa1, 0) << "the handler ran and acknowledged";
  b.sw(0x2200, 0x80); /* IRQ */
  sa1_run(b.sa, 1200);
  EXPECT_EQ(b.sa->iram[1], 1);
  b.sw(0x2200, 0x90);
  sa1_run(b.sa, 1800);
  EXPECT_EQ(b.sa->iram[0], 2);
  EXPECT_EQ(b.sa->iram[1], 2);
  EXPECT_EQ(b.sr(0x2301), 0x47);
  EXPECT_EQ(b.r(0x2301) & 0xF0, 0) << "both flags acknowledged";
}

// [SECTION] timer

// H/V mode, H enable only, HCNT = 10: the flag comes at H = 40, once a line.
TEST(Sa1Timer, HMatchOnceALine) {
  Box b;
  b.w(0x2212, 10);
  b.w(0x2210, 0x01);
  for (int i = 0; i < 39; i++) sa1_timer_tick(b.sa, 1);
  EXPECT_EQ(b.sa->r.timer_irq, 0);
  sa1_timer_tick(b.sa, 1);
  EXPECT_EQ(b.sa->timer_h, 40u);
  EXPECT_EQ(b.sa->r.timer_irq, 1);
  b.w(0x220B, 0x40);
  sa1_timer_tick(b.sa, 1363);
  EXPECT_EQ(b.sa->r.timer_irq, 0) << "not again within the line";
  sa1_timer_tick(b.sa, 1);
  EXPECT_EQ(b.sa->r.timer_irq, 1);
  EXPECT_EQ(b.sa->timer_v, 1);
  // $2302 latches H >> 2 and V.
  EXPECT_EQ(b.r(0x2302), 10);
  EXPECT_EQ(b.r(0x2304), 1);
  b.w(0x2211, 0);
  EXPECT_EQ(b.sa->timer_h, 0u);
  EXPECT_EQ(b.sa->timer_v, 0u);
}

// n master cycles at once end exactly where n single cycles do: H, V and the flag, in
// both modes, every enable combination, compare values outside the frame and H and V
// values a mode switch or a loaded state leaves out of range.
TEST(Sa1Timer, ClosedFormEqualsSingleTicks) {
  Rng rng{0x243F6A8885A308D3ull};
  auto next = [&rng]() { return rng.next(); };
  for (int it = 0; it < 3030; it++) {
    Box a(0x8000, 0), b(0x8000, 0);
    u64 rnd = next();
    Sa1 *x = a.sa;
    x->r.tmc_linear = rnd & 1;
    x->r.tmc_hen = rnd >> 1 & 1;
    x->r.tmc_ven = rnd >> 2 & 1;
    x->r.hcnt = (u16)((rnd >> 8) % (rnd & 8 ? 600 : 345));
    x->r.vcnt = (u16)((rnd >> 24) % (rnd & 16 ? 600 : 262));
    x->timer_h = (u32)((rnd >> 40) % (rnd & 32 ? 2100 : 1364));
    x->timer_v = (u16)((rnd >> 52) % (rnd & 64 ? 520 : 262));
    x->r.timer_irq = 0;
    b.sa->r = x->r;
    b.sa->timer_h = x->timer_h;
    b.sa->timer_v = x->timer_v;
    u64 n = next() % (it < 3000 ? 3000 : 2 * 1364 * 262 + 5); /* the last thirty span frames */
    sa1_timer_tick(a.sa, n);
    for (u64 i = 0; i < n; i++) sa1_timer_tick(b.sa, 1);
    ASSERT_EQ(a.sa->timer_h, b.sa->timer_h) << it;
    ASSERT_EQ(a.sa->timer_v, b.sa->timer_v) << it;
    ASSERT_EQ(a.sa->r.timer_irq, b.sa->r.timer_irq) << it << " n=" << n;
  }
}

// [SECTION] arithmetic

TEST(Sa1Math, ArithmeticUnit) {
  struct Case {
    const char *name;
    u8 mcnt;
    i16 ma, mb;
    u64 mr_before;
    u64 mr;
    u8 of;
    u16 ma_after, mb_after;
  } cases[] = {
      {"multiply", 0, 300, -2, 0, 0xFFFFFDA8ull, 0, 300, 0},
      {"multiply of the extremes", 0, -32768, -32768, 0, 0x40000000ull, 0, 0x8000, 0},
      {"divide -7 / 2", 1, -7, 2, 0, 0x0001FFFCull, 0, 0, 0},
      {"divide 7 / 2", 1, 7, 2, 0, 0x00010003ull, 0, 0, 0},
      {"divide by a divisor above $7FFF is unsigned", 1, 1000, (i16)0xC000, 0, 0x03E80000ull, 0, 0, 0},
      {"divide by zero", 1, 123, 0, 0x55, 0, 0, 0, 0},
      {"cumulative", 2, 1000, 1000, 0, 1000000ull, 0, 1000, 0},
      {"cumulative sign-extends", 2, -1, 1, 0, 0xFFFFFFFFFFull, 1, 0xFFFF, 0},
      {"cumulative carries past bit 39", 2, 1, 1, 0xFFFFFFFFFFull, 0, 1, 1, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Box b(0x8000, 0);
    b.w(0x2250, k.mcnt);
    b.sa->r.mr = k.mr_before;
    b.w(0x2251, (u8)k.ma);
    b.w(0x2252, (u8)((u16)k.ma >> 8));
    b.w(0x2253, (u8)k.mb);
    b.w(0x2254, (u8)((u16)k.mb >> 8));
    EXPECT_EQ(b.sa->r.mr, k.mr);
    EXPECT_EQ(b.sa->r.of, k.of);
    EXPECT_EQ(b.sa->r.ma, k.ma_after);
    EXPECT_EQ(b.sa->r.mb, k.mb_after);
    u64 read = 0;
    for (int i = 0; i < 5; i++) read |= (u64)b.r(0x2306 + i) << (8 * i);
    EXPECT_EQ(read, k.mr);
    EXPECT_EQ(b.r(0x230B), k.of ? 0x80 : 0);
  }
  // MCNT's cumulative bit clears MR on its write, and the sums add up.
  Box b(0x8000, 0);
  b.sa->r.mr = 99;
  b.w(0x2250, 2);
  EXPECT_EQ(b.sa->r.mr, 0u);
  for (int i = 1; i <= 3; i++) {
    b.w(0x2251, (u8)i);
    b.w(0x2252, 0);
    b.w(0x2253, 10);
    b.w(0x2254, 0);
  }
  EXPECT_EQ(b.sa->r.mr, 60u);
}

// [SECTION] DMA

TEST(Sa1Dma, NormalTransfers) {
  struct Case {
    const char *name;
    u8 dcnt;
    u32 sda, dda;
    u16 dtc;
    u32 bytes;
    u32 waits;
  } cases[] = {
      {"ROM to I-RAM", 0x80, 0x008000, 0x000100, 16, 16, 16},
      {"BW-RAM to I-RAM", 0x81, 0x000010, 0x000200, 8, 8, 16},
      {"I-RAM to BW-RAM", 0x86, 0x000100, 0x000020, 32, 32, 64},
      {"ROM to BW-RAM", 0x84, 0x008000, 0x001000, 4, 4, 8},
      {"DTC 0 moves 65,536 bytes", 0x81, 0x000000, 0x000000, 0, 65536, 131072},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Box b(0x80000, 0x20000);
    for (u32 i = 0; i < b.bwram.size(); i++) b.bwram[i] = (u8)(i ^ (i >> 8));
    for (u32 i = 0; i < SA1_IRAM_SIZE; i++) b.sa->iram[i] = (u8)(i * 3);
    b.sw(0x2226, 0x80);
    std::vector<u8> src;
    for (u32 i = 0; i < std::min<u32>(k.bytes, 64); i++) {
      u32 a = k.sda + i;
      u8 s = k.dcnt & 3;
      src.push_back(s == 0 ? b.rom[a & 0x7FFF] : s == 1 ? b.bwram[a] : b.sa->iram[a & 0x7FF]);
    }
    b.w(0x2230, k.dcnt);
    b.w(0x2238, (u8)k.dtc);
    b.w(0x2239, (u8)(k.dtc >> 8));
    b.w(0x2232, (u8)k.sda);
    b.w(0x2233, (u8)(k.sda >> 8));
    b.w(0x2234, (u8)(k.sda >> 16));
    b.w(0x2235, (u8)k.dda);
    b.sa->waits = 0;
    if (k.dcnt & 4) { /* BW-RAM destination: the high byte starts it */
      b.w(0x2236, (u8)(k.dda >> 8));
      b.w(0x2237, (u8)(k.dda >> 16));
    } else { /* I-RAM destination: the middle byte starts it */
      b.w(0x2237, (u8)(k.dda >> 16));
      b.w(0x2236, (u8)(k.dda >> 8));
    }
    EXPECT_EQ(b.sa->r.sda, (k.sda + k.bytes) & 0xFFFFFF);
    EXPECT_EQ(b.sa->r.dda, (k.dda + k.bytes) & 0xFFFFFF);
    EXPECT_EQ(b.sa->waits, k.waits);
    EXPECT_EQ(b.sa->r.dtc, 0);
    EXPECT_EQ(b.sa->r.dma_irq, 1);
    if (k.bytes <= 64) {
      for (u32 i = 0; i < k.bytes; i++) {
        u8 got = (k.dcnt & 4) ? b.bwram[k.dda + i] : b.sa->iram[(k.dda + i) & 0x7FF];
        EXPECT_EQ(got, src[i]) << i;
      }
    }
  }
}

// Without BW-RAM the BW-RAM paths give MDR and drop writes, instead of dividing by the
// missing size over a null buffer.
TEST(Sa1Dma, NoBwRamGivesMdrAndDropsWrites) {
  Box b(0x8000, 0);
  b.sa->mdr = 0x3C;
  b.w(0x2230, 0x81); /* BW-RAM to I-RAM */
  b.w(0x2238, 4);
  b.w(0x2239, 0);
  b.w(0x2235, 0);
  b.sa->mdr = 0x3C;
  b.w(0x2236, 0x00);
  for (int i = 0; i < 4; i++) EXPECT_EQ(b.sa->iram[i], 0x00) << "the $2236 write left its byte as MDR";
  b.w(0x2230, 0x84); /* ROM to BW-RAM */
  b.w(0x2238, 4);
  b.w(0x2236, 0);
  b.w(0x2237, 0);
  EXPECT_EQ(b.sa->r.dma_irq, 1);
  // Type 1 conversion: the console reads MDR.
  b.w(0x2230, 0xB0);
  b.w(0x2231, 0x02);
  b.w(0x2236, 0x00);
  EXPECT_EQ(b.sa->t1_active, 1);
  EXPECT_EQ(b.sr(0x400000, 0x5E), 0x5E);
  EXPECT_EQ(b.sr(0x006000, 0x61), 0x61);
  // The bitmap view and the bit port.
  EXPECT_EQ(b.r(0x600000), b.sa->mdr);
  b.w(0x600000, 3);
  b.w(0x2259, 0x00);
  b.w(0x225A, 0x00);
  b.w(0x225B, 0x40);
  b.sa->mdr = 0x11;
  EXPECT_EQ(sa1_varlen_fetch(b.sa, 0x400000), 0x11);
}

// [SECTION] conversions

namespace {

std::string hex(const u8 *p, size_t n) {
  static const char *d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// Runs the Python model over the commands; its output lines.
std::vector<std::string> run_model(const std::string &name, const std::string &commands) {
  std::string in = std::string(MORVEK_TEST_OUT_DIR) + "/sa1_" + name + "_in.txt";
  std::string out = std::string(MORVEK_TEST_OUT_DIR) + "/sa1_" + name + "_out.txt";
  EXPECT_TRUE(test_file_write(in, commands));
  std::string cmd = "python3 \"" MORVEK_TEST_SOURCE_DIR "/coprocessors/sa1_conv_model.py\" \"" + in + "\" \"" + out + "\"";
  EXPECT_EQ(test_system(cmd.c_str()), 0) << cmd;
  std::string text = test_file_read(out, "");
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(text.substr(at, nl - at));
  return lines;
}

}  // namespace

// Type 1: random bitmaps in BW-RAM, every depth and line size, random SDA and DDA; the
// console reads whole characters out of the conversion.
TEST(Sa1Conv, Type1EqualsTheModel) {
  Rng rng{0x9E3779B97F4A7C15ull};
  auto next = [&rng]() { return rng.next(); };
  const u32 kBw = 0x8000;
  std::string commands;
  std::vector<std::string> ours;
  std::vector<u8> bw(kBw);
  for (u8 &v : bw) v = (u8)next();
  commands += "bwram " + hex(bw.data(), kBw) + "\n";
  for (int it = 0; it < 36; it++) {
    u32 d = it % 3, s = (it / 3) % 6;
    u32 char_bytes = 64u >> d;
    /* characters begin where the BW-RAM index is a multiple of their size */
    u32 sda = (u32)(next() % kBw) & ~(char_bytes - 1), dda = (u32)(next() % 0x800);
    Box b(0x8000, kBw);
    memcpy(b.bwram.data(), bw.data(), kBw);
    b.w(0x2230, 0xB0); /* enable, conversion, type 1 */
    b.w(0x2231, (u8)(s << 2 | d));
    b.w(0x2232, (u8)sda);
    b.w(0x2233, (u8)(sda >> 8));
    b.w(0x2234, (u8)(sda >> 16));
    b.w(0x2235, (u8)dda);
    b.w(0x2236, (u8)(dda >> 8));
    ASSERT_EQ(b.sa->t1_active, 1);
    EXPECT_EQ(b.sa->r.conv_irq_scpu, 1);
    char line[64];
    snprintf(line, sizeof line, "t1 %x %x %x %x", d, s, sda, dda);
    commands += line;
    for (int c = 0; c < 3; c++) {
      u32 k = (u32)(next() % 40);
      u32 index = (sda + k * char_bytes) % kBw;
      snprintf(line, sizeof line, " %x", index);
      commands += line;
      std::vector<u8> got;
      for (u32 i = 0; i < char_bytes; i++) got.push_back(b.sr(0x400000 + index + i)); /* $40-$4F: index as is */
      ours.push_back(hex(got.data(), got.size()));
    }
    commands += "\n";
    b.w(0x2231, 0x80);
    EXPECT_EQ(b.sa->t1_active, 0) << "CDMA bit 7 ends the conversion";
  }
  std::vector<std::string> model = run_model("type1", commands);
  ASSERT_EQ(model.size(), ours.size());
  for (size_t i = 0; i < ours.size(); i++) EXPECT_EQ(ours[i], model[i]) << "case " << i / 3 << " char " << i % 3;
}

// Type 2: BRF rows written by the SA-1, each half converted at its eighth byte; 2-bit
// mode packs 16-byte characters of 2-byte rows.
TEST(Sa1Conv, Type2EqualsTheModel) {
  Rng rng{0xD1B54A32D192ED03ull};
  auto next = [&rng]() { return rng.next(); };
  std::string commands;
  std::vector<std::string> ours;
  for (int it = 0; it < 12; it++) {
    u32 d = it % 3, dda = (u32)(next() % 0x800), rows = 3 + (u32)(next() % 30);
    Box b(0x8000, 0x2000);
    b.w(0x2230, 0xA0); /* enable, conversion, type 2 */
    b.w(0x2231, (u8)d);
    b.w(0x2235, (u8)dda);
    b.w(0x2236, (u8)(dda >> 8));
    char line[32];
    snprintf(line, sizeof line, "t2 %x %x", d, dda);
    commands += line;
    for (u32 r = 0; r < rows; r++) {
      u8 px[8];
      for (u8 &p : px) p = (u8)next();
      for (int j = 0; j < 8; j++) b.w(0x2240 + (r & 1) * 8 + j, px[j]);
      commands += " " + hex(px, 8);
    }
    commands += "\n";
    ours.push_back(hex(b.sa->iram, SA1_IRAM_SIZE));
    EXPECT_EQ(b.sa->t2_row, rows & 15);
  }
  std::vector<std::string> model = run_model("type2", commands);
  ASSERT_EQ(model.size(), ours.size());
  for (size_t i = 0; i < ours.size(); i++) EXPECT_EQ(ours[i], model[i]) << "case " << i;
}

// [SECTION] bit port and bitmap views

TEST(Sa1VarLen, BitPort) {
  Box b(0x8000, 0x2000);
  const u8 data[] = {0xB4, 0x6D, 0x2F, 0x91, 0xC3};
  memcpy(&b.sa->iram[0x100], data, sizeof data);
  auto set_vda = [&](u32 a) {
    b.w(0x2259, (u8)a);
    b.w(0x225A, (u8)(a >> 8));
    b.w(0x225B, (u8)(a >> 16));
  };
  auto bits_at = [&](u32 bit) { /* 16 bits of data from bit on */
    u32 v = 0;
    for (int i = 0; i < 3; i++) v |= (u32)data[bit / 8 + i] << (8 * i);
    return (v >> (bit % 8)) & 0xFFFF;
  };
  set_vda(0x003100);
  EXPECT_EQ(b.r(0x230C), bits_at(0) & 0xFF);
  EXPECT_EQ(b.r(0x230D), bits_at(0) >> 8);
  EXPECT_EQ(b.sa->r.vda, 0x003100u) << "no advance in fixed mode";
  b.w(0x2258, 0x05); /* fixed, advance 5 now */
  EXPECT_EQ(b.sa->r.vbit, 5);
  EXPECT_EQ(b.r(0x230C), bits_at(5) & 0xFF);
  b.w(0x2258, 0x00); /* bit count 0 = 16: two bytes */
  EXPECT_EQ(b.sa->r.vda, 0x003102u);
  EXPECT_EQ(b.sa->r.vbit, 5);
  set_vda(0x003100);
  EXPECT_EQ(b.sa->r.vbit, 0) << "VDA's high byte resets the position";
  b.w(0x2258, 0x83); /* auto-increment by 3 */
  EXPECT_EQ(b.sa->r.vda, 0x003100u);
  for (u32 bit = 0; bit < 18; bit += 3) {
    EXPECT_EQ(b.r(0x230C), bits_at(bit) & 0xFF) << bit;
    EXPECT_EQ(b.r(0x230D), bits_at(bit) >> 8) << bit;
  }
  EXPECT_EQ(b.sa->r.vda, 0x003102u);
  EXPECT_EQ(b.sa->r.vbit, 2);
}

// Where the port fetches from; BW-RAM at $40-$4F wraps to its size.
TEST(Sa1VarLen, FetchSources) {
  Box b(0x80000, 0x2000);
  b.bwram[0x0123] = 0x5C;
  b.bwram[0x1FFF] = 0x7D;
  b.sa->iram[0x010] = 0x4E;
  b.sa->r.bmaps = 1;
  struct Case {
    u32 addr;
    int expect;
  } cases[] = {
      {0x008000, b.rom[0]},        {0xC00005, b.rom[5]},  {0x400123, 0x5C}, {0x4F1FFF, 0x7D},
      {0x4FFFFF, 0x7D},            {0x450123, 0x5C},      {0x007FFF, 0x7D}, {0x003010, 0x4E},
      {0x000010, 0x4E},            {0x002000, 0xFF},      {0x500000, 0xFF}, {0x7E0000, 0xFF},
  };
  for (const Case &k : cases) EXPECT_EQ(sa1_varlen_fetch(b.sa, k.addr), k.expect) << std::hex << k.addr;
}

TEST(Sa1Bitmap, ViewsReadAndWritePixels) {
  Box b(0x8000, 0x2000);
  b.w(0x2227, 0x80);
  b.w(0x223F, 0x80); /* 2 bits a pixel */
  for (u32 x = 0; x < 8; x++) b.w(0x600000 + x, (u8)(x + 1));
  EXPECT_EQ(b.bwram[0], 0b00111001); /* pixels 1, 2, 3, 0 from the low bits */
  EXPECT_EQ(b.bwram[1], 0b00111001);
  b.w(0x223F, 0x00); /* 4 bits a pixel */
  b.w(0x600004, 0xAB);
  b.w(0x600005, 0xCD);
  EXPECT_EQ(b.bwram[2], 0xDB);
  EXPECT_EQ(b.r(0x600005), 0xD);
  // The protected area covers the byte index, not the pixel index.
  b.w(0x2227, 0x00);
  b.sw(0x2228, 0x00); /* 256 bytes */
  b.w(0x600000 + 2 * 0xFF, 0x1);
  EXPECT_EQ(b.bwram[0xFF] & 15, 0);
  b.w(0x600000 + 2 * 0x100, 0x1);
  EXPECT_EQ(b.bwram[0x100] & 15, 1);
  // The $6000 window with BMAP's bitmap flag.
  b.w(0x2227, 0x80);
  b.w(0x2225, 0x80);
  b.w(0x006010, 0x6);
  EXPECT_EQ(b.bwram[8] & 15, 6);
}

// [SECTION] saved form

TEST(Sa1State, RoundTripAndMasking) {
  Box a;
  a.start({0xEA, 0x80, 0xFD});
  sa1_run(a.sa, 5000);
  a.w(0x2251, 7);
  a.w(0x2231, 0x0D);
  a.w(0x222A, 0x0F);
  a.sa->iram[0x7FF] = 0x42;
  std::vector<u8> blob(4096);
  StateStream w = state_stream_mem_writer(blob.data(), blob.size(), 0);
  sa1_saveload(a.sa, &w);
  ASSERT_FALSE(w.error);
  EXPECT_EQ(w.pos, 28u + SA1_REG_BLOCK_SIZE + SA1_IRAM_SIZE + 34);
  // The register block sits after the core's 28 bytes, field by field.
  const u8 *blk = blob.data() + 28;
  EXPECT_EQ(blk[2], 0) << "CCNT reset released";
  EXPECT_EQ(blk[49], 0x0F) << "CIWP";
  EXPECT_EQ(blk[56 + 1], 3) << "CDMA size";
  EXPECT_EQ(blk[56 + 2], 1) << "CDMA depth";
  EXPECT_EQ(blk[90], 7) << "MA";
  EXPECT_EQ(blk[106], 16) << "VBD bit count";

  Box b;
  memcpy(b.rom.data(), a.rom.data(), 4);
  StateStream r = state_stream_mem_reader(blob.data(), w.pos, 0);
  sa1_saveload(b.sa, &r);
  ASSERT_FALSE(r.error);
  EXPECT_EQ(memcmp(&a.sa->r, &b.sa->r, sizeof a.sa->r), 0);
  EXPECT_EQ(memcmp(a.sa->iram, b.sa->iram, SA1_IRAM_SIZE), 0);
  EXPECT_EQ(b.sa->clock, a.sa->clock);
  EXPECT_EQ(b.sa->steps, a.sa->steps);
  EXPECT_EQ(b.sa->core->PC, a.sa->core->PC);
  sa1_run(a.sa, 9000);
  sa1_run(b.sa, 9000);
  EXPECT_EQ(b.sa->core->PC, a.sa->core->PC);
  EXPECT_EQ(b.sa->clock, a.sa->clock);

  // Loaded fields that shift or index are masked as the register writes keep them.
  std::vector<u8> bad(blob.begin(), blob.begin() + w.pos);
  u8 *bb = bad.data() + 28;
  bb[38] = 0xFF;  /* MMC block C */
  bb[42] = 0xFF;  /* BMAPS */
  bb[44] = 0xFF;  /* BMAP block */
  bb[47] = 200;   /* BWPA */
  bb[57] = 7;     /* CDMA size */
  bb[58] = 3;     /* CDMA depth */
  bb[106] = 0x31; /* VBD bit count */
  bb[107] = 9;    /* bit position */
  bad[28 + 128 + 2048 + 8 + 8 + 4 + 2] = 0xF3; /* type 2 row */
  Box c;
  StateStream rc = state_stream_mem_reader(bad.data(), bad.size(), 0);
  sa1_saveload(c.sa, &rc);
  ASSERT_FALSE(rc.error);
  EXPECT_EQ(c.sa->r.mmc_block[0], 7);
  EXPECT_EQ(c.sa->r.bmaps, 0x1F);
  EXPECT_EQ(c.sa->r.bmap_block, 0x7F);
  EXPECT_EQ(c.sa->r.bwpa, 200 & 15);
  EXPECT_EQ(c.sa->r.cdma_size, 5);
  EXPECT_EQ(c.sa->r.cdma_depth, 2);
  EXPECT_EQ(c.sa->r.vbd_count, 1);
  EXPECT_EQ(c.sa->r.vbit, 1);
  EXPECT_EQ(c.sa->t2_row, 3);
  // The masked values drive the mechanisms without leaving their memories.
  c.sa->t1_active = 1;
  for (u32 i = 0; i < 64; i++) (void)c.sr(0x400000 + i);
  c.w(0x2230, 0xA0);
  for (int j = 0; j < 16; j++) c.w(0x2240 + j, (u8)j);
  (void)c.r(0x230D);
  c.sw(0x400000, 1);

  // A skip stream moves nothing.
  Box d;
  std::vector<u8> before((u8 *)&d.sa->r, (u8 *)&d.sa->r + sizeof d.sa->r);
  StateStream sk = state_stream_skip_reader(bad.data(), bad.size(), 0);
  sa1_saveload(d.sa, &sk);
  EXPECT_EQ(memcmp(before.data(), &d.sa->r, sizeof d.sa->r), 0);
}
