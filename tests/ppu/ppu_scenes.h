// Deterministic random scenes for the renderers: random registers, VRAM, CGRAM and OAM,
// windows, colour math, mosaic, hi-res and interlace, side margins, a layer mask, host-drawn
// sprites and HUD bands, with register and memory changes between lines. A scene is a group
// of frames drawn one after another on one PPU record, so the renderers' caches carry over
// from frame to frame as they do in a game. The same seed always gives the same scene.
#pragma once
#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"

#include <cstdlib>
#include <cstring>

struct SceneRng {
  u32 s;
  u32 next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  u32 below(u32 n) { return (u32)(((u64)next() * n) >> 32); }
  bool chance(u32 percent) { return below(100) < percent; }
  u8 byte() { return (u8)(next() >> 24); }
};

enum SceneKind { SCENE_PER_PIXEL = 0, SCENE_WHOLE_LINE = 1 };

// Host-drawn sprites of a scene (a few, with pixels of their own).
struct SceneExtras {
  PpuExtraSprite items[3];
  u16 pixels[3][32 * 32];
};

struct SceneState {
  Ppu *p;
  u32 *fb; /* PPU_FB_MAX_WIDTH x PPU_FB_MAX_HEIGHT */
  SceneRng rng;
  SceneKind kind;
  SceneExtras extras;
};

// Words of tile data or tilemap: whole blocks of 16 words empty, sparse or busy, so that
// transparent tiles, tiles with holes and full tiles all occur.
static inline void scene_fill_vram(SceneState *s, u32 first, u32 count) {
  SceneRng &r = s->rng;
  for (u32 i = 0; i < count; i += 16) {
    u32 kind = r.below(10);
    for (u32 k = 0; k < 16 && i + k < count; k++) {
      u16 w = (u16)r.next();
      if (kind < 2) w = 0;
      else if (kind < 5) w = (u16)(w & r.next() & r.next());
      s->p->vram[(first + i + k) & 0x7FFF] = w;
    }
  }
}

static inline void scene_fill_cgram(SceneState *s) {
  // Bit 15 is set now and then, as the CGRAM port can leave it: every reader masks it.
  for (int i = 0; i < 256; i++) s->p->cgram[i] = (u16)s->rng.next();
}

static inline void scene_fill_oam(SceneState *s) {
  SceneRng &r = s->rng;
  Ppu *p = s->p;
  int cluster = r.chance(30); /* many sprites on a few lines: the range and time limits */
  int cy = (int)r.below(256);
  for (int i = 0; i < 128; i++) {
    int y = cluster ? (cy + (int)r.below(24)) & 255 : (int)r.below(256);
    p->oam[i * 2] = (u16)(r.byte() | (y << 8));
    p->oam[i * 2 + 1] = (u16)r.next();
  }
  for (int i = 0; i < 32; i++) p->oam_hi[i] = r.byte();
}

static inline void scene_write2(Ppu *p, u8 reg, u32 v) {
  ppu_write(p, reg, (u8)v);
  ppu_write(p, reg, (u8)(v >> 8));
}

static inline void scene_mode7_matrix(SceneState *s) {
  SceneRng &r = s->rng;
  Ppu *p = s->p;
  u32 k = r.below(4);
  i32 m[4];
  if (k == 0) {
    m[0] = 0x100, m[1] = 0, m[2] = 0, m[3] = 0x100;
  } else if (k == 1) {
    i32 a = 0x40 + (i32)r.below(0x200), b = (i32)r.below(0x100) - 0x80;
    m[0] = a, m[1] = -b, m[2] = b, m[3] = a;
  } else {
    for (int i = 0; i < 4; i++) m[i] = (i32)(i16)r.next();
  }
  for (int i = 0; i < 4; i++) scene_write2(p, (u8)(0x1B + i), (u32)m[i]);
  scene_write2(p, 0x1F, r.next());
  scene_write2(p, 0x20, r.next());
  scene_write2(p, 0x0D, r.next());
  scene_write2(p, 0x0E, r.next());
}

static inline u8 scene_mode(SceneState *s) {
  u8 m = s->rng.byte();
  if (s->kind == SCENE_WHOLE_LINE) m &= 0xFB; /* modes 0-3 */
  return m;
}

// Window positions and enables, colour math and the screens.
static inline void scene_windows_and_math(SceneState *s) {
  SceneRng &r = s->rng;
  Ppu *p = s->p;
  for (u8 reg = 0x23; reg <= 0x25; reg++) ppu_write(p, reg, r.chance(30) ? 0 : r.byte());
  for (u8 reg = 0x26; reg <= 0x29; reg++) ppu_write(p, reg, r.byte());
  ppu_write(p, 0x2A, r.byte());
  ppu_write(p, 0x2B, r.byte());
  ppu_write(p, 0x2C, r.byte());
  ppu_write(p, 0x2D, r.byte());
  ppu_write(p, 0x2E, r.chance(40) ? 0 : r.byte());
  ppu_write(p, 0x2F, r.chance(40) ? 0 : r.byte());
  // The main colour is mostly shown (clip bits 0), else the pictures would be mostly black.
  ppu_write(p, 0x30, (u8)(r.byte() & (r.chance(60) ? 0x3F : 0xFF)));
  ppu_write(p, 0x31, r.chance(20) ? 0 : r.byte());
  ppu_write(p, 0x32, r.byte());
  ppu_write(p, 0x32, r.byte());
  ppu_write(p, 0x32, r.byte());
}

static inline void scene_margins(SceneState *s) {
  SceneRng &r = s->rng;
  Ppu *p = s->p;
  if (r.chance(50)) {
    ppu_set_side_space(p, 0);
    return;
  }
  int mm = (int)r.below(PPU_MAX_MARGIN + 1);
  ppu_set_side_space_max(p, mm);
  p->left_margin = (u16)(r.chance(50) ? mm : r.below((u32)mm + 1));
  p->right_margin = (u16)(r.chance(50) ? mm : r.below((u32)mm + 1));
  p->ws_bg3_start_line = r.chance(50) ? 0 : (u8)r.below(225);
}

// The side rules that reach the renderers: HUD bands of a BG layer and the HUD policy.
static inline void scene_hud(SceneState *s) {
  SceneRng &r = s->rng;
  Ppu *p = s->p;
  ppu_ws_config_clear(p);
  p->ws_policy = 0;
  if (!r.chance(8)) return;
  int layer = (int)r.below(4);
  u8 first = (u8)r.below(224);
  p->ws.layer[layer].hud[0] = {first, (u8)(first + r.below(80))};
  p->ws.layer[layer].hud_left[0] = (u8)r.below(128);
  p->ws.layer[layer].hud_right[0] = (u8)(128 + r.below(128));
  if (r.chance(30)) {
    p->ws_policy = (u8)(0x80 | r.below(120));
    p->ws_left_threshold = (u8)r.below(100);
    p->ws_right_threshold = (u8)(150 + r.below(100));
  }
}

static inline void scene_extras(SceneState *s) {
  SceneRng &r = s->rng;
  Ppu *p = s->p;
  p->extra_sprites = nullptr;
  p->extra_sprite_count = 0;
  if (!r.chance(8)) return;
  for (int k = 0; k < 3; k++) {
    PpuExtraSprite *e = &s->extras.items[k];
    e->x = (i32)r.below(400) - 72;
    e->y = (i32)r.below(240) - 16;
    e->width = (u16)(1 + r.below(32));
    e->height = (u16)(1 + r.below(32));
    e->stride = 32;
    e->priority = (u8)r.below(5); /* 4: refused */
    e->color_math = (u8)r.below(2);
    e->order = (i8)(r.below(140) - 4);
    e->depth = r.below(4);
    for (int i = 0; i < 32 * 32; i++) s->extras.pixels[k][i] = (u16)(r.chance(60) ? (0x8000 | r.next()) : 0);
    e->pixels = s->extras.pixels[k];
  }
  p->extra_sprites = s->extras.items;
  p->extra_sprite_count = 3;
}

// Everything random: memories, registers, margins and the render flags.
static inline void scene_randomize(SceneState *s) {
  SceneRng &r = s->rng;
  Ppu *p = s->p;
  scene_fill_vram(s, 0, 32768);
  scene_fill_cgram(s);
  scene_fill_oam(s);
  ppu_write(p, 0x00, r.chance(3) ? (u8)(0x80 | r.byte()) : (u8)(r.chance(70) ? 0x0F : 1 + r.below(15)));
  ppu_write(p, 0x01, r.byte());
  ppu_write(p, 0x02, r.byte());
  ppu_write(p, 0x03, r.byte() & 0x81);
  ppu_write(p, 0x05, scene_mode(s));
  ppu_write(p, 0x06, r.chance(60) ? 0 : r.byte());
  for (u8 reg = 0x07; reg <= 0x0C; reg++) ppu_write(p, reg, r.byte());
  for (u8 reg = 0x0D; reg <= 0x14; reg++) scene_write2(p, reg, r.next());
  ppu_write(p, 0x1A, r.byte() & 0xC3);
  scene_mode7_matrix(s);
  scene_windows_and_math(s);
  ppu_write(p, 0x33, r.chance(50) ? 0 : r.byte());
  scene_margins(s);
  scene_hud(s);
  scene_extras(s);
  g_ppu_layer_mask = r.chance(10) ? (u8)r.below(32) : 0xFF;
  int flags = (s->kind == SCENE_WHOLE_LINE ? PPU_RENDER_WHOLE_LINE : 0) |
              (r.chance(30) ? PPU_RENDER_NO_SPRITE_LIMIT : 0);
  ppu_set_render_target(p, s->fb, PPU_FB_MIN_PITCH, flags);
}

// A smaller change between frames or between lines: one register or a few memory words,
// as a game's HDMA or its NMI handler would make.
static inline void scene_change(SceneState *s, int between_lines) {
  SceneRng &r = s->rng;
  Ppu *p = s->p;
  switch (r.below(16)) {
  case 0: scene_write2(p, (u8)(0x0D + r.below(8)), r.next()); break;
  case 1: scene_mode7_matrix(s); break;
  case 2: ppu_write(p, (u8)(0x26 + r.below(4)), r.byte()); break;
  case 3: ppu_write(p, 0x05, scene_mode(s)); break;
  case 4:
    for (int k = 0; k < 4; k++) p->cgram[r.byte()] = (u16)r.next();
    break;
  case 5: {
    int i = (int)r.below(128);
    p->oam[i * 2] = (u16)r.next();
    p->oam[i * 2 + 1] = (u16)r.next();
    p->oam_hi[i >> 2] = r.byte();
    break;
  }
  case 6: scene_fill_vram(s, r.below(32768), 64); break;
  case 7: ppu_write(p, 0x00, r.chance(3) ? 0x80 : (u8)(r.chance(50) ? 0x0F : 1 + r.below(15))); break;
  case 8: ppu_write(p, (u8)(0x2C + r.below(4)), r.byte()); break;
  case 9: {
    u8 reg = (u8)(0x30 + r.below(3));
    ppu_write(p, reg, (u8)(r.byte() & (reg == 0x30 && r.chance(60) ? 0x3F : 0xFF)));
    break;
  }
  case 10: ppu_write(p, 0x06, r.chance(50) ? 0 : r.byte()); break;
  case 11: ppu_write(p, 0x33, r.byte()); break;
  case 12: ppu_write(p, 0x1A, r.byte() & 0xC3); break;
  case 13: ppu_write(p, (u8)(0x07 + r.below(6)), r.byte()); break;
  case 14: ppu_write(p, (u8)(0x23 + r.below(3)), r.byte()); break;
  default:
    if (between_lines) ppu_write(p, 0x01, r.byte());
    else scene_windows_and_math(s);
    break;
  }
}

// FNV-1a over every row of the frame buffer (the whole 800-pixel pitch, so writes past the
// drawn width count too) and the sprite flags of the frame.
static inline u64 scene_frame_hash(const SceneState *s) {
  u64 h = 1469598103934665603ull;
  for (size_t i = 0; i < (size_t)PPU_FB_MAX_WIDTH * 224; i++) h = (h ^ s->fb[i]) * 1099511628211ull;
  h = (h ^ (u64)(s->p->time_over << 1 | s->p->range_over)) * 1099511628211ull;
  return h;
}

// One frame: the field of a new frame, the preparation, then lines 1-224 with changes between lines now and then.
static inline u64 scene_frame(SceneState *s) {
  ppu_toggle_field(s->p); /* the beam's line 0, which this harness has none of */
  ppu_run_line(s->p, 0);
  for (int line = 1; line <= 224; line++) {
    if (s->rng.chance(3)) scene_change(s, 1);
    ppu_run_line(s->p, line);
  }
  return scene_frame_hash(s);
}

// Scene `index` of `kind`: a fresh record, `frames` frames, each frame's hash into out.
// Returns 0 when the record or the buffer cannot be had.
static inline int scene_run(SceneKind kind, u32 index, int frames, u64 *out) {
  SceneState *s = (SceneState *)calloc(1, sizeof(SceneState));
  if (!s) return 0;
  s->p = ppu_new();
  s->fb = (u32 *)calloc((size_t)PPU_FB_MAX_WIDTH * PPU_FB_MAX_HEIGHT, 4);
  int ok = s->p && s->fb;
  if (ok) {
    s->kind = kind;
    s->rng.s = 0x9E3779B9u ^ (index * 2654435761u) ^ ((u32)kind << 30);
    if (!s->rng.s) s->rng.s = 1;
    for (int k = 0; k < 8; k++) s->rng.next();
    scene_randomize(s);
    for (int f = 0; f < frames; f++) {
      if (f) {
        if (s->rng.chance(25)) scene_randomize(s);
        else
          for (int k = 0, n = 1 + (int)s->rng.below(4); k < n; k++) scene_change(s, 0);
      }
      out[f] = scene_frame(s);
    }
  }
  g_ppu_layer_mask = 0xFF;
  free(s->fb);
  free(s->p);
  free(s);
  return ok;
}
