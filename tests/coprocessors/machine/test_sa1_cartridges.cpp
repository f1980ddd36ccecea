// SA-1 cartridges on the interpreter floor: the public SA-1 test cartridges and the
// project's own SA-1 program.
#include "coprocessors/sa1.h"
#include "core/cart.h"
#include "core/cpu/cpu65816.h"
#include "core/cpu_state.h"
#include "core/snes.h"
#include "support/machine_fixture.h"
#include "support/shared_files.h"
#include "support/test_command.h"

#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The cartridge runs its I-RAM and BW-RAM protection tests one after another and ends
// with TestFinished ($00:0000) at 1 (passed) or 255 (failed); 0 while it runs.
TEST(Sa1Cartridges, RamProtectionTestPasses) {
  char path[PATH_MAX];
  machine_fixture_shared_path("roms/sa1/SA1RamProtectionTest.sfc", path, sizeof path);
  REQUIRE_SHARED_FILE(path);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(machine_fixture_load_file(path));
  int frames = 0;
  while (frames < 1200 && machine_fixture_wram(0) == 0) {
    machine_fixture_run_frames(1, 0, false);
    frames++;
  }
  testing::internal::GetCapturedStderr();
  ASSERT_NE(machine_fixture_wram(0), 0) << "no verdict after " << frames << " frames";
  EXPECT_EQ(machine_fixture_wram(0), 1) << "failed; test number byte $" << std::hex << (int)machine_fixture_wram(1);
}

// The cartridge reads $2300-$2310 from both processors and shows the values; it needs no
// BW-RAM. It must run to its result screen without a fault; the screen is kept as a PNG.
TEST(Sa1Cartridges, VersionCodeTestRunsToItsScreen) {
  char path[PATH_MAX];
  machine_fixture_shared_path("roms/sa1/SA1VersionCodeTest.sfc", path, sizeof path);
  REQUIRE_SHARED_FILE(path);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(machine_fixture_load_file(path));
  ASSERT_NE(cart_sa1(g_machine->cart), nullptr);
  EXPECT_EQ(g_machine->cart->sram_size, 0u);
  machine_fixture_run_frames(120, 0, true);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(cart_sa1(g_machine->cart)->core->stopped, 0);
  std::vector<u8> rgb(256 * 224 * 3);
  u32 distinct = 0, first = machine_fixture_frame_row(0)[0];
  for (int y = 0; y < 224; y++) {
    const u32 *row = machine_fixture_frame_row(y);
    for (int x = 0; x < 256; x++) {
      if (row[x] != first) distinct++;
      rgb[(y * 256 + x) * 3] = (u8)(row[x] >> 16);
      rgb[(y * 256 + x) * 3 + 1] = (u8)(row[x] >> 8);
      rgb[(y * 256 + x) * 3 + 2] = (u8)row[x];
    }
  }
  EXPECT_GT(distinct, 1000u) << "the result screen has text";
  std::string png = std::string(MORVEK_TEST_OUT_DIR) + "/sa1_version_code.png";
  EXPECT_NE(stbi_write_png(png.c_str(), 256, 224, 3, rgb.data(), 256 * 3), 0) << png;
}

namespace {

// The Python model's bytes for rounds 0 to n - 1, as hex, one string a round.
std::vector<std::string> math_model(int n) {
  std::string cmd = "python3 \"" MORVEK_TEST_SOURCE_DIR "/coprocessors/sa1_math_model.py\" " + std::to_string(n);
  std::vector<std::string> rounds;
  FILE *p = test_popen(cmd.c_str(), "r");
  EXPECT_NE(p, nullptr);
  if (!p) return rounds;
  std::string line;
  for (int ch; (ch = fgetc(p)) != EOF;) {
    if (ch == '\n') {
      rounds.push_back(line);
      line.clear();
    } else {
      line += (char)ch;
    }
  }
  EXPECT_EQ(pclose(p), 0);
  return rounds;
}

std::string wram_results(void) {
  static const char *d = "0123456789abcdef";
  std::string s;
  for (u32 a = 0x200; a < 0x260; a++) {
    if (a >= 0x248 && a < 0x250) continue;
    u8 v = machine_fixture_wram(a);
    s += d[v >> 4];
    s += d[v & 15];
  }
  return s;
}

}  // namespace

// The project's SA-1 program: the SA-1, released by the console, multiplies, divides,
// sums and moves bytes by DMA round after round, and raises the IRQ through SIV; the
// console's handler copies each round's results to WRAM, where they equal the model's.
TEST(Sa1Cartridges, MathCartridgeMatchesTheModel) {
  testing::internal::CaptureStderr();
  ASSERT_TRUE(machine_fixture_load_test_rom("sa1_math"));
  testing::internal::GetCapturedStderr();
  ASSERT_NE(cart_sa1(g_machine->cart), nullptr);
  const std::vector<std::string> model = math_model(64);
  ASSERT_EQ(model.size(), 64u);
  int checked = 0;
  for (int frame = 0; frame < 30; frame++) {
    machine_fixture_run_frames(1, 0, false);
    int rounds = machine_fixture_wram(0x10);
    if (rounds == 0) continue;
    ASSERT_EQ(machine_fixture_wram(0x246), rounds - 1) << "the handler copied the last round";
    ASSERT_LT(rounds, 64);
    EXPECT_EQ(wram_results(), model[rounds - 1]) << "round " << rounds - 1;
    checked++;
  }
  EXPECT_GE(machine_fixture_wram(0x10), 10) << "rounds in 30 frames";
  EXPECT_GT(checked, 20);
  EXPECT_EQ(machine_fixture_wram(0x12), 0) << "every IRQ came through SIV";
}

// A state saved while the SA-1 is between rounds and restored gives the same WRAM every
// later frame as the run that went on.
TEST(Sa1Cartridges, MathCartridgeStateRestoresTheSameFrames) {
  testing::internal::CaptureStderr();
  ASSERT_TRUE(machine_fixture_load_test_rom("sa1_math"));
  machine_fixture_run_frames(7, 0, false);
  u8 *blob = nullptr;
  size_t n = machine_fixture_save(&blob);
  ASSERT_GT(n, 0u);
  std::vector<u64> ahead;
  for (int i = 0; i < 12; i++) {
    machine_fixture_run_frames(1, 0, false);
    ahead.push_back(machine_fixture_wram_hash());
  }
  ASSERT_TRUE(machine_fixture_load(blob, n));
  free(blob);
  // The state's SA-1 clock belongs to the time it was saved; the load starts the chip at
  // the master clock, twelve frames on, instead of owing it those frames.
  EXPECT_EQ(*g_machine->cart->chip_clock, g_cpu.master_cycles);
  for (int i = 0; i < 12; i++) {
    machine_fixture_run_frames(1, 0, false);
    EXPECT_EQ(machine_fixture_wram_hash(), ahead[i]) << "frame " << i + 1 << " after the restore";
  }
  testing::internal::GetCapturedStderr();
  EXPECT_GE(machine_fixture_wram(0x10), 10);
}
