// Cartridge bus paths: ROM pointers, reads and writes per board type, and the
// coprocessor run-up, reset and state transfer. Every guest access to the cartridge
// comes through here, so the plain LoROM and HiROM paths stay branch-light.
//
// [SECTION] address translation
// [SECTION] cart_rom_ptr
// [SECTION] plain reads and writes
// [SECTION] chip boards: one operation table per coprocessor
// [SECTION] cart_read / cart_write
// [SECTION] coprocessor run-up, reset and state
#include "core/cart.h"

#include "coprocessors/cx4.h"
#include "coprocessors/dsp1.h"
#include "coprocessors/sa1.h"
#include "coprocessors/sdd1.h"
#include "coprocessors/superfx.h"
#include "core/machine_state.h"
#include "snapshot/state_stream.h"

#include <cstdio>
#include <cstdlib>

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
  case CART_SA1: {
    // The chip also maps I-RAM and BW-RAM; callers here ask for ROM bytes only.
    u8 *p = c->chip ? sa1_map_pointer((Sa1 *)c->chip, bank, offset) : nullptr;
    return p >= c->rom && p < c->rom + c->rom_size ? p : nullptr;
  }
  case CART_SDD1: {
    Sdd1 *sd = (Sdd1 *)c->chip;
    if (!sd) return nullptr;
    if (is_low_bank(bank) && offset >= 0x4800 && offset <= 0x4807) return nullptr;
    if (bank >= 0xC0) {
      i64 r = sdd1_mmc_map(sd, (u32)bank << 16 | offset);
      return r < 0 ? nullptr : c->rom + ((u64)r & (c->rom_size - 1));
    }
    i64 r = sdd1_lorom_offset(sd, bank, offset);
    if (r >= 0) return c->rom + ((u64)r & (c->rom_size - 1));
    return lorom_rule(c, bank, offset);
  }
  default: return nullptr; /* none, SuperFX */
  }
}

// ---- [SECTION] plain reads and writes --------------------------------------------------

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

// ---- [SECTION] chip boards: one operation table per coprocessor -------------------------

// The cartridge's own read and write paths catch the chip up to the sync clock first (the
// SuperFX board excepted): the bridge keeps it at the master clock after each instruction.
static inline void cart_run_coprocessors(Cart *c) { cart_catch_up(c, c->sync_clock ? *c->sync_clock : 0); }

// SuperFX: registers at $3000-$32FF, game-pak RAM at $6000-$7FFF and banks $70-$71, ROM.
static void *superfx_create(Cart *c) { return superfx_new(c->rom, c->rom_size, c->sram, c->sram_size); }
static void superfx_destroy(void *chip) { superfx_free((SuperFx *)chip); }
static void superfx_reset_op(void *chip) { superfx_reset((SuperFx *)chip); }
// States before version 9 carry no SuperFX block.
static void superfx_saveload_op(Cart *c, StateStream *s) {
  if (snes_get_state_version() >= 9) superfx_saveload((SuperFx *)c->chip, s);
}
static void superfx_catch_up(Cart *c, u64 target) { superfx_run((SuperFx *)c->chip, target); }
static u64 *superfx_clock(void *chip) { return &((SuperFx *)chip)->master_clock; }
static void superfx_set_clock(void *chip, u64 t) { ((SuperFx *)chip)->master_clock = t; }
static bool superfx_irq(const void *chip) { return ((const SuperFx *)chip)->irq != 0; }

static u8 superfx_cart_read(Cart *c, u8 bank, u16 offset) {
  SuperFx *fx = (SuperFx *)c->chip;
  if (is_low_bank(bank) && offset >= 0x3000 && offset <= 0x32FF) return superfx_read_reg(fx, offset);
  if (bank == 0x70 || bank == 0x71) return superfx_read_ram(fx, (u32)(bank & 1) << 16 | offset, 0);
  if (is_low_bank(bank) && offset >= 0x6000 && offset < 0x8000) return superfx_read_ram(fx, offset & 0x1FFFu, 0);
  if (bank & 0x40) return superfx_read_rom(fx, (u32)((bank & 0x7F) - 0x40) << 16 | offset, 0);
  if (offset >= 0x8000) return superfx_read_rom(fx, (u32)(bank & 0x7F) << 15 | (offset & 0x7FFFu), 0);
  return 0;
}

static void superfx_cart_write(Cart *c, u8 bank, u16 offset, u8 value) {
  SuperFx *fx = (SuperFx *)c->chip;
  if (is_low_bank(bank) && offset >= 0x3000 && offset <= 0x32FF) superfx_write_reg(fx, offset, value);
  else if (bank == 0x70 || bank == 0x71) superfx_write_ram(fx, (u32)(bank & 1) << 16 | offset, value);
  else if (is_low_bank(bank) && offset >= 0x6000 && offset < 0x8000) superfx_write_ram(fx, offset & 0x1FFFu, value);
}

static bool superfx_io_window(u16 offset) { return offset >= 0x3000 && offset <= 0x32FF; }
static u8 superfx_io_read(Cart *c, u16 offset, u8 open_bus) {
  (void)open_bus;
  return superfx_read_reg((SuperFx *)c->chip, offset);
}

static const CartChipOps kSuperFxOps = {
    "superfx",          superfx_create,    superfx_destroy,   superfx_reset_op,   superfx_saveload_op,
    superfx_catch_up,   superfx_clock,     superfx_set_clock, superfx_cart_read,  superfx_cart_write,
    superfx_irq,        superfx_io_window, superfx_io_read,   0,
};

// Cx4: the chip at $6000-$7FFF of the low banks, its vectors while busy, LoROM around it.
// Its data-ROM dump, like the DSP-1's firmware, is looked for in the default places only
// (the variable and the working folder), never beside the ROM file.
static void *cx4_create(Cart *c) {
  Cx4 *x = cx4_new(c->rom, c->rom_size, c->sram, c->sram_size);
  if (x) cx4_load_firmware(x, nullptr);
  return x;
}
static void cx4_reset_op(void *chip) { cx4_reset((Cx4 *)chip); }
// The block's cycle counts are checked first: a refused one leaves the chip as it was.
static void cx4_saveload_op(Cart *c, StateStream *s) {
  if (!s->write && !s->error) {
    const char *why = cx4_state_check(s);
    if (why) snes_state_refuse(s, "%s", why);
  }
  cx4_saveload((Cx4 *)c->chip, s);
}
static void cx4_catch_up(Cart *c, u64 target) { cx4_run((Cx4 *)c->chip, target); }
static u64 *cx4_clock(void *chip) { return &((Cx4 *)chip)->master_clock; }
static void cx4_set_clock(void *chip, u64 t) { ((Cx4 *)chip)->master_clock = t; }
static bool cx4_irq(const void *chip) { return cx4_irq_pending((Cx4 *)chip); }

static u8 cx4_cart_read(Cart *c, u8 bank, u16 offset) {
  Cx4 *x = (Cx4 *)c->chip;
  cart_run_coprocessors(c);
  if (is_low_bank(bank) && offset >= 0x6000 && offset < 0x8000) return cx4_read(x, offset);
  if (cx4_busy(x) && (bank == 0x00 || bank == 0x80) && offset >= 0xFFC0) return cx4_read_vector(x, offset);
  return cart_read_lorom(c, bank, offset);
}

static void cx4_cart_write(Cart *c, u8 bank, u16 offset, u8 value) {
  cart_run_coprocessors(c);
  if (is_low_bank(bank) && offset >= 0x6000 && offset < 0x8000) cx4_write((Cx4 *)c->chip, offset, value);
  else cart_write_lorom(c, bank, offset, value);
}

static const CartChipOps kCx4Ops = {
    "cx4",     cx4_create,    free,          cx4_reset_op,   cx4_saveload_op, cx4_catch_up,
    cx4_clock, cx4_set_clock, cx4_cart_read, cx4_cart_write, cx4_irq,         nullptr,
    nullptr,   0,
};

// DSP-1: DR and SR at $6000-$7FFF of banks $00-$1F and $80-$9F (address bit 12 picks SR),
// battery RAM at $6000-$7FFF of banks $20-$3F and $A0-$BF; LoROM (type 5) or HiROM (type 6).
static void *dsp1_create(Cart *c) {
  (void)c;
  Dsp1 *d = dsp1_new();
  if (d) dsp1_load_firmware(d, nullptr);
  return d;
}
static void dsp1_destroy(void *chip) { dsp1_free((Dsp1 *)chip); }
static void dsp1_reset_op(void *chip) { dsp1_reset((Dsp1 *)chip); }
static void dsp1_saveload_op(Cart *c, StateStream *s) { dsp1_saveload((Dsp1 *)c->chip, s); }
static void dsp1_catch_up(Cart *c, u64 target) { dsp1_run((Dsp1 *)c->chip, target); }
static u64 *dsp1_clock(void *chip) { return &((Dsp1 *)chip)->clock; }
static void dsp1_set_clock(void *chip, u64 t) { ((Dsp1 *)chip)->clock = t; }

static u8 dsp1_cart_read(Cart *c, u8 bank, u16 offset) {
  cart_run_coprocessors(c);
  if (dsp1_window(bank, offset)) return dsp1_read((Dsp1 *)c->chip, (u8)(offset >> 12 & 1));
  if (c->sram && dsp_sram_window(bank, offset)) return c->sram[offset & 0x1FFFu & (c->sram_size - 1)];
  return c->cartType == CART_DSP1 ? cart_read_lorom(c, bank, offset) : cart_read_hirom(c, bank, offset);
}

static void dsp1_cart_write(Cart *c, u8 bank, u16 offset, u8 value) {
  cart_run_coprocessors(c);
  if (dsp1_window(bank, offset)) dsp1_write((Dsp1 *)c->chip, (u8)(offset >> 12 & 1), value);
  else if (c->sram && dsp_sram_window(bank, offset)) c->sram[offset & 0x1FFFu & (c->sram_size - 1)] = value;
  else if (c->cartType == CART_DSP1) cart_write_lorom(c, bank, offset, value);
  else cart_write_hirom(c, bank, offset, value);
}

static const CartChipOps kDsp1Ops = {
    "dsp1",     dsp1_create,    dsp1_destroy,          dsp1_reset_op,   dsp1_saveload_op, dsp1_catch_up,
    dsp1_clock, dsp1_set_clock, dsp1_cart_read, dsp1_cart_write, nullptr,          nullptr,
    nullptr,    0,
};

// SA-1: the chip answers every address; unanswered reads give 255. Its cost sampler (the
// coverage capture's) is installed by the runtime's bring-up.
static void *sa1_create(Cart *c) {
  return sa1_new(c->rom, c->rom_size, c->sram, c->sram_size);
}
static void sa1_destroy(void *chip) { sa1_free((Sa1 *)chip); }
static void sa1_reset_op(void *chip) { sa1_reset((Sa1 *)chip); }
// The last bus-access address comes first: the chip's catch-up after a load starts from it.
static void sa1_saveload_op(Cart *c, StateStream *s) {
  state_field(s, c->last_access);
  sa1_saveload((Sa1 *)c->chip, s);
}
static void sa1_catch_up(Cart *c, u64 target) {
  Sa1 *sa = (Sa1 *)c->chip;
  sa1_set_scpu_address(sa, c->last_access);
  sa1_run(sa, target);
}
static u64 *sa1_clock(void *chip) { return &((Sa1 *)chip)->clock; }
static void sa1_set_clock(void *chip, u64 t) { ((Sa1 *)chip)->clock = t; }
static bool sa1_irq(const void *chip) { return sa1_irq_pending((const Sa1 *)chip); }

static u8 sa1_cart_read(Cart *c, u8 bank, u16 offset) {
  cart_run_coprocessors(c);
  return sa1_scpu_read((Sa1 *)c->chip, bank, offset, 0xFF);
}

static void sa1_cart_write(Cart *c, u8 bank, u16 offset, u8 value) {
  cart_run_coprocessors(c);
  sa1_scpu_write((Sa1 *)c->chip, bank, offset, value);
}

// The registers at $2200-$23FF and the I-RAM at $3000-$37FF.
static bool sa1_io_window(u16 offset) {
  return (offset >= 0x2200 && offset <= 0x23FF) || (offset >= 0x3000 && offset <= 0x37FF);
}
static u8 sa1_io_read(Cart *c, u16 offset, u8 open_bus) { return sa1_scpu_read((Sa1 *)c->chip, 0, offset, open_bus); }

static const CartChipOps kSa1Ops = {
    "sa1",     sa1_create,    sa1_destroy,   sa1_reset_op,   sa1_saveload_op, sa1_catch_up,
    sa1_clock, sa1_set_clock, sa1_cart_read, sa1_cart_write, sa1_irq,         sa1_io_window,
    sa1_io_read, 0,
};

// SDD-1: registers at $4800-$4807, the MMC banks $C0-$FF, LoROM folding elsewhere. It has
// no clock: it works inside the bus accesses and the console's DMA.
static void *sdd1_create(Cart *c) { return sdd1_new(c->rom, c->rom_size, c->sram, c->sram_size); }
static void sdd1_destroy(void *chip) { sdd1_free((Sdd1 *)chip); }
static void sdd1_reset_op(void *chip) { sdd1_reset((Sdd1 *)chip); }
static void sdd1_saveload_op(Cart *c, StateStream *s) { sdd1_saveload((Sdd1 *)c->chip, s); }

static u8 sdd1_cart_read(Cart *c, u8 bank, u16 offset) {
  Sdd1 *sd = (Sdd1 *)c->chip;
  if (is_low_bank(bank) && offset >= 0x4800 && offset <= 0x4807) return sdd1_read(sd, offset);
  if (bank < 0xC0) return cart_read_lorom(c, bank, offset);
  u32 addr = (u32)bank << 16 | offset;
  u8 v;
  if (offset >= 0x8000 && sdd1_cpu_read(sd, addr, &v)) return v;
  return sdd1_read_rom(sd, addr);
}

static void sdd1_cart_write(Cart *c, u8 bank, u16 offset, u8 value) {
  if (is_low_bank(bank) && offset >= 0x4800 && offset <= 0x4807) sdd1_write((Sdd1 *)c->chip, offset, value);
  else cart_write_lorom(c, bank, offset, value);
}

static bool sdd1_io_window(u16 offset) { return offset >= 0x4800 && offset <= 0x4807; }
static u8 sdd1_io_read(Cart *c, u16 offset, u8 open_bus) {
  (void)open_bus;
  return sdd1_read((Sdd1 *)c->chip, offset);
}

static const CartChipOps kSdd1Ops = {
    "sdd1",  sdd1_create, sdd1_destroy,   sdd1_reset_op,   sdd1_saveload_op, nullptr,
    nullptr, nullptr,     sdd1_cart_read, sdd1_cart_write, nullptr,          sdd1_io_window,
    sdd1_io_read, 0,
};

const CartChipOps *cart_chip_ops_for(u8 type) {
  switch (type) {
  case CART_SUPERFX: return &kSuperFxOps;
  case CART_CX4: return &kCx4Ops;
  case CART_DSP1:
  case CART_DSP1_HIROM: return &kDsp1Ops;
  case CART_SA1: return &kSa1Ops;
  case CART_SDD1: return &kSdd1Ops;
  default: return nullptr;
  }
}

// ---- [SECTION] cart_read / cart_write ----------------------------------------------------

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
  default: return c->chip ? c->chip_ops->read(c, bank, offset) : 0;
  }
}

void cart_write(Cart *c, u8 bank, u16 offset, u8 value) {
  switch (c->cartType) {
  case CART_LOROM: cart_write_lorom(c, bank, offset, value); return;
  case CART_HIROM: cart_write_hirom(c, bank, offset, value); return;
  default:
    if (c->chip) c->chip_ops->write(c, bank, offset, value);
    return;
  }
}

// ---- [SECTION] coprocessor run-up, reset and state ---------------------------------------

void cart_sync_coprocessors(Cart *c, u64 master_time) {
  if (!c || !c->chip || !c->chip_clock) return;
  u64 now = *c->chip_clock;
  u64 gap = master_time > now ? master_time - now : now - master_time;
  if (gap > CART_CLOCK_JUMP_LIMIT) {
    // A reset or load far into play: the chip owes nothing for the jump.
    static bool s_reported;
    if (!s_reported) {
      s_reported = true;
      fprintf(stderr, "[cart] %s clock %s the master clock by %llu cycles; treated as a discontinuity\n",
              c->chip_ops->name, master_time > now ? "behind" : "ahead of", (unsigned long long)gap);
    }
    c->chip_ops->set_clock(c->chip, master_time);
    c->clock_jumps++;
    return;
  }
  c->chip_ops->catch_up(c, master_time);
}

void cart_reset(Cart *c) {
  if (!c || !c->chip) return;
  c->chip_ops->reset(c->chip);
  if (c->chip_clock) c->chip_ops->set_clock(c->chip, c->sync_clock ? *c->sync_clock : 0);
}

void cart_saveload(Cart *c, StateStream *s) {
  if (c->sram && c->sram_size) state_xfer(s, c->sram, c->sram_size);
  if (c->chip) c->chip_ops->saveload(c, s);
}

void cart_after_load(Cart *c, u64 master_time) {
  if (c && c->chip && c->chip_clock && !c->chip_ops->clock_saved) c->chip_ops->set_clock(c->chip, master_time);
  // The SDD-1's decoded buffers are not in a state: those it holds are from before the load.
  if (Sdd1 *sd = cart_sdd1(c)) sdd1_after_load(sd);
}

void cart_set_sync_clock(Cart *c, u64 *clock) { c->sync_clock = clock; }
