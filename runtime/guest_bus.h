// The guest bus of interpreted and compiled code: aot_read8/16 and aot_write8/16, through
// which the bridge's bus callbacks and compiled bodies reach guest memory, and the I/O
// entry points of the low banks' $2000-$5FFF on g_machine. They decode WRAM, ROM pages,
// the coprocessor windows and SRAM themselves and hand the rest to the console's A-bus,
// B-bus and registers (core/bus.h).
#pragma once
#include "core/snes.h"

// Every access keeps the open-bus byte in s->mdr. bank/offset form a 24-bit address.
u8 aot_read8(CpuState *s, u8 bank, u16 offset);
u16 aot_read16(CpuState *s, u8 bank, u16 offset); /* little-endian, low byte at offset */
void aot_write8(CpuState *s, u8 bank, u16 offset, u8 value);
void aot_write16(CpuState *s, u8 bank, u16 offset, u16 value);
// aot_read8 of an address known to lie in the I/O area $2000-$5FFF of a low bank.
u8 aot_read8_io(CpuState *s, u8 bank, u16 offset);

// The I/O area $2000-$5FFF of the low banks, on g_machine (bank $00).
u8 snes_io_read(u16 offset, u8 open_bus);
u16 snes_io_read16(u16 offset);
void snes_io_write(u16 offset, u8 value);
void snes_io_write16(u16 offset, u16 value);

// Host pointer to the ROM byte at a 24-bit address; never null (a miss points at g_rom).
u8 *snes_rom_ptr(u32 addr);
// SRAM byte index of bank:offset, or -1.
i32 snes_sram_offset(u8 bank, u16 offset);
// WRAM index 0-$1FFFF of bank:offset, or -1.
i32 snes_wram_offset(u8 bank, u16 offset);

extern u8 g_fastrom;     /* MEMSEL bit 0 as last written through snes_io_write; owner runtime/guest_bus.cpp */

// Master cycles of one access at a 24-bit address: 6, 8 or 12 (the bus speed table;
// inline because the bridge charges it on every access), with MEMSEL bit 0 given, and
// below at the value last written.
static inline u32 snes_access_cycles_memsel(u32 addr, bool fastrom) {
  u8 bank = (u8)(addr >> 16);
  u16 o = (u16)addr;
  if (bank >= 0xC0) return fastrom ? 6 : 8;
  if (bank & 0x40) return 8;
  if (o >= 0x8000) return (bank & 0x80) && fastrom ? 6 : 8;
  if (o < 0x2000) return 8;
  if (o < 0x4000) return 6;
  if (o < 0x4200) return 12;
  if (o < 0x6000) return 6;
  return 8;
}
static inline u32 snes_access_cycles(u32 addr) { return snes_access_cycles_memsel(addr, g_fastrom != 0); }
// The same for an address in a bank with bit 6 set or at offset $8000 and above: only
// banks $80-$FF follow MEMSEL.
static inline u32 snes_access_cycles_upper(u8 bank) { return (bank & 0x80) && g_fastrom ? 6 : 8; }
