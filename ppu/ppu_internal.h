// Private to ppu/ and its tests: what the register ports, the capture and the renderer
// share (line-buffer helpers, per-layer draws, window spans, table builders).
#pragma once
#include "ppu/ppu.h"

// Line-buffer word of the backdrop: z 0, layer id 5, CGRAM index 0.
#define PPU_BACKDROP_WORD 0x0500

// Planar-to-packed expansion: for a bit-plane byte b, byte j of expand[0][b] is the bit that
// pixel j of the 8-pixel row takes (bit 7 - j), of expand[1][b] the bit under horizontal
// flip (bit j). OR-ing the shifted expansions of all planes gives the eight colour numbers
// of a tile row in one u64.
struct PpuExpandTable {
  u64 t[2][256];
};
constexpr PpuExpandTable ppu_make_expand_table() {
  PpuExpandTable e{};
  for (int b = 0; b < 256; b++)
    for (int j = 0; j < 8; j++) {
      e.t[0][b] |= (u64)((b >> (7 - j)) & 1) << (8 * j);
      e.t[1][b] |= (u64)((b >> j) & 1) << (8 * j);
    }
  return e;
}
inline constexpr PpuExpandTable kPpuExpand = ppu_make_expand_table();

// Eight colour numbers of one tile row, pixel j in byte j; bpp 2, 4 or 8; addr is the word
// of planes 0-1, the other planes 8, 16 and 24 words on (every index masked to VRAM).
static inline __attribute__((always_inline)) u64 ppu_tile_row(const u16 *vram, u32 addr, int bpp, int hflip) {
  const u64 *t = kPpuExpand.t[hflip];
  u16 w = vram[addr & 0x7FFF];
  u64 p = t[w & 0xFF] | (t[w >> 8] << 1);
  if (bpp >= 4) {
    w = vram[(addr + 8) & 0x7FFF];
    p |= (t[w & 0xFF] << 2) | (t[w >> 8] << 3);
  }
  if (bpp == 8) {
    w = vram[(addr + 16) & 0x7FFF];
    p |= (t[w & 0xFF] << 4) | (t[w >> 8] << 5);
    w = vram[(addr + 24) & 0x7FFF];
    p |= (t[w & 0xFF] << 6) | (t[w >> 8] << 7);
  }
  return p;
}

// One pixel of colour math: main components m and addend a (r | g << 10 | b << 20) added or
// subtracted, then through the brightness table, which clamps a sum at 31 and, 63 entries
// on, halves it; the output pixel 0x00RRGGBB.
static inline __attribute__((always_inline)) u32 ppu_math_rgb(const u8 *ct, u32 m, u32 a, int subtract, int half) {
  int r, g, b;
  if (subtract) {
    int mr = (int)(m & 31), mg = (int)((m >> 10) & 31), mb = (int)(m >> 20);
    int ar = (int)(a & 31), ag = (int)((a >> 10) & 31), ab = (int)(a >> 20);
    r = mr > ar ? mr - ar : 0;
    g = mg > ag ? mg - ag : 0;
    b = mb > ab ? mb - ab : 0;
  } else {
    u32 sum = m + a; /* lanes of 10 bits: no carry between components */
    r = (int)(sum & 63);
    g = (int)((sum >> 10) & 63);
    b = (int)((sum >> 20) & 63);
  }
  int o = half ? 63 : 0;
  return ((u32)ct[r + o] << 16) | ((u32)ct[g + o] << 8) | ct[b + o];
}

// Output pixels x0..x1-1 without colour math: the output colour of each word's CGRAM index
// (its low byte), eight a step; T is u16 (line-buffer words) or u32 (per-pixel candidates).
template <typename T>
static inline __attribute__((always_inline)) void ppu_out_rgb(u32 *row, const T *words, int x0, int x1,
                                                              const u32 *rgb) {
  int x = x0;
  for (; x + 8 <= x1; x += 8) {
    row[x] = rgb[words[x] & 0xFF];
    row[x + 1] = rgb[words[x + 1] & 0xFF];
    row[x + 2] = rgb[words[x + 2] & 0xFF];
    row[x + 3] = rgb[words[x + 3] & 0xFF];
    row[x + 4] = rgb[words[x + 4] & 0xFF];
    row[x + 5] = rgb[words[x + 5] & 0xFF];
    row[x + 6] = rgb[words[x + 6] & 0xFF];
    row[x + 7] = rgb[words[x + 7] & 0xFF];
  }
  for (; x < x1; x++) row[x] = rgb[words[x] & 0xFF];
}

// Capture key of a line: line + 37 for 0-224, line - 225 for 225-261.
u16 ppu_capture_line_key(int line);

// ---- Whole-line renderer ----
void ppu_draw_line(Ppu *ppu, int line);
void ppu_draw_bg_layers(Ppu *ppu, int line, int screen);
void ppu_line_fill_backdrop(Ppu *ppu, u16 *line_buf);
// One 2bpp or 4bpp BG layer n (0-3) into dst; hi/lo are the layer's base words.
void ppu_draw_bg_2bpp_layer(Ppu *ppu, u16 *dst, int line, int screen, int n, u16 hi, u16 lo, int mosaic);
void ppu_draw_bg_4bpp_layer(Ppu *ppu, u16 *dst, int line, int screen, int n, u16 hi, u16 lo, int mosaic);
// Mode-7 BG1 into line_buf with the given base word (the per-pixel renderer draws mode 7
// for ppu_run_line; this whole-line form serves ppu_draw_bg_layers in modes 4-7).
void ppu_draw_bg_mode7(Ppu *ppu, u16 *line_buf, int line, int screen, u16 base);
int ppu_obj_eval_line(Ppu *ppu, int y);
int ppu_obj_screen_x(const Ppu *ppu, int word_index);
void ppu_merge_obj_line(Ppu *ppu, int line, int screen, int copy);

// ---- Per-pixel renderer (modes 0-7, hi-res, interlace, EXTBG, direct colour) ----
void ppu_draw_line_pixels(Ppu *ppu, int line);
// Colour value of BG layer (0-3) at plane position (x, y) of the current mode when its tile
// has the given priority bit, else 0 (also 0 in mode 7, which has its own sample).
u32 ppu_bg_pixel(const Ppu *ppu, u32 x, u32 y, int layer, int priority);
// BG3 offset entry for a tile column (row 0 horizontal, 1 vertical).
u16 ppu_opt_entry(const Ppu *ppu, int column, int row);
// 1 when the windows of layer (0-3 BG, 4 OBJ, 5 colour window) mask column x (0-255).
int ppu_window_test(const Ppu *ppu, int layer, int x);
// Mode 7: the signed 10-bit clip of a scroll difference, and the 16.8 plane position of
// screen column 0 on line y (vertical flip applied) from the matrix, centre and scrolls.
i32 ppu_m7_clip(i32 n);
// Mode-7 pixel at 16.8 plane position (px, py) under M7SEL's wrap and fill rules.
static inline u32 ppu_m7_sample(const u16 *vram, i32 px, i32 py, u8 m7sel) {
  u32 fx = (u32)(px >> 8) & 7, fy = (u32)(py >> 8) & 7;
  if ((m7sel & 0x80) && ((u32)px > 0x3FFFF || (u32)py > 0x3FFFF)) {
    if (!(m7sel & 0x40)) return 0;
    return vram[fy * 8 + fx] >> 8; /* tile 0 */
  }
  u32 tx = ((u32)(px >> 8) & 1023) >> 3, ty = ((u32)(py >> 8) & 1023) >> 3;
  u32 tile = vram[ty * 128 + tx] & 0xFF;
  return vram[tile * 64 + fy * 8 + fx] >> 8;
}

void ppu_m7_line_start(const Ppu *ppu, int y, i32 *start_x, i32 *start_y);

// ---- Upsampled mode 7 ----
// Plane position of a line in double precision: start at screen x 0 of the line, per
// screen pixel and per line (flips applied; the horizontal flip starts 255 steps on).
struct PpuM7HdLine {
  double start_x, start_y, step_x, step_y, step_x_line, step_y_line;
};
void ppu_m7hd_setup_line(PpuM7HdLine *p, const i16 *matrix, u8 m7sel, int line);
// One pixel of the output stage from a main and a sub word (colour window flag `inside`),
// the colours through ppu_pixel_color; the sub word counts when CGWSEL bit 1 and TS are set.
u32 ppu_m7hd_color_math(const Ppu *ppu, u16 main_word, u16 sub_word, int inside, int x);
// Draws line (1-224) into the upsampled target, when one is set.
void ppu_draw_mode7_hd(Ppu *ppu, int line);

// What the window spans of layer (0-3 BG, 4 OBJ, 5 colour window) hang on, as bits 0-37 of
// its window cache key: the four window positions, the layer's select nibble nib and its
// window logic. Bit 63 is set, so that no key is 0 (none); bits 38-62 are the caller's.
static inline u64 ppu_window_key(const Ppu *ppu, int layer, int nib) {
  u32 pos = ppu->window[0] | (u32)ppu->window[1] << 8 | (u32)ppu->window[2] << 16 | (u32)ppu->window[3] << 24;
  return (u64)1 << 63 | pos | (u64)nib << 32 | (u64)((ppu->wbgobjlog >> (layer * 2)) & 3) << 36;
}
void ppu_window_spans(PpuSpans *spans, const Ppu *ppu, int layer, int line, int left_margin,
                      int right_margin);
// Inserts a boundary at position; the span it falls in becomes two with its hidden bit and
// (offsets, may be null: one entry per span) its offset.
void ppu_span_split(PpuSpans *spans, i16 *offsets, int position);

// ---- Widescreen extension and the sprite motion tracker ----
void ppu_ws_config_clear(Ppu *ppu);
// Sets ws_configured from the extension configuration (at line 0 of every frame).
void ppu_ws_frame_prepare(Ppu *ppu);
int ppu_ws_layer_margin_rules(const Ppu *ppu, int layer, int line, int margin);
// The margin layer (0-3 BG; others keep it) may use on the line: none for BG3 before the
// BG3 start line, none where the BG mask or the configuration excludes the layer.
static inline int ppu_ws_layer_margin(const Ppu *ppu, int layer, int line, int margin) {
  if (layer < 0 || layer > 3 || !margin) return margin;
  if (ppu->ws_configured || ppu->ws_bg_mask) return ppu_ws_layer_margin_rules(ppu, layer, line, margin);
  return layer == 2 && (ppu->ws_bg3_start_line == 0 || line < ppu->ws_bg3_start_line) ? 0 : margin;
}
void ppu_motion_track(Ppu *ppu, int line);
static inline int ppu_ws_band_has(PpuWsBand b, int line) { return line >= b.first && line < b.end; }
// The policy's HUD band (policy bit 7 on, lines before bits 0-6) holds the line.
static inline int ppu_ws_policy_line(const Ppu *ppu, int line) {
  return (ppu->ws_policy & 0x80) && line < (ppu->ws_policy & 0x7F);
}
// X of sprite i (Y y) after the HUD relocation: sprites of the two HUD ranges above the band
// line move out by the margins (max_margin under policy bit 7) beyond the thresholds.
int ppu_ws_hud_obj_x(const Ppu *ppu, int sprite, int x, int y);
// Splits a layer's single unwindowed span into the five HUD spans (offsets: the BG x shift
// of each span) on the lines of its HUD bands; 1 when it did.
int ppu_ws_hud_bg_spans(const Ppu *ppu, PpuSpans *spans, i16 *offsets, int layer, int line);
const PpuWsStretchRule *ppu_ws_stretch_rule(const Ppu *ppu, int layer, int line);
const PpuWsMirrorRule *ppu_ws_mirror_rule(const Ppu *ppu, int layer, int line);
// The layer that may show outside the drawn area on the line (with BG3 and OBJ), or -1.
int ppu_ws_side_layer_at_line(const Ppu *ppu, int line);
// 1 when an edge rule draws the layer on the line through the scratch line.
int ppu_ws_edge_rule(const Ppu *ppu, int layer, int line);
// The fills from the scratch line src into dst (both at screen x 0) over the drawn area
// x0..x1-1, keeping the larger word. Every source is folded back into the range it copies
// from, whatever the margins.
void ppu_edge_fill_stretch(const Ppu *ppu, u16 *dst, const u16 *src, const PpuWsStretchRule *rule, int x0, int x1);
void ppu_edge_fill_repeat(u16 *dst, const u16 *src, int x0, int x1, int mirror);
void ppu_edge_fill_mirror_span(u16 *dst, const u16 *src, int lo, int hi, int x0, int x1);
// Draws the scratch line into dst by the layer's edge rule on the line.
void ppu_ws_edge_fill(const Ppu *ppu, int layer, int line, u16 *dst_line, const u16 *scratch_line);
// MORVEK_WS_OBJ_EDGE_CLIP: 1 unless it starts with '0'; read when first asked, cached.
extern i8 g_ppu_edge_clip;
int ppu_ws_edge_clip(void);
// The OBJ side policy: whether sprite i (screen X x, size s) is listed, and whether its
// pixels left of x 0 are dropped.
int ppu_ws_obj_listed(const Ppu *ppu, int sprite, int x, int size);
int ppu_ws_obj_clipped(const Ppu *ppu, int sprite);

// The write log and capture steps that run before a register write takes effect.
void ppu_write_observe(Ppu *ppu, u8 reg, u8 value);

// Brings the output palette cache (pal_rgb, pal_comp) up to CGRAM and the brightness of
// color_table.
void ppu_pal_refresh(Ppu *ppu);
// Builds color_table for brightness b (0-15).
void ppu_build_color_table(Ppu *ppu, int b);
// a mod m in 0..m-1 for any a and m > 0 (mosaic blocks keep their width left of column 0).
static inline int ppu_pos_mod(int a, int m) {
  int r = a % m;
  return r < 0 ? r + m : r;
}
// Builds mosaic_map for a block size of size_plus_one pixels.
void ppu_build_mosaic_map(Ppu *ppu, int size_plus_one);
// Render position for the write log: the line being drawn plus 1 and its frame.
void ppu_wlog_set_render_pos(int line_plus_one, u32 frame);
// Reads MORVEK_LAYER_MASK into g_ppu_layer_mask (unset or empty keeps the mask).
void ppu_read_layer_mask(void);
// 1 when the render target's rows hold 2 x max_margin + 256 pixels; else drops the target
// (said once a process) and returns 0. Nothing is drawn without a target.
int ppu_check_render_target(Ppu *ppu);

// The colour of a line-buffer word at screen x: CGRAM, or for an OBJ or backdrop word the
// colour a host-drawn sprite left in the direct-colour line.
static inline u16 ppu_pixel_color(const Ppu *ppu, u16 w, int x) {
  u32 id = (w >> 8) & 15;
  if (id >= 4 && id <= 6) {
    u16 d = ppu->obj_direct_line[PPU_LINE_ORIGIN + x];
    if (d & 0x8000) return d & 0x7FFF;
  }
  return ppu->cgram[w & 0xFF];
}

// The layer's export target is set and its rectangle is not empty and covers row line - 1.
static inline int ppu_export_on(const Ppu *ppu, int n, int line) {
  const PpuLayerRect *r = &ppu->layer_rect[n];
  return ppu->export_ptr[n] && ppu->export_pitch[n] && r->x1 > r->x0 && r->y1 > r->y0 && line - 1 >= r->y0 &&
         line - 1 < r->y1;
}
