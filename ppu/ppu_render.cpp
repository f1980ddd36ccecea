// Whole-line renderer: each line is drawn layer by layer, span by span, into 16-bit line
// buffers of tagged pixel words (z, layer id, CGRAM index), so that priority resolution is
// one unsigned comparison a pixel; then the colour window, colour math and the brightness
// table turn the main and sub lines into one row of the frame buffer.
//
// [SECTION] tables
// [SECTION] line entry and frame preparation
// [SECTION] window spans
// [SECTION] BG layers
// [SECTION] OBJ evaluation and merge
// [SECTION] line frame and output stage
#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"

#include "core/snes.h"

#include <cstring>
#include <emmintrin.h>

// ============================================================================
// [SECTION] tables
// ============================================================================

void ppu_build_color_table(Ppu *ppu, int b) {
  for (int i = 0; i < 32; i++) ppu->color_table[i] = (u8)(b * ((i << 3) | (i >> 2)) / 15);
  for (int i = 32; i < 63; i++) ppu->color_table[i] = ppu->color_table[31];
  for (int s = 0; s < 64; s++) ppu->color_table[63 + s] = ppu->color_table[s >> 1];
}

void ppu_build_mosaic_map(Ppu *ppu, int size_plus_one) {
  if (size_plus_one < 1) size_plus_one = 1;
  for (int i = 0; i < 256; i++) ppu->mosaic_map[i] = (u8)(i - i % size_plus_one);
}

// ============================================================================
// [SECTION] line entry and frame preparation
// ============================================================================

// The line-buffer entries lo..hi-1 that a backdrop fill covers: screen x -max_margin to
// 255 + max_margin, widened to multiples of 4 entries.
static inline void ppu_backdrop_range(const Ppu *ppu, int *lo, int *hi) {
  int mm = ppu->max_margin > PPU_MAX_MARGIN ? PPU_MAX_MARGIN : ppu->max_margin;
  *lo = (PPU_LINE_ORIGIN - mm) & ~3;
  *hi = (PPU_LINE_ORIGIN + 256 + mm + 3) & ~3;
  if (*hi > PPU_LINE_WIDTH) *hi = PPU_LINE_WIDTH; /* never past the 800-entry buffer */
}

void ppu_line_fill_backdrop(Ppu *ppu, u16 *buf) {
  int lo, hi;
  ppu_backdrop_range(ppu, &lo, &hi);
  const __m128i eight = _mm_set1_epi16((short)PPU_BACKDROP_WORD);
  int i = lo;
  for (; i + 32 <= hi; i += 32) { /* four stores a step: the loop's own count is the cost here */
    _mm_storeu_si128((__m128i *)&buf[i], eight);
    _mm_storeu_si128((__m128i *)&buf[i + 8], eight);
    _mm_storeu_si128((__m128i *)&buf[i + 16], eight);
    _mm_storeu_si128((__m128i *)&buf[i + 24], eight);
  }
  for (; i + 8 <= hi; i += 8) _mm_storeu_si128((__m128i *)&buf[i], eight);
  if (i < hi) _mm_storel_epi64((__m128i *)&buf[i], eight); /* hi - lo is a multiple of 4 */
}

// The backdrop fill of a screen line whose OBJ copy (ppu_merge_obj_line, modes 0-3) will
// cover screen x -left_margin..255 + right_margin: only the filled words outside them.
static void ppu_line_fill_backdrop_edges(Ppu *ppu, u16 *buf) {
  int lo, hi;
  ppu_backdrop_range(ppu, &lo, &hi);
  for (int i = lo; i < PPU_LINE_ORIGIN - ppu->left_margin; i++) buf[i] = PPU_BACKDROP_WORD;
  for (int i = PPU_LINE_ORIGIN + 256 + ppu->right_margin; i < hi; i++) buf[i] = PPU_BACKDROP_WORD;
}

// The OBJ copy of ppu_draw_bg_layers will write the whole drawn area of the screen line:
// modes 0-3 (mode 7 merges OBJ after its BG), sprites were drawn, OBJ is on the screen
// without its window, and no side rule widens the copy.
static inline int ppu_obj_copy_covers(const Ppu *ppu, int screen) {
  u8 t = screen ? ppu->ts : ppu->tm, w = screen ? ppu->tsw : ppu->tmw;
  return ppu->obj_present && !(ppu->bgmode & 4) && ((g_ppu_layer_mask & t) >> 4 & 1) && !((w >> 4) & 1) &&
         !ppu->ws_configured && !(ppu->ws_policy & 0x80);
}

void ppu_run_line(Ppu *ppu, int line) {
  ppu_wlog_set_render_pos(line + 1, g_frame_counter);
  ppu_motion_track(ppu, line);
  if (line == 0) {
    int m = ((ppu->mosaic >> 4) & 15) + 1;
    if (m != ppu->mosaic_cache) {
      ppu->mosaic_cache = (u8)m;
      ppu_build_mosaic_map(ppu, m);
    }
    ppu->mosaic_start_line = 1;
    ppu_ws_frame_prepare(ppu);
    ppu->time_over = 0;
    ppu->range_over = 0;
    return; /* the field is the beam's (ppu_toggle_field): a frame keeps it whether drawn or not */
  }
  if (line < 1 || line > 224) return;
  if (ppu->max_margin > PPU_MAX_MARGIN) ppu->max_margin = PPU_MAX_MARGIN;
  if (ppu->left_margin > ppu->max_margin) ppu->left_margin = ppu->max_margin;
  if (ppu->right_margin > ppu->max_margin) ppu->right_margin = ppu->max_margin;
  ppu_check_render_target(ppu); /* margins may have grown since the target was set */
  if ((ppu->inidisp & 15) != ppu->brightness_cache) {
    ppu->brightness_cache = ppu->inidisp & 15;
    ppu_build_color_table(ppu, ppu->brightness_cache);
  }
  ppu_line_fill_backdrop(ppu, ppu->obj_line);
  if (ppu->export_ptr[4] && ppu->export_pitch[4]) memset(ppu->iso_line[4], 0, sizeof ppu->iso_line[4]);
  ppu->obj_present = !(ppu->inidisp & 0x80) && ppu_obj_eval_line(ppu, line - 1);
  if (!(ppu->render_flags & PPU_RENDER_WHOLE_LINE) || (ppu->bgmode & 4))
    ppu_draw_line_pixels(ppu, line);
  else
    ppu_draw_line(ppu, line);
  if (ppu->m7hd_target) ppu_draw_mode7_hd(ppu, line);
}

// ============================================================================
// [SECTION] window spans
// ============================================================================

static inline void ppu_span_insert(PpuSpans *s, int p) {
  if (p <= s->pos[0] || p >= s->pos[s->count]) return;
  int i = 1;
  while (i < s->count && s->pos[i] < p) i++;
  if (s->pos[i] == p) return;
  for (int k = s->count + 1; k > i; k--) s->pos[k] = s->pos[k - 1];
  s->pos[i] = (i16)p;
  s->count++;
}

static inline u8 ppu_span_inside(const PpuSpans *s, int l, int r) {
  u8 m = 0;
  for (int i = 0; i < s->count; i++)
    if (s->pos[i] >= l && s->pos[i] <= r) m |= (u8)(1 << i);
  return m;
}

void ppu_span_split(PpuSpans *s, i16 *offsets, int position) {
  if (s->count >= PPU_MAX_SPANS || position <= s->pos[0] || position >= s->pos[s->count]) return;
  int i = 1;
  while (i < s->count && s->pos[i] < position) i++;
  if (s->pos[i] == position) return;
  // Span i - 1 becomes two; both halves keep its hidden bit and its offset.
  for (int k = s->count + 1; k > i; k--) s->pos[k] = s->pos[k - 1];
  s->pos[i] = (i16)position;
  if (offsets) {
    for (int k = s->count; k > i; k--) offsets[k] = offsets[k - 1];
    offsets[i] = offsets[i - 1];
  }
  u8 low = (u8)(s->mask & ((1u << i) - 1));
  u8 high = (u8)((s->mask >> (i - 1)) << i);
  s->mask = (u8)(low | high);
  s->count++;
}

void ppu_window_spans(PpuSpans *s, const Ppu *ppu, int layer, int line, int L, int R) {
  int lm = layer < 4 ? ppu_ws_layer_margin(ppu, layer, line, L) : L;
  int rm = layer < 4 ? ppu_ws_layer_margin(ppu, layer, line, R) : R;
  s->pos[0] = (i16)-lm;
  s->pos[1] = (i16)(256 + rm);
  s->count = 1;
  s->mask = 0;
  int nib = (int)((ppu->windowsel >> (layer * 4)) & 15);
  int en1 = nib & 2, en2 = nib & 8;
  if (!en1 && !en2) return;
  int l1 = ppu->window[0], r1 = ppu->window[1], l2 = ppu->window[2], r2 = ppu->window[3];
  int logic = (ppu->wbgobjlog >> (layer * 2)) & 3;
  // The spans of the last line with the same window settings and margins, when the layer
  // has them (window registers rarely change from line to line).
  u64 key = ppu_window_key(ppu, layer, nib) | (u64)((L || R) ? 1 : 0) << 38 | (u64)(lm & 0x3FF) << 39 |
            (u64)(rm & 0x3FF) << 49;
  PpuWindowCache *wc = &((Ppu *)ppu)->win_cache[layer]; /* a cache, not PPU state */
  if (wc->key == key) {
    *s = wc->spans;
    return;
  }
  int ok1 = en1 && r1 >= l1, ok2 = en2 && r2 >= l2;
  if (L || R) {
    if (l1 == 0) l1 = -lm;
    if (r1 == 255) r1 = 255 + rm;
    if (l2 == 0) l2 = -lm;
    if (r2 == 255) r2 = 255 + rm;
  }
  if (ok1) {
    ppu_span_insert(s, l1);
    ppu_span_insert(s, r1 + 1);
  }
  if (ok2) {
    ppu_span_insert(s, l2);
    ppu_span_insert(s, r2 + 1);
  }
  u8 all = (u8)((1u << s->count) - 1);
  u8 m1 = ok1 ? ppu_span_inside(s, l1, r1) : 0;
  u8 m2 = ok2 ? ppu_span_inside(s, l2, r2) : 0;
  if (nib & 1) m1 = (u8)(~m1 & all);
  if (nib & 4) m2 = (u8)(~m2 & all);
  if (en1 && en2) {
    switch (logic) {
    case 0: s->mask = m1 | m2; break;
    case 1: s->mask = m1 & m2; break;
    case 2: s->mask = m1 ^ m2; break;
    default: s->mask = (u8)(~(m1 ^ m2) & all); break;
    }
  } else {
    s->mask = en1 ? m1 : m2;
  }
  wc->key = key;
  wc->spans = *s;
}

// The visible spans of a layer (0-4) on one screen: its window spans under TMW/TSW, else
// the whole drawn area, which the HUD bands of a BG layer may split into five spans, each
// with its BG x shift in off (one entry per span, null for OBJ); returns 1 when it did.
static inline __attribute__((always_inline)) int ppu_layer_spans(PpuSpans *s, i16 *off, const Ppu *ppu, int layer,
                                                                int line, int screen) {
  u8 wmask = screen ? ppu->tsw : ppu->tmw;
  if (wmask & (1 << layer)) {
    ppu_window_spans(s, ppu, layer, line, ppu->left_margin, ppu->right_margin);
    return 0;
  }
  int lm = layer < 4 ? ppu_ws_layer_margin(ppu, layer, line, ppu->left_margin) : ppu->left_margin;
  int rm = layer < 4 ? ppu_ws_layer_margin(ppu, layer, line, ppu->right_margin) : ppu->right_margin;
  s->pos[0] = (i16)-lm;
  s->pos[1] = (i16)(256 + rm);
  s->count = 1;
  s->mask = 0;
  if (!off || !(ppu->ws_configured || (layer == 2 && (ppu->ws_policy & 0x80)))) return 0;
  return ppu_ws_hud_bg_spans(ppu, s, off, layer, line);
}

// ============================================================================
// [SECTION] BG layers
// ============================================================================

// What a BG layer needs for one line.
struct PpuBgCtx {
  const u16 *vram;
  u16 *buf;       /* line buffer at screen x 0 */
  u32 map_base;   /* tilemap word address */
  u32 chr_base;   /* character base word address */
  u8 sc;          /* BGnSC */
  u8 big;         /* 16x16 tiles */
  u8 bpp;         /* 2, 4 or 8 */
  u16 hi, lo;     /* base words for tiles with and without the priority bit */
  i8 wide;        /* the layer, when its wide tilemap record is enabled; else -1 */
  i16 lo_x, hi_x; /* under the side-area callback: pixels drawn only from lo_x to hi_x - 1 */
  const __m128i *bases; /* the BG row's base words by entry bits 10-13 (ppu_bg_base_vectors) */
};

// Outside the screen the wide tilemap may replace the entry e of the tile starting at screen
// x tile_x (VRAM word a). For 16x16 tiles a replaced entry's row in the tile (*r, *sy) and
// half (*sx) at screen x x come from the world position the record places it at.
static inline __attribute__((always_inline)) u16 ppu_bg_wide_entry(const PpuBgCtx *c, u32 a, u16 e, int tile_x,
                                                                  int x, u32 y, u32 hs, int big, u32 *r, u32 *sy,
                                                                  u32 *sx) {
  int size = big ? 16 : 8;
  if (c->wide < 0 || (tile_x >= 0 && tile_x + size <= 256)) return e;
  e = ppu_widemap_fetch_entry(c->wide, tile_x, (int)y, (int)hs, a, e);
  if (big) {
    i32 wy = ppu_widemap_origin_y(c->wide) + (i32)((y - (u32)ppu_widemap_scroll_y(c->wide)) & 1023);
    *r = (u32)wy & 7;
    *sy = ((u32)wy >> 3) & 1;
    *sx = ((u32)(x + ppu_widemap_origin_x(c->wide)) >> 3) & 1;
  }
  return e;
}

static inline __attribute__((always_inline)) u32 ppu_map_addr(const PpuBgCtx *c, u32 X, u32 y) {
  int ts = c->big ? 4 : 3;
  u32 a = c->map_base + (((y >> ts) & 31) << 5) + ((X >> ts) & 31);
  if (((y >> (ts + 5)) & 1) && (c->sc & 2)) a += (c->sc & 1) ? 2048 : 1024;
  if (((X >> (ts + 5)) & 1) && (c->sc & 1)) a += 1024;
  return a & 0x7FFF;
}

// The 8 colour numbers of the 8-pixel tile column holding BG x X on BG y y, and the base
// word of its tile. Columns are aligned to X's multiples of 8 (also for 16x16 tiles).
static inline __attribute__((always_inline)) u64 ppu_bg_decode(const PpuBgCtx *c, u16 e, u32 X, u32 y, int bpp,
                                                               u16 *base) {
  int hflip = (e >> 14) & 1, vflip = (e >> 15) & 1;
  u32 tile = e & 0x3FF;
  u32 r = y & 7;
  if (c->big) {
    u32 sx = ((X >> 3) & 1) ^ (u32)hflip;
    u32 sy = ((y >> 3) & 1) ^ (u32)vflip;
    tile = (tile + sx + (sy << 4)) & 0x3FF;
  }
  if (vflip) r ^= 7;
  int shift = bpp == 2 ? 3 : bpp == 4 ? 4 : 5;
  u64 p = ppu_tile_row(c->vram, c->chr_base + (tile << shift) + r, bpp, hflip);
  u16 b = (e & 0x2000) ? c->hi : c->lo;
  u32 pal = (e >> 10) & 7;
  if (bpp == 2) b = (u16)(b + (pal << 2));
  else if (bpp == 4) b = (u16)(b + (pal << 4));
  *base = b;
  return p;
}

static inline __attribute__((always_inline)) u64 ppu_bg_fetch(const PpuBgCtx *c, u32 X, u32 y, int bpp,
                                                              u16 *base) {
  return ppu_bg_decode(c, c->vram[ppu_map_addr(c, X, y)], X, y, bpp, base);
}

// n pixels from screen x x of one tile column; p holds their colour numbers from byte 0.
// A pixel is stored where its colour is not 0 and the word already there is below base.
static inline __attribute__((always_inline)) void ppu_put8(u16 *buf, int x, int n, u64 p, u16 base) {
  if (n == 8) {
    // Eight pixels at once: the unsigned comparison is a signed one with the top bit flipped.
    const __m128i flip = _mm_set1_epi16((short)0x8000);
    __m128i col = _mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)p), _mm_setzero_si128());
    __m128i old = _mm_loadu_si128((const __m128i *)(buf + x));
    __m128i b = _mm_set1_epi16((short)base);
    __m128i below = _mm_cmplt_epi16(_mm_xor_si128(old, flip), _mm_xor_si128(b, flip));
    __m128i opaque = _mm_xor_si128(_mm_cmpeq_epi16(col, _mm_setzero_si128()), _mm_set1_epi16(-1));
    __m128i take = _mm_and_si128(below, opaque);
    __m128i nw = _mm_add_epi16(b, col);
    _mm_storeu_si128((__m128i *)(buf + x), _mm_or_si128(_mm_and_si128(take, nw), _mm_andnot_si128(take, old)));
    return;
  }
  for (int j = 0; j < n; j++) {
    u32 c = (u32)(p & 0xFF);
    p >>= 8;
    if (c && buf[x + j] < base) buf[x + j] = (u16)(base + c);
  }
}

// Tilemap word address of the row holding BG y y, left screen (tile size 1 << ts).
static inline __attribute__((always_inline)) u32 ppu_bg_map_row(const PpuBgCtx *c, u32 y, int ts) {
  u32 row_base = c->map_base + (((y >> ts) & 31) << 5);
  if (((y >> (ts + 5)) & 1) && (c->sc & 2)) row_base += (c->sc & 1) ? 2048 : 1024;
  return row_base;
}

// One span without mosaic of a layer whose wide tilemap record is enabled: one tilemap entry
// (outside the screen perhaps the record's) and bpp/2 tile words per 8 pixels; empty tile
// rows are skipped. bpp and big are constants at each call, so each variant is its own loop.
static inline __attribute__((always_inline)) void ppu_bg_span_wide(const PpuBgCtx *c, int x0, int x1, u32 hs,
                                                                    u32 y, int bpp, int big) {
  const int ts = big ? 4 : 3;
  const int shift = bpp == 2 ? 3 : bpp == 4 ? 4 : 5;
  const u32 row_base = ppu_bg_map_row(c, y, ts);
  const u32 right = (c->sc & 1) ? 1024 : 0;
  const u32 r0 = y & 7;
  const u32 sy0 = (y >> 3) & 1;
  const u16 *vram = c->vram;
  int x = x0;
  while (x < x1) {
    u32 X = (u32)(x + (int)hs) & 0x3FF;
    int px = (int)(X & 7);
    int n = 8 - px;
    if (n > x1 - x) n = x1 - x;
    u32 a = (row_base + ((X >> ts) & 31) + (((X >> (ts + 5)) & 1) ? right : 0)) & 0x7FFF;
    u16 e = vram[a];
    u32 r = r0, sy = sy0, sx = (X >> 3) & 1;
    e = ppu_bg_wide_entry(c, a, e, x - (int)(X & (big ? 15 : 7)), x, y, hs, big, &r, &sy, &sx);
    int hflip = (e >> 14) & 1;
    u32 tile = e & 0x3FF;
    if (e & 0x8000) r ^= 7;
    if (big) {
      u32 sxx = sx ^ (u32)hflip;
      u32 syy = sy ^ (u32)(e >> 15);
      tile = (tile + sxx + (syy << 4)) & 0x3FF;
    }
    u64 p = ppu_tile_row(vram, c->chr_base + (tile << shift) + r, bpp, hflip);
    if (p) {
      u16 base = (e & 0x2000) ? c->hi : c->lo;
      if (bpp == 2) base = (u16)(base + (((e >> 10) & 7) << 2));
      else if (bpp == 4) base = (u16)(base + (((e >> 10) & 7) << 4));
      ppu_put8(c->buf, x, n, p >> (px * 8), base);
    }
    x += n;
  }
}

// The unsigned maximum of eight words: (a - b, saturated at 0) + b.
static inline __attribute__((always_inline)) __m128i ppu_max_epu16(__m128i a, __m128i b) {
  return _mm_add_epi16(_mm_subs_epu16(a, b), b);
}

// src into a line buffer over screen x0..x1-1: the larger word wins. Words of two layers
// differ in their high byte (z and layer id) and a colour number never carries into it, so
// for a BG row this is the store of an opaque pixel over a word below its tile's base.
static inline void ppu_line_merge_max(u16 *dst, const u16 *src, int x0, int x1) {
  int x = x0;
  for (; x + 8 <= x1; x += 8) {
    __m128i a = _mm_loadu_si128((const __m128i *)(dst + x));
    __m128i b = _mm_loadu_si128((const __m128i *)(src + x));
    _mm_storeu_si128((__m128i *)(dst + x), ppu_max_epu16(a, b));
  }
  for (; x < x1; x++)
    if (src[x] > dst[x]) dst[x] = src[x];
}

// The BG row of one layer (row, at screen x 0) over screen x0..x1-1, widened to whole tile
// columns: per pixel the tile's base word + colour number, 0 where the colour number is 0;
// one tilemap entry and bpp/2 tile words per 8 pixels. Each column is merged into the line
// buffer out (at screen x 0) over x0..x1-1, as ppu_line_merge_max does, as it is decoded.
// bpp and big are constants at each call. Returns the screen x of the first column decoded.
static inline __attribute__((always_inline)) int ppu_bg_row_decode(const PpuBgCtx *c, u16 *row, u16 *out, int x0,
                                                                  int x1, u32 hs, u32 y, int bpp, int big) {
  const int ts = big ? 4 : 3;
  const int shift = bpp == 2 ? 3 : bpp == 4 ? 4 : 5;
  const u32 row_base = ppu_bg_map_row(c, y, ts);
  const u32 right = (c->sc & 1) ? 1024 : 0;
  // The map row's word address for the left and the right 32 tiles; both multiples of 32,
  // so a tile's word inside them needs no second wrap.
  const u32 rows[2] = {row_base & 0x7FFF, (row_base + right) & 0x7FFF};
  const u32 r0 = y & 7, r7 = r0 ^ 7;
  const u32 sy0 = (y >> 3) & 1;
  const u16 *vram = c->vram;
  const u32 chr = c->chr_base;
  const u16 hi = c->hi, lo = c->lo;
  const __m128i zero = _mm_setzero_si128();
  // Lanes lo..hi-1 of eight (0 <= lo < hi <= 8): the columns at a span's ends merge only
  // their pixels inside it (a masked-off word merges as 0, which never wins).
  static const u16 kLanes[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0};
  auto lanes = [](int lo, int hi) __attribute__((always_inline)) {
    return _mm_and_si128(_mm_loadu_si128((const __m128i *)&kLanes[8 - lo]),
                         _mm_loadu_si128((const __m128i *)&kLanes[16 - hi]));
  };
  auto column = [&](int x, int lane_lo, int lane_hi, bool masked) __attribute__((always_inline)) {
    u32 X = (u32)(x + (int)hs) & 0x3FF;
    u32 e = vram[rows[(X >> (ts + 5)) & 1] + ((X >> ts) & 31)];
    u32 hflip = (e >> 14) & 1;
    u32 tile = e & 0x3FF;
    u32 r = (e & 0x8000) ? r7 : r0;
    if (big) tile = (tile + (((X >> 3) & 1) ^ hflip) + (((sy0 ^ (e >> 15)) & 1) << 4)) & 0x3FF;
    u64 p = ppu_tile_row(vram, chr + (tile << shift) + r, bpp, (int)hflip);
    if (!p) { /* an empty tile row (common in games): zero words, which merge as nothing */
      _mm_storeu_si128((__m128i *)(row + x), zero);
      return;
    }
    u32 base = (e & 0x2000) ? hi : lo;
    if (bpp == 2) base += ((e >> 10) & 7) << 2;
    else if (bpp == 4) base += ((e >> 10) & 7) << 4;
    __m128i col = _mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)p), zero);
    __m128i clear = _mm_cmpeq_epi16(col, zero);
    __m128i w = _mm_andnot_si128(clear, _mm_add_epi16(col, _mm_set1_epi16((short)base)));
    _mm_storeu_si128((__m128i *)(row + x), w);
    if (masked) {
      if (x < -PPU_LINE_ORIGIN || x + 8 > PPU_LINE_WIDTH - PPU_LINE_ORIGIN) {
        // A column reaching past the line buffer's ends (the row has room, the line not).
        ppu_line_merge_max(out, row, x + lane_lo, x + lane_hi);
        return;
      }
      w = _mm_and_si128(w, lanes(lane_lo, lane_hi));
    }
    _mm_storeu_si128((__m128i *)(out + x), ppu_max_epu16(_mm_loadu_si128((const __m128i *)(out + x)), w));
  };
  // 8x8 tiles: count columns from screen x x, run by run of consecutive map entries (a run
  // ends where the map row's 32 entries of one screen half end), each merged into out.
  auto run_columns = [&](int x, int count) __attribute__((always_inline)) {
    const u32 chr_r[2] = {chr + r0, chr + r7};
    const u64 *t0 = kPpuExpand.t[0], *t1 = kPpuExpand.t[1];
    const __m128i *bases = c->bases;
    const u8 *vb = (const u8 *)vram;
    u32 X = (u32)(x + (int)hs) & 0x3FF;
    u32 col = (X >> 3) & 31, half = (X >> 8) & 1;
    while (count > 0) {
      int run = 32 - (int)col;
      if (run > count) run = count;
      const u16 *ep = vram + rows[half] + col;
      // out and the row addressed from one byte offset.
      u8 *ob = (u8 *)(out + x), *rb = (u8 *)(row + x);
      for (size_t k = 0, ke = (size_t)run * 16; k < ke; k += 16, ep++) {
        u16 *o = (u16 *)(ob + k), *rw = (u16 *)(rb + k);
        u32 e = *ep;
        const u64 *t = (e & 0x4000) ? t1 : t0;
        // Planes 2-3 (and 4-7) lie in the same tile, whose rows never cross the mask.
        const u8 *tp = vb + (size_t)((chr_r[e >> 15] + ((e & 0x3FF) << shift)) & 0x7FFF) * 2;
        u64 p = t[tp[0]] | (t[tp[1]] << 1);
        if (bpp >= 4) p |= (t[tp[16]] << 2) | (t[tp[17]] << 3);
        if (bpp == 8) p |= (t[tp[32]] << 4) | (t[tp[33]] << 5) | (t[tp[48]] << 6) | (t[tp[49]] << 7);
        if (!p) {
          _mm_storeu_si128((__m128i *)rw, zero);
          continue;
        }
        __m128i cn = _mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)p), zero);
        __m128i w = _mm_andnot_si128(_mm_cmpeq_epi16(cn, zero), _mm_add_epi16(cn, bases[(e >> 10) & 15]));
        _mm_storeu_si128((__m128i *)rw, w);
        _mm_storeu_si128((__m128i *)o, ppu_max_epu16(_mm_loadu_si128((const __m128i *)o), w));
      }
      x += run * 8;
      count -= run;
      col = 0;
      half ^= 1;
    }
  };
  int xs = x0 - (int)((u32)(x0 + (int)hs) & 7);
  int last = xs + ((x1 - xs - 1) & ~7); /* the last column */
  if (!big && xs >= -PPU_LINE_ORIGIN && last + 8 <= PPU_LINE_WIDTH - PPU_LINE_ORIGIN) {
    // Every column merged whole, then the end columns' pixels outside the span put back.
    __m128i first_old = _mm_loadu_si128((const __m128i *)(out + xs));
    __m128i last_old = _mm_loadu_si128((const __m128i *)(out + last));
    run_columns(xs, ((last - xs) >> 3) + 1);
    auto restore = [&](int x, __m128i old, __m128i keep) __attribute__((always_inline)) {
      __m128i now = _mm_loadu_si128((const __m128i *)(out + x));
      _mm_storeu_si128((__m128i *)(out + x), _mm_or_si128(_mm_and_si128(keep, now), _mm_andnot_si128(keep, old)));
    };
    if (last == xs) {
      restore(xs, first_old, lanes(x0 - xs, x1 - xs));
    } else {
      restore(xs, first_old, lanes(x0 - xs, 8));
      restore(last, last_old, lanes(0, x1 - last));
    }
    return xs;
  }
  if (last == xs) {
    column(xs, x0 - xs, x1 - xs, true);
    return xs;
  }
  column(xs, x0 - xs, 8, true);
  if (big)
    for (int x = xs + 8; x < last; x += 8) column(x, 0, 8, false);
  else
    run_columns(xs + 8, ((last - xs) >> 3) - 1);
  column(last, 0, x1 - last, true);
  return xs;
}

// The BG rows of 16x16 tiles and of 8bpp layers (mode 3), apart from the common ones.
static __attribute__((noinline)) int ppu_bg_row_decode_other(const PpuBgCtx *c, u16 *row, u16 *out, int x0, int x1,
                                                             u32 hs, u32 y) {
  if (c->bpp == 2) return ppu_bg_row_decode(c, row, out, x0, x1, hs, y, 2, 1);
  if (c->bpp == 4) return ppu_bg_row_decode(c, row, out, x0, x1, hs, y, 4, 1);
  return c->big ? ppu_bg_row_decode(c, row, out, x0, x1, hs, y, 8, 1) : ppu_bg_row_decode(c, row, out, x0, x1, hs, y, 8, 0);
}

// The layer's base words by tilemap entry bits 10-13 (priority, palette), eight lanes each,
// rebuilt when the layer's bit depth or base words change (a mode change).
static const __m128i *ppu_bg_base_vectors(Ppu *ppu, int n, int bpp, u16 hi, u16 lo) {
  u64 key = (u64)1 << 40 | (u64)bpp << 32 | (u64)hi << 16 | lo;
  if (ppu->bg_base_key[n] != key) {
    ppu->bg_base_key[n] = key;
    int pal_shift = bpp == 2 ? 2 : bpp == 4 ? 4 : 0;
    for (int k = 0; k < 16; k++) {
      u16 b = (u16)(((k & 8) ? hi : lo) + (bpp == 8 ? 0 : (k & 7) << pal_shift));
      for (int j = 0; j < 8; j++) ppu->bg_base_vec[n][k][j] = b;
    }
  }
  return (const __m128i *)ppu->bg_base_vec[n];
}

// One span with horizontal mosaic. 8x8 tiles: blocks aligned to screen column 0 (the first
// block reaching left to the span start), each cut at the span start; 16x16 tiles: each
// pixel samples column mosaic_map[x] with x clamped to the screen.
static void ppu_bg_span_mosaic(const Ppu *ppu, const PpuBgCtx *c, int x0, int x1, u32 hs, u32 y, int bpp) {
  int size = ((ppu->mosaic >> 4) & 15) + 1;
  int last = 0x7FFFFFFF;
  u32 col = 0;
  u16 base = 0;
  for (int x = x0; x < x1; x++) {
    int sx;
    if (c->big) {
      int cx = x < 0 ? 0 : x > 255 ? 255 : x;
      sx = ppu->mosaic_map[cx];
    } else {
      sx = x < size ? x0 : x - x % size;
      if (sx < x0) sx = x0;
    }
    if (sx != last) {
      last = sx;
      u32 X = (u32)(sx + (int)hs) & 0x3FF;
      u32 a = ppu_map_addr(c, X, y);
      u16 e = c->vram[a];
      if (c->wide >= 0) {
        // A replaced entry is decoded at the console's fine position: mosaic blocks sample one
        // pixel each, so the world's fine offset does not matter here.
        u32 r, syy, sxx;
        e = ppu_bg_wide_entry(c, a, e, sx - (int)(X & (c->big ? 15 : 7)), sx, y, hs, 0, &r, &syy, &sxx);
      }
      u64 p = ppu_bg_decode(c, e, X, y, bpp, &base);
      col = (u32)((p >> ((X & 7) * 8)) & 0xFF);
    }
    if (col && c->buf[x] < base) c->buf[x] = (u16)(base + col);
  }
}

static inline void ppu_bg_ctx(PpuBgCtx *c, const Ppu *ppu, int n, u16 *line_buf, int bpp, int big, u16 hi,
                              u16 lo) {
  c->vram = ppu->vram_override ? ppu->vram_override : ppu->vram;
  c->buf = line_buf + PPU_LINE_ORIGIN;
  c->sc = ppu->bgsc[n];
  c->map_base = (u32)(c->sc >> 2) << 10;
  c->chr_base = (u32)((ppu->bg_tile_adr >> (4 * n)) & 15) << 12;
  c->big = (u8)big;
  c->bpp = (u8)bpp;
  c->hi = hi;
  c->lo = lo;
  c->wide = -1;
  if (n < 2 && g_ppu_widemap.rec[n].enabled && (bpp == 4 || (big && bpp == 2)) && ppu_widemap_enabled(n))
    c->wide = (i8)n;
  c->lo_x = -PPU_LINE_ORIGIN;
  c->hi_x = PPU_LINE_WIDTH - PPU_LINE_ORIGIN;
  c->bases = nullptr;
  if (ppu->side_draw && bpp == 4) {
    // The side areas are the callback's: a layer with insets keeps inside them, BG1 without
    // insets inside the screen.
    const PpuWsLayerConfig *w = &ppu->ws.layer[n];
    if (w->inset_left || w->inset_right) {
      c->lo_x = w->inset_left;
      c->hi_x = (i16)(256 - w->inset_right);
    } else if (n == 0) {
      c->lo_x = 0;
      c->hi_x = 256;
    }
  }
}

static inline int ppu_layer_on(const Ppu *ppu, int n, int screen) {
  u8 t = screen ? ppu->ts : ppu->tm;
  return (g_ppu_layer_mask >> n) & (t >> n) & 1;
}

// One span of a layer without mosaic or wide tilemap through the layer's BG row: where the
// row does not hold the span yet from what it was decoded from, the span's columns are
// decoded and merged in one pass; else (the sub screen's span finds the main screen's
// columns) the row is merged.
static void ppu_bg_row_span(Ppu *ppu, const PpuBgCtx *c, int n, int x0, int x1, u32 hs, u32 y) {
  PpuBgRowKey *k = &ppu->bg_row_key[n];
  u16 *row = ppu->bg_row[n] + PPU_LINE_ORIGIN + 8;
  u32 place = y | (hs & 0x3FF) << 10 | (u32)c->sc << 20 | (c->chr_base >> 12) << 28;
  u64 format = (u64)c->hi | (u64)c->lo << 16 | (u64)c->bpp << 32 | (u64)c->big << 36;
  int same = k->place == place && k->format == format;
  if (!same || x0 < k->x0 || x1 > k->x1) {
    int xs;
    if (c->big || c->bpp == 8) xs = ppu_bg_row_decode_other(c, row, c->buf, x0, x1, hs, y);
    else if (c->bpp == 2) xs = ppu_bg_row_decode(c, row, c->buf, x0, x1, hs, y, 2, 0);
    else xs = ppu_bg_row_decode(c, row, c->buf, x0, x1, hs, y, 4, 0);
    int xe = xs + ((x1 - xs + 7) & ~7);
    if (same && k->x0 < k->x1 && xs <= k->x1 && k->x0 <= xe) {
      // Touching or overlapping what the row held: it now holds both.
      if (k->x0 < xs) xs = k->x0;
      if (k->x1 > xe) xe = k->x1;
    }
    k->place = place;
    k->format = format;
    k->x0 = (i16)xs;
    k->x1 = (i16)xe;
    return; /* the decode merged the span */
  }
  ppu_line_merge_max(c->buf, row, x0, x1);
}

// Forgets what the BG rows hold: VRAM or the registers may have changed since.
static inline void ppu_bg_rows_forget(Ppu *ppu) {
  for (int n = 0; n < 4; n++) ppu->bg_row_key[n].x1 = ppu->bg_row_key[n].x0;
}

// A BG layer of modes 0, 1 and 3: 8x8 or 16x16 tiles, optional mosaic.
static void ppu_draw_bg(Ppu *ppu, u16 *line_buf, int line, int screen, int n, int bpp, u16 hi, u16 lo,
                        int mosaic_ok) {
  if (!ppu_layer_on(ppu, n, screen)) return;
  PpuBgCtx c;
  int big = (ppu->bgmode >> (4 + n)) & 1;
  ppu_bg_ctx(&c, ppu, n, line_buf, bpp, big, hi, lo);
  int mosaic = mosaic_ok && (ppu->mosaic & 0xF0) && ((ppu->mosaic >> n) & 1);
  u32 y = ((u32)(mosaic ? ppu->mosaic_map[line & 255] : line) + ppu->vscroll[n]) & 0x3FF;
  PpuSpans s;
  i16 off[PPU_MAX_SPANS];
  int shifted = ppu_layer_spans(&s, off, ppu, n, line, screen);
  if (!mosaic && c.wide < 0) c.bases = ppu_bg_base_vectors(ppu, n, bpp, hi, lo);
  for (int i = 0; i < s.count; i++) {
    if (s.mask & (1 << i)) continue;
    int x0 = s.pos[i], x1 = s.pos[i + 1];
    if (x0 < c.lo_x) x0 = c.lo_x;
    if (x1 > c.hi_x) x1 = c.hi_x;
    if (x0 >= x1) continue;
    u32 hs = (u32)(ppu->hscroll[n] + (shifted ? off[i] : 0));
    if (mosaic) {
      ppu_bg_span_mosaic(ppu, &c, x0, x1, hs, y, bpp);
    } else if (c.wide >= 0) {
      // The wide tilemap's record is enabled for the layer (4bpp or 16x16 tiles only).
      if (bpp == 2) ppu_bg_span_wide(&c, x0, x1, hs, y, 2, 1);
      else if (big) ppu_bg_span_wide(&c, x0, x1, hs, y, 4, 1);
      else ppu_bg_span_wide(&c, x0, x1, hs, y, 4, 0);
    } else {
      ppu_bg_row_span(ppu, &c, n, x0, x1, hs, y);
    }
  }
}

// ---- Layer export (nothing sets an export target in this build) ----

// Isolation line of layer n into row line - 1 of its export buffer: 0 where nothing was
// drawn, else alpha 255 over the 8-bit colour. The buffer has its own side margin of
// (pitch / 4 - 256) / 2 pixels.
static void ppu_export_row(Ppu *ppu, int n, int line) {
  int w = (int)(ppu->export_pitch[n] / 4);
  int m = (w - 256) / 2;
  if (m < 0) m = 0;
  u32 *row = ppu->export_ptr[n] + (size_t)(line - 1) * (ppu->export_pitch[n] / 4) + m;
  const u16 *iso = ppu->iso_line[n] + PPU_LINE_ORIGIN;
  const u8 *ct = ppu->color_table;
  int x0 = -ppu->left_margin, x1 = 256 + ppu->right_margin;
  if (x0 < -m) x0 = -m;
  if (x1 > w - m) x1 = w - m;
  for (int x = x0; x < x1; x++) {
    u16 v = iso[x];
    if (!(v & 0xFF)) {
      row[x] = 0;
      continue;
    }
    u16 c = ppu->cgram[v & 0xFF];
    row[x] = 0xFF000000u | ((u32)ct[c & 31] << 16) | ((u32)ct[(c >> 5) & 31] << 8) | ct[(c >> 10) & 31];
  }
}

// Isolation line of layer n merged into a screen line by keeping the larger word, except
// inside an exclusive rectangle.
static void ppu_export_merge(Ppu *ppu, int n, u16 *dst_line) {
  const PpuLayerRect *r = &ppu->layer_rect[n];
  const u16 *iso = ppu->iso_line[n] + PPU_LINE_ORIGIN;
  u16 *dst = dst_line + PPU_LINE_ORIGIN;
  int excl = r->flags & 1;
  for (int x = -ppu->left_margin; x < 256 + ppu->right_margin; x++) {
    if (excl && x >= r->x0 && x < r->x1) continue;
    if (iso[x] > dst[x]) dst[x] = iso[x];
  }
}

// A BG layer under a widescreen edge rule or into its isolation line.
static void ppu_draw_bg_layer_apart(Ppu *ppu, u16 *dst, int line, int screen, int n, int bpp, u16 hi, u16 lo,
                                    int mosaic) {
  if (ppu->ws_configured && ppu_ws_edge_rule(ppu, n, line)) {
    // The layer alone into the scratch line, then its edge rule fills the destination.
    ppu_line_fill_backdrop(ppu, ppu->ws_scratch);
    ppu_draw_bg(ppu, ppu->ws_scratch, line, screen, n, bpp, hi, lo, mosaic);
    ppu_ws_edge_fill(ppu, n, line, dst, ppu->ws_scratch);
    return;
  }
  if (!ppu_export_on(ppu, n, line)) {
    ppu_draw_bg(ppu, dst, line, screen, n, bpp, hi, lo, mosaic);
    return;
  }
  memset(ppu->iso_line[n], 0, sizeof ppu->iso_line[n]);
  ppu_draw_bg(ppu, ppu->iso_line[n], line, screen, n, bpp, hi, lo, mosaic);
  if (screen == 0) ppu_export_row(ppu, n, line);
  ppu_export_merge(ppu, n, dst);
}

static inline void ppu_draw_bg_layer(Ppu *ppu, u16 *dst, int line, int screen, int n, int bpp, u16 hi, u16 lo,
                                     int mosaic) {
  if (ppu->ws_configured || ppu->export_ptr[n]) {
    ppu_draw_bg_layer_apart(ppu, dst, line, screen, n, bpp, hi, lo, mosaic);
    return;
  }
  if (ppu_layer_on(ppu, n, screen)) ppu_draw_bg(ppu, dst, line, screen, n, bpp, hi, lo, mosaic);
}

void ppu_draw_bg_2bpp_layer(Ppu *ppu, u16 *dst, int line, int screen, int n, u16 hi, u16 lo, int mosaic) {
  ppu_draw_bg_layer(ppu, dst, line, screen, n, 2, hi, lo, mosaic);
}

void ppu_draw_bg_4bpp_layer(Ppu *ppu, u16 *dst, int line, int screen, int n, u16 hi, u16 lo, int mosaic) {
  ppu_draw_bg_layer(ppu, dst, line, screen, n, 4, hi, lo, mosaic);
}

// Mode 2, BG1 or BG2: offset-per-tile. Every tile column after the first may take its
// horizontal and vertical scroll from two BG3 tilemap entries (valid bit 13 for BG1, 14
// for BG2).
static void ppu_draw_bg_opt(Ppu *ppu, u16 *line_buf, int line, int screen, int n, u16 hi, u16 lo) {
  if (!ppu_layer_on(ppu, n, screen)) return;
  PpuBgCtx c, c3;
  ppu_bg_ctx(&c, ppu, n, line_buf, 4, (ppu->bgmode >> (4 + n)) & 1, hi, lo);
  ppu_bg_ctx(&c3, ppu, 2, line_buf, 2, (ppu->bgmode >> 6) & 1, 0, 0);
  u16 valid = (u16)(0x2000 << n);
  u32 hs_reg = ppu->hscroll[n], vs_reg = ppu->vscroll[n];
  u32 hs3 = ppu->hscroll[2], vs3 = ppu->vscroll[2];
  int fine = (int)(hs_reg & 7);
  PpuSpans s;
  ppu_layer_spans(&s, nullptr, ppu, n, line, screen);
  for (int i = 0; i < s.count; i++) {
    if (s.mask & (1 << i)) continue;
    int x0 = s.pos[i], x1 = s.pos[i + 1];
    if (x0 < c.lo_x) x0 = c.lo_x;
    if (x1 > c.hi_x) x1 = c.hi_x;
    int x = x0;
    while (x < x1) {
      // Column start: screen x where the layer's BG x is a multiple of 8.
      int xc = x - (int)(((u32)(x + (int)hs_reg)) & 7);
      int end = xc + 8;
      if (end > x1) end = x1;
      u32 hs = hs_reg, vs = vs_reg;
      if (xc >= 8 - fine) {
        u32 bx = (hs3 + (u32)(xc - 1)) & 0x3FF;
        u16 eh = c3.vram[ppu_map_addr(&c3, bx, (vs3 - 1) & 0x3FF)];
        u16 ev = c3.vram[ppu_map_addr(&c3, bx, (vs3 + 7) & 0x3FF)];
        if (eh & valid) hs = (u32)((eh & 0x3F8) | (hs_reg & 7));
        if (ev & valid) vs = (u32)((ev & 0x3FF) + 1);
      }
      u32 y = ((u32)line + vs) & 0x3FF;
      u32 X = (u32)(x + (int)hs) & 0x3FF;
      int px = (int)(X & 7);
      u16 base;
      u64 p = ppu_bg_fetch(&c, X, y, 4, &base);
      if (p) ppu_put8(c.buf, x, end - x, p >> (px * 8), base);
      x = end;
    }
  }
}

// Mode-7 BG1 span by span: the plane position starts where the per-pixel sample has it
// (under horizontal flip at screen x 255 - x0) and steps by (A, C) a pixel, negated under
// the flip; horizontal mosaic samples each block at its first column. Opaque pixels are
// stored as base + pixel without comparison.
__attribute__((noinline, cold)) void ppu_draw_bg_mode7(Ppu *ppu, u16 *line_buf, int line, int screen, u16 base) {
  if (!ppu_layer_on(ppu, 0, screen)) return;
  const u16 *vram = ppu->vram_override ? ppu->vram_override : ppu->vram;
  int mosaic = (ppu->mosaic & 0xF0) && (ppu->mosaic & 1);
  int size = ((ppu->mosaic >> 4) & 15) + 1;
  i32 sx, sy;
  ppu_m7_line_start(ppu, mosaic ? ppu->mosaic_map[line & 255] : line, &sx, &sy);
  i32 a = ppu->m7matrix[0], c = ppu->m7matrix[2];
  int hflip = ppu->m7sel & 1;
  u8 m7sel = ppu->m7sel;
  u16 *buf = line_buf + PPU_LINE_ORIGIN;
  PpuSpans s;
  ppu_layer_spans(&s, nullptr, ppu, 0, line, screen);
  for (int i = 0; i < s.count; i++) {
    if (s.mask & (1 << i)) continue;
    int x0 = s.pos[i], x1 = s.pos[i + 1];
    i32 da = hflip ? -a : a, dc = hflip ? -c : c;
    int f0 = hflip ? 255 - x0 : x0;
    i32 px = sx + a * f0, py = sy + c * f0;
    u32 pixel = 0;
    for (int x = x0; x < x1; x++, px += da, py += dc) {
      if (!mosaic || x == x0 || ppu_pos_mod(x, size) == 0) pixel = ppu_m7_sample(vram, px, py, m7sel);
      if (pixel) buf[x] = (u16)(base + pixel);
    }
  }
}

// Layer-map capture (nothing sets the control byte in this build): with the control byte
// set to layer + 1, the colour index with palette bits (palette x 16 + colour number) of
// that layer at each screen column 0-255 of row line - 1 goes to the first map; BG1's
// palette bits go to the second map whenever the control byte is set. Mode 2 samples with
// the offset-per-tile column scrolls.
static void ppu_layer_map_capture(Ppu *ppu, int line) {
  int ctl = ppu->layer_map_control;
  if (ctl < 1 || ctl > 2 || line < 1 || line > 224) return;
  int opt = (ppu->bgmode & 7) == 2;
  u8 *map = ppu->layer_map + (size_t)(line - 1) * 256;
  u8 *pal_map = ppu->layer_pal_map + (size_t)(line - 1) * 256;
  for (int pass = 0; pass < 2; pass++) {
    int n = pass == 0 ? ctl - 1 : 0;
    PpuBgCtx c, c3;
    ppu_bg_ctx(&c, ppu, n, ppu->main_line, 4, (ppu->bgmode >> (4 + n)) & 1, 0, 0);
    ppu_bg_ctx(&c3, ppu, 2, ppu->main_line, 2, (ppu->bgmode >> 6) & 1, 0, 0);
    u32 hs_reg = ppu->hscroll[n], vs_reg = ppu->vscroll[n];
    u16 valid = (u16)(0x2000 << n);
    for (int x = 0; x < 256; x++) {
      u32 hs = hs_reg, vs = vs_reg;
      int xc = x - (int)(((u32)(x + (int)hs_reg)) & 7);
      if (opt && xc >= 8 - (int)(hs_reg & 7)) {
        u32 bx = (ppu->hscroll[2] + (u32)(xc - 1)) & 0x3FF;
        u16 eh = c3.vram[ppu_map_addr(&c3, bx, (ppu->vscroll[2] - 1) & 0x3FF)];
        u16 ev = c3.vram[ppu_map_addr(&c3, bx, (ppu->vscroll[2] + 7) & 0x3FF)];
        if (eh & valid) hs = (u32)((eh & 0x3F8) | (hs_reg & 7));
        if (ev & valid) vs = (u32)((ev & 0x3FF) + 1);
      }
      u32 y = ((u32)line + vs) & 0x3FF;
      u32 X = (u32)(x + (int)hs) & 0x3FF;
      u16 e = c.vram[ppu_map_addr(&c, X, y)];
      u16 base;
      u64 p = ppu_bg_fetch(&c, X, y, 4, &base);
      u32 colour = (u32)((p >> ((X & 7) * 8)) & 0xFF);
      u32 pal = (e >> 10) & 7;
      if (pass == 0) map[x] = (u8)((pal << 4) | colour);
      if (n == 0) pal_map[x] = (u8)pal;
    }
    if (ctl == 1) break; /* BG1 gave both maps */
  }
}

void ppu_draw_bg_layers(Ppu *ppu, int line, int screen) {
  u16 *dst = screen ? ppu->sub_line : ppu->main_line;
  int mode = ppu->bgmode & 7;
  if (screen == 0) ppu_bg_rows_forget(ppu); /* a new line: the sub screen follows */
  if (mode >= 4) {
    // Kept for callers that draw these modes line by line; ppu_run_line sends them to the
    // per-pixel renderer. BG1 (z 5) ends between OBJ priorities 1 and 0.
    ppu_draw_bg_mode7(ppu, dst, line, screen, 0x5000);
    if (ppu->obj_present) ppu_merge_obj_line(ppu, line, screen, 0);
    return;
  }
  if (ppu->obj_present) ppu_merge_obj_line(ppu, line, screen, 1);
  if (ppu->layer_map_control && screen == 0 && (mode == 1 || mode == 2)) ppu_layer_map_capture(ppu, line);
  switch (mode) {
  case 0:
    ppu_draw_bg_2bpp_layer(ppu, dst, line, screen, 0, 0xC000, 0x8000, 1);
    ppu_draw_bg_2bpp_layer(ppu, dst, line, screen, 1, 0xB120, 0x7120, 1);
    ppu_draw_bg_2bpp_layer(ppu, dst, line, screen, 2, 0x3240, 0x1240, 1);
    ppu_draw_bg_2bpp_layer(ppu, dst, line, screen, 3, 0x3160, 0x1160, 1);
    break;
  case 1:
    ppu_draw_bg_4bpp_layer(ppu, dst, line, screen, 0, 0xC000, 0x8000, 1);
    ppu_draw_bg_4bpp_layer(ppu, dst, line, screen, 1, 0xB100, 0x7100, 1);
    ppu_draw_bg_2bpp_layer(ppu, dst, line, screen, 2, (ppu->bgmode & 8) ? 0xF200 : 0x3200, 0x1200, 1);
    break;
  case 2:
    ppu_draw_bg_opt(ppu, dst, line, screen, 0, 0xC000, 0x8000);
    ppu_draw_bg_opt(ppu, dst, line, screen, 1, 0xB100, 0x7100);
    break;
  default: /* 3 */
    ppu_draw_bg(ppu, dst, line, screen, 0, 8, 0xC000, 0x8000, 0);
    ppu_draw_bg(ppu, dst, line, screen, 1, 4, 0xB100, 0x7100, 0);
    break;
  }
}

// ============================================================================
// [SECTION] OBJ evaluation and merge
// ============================================================================

static const u8 kObjSizes[8][2] = {{8, 16}, {8, 32}, {8, 64}, {16, 32}, {16, 64}, {32, 64}, {16, 32}, {16, 32}};

int ppu_obj_screen_x(const Ppu *ppu, int wi) {
  int i = (wi >> 1) & 127;
  int x = (((ppu->oam_hi[i >> 2] >> ((i & 3) * 2)) & 1) << 8) | (ppu->oam[wi & 255] & 0xFF);
  // The side-area OBJ mask keeps only its sprites in the right margin; the others wrap left.
  if (ppu->obj_side_mask_on && x >= 256 && !((ppu->obj_side_mask[i >> 3] >> (i & 7)) & 1)) return x - 512;
  return x < 256 + ppu->right_margin ? x : x - 512;
}

// Decodes Y, range height, size and screen X of every sprite when OAM or the registers
// they depend on differ from the last decode (OAM is compared, as any writer may change it).
static void ppu_obj_table_refresh(Ppu *ppu) {
  if (ppu->objc_valid && ppu->objc_obsel == ppu->obsel && ppu->objc_setini == ppu->setini &&
      ppu->objc_right_margin == ppu->right_margin && ppu->objc_side_mask_on == ppu->obj_side_mask_on &&
      memcmp(ppu->objc_side_mask, ppu->obj_side_mask, sizeof ppu->objc_side_mask) == 0 &&
      memcmp(ppu->objc_oam, ppu->oam, sizeof ppu->objc_oam) == 0 &&
      memcmp(ppu->objc_oam_hi, ppu->oam_hi, sizeof ppu->objc_oam_hi) == 0)
    return;
  memcpy(ppu->objc_oam, ppu->oam, sizeof ppu->objc_oam);
  memcpy(ppu->objc_oam_hi, ppu->oam_hi, sizeof ppu->objc_oam_hi);
  ppu->objc_obsel = ppu->obsel;
  ppu->objc_setini = ppu->setini;
  ppu->objc_right_margin = ppu->right_margin;
  ppu->objc_side_mask_on = ppu->obj_side_mask_on;
  memcpy(ppu->objc_side_mask, ppu->obj_side_mask, sizeof ppu->objc_side_mask);
  ppu->objc_valid = 1;
  const u8 *sz = kObjSizes[(ppu->obsel >> 5) & 7];
  u32 name_base = (u32)(ppu->obsel & 7) << 13;
  u32 name_sel = (u32)(((ppu->obsel >> 3) & 3) + 1) << 12;
  int obj_interlace = (ppu->setini >> 1) & 1;
  for (int i = 0; i < 128; i++) {
    int large = (ppu->oam_hi[i >> 2] >> ((i & 3) * 2 + 1)) & 1;
    int s = sz[large];
    ppu->objc_s[i] = (u8)s;
    ppu->objc_h[i] = (u8)(obj_interlace ? s >> 1 : s);
    ppu->objc_y[i] = (u8)(ppu->oam[i * 2] >> 8);
    ppu->objc_x[i] = (i16)ppu_obj_screen_x(ppu, i * 2);
    int attr = ppu->oam[i * 2 + 1] >> 8;
    int pal = (attr >> 1) & 7, prio = (attr >> 4) & 3;
    ppu->objc_word[i] = (u16)(0x2480 | (prio << 14) | (pal < 4 ? 0x200 : 0) | (pal << 4));
    ppu->objc_name[i] = (u16)((name_base + ((attr & 1) ? name_sel : 0)) & 0x7FFF); /* addresses wrap at 32K words */
  }
  memset(ppu->objc_lines, 0, sizeof ppu->objc_lines);
  for (int i = 0; i < 128; i++) {
    u64 bit = 1ull << (i & 63);
    for (int r = 0, y = ppu->objc_y[i]; r < ppu->objc_h[i]; r++) ppu->objc_lines[(y + r) & 255][i >> 6] |= bit;
  }
}

// Host-drawn sprites after the console's: each opaque pixel whose depth key (OAM order from
// the first sprite, then its depth) is below the key already at that column takes the OBJ
// line with a word that marks it (colour index 0 of palette 4, or of palette 0 without
// colour math) and leaves its colour in the direct-colour line. Returns whether any drew.
static int ppu_obj_draw_extra_sprites(Ppu *ppu, int y, int first) {
  u16 *obj = ppu->obj_line + PPU_LINE_ORIGIN;
  u16 *direct = ppu->obj_direct_line + PPU_LINE_ORIGIN;
  u64 *depth = ppu->obj_depth_line + PPU_LINE_ORIGIN;
  int drew = 0;
  for (u32 k = 0; k < ppu->extra_sprite_count; k++) {
    const PpuExtraSprite *it = &ppu->extra_sprites[k];
    if (!it->pixels || !it->depth || it->priority > 3 || it->order < 0 || it->stride < it->width) continue;
    if (y < it->y || y >= it->y + (i32)it->height) continue;
    const u16 *row = it->pixels + (size_t)(y - it->y) * it->stride;
    u64 key = ((u64)((it->order - first) & 0x7F) << 32) | it->depth;
    u16 word = (u16)((it->priority << 14) | (it->color_math ? 0x24C0 : 0x2680));
    for (int c = 0; c < it->width; c++) {
      int x = it->x + c;
      if (x < -PPU_LINE_ORIGIN || x >= PPU_LINE_WIDTH - PPU_LINE_ORIGIN) continue;
      u16 px = row[c];
      if (!(px & 0x8000) || key >= depth[x]) continue;
      obj[x] = word;
      direct[x] = px;
      depth[x] = key;
      drew = 1;
    }
  }
  return drew;
}

// The range scan: the sprites on line y from the first, at most 32 unless the limits are
// off, with their screen X (after the HUD relocation and the OBJ side policy when `side`).
// Only the sprites of the line's range bits are looked at, in OAM order from the first.
static inline __attribute__((always_inline)) int ppu_obj_range_scan(Ppu *ppu, int y, int first, int no_limits,
                                                                   u8 *list, i16 *list_x, int side) {
  int L = ppu->left_margin;
  int n = 0;
  const u64 *in = ppu->objc_lines[y & 255];
  u64 from0 = first >= 64 ? 0 : ~0ull << first;
  u64 from1 = first >= 64 ? ~0ull << (first - 64) : ~0ull;
  const u64 seq[4] = {in[0] & from0, in[1] & from1, in[0] & ~from0, in[1] & ~from1};
  for (int q = 0; q < 4; q++) {
    for (u64 bits = seq[q]; bits; bits &= bits - 1) {
      int i = __builtin_ctzll(bits) + 64 * (q & 1);
      int X = ppu->objc_x[i];
      if (side) {
        X = ppu_ws_hud_obj_x(ppu, i, X, ppu->objc_y[i]);
        if (!ppu_ws_obj_listed(ppu, i, X, ppu->objc_s[i])) continue;
      }
      if (X + ppu->objc_s[i] <= -L) continue;
      if (n == 32 && !no_limits) {
        ppu->range_over = 1;
        return n;
      }
      list_x[n] = (i16)X;
      list[n++] = (u8)i;
    }
  }
  return n;
}

// Eight sprite pixels into the OBJ line at obj: each opaque colour number (pixel j in byte
// j of p) with the sprite's word w overwrites; transparent ones leave the word there.
static inline __attribute__((always_inline)) void ppu_obj_put8(u16 *obj, u64 p, __m128i w) {
  __m128i col = _mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)p), _mm_setzero_si128());
  __m128i old = _mm_loadu_si128((const __m128i *)obj);
  __m128i clear = _mm_cmpeq_epi16(col, _mm_setzero_si128());
  _mm_storeu_si128((__m128i *)obj, _mm_or_si128(_mm_and_si128(clear, old), _mm_andnot_si128(clear, _mm_or_si128(col, w))));
}

int ppu_obj_eval_line(Ppu *ppu, int y) {
  ppu_obj_table_refresh(ppu);
  int no_limits = (ppu->render_flags & PPU_RENDER_NO_SPRITE_LIMIT) != 0;
  int first = (ppu->oamadd[1] & 0x80) ? (ppu->oamadd[0] >> 1) : 0;
  int obj_interlace = (ppu->setini >> 1) & 1;
  int L = ppu->left_margin, R = ppu->right_margin;
  u8 list[128];
  i16 list_x[128];
  int n = (ppu->ws_band_line || ppu->obj_side_on) ? ppu_obj_range_scan(ppu, y, first, no_limits, list, list_x, 1)
                                                  : ppu_obj_range_scan(ppu, y, first, no_limits, list, list_x, 0);

  u16 *obj = ppu->obj_line + PPU_LINE_ORIGIN;
  const u16 *vram = ppu->vram_override ? ppu->vram_override : ppu->vram;
  int extras = ppu->extra_sprites && ppu->extra_sprite_count;
  // Sprites of the OBJ export range go to the OBJ isolation line inside its rectangle.
  const PpuLayerRect *orect = &ppu->layer_rect[4];
  int iso = ppu_export_on(ppu, 4, y + 1);
  u16 *obj_iso = ppu->iso_line[4] + PPU_LINE_ORIGIN;
  u64 *depth = ppu->obj_depth_line + PPU_LINE_ORIGIN;
  if (extras) {
    memset(ppu->obj_direct_line, 0, sizeof ppu->obj_direct_line);
    memset(ppu->obj_depth_line, 0xFF, sizeof ppu->obj_depth_line);
  }
  int cols = 0;
  const int col_limit = no_limits ? -1 : 34; /* -1: no count ends the drawing */
  const u8 *vb = (const u8 *)vram;
  for (int li = n - 1; li >= 0; li--) {
    int i = list[li];
    int s = ppu->objc_s[i];
    int sy = ppu->objc_y[i];
    u16 w1 = ppu->oam[i * 2 + 1];
    u32 tile = w1 & 0xFF;
    int attr = w1 >> 8;
    int hflip = (attr >> 6) & 1, vflip = (attr >> 7) & 1;
    u16 word = ppu->objc_word[i];
    int r = (y - sy) & 255;
    if (obj_interlace) r = ppu->field ? 2 * r : 2 * r + 1;
    if (vflip) r = s - 1 - r;
    u32 base = ppu->objc_name[i];
    int X = list_x[li];
    int in_range = iso && ((i - orect->first_sprite) & 255) < orect->sprite_count;
    // Under the OBJ side policy a sprite neither kept nor moving shows nothing left of x 0.
    int clip_left = ppu->obj_side_on && X < 0 && ppu_ws_obj_clipped(ppu, i);
    int slow = in_range | clip_left; /* pixel by pixel */
    if (!extras && !slow && X >= -PPU_LINE_ORIGIN && X + s <= PPU_LINE_WIDTH - PPU_LINE_ORIGIN) {
      // The whole sprite inside the line buffer: opaque pixels overwrite, eight at a time.
      // The tile of column c is (tile + c / 8) mod 16 in its row, counted from the right
      // edge under horizontal flip; a row's planes 2-3 lie in the same tile.
      const u64 *t = kPpuExpand.t[hflip];
      u32 row_addr = base + ((((tile & 0xF0) + (u32)(r >> 3) * 16)) << 4) + (u32)(r & 7);
      u32 first_part = hflip ? (tile & 15) + (u32)(s >> 3) - 1 : tile & 15;
      u32 step = hflip ? 15u : 1u; /* +1 or -1 modulo 16 */
      const __m128i w = _mm_set1_epi16((short)word);
      u32 part = first_part;
      for (int c = 0; c < s; c += 8, part += step) {
        int x = X + c;
        if (!(-L - 8 < x && x < 256 + R)) continue;
        if (cols == col_limit) {
          ppu->time_over = 1;
          goto console_done;
        }
        cols++;
        const u8 *tp = vb + (size_t)((row_addr + ((part & 15) << 4)) & 0x7FFF) * 2;
        u64 p = t[tp[0]] | (t[tp[1]] << 1) | (t[tp[16]] << 2) | (t[tp[17]] << 3);
        if (p) ppu_obj_put8(obj + x, p, w);
      }
      continue;
    }
    for (int c = 0; c < s; c += 8) {
      int x = X + c;
      if (!(-L - 8 < x && x < 256 + R)) continue;
      if (cols == col_limit) {
        ppu->time_over = 1;
        goto console_done;
      }
      cols++;
      int k = hflip ? s - c - 1 : c;
      u32 colpart = ((tile & 15) + (u32)(k >> 3)) & 15;
      u32 rowpart = (tile & 0xF0) + (u32)(r >> 3) * 16;
      u32 addr = (base + ((rowpart | colpart) << 4) + (u32)(r & 7)) & 0x7FFF;
      u64 p = ppu_tile_row(vram, addr, 4, hflip);
      if (!p) continue;
      if (!extras && !slow && x >= -PPU_LINE_ORIGIN && x + 8 <= PPU_LINE_WIDTH - PPU_LINE_ORIGIN) {
        // Inside the buffer: opaque pixels overwrite, eight at a time.
        ppu_obj_put8(obj + x, p, _mm_set1_epi16((short)word));
        continue;
      }
      for (int j = 0; j < 8; j++, p >>= 8) {
        u32 cc = (u32)(p & 0xFF);
        int xx = x + j;
        if (!cc || xx < -PPU_LINE_ORIGIN || xx >= PPU_LINE_WIDTH - PPU_LINE_ORIGIN || (clip_left && xx < 0)) continue;
        if (in_range && xx >= orect->x0 && xx < orect->x1) {
          obj_iso[xx] = (u16)(word | cc);
          if (orect->flags & 1) continue;
        }
        obj[xx] = (u16)(word | cc);
        if (extras) depth[xx] = (u64)((i - first) & 0x7F) << 32;
      }
    }
  }
console_done:
  if (extras && ppu_obj_draw_extra_sprites(ppu, y, first)) return 1;
  return cols > 0;
}

void ppu_merge_obj_line(Ppu *ppu, int line, int screen, int copy) {
  if (!((g_ppu_layer_mask >> 4) & 1)) return;
  if (!(((screen ? ppu->ts : ppu->tm) >> 4) & 1)) return;
  u16 *dst = (screen ? ppu->sub_line : ppu->main_line) + PPU_LINE_ORIGIN;
  const u16 *src = ppu->obj_line + PPU_LINE_ORIGIN;
  PpuSpans s;
  ppu_layer_spans(&s, nullptr, ppu, 4, line, screen);
  if ((ppu->ws_configured || (ppu->ws_policy & 0x80)) && !(((screen ? ppu->tsw : ppu->tmw) >> 4) & 1) &&
      ppu_ws_side_layer_at_line(ppu, line) >= 0) {
    // A side layer band: sprites may show out to the row's edges.
    s.pos[0] = (i16)-ppu->max_margin;
    s.pos[1] = (i16)(256 + ppu->max_margin);
  }
  for (int i = 0; i < s.count; i++) {
    if (s.mask & (1 << i)) continue;
    int x0 = s.pos[i], x1 = s.pos[i + 1];
    if (x0 >= x1) continue;
    if (copy) memcpy(dst + x0, src + x0, (size_t)(x1 - x0) * sizeof(u16));
    else ppu_line_merge_max(dst, src, x0, x1);
  }
}

// ============================================================================
// [SECTION] line frame and output stage
// ============================================================================

// CGRAM may be changed by any writer (port, HDMA, state load, tests), so it is compared,
// not tracked.
void ppu_pal_refresh(Ppu *ppu) {
  const u8 *ct = ppu->color_table;
  int all = ppu->pal_brightness != ppu->brightness_cache;
  if (!all && memcmp(ppu->pal_shadow, ppu->cgram, sizeof ppu->pal_shadow) == 0) return;
  for (int i = 0; i < 256; i++) {
    u16 c = ppu->cgram[i];
    if (!all && c == ppu->pal_shadow[i]) continue;
    ppu->pal_shadow[i] = c;
    u32 r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
    ppu->pal_rgb[i] = ((u32)ct[r] << 16) | ((u32)ct[g] << 8) | ct[b];
    ppu->pal_comp[i] = r | (g << 10) | (b << 20);
  }
  ppu->pal_brightness = ppu->brightness_cache;
}

// The output stage pixel by pixel, for lines that hold host-drawn sprites.
static void ppu_output_direct(Ppu *ppu, int line, u32 *row) {
  int L = ppu->left_margin, R = ppu->right_margin;
  PpuSpans cw;
  ppu_window_spans(&cw, ppu, 5, line, L, R);
  const u16 *main = ppu->main_line + PPU_LINE_ORIGIN;
  const u16 *sub = ppu->sub_line + PPU_LINE_ORIGIN;
  for (int i = 0; i < cw.count; i++) {
    int x0 = cw.pos[i] < -L ? -L : cw.pos[i];
    int x1 = cw.pos[i + 1] > 256 + R ? 256 + R : cw.pos[i + 1];
    int inside = (cw.mask >> i) & 1;
    for (int x = x0; x < x1; x++) row[x] = ppu_m7hd_color_math(ppu, main[x], sub[x], inside, x);
  }
}

// The output stage of a side layer band: the colour window widened to max_margin on both
// sides, and outside the drawn area only BG3, the band's layer and OBJ show.
static void ppu_output_side(Ppu *ppu, int line, u32 *row, int side) {
  int mm = ppu->max_margin, L = ppu->left_margin, R = ppu->right_margin;
  PpuSpans cw;
  ppu_window_spans(&cw, ppu, 5, line, mm, mm);
  const u16 *main = ppu->main_line + PPU_LINE_ORIGIN;
  const u16 *sub = ppu->sub_line + PPU_LINE_ORIGIN;
  for (int i = 0; i < cw.count; i++) {
    int inside = (cw.mask >> i) & 1;
    for (int x = cw.pos[i]; x < cw.pos[i + 1]; x++) {
      int id = (main[x] >> 8) & 15;
      int drawn = x >= -L && x < 256 + R;
      if (!drawn && id != 2 && id != side && id != 4 && id != 6) row[x] = 0;
      else row[x] = ppu_m7hd_color_math(ppu, main[x], sub[x], inside, x);
    }
  }
}

static inline u32 *ppu_fb_row(Ppu *ppu, int line) {
  return (u32 *)((u8 *)ppu->fb + (size_t)(line - 1) * (size_t)ppu->fb_pitch);
}

void ppu_draw_line(Ppu *ppu, int line) {
  int mm = ppu->max_margin;
  int width = 2 * mm + 256;
  for (int n = 0; n < 5; n++)
    if (ppu->export_ptr[n] && ppu->export_pitch[n])
      memset((u8 *)ppu->export_ptr[n] + (size_t)(line - 1) * ppu->export_pitch[n], 0, ppu->export_pitch[n]);
  if (ppu->inidisp & 0x80) {
    if (ppu->fb) memset(ppu_fb_row(ppu, line), 0, (size_t)width * 4);
    return;
  }
  if (ppu_obj_copy_covers(ppu, 0)) ppu_line_fill_backdrop_edges(ppu, ppu->main_line);
  else ppu_line_fill_backdrop(ppu, ppu->main_line);
  ppu_draw_bg_layers(ppu, line, 0);
  if (ppu_export_on(ppu, 4, line)) ppu_export_row(ppu, 4, line);
  int side_call = ppu->side_draw && (ppu->left_margin || ppu->right_margin);
  if (side_call) {
    ppu->side_draw(ppu, line, 0, ppu->side_draw_user);
    ppu_bg_rows_forget(ppu);
  }

  int sub_drawn = 0;
  u8 cgwsel = ppu->cgwsel, cgadsub = ppu->cgadsub;
  if ((cgwsel & 0x30) != 0x30 && (cgwsel & 2) && (cgadsub & 0x3F)) {
    if (ppu_obj_copy_covers(ppu, 1)) ppu_line_fill_backdrop_edges(ppu, ppu->sub_line);
    else ppu_line_fill_backdrop(ppu, ppu->sub_line);
    if (ppu->ts) {
      ppu_draw_bg_layers(ppu, line, 1);
      if (side_call) ppu->side_draw(ppu, line, 1, ppu->side_draw_user);
      sub_drawn = 1;
    }
  }
  if (!ppu->fb) return;

  u32 *row = ppu_fb_row(ppu, line) + mm; /* at screen x 0 */
  int L = ppu->left_margin, R = ppu->right_margin;
  for (int x = -mm; x < -L; x++) row[x] = 0;
  for (int x = 256 + R; x < 256 + mm; x++) row[x] = 0;

  ppu_pal_refresh(ppu);
  int side = (ppu->ws_configured || (ppu->ws_policy & 0x80)) ? ppu_ws_side_layer_at_line(ppu, line) : -1;
  if (side >= 0) {
    ppu_output_side(ppu, line, row, side);
    return;
  }
  if (ppu->extra_sprites && ppu->extra_sprite_count && ppu->obj_present) {
    ppu_output_direct(ppu, line, row);
    return;
  }
  PpuSpans cw;
  ppu_window_spans(&cw, ppu, 5, line, L, R);
  const u8 *ct = ppu->color_table;
  const u32 *rgb = ppu->pal_rgb;
  const u32 *comp = ppu->pal_comp;
  const u16 *main = ppu->main_line + PPU_LINE_ORIGIN;
  const u16 *sub = ppu->sub_line + PPU_LINE_ORIGIN;
  int half = (cgadsub >> 6) & 1;
  int subtract = (cgadsub >> 7) & 1;
  int use_sub = (cgwsel >> 1) & 1;
  u16 fixed = ppu->fixed_color;
  int math_possible = (cgadsub & 0x3F) && (fixed || half || sub_drawn);
  u32 fixed_comp = (u32)(fixed & 31) | ((u32)((fixed >> 5) & 31) << 10) | ((u32)((fixed >> 10) & 31) << 20);
  int clip_v = (cgwsel >> 6) & 3, math_v = (cgwsel >> 4) & 3;
  u32 layer_math = cgadsub & 0x3F; /* bit per layer id 0-5; ids 6-15 never */
  const __m128i id_mask = _mm_set1_epi8(15);
  __m128i math_id[6];
  int math_id_count = 0;
  for (int k = 0; k < 6; k++)
    if ((layer_math >> k) & 1) math_id[math_id_count++] = _mm_set1_epi8((char)k);
  // The first two always compared (id 16 matches no column): most lines have one or two.
  for (int k = math_id_count; k < 2; k++) math_id[k] = _mm_set1_epi8(16);
  // A bit per column of the sixteen words at w (w2: the second eight) whose layer id takes
  // part in the math.
  auto math_hits = [&](const u16 *w, const u16 *w2) __attribute__((always_inline)) {
    __m128i a = _mm_srli_epi16(_mm_loadu_si128((const __m128i *)w), 8);
    __m128i b = _mm_srli_epi16(_mm_loadu_si128((const __m128i *)w2), 8);
    __m128i ids = _mm_and_si128(_mm_packus_epi16(a, b), id_mask);
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(ids, math_id[0]), _mm_cmpeq_epi8(ids, math_id[1]));
    for (int k = 2; k < math_id_count; k++) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(ids, math_id[k]));
    return (u32)_mm_movemask_epi8(hit);
  };

  for (int i = 0; i < cw.count; i++) {
    int x0 = cw.pos[i], x1 = cw.pos[i + 1];
    if (x0 < -L) x0 = -L;
    if (x1 > 256 + R) x1 = 256 + R;
    if (x0 >= x1) continue;
    int inside = (cw.mask >> i) & 1;
    int show = clip_v == 0 ? 1 : clip_v == 1 ? inside : clip_v == 2 ? !inside : 0;
    int math = math_possible && (math_v == 0 ? 1 : math_v == 1 ? inside : math_v == 2 ? !inside : 0);
    // The colours without the math first; then, where the span has math, the math of the
    // columns whose layer takes part, found sixteen columns at a time.
    if (show) ppu_out_rgb(row, main, x0, x1, rgb);
    else memset(row + x0, 0, (size_t)(x1 - x0) * sizeof(u32));
    if (!math) continue;
    u32 show_mask = show ? 0xFFFFFFFFu : 0;
    // Where the main colour is clipped to black the sum is not halved: the addend shows at
    // full strength, as on the console.
    int span_half = half && show;
    for (int x = x0; x < x1; x += 16) {
      u32 todo;
      if (x + 16 <= x1) {
        todo = math_hits(main + x, main + x + 8);
      } else {
        todo = 0;
        int j = x;
        if (j + 8 <= x1) {
          todo = math_hits(main + j, main + j) & 0xFF;
          j += 8;
        }
        for (; j < x1; j++)
          if ((layer_math >> ((main[j] >> 8) & 15)) & 1) todo |= 1u << (j - x);
      }
      for (; todo; todo &= todo - 1) {
        int j = x + __builtin_ctz(todo);
        u16 w = main[j];
        u32 m = comp[w & 0xFF] & show_mask;
        u32 a = fixed_comp;
        int h = span_half;
        if (use_sub) {
          u16 sw = sub[j];
          if (sw & 0xFF) a = comp[sw & 0xFF];
          else h = 0;
        }
        row[j] = ppu_math_rgb(ct, m, a, subtract, h);
      }
    }
  }
}
