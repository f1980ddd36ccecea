// Per-pixel renderer: every output pixel walks the layers of the BG mode from front to
// back, takes the first opaque one, then goes through the colour window, colour math and
// brightness. It serves modes 4-7 (mode 7 with EXTBG and direct colour), hi-res modes 5
// and 6, interlace, and any line the render flags keep off the whole-line path. What does
// not change within a line (layer order, enables, window masks, mode-7 start) is worked
// out once per line in PpuPixelLine.
//
// [SECTION] tables
// [SECTION] samples
// [SECTION] line setup
// [SECTION] pixels and the line
#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"

#include <cstring>

// ============================================================================
// [SECTION] tables
// ============================================================================

// Layer orders, front to back: entry = layer (0-3 BG, 4 OBJ) << 2 | priority.
#define E(l, p) (u8)((l) << 2 | (p))
static const u8 kOrder[10][12] = {
    {E(4, 3), E(0, 1), E(1, 1), E(4, 2), E(0, 0), E(1, 0), E(4, 1), E(2, 1), E(3, 1), E(4, 0), E(2, 0), E(3, 0)},
    {E(4, 3), E(0, 1), E(1, 1), E(4, 2), E(0, 0), E(1, 0), E(4, 1), E(2, 1), E(4, 0), E(2, 0)},
    {E(4, 3), E(0, 1), E(4, 2), E(1, 1), E(4, 1), E(0, 0), E(4, 0), E(1, 0)},
    {E(4, 3), E(0, 1), E(4, 2), E(1, 1), E(4, 1), E(0, 0), E(4, 0), E(1, 0)},
    {E(4, 3), E(0, 1), E(4, 2), E(1, 1), E(4, 1), E(0, 0), E(4, 0), E(1, 0)},
    {E(4, 3), E(0, 1), E(4, 2), E(1, 1), E(4, 1), E(0, 0), E(4, 0), E(1, 0)},
    {E(4, 3), E(0, 1), E(4, 2), E(4, 1), E(0, 0), E(4, 0)},
    {E(4, 3), E(4, 2), E(4, 1), E(0, 0), E(4, 0)},
    {E(2, 1), E(4, 3), E(0, 1), E(1, 1), E(4, 2), E(0, 0), E(1, 0), E(4, 1), E(4, 0), E(2, 0)},
    {E(4, 3), E(4, 2), E(1, 1), E(4, 1), E(0, 0), E(4, 0), E(1, 0)},
};
#undef E
static const u8 kOrderLen[10] = {12, 10, 8, 8, 8, 8, 6, 5, 10, 7};

// Bit depth of BG1-BG4 per order (0 no layer; 7 the EXTBG BG2, mode-7 pixels without bit 7).
static const u8 kDepth[10][4] = {{2, 2, 2, 2}, {4, 4, 2, 0}, {4, 4, 0, 0}, {8, 4, 0, 0}, {8, 2, 0, 0},
                                 {4, 2, 0, 0}, {4, 0, 0, 0}, {8, 0, 0, 0}, {4, 4, 2, 0}, {8, 7, 0, 0}};

static inline int ppu_order_index(const Ppu *ppu) {
  int mode = ppu->bgmode & 7;
  if (mode == 1 && (ppu->bgmode & 8)) return 8;
  if (mode == 7 && (ppu->setini & 0x40)) return 9;
  return mode;
}

static inline i32 ppu_sext13(i32 v) { return (i32)((u32)v << 19) >> 19; }

i32 ppu_m7_clip(i32 n) { return (n & 0x2000) ? (n | ~1023) : (n & 1023); }

// ============================================================================
// [SECTION] samples
// ============================================================================

static inline const u16 *ppu_vram(const Ppu *ppu) { return ppu->vram_override ? ppu->vram_override : ppu->vram; }

// Colour value of BG layer at plane position (x, y) when its tile has priority prio; 0 when
// transparent or of the other priority. Every VRAM index is masked to the 32K words.
static inline u32 ppu_bg_sample(const Ppu *ppu, const u16 *vram, u32 x, u32 y, int layer, int prio, int bpp,
                                int mode) {
  u8 sc = ppu->bgsc[layer];
  int big = (ppu->bgmode >> (4 + layer)) & 1;
  int tw = (big || mode == 5 || mode == 6) ? 4 : 3;
  int th = big ? 4 : 3;
  x &= (sc & 1) ? (64u << tw) - 1 : (32u << tw) - 1;
  u32 col = x >> tw, row = y >> th;
  u32 a = ((u32)(sc >> 2) << 10) + ((row & 31) << 5) + (col & 31);
  if (col & 32) a += 1024;
  if ((row & 32) && (sc & 2)) a += (sc & 1) ? 2048 : 1024;
  u16 e = vram[a & 0x7FFF];
  if ((int)((e >> 13) & 1) != prio) return 0;
  u32 fx = x & ((1u << tw) - 1), fy = y & ((1u << th) - 1);
  if (e & 0x4000) fx = ((1u << tw) - 1) - fx;
  if (e & 0x8000) fy = ((1u << th) - 1) - fy;
  u32 tile = ((e & 0x3FF) + (fx >> 3) + ((fy >> 3) << 4)) & 0x3FF;
  u32 addr = ((u32)((ppu->bg_tile_adr >> (4 * layer)) & 15) << 12) + tile * (u32)(bpp * 4) + (fy & 7);
  int bit = 7 - (int)(fx & 7);
  u32 c = 0;
  for (int k = 0; k < bpp / 2; k++) {
    u16 w = vram[(addr + 8 * (u32)k) & 0x7FFF];
    c |= (u32)(((w >> bit) & 1) | (((w >> (8 + bit)) & 1) << 1)) << (2 * k);
  }
  if (!c) return 0;
  u32 pal = (e >> 10) & 7;
  if (bpp == 2) return c + ((pal + (mode == 0 ? 8u * (u32)layer : 0)) << 2);
  if (bpp == 4) return c + (pal << 4);
  return c + (pal << 8);
}

u32 ppu_bg_pixel(const Ppu *ppu, u32 x, u32 y, int layer, int priority) {
  int bpp = kDepth[ppu_order_index(ppu)][layer & 3];
  if (bpp == 0 || (ppu->bgmode & 7) == 7) return 0; /* mode 7 has its own sample */
  return ppu_bg_sample(ppu, ppu_vram(ppu), x, y, layer & 3, priority, bpp, ppu->bgmode & 7);
}

u16 ppu_opt_entry(const Ppu *ppu, int column, int row) {
  u8 sc = ppu->bgsc[2];
  int ts = (ppu->bgmode & 0x40) ? 4 : 3;
  u32 x = (u32)(ppu->hscroll[2] + 8 * column) & 0x3FF;
  u32 y = (u32)(ppu->vscroll[2] + 8 * row) & 0x3FF;
  x &= (sc & 1) ? (64u << ts) - 1 : (32u << ts) - 1;
  u32 col = x >> ts, r = y >> ts;
  u32 a = ((u32)(sc >> 2) << 10) + ((r & 31) << 5) + (col & 31);
  if (col & 32) a += 1024;
  if ((r & 32) && (sc & 2)) a += (sc & 1) ? 2048 : 1024;
  return ppu_vram(ppu)[a & 0x7FFF];
}

int ppu_window_test(const Ppu *ppu, int layer, int x) {
  int nib = (int)((ppu->windowsel >> (layer * 4)) & 15);
  if (!(nib & 0x0A) || x < 0 || x > 255) return 0;
  int w1 = ((x >= ppu->window[0] && x <= ppu->window[1]) ? 1 : 0) ^ (nib & 1);
  int w2 = ((x >= ppu->window[2] && x <= ppu->window[3]) ? 1 : 0) ^ ((nib >> 2) & 1);
  if ((nib & 0x0A) != 0x0A) return (nib & 2) ? w1 : w2;
  switch ((ppu->wbgobjlog >> (layer * 2)) & 3) {
  case 0: return w1 | w2;
  case 1: return w1 & w2;
  case 2: return w1 ^ w2;
  default: return !(w1 ^ w2);
  }
}

void ppu_m7_line_start(const Ppu *ppu, int y, i32 *start_x, i32 *start_y) {
  i32 a = ppu->m7matrix[0], b = ppu->m7matrix[1], c = ppu->m7matrix[2], d = ppu->m7matrix[3];
  i32 x0 = ppu_sext13(ppu->m7matrix[4]), y0 = ppu_sext13(ppu->m7matrix[5]);
  i32 h = ppu_m7_clip(ppu_sext13(ppu->m7matrix[6]) - x0);
  i32 v = ppu_m7_clip(ppu_sext13(ppu->m7matrix[7]) - y0);
  if (ppu->m7sel & 2) y = 255 - y;
  *start_x = ((a * h) & ~63) + ((b * y) & ~63) + ((b * v) & ~63) + (x0 * 256);
  *start_y = ((c * h) & ~63) + ((d * y) & ~63) + ((d * v) & ~63) + (y0 * 256);
}

// ============================================================================
// [SECTION] line setup
// ============================================================================

// What every pixel of one line shares.
struct PpuPixelLine {
  const u16 *vram;
  int line, mode, order;
  u8 entries[2][12]; /* the order's entries whose layer is on, per screen */
  u8 count[2];
  u8 windowed[2];    /* bit per layer 0-4: TMW / TSW */
  u8 mos_on;         /* bit per BG: mosaic enabled with a size above 0 */
  int mos_size;      /* size + 1 */
  int mos_y;         /* the line at the top of its mosaic block */
  u8 direct;         /* CGWSEL bit 0 */
  u8 hires, interlace, opt;
  u8 extras;         /* host-drawn sprites: OBJ colours may come from the direct-colour line */
  u8 m7sel;
  i32 m7a, m7c;
  // Mode 7: the place in the layer order (0 front, 255 absent) of OBJ by priority and of
  // BG1 and BG2 (EXTBG) by priority bit, per screen: the walk becomes a few comparisons.
  u8 m7rank_obj[2][4];
  u8 m7rank_bg[2][2][2];
  u8 hud[2];         /* bit per BG: its HUD spans below apply on the screen */
  PpuSpans hud_spans[4];
  i16 hud_shift[4][PPU_MAX_SPANS];
  u8 win[6][256];    /* 1 where the layer's windows mask the column; 5 = colour window */
  u8 m7row[PPU_LINE_WIDTH]; /* mode 7: the plane pixel sampled at each screen x (index x + 272) */
};

static void ppu_pixel_line_setup(const Ppu *ppu, PpuPixelLine *L, int line) {
  L->vram = ppu_vram(ppu);
  L->line = line;
  L->mode = ppu->bgmode & 7;
  L->order = ppu_order_index(ppu);
  for (int s = 0; s < 2; s++) {
    u8 on = (u8)(g_ppu_layer_mask & (s ? ppu->ts : ppu->tm));
    int n = 0;
    for (int i = 0; i < kOrderLen[L->order]; i++) {
      u8 e = kOrder[L->order][i];
      if ((on >> (e >> 2)) & 1) L->entries[s][n++] = e;
    }
    L->count[s] = (u8)n;
    L->windowed[s] = (u8)((s ? ppu->tsw : ppu->tmw) & 0x1F);
  }
  int size = (ppu->mosaic >> 4) & 15;
  L->mos_on = size ? (u8)(ppu->mosaic & 15) : 0;
  L->mos_size = size + 1;
  L->mos_y = line - ppu_pos_mod(line - ppu->mosaic_start_line, size + 1);
  L->direct = ppu->cgwsel & 1;
  L->extras = ppu->extra_sprites && ppu->extra_sprite_count;
  L->hires = L->mode == 5 || L->mode == 6;
  L->interlace = L->hires && (ppu->setini & 1);
  L->opt = L->mode == 2 || L->mode == 4 || L->mode == 6;
  // HUD bands: an unwindowed BG layer outside mode 7 takes the whole-line renderer's five
  // HUD spans, each column sampling its span's shifted x.
  L->hud[0] = L->hud[1] = 0;
  int hud_possible = L->mode != 7 && (ppu->ws_configured || (ppu->ws_policy & 0x80));
  for (int layer = 0; layer < 4 && hud_possible; layer++) {
    PpuSpans *hs = &L->hud_spans[layer];
    hs->pos[0] = (i16)-ppu->left_margin;
    hs->pos[1] = (i16)(256 + ppu->right_margin);
    hs->count = 1;
    hs->mask = 0;
    if (!ppu_ws_hud_bg_spans(ppu, hs, L->hud_shift[layer], layer, line)) continue;
    for (int sc = 0; sc < 2; sc++)
      if (!((L->windowed[sc] >> layer) & 1)) L->hud[sc] |= (u8)(1 << layer);
  }
  if (L->mode == 7) {
    memset(L->m7rank_obj, 255, sizeof L->m7rank_obj);
    memset(L->m7rank_bg, 255, sizeof L->m7rank_bg);
    for (int sc = 0; sc < 2; sc++)
      for (int i = 0; i < L->count[sc]; i++) {
        u8 e = L->entries[sc][i];
        int layer = e >> 2, prio = e & 3;
        if (layer == 4) L->m7rank_obj[sc][prio] = (u8)i;
        else if (layer < 2) L->m7rank_bg[sc][layer][prio & 1] = (u8)i;
      }
  }
  L->m7sel = ppu->m7sel;
  L->m7a = ppu->m7matrix[0];
  L->m7c = ppu->m7matrix[2];
  // Window masks as ppu_window_test gives them, built from the two window ranges at once.
  u8 need = (u8)(L->windowed[0] | L->windowed[1] | 0x20);
  u8 in1[256], in2[256];
  memset(in1, 0, sizeof in1);
  memset(in2, 0, sizeof in2);
  if (ppu->window[1] >= ppu->window[0]) memset(in1 + ppu->window[0], 1, (size_t)(ppu->window[1] - ppu->window[0] + 1));
  if (ppu->window[3] >= ppu->window[2]) memset(in2 + ppu->window[2], 1, (size_t)(ppu->window[3] - ppu->window[2] + 1));
  for (int layer = 0; layer < 6; layer++) {
    if (!((need >> layer) & 1)) continue;
    u8 *m = L->win[layer];
    int nib = (int)((ppu->windowsel >> (layer * 4)) & 15);
    u8 i1 = (u8)(nib & 1), i2 = (u8)((nib >> 2) & 1);
    if (!(nib & 0x0A)) {
      memset(m, 0, 256);
    } else if ((nib & 0x0A) != 0x0A) {
      const u8 *in = (nib & 2) ? in1 : in2;
      u8 inv = (nib & 2) ? i1 : i2;
      if (!inv) memcpy(m, in, 256);
      else
        for (int x = 0; x < 256; x++) m[x] = in[x] ^ 1;
    } else {
      int logic = (ppu->wbgobjlog >> (layer * 2)) & 3;
      for (int x = 0; x < 256; x++) {
        u8 a = in1[x] ^ i1, b = in2[x] ^ i2;
        m[x] = logic == 0 ? (a | b) : logic == 1 ? (a & b) : logic == 2 ? (a ^ b) : (u8)!(a ^ b);
      }
    }
  }
}

// The mode-7 start of the line into m7_start_x/y, with BG1's vertical mosaic, and the
// plane pixel of every drawn column (columns x0..x1-1; mosaic picks among them later).
static void ppu_m7_setup_line(Ppu *ppu, PpuPixelLine *L, int x0, int x1) {
  int y = (L->mos_on & 1) ? L->mos_y : L->line;
  ppu_m7_line_start(ppu, y, &ppu->m7_start_x, &ppu->m7_start_y);
  int hflip = L->m7sel & 1;
  i32 da = hflip ? -L->m7a : L->m7a, dc = hflip ? -L->m7c : L->m7c;
  int f0 = hflip ? 255 - x0 : x0;
  i32 px = ppu->m7_start_x + L->m7a * f0, py = ppu->m7_start_y + L->m7c * f0;
  u8 *row = L->m7row + PPU_LINE_ORIGIN;
  for (int x = x0; x < x1; x++, px += da, py += dc) row[x] = (u8)ppu_m7_sample(L->vram, px, py, L->m7sel);
}

// ============================================================================
// [SECTION] pixels and the line
// ============================================================================

static inline int ppu_line_win(const PpuPixelLine *L, int layer, int x) {
  return (unsigned)x < 256u ? L->win[layer][x] : 0;
}

// Value of BG entry (layer, prio) at screen column x on one screen; 0 = transparent.
static inline u32 ppu_line_bg(const Ppu *ppu, const PpuPixelLine *L, int x, int screen, int layer, int prio) {
  int mos = (L->mos_on >> layer) & 1;
  if ((L->hud[screen] >> layer) & 1) {
    const PpuSpans *hs = &L->hud_spans[layer];
    int i = 0;
    while (i < hs->count - 1 && x >= hs->pos[i + 1]) i++;
    if ((hs->mask >> i) & 1) return 0; /* a gap next to a threshold */
    x += L->hud_shift[layer][i];
  }
  int y = L->line;
  if (mos) {
    x -= ppu_pos_mod(x, L->mos_size);
    y = L->mos_y;
  }
  int X = x + ppu->hscroll[layer];
  if (L->hires) {
    X = (screen == 0 && !mos) ? 2 * X + 1 : 2 * X;
    if (L->interlace) y = (!mos && ppu->field == 0) ? 2 * y + 1 : 2 * y;
  }
  int Y = y + ppu->vscroll[layer];
  if (L->opt && layer < 2) {
    int hs = ppu->hscroll[layer];
    int k = L->mode == 6 ? (X - ((2 * hs) & 0xFFF0) - (X & 15)) >> 4 : (X - (hs & 0xFFF8)) >> 3;
    if (k > 0) {
      u16 valid = (u16)(0x2000 << layer);
      u16 eh = ppu_opt_entry(ppu, k - 1, 0);
      u16 ev = 0;
      if (L->mode == 4) {
        if (eh & 0x8000) {
          ev = eh;
          eh = 0;
        }
      } else {
        ev = ppu_opt_entry(ppu, k - 1, 1);
      }
      if (eh & valid) {
        if (L->mode == 6) X = (X & 15) + 2 * (k * 8 + (eh & 0x3F8));
        else X = k * 8 + (eh & 0x3F8) + (X & 7);
      }
      if (ev & valid) Y = y + ev;
    }
  }
  return ppu_bg_sample(ppu, L->vram, (u32)X & 1023, (u32)Y & 1023, layer, prio, kDepth[L->order][layer], L->mode);
}

// Mode 7's plane pixel of BG layer (0, or 1 for EXTBG) at screen column x: mosaic picks the
// block's first column, a block left of the drawn range starts at its first drawn column.
static inline u32 ppu_m7_pixel_at(const Ppu *ppu, const PpuPixelLine *L, int x, int layer) {
  if ((L->mos_on >> layer) & 1) x -= ppu_pos_mod(x, L->mos_size);
  if (x < -ppu->left_margin) x = -ppu->left_margin;
  return L->m7row[PPU_LINE_ORIGIN + x];
}

// The walk of ppu_pixel_layer for mode 7 (orders 7 and 9): each candidate (OBJ by its
// priority, BG1, BG2 by the pixel's bit 7) present and not masked by its window has a place
// in the order; the frontmost wins.
static inline int ppu_pixel_layer_m7(const Ppu *ppu, const PpuPixelLine *L, int x, int screen, u16 *colour) {
  u16 w = ppu->obj_line[PPU_LINE_ORIGIN + x];
  u8 windowed = L->windowed[screen];
  int best = 255, what = 5;
  u32 value = 0;
  u32 z = (u32)w >> 12;
  if ((z & 3) == 2) {
    int r = L->m7rank_obj[screen][z >> 2];
    if (r < best && !(((windowed >> 4) & 1) && ppu_line_win(L, 4, x))) {
      best = r;
      what = 4;
    }
  }
  int r1 = L->m7rank_bg[screen][0][0];
  if (r1 < best) {
    u32 p = ppu_m7_pixel_at(ppu, L, x, 0);
    if (p && !((windowed & 1) && ppu_line_win(L, 0, x))) {
      best = r1;
      what = 0;
      value = p;
    }
  }
  if (L->order == 9) {
    u32 p = ppu_m7_pixel_at(ppu, L, x, 1);
    int r2 = L->m7rank_bg[screen][1][p >> 7];
    if ((p & 0x7F) && r2 < best && !(((windowed >> 1) & 1) && ppu_line_win(L, 1, x))) {
      what = 1;
      value = p & 0x7F;
    }
  }
  if (what == 4) {
    *colour = L->extras ? ppu_pixel_color(ppu, w, x) : ppu->cgram[w & 0xFF];
    return (w & 0xFF) >= 192 ? 4 : 6;
  }
  if (what == 0 && L->direct) {
    // Direct colour of an 8-bit mode-7 pixel (no palette bits).
    *colour = (u16)(((value & 7) << 2) | (((value & 0x38) >> 1) << 5) | (((value & 0xC0) >> 3) << 10));
    return 0;
  }
  *colour = ppu->cgram[value];
  return what;
}

// Result layer at column x of one screen (0-3 BG, 4 OBJ palettes 4-7, 6 OBJ palettes 0-3,
// 5 backdrop) and its BGR555 colour.
static inline int ppu_pixel_layer(const Ppu *ppu, const PpuPixelLine *L, int x, int screen, u16 *colour) {
  if (L->mode == 7) return ppu_pixel_layer_m7(ppu, L, x, screen, colour);
  u16 w = ppu->obj_line[PPU_LINE_ORIGIN + x];
  int n = L->count[screen];
  u8 windowed = L->windowed[screen];
  for (int i = 0; i < n; i++) {
    u8 e = L->entries[screen][i];
    int layer = e >> 2, prio = e & 3;
    if (((windowed >> layer) & 1) && ppu_line_win(L, layer, x)) continue;
    if (layer == 4) {
      if ((w >> 12) != 4 * prio + 2) continue;
      *colour = L->extras ? ppu_pixel_color(ppu, w, x) : ppu->cgram[w & 0xFF];
      return (w & 0xFF) >= 192 ? 4 : 6;
    }
    u32 v = ppu_line_bg(ppu, L, x, screen, layer, prio);
    if (!v) continue;
    if (L->direct && kDepth[L->order][layer] == 8) {
      u32 r = ((v & 7) << 2) | ((v >> 7) & 2);
      u32 g = ((v & 0x38) >> 1) | ((v >> 8) & 2);
      u32 b = ((v & 0xC0) >> 3) | ((v >> 8) & 4);
      *colour = (u16)(r | (g << 5) | (b << 10));
    } else {
      *colour = ppu->cgram[v & 0xFF];
    }
    return layer;
  }
  *colour = ppu->cgram[0];
  return 5;
}

// One output pixel: main layer, colour window, colour math, brightness.
static inline u32 ppu_compose_pixel(const Ppu *ppu, const PpuPixelLine *L, int x) {
  u16 c;
  int layer = ppu_pixel_layer(ppu, L, x, 0, &c);
  int inside = ppu_line_win(L, 5, x);
  u8 cgwsel = ppu->cgwsel, cgadsub = ppu->cgadsub;
  int clip_v = (cgwsel >> 6) & 3, math_v = (cgwsel >> 4) & 3;
  int show = clip_v == 0 ? 1 : clip_v == 1 ? inside : clip_v == 2 ? !inside : 0;
  int r = show ? c & 31 : 0, g = show ? (c >> 5) & 31 : 0, b = show ? (c >> 10) & 31 : 0;
  int math = layer <= 5 && ((cgadsub >> layer) & 1) &&
             (math_v == 0 ? 1 : math_v == 1 ? inside : math_v == 2 ? !inside : 0);
  if (math) {
    u16 a = ppu->fixed_color;
    // Where the main colour is clipped to black the result is not halved, as on the
    // console and in the whole-line renderer.
    int half = ((cgadsub >> 6) & 1) && show;
    if (cgwsel & 2) {
      u16 sc;
      if (ppu_pixel_layer(ppu, L, x, 1, &sc) == 5) half = 0;
      else a = sc;
    }
    int ar = a & 31, ag = (a >> 5) & 31, ab = (a >> 10) & 31;
    if (cgadsub & 0x80) {
      r -= ar;
      g -= ag;
      b -= ab;
    } else {
      r += ar;
      g += ag;
      b += ab;
    }
    if (half) {
      r >>= 1;
      g >>= 1;
      b >>= 1;
    }
    r = r < 0 ? 0 : r > 31 ? 31 : r;
    g = g < 0 ? 0 : g > 31 ? 31 : g;
    b = b < 0 ? 0 : b > 31 ? 31 : b;
  }
  const u8 *ct = ppu->color_table;
  return ((u32)ct[r] << 16) | ((u32)ct[g] << 8) | ct[b];
}

void ppu_draw_line_pixels(Ppu *ppu, int line) {
  if (!ppu->fb) return;
  int mm = ppu->max_margin;
  u32 *row = (u32 *)((u8 *)ppu->fb + (size_t)(line - 1) * (size_t)ppu->fb_pitch);
  if (ppu->inidisp & 0x80) {
    memset(row, 0, (size_t)(2 * mm + 256) * 4);
    return;
  }
  PpuPixelLine L;
  ppu_pixel_line_setup(ppu, &L, line);
  int x0 = -ppu->left_margin, x1 = 256 + ppu->right_margin;
  if (L.hires) {
    x0 = 0;
    x1 = 256;
  }
  if (L.mode == 7) ppu_m7_setup_line(ppu, &L, x0, x1);
  row += mm; /* at screen x 0 */
  for (int x = -mm; x < x0; x++) row[x] = 0;
  for (int x = x1; x < 256 + mm; x++) row[x] = 0;
  for (int x = x0; x < x1; x++) row[x] = ppu_compose_pixel(ppu, &L, x);
}
