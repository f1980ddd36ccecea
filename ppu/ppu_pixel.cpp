// Per-pixel renderer: every output pixel takes the frontmost opaque layer of the BG mode's
// layer order, then goes through the colour window, colour math and brightness. It serves
// modes 4-7 (mode 7 with EXTBG and direct colour), hi-res modes 5 and 6, interlace, and any
// line the render flags keep off the whole-line path.
//
// A line is drawn layer by layer. Each layer's value at every drawn column becomes a
// candidate word whose top bits are the layer entry's place in the order (BG tiles are
// fetched once per 8-pixel tile row, or once per column where offset-per-tile, mosaic or a
// HUD band move the sample; mode 7 steps its plane position by two adds a pixel); a screen
// is then the largest candidate of its visible layers at each column, which is the walk of
// the order front to back. What does not change within a line (the order, the enables, the
// windows as runs, the colour-math decision per run, the mode-7 start and wrap rule) is
// worked out once per line.
//
// [SECTION] tables
// [SECTION] samples
// [SECTION] line setup and window runs
// [SECTION] layer candidates
// [SECTION] screens and output
#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"

#include <climits>
#include <cstring>
#include <emmintrin.h>
#include <type_traits>

// ============================================================================
// [SECTION] tables
// ============================================================================

// Layer orders, front to back: entry = layer (0-3 BG, 4 OBJ) << 2 | priority.
#define E(l, p) (u8)((l) << 2 | (p))
static constexpr u8 kOrder[10][12] = {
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
static constexpr u8 kOrderLen[10] = {12, 10, 8, 8, 8, 8, 6, 5, 10, 7};

// Bit depth of BG1-BG4 per order (0 no layer; 7 the EXTBG BG2, mode-7 pixels without bit 7).
static constexpr u8 kDepth[10][4] = {{2, 2, 2, 2}, {4, 4, 2, 0}, {4, 4, 0, 0}, {8, 4, 0, 0}, {8, 2, 0, 0},
                                     {4, 2, 0, 0}, {4, 0, 0, 0}, {8, 0, 0, 0}, {4, 4, 2, 0}, {8, 7, 0, 0}};

// Candidate word of a layer at a column: bits 24-30 the place of its order entry (15 for the
// front entry, down to 4; 0 the backdrop), bits 20-23 the result layer (0-3 BG, 4 OBJ with
// palettes 4-7, 5 backdrop, 6 OBJ with palettes 0-3), bit 19 a direct-colour value in bits
// 0-10, bit 18 a host-drawn sprite's colour (in the OBJ direct-colour line), else bits 0-7
// the CGRAM index. 0 is transparent. The largest candidate is the frontmost opaque layer.
#define PIX_SCORE(s) ((u32)(s) << 24)
#define PIX_LAYER(l) ((u32)(l) << 20)
#define PIX_DIRECT 0x80000u
#define PIX_HOST 0x40000u
#define PIX_BACKDROP PIX_LAYER(5)

struct PpuPixTables {
  u32 bg[10][4][2];  /* top bits of a BG layer's candidate by tile priority (0: not in the order) */
  u32 obj[10][256];  /* place of an OBJ-line word by its high byte (0: not a sprite) */
  u8 present[10];    /* bit per layer 0-4 that the order holds */
  u16 direct[2048];  /* direct colour of a value (colour number + palette x 256) */
};

constexpr PpuPixTables ppu_pix_make_tables() {
  PpuPixTables t{};
  for (int o = 0; o < 10; o++)
    for (int i = 0; i < kOrderLen[o]; i++) {
      int layer = kOrder[o][i] >> 2, prio = kOrder[o][i] & 3;
      t.present[o] |= (u8)(1 << layer);
      if (layer < 4) {
        t.bg[o][layer][prio & 1] = PIX_SCORE(15 - i) | PIX_LAYER(layer);
        continue;
      }
      for (int hb = 0; hb < 256; hb++)
        if ((hb >> 4) == 4 * prio + 2) t.obj[o][hb] = PIX_SCORE(15 - i);
    }
  for (u32 v = 0; v < 2048; v++) {
    u32 r = ((v & 7) << 2) | ((v >> 7) & 2);
    u32 g = ((v & 0x38) >> 1) | ((v >> 8) & 2);
    u32 b = ((v & 0xC0) >> 3) | ((v >> 8) & 4);
    t.direct[v] = (u16)(r | (g << 5) | (b << 10));
  }
  return t;
}
static constexpr PpuPixTables kPix = ppu_pix_make_tables();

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
// [SECTION] line setup and window runs
// ============================================================================

// What every column of one line shares.
struct PpuPixelLine {
  const u16 *vram;
  int line, mode, order;
  int x0, x1;        /* drawn columns x0..x1-1 */
  u8 on[2];          /* bit per layer 0-4 that draws on the main and on the sub screen */
  u8 windowed[2];    /* bit per layer 0-4: TMW / TSW */
  u8 mos_on;         /* bit per BG: mosaic enabled with a size above 0 */
  int mos_size;      /* size + 1 */
  int mos_y;         /* the line at the top of its mosaic block */
  u8 direct;         /* CGWSEL bit 0 */
  u8 hires, interlace, opt;
  u8 extras;         /* host-drawn sprites: OBJ colours may come from the direct-colour line */
  u8 hud[2];         /* bit per BG: its HUD spans below apply on the screen */
  PpuSpans hud_spans[4];
  i16 hud_shift[4][PPU_MAX_SPANS];
  PpuSpans win[6];   /* runs of x0..x1-1 with the windows of each layer constant; 5 = colour window */
};

// The runs of columns x0..x1-1 over which the windows of layer (0-4 BG/OBJ, 5 the colour
// window) do not change, bit i of the mask set where run i is masked (inside, for the colour
// window) as ppu_window_test says; windows never mask outside columns 0-255.
static void ppu_pix_window_runs(PpuSpans *s, const Ppu *ppu, int layer, int x0, int x1) {
  s->pos[0] = (i16)x0;
  s->pos[1] = (i16)x1;
  s->count = 1;
  s->mask = 0;
  int nib = (int)((ppu->windowsel >> (layer * 4)) & 15);
  if (!(nib & 0x0A)) return;
  // The runs of the last line with the same window settings and drawn columns.
  u64 key = ppu_window_key(ppu, layer, nib) | (u64)(x0 & 0x3FF) << 38 | (u64)(x1 & 0x3FF) << 48;
  PpuWindowCache *wc = &((Ppu *)ppu)->pix_win_cache[layer]; /* a cache, not PPU state */
  if (wc->key == key) {
    *s = wc->spans;
    return;
  }
  int n = 1;
  i16 *pos = s->pos;
  const int w[4] = {ppu->window[0], ppu->window[1] + 1, ppu->window[2], ppu->window[3] + 1};
  const int cuts[6] = {0, 256, (nib & 2) ? w[0] : 0, (nib & 2) ? w[1] : 0, (nib & 8) ? w[2] : 0, (nib & 8) ? w[3] : 0};
  for (int c : cuts) {
    if (c <= x0 || c >= x1) continue;
    int i = n;
    while (pos[i - 1] > c) i--;
    if (pos[i - 1] == c) continue;
    for (int k = n + 1; k > i; k--) pos[k] = pos[k - 1];
    pos[i] = (i16)c;
    n++;
  }
  s->count = (u8)n;
  // The window logic at each run's first column (the same as ppu_window_test there).
  int i1 = nib & 1, i2 = (nib >> 2) & 1, logic = (ppu->wbgobjlog >> (layer * 2)) & 3;
  u8 mask = 0;
  for (int i = 0; i < n; i++) {
    int x = pos[i];
    if (x < 0 || x > 255) continue;
    int a = ((x >= ppu->window[0] && x < w[1]) ? 1 : 0) ^ i1;
    int b = ((x >= ppu->window[2] && x < w[3]) ? 1 : 0) ^ i2;
    int m = (nib & 0x0A) != 0x0A ? ((nib & 2) ? a : b)
            : logic == 0         ? a | b
            : logic == 1         ? a & b
            : logic == 2         ? a ^ b
                                 : !(a ^ b);
    mask |= (u8)(m << i);
  }
  s->mask = mask;
  wc->key = key;
  wc->spans = *s;
}

static void ppu_pixel_line_setup(const Ppu *ppu, PpuPixelLine *L, int line) {
  L->vram = ppu_vram(ppu);
  L->line = line;
  L->mode = ppu->bgmode & 7;
  L->order = ppu_order_index(ppu);
  L->hires = L->mode == 5 || L->mode == 6;
  L->interlace = L->hires && (ppu->setini & 1);
  L->opt = L->mode == 2 || L->mode == 4 || L->mode == 6;
  L->x0 = L->hires ? 0 : -ppu->left_margin;
  L->x1 = L->hires ? 256 : 256 + ppu->right_margin;
  // Sprites are a layer only on lines where the OBJ evaluation drew some.
  u8 present = (u8)(kPix.present[L->order] & (ppu->obj_present ? 0x1F : 0x0F));
  for (int s = 0; s < 2; s++) {
    L->on[s] = (u8)(g_ppu_layer_mask & (s ? ppu->ts : ppu->tm) & present);
    L->windowed[s] = (u8)((s ? ppu->tsw : ppu->tmw) & 0x1F);
  }
  int size = (ppu->mosaic >> 4) & 15;
  L->mos_on = size ? (u8)(ppu->mosaic & 15) : 0;
  L->mos_size = size + 1;
  L->mos_y = line - ppu_pos_mod(line - ppu->mosaic_start_line, size + 1);
  L->direct = ppu->cgwsel & 1;
  L->extras = ppu->extra_sprites && ppu->extra_sprite_count;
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
  u8 need = (u8)((L->windowed[0] & L->on[0]) | (L->windowed[1] & L->on[1]));
  for (int layer = 0; layer < 5; layer++)
    if ((need >> layer) & 1) ppu_pix_window_runs(&L->win[layer], ppu, layer, L->x0, L->x1);
  ppu_pix_window_runs(&L->win[5], ppu, 5, L->x0, L->x1);
}

// ============================================================================
// [SECTION] layer candidates
// ============================================================================

// One BG layer's tilemap and characters on the line.
struct PpuPixBg {
  const u16 *vram;
  u32 map_base, chr, wmask;
  u32 tw, th, bpp;
  u8 sc;
  u32 base[16]; /* candidate top bits and palette base by entry bits 10-13 (palette, priority) */
};

static void ppu_pix_bg_ctx(PpuPixBg *b, const Ppu *ppu, const PpuPixelLine *L, int layer) {
  b->vram = L->vram;
  b->sc = ppu->bgsc[layer];
  int big = (ppu->bgmode >> (4 + layer)) & 1;
  b->tw = (big || L->hires) ? 4 : 3;
  b->th = big ? 4 : 3;
  b->wmask = (b->sc & 1) ? (64u << b->tw) - 1 : (32u << b->tw) - 1;
  b->map_base = (u32)(b->sc >> 2) << 10;
  b->chr = (u32)((ppu->bg_tile_adr >> (4 * layer)) & 15) << 12;
  b->bpp = kDepth[L->order][layer];
  int direct = L->direct && b->bpp == 8;
  for (u32 k = 0; k < 16; k++) {
    u32 pal = k & 7;
    u32 add = b->bpp == 2   ? (pal + (L->mode == 0 ? 8u * (u32)layer : 0)) << 2
              : b->bpp == 4 ? pal << 4
              : direct      ? pal << 8
                            : 0;
    b->base[k] = kPix.bg[L->order][layer][k >> 3] | (direct ? PIX_DIRECT : 0) | add;
  }
}

// The colour numbers (pixel j in byte j) of the 8 plane columns X8..X8+7 (X8 a multiple of
// 8, wrapped to the map) on plane row Y, as ppu_bg_sample reads them, and in *base the
// candidate top bits of their tile.
static inline __attribute__((always_inline)) u64 ppu_pix_bg_group(const PpuPixBg *b, u32 X8, u32 Y, u32 *base) {
  u32 col = X8 >> b->tw, row = Y >> b->th;
  u32 a = b->map_base + ((row & 31) << 5) + (col & 31);
  if (col & 32) a += 1024;
  if ((row & 32) && (b->sc & 2)) a += (b->sc & 1) ? 2048 : 1024;
  u16 e = b->vram[a & 0x7FFF];
  u32 twm = (1u << b->tw) - 1, thm = (1u << b->th) - 1;
  u32 fx = X8 & twm, fy = Y & thm;
  int hflip = (e >> 14) & 1;
  if (hflip) fx = twm - fx; /* the half of a 16-wide tile the flipped columns fall in */
  if (e & 0x8000) fy = thm - fy;
  u32 tile = ((e & 0x3FF) + (fx >> 3) + ((fy >> 3) << 4)) & 0x3FF;
  *base = b->base[(e >> 10) & 15];
  return ppu_tile_row(b->vram, b->chr + tile * (b->bpp * 4) + (fy & 7), (int)b->bpp, hflip);
}

// Where a layer's candidates go, by K: 0 stored into d0 (a candidate line, merged run by run
// afterwards), 1 kept in d0 where larger, 2 kept in d0 and in d1 where larger. Candidates
// stay below bit 31, so a signed comparison orders them.
struct PpuPixSink {
  u32 *d0, *d1;
};

static inline __m128i ppu_pix_max4(__m128i d, __m128i s) {
  __m128i gt = _mm_cmpgt_epi32(s, d);
  return _mm_or_si128(_mm_and_si128(gt, s), _mm_andnot_si128(gt, d));
}

template <int K> static inline __attribute__((always_inline)) void ppu_pix_put1(const PpuPixSink &s, int x, u32 v) {
  if (K == 0) {
    s.d0[x] = v;
    return;
  }
  if (v > s.d0[x]) s.d0[x] = v;
  if (K == 2 && v > s.d1[x]) s.d1[x] = v;
}

template <int K> static inline __attribute__((always_inline)) void ppu_pix_put4(const PpuPixSink &s, int x, __m128i v) {
  if (K == 0) {
    _mm_storeu_si128((__m128i *)(s.d0 + x), v);
    return;
  }
  __m128i *d = (__m128i *)(s.d0 + x);
  _mm_storeu_si128(d, ppu_pix_max4(_mm_loadu_si128(d), v));
  if (K == 2) {
    d = (__m128i *)(s.d1 + x);
    _mm_storeu_si128(d, ppu_pix_max4(_mm_loadu_si128(d), v));
  }
}

// Eight candidates from eight colour numbers: base + colour, or 0 where the colour is 0.
template <int K> static inline __attribute__((always_inline)) void ppu_pix_put8(const PpuPixSink &s, int x, u64 p, u32 base) {
  const __m128i z = _mm_setzero_si128();
  if (!p) {
    if (K == 0) {
      _mm_storeu_si128((__m128i *)(s.d0 + x), z);
      _mm_storeu_si128((__m128i *)(s.d0 + x + 4), z);
    }
    return;
  }
  __m128i c16 = _mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)p), z);
  __m128i lo = _mm_unpacklo_epi16(c16, z), hi = _mm_unpackhi_epi16(c16, z);
  __m128i b = _mm_set1_epi32((int)base);
  ppu_pix_put4<K>(s, x, _mm_andnot_si128(_mm_cmpeq_epi32(lo, z), _mm_add_epi32(lo, b)));
  ppu_pix_put4<K>(s, x + 4, _mm_andnot_si128(_mm_cmpeq_epi32(hi, z), _mm_add_epi32(hi, b)));
}

// A layer whose plane x is screen x + scroll on a fixed plane row: one tile row per 8
// columns, written from the first column of its group (up to 7 columns before x0).
template <int K>
static void ppu_pix_bg_linear(const Ppu *ppu, const PpuPixelLine *L, const PpuPixBg *ctx, int layer, PpuPixSink s) {
  const PpuPixBg b = *ctx;
  int hs = ppu->hscroll[layer];
  u32 Y = (u32)(L->line + ppu->vscroll[layer]) & 1023;
  for (int x = L->x0 - ((L->x0 + hs) & 7); x < L->x1; x += 8) {
    u32 base;
    u64 p = ppu_pix_bg_group(&b, ((u32)(x + hs) & 1023) & b.wmask, Y, &base);
    ppu_pix_put8<K>(s, x, p, base);
  }
}

// Modes 5 and 6 without mosaic: plane x is 2 x (screen x + scroll), plus 1 on the main
// screen; one tile row serves 4 columns.
template <int K>
static void ppu_pix_bg_hires(const Ppu *ppu, const PpuPixelLine *L, const PpuPixBg *ctx, int layer, int screen,
                             PpuPixSink s) {
  const PpuPixBg b = *ctx;
  int hs = ppu->hscroll[layer];
  int y = L->line;
  if (L->interlace) y = ppu->field == 0 ? 2 * y + 1 : 2 * y;
  u32 Y = (u32)(y + ppu->vscroll[layer]) & 1023;
  int shift = screen == 0 ? 8 : 0;
  for (int x = L->x0 - ((L->x0 + hs) & 3); x < L->x1; x += 4) {
    u32 base;
    u64 p = ppu_pix_bg_group(&b, ((u32)(2 * (x + hs)) & 1023) & b.wmask, Y, &base) >> shift;
    for (int j = 0; j < 4; j++, p >>= 16) {
      u32 c = (u32)p & 0xFF;
      ppu_pix_put1<K>(s, x + j, c ? base + c : 0);
    }
  }
}

// Mosaic alone (no HUD band, hi-res or offset-per-tile): each block of mos_size columns,
// aligned to screen column 0, takes the sample of its first column on the block's top line,
// as ppu_pix_bg_columns places it; one sample a block.
template <int K>
static void ppu_pix_bg_mosaic(const Ppu *ppu, const PpuPixelLine *L, const PpuPixBg *ctx, int layer, PpuPixSink s) {
  const PpuPixBg b = *ctx;
  int hsr = ppu->hscroll[layer];
  u32 Yw = (u32)(L->mos_y + ppu->vscroll[layer]) & 1023;
  int size = L->mos_size;
  u32 last_group = ~0u, base = 0;
  u64 p = 0;
  int x = L->x0;
  while (x < L->x1) {
    int sx = x - ppu_pos_mod(x, size);
    int end = sx + size < L->x1 ? sx + size : L->x1;
    u32 Xw = ((u32)(sx + hsr) & 1023) & b.wmask;
    if ((Xw >> 3) != last_group) {
      last_group = Xw >> 3;
      p = ppu_pix_bg_group(&b, Xw & ~7u, Yw, &base);
    }
    u32 c = (u32)(p >> ((Xw & 7) * 8)) & 0xFF;
    u32 v = c ? base + c : 0;
    for (; x < end; x++) ppu_pix_put1<K>(s, x, v);
  }
}

// Any layer, column by column as ppu_bg_sample places it: HUD relocation, mosaic, hi-res,
// interlace and offset-per-tile. A tile row is fetched again only when the column leaves it.
template <int K>
static void ppu_pix_bg_columns(const Ppu *ppu, const PpuPixelLine *L, const PpuPixBg *ctx, int layer, int screen,
                               PpuPixSink s) {
  const PpuPixBg b = *ctx;
  int mos = (L->mos_on >> layer) & 1;
  int hud = (L->hud[screen] >> layer) & 1;
  int opt = L->opt && layer < 2;
  const PpuSpans *hs = &L->hud_spans[layer];
  int hsr = ppu->hscroll[layer], vsr = ppu->vscroll[layer];
  u16 valid = (u16)(0x2000 << layer);
  u32 last_key = ~0u, base = 0;
  u64 p = 0;
  int last_k = INT_MIN;
  u16 eh = 0, ev = 0;
  for (int x = L->x0; x < L->x1; x++) {
    int sx = x;
    if (hud) {
      int i = 0;
      while (i < hs->count - 1 && sx >= hs->pos[i + 1]) i++;
      if ((hs->mask >> i) & 1) { /* a gap next to a threshold */
        ppu_pix_put1<K>(s, x, 0);
        continue;
      }
      sx += L->hud_shift[layer][i];
    }
    int y = L->line;
    if (mos) {
      sx -= ppu_pos_mod(sx, L->mos_size);
      y = L->mos_y;
    }
    int X = sx + hsr;
    if (L->hires) {
      X = (screen == 0 && !mos) ? 2 * X + 1 : 2 * X;
      if (L->interlace) y = (!mos && ppu->field == 0) ? 2 * y + 1 : 2 * y;
    }
    int Y = y + vsr;
    if (opt) {
      int k = L->mode == 6 ? (X - ((2 * hsr) & 0xFFF0) - (X & 15)) >> 4 : (X - (hsr & 0xFFF8)) >> 3;
      if (k > 0) {
        if (k != last_k) {
          last_k = k;
          eh = ppu_opt_entry(ppu, k - 1, 0);
          ev = 0;
          if (L->mode == 4) {
            if (eh & 0x8000) {
              ev = eh;
              eh = 0;
            }
          } else {
            ev = ppu_opt_entry(ppu, k - 1, 1);
          }
        }
        if (eh & valid) {
          if (L->mode == 6) X = (X & 15) + 2 * (k * 8 + (eh & 0x3F8));
          else X = k * 8 + (eh & 0x3F8) + (X & 7);
        }
        if (ev & valid) Y = y + ev;
      }
    }
    u32 Xw = ((u32)X & 1023) & b.wmask, Yw = (u32)Y & 1023;
    u32 key = ((Xw >> 3) << 10) | Yw;
    if (key != last_key) {
      last_key = key;
      p = ppu_pix_bg_group(&b, Xw & ~7u, Yw, &base);
    }
    u32 c = (u32)(p >> ((Xw & 7) * 8)) & 0xFF;
    ppu_pix_put1<K>(s, x, c ? base + c : 0);
  }
}

// Mode 7's plane position of the first drawn column on the line (with BG1's vertical mosaic)
// into m7_start_x/y and *px/*py, and its step a column, (A, C) negated under the flip.
static void ppu_pix_m7_start(Ppu *ppu, const PpuPixelLine *L, i32 *px, i32 *py, i32 *da, i32 *dc) {
  int y = (L->mos_on & 1) ? L->mos_y : L->line;
  ppu_m7_line_start(ppu, y, &ppu->m7_start_x, &ppu->m7_start_y);
  i32 a = ppu->m7matrix[0], c = ppu->m7matrix[2];
  int hflip = ppu->m7sel & 1;
  *da = hflip ? -a : a;
  *dc = hflip ? -c : c;
  int f0 = hflip ? 255 - L->x0 : L->x0;
  *px = ppu->m7_start_x + a * f0;
  *py = ppu->m7_start_y + c * f0;
}

// The plane pixel at 16.8 position (px, py): the wrapped plane, or outside the plane (wrap
// off) tile 0's pixel under fill, else 0.
template <int WRAP>
static inline __attribute__((always_inline)) u32 ppu_pix_m7_at(const u16 *v, i32 px, i32 py, int fill) {
  u32 ux = (u32)px, uy = (u32)py;
  u32 fine = ((uy >> 5) & 0x38) | ((ux >> 8) & 7); /* (Y & 7) * 8 + (X & 7) */
  if (!WRAP && (ux | uy) > 0x3FFFF) return fill ? v[fine] >> 8 : 0;
  u32 tile = v[((uy >> 4) & 0x3F80) | ((ux >> 11) & 0x7F)] & 0xFF; /* map (Y / 8) * 128 + X / 8 */
  return v[tile * 64 + fine] >> 8;
}

// The plane pixels of n columns from (px, py), stepping (da, dc) a column, into out. Four
// columns at a time the positions step in one vector and give their map and fine indices
// (and, wrap off, whether they left the plane); the two VRAM reads stay per column.
template <int WRAP>
static void ppu_pix_m7_run(const u16 *v, i32 px, i32 py, i32 da, i32 dc, int fill, int n, u8 *out) {
  int x = 0;
  if (n >= 4) {
    __m128i vx = _mm_setr_epi32(px, (i32)((u32)px + (u32)da), (i32)((u32)px + 2u * (u32)da), (i32)((u32)px + 3u * (u32)da));
    __m128i vy = _mm_setr_epi32(py, (i32)((u32)py + (u32)dc), (i32)((u32)py + 2u * (u32)dc), (i32)((u32)py + 3u * (u32)dc));
    const __m128i sx = _mm_set1_epi32((i32)(4u * (u32)da)), sy = _mm_set1_epi32((i32)(4u * (u32)dc));
    const __m128i m3f80 = _mm_set1_epi32(0x3F80), m7f = _mm_set1_epi32(0x7F);
    const __m128i m38 = _mm_set1_epi32(0x38), m7 = _mm_set1_epi32(7), outside = _mm_set1_epi32(~0x3FFFF);
    alignas(16) u32 map[4], fine[4], off[4];
    for (; x + 4 <= n; x += 4) {
      __m128i mi = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(vy, 4), m3f80), _mm_and_si128(_mm_srli_epi32(vx, 11), m7f));
      __m128i fi = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(vy, 5), m38), _mm_and_si128(_mm_srli_epi32(vx, 8), m7));
      _mm_store_si128((__m128i *)map, mi);
      _mm_store_si128((__m128i *)fine, fi);
      if (!WRAP) _mm_store_si128((__m128i *)off, _mm_and_si128(_mm_or_si128(vx, vy), outside));
      for (int j = 0; j < 4; j++) {
        if (!WRAP && off[j]) {
          out[x + j] = fill ? (u8)(v[fine[j]] >> 8) : 0;
          continue;
        }
        u32 tile = v[map[j]] & 0xFF;
        out[x + j] = (u8)(v[tile * 64 + fine[j]] >> 8);
      }
      vx = _mm_add_epi32(vx, sx);
      vy = _mm_add_epi32(vy, sy);
    }
    px = (i32)((u32)px + (u32)x * (u32)da);
    py = (i32)((u32)py + (u32)x * (u32)dc);
  }
  for (; x < n; x++, px = (i32)((u32)px + (u32)da), py = (i32)((u32)py + (u32)dc))
    out[x] = (u8)ppu_pix_m7_at<WRAP>(v, px, py, fill);
}

// The plane pixel of every drawn column into row (row[x] for x0 <= x < x1).
static void ppu_pix_m7_row(Ppu *ppu, const PpuPixelLine *L, u8 *row) {
  i32 px, py, da, dc;
  ppu_pix_m7_start(ppu, L, &px, &py, &da, &dc);
  int fill = ppu->m7sel & 0x40, n = L->x1 - L->x0;
  if (!(ppu->m7sel & 0x80)) ppu_pix_m7_run<1>(L->vram, px, py, da, dc, fill, n, row + L->x0);
  else ppu_pix_m7_run<0>(L->vram, px, py, da, dc, fill, n, row + L->x0);
}

// Mode 7 without EXTBG or BG1 mosaic: BG1's candidates from the plane row, 16 columns at a
// time. BG1 is the line's first layer, so where it goes straight into the screens (K 1 and
// 2) they hold the backdrop and each column is stored, not compared.
template <int K> static void ppu_pix_m7_bg1(const PpuPixelLine *L, const u8 *row, PpuPixSink s) {
  u32 top = kPix.bg[L->order][0][0] | (L->direct ? PIX_DIRECT : 0);
  u32 none = K == 0 ? 0 : PIX_BACKDROP;
  u32 *d0 = s.d0, *d1 = s.d1;
  const __m128i z = _mm_setzero_si128(), vt = _mm_set1_epi32((i32)top), vn = _mm_set1_epi32((i32)none);
  int x = L->x0;
  for (; x + 16 <= L->x1; x += 16) {
    __m128i b = _mm_loadu_si128((const __m128i *)(row + x));
    __m128i h[2] = {_mm_unpacklo_epi8(b, z), _mm_unpackhi_epi8(b, z)};
    for (int k = 0; k < 2; k++) {
      __m128i q[2] = {_mm_unpacklo_epi16(h[k], z), _mm_unpackhi_epi16(h[k], z)};
      for (int j = 0; j < 2; j++) {
        __m128i clear = _mm_cmpeq_epi32(q[j], z);
        __m128i w = _mm_or_si128(_mm_andnot_si128(clear, _mm_or_si128(q[j], vt)), _mm_and_si128(clear, vn));
        int at = x + 8 * k + 4 * j;
        _mm_storeu_si128((__m128i *)(d0 + at), w);
        if (K == 2) _mm_storeu_si128((__m128i *)(d1 + at), w);
      }
    }
  }
  for (; x < L->x1; x++) {
    u32 p = row[x];
    u32 w = p ? top | p : none;
    d0[x] = w;
    if (K == 2) d1[x] = w;
  }
}

// Mode 7's BG1 (layer 0) or EXTBG BG2 (layer 1) candidates from the plane row: mosaic takes
// its block's first column, a block reaching left of the drawn columns their first one.
template <int K> static void ppu_pix_m7_layer(const Ppu *ppu, const PpuPixelLine *L, const u8 *row, int layer, PpuPixSink s) {
  int mos = (L->mos_on >> layer) & 1;
  int left = -ppu->left_margin;
  u32 top[2];
  if (layer == 0) top[0] = top[1] = kPix.bg[L->order][0][0] | (L->direct ? PIX_DIRECT : 0);
  else top[0] = kPix.bg[L->order][1][0], top[1] = kPix.bg[L->order][1][1];
  u32 keep = layer == 0 ? 0xFF : 0x7F; /* BG2 takes bit 7 as its priority */
  for (int x = L->x0; x < L->x1; x++) {
    int sx = x;
    if (mos) {
      sx -= ppu_pos_mod(sx, L->mos_size);
      if (sx < left) sx = left;
    }
    u32 p = row[sx], c = p & keep;
    ppu_pix_put1<K>(s, x, c ? top[p >> 7] | c : 0);
  }
}

// The OBJ line as candidates: its sprite words by their priority, result layer 4 for a
// CGRAM index of 192 and above (palettes 4-7), else 6. Eight words at a time, the place in
// the order by comparing z with the four OBJ priorities.
template <int K> static void ppu_pix_obj(const Ppu *ppu, const PpuPixelLine *L, PpuPixSink s) {
  const u16 *obj = ppu->obj_line + PPU_LINE_ORIGIN;
  const u16 *host = ppu->obj_direct_line + PPU_LINE_ORIGIN;
  const u32 *t = kPix.obj[L->order];
  int x = L->x0;
  if (!L->extras) {
    const __m128i z = _mm_setzero_si128();
    __m128i sc[4];
    for (int q = 0; q < 4; q++) sc[q] = _mm_set1_epi16((short)(kPix.obj[L->order][(4 * q + 2) << 4] >> 16));
    const __m128i low = _mm_set1_epi16(0xFF), c0 = _mm_set1_epi16(0xC0);
    const __m128i id4 = _mm_set1_epi16(0x40), id6 = _mm_set1_epi16(0x60);
    const __m128i empty = _mm_set1_epi16((short)PPU_BACKDROP_WORD);
    for (; x + 8 <= L->x1; x += 8) {
      __m128i w = _mm_loadu_si128((const __m128i *)(obj + x));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(w, empty)) == 0xFFFF) { /* no sprite pixel: no candidates */
        if (K == 0) {
          _mm_storeu_si128((__m128i *)(s.d0 + x), z);
          _mm_storeu_si128((__m128i *)(s.d0 + x + 4), z);
        }
        continue;
      }
      __m128i zz = _mm_srli_epi16(w, 12);
      __m128i hi = z;
      for (int q = 0; q < 4; q++) hi = _mm_or_si128(hi, _mm_and_si128(_mm_cmpeq_epi16(zz, _mm_set1_epi16((short)(4 * q + 2))), sc[q]));
      __m128i opaque = _mm_xor_si128(_mm_cmpeq_epi16(hi, z), _mm_set1_epi16(-1));
      __m128i pal47 = _mm_cmpeq_epi16(_mm_and_si128(w, c0), c0);
      __m128i id = _mm_or_si128(_mm_and_si128(pal47, id4), _mm_andnot_si128(pal47, id6));
      hi = _mm_or_si128(hi, _mm_and_si128(id, opaque));
      __m128i lo = _mm_and_si128(_mm_and_si128(w, low), opaque);
      ppu_pix_put4<K>(s, x, _mm_unpacklo_epi16(lo, hi));
      ppu_pix_put4<K>(s, x + 4, _mm_unpackhi_epi16(lo, hi));
    }
  }
  for (; x < L->x1; x++) {
    u16 w = obj[x];
    u32 v = t[w >> 8];
    if (v) {
      v |= (w & 0xFF) | ((w & 0xC0) == 0xC0 ? PIX_LAYER(4) : PIX_LAYER(6));
      if (L->extras && (host[x] & 0x8000)) v |= PIX_HOST;
    }
    ppu_pix_put1<K>(s, x, v);
  }
}

// ============================================================================
// [SECTION] screens and output
// ============================================================================

// dst = the larger of dst and src over columns a..b-1.
static inline void ppu_pix_merge(u32 *dst, const u32 *src, int a, int b) {
  int x = a;
  for (; x + 4 <= b; x += 4) {
    __m128i *d = (__m128i *)(dst + x);
    _mm_storeu_si128(d, ppu_pix_max4(_mm_loadu_si128(d), _mm_loadu_si128((const __m128i *)(src + x))));
  }
  for (; x < b; x++)
    if (src[x] > dst[x]) dst[x] = src[x];
}

// Draws one layer (or one screen's variant of it) into the screens of `screens` (bit 0
// main, bit 1 sub): straight into them where the layer's windows do not apply, else into
// the candidate line and from there over each screen's visible runs. gen(K, sink) makes
// the candidates.
template <typename F>
static void ppu_pix_draw(const PpuPixelLine *L, int layer, int screens, u32 *const scr[2], u32 *cand, F gen) {
  int win = 0;
  for (int s = 0; s < 2; s++)
    if (((screens >> s) & 1) && ((L->windowed[s] >> layer) & 1)) win |= 1 << s;
  if (!win) {
    if (screens == 3) gen(std::integral_constant<int, 2>(), PpuPixSink{scr[0], scr[1]});
    else gen(std::integral_constant<int, 1>(), PpuPixSink{scr[screens >> 1], nullptr});
    return;
  }
  gen(std::integral_constant<int, 0>(), PpuPixSink{cand, nullptr});
  for (int s = 0; s < 2; s++) {
    if (!((screens >> s) & 1)) continue;
    if (!((win >> s) & 1)) {
      ppu_pix_merge(scr[s], cand, L->x0, L->x1);
      continue;
    }
    const PpuSpans *w = &L->win[layer];
    for (int i = 0; i < w->count; i++)
      if (!((w->mask >> i) & 1)) ppu_pix_merge(scr[s], cand, w->pos[i], w->pos[i + 1]);
  }
}

// The 15-bit colour of a screen's word at column x (CGRAM bit 15 is dropped by the readers).
static inline u32 ppu_pix_colour(const Ppu *ppu, u32 w, int x) {
  if (w & PIX_HOST) return ppu->obj_direct_line[PPU_LINE_ORIGIN + x] & 0x7FFF;
  if (w & PIX_DIRECT) return kPix.direct[w & 0x7FF];
  return ppu->cgram[w & 0xFF];
}

static inline u32 ppu_pix_comp(u32 c) { return (c & 31) | (((c >> 5) & 31) << 10) | (((c >> 10) & 31) << 20); }

static inline u32 ppu_pix_rgb(const Ppu *ppu, u32 w, int x) {
  if (!(w & (PIX_HOST | PIX_DIRECT))) return ppu->pal_rgb[w & 0xFF];
  u32 c = ppu_pix_colour(ppu, w, x);
  const u8 *ct = ppu->color_table;
  return ((u32)ct[c & 31] << 16) | ((u32)ct[(c >> 5) & 31] << 8) | ct[(c >> 10) & 31];
}

// Components r | g << 10 | b << 20 of a screen's word.
static inline u32 ppu_pix_components(const Ppu *ppu, u32 w, int x) {
  if (!(w & (PIX_HOST | PIX_DIRECT))) return ppu->pal_comp[w & 0xFF];
  return ppu_pix_comp(ppu_pix_colour(ppu, w, x));
}

// How the addend of the colour math is found on the line.
enum { PIX_ADD_FIXED = 0, PIX_ADD_SUB = 1, PIX_ADD_FIXED_NO_HALF = 2 };

// The output stage over the colour window's runs: the main colour shown or black by the clip
// region, colour math where its region and the main layer's CGADSUB bit allow, with the sub
// screen's colour (or the fixed colour, not halved, where the sub screen shows its
// backdrop) or the fixed colour as the addend; the brightness table makes the pixel.
static void ppu_pix_output(const Ppu *ppu, const PpuPixelLine *L, const u32 *main, const u32 *sub, int add_mode,
                           int math_on, u32 *row) {
  const u8 *ct = ppu->color_table;
  u8 cgwsel = ppu->cgwsel, cgadsub = ppu->cgadsub;
  int clip_v = (cgwsel >> 6) & 3, math_v = (cgwsel >> 4) & 3;
  u32 layer_math = cgadsub & 0x3F; /* bit per result layer 0-5; 6 never */
  int subtract = (cgadsub >> 7) & 1;
  u16 fixed = ppu->fixed_color;
  u32 fixed_comp = ppu_pix_comp(fixed);
  int plain = !L->direct && !L->extras; /* every word's colour is its CGRAM index */
  const PpuSpans *cw = &L->win[5];
  for (int i = 0; i < cw->count; i++) {
    int x0 = cw->pos[i], x1 = cw->pos[i + 1];
    int inside = (cw->mask >> i) & 1;
    int show = clip_v == 0 ? 1 : clip_v == 1 ? inside : clip_v == 2 ? !inside : 0;
    int math = math_on && (math_v == 0 ? 1 : math_v == 1 ? inside : math_v == 2 ? !inside : 0);
    if (!math) {
      if (!show) {
        for (int x = x0; x < x1; x++) row[x] = 0;
      } else if (plain) {
        ppu_out_rgb(row, main, x0, x1, ppu->pal_rgb);
      } else {
        for (int x = x0; x < x1; x++) row[x] = ppu_pix_rgb(ppu, main[x], x);
      }
      continue;
    }
    // Where the main colour is clipped to black the result is not halved, as on the console
    // and in the whole-line renderer.
    int half = ((cgadsub >> 6) & 1) && show;
    u32 show_mask = show ? 0xFFFFFFFFu : 0;
    for (int x = x0; x < x1; x++) {
      u32 w = main[x];
      if (!((layer_math >> ((w >> 20) & 15)) & 1)) {
        row[x] = ppu_pix_rgb(ppu, w, x) & show_mask;
        continue;
      }
      u32 m = ppu_pix_components(ppu, w, x) & show_mask;
      u32 a = fixed_comp;
      int h = half;
      if (add_mode == PIX_ADD_SUB) {
        u32 s = sub[x];
        if ((s & PIX_LAYER(15)) == PIX_BACKDROP) h = 0;
        else a = ppu_pix_components(ppu, s, x);
      } else if (add_mode == PIX_ADD_FIXED_NO_HALF) {
        h = 0;
      }
      row[x] = ppu_math_rgb(ct, m, a, subtract, h);
    }
  }
}

// Lines of candidates with room for a tile group's columns before the first and past the
// last drawn column.
enum { PIX_PAD = 8, PIX_BUF = PIX_PAD + PPU_LINE_WIDTH + PIX_PAD };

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
  row += mm; /* at screen x 0 */
  for (int x = -mm; x < L.x0; x++) row[x] = 0;
  for (int x = L.x1; x < 256 + mm; x++) row[x] = 0;
  ppu_pal_refresh(ppu);

  // Whether the colour math can change a pixel, and what it adds: a fixed colour of 0 added
  // without halving (or subtracted) leaves every colour as it is.
  u8 cgwsel = ppu->cgwsel, cgadsub = ppu->cgadsub;
  int use_sub = (cgwsel >> 1) & 1;
  int sub_empty = L.on[1] == 0;
  int add_mode = !use_sub ? PIX_ADD_FIXED : sub_empty ? PIX_ADD_FIXED_NO_HALF : PIX_ADD_SUB;
  int identity = ppu->fixed_color == 0 && (add_mode == PIX_ADD_FIXED_NO_HALF ||
                                           (add_mode == PIX_ADD_FIXED && !(cgadsub & 0x40)));
  int math_on = (cgadsub & 0x3F) && ((cgwsel >> 4) & 3) != 3 && !identity;
  int need_sub = math_on && add_mode == PIX_ADD_SUB;

  // The screens start as the backdrop, padding included (tile groups reach into it).
  alignas(16) u32 screens[2][PIX_BUF];
  alignas(16) u32 cand_line[PIX_BUF];
  u32 *scr[2] = {screens[0] + PIX_PAD + PPU_LINE_ORIGIN, screens[1] + PIX_PAD + PPU_LINE_ORIGIN};
  u32 *cand = cand_line + PIX_PAD + PPU_LINE_ORIGIN;
  const __m128i back = _mm_set1_epi32((int)PIX_BACKDROP);
  int f0 = (L.x0 - PIX_PAD) & ~3, f1 = L.x1 + PIX_PAD;
  for (int s = 0; s < 1 + need_sub; s++)
    for (int x = f0; x < f1; x += 4) _mm_storeu_si128((__m128i *)(scr[s] + x), back);
  auto screens_of = [&](int layer) { return ((L.on[0] >> layer) & 1) | (need_sub ? ((L.on[1] >> layer) & 1) << 1 : 0); };

  if (L.mode == 7) {
    int m7_screens[2] = {screens_of(0), screens_of(1)};
    if (m7_screens[0] | m7_screens[1]) {
      alignas(16) u8 m7row[PPU_LINE_WIDTH];
      u8 *r = m7row + PPU_LINE_ORIGIN;
      ppu_pix_m7_row(ppu, &L, r);
      if (L.order == 7 && !(L.mos_on & 1))
        ppu_pix_draw(&L, 0, m7_screens[0], scr, cand, [&](auto K, PpuPixSink s) {
          ppu_pix_m7_bg1<decltype(K)::value>(&L, r, s);
        });
      else
        for (int layer = 0; layer < 2; layer++)
          if (m7_screens[layer])
            ppu_pix_draw(&L, layer, m7_screens[layer], scr, cand, [&](auto K, PpuPixSink s) {
              ppu_pix_m7_layer<decltype(K)::value>(ppu, &L, r, layer, s);
            });
    }
  } else {
    for (int layer = 0; layer < 4; layer++) {
      int screens_on = screens_of(layer);
      if (!screens_on) continue;
      PpuPixBg b;
      ppu_pix_bg_ctx(&b, ppu, &L, layer);
      int mos = (L.mos_on >> layer) & 1;
      // The screens sample the layer alike unless hi-res puts them on alternate plane
      // columns or a HUD band applies on one of them only.
      int shared = !(L.hires && !mos) && ((L.hud[0] >> layer) & 1) == ((L.hud[1] >> layer) & 1);
      for (int s = 0; s < 2; s++) {
        int these = shared ? screens_on : screens_on & (1 << s);
        if (!these || (shared && s == 1)) continue;
        int moved = ((L.hud[s] >> layer) & 1) || (L.opt && layer < 2); /* HUD band or offset-per-tile */
        int columns = mos || moved;
        int mosaic_only = mos && !moved && !L.hires;
        ppu_pix_draw(&L, layer, these, scr, cand, [&](auto K, PpuPixSink sink) {
          if (mosaic_only) ppu_pix_bg_mosaic<decltype(K)::value>(ppu, &L, &b, layer, sink);
          else if (columns) ppu_pix_bg_columns<decltype(K)::value>(ppu, &L, &b, layer, s, sink);
          else if (L.hires) ppu_pix_bg_hires<decltype(K)::value>(ppu, &L, &b, layer, s, sink);
          else ppu_pix_bg_linear<decltype(K)::value>(ppu, &L, &b, layer, sink);
        });
      }
    }
  }
  if (int os = screens_of(4))
    ppu_pix_draw(&L, 4, os, scr, cand, [&](auto K, PpuPixSink s) { ppu_pix_obj<decltype(K)::value>(ppu, &L, s); });

  ppu_pix_output(ppu, &L, scr[0], scr[1], add_mode, math_on, row);
}
