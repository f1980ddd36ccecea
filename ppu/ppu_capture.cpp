// Deferred rendering support: display-register writes are applied live and also recorded
// with their line in one of two capture buffers; the render replays the finished buffer line
// by line. Also the PPU write log, a ring of every display-register write.
//
// [SECTION] register classes
// [SECTION] capture
// [SECTION] replay
// [SECTION] write log
#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"

#include "core/snes.h"

#include <cstring>

PpuCapture g_ppu_capture;                 /* owner: ppu/ppu_capture.cpp */
PpuWriteLogEntry g_ppu_wlog[PPU_WLOG_SIZE];
u32 g_ppu_wlog_count;

// Owned by the bus: the writer of the PPU registers now (0 cpu, 1 dma, 2 hdma, 3 replay)
// and the last value written to HDMAEN.
extern u8 g_ppu_write_source;
extern u8 g_hdmaen_last;

static i32 s_render_line = 225; /* line the renderer last drew, plus 1 */
static i64 s_render_frame = -1; /* g_frame_counter of the last drawn line; -1 = none */

// ============================================================================
// [SECTION] register classes
// ============================================================================

enum { PPU_REG_LOGGED = 1, PPU_REG_CAPTURED = 2 };

// Per register $00-$33: logged (all but the data ports OAMDATA, VMDATA, CGDATA) and
// captured (the display registers; the ports VMAIN, VMADD, CGADD and the data ports are
// applied live only: the render re-runs HDMA, which reproduces their mid-frame writes).
static const u8 kRegClass[0x34] = {
    3, 3, 3, 3, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, /* $00-$0F */
    3, 3, 3, 3, 3, 1, 1, 1, 0, 0, 3, 3, 3, 3, 3, 3, /* $10-$1F */
    3, 1, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, /* $20-$2F */
    3, 3, 3, 3,                                     /* $30-$33 */
};

u16 ppu_capture_line_key(int line) { return (u16)(line >= 225 ? line - 225 : line + 37); }

static inline int ppu_capture_accepts(void) {
  return g_ppu_capture.enabled && !g_ppu_capture.replaying && g_ppu_write_source != 3;
}

static inline void ppu_capture_append(u16 addr, int line, u8 value) {
  PpuCaptureBuffer *b = &g_ppu_capture.buf[g_ppu_capture.current];
  if (b->count >= PPU_CAPTURE_MAX) {
    b->overflow++;
    return;
  }
  PpuCapturedWrite *w = &b->writes[b->count++];
  w->line_key = ppu_capture_line_key(line);
  w->addr = addr;
  w->value = value;
}

static inline void ppu_wlog_put(u16 addr, u8 value) {
  PpuWriteLogEntry *e = &g_ppu_wlog[g_ppu_wlog_count % PPU_WLOG_SIZE];
  e->frame = g_frame_counter;
  e->line = (i64)g_frame_counter == s_render_frame ? (i16)s_render_line : 0;
  e->addr = addr;
  e->value = value;
  e->source = g_ppu_write_source;
  g_ppu_wlog_count++;
}

void ppu_write_observe(Ppu *ppu, u8 reg, u8 value) {
  u8 cls = kRegClass[reg];
  if (cls & PPU_REG_LOGGED) ppu_wlog_put((u16)(0x2100 + reg), value);
  if ((cls & PPU_REG_CAPTURED) && ppu == g_ppu && ppu_capture_accepts())
    ppu_capture_append((u16)(0x2100 + reg), g_machine ? g_machine->vpos : 0, value);
}

void ppu_wlog_set_render_pos(int line_plus_one, u32 frame) {
  s_render_line = line_plus_one;
  s_render_frame = frame;
}

// ============================================================================
// [SECTION] capture
// ============================================================================

static void ppu_capture_snapshot(PpuCaptureBuffer *b, const Ppu *ppu) {
  memcpy(b->regs, &ppu->inidisp, sizeof b->regs);
  b->scroll_latch = ppu->scroll_latch;
  b->hofs_latch = ppu->hofs_latch;
  b->m7_latch = ppu->m7_latch;
  b->hdmaen = g_hdmaen_last;
  b->count = 0;
  b->overflow = 0;
}

void ppu_capture_frame_start(Ppu *ppu) {
  g_ppu_capture.replaying = 0;
  if (g_ppu_capture.enabled || !ppu) return;
  g_ppu_capture.enabled = 1;
  g_ppu_capture.current = 0;
  g_ppu_capture.completed = 0;
  ppu_capture_snapshot(&g_ppu_capture.buf[0], ppu);
}

void ppu_capture_swap(void) {
  if (!g_ppu_capture.enabled || !g_machine || !g_machine->ppu) return;
  g_ppu_capture.current ^= 1;
  g_ppu_capture.replaying = 0;
  g_ppu_capture.completed = 1;
  ppu_capture_snapshot(&g_ppu_capture.buf[g_ppu_capture.current], g_machine->ppu);
}

void ppu_capture_write(u16 addr, int line, u8 value) {
  int captured;
  if (addr == 0x420C) captured = 1;
  else if (addr >= 0x2100 && addr <= 0x2133) captured = (kRegClass[addr - 0x2100] & PPU_REG_CAPTURED) != 0;
  else captured = 0;
  if (captured && ppu_capture_accepts()) ppu_capture_append(addr, line, value);
}

void ppu_capture_reset(void) {
  g_ppu_capture.enabled = 0;
  g_ppu_capture.completed = 0;
  g_ppu_capture.replaying = 0;
  g_ppu_capture.replay = nullptr;
  g_ppu_capture.hdmaen_pending = 0;
}

// ============================================================================
// [SECTION] replay
// ============================================================================

static inline void ppu_replay_apply(Ppu *ppu, const PpuCapturedWrite *w) {
  u8 saved = g_ppu_write_source;
  g_ppu_write_source = 3;
  ppu_write(ppu, (u8)w->addr, w->value);
  g_ppu_write_source = saved;
}

void ppu_replay_begin(Ppu *ppu) {
  PpuCapture *c = &g_ppu_capture;
  if (!c->enabled || !ppu) return;
  c->replay = c->completed ? &c->buf[c->current ^ 1] : &c->buf[c->current];
  c->saved_oam_addr = ppu->oam_addr;
  c->saved_oam_high = ppu->oam_high;
  c->saved_oam_second = ppu->oam_second;
  c->saved_oam_latch = ppu->oam_latch;
  memcpy(c->saved_regs, &ppu->inidisp, sizeof c->saved_regs);
  c->saved_scroll_latch = ppu->scroll_latch;
  c->saved_hofs_latch = ppu->hofs_latch;
  c->saved_m7_latch = ppu->m7_latch;
  memcpy(&ppu->inidisp, c->replay->regs, sizeof c->replay->regs);
  ppu->scroll_latch = c->replay->scroll_latch;
  ppu->hofs_latch = c->replay->hofs_latch;
  ppu->m7_latch = c->replay->m7_latch;
  c->replaying = 1;
  c->replay_pos = 0;
  c->hdmaen_pending = 0;
}

void ppu_replay_to_line(Ppu *ppu, int line) {
  PpuCapture *c = &g_ppu_capture;
  if (!c->enabled || !c->replay || line < 0 || !ppu) return;
  u16 key = ppu_capture_line_key(line);
  const PpuCaptureBuffer *b = c->replay;
  while (c->replay_pos < b->count && b->writes[c->replay_pos].line_key <= key) {
    const PpuCapturedWrite *w = &b->writes[c->replay_pos++];
    if (w->addr == 0x420C) {
      c->hdmaen_pending = 1;
      c->hdmaen_pending_value = w->value;
    } else {
      ppu_replay_apply(ppu, w);
    }
  }
}

int ppu_replay_take_hdmaen(u8 *out) {
  if (!g_ppu_capture.hdmaen_pending) return 0;
  if (out) *out = g_ppu_capture.hdmaen_pending_value;
  g_ppu_capture.hdmaen_pending = 0;
  return 1;
}

// The live registers are what every write so far made them, and they held exactly that
// when the render began: put them back as they were. Rebuilding them from the capture
// would lose the writes a full buffer could not hold, which were applied live.
void ppu_replay_end(Ppu *ppu) {
  PpuCapture *c = &g_ppu_capture;
  if (!c->enabled || !c->replaying || !ppu) return;
  c->replaying = 0;
  if (c->replay) c->replay_pos = c->replay->count;
  memcpy(&ppu->inidisp, c->saved_regs, sizeof c->saved_regs);
  ppu->scroll_latch = c->saved_scroll_latch;
  ppu->hofs_latch = c->saved_hofs_latch;
  ppu->m7_latch = c->saved_m7_latch;
  ppu->oam_addr = c->saved_oam_addr;
  ppu->oam_high = c->saved_oam_high ? 1 : 0;
  ppu->oam_second = c->saved_oam_second ? 1 : 0;
  ppu->oam_latch = c->saved_oam_latch;
}

// ============================================================================
// [SECTION] write log
// ============================================================================

void ppu_wlog_append(u16 addr, u8 value) { ppu_wlog_put(addr, value); }

u32 ppu_wlog_query(u32 frame, PpuWriteLogEntry *items, u32 capacity, int *evicted) {
  u32 total = g_ppu_wlog_count;
  u32 n = total < PPU_WLOG_SIZE ? total : PPU_WLOG_SIZE;
  u32 first = total < PPU_WLOG_SIZE ? 0 : total % PPU_WLOG_SIZE;
  u32 prev = frame - 1;
  if (evicted) {
    *evicted = 0;
    if (total >= PPU_WLOG_SIZE) {
      const PpuWriteLogEntry *o = &g_ppu_wlog[first];
      if (o->frame >= frame || (o->frame == prev && o->line > 224)) *evicted = 1;
    }
  }
  u32 out = 0;
  for (u32 k = 0; k < n && out < capacity; k++) {
    const PpuWriteLogEntry *e = &g_ppu_wlog[(first + k) % PPU_WLOG_SIZE];
    if (e->frame == prev && e->line > 224) {
      if (items) {
        items[out] = *e;
        items[out].frame = frame;
        items[out].line = -1;
      }
      out++;
    } else if (e->frame == frame && e->line <= 224) {
      if (items) items[out] = *e;
      out++;
    }
  }
  return out;
}
