// Overlay drawing (see overlay.h): every operation clips once, in 64-bit arithmetic, and
// then loops over the visible part only. A corner plus a size, a centre plus a radius or
// a scale times a glyph width can pass INT_MAX, so none of them is formed in 32 bits, and
// a huge rectangle, radius, scale or blit size costs no more than the image it lands in.
//
// [SECTION] glyphs
// [SECTION] clipping
// [SECTION] shapes
// [SECTION] text
// [SECTION] blits
#include "snapshot/overlay.h"

#include <cassert>
#include <cmath>

// [SECTION] glyphs
// One table serves both fonts: font A reads its first 59 glyphs (32-90), font B all 95
// (32-126). The shapes are those of the public-domain font8x8_basic (the IBM PC's 8x8
// shapes), with "E", "F", "L" and "P" in this system's plainer cut. Glyph c is at
// (c - 32); each glyph is 8 rows from the top, bit 0 the leftmost pixel.
static const u8 k_glyphs[95][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, /* space */
    {0x18, 0x3C, 0x3C, 0x18, 0x18, 0x00, 0x18, 0x00}, /* ! */
    {0x36, 0x36, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, /* " */
    {0x36, 0x36, 0x7F, 0x36, 0x7F, 0x36, 0x36, 0x00}, /* # */
    {0x0C, 0x3E, 0x03, 0x1E, 0x30, 0x1F, 0x0C, 0x00}, /* $ */
    {0x00, 0x63, 0x33, 0x18, 0x0C, 0x66, 0x63, 0x00}, /* % */
    {0x1C, 0x36, 0x1C, 0x6E, 0x3B, 0x33, 0x6E, 0x00}, /* & */
    {0x06, 0x06, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00}, /* ' */
    {0x18, 0x0C, 0x06, 0x06, 0x06, 0x0C, 0x18, 0x00}, /* ( */
    {0x06, 0x0C, 0x18, 0x18, 0x18, 0x0C, 0x06, 0x00}, /* ) */
    {0x00, 0x66, 0x3C, 0xFF, 0x3C, 0x66, 0x00, 0x00}, /* * */
    {0x00, 0x0C, 0x0C, 0x3F, 0x0C, 0x0C, 0x00, 0x00}, /* + */
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C, 0x06}, /* , */
    {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00}, /* - */
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C, 0x00}, /* . */
    {0x60, 0x30, 0x18, 0x0C, 0x06, 0x03, 0x01, 0x00}, /* / */
    {0x3E, 0x63, 0x73, 0x7B, 0x6F, 0x67, 0x3E, 0x00}, /* 0 */
    {0x0C, 0x0E, 0x0C, 0x0C, 0x0C, 0x0C, 0x3F, 0x00}, /* 1 */
    {0x1E, 0x33, 0x30, 0x1C, 0x06, 0x33, 0x3F, 0x00}, /* 2 */
    {0x1E, 0x33, 0x30, 0x1C, 0x30, 0x33, 0x1E, 0x00}, /* 3 */
    {0x38, 0x3C, 0x36, 0x33, 0x7F, 0x30, 0x78, 0x00}, /* 4 */
    {0x3F, 0x03, 0x1F, 0x30, 0x30, 0x33, 0x1E, 0x00}, /* 5 */
    {0x1C, 0x06, 0x03, 0x1F, 0x33, 0x33, 0x1E, 0x00}, /* 6 */
    {0x3F, 0x33, 0x30, 0x18, 0x0C, 0x0C, 0x0C, 0x00}, /* 7 */
    {0x1E, 0x33, 0x33, 0x1E, 0x33, 0x33, 0x1E, 0x00}, /* 8 */
    {0x1E, 0x33, 0x33, 0x3E, 0x30, 0x18, 0x0E, 0x00}, /* 9 */
    {0x00, 0x0C, 0x0C, 0x00, 0x00, 0x0C, 0x0C, 0x00}, /* : */
    {0x00, 0x0C, 0x0C, 0x00, 0x00, 0x0C, 0x0C, 0x06}, /* ; */
    {0x18, 0x0C, 0x06, 0x03, 0x06, 0x0C, 0x18, 0x00}, /* < */
    {0x00, 0x00, 0x3F, 0x00, 0x00, 0x3F, 0x00, 0x00}, /* = */
    {0x06, 0x0C, 0x18, 0x30, 0x18, 0x0C, 0x06, 0x00}, /* > */
    {0x1E, 0x33, 0x30, 0x18, 0x0C, 0x00, 0x0C, 0x00}, /* ? */
    {0x3E, 0x63, 0x7B, 0x7B, 0x7B, 0x03, 0x1E, 0x00}, /* @ */
    {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00}, /* A */
    {0x3F, 0x66, 0x66, 0x3E, 0x66, 0x66, 0x3F, 0x00}, /* B */
    {0x3C, 0x66, 0x03, 0x03, 0x03, 0x66, 0x3C, 0x00}, /* C */
    {0x1F, 0x36, 0x66, 0x66, 0x66, 0x36, 0x1F, 0x00}, /* D */
    {0x7F, 0x06, 0x06, 0x3E, 0x06, 0x06, 0x7F, 0x00}, /* E */
    {0x7F, 0x06, 0x06, 0x3E, 0x06, 0x06, 0x06, 0x00}, /* F */
    {0x3C, 0x66, 0x03, 0x03, 0x73, 0x66, 0x7C, 0x00}, /* G */
    {0x33, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x33, 0x00}, /* H */
    {0x1E, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x1E, 0x00}, /* I */
    {0x78, 0x30, 0x30, 0x30, 0x33, 0x33, 0x1E, 0x00}, /* J */
    {0x67, 0x66, 0x36, 0x1E, 0x36, 0x66, 0x67, 0x00}, /* K */
    {0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x7F, 0x00}, /* L */
    {0x63, 0x77, 0x7F, 0x7F, 0x6B, 0x63, 0x63, 0x00}, /* M */
    {0x63, 0x67, 0x6F, 0x7B, 0x73, 0x63, 0x63, 0x00}, /* N */
    {0x1C, 0x36, 0x63, 0x63, 0x63, 0x36, 0x1C, 0x00}, /* O */
    {0x3F, 0x66, 0x66, 0x3E, 0x06, 0x06, 0x06, 0x00}, /* P */
    {0x1E, 0x33, 0x33, 0x33, 0x3B, 0x1E, 0x38, 0x00}, /* Q */
    {0x3F, 0x66, 0x66, 0x3E, 0x36, 0x66, 0x67, 0x00}, /* R */
    {0x1E, 0x33, 0x07, 0x0E, 0x38, 0x33, 0x1E, 0x00}, /* S */
    {0x3F, 0x2D, 0x0C, 0x0C, 0x0C, 0x0C, 0x1E, 0x00}, /* T */
    {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x3F, 0x00}, /* U */
    {0x33, 0x33, 0x33, 0x33, 0x33, 0x1E, 0x0C, 0x00}, /* V */
    {0x63, 0x63, 0x63, 0x6B, 0x7F, 0x77, 0x63, 0x00}, /* W */
    {0x63, 0x63, 0x36, 0x1C, 0x1C, 0x36, 0x63, 0x00}, /* X */
    {0x33, 0x33, 0x33, 0x1E, 0x0C, 0x0C, 0x1E, 0x00}, /* Y */
    {0x7F, 0x63, 0x31, 0x18, 0x4C, 0x66, 0x7F, 0x00}, /* Z */
    {0x1E, 0x06, 0x06, 0x06, 0x06, 0x06, 0x1E, 0x00}, /* [ */
    {0x03, 0x06, 0x0C, 0x18, 0x30, 0x60, 0x40, 0x00}, /* backslash */
    {0x1E, 0x18, 0x18, 0x18, 0x18, 0x18, 0x1E, 0x00}, /* ] */
    {0x08, 0x1C, 0x36, 0x63, 0x00, 0x00, 0x00, 0x00}, /* ^ */
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}, /* _ */
    {0x0C, 0x0C, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00}, /* ` */
    {0x00, 0x00, 0x1E, 0x30, 0x3E, 0x33, 0x6E, 0x00}, /* a */
    {0x07, 0x06, 0x06, 0x3E, 0x66, 0x66, 0x3B, 0x00}, /* b */
    {0x00, 0x00, 0x1E, 0x33, 0x03, 0x33, 0x1E, 0x00}, /* c */
    {0x38, 0x30, 0x30, 0x3E, 0x33, 0x33, 0x6E, 0x00}, /* d */
    {0x00, 0x00, 0x1E, 0x33, 0x3F, 0x03, 0x1E, 0x00}, /* e */
    {0x1C, 0x36, 0x06, 0x0F, 0x06, 0x06, 0x0F, 0x00}, /* f */
    {0x00, 0x00, 0x6E, 0x33, 0x33, 0x3E, 0x30, 0x1F}, /* g */
    {0x07, 0x06, 0x36, 0x6E, 0x66, 0x66, 0x67, 0x00}, /* h */
    {0x0C, 0x00, 0x0E, 0x0C, 0x0C, 0x0C, 0x1E, 0x00}, /* i */
    {0x30, 0x00, 0x30, 0x30, 0x30, 0x33, 0x33, 0x1E}, /* j */
    {0x07, 0x06, 0x66, 0x36, 0x1E, 0x36, 0x67, 0x00}, /* k */
    {0x0E, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x1E, 0x00}, /* l */
    {0x00, 0x00, 0x33, 0x7F, 0x7F, 0x6B, 0x63, 0x00}, /* m */
    {0x00, 0x00, 0x1F, 0x33, 0x33, 0x33, 0x33, 0x00}, /* n */
    {0x00, 0x00, 0x1E, 0x33, 0x33, 0x33, 0x1E, 0x00}, /* o */
    {0x00, 0x00, 0x3B, 0x66, 0x66, 0x3E, 0x06, 0x0F}, /* p */
    {0x00, 0x00, 0x6E, 0x33, 0x33, 0x3E, 0x30, 0x78}, /* q */
    {0x00, 0x00, 0x3B, 0x6E, 0x66, 0x06, 0x0F, 0x00}, /* r */
    {0x00, 0x00, 0x3E, 0x03, 0x1E, 0x30, 0x1F, 0x00}, /* s */
    {0x08, 0x0C, 0x3E, 0x0C, 0x0C, 0x2C, 0x18, 0x00}, /* t */
    {0x00, 0x00, 0x33, 0x33, 0x33, 0x33, 0x6E, 0x00}, /* u */
    {0x00, 0x00, 0x33, 0x33, 0x33, 0x1E, 0x0C, 0x00}, /* v */
    {0x00, 0x00, 0x63, 0x6B, 0x7F, 0x7F, 0x36, 0x00}, /* w */
    {0x00, 0x00, 0x63, 0x36, 0x1C, 0x36, 0x63, 0x00}, /* x */
    {0x00, 0x00, 0x33, 0x33, 0x33, 0x3E, 0x30, 0x1F}, /* y */
    {0x00, 0x00, 0x3F, 0x19, 0x0C, 0x26, 0x3F, 0x00}, /* z */
    {0x38, 0x0C, 0x0C, 0x07, 0x0C, 0x0C, 0x38, 0x00}, /* { */
    {0x18, 0x18, 0x18, 0x00, 0x18, 0x18, 0x18, 0x00}, /* | */
    {0x07, 0x0C, 0x0C, 0x38, 0x0C, 0x0C, 0x07, 0x00}, /* } */
    {0x6E, 0x3B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, /* ~ */
};

// The glyph of a text byte, read unsigned so that no byte can index before the table.
static const u8 *glyph_font_a(unsigned char c) {
  if (c >= 'a' && c <= 'z') c = (unsigned char)(c - 'a' + 'A');
  if (c < 32 || c > 90) c = '?';
  return k_glyphs[c - 32];
}

static const u8 *glyph_font_b(unsigned char c) {
  if (c < 32 || c > 126) c = '?';
  return k_glyphs[c - 32];
}

// [SECTION] clipping
static inline i64 max64(i64 a, i64 b) { return a > b ? a : b; }
static inline i64 min64(i64 a, i64 b) { return a < b ? a : b; }

// The half-open interval [lo, lo + len) cut to [0, limit); false when nothing is left.
static inline bool clip(i64 lo, i64 len, i64 limit, i64 *a, i64 *b) {
  *a = max64(lo, 0);
  *b = min64(lo + len, limit);
  return *a < *b;
}

static inline bool image_ok(const u32 *img, int width, int height) { return img && width > 0 && height > 0; }

// Fills a rectangle already cut to the image.
static inline void fill_span_rows(u32 *img, int width, i64 x0, i64 x1, i64 y0, i64 y1, u32 colour) {
  for (i64 y = y0; y < y1; y++) {
    u32 *row = img + y * width;
    for (i64 x = x0; x < x1; x++) row[x] = colour;
  }
}

// Columns x .. x + w - 1 of rows y .. y + h - 1, in 64 bits.
static void fill_box(u32 *img, int width, int height, i64 x, i64 y, i64 w, i64 h, u32 colour) {
  i64 x0, x1, y0, y1;
  if (!image_ok(img, width, height) || w <= 0 || h <= 0) return;
  if (!clip(x, w, width, &x0, &x1) || !clip(y, h, height, &y0, &y1)) return;
  fill_span_rows(img, width, x0, x1, y0, y1, colour);
}

// floor(sqrt(v)) for v below 2^63: the double's estimate, then corrected to the exact root.
static u64 isqrt64(u64 v) {
  u64 s = (u64)std::sqrt((double)v);
  while (s * s > v) s--;
  while ((s + 1) * (s + 1) <= v) s++;
  return s;
}

// [SECTION] shapes
void overlay_fill_rect(u32 *img, int width, int height, int x, int y, int w, int h, u32 colour) {
  fill_box(img, width, height, x, y, w, h, colour);
}

void overlay_draw_rect(u32 *img, int width, int height, int x, int y, int w, int h, u32 colour) {
  if (w <= 0 || h <= 0) return;
  const i64 right = (i64)x + w - 1, bottom = (i64)y + h - 1;
  fill_box(img, width, height, x, y, w, 1, colour);
  fill_box(img, width, height, x, bottom, w, 1, colour);
  fill_box(img, width, height, x, y, 1, h, colour);
  fill_box(img, width, height, right, y, 1, h, colour);
}

// The disc of radius r at (cx, cy): each visible row is one span of half-width
// floor(sqrt(r^2 - dy^2)), found once per row. r^2 stays below 2^62 for any int r.
static void fill_disc(u32 *img, int width, int height, i64 cx, i64 cy, i64 r, u32 colour) {
  i64 y0, y1;
  if (!image_ok(img, width, height) || r < 0) return;
  if (!clip(cy - r, 2 * r + 1, height, &y0, &y1)) return;
  const u64 rr = (u64)r * (u64)r;
  for (i64 y = y0; y < y1; y++) {
    const i64 dy = y - cy;
    const i64 half = (i64)isqrt64(rr - (u64)(dy * dy));
    i64 x0, x1;
    if (clip(cx - half, 2 * half + 1, width, &x0, &x1)) fill_span_rows(img, width, x0, x1, y, y + 1, colour);
  }
}

void overlay_fill_circle(u32 *img, int width, int height, int cx, int cy, int r, u32 colour) {
  fill_disc(img, width, height, cx, cy, r, colour);
}

// [SECTION] text
// One glyph cell with its corner at (x, y), each set bit a scale x scale block; only the
// block rows and columns inside the image are visited.
static void draw_glyph(u32 *img, int width, int height, i64 x, i64 y, i64 scale, const u8 *rows, u32 colour) {
  for (int r = 0; r < OVERLAY_GLYPH_SIZE; r++) {
    i64 y0, y1;
    if (!rows[r] || !clip(y + r * scale, scale, height, &y0, &y1)) continue;
    for (int b = 0; b < OVERLAY_GLYPH_SIZE; b++) {
      i64 x0, x1;
      if ((rows[r] >> b & 1) && clip(x + b * scale, scale, width, &x0, &x1))
        fill_span_rows(img, width, x0, x1, y0, y1, colour);
    }
  }
}

// A line of text from (x, y) in cells of 8 x scale pixels, at most max_chars characters.
// Characters wholly left of the image are skipped without drawing; the first one wholly
// right of it ends the line.
static void draw_line(u32 *img, int width, int height, i64 x, i64 y, const char *text, u32 colour, i64 scale,
                      i64 max_chars, bool font_b) {
  if (!image_ok(img, width, height) || !text || scale <= 0) return;
  const i64 cell = OVERLAY_GLYPH_SIZE * scale;
  if (y >= height || y + cell <= 0) return;
  const unsigned char *p = (const unsigned char *)text;
  for (i64 i = 0; p[i] && i < max_chars && x < width; i++, x += cell) {
    if (x + cell <= 0) continue;
    draw_glyph(img, width, height, x, y, scale, font_b ? glyph_font_b(p[i]) : glyph_font_a(p[i]), colour);
  }
}

void overlay_draw_text(u32 *img, int width, int height, int x, int y, const char *text, u32 colour, int scale) {
  draw_line(img, width, height, x, y, text, colour, scale, INT64_MAX, false);
}

void osd_draw_text16(u32 *img, int width, int height, int x, int y, const char *text, u32 colour) {
  draw_line(img, width, height, 2 * (i64)x, 2 * (i64)y, text, colour, 2, OSD_TEXT16_MAX_CHARS, true);
}

void overlay_draw_button(u32 *img, int width, int height, int x, int y, char character, u32 colour) {
  if (!image_ok(img, width, height)) return;
  const i64 cx = (i64)x + 9, cy = (i64)y + 9;
  fill_disc(img, width, height, cx, cy, 9, colour);
  fill_disc(img, width, height, cx, cy, 8, OVERLAY_BADGE_INNER);
  draw_glyph(img, width, height, (i64)x + 5, (i64)y + 5, 1, glyph_font_a((unsigned char)character), colour);
}

// [SECTION] blits
// Source columns are computed once per call, for at most this many visible output columns
// at a time (a wider visible area is done in several bands).
enum { BLIT_COLUMN_BAND = 1024 };

// cols[j] = src_w * (k0 + j) / out_w, for the n output columns from k0.
static void source_columns(i32 *cols, i64 k0, int n, i64 src_w, i64 out_w) {
  for (int j = 0; j < n; j++) cols[j] = (i32)(src_w * (k0 + j) / out_w);
}

static inline u32 *pitched_row(u32 *base, int pitch, i64 y) { return (u32 *)((u8 *)base + (size_t)y * (size_t)pitch); }
static inline const u32 *pitched_row(const u32 *base, int pitch, i64 y) {
  return (const u32 *)((const u8 *)base + (size_t)y * (size_t)pitch);
}

static inline u32 blend_channel(u32 s, u32 d, u32 a, int shift) {
  return (((s >> shift) & 0xFF) * a + ((d >> shift) & 0xFF) * (255 - a)) / 255 << shift;
}

void overlay_blit_scaled(u32 *dst, int dst_pitch, int dst_w, int dst_h, const u32 *src, int src_w, int src_h, int x,
                         int y, int out_w, int out_h) {
  if (!dst || !src || dst_pitch <= 0 || dst_w <= 0 || dst_h <= 0 || src_w <= 0 || src_h <= 0 || out_w <= 0 ||
      out_h <= 0)
    return;
  assert(dst_pitch % 4 == 0 && dst_pitch >= (i64)dst_w * 4);
  // The visible output columns k and rows i: x + k in 0..dst_w - 1, y + i in 0..dst_h - 1.
  const i64 k0 = max64(0, -(i64)x), k1 = min64(out_w, (i64)dst_w - x);
  const i64 i0 = max64(0, -(i64)y), i1 = min64(out_h, (i64)dst_h - y);
  if (k0 >= k1 || i0 >= i1) return;
  i32 cols[BLIT_COLUMN_BAND];
  for (i64 band = k0; band < k1; band += BLIT_COLUMN_BAND) {
    const int n = (int)min64(BLIT_COLUMN_BAND, k1 - band);
    source_columns(cols, band, n, src_w, out_w);
    for (i64 i = i0; i < i1; i++) {
      const u32 *srow = src + (size_t)((i64)src_h * i / out_h) * (size_t)src_w;
      u32 *drow = pitched_row(dst, dst_pitch, y + i) + (x + band);
      for (int j = 0; j < n; j++) {
        const u32 s = srow[cols[j]];
        const u32 a = s >> 24;
        if (a == 0) continue;
        if (a == 255) {
          drow[j] = s;
          continue;
        }
        const u32 d = drow[j];
        drow[j] = 0xFF000000u | blend_channel(s, d, a, 16) | blend_channel(s, d, a, 8) | blend_channel(s, d, a, 0);
      }
    }
  }
}

void overlay_blit_fit(u32 *dst, int dst_pitch, int dst_w, int dst_h, const u32 *src, int src_w, int src_h) {
  if (dst_w < 1 || dst_h < 1 || src_w < 1 || src_h < 1) return;
  const i64 dw = dst_w, dh = dst_h, sw = src_w, sh = src_h;
  i64 out_w = dw * sh < dh * sw ? dw : dh * sw / sh;
  i64 out_h = sh * out_w / sw;
  if (out_h > dh) {
    out_h = dh;
    out_w = dh * sw / sh;
  }
  // Both fit: out_w <= dst_w and out_h <= dst_h by the choice above.
  overlay_blit_scaled(dst, dst_pitch, dst_w, dst_h, src, src_w, src_h, (int)((dw - out_w) / 2),
                      (int)((dh - out_h) / 2), (int)out_w, (int)out_h);
}

void overlay_scale_copy(u32 *dst, int dst_pitch, int dst_w, int dst_h, const u32 *src, int src_pitch, int src_w,
                        int src_h) {
  if (!dst || !src || dst_pitch <= 0 || dst_w <= 0 || dst_h <= 0 || src_pitch <= 0 || src_w <= 0 || src_h <= 0)
    return;
  assert(dst_pitch % 4 == 0 && dst_pitch >= (i64)dst_w * 4);
  assert(src_pitch % 4 == 0 && src_pitch >= (i64)src_w * 4);
  i32 cols[BLIT_COLUMN_BAND];
  for (i64 band = 0; band < dst_w; band += BLIT_COLUMN_BAND) {
    const int n = (int)min64(BLIT_COLUMN_BAND, dst_w - band);
    source_columns(cols, band, n, src_w, dst_w);
    for (i64 y = 0; y < dst_h; y++) {
      const u32 *srow = pitched_row(src, src_pitch, (i64)src_h * y / dst_h);
      u32 *drow = pitched_row(dst, dst_pitch, y) + band;
      for (int j = 0; j < n; j++) drow[j] = srow[cols[j]];
    }
  }
}
