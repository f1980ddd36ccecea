// The bridge's side of the bus: the interpreter's four callbacks over the guest bus with
// the per-instruction cost accounting and the observation counters, the batched APU
// payment, the resume log and the bridge state block that run-ahead carries.
//
// [SECTION] Counters and switches
// [SECTION] Observation helpers
// [SECTION] Callbacks
// [SECTION] APU flush
// [SECTION] Resume log
// [SECTION] State block
#include "runtime/bridge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apu/apu.h"
#include "core/apu_clock.h"
#include "core/cart.h"
#include "core/snes.h"
#include "host/emu_lock.h"
#include "platform/env_switch.h"
#include "runtime/bridge_internal.h"
#include "runtime/guest_bus.h"
#include "runtime/wlog.h"

// [SECTION] Counters and switches

u32 g_ibr_step_accounting;
u32 g_ibr_step_bus_accesses;
u64 g_ibr_step_bus_cycles;
u64 g_apu_pending_cycles;

u64 g_ibr_write_generation;
u64 g_ibr_volatile_reads;
u64 g_ibr_read_generation;
u64 g_ibr_io_reads;
PollEntry g_ibr_poll_table[IBR_POLL_ENTRIES];

static EnvSwitch s_apu_port_diag = ENV_SWITCH("MORVEK_APU_PORT_DIAG");
static EnvSwitch s_regwrite_diag = ENV_SWITCH("MORVEK_REGWRITE_DIAG");

static inline bool apu_port_diag(void) { return env_switch_set(&s_apu_port_diag); }
static inline bool regwrite_diag(void) { return env_switch_set(&s_regwrite_diag); }

// [SECTION] Observation helpers

static inline Cart *ibr_cart(void) { return g_machine ? g_machine->cart : nullptr; }

static void ibr_bus_pages_build(Cart *c, const IbrRomPages *rp);

static void ibr_rom_pages_build(Cart *c) {
  IbrRomPages *rp = &g_ibr_work.rom_pages;
  rp->cart = c;
  rp->rom = c->rom;
  rp->rom_size = c->rom_size;
  rp->sram_size = c->sram_size;
  rp->type = c->cartType;
  rp->sdd1 = c->cartType == CART_SDD1;
  memset(rp->kind, IBR_PAGE_SLOW, sizeof rp->kind);
  memset(rp->page, 0, sizeof rp->page);
  u8 t = c->cartType;
  bool static_map = c->rom && (t == CART_LOROM || t == CART_HIROM || t == CART_CX4 || t == CART_DSP1 ||
                               t == CART_DSP1_HIROM);
  for (u32 i = 0; static_map && i < 256 * 8; i++) {
    u8 bank = (u8)(i >> 3);
    u16 lo = (u16)((i & 7) << 13), hi = (u16)(lo + 0x1FFF);
    if (bank == 0x7E || bank == 0x7F || (!(bank & 0x40) && lo < 0x8000)) continue;
    const u8 *p0 = cart_rom_ptr(c, bank, lo);
    const u8 *p1 = cart_rom_ptr(c, bank, hi);
    bool sram = snes_sram_offset(bank, lo) >= 0 || snes_sram_offset(bank, hi) >= 0;
    if (sram) continue;
    if (p0 && p1 == p0 + 0x1FFF) {
      rp->kind[i] = IBR_PAGE_ROM;
      rp->page[i] = p0;
    } else if (!p0 && !p1) {
      rp->kind[i] = IBR_PAGE_NOT_ROM;
    }
  }
  ibr_bus_pages_build(c, rp);
}

// The level's bus pages: per 8 KiB page (bank << 3 | offset >> 13) the host bytes a read or
// a write of the page reaches in place, and what such an access costs. Inside a level the
// callbacks trust them as ibr_bus_level_begin left them; outside one they are not used.
// Reads in place are the ones whose only effects are the open-bus byte and the last-access
// address: the listed ROM pages and work RAM in banks $7E/$7F (not on an SDD-1 board, where
// every high-bank read is volatile). Writes in place are the work-RAM writes, which the
// guest bus serves before any other rule on every board.
struct IbrBusPages {
  Cart *cart;
  const u8 *read[256 * 8];
  u8 *write[256 * 8];
  u8 cost[256 * 8][2]; /* master cycles of an in-place access, by MEMSEL bit 0 */
  bool regwrite_diag;  /* the register offsets of banks $7E/$7F are off the write table */
};
static IbrBusPages s_bus;

enum : u32 {
  IBR_PAGE_7E_REGS = 0x7E << 3 | 1, /* $7E:2000-$5FFF: the register-write line's offsets */
  IBR_PAGE_7F_REGS = 0x7F << 3 | 1,
};

static void ibr_bus_pages_build(Cart *c, const IbrRomPages *rp) {
  s_bus.cart = c;
  for (u32 i = 0; i < 256 * 8; i++) {
    const u8 bank = (u8)(i >> 3);
    const u32 off = (i & 7) << 13;
    const bool wram_bank = bank == 0x7E || bank == 0x7F;
    u8 *wram = wram_bank ? g_ram + ((u32)(bank & 1) << 16 | off) : (!(bank & 0x40) && off == 0) ? g_ram : nullptr;
    s_bus.write[i] = wram;
    s_bus.read[i] = rp->kind[i] == IBR_PAGE_ROM ? rp->page[i] : wram_bank && !rp->sdd1 ? wram : nullptr;
    // Uniform over each page served in place (ROM halves, high banks, work RAM).
    s_bus.cost[i][0] = (u8)snes_access_cycles_memsel((u32)bank << 16 | off, false);
    s_bus.cost[i][1] = (u8)snes_access_cycles_memsel((u32)bank << 16 | off, true);
  }
  s_bus.regwrite_diag = false;
}

// The register-write line covers offsets $2100-$43FF in every bank: while it is on, work
// RAM at those offsets in banks $7E/$7F is written through the slow path, which prints it.
static void ibr_bus_pages_diag(bool on) {
  if (on == s_bus.regwrite_diag) return;
  s_bus.regwrite_diag = on;
  for (u32 k = 0; k < 2; k++) {
    s_bus.write[IBR_PAGE_7E_REGS + k] = on ? nullptr : g_ram + ((u32)(k + 1) << 13);
    s_bus.write[IBR_PAGE_7F_REGS + k] = on ? nullptr : g_ram + (0x10000u | (u32)(k + 1) << 13);
  }
}

// The page table for the current cartridge, or null without one.
static const IbrRomPages *ibr_rom_pages_check(void) {
  Cart *c = ibr_cart();
  if (!c) return nullptr;
  const IbrRomPages *rp = &g_ibr_work.rom_pages;
  if (c != rp->cart || c->rom != rp->rom || c->rom_size != rp->rom_size || c->cartType != rp->type ||
      c->sram_size != rp->sram_size)
    ibr_rom_pages_build(c);
  return rp;
}

// Checked once per level; outside a level (direct calls) every time.
void ibr_bus_level_begin(void) {
  const IbrRomPages *rp = ibr_rom_pages_check();
  g_ibr_work.level_pages = rp;
  if (rp) {
    ibr_bus_pages_diag(regwrite_diag());
    return;
  }
  // No cartridge: nothing is served in place, and the next one builds its tables anew.
  g_ibr_work.rom_pages.cart = nullptr;
  memset(&s_bus, 0, sizeof s_bus);
}
static inline const IbrRomPages *ibr_rom_pages(void) {
  return g_ibr_depth > 0 ? g_ibr_work.level_pages : ibr_rom_pages_check();
}

static inline u32 access_cycles(u32 a) { return snes_access_cycles(a); }

static inline bool low_bank_volatile(u16 off) {
  return off < 0x2000 || (off >= 0x2134 && off <= 0x217F) || (off >= 0x3000 && off <= 0x32FF) ||
         off == 0x4016 || off == 0x4017 || off == 0x4212;
}

bool ibr_is_volatile_address(u32 a) {
  u8 bank = (u8)(a >> 16);
  if (!(bank & 0x40)) return low_bank_volatile((u16)a);
  Cart *c = ibr_cart();
  return c && c->cartType == CART_SDD1;
}

// A ROM read in the sense of the observation counters: bank bit 6 set or offset $8000
// and above, where the cartridge maps a ROM byte.
static inline bool ibr_is_rom_read(const IbrRomPages *rp, u8 bank, u16 off) {
  if (!rp) return false;
  if (rp->sdd1 && bank >= 0xC0) return false;
  u32 i = (u32)bank << 3 | off >> 13;
  if (rp->kind[i] == IBR_PAGE_ROM) return true;
  if (rp->kind[i] == IBR_PAGE_NOT_ROM) return false;
  return cart_rom_ptr(g_machine->cart, bank, off) != nullptr;
}

u8 ibr_peek_opcode(CpuState *cpu, u32 pc) {
  u8 bank = (u8)(pc >> 16);
  u16 off = (u16)pc;
  // Where the read has no effect but the open-bus byte and the last-access address,
  // which the opcode fetch right after sets to the same values, read in place.
  if (bank == 0x7E || bank == 0x7F) {
    const IbrRomPages *rp = ibr_rom_pages();
    if (!rp || !rp->sdd1) return g_ram[(u32)(bank & 1) << 16 | off];
  } else if ((bank & 0x40) || off >= 0x8000) {
    const IbrRomPages *rp = ibr_rom_pages();
    u8 v;
    if (rp && ibr_rom_page_byte(rp, pc, &v)) return v;
  }
  return ibr_bus_read8(cpu, pc);
}

static inline void ibr_poll_update(u32 a, u8 v) {
  a &= 0xFFFFFFu;
  PollEntry *p = &g_ibr_poll_table[(a ^ (a >> 8) ^ (a >> 16)) & (IBR_POLL_ENTRIES - 1)];
  if (p->valid && p->address == a && p->value == v) return;
  g_ibr_read_generation++;
  p->address = a;
  p->value = v;
  p->valid = 1;
}

static inline bool is_apu_port(u8 bank, u16 off) {
  return !(bank & 0x40) && off >= 0x2140 && off <= 0x217F;
}

// [SECTION] Callbacks

static void ibr_flush_apu_for_read(CpuState *cpu);

// Reads that may be volatile or reach the APU ports; kept out of line so that the common
// ROM and work-RAM reads below need no saved registers.
static u8 __attribute__((noinline)) ibr_bus_read8_slow(CpuState *cpu, u32 a) {
  u8 bank = (u8)(a >> 16);
  u16 off = (u16)a;
  bool io, vol;
  if (!(bank & 0x40)) {
    io = off >= 0x2000; /* the low work-RAM mirror is not I/O; $2000-$7FFF is */
    vol = low_bank_volatile(off);
  } else { /* SDD-1 board: every high-bank read is volatile */
    const IbrRomPages *rp = ibr_rom_pages();
    io = !(bank == 0x7E || bank == 0x7F) && !ibr_is_rom_read(rp, bank, off);
    vol = rp && rp->sdd1;
  }
  if (io) g_ibr_io_reads++;
  if (vol) g_ibr_volatile_reads++;
  if (is_apu_port(bank, off)) ibr_flush_apu_for_read(cpu);
  u8 v = aot_read8(cpu, bank, off);
  if (vol) ibr_poll_update(a, v);
  return v;
}

// The I/O area $2000-$5FFF of a low bank: what the slow path does there, with the guest
// bus's I/O read taken directly.
static u8 __attribute__((noinline)) ibr_bus_read8_io(CpuState *cpu, u32 a) {
  const u16 off = (u16)a;
  g_ibr_io_reads++;
  const bool vol = low_bank_volatile(off);
  if (vol) g_ibr_volatile_reads++;
  if (off >= 0x2140 && off <= 0x217F) ibr_flush_apu_for_read(cpu);
  const u8 v = aot_read8_io(cpu, (u8)(a >> 16), off);
  if (vol) ibr_poll_update(a, v);
  return v;
}

// ROM reads that miss the page table and the other high-bank reads; out of line like the
// slow path so that the in-place reads below need no saved registers.
static u8 __attribute__((noinline)) ibr_bus_read8_decode(CpuState *cpu, u32 a) {
  u8 bank = (u8)(a >> 16);
  u16 off = (u16)a;
  if (!(bank & 0x40)) {
    if (off >= 0x8000) { /* ROM half of a system bank: never volatile, never a port */
      if (!ibr_is_rom_read(ibr_rom_pages(), bank, off)) g_ibr_io_reads++;
      return aot_read8(cpu, bank, off);
    }
  } else {
    const IbrRomPages *rp = ibr_rom_pages();
    if (!(rp && rp->sdd1)) { /* high banks are volatile only on an SDD-1 board */
      if (!(bank == 0x7E || bank == 0x7F) && !ibr_is_rom_read(rp, bank, off)) g_ibr_io_reads++;
      return aot_read8(cpu, bank, off);
    }
  }
  return ibr_bus_read8_slow(cpu, a);
}

// The low half of a system bank: the work-RAM mirror below $2000 in place, a volatile
// read (the loop detectors count it and its polled value) that is neither I/O nor an APU
// port; the I/O area and the rest out of line. Out of line so that the reads above save no
// registers.
static u8 __attribute__((noinline)) ibr_bus_read8_low(CpuState *cpu, u32 a) {
  const u16 off = (u16)a;
  if (g_ibr_step_accounting) {
    g_ibr_step_bus_accesses++;
    g_ibr_step_bus_cycles += access_cycles(a);
  }
  if (off < 0x2000) {
    g_ibr_volatile_reads++;
    cart_note_access(g_machine->cart, (u8)(a >> 16), off);
    const u8 v = cpu->mdr = g_ram[off];
    ibr_poll_update(a, v);
    return v;
  }
  if (off < 0x6000) return ibr_bus_read8_io(cpu, a);
  return ibr_bus_read8_slow(cpu, a);
}

// The page of a 24-bit address in the level's bus pages.
static inline u32 bus_page(u32 a) { return a >> 13 & 0x7FF; }

// Charges one in-place access of a page.
static inline void bus_charge(u32 page) {
  if (g_ibr_step_accounting) {
    g_ibr_step_bus_accesses++;
    g_ibr_step_bus_cycles += s_bus.cost[page][g_fastrom & 1]; /* MEMSEL keeps bit 0 alone */
  }
}

// The same for the two bytes of a word.
static inline void bus_charge2(u32 pl, u32 ph) {
  if (g_ibr_step_accounting) {
    const u32 f = g_fastrom & 1;
    g_ibr_step_bus_accesses += 2;
    g_ibr_step_bus_cycles += (u32)s_bus.cost[pl][f] + s_bus.cost[ph][f];
  }
}

u8 ibr_bus_read8(void *ctx, u32 a) {
  CpuState *cpu = (CpuState *)ctx;
  // A plain ROM page or work RAM is read in place here, with the same last-access address
  // and open-bus byte the guest bus would leave (see IbrBusPages).
  const u32 page = bus_page(a);
  const u8 *p = s_bus.read[page];
  if (p && g_ibr_depth > 0) {
    bus_charge(page);
    s_bus.cart->last_access = a & 0xFFFFFFu;
    return cpu->mdr = p[a & 0x1FFF];
  }
  const u8 bank = (u8)(a >> 16);
  if ((bank & 0x40) || (u16)a >= 0x8000) {
    if (g_ibr_step_accounting) {
      g_ibr_step_bus_accesses++;
      g_ibr_step_bus_cycles += snes_access_cycles_upper(bank);
    }
    // Outside a level (direct calls) the decode checks the table first.
    return ibr_bus_read8_decode(cpu, a);
  }
  return ibr_bus_read8_low(cpu, a);
}

// Word accesses are taken over only in the I/O window of the system banks, where one
// call to the word entry point saves a second dispatch; all else stays on bytes.
static inline bool word_window(u32 lo, u32 hi) {
  u8 bank = (u8)(lo >> 16);
  u16 off = (u16)lo;
  return hi == lo + 1 && !(bank & 0x40) && off >= 0x2000 && off <= 0x5FFE;
}

// A word of two in-place pages, exactly as two byte reads (low, then high) leave it: the
// low work-RAM mirror is a volatile read for each byte. False when either byte is read
// elsewhere.
static inline bool bus_read16_in_place(CpuState *cpu, u32 lo, u32 hi, u16 *out) {
  const u32 pl = bus_page(lo), ph = bus_page(hi);
  const u8 *rl = s_bus.read[pl], *rh = s_bus.read[ph];
  u8 l, h;
  if (rl && rh) {
    l = rl[lo & 0x1FFF];
    h = rh[hi & 0x1FFF];
  } else if (((lo | hi) & 0x40E000u) == 0) { /* both in the low work-RAM mirror */
    l = g_ram[lo & 0x1FFF];
    h = g_ram[hi & 0x1FFF];
    g_ibr_volatile_reads += 2;
    ibr_poll_update(lo, l);
    ibr_poll_update(hi, h);
  } else {
    return false;
  }
  bus_charge2(pl, ph);
  s_bus.cart->last_access = hi & 0xFFFFFFu;
  cpu->mdr = h;
  *out = (u16)(l | h << 8);
  return true;
}

// The I/O window's word read: one dispatch for both bytes.
static bool __attribute__((noinline)) ibr_bus_read16_io(CpuState *cpu, u32 lo, u32 hi, u16 *out) {
  u8 bank = (u8)(lo >> 16);
  u16 off = (u16)lo;
  if (g_ibr_step_accounting) {
    g_ibr_step_bus_accesses += 2;
    g_ibr_step_bus_cycles += access_cycles(lo) + access_cycles(hi);
  }
  g_ibr_io_reads++;
  bool vol = ibr_is_volatile_address(lo) || ibr_is_volatile_address(hi);
  if (vol) g_ibr_volatile_reads++;
  bool port = off >= 0x2140 && off <= 0x217F;
  if (port) ibr_flush_apu_for_read(cpu);
  u16 v = aot_read16(cpu, bank, off);
  *out = v;
  IbrWork *w = &g_ibr_work;
  if (port && off == 0x2140 && apu_port_diag() && v != w->last_port_word) {
    if (w->port_word_reads_printed < 256) {
      w->port_word_reads_printed++;
      fprintf(stderr, "[apu_port] read $2140=%04X pc-master=%llu pending=%llu\n", (unsigned)v,
              (unsigned long long)cpu->master_cycles, (unsigned long long)g_apu_pending_cycles);
      w->last_port_word = v;
    }
  }
  if (vol) {
    ibr_poll_update(lo, (u8)v);
    ibr_poll_update(hi, (u8)(v >> 8));
  }
  return true;
}

bool ibr_bus_read16(void *ctx, u32 lo, u32 hi, u16 *out) {
  CpuState *cpu = (CpuState *)ctx;
  if (g_ibr_depth > 0 && bus_read16_in_place(cpu, lo, hi, out)) return true;
  if (!word_window(lo, hi)) return false;
  return ibr_bus_read16_io(cpu, lo, hi, out);
}

static void port_sync_after_write(void) {
  if (!g_machine || !g_machine->apu) return;
  host_emu_lock_enter();
  snes_apu_sync_for_port();
  host_emu_lock_leave();
}

// A byte or (wide) word write through the guest bus. At the APU ports it prints the
// diagnostic line (each width against its own cap), pays the APU what the bridge owes it
// before the port sees the write and brings the APU up to the port's time after it.
static inline void bus_write_through(CpuState *cpu, u8 bank, u16 off, u16 v, bool wide) {
  const bool port = is_apu_port(bank, off);
  if (port) {
    u32 *printed = wide ? &g_ibr_work.port_word_writes_printed : &g_ibr_work.port_writes_printed;
    if (apu_port_diag() && *printed < 131072) {
      (*printed)++;
      fprintf(stderr, "[apu_port] %s $%04X=%0*X master=%llu\n", wide ? "writew" : "write", (unsigned)off,
              wide ? 4 : 2, (unsigned)v, (unsigned long long)cpu->master_cycles);
    }
    ibr_flush_apu(cpu);
  }
  if (wide) aot_write16(cpu, bank, off, v);
  else aot_write8(cpu, bank, off, (u8)v);
  if (port) port_sync_after_write();
}

// Every byte write the level's bus pages do not take in place.
static void __attribute__((noinline)) ibr_bus_write8_slow(CpuState *cpu, u32 a, u8 v) {
  u8 bank = (u8)(a >> 16);
  u16 off = (u16)a;
  bool diag = regwrite_diag() && off >= 0x2100 && off <= 0x43FF;
  if (diag) fprintf(stderr, "[regwrite] -> $%04X = %02X\n", (unsigned)off, (unsigned)v);
  if (g_ibr_step_accounting) {
    g_ibr_step_bus_accesses++;
    g_ibr_step_bus_cycles += access_cycles(a);
  }
  g_ibr_write_generation++;
  bus_write_through(cpu, bank, off, v, false);
  if (diag) fprintf(stderr, "[regwrite]    $%04X done\n", (unsigned)off);
}

// A work-RAM byte write in place, as aot_write8 makes it: last-access address, open-bus
// byte, the byte. Only while the write logs take nothing (else the guest bus feeds them).
static inline void bus_write_in_place(CpuState *cpu, u8 *p, u32 a, u8 v) {
  g_ibr_write_generation++;
  s_bus.cart->last_access = a & 0xFFFFFFu;
  cpu->mdr = v;
  p[a & 0x1FFF] = v;
}

void ibr_bus_write8(void *ctx, u32 a, u8 v) {
  CpuState *cpu = (CpuState *)ctx;
  const u32 page = bus_page(a);
  u8 *p = s_bus.write[page];
  if (p && g_ibr_depth > 0 && !g_wlog_feed) {
    bus_charge(page);
    bus_write_in_place(cpu, p, a, v);
    return;
  }
  ibr_bus_write8_slow(cpu, a, v);
}

// The I/O window's word write (in a low bank: word_window): one dispatch for both bytes.
static void __attribute__((noinline)) ibr_bus_write16_io(CpuState *cpu, u32 lo, u32 hi, u16 v) {
  u8 bank = (u8)(lo >> 16);
  u16 off = (u16)lo;
  if (g_ibr_step_accounting) {
    g_ibr_step_bus_accesses += 2;
    g_ibr_step_bus_cycles += access_cycles(lo) + access_cycles(hi);
  }
  g_ibr_write_generation++;
  bus_write_through(cpu, bank, off, v, true);
}

bool ibr_bus_write16(void *ctx, u32 lo, u32 hi, u16 v, u8 rmw) {
  CpuState *cpu = (CpuState *)ctx;
  // Work RAM in place, byte by byte in the order the core would write them: the low byte
  // first, the high byte first for a read-modify-write write-back.
  if (g_ibr_depth > 0 && !g_wlog_feed) {
    const u32 pl = bus_page(lo), ph = bus_page(hi);
    u8 *wl = s_bus.write[pl], *wh = s_bus.write[ph];
    if (wl && wh) {
      bus_charge2(pl, ph);
      g_ibr_write_generation += 2;
      const u8 vl = (u8)v, vh = (u8)(v >> 8);
      u32 last;
      u8 vlast;
      if (rmw) {
        wh[hi & 0x1FFF] = vh;
        wl[lo & 0x1FFF] = vl;
        last = lo, vlast = vl;
      } else {
        wl[lo & 0x1FFF] = vl;
        wh[hi & 0x1FFF] = vh;
        last = hi, vlast = vh;
      }
      s_bus.cart->last_access = last & 0xFFFFFFu; /* the second byte's address and value */
      cpu->mdr = vlast;
      return true;
    }
  }
  // Other read-modify-write write-backs go back to the core.
  if (rmw || !word_window(lo, hi)) return false;
  ibr_bus_write16_io(cpu, lo, hi, v);
  return true;
}

// [SECTION] APU flush

// 17,088 APU cycles per 357,368 master cycles.
static const f64 k_apu_per_master = 0.0478162566318193;

i64 ibr_parse_flush_threshold(const char *text) {
  if (!text || !text[0]) return 1024;
  long long v = strtoll(text, nullptr, 0);
  return v < 0 ? 0 : (i64)v;
}

static EnvSwitch s_flush_env = ENV_SWITCH("MORVEK_LLE_APU_FLUSH_THRESH");
static i64 s_flush_threshold;
i64 ibr_apu_flush_threshold(void) {
  if (env_switch_refresh(&s_flush_env)) s_flush_threshold = ibr_parse_flush_threshold(s_flush_env.value);
  return s_flush_threshold;
}

static EnvSwitch s_noapu = ENV_SWITCH("MORVEK_INTERP_NOAPU");

void ibr_flush_apu(CpuState *cpu) {
  if (env_switch_present(&s_noapu)) {
    g_apu_pending_cycles = 0;
    return;
  }
  if (!g_apu_pending_cycles) {
    snes_apu_pay_owed(); /* what the progress points took */
    return;
  }
  SnesMachine *m = g_machine;
  if (!m || !m->apu) { /* no APU to pay: the debt has no one to go to */
    g_apu_pending_cycles = 0;
    return;
  }
  Cart *c = m->cart;
  bool sa1 = cart_sa1(c) != nullptr;
  host_emu_lock_enter();
  if (snes_guest_clock_active() && ((snes_guest_clock_continuous() && m->apu->base_valid) || sa1)) {
    g_apu_touch.stamp = cpu->master_cycles;
  } else {
    m->apu_accum += (f64)g_apu_pending_cycles * k_apu_per_master;
    g_apu_touch.stamp = cpu->master_cycles;
    snes_run_apu(m);
  }
  snes_apu_sync_for_port();
  host_emu_lock_leave();
  g_apu_pending_cycles = 0;
}

// The flush before a port read. While the guest clock drives the APU the read syncs the
// APU to the same guest time itself, right after (nothing in between can move either
// clock): the flush then only settles the debt and leaves the run to that sync, which
// finds the same cycles owed and runs them to the same point.
static void ibr_flush_apu_for_read(CpuState *cpu) {
  SnesMachine *m = g_machine;
  if (g_apu_pending_cycles && m && m->apu && !env_switch_present(&s_noapu) && g_guest_clock.active &&
      ((g_guest_clock.continuous && m->apu->base_valid) || cart_sa1(m->cart))) {
    g_apu_touch.stamp = cpu->master_cycles;
    g_apu_pending_cycles = 0;
    return;
  }
  ibr_flush_apu(cpu);
}

// Without a guest clock (and the bridge active: no touch accounting), or with a continuous
// one that no port write has anchored yet (its sync runs nothing), the flush adds the debt
// to the owed cycles and runs their whole part: take the same cycles here and let the APU
// run them in batches.
static inline void settle_take(CpuState *cpu, SnesMachine *m) {
  m->apu_accum += (f64)g_apu_pending_cycles * k_apu_per_master;
  g_apu_touch.stamp = cpu->master_cycles;
  g_apu_pending_cycles = 0;
  if (snes_apu_take_owed_from(&m->apu_accum, m->apu)) snes_apu_pay_owed();
}

static void __attribute__((noinline)) ibr_settle_apu_checked(CpuState *cpu) {
  SnesMachine *m = g_machine;
  if (g_apu_pending_cycles && m && m->apu && !env_switch_present(&s_noapu)) {
    const bool guest = g_guest_clock.active != 0, continuous = g_guest_clock.continuous != 0;
    if (guest && ((continuous && m->apu->base_valid) || cart_sa1(m->cart))) {
      g_apu_touch.stamp = cpu->master_cycles;
      g_apu_pending_cycles = 0;
      return;
    }
    if (guest ? continuous : g_ibr_active != 0) {
      settle_take(cpu, m);
      return;
    }
  }
  ibr_flush_apu(cpu);
}

void ibr_settle_apu(CpuState *cpu) {
  // The bridge without a guest clock, tested first with the switch as last read (the
  // checked path reads it again where it may have changed).
  SnesMachine *m = g_machine;
  if (g_apu_pending_cycles && m && m->apu && s_noapu.generation == g_env_switch_generation && !s_noapu.value &&
      !g_guest_clock.active && g_ibr_active) {
    settle_take(cpu, m);
    return;
  }
  ibr_settle_apu_checked(cpu);
}

// [SECTION] Resume log

static const char *const k_reason_names[16] = {
    "irq_pending", "deadline",   "d9_irq",         "d9_deadline", "quiescent",       "stable_poll",
    "joypad_wait", "nested_handoff", "yield_flag", "wai",         "deadline_unwind", "yield_unwind",
    "yield_primitive", "step_cap", "external",     "rollback",
};
static const char *const k_action_names[4] = {"set", "unwind_arm", "unwind_consume", "restore"};

const char *ibr_resume_reason_name(i32 r) { return r >= 0 && r < 16 ? k_reason_names[r] : "?"; }
const char *ibr_resume_action_name(i32 a) { return a >= 0 && a < 4 ? k_action_names[a] : "?"; }

void ibr_log_resume(u32 from, u32 to, u16 S, i32 reason, i32 action) {
  IbrWork *w = &g_ibr_work;
  IbrResumeRecord *r = &w->resume_log[w->resume_count % IBR_RESUME_LOG_SIZE];
  r->from_pc = from & 0xFFFFFFu;
  r->to_pc = to & 0xFFFFFFu;
  r->frame = g_frame_counter;
  r->S = S;
  r->reason = (u8)reason;
  r->action = (u8)action;
  r->depth = (u8)g_ibr_depth;
  r->sched_levels = (u8)g_ibr_sched_levels;
  w->resume_count++;
}

void ibr_set_resume_pc(u32 pc, i32 reason, u16 S) {
  ibr_log_resume(g_ibr_resume_pc, pc, S, reason, IBR_A_SET);
  g_ibr_resume_pc = pc & 0xFFFFFFu;
}

u64 ibr_resume_log_count(void) { return g_ibr_work.resume_count; }

bool ibr_resume_log_get(u64 n, IbrResumeRecord *out) {
  const IbrWork *w = &g_ibr_work;
  if (n >= w->resume_count || w->resume_count - n > IBR_RESUME_LOG_SIZE) return false;
  *out = w->resume_log[n % IBR_RESUME_LOG_SIZE];
  return true;
}

// [SECTION] State block

void ibr_save_state(IbrStateBlock *b) {
  if (!b) return;
  memset(b, 0, sizeof *b);
  memcpy(b->magic, "WKBI", 4);
  b->apu_pending_cycles = g_apu_pending_cycles;
  b->write_generation = g_ibr_write_generation;
  b->volatile_reads = g_ibr_volatile_reads;
  b->read_generation = g_ibr_read_generation;
  b->step_bus_cycles = g_ibr_step_bus_cycles;
  b->step_bus_accesses = g_ibr_step_bus_accesses;
  b->step_accounting = g_ibr_step_accounting;
  b->resume_pc = g_ibr_resume_pc;
  b->yielded = (u32)g_ibr_yielded;
  b->deadline = g_ibr_deadline;
  for (int i = 0; i < IBR_POLL_ENTRIES; i++) {
    b->poll_table[i].address = g_ibr_poll_table[i].address;
    b->poll_table[i].value = g_ibr_poll_table[i].value;
    b->poll_table[i].valid = g_ibr_poll_table[i].valid;
  }
}

void ibr_load_state(const IbrStateBlock *b) {
  if (!b || memcmp(b->magic, "WKBI", 4) != 0) return;
  g_apu_pending_cycles = b->apu_pending_cycles;
  g_ibr_write_generation = b->write_generation;
  g_ibr_volatile_reads = b->volatile_reads;
  g_ibr_read_generation = b->read_generation;
  g_ibr_step_bus_cycles = b->step_bus_cycles;
  g_ibr_step_bus_accesses = b->step_bus_accesses;
  g_ibr_step_accounting = b->step_accounting;
  if ((b->resume_pc & 0xFFFFFFu) != (g_ibr_resume_pc & 0xFFFFFFu))
    ibr_log_resume(g_ibr_resume_pc, b->resume_pc, 0, IBR_R_ROLLBACK, IBR_A_RESTORE);
  g_ibr_resume_pc = b->resume_pc;
  g_ibr_yielded = (i32)b->yielded;
  g_ibr_deadline = b->deadline;
  memcpy(g_ibr_poll_table, b->poll_table, sizeof g_ibr_poll_table);
}
