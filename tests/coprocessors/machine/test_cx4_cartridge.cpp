// The Cx4 on its board and in the whole machine: the end-to-end cartridge (the S-CPU starts
// a program page and waits for the Cx4's IRQ; the results must be the model's), the vectors
// answered while the chip is busy, states loaded far ahead of the chip's clock, and the
// machine's state round trip with a Cx4 board.
#include "coprocessors/cx4.h"
#include "core/cart.h"
#include "core/cpu_state.h"
#include "core/machine_state.h"
#include "core/snes.h"
#include "snapshot/state_stream.h"
#include "support/machine_fixture.h"

#include "cx4_model_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const u64 kHour = 77318179200ull; /* one hour of master cycles */
const u64 kFrame = 357368;

TEST(Cx4Cartridge, EndToEndResultsEqualTheModel) {
  testing::internal::CaptureStderr();
  ASSERT_TRUE(machine_fixture_load_test_rom("cx4_e2e"));
  testing::internal::GetCapturedStderr();
  Cx4 *c = cart_cx4(g_machine->cart);
  ASSERT_NE(c, nullptr) << "chipset $F3 with subtype $10 is a Cx4 board";
  // The program the model ran is the one in the cartridge.
  const u8 *words = (const u8 *)kCx4E2eWords;
  const u8 *rom = g_fixture.rom, *end = rom + g_fixture.rom_size;
  ASSERT_NE(std::search(rom, end, words, words + sizeof kCx4E2eWords), end);
  int frames = 0;
  while (machine_fixture_wram(0xF0) != 0xAA && frames < 10) {
    machine_fixture_run_frames(1, 0, false);
    frames++;
  }
  ASSERT_EQ(machine_fixture_wram(0xF0), 0xAA) << "the S-CPU never left its wait";
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(machine_fixture_wram(0x100 + i), kCx4E2eDataRam[i]) << "data RAM " << i;
  EXPECT_EQ(machine_fixture_wram(0xF1) & 0xC2, 0x02) << "after the wait: halted, not busy, I set";
  EXPECT_EQ(machine_fixture_wram(0xF2) & 0x02, 0x00) << "after $7F5E: I clear";
  EXPECT_FALSE(cx4_irq_pending(c));
  const Cx4ModelResult &e = kCx4E2eResult;
  EXPECT_EQ(c->a, e.a);
  EXPECT_EQ(c->mul, e.mul);
  EXPECT_EQ(c->romdr, e.romdr);
  EXPECT_EQ(c->ramdr, e.ramdr);
  EXPECT_EQ(c->gpr[0], e.gpr[0]);
  EXPECT_EQ(c->pc, e.pc);
}

// A Cx4 board of the test's own: 256 KiB of ROM with a program at Cx4 address $008000.
struct Board {
  Cart *c;
  u64 now = 0;
  std::vector<u8> rom = std::vector<u8>(0x40000, 0);
  explicit Board(std::initializer_list<u16> words) {
    u32 i = 0;
    for (u16 w : words) {
      rom[i++] = (u8)w;
      rom[i++] = (u8)(w >> 8);
    }
    c = cart_new(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(cart_load(c, CART_CX4, rom.data(), (u32)rom.size(), 0x2000));
    testing::internal::GetCapturedStderr();
    cart_set_sync_clock(c, &now);
  }
  ~Board() { cart_free(c); }
  Cx4 *chip() { return cart_cx4(c); }
  void start() {
    const u16 regs[] = {0x7F49, 0x7F4A, 0x7F4B, 0x7F4D, 0x7F4E, 0x7F4F};
    const u8 vals[] = {0x00, 0x80, 0x00, 0, 0, 0};
    for (int i = 0; i < 6; i++) cart_write(c, 0x00, regs[i], vals[i]);
  }
  std::vector<u8> save() {
    StateStream q = state_stream_size_query(0);
    cart_saveload(c, &q);
    std::vector<u8> b(q.pos);
    StateStream w = state_stream_mem_writer(b.data(), b.size(), 0);
    cart_saveload(c, &w);
    EXPECT_FALSE(w.error);
    return b;
  }
  bool load(const std::vector<u8> &b) {
    StateStream r = state_stream_mem_reader(b.data(), b.size(), 0);
    cart_saveload(c, &r);
    return !r.error;
  }
};

// While the chip is busy the board answers $00:FFC0-$FFFF (and bank $80) from its registers.
TEST(Cx4Cartridge, VectorsWhileBusy) {
  Board b({0xFC00});
  Cart *c = b.c;
  cart_write(c, 0x00, 0x7F6A, 0x5E);
  cart_write(c, 0x00, 0x7F40, 0x77);
  u8 rom_ffea = cart_read(c, 0x00, 0xFFEA);
  EXPECT_NE(rom_ffea, 0x5E);
  cart_write(c, 0x00, 0x7F48, 0); /* halted: a cache load is requested, the chip is busy */
  ASSERT_TRUE(cx4_busy(b.chip()));
  EXPECT_EQ(cart_read(c, 0x00, 0xFFEA), 0x5E);
  EXPECT_EQ(cart_read(c, 0x80, 0xFFEA), 0x5E);
  EXPECT_EQ(cart_read(c, 0x00, 0xFFC0), 0x77) << "$FFC0 is $7F40";
  EXPECT_EQ(cart_read(c, 0x01, 0xFFEA), cart_read_lorom(c, 0x01, 0xFFEA)) << "other banks stay ROM";
  b.now = 20000;
  EXPECT_EQ(cart_read(c, 0x00, 0xFFEA), rom_ffea) << "the load is done: the ROM again";
  EXPECT_FALSE(cx4_busy(b.chip()));
}

// A running chip's state loaded at a master clock an hour ahead: the after-load step puts
// the chip's clock there, and the next catch-up runs a frame's worth, not an hour's.
TEST(Cx4Cartridge, StateLoadedAnHourAheadOnARunningChip) {
  Board b({0x8401, 0x0800}); /* A += 1; jump 0: 4 cycles a pass */
  b.start();
  b.now = kFrame;
  cart_catch_up(b.c, b.now);
  ASSERT_FALSE(b.chip()->halted);
  std::vector<u8> state = b.save();
  u32 a_saved = b.chip()->a;
  EXPECT_GT(a_saved, 70000u);

  u32 jumps = b.c->clock_jumps;
  b.now = kHour;
  ASSERT_TRUE(b.load(state));
  cart_after_load(b.c, kHour);
  EXPECT_EQ(b.chip()->master_clock, kHour);
  b.now = kHour + kFrame;
  cart_catch_up(b.c, b.now);
  EXPECT_EQ(b.chip()->master_clock, kHour + kFrame);
  u32 passes = b.chip()->a - a_saved;
  EXPECT_GE(passes, 83000u);
  EXPECT_LE(passes, 83300u) << "a frame is 332,800 Cx4 cycles";
  EXPECT_EQ(b.c->clock_jumps, jumps);
  EXPECT_LE(b.chip()->owed, 0);

  // Without the after-load step the chip's clock lags by the hour: the catch-up bound takes
  // it as a jump and runs nothing for it.
  ASSERT_TRUE(b.load(state));
  b.chip()->master_clock = kFrame;
  b.now = kHour;
  cart_catch_up(b.c, b.now);
  EXPECT_EQ(b.c->clock_jumps, jumps + 1);
  EXPECT_EQ(b.chip()->a, a_saved);
  EXPECT_EQ(b.chip()->master_clock, kHour);
}

// A block whose owed cycles would make one catch-up run for an hour is refused whole.
TEST(Cx4Cartridge, StateWithAnHourOwedIsRefused) {
  Board b({0x8401, 0x0800});
  b.start();
  b.now = kFrame;
  cart_catch_up(b.c, b.now);
  std::vector<u8> state = b.save();
  const size_t owed_at = 0x2000 + 4325; /* after the battery RAM */
  u64 hour_owed = 72000000000ull;
  for (int i = 0; i < 8; i++) state[owed_at + i] = (u8)(hour_owed >> (8 * i));
  std::vector<u8> before = b.save();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(b.load(state));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[state] refused: Cx4 owed cycles out of range (72000000000)"), std::string::npos) << err;
  EXPECT_EQ(b.save(), before);
}

// The whole machine with a Cx4 board: save, apply, save gives the same bytes, and a
// validation pass over another state changes nothing.
TEST(Cx4Cartridge, MachineStateRoundTrip) {
  testing::internal::CaptureStderr();
  ASSERT_TRUE(machine_fixture_load_test_rom("cx4_e2e"));
  testing::internal::GetCapturedStderr();
  machine_fixture_run_frames(2, 0, false);
  u8 *first = nullptr;
  size_t n = machine_fixture_save(&first);
  ASSERT_GT(n, 0u);
  ASSERT_TRUE(machine_fixture_load(first, n));
  u8 *second = nullptr;
  ASSERT_EQ(machine_fixture_save(&second), n);
  EXPECT_EQ(memcmp(first, second, n), 0);

  machine_fixture_run_frames(1, 0, false);
  cart_cx4(g_machine->cart)->gpr[5] = 0x123456; /* differs from the saved state */
  u8 *live = nullptr;
  ASSERT_EQ(machine_fixture_save(&live), n);
  StateStream skip = state_stream_skip_reader(first, n, 0);
  snes_saveload(g_machine, &skip);
  EXPECT_FALSE(skip.error);
  u8 *after = nullptr;
  ASSERT_EQ(machine_fixture_save(&after), n);
  EXPECT_EQ(memcmp(live, after, n), 0);
  free(first);
  free(second);
  free(live);
  free(after);
}

}  // namespace
