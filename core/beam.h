// The beam: the line and dot position that follows the master clock of g_cpu, the events
// its position implies (HDMA point, vblank and NMI flag, H/V timer IRQ, auto-joypad read,
// frame wrap), the distances to the next IRQ point or a line, and the DRAM refresh charge.
// The quiet forms below are inline because the interpreted step takes them after every
// instruction.
#pragma once
#include "core/snes.h"

enum {
  SNES_DOTS_PER_LINE = 1364,   /* master cycles a line */
  SNES_LINES_PER_FRAME = 262,
  SNES_CYCLES_PER_FRAME = 357368,
  SNES_VBLANK_LINE = 225,
  SNES_HDMA_DOT = 1024,
  SNES_AUTOJOY_CYCLES = 4224,
};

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
