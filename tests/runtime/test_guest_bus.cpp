// The guest bus of interpreted and compiled code: decode order per board, open bus,
// word accesses at bank, mirror and image edges, SRAM on every board that has it, the
// I/O entry points and the access-cycle table.
#include <gtest/gtest.h>
#include "runtime/guest_bus.h"
#include "support/bus_fixture.h"

namespace {

enum Src { WRAM, ROM, SRAM, OPEN };

struct DecodeCase {
  const char *name;
  u8 type;
  u32 rom_size, sram_size;
  u32 addr;
  Src src;
  u32 index; /* WRAM, ROM image or SRAM index */
};

const DecodeCase kDecode[] = {
    {"wram bank $7E", CART_LOROM, 0x20000, 0, 0x7E1234, WRAM, 0x01234},
    {"wram bank $7F", CART_LOROM, 0x20000, 0, 0x7FFFFF, WRAM, 0x1FFFF},
    {"low mirror", CART_LOROM, 0x20000, 0, 0x001FFF, WRAM, 0x01FFF},
    {"low mirror in bank $BF", CART_HIROM, 0x20000, 0, 0xBF0042, WRAM, 0x00042},
    {"lorom $00:8000", CART_LOROM, 0x20000, 0, 0x008000, ROM, 0x0000},
    {"lorom fast mirror $80:8000", CART_LOROM, 0x20000, 0, 0x808000, ROM, 0x0000},
    {"lorom $03:9234", CART_LOROM, 0x20000, 0, 0x039234, ROM, 0x19234},
    {"lorom wraps onto a small image", CART_LOROM, 0x20000, 0, 0x058000, ROM, 0x8000},
    {"lorom $40:0000 mirrors the upper half", CART_LOROM, 0x20000, 0, 0x400000, ROM, 0x0000},
    {"lorom $6000 without sram is open bus", CART_LOROM, 0x20000, 0, 0x006000, OPEN, 0},
    {"lorom $70 without sram is rom", CART_LOROM, 0x20000, 0, 0x708000, ROM, 0x0000},
    {"lorom sram $70:0123", CART_LOROM, 0x20000, 0x2000, 0x700123, SRAM, 0x0123},
    {"lorom sram $F0 mirror", CART_LOROM, 0x20000, 0x2000, 0xF00123, SRAM, 0x0123},
    {"lorom sram wraps by size", CART_LOROM, 0x20000, 0x800, 0x710801, SRAM, 0x0001},
    {"hirom $C0:0000", CART_HIROM, 0x40000, 0, 0xC00010, ROM, 0x00010},
    {"hirom $01:8000", CART_HIROM, 0x40000, 0, 0x018000, ROM, 0x18000},
    {"hirom sram $20:6005", CART_HIROM, 0x40000, 0x2000, 0x206005, SRAM, 0x0005},
    {"hirom sram $21:6005", CART_HIROM, 0x40000, 0x4000, 0x216005, SRAM, 0x2005},
    {"cx4 board sram", CART_CX4, 0x20000, 0x2000, 0x700010, SRAM, 0x0010},
    {"sdd1 board sram", CART_SDD1, 0x20000, 0x2000, 0x700010, SRAM, 0x0010},
    {"dsp1 board sram window", CART_DSP1, 0x20000, 0x800, 0x306010, SRAM, 0x0010},
};

TEST(GuestBus, DecodeTableForReadsAndWrites) {
  for (const DecodeCase &c : kDecode) {
    SnesMachine *m = bus_machine(c.type, c.rom_size, c.sram_size);
    u8 bank = (u8)(c.addr >> 16);
    u16 off = (u16)c.addr;
    if (c.src == WRAM) g_ram[c.index] = 0x5A;
    if (c.src == SRAM) m->cart->sram[c.index] = 0x5A;
    u8 want = c.src == ROM ? m->cart->rom[c.index] : c.src == OPEN ? 0x3C : 0x5A;
    g_cpu.mdr = 0x3C;
    EXPECT_EQ(aot_read8(&g_cpu, bank, off), want) << c.name;
    EXPECT_EQ(g_cpu.mdr, want) << c.name << ": mdr follows the read";
    EXPECT_EQ(m->cart->last_access, c.addr) << c.name;
    if (c.src == ROM) {
      EXPECT_EQ(snes_rom_ptr(c.addr), m->cart->rom + c.index) << c.name;
    }

    aot_write8(&g_cpu, bank, off, 0xC7);
    EXPECT_EQ(g_cpu.mdr, 0xC7) << c.name;
    if (c.src == WRAM) {
      EXPECT_EQ(g_ram[c.index], 0xC7) << c.name;
    }
    if (c.src == SRAM) {
      EXPECT_EQ(m->cart->sram[c.index], 0xC7) << c.name << ": battery data must land";
    }
    if (c.src == ROM) {
      EXPECT_EQ(m->cart->rom[c.index], bus_rom_byte(c.index)) << c.name << ": rom is read-only";
    }
  }
}

TEST(GuestBus, CoprocessorBoardsTakeEveryAccessOutsideWramAndIo) {
  // SuperFX and SA-1 boards map their ROM and RAM themselves: the guest bus must ask the
  // cartridge, never its own ROM pages.
  const u8 types[] = {CART_SUPERFX, CART_SA1};
  const u32 addrs[] = {0x008000, 0x80FFFF, 0xC01234, 0x406000, 0x700010, 0x006000};
  for (u8 t : types) {
    SnesMachine *m = bus_machine(t, 0x20000, 0x2000);
    for (u32 a : addrs) {
      u8 bank = (u8)(a >> 16);
      u16 off = (u16)a;
      u8 want = cart_read(m->cart, bank, off);
      EXPECT_EQ(aot_read8(&g_cpu, bank, off), want) << "type " << int(t) << " " << std::hex << a;
    }
  }
}

TEST(GuestBus, SramOffsetAndWramOffset) {
  bus_machine(CART_LOROM, 0x20000, 0x8000);
  struct { u8 bank; u16 off; i32 want; } sram[] = {
      {0x70, 0x0000, 0}, {0x70, 0x7FFF, 0x7FFF}, {0x70, 0x8000, -1}, {0x7D, 0x0001, 1},
      {0xFD, 0x0002, 2}, {0xFE, 0x0000, -1},     {0x7E, 0x0000, -1}, {0x00, 0x6000, -1},
  };
  for (auto &c : sram) EXPECT_EQ(snes_sram_offset(c.bank, c.off), c.want) << int(c.bank) << ":" << c.off;
  struct { u8 bank; u16 off; i32 want; } wram[] = {
      {0x7E, 0xFFFF, 0xFFFF}, {0x7F, 0x0000, 0x10000}, {0x80, 0x1FFF, 0x1FFF}, {0x80, 0x2000, -1}, {0x40, 0x0000, -1},
  };
  for (auto &c : wram) EXPECT_EQ(snes_wram_offset(c.bank, c.off), c.want) << int(c.bank) << ":" << c.off;
}

TEST(GuestBus, WordReadsAtEdges) {
  SnesMachine *m = bus_machine(CART_LOROM, 0x20000, 0x2000);
  g_ram[0x0FFFF] = 0x11;
  g_ram[0x00000] = 0x22;
  g_ram[0x10000] = 0x33;
  EXPECT_EQ(aot_read16(&g_cpu, 0x7E, 0xFFFF), 0x2211) << "wraps within bank $7E";
  g_ram[0x1FFFF] = 0x44;
  EXPECT_EQ(aot_read16(&g_cpu, 0x7F, 0xFFFF), 0x3344) << "wraps within bank $7F";
  EXPECT_EQ(g_cpu.mdr, 0x33);

  // $00:1FFF takes its high byte from the I/O area at $2000, not from WRAM[$2000]: with
  // the MSU-1 off that is open bus, the low byte just read.
  g_ram[0x1FFF] = 0x66;
  g_ram[0x2000] = 0x77;
  g_cpu.mdr = 0x00;
  EXPECT_EQ(aot_read16(&g_cpu, 0x00, 0x1FFF), 0x6666);

  // A ROM word at the end of a bank continues into the next bank's mapping.
  const u8 *rom = m->cart->rom;
  EXPECT_EQ(aot_read16(&g_cpu, 0x00, 0xFFFF), rom[0x7FFF] | rom[0x8000] << 8);
  EXPECT_EQ(aot_read16(&g_cpu, 0x00, 0x9FFF), rom[0x1FFF] | rom[0x2000] << 8) << "8 KiB page edge";
  EXPECT_EQ(aot_read16(&g_cpu, 0x01, 0x8123), rom[0x8123] | rom[0x8124] << 8);

  // A word straddling the end of SRAM's window takes its high byte from the next address.
  m->cart->sram[0x1FFF] = 0xAB;
  EXPECT_EQ(aot_read16(&g_cpu, 0x70, 0x7FFF) & 0xFF, 0xAB);
  EXPECT_EQ(aot_read16(&g_cpu, 0x70, 0x7FFF) >> 8, rom[0]) << "$70:8000 is ROM";

  // LoROM $6000 window: both bytes are the open-bus value.
  bus_machine(CART_LOROM, 0x20000, 0);
  g_cpu.mdr = 0x3C;
  EXPECT_EQ(aot_read16(&g_cpu, 0x00, 0x6000), 0x3C3C);
  EXPECT_EQ(g_cpu.mdr, 0x3C);
}

TEST(GuestBus, RomWordAtTheLastImageByteDoesNotReadPastTheImage) {
  // A 32 KiB LoROM: $00:FFFF is the image's last byte; its successor is decoded as the
  // address $01:0000, which is WRAM.
  SnesMachine *m = bus_machine(CART_LOROM, 0x8000, 0);
  ASSERT_EQ(m->cart->rom_size, 0x8000u);
  g_ram[0] = 0x9D;
  EXPECT_EQ(aot_read16(&g_cpu, 0x00, 0xFFFF), m->cart->rom[0x7FFF] | 0x9D << 8);
  EXPECT_EQ(aot_read16(&g_cpu, 0x80, 0xFFFF), m->cart->rom[0x7FFF] | 0x9D << 8);
  // HiROM: the last byte of the image at $C3:FFFF (256 KiB) is followed by $C4:0000.
  m = bus_machine(CART_HIROM, 0x40000, 0);
  EXPECT_EQ(aot_read16(&g_cpu, 0xC3, 0xFFFF), m->cart->rom[0x3FFFF] | m->cart->rom[0] << 8);
}

TEST(GuestBus, WordWrites) {
  SnesMachine *m = bus_machine(CART_LOROM, 0x20000, 0x2000);
  aot_write16(&g_cpu, 0x7E, 0xFFFF, 0xBEEF);
  EXPECT_EQ(g_ram[0xFFFF], 0xEF);
  EXPECT_EQ(g_ram[0x0000], 0xBE) << "wraps within the bank";
  EXPECT_EQ(g_cpu.mdr, 0xBE);
  aot_write16(&g_cpu, 0x00, 0x0100, 0x1234);
  EXPECT_EQ(g_ram[0x100], 0x34);
  EXPECT_EQ(g_ram[0x101], 0x12);
  aot_write16(&g_cpu, 0x70, 0x0010, 0xCAFE);
  EXPECT_EQ(m->cart->sram[0x10], 0xFE);
  EXPECT_EQ(m->cart->sram[0x11], 0xCA);
  aot_write16(&g_cpu, 0x00, 0x8000, 0xFFFF);
  EXPECT_EQ(m->cart->rom[0], bus_rom_byte(0)) << "rom writes are dropped";
  // $00:1FFF: the high byte goes to the I/O area ($2000, nothing there), not to WRAM.
  g_ram[0x2000] = 0x00;
  aot_write16(&g_cpu, 0x00, 0x1FFF, 0x5566);
  EXPECT_EQ(g_ram[0x1FFF], 0x66);
  EXPECT_EQ(g_ram[0x2000], 0x00);
}

TEST(GuestBus, WordWriteToApuPortsWritesPort1First) {
  bus_machine(CART_LOROM);
  port_log_start();
  aot_write16(&g_cpu, 0x00, 0x2140, 0xBBAA);
  aot_write16(&g_cpu, 0x80, 0x2142, 0xDDCC);
  port_log_stop();
  ASSERT_EQ(g_port_log.count, 4);
  struct { u16 addr; u8 value; } want[] = {{0x2141, 0xBB}, {0x2140, 0xAA}, {0x2143, 0xDD}, {0x2142, 0xCC}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(g_port_log.addr[i], want[i].addr) << i;
    EXPECT_EQ(g_port_log.value[i], want[i].value) << i;
  }
}

TEST(GuestBus, IoTouchesAreCounted) {
  bus_machine(CART_LOROM);
  g_io_touch_cycles = g_apu_touch_cycles = 0;
  aot_read8(&g_cpu, 0x00, 0x4210);
  aot_read16(&g_cpu, 0x00, 0x2140);
  aot_write8(&g_cpu, 0x00, 0x2100, 0x80);
  aot_read8(&g_cpu, 0x7E, 0x2140); /* WRAM, not I/O */
  EXPECT_EQ(g_io_touch_cycles, 3u * 256);
  EXPECT_EQ(g_apu_touch_cycles, 256u);
}

TEST(GuestBus, VramWordWriteEqualsTwoByteWrites) {
  // VMAIN values: increment after the low byte, after the high byte, by 32, remapped.
  const u8 vmain[] = {0x00, 0x80, 0x81, 0x84, 0x8C};
  for (u8 v : vmain) {
    u16 vram_word[2][3];
    u16 addr_after[2];
    for (int way = 0; way < 2; way++) {
      SnesMachine *m = bus_machine(CART_LOROM);
      aot_write8(&g_cpu, 0, 0x2115, v);
      aot_write8(&g_cpu, 0, 0x2116, 0x23);
      aot_write8(&g_cpu, 0, 0x2117, 0x01);
      u16 base = ppu_vram_remap(m->ppu);
      if (way == 0) {
        aot_write16(&g_cpu, 0, 0x2118, 0xBEEF);
      } else {
        aot_write8(&g_cpu, 0, 0x2118, 0xEF);
        aot_write8(&g_cpu, 0, 0x2119, 0xBE);
      }
      for (int k = 0; k < 3; k++) vram_word[way][k] = m->ppu->vram[(base + k) & 0x7FFF];
      addr_after[way] = m->ppu->vram_addr;
    }
    for (int k = 0; k < 3; k++) EXPECT_EQ(vram_word[0][k], vram_word[1][k]) << "vmain " << int(v) << " word " << k;
    EXPECT_EQ(addr_after[0], addr_after[1]) << "vmain " << int(v);
  }
}

TEST(GuestBus, IoEntryPointsReachRegistersAndTheBeam) {
  SnesMachine *m = bus_machine(CART_LOROM);
  m->pad1 = 1; /* B */
  aot_write8(&g_cpu, 0x00, 0x4016, 1);
  aot_write8(&g_cpu, 0x00, 0x4016, 0);
  EXPECT_EQ(aot_read8(&g_cpu, 0x00, 0x4016), 1) << "the latch was reached";
  EXPECT_EQ(aot_read8(&g_cpu, 0x00, 0x4016), 0);

  // $4212 from compiled code moves the beam, with the master clock.
  u16 h = m->hpos;
  aot_read8(&g_cpu, 0x00, 0x4212);
  EXPECT_EQ(m->hpos, h + 64);
  EXPECT_EQ(m->clock_stamp, g_cpu.master_cycles);

  // Any I/O write first brings the beam up to the CPU's time.
  g_cpu.master_cycles += 1364;
  u16 v = m->vpos;
  aot_write8(&g_cpu, 0x00, 0x2100, 0x80);
  EXPECT_EQ(m->vpos, v + 1);

  // $2180 through the guest bus is the WRAM port.
  m->wram_port = 0x10;
  g_ram[0x10] = 0xE1;
  EXPECT_EQ(aot_read8(&g_cpu, 0x00, 0x2180), 0xE1);
  EXPECT_EQ(m->wram_port, 0x11u);
  // Unmapped I/O reads give the open-bus value.
  g_cpu.mdr = 0x47;
  EXPECT_EQ(aot_read8(&g_cpu, 0x00, 0x5000), 0x47);
}

TEST(GuestBus, AccessCycles) {
  bus_machine(CART_LOROM);
  struct { u32 addr; u32 slow, fast; } cases[] = {
      {0x7E0000, 8, 8}, {0x400000, 8, 8}, {0x001FFF, 8, 8}, {0x002100, 6, 6}, {0x004016, 12, 12},
      {0x004200, 6, 6}, {0x006000, 8, 8}, {0x008000, 8, 8}, {0x3FFFFF, 8, 8}, {0x808000, 8, 6},
      {0xBFFFFF, 8, 6}, {0x801000, 8, 8}, {0xC00000, 8, 6}, {0xFFFFFF, 8, 6},
  };
  for (int fast = 0; fast < 2; fast++) {
    snes_io_write(0x420D, (u8)fast);
    EXPECT_EQ(g_fastrom, fast);
    for (auto &c : cases)
      EXPECT_EQ(snes_access_cycles(c.addr), fast ? c.fast : c.slow) << std::hex << c.addr << " memsel " << fast;
    // The short form for banks with bit 6 set and offsets from $8000 gives the same.
    for (u32 bank = 0; bank < 256; bank++)
      for (u32 off : {0x0000u, 0x1FFFu, 0x2100u, 0x4016u, 0x6000u, 0x7FFFu, 0x8000u, 0xFFFFu}) {
        if (!(bank & 0x40) && off < 0x8000) continue;
        const u32 addr = bank << 16 | off;
        EXPECT_EQ(snes_access_cycles_upper((u8)bank), snes_access_cycles(addr))
            << std::hex << addr << " memsel " << fast;
      }
  }
  snes_io_write(0x420D, 0);
}

} // namespace

// Compiled code reaches each chip's register windows in bank 0 through the I/O entry
// points, after the chip has been caught up to the CPU's clock; other boards and offsets
// outside the windows give the open-bus value.
TEST(GuestBus, IoEntryPointsReachTheChipWindows) {
  struct Case {
    const char *name;
    u8 type;
    u16 offset;
    bool answered; /* the write reads back; otherwise the open-bus value */
    u16 unlock;    /* written with $FF first (the SA-1's I-RAM write protection); 0 none */
  } cases[] = {
      {"superfx register", CART_SUPERFX, 0x3010, true, 0},
      {"sa1 i-ram", CART_SA1, 0x3010, true, 0x2229},
      {"sa1 last i-ram byte", CART_SA1, 0x37FF, true, 0x2229},
      {"sa1 register read gives the open bus", CART_SA1, 0x2301, false, 0},
      {"sdd1 register", CART_SDD1, 0x4800, true, 0}, /* $4804-$4807 keep bits 7 and 3-0 only */
      {"lorom has no window at $3010", CART_LOROM, 0x3010, false, 0},
      {"sdd1 has none at $3010", CART_SDD1, 0x3010, false, 0},
  };
  for (const Case &k : cases) {
    testing::internal::CaptureStderr();
    SnesMachine *m = bus_machine(k.type);
    testing::internal::GetCapturedStderr();
    g_cpu.master_cycles += 10000;
    if (k.unlock) snes_io_write(k.unlock, 0xFF);
    snes_io_write(k.offset, 0x5A);
    EXPECT_EQ(snes_io_read(k.offset, 0x47), k.answered ? 0x5A : 0x47) << k.name;
    if (m->cart->chip_clock) {
      EXPECT_EQ(*m->cart->chip_clock, g_cpu.master_cycles) << k.name;
    }
  }
}
