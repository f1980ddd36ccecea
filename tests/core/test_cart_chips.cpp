// The cartridge's coprocessor table: which boards carry a chip, the catch-up that returns
// at once when nothing is owed, clock discontinuities (a reset or a load far into play),
// the block order of the state, and a skip-stream pass that leaves every chip untouched.
#include "core/cart.h"

#include "coprocessors/cx4.h"
#include "coprocessors/dsp1.h"
#include "coprocessors/sa1.h"
#include "coprocessors/sdd1.h"
#include "coprocessors/superfx.h"
#include "core/cpu/cpu65816.h"
#include "core/cpu_state.h"
#include "core/machine_state.h"
#include "core/snes.h"
#include "snapshot/state_stream.h"
#include "support/cart_builder.h"
#include "support/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const u64 kHour = 77318179200ull; /* one hour of master cycles */
const u64 kFrame = 357368;        /* one NTSC frame of master cycles */

struct CartBox {
  Cart *c;
  explicit CartBox(u8 type, u32 sram = 0x2000) {
    c = cart_new(nullptr);
    std::vector<u8> rom(0x40000);
    for (size_t i = 0; i < rom.size(); i++) rom[i] = (u8)(i * 7 + 3);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(cart_load(c, type, rom.data(), (u32)rom.size(), sram));
    testing::internal::GetCapturedStderr();
  }
  ~CartBox() { cart_free(c); }
};

size_t chip_record_size(u8 type) {
  switch (type) {
  case CART_SUPERFX: return sizeof(SuperFx);
  case CART_CX4: return sizeof(Cx4);
  case CART_DSP1:
  case CART_DSP1_HIROM: return sizeof(Dsp1);
  case CART_SA1: return sizeof(Sa1);
  case CART_SDD1: return sizeof(Sdd1);
  default: return 0;
  }
}

// A chip of the test's own that books every catch-up it is asked for.
struct CountingChip {
  u64 clock;
  u32 runs;
  u64 work; /* master cycles run */
  u32 resets;
};
void counting_reset(void *chip) {
  CountingChip *k = (CountingChip *)chip;
  k->resets++;
  k->clock = 0; /* a chip restarts its own clock at 0 */
}
void counting_catch_up(Cart *c, u64 target) {
  CountingChip *k = (CountingChip *)c->chip;
  k->runs++;
  if (target > k->clock) k->work += target - k->clock;
  k->clock = target;
}
u64 *counting_clock(void *chip) { return &((CountingChip *)chip)->clock; }
void counting_set_clock(void *chip, u64 t) { ((CountingChip *)chip)->clock = t; }
void counting_saveload(Cart *, StateStream *) {}
u8 counting_read(Cart *, u8, u16) { return 0; }
void counting_write(Cart *, u8, u16, u8) {}
const CartChipOps kCountingOps = {
    "counting",     nullptr,        nullptr,       counting_reset, counting_saveload, counting_catch_up,
    counting_clock, counting_set_clock, counting_read, counting_write, nullptr,        nullptr,
    nullptr,        0,
};

struct CountingCart {
  Cart cart;
  CountingChip chip;
  u64 sync;
  CountingCart() {
    memset(&cart, 0, sizeof cart);
    memset(&chip, 0, sizeof chip);
    sync = 0;
    cart.cartType = CART_SA1;
    cart.chip_ops = &kCountingOps;
    cart.chip = &chip;
    cart.chip_clock = &chip.clock;
    cart.sync_clock = &sync;
  }
};

}  // namespace

// Types 1 and 2 carry no chip; every other board has its table, a clock unless it is the
// SDD-1, and the chip record the accessor of its kind returns.
TEST(CartChips, EachBoardHasItsTable) {
  struct Case {
    u8 type;
    const char *name;
    bool clock;
  } cases[] = {
      {CART_LOROM, nullptr, false},  {CART_HIROM, nullptr, false}, {CART_SUPERFX, "superfx", true},
      {CART_CX4, "cx4", true},       {CART_DSP1, "dsp1", true},    {CART_DSP1_HIROM, "dsp1", true},
      {CART_SA1, "sa1", true},       {CART_SDD1, "sdd1", false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.type);
    CartBox b(k.type);
    Cart *c = b.c;
    if (!k.name) {
      EXPECT_EQ(c->chip_ops, nullptr);
      EXPECT_EQ(c->chip, nullptr);
      cart_sync_coprocessors(c, 1000); /* nothing to run, no fault */
      cart_reset(c);
      EXPECT_FALSE(cart_chip_irq(c));
      continue;
    }
    ASSERT_NE(c->chip_ops, nullptr);
    EXPECT_STREQ(c->chip_ops->name, k.name);
    EXPECT_EQ(c->chip_clock != nullptr, k.clock);
    void *typed[] = {cart_superfx(c), cart_cx4(c), cart_dsp1(c), cart_sa1(c), cart_sdd1(c)};
    int set = 0;
    for (void *p : typed) {
      if (p) {
        set++;
        EXPECT_EQ(p, c->chip);
      }
    }
    EXPECT_EQ(set, 1);
  }
}

TEST(CartChips, SameTargetTwiceRunsNothingTheSecondTime) {
  CountingCart k;
  cart_catch_up(&k.cart, 5000);
  cart_catch_up(&k.cart, 5000);
  EXPECT_EQ(k.chip.runs, 1u);
  EXPECT_EQ(k.chip.work, 5000u);
  cart_catch_up(&k.cart, 5100);
  EXPECT_EQ(k.chip.runs, 2u);
  EXPECT_EQ(k.chip.work, 5100u);
}

// A gap above one master second either way moves the clock with nothing owed; a gap of
// exactly a second (eight 64 KiB SA-1 DMAs take about 4.2 M) is still work.
TEST(CartChips, ClockGapAboveOneSecondIsADiscontinuity) {
  struct Case {
    const char *name;
    u64 chip_clock, target;
    u64 work;
    u32 jumps;
  } cases[] = {
      {"one second behind", 1000, 1000 + CART_CLOCK_JUMP_LIMIT, CART_CLOCK_JUMP_LIMIT, 0},
      {"just over a second behind", 1000, 1001 + CART_CLOCK_JUMP_LIMIT, 0, 1},
      {"an hour behind", 0, kHour, 0, 1},
      {"an hour ahead", kHour, 5000, 0, 1},
      {"a little ahead", 5000, 4000, 0, 0},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.name);
    CountingCart k;
    k.chip.clock = t.chip_clock;
    testing::internal::CaptureStderr();
    cart_sync_coprocessors(&k.cart, t.target);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(k.chip.work, t.work);
    EXPECT_EQ(k.cart.clock_jumps, t.jumps);
    EXPECT_EQ(k.chip.clock, t.target);
  }
}

// A console reset an hour into play keeps the master clock: the chip restarts at the sync
// clock, so the next frame is one frame of work, not an hour.
TEST(CartChips, ResetAnHourIntoPlayOwesOneFrame) {
  CountingCart k;
  k.sync = kHour;
  k.chip.clock = kHour;
  cart_reset(&k.cart);
  EXPECT_EQ(k.chip.resets, 1u);
  EXPECT_EQ(k.chip.clock, kHour);
  for (u64 t = kHour; t <= kHour + kFrame; t += 1364) cart_catch_up(&k.cart, t);
  cart_catch_up(&k.cart, kHour + kFrame);
  EXPECT_EQ(k.chip.work, kFrame);
  EXPECT_EQ(k.cart.clock_jumps, 0u);
}

// Each real chip, too: after the reset its clock is the sync clock.
TEST(CartChips, EveryChipClockFollowsTheSyncClockAtReset) {
  for (u8 type : {CART_SUPERFX, CART_CX4, CART_DSP1, CART_SA1}) {
    SCOPED_TRACE(type);
    CartBox b(type);
    u64 sync = kHour;
    cart_set_sync_clock(b.c, &sync);
    cart_reset(b.c);
    EXPECT_EQ(*b.c->chip_clock, kHour);
    cart_catch_up(b.c, kHour + kFrame);
    EXPECT_EQ(*b.c->chip_clock, kHour + kFrame);
    EXPECT_EQ(b.c->clock_jumps, 0u);
  }
}

// The clocks a state does not carry start at the master clock after a load.
TEST(CartChips, AfterLoadSetsTheUnsavedClocks) {
  CountingCart k;
  k.chip.clock = 12;
  cart_after_load(&k.cart, kHour);
  EXPECT_EQ(k.chip.clock, kHour);
  CountingCart none;
  none.cart.chip = nullptr;
  cart_after_load(&none.cart, kHour); /* no chip: nothing */
  EXPECT_EQ(none.chip.clock, 0u);
}

// The cartridge block: battery RAM first, then the chip's block; the SuperFX's block only
// from version 9; the SA-1's after the 4-byte last bus-access address.
TEST(CartChips, StateBlockLengthsFollowTheBoardAndVersion) {
  struct Case {
    const char *name;
    u8 type;
    u32 version;
    u64 chip_bytes;
  } cases[] = {
      {"lorom", CART_LOROM, 10, 0},
      {"superfx version 10", CART_SUPERFX, 10, SFX_STATE_BLOCK_SIZE},
      {"superfx version 9", CART_SUPERFX, 9, SFX_STATE_BLOCK_SIZE},
      {"superfx version 8 skips the block", CART_SUPERFX, 8, 0},
      {"sa1", CART_SA1, 10, 4 + 28 + SA1_REG_BLOCK_SIZE + SA1_IRAM_SIZE + 34},
      {"cx4", CART_CX4, 10, CX4_STATE_SIZE},
      {"sdd1", CART_SDD1, 10, SDD1_STATE_SIZE},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.name);
    CartBox b(t.type);
    u32 remembered = snes_get_state_version();
    snes_set_state_version(t.version);
    StateStream q = state_stream_size_query(0);
    cart_saveload(b.c, &q);
    snes_set_state_version(remembered);
    EXPECT_EQ(q.pos, 0x2000u + t.chip_bytes);
  }
}

// A validation pass over a skip stream moves no bytes: the battery RAM and every chip
// record stay as they were, byte for byte.
TEST(CartChips, SkipStreamLeavesEveryChipUntouched) {
  for (u8 type : {CART_SUPERFX, CART_CX4, CART_DSP1, CART_DSP1_HIROM, CART_SA1, CART_SDD1}) {
    SCOPED_TRACE(type);
    CartBox b(type);
    Cart *c = b.c;
    for (u32 i = 0; i < c->sram_size; i++) c->sram[i] = (u8)(i * 13);
    cart_write(c, 0x00, 0x2220, 3); /* SA-1 MMC, SuperFX/Cx4 windows: make the records differ from zero */
    cart_write(c, 0x00, 0x3000, 0x55);
    cart_write(c, 0x00, 0x4804, 2);
    c->last_access = 0x123456;
    size_t n = chip_record_size(type);
    std::vector<u8> before((u8 *)c->chip, (u8 *)c->chip + n);
    std::vector<u8> sram(c->sram, c->sram + c->sram_size);
    // Another board of the type, saved: a state the chip accepts, with other contents.
    CartBox o(type);
    for (u32 i = 0; i < o.c->sram_size; i++) o.c->sram[i] = 0xA5;
    std::vector<u8> other(0x10000, 0xA5);
    StateStream w = state_stream_mem_writer(other.data(), other.size(), 0);
    cart_saveload(o.c, &w);
    ASSERT_FALSE(w.error);
    StateStream s = state_stream_skip_reader(other.data(), other.size(), 0);
    cart_saveload(c, &s);
    EXPECT_FALSE(s.error);
    EXPECT_EQ(memcmp(before.data(), c->chip, n), 0);
    EXPECT_EQ(memcmp(sram.data(), c->sram, c->sram_size), 0);
    EXPECT_EQ(c->last_access, 0x123456u);
  }
}

// The whole machine: an SA-1 board an hour into play, then a console reset; the next frame
// leaves the chip at most a frame from the master clock, with no discontinuity booked.
TEST(CartChips, ConsoleResetAnHourIntoPlayOnTheMachine) {
  CartDesc d = cart_desc_default(CART_LAYOUT_LOROM, 1u << 20);
  d.map_mode = 0x23;
  d.chipset = 0x35;
  d.ram_byte = 3;
  CartImage img = cart_build(&d);
  static const u8 kIdle[3] = {0x78, 0x80, 0xFE};
  cart_image_put(&img, d.layout, 0x008000, kIdle, 3);
  cart_image_fix_checksum(&img, d.layout);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(machine_fixture_load_bytes(img.data, img.size));
  cart_image_free(&img);
  Cart *c = g_machine->cart;
  ASSERT_NE(cart_sa1(c), nullptr);
  machine_fixture_run_frames(1, 0, false);
  g_cpu.master_cycles = g_cpu.sync_cycles = kHour;
  g_machine->clock_stamp = kHour;
  *c->chip_clock = kHour;
  snes_runtime_reset(1);
  u32 jumps = c->clock_jumps;
  machine_fixture_run_frames(1, 0, false);
  testing::internal::GetCapturedStderr();
  u64 now = g_cpu.master_cycles;
  u64 chip = *c->chip_clock;
  EXPECT_LE(chip > now ? chip - now : now - chip, kFrame);
  EXPECT_GE(chip, kHour);
  EXPECT_EQ(c->clock_jumps, jumps) << "the reset set the chip clock; nothing had to be dropped";
}

// Every chip with a clock, through the cartridge: a second catch-up to the same target
// leaves the record byte for byte as the first left it (the SA-1's processor included),
// and a reset puts the chip back to its reset values at the sync clock.
TEST(CartChips, RealChipsSameTargetTwiceAndReset) {
  for (u8 type : {CART_SUPERFX, CART_CX4, CART_DSP1, CART_SA1}) {
    SCOPED_TRACE(type);
    CartBox b(type);
    Cart *c = b.c;
    u64 sync = 0;
    cart_set_sync_clock(c, &sync);
    if (type == CART_SA1) cart_write(c, 0x00, 0x2200, 0x00); /* let the SA-1 run */
    cart_catch_up(c, 50000);
    size_t n = chip_record_size(type);
    std::vector<u8> once((u8 *)c->chip, (u8 *)c->chip + n);
    std::vector<u8> core;
    if (type == CART_SA1) core.assign((u8 *)cart_sa1(c)->core, (u8 *)cart_sa1(c)->core + sizeof(Cpu65816));
    cart_catch_up(c, 50000);
    cart_sync_coprocessors(c, 50000);
    EXPECT_EQ(memcmp(once.data(), c->chip, n), 0);
    if (type == CART_SA1) {
      EXPECT_EQ(memcmp(core.data(), cart_sa1(c)->core, sizeof(Cpu65816)), 0);
      EXPECT_GT(cart_sa1(c)->steps, 0u);
    }
    sync = 80000;
    cart_reset(c);
    EXPECT_EQ(*c->chip_clock, 80000u);
    if (type == CART_SA1) {
      const Sa1 *sa = cart_sa1(c);
      EXPECT_EQ(sa->r.ccnt_reset, 1) << "held in reset again";
      EXPECT_EQ(sa->steps, 0u);
      EXPECT_EQ(sa->r.bwpa, 15);
      for (int i = 0; i < 4; i++) EXPECT_EQ(sa->r.mmc_block[i], i);
    }
  }
}

// The SA-1's skip-stream pass leaves its processor's record untouched too.
TEST(CartChips, SkipStreamLeavesTheSa1ProcessorUntouched) {
  CartBox b(CART_SA1);
  Cart *c = b.c;
  cart_write(c, 0x00, 0x2200, 0x00);
  cart_sync_coprocessors(c, 20000);
  Sa1 *sa = cart_sa1(c);
  std::vector<u8> core((u8 *)sa->core, (u8 *)sa->core + sizeof(Cpu65816));
  std::vector<u8> iram(sa->iram, sa->iram + SA1_IRAM_SIZE);
  std::vector<u8> other(0x10000, 0x5A);
  StateStream s = state_stream_skip_reader(other.data(), other.size(), 0);
  cart_saveload(c, &s);
  EXPECT_FALSE(s.error);
  EXPECT_EQ(memcmp(core.data(), sa->core, sizeof(Cpu65816)), 0);
  EXPECT_EQ(memcmp(iram.data(), sa->iram, SA1_IRAM_SIZE), 0);
}
