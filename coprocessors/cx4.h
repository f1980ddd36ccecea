// Cx4 (HG51B S169) of Cx4 boards: a 24-bit processor that runs programs from the cartridge
// ROM through a two-page program cache, with 3 KiB of data RAM, a 1,024-entry data ROM of
// constants, a DMA unit and an I/O register window. The console reaches it at $6000-$7FFF
// of banks $00-$3F/$80-$BF (cx4_read, cx4_write) and, while it is busy, at $00:FFC0-$FFFF
// (cx4_read_vector); the cartridge runs it up to the master clock with cx4_run.
#pragma once
#include "platform/types.h"

struct StateStream;

enum {
  CX4_DATA_ROM_ENTRIES = 1024,
  CX4_DATA_ROM_FILE_SIZE = 3072, /* 1,024 entries of 3 bytes, little-endian */
  CX4_DATA_RAM_SIZE = 3072,
  CX4_STATE_SIZE = 4337, /* cache, data RAM, registers, control, stack, IRQ, owed, remainder */
  CX4_HZ = 20000000,
};

struct Cx4 {
  u16 cache[2][256];                  /* program cache: two slots of 256 instruction words */
  u32 data_rom[CX4_DATA_ROM_ENTRIES]; /* 24-bit constants */
  u8 data_ram[CX4_DATA_RAM_SIZE];
  // Registers. 24-bit values are kept in the low bits of 32.
  u16 pb; /* program page, 15 bits */
  u8 pc;
  u8 n, z, c, v, i; /* flags; i is the IRQ flag */
  u32 a;
  u16 p; /* page register, 15 bits */
  u64 mul; /* 48 bits */
  u32 mdr, romdr, ramdr, mar, dpr;
  u32 gpr[16];
  // Control.
  u8 locked_up;   /* an illegal DMA stopped the chip until reset */
  u8 halted;
  u8 irq_disable; /* $7F51 bit 0 */
  u8 r7f52;       /* $7F52 bit 0 */
  u8 vector[32];  /* $7F60-$7F7F, the console's vectors while busy */
  u8 rom_wait, ram_wait; /* 3 bits each: extra cycles of a ROM or RAM access */
  u8 suspended, suspend_len;
  u8 cache_request;
  u8 slot;    /* current cache slot, 0 or 1 */
  u8 lock[2]; /* a locked slot is never replaced */
  u32 tag[2]; /* Cx4-bus address of the page each slot holds */
  u32 program_base;
  u16 page; /* page number a start loads into PB, 15 bits */
  u8 start_pc;
  u8 dma_active;
  u32 dma_src, dma_dst;
  u16 dma_len;
  u8 bus_pending, read_pending, write_pending, bus_wait; /* the access an instruction started */
  u32 bus_addr;
  u32 stack[8]; /* PB << 8 | PC of return addresses; entry 0 is the newest */
  // The cartridge's memories (not owned).
  const u8 *rom;
  u32 rom_size;
  u8 *ram;
  u32 ram_size;
  u8 hi_map;         /* HiROM-form Cx4 bus; no board of this runtime sets it */
  u8 irq_line;       /* the console's IRQ while set */
  u8 data_rom_ready; /* the table is built (or taken from a file) */
  u64 master_clock;  /* master-cycle time reached (not saved) */
  i64 owed;          /* Cx4 cycles still to run */
  u32 remainder;     /* of the 20 MHz conversion, below 21,477,272 */
  u32 run_guard;
  u8 rdrom_warned;
};

// The record, reset, without a data ROM yet (cx4_load_firmware builds it); null on no memory.
// The memories stay the caller's. Released with free().
Cx4 *cx4_new(const u8 *rom, u32 rom_size, u8 *ram, u32 ram_size);
// Builds the data ROM and cross-checks it against a dump when one is found: MORVEK_CX4_ROM,
// "cx4.rom", "cx4.data.rom", "firmware/cx4.rom" (relative to the working directory), then
// "cx4.rom" beside rom_path when one is given. 1 for a record, 0 for null.
int cx4_load_firmware(Cx4 *c, const char *rom_path);
// Fills the data ROM from its closed forms and marks it ready.
void cx4_synthesize_data_rom(Cx4 *c);
// Compares the table with a 3,072-byte dump and takes the dump's values when they differ.
// 1 when the file was compared; 0 when it does not open or has another size.
int cx4_verify_data_rom_file(Cx4 *c, const char *path);
// ROMDR = data ROM entry (index AND $3FF).
void cx4_rdrom(Cx4 *c, u32 index);

// Registers, control, stack, cache and data RAM to their power-on values; the data ROM stays.
void cx4_reset(Cx4 *c);
// The 4,337-byte block. On load the owed cycles and the remainder are checked (a bad one sets
// the stream's error flag and changes nothing); the slot and the waits are masked.
void cx4_saveload(Cx4 *c, StateStream *s);
// Null when the stream's next block is a Cx4 block that cx4_saveload accepts (or cannot be
// looked at), else why not.
const char *cx4_state_check(StateStream *s);
// Runs the chip up to the master-cycle target at 20 MHz.
void cx4_run(Cx4 *c, u64 master_time);

// The console window: data RAM (with $7000-$7BFF mirroring $6000-$6BFF) and I/O registers.
u8 cx4_read(Cx4 *c, u16 offset);
void cx4_write(Cx4 *c, u16 offset, u8 value);
// $FFC0-$FFFF while busy: the registers $7F40-$7F7F.
u8 cx4_read_vector(Cx4 *c, u16 offset);
// A cache load requested, a DMA active or a bus access pending.
bool cx4_busy(const Cx4 *c);
bool cx4_irq_pending(const Cx4 *c);
// Host pointer into the data RAM for a console window offset, else null.
u8 *cx4_ram_pointer(Cx4 *c, u32 addr);
