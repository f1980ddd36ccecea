// Upsampled mode 7: each drawn line is drawn again at n times the resolution into a
// second target, sampling the plane in double precision at n x n points a pixel. Lines
// that use what the pass does not draw (EXTBG, interlace, direct colour, pseudo hi-res,
// mosaic, side rules, layer export) and lines outside mode 7 replicate the frame-buffer
// row instead.
#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"

#include <cmath>
#include <cstring>

// Moving bit 12 up to bit 31 and shifting back arithmetically copies the sign down: 0x1FFF gives
// -1 and 0x1000 gives -4096.
static inline i32 ppu_sext13_hd(i32 v) { return (i32)((u32)v << 19) >> 19; }

// The same sum as ppu_m7_line_start, in plane pixels instead of 16.8 units and without dropping
// the low six bits of each product, so that positions between pixels stay exact. The matrix holds
// A-D, the centre in 4-5 and the scrolls in 6-7.
void ppu_m7hd_setup_line(PpuM7HdLine *p, const i16 *matrix, u8 m7sel, int line) {
  double a = matrix[0], b = matrix[1], c = matrix[2], d = matrix[3];
  double x0 = ppu_sext13_hd(matrix[4]), y0 = ppu_sext13_hd(matrix[5]);
  double h = ppu_m7_clip(ppu_sext13_hd(matrix[6]) - (i32)x0);
  double v = ppu_m7_clip(ppu_sext13_hd(matrix[7]) - (i32)y0);
  double y = line;
  p->step_x_line = b / 256.0;
  p->step_y_line = d / 256.0;
  if (m7sel & 2) {
    y = 255.0 - y;
    p->step_x_line = -p->step_x_line;
    p->step_y_line = -p->step_y_line;
  }
  p->start_x = ((v + y) * b + h * a) / 256.0 + x0;
  p->start_y = ((v + y) * d + h * c) / 256.0 + y0;
  p->step_x = a / 256.0;
  p->step_y = c / 256.0;
  // The start must move by the unflipped step before the step is negated; the other way round it
  // would land 255 steps on the wrong side.
  if (m7sel & 1) {
    p->start_x += 255.0 * p->step_x;
    p->start_y += 255.0 * p->step_y;
    p->step_x = -p->step_x;
    p->step_y = -p->step_y;
  }
}

u32 ppu_m7hd_color_math(const Ppu *ppu, u16 main_word, u16 sub_word, int inside, int x) {
  u8 cgwsel = ppu->cgwsel, cgadsub = ppu->cgadsub;
  int clip_v = (cgwsel >> 6) & 3, math_v = (cgwsel >> 4) & 3;
  // Clip value 3 never shows the main colour. A clipped pixel is only black, not skipped, so the
  // math below may still add to it.
  int show = clip_v == 0 ? 1 : clip_v == 1 ? inside : clip_v == 2 ? !inside : 0;
  u16 c = show ? ppu_pixel_color(ppu, main_word, x) : 0;
  int r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31, o = 0;
  u32 id = (main_word >> 8) & 15;
  int region = math_v == 0 ? 1 : math_v == 1 ? inside : math_v == 2 ? !inside : 0;
  int half = (cgadsub >> 6) & 1;
  int sub_drawn = (cgwsel & 2) && ppu->ts;
  // Result layer 6, the sprites with palettes 0-3, fails the id test. The last term skips math
  // that would add or subtract zero without halving.
  if (region && (cgadsub & 0x3F) && id <= 5 && ((cgadsub >> id) & 1) && (ppu->fixed_color || half || sub_drawn)) {
    u16 a = ppu->fixed_color;
    int h = half && show;
    if (cgwsel & 2) {
      // A sub word with index 0 is the backdrop: the fixed colour stays the addend and halving is
      // dropped.
      if (sub_word & 0xFF) a = ppu_pixel_color(ppu, sub_word, x);
      else h = 0;
    }
    int ar = a & 31, ag = (a >> 5) & 31, ab = (a >> 10) & 31;
    if (cgadsub & 0x80) {
      r = r > ar ? r - ar : 0;
      g = g > ag ? g - ag : 0;
      b = b > ab ? b - ab : 0;
    } else {
      r += ar;
      g += ag;
      b += ab;
    }
    // A sum reaches at most 62, so each half of the table has 63 entries: 20 + 20 reads entry 40,
    // clamped to 31, or entry 103, halved to 20.
    o = h ? 63 : 0;
  }
  const u8 *ct = ppu->color_table;
  return ((u32)ct[r + o] << 16) | ((u32)ct[g + o] << 8) | ct[b + o];
}

// A null target turns the pass off and returns 1; rejected arguments return 0 and keep the
// previous target. Pitch is in bytes: scale 4 and width 256 need at least 4096, and 224 lines then
// need 896 rows.
int ppu_set_mode7_hd_target(Ppu *ppu, u32 *target, i32 pitch, i32 width, i32 line_limit, i32 scale,
                            size_t size_bytes) {
  if (!ppu) return 0;
  if (!target) {
    ppu->m7hd_target = nullptr;
    ppu->m7hd_pitch = ppu->m7hd_width = ppu->m7hd_line_limit = ppu->m7hd_scale = 0;
    return 1;
  }
  // The rows must hold n x width pixels and the buffer n x line_limit rows; the width must
  // hold the frame-buffer row the fallback replicates.
  if (scale < 1 || scale > PPU_M7HD_MAX_SCALE || width < 256 || width > PPU_FB_MAX_WIDTH || line_limit < 1 ||
      line_limit > 224 || (pitch & 3) || (i64)pitch < (i64)scale * width * 4 ||
      (u64)size_bytes < (u64)pitch * (u64)scale * (u64)line_limit)
    return 0;
  ppu->m7hd_target = target;
  ppu->m7hd_pitch = pitch;
  ppu->m7hd_width = width;
  ppu->m7hd_line_limit = line_limit;
  ppu->m7hd_scale = scale;
  return 1;
}

// 1 when the OBJ or BG1 (layer 0/4) shows at column x of one screen.
static inline int ppu_m7hd_visible(const Ppu *ppu, int layer, int screen, int x) {
  u8 t = screen ? ppu->ts : ppu->tm, w = screen ? ppu->tsw : ppu->tmw;
  if (!((g_ppu_layer_mask >> layer) & (t >> layer) & 1)) return 0;
  return !(((w >> layer) & 1) && ppu_window_test(ppu, layer, x));
}

// The sampled path writes all columns from -max_margin to 255 + max_margin, hence the exact width
// match. A forced-blank line or a scale of 1 just copies the frame-buffer row.
static inline int ppu_m7hd_fast_ok(const Ppu *ppu, int line) {
  int n = ppu->m7hd_scale;
  int row_px = 2 * ppu->max_margin + 256;
  if (!ppu->fb || ppu->m7hd_width != row_px || ppu->fb_pitch < row_px * 4 || n <= 1) return 0;
  if ((ppu->bgmode & 7) != 7 || (ppu->inidisp & 0x80)) return 0;
  if ((ppu->setini & (0x40 | 0x08 | 0x01)) || (ppu->cgwsel & 1)) return 0;
  if ((ppu->mosaic & 1) && (ppu->mosaic & 0xF0)) return 0;
  if (ppu->side_draw || ppu->ws_policy) return 0;
  for (int k = 0; k < 5; k++)
    if (ppu_export_on(ppu, k, line)) return 0;
  return 1;
}

// Call it once the line's frame-buffer row and sprite line are drawn, since both are read here.
void ppu_draw_mode7_hd(Ppu *ppu, int line) {
  int n = ppu->m7hd_scale;
  if (!ppu->m7hd_target || n < 1 || line < 1 || line > ppu->m7hd_line_limit) return;
  int width = ppu->m7hd_width;
  u32 *rows = (u32 *)((u8 *)ppu->m7hd_target + (size_t)(line - 1) * (size_t)n * (size_t)ppu->m7hd_pitch);
  size_t row_words = (size_t)ppu->m7hd_pitch / 4;
  int mm = ppu->max_margin;
  int row_px = 2 * mm + 256;
  if (!ppu_m7hd_fast_ok(ppu, line)) {
    if (!ppu->fb || width < row_px) {
      for (int k = 0; k < n; k++) memset(rows + (size_t)k * row_words, 0, (size_t)width * n * 4);
      return;
    }
    const u32 *src = (const u32 *)((const u8 *)ppu->fb + (size_t)(line - 1) * (size_t)ppu->fb_pitch);
    for (int k = 0; k < n; k++) {
      u32 *dst = rows + (size_t)k * row_words;
      for (int x = 0; x < row_px; x++)
        for (int i = 0; i < n; i++) dst[x * n + i] = src[x];
    }
    return;
  }
  PpuM7HdLine p;
  ppu_m7hd_setup_line(&p, ppu->m7matrix, ppu->m7sel, line);
  const u16 *vram = ppu->vram_override ? ppu->vram_override : ppu->vram;
  u8 m7sel = ppu->m7sel;
  int x0 = -ppu->left_margin, x1 = 256 + ppu->right_margin;
  for (int k = 0; k < n; k++) {
    // dst points at screen x 0, so negative x reaches the left margin.
    u32 *dst = rows + (size_t)k * row_words + (size_t)mm * n;
    for (int x = -mm; x < x0; x++)
      for (int i = 0; i < n; i++) dst[x * n + i] = 0;
    for (int x = x1; x < 256 + mm; x++)
      for (int i = 0; i < n; i++) dst[x * n + i] = 0;
    double ky = (double)k / n;
    for (int x = x0; x < x1; x++) {
      // Sprites and windows are looked up once per screen column, so they keep their normal
      // resolution across the n x n block.
      u16 obj = ppu->obj_line[PPU_LINE_ORIGIN + x];
      int bg_main = ppu_m7hd_visible(ppu, 0, 0, x), bg_sub = ppu_m7hd_visible(ppu, 0, 1, x);
      u16 obj_main = ppu_m7hd_visible(ppu, 4, 0, x) ? obj : PPU_BACKDROP_WORD;
      u16 obj_sub = ppu_m7hd_visible(ppu, 4, 1, x) ? obj : PPU_BACKDROP_WORD;
      int inside = ppu_window_test(ppu, 5, x);
      for (int i = 0; i < n; i++) {
        double sx = x + (double)i / n;
        double fx = p.start_x + p.step_x * sx + p.step_x_line * ky;
        double fy = p.start_y + p.step_y * sx + p.step_y_line * ky;
        double X = std::floor(fx), Y = std::floor(fy);
        u32 pixel;
        // Within 4.0e6 the product with 256 stays near 1.02e9 and fits an i32.
        if (X < -4.0e6 || X > 4.0e6 || Y < -4.0e6 || Y > 4.0e6) {
          // Far outside the integer range: wrap by 1024 (which keeps the fine position);
          // without wrap the position stays outside the plane.
          i32 wx = (i32)std::fmod(X, 1024.0), wy = (i32)std::fmod(Y, 1024.0);
          // fmod keeps the sign of its argument, so -3 must become 1021.
          wx = (wx + 1024) & 1023;
          wy = (wy + 1024) & 1023;
          i32 off = (m7sel & 0x80) ? 0x40000 : 0;
          pixel = ppu_m7_sample(vram, wx * 256 - off, wy * 256, m7sel);
        } else {
          pixel = ppu_m7_sample(vram, (i32)X * 256, (i32)Y * 256, m7sel);
        }
        // Top nibble 5 places BG1 above priority 0 sprites (2) and below priorities 1-3 (6, 10,
        // 14), so the larger word is the one in front.
        u16 bg = pixel ? (u16)(0x5000 + pixel) : PPU_BACKDROP_WORD;
        u16 mw = bg_main ? bg : PPU_BACKDROP_WORD;
        u16 sw = bg_sub ? bg : PPU_BACKDROP_WORD;
        if (obj_main > mw) mw = obj_main;
        if (obj_sub > sw) sw = obj_sub;
        dst[x * n + i] = ppu_m7hd_color_math(ppu, mw, sw, inside, x);
      }
    }
  }
}
