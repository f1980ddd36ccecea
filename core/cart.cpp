// Cartridge bus paths: ROM pointers, reads and writes per board type, and the
// coprocessor run-up, reset and state transfer. Every guest access to the cartridge
// comes through here, so the plain LoROM and HiROM paths stay branch-light.
//
// [SECTION] address translation
// [SECTION] cart_rom_ptr
// [SECTION] reads
// [SECTION] writes
// [SECTION] coprocessor run-up, reset and state
#include "core/cart.h"

#include "coprocessors/cx4.h"
#include "coprocessors/dsp1.h"
#include "coprocessors/sa1.h"
#include "coprocessors/sdd1.h"
#include "coprocessors/superfx.h"
#include "core/machine_state.h"
#include "snapshot/state_stream.h"

// ---- [SECTION] address translation ----------------------------------------------------

// rom_size is a power of two, so "mod rom_size" is a mask.
static inline u32 lorom_offset(const Cart *c, u8 bank, u16 offset) {
  return ((u32)(bank & 0x7F) << 15 | (offset & 0x7FFFu)) & (c->rom_size - 1);
}
static inline u32 hirom_offset(const Cart *c, u8 bank, u16 offset) {
  return ((u32)(bank & 0x3F) << 16 | offset) & (c->rom_size - 1);
}
static inline bool is_low_bank(u8 bank) { return !(bank & 0x40); }
// LoROM SRAM window: banks $70-$7D and $F0-$FF below $8000.
static inline bool lorom_sram_window(u8 bank, u16 offset) {
  return offset < 0x8000 && ((bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0);
}
// DSP-1 register window: $6000-$7FFF of banks $00-$1F and $80-$9F.
static inline bool dsp1_window(u8 bank, u16 offset) {
  return offset >= 0x6000 && offset < 0x8000 && (bank & 0x7F) < 0x20;
}
// DSP board SRAM window: $6000-$7FFF of banks $20-$3F and $A0-$BF.
static inline bool dsp_sram_window(u8 bank, u16 offset) {
  u8 b = bank & 0x7F;
  return offset >= 0x6000 && offset < 0x8000 && b >= 0x20 && b < 0x40;
}

static inline u8 *lorom_rule(Cart *c, u8 bank, u16 offset) {
  return (offset >= 0x8000 || (bank & 0x40)) ? c->rom + lorom_offset(c, bank, offset) : nullptr;
}
static inline u8 *hirom_rule(Cart *c, u8 bank, u16 offset) {
  return (offset >= 0x8000 || (bank & 0x40)) ? c->rom + hirom_offset(c, bank, offset) : nullptr;
}

// ---- [SECTION] cart_rom_ptr ------------------------------------------------------------

u8 *cart_rom_ptr(Cart *c, u8 bank, u16 offset) {
  if (!c || !c->rom || bank == 0x7E || bank == 0x7F) return nullptr;
  switch (c->cartType) {
  case CART_LOROM:
    if (c->sram && lorom_sram_window(bank, offset)) return nullptr;
    return lorom_rule(c, bank, offset);
  case CART_HIROM: return hirom_rule(c, bank, offset);
  case CART_CX4: return lorom_rule(c, bank, offset);
  case CART_DSP1:
  case CART_DSP1_HIROM:
    if (dsp1_window(bank, offset)) return nullptr;
    if (c->sram && dsp_sram_window(bank, offset)) return nullptr;
    return c->cartType == CART_DSP1 ? lorom_rule(c, bank, offset) : hirom_rule(c, bank, offset);
  case CART_SA1: return c->sa1 ? sa1_map_pointer(c->sa1, bank, offset) : nullptr;
  case CART_SDD1: {
    if (is_low_bank(bank) && offset >= 0x4800 && offset <= 0x4807) return nullptr;
    if (bank >= 0xC0) {
      i64 r = sdd1_mmc_map(c->sdd1, (u32)bank << 16 | offset);
      return r < 0 ? nullptr : c->rom + ((u64)r & (c->rom_size - 1));
    }
    i64 r = sdd1_lorom_offset(c->sdd1, bank, offset);
    if (r >= 0) return c->rom + ((u64)r & (c->rom_size - 1));
    return lorom_rule(c, bank, offset);
  }
  default: return nullptr; /* none, SuperFX */
  }
}

// ---- [SECTION] reads -------------------------------------------------------------------

static inline void cart_run_coprocessors(Cart *c) { cart_sync_coprocessors(c, c->sync_clock ? *c->sync_clock : 0); }

u8 cart_read_lorom(Cart *c, u8 bank, u16 offset) {
  if (c->sram && lorom_sram_window(bank, offset))
    return c->sram[((u32)(bank & 0x0F) << 15 | offset) & (c->sram_size - 1)];
  u8 *p = cart_rom_ptr(c, bank, offset);
  return p ? *p : 0;
}

u8 cart_read_hirom(Cart *c, u8 bank, u16 offset) {
  if (c->sram && is_low_bank(bank) && offset >= 0x6000 && offset < 0x8000)
    return c->sram[((u32)(bank & 0x3F) << 13 | (offset & 0x1FFFu)) & (c->sram_size - 1)];
  u8 *p = cart_rom_ptr(c, bank, offset);
  return p ? *p : 0;
}

static u8 cart_read_superfx(Cart *c, u8 bank, u16 offset) {
  SuperFx *fx = c->superfx;
  if (is_low_bank(bank) && offset >= 0x3000 && offset <= 0x32FF) return superfx_read_reg(fx, offset);
  if (bank == 0x70 || bank == 0x71) return superfx_read_ram(fx, (u32)(bank & 1) << 16 | offset, 0);
  if (is_low_bank(bank) && offset >= 0x6000 && offset < 0x8000) return superfx_read_ram(fx, offset & 0x1FFFu, 0);
  if (bank & 0x40) return superfx_read_rom(fx, (u32)((bank & 0x7F) - 0x40) << 16 | offset, 0);
  if (offset >= 0x8000) return superfx_read_rom(fx, (u32)(bank & 0x7F) << 15 | (offset & 0x7FFFu), 0);
  return 0;
}

u8 cart_read(Cart *c, u8 bank, u16 offset) {
  switch (c->cartType) {
  case CART_LOROM:
    // The plain boards inline their ROM rule: this is the path of most guest accesses.
    if ((bank & 0xFE) == 0x7E) return 0; /* work RAM banks: never the cartridge */
    if (offset >= 0x8000) return c->rom[lorom_offset(c, bank, offset)];
    if (c->sram && lorom_sram_window(bank, offset))
      return c->sram[((u32)(bank & 0x0F) << 15 | offset) & (c->sram_size - 1)];
    return (bank & 0x40) ? c->rom[lorom_offset(c, bank, offset)] : 0;
  case CART_HIROM:
    if ((bank & 0xFE) == 0x7E) return 0;
    if (offset >= 0x8000 || (bank & 0x40)) return c->rom[hirom_offset(c, bank, offset)];
    return cart_read_hirom(c, bank, offset);
  case CART_SUPERFX: return cart_read_superfx(c, bank, offset);
  case CART_CX4:
    cart_run_coprocessors(c);
    if (is_low_bank(bank) && offset >= 0x6000 && offset < 0x8000) return cx4_read(c->cx4, offset);
    if (cx4_busy(c->cx4) && (bank == 0x00 || bank == 0x80) && offset >= 0xFFC0) return cx4_read_vector(c->cx4, offset);
    return cart_read_lorom(c, bank, offset);
  case CART_DSP1:
  case CART_DSP1_HIROM:
    cart_run_coprocessors(c);
    if (dsp1_window(bank, offset)) return dsp1_read(c->dsp1, (u8)(offset >> 12 & 1));
    if (c->sram && dsp_sram_window(bank, offset)) return c->sram[offset & 0x1FFFu & (c->sram_size - 1)];
    return c->cartType == CART_DSP1 ? cart_read_lorom(c, bank, offset) : cart_read_hirom(c, bank, offset);
  case CART_SA1:
    cart_run_coprocessors(c);
    return sa1_scpu_read(c->sa1, bank, offset, 0xFF);
  case CART_SDD1: {
    cart_run_coprocessors(c);
    if (is_low_bank(bank) && offset >= 0x4800 && offset <= 0x4807) return sdd1_read(c->sdd1, offset);
    if (bank < 0xC0) return cart_read_lorom(c, bank, offset);
    u32 addr = (u32)bank << 16 | offset;
    u8 v;
    if (offset >= 0x8000 && sdd1_cpu_read(c->sdd1, addr, &v)) return v;
    return sdd1_read_rom(c->sdd1, addr);
  }
  default: return 0;
  }
}

// ---- [SECTION] writes ------------------------------------------------------------------

// Bank $F0 writes reach SRAM like the other SRAM banks: reads there return SRAM page 0,
// and a write that vanished while the read-back showed old data would corrupt saves.
void cart_write_lorom(Cart *c, u8 bank, u16 offset, u8 value) {
  if (c->sram && lorom_sram_window(bank, offset))
    c->sram[((u32)(bank & 0x0F) << 15 | offset) & (c->sram_size - 1)] = value;
}

void cart_write_hirom(Cart *c, u8 bank, u16 offset, u8 value) {
  if (c->sram && is_low_bank(bank) && offset >= 0x6000 && offset < 0x8000)
    c->sram[((u32)(bank & 0x3F) << 13 | (offset & 0x1FFFu)) & (c->sram_size - 1)] = value;
}

void cart_write(Cart *c, u8 bank, u16 offset, u8 value) {
  switch (c->cartType) {
  case CART_LOROM: cart_write_lorom(c, bank, offset, value); return;
  case CART_HIROM: cart_write_hirom(c, bank, offset, value); return;
  case CART_SUPERFX:
    if (is_low_bank(bank) && offset >= 0x3000 && offset <= 0x32FF) superfx_write_reg(c->superfx, offset, value);
    else if (bank == 0x70 || bank == 0x71) superfx_write_ram(c->superfx, (u32)(bank & 1) << 16 | offset, value);
    else if (is_low_bank(bank) && offset >= 0x6000 && offset < 0x8000)
      superfx_write_ram(c->superfx, offset & 0x1FFFu, value);
    return;
  case CART_CX4:
    cart_run_coprocessors(c);
    if (is_low_bank(bank) && offset >= 0x6000 && offset < 0x8000) cx4_write(c->cx4, offset, value);
    else cart_write_lorom(c, bank, offset, value);
    return;
  case CART_DSP1:
  case CART_DSP1_HIROM:
    cart_run_coprocessors(c);
    if (dsp1_window(bank, offset)) dsp1_write(c->dsp1, (u8)(offset >> 12 & 1), value);
    else if (c->sram && dsp_sram_window(bank, offset)) c->sram[offset & 0x1FFFu & (c->sram_size - 1)] = value;
    else if (c->cartType == CART_DSP1) cart_write_lorom(c, bank, offset, value);
    else cart_write_hirom(c, bank, offset, value);
    return;
  case CART_SA1:
    cart_run_coprocessors(c);
    sa1_scpu_write(c->sa1, bank, offset, value);
    return;
  case CART_SDD1:
    cart_run_coprocessors(c);
    if (is_low_bank(bank) && offset >= 0x4800 && offset <= 0x4807) sdd1_write(c->sdd1, offset, value);
    else cart_write_lorom(c, bank, offset, value);
    return;
  default: return;
  }
}

// ---- [SECTION] coprocessor run-up, reset and state ---------------------------------------

void cart_sync_coprocessors(Cart *c, u64 master_time) {
  if (c->superfx) superfx_run(c->superfx, master_time);
  if (c->cx4) cx4_run(c->cx4, master_time);
  if (c->dsp1) dsp1_run(c->dsp1, master_time);
  if (c->sa1) {
    sa1_set_scpu_address(c->sa1, c->last_access);
    sa1_run(c->sa1, master_time);
  }
}

void cart_reset(Cart *c) {
  if (c->superfx) superfx_reset(c->superfx);
  if (c->cx4) cx4_reset(c->cx4);
  if (c->dsp1) dsp1_reset(c->dsp1);
  if (c->sa1) sa1_reset(c->sa1);
  if (c->sdd1) sdd1_reset(c->sdd1);
}

void cart_saveload(Cart *c, StateStream *s) {
  if (c->sram && c->sram_size) state_xfer(s, c->sram, c->sram_size);
  if (c->superfx && snes_get_state_version() >= 9) superfx_saveload(c->superfx, s);
  if (c->cx4) cx4_saveload(c->cx4, s);
  if (c->dsp1) dsp1_saveload(c->dsp1, s);
  if (c->sdd1) sdd1_saveload(c->sdd1, s);
  if (c->sa1) {
    state_field(s, c->last_access);
    sa1_saveload(c->sa1, s);
  }
}

void cart_set_sync_clock(Cart *c, u64 *clock) { c->sync_clock = clock; }
