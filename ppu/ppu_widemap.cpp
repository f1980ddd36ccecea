// Wide tilemap of BG1 and BG2: a world map that remembers every tilemap word written while
// a record is enabled, placed by the layer's scroll, and hands the remembered entries to the
// whole-line renderers for tiles outside the screen; where nothing was remembered, a row
// whose entries repeat with a short period is continued. Both records are zero at start-up
// and nothing in this build enables them: a disabled record costs one test per VRAM write
// and per fetch.
#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"

#include "core/snes.h"

PpuWideMaps g_ppu_widemap; /* owner: ppu/ppu_widemap.cpp */

static inline int ppu_wm_shift(const PpuWideMap *m) { return m->tile_shift ? m->tile_shift : 3; }

// A world cell inside the map: column 0-4095, row 0-511 (negative positions are outside).
static inline int ppu_wm_inside(i32 col, i32 row) {
  return col >= 0 && col < PPU_WIDEMAP_COLS && row >= 0 && row < PPU_WIDEMAP_ROWS;
}

static inline u32 ppu_wm_cell(i32 col, i32 row) { return (u32)row * PPU_WIDEMAP_COLS + (u32)col; }

static void ppu_wm_store(PpuWideMap *m, u32 d, u16 word) {
  int s = ppu_wm_shift(m);
  i32 col;
  if (m->wide64) {
    i32 screen = m->origin_x >> (s + 5);
    if ((screen & 1) != (i32)((d >> 10) & 1)) screen += m->direction < 0 ? -1 : 1;
    col = screen * 32 + (i32)(d & 31);
  } else {
    i32 f = ((i32)(d & 31) - (m->scroll_x >> s)) & 31;
    col = (m->origin_x >> s) + f;
    if (m->direction < 0 && f > 23) {
      col -= 32;
      if (col < 0) col = 0;
    }
  }
  i32 r0 = m->origin_y >> s;
  i32 row = r0 + ((((i32)(d >> 5) & 255) - r0) & 31);
  if (!ppu_wm_inside(col, row)) return;
  u32 c = ppu_wm_cell(col, row);
  m->world[c] = word;
  m->written[c >> 3] |= (u8)(1 << (c & 7));
  if (m->cleared) m->cleared[c >> 3] &= (u8)~(1 << (c & 7));
  if (m->stamping && m->stamps) m->stamps[c] = (u8)g_frame_counter;
}

void ppu_widemap_vram_write(u32 index, u16 word) {
  if (!(g_ppu_widemap.rec[0].enabled | g_ppu_widemap.rec[1].enabled)) return;
  for (int k = 0; k < 2; k++) {
    PpuWideMap *m = &g_ppu_widemap.rec[k];
    if (!m->enabled) continue;
    u32 d = (index - m->tilemap_base) & 0x7FFF; /* VRAM words wrap at 32K */
    if (d >= (m->wide64 ? 2048u : 1024u)) continue;
    m->rows[(d >> 5) & 31].valid = 0; /* the row's period is found again */
    if (m->world && m->written) ppu_wm_store(m, d, word);
  }
}

int ppu_widemap_enabled(int layer) {
  if (layer < 0 || layer > 1) return 0;
  const PpuWideMap *m = &g_ppu_widemap.rec[layer];
  return m->enabled && ((m->world && m->written) || (m->repeat_detect && m->vram));
}

// VRAM word of column col (0-63, wrapped) in the tilemap row holding d.
static inline u32 ppu_wm_row_addr(const PpuWideMap *m, u32 d, u32 col) {
  col &= m->wide64 ? 63 : 31;
  u32 a = m->tilemap_base + (d & 0x800) + (d & 0x3E0) + (col & 31) + ((col & 32) ? 1024 : 0);
  return a & 0x7FFF;
}

// Period (4, 8 or 16; 0 none) of the row holding d from column g on, over up to 32 columns.
static int ppu_wm_period(PpuWideMap *m, u32 d, u32 g) {
  PpuWideMapRowCache *rc = &m->rows[(d >> 5) & 31];
  if (rc->valid && rc->scroll_col == g) return rc->period;
  static const int kPeriods[3] = {4, 8, 16};
  int found = 0;
  for (int k = 0; k < 3 && !found; k++) {
    int u = kPeriods[k], same = 1;
    for (int i = 0; i < 32 - u && same; i++)
      same = m->vram[ppu_wm_row_addr(m, d, g + (u32)i)] == m->vram[ppu_wm_row_addr(m, d, g + (u32)(i + u))];
    if (same) found = u;
  }
  rc->valid = 1;
  rc->scroll_col = (u8)g;
  rc->period = (u8)found;
  return found;
}

u16 ppu_widemap_fetch_entry(int layer, int x, int y, int scroll_x, u32 index, u16 entry) {
  if (layer < 0 || layer > 1) return entry;
  PpuWideMap *m = &g_ppu_widemap.rec[layer];
  if (!m->enabled) return entry;
  int s = ppu_wm_shift(m);
  int size = 1 << s;
  if (x >= 0 && x + size <= 256) return entry;
  PpuWideMapCounters *cnt = &g_ppu_widemap.count[layer][x < 0 ? 0 : 1];
  if (m->world && m->written) {
    i32 wx = x + m->origin_x;
    i32 v = m->scroll_y_origin ? (m->scroll_y & (size - 1)) : m->origin_y;
    i32 row = (v + ((y - m->scroll_y) & 1023)) >> s;
    if (wx >= 0) {
      i32 col = wx >> s;
      if (ppu_wm_inside(col, row)) {
        u32 c = ppu_wm_cell(col, row);
        if ((m->written[c >> 3] >> (c & 7)) & 1) {
          cnt->world_hits++;
          return m->world[c];
        }
      }
    }
  }
  u32 d = (index - m->tilemap_base) & 0x7FFF; /* VRAM words wrap at 32K */
  if (m->repeat_detect && m->vram && d < (m->wide64 ? 2048u : 1024u)) {
    u32 g = ((u32)scroll_x >> s) & 63;
    u32 want = ((u32)(x + scroll_x) >> s) & 63;
    u32 dist = (want - g) & 63;
    if (dist >= 32) {
      int u = ppu_wm_period(m, d, g);
      if (u) {
        cnt->repeat_hits++;
        return m->vram[ppu_wm_row_addr(m, d, g + dist % (u32)u)];
      }
    }
  }
  if (m->fallback) {
    cnt->fallbacks++;
    return (u16)(m->fallback - 1);
  }
  cnt->misses++;
  return entry;
}

i32 ppu_widemap_origin_x(int layer) { return layer >= 0 && layer < 2 ? g_ppu_widemap.rec[layer].origin_x : 0; }

i32 ppu_widemap_origin_y(int layer) {
  if (layer < 0 || layer > 1) return 0;
  const PpuWideMap *m = &g_ppu_widemap.rec[layer];
  return m->scroll_y_origin ? m->scroll_y : m->origin_y;
}

i32 ppu_widemap_scroll_y(int layer) { return layer >= 0 && layer < 2 ? g_ppu_widemap.rec[layer].scroll_y : 0; }
