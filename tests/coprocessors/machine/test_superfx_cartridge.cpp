// The SuperFX board end to end: tests/roms/superfx_plot.s starts a GSU program through
// $301E/$301F and waits with WAI; the GSU's IRQ ends the wait, the S-CPU reads $3031 and
// copies the plotted characters to VRAM by DMA. The game-pak RAM must hold what the Python
// model computed for the same program, and the rendered picture must show it. Then states
// of the board: a round trip, and a state whose GSU is an hour ahead of the console.
#include "coprocessors/superfx.h"
#include "core/cart.h"
#include "core/cpu_state.h"
#include "support/machine_fixture.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

const u64 kHour = 77318179200ull;
const u64 kFrame = 357368;

// The model's RAM dump of the cartridge's program.
std::vector<u8> model_ram() {
  std::istringstream lines(test_file_read(MORVEK_GSU_EXPECT, ""));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("cartridge_superfx_plot ", 0) != 0) continue;
    size_t at = line.find(" RAM0=");
    if (at == std::string::npos) break;
    std::string h = line.substr(at + 6);
    h = h.substr(0, h.find(' '));
    std::vector<u8> out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back((u8)strtoul(h.substr(i, 2).c_str(), nullptr, 16));
    return out;
  }
  return {};
}

// The colour index at (x, y) of a 4-bit, 128-line GSU screen: characters by column.
u8 screen_pixel(const std::vector<u8> &chars, u32 x, u32 y) {
  u32 row = ((x >> 3) * 16 + (y >> 3)) * 32 + (y & 7) * 2;
  u32 bit = 7 - (x & 7);
  u8 v = 0;
  const u32 planes[4] = {row, row + 1, row + 16, row + 17};
  for (u32 i = 0; i < 4; i++) v |= (u8)((chars[planes[i]] >> bit & 1) << i);
  return v;
}

bool load_cartridge() {
  testing::internal::CaptureStderr();
  int ok = machine_fixture_load_test_rom("superfx_plot");
  testing::internal::GetCapturedStderr();
  return ok == 1;
}

}  // namespace

TEST(SuperFxCartridge, GsuPlotsWhatTheModelPlotsAndTheScreenShowsIt) {
  ASSERT_TRUE(load_cartridge());
  Cart *c = g_machine->cart;
  SuperFx *fx = cart_superfx(c);
  ASSERT_NE(fx, nullptr) << "chipset $13 makes a SuperFX board";
  u32 log_before = superfx_run_log_count();
  machine_fixture_run_frames(3, 0, true);
  EXPECT_EQ(machine_fixture_wram(0x12), 0x5A) << "the S-CPU never got past its wait";
  EXPECT_EQ(machine_fixture_wram(0x11), 1) << "one IRQ from the GSU";
  EXPECT_EQ(machine_fixture_wram(0x10) & 0x80, 0x80) << "$3031 read with the IRQ bit set";
  EXPECT_EQ(fx->irq, 0) << "the $3031 read dropped the line";
  EXPECT_FALSE(fx->sfr & SFX_SFR_G);
  EXPECT_EQ(superfx_run_log_count(), log_before + 1);
  SuperFxRunLogEntry e;
  ASSERT_EQ(superfx_get_run_log(&e, 1), 1);
  EXPECT_EQ(e.address, 0x008000u);
  EXPECT_GT(e.stop, e.start);

  std::vector<u8> expect = model_ram();
  ASSERT_EQ(expect.size(), 0x800u) << "the model's result for the cartridge is missing";
  ASSERT_GE(c->sram_size, 0x800u);
  EXPECT_EQ(memcmp(c->sram, expect.data(), 0x800), 0) << "the game-pak RAM differs from the model's";

  // The picture: the block's colour indexes with red, green and blue for bits 0-2; one
  // colour per index; black outside the block.
  u32 seen[8];
  bool have[8] = {};
  int wrong = 0;
  for (u32 y = 0; y < 224; y++) {
    const u32 *row = machine_fixture_frame_row((int)y);
    for (u32 x = 0; x < 256; x++) {
      u8 idx = (x < 32 && y < 32) ? screen_pixel(expect, x, y) : 0;
      u32 px = row[x] & 0xFFFFFF;
      bool ok = ((px >> 16 & 0xFF) >= 0x80) == ((idx & 1) != 0) && ((px >> 8 & 0xFF) >= 0x80) == ((idx & 2) != 0) &&
                ((px & 0xFF) >= 0x80) == ((idx & 4) != 0);
      if (idx < 8) {
        if (!have[idx]) have[idx] = true, seen[idx] = px;
        ok = ok && seen[idx] == px;
      } else {
        ok = false;
      }
      if (!ok && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << " index " << (int)idx << " is " << std::hex << px;
    }
  }
  EXPECT_EQ(wrong, 0);
  for (int i = 0; i < 8; i++) EXPECT_TRUE(have[i]) << "colour " << i << " never drawn";
}

// Save, load, save: the same bytes, and the board goes on as before.
TEST(SuperFxCartridge, StateRoundTripOnTheMachine) {
  ASSERT_TRUE(load_cartridge());
  machine_fixture_run_frames(1, 0, false);
  u8 *first = nullptr, *second = nullptr;
  size_t n1 = machine_fixture_save(&first);
  ASSERT_GT(n1, 0u);
  ASSERT_EQ(machine_fixture_load(first, n1), 1);
  size_t n2 = machine_fixture_save(&second);
  ASSERT_EQ(n1, n2);
  EXPECT_EQ(memcmp(first, second, n1), 0);
  free(first);
  free(second);
}

// A state whose GSU clock and debt lie an hour ahead of the console: after the load the
// GSU owes at most a second, and the next frame leaves it within a frame of the master
// clock instead of running an hour of GSU time.
TEST(SuperFxCartridge, StateLoadedAnHourAheadIsBounded) {
  ASSERT_TRUE(load_cartridge());
  machine_fixture_run_frames(1, 0, false);
  SuperFx *fx = cart_superfx(g_machine->cart);
  ASSERT_NE(fx, nullptr);
  fx->master_clock = g_cpu.master_cycles + kHour;
  fx->debt = (i64)kHour;
  u8 *blob = nullptr;
  size_t n = machine_fixture_save(&blob);
  ASSERT_GT(n, 0u);
  fx->master_clock = g_cpu.master_cycles; /* the running GSU is where it belongs */
  fx->debt = 0;
  testing::internal::CaptureStderr();
  ASSERT_EQ(machine_fixture_load(blob, n), 1);
  free(blob);
  fx = cart_superfx(g_machine->cart);
  EXPECT_LE(fx->debt, 21477272);
  machine_fixture_run_frames(1, 0, false);
  testing::internal::GetCapturedStderr();
  u64 now = g_cpu.master_cycles, chip = fx->master_clock;
  EXPECT_LE(chip > now ? chip - now : now - chip, kFrame);
  EXPECT_LT(fx->debt, 6);
}
