// SA-1 cartridges on the interpreter floor: the public SA-1 test cartridges and the
// project's own SA-1 program.
#include "coprocessors/sa1.h"
#include "core/cart.h"
#include "core/cpu/cpu65816.h"
#include "core/snes.h"
#include "support/machine_fixture.h"
#include "support/shared_files.h"

#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdio>
#include <string>
#include <vector>

// The cartridge runs its I-RAM and BW-RAM protection tests one after another and ends
// with TestFinished ($00:0000) at 1 (passed) or 255 (failed); 0 while it runs.
TEST(Sa1Cartridges, RamProtectionTestPasses) {
  char path[512];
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
  char path[512];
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
