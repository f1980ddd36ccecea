// The cartridge: header reading, board choice, ROM padding and mirroring, SRAM, and the
// per-board read, write and ROM-pointer paths that every bus access to the cartridge takes.
// The cartridge owns the coprocessor record of its board (coprocessors/).
#pragma once
#include <cstddef>

#include "platform/types.h"

struct SnesMachine;
struct StateStream;
struct Cart;
struct SuperFx;
struct Cx4;
struct Dsp1;
struct Sa1;
struct Sdd1;

// Board types (Cart.cartType).
enum {
  CART_NONE = 0,
  CART_LOROM = 1,
  CART_HIROM = 2,
  CART_SUPERFX = 3,
  CART_CX4 = 4,
  CART_DSP1 = 5,
  CART_DSP1_HIROM = 6,
  CART_SA1 = 7,
  CART_SDD1 = 8,
};

enum { CART_MIN_ROM_SIZE = 32768 };

// The largest cartridge image the loader maps, the one size rule of every path that takes
// a ROM (the command line, rom.cfg, the launchers): no board reaches past 16 MiB of ROM
// (the SDD-1's memory controller, 16 pages of 1 MiB, is the widest; the SA-1's reaches
// 8 MiB, LoROM and HiROM boards 4 MiB, the SuperFX less), and a copier's 512-byte header
// may come before the image. A larger file is refused before it is read.
enum : u32 {
  CART_MAX_ROM_SIZE = 16u << 20,
  CART_COPIER_HEADER_SIZE = 512,
  CART_MAX_IMAGE_SIZE = CART_MAX_ROM_SIZE + CART_COPIER_HEADER_SIZE, /* 16,777,728 bytes */
};

// One master second: a catch-up gap wider than this, either way, is a clock discontinuity
// (a reset or a load far into play), not work owed. Eight 64 KiB SA-1 DMAs take about 4.2 M.
enum : u64 { CART_CLOCK_JUMP_LIMIT = 21477272 };

// What the cartridge does with the coprocessor of its board; one table per chip, chosen
// with the board type at load. Every entry takes the cartridge, whose chip field holds the
// chip's record. Null entries: the chip has no such operation.
struct CartChipOps {
  const char *name;
  // Creates the chip over the cartridge's ROM and battery RAM (and loads its firmware).
  void *(*create)(Cart *c);
  void (*destroy)(void *chip);
  void (*reset)(void *chip);
  // The chip's part of the cartridge block, after the battery RAM.
  void (*saveload)(Cart *c, StateStream *s);
  // Runs the chip up to the master-cycle target. Null: the chip has no clock (SDD-1).
  void (*catch_up)(Cart *c, u64 target);
  // The chip's clock in master cycles, and a way to move it with nothing owed.
  u64 *(*clock)(void *chip);
  void (*set_clock)(void *chip, u64 master);
  // The board's bus paths: every console access to the cartridge goes here.
  u8 (*read)(Cart *c, u8 bank, u16 offset);
  void (*write)(Cart *c, u8 bank, u16 offset, u8 value);
  bool (*irq_line)(const void *chip);
  // The chip's register windows in bank 0 that compiled code reaches through the I/O entry
  // points: io_window says whether the offset is one; the reads give open_bus where the
  // chip leaves the bus alone. Null io_window: no such window.
  bool (*io_window)(u16 offset);
  u8 (*io_read)(Cart *c, u16 offset, u8 open_bus);
  u8 clock_saved; /* 1: saveload keeps the clock; 0: a load leaves it to the after-load step */
};

// The table of a board type; null for the plain boards (and unknown types).
const CartChipOps *cart_chip_ops_for(u8 type);

struct Cart {
  SnesMachine *machine; /* owner */
  u8 cartType;          /* board type 1-8; 0 before a load */
  u8 *rom;              /* padded ROM image */
  u32 rom_size;         /* power of two, at least 32 KiB */
  u32 rom_size_orig;    /* image as loaded: copier header removed, before padding */
  u8 *sram;             /* battery RAM, zeroed at load; null when none */
  u32 sram_size;        /* bytes; 0 = none */
  u64 *sync_clock;      /* coprocessors are run up to *sync_clock before a register access */
  u32 last_access;      /* last guest bus address, bank << 16 | offset */
  const CartChipOps *chip_ops; /* the board's chip operations; null on the plain boards */
  void *chip;                  /* the chip's record; null on the plain boards */
  u64 *chip_clock;             /* the chip's clock; null when it has none */
  u32 clock_jumps;             /* catch-ups treated as clock discontinuities */
  u8 pal; /* 1: the header's region is a 50 Hz country */
};

// One parsed header candidate: the 32 bytes at image offset pos (the bank's $FFC0-$FFDF)
// and the extended bytes before it.
struct CartHeader {
  u8 kind; /* 1 plain; 2 when the 21st title byte is 0; 3 when the maker byte is $33 */
  char title[22];
  u8 map_hi, map_lo;   /* nibbles of the map-mode byte (pos+21) */
  u8 chip_hi, chip_lo; /* nibbles of the chipset byte (pos+22) */
  u32 rom_bytes;       /* 1024 << (byte & 31), saturated at 2 GiB */
  u32 ram_bytes;
  u8 region, maker, version;
  u16 complement, checksum;
  char maker_code[3]; /* kind 3 only */
  char game_code[5];
  u32 exp_flash_size, exp_ram_size;
  u8 special_version;
  u8 subtype; /* kinds 2 and 3: chipset subtype (pos-1) */
  i16 score;
  u8 pal;
  u8 cart_type; /* 1 for pos below $9000, else 2 */
};

// Mapper names by board type; 9 entries, index 0 is "unknown".
extern const char *const cart_mapper_names[9];
// The name of a board type; "unknown" for 0 and for 9 or more.
const char *cart_mapper_name(u32 type);

// Reads the header, chooses the board, pads the image and installs it. 0 when refused.
bool snes_load(SnesMachine *m, const u8 *image, i32 size);
// Whether snes_load takes the image: the same size test and board choice, with nothing
// loaded or printed. false with the loader's reason in why ("rom too small (N bytes)",
// "rom too large (N bytes; at most 16777728)", "unsupported NEC DSP board (...)"); why
// may be null.
bool snes_load_check(const u8 *image, i32 size, char *why, size_t why_size);
// Parses the candidate at pos (pos + 64 must lie inside the image) and scores it.
void snes_header_parse(const u8 *image, u32 size, u32 pos, CartHeader *h);

Cart *cart_new(SnesMachine *m);
// Installs ROM (copied) and a zeroed SRAM of sram_size bytes, applies the sound-driver
// patch and creates the board's coprocessor. Releases whatever it replaces.
// 0 when memory for the ROM or SRAM cannot be had (the cartridge is then empty, type 0).
bool cart_load(Cart *c, u8 type, const u8 *image, u32 image_size, u32 sram_size);

// Pointer to the ROM byte the bus sees at bank:offset, or null (not ROM there).
u8 *cart_rom_ptr(Cart *c, u8 bank, u16 offset);
u8 cart_read(Cart *c, u8 bank, u16 offset);
void cart_write(Cart *c, u8 bank, u16 offset, u8 value);
u8 cart_read_lorom(Cart *c, u8 bank, u16 offset);
u8 cart_read_hirom(Cart *c, u8 bank, u16 offset);
void cart_write_lorom(Cart *c, u8 bank, u16 offset, u8 value);
void cart_write_hirom(Cart *c, u8 bank, u16 offset, u8 value);

// Releases the ROM, the battery RAM, the chip and the record.
void cart_free(Cart *c);

// Runs the chip up to master_time. Nothing for a plain board or a chip without a clock;
// a gap above CART_CLOCK_JUMP_LIMIT moves the chip's clock to master_time with nothing owed.
void cart_sync_coprocessors(Cart *c, u64 master_time);
// The per-instruction catch-up: returns at once when the chip is already at master_time.
static inline void cart_catch_up(Cart *c, u64 master_time) {
  if (c && c->chip_clock && *c->chip_clock != master_time) cart_sync_coprocessors(c, master_time);
}
// Resets the chip, then sets its clock to the sync clock: a console reset keeps the
// master clock, so a chip restarting at 0 would owe the whole time played.
void cart_reset(Cart *c);
// The battery RAM, then the chip's block.
void cart_saveload(Cart *c, StateStream *s);
// After a state load: the clocks a state does not carry are set to master_time, and what a
// chip decoded before the load is dropped.
void cart_after_load(Cart *c, u64 master_time);
// True while the chip holds the console's IRQ line.
static inline bool cart_chip_irq(const Cart *c) {
  return c && c->chip_ops && c->chip_ops->irq_line && c->chip_ops->irq_line(c->chip);
}
// The chip record of the board, or null when the board carries another (or none).
// True when offset lies in a register window of the chip that compiled code reaches.
static inline bool cart_io_window(const Cart *c, u16 offset) {
  return c && c->chip && c->chip_ops->io_window && c->chip_ops->io_window(offset);
}
static inline SuperFx *cart_superfx(const Cart *c) {
  return c && c->cartType == CART_SUPERFX ? (SuperFx *)c->chip : nullptr;
}
static inline Cx4 *cart_cx4(const Cart *c) { return c && c->cartType == CART_CX4 ? (Cx4 *)c->chip : nullptr; }
static inline Dsp1 *cart_dsp1(const Cart *c) {
  return c && (c->cartType == CART_DSP1 || c->cartType == CART_DSP1_HIROM) ? (Dsp1 *)c->chip : nullptr;
}
static inline Sa1 *cart_sa1(const Cart *c) { return c && c->cartType == CART_SA1 ? (Sa1 *)c->chip : nullptr; }
static inline Sdd1 *cart_sdd1(const Cart *c) { return c && c->cartType == CART_SDD1 ? (Sdd1 *)c->chip : nullptr; }
void cart_set_sync_clock(Cart *c, u64 *clock);
static inline void cart_note_access(Cart *c, u8 bank, u16 offset) {
  c->last_access = (u32)bank << 16 | offset;
}
