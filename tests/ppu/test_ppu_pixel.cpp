// The per-pixel renderer and mode 7: the mode-7 plane against an image the test builds from
// VRAM by the console's layout, EXTBG, direct colour, hi-res, the colour math rules it owns,
// offset-per-tile rows, masked VRAM addresses, and frames it must draw exactly as the
// whole-line renderer does.
#include "ppu_fixture.h"

#include <vector>

namespace {

// ---- Mode-7 plane ----

// Tilemap (low bytes of words 0-16383) and tile pixels (high bytes) with no zero pixel, so
// every plane pixel is opaque and most neighbours differ.
static void m7_fill_plane(Ppu *p) {
  for (u32 w = 0; w < 16384; w++) {
    u32 tx = w & 127, ty = w >> 7;
    u32 tile_no = (tx * 5 + ty * 17) & 0xFF;
    u32 t = w >> 6, fx = w & 7, fy = (w >> 3) & 7;
    u32 pix = ((t + fx * 3 + fy * 11) % 255) + 1;
    p->vram[w] = (u16)(tile_no | (pix << 8));
  }
}

// The plane pixel at (X, Y) read from VRAM as the console lays it out.
static u32 m7_plane(const Ppu *p, int X, int Y) {
  X &= 1023;
  Y &= 1023;
  u32 tile = p->vram[(Y >> 3) * 128 + (X >> 3)] & 0xFF;
  return p->vram[tile * 64 + (Y & 7) * 8 + (X & 7)] >> 8;
}

static void m7_regs(Ppu *p, int a, int b, int c, int d, int x0, int y0, int h, int v, u8 sel) {
  auto w2 = [&](u8 reg, int val) {
    ppu_write(p, reg, (u8)(val & 0xFF));
    ppu_write(p, reg, (u8)((val >> 8) & 0xFF));
  };
  w2(0x1B, a);
  w2(0x1C, b);
  w2(0x1D, c);
  w2(0x1E, d);
  w2(0x1F, x0);
  w2(0x20, y0);
  w2(0x0D, h);
  w2(0x0E, v);
  ppu_write(p, 0x1A, sel);
}

// Expected plane position of screen (x, line); a pixel of -1 means transparent, -2 tile 0's
// pixel at the fine position of (X, Y).
struct M7Case {
  const char *name;
  int a, b, c, d, x0, y0, h, v;
  u8 sel;
  void (*expect)(int x, int line, int *X, int *Y, int *kind);
};

static void e_identity(int x, int l, int *X, int *Y, int *) { *X = x, *Y = l; }
static void e_scrolled(int x, int l, int *X, int *Y, int *) { *X = x + 10, *Y = l + 20; }
static void e_minus_one(int x, int l, int *X, int *Y, int *) { *X = x - 1, *Y = l - 1; }
static void e_double(int x, int l, int *X, int *Y, int *) { *X = 2 * x, *Y = 2 * l; }
static void e_quarter(int x, int l, int *X, int *Y, int *) { *X = l, *Y = -x; }
static void e_hflip(int x, int l, int *X, int *Y, int *) { *X = 255 - x, *Y = l; }
static void e_vflip(int x, int l, int *X, int *Y, int *) { *X = x, *Y = 255 - l; }
static void e_centre(int x, int l, int *X, int *Y, int *) { *X = 2 * (x - 128) + 128, *Y = 2 * (l - 112) + 112; }
static void e_nowrap(int x, int l, int *X, int *Y, int *k) {
  *X = x + 900, *Y = l;
  if (*X > 1023) *k = -1;
}
static void e_fill(int x, int l, int *X, int *Y, int *k) {
  *X = x + 900, *Y = l;
  if (*X > 1023) *k = -2;
}
static void e_wrap(int x, int l, int *X, int *Y, int *) { *X = x + 900, *Y = l; }

static const M7Case kM7[] = {
    {"identity", 0x100, 0, 0, 0x100, 0, 0, 0, 0, 0x00, e_identity},
    {"hofs_vofs_move_the_view", 0x100, 0, 0, 0x100, 0, 0, 10, 20, 0x00, e_scrolled},
    {"scroll_1fff_is_minus_one", 0x100, 0, 0, 0x100, 0, 0, 0x1FFF, 0x1FFF, 0x00, e_minus_one},
    {"a_d_0200_every_second_pixel", 0x200, 0, 0, 0x200, 0, 0, 0, 0, 0x00, e_double},
    {"quarter_turn", 0, 0x100, -0x100, 0, 0, 0, 0, 0, 0x00, e_quarter},
    {"horizontal_flip", 0x100, 0, 0, 0x100, 0, 0, 0, 0, 0x01, e_hflip},
    {"vertical_flip", 0x100, 0, 0, 0x100, 0, 0, 0, 0, 0x02, e_vflip},
    {"scaled_about_the_centre", 0x200, 0, 0, 0x200, 128, 112, 0, 0, 0x00, e_centre},
    {"wrap_off_transparent_outside", 0x100, 0, 0, 0x100, 0, 0, 900, 0, 0x80, e_nowrap},
    {"wrap_off_fill_repeats_tile_0", 0x100, 0, 0, 0x100, 0, 0, 900, 0, 0xC0, e_fill},
    {"wrap_on_repeats_the_plane", 0x100, 0, 0, 0x100, 0, 0, 900, 0, 0x00, e_wrap},
};

class PpuMode7 : public PpuFixture, public ::testing::WithParamInterface<M7Case> {};

TEST_P(PpuMode7, PlaneImage) {
  const M7Case &c = GetParam();
  m7_fill_plane(p);
  ppu_write(p, 0x05, 7);
  ppu_write(p, 0x2C, 0x01);
  m7_regs(p, c.a, c.b, c.c, c.d, c.x0, c.y0, c.h, c.v, c.sel);
  render();
  int bad = 0;
  for (int line = 1; line <= 224 && bad < 5; line++)
    for (int x = 0; x < 256 && bad < 5; x++) {
      int X = 0, Y = 0, kind = 0;
      c.expect(x, line, &X, &Y, &kind);
      u32 pix = kind == -1 ? 0 : kind == -2 ? (u32)(p->vram[(Y & 7) * 8 + (X & 7)] >> 8) : m7_plane(p, X, Y);
      if (px(line, x) != col((int)pix)) {
        ADD_FAILURE() << "line " << line << " x " << x << ": plane (" << X << ", " << Y << ") pixel " << pix;
        bad++;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PpuMode7, ::testing::ValuesIn(kM7),
                         [](const ::testing::TestParamInfo<M7Case> &i) { return std::string(i.param.name); });

TEST(PpuMode7Clip, SignedTenBits) {
  struct Case { i32 in, out; } cases[] = {{0, 0}, {1023, 1023}, {1024, 0}, {0x2000, -1024}, {-1, -1}, {0x1FFF, 1023}, {-1025, -1}};
  for (const Case &c : cases) EXPECT_EQ(ppu_m7_clip(c.in), c.out) << c.in;
}

// EXTBG: bit 7 of a mode-7 pixel is BG2's priority; its colour is the low 7 bits.
TEST_F(PpuFixture, ExtbgPriorityBit) {
  struct Case { u8 pixel; int expect; } cases[] = {{0x85, 5}, {0x05, 129}};
  for (const Case &c : cases) {
    for (u32 w = 0; w < 16384; w++) p->vram[w] = (u16)(c.pixel << 8); /* tile 0 everywhere */
    fx_solid_tile(p, 0x6000 + 16, 4, 1); /* sprite tile 1: colour 1 of palette 0 = CGRAM 129 */
    ppu_write(p, 0x01, 0x03);
    ppu_write(p, 0x05, 7);
    ppu_write(p, 0x33, 0x40);
    ppu_write(p, 0x2C, 0x12); /* BG2 and OBJ */
    m7_regs(p, 0x100, 0, 0, 0x100, 0, 0, 0, 0, 0);
    fx_sprite(p, 0, 100, 0, 1, 1 << 4); /* priority 1 */
    render(1);
    EXPECT_EQ(px(1, 50), col(5)) << "pixel " << (int)c.pixel << " away from the sprite";
    EXPECT_EQ(px(1, 103), col(c.expect)) << "pixel " << (int)c.pixel << " against an OBJ of priority 1";
  }
}

// Direct colour: an 8-bit value v with palette bits gives BGR555 from v's bits.
TEST_F(PpuFixture, DirectColour) {
  // Mode 3, BG1 8bpp tile 1 of colour $FF in palette 7.
  fx_solid_tile(p, FX_CHR_A + 32, 8, 0xFF);
  fx_fill_map(p, 0x1000, fx_entry(1, 7, 0));
  ppu_write(p, 0x05, 3);
  ppu_write(p, 0x2C, 0x01);
  ppu_write(p, 0x30, 0x01);
  ppu_set_render_target(p, fb, PPU_FB_MIN_PITCH, 0);
  render(1);
  EXPECT_EQ(px(1, 7), fx_rgb((u16)(30 | (30 << 5) | (28 << 10))));
  // Mode 7: pixel $5D = blue 1, green 3, red 5.
  for (u32 w = 0; w < 16384; w++) p->vram[w] = 0x5D00;
  ppu_write(p, 0x05, 7);
  m7_regs(p, 0x100, 0, 0, 0x100, 0, 0, 0, 0, 0);
  render(1);
  EXPECT_EQ(px(1, 7), fx_rgb((u16)((5 << 2) | ((3 << 2) << 5) | ((1 << 3) << 10))));
  ppu_write(p, 0x30, 0x00);
  render(1);
  EXPECT_EQ(px(1, 7), col(0x5D)) << "without direct colour CGRAM holds";
}

// Mode 5: 16-pixel-wide tiles of a 512-pixel layer; the main screen shows its odd columns
// and the drawn range stays 0-255 with side margins.
TEST_F(PpuFixture, Mode5ShowsOddColumns) {
  fx_tile(p, FX_CHR_A + 16, 4, [](int, int c) { return c + 1; });  /* tile 1: 1..8 */
  fx_tile(p, FX_CHR_A + 32, 4, [](int, int c) { return 15 - c; }); /* tile 2: 15..8 */
  fx_fill_map(p, 0x1000, fx_entry(1, 0, 0));
  ppu_write(p, 0x05, 5);
  ppu_write(p, 0x2C, 0x01);
  ppu_set_side_space(p, 16);
  render(1);
  for (int x = 0; x < 8; x++) {
    int X = 2 * x + 1;
    int colour = X < 8 ? X + 1 : 15 - (X - 8);
    EXPECT_EQ(px(1, x), col(colour)) << "x " << x;
  }
  EXPECT_EQ(px(1, -1), 0u);
  EXPECT_EQ(px(1, -16), 0u);
  EXPECT_EQ(px(1, 256), 0u);
  EXPECT_EQ(px(1, 271), 0u);
  EXPECT_NE(px(1, 255), 0u);
}

// Windows mask only columns 0-255: the margins of a windowed layer show the layer.
TEST_F(PpuFixture, PixelWindowsLeaveTheMargins) {
  fx_solid_tile(p, FX_CHR_A + 16, 4, 1);
  fx_fill_map(p, 0x1000, fx_entry(1, 0, 0));
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x2C, 0x01);
  ppu_write(p, 0x2E, 0x01);
  ppu_write(p, 0x23, 0x02); /* BG1 window 1 */
  ppu_write(p, 0x26, 0);
  ppu_write(p, 0x27, 255);
  ppu_set_side_space(p, 16);
  ppu_set_render_target(p, fb, PPU_FB_MIN_PITCH, 0);
  render(1);
  EXPECT_EQ(px(1, 0), col(0));
  EXPECT_EQ(px(1, 255), col(0));
  EXPECT_EQ(px(1, -1), col(1));
  EXPECT_EQ(px(1, 256), col(1));
}

// Colour math rules of the per-pixel output.
TEST_F(PpuFixture, PixelColourMath) {
  fx_solid_tile(p, FX_CHR_A + 16, 4, 1);
  fx_solid_tile(p, 16, 4, 1);
  fx_fill_map(p, 0x1000, fx_entry(1, 0, 0));
  ppu_write(p, 0x05, 1);
  ppu_set_render_target(p, fb, PPU_FB_MIN_PITCH, 0);
  // OBJ palettes 0-3 take no math; palettes 4-7 do.
  p->cgram[129 + 32] = 0x0004; /* palette 2 */
  p->cgram[129 + 80] = 0x0004; /* palette 5 */
  ppu_write(p, 0x2C, 0x10);
  ppu_write(p, 0x31, 0x10);
  ppu_write(p, 0x32, 0x20 | 3);
  fx_sprite(p, 0, 0, 0, 1, 2 << 1);
  fx_sprite(p, 1, 16, 0, 1, 5 << 1);
  render(1);
  EXPECT_EQ(px(1, 3), fx_rgb(4)) << "palette 2";
  EXPECT_EQ(px(1, 19), fx_rgb(7)) << "palette 5";
  // Half-add over a sub screen that shows only the backdrop adds fixed_color unhalved.
  p->cgram[1] = 0x0010;
  ppu_write(p, 0x2C, 0x01);
  ppu_write(p, 0x2D, 0x00);
  ppu_write(p, 0x30, 0x02);
  ppu_write(p, 0x31, 0x41);
  ppu_write(p, 0x32, 0x20 | 10);
  render(1);
  EXPECT_EQ(px(1, 50), fx_rgb(26));
  // With a sub screen pixel the sum is halved.
  fx_fill_map(p, 0x1400, fx_entry(1, 1, 0));
  p->cgram[17] = 0x0008;
  ppu_write(p, 0x2D, 0x02);
  render(1);
  EXPECT_EQ(px(1, 50), fx_rgb(12));
  // Half-subtract below zero floors at black.
  ppu_write(p, 0x31, 0xC1);
  p->cgram[17] = 0x001F;
  render(1);
  EXPECT_EQ(px(1, 50), 0u);
}

// Offset-per-tile in mode 2: BG3 rows vscroll and vscroll + 8 give the horizontal and
// vertical entries here; the whole-line renderer reads rows vscroll - 1 and + 7 and adds 1.
TEST_F(PpuFixture, PixelOffsetPerTileRows) {
  for (int t = 1; t <= 4; t++) fx_solid_tile(p, FX_CHR_A + 16 * t, 4, t);
  for (int tr = 0; tr < 32; tr++)
    for (int tc = 0; tc < 32; tc++) p->vram[0x1000 + tr * 32 + tc] = fx_entry(1 + ((tc + tr) & 3), 0, 0);
  for (int tc = 0; tc < 32; tc++) {
    p->vram[0x1800 + tc] = 0x2000 | 16;     /* row 0: horizontal 16 */
    p->vram[0x1800 + 32 + tc] = 0x2000 | 8; /* row 1: vertical 8 */
  }
  ppu_write(p, 0x05, 2);
  ppu_write(p, 0x2C, 0x01);
  struct Case { int flags, x, colour; } cases[] = {
      {0, 0, 1},  /* first column: register scrolls, tile (0, 0) */
      {0, 16, 2}, /* X 32, Y 9: tile (4, 1) */
      {PPU_RENDER_WHOLE_LINE, 0, 1},
      {PPU_RENDER_WHOLE_LINE, 16, 1}, /* row 0 read as vertical: Y 1 + 17, tile (2, 2) */
  };
  for (const Case &c : cases) {
    ppu_set_render_target(p, fb, PPU_FB_MIN_PITCH, c.flags);
    render(1);
    EXPECT_EQ(px(1, c.x), col(c.colour)) << "flags " << c.flags << " x " << c.x;
  }
}

// ---- The two renderers on one frame ----

static u32 s_seed;
static u16 rnd16() {
  s_seed = s_seed * 1103515245u + 12345u;
  return (u16)(s_seed >> 8);
}

struct SameCase {
  const char *name;
  u8 bgmode, bgsc1, nba12, tm, ts, tmw, w12sel, wobjsel, cgwsel, cgadsub;
};

// Frames both renderers must draw alike (no mosaic, offset-per-tile, direct colour,
// hi-res or interlace, where they may differ). Mode 3 leaves sprites out: the whole-line
// base words put BG2's high tiles above OBJ priority 2 as in mode 1, where the per-pixel
// order has OBJ 2 in front of BG2 high and OBJ 1 in front of BG1 low.
static const SameCase kSame[] = {
    {"mode0", 0x00, 0x11, 0x22, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {"mode1", 0x01, 0x11, 0x22, 0x17, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {"mode1_bg3_priority", 0x09, 0x12, 0x22, 0x17, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {"mode1_16x16", 0x71, 0x13, 0x22, 0x17, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {"mode3_without_obj", 0x03, 0x10, 0x22, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {"windows_and_half_add", 0x01, 0x11, 0x22, 0x17, 0x02, 0x11, 0x23, 0x02, 0x12, 0x61},
    {"subtract_and_clip", 0x01, 0x11, 0x22, 0x13, 0x06, 0x00, 0x00, 0x00, 0x52, 0xBF},
    {"addresses_past_vram_are_masked", 0x01, 0xFC, 0x0F, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
};

class PpuSameFrame : public PpuFixture, public ::testing::WithParamInterface<SameCase> {};

TEST_P(PpuSameFrame, BothRenderersAgree) {
  const SameCase &c = GetParam();
  s_seed = 99;
  for (u32 i = 0; i < 32768; i++) p->vram[i] = rnd16();
  for (int i = 0; i < 256; i++) p->cgram[i] = (u16)(rnd16() & 0x7FFF);
  for (int i = 0; i < 128; i++) fx_sprite(p, i, (i * 37) & 0x1FF, (i * 13) % 224, i * 2, rnd16() & 0xFE, i & 1);
  ppu_write(p, 0x05, c.bgmode);
  ppu_write(p, 0x07, c.bgsc1);
  ppu_write(p, 0x0B, c.nba12);
  ppu_write(p, 0x0D, 13); ppu_write(p, 0x0D, 0);
  ppu_write(p, 0x0E, 7); ppu_write(p, 0x0E, 0);
  ppu_write(p, 0x0F, 77); ppu_write(p, 0x0F, 0);
  ppu_write(p, 0x11, 5); ppu_write(p, 0x11, 1);
  ppu_write(p, 0x2C, c.tm);
  ppu_write(p, 0x2D, c.ts);
  ppu_write(p, 0x2E, c.tmw);
  ppu_write(p, 0x23, c.w12sel);
  ppu_write(p, 0x25, c.wobjsel);
  ppu_write(p, 0x26, 40);
  ppu_write(p, 0x27, 200);
  ppu_write(p, 0x30, c.cgwsel);
  ppu_write(p, 0x31, c.cgadsub);
  ppu_write(p, 0x32, 0x20 | 9);
  render();
  std::vector<u32> whole(fb, fb + PPU_FB_MAX_WIDTH * 224);
  ppu_set_render_target(p, fb, PPU_FB_MIN_PITCH, 0);
  memset(fb, 0, PPU_FB_MIN_PITCH * 224);
  render();
  int bad = 0;
  for (int line = 1; line <= 224 && bad < 5; line++)
    for (int x = 0; x < 256 && bad < 5; x++) {
      u32 w = whole[(size_t)(line - 1) * PPU_FB_MAX_WIDTH + x];
      if (px(line, x) != w) {
        ADD_FAILURE() << "line " << line << " x " << x << ": per-pixel " << std::hex << px(line, x) << " whole-line " << w;
        bad++;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, PpuSameFrame, ::testing::ValuesIn(kSame),
                         [](const ::testing::TestParamInfo<SameCase> &i) { return std::string(i.param.name); });

// The whole-line mode-7 branch against the per-pixel sample, sprites included (BG1 sits
// between OBJ priorities 1 and 0 in both).
TEST_F(PpuFixture, WholeLineMode7MatchesPerPixel) {
  struct Case { int a, b, c, d, x0, y0, h, v; u8 sel; } cases[] = {
      {0x100, 0, 0, 0x100, 0, 0, 0, 0, 0x00},
      {0xB5, -0xB5, 0xB5, 0xB5, 128, 112, 30, -40, 0x00},
      {0x100, 0x20, -0x30, 0x180, 64, 64, 900, 5, 0x80},
      {0x100, 0, 0, 0x100, 0, 0, 900, 0, 0xC1},
      {0x0C0, 0, 0, 0x100, 0, 0, 0, 0, 0x03},
  };
  m7_fill_plane(p);
  for (u32 w = 16384; w < 32768; w++) p->vram[w] = 0;
  s_seed = 7;
  for (int i = 0; i < 64; i++) fx_sprite(p, i, (i * 41) & 0xFF, (i * 29) % 224, 0, (i & 3) << 4);
  fx_solid_tile(p, 0x6000, 4, 3); /* sprites use tile 0 of name base $6000 */
  ppu_write(p, 0x01, 0x03);
  ppu_write(p, 0x05, 7);
  ppu_write(p, 0x2C, 0x11);
  for (const Case &c : cases) {
    m7_regs(p, c.a, c.b, c.c, c.d, c.x0, c.y0, c.h, c.v, c.sel);
    render();
    std::vector<u32> pixel(fb, fb + PPU_FB_MAX_WIDTH * 224);
    for (int line = 1; line <= 224; line++) {
      ppu_line_fill_backdrop(p, p->obj_line);
      p->obj_present = ppu_obj_eval_line(p, line - 1);
      ppu_draw_line(p, line);
    }
    int bad = 0;
    for (int line = 1; line <= 224 && bad < 3; line++)
      for (int x = 0; x < 256 && bad < 3; x++) {
        u32 w = pixel[(size_t)(line - 1) * PPU_FB_MAX_WIDTH + x];
        if (px(line, x) != w) {
          ADD_FAILURE() << "sel " << (int)c.sel << " a " << c.a << " line " << line << " x " << x;
          bad++;
        }
      }
  }
}

TEST(PpuPixelWindow, Logic) {
  Ppu *p = ppu_new();
  ASSERT_NE(p, nullptr);
  p->window[0] = 10, p->window[1] = 20, p->window[2] = 15, p->window[3] = 30;
  struct Case { u32 sel; u16 log; int x, expect; } cases[] = {
      {0x0, 0, 12, 0},   /* no window */
      {0x2, 0, 12, 1},   /* window 1 */
      {0x3, 0, 12, 0},   /* inverted */
      {0x3, 0, 300, 0},  /* outside the screen: never */
      {0x8, 0, 25, 1},   /* window 2 */
      {0xA, 0, 12, 1},   /* OR */
      {0xA, 1, 12, 0},   /* AND */
      {0xA, 1, 17, 1},
      {0xA, 2, 17, 0},   /* XOR */
      {0xA, 3, 17, 1},   /* XNOR */
      {0xA, 3, 40, 1},
  };
  for (const Case &c : cases) {
    p->windowsel = c.sel << 4; /* BG2 */
    p->wbgobjlog = (u16)(c.log << 2);
    EXPECT_EQ(ppu_window_test(p, 1, c.x), c.expect) << "sel " << c.sel << " log " << c.log << " x " << c.x;
  }
  free(p);
}

// ---- Per-pixel: interlace, offset-per-tile in modes 4 and 6, mosaic, margins ----

// A tile whose row r has colour r + 1 (rows tell which BG line a screen line shows).
static void row_tile(Ppu *p, u32 addr, int bpp) {
  fx_tile(p, addr, bpp, [](int r, int) { return r + 1; });
}

// Mode 5 with interlace: BG line 2y + 1 in field 0, 2y in field 1; without it, line y.
TEST_F(PpuFixture, PixelInterlaceRows) {
  row_tile(p, FX_CHR_A + 16, 4);
  row_tile(p, FX_CHR_A + 32, 4);
  fx_fill_map(p, 0x1000, fx_entry(1, 0, 0));
  ppu_write(p, 0x05, 5);
  ppu_write(p, 0x2C, 0x01);
  struct {
    u8 setini;
    int line, row_field1, row_field0;
  } cases[] = {{0x01, 1, 2, 3}, {0x01, 3, 6, 7}, {0x00, 1, 1, 1}, {0x00, 3, 3, 3}};
  for (auto c : cases) {
    ppu_write(p, 0x33, c.setini);
    p->field = 1;
    render(c.line);
    EXPECT_EQ(px(c.line, 4), col(c.row_field1 % 8 + 1)) << "setini " << (int)c.setini << " line " << c.line;
    p->field = 0;
    render(c.line);
    EXPECT_EQ(px(c.line, 4), col(c.row_field0 % 8 + 1)) << "setini " << (int)c.setini << " line " << c.line;
  }
  ppu_write(p, 0x33, 0x00);
}

struct OptModeCase {
  const char *what;
  int mode;
  u16 row0, row1; /* BG3 entries of every column in rows vscroll and vscroll + 8 */
  int x, colour;
};

// BG1 tile (column c, row r) is 1 + ((c + r) & 3), solid in that colour; mode 6 tiles are
// 16 wide (the left half is the tile number itself).
static const OptModeCase kOptModes[] = {
    {"mode 4: first column keeps the scrolls", 4, 0x2000 | 24, 0, 0, 1},
    {"mode 4: horizontal entry", 4, 0x2000 | 24, 0, 16, 2},            /* X 40: tile (5, 0) */
    {"mode 4: bit 15 makes it vertical", 4, 0xA000 | 8, 0, 16, 4},      /* Y 9: tile (2, 1) */
    {"mode 4: invalid for BG1", 4, 0x4000 | 24, 0, 16, 3},              /* tile (2, 0) */
    {"mode 4: the second row is not read", 4, 0, 0x2000 | 8, 16, 3},
    {"mode 6: first column keeps the scrolls", 6, 0x2000 | 24, 0x2000 | 8, 0, 1},
    {"mode 6: horizontal entry", 6, 0x2000 | 24, 0, 16, 2},             /* X 81: tile (5, 0) */
    {"mode 6: horizontal and vertical entries", 6, 0x2000 | 24, 0x2000 | 8, 16, 3}, /* tile (5, 1) */
};

TEST_F(PpuFixture, PixelOffsetPerTileModes4And6) {
  for (const OptModeCase &c : kOptModes) {
    int bpp = c.mode == 4 ? 8 : 4;
    for (int t = 1; t <= 8; t++) fx_solid_tile(p, FX_CHR_A + (u32)(t * bpp * 4), bpp, (t - 1) % 4 + 1);
    for (int tr = 0; tr < 32; tr++)
      for (int tc = 0; tc < 32; tc++) p->vram[0x1000 + tr * 32 + tc] = fx_entry(1 + ((tc + tr) & 3), 0, 0);
    for (int tc = 0; tc < 32; tc++) {
      p->vram[0x1800 + tc] = c.row0;
      p->vram[0x1800 + 32 + tc] = c.row1;
    }
    ppu_write(p, 0x05, (u8)c.mode);
    ppu_write(p, 0x2C, 0x01);
    render(1);
    EXPECT_EQ(px(1, c.x), col(c.colour)) << c.what;
  }
}

// Mode-7 mosaic on BG1: blocks of size + 1 columns from screen x 0 and lines from line 1.
TEST_F(PpuFixture, Mode7Mosaic) {
  m7_fill_plane(p);
  ppu_write(p, 0x05, 7);
  ppu_write(p, 0x2C, 0x01);
  m7_regs(p, 0x100, 0, 0, 0x100, 0, 0, 0, 0, 0);
  ppu_set_side_space(p, 16);
  for (int size : {1, 3, 6}) {
    ppu_write(p, 0x06, (u8)(size << 4 | 1));
    render(20);
    for (int line = 1; line <= 20; line++)
      for (int x = -16; x < 272; x++) {
        int bx = x - ppu_pos_mod(x, size + 1);
        if (bx < -16) bx = -16;
        int by = line - ppu_pos_mod(line - 1, size + 1);
        ASSERT_EQ(px(line, x), col((int)m7_plane(p, bx, by))) << "size " << size << " line " << line << " x " << x;
      }
  }
  ppu_write(p, 0x06, 0);
}

struct VMosaicCase {
  int flags, line, bg_line;
};

// Vertical mosaic of size 3: the per-pixel renderer's blocks start at line 1, the
// whole-line renderer's at line 0 (mosaic_map).
static const VMosaicCase kVMosaic[] = {
    {0, 1, 1}, {0, 4, 1}, {0, 5, 5}, {0, 8, 5}, {0, 9, 9},
    {PPU_RENDER_WHOLE_LINE, 1, 0}, {PPU_RENDER_WHOLE_LINE, 3, 0}, {PPU_RENDER_WHOLE_LINE, 4, 4},
    {PPU_RENDER_WHOLE_LINE, 8, 8},
};

TEST_F(PpuFixture, VerticalMosaicAlignment) {
  row_tile(p, FX_CHR_A + 16, 4);
  fx_fill_map(p, 0x1000, fx_entry(1, 0, 0));
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x2C, 0x01);
  ppu_write(p, 0x06, 0x31);
  for (const VMosaicCase &c : kVMosaic) {
    ppu_set_render_target(p, fb, PPU_FB_MIN_PITCH, c.flags);
    render(c.line);
    EXPECT_EQ(px(c.line, 0), col(c.bg_line % 8 + 1)) << "flags " << c.flags << " line " << c.line;
  }
}

// Horizontal mosaic blocks keep their width in the left margin: each block of 4 columns
// shows the BG column at its start.
TEST_F(PpuFixture, PixelMosaicBlocksInTheLeftMargin) {
  fx_tile(p, FX_CHR_A + 16, 4, [](int, int c) { return c + 1; });
  fx_fill_map(p, 0x1000, fx_entry(1, 0, 0));
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x2C, 0x01);
  ppu_write(p, 0x06, 0x31);
  ppu_set_side_space(p, 16);
  ppu_set_render_target(p, fb, PPU_FB_MIN_PITCH, 0);
  render(1);
  for (int x = -16; x < 8; x++) {
    int start = x - ppu_pos_mod(x, 4);
    EXPECT_EQ(px(1, x), col(ppu_pos_mod(start, 8) + 1)) << "x " << x;
  }
}

// Margins on the per-pixel path: BG3 is drawn in them too (the whole-line renderer keeps it
// in the centre), and HUD bands relocate an unwindowed layer as the whole-line spans do.
TEST_F(PpuFixture, PixelMarginsBg3AndHudBands) {
  fx_solid_tile(p, FX_CHR_A + 16, 4, 1);
  fx_solid_tile(p, FX_CHR_B + 8, 2, 1);
  fx_fill_map(p, 0x1000, fx_entry(1, 0, 0));
  fx_fill_map(p, 0x1800, fx_entry(1, 1, 1));
  ppu_write(p, 0x05, 0x09);
  ppu_write(p, 0x2C, 0x05);
  ppu_set_side_space(p, 64);
  ppu_set_render_target(p, fb, PPU_FB_MIN_PITCH, 0);
  render(1);
  EXPECT_EQ(px(1, -10), col(5)) << "BG3 in the left margin";
  EXPECT_EQ(px(1, 300), col(5));
  ppu_set_render_target(p, fb, PPU_FB_MIN_PITCH, PPU_RENDER_WHOLE_LINE);
  render(1);
  EXPECT_EQ(px(1, -10), col(1)) << "the whole-line renderer keeps BG3 centred";

  // A HUD band on BG1 (lines 1-8, thresholds 40 and 200) over a BG1 whose columns differ:
  // both renderers give the same rows.
  fx_tile(p, FX_CHR_A + 32, 4, [](int, int c) { return c + 2; });
  for (int i = 0; i < 1024; i++) p->vram[0x1000 + i] = fx_entry((i & 1) ? 2 : 1, (i >> 1) & 3, 0);
  ppu_write(p, 0x2C, 0x01);
  p->hscroll[0] = 5;
  std::vector<u32> rows[2];
  for (int flags : {PPU_RENDER_WHOLE_LINE, 0}) {
    ppu_set_render_target(p, fb, PPU_FB_MIN_PITCH, flags);
    p->ws.layer[0].hud[0] = {1, 9};
    p->ws.layer[0].hud_left[0] = 40;
    p->ws.layer[0].hud_right[0] = 200;
    render(10);
    for (int l = 1; l <= 10; l++)
      for (int x = -64; x < 320; x++) rows[flags ? 0 : 1].push_back(px(l, x));
    ppu_ws_config_clear(p);
  }
  ASSERT_EQ(rows[0].size(), rows[1].size());
  for (size_t i = 0; i < rows[0].size(); i++)
    ASSERT_EQ(rows[0][i], rows[1][i]) << "line " << i / 384 + 1 << " x " << (int)(i % 384) - 64;
  // The HUD's left part stands in the left margin, the gap shows the backdrop.
  ppu_set_render_target(p, fb, PPU_FB_MIN_PITCH, 0);
  p->ws.layer[0].hud[0] = {1, 9};
  p->ws.layer[0].hud_left[0] = 40;
  p->ws.layer[0].hud_right[0] = 200;
  render(10);
  std::vector<u32> hud_row, plain_row;
  for (int x = -64; x < 320; x++) hud_row.push_back(px(2, x));
  for (int x = -64; x < 320; x++) plain_row.push_back(px(10, x)); /* line 10 lies outside the band */
  for (int x = -64; x < -24; x++) EXPECT_EQ(hud_row[x + 64], plain_row[x + 128]) << "left HUD part at " << x;
  for (int x = -24; x < 40; x++) EXPECT_EQ(hud_row[x + 64], col(0)) << "gap at " << x;
  for (int x = 264; x < 320; x++) EXPECT_EQ(hud_row[x + 64], plain_row[x]) << "right HUD part at " << x;
  ppu_ws_config_clear(p);
}

} // namespace

// ---- Upsampled mode 7 ----

struct Mode7HdFixture : PpuFixture {
  enum { N = 2, W = 256 };
  std::vector<u32> hd = std::vector<u32>((size_t)N * W * N * 224, 0xEEEEEEEEu);
  u32 at(int row, int col) const { return hd[(size_t)row * N * W + col]; }
  void SetUp() override {
    PpuFixture::SetUp();
    m7_fill_plane(p);
    ppu_write(p, 0x05, 7);
    ppu_write(p, 0x2C, 0x01);
    ASSERT_EQ(ppu_set_mode7_hd_target(p, hd.data(), N * W * 4, W, 224, N, hd.size() * 4), 1);
  }
  // Lines where any 2x2 block differs from its frame-buffer pixel.
  int blocks_unlike_frame() const {
    int bad = 0;
    for (int line = 1; line <= 224; line++)
      for (int x = 0; x < 256; x++)
        for (int k = 0; k < N; k++)
          for (int i = 0; i < N; i++) bad += at((line - 1) * N + k, x * N + i) != px(line, x);
    return bad;
  }
};

TEST_F(Mode7HdFixture, IdentityBlocksEqualTheFrame) {
  m7_regs(p, 0x100, 0, 0, 0x100, 0, 0, 0, 0, 0);
  render();
  EXPECT_EQ(blocks_unlike_frame(), 0);
}

TEST_F(Mode7HdFixture, ShrunkPlaneShowsFinerDetail) {
  m7_regs(p, 0x200, 0, 0, 0x200, 0, 0, 0, 0, 0); /* two plane pixels a screen pixel */
  render();
  EXPECT_GT(blocks_unlike_frame(), 0);
  // Sub-sample (k, i) of screen (x, line) is plane 2 (x + i/2), 2 (line + k/2).
  for (int line = 1; line <= 4; line++)
    for (int x = 0; x < 16; x++)
      for (int k = 0; k < N; k++)
        for (int i = 0; i < N; i++) {
          int X = 2 * x + i, Y = 2 * line + k;
          ASSERT_EQ(at((line - 1) * N + k, x * N + i), col((int)m7_plane(p, X, Y))) << line << " " << x;
        }
}

TEST_F(Mode7HdFixture, ExtbgReplicatesTheFrameRow) {
  m7_regs(p, 0x080, 0x20, -0x20, 0x080, 0, 0, 0, 0, 0);
  ppu_write(p, 0x33, 0x40);
  ppu_write(p, 0x2C, 0x03);
  render();
  EXPECT_EQ(blocks_unlike_frame(), 0);
}

TEST_F(Mode7HdFixture, TargetsTooSmallAreRefused) {
  struct Case { i32 pitch, width, lines, scale; size_t size; int ok; } cases[] = {
      {N * W * 4, W, 224, N, (size_t)N * W * 4 * N * 224, 1},
      {N * W * 4 - 4, W, 224, N, (size_t)N * W * 4 * N * 224, 0}, /* row shorter than n x width */
      {N * W * 4, W, 224, N, (size_t)N * W * 4 * N * 224 - 1, 0}, /* fewer than n x lines rows */
      {N * W * 4, W, 224, 0, (size_t)N * W * 4 * N * 224, 0},     /* scale 0 */
      {N * W * 4, 100, 224, N, (size_t)N * W * 4 * N * 224, 0},   /* narrower than the frame row */
      {N * W * 4 + 2, W, 224, N, (size_t)(N * W * 4 + 2) * N * 224, 0},
      {N * W * 4, W, 225, N, (size_t)N * W * 4 * N * 225, 0},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(ppu_set_mode7_hd_target(p, nullptr, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(ppu_set_mode7_hd_target(p, hd.data(), c.pitch, c.width, c.lines, c.scale, c.size), c.ok)
        << c.pitch << " " << c.width << " " << c.lines << " " << c.scale << " " << c.size;
    EXPECT_EQ(p->m7hd_target != nullptr, c.ok == 1);
  }
  // A refused target keeps the one set before.
  ASSERT_EQ(ppu_set_mode7_hd_target(p, hd.data(), N * W * 4, W, 224, N, hd.size() * 4), 1);
  EXPECT_EQ(ppu_set_mode7_hd_target(p, hd.data(), 16, W, 224, N, hd.size() * 4), 0);
  EXPECT_EQ(p->m7hd_pitch, N * W * 4);
}
