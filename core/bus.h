// The console's buses and its clockwork: the A-bus and B-bus decoders with the CPU I/O
// registers $4200-$421F, the guest bus that interpreted and compiled code use, and the
// beam (line and dot position behind the master clock) with its NMI/IRQ points and the
// DRAM refresh charge.
#pragma once
#include "core/snes.h"

// ---- Guest bus (interpreter and compiled bodies) -------------------------------------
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

extern u8 g_fastrom;     /* MEMSEL bit 0 as last written through snes_io_write; owner core/bus_guest.cpp */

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
extern u8 g_hdmaen_last; /* last value written to HDMAEN; written by core/bus.cpp, defined in core/globals/ */

// ---- A-bus and B-bus (DMA, vector reads) ---------------------------------------------
u8 snes_read(SnesMachine *m, u32 addr);
void snes_write(SnesMachine *m, u32 addr, u8 value);
u8 snes_read_bbus(SnesMachine *m, u8 adr);  /* $2100 + adr */
void snes_write_bbus(SnesMachine *m, u8 adr, u8 value);
// $4016/$4017 and $4200-$421F.
u8 snes_read_reg(SnesMachine *m, u16 addr);
void snes_write_reg(SnesMachine *m, u16 addr, u8 value);
u8 snes_io_read_reg(u16 addr); /* the same two on g_machine */
void snes_io_write_reg(u16 addr, u8 value);
// MORVEK_REG_TRACE set, not empty and not starting with '0'; read once.
bool snes_reg_trace_enabled(void);

// ---- Beam ------------------------------------------------------------------------------
enum {
  SNES_DOTS_PER_LINE = 1364,   /* master cycles a line */
  SNES_LINES_PER_FRAME = 262,
  SNES_CYCLES_PER_FRAME = 357368,
  SNES_VBLANK_LINE = 225,
  SNES_HDMA_DOT = 1024,
  SNES_AUTOJOY_CYCLES = 4224,
};

typedef void (*SnesClockAdvanceFn)(SnesMachine *m, u64 cycles);
typedef void (*SnesWramWriteHook)(u32 wram_offset, u8 value, const char *tag);

// Moves the beam count master cycles, or up to and including an H/V IRQ point; returns
// the cycles consumed.
u32 snes_run_cycles(SnesMachine *m, u32 count);
void snes_advance_beam(SnesMachine *m, u32 count); /* clock_stamp += snes_run_cycles */
// Moves the beam until clock_stamp reaches time (stops early at an IRQ).
void snes_catch_up(SnesMachine *m, u64 time);
extern int g_beam_irq_check; /* the timer IRQ test is on (snes_set_irq_check); owner core/beam.cpp */
// True when a move of count master cycles reaches no event point (line end, HDMA dot, a
// timer IRQ test on this line, an auto-joypad read starting or running): the move then
// only moves the dot.
static inline bool snes_beam_quiet_move(const SnesMachine *m, u32 count) {
  const u32 hpos = m->hpos;
  const bool visible = m->vpos < SNES_VBLANK_LINE;
  const bool irq_quiet = !g_beam_irq_check || !(m->hirq_enable | m->virq_enable) ||
                         (m->virq_enable && m->vpos != m->vtime);
  return hpos < SNES_DOTS_PER_LINE && count < SNES_DOTS_PER_LINE - hpos && !m->autojoy_busy && irq_quiet &&
         !(visible && hpos < SNES_HDMA_DOT && hpos + count >= SNES_HDMA_DOT) &&
         !(hpos == 0 && m->autojoy_enable && m->vpos == SNES_VBLANK_LINE);
}
// snes_catch_up with the quiet move of a few dots done in place (the step of interpreted
// code calls it after every instruction).
static inline void snes_catch_up_inline(SnesMachine *m, u64 time) {
  if (time > m->clock_stamp && time - m->clock_stamp < SNES_DOTS_PER_LINE) {
    const u32 count = (u32)(time - m->clock_stamp);
    if (snes_beam_quiet_move(m, count)) {
      m->hpos = (u16)(m->hpos + count);
      m->in_vblank = m->vpos >= SNES_VBLANK_LINE;
      m->clock_stamp = time;
      return;
    }
  }
  snes_catch_up(m, time);
}
u32 snes_cycles_to_irq(SnesMachine *m);             /* 0 when none is due */
u32 snes_cycles_to_line(SnesMachine *m, u32 line);  /* to dot 0 of line */
void snes_set_beam_hdma(SnesMachine *m, int flag);  /* beam_hdma_off = !flag */
void snes_set_irq_check(int flag);
void snes_set_clock_callback(SnesClockAdvanceFn fn);
void snes_set_wram_write_hook(SnesWramWriteHook fn);
// The clock-advance callback: g_cpu.master_cycles += cycles, then catch the beam up.
void snes_clock_advance(SnesMachine *m, u64 cycles);

// DRAM refresh: 40 master cycles charged per 1,364 elapsed. Inline where no whole line
// is due (the interpreted step accounts it after every instruction); the rest out of line.
struct SnesRefresh {
  u64 remainder; /* master cycles not yet worth a line */
  u64 last;      /* master clock at the last accounting; 0 = none */
};
extern SnesRefresh g_refresh; /* owner: core/beam.cpp */
void snes_refresh_account_lines(void);
static inline void snes_refresh_account(void) {
  const u64 now = g_cpu.master_cycles;
  if (g_refresh.last != 0 && now >= g_refresh.last) {
    const u64 acc = g_refresh.remainder + (now - g_refresh.last);
    if (acc < SNES_DOTS_PER_LINE) {
      g_refresh.remainder = acc;
      g_refresh.last = now;
      return;
    }
  }
  snes_refresh_account_lines();
}
void snes_refresh_mark(void); /* time skipped without refresh */

// The quiet stretch of the clock: while the master clock stays below end, accounting the
// refresh charges nothing and leaves the remainder at the clock minus refresh_base, and
// catching the beam up is a quiet move that puts the dot at the clock minus line_start.
// snes_quiet_update sets it from the current refresh record and beam; whatever changes
// the record, moves the beam otherwise or writes a register its events depend on ends it
// (end 0), and the interpreted step then takes the full path and sets it again.
struct SnesQuietStretch {
  u64 end;
  u64 refresh_base;
  u64 line_start;
};
extern SnesQuietStretch g_quiet_stretch; /* owner: core/beam.cpp */
void snes_quiet_update(const SnesMachine *m);
static inline void snes_quiet_end(void) { g_quiet_stretch.end = 0; }
void snes_refresh_get_state(u64 *remainder, u64 *last); /* either may be null */
void snes_refresh_set_state(u64 remainder, u64 last);
