// Small PPU fixtures for the unit tests: a fresh record with a frame buffer, helpers that
// place tiles, tilemaps, colours and sprites, and the expected BGRX value of a colour.
#pragma once
#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>

// Tile layout used by the fixtures: BG1/BG2 characters at word $2000, BG3/BG4 at $3000,
// tilemaps of BG1-BG4 at $1000, $1400, $1800, $1C00 (64-wide maps use $1000-$17FF),
// sprite characters from word 0.
enum { FX_CHR_A = 0x2000, FX_CHR_B = 0x3000 };

static inline u32 fx_rgb(u16 c, int brightness = 15) {
  auto e = [&](int v) { return (u32)(brightness * ((v << 3) | (v >> 2)) / 15); };
  return (e(c & 31) << 16) | (e((c >> 5) & 31) << 8) | e((c >> 10) & 31);
}

// A tile whose pixel (row r, column c) has colour number colour(r, c).
template <typename F>
static inline void fx_tile(Ppu *p, u32 word_addr, int bpp, F colour) {
  for (int r = 0; r < 8; r++) {
    u16 w[4] = {0, 0, 0, 0};
    for (int c = 0; c < 8; c++) {
      int v = colour(r, c);
      for (int b = 0; b < bpp; b++)
        if ((v >> b) & 1) w[b >> 1] |= (u16)(1 << ((7 - c) + 8 * (b & 1)));
    }
    for (int k = 0; k < bpp / 2; k++) p->vram[(word_addr + r + 8 * k) & 0x7FFF] = w[k];
  }
}

static inline void fx_solid_tile(Ppu *p, u32 word_addr, int bpp, int colour) {
  fx_tile(p, word_addr, bpp, [&](int, int) { return colour; });
}

static inline u16 fx_entry(int tile, int pal, int prio, int hflip = 0, int vflip = 0) {
  return (u16)(tile | (pal << 10) | (prio << 13) | (hflip << 14) | (vflip << 15));
}

// Fills a 32x32 tilemap at word `base` with one entry.
static inline void fx_fill_map(Ppu *p, u32 base, u16 entry, u32 words = 1024) {
  for (u32 i = 0; i < words; i++) p->vram[(base + i) & 0x7FFF] = entry;
}

// Sprite i: X (9 bits), Y, tile, attribute byte, large flag.
static inline void fx_sprite(Ppu *p, int i, int x, int y, int tile, int attr, int large = 0) {
  p->oam[i * 2] = (u16)((x & 0xFF) | ((y & 0xFF) << 8));
  p->oam[i * 2 + 1] = (u16)((tile & 0xFF) | ((attr & 0xFF) << 8));
  u8 &hi = p->oam_hi[i >> 2];
  int sh = (i & 3) * 2;
  hi = (u8)((hi & ~(3 << sh)) | ((((x >> 8) & 1) | ((large & 1) << 1)) << sh));
}

struct PpuFixture : ::testing::Test {
  Ppu *p = nullptr;
  u32 *fb = nullptr;
  void SetUp() override {
    p = ppu_new();
    ASSERT_NE(p, nullptr);
    fb = (u32 *)calloc(PPU_FB_MAX_WIDTH * PPU_FB_MAX_HEIGHT, 4);
    ASSERT_EQ(ppu_set_render_target(p, fb, PPU_FB_MIN_PITCH, PPU_RENDER_WHOLE_LINE), 1);
    // Every sprite off the screen lines; CGRAM colour i is i, so each index is told apart.
    for (int i = 0; i < 128; i++) fx_sprite(p, i, 0, 0xF0, 0, 0);
    for (int i = 0; i < 256; i++) p->cgram[i] = (u16)i;
    ppu_write(p, 0x00, 0x0F);
    ppu_write(p, 0x07, 0x10);
    ppu_write(p, 0x08, 0x14);
    ppu_write(p, 0x09, 0x18);
    ppu_write(p, 0x0A, 0x1C);
    ppu_write(p, 0x0B, 0x22);
    ppu_write(p, 0x0C, 0x33);
  }
  void TearDown() override {
    free(fb);
    free(p);
  }
  // Draws the frame preparation and lines 1..last.
  void render(int last = 224) {
    ppu_run_line(p, 0);
    for (int l = 1; l <= last; l++) ppu_run_line(p, l);
  }
  u32 px(int line, int x) const { return fb[(size_t)(line - 1) * (PPU_FB_MIN_PITCH / 4) + p->max_margin + x]; }
  // Expected pixel of CGRAM index i at full brightness.
  u32 col(int i) const { return fx_rgb(p->cgram[i]); }
};
