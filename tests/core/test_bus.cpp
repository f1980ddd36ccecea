// The A-bus and B-bus decoders and the CPU I/O registers: math unit, RDNMI/TIMEUP,
// NMITIMEN, WRIO, the WRAM port and the MDMAEN timing.
#include <gtest/gtest.h>
#include "core/beam.h"
#include "core/bus.h"
#include "support/bus_fixture.h"

namespace {

// Drives the bus with writes and reads and compares the values, the flags and the time charged.
// The register table presets a few interrupt flags, replays a case's writes and then its reads on
// a fresh machine; the other tests set up their own sequences. HookLog and ClockLog collect what
// the bus reports through its callbacks. The interpreter flag, the WRAM hook and the clock
// callback are globals that outlive a machine, so tests restore them before they end.
struct RegCase {
  const char *name;
  u8 nmi_flag, in_nmi, irq_flag, hirq;
  struct { u16 addr; u8 value; } writes[4];
  int nwrites;
  struct { u16 addr; u8 want; } reads[4];
  int nreads;
};

// Worked values: $12 * $34 = $03A8, with the low byte at $4216; $1234 / $10 = $0123 remainder 4;
// dividing by zero gives quotient $FFFF and leaves the dividend as the remainder. Reading $4210 or
// $4211 clears bit 7, so the repeated reads expect it gone, while the low bits of $4210 stay at 2.
const RegCase kRegs[] = {
    {"multiply", 0, 0, 0, 0, {{0x4202, 0x12}, {0x4203, 0x34}}, 2, {{0x4216, 0xA8}, {0x4217, 0x03}}, 2},
    {"multiply by 255", 0, 0, 0, 0, {{0x4202, 0xFF}, {0x4203, 0xFF}}, 2, {{0x4216, 0x01}, {0x4217, 0xFE}}, 2},
    {"divide", 0, 0, 0, 0, {{0x4204, 0x34}, {0x4205, 0x12}, {0x4206, 0x10}}, 3,
     {{0x4214, 0x23}, {0x4215, 0x01}, {0x4216, 0x04}, {0x4217, 0x00}}, 4},
    {"divide by zero", 0, 0, 0, 0, {{0x4204, 0x34}, {0x4205, 0x12}, {0x4206, 0x00}}, 3,
     {{0x4214, 0xFF}, {0x4215, 0xFF}, {0x4216, 0x34}, {0x4217, 0x12}}, 4},
    {"rdnmi twice in vblank", 1, 0, 0, 0, {}, 0, {{0x4210, 0x82}, {0x4210, 0x02}}, 2},
    {"rdnmi inside the nmi handler", 0, 1, 0, 0, {}, 0, {{0x4210, 0x82}, {0x4210, 0x02}}, 2},
    {"rdnmi outside vblank", 0, 0, 0, 0, {}, 0, {{0x4210, 0x02}}, 1},
    {"timeup reads and clears", 0, 0, 1, 1, {}, 0, {{0x4211, 0x80}, {0x4211, 0x00}}, 2},
    {"nmitimen 0 clears the irq flag", 0, 0, 1, 1, {{0x4200, 0x00}}, 1, {{0x4211, 0x00}}, 1},
    {"nmitimen $10 keeps the irq flag", 0, 0, 1, 1, {{0x4200, 0x10}}, 1, {{0x4211, 0x80}}, 1},
    {"nmitimen $20 keeps the irq flag", 0, 0, 1, 1, {{0x4200, 0x20}}, 1, {{0x4211, 0x80}}, 1},
    {"write-only registers read 0", 0, 0, 0, 0, {{0x4202, 0x12}}, 1, {{0x4200, 0}, {0x4202, 0}, {0x420D, 0}}, 3},
    {"rdio follows wrio", 0, 0, 0, 0, {{0x4201, 0xC0}}, 1, {{0x4213, 0xC0}}, 1},
};

TEST(BusRegisters, TableOfRegisterSemantics) {
  for (const RegCase &c : kRegs) {
    SnesMachine *m = bus_machine(CART_LOROM);
    m->nmi_flag = c.nmi_flag;
    m->in_nmi = c.in_nmi;
    m->irq_flag = c.irq_flag;
    m->hirq_enable = c.hirq;
    g_ibr_active = 1; /* keep HVBJOY-free cases from moving the clock */
    // Writes come before reads, and the order of the reads counts too, because some of them clear
    // the flag they return.
    for (int i = 0; i < c.nwrites; i++) snes_write(m, c.writes[i].addr, c.writes[i].value);
    for (int i = 0; i < c.nreads; i++)
      EXPECT_EQ(snes_read(m, c.reads[i].addr), c.reads[i].want) << c.name << " read " << i;
    // If this stayed set, HVBJOY reads in later tests would no longer advance the clock.
    g_ibr_active = 0;
  }
}

TEST(BusRegisters, NmitimenSetsTheEnables) {
  SnesMachine *m = bus_machine(CART_LOROM);
  // $B1 has bits 7, 5, 4 and 0 set: NMI, V-IRQ, H-IRQ and auto-joypad.
  snes_write_reg(m, 0x4200, 0xB1);
  EXPECT_EQ(m->nmi_enable, 1);
  EXPECT_EQ(m->virq_enable, 1);
  EXPECT_EQ(m->hirq_enable, 1);
  EXPECT_EQ(m->autojoy_enable, 1);
  m->autojoy_busy = 100;
  snes_write_reg(m, 0x4200, 0x80);
  EXPECT_EQ(m->autojoy_busy, 0) << "clearing auto-joypad ends its busy period";
  // The timer targets have 9 bits, so only bit 0 of the high byte counts: $34 then $FF gives $134.
  // The second pair writes the high byte first, which must work as well.
  snes_write_reg(m, 0x4207, 0x34);
  snes_write_reg(m, 0x4208, 0xFF);
  EXPECT_EQ(m->htime, 0x134);
  snes_write_reg(m, 0x420A, 0x01);
  snes_write_reg(m, 0x4209, 0x05);
  EXPECT_EQ(m->vtime, 0x105);
}

TEST(BusRegisters, LateVtimeWriteIsCounted) {
  SnesMachine *m = bus_machine(CART_LOROM);
  snes_write_reg(m, 0x420A, 0);
  snes_write_reg(m, 0x4200, 0x20);
  m->vpos = 100;
  snes_write_reg(m, 0x4209, 50);
  snes_write_reg(m, 0x4209, 150);
  EXPECT_EQ(m->late_vtime_writes, 1u);
  EXPECT_EQ(m->late_vtime_value, 50);
  EXPECT_EQ(m->late_vtime_line, 100);
}

// Only a change of bit 7 from 1 to 0 latches; holding it at either level does not.
TEST(BusRegisters, WrioFallingBit7LatchesThePpuCountersOnce) {
  SnesMachine *m = bus_machine(CART_LOROM);
  struct { u8 first, second; int latched; } cases[] = {{0x80, 0x00, 1}, {0x00, 0x00, 0}, {0x80, 0x80, 0}};
  for (auto &c : cases) {
    snes_write_reg(m, 0x4201, c.first);
    // The cases share one machine, so the latch is cleared after the first write: the 77 from an
    // earlier case must not pass for a new one.
    m->ppu->v_latch = 0;
    m->vpos = 77;
    snes_write_reg(m, 0x4201, c.second);
    EXPECT_EQ(m->ppu->v_latch, c.latched ? 77 : 0) << int(c.first) << " then " << int(c.second);
  }
}

TEST(BusWramPort, WritesAndReadsWrapAt1FFFF) {
  SnesMachine *m = bus_machine(CART_LOROM);
  snes_write(m, 0x002181, 0xFF);
  snes_write(m, 0x002182, 0xFF);
  snes_write(m, 0x002183, 0x03); /* only bit 0 counts */
  // The port address is 17 bits wide and moves on by one with each access, so the second write
  // lands at address 0.
  EXPECT_EQ(m->wram_port, 0x1FFFFu);
  snes_write(m, 0x002180, 0xAA);
  snes_write(m, 0x002180, 0xBB);
  EXPECT_EQ(g_ram[0x1FFFF], 0xAA);
  EXPECT_EQ(g_ram[0], 0xBB);
  EXPECT_EQ(m->wram_port, 1u);
  // The B-bus entry takes the low byte of the register address: $81 stands for $2181.
  snes_write_bbus(m, 0x81, 0xFF);
  snes_write_bbus(m, 0x82, 0xFF);
  snes_write_bbus(m, 0x83, 0x01);
  EXPECT_EQ(snes_read(m, 0x002180), 0xAA);
  EXPECT_EQ(snes_read(m, 0x002180), 0xBB);
  EXPECT_EQ(m->wram_port, 1u);
}

TEST(BusWramPort, ReadMasksAPortAddressFromALoadedState) {
  SnesMachine *m = bus_machine(CART_LOROM);
  g_ram[0x1FFFF] = 0x5C;
  m->wram_port = 0xFFFFFFFFu; /* as a damaged state could leave it */
  // The address is masked to $1FFFF before it indexes WRAM and then steps to 0; unmasked, it would
  // read far outside the array.
  EXPECT_EQ(snes_read_bbus(m, 0x80), 0x5C);
  EXPECT_EQ(m->wram_port, 0u);
  m->wram_port = 0x80000010u;
  snes_write_bbus(m, 0x80, 0x11);
  EXPECT_EQ(g_ram[0x10], 0x11);
}

// n counts the calls beyond the eight stored as well, so a check of n still notices extra ones.
struct HookLog {
  int n;
  u32 index[8];
  u8 value[8];
  const char *tag[8];
};
HookLog g_hooks;
void record_hook(u32 index, u8 value, const char *tag) {
  if (g_hooks.n < 8) {
    g_hooks.index[g_hooks.n] = index;
    g_hooks.value[g_hooks.n] = value;
    g_hooks.tag[g_hooks.n] = tag;
  }
  g_hooks.n++;
}

TEST(BusABus, DecodeOfReadsAndWrites) {
  SnesMachine *m = bus_machine(CART_LOROM, 0x20000, 0x2000);
  g_ram[0x00123] = 0x11;
  g_ram[0x10123] = 0x22;
  // $40:FFFF is LoROM offset $207FFF, which wraps to $7FFF in this ROM. The low WRAM mirror
  // ignores bank bit 7 but needs bit 6 clear.
  struct { u32 addr; u8 want; const char *what; } reads[] = {
      {0x7E0123, 0x11, "bank $7E"},     {0x7F0123, 0x22, "bank $7F"},
      {0x000123, 0x11, "low mirror"},   {0xBF0123, 0x11, "low mirror of bank $BF"},
      {0x008000, bus_rom_byte(0), "rom"}, {0x818000, bus_rom_byte(0x8000), "rom bank $81"},
      {0x40FFFF, bus_rom_byte(0x7FFF), "bank bit 6 goes to the cartridge"},
      {0x002190, 0x00, "unmapped b-bus"},
  };
  for (auto &r : reads) EXPECT_EQ(snes_read(m, r.addr), r.want) << r.what;
  dma_write(m->dma, 0x4315, 0x42);
  EXPECT_EQ(snes_read(m, 0x004315), 0x42) << "dma registers";

  // Every write also reaches the cartridge: LoROM SRAM is written through it.
  snes_write(m, 0x700005, 0x99);
  EXPECT_EQ(m->cart->sram[5], 0x99);
  EXPECT_EQ(snes_read(m, 0x700005), 0x99);

  g_hooks.n = 0;
  snes_set_wram_write_hook(record_hook);
  snes_write(m, 0x7E0010, 1);
  snes_write(m, 0x7F0010, 2);
  snes_write(m, 0x800010, 3);
  // Setting the port address must not reach the hook, so seven writes give four calls. The index
  // is the offset into WRAM whichever path was used, and the tag tells the paths apart.
  snes_write(m, 0x002181, 0x20);
  snes_write(m, 0x002182, 0x00);
  snes_write(m, 0x002183, 0x00);
  snes_write(m, 0x002180, 4);
  snes_set_wram_write_hook(nullptr);
  ASSERT_EQ(g_hooks.n, 4);
  struct { u32 index; u8 value; const char *tag; } want[] = {
      {0x10, 1, "snes_write"}, {0x10010, 2, "snes_write"}, {0x10, 3, "snes_write_mirror"}, {0x20, 4, "wmdata"}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(g_hooks.index[i], want[i].index) << i;
    EXPECT_EQ(g_hooks.value[i], want[i].value) << i;
    EXPECT_STREQ(g_hooks.tag[i], want[i].tag) << i;
  }
}

struct ClockLog {
  u64 cycles;
  int port_writes_seen;
  int calls;
};
ClockLog g_clock;
// Notes how many port writes had been logged when the time was charged, then passes the cycles on
// so that the master clock and the beam still move.
void record_clock(SnesMachine *m, u64 cycles) {
  g_clock.cycles += cycles;
  g_clock.port_writes_seen = g_port_log.count;
  g_clock.calls++;
  snes_clock_advance(m, cycles);
}

// The charge is 12 cycles for the transfer, 8 per channel and 8 per byte: 12 + 2 * 8 + 32 * 8 =
// 284, taken in one call while the port log is still empty.
TEST(BusMdmaen, TwoChannelsOf16BytesCost284CyclesBeforeAnyByteMoves) {
  SnesMachine *m = bus_machine(CART_LOROM);
  for (int ch = 0; ch < 2; ch++) {
    u16 base = (u16)(0x4300 + ch * 0x10);
    snes_write(m, base + 0, 0x00);          /* mode 0, A to B */
    snes_write(m, base + 1, 0x40);          /* $2140 */
    snes_write(m, base + 2, (u8)(ch * 16)); /* $7E:0000 / $7E:0010 */
    snes_write(m, base + 3, 0x00);
    snes_write(m, base + 4, 0x7E);
    snes_write(m, base + 5, 16);
    snes_write(m, base + 6, 0);
  }
  for (int i = 0; i < 32; i++) g_ram[i] = (u8)(0xA0 + i);
  g_clock = ClockLog{};
  snes_set_clock_callback(record_clock);
  port_log_start();
  g_cpu.master_cycles = 500;
  snes_write(m, 0x00420B, 0x03);
  port_log_stop();
  snes_set_clock_callback(snes_clock_advance);
  EXPECT_EQ(g_clock.calls, 1);
  EXPECT_EQ(g_clock.cycles, 284u);
  EXPECT_EQ(g_clock.port_writes_seen, 0);
  EXPECT_EQ(g_cpu.master_cycles, 784u);
  ASSERT_EQ(g_port_log.count, 32);
  // Channel 0 finishes before channel 1 starts, so the bytes arrive in the order they have in
  // WRAM.
  for (int i = 0; i < 32; i++) EXPECT_EQ(g_port_log.value[i], 0xA0 + i) << i;
  EXPECT_EQ(m->dma->dmaRunning, 0);
  EXPECT_EQ(m->dma->busyTimer, 0u);
}

TEST(BusMdmaen, WithoutClockCallbackTheBeamAloneAdvances) {
  SnesMachine *m = bus_machine(CART_LOROM);
  snes_set_clock_callback(nullptr);
  dma_write(m->dma, 0x4300, 0x00);
  dma_write(m->dma, 0x4301, 0x80); /* WMDATA */
  dma_write(m->dma, 0x4304, 0x00);
  dma_write(m->dma, 0x4305, 0x00);
  dma_write(m->dma, 0x4306, 0x01); /* 256 bytes */
  snes_write_reg(m, 0x420B, 0x01);
  // 12 + 8 + 2,048 = 2,068 cycles, which puts the beam at dot 704 of the next line while the
  // master clock stays at 0.
  EXPECT_EQ(m->clock_stamp, 12u + 8 + 8 * 256);
  EXPECT_EQ(g_cpu.master_cycles, 0u);
  EXPECT_EQ(m->hpos, (12 + 8 + 8 * 256) % 1364);
  // The default callback goes back in, since other tests rely on DMA moving the master clock.
  snes_set_clock_callback(snes_clock_advance);
}

TEST(BusHdmaen, WriteKeepsTheLastValueAndStartsChannels) {
  SnesMachine *m = bus_machine(CART_LOROM);
  // $05 selects channels 0 and 2, which must be active as soon as the write returns.
  snes_write(m, 0x00420C, 0x05);
  EXPECT_EQ(g_hdmaen_last, 0x05);
  EXPECT_EQ(m->dma->channels[0].hdmaActive, 1);
  EXPECT_EQ(m->dma->channels[2].hdmaActive, 1);
  EXPECT_EQ(m->dma->hdma_pending, 0x05);
}

} // namespace
