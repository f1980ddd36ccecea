// The Cx4 core: reset values, the console window and its mirror, the I/O registers and
// status, the program cache with its tags and locks, DMA (and the lock-up of an illegal
// one), the bus waits, the 20 MHz conversion, the idle catch-up, and the state block.
#include "coprocessors/cx4_internal.h"

#include "snapshot/state_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const u64 kMasterHz = 21477272;

// A Cx4 over 64 KiB of ROM and 8 KiB of cartridge RAM; programs at $008000 (ROM byte 0).
struct Chip {
  std::vector<u8> rom = std::vector<u8>(0x10000, 0);
  std::vector<u8> ram = std::vector<u8>(0x2000, 0);
  Cx4 *c;
  Chip() {
    for (size_t i = 0; i < rom.size(); i++) rom[i] = (u8)(i * 5 + 1);
    c = cx4_new(rom.data(), (u32)rom.size(), ram.data(), (u32)ram.size());
    cx4_synthesize_data_rom(c);
  }
  ~Chip() { free(c); }
  void put_words(u32 word_index, std::initializer_list<u16> words) {
    for (u16 w : words) {
      rom[2 * word_index] = (u8)w;
      rom[2 * word_index + 1] = (u8)(w >> 8);
      word_index++;
    }
  }
  void set_base(u32 addr) {
    cx4_write(c, 0x7F49, (u8)addr);
    cx4_write(c, 0x7F4A, (u8)(addr >> 8));
    cx4_write(c, 0x7F4B, (u8)(addr >> 16));
  }
  void start(u16 page, u8 pc) {
    cx4_write(c, 0x7F4D, (u8)page);
    cx4_write(c, 0x7F4E, (u8)(page >> 8));
    cx4_write(c, 0x7F4F, pc);
  }
  // Steps until the program halts; the cycles it took.
  u64 run_to_halt() {
    c->owed = 0;
    for (u32 n = 0; !c->halted && n < 100000; n++) cx4_step(c);
    return (u64)-c->owed;
  }
};

TEST(Cx4Core, ResetValuesAndTheDataRomSurvives) {
  Chip k;
  Cx4 *c = k.c;
  EXPECT_EQ(c->halted, 1);
  EXPECT_EQ(c->r7f52, 1);
  EXPECT_EQ(cx4_read(c, 0x7F50), 0x33) << "ROM and RAM waits of 3";
  EXPECT_EQ(cx4_read(c, 0x7F52), 1);
  EXPECT_EQ(cx4_read(c, 0x7F53), 0x00) << "not busy, halted";
  EXPECT_FALSE(cx4_busy(c));
  EXPECT_FALSE(cx4_irq_pending(c));
  c->a = 5, c->gpr[3] = 7, c->data_ram[9] = 1, c->irq_line = 1, c->owed = -40, c->stack[2] = 9;
  c->cache[1][4] = 0x1234, c->tag[0] = 0x8000;
  u32 sin45 = c->data_rom[576];
  cx4_reset(c);
  EXPECT_EQ(c->a | c->gpr[3] | c->data_ram[9] | c->irq_line | c->stack[2] | c->cache[1][4] | c->tag[0], 0u);
  EXPECT_EQ(c->owed, 0);
  EXPECT_EQ(c->data_rom[576], sin45);
  EXPECT_EQ(c->data_rom_ready, 1);
  EXPECT_EQ(c->halted, 1);
  EXPECT_FALSE(cx4_irq_pending(nullptr));
  EXPECT_FALSE(cx4_busy(nullptr));
}

// Data RAM at $6000-$6BFF with $7000-$7BFF its mirror; $6C00-$6FFF and $7C00-$7FFF are the
// I/O registers; the ROM-pointer lookup sees the same data-RAM addresses.
TEST(Cx4Core, ConsoleWindowAndItsMirror) {
  Chip k;
  Cx4 *c = k.c;
  struct Case {
    u16 write, read;
    bool data_ram;
  } cases[] = {
      {0x6000, 0x7000, true}, {0x6BFF, 0x7BFF, true}, {0x7123, 0x6123, true}, {0x6800, 0x7800, true},
  };
  u8 v = 0x40;
  for (const Case &t : cases) {
    SCOPED_TRACE(t.write);
    cx4_write(c, t.write, ++v);
    EXPECT_EQ(cx4_read(c, t.read), v);
    EXPECT_EQ(c->data_ram[t.write & 0xFFF], v);
    ASSERT_NE(cx4_ram_pointer(c, t.read), nullptr);
    EXPECT_EQ(*cx4_ram_pointer(c, t.read), v);
  }
  // The last data-RAM byte is $BFF; at $C00 the window is the registers, not RAM beyond it.
  u8 before[CX4_DATA_RAM_SIZE];
  memcpy(before, c->data_ram, sizeof before);
  for (u16 off : {0x6C00, 0x6FFF, 0x7C00, 0x7CFF}) {
    cx4_write(c, off, 0xEE);
    EXPECT_EQ(cx4_ram_pointer(c, off), nullptr);
  }
  EXPECT_EQ(memcmp(before, c->data_ram, sizeof before), 0);
  EXPECT_EQ(cx4_read(c, 0x6C00), 0) << "I/O register $7C00: no such register";
  cx4_write(c, 0x6F6A, 0x9D); /* $6F6A is $7F6A */
  EXPECT_EQ(cx4_read(c, 0x7F6A), 0x9D);
  for (u16 off : {0x5FFF, 0x8000, 0x0000, 0xFFFF}) {
    EXPECT_EQ(cx4_read(c, off), 0);
    EXPECT_EQ(cx4_ram_pointer(c, off), nullptr);
  }
  // The Cx4 bus sees the same data RAM; what the window cannot reach reads 0.
  EXPECT_EQ(cx4_bus_kind(c, 0x006BFF), CX4_BUS_DATA_RAM);
  EXPECT_EQ(cx4_bus_kind(c, 0x007C00), CX4_BUS_IO);
  EXPECT_EQ(cx4_bus_kind(c, 0x406000), CX4_BUS_NONE);
  EXPECT_EQ(cx4_bus_read(c, 0x806000), c->data_ram[0]);
}

// Every register reads back what was written (masked to its field), through the console
// window and, for $7F40-$7F7F, through the vectors.
TEST(Cx4Core, RegistersReadBackTheirFields) {
  Chip k;
  Cx4 *c = k.c;
  c->halted = 0; /* no DMA start or cache request on the writes below */
  struct Case {
    u16 reg;
    u8 write, read;
  } cases[] = {
      {0x7F40, 0x12, 0x12}, {0x7F41, 0x34, 0x34}, {0x7F42, 0x56, 0x56}, {0x7F43, 0x78, 0x78},
      {0x7F44, 0x9A, 0x9A}, {0x7F45, 0xBC, 0xBC}, {0x7F46, 0xDE, 0xDE}, {0x7F47, 0xF0, 0xF0},
      {0x7F48, 0xFF, 0x01}, {0x7F49, 0x11, 0x11}, {0x7F4A, 0x22, 0x22}, {0x7F4B, 0x33, 0x33},
      {0x7F4C, 0xFE, 0x02}, {0x7F4D, 0x44, 0x44}, {0x7F4E, 0xFF, 0x7F}, {0x7F4F, 0x66, 0x66},
      {0x7F50, 0xFF, 0x77}, {0x7F52, 0xFE, 0x00}, {0x7F60, 0xA1, 0xA1}, {0x7F7F, 0xA2, 0xA2},
      {0x7F80, 0x01, 0x01}, {0x7F82, 0x03, 0x03}, {0x7FAF, 0x04, 0x04}, {0x7FC0, 0x05, 0x05},
      {0x7FEF, 0x06, 0x06}, {0x7FB0, 0x07, 0x00}, {0x7FF0, 0x08, 0x00}, {0x7F58, 0x09, 0x00},
      {0x7F5A, 0x0A, 0x00}, {0x7F54, 0x00, 0x40},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.reg);
    cx4_write(c, t.reg, t.write);
    EXPECT_EQ(cx4_read(c, t.reg), t.read);
  }
  EXPECT_EQ(c->dma_src, 0x563412u);
  EXPECT_EQ(c->dma_len, 0x9A78u);
  EXPECT_EQ(c->dma_dst, 0xF0DEBCu);
  EXPECT_EQ(c->program_base, 0x332211u);
  EXPECT_EQ(c->page, 0x7F44u);
  EXPECT_EQ(c->gpr[0] & 0xFF0000, 0x030000u);
  EXPECT_EQ(c->gpr[15] >> 16, 0x06u) << "$7FAF and $7FEF are byte 2 of R15";
  EXPECT_EQ(c->gpr[0] & 0xFF, 0x05u) << "$7FC0 mirrors $7F80";
  EXPECT_EQ(cx4_read_vector(c, 0xFFE0), 0xA1);
  EXPECT_EQ(cx4_read_vector(c, 0xFFFF), 0xA2);
  EXPECT_EQ(cx4_read_vector(c, 0xFFC0), 0x12) << "$FFC0 is $7F40";
  EXPECT_EQ(cx4_read_vector(c, 0xFFCF), 0x66) << "$FFCF is $7F4F";
}

// The status: bit 7 busy, bit 6 busy or running, bit 1 I, bit 0 suspended; at $7F53-$7F57,
// $7F59 and $7F5B-$7F5F, and not at $7F58 or $7F5A.
TEST(Cx4Core, StatusDuringDmaAndItsAddresses) {
  Chip k;
  Cx4 *c = k.c;
  cx4_write(c, 0x7F40, 0x00); /* ROM $008000 -> data RAM $006000, 16 bytes */
  cx4_write(c, 0x7F41, 0x80);
  cx4_write(c, 0x7F42, 0x00);
  cx4_write(c, 0x7F43, 16);
  cx4_write(c, 0x7F44, 0);
  cx4_write(c, 0x7F45, 0x00);
  cx4_write(c, 0x7F46, 0x60);
  cx4_write(c, 0x7F47, 0x00);
  ASSERT_TRUE(cx4_busy(c));
  for (u16 reg = 0x7F53; reg <= 0x7F5F; reg++) {
    bool status = reg != 0x7F58 && reg != 0x7F5A;
    EXPECT_EQ(cx4_read(c, reg), status ? 0xC0 : 0x00) << std::hex << reg;
  }
  c->i = 1;
  EXPECT_EQ(cx4_read(c, 0x7F53), 0xC2);
  cx4_run(c, 1000);
  EXPECT_FALSE(cx4_busy(c));
  EXPECT_EQ(cx4_read(c, 0x7F53), 0x02);
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(c->data_ram[i], k.rom[i]) << i;
  cx4_write(c, 0x7F5E, 0);
  EXPECT_EQ(cx4_read(c, 0x7F53), 0x00);
}

// Writes of $7F58 and $7F5A change nothing at all; the suspend registers suspend for their
// count of cycles, $7F5D resumes.
TEST(Cx4Core, SuspendRegistersAndTheTwoThatAreNot) {
  for (u16 reg : {0x7F58, 0x7F5A, 0x7F54}) {
    Chip k;
    Cx4 *before = (Cx4 *)malloc(sizeof(Cx4));
    memcpy(before, k.c, sizeof(Cx4));
    cx4_write(k.c, reg, 0xFF);
    EXPECT_EQ(memcmp(before, k.c, sizeof(Cx4)), 0) << std::hex << reg;
    free(before);
  }
  struct Case {
    u16 reg;
    u8 cycles;
  } cases[] = {{0x7F55, 0}, {0x7F56, 32}, {0x7F57, 64}, {0x7F59, 128}, {0x7F5B, 192}, {0x7F5C, 224}};
  for (const Case &t : cases) {
    SCOPED_TRACE(t.reg);
    Chip k;
    Cx4 *c = k.c;
    cx4_write(c, t.reg, 0);
    EXPECT_EQ(cx4_read(c, 0x7F53), 0x01);
    c->owed = 0;
    cx4_step(c);
    EXPECT_EQ(c->owed, -(i64)(t.cycles ? t.cycles : 1));
    EXPECT_EQ(c->suspended, t.cycles ? 0 : 1) << "0 = until resumed";
    cx4_write(c, 0x7F5D, 0);
    EXPECT_EQ(c->suspended, 0);
  }
}

// A cache load reads 256 words at one bus access each: ROM wait + 1, RAM wait + 1, or 1.
TEST(Cx4Core, CacheLoadCostsOneAccessPerWord) {
  struct Case {
    const char *name;
    u32 base;
    u8 waits; /* $7F50: ROM wait << 4 | RAM wait */
    i64 cycles;
  } cases[] = {
      {"rom wait 3", 0x008000, 0x33, 256 * 4}, {"rom wait 0", 0x008000, 0x03, 256 * 1},
      {"rom wait 7", 0xC01000, 0x70, 256 * 8}, {"ram wait 2", 0x700000, 0x72, 256 * 3},
      {"data ram", 0x006000, 0x77, 256 * 1},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.name);
    Chip k;
    Cx4 *c = k.c;
    k.ram[0] = 0x34, k.ram[1] = 0x12;
    c->data_ram[0] = 0x34, c->data_ram[1] = 0x12;
    k.set_base(t.base);
    cx4_write(c, 0x7F50, t.waits);
    cx4_write(c, 0x7F48, 0); /* slot 0 current; halted: request a load */
    ASSERT_TRUE(cx4_busy(c));
    c->owed = 0;
    cx4_step(c);
    EXPECT_EQ(c->owed, -t.cycles);
    EXPECT_FALSE(cx4_busy(c));
    EXPECT_EQ(c->slot, 1) << "the page goes to the slot that was not current";
    EXPECT_EQ(c->tag[1], t.base);
    if (t.base == 0x008000) { EXPECT_EQ(c->cache[1][0], (u16)(k.rom[0] | k.rom[1] << 8)); }
    if (t.base == 0x700000 || t.base == 0x006000) { EXPECT_EQ(c->cache[1][0], 0x1234); }
  }
}

// Tags and locks: a page already in a slot is not loaded again; a locked slot is never
// replaced; with both locked the load fails.
TEST(Cx4Core, CacheTagsAndLocks) {
  struct Case {
    const char *name;
    u8 slot;
    u32 tag0, tag1;
    u8 locks; /* $7F4C */
    int ok;
    u8 slot_after;
    u32 tag0_after, tag1_after;
    i64 cycles;
  } cases[] = {
      {"current slot holds the page", 0, 0x008000, 0x1, 0, 1, 0, 0x008000, 0x1, 0},
      {"other slot holds it", 0, 0x1, 0x008000, 0, 1, 1, 0x1, 0x008000, 0},
      {"load into the other slot", 0, 0x1, 0x2, 0, 1, 1, 0x1, 0x008000, 1024},
      {"other locked: into the current", 0, 0x1, 0x2, 2, 1, 0, 0x008000, 0x2, 1024},
      {"both locked: fails", 1, 0x1, 0x2, 3, 0, 1, 0x1, 0x2, 0},
      {"locked page still found", 1, 0x008000, 0x2, 3, 1, 0, 0x008000, 0x2, 0},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.name);
    Chip k;
    Cx4 *c = k.c;
    k.set_base(0x008000);
    c->slot = t.slot, c->tag[0] = t.tag0, c->tag[1] = t.tag1;
    cx4_write(c, 0x7F4C, t.locks);
    c->owed = 0;
    EXPECT_EQ(cx4_cache_load(c), t.ok);
    EXPECT_EQ(c->slot, t.slot_after);
    EXPECT_EQ(c->tag[0], t.tag0_after);
    EXPECT_EQ(c->tag[1], t.tag1_after);
    EXPECT_EQ(-c->owed, t.cycles);
  }
  // Both slots locked and the page in neither: the program cannot start and halts with the IRQ.
  Chip k;
  k.set_base(0x008000);
  k.c->tag[0] = 1, k.c->tag[1] = 2;
  cx4_write(k.c, 0x7F4C, 3);
  k.start(0, 0);
  cx4_step(k.c);
  EXPECT_TRUE(k.c->halted);
  EXPECT_TRUE(cx4_irq_pending(k.c));
}

// A start on the page the current slot already holds runs the cached words: no load.
TEST(Cx4Core, RestartOnTheCachedPageLoadsNothing) {
  Chip k;
  k.put_words(0, {0x6411, 0xFC00});
  k.set_base(0x008000);
  k.start(0, 0);
  EXPECT_EQ(k.run_to_halt(), 1024u + 2) << "the first start loads the page";
  EXPECT_EQ(k.c->a, 0x11u);
  k.rom[0] = 0x22; /* the ROM changes; the cache keeps the old word */
  k.c->a = 0;
  k.start(0, 0);
  EXPECT_EQ(k.run_to_halt(), 2u);
  EXPECT_EQ(k.c->a, 0x11u) << "ran from the cached words";
  EXPECT_FALSE(cx4_busy(k.c));
}

// The IRQ line: raised by the halt, kept off by $7F51 bit 0, dropped by $7F51 bit 0 and by
// the acknowledge at $7F5E.
TEST(Cx4Core, IrqLineRaisedAndAcknowledged) {
  struct Case {
    const char *name;
    u8 disable;
    u16 ack_reg;
    u8 ack_value;
    bool line_after_halt, line_after_ack;
  } cases[] = {
      {"acknowledge at $7F5E", 0, 0x7F5E, 0, true, false},
      {"disable at $7F51", 0, 0x7F51, 1, true, false},
      {"$7F51 bit 0 clear keeps it", 0, 0x7F51, 0, true, true},
      {"disabled before the start", 1, 0x7F5E, 0, false, false},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.name);
    Chip k;
    k.put_words(0, {0xFC00});
    k.set_base(0x008000);
    cx4_write(k.c, 0x7F51, t.disable);
    k.start(0, 0);
    k.run_to_halt();
    EXPECT_EQ(cx4_irq_pending(k.c), t.line_after_halt);
    EXPECT_EQ((cx4_read(k.c, 0x7F53) & 2) != 0, t.line_after_halt);
    cx4_write(k.c, t.ack_reg, t.ack_value);
    EXPECT_EQ(cx4_irq_pending(k.c), t.line_after_ack);
  }
}

// A DMA between ROM and ROM, or RAM and RAM, locks the chip up: busy until reset, one
// cycle a step, even after $7F53.
TEST(Cx4Core, IllegalDmaLocksUpUntilReset) {
  struct Case {
    const char *name;
    u32 src, dst;
    bool locks;
  } cases[] = {
      {"rom to rom", 0x008000, 0x00C000, true},  {"ram to ram", 0x700000, 0x701000, true},
      {"rom to ram", 0x008000, 0x700000, false}, {"ram to data ram", 0x700000, 0x006000, false},
      {"high rom to rom", 0xC00000, 0x808000, true},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.name);
    Chip k;
    Cx4 *c = k.c;
    c->dma_src = t.src, c->dma_dst = t.dst;
    cx4_write(c, 0x7F43, 8);
    cx4_write(c, 0x7F47, (u8)(t.dst >> 16));
    cx4_run(c, kMasterHz / 100);
    EXPECT_EQ(c->locked_up, t.locks);
    EXPECT_EQ(cx4_busy(c), t.locks);
    if (!t.locks) continue;
    cx4_write(c, 0x7F53, 0); /* clears the lock-up, but the DMA is still active */
    cx4_run(c, kMasterHz / 50);
    EXPECT_TRUE(c->locked_up);
    EXPECT_TRUE(cx4_busy(c));
    EXPECT_EQ(c->owed, 0) << "a locked-up chip burns its cycles";
    cx4_reset(c);
    EXPECT_FALSE(cx4_busy(c));
    EXPECT_FALSE(c->locked_up);
  }
}

// A DMA costs each byte's source and destination accesses and copies ROM and RAM bytes.
TEST(Cx4Core, DmaCopiesAndCostsBothAccesses) {
  Chip k;
  Cx4 *c = k.c;
  cx4_write(c, 0x7F50, 0x52); /* ROM wait 5, RAM wait 2 */
  c->dma_src = 0x008010, c->dma_dst = 0x700020;
  cx4_write(c, 0x7F43, 10);
  cx4_write(c, 0x7F44, 0);
  cx4_write(c, 0x7F47, 0x70);
  c->owed = 0;
  cx4_step(c);
  EXPECT_EQ(c->owed, -10 * (6 + 3));
  for (u32 i = 0; i < 10; i++) EXPECT_EQ(k.ram[0x20 + i], k.rom[0x10 + i]);
  EXPECT_FALSE(cx4_busy(c));
  // A DMA is started only by a $7F47 write while halted.
  c->halted = 0;
  cx4_write(c, 0x7F47, 0x70);
  EXPECT_FALSE(c->dma_active);
}

// The Cx4 bus: ROM in LoROM form (banks with bit 6 clear at $8000+, banks $C0-$FF),
// cartridge RAM at banks $70-$77 below $8000, writes to ROM dropped.
TEST(Cx4Core, BusMapping) {
  Chip k;
  Cx4 *c = k.c;
  struct Case {
    u32 addr;
    Cx4BusKind kind;
    i32 rom_index, ram_index; /* -1 when not that memory */
  } cases[] = {
      {0x008000, CX4_BUS_ROM, 0x0000, -1},  {0x01FFFF, CX4_BUS_ROM, 0xFFFF, -1},
      {0x808123, CX4_BUS_ROM, 0x0123, -1},  {0xC08000, CX4_BUS_ROM, 0x0000, -1},
      {0xC00123, CX4_BUS_ROM, 0x0123 & 0xFFFF, -1}, {0x408000, CX4_BUS_NONE, -1, -1},
      {0x700010, CX4_BUS_RAM, -1, 0x0010},  {0x711FFF, CX4_BUS_RAM, -1, 0x1FFF},
      {0x778000, CX4_BUS_NONE, -1, -1},     {0x780000, CX4_BUS_NONE, -1, -1},
      {0x004000, CX4_BUS_NONE, -1, -1},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.addr);
    EXPECT_EQ(cx4_bus_kind(c, t.addr), t.kind);
    if (t.rom_index >= 0) { EXPECT_EQ(cx4_bus_read(c, t.addr), k.rom[(u32)t.rom_index]); }
    if (t.ram_index >= 0) {
      cx4_bus_write(c, t.addr, 0x5C);
      EXPECT_EQ(k.ram[(u32)t.ram_index], 0x5C);
    }
    if (t.kind == CX4_BUS_NONE) { EXPECT_EQ(cx4_bus_read(c, t.addr), 0); }
  }
  u8 r0 = k.rom[0];
  cx4_bus_write(c, 0x008000, (u8)~r0);
  EXPECT_EQ(k.rom[0], r0);
  EXPECT_EQ(cx4_bus_cost(c, 0x008000), 4u);
  EXPECT_EQ(cx4_bus_cost(c, 0x700000), 4u);
  EXPECT_EQ(cx4_bus_cost(c, 0x006000), 1u);
  // The HiROM form of the bus (no board of the runtime sets it): ROM by address AND
  // $3FFFFF, RAM at $6000-$7FFF of banks $30-$3F and $B0-$BF.
  c->hi_map = 1;
  EXPECT_EQ(cx4_bus_read(c, 0x01C123), k.rom[0xC123]);
  EXPECT_EQ(cx4_bus_kind(c, 0x316123), CX4_BUS_RAM);
  cx4_bus_write(c, 0xB16123, 0x3E);
  EXPECT_EQ(k.ram[0x0123], 0x3E) << "((address >> 3) AND $1E000) OR (address AND $1FFF), wrapped";
  EXPECT_EQ(cx4_bus_kind(c, 0x706000), CX4_BUS_NONE);
  c->hi_map = 0;
  // Without memories the reads give 0.
  Cx4 *bare = cx4_new(nullptr, 0, nullptr, 0);
  EXPECT_EQ(cx4_bus_read(bare, 0x008000), 0);
  EXPECT_EQ(cx4_bus_read(bare, 0x700000), 0);
  cx4_bus_write(bare, 0x700000, 1);
  free(bare);
}

// A pending access shrinks by each consumed count and completes once the wait is used up.
TEST(Cx4Core, PendingAccessCompletesWhenItsWaitIsUsedUp) {
  Chip k;
  Cx4 *c = k.c;
  c->mar = 0x700040;
  k.ram[0x40] = 0x6D;
  cx4_read_special(c, 0x2F); /* RAM wait 3: 4 cycles */
  cx4_add_clocks(c, 3);
  EXPECT_TRUE(c->bus_pending);
  EXPECT_EQ(c->mdr, 0u);
  cx4_add_clocks(c, 1);
  EXPECT_FALSE(c->bus_pending);
  EXPECT_EQ(c->mdr, 0x6Du);
  c->mdr = 0x1A7;
  c->mar = 0x700041;
  cx4_write_special(c, 0x2E, 0); /* a write of MDR's low byte, ROM wait 3 */
  cx4_add_clocks(c, 10);
  EXPECT_EQ(k.ram[0x41], 0xA7);
  EXPECT_FALSE(cx4_busy(c));
}

// 21,477,272 master cycles are 20,000,000 Cx4 cycles however the catch-ups split them.
TEST(Cx4Core, TwentyMegahertzWithTheRemainderCarried) {
  struct Case {
    const char *name;
    u64 step; /* master cycles a call; the last call ends at the second */
  } cases[] = {{"one call", kMasterHz}, {"a line at a time", 1364}, {"odd steps", 997},
               {"seven cycles a call", 7}, {"a frame at a time", 357368}};
  for (const Case &t : cases) {
    SCOPED_TRACE(t.name);
    Chip k;
    Cx4 *c = k.c;
    c->owed = -30000000; /* a debt keeps the chip from running: only the count moves */
    u64 now = 5000;
    c->master_clock = now;
    u64 end = now + kMasterHz;
    while (now < end) {
      now = now + t.step < end ? now + t.step : end;
      cx4_run(c, now);
    }
    EXPECT_EQ(c->owed, -10000000);
    EXPECT_EQ(c->remainder, 0u);
    EXPECT_EQ(c->master_clock, end);
  }
}

// A clock that goes back moves the chip's clock and runs nothing; a stopped chip with
// nothing owed follows the clock and owes nothing.
TEST(Cx4Core, CatchUpOfAnIdleChipAndAClockThatGoesBack) {
  Chip k;
  Cx4 *c = k.c;
  for (u64 t = 1000; t < 3 * kMasterHz; t += 4096) cx4_run(c, t);
  EXPECT_EQ(c->owed, 0);
  EXPECT_GT(c->master_clock, 2 * kMasterHz);
  k.put_words(0, {0x0800}); /* jump to itself */
  k.set_base(0x008000);
  k.start(0, 0);
  u64 t = c->master_clock;
  cx4_run(c, t + 10000);
  EXPECT_LE(c->owed, 0);
  i64 owed = c->owed;
  cx4_run(c, t); /* back in time */
  EXPECT_EQ(c->master_clock, t);
  EXPECT_EQ(c->owed, owed);
  cx4_run(c, t); /* the same target again */
  EXPECT_EQ(c->owed, owed);
  // Re-entry while a run is in progress does nothing.
  c->run_guard = 1;
  cx4_run(c, t + 50000);
  EXPECT_EQ(c->master_clock, t);
  c->run_guard = 0;
  cx4_run(nullptr, 5);
}

// Running off the end of a page: in slot 0 on to page P in slot 1, in slot 1 a halt.
TEST(Cx4Core, ProgramCounterAtThePageEnd) {
  struct Case {
    const char *name;
    u8 slot;
    u8 lock1;
    bool halts;
  } cases[] = {{"slot 0 goes on in slot 1", 0, 0, false},
               {"slot 0 with slot 1 locked halts", 0, 1, true},
               {"slot 1 halts", 1, 0, true}};
  for (const Case &t : cases) {
    SCOPED_TRACE(t.name);
    Chip k;
    Cx4 *c = k.c;
    k.put_words(256, {0x6477});
    k.set_base(0x008000);
    c->halted = 0, c->slot = t.slot, c->pc = 255, c->p = 1, c->lock[1] = t.lock1;
    c->tag[1] = 0x1234;
    c->owed = 0;
    cx4_advance_pc(c);
    EXPECT_EQ(c->pc, 0);
    EXPECT_EQ((bool)c->halted, t.halts);
    EXPECT_EQ(cx4_irq_pending(c), t.halts);
    if (!t.halts) {
      EXPECT_EQ(c->slot, 1);
      EXPECT_EQ(c->pb, 1);
      EXPECT_EQ(c->tag[1], 0x008200u);
      EXPECT_EQ(c->cache[1][0], 0x6477);
      EXPECT_EQ(c->owed, -1024);
    }
  }
}

// [SECTION] state

std::vector<u8> save(Cx4 *c) {
  std::vector<u8> b(CX4_STATE_SIZE + 16, 0xEE);
  StateStream s = state_stream_mem_writer(b.data(), b.size(), 0);
  cx4_saveload(c, &s);
  EXPECT_FALSE(s.error);
  EXPECT_EQ(s.pos, (u64)CX4_STATE_SIZE);
  b.resize(CX4_STATE_SIZE);
  return b;
}

bool load(Cx4 *c, const std::vector<u8> &b) {
  StateStream s = state_stream_mem_reader(b.data(), b.size(), 0);
  cx4_saveload(c, &s);
  return !s.error;
}

// A chip with something in every block, mid-program.
void busy_chip(Chip &k) {
  Cx4 *c = k.c;
  k.put_words(0, {0x6405, 0xE061, 0x2804, 0xFC00, 0x602E, 0x8860, 0x0804});
  k.set_base(0x008000);
  cx4_write(c, 0x7F50, 0x21);
  cx4_write(c, 0x7F60, 0x99);
  cx4_write(c, 0x6010, 0x42);
  k.start(0, 0);
  cx4_run(c, 2000);
  c->mul = 0x123456789ABCull, c->dpr = 0xABCDEF, c->stack[7] = 0x7FFFFF, c->remainder = 12345;
}

// The block's layout: registers at 4,096, control at 4,208, the stack at 4,292, then the
// IRQ line, owed and the remainder.
TEST(Cx4State, BlockLayout) {
  Chip k;
  Cx4 *c = k.c;
  c->cache[1][255] = 0xBEEF;
  c->data_ram[3071] = 0x77;
  c->pb = 0x1234, c->pc = 0x56, c->v = 1, c->a = 0xA1A2A3, c->p = 0x7654, c->mul = 0xB1B2B3B4B5B6ull;
  c->mdr = 0xC1C2C3, c->dpr = 0xD1D2D3, c->gpr[15] = 0xE1E2E3;
  c->halted = 1, c->vector[31] = 0x5A, c->rom_wait = 6, c->ram_wait = 5, c->slot = 1, c->lock[1] = 1;
  c->tag[0] = 0x018000, c->tag[1] = 0x028000, c->program_base = 0x030000, c->page = 0x1357, c->start_pc = 0x9A;
  c->dma_active = 1, c->dma_src = 0x040506, c->dma_dst = 0x070809, c->dma_len = 0xFEDC, c->bus_wait = 4;
  c->bus_addr = 0x0A0B0C, c->stack[0] = 0x123456, c->stack[7] = 0x654321, c->irq_line = 1, c->owed = -5;
  c->remainder = 0x01020304;
  std::vector<u8> b = save(c);
  struct Field {
    const char *name;
    u32 offset, size;
    u64 value;
  } fields[] = {
      {"cache slot 1 word 255", 1022, 2, 0xBEEF}, {"data RAM last byte", 1024 + 3071, 1, 0x77},
      {"PB", 4096, 2, 0x1234},                  {"PC", 4098, 1, 0x56},
      {"V", 4102, 1, 1},                         {"A", 4104, 4, 0xA1A2A3},
      {"P", 4108, 2, 0x7654},                    {"MUL", 4112, 8, 0xB1B2B3B4B5B6ull},
      {"MDR", 4120, 4, 0xC1C2C3},                {"DPR", 4136, 4, 0xD1D2D3},
      {"R15", 4200, 4, 0xE1E2E3},                {"halted", 4209, 1, 1},
      {"vector 31", 4243, 1, 0x5A},              {"ROM wait", 4244, 1, 6},
      {"RAM wait", 4245, 1, 5},                  {"slot", 4249, 1, 1},
      {"slot 1 lock", 4251, 1, 1},               {"tag 0", 4252, 4, 0x018000},
      {"tag 1", 4256, 4, 0x028000},              {"program base", 4260, 4, 0x030000},
      {"page", 4264, 2, 0x1357},                 {"start PC", 4266, 1, 0x9A},
      {"DMA active", 4268, 1, 1},                {"DMA source", 4272, 4, 0x040506},
      {"DMA destination", 4276, 4, 0x070809},    {"DMA length", 4280, 2, 0xFEDC},
      {"remaining wait", 4287, 1, 4},            {"access address", 4288, 4, 0x0A0B0C},
      {"stack 0", 4292, 4, 0x123456},            {"stack 7", 4320, 4, 0x654321},
      {"IRQ line", 4324, 1, 1},                  {"owed", 4325, 8, (u64)-5},
      {"remainder", 4333, 4, 0x01020304},
  };
  for (const Field &f : fields) {
    SCOPED_TRACE(f.name);
    u64 v = 0;
    for (u32 i = 0; i < f.size; i++) v |= (u64)b[f.offset + i] << (8 * i);
    EXPECT_EQ(v, f.value);
  }
}

// Save, load into a fresh chip, save again: the same bytes; the data ROM and the clock stay
// the loading chip's own.
TEST(Cx4State, SaveLoadSaveGivesTheSameBytes) {
  Chip a;
  busy_chip(a);
  std::vector<u8> first = save(a.c);
  Chip b;
  b.c->master_clock = 777;
  b.c->data_rom[5] = 0x55;
  ASSERT_TRUE(load(b.c, first));
  EXPECT_EQ(save(b.c), first);
  EXPECT_EQ(b.c->master_clock, 777u);
  EXPECT_EQ(b.c->data_rom[5], 0x55u);
  // Both go on alike.
  a.c->master_clock = b.c->master_clock = 100000;
  cx4_run(a.c, 300000);
  cx4_run(b.c, 300000);
  EXPECT_EQ(save(a.c), save(b.c));
}

// Masked on the way in: the slot to bit 0 (it indexes the cache), the waits to 3 bits, and
// every register to its width.
TEST(Cx4State, FieldsAreMaskedOnLoad) {
  Chip k;
  std::vector<u8> b = save(k.c);
  b[4249] = 0xFF;                                           /* slot */
  b[4244] = 0xFF, b[4245] = 0xF9;                           /* waits */
  b[4096] = 0xFF, b[4097] = 0xFF;                           /* PB */
  for (u32 i = 0; i < 4; i++) b[4104 + i] = 0xFF;           /* A */
  for (u32 i = 0; i < 4; i++) b[4292 + i] = 0xFF;           /* stack 0 */
  b[4102] = 7;                                              /* V */
  Chip l;
  ASSERT_TRUE(load(l.c, b));
  EXPECT_EQ(l.c->slot, 1);
  EXPECT_EQ(l.c->rom_wait, 7);
  EXPECT_EQ(l.c->ram_wait, 1);
  EXPECT_EQ(l.c->pb, 0x7FFF);
  EXPECT_EQ(l.c->a, 0xFFFFFFu);
  EXPECT_EQ(l.c->stack[0], 0x7FFFFFu);
  EXPECT_EQ(l.c->v, 1);
  EXPECT_EQ(cx4_read(l.c, 0x7F50), 0x71);
  l.c->halted = 0;
  cx4_step(l.c); /* runs from the masked slot without reaching past the cache */
}

// Refused: cycle counts no run can leave. The chip stays as it was and the stream fails.
TEST(Cx4State, RefusesOwedAndRemainderOutOfRange) {
  struct Case {
    const char *name;
    i64 owed;
    u32 remainder;
    bool ok;
  } cases[] = {
      {"nothing owed", 0, 0, true},
      {"a whole DMA's debt", -1048560, 21477271, true},
      {"a second of catch-up", 20000000, 0, true},
      {"an hour owed", 72000000000ll, 0, false},
      {"a debt of days", -(i64)1 << 50, 0, false},
      {"most negative", INT64_MIN, 0, false},
      {"remainder at the divisor", 0, 21477272, false},
      {"remainder all ones", 0, 0xFFFFFFFF, false},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.name);
    Chip k;
    busy_chip(k);
    std::vector<u8> b = save(k.c);
    for (u32 i = 0; i < 8; i++) b[4325 + i] = (u8)((u64)t.owed >> (8 * i));
    for (u32 i = 0; i < 4; i++) b[4333 + i] = (u8)(t.remainder >> (8 * i));
    Chip l;
    l.c->gpr[0] = 0xABCDEF;
    std::vector<u8> before = save(l.c);
    StateStream peekable = state_stream_mem_reader(b.data(), b.size(), 0);
    EXPECT_EQ(cx4_state_check(&peekable) == nullptr, t.ok);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load(l.c, b), t.ok);
    testing::internal::GetCapturedStderr();
    if (!t.ok) { EXPECT_EQ(save(l.c), before); }
  }
}

// A skip stream is a validation pass: it moves no bytes and changes nothing of the chip,
// but still refuses a bad block.
TEST(Cx4State, SkipStreamChangesNothing) {
  Chip k;
  busy_chip(k);
  Chip other;
  std::vector<u8> b = save(other.c);
  Cx4 *copy = (Cx4 *)malloc(sizeof(Cx4));
  memcpy(copy, k.c, sizeof(Cx4));
  StateStream s = state_stream_skip_reader(b.data(), b.size(), 0);
  cx4_saveload(k.c, &s);
  EXPECT_FALSE(s.error);
  EXPECT_EQ(s.pos, (u64)CX4_STATE_SIZE);
  EXPECT_EQ(memcmp(copy, k.c, sizeof(Cx4)), 0);
  b[4333] = b[4334] = b[4335] = b[4336] = 0xFF;
  StateStream bad = state_stream_skip_reader(b.data(), b.size(), 0);
  testing::internal::CaptureStderr();
  cx4_saveload(k.c, &bad);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(bad.error);
  EXPECT_EQ(memcmp(copy, k.c, sizeof(Cx4)), 0);
  // A short stream fails and changes nothing either.
  StateStream shortr = state_stream_mem_reader(b.data(), 100, 0);
  cx4_saveload(k.c, &shortr);
  EXPECT_TRUE(shortr.error);
  EXPECT_EQ(memcmp(copy, k.c, sizeof(Cx4)), 0);
  free(copy);
}

// Random blocks that pass the check load and run without fault.
TEST(Cx4State, RandomBlocksLoadAndRun) {
  Chip k;
  srand(77);
  for (u32 round = 0; round < 64; round++) {
    std::vector<u8> b(CX4_STATE_SIZE);
    for (u8 &x : b) x = (u8)rand();
    for (u32 i = 0; i < 8; i++) b[4325 + i] = 0;
    b[4336] = 0; /* remainder below the divisor */
    ASSERT_TRUE(load(k.c, b));
    k.c->master_clock = 0;
    cx4_run(k.c, 20000);
    cx4_run(k.c, 60000);
    EXPECT_LE(k.c->owed, 0);
  }
}

}  // namespace
