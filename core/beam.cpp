// The beam: the line and dot position that follows the master clock, and the events its
// position implies (HDMA point, vblank and NMI flag, H/V timer IRQ, auto-joypad read,
// frame wrap). Also the DRAM refresh charge of the master clock.
#include "core/beam.h"
#include "core/dma.h"
#include "core/joypad.h"
#include "ppu/ppu.h"

int g_beam_irq_check = 1; /* the floor runner sets it every frame */
SnesRefresh g_refresh;
SnesQuietStretch g_quiet_stretch;

void snes_set_irq_check(int flag) {
  g_beam_irq_check = flag ? 1 : 0;
  snes_quiet_end();
}
void snes_set_beam_hdma(SnesMachine *m, int flag) { m->beam_hdma_off = flag ? 0 : 1; }

// Line end: hpos has reached the end of the line.
static void end_line(SnesMachine *m) {
  m->hpos = 0;
  m->vpos++;
  if (m->vpos == SNES_VBLANK_LINE) {
    m->nmi_flag = 1;
    ppu_capture_swap();
  } else if (m->vpos >= SNES_LINES_PER_FRAME) { /* >=: a line number from a loaded state may be out of range */
    m->vpos = 0;
    m->nmi_flag = 0;
    ppu_toggle_field(m->ppu);
    if (!m->beam_hdma_off && m->dma) dma_hdma_frame_init(m->dma);
    if ((m->hirq_enable || m->virq_enable) && !m->irq_fired_this_frame) {
      m->frames_without_irq++;
      m->frame_without_irq_vtime = m->vtime;
    }
    m->irq_fired_this_frame = 0;
  }
}

u32 snes_run_cycles(SnesMachine *m, u32 count) {
  snes_quiet_end();
  // The common call: a few dots within one line with no event point among them.
  if (snes_beam_quiet_move(m, count)) {
    m->hpos = (u16)(m->hpos + count);
    m->in_vblank = m->vpos >= SNES_VBLANK_LINE;
    return count;
  }
  u32 consumed = 0;
  while (count) {
    u32 hpos = m->hpos;
    u32 step = SNES_DOTS_PER_LINE - hpos;
    bool visible = m->vpos < SNES_VBLANK_LINE;
    if (visible && hpos < SNES_HDMA_DOT && SNES_HDMA_DOT - hpos < step) step = SNES_HDMA_DOT - hpos;
    if (step > count) step = count;

    if (m->autojoy_enable && m->vpos == SNES_VBLANK_LINE && hpos == 0) {
      m->autojoy_busy = SNES_AUTOJOY_CYCLES;
      joypad_auto_read(m);
    }
    m->autojoy_busy = step >= m->autojoy_busy ? 0 : (u16)(m->autojoy_busy - step);

    if (g_beam_irq_check && (m->hirq_enable | m->virq_enable)) {
      bool line_ok = (m->hirq_enable && !m->virq_enable) || m->vpos == m->vtime;
      u32 dot = m->hirq_enable ? 4u * m->htime : 0;
      if (line_ok && dot < SNES_DOTS_PER_LINE) {
        if (dot < hpos) {
          u32 key = (u32)m->vpos << 16 | dot;
          if (!m->irq_fired_this_frame && key != m->passed_irq_key) {
            m->passed_irq_count++;
            m->passed_irq_key = key;
            m->passed_irq_line = m->vpos;
            m->passed_irq_late = (u16)(hpos - dot);
          }
        } else if (dot < hpos + step) {
          m->irq_count++;
          m->irq_flag = 1;
          m->irq_fired_this_frame = 1;
          m->hpos = (u16)(dot + 1);
          m->in_vblank = m->vpos >= SNES_VBLANK_LINE;
          return consumed + (dot - hpos) + 1;
        }
      }
    }

    m->hpos = (u16)(hpos + step);
    count -= step;
    consumed += step;
    if (!m->beam_hdma_off && visible && m->hpos == SNES_HDMA_DOT && m->dma) dma_hdma_line(m->dma);
    if (m->hpos >= SNES_DOTS_PER_LINE) end_line(m);
  }
  m->in_vblank = m->vpos >= SNES_VBLANK_LINE;
  return consumed;
}

void snes_advance_beam(SnesMachine *m, u32 count) { m->clock_stamp += snes_run_cycles(m, count); }

void snes_catch_up(SnesMachine *m, u64 time) {
  if (time <= m->clock_stamp) {
    m->clock_stamp = time;
    return;
  }
  u64 delta = time - m->clock_stamp;
  while (delta) {
    u32 step = delta > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)delta;
    u32 got = snes_run_cycles(m, step);
    m->clock_stamp += got;
    if (got < step) break; /* an IRQ fired; the rest is caught up by the next call */
    delta -= step;
  }
}

u32 snes_cycles_to_irq(SnesMachine *m) {
  if (!m || m->irq_flag || !(m->hirq_enable | m->virq_enable)) return 0;
  u32 dot = 0;
  if (m->hirq_enable) {
    dot = 4u * m->htime;
    if (dot >= SNES_DOTS_PER_LINE) return 0;
    if (!m->virq_enable) return dot > m->hpos ? dot - m->hpos : dot - m->hpos + SNES_DOTS_PER_LINE;
  }
  if (m->vtime >= SNES_LINES_PER_FRAME) return 0;
  u64 lines;
  if (m->vtime > m->vpos) lines = m->vtime - m->vpos;
  else if (m->vtime < m->vpos) lines = m->vtime + SNES_LINES_PER_FRAME - m->vpos;
  else if (dot > m->hpos) lines = 0;
  else lines = SNES_LINES_PER_FRAME;
  u64 r = lines * SNES_DOTS_PER_LINE + dot - m->hpos;
  return r > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)r;
}

u32 snes_cycles_to_line(SnesMachine *m, u32 line) {
  if (line >= SNES_LINES_PER_FRAME) return 0;
  if (line == m->vpos && m->hpos == 0) return 0;
  u32 lines = line > m->vpos ? line - m->vpos : line + SNES_LINES_PER_FRAME - m->vpos;
  return lines * SNES_DOTS_PER_LINE - m->hpos;
}

void snes_clock_advance(SnesMachine *m, u64 cycles) {
  g_cpu.master_cycles += cycles;
  snes_catch_up(m, g_cpu.master_cycles);
}

void snes_refresh_account_lines(void) {
  snes_quiet_end();
  u64 now = g_cpu.master_cycles;
  if (g_refresh.last != 0 && now >= g_refresh.last) {
    u64 acc = g_refresh.remainder + (now - g_refresh.last);
    u64 lines = acc / SNES_DOTS_PER_LINE;
    if (lines > 4096) {
      // A long pause is not charged.
      g_refresh.remainder = 0;
      g_refresh.last = now;
      return;
    }
    g_refresh.remainder = acc - lines * SNES_DOTS_PER_LINE;
    g_cpu.master_cycles += 40 * lines;
  }
  g_refresh.last = g_cpu.master_cycles;
}

void snes_refresh_mark(void) {
  g_refresh.last = g_cpu.master_cycles;
  snes_quiet_end();
}

void snes_refresh_get_state(u64 *remainder, u64 *last) {
  if (remainder) *remainder = g_refresh.remainder;
  if (last) *last = g_refresh.last;
}

void snes_refresh_set_state(u64 remainder, u64 last) {
  snes_quiet_end();
  g_refresh.remainder = remainder;
  g_refresh.last = last;
}

void snes_quiet_update(const SnesMachine *m) {
  g_quiet_stretch.end = 0;
  if (!m) return;
  // The refresh: the accounting charges nothing until the remainder would reach a line.
  const u64 last = g_refresh.last, rem = g_refresh.remainder;
  if (last == 0 || rem >= SNES_DOTS_PER_LINE || last < rem) return;
  const u64 refresh_due = last - rem + SNES_DOTS_PER_LINE;
  // The beam: the moves snes_beam_quiet_move accepts from here, which also hold from any
  // dot a shorter one reached (the tests that do not depend on the dot stay as they are).
  const u32 hpos = m->hpos;
  if (hpos >= SNES_DOTS_PER_LINE || !snes_beam_quiet_move(m, 0)) return;
  if (m->in_vblank != (m->vpos >= SNES_VBLANK_LINE)) return; /* a quiet move would write it */
  const u32 limit = m->vpos < SNES_VBLANK_LINE && hpos < SNES_HDMA_DOT ? SNES_HDMA_DOT : SNES_DOTS_PER_LINE;
  const u64 beam_end = m->clock_stamp + (limit - hpos);
  g_quiet_stretch.refresh_base = last - rem;
  g_quiet_stretch.line_start = m->clock_stamp - hpos;
  g_quiet_stretch.end = refresh_due < beam_end ? refresh_due : beam_end;
}
