// Widescreen extension: the side margins and their setters, the margin each layer may use,
// the side rules (HUD relocation of sprites and BG spans, stretch, mirror and repeat edge
// fills, side layer bands, the OBJ side policy) and the sprite motion tracker. Nothing
// configures a side rule in this build; the renderers ask these lookups, which answer "no
// rule" for an empty configuration.
//
// [SECTION] margins
// [SECTION] rule lookups and HUD relocation
// [SECTION] edge fills
// [SECTION] OBJ side policy and the motion tracker
#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"

#include "platform/env_switch.h"

#include <cstring>

// ============================================================================
// [SECTION] margins
// ============================================================================

void ppu_ws_config_clear(Ppu *ppu) {
  // A later ppu_ws_frame_prepare would find the same answer from the zeroed block. The flag is
  // cleared here so the two agree until then.
  memset(&ppu->ws, 0, sizeof ppu->ws);
  ppu->ws_configured = 0;
}

// The flag is derived from the bytes of the block: one nonzero byte anywhere in it counts as
// configured. Code that changes a rule need not maintain the flag, but it stays stale until this
// runs again.
void ppu_ws_frame_prepare(Ppu *ppu) {
  const u8 *b = (const u8 *)&ppu->ws;
  u8 any = 0;
  for (size_t i = 0; i < sizeof ppu->ws; i++) any |= b[i];
  ppu->ws_configured = any ? 1 : 0;
}

static int ppu_margin_clamp(int n) { return n < 0 ? 0 : n > PPU_MAX_MARGIN ? PPU_MAX_MARGIN : n; }

// Opens both margins at once and drops every rule in the ws block, so rules have to be set after
// this call. The render target is checked last, when the new margins are in place.
void ppu_set_side_space(Ppu *ppu, int n) {
  if (!ppu) return;
  n = ppu_margin_clamp(n);
  ppu->left_margin = ppu->right_margin = ppu->max_margin = (u16)n;
  ppu_ws_config_clear(ppu);
  ppu_check_render_target(ppu);
}

// Sets only the limit and leaves both current margins closed at 0. It clears the ws block too.
void ppu_set_side_space_max(Ppu *ppu, int n) {
  if (!ppu) return;
  ppu->max_margin = (u16)ppu_margin_clamp(n);
  ppu->left_margin = ppu->right_margin = 0;
  ppu_ws_config_clear(ppu);
  ppu_check_render_target(ppu);
}

// Answers either 0 or the margin unchanged; the first test that objects wins.
int ppu_ws_layer_margin_rules(const Ppu *ppu, int layer, int line, int margin) {
  if (layer < 0 || layer > 3) return margin;
  // A zero mask restricts nothing; a mask of 0x01 leaves the margin to layer 0 alone.
  if (ppu->ws_bg_mask && !(ppu->ws_bg_mask & (1 << layer))) return 0;
  const PpuWsLayerConfig *c = &ppu->ws.layer[layer];
  if (c->excluded) return 0;
  for (int k = 0; k < 3; k++)
    if (ppu_ws_band_has(c->exclude[k], line)) return 0;
  if (layer == 2 && (ppu->ws_bg3_start_line == 0 || line < ppu->ws_bg3_start_line)) return 0;
  return margin;
}

// ============================================================================
// [SECTION] rule lookups and HUD relocation
// ============================================================================

int ppu_ws_hud_obj_x(const Ppu *ppu, int sprite, int x, int y) {
  if (!ppu->ws_band_line) return x;
  int in = 0;
  // The wrap at 128 lets a range run past the last sprite: first 120 with count 16 covers 120-127
  // and 0-7.
  for (int k = 0; k < 2; k++)
    if (((sprite - ppu->ws_obj_range_first[k]) & 127) < ppu->ws_obj_range_count[k]) in = 1;
  // A y above 223 counts as the top band, because sprite positions wrap at 256 and such a sprite
  // can reach down into the first lines.
  if (!in || !(y < ppu->ws_band_line || y > 223)) return x;
  // Bit 7 of the policy moves both sides by the maximum margin instead of the margins open now.
  int wide = ppu->ws_policy & 0x80;
  int m = wide ? ppu->max_margin : ppu->left_margin;
  int n = wide ? ppu->max_margin : ppu->right_margin;
  if (x < ppu->ws_left_threshold) return x - m;
  if (x >= ppu->ws_right_threshold && x <= 255) return x + n;
  return x;
}

// The first matching rule in array order wins. The pointer leads into the configuration, so it
// must not be kept across a change of it.
const PpuWsStretchRule *ppu_ws_stretch_rule(const Ppu *ppu, int layer, int line) {
  for (int k = 0; k < PPU_WS_STRETCH_RULES; k++) {
    const PpuWsStretchRule *r = &ppu->ws.stretch[k];
    if (r->layer == layer && ppu_ws_band_has(r->band, line)) return r;
  }
  return nullptr;
}

const PpuWsMirrorRule *ppu_ws_mirror_rule(const Ppu *ppu, int layer, int line) {
  for (int k = 0; k < PPU_WS_MIRROR_RULES; k++) {
    const PpuWsMirrorRule *r = &ppu->ws.mirror[k];
    if (r->layer == layer && ppu_ws_band_has(r->band, line)) return r;
  }
  return nullptr;
}

// A policy line outranks the side bands and answers layer 2; -1 means no side layer.
int ppu_ws_side_layer_at_line(const Ppu *ppu, int line) {
  if (ppu_ws_policy_line(ppu, line)) return 2;
  for (int k = 0; k < PPU_WS_SIDE_BANDS; k++)
    if (ppu_ws_band_has(ppu->ws.side[k].band, line)) return ppu->ws.side[k].layer & 3;
  return -1;
}

// Replaces the line's single span by five and returns 1, or returns 0 with the spans and offsets
// untouched. A line already split or masked, or one with a stretch rule, is left alone.
int ppu_ws_hud_bg_spans(const Ppu *ppu, PpuSpans *s, i16 *off, int layer, int line) {
  if (layer < 0 || layer > 3 || s->count != 1 || s->mask) return 0;
  if (ppu_ws_stretch_rule(ppu, layer, line)) return 0;
  int t1 = -1, t2 = -1;
  const PpuWsLayerConfig *c = &ppu->ws.layer[layer];
  for (int k = 0; k < 2 && t1 < 0; k++)
    if (ppu_ws_band_has(c->hud[k], line) && c->hud_left[k] < c->hud_right[k]) {
      t1 = c->hud_left[k];
      t2 = c->hud_right[k];
    }
  // Without a band of its own, layer 2 splits at the same thresholds as the sprites in
  // ppu_ws_hud_obj_x.
  if (t1 < 0 && layer == 2 && ppu_ws_policy_line(ppu, line) && ppu->ws_left_threshold < ppu->ws_right_threshold) {
    t1 = ppu->ws_left_threshold;
    t2 = ppu->ws_right_threshold;
  }
  if (t1 < 0) return 0;
  int wide = ppu->ws_policy & 0x80;
  int m = wide ? ppu->max_margin : ppu->left_margin;
  int n = wide ? ppu->max_margin : ppu->right_margin;
  // With margins of 40 and thresholds 64 and 192 the edges are -40, 24, 64, 192, 232, 296. Span
  // -40..24 with offset 40 shows columns 0..64, span 232..296 with offset -40 shows 192..256, and
  // the middle stays in place.
  const int pos[6] = {-m, t1 - m, t1, t2, t2 + n, 256 + n};
  const i16 shift[5] = {(i16)m, 0, 0, 0, (i16)-n};
  for (int i = 0; i < 6; i++) s->pos[i] = (i16)pos[i];
  for (int i = 0; i < 5; i++) off[i] = shift[i];
  s->count = 5;
  s->mask = 0x0A; /* the gaps next to the thresholds */
  return 1;
}

int ppu_ws_edge_rule(const Ppu *ppu, int layer, int line) {
  const PpuWsLayerConfig *c = &ppu->ws.layer[layer & 3];
  return c->repeat || ppu_ws_stretch_rule(ppu, layer, line) || ppu_ws_mirror_rule(ppu, layer, line);
}

// ============================================================================
// [SECTION] edge fills
// ============================================================================

static inline void ppu_keep_larger(u16 *dst, int x, u16 w) {
  // A fill never lowers a word already in the line; on a tie the old one stays.
  if (w > dst[x]) dst[x] = w;
}

// x folded into lo..hi by reflection without repeating the ends' pixels (lo, lo+1, ...,
// hi, hi-1, ..., lo+1, lo, ...).
static inline int ppu_fold_mirror(int x, int lo, int hi) {
  // A range of one column would give a period of 0 for the modulo below.
  if (hi <= lo) return lo;
  int period = 2 * (hi - lo);
  // For 0..255 the period is 510: x = -1 gives 509 and folds to 1, x = 256 folds to 254.
  int m = ppu_pos_mod(x - lo, period);
  return lo + (m <= hi - lo ? m : period - m);
}

static inline int ppu_clamp(int x, int lo, int hi) { return x < lo ? lo : x > hi ? hi : x; }

void ppu_edge_fill_stretch(const Ppu *ppu, u16 *dst, const u16 *src, const PpuWsStretchRule *rule, int x0, int x1) {
  if (x1 <= x0) return;
  if (rule->span_count == 0) {
    // Scaled copy: the 256 screen pixels over the whole row of max_margin on each side.
    int mm = ppu->max_margin;
    // The scale follows max_margin, not x0 and x1, so a narrower margin crops the picture without
    // changing its scale. With 64 on each side w is 384, and column 128 reads (192 * 256) / 384 =
    // 128.
    int w = 2 * mm + 256;
    for (int j = x0; j < x1; j++) {
      int sx = ppu_clamp(((mm + j) * 256) / w, 0, 255);
      ppu_keep_larger(dst, j, src[sx]);
    }
    return;
  }
  u8 covered[PPU_LINE_WIDTH];
  memset(covered, 0, sizeof covered);
  int n = rule->span_count < PPU_WS_STRETCH_SPANS ? rule->span_count : PPU_WS_STRETCH_SPANS;
  for (int k = 0; k < n; k++) {
    const PpuWsStretchSpan *sp = &rule->spans[k];
    int a = sp->src0, b = sp->src1, c = sp->dst0, d = sp->dst1;
    if (d <= c) continue; /* an empty destination: nothing to scale over */
    // Only the loop is clipped; the scale below still uses the full c..d, so a cut span keeps its
    // proportions.
    int lo = ppu_clamp(c, x0, x1), hi = ppu_clamp(d, x0, x1);
    for (int j = lo; j < hi; j++) {
      // Samples at pixel centres. Source 0..64 over destination -32..64 reads column 0 at j = -32,
      // 32 at j = 16 and 63 at j = 63.
      int sx = a + (int)(((long long)(2 * (j - c) + 1) * (b - a)) / (2 * (d - c)));
      ppu_keep_larger(dst, j, src[ppu_clamp(sx, x0, x1 - 1)]);
      covered[PPU_LINE_ORIGIN + j] = 1;
    }
  }
  // Columns that no span reached are copied unscaled.
  for (int j = x0; j < x1; j++)
    if (!covered[PPU_LINE_ORIGIN + j]) ppu_keep_larger(dst, j, src[j]);
}

void ppu_edge_fill_repeat(u16 *dst, const u16 *src, int x0, int x1, int mirror) {
  for (int j = x0; j < x1; j++) {
    int sx = j;
    // Column -1 reads 255 when repeating and 1 when mirroring.
    if (j < 0 || j > 255) sx = mirror ? ppu_fold_mirror(j, 0, 255) : ppu_pos_mod(j, 256);
    ppu_keep_larger(dst, j, src[sx]);
  }
}

void ppu_edge_fill_mirror_span(u16 *dst, const u16 *src, int lo, int hi, int x0, int x1) {
  if (x1 <= x0) return;
  // The range as far as the scratch line holds it.
  lo = ppu_clamp(lo, x0, x1 - 1);
  hi = ppu_clamp(hi, x0, x1 - 1);
  // The fold needs its ends in ascending order; both are inclusive.
  if (hi < lo) {
    int t = lo;
    lo = hi;
    hi = t;
  }
  for (int j = x0; j < x1; j++) ppu_keep_larger(dst, j, src[ppu_fold_mirror(j, lo, hi)]);
}

// Stretch outranks mirror, and repeat is what remains, even with no rule set; ppu_ws_edge_rule
// tells whether there is one.
void ppu_ws_edge_fill(const Ppu *ppu, int layer, int line, u16 *dst_line, const u16 *scratch_line) {
  u16 *dst = dst_line + PPU_LINE_ORIGIN;
  const u16 *src = scratch_line + PPU_LINE_ORIGIN;
  int x0 = -ppu_ws_layer_margin(ppu, layer, line, ppu->left_margin);
  int x1 = 256 + ppu_ws_layer_margin(ppu, layer, line, ppu->right_margin);
  if (const PpuWsStretchRule *r = ppu_ws_stretch_rule(ppu, layer, line)) {
    ppu_edge_fill_stretch(ppu, dst, src, r, x0, x1);
  } else if (const PpuWsMirrorRule *m = ppu_ws_mirror_rule(ppu, layer, line)) {
    int hs = ppu->hscroll[layer & 3];
    // The rule's range is in layer columns; subtracting the scroll gives screen columns, so 320 at
    // scroll 300 becomes 20.
    ppu_edge_fill_mirror_span(dst, src, m->src0 - hs, m->src1 - hs, x0, x1);
  } else {
    ppu_edge_fill_repeat(dst, src, x0, x1, ppu->ws.layer[layer & 3].mirror);
  }
}

// ============================================================================
// [SECTION] OBJ side policy and the motion tracker
// ============================================================================

i8 g_ppu_edge_clip = -1; /* owner: ppu/ppu_widescreen.cpp */
static EnvSwitch s_edge_clip_switch = ENV_SWITCH("MORVEK_WS_OBJ_EDGE_CLIP");

int ppu_ws_edge_clip(void) {
  // The initial -1 forces the first evaluation; later calls reuse the answer until a refresh
  // reports true.
  if (env_switch_refresh(&s_edge_clip_switch) || g_ppu_edge_clip < 0)
    g_ppu_edge_clip = env_switch_zero(&s_edge_clip_switch) ? 0 : 1;
  return g_ppu_edge_clip;
}

static inline int ppu_sprite_bit(const u8 *bits, int i) { return (bits[(i >> 3) & 15] >> (i & 7)) & 1; }

static inline int ppu_sprite_kept(const Ppu *ppu, int i) {
  return ppu_sprite_bit(ppu->obj_keep, i) || (ppu->tracking && ppu->motion[i & 127] > 0);
}

int ppu_ws_obj_listed(const Ppu *ppu, int i, int x, int s) {
  if (!ppu->obj_side_on) return 1;
  // Concerns sprites wholly inside the left margin: with size 16 and margin 40, x from -55 to -16.
  // They are listed only when kept by their bit or by recent motion.
  if (x + s <= 0 && x + s > -(int)ppu->left_margin) return ppu_sprite_kept(ppu, i);
  return 1;
}

int ppu_ws_obj_clipped(const Ppu *ppu, int i) {
  return ppu->obj_side_on && !ppu_sprite_kept(ppu, i) && ppu_ws_edge_clip();
}

void ppu_motion_reset(Ppu *ppu) {
  ppu->tracking = 1;
  // Makes the next ppu_motion_track do its work whatever its line.
  ppu->tracker_line = -1;
  memset(ppu->prev_x, 0, sizeof ppu->prev_x);
  memset(ppu->attrs, 0, sizeof ppu->attrs);
  memset(ppu->seen, 0, sizeof ppu->seen);
  memset(ppu->motion, 0, sizeof ppu->motion);
}

void ppu_motion_track(Ppu *ppu, int line) {
  int t = ppu->tracker_line;
  // Works once per frame, when the line number falls back; the other lines only record their
  // number.
  int works = t < 0 || line < t || (line == 0 && t != 0);
  ppu->tracker_line = (i16)line;
  if (!works) return;
  for (int i = 0; i < 128; i++) {
    int x = ppu_obj_screen_x(ppu, i * 2);
    u32 large = (ppu->oam_hi[i >> 2] >> ((i & 3) * 2 + 1)) & 1;
    // Packs size, tile and attributes, and y. A change in any of them, vertical movement included,
    // restarts the sprite's record.
    u32 a = (large << 24) | ((u32)ppu->oam[i * 2 + 1] << 8) | (ppu->oam[i * 2] >> 8);
    u8 bit = (u8)(1 << (i & 7));
    if ((ppu->seen[i >> 3] & bit) && a == ppu->attrs[i]) {
      int d = x - ppu->prev_x[i];
      if (d < 0) d = -d;
      // A step of 1-31 pixels refills the count to 4. Standing still or a larger jump lowers it by
      // one, so a sprite that stops counts as moving for three more passes.
      if (d >= 1 && d <= 31) ppu->motion[i] = 4;
      else if (ppu->motion[i]) ppu->motion[i]--;
    } else {
      ppu->motion[i] = 0;
      ppu->seen[i >> 3] |= bit;
    }
    // Stored on both paths, so the next pass measures from this position even after a restart.
    ppu->prev_x[i] = (i16)x;
    ppu->attrs[i] = a;
  }
}
