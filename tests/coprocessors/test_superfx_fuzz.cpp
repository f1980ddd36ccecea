// Random ROM bytes as GSU programs: every opcode in every prefix state, random modes,
// banks and console writes, for millions of cycles. Under the sanitizer build a stray
// index or an undefined shift fails the run; the invariants below hold throughout.
#include "coprocessors/superfx.h"
#include "snapshot/state_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Rng {
  u64 s;
  u32 next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return (u32)(s >> 33);
  }
};

}  // namespace

TEST(SuperFxFuzz, RandomRomBytesRunForMillionsOfCycles) {
  const u32 kSeeds = 6;
  const u64 kCyclesPerSeed = 3000000;
  u64 programs = 0;
  for (u32 seed = 1; seed <= kSeeds; seed++) {
    SCOPED_TRACE(seed);
    Rng rng{seed * 0x9E3779B97F4A7C15ull};
    std::vector<u8> rom(0x20000), ram(seed & 1 ? 0x10000 : 0x20000);
    for (u8 &b : rom) b = (u8)rng.next();
    SuperFx *fx = superfx_new(rom.data(), (u32)rom.size(), ram.data(), (u32)ram.size());
    ASSERT_NE(fx, nullptr);
    u64 t = 0;
    while (t < kCyclesPerSeed) {
      if (!(fx->sfr & SFX_SFR_G)) {
        // A new program: random modes, banks and start in a ROM or RAM bank.
        superfx_write_reg(fx, 0x3034, (u8)(rng.next() & 1 ? rng.next() & 0x5F : 0x70 | (rng.next() & 1)));
        superfx_write_reg(fx, 0x3037, (u8)rng.next());
        superfx_write_reg(fx, 0x3038, (u8)rng.next());
        superfx_write_reg(fx, 0x3039, (u8)rng.next());
        superfx_write_reg(fx, 0x303A, (u8)rng.next());
        for (int r = 0; r < 15; r++) superfx_write_reg(fx, (u16)(0x3000 + r * 2 + (rng.next() & 1)), (u8)rng.next());
        fx->por = (u8)(rng.next() & 0x1F);
        superfx_write_reg(fx, 0x301E, (u8)rng.next());
        superfx_write_reg(fx, 0x301F, (u8)rng.next());
        programs++;
      }
      if ((rng.next() & 63) == 0) superfx_write_reg(fx, (u16)(0x3000 + (rng.next() & 0x3FF)), (u8)rng.next());
      if ((rng.next() & 63) == 0) superfx_read_reg(fx, (u16)(0x3000 + (rng.next() & 0x3FF)));
      t += 1 + (rng.next() & 4095);
      superfx_run(fx, t);
      ASSERT_LT(fx->sreg, 16);
      ASSERT_LT(fx->dreg, 16);
      ASSERT_EQ(fx->cbr & 15, 0);
      ASSERT_LT(fx->debt, 6);
      ASSERT_LE(fx->rom_countdown, 6u);
      ASSERT_LE(fx->ram_countdown, 6u);
      ASSERT_EQ(fx->master_clock, t);
    }
    // The state survives a round trip whatever the program left behind.
    std::vector<u8> a(SFX_STATE_BLOCK_SIZE), b(SFX_STATE_BLOCK_SIZE);
    StateStream w = state_stream_mem_writer(a.data(), a.size(), 0);
    superfx_saveload(fx, &w);
    SuperFx *copy = superfx_new(rom.data(), (u32)rom.size(), ram.data(), (u32)ram.size());
    StateStream r = state_stream_mem_reader(a.data(), a.size(), 0);
    superfx_saveload(copy, &r);
    StateStream w2 = state_stream_mem_writer(b.data(), b.size(), 0);
    superfx_saveload(copy, &w2);
    EXPECT_EQ(a, b);
    superfx_free(copy);
    superfx_free(fx);
  }
  EXPECT_GT(programs, kSeeds); /* programs did stop and restart */
}
