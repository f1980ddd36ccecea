// Pictures from small VRAM/CGRAM/OAM fixtures: BG priorities, tilemap sizes, mosaic,
// 16x16 tiles, sprites and their limits, windows, colour math and brightness.
#include "ppu_fixture.h"

#include "platform/platform.h"

namespace {

// Solid tile 1 in both character areas: colour 1 (4bpp at $2010, 2bpp at $2008 and $3008).
static void solid_tiles(Ppu *p) {
  fx_solid_tile(p, FX_CHR_A + 16, 4, 1);
  fx_solid_tile(p, FX_CHR_A + 8, 2, 1);
  fx_solid_tile(p, FX_CHR_B + 8, 2, 1);
  fx_solid_tile(p, 16, 4, 1); /* sprite tile 1 */
}

// One background layer of a priority case: which BG, its palette and its priority bit.
struct PriorityLayer {
  int n;    /* BG 0-3, -1 = end */
  int pal, prio;
};
struct PriorityCase {
  const char *name;
  u8 bgmode;
  PriorityLayer layers[4];
  int obj_prio; /* -1 none */
  int expect;   /* CGRAM index shown */
};

static const PriorityCase kPriority[] = {
    {"m1_bg1_low_over_obj0", 1, {{0, 0, 0}, {-1, 0, 0}}, 0, 1},
    {"m1_obj2_over_bg1_low", 1, {{0, 0, 0}, {-1, 0, 0}}, 2, 129},
    {"m1_bg1_high_over_obj2", 1, {{0, 0, 1}, {-1, 0, 0}}, 2, 1},
    {"m1_bg1_high_over_bg2_high", 1, {{0, 0, 1}, {1, 2, 1}, {-1, 0, 0}}, -1, 1},
    {"m1_bg2_high_over_bg1_low", 1, {{0, 0, 0}, {1, 2, 1}, {-1, 0, 0}}, -1, 33},
    {"m1_bit3_bg3_high_over_obj3", 9, {{2, 1, 1}, {-1, 0, 0}}, 3, 5},
    {"m1_obj1_over_bg3_high_without_bit3", 1, {{2, 1, 1}, {-1, 0, 0}}, 1, 129},
    {"m1_bg3_high_over_obj0", 1, {{2, 1, 1}, {-1, 0, 0}}, 0, 5},
    {"m0_bg3_high_over_bg4_high", 0, {{2, 0, 1}, {3, 0, 1}, {-1, 0, 0}}, -1, 65},
    {"m0_bg4_high_over_bg3_low", 0, {{2, 0, 0}, {3, 0, 1}, {-1, 0, 0}}, -1, 97},
    {"m0_bg2_high_over_bg1_low", 0, {{0, 0, 0}, {1, 0, 1}, {-1, 0, 0}}, -1, 33},
    {"m0_obj1_over_bg3_high", 0, {{2, 0, 1}, {-1, 0, 0}}, 1, 129},
    {"m3_bg1_8bpp_over_bg2", 3, {{0, 0, 0}, {1, 1, 0}, {-1, 0, 0}}, -1, 1},
};

class PpuPriority : public PpuFixture, public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(PpuPriority, Pixel) {
  const PriorityCase &c = GetParam();
  solid_tiles(p);
  fx_solid_tile(p, FX_CHR_A + 32, 8, 1); /* 8bpp tile 1 */
  ppu_write(p, 0x05, c.bgmode);
  u8 tm = 0;
  for (const PriorityLayer &l : c.layers) {
    if (l.n < 0) break;
    fx_fill_map(p, 0x1000 + 0x400 * l.n, fx_entry(1, l.pal, l.prio));
    tm |= (u8)(1 << l.n);
  }
  if (c.obj_prio >= 0) {
    fx_sprite(p, 0, 0, 0, 1, c.obj_prio << 4);
    tm |= 0x10;
  }
  ppu_write(p, 0x2C, tm);
  render(1);
  EXPECT_EQ(px(1, 3), col(c.expect));
  if (c.expect != 129) {
    EXPECT_EQ(px(1, 100), col(c.expect)) << "beyond the sprite";
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, PpuPriority, ::testing::ValuesIn(kPriority),
                         [](const ::testing::TestParamInfo<PriorityCase> &i) { return std::string(i.param.name); });

// BG1 over a 64-wide or 32-wide map: the left screen shows palette 0, the right palette 1.
TEST_F(PpuFixture, TilemapSizesAndScroll) {
  struct Case { u8 sc; u16 hs, vs; int expect; } cases[] = {
      {0x11, 0, 0, 1},     /* 64x32, unscrolled: left screen */
      {0x11, 256, 0, 17},  /* 64x32 scrolled by 256: right screen */
      {0x10, 256, 0, 1},   /* 32x32: the same screen again */
      {0x11, 512, 0, 1},   /* wraps at 512 */
      {0x12, 0, 255, 17},  /* 32x64: line 1 + 255 = row 256 is the lower screen */
      {0x13, 0, 255, 17},  /* 64x64: lower-left screen lies 2048 words on */
  };
  solid_tiles(p);
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x2C, 0x01);
  for (const Case &c : cases) {
    memset(p->vram + 0x1000, 0, 0x1000 * 2);
    fx_fill_map(p, 0x1000, fx_entry(1, 0, 0));
    if (c.sc == 0x13) fx_fill_map(p, 0x1800, fx_entry(1, 1, 0));
    else fx_fill_map(p, 0x1400, fx_entry(1, 1, 0));
    p->bgsc[0] = c.sc;
    p->hscroll[0] = c.hs;
    p->vscroll[0] = c.vs;
    render(1);
    EXPECT_EQ(px(1, 0), col(c.expect)) << "sc " << (int)c.sc << " hs " << c.hs << " vs " << c.vs;
  }
}

// Mosaic size 3 on BG1: 4x4 blocks aligned to column 0 and line 0.
TEST_F(PpuFixture, MosaicSize3) {
  fx_tile(p, FX_CHR_A + 16, 4, [](int r, int c) { return 1 + r + c; });
  fx_fill_map(p, 0x1000, fx_entry(1, 0, 0));
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x06, 0x31);
  ppu_write(p, 0x2C, 0x01);
  render(12);
  auto block = [](int v) { return v - v % 4; };
  for (int line = 1; line <= 12; line++)
    for (int x = 0; x < 16; x++)
      EXPECT_EQ(px(line, x), col(1 + (block(line) & 7) + (block(x) & 7))) << "line " << line << " x " << x;
  // Without the enable bit the layer is not mosaicked.
  ppu_write(p, 0x06, 0x30);
  render(2);
  EXPECT_EQ(px(2, 3), col(1 + 2 + 3));
}

TEST_F(PpuFixture, Mode3Bg2IgnoresMosaic) {
  fx_tile(p, FX_CHR_A + 16, 4, [](int r, int c) { return 1 + r + c; });
  fx_fill_map(p, 0x1400, fx_entry(1, 0, 0));
  ppu_write(p, 0x05, 3);
  ppu_write(p, 0x06, 0x32);
  ppu_write(p, 0x2D, 0);
  ppu_write(p, 0x2C, 0x02);
  render(2);
  EXPECT_EQ(px(2, 3), col(1 + 2 + 3));
}

// 16x16 tiles: tile, tile + 1, tile + 16, tile + 17, swapped by the flips.
TEST_F(PpuFixture, Tiles16x16) {
  fx_solid_tile(p, FX_CHR_A + 16 * 4, 4, 1);
  fx_solid_tile(p, FX_CHR_A + 16 * 5, 4, 2);
  fx_solid_tile(p, FX_CHR_A + 16 * 20, 4, 3);
  fx_solid_tile(p, FX_CHR_A + 16 * 21, 4, 4);
  ppu_write(p, 0x05, 0x11);
  ppu_write(p, 0x2C, 0x01);
  struct Case { int h, v, line, x, expect; } cases[] = {
      {0, 0, 1, 0, 1}, {0, 0, 1, 8, 2}, {0, 0, 9, 0, 3}, {0, 0, 9, 15, 4}, {0, 0, 1, 16, 1},
      {1, 0, 1, 0, 2}, {0, 1, 1, 0, 3}, {1, 1, 1, 0, 4},
  };
  for (const Case &c : cases) {
    fx_fill_map(p, 0x1000, fx_entry(4, 0, 0, c.h, c.v));
    render(c.line);
    EXPECT_EQ(px(c.line, c.x), col(c.expect)) << "h " << c.h << " v " << c.v << " line " << c.line << " x " << c.x;
  }
}

// Fine scroll and tile flips of an 8x8 layer: each pixel of a tile row has its own colour.
TEST_F(PpuFixture, FineScrollAndFlips) {
  fx_tile(p, FX_CHR_A + 16, 4, [](int r, int c) { return 1 + r + c; });
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x2C, 0x01);
  struct Case { int h, v, hs; int x, expect; } cases[] = {
      {0, 0, 0, 0, 1 + 1 + 0}, {0, 0, 3, 0, 1 + 1 + 3}, {0, 0, 3, 5, 1 + 1 + 0},
      {1, 0, 0, 0, 1 + 1 + 7}, {0, 1, 0, 0, 1 + 6 + 0},
  };
  for (const Case &c : cases) {
    fx_fill_map(p, 0x1000, fx_entry(1, 0, 0, c.h, c.v));
    p->hscroll[0] = (u16)c.hs;
    render(1);
    EXPECT_EQ(px(1, c.x), col(c.expect)) << "h " << c.h << " v " << c.v << " hs " << c.hs << " x " << c.x;
  }
}

// Mode 2 offset-per-tile: BG3 row at vscroll - 1 gives column scrolls, the row at vscroll
// + 7 line scrolls; the first column keeps the register scrolls.
TEST_F(PpuFixture, OffsetPerTile) {
  solid_tiles(p);
  // BG1 map row 0: column k in palette k & 7; row 1: palette 7 throughout.
  for (int k = 0; k < 32; k++) {
    p->vram[0x1000 + k] = fx_entry(1, k & 7, 0);
    p->vram[0x1000 + 32 + k] = fx_entry(1, 7, 0);
  }
  ppu_write(p, 0x05, 2);
  ppu_write(p, 0x2C, 0x01);
  struct Case { u16 h_entry, v_entry; int x, expect; } cases[] = {
      {0x2000 | 24, 0, 3, 1},        /* first column: register scroll */
      {0x2000 | 24, 0, 8, 4 * 16 + 1}, /* column 1 scrolled by 24: map column 4 */
      {0x2000 | 24, 0, 16, 2 * 16 + 1}, /* column 2 has no valid entry */
      {0x4000 | 24, 0, 8, 1 * 16 + 1},  /* BG2's valid bit does not move BG1 */
      {0, 0x2000 | 7, 8, 7 * 16 + 1},   /* column 1 takes vertical scroll 8: map row 1 */
      {0, 0x2000 | 7, 0, 1},
  };
  for (const Case &c : cases) {
    memset(p->vram + 0x1800, 0, 0x400 * 2);
    p->vram[0x1800 + 31 * 32 + 0] = c.h_entry;
    p->vram[0x1800 + 0] = c.v_entry;
    render(1);
    EXPECT_EQ(px(1, c.x), col(c.expect)) << "h " << std::hex << c.h_entry << " v " << c.v_entry << std::dec << " x " << c.x;
  }
}

// ---- Sprites ---------------------------------------------------------------------------

TEST_F(PpuFixture, RangeOverDropsThe33rdSprite) {
  solid_tiles(p);
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x2C, 0x10);
  for (int i = 0; i < 33; i++) fx_sprite(p, i, i * 7, 0, 1, 0);
  render(1);
  EXPECT_EQ(p->range_over, 1);
  EXPECT_EQ(p->time_over, 0);
  EXPECT_EQ(ppu_read(p, 0x3E), 0x41);
  EXPECT_EQ(px(1, 224), col(129)); /* sprite 31 ends here */
  EXPECT_EQ(px(1, 228), col(0));   /* sprite 32 would be here */
  // Without sprite limits it is drawn and no flag is set.
  ppu_set_render_target(p, fb, PPU_FB_MIN_PITCH, PPU_RENDER_WHOLE_LINE | PPU_RENDER_NO_SPRITE_LIMIT);
  render(1);
  EXPECT_EQ(p->range_over, 0);
  EXPECT_EQ(px(1, 228), col(129));
}

TEST_F(PpuFixture, TimeOverDropsFirstListedColumns) {
  solid_tiles(p);
  ppu_write(p, 0x01, 1 << 5); /* sizes 8 and 32 */
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x2C, 0x10);
  for (int i = 0; i < 10; i++) {
    fx_sprite(p, i, i * 25, 0, 1, 0, 1);
    // A 32-pixel sprite uses tiles 1-4 across; fill them all solid.
  }
  for (int t = 1; t <= 4; t++) fx_solid_tile(p, (u32)t * 16, 4, 1);
  render(1);
  EXPECT_EQ(p->time_over, 1);
  EXPECT_EQ(p->range_over, 0);
  EXPECT_EQ(px(1, 10), col(0));   /* sprite 0 lost all its columns */
  EXPECT_EQ(px(1, 30), col(129)); /* sprite 1 kept its first two */
  EXPECT_EQ(px(1, 45), col(0));
  EXPECT_EQ(px(1, 60), col(129));
  ppu_set_render_target(p, fb, PPU_FB_MIN_PITCH, PPU_RENDER_WHOLE_LINE | PPU_RENDER_NO_SPRITE_LIMIT);
  render(1);
  EXPECT_EQ(p->time_over, 0);
  EXPECT_EQ(px(1, 10), col(129));
}

TEST_F(PpuFixture, SpriteAtX500ShowsItsLastFourPixels) {
  ppu_write(p, 0x01, 3 << 5); /* sizes 16 and 32 */
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x2C, 0x10);
  fx_tile(p, 16 * 1, 4, [](int, int c) { return 1 + c; });
  fx_tile(p, 16 * 2, 4, [](int, int c) { return 9 + c % 7; });
  fx_tile(p, 16 * 17, 4, [](int, int c) { return 1 + c; });
  fx_tile(p, 16 * 18, 4, [](int, int c) { return 9 + c % 7; });
  fx_sprite(p, 0, 500, 0, 1, 0);
  EXPECT_EQ(ppu_obj_screen_x(p, 0), -12);
  render(1);
  for (int x = 0; x < 4; x++) EXPECT_EQ(px(1, x), col(128 + 9 + (4 + x) % 7)) << x;
  EXPECT_EQ(px(1, 4), col(0));
}

TEST_F(PpuFixture, SpriteOrderAndFlip) {
  fx_tile(p, 16 * 1, 4, [](int, int c) { return 1 + c; });
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x2C, 0x10);
  // Sprite 0 (priority 0, palette 4) lies over sprite 1 (priority 3, palette 5).
  fx_sprite(p, 0, 10, 0, 1, (4 << 1) | (0 << 4));
  fx_sprite(p, 1, 14, 0, 1, (5 << 1) | (3 << 4));
  // Sprite 2: horizontal flip, vertical position 5 lines down.
  fx_sprite(p, 2, 40, 5, 1, 0x40);
  render(8);
  EXPECT_EQ(px(1, 10), col(128 + 4 * 16 + 1));
  EXPECT_EQ(px(1, 17), col(128 + 4 * 16 + 8));
  EXPECT_EQ(px(1, 18), col(128 + 5 * 16 + 5));
  EXPECT_EQ(px(5, 40), col(0));
  EXPECT_EQ(px(6, 40), col(128 + 8));
  EXPECT_EQ(px(6, 47), col(128 + 1));
}

// OBJ interlace: half the height is in range and every other row is drawn, odd rows in
// field 0 and even rows in field 1.
TEST_F(PpuFixture, ObjInterlaceRows) {
  ppu_write(p, 0x01, 3 << 5); /* 16 and 32 */
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x2C, 0x10);
  ppu_write(p, 0x33, 0x02);
  fx_tile(p, 16 * 1, 4, [](int r, int) { return 1 + r; });
  fx_tile(p, 16 * 17, 4, [](int r, int) { return 9 + r % 7; });
  fx_sprite(p, 0, 0, 0, 1, 0);
  struct Case { int field, line, expect; } cases[] = {
      {1, 1, 128 + 1}, {1, 2, 128 + 3}, {1, 5, 128 + 9 + 0}, {1, 9, 0},
      {0, 1, 128 + 2}, {0, 4, 128 + 8}, {0, 8, 128 + 9 + 7 % 7},
  };
  for (const Case &c : cases) {
    p->field = (u8)c.field; /* the beam's, as the frame's line 0 left it */
    render(c.line);
    ASSERT_EQ(p->field, c.field) << "the render keeps the field";
    EXPECT_EQ(px(c.line, 3), col(c.expect)) << "field " << c.field << " line " << c.line;
  }
}

// Host-drawn sprites: opaque pixels (bit 15) in their own colour, ordered against the
// console's sprites by OAM order, with or without colour math.
TEST_F(PpuFixture, ExtraSprites) {
  solid_tiles(p);
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x2C, 0x10);
  static const u16 pix[2 * 4] = {0x801F, 0x801F, 0x0000, 0x801F, 0x801F, 0x801F, 0x801F, 0x801F};
  struct Case {
    const char *name;
    int console_sprite; /* OAM index of a console sprite at x 10, -1 none */
    i8 order;
    u16 stride;
    u8 color_math;
    u8 cgadsub;
    int x;
    u32 expect;
  } cases[] = {
      {"alone", -1, 0, 4, 0, 0, 10, fx_rgb(0x1F)},
      {"transparent_pixel", -1, 0, 4, 0, 0, 12, 0},
      {"second_row_not_on_line", -1, 0, 4, 0, 0, 14, 0},
      {"console_in_front", 0, 1, 4, 0, 0, 10, fx_rgb(129)},
      {"extra_in_front", 1, 0, 4, 0, 0, 10, fx_rgb(0x1F)},
      {"stride_below_width", -1, 0, 3, 0, 0, 10, 0},
      {"math_flag_adds_fixed", -1, 0, 4, 1, 0x10, 10, fx_rgb(0x1F | (4 << 5))},
      {"no_math_flag", -1, 0, 4, 0, 0x10, 10, fx_rgb(0x1F)},
  };
  ppu_write(p, 0x32, 0x40 | 4);
  // Both renderers take a host-drawn sprite's colour from the direct-colour line.
  for (int flags : {PPU_RENDER_WHOLE_LINE, 0}) {
    for (const Case &c : cases) {
      ppu_set_render_target(p, fb, PPU_FB_MIN_PITCH, flags);
      for (int i = 0; i < 128; i++) fx_sprite(p, i, 0, 0xF0, 0, 0);
      if (c.console_sprite >= 0) fx_sprite(p, c.console_sprite, 10, 0, 1, 0);
      PpuExtraSprite e = {};
      e.x = 10;
      e.y = 0;
      e.width = 4;
      e.height = 2;
      e.stride = c.stride;
      e.priority = 3;
      e.color_math = c.color_math;
      e.order = c.order;
      e.depth = 1;
      e.pixels = pix;
      p->extra_sprites = &e;
      p->extra_sprite_count = 1;
      ppu_write(p, 0x31, c.cgadsub);
      render(1);
      EXPECT_EQ(px(1, c.x), c.expect) << c.name << " flags " << flags;
      p->extra_sprites = nullptr;
      p->extra_sprite_count = 0;
    }
  }
}

// Layer export: a layer with an export target is drawn apart, written into its export
// row as alpha-255 pixels, and merged back into the screen unless its rectangle is
// exclusive there.
TEST_F(PpuFixture, LayerExport) {
  solid_tiles(p);
  fx_fill_map(p, 0x1000, fx_entry(1, 0, 0));
  p->cgram[1] = 0x001F;
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x2C, 0x11);
  fx_sprite(p, 0, 100, 0, 1, 0x30);
  fx_sprite(p, 1, 120, 0, 1, 0x30);
  static u32 ex_bg[224 * 256], ex_obj[224 * 256];
  struct Case { const char *name; int n; u8 flags; int x; u32 screen, exported; } cases[] = {
      {"bg1_inside", 0, 0, 20, fx_rgb(0x1F), 0xFF000000u | fx_rgb(0x1F)},
      {"bg1_outside_rect_columns", 0, 0, 60, fx_rgb(0x1F), 0xFF000000u | fx_rgb(0x1F)},
      {"bg1_exclusive_inside", 0, 1, 20, fx_rgb(0), 0xFF000000u | fx_rgb(0x1F)},
      {"bg1_exclusive_outside", 0, 1, 60, fx_rgb(0x1F), 0xFF000000u | fx_rgb(0x1F)},
      {"obj_in_range", 4, 0, 100, fx_rgb(129), 0xFF000000u | fx_rgb(129)},
      {"obj_exclusive", 4, 1, 100, fx_rgb(0x1F), 0xFF000000u | fx_rgb(129)},
      {"obj_out_of_range", 4, 1, 120, fx_rgb(129), 0},
  };
  for (const Case &c : cases) {
    memset(p->export_ptr, 0, sizeof p->export_ptr);
    memset(p->export_pitch, 0, sizeof p->export_pitch);
    u32 *buf = c.n == 4 ? ex_obj : ex_bg;
    memset(buf, 0xEE, sizeof ex_bg);
    p->export_ptr[c.n] = buf;
    p->export_pitch[c.n] = 256 * 4;
    PpuLayerRect r = {};
    r.x0 = c.n == 4 ? 90 : 0;
    r.x1 = c.n == 4 ? 130 : 50;
    r.y0 = 0;
    r.y1 = 1;
    r.flags = c.flags;
    r.first_sprite = 0;
    r.sprite_count = 1;
    p->layer_rect[c.n] = r;
    render(2);
    EXPECT_EQ(px(1, c.x), c.screen) << c.name;
    EXPECT_EQ(buf[c.x], c.exported) << c.name;
    EXPECT_EQ(buf[256 + c.x], 0u) << c.name << ": row 1 is outside the rectangle and cleared";
  }
  memset(p->export_ptr, 0, sizeof p->export_ptr);
}

TEST_F(PpuFixture, LayerMapCapture) {
  fx_tile(p, FX_CHR_A + 16, 4, [](int, int c) { return 1 + c; });
  fx_solid_tile(p, FX_CHR_A + 32, 4, 1);
  fx_fill_map(p, 0x1000, fx_entry(1, 3, 0));
  fx_fill_map(p, 0x1400, fx_entry(2, 5, 0));
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x2C, 0x03);
  struct Case { u8 ctl; int x; u8 map, pal; } cases[] = {
      {1, 0, 0x31, 3}, {1, 13, 0x36, 3}, {2, 13, 0x51, 3},
  };
  for (const Case &c : cases) {
    memset(p->layer_map, 0, sizeof p->layer_map);
    memset(p->layer_pal_map, 0, sizeof p->layer_pal_map);
    p->layer_map_control = c.ctl;
    render(3);
    EXPECT_EQ(p->layer_map[2 * 256 + c.x], c.map) << "control " << (int)c.ctl << " x " << c.x;
    EXPECT_EQ(p->layer_pal_map[2 * 256 + c.x], c.pal) << "control " << (int)c.ctl << " x " << c.x;
  }
  p->layer_map_control = 0;
  ppu_write(p, 0x05, 3); /* other modes capture nothing */
  memset(p->layer_map, 0, sizeof p->layer_map);
  p->layer_map_control = 1;
  render(3);
  EXPECT_EQ(p->layer_map[2 * 256], 0);
}

// ---- Windows, colour math, brightness ----------------------------------------------------

struct MathCase {
  const char *name;
  u16 backdrop, bg1;            /* colours of CGRAM 0 and 1 */
  u8 tm, ts, cgwsel, cgadsub;
  u8 coldata[3];                /* COLDATA writes, 0 = none */
  u8 inidisp;
  u32 expect;                   /* pixel at x 50 */
};

static const MathCase kMath[] = {
    {"half_add_white_white", 0x7FFF, 0x7FFF, 0x00, 0x01, 0x02, 0x60, {0}, 0x0F, 0xFFFFFF},
    {"half_sub_equal_black", 0x1234, 0x1234, 0x00, 0x01, 0x02, 0xE0, {0}, 0x0F, 0x000000},
    {"add_clamps", 0x001F, 0x0010, 0x00, 0x01, 0x02, 0x20, {0}, 0x0F, 0xFF0000},
    {"sub_floors", 0x0005, 0x0010, 0x00, 0x01, 0x02, 0xA0, {0}, 0x0F, 0x000000},
    {"add_fixed", 0x0004, 0, 0x00, 0x00, 0x00, 0x20, {0x20 | 3, 0}, 0x0F, fx_rgb(7)},
    {"half_add_fixed", 0x0004, 0, 0x00, 0x00, 0x00, 0x60, {0x20 | 6, 0}, 0x0F, fx_rgb(5)},
    {"sub_screen_empty_adds_fixed_unhalved", 0x0010, 0, 0x00, 0x00, 0x02, 0x60, {0x20 | 10, 0}, 0x0F, fx_rgb(26)},
    {"clip_always_then_add_sub", 0x7C00, 0x0015, 0x00, 0x01, 0xC2, 0x20, {0}, 0x0F, fx_rgb(0x0015)},
    {"clip_always_half_add_is_not_halved", 0x7C00, 0x0014, 0x00, 0x01, 0xC2, 0x60, {0}, 0x0F, fx_rgb(0x0014)},
    {"clip_always_no_math", 0x7C00, 0, 0x00, 0x00, 0xC0, 0x00, {0}, 0x0F, 0},
    {"math_never", 0x0004, 0, 0x00, 0x00, 0x30, 0x20, {0x20 | 3, 0}, 0x0F, fx_rgb(4)},
    {"layer_not_enabled", 0x0004, 0x0008, 0x01, 0x00, 0x00, 0x20, {0x20 | 3, 0}, 0x0F, fx_rgb(8)},
    {"bg1_enabled", 0x0004, 0x0008, 0x01, 0x00, 0x00, 0x21, {0x20 | 3, 0}, 0x0F, fx_rgb(11)},
    {"brightness_0", 0x7FFF, 0x7FFF, 0x01, 0x01, 0x02, 0x21, {0}, 0x00, 0},
    {"brightness_7", 0x7FFF, 0, 0x00, 0x00, 0x00, 0x00, {0}, 0x07, fx_rgb(0x7FFF, 7)},
    {"forced_blank", 0x7FFF, 0, 0x00, 0x00, 0x00, 0x00, {0}, 0x8F, 0},
};

class PpuMath : public PpuFixture, public ::testing::WithParamInterface<MathCase> {};

TEST_P(PpuMath, Pixel) {
  const MathCase &c = GetParam();
  solid_tiles(p);
  fx_fill_map(p, 0x1000, fx_entry(1, 0, 0));
  p->cgram[0] = c.backdrop;
  p->cgram[1] = c.bg1;
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x2C, c.tm);
  ppu_write(p, 0x2D, c.ts);
  ppu_write(p, 0x30, c.cgwsel);
  ppu_write(p, 0x31, c.cgadsub);
  for (u8 v : c.coldata)
    if (v) ppu_write(p, 0x32, v);
  ppu_write(p, 0x00, c.inidisp);
  render(1);
  EXPECT_EQ(px(1, 50), c.expect);
}

INSTANTIATE_TEST_SUITE_P(Output, PpuMath, ::testing::ValuesIn(kMath),
                         [](const ::testing::TestParamInfo<MathCase> &i) { return std::string(i.param.name); });

TEST(PpuColorTable, BrightnessLevels) {
  Ppu *p = ppu_new();
  ppu_build_color_table(p, 15);
  EXPECT_EQ(p->color_table[0], 0);
  EXPECT_EQ(p->color_table[31], 255);
  EXPECT_EQ(p->color_table[16], (16 << 3) | 4);
  EXPECT_EQ(p->color_table[62], 255); /* sums clamp */
  EXPECT_EQ(p->color_table[63 + 62], 255); /* halved sum of 31 + 31 */
  EXPECT_EQ(p->color_table[63 + 9], p->color_table[4]);
  ppu_build_color_table(p, 0);
  for (int i = 0; i < 127; i++) EXPECT_EQ(p->color_table[i], 0) << i;
  free(p);
}

// BG1 through window 1 (WH0-WH1 = 10-20) and the colour window on the same edges.
struct WindowCase {
  const char *name;
  u8 w12sel, wobjsel, wh0, wh1, wh2, wh3, wbglog;
  u8 tmw, cgwsel, cgadsub;
  int x;
  int expect_bg1;  /* 1: BG1 colour, 0: backdrop, 2: BG1 plus fixed colour 3 */
};

static const WindowCase kWindow[] = {
    {"w1_hides_inside", 0x02, 0, 10, 20, 0, 0, 0, 0x01, 0, 0, 15, 0},
    {"w1_edge_left", 0x02, 0, 10, 20, 0, 0, 0, 0x01, 0, 0, 10, 0},
    {"w1_edge_right", 0x02, 0, 10, 20, 0, 0, 0, 0x01, 0, 0, 20, 0},
    {"w1_outside_shows", 0x02, 0, 10, 20, 0, 0, 0, 0x01, 0, 0, 21, 1},
    {"w1_without_tmw_shows", 0x02, 0, 10, 20, 0, 0, 0, 0x00, 0, 0, 15, 1},
    {"w1_inverted_hides_outside", 0x03, 0, 10, 20, 0, 0, 0, 0x01, 0, 0, 5, 0},
    {"w1_inverted_shows_inside", 0x03, 0, 10, 20, 0, 0, 0, 0x01, 0, 0, 15, 1},
    {"w1_empty", 0x02, 0, 255, 0, 0, 0, 0, 0x01, 0, 0, 100, 1},
    {"w1_empty_inverted_all", 0x03, 0, 255, 0, 0, 0, 0, 0x01, 0, 0, 100, 0},
    {"w1_or_w2", 0x0A, 0, 10, 20, 30, 40, 0, 0x01, 0, 0, 35, 0},
    {"w1_and_w2_disjoint", 0x0A, 0, 10, 20, 30, 40, 1, 0x01, 0, 0, 35, 1},
    {"w1_and_w2_overlap", 0x0A, 0, 10, 40, 30, 50, 1, 0x01, 0, 0, 35, 0},
    {"w1_xor_w2_overlap", 0x0A, 0, 10, 40, 30, 50, 2, 0x01, 0, 0, 35, 1},
    {"w1_xnor_w2_overlap", 0x0A, 0, 10, 40, 30, 50, 3, 0x01, 0, 0, 35, 0},
    {"colour_window_math_inside", 0, 0x20, 10, 20, 0, 0, 0, 0, 0x10, 0x01, 15, 2},
    {"colour_window_math_inside_not_outside", 0, 0x20, 10, 20, 0, 0, 0, 0, 0x10, 0x01, 25, 1},
    {"colour_window_math_outside", 0, 0x20, 10, 20, 0, 0, 0, 0, 0x20, 0x01, 25, 2},
    {"colour_window_clip_inside_black", 0, 0x20, 10, 20, 0, 0, 0, 0, 0x80, 0x00, 15, 3},
    {"colour_window_clip_inside_shows_outside", 0, 0x20, 10, 20, 0, 0, 0, 0, 0x80, 0x00, 25, 1},
    {"colour_window_clip_outside_keeps_inside", 0, 0x20, 10, 20, 0, 0, 0, 0, 0x40, 0x00, 15, 1},
    {"colour_window_clip_outside_black", 0, 0x20, 10, 20, 0, 0, 0, 0, 0x40, 0x00, 25, 3},
};

class PpuWindow : public PpuFixture, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(PpuWindow, Pixel) {
  const WindowCase &c = GetParam();
  solid_tiles(p);
  fx_fill_map(p, 0x1000, fx_entry(1, 0, 0));
  p->cgram[0] = 0x0002;
  p->cgram[1] = 0x0008;
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x2C, 0x01);
  ppu_write(p, 0x23, c.w12sel);
  ppu_write(p, 0x25, c.wobjsel);
  ppu_write(p, 0x26, c.wh0);
  ppu_write(p, 0x27, c.wh1);
  ppu_write(p, 0x28, c.wh2);
  ppu_write(p, 0x29, c.wh3);
  ppu_write(p, 0x2A, c.wbglog);
  ppu_write(p, 0x2E, c.tmw);
  ppu_write(p, 0x30, c.cgwsel);
  ppu_write(p, 0x31, c.cgadsub);
  ppu_write(p, 0x32, 0x20 | 3);
  render(1);
  u32 want = c.expect_bg1 == 0 ? fx_rgb(2) : c.expect_bg1 == 1 ? fx_rgb(8) : c.expect_bg1 == 2 ? fx_rgb(11) : 0;
  EXPECT_EQ(px(1, c.x), want);
}

INSTANTIATE_TEST_SUITE_P(Spans, PpuWindow, ::testing::ValuesIn(kWindow),
                         [](const ::testing::TestParamInfo<WindowCase> &i) { return std::string(i.param.name); });

TEST(PpuSpans, SplitKeepsHiddenBitsAndOffsets) {
  PpuSpans s = {};
  s.pos[0] = 0;
  s.pos[1] = 100;
  s.pos[2] = 256;
  s.count = 2;
  s.mask = 0x2; /* span 1 hidden */
  i16 off[PPU_MAX_SPANS + 1] = {5, 7};
  ppu_span_split(&s, off, 150);
  ASSERT_EQ(s.count, 3);
  EXPECT_EQ(s.pos[1], 100);
  EXPECT_EQ(s.pos[2], 150);
  EXPECT_EQ(s.pos[3], 256);
  EXPECT_EQ(s.mask, 0x6);
  EXPECT_EQ(off[2], 7);
  ppu_span_split(&s, off, 50);
  EXPECT_EQ(s.count, 4);
  EXPECT_EQ(s.mask, 0xC);
  EXPECT_EQ(off[0], 5);
  EXPECT_EQ(off[1], 5);
  ppu_span_split(&s, off, 50);  /* an existing boundary */
  ppu_span_split(&s, off, 0);   /* the edges */
  ppu_span_split(&s, off, 300);
  EXPECT_EQ(s.count, 4);
}

// With margins, BG3 stays in the 256 centre columns while BG1 fills the margins.
TEST_F(PpuFixture, MarginsKeepBg3Centred) {
  solid_tiles(p);
  fx_fill_map(p, 0x1000, fx_entry(1, 0, 0));
  fx_fill_map(p, 0x1800, fx_entry(1, 1, 1));
  ppu_write(p, 0x05, 0x09);
  ppu_write(p, 0x2C, 0x05);
  ppu_set_side_space(p, 64);
  render(1);
  EXPECT_EQ(px(1, -10), col(1));
  EXPECT_EQ(px(1, 0), col(5));
  EXPECT_EQ(px(1, 255), col(5));
  EXPECT_EQ(px(1, 260), col(1));
}

// ---- Layer mask, margins, backdrop fill, per-pixel lines --------------------------------

TEST_F(PpuFixture, LayerMask0x1EHidesBg1) {
  solid_tiles(p);
  fx_fill_map(p, 0x1000, fx_entry(1, 0, 0));
  fx_fill_map(p, 0x1400, fx_entry(1, 2, 0));
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x2C, 0x03);
  platform_setenv("MORVEK_LAYER_MASK", "0x1E");
  ppu_read_layer_mask();
  EXPECT_EQ(g_ppu_layer_mask, 0x1E);
  render(1);
  EXPECT_EQ(px(1, 0), col(33));
  platform_setenv("MORVEK_LAYER_MASK", "");
  g_ppu_layer_mask = 0xFF;
  render(1);
  EXPECT_EQ(px(1, 0), col(1));
}

// The switch as a fresh process meets it: read by the first ppu_set_render_target.
TEST(PpuLayerMaskDeathTest, EnvironmentReadAtFirstRenderTarget) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  platform_setenv("MORVEK_LAYER_MASK", "0x1E");
  EXPECT_EXIT(
      {
        Ppu *p = ppu_new();
        static u32 buf[PPU_FB_MAX_WIDTH * PPU_FB_MAX_HEIGHT];
        ppu_set_render_target(p, buf, PPU_FB_MIN_PITCH, PPU_RENDER_WHOLE_LINE);
        solid_tiles(p);
        fx_fill_map(p, 0x1000, fx_entry(1, 0, 0));
        p->cgram[1] = 0x7FFF;
        ppu_write(p, 0x00, 0x0F);
        ppu_write(p, 0x05, 1);
        ppu_write(p, 0x07, 0x10);
        ppu_write(p, 0x0B, 0x22);
        ppu_write(p, 0x2C, 0x01);
        ppu_run_line(p, 0);
        ppu_run_line(p, 1);
        exit(g_ppu_layer_mask == 0x1E && buf[0] == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  platform_setenv("MORVEK_LAYER_MASK", "");
}

TEST_F(PpuFixture, MarginsRowLayout) {
  solid_tiles(p);
  fx_fill_map(p, 0x1000, fx_entry(1, 0, 0));
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x2C, 0x01);
  ppu_set_side_space(p, 64);
  EXPECT_EQ(p->max_margin, 64);
  memset(fb, 0xEE, PPU_FB_MIN_PITCH * 2);
  render(1);
  // Row 0 is 384 pixels; BG1 continues into both margins; screen pixel 0 sits at byte 256.
  EXPECT_EQ(fb[0], col(1));
  EXPECT_EQ(fb[64], col(1));
  EXPECT_EQ(fb[383], col(1));
  EXPECT_EQ(fb[384], 0xEEEEEEEEu) << "nothing written past the row";
  // Margins drawn narrower than the row: the columns outside are black.
  ppu_set_side_space_max(p, 64);
  render(1);
  EXPECT_EQ(fb[0], 0u);
  EXPECT_EQ(fb[63], 0u);
  EXPECT_EQ(fb[64], col(1));
  EXPECT_EQ(fb[320], 0u);
  ppu_set_side_space(p, 300);
  EXPECT_EQ(p->max_margin, 272);
}

TEST_F(PpuFixture, BackdropFillStaysInsideTheLineBuffer) {
  ppu_set_side_space(p, 272);
  p->sub_line[0] = 0x1234;
  ppu_line_fill_backdrop(p, p->main_line);
  EXPECT_EQ(p->main_line[0], PPU_BACKDROP_WORD);
  EXPECT_EQ(p->main_line[799], PPU_BACKDROP_WORD);
  EXPECT_EQ(p->sub_line[0], 0x1234);
  ppu_set_side_space(p, 0);
  p->main_line[271] = 0;
  p->main_line[528] = 0;
  ppu_line_fill_backdrop(p, p->main_line);
  EXPECT_EQ(p->main_line[271], 0);
  EXPECT_EQ(p->main_line[272], PPU_BACKDROP_WORD);
  EXPECT_EQ(p->main_line[527], PPU_BACKDROP_WORD);
  EXPECT_EQ(p->main_line[528], 0);
}

// Modes 4-7, and any mode with render flag bit 0 clear, go to the per-pixel renderer.
TEST_F(PpuFixture, LinesOffTheWholeLinePathUseThePerPixelRenderer) {
  solid_tiles(p);
  fx_fill_map(p, 0x1000, fx_entry(1, 0, 0));
  p->cgram[0] = 0x001F;
  ppu_write(p, 0x2C, 0x01);
  ppu_write(p, 0x05, 7);
  for (u32 w = 0; w < 16384; w++) p->vram[w] = 0x0300; /* mode-7 plane of pixel 3 */
  render(1);
  EXPECT_EQ(px(1, 10), col(3));
  ppu_write(p, 0x05, 1);
  fx_fill_map(p, 0x1000, fx_entry(1, 0, 0));
  solid_tiles(p);
  ppu_set_render_target(p, fb, PPU_FB_MIN_PITCH, 0);
  render(1);
  EXPECT_EQ(px(1, 10), col(1));
}

TEST_F(PpuFixture, LineZeroPreparesTheFrame) {
  p->time_over = 1;
  p->range_over = 1;
  fb[0] = 0xABCDEF;
  ppu_write(p, 0x06, 0x21);
  ppu_run_line(p, 0);
  EXPECT_EQ(p->time_over, 0);
  EXPECT_EQ(p->range_over, 0);
  EXPECT_EQ(p->mosaic_cache, 3);
  EXPECT_EQ(p->mosaic_map[5], 3);
  EXPECT_EQ(fb[0], 0xABCDEFu) << "line 0 draws nothing";
  // The field is the beam's (it toggles at the beam's line 0, drawn or not): the render's
  // preparation leaves it, so drawing a frame again draws the same field.
  for (int field : {0, 1, 1}) {
    p->field = (u8)field;
    ppu_run_line(p, 0);
    EXPECT_EQ(p->field, field);
  }
  ppu_toggle_field(p);
  EXPECT_EQ(p->field, 0);
  ppu_toggle_field(p);
  EXPECT_EQ(p->field, 1);
}

} // namespace
