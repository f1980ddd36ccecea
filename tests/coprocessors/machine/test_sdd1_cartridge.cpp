// The SDD-1 on the whole machine: the test cartridge sdd1_dma (tests/roms) runs on the
// interpreter floor and starts a DMA through the real DMA unit; the CPU path through the
// console's bus; the chip's block in a machine state and the after-load step.
#include "support/machine_fixture.h"

#include "coprocessors/sdd1.h"
#include "core/bus.h"
#include "core/cart.h"
#include "core/cpu_state.h"
#include "core/machine_state.h"
#include "core/snes.h"
#include "ppu/ppu.h"
#include "snapshot/state_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// What the cartridge's two streams decode to (see tests/roms/sdd1_dma.s).
u8 ramp_byte(u32 i) { return (u8)((i >> 4) ^ (i & 3)); }
u8 blocks_byte(u32 i) { return (u8)((i >> 12) * 0x11); }

const u32 kC4 = 0x48000; /* ROM offset of $C4:8000 at power-on */

void load_cartridge() {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const int ok = machine_fixture_load_test_rom("sdd1_dma");
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(ok, 1);
  ASSERT_NE(cart_sdd1(g_machine->cart), nullptr) << "chipset $43 with maker $33 is an SDD-1 board";
}

// Runs the cartridge's set-up; fails unless the program reached its end.
void run_setup(u8 setup) {
  load_cartridge();
  g_machine->ram[0x100] = setup;
  machine_fixture_run_frames(3, 0, false);
  ASSERT_EQ(machine_fixture_wram(0x12), 0xA5) << "the program did not finish";
}

u8 vram_byte(u32 i) {
  const u16 w = g_machine->ppu->vram[(i >> 1) & 0x7FFF];
  return (u8)(i & 1 ? w >> 8 : w);
}

}  // namespace

// The DMA path: with both bits VRAM holds the decoded bytes and $4801's bit is clear;
// without either bit nothing arms and VRAM gets the ROM bytes; a count of 0 decodes
// 65,536 bytes; a B-bus to A-bus transfer never arms.
TEST(Sdd1Cartridge, DmaThroughTheDmaUnit) {
  struct Case {
    const char *name;
    u8 setup;
    u32 bytes;
    int data; /* 0 decoded ramp, 1 ROM bytes, 2 decoded blocks, 3 VRAM untouched */
    u8 r4801_after;
  } cases[] = {
      {"both bits", 0, 512, 0, 0x00},     {"only $4801", 1, 512, 1, 0x02},
      {"only $4800", 2, 512, 1, 0x00},    {"count 0", 3, 65536, 2, 0x00},
      {"B-bus to A-bus", 4, 512, 3, 0x02},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    run_setup(c.setup);
    if (HasFatalFailure()) return;
    Sdd1 *sd = cart_sdd1(g_machine->cart);
    EXPECT_EQ(machine_fixture_wram(0x10), c.r4801_after) << "$4801 as the program read it back";
    EXPECT_FALSE(sdd1_channel_active(sd, 1));
    const u8 *rom = g_machine->cart->rom;
    u32 bad = 0, first_bad = 0;
    for (u32 i = 0; i < c.bytes; i++) {
      u8 want = 0;
      switch (c.data) {
      case 0: want = ramp_byte(i); break;
      case 1: want = rom[kC4 + i]; break;
      case 2: want = blocks_byte(i); break;
      default: want = 0; break;
      }
      if (vram_byte(i) != want && !bad++) first_bad = i;
    }
    EXPECT_EQ(bad, 0u) << "first difference at VRAM byte " << first_bad;
    if (c.data == 0 || c.data == 1) {
      EXPECT_EQ(vram_byte(512), 0) << "nothing past the count";
    }
    if (c.setup == 4) {
      EXPECT_EQ(sd->dma[1].armed, 0);
    }
  }
}

// The CPU path through the console's bus: the $43x2-$43x6 writes are snooped, a $4801
// write enables the channel, and reads of the source address deliver the stream; then the
// bit clears and the address reads ROM. Writing $4801 without the bit drops the stream.
TEST(Sdd1Cartridge, CpuPathThroughTheBus) {
  load_cartridge();
  SnesMachine *m = g_machine;
  const u8 *rom = m->cart->rom;
  const u32 n = 40;
  // Channel 3: source $C4:8000, count 40.
  snes_write(m, 0x004332, 0x00);
  snes_write(m, 0x004333, 0x80);
  snes_write(m, 0x004334, 0xC4);
  snes_write(m, 0x004335, (u8)n);
  snes_write(m, 0x004336, 0x00);
  snes_write(m, 0x004800, 0x08);
  // The stream's first two bytes are 0 and 1; the ROM there holds the stream's header, 0.
  ASSERT_EQ(rom[kC4], 0);
  ASSERT_EQ(ramp_byte(1), 1);
  for (int i = 0; i < 2; i++) EXPECT_EQ(snes_read(m, 0xC48000), rom[kC4]) << "$4801 not written yet: ROM";
  snes_write(m, 0x004801, 0x08);
  EXPECT_EQ(snes_read(m, 0xC47FFF), rom[kC4 - 1]) << "another address: ROM";
  for (u32 i = 0; i < n; i++) ASSERT_EQ(snes_read(m, 0xC48000), ramp_byte(i)) << "byte " << i;
  EXPECT_EQ(snes_read(m, 0x004801), 0x00) << "the channel's bit clears after the last byte";
  for (int i = 0; i < 2; i++) EXPECT_EQ(snes_read(m, 0xC48000), rom[kC4]);

  snes_write(m, 0x004801, 0x08);
  for (int i = 0; i < 5; i++) snes_read(m, 0xC48000);
  snes_write(m, 0x004801, 0x00);
  for (int i = 0; i < 2; i++) EXPECT_EQ(snes_read(m, 0xC48000), rom[kC4]);
  snes_write(m, 0x004801, 0x08);
  for (u32 i = 0; i < 3; i++) EXPECT_EQ(snes_read(m, 0xC48000), ramp_byte(i)) << "a new stream from its first byte";
}

// A state saved before the reads of a CPU-path stream, loaded after half of it was read:
// the stream starts again at its first byte. The chip's block round-trips with the
// machine, and a skip pass changes nothing.
TEST(Sdd1Cartridge, StateAndTheAfterLoadStep) {
  load_cartridge();
  SnesMachine *m = g_machine;
  snes_write(m, 0x004302, 0x00);
  snes_write(m, 0x004303, 0x80);
  snes_write(m, 0x004304, 0xC4);
  snes_write(m, 0x004305, 64);
  snes_write(m, 0x004306, 0x00);
  snes_write(m, 0x004805, 0x81);
  snes_write(m, 0x004800, 0x01);
  snes_write(m, 0x004801, 0x01);
  u8 *blob = nullptr;
  const size_t size = machine_fixture_save(&blob);
  ASSERT_GT(size, 0u);

  for (int i = 0; i < 32; i++) ASSERT_EQ(snes_read(m, 0xC48000), ramp_byte(i));
  Sdd1 *sd = cart_sdd1(m->cart);
  snes_write(m, 0x004805, 0x01);
  std::vector<u8> before((u8 *)sd, (u8 *)sd + sizeof(Sdd1));

  // A skip pass over the saved state: nothing of the chip changes.
  StateStream skip = state_stream_skip_reader(blob, size, 0);
  snes_saveload(m, &skip);
  EXPECT_FALSE(skip.error);
  EXPECT_EQ(memcmp(before.data(), sd, sizeof(Sdd1)), 0);

  ASSERT_EQ(machine_fixture_load(blob, size), 1);
  cart_after_load(m->cart, g_cpu.master_cycles); /* as every state load does */
  free(blob);
  EXPECT_EQ(snes_read(m, 0x004805), 0x81) << "the MMC bytes come back with the state";
  for (int i = 0; i < 64; i++) ASSERT_EQ(snes_read(m, 0xC48000), ramp_byte(i)) << "byte " << i;
  EXPECT_EQ(snes_read(m, 0x004801), 0x00);
}
