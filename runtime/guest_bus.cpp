// The guest bus of interpreted and compiled code: aot_read8/16 and aot_write8/16 decode
// WRAM first, then plain ROM pages through a host-pointer table, then the I/O area, the
// coprocessor windows, SRAM and the rest of ROM; they keep the open-bus byte in
// CpuState.mdr. The I/O entry points bring the beam and the coprocessors up to the CPU's
// time where it matters, then reach the registers, the PPU, the APU ports and the MSU-1.
//
// [SECTION] ROM page table   [SECTION] Decoding helpers   [SECTION] Guest bus
// [SECTION] I/O entry points
#include "runtime/guest_bus.h"
#include "core/apu_clock.h"
#include "core/beam.h"
#include "core/bus.h"
#include "core/cart.h"
#include "core/dma.h"
#include "runtime/recomp_calls.h"
#include "runtime/wlog.h"
#include "apu/apu.h"
#include "apu/msu1.h"
#include "coprocessors/cx4.h"
#include "host/emu_lock.h"
#include "runtime/bridge.h"
#include "mods/mod_runtime.h"
#include "platform/byte_order.h"
#include "platform/env_switch.h"
#include "ppu/ppu.h"
#include <stdio.h>

u8 g_fastrom; /* owner: this file */

static u8 s_offrails_reported; /* the first ROM-pointer miss has been handled; never cleared */
static EnvSwitch s_offrails_stderr = ENV_SWITCH("MORVEK_OFFRAILS_STDERR");

// [SECTION] ROM page table
//
// Host pointers to 8 KiB pages of ROM for the boards whose ROM mapping never changes
// (LoROM, HiROM, Cx4, DSP-1). A page is listed only when no earlier decode rule of the
// guest bus (WRAM, I/O, coprocessor windows, SRAM, open bus) can claim any byte of it, so
// the guest bus may look here right after WRAM. Rebuilt when the cartridge changes.

struct RomPages {
  const u8 *rom; /* the cartridge state the table was built for */
  u32 rom_size;
  u32 sram_size;
  u8 type;
  u8 built;
  u8 *page[256 * 8]; /* bank << 3 | offset >> 13; null = take the full decode */
};
static RomPages s_pages;

// SRAM windows are 8 KiB aligned, so testing a page's first and last byte is enough.
static bool page_claimed_earlier(u8 bank, u16 lo) {
  if (!(bank & 0x40) && lo < 0x8000) return true; /* WRAM, I/O, windows, SRAM, open bus */
  return snes_sram_offset(bank, lo) >= 0 || snes_sram_offset(bank, (u16)(lo + 0x1FFF)) >= 0;
}

__attribute__((noinline)) static void build_pages(Cart *c) {
  s_pages.rom = c->rom;
  s_pages.rom_size = c->rom_size;
  s_pages.sram_size = c->sram_size;
  s_pages.type = c->cartType;
  s_pages.built = 1;
  bool static_map = c->rom && (c->cartType == CART_LOROM || c->cartType == CART_HIROM || c->cartType == CART_CX4 ||
                               c->cartType == CART_DSP1 || c->cartType == CART_DSP1_HIROM);
  for (u32 i = 0; i < 256 * 8; i++) {
    s_pages.page[i] = nullptr;
    if (!static_map) continue;
    u8 bank = (u8)(i >> 3);
    u16 lo = (u16)((i & 7) << 13);
    if ((bank & 0xFE) == 0x7E || page_claimed_earlier(bank, lo)) continue;
    u8 *p = cart_rom_ptr(c, bank, lo);
    if (!p || cart_rom_ptr(c, bank, (u16)(lo + 0x1FFF)) != p + 0x1FFF) continue;
    s_pages.page[i] = p;
  }
}

static inline bool pages_valid(const Cart *c) {
  return s_pages.built && s_pages.rom == c->rom && s_pages.rom_size == c->rom_size && s_pages.type == c->cartType &&
         s_pages.sram_size == c->sram_size;
}

// The page of bank:offset, or null; the table must be valid.
static inline u8 *rom_page(u8 bank, u16 offset) { return s_pages.page[(u32)bank << 3 | offset >> 13]; }

// [SECTION] Decoding helpers

static inline bool low_bank(u8 bank) { return !(bank & 0x40); }
static inline bool is_wram_bank(u8 bank) { return (bank & 0xFE) == 0x7E; }

// The coprocessor window that takes every access of the board (SuperFX, SA-1).
static inline bool whole_board_window(const Cart *c) {
  return c->cartType == CART_SUPERFX || c->cartType == CART_SA1;
}

// The $6000-$7FFF register window of the Cx4 and DSP-1 boards.
static inline bool small_window(const Cart *c, u8 bank, u16 offset) {
  if (offset < 0x6000 || offset >= 0x8000 || !low_bank(bank)) return false;
  if (c->cartType == CART_CX4) return true;
  if (c->cartType == CART_DSP1 || c->cartType == CART_DSP1_HIROM) return (bank & 0x60) == 0;
  return false;
}

static inline void touch_io(u16 offset) {
  g_io_touch_cycles += 256;
  if (offset >= 0x2140 && offset <= 0x217F) g_apu_touch_cycles += 256;
}

i32 snes_wram_offset(u8 bank, u16 offset) {
  if (bank == 0x7E) return offset;
  if (bank == 0x7F) return 0x10000 + offset;
  if (low_bank(bank) && offset < 0x2000) return offset;
  return -1;
}

i32 snes_sram_offset(u8 bank, u16 offset) {
  SnesMachine *m = g_machine;
  if (!m || !m->cart) return -1;
  const Cart *c = m->cart;
  if (!c->sram || !c->sram_size) return -1;
  u32 mask = c->sram_size - 1;
  switch (c->cartType) {
  case CART_LOROM:
  case CART_CX4:  /* Cx4 and SDD-1 boards keep their battery RAM where a LoROM board does */
  case CART_SDD1:
    if (((bank >= 0x70 && bank <= 0x7D) || (bank >= 0xF0 && bank <= 0xFD)) && offset < 0x8000)
      return (i32)((((u32)(bank & 0xF) << 15) | offset) & mask);
    return -1;
  case CART_DSP1:
  case CART_DSP1_HIROM:
    if (low_bank(bank) && (bank & 0x60) == 0x20 && offset >= 0x6000 && offset < 0x8000)
      return (i32)(offset & 0x1FFF & mask);
    return -1;
  case CART_HIROM:
    if (low_bank(bank) && offset >= 0x6000 && offset < 0x8000)
      return (i32)((((u32)(bank & 0x3F) << 13) | (offset & 0x1FFF)) & mask);
    return -1;
  default: return -1;
  }
}

u8 *snes_rom_ptr(u32 addr) {
  Cart *c = g_machine->cart;
  u8 bank = (u8)(addr >> 16);
  u16 offset = (u16)addr;
  if (cart_cx4(c) && low_bank(bank) && offset >= 0x6000 && offset < 0x8000) {
    u8 *p = cx4_ram_pointer(cart_cx4(c), offset);
    if (p) return p;
  }
  u8 *p = cart_rom_ptr(c, bank, offset);
  if (p) return p;
  if (!s_offrails_reported) {
    s_offrails_reported = 1;
    if (env_switch_on(&s_offrails_stderr))
      fprintf(stderr, "[off-rails-romptr] addr=$%06X PB=$%02X DB=$%02X S=$%04X func=%s interp=$%06X\n",
              addr & 0xFFFFFF, g_cpu.PB, g_cpu.DB, g_cpu.S,
              g_recomp_call_depth && g_recomp_current_func ? g_recomp_current_func : "<none>", g_ibr_current_pc);
  }
  return c->rom; /* a stray read returns ROM bytes instead of failing */
}

// [SECTION] Guest bus

// The I/O area of a low bank, after the last-access address is set; the value read.
static inline u8 read8_io(CpuState *s, u16 offset) {
  touch_io(offset);
  return snes_io_read(offset, s->mdr);
}

u8 aot_read8_io(CpuState *s, u8 bank, u16 offset) {
  cart_note_access(g_machine->cart, bank, offset);
  return s->mdr = read8_io(s, offset);
}

// Everything after WRAM and the ROM page table; the value read, or mdr for open bus.
static u8 read8_decode(CpuState *s, Cart *c, u8 bank, u16 offset) {
  if (low_bank(bank)) {
    if (offset < 0x2000) return g_ram[offset];
    if (offset < 0x6000) return read8_io(s, offset);
  }
  if (whole_board_window(c) || small_window(c, bank, offset)) return cart_read(c, bank, offset);
  i32 si = snes_sram_offset(bank, offset);
  if (si >= 0) return c->sram[si];
  if (c->cartType == CART_LOROM && low_bank(bank) && offset >= 0x6000 && offset < 0x8000) return s->mdr;
  if (!c->rom) return s->mdr; /* no cartridge image at all */
  return *snes_rom_ptr((u32)bank << 16 | offset);
}

// A byte read that is neither WRAM nor on a listed ROM page (or the table is stale).
__attribute__((noinline)) static u8 read8_miss(CpuState *s, Cart *c, u8 bank, u16 offset) {
  if (!pages_valid(c)) {
    build_pages(c);
    u8 *page = rom_page(bank, offset);
    if (page) return s->mdr = page[offset & 0x1FFF];
  }
  return s->mdr = read8_decode(s, c, bank, offset);
}

u8 aot_read8(CpuState *s, u8 bank, u16 offset) {
  Cart *c = g_machine->cart;
  cart_note_access(c, bank, offset);
  if (is_wram_bank(bank)) return s->mdr = g_ram[(u32)(bank & 1) << 16 | offset];
  if (low_bank(bank) && offset < 0x2000) return s->mdr = g_ram[offset];
  if (__builtin_expect(pages_valid(c), 1)) {
    u8 *page = rom_page(bank, offset);
    if (page) return s->mdr = page[offset & 0x1FFF];
  }
  return read8_miss(s, c, bank, offset);
}

// Everything of a word read after WRAM and the ROM page table.
__attribute__((noinline)) static u16 read16_slow(CpuState *s, Cart *c, u8 bank, u16 offset) {
  u8 lo, hi;
  u16 next = (u16)(offset + 1);
  if (!pages_valid(c)) build_pages(c);
  u8 *page = rom_page(bank, offset);
  if (page && (offset & 0x1FFF) != 0x1FFF) {
    const u8 *p = page + (offset & 0x1FFF);
    s->mdr = p[1];
    return le_get16(p);
  }
  if (low_bank(bank) && offset < 0x2000) {
    lo = g_ram[offset];
    if (next < 0x2000) {
      hi = g_ram[next];
    } else {
      s->mdr = lo; /* the low byte is the last value on the bus */
      hi = aot_read8(s, bank, next);
    }
  } else if (low_bank(bank) && offset < 0x6000) {
    touch_io(offset);
    if (offset >= 0x2140 && offset <= 0x217F) {
      u16 w = snes_io_read16(offset);
      s->mdr = (u8)(w >> 8);
      return w;
    }
    lo = snes_io_read(offset, s->mdr);
    hi = snes_io_read(next, lo);
  } else if (whole_board_window(c)) {
    lo = cart_read(c, bank, offset);
    hi = cart_read(c, bank, next);
  } else if (small_window(c, bank, offset)) {
    lo = cart_read(c, bank, offset);
    s->mdr = lo;
    hi = small_window(c, bank, next) ? cart_read(c, bank, next) : aot_read8(s, bank, next);
  } else if (snes_sram_offset(bank, offset) >= 0) {
    lo = c->sram[snes_sram_offset(bank, offset)];
    i32 si = snes_sram_offset(bank, next);
    s->mdr = lo;
    hi = si >= 0 ? c->sram[si] : aot_read8(s, bank, next);
  } else if (c->cartType == CART_LOROM && low_bank(bank) && offset >= 0x6000 && offset < 0x8000) {
    lo = aot_read8(s, bank, offset);
    hi = aot_read8(s, bank, next);
  } else if (!c->rom) {
    lo = hi = s->mdr;
  } else {
    const u8 *p = snes_rom_ptr((u32)bank << 16 | offset);
    lo = p[0];
    if (p >= c->rom && p + 1 < c->rom + c->rom_size) {
      hi = p[1]; /* the next image byte: a word continues into the next bank's mapping */
    } else {
      // The last byte of the image has no successor there: the high byte's address is
      // decoded as an access of its own.
      u32 a = (((u32)bank << 16 | offset) + 1) & 0xFFFFFF;
      s->mdr = lo;
      hi = aot_read8(s, (u8)(a >> 16), (u16)a);
    }
  }
  s->mdr = hi;
  return (u16)(lo | hi << 8);
}

u16 aot_read16(CpuState *s, u8 bank, u16 offset) {
  Cart *c = g_machine->cart;
  cart_note_access(c, bank, offset);
  u8 lo, hi;
  u16 next = (u16)(offset + 1);
  if (is_wram_bank(bank)) {
    u32 base = (u32)(bank & 1) << 16;
    lo = g_ram[base | offset];
    hi = g_ram[base | next]; /* $7E:FFFF pairs with $7E:0000 */
    s->mdr = hi;
    return (u16)(lo | hi << 8);
  }
  if (low_bank(bank) && offset < 0x1FFF) {
    lo = g_ram[offset];
    hi = g_ram[next];
    s->mdr = hi;
    return (u16)(lo | hi << 8);
  }
  if (__builtin_expect(pages_valid(c), 1) && (offset & 0x1FFF) != 0x1FFF) {
    u8 *page = rom_page(bank, offset);
    if (page) {
      const u8 *p = page + (offset & 0x1FFF);
      s->mdr = p[1];
      return le_get16(p);
    }
  }
  return read16_slow(s, c, bank, offset);
}

// Everything of a byte write after WRAM.
__attribute__((noinline)) static void write8_slow(Cart *c, u8 bank, u16 offset, u8 v) {
  if (low_bank(bank) && offset < 0x6000) {
    touch_io(offset);
    snes_io_write(offset, v);
    return;
  }
  if (whole_board_window(c) || small_window(c, bank, offset)) {
    cart_write(c, bank, offset, v);
    return;
  }
  i32 si = snes_sram_offset(bank, offset);
  if (si >= 0) c->sram[si] = v;
  /* anything else is ROM: dropped */
}

void aot_write8(CpuState *s, u8 bank, u16 offset, u8 v) {
  Cart *c = g_machine->cart;
  cart_note_access(c, bank, offset);
  s->mdr = v;
  wlog_guest_write(bank, offset, v, 1);
  if (is_wram_bank(bank)) {
    g_ram[(u32)(bank & 1) << 16 | offset] = v;
    return;
  }
  if (low_bank(bank) && offset < 0x2000) {
    g_ram[offset] = v;
    return;
  }
  write8_slow(c, bank, offset, v);
}

void aot_write16(CpuState *s, u8 bank, u16 offset, u16 w) {
  Cart *c = g_machine->cart;
  cart_note_access(c, bank, offset);
  u8 lo = (u8)w, hi = (u8)(w >> 8);
  u16 next = (u16)(offset + 1);
  s->mdr = lo;
  wlog_guest_write(bank, offset, w, 2);
  if (is_wram_bank(bank) || (low_bank(bank) && offset < 0x2000)) {
    i32 a = snes_wram_offset(bank, offset), b = snes_wram_offset(bank, next);
    if (b == a + 1) {
      g_ram[a] = lo;
      g_ram[b] = hi;
    } else {
      aot_write8(s, bank, offset, lo);
      aot_write8(s, bank, next, hi);
    }
  } else if (low_bank(bank) && offset < 0x6000) {
    touch_io(offset);
    snes_io_write16(offset, w);
  } else if (whole_board_window(c)) {
    cart_write(c, bank, offset, lo);
    cart_write(c, bank, next, hi);
  } else if (small_window(c, bank, offset)) {
    cart_write(c, bank, offset, lo);
    if (small_window(c, bank, next)) cart_write(c, bank, next, hi);
    else aot_write8(s, bank, next, hi);
  } else {
    i32 si = snes_sram_offset(bank, offset);
    if (si >= 0) {
      c->sram[si] = lo;
      i32 sj = snes_sram_offset(bank, next);
      if (sj >= 0) c->sram[sj] = hi;
      else aot_write8(s, bank, next, hi);
    }
  }
  s->mdr = hi;
}

// [SECTION] I/O entry points

static inline void sync_coprocessors(Cart *c) { cart_sync_coprocessors(c, g_cpu.master_cycles); }

u8 snes_io_read(u16 offset, u8 open_bus) {
  SnesMachine *m = g_machine;
  Cart *c = m->cart;
  if (cart_io_window(c, offset)) {
    sync_coprocessors(c);
    return c->chip_ops->io_read(c, offset, open_bus);
  }
  if (offset < 0x2100) {
    if (offset <= 0x2007) return msu1_active() ? msu1_read(offset) : open_bus;
    return open_bus;
  }
  if (offset == 0x2137) snes_catch_up(m, g_cpu.master_cycles); /* the counter latch sees the current beam */
  if (offset <= 0x213F) return ppu_read(m->ppu, (u8)offset);
  if (offset <= 0x217F) return snes_read(m, offset);
  if (offset == 0x2180) return snes_read_bbus(m, 0x80);
  if (offset == 0x4016 || offset == 0x4017) return snes_read_reg(m, offset);
  if (offset >= 0x4200 && offset <= 0x421F) return snes_io_read_reg(offset);
  if (offset >= 0x4300 && offset <= 0x437F) return dma_read(m->dma, offset);
  return open_bus;
}

u16 snes_io_read16(u16 offset) {
  if (offset < 0x2140 || offset > 0x217F) {
    u8 lo = snes_io_read(offset, g_cpu.mdr);
    u8 hi = snes_io_read((u16)(offset + 1), lo);
    g_cpu.mdr = hi;
    return (u16)(lo | hi << 8);
  }
  SnesMachine *m = g_machine;
  u8 lo = 0, hi = 0;
  host_emu_lock_enter();
  snes_apu_sync_for_port();
  if (m->apu) {
    lo = m->apu->out_ports[offset & 3];
    hi = m->apu->out_ports[(offset + 1) & 3];
  }
  host_emu_lock_leave();
  lo = snes_apu_port_read_filter(offset, lo);
  hi = snes_apu_port_read_filter((u16)(offset + 1), hi);
  g_cpu.mdr = hi;
  return (u16)(lo | hi << 8);
}

void snes_io_write(u16 offset, u8 v) {
  SnesMachine *m = g_machine;
  Cart *c = m->cart;
  snes_catch_up(m, g_cpu.master_cycles);
  if (cart_io_window(c, offset)) {
    sync_coprocessors(c);
    cart_write(c, 0, offset, v);
    return;
  }
  if (offset >= 0x2000 && offset <= 0x2007) {
    if (msu1_active()) msu1_write(offset, v);
    return;
  }
  if (offset >= 0x2100 && offset <= 0x213F) {
    ppu_write(m->ppu, (u8)offset, v);
  } else if (offset >= 0x2140 && offset <= 0x217F) {
    if (!snes_mod_runtime_filter_apu_write_c(offset, v)) snes_apu_port_write(offset, v);
  } else if (offset >= 0x2180 && offset <= 0x2183) {
    snes_write_bbus(m, (u8)offset, v);
  } else if (offset == 0x4016) {
    snes_write_reg(m, 0x4016, v);
  } else if (offset >= 0x4200 && offset <= 0x421F) {
    if (offset == 0x420C) g_hdmaen_last = v;
    if (offset == 0x420D) g_fastrom = v & 1;
    snes_io_write_reg(offset, v);
  } else if (offset >= 0x4300 && offset <= 0x437F) {
    dma_write(m->dma, offset, v);
  }
}

void snes_io_write16(u16 offset, u16 w) {
  u8 lo = (u8)w, hi = (u8)(w >> 8);
  if (offset >= 0x2140 && offset <= 0x217F) {
    // APU ports take the high byte first.
    snes_io_write((u16)(offset + 1), hi);
    snes_io_write(offset, lo);
    return;
  }
  // Everything else, VMDATA ($2118) included, is exactly two byte writes, so VRAM sees
  // the address remapping, the increment rule, the capture and the write log.
  snes_io_write(offset, lo);
  snes_io_write((u16)(offset + 1), hi);
}
