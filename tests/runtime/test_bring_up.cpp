// Machine bring-up and console reset: power-on values, SRAM across resets, the machine
// generation, the no-ROM machine and the coverage identity of the loaded dump.
#include "core/snes.h"
#include "runtime/bring_up.h"

#include "core/cart.h"
#include "core/cpu/cpu65816.h"
#include "platform/hash.h"
#include "runtime/tier2.h"
#include "support/cart_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Both counts run on across the tests of the process, so a test sets the one it checks to 0 just
// before the bring-up or reset and then expects exactly 1.
int g_init_calls, g_after_reset_calls;
void count_init(void) { g_init_calls++; }
void count_after_reset(void) { g_after_reset_calls++; }

// The memset leaves every field not set here zero or null, so the record offers the runtime just a
// name and two callbacks.
GameInfo make_game_info(void) {
  GameInfo gi;
  memset(&gi, 0, sizeof gi);
  gi.name = "testgame";
  gi.init = count_init;
  gi.after_reset = count_after_reset;
  return gi;
}

// The runtime keeps the pointer, so the record must outlive each test.
GameInfo s_game_info = make_game_info();

// Keeps the loader's output on both streams out of the test log and drops it. A test that checks
// the messages has to call SnesInit itself, as the refusal tests do. The image stays the caller's
// to free.
SnesMachine *bring_up(const CartImage &img) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  SnesMachine *m = SnesInit(img.data, (i32)img.size);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  return m;
}

// A 1 MiB LoROM image whose header declares SRAM: the size byte 3 stands for 1024 << 3 = 8192
// bytes, the g_sram_size that the power-on test expects.
CartImage lorom_with_sram(void) {
  CartDesc s = cart_desc_default(CART_LAYOUT_LOROM, 1u << 20);
  s.chipset = 0x02;
  s.ram_byte = 3;
  return cart_build(&s);
}

// 32 bytes give 64 digits and a terminator, hence 65. Each snprintf writes two digits and a NUL
// that the next pass overwrites; the last NUL lands in hex[64].
std::string sha256_hex(const u8 *p, u32 n) {
  u8 d[32];
  char hex[65];
  sha256_digest(p, n, d);
  for (int i = 0; i < 32; i++) snprintf(hex + i * 2, 3, "%02x", d[i]);
  return hex;
}

}  // namespace

TEST(MachineBringUp, PowerOnState) {
  snes_set_game_info(&s_game_info);
  // Dirties work RAM first, so that the zero check below proves the bring-up clears it, whatever
  // an earlier test left there.
  memset(g_ram, 0xAA, SNES_WRAM_SIZE);
  CartImage img = lorom_with_sram();
  g_init_calls = 0;
  SnesMachine *m = bring_up(img);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m, g_machine);
  EXPECT_EQ(g_init_calls, 1);
  EXPECT_EQ(g_cpu.S, 0x01FF);
  EXPECT_EQ(g_cpu.P, 0x34);
  EXPECT_EQ(g_cpu.e, 1);
  EXPECT_EQ(g_cpu.ram, g_ram);
  EXPECT_EQ(m->rddiv, 0x0101);
  // 0xFE01 is 0xFF * 0xFF, the product that goes with a multiplicand register standing at 0xFF.
  EXPECT_EQ(m->rdmpy, 0xFE01);
  EXPECT_EQ(m->wrdiv, 0xFFFF);
  EXPECT_EQ(m->wrmpya, 0xFF);
  EXPECT_EQ(m->htime, 0x1FF);
  EXPECT_EQ(m->vtime, 0x1FF);
  EXPECT_EQ(m->clock_stamp, g_cpu.master_cycles);
  EXPECT_EQ(m->ram, g_ram);
  for (u32 i = 0; i < SNES_WRAM_SIZE; i++) ASSERT_EQ(g_ram[i], 0) << "WRAM byte " << i;
  // Published pointers and the register block in native mode.
  EXPECT_EQ(g_cpu_regs, m->cpu_regs);
  EXPECT_EQ(g_dma, m->dma);
  EXPECT_EQ(g_rom, m->cart->rom);
  EXPECT_EQ(g_sram, m->cart->sram);
  EXPECT_EQ(g_sram_size, 8192u);
  // The register block and g_cpu are separate records that differ here: g_cpu.e is 1 above and P =
  // 0x34 has the m and x bits set, while the block has e, m and x at 0.
  EXPECT_EQ(g_cpu_regs->e, 0);
  EXPECT_EQ(g_cpu_regs->S, 0x01FF);
  EXPECT_EQ(g_cpu_regs->I, 1);
  EXPECT_EQ(g_cpu_regs->m, 0);
  EXPECT_EQ(g_cpu_regs->x, 0);
  // The cartridge runs its coprocessors up to the CPU's sync clock.
  EXPECT_EQ(m->cart->sync_clock, &g_cpu.sync_cycles);
  EXPECT_STREQ(snes_title_name(), "testgame");
  cart_image_free(&img);
}

TEST(MachineBringUp, RefusedRomGivesNull) {
  CartDesc s = cart_desc_default(CART_LAYOUT_LOROM, 32768);
  CartImage img = cart_build(&s);
  testing::internal::CaptureStdout();
  // The buffer holds 32768 bytes and only the size passed is one short, so the refusal comes from
  // the length alone.
  SnesMachine *m = SnesInit(img.data, 32767);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(m, nullptr);
  EXPECT_NE(out.find("rom too small (32767 bytes)"), std::string::npos);
  // A refused load must leave no cartridge pointers published, even when an earlier test in the
  // process had a machine up.
  EXPECT_EQ(g_rom, nullptr);
  EXPECT_EQ(g_sram, nullptr);
  EXPECT_EQ(g_sram_size, 0u);
  cart_image_free(&img);
}

// The largest image the loader maps, 16 MiB with a 512-byte copier header, loads; one
// byte more is refused before anything is copied, by the load and by its check alike.
TEST(MachineBringUp, AnImageOverTheLargestCartridgeIsRefused) {
  CartDesc s = cart_desc_default(CART_LAYOUT_LOROM, CART_MAX_IMAGE_SIZE + 1);
  CartImage img = cart_build(&s);
  // The calls below pass a size of their own, so the buffer must really hold the one byte over the
  // limit: 16 * 1048576 + 512 + 1 = 16777729.
  ASSERT_GE(img.size, (u32)CART_MAX_IMAGE_SIZE + 1);
  char why[128];
  EXPECT_FALSE(snes_load_check(img.data, (i32)CART_MAX_IMAGE_SIZE + 1, why, sizeof why));
  EXPECT_STREQ(why, "rom too large (16777729 bytes; at most 16777728)");
  EXPECT_TRUE(snes_load_check(img.data, (i32)CART_MAX_IMAGE_SIZE, why, sizeof why)) << why;
  testing::internal::CaptureStdout();
  SnesMachine *m = SnesInit(img.data, (i32)CART_MAX_IMAGE_SIZE + 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(m, nullptr);
  EXPECT_NE(out.find("Failed to load rom: rom too large (16777729 bytes; at most 16777728)"), std::string::npos)
      << out;
  EXPECT_EQ(g_rom, nullptr);
  cart_image_free(&img);
}

TEST(MachineBringUp, NoRomMachineHasTwoKibOfZeroSram) {
  snes_set_game_info(&s_game_info);
  g_init_calls = 0;
  SnesMachine *m = SnesInit(nullptr, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(g_rom, nullptr);
  EXPECT_EQ(g_sram_size, 2048u);
  ASSERT_NE(g_sram, nullptr);
  for (u32 i = 0; i < 2048; i++) ASSERT_EQ(g_sram[i], 0);
  EXPECT_EQ(g_init_calls, 1);
  // With no ROM there is still a cartridge object to read through, and the address where a LoROM
  // board has its first ROM byte gives 0.
  EXPECT_EQ(cart_read(m->cart, 0x00, 0x8000), 0);
}

TEST(MachineReset, SramKeptOnlyWithFlagBitZero) {
  snes_set_game_info(&s_game_info);
  CartImage img = lorom_with_sram();
  ASSERT_NE(bring_up(img), nullptr);
  struct Case {
    u32 flags;
    bool sram_kept;
  };
  // Flags 3 and 2 repeat the first two cases with bit 1 set as well, showing that bit 1 does not
  // change what happens to the SRAM.
  const Case cases[] = {{1, true}, {0, false}, {3, true}, {2, false}};
  for (const Case &c : cases) {
    // Filled again for each case, because the reset before it cleared work RAM and perhaps the
    // SRAM too.
    memset(g_sram, 0x5A, g_sram_size);
    memset(g_ram, 0x33, SNES_WRAM_SIZE);
    g_frame_counter = 77;
    // Compared as a step of one, since the generation goes on counting over the bring-ups and
    // resets of earlier tests.
    u64 gen = g_machine_generation;
    g_after_reset_calls = 0;
    snes_runtime_reset(c.flags);
    EXPECT_EQ(g_machine_generation, gen + 1) << "flags " << c.flags;
    EXPECT_EQ(g_frame_counter, 0u);
    EXPECT_EQ(g_after_reset_calls, 1);
    u8 want = c.sram_kept ? 0x5A : 0x00;
    for (u32 i = 0; i < g_sram_size; i++) ASSERT_EQ(g_sram[i], want) << "flags " << c.flags << " byte " << i;
    for (u32 i = 0; i < SNES_WRAM_SIZE; i++) ASSERT_EQ(g_ram[i], 0) << "flags " << c.flags << " WRAM " << i;
    EXPECT_EQ(g_machine->rddiv, 0x0101);
    EXPECT_EQ(g_cpu_regs->e, 0);
  }
  cart_image_free(&img);
}

// The console reset keeps the CPU register record and its clocks.
TEST(MachineReset, CpuStateAndClocksSurvive) {
  CartImage img = lorom_with_sram();
  ASSERT_NE(bring_up(img), nullptr);
  g_cpu.A = 0x1234;
  g_cpu.master_cycles = 999999;
  snes_runtime_reset(1);
  EXPECT_EQ(g_cpu.A, 0x1234);
  EXPECT_EQ(g_cpu.master_cycles, 999999u);
  // The machine's stamp takes the clock's present value instead of starting at 0, so the two agree
  // after a reset just as they do at power-on.
  EXPECT_EQ(g_machine->clock_stamp, 999999u);
  cart_image_free(&img);
}

// The coverage identity names the dump as the player has it: without the copier header,
// before the sound-driver patch rewrites ROM bytes.
TEST(MachineBringUp, CoverageIdentityHashesTheImageAsLoaded) {
  static const u8 kPattern[15] = {0x2F, 0x1E, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4,
                                  0xD0, 0x10, 0xCB, 0xF4, 0xE4, 0xF5, 0xD6};
  CartDesc s = cart_desc_default(CART_LAYOUT_HIROM, 0x18000);
  s.copier_header = 1;
  CartImage img = cart_build(&s);
  // Skipping the 512 header bytes puts the pattern at ROM offset 0x100, the place compared through
  // g_rom below.
  memcpy(img.data + 512 + 0x100, kPattern, sizeof kPattern);
  // Taken before the bring-up from the caller's own image, so it covers the bytes as they were
  // before any patch.
  std::string expect = sha256_hex(img.data + 512, img.size - 512);
  ASSERT_NE(bring_up(img), nullptr);
  // If the pattern were still in place, hashes taken before and after the patch would be equal and
  // the comparison below would prove nothing.
  ASSERT_NE(memcmp(g_rom + 0x100, kPattern, sizeof kPattern), 0) << "the patch must have run";
  // The recorded size also leaves out the copier header: 0x18000, not 0x18200.
  EXPECT_EQ(g_machine->cart->rom_size_orig, 0x18000u);
  EXPECT_EQ(std::string(tier2_identity_rom_sha256()), expect);
  EXPECT_STREQ(tier2_identity_mapper(), "hirom");
  EXPECT_STREQ(tier2_identity_module_id(), "main");
  cart_image_free(&img);
}

TEST(MachineServices, TitleNameWithoutGameInfoAndBeamPosition) {
  snes_set_game_info(nullptr);
  EXPECT_STREQ(snes_title_name(), "unknown");
  // Static because the runtime keeps the pointer. This is the second way to have no name: a record
  // is there but its name is null.
  static GameInfo unnamed = make_game_info();
  unnamed.name = nullptr;
  snes_set_game_info(&unnamed);
  EXPECT_STREQ(snes_title_name(), "unknown");
  // Puts the shared record back, so that the bring-up below and later tests do not run with the
  // unnamed one.
  snes_set_game_info(&s_game_info);

  CartImage img = lorom_with_sram();
  ASSERT_NE(bring_up(img), nullptr);
  g_machine->vpos = 120;
  g_machine->hpos = 700;
  // Starts at -1, which neither expected value equals, so an output left unwritten fails the test.
  i16 line = -1, dot = -1;
  snes_beam_position(&line, &dot);
  EXPECT_EQ(line, 120);
  EXPECT_EQ(dot, 700);
  cart_image_free(&img);
}

// An assembled test program (32 KiB LoROM, header checksum fixed at build time) comes up
// as a LoROM board without SRAM, its reset vector readable through the cartridge.
TEST(MachineBringUp, AssembledProgramLoadsAsLorom) {
  const char *path = MORVEK_TEST_ROM_DIR "/smoke_nop.sfc";
  u32 size = 0;
  u8 *rom = cart_read_file(path, &size);
  // The program is a separately assembled file, so a build without it skips the test instead of
  // failing.
  if (!rom) GTEST_SKIP() << "missing " << path;
  snes_set_game_info(&s_game_info);
  testing::internal::CaptureStderr();
  SnesMachine *m = SnesInit(rom, (i32)size);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->cart->cartType, CART_LOROM);
  EXPECT_EQ(g_sram_size, 0u);
  EXPECT_NE(err.find("name=MORVEK SMOKE"), std::string::npos) << err;
  // The vector is stored low byte first: 0x00 at $FFFC and 0x80 at $FFFD make 0x8000. The shift
  // binds tighter than the OR, so only the high byte moves.
  u16 reset = (u16)(cart_read(m->cart, 0x00, 0xFFFC) | cart_read(m->cart, 0x00, 0xFFFD) << 8);
  EXPECT_EQ(reset, 0x8000);
  EXPECT_EQ(cart_read(m->cart, 0x00, reset), 0x78) << "SEI";
  free(rom);
}
