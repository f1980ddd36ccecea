// Side margins and what the whole-line renderer draws in them, the side rules (HUD
// relocation, stretch, scaled copy, repeat and mirror fills), the OBJ side policy, the
// sprite motion tracker and the wide tilemap of BG1 and BG2.
#include "ppu_fixture.h"

#include "platform/env_switch.h"
#include "platform/platform.h"

#include <vector>

namespace {

// ---- Margins and the row ---------------------------------------------------------------

struct RowCase {
  const char *what;
  int use_max; /* ppu_set_side_space_max instead of ppu_set_side_space */
  int n;
  int max_margin, side; /* margins after the call */
  int width;            /* frame-buffer row in pixels */
};

// Both setters clamp n to 0 to 272, so 300 and 999 end at 272 and -5 at 0. The max variant moves
// max_margin alone and leaves the drawn margins at 0. The width follows from the clamped value: 2
// x 64 + 256 = 384 and 2 x 272 + 256 = 800.
static const RowCase kRows[] = {
    {"side_space(300)", 0, 300, 272, 272, 800},
    {"side_space(272)", 0, 272, 272, 272, 800},
    {"side_space(64)", 0, 64, 64, 64, 384},
    {"side_space(-5)", 0, -5, 0, 0, 256},
    {"side_space_max(64)", 1, 64, 64, 0, 384},
    {"side_space_max(999)", 1, 999, 272, 0, 800},
};

// Joins the PPU fixture with the row table, so each entry of kRows runs as its own test on a fresh
// fixture.
struct PpuRowLayout : PpuFixture, ::testing::WithParamInterface<RowCase> {};

// BG1 covers the drawn area; the row is 2 x max_margin + 256 pixels, black outside the
// drawn area, and nothing is written past it.
TEST_P(PpuRowLayout, RowAndBlackColumns) {
  const RowCase &c = GetParam();
  // A 4bpp tile takes 16 words, so FX_CHR_A + 16 is tile 1, the one the map below is filled with.
  fx_solid_tile(p, FX_CHR_A + 16, 4, 1);
  fx_fill_map(p, 0x1000, fx_entry(1, 0, 0));
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x2C, 0x01);
  if (c.use_max) ppu_set_side_space_max(p, c.n);
  else ppu_set_side_space(p, c.n);
  EXPECT_EQ(p->max_margin, c.max_margin) << c.what;
  EXPECT_EQ(p->left_margin, c.side) << c.what;
  EXPECT_EQ(p->right_margin, c.side) << c.what;
  // The fill must come before the render: 0xEE marks pixels the renderer never wrote and differs
  // from both the black 0 and the colour of BG1.
  memset(fb, 0xEE, (size_t)PPU_FB_MIN_PITCH * 2);
  render(1);
  // Columns on each side that belong to the row but not to the drawn area. For side_space_max(64)
  // this is 64 - 0, so columns 0-63 and 320-383 must be 0 and 64-319 must show BG1; after
  // ppu_set_side_space it is 0 and no column is black.
  int outer = c.max_margin - c.side;
  for (int x = 0; x < c.width; x++) {
    u32 want = (x < outer || x >= c.width - outer) ? 0u : col(1);
    ASSERT_EQ(fb[x], want) << c.what << " column " << x;
  }
  // The first pixel after the row must still hold the fill. This is looked at only for rows
  // narrower than the maximum width.
  if (c.width < PPU_FB_MAX_WIDTH) {
    EXPECT_EQ(fb[c.width], 0xEEEEEEEEu) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Setters, PpuRowLayout, ::testing::ValuesIn(kRows));

// ---- Margins show the tilemap as the console would ------------------------------------

static u32 s_seed = 7;
// A linear congruential generator on wrapping 32-bit arithmetic. The result is taken from bits
// 8-23 because the lowest bits of such a generator repeat after very few steps.
static u16 rnd16() {
  s_seed = s_seed * 1103515245u + 12345u;
  return (u16)(s_seed >> 8);
}

struct StitchFixture : PpuFixture {
  // Mode 1: BG1 64 wide at $1000, BG2 32 wide at $1800, random 4bpp tiles 0-63 at $2000;
  // BG3 (optional) a HUD of high-priority tiles over the left half of its map.
  void scene(int h, int margin, int with_bg3) {
    // Restarting the sequence gives each call the same tiles and maps. Without it the renders at
    // different scrolls would show different pictures and could not be compared.
    s_seed = 7;
    for (u32 i = FX_CHR_A; i < FX_CHR_A + 64 * 16; i++) p->vram[i] = rnd16();
    // The mask 0xE03F keeps both flip bits, the priority bit and tile numbers 0-63, with palette
    // 0. The mask for BG2 below, 0xDC3F, keeps the flips and all three palette bits but clears
    // priority. Tile numbers stay below 64 because only 64 tiles were filled.
    for (u32 i = 0; i < 2048; i++) p->vram[0x1000 + i] = (u16)(rnd16() & 0xE03F);
    for (u32 i = 0; i < 1024; i++) p->vram[0x1800 + i] = (u16)(rnd16() & 0xDC3F);
    fx_solid_tile(p, FX_CHR_B + 8, 2, 3);
    for (u32 i = 0; i < 1024; i++) p->vram[0x1C00 + i] = (i & 31) < 12 ? fx_entry(1, 1, 1) : 0;
    // Mode 1 with the bit that lifts high-priority BG3 tiles above the other layers. The three map
    // registers that follow give word addresses 0x1000 (64 tiles wide), 0x1800 and 0x1C00 (32 wide
    // each).
    ppu_write(p, 0x05, 0x09);
    ppu_write(p, 0x07, 0x11);
    ppu_write(p, 0x08, 0x18);
    ppu_write(p, 0x09, 0x1C);
    ppu_write(p, 0x2C, with_bg3 ? 0x07 : 0x03);
    // The scroll is set directly, not through the port, and h may be negative. For h = -64 the
    // cast gives 65472, which is 448 modulo the 512 pixels of the BG1 map, the same place as -64.
    p->hscroll[0] = (u16)h;
    p->hscroll[1] = (u16)(h + 5);
    p->vscroll[0] = 3;
    p->vscroll[1] = 11;
    ppu_set_side_space(p, margin);
  }
  std::vector<u32> row(int lines) {
    render(lines);
    std::vector<u32> r;
    for (int l = 1; l <= lines; l++)
      for (int x = -p->max_margin; x < 256 + p->max_margin; x++) r.push_back(px(l, x));
    return r;
  }
};

// The 384-pixel row at scroll h is two ordinary renders at h - 64 and h + 64 side by side;
// BG3 stays inside the 256 centre columns.
TEST_F(StitchFixture, MarginsEqualTwoScrolledRenders) {
  const int lines = 6;
  // Scroll 0 makes the left render start at -64, 517 lies past the 512-pixel map width, and 1000
  // has its right render pass 1024, so wrapping is exercised in both directions.
  for (int h : {0, 100, 517, 1000}) {
    scene(h - 64, 0, 0);
    std::vector<u32> left = row(lines);
    scene(h + 64, 0, 0);
    std::vector<u32> right = row(lines);
    scene(h, 64, 0);
    std::vector<u32> wide = row(lines);
    for (int l = 0; l < lines; l++)
      for (int x = 0; x < 384; x++) {
        // Column x of the wide row shows map position h - 64 + x. The left render has that
        // position at column x, the right one at x - 128. With h = 100 and x = 200 the position is
        // 236, which the right render (scroll 164) shows at column 72.
        u32 want = x < 192 ? left[(size_t)l * 256 + x] : right[(size_t)l * 256 + x - 128];
        ASSERT_EQ(wide[(size_t)l * 384 + x], want) << "h " << h << " line " << l + 1 << " column " << x;
      }
    // With the BG3 HUD: the margins are as without it, the centre as the ordinary render.
    scene(h, 0, 1);
    std::vector<u32> centre = row(lines);
    scene(h, 64, 1);
    std::vector<u32> hud = row(lines);
    for (int l = 0; l < lines; l++)
      for (int x = 0; x < 384; x++) {
        // Wide columns 64-319 are the screen, so centre column x - 64 belongs to wide column x.
        // Outside them BG3 must add nothing, and the row without BG3 serves as reference.
        u32 want = (x < 64 || x >= 320) ? wide[(size_t)l * 384 + x] : centre[(size_t)l * 256 + x - 64];
        ASSERT_EQ(hud[(size_t)l * 384 + x], want) << "h " << h << " line " << l + 1 << " column " << x;
      }
  }
}

// ---- Sprites and windows over the margins ---------------------------------------------

struct SpriteXCase {
  int x;      /* 9-bit OAM X */
  int left, right;
  int screen_x; /* where it stands */
};

// X is taken as it is while it is below 256 + right margin, and as X - 512 from there on. With a
// right margin of 64, 319 stays and 320 becomes -192; with no right margin 300 becomes -212 and
// 500 becomes -12.
static const SpriteXCase kSpriteX[] = {
    {300, 64, 64, 300},
    {300, 272, 0, -212},
    {255, 0, 0, 255},
    {320, 64, 64, -192},
    {319, 64, 64, 319},
    {500, 0, 0, -12},
};

TEST_F(PpuFixture, SpriteXAgainstTheRightMargin) {
  fx_solid_tile(p, 16, 4, 1);
  ppu_write(p, 0x2C, 0x10);
  for (const SpriteXCase &c : kSpriteX) {
    // Opens the row to its full 272 on each side first, then narrows the two margins separately.
    // The setter writes both margins, so the uneven values have to come after it.
    ppu_set_side_space(p, 272);
    p->left_margin = (u16)c.left;
    p->right_margin = (u16)c.right;
    fx_sprite(p, 0, c.x, 0, 1, 0x30);
    EXPECT_EQ(ppu_obj_screen_x(p, 0), c.screen_x) << "X " << c.x;
    render(1);
    for (int x = c.screen_x; x < c.screen_x + 8; x++)
      if (x >= -c.left && x < 256 + c.right) {
        // Sprite palettes start at CGRAM entry 128, so colour 1 of sprite palette 0 is entry 129.
        EXPECT_EQ(px(1, x), col(129)) << "X " << c.x << " at " << x;
      }
  }
}

// 17 sprites of 16 pixels give 34 columns on the screen; one more 8-pixel sprite wholly in
// the left margin is the 35th column only when the margin is drawn.
TEST_F(PpuFixture, SpriteInTheLeftMarginCountsTowardsTheColumns) {
  fx_solid_tile(p, 16, 4, 1);
  ppu_write(p, 0x2C, 0x10);
  struct {
    int margin, time_over;
  } cases[] = {{0, 0}, {64, 1}, {32, 0}};
  // The sprite at -40 covers -40 to -33. A margin of 64 draws from -64 and counts it; a margin of
  // 32 draws from -32, so it stays uncounted. The 18 sprites are under the 32 per line limit,
  // leaving the column count as what decides. Margin 32 comes after 64, so the flag must also go
  // back to 0.
  for (auto c : cases) {
    for (int i = 0; i < 17; i++) fx_sprite(p, i, i * 14, 0, 1, 0x30, 1);
    // OAM X has 9 bits, so -40 is stored as 472, which is past 256 + 64 and reads as -40 again in
    // all three cases.
    fx_sprite(p, 17, -40 & 0x1FF, 0, 1, 0x30);
    ppu_set_side_space(p, c.margin);
    render(1);
    EXPECT_EQ(p->time_over, c.time_over) << "margin " << c.margin;
  }
}

struct WindowEdgeCase {
  int wl, wr;
  int left_shows, centre_shows, right_shows; /* BG1 visible at -10, 100, 260 */
};

// A window edge at 0 also hides the left margin and an edge at 255 also hides the right one; other
// edges stay where they are. With 10-200 only x 100 is masked, with 0-200 x -10 is masked too, and
// with 120-130 none of the three probes is.
static const WindowEdgeCase kWindowEdges[] = {
    {0, 255, 0, 0, 0},
    {10, 200, 1, 0, 1},
    {0, 200, 0, 0, 1},
    {10, 255, 1, 0, 0},
    {120, 130, 1, 1, 1},
};

TEST_F(PpuFixture, WindowEdgesExtendIntoTheMargins) {
  fx_solid_tile(p, FX_CHR_A + 16, 4, 1);
  fx_fill_map(p, 0x1000, fx_entry(1, 0, 0));
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x2C, 0x01);
  ppu_write(p, 0x2E, 0x01); /* BG1 masked by its window on the main screen */
  ppu_write(p, 0x23, 0x02); /* window 1 on BG1 */
  ppu_set_side_space(p, 64);
  for (const WindowEdgeCase &c : kWindowEdges) {
    ppu_write(p, 0x26, (u8)c.wl);
    ppu_write(p, 0x27, (u8)c.wr);
    render(1);
    // Where BG1 is masked nothing else is enabled on the main screen, so the backdrop, col(0),
    // shows.
    EXPECT_EQ(px(1, -10), c.left_shows ? col(1) : col(0)) << c.wl << "-" << c.wr;
    EXPECT_EQ(px(1, 100), c.centre_shows ? col(1) : col(0)) << c.wl << "-" << c.wr;
    EXPECT_EQ(px(1, 260), c.right_shows ? col(1) : col(0)) << c.wl << "-" << c.wr;
  }
}

// ---- Motion tracker -------------------------------------------------------------------

struct MotionStep {
  int dx;          /* X change before this frame */
  int tile_change; /* the second OAM word changes */
  int large;       /* the large bit */
  int motion;      /* motion[0] after the frame */
};

struct MotionCase {
  const char *what;
  MotionStep steps[10];
  int count;
};

// Expected rules: a move of 1 to 31 pixels sets the value to 4; standing still or a jump of 32 or
// more takes one off, down to 0; a changed tile or size sets 0. The third case reads 4, then 3
// after +40, 2 after -40, and 4 again after +31. The first frame after a reset gives 0, having
// nothing to compare with.
static const MotionCase kMotion[] = {
    {"3 pixels a frame", {{0, 0, 0, 0}, {3, 0, 0, 4}, {3, 0, 0, 4}, {3, 0, 0, 4}, {3, 0, 0, 4}}, 5},
    {"stops", {{0, 0, 0, 0}, {3, 0, 0, 4}, {0, 0, 0, 3}, {0, 0, 0, 2}, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 7},
    {"40-pixel jump counts down", {{0, 0, 0, 0}, {3, 0, 0, 4}, {40, 0, 0, 3}, {-40, 0, 0, 2}, {31, 0, 0, 4}}, 5},
    {"32 pixels is a jump", {{0, 0, 0, 0}, {-1, 0, 0, 4}, {32, 0, 0, 3}}, 3},
    {"tile change restarts", {{0, 0, 0, 0}, {3, 0, 0, 4}, {3, 1, 0, 0}, {3, 0, 0, 4}}, 4},
    {"size change restarts", {{0, 0, 0, 0}, {3, 0, 0, 4}, {3, 0, 1, 0}, {3, 0, 1, 4}}, 4},
};

TEST(PpuMotion, Tracker) {
  Ppu *p = ppu_new();
  for (const MotionCase &c : kMotion) {
    // The record is shared by all cases, so the position, attributes and motion left by the one
    // before must be forgotten here.
    ppu_motion_reset(p);
    int x = 100, tile = 5;
    for (int i = 0; i < c.count; i++) {
      const MotionStep &s = c.steps[i];
      x += s.dx;
      if (s.tile_change) tile++;
      fx_sprite(p, 0, x, 50, tile, 0x30, s.large);
      ppu_motion_track(p, 0);
      EXPECT_EQ(p->motion[0], s.motion) << c.what << " frame " << i;
      // The other lines of the frame change nothing, even with the sprite moved.
      fx_sprite(p, 0, x + 9, 50, tile, 0x30, s.large);
      for (int l = 1; l <= 224; l++) ppu_motion_track(p, l);
      EXPECT_EQ(p->motion[0], s.motion) << c.what << " frame " << i << " later lines";
      EXPECT_EQ(p->prev_x[0], x) << c.what;
      fx_sprite(p, 0, x, 50, tile, 0x30, s.large);
    }
  }
  free(p);
}

// ---- Side-rule mechanics ----------------------------------------------------------------

// A scratch line whose word at screen x is 0x1000 + (x + 272): every source tells its column.
struct FillLines {
  u16 src[PPU_LINE_WIDTH], dst[PPU_LINE_WIDTH];
  // The source gets distinct rising words and the destination starts as backdrop, so a column that
  // was never filled can be told from a copied one.
  FillLines() {
    for (int i = 0; i < PPU_LINE_WIDTH; i++) {
      src[i] = (u16)(0x1000 + i);
      dst[i] = PPU_BACKDROP_WORD;
    }
  }
  // s() and d() point at screen x 0 inside the buffers, so the fill functions can be given
  // negative x down to the left end of the scratch line.
  u16 *s() { return src + PPU_LINE_ORIGIN; }
  u16 *d() { return dst + PPU_LINE_ORIGIN; }
  // Turns a destination word back into the screen x it was copied from, or 9999 if it is still
  // backdrop. The word 0x10D0 gives 208 - 272 = -64. The 9999 lies outside the ranges tested
  // below, so an unfilled column fails those checks.
  int at(int x) const { return dst[PPU_LINE_ORIGIN + x] == PPU_BACKDROP_WORD ? 9999 : dst[PPU_LINE_ORIGIN + x] - 0x1000 - 272; }
};

// Maps destination column j of c to d - 1 onto source columns a to b - 1, sampling at the pixel
// centre. For 0-32 over -64 to 0, j = -64 gives 1 x 32 / 128 = 0 and j = -1 gives 127 x 32 / 128 =
// 31. The caller must pass d greater than c, or the division is by zero.
static int stretch_source(int a, int b, int c, int d, int j) { return a + ((2 * (j - c) + 1) * (b - a)) / (2 * (d - c)); }

TEST(PpuEdgeFill, StretchSpans) {
  Ppu *p = ppu_new();
  ppu_set_side_space(p, 64);
  PpuWsStretchRule r = {};
  r.span_count = 3;
  r.spans[0] = {0, 32, -64, 0};     /* 32 pixels over the 64 of the left margin */
  r.spans[1] = {200, 256, 256, 320}; /* the right edge over the right margin */
  // A destination of width 0 must be left out of the division by width, and columns 99 to 101 must
  // come through as plain copies.
  r.spans[2] = {10, 20, 100, 100};   /* an empty destination */
  FillLines f;
  ppu_edge_fill_stretch(p, f.d(), f.s(), &r, -64, 320);
  for (int j = -64; j < 0; j++) EXPECT_EQ(f.at(j), stretch_source(0, 32, -64, 0, j)) << j;
  for (int j = 256; j < 320; j++) EXPECT_EQ(f.at(j), stretch_source(200, 256, 256, 320, j)) << j;
  for (int j : {0, 99, 100, 101, 255}) EXPECT_EQ(f.at(j), j) << "uncovered column " << j;
  EXPECT_EQ(f.at(-64), 0);
  EXPECT_EQ(f.at(-1), 31);
  EXPECT_EQ(f.at(319), 255);
  // Keeps the larger word: what the destination holds already and is larger stays.
  FillLines g;
  // Column -10 would take source 27, the word 0x112B, which is smaller than 0xF000 and so must not
  // replace it.
  g.d()[-10] = 0xF000;
  ppu_edge_fill_stretch(p, g.d(), g.s(), &r, -64, 320);
  EXPECT_EQ(g.d()[-10], 0xF000);
  free(p);
}

// With span_count 0 the 256 screen pixels are spread over the whole row. Unlike the spans,
// sampling is at the left edge of the pixel: with a margin of 64, column 0 takes 64 x 256 / 384 =
// 42 and column 319 takes 383 x 256 / 384 = 255.
TEST(PpuEdgeFill, ScaledCopy) {
  Ppu *p = ppu_new();
  PpuWsStretchRule r = {}; /* no spans: the scaled copy */
  for (int mm : {64, 272}) {
    ppu_set_side_space(p, mm);
    FillLines f;
    ppu_edge_fill_stretch(p, f.d(), f.s(), &r, -mm, 256 + mm);
    for (int j = -mm; j < 256 + mm; j++) ASSERT_EQ(f.at(j), ((mm + j) * 256) / (2 * mm + 256)) << mm << " " << j;
    EXPECT_EQ(f.at(-mm), 0);
    EXPECT_EQ(f.at(255 + mm), 255);
  }
  free(p);
}

struct RepeatCase {
  int margin, mirror;
  int j, source;
};

// Repeat takes j modulo 256: -272 + 512 = 240 and 527 - 512 = 15. Mirror reflects at 0 and 255
// without doubling the edge pixel, which makes a period of 510: 256 gives 254, 511 gives 1, 527
// gives 17, and -272 gives 510 - 272 = 238.
static const RepeatCase kRepeat[] = {
    {64, 0, -1, 255},  {64, 0, -64, 192}, {64, 0, 256, 0},   {64, 0, 319, 63},
    {64, 1, -1, 1},    {64, 1, -64, 64},  {64, 1, 256, 254}, {64, 1, 319, 191},
    {272, 0, -272, 240}, {272, 0, -257, 255}, {272, 0, 527, 15},
    {272, 1, -256, 254}, {272, 1, -272, 238}, {272, 1, 511, 1},   {272, 1, 527, 17},
    {272, 1, 0, 0},      {272, 1, 255, 255},
};

// Margins wider than the screen: every source folds back into the 256 screen pixels.
TEST(PpuEdgeFill, RepeatAndMirror) {
  for (const RepeatCase &c : kRepeat) {
    FillLines f;
    ppu_edge_fill_repeat(f.d(), f.s(), -c.margin, 256 + c.margin, c.mirror);
    EXPECT_EQ(f.at(c.j), c.source) << "margin " << c.margin << " mirror " << c.mirror << " at " << c.j;
    // Also proves that no column was left out, since an unfilled one reads 9999.
    for (int j = -c.margin; j < 256 + c.margin; j++) ASSERT_TRUE(f.at(j) >= 0 && f.at(j) <= 255) << j;
  }
}

// Both ends of the range are included, and the pattern has a period of 2 x (hi - lo). For -250 to
// -240 that is 20: column 527 lies 777 from lo, 777 modulo 20 is 17, which folds back to 3 and
// gives -247. The range 50-50 has a period of 0 and must give 50 for each column instead of
// dividing.
TEST(PpuEdgeFill, MirrorSpanFoldsIntoItsRange) {
  struct {
    int lo, hi, x0, x1;
    int j, source;
  } cases[] = {
      {20, 200, -64, 320, 100, 100}, {20, 200, -64, 320, 19, 21},  {20, 200, -64, 320, -64, 104},
      {20, 200, -64, 320, 201, 199}, {20, 200, -64, 320, 319, 81}, {-250, -240, -272, 528, 527, -247},
      {-300, -240, -272, 528, -272, -272}, {50, 50, -64, 320, 300, 50},
  };
  for (auto c : cases) {
    FillLines f;
    ppu_edge_fill_mirror_span(f.d(), f.s(), c.lo, c.hi, c.x0, c.x1);
    EXPECT_EQ(f.at(c.j), c.source) << c.lo << "-" << c.hi << " at " << c.j;
    // A range that starts left of the line is cut to x0 first: -300 to -240 on a line from -272
    // folds inside -272 to -240.
    int lo = c.lo < c.x0 ? c.x0 : c.lo, hi = c.hi;
    for (int j = c.x0; j < c.x1; j++) ASSERT_TRUE(f.at(j) >= lo && f.at(j) <= hi) << c.lo << "-" << c.hi << " at " << j;
  }
}

struct HudSpanCase {
  const char *what;
  int left, right, max; /* margins */
  int policy;
  int layer, line;
  int split;
  i16 pos[6];
  i16 off[5];
};

// The parts outside the HUD bounds move outwards by the margin and leave gaps. With bounds 40 and
// 200 and margins of 64, the left part ends at 40 - 64 = -24 and the right one starts at 200 + 64
// = 264. The offset is added to x to find the source: -64 + 64 = 0 and 319 - 64 = 255. BG3 uses
// the thresholds 30 and 220, so its boundaries are -34 and 284.
static const HudSpanCase kHudSpans[] = {
    {"band of BG1", 64, 64, 64, 0, 0, 10, 1, {-64, -24, 40, 200, 264, 320}, {64, 0, 0, 0, -64}},
    {"uneven margins", 16, 48, 64, 0, 0, 10, 1, {-16, 24, 40, 200, 248, 304}, {16, 0, 0, 0, -48}},
    {"policy bit 7 uses max_margin", 0, 0, 64, 0x80, 0, 10, 1, {-64, -24, 40, 200, 264, 320}, {64, 0, 0, 0, -64}},
    {"line outside the band", 64, 64, 64, 0, 0, 30, 0, {}, {}},
    {"BG3 before the policy's band line", 64, 64, 64, 0x80 | 20, 2, 10, 1, {-64, -34, 30, 220, 284, 320}, {64, 0, 0, 0, -64}},
    {"BG3 after the policy's band line", 64, 64, 64, 0x80 | 20, 2, 20, 0, {}, {}},
};

TEST(PpuHud, FiveBgSpans) {
  Ppu *p = ppu_new();
  for (const HudSpanCase &c : kHudSpans) {
    ppu_set_side_space(p, c.max);
    p->left_margin = (u16)c.left;
    p->right_margin = (u16)c.right;
    p->ws_policy = (u8)c.policy;
    p->ws_left_threshold = 30;
    p->ws_right_threshold = 220;
    p->ws.layer[0].hud[1] = {5, 20};
    p->ws.layer[0].hud_left[1] = 40;
    p->ws.layer[0].hud_right[1] = 200;
    PpuSpans s = {};
    // The input is one span over the whole drawn area with its end exclusive. The call rewrites
    // the spans and offsets in place, and with policy bit 7 it widens them to max_margin even
    // where the drawn margins are 0.
    s.pos[0] = (i16)-c.left;
    s.pos[1] = (i16)(256 + c.right);
    s.count = 1;
    i16 off[PPU_MAX_SPANS] = {};
    EXPECT_EQ(ppu_ws_hud_bg_spans(p, &s, off, c.layer, c.line), c.split) << c.what;
    if (!c.split) continue;
    ASSERT_EQ(s.count, 5) << c.what;
    // Bits 1 and 3 mark the two gaps left by the moved parts, -24 to 40 and 200 to 264 in the
    // first case, where the layer is not drawn.
    EXPECT_EQ(s.mask, 0x0A) << c.what;
    for (int i = 0; i < 6; i++) EXPECT_EQ(s.pos[i], c.pos[i]) << c.what << " boundary " << i;
    for (int i = 0; i < 5; i++) EXPECT_EQ(off[i], c.off[i]) << c.what << " span " << i;
  }
  // A stretch rule on the line keeps the span whole.
  ppu_set_side_space(p, 64);
  p->ws.layer[0].hud[0] = {1, 100};
  p->ws.layer[0].hud_left[0] = 40;
  p->ws.layer[0].hud_right[0] = 200;
  p->ws.stretch[0].layer = 0;
  p->ws.stretch[0].band = {1, 100};
  PpuSpans s = {{-64, 320}, 1, 0};
  i16 off[PPU_MAX_SPANS] = {};
  EXPECT_EQ(ppu_ws_hud_bg_spans(p, &s, off, 0, 10), 0);
  free(p);
}

struct HudObjCase {
  const char *what;
  int policy, band_line;
  int sprite, x, y;
  int want;
};

static const HudObjCase kHudObj[] = {
    {"left of the left threshold", 0, 40, 3, 10, 20, 10 - 16},
    {"right of the right threshold", 0, 40, 3, 230, 20, 230 + 48},
    {"between the thresholds", 0, 40, 3, 100, 20, 100},
    {"at the right threshold", 0, 40, 3, 200, 20, 248},
    {"X past 255 stays", 0, 40, 3, 300, 20, 300},
    {"below the band line", 0, 40, 3, 10, 40, 10},
    {"Y above 223", 0, 40, 3, 10, 230, 10 - 16},
    {"outside both ranges", 0, 40, 9, 10, 20, 10},
    {"second range", 0, 40, 21, 230, 20, 278},
    {"no band line", 0, 0, 3, 10, 20, 10},
    {"policy bit 7: max_margin left", 0x80, 40, 3, 10, 20, 10 - 64},
    {"policy bit 7: max_margin right", 0x80, 40, 3, 230, 20, 230 + 64},
};

TEST(PpuHud, SpriteRelocation) {
  Ppu *p = ppu_new();
  ppu_set_side_space(p, 64);
  p->left_margin = 16;
  p->right_margin = 48;
  p->ws_left_threshold = 32;
  p->ws_right_threshold = 200;
  // Each range is a first sprite and a count: 0-7 and 20-21. Sprites 3 and 21 are therefore HUD
  // sprites and 9 is not.
  p->ws_obj_range_first[0] = 0;
  p->ws_obj_range_count[0] = 8;
  p->ws_obj_range_first[1] = 20;
  p->ws_obj_range_count[1] = 2;
  for (const HudObjCase &c : kHudObj) {
    p->ws_policy = (u8)c.policy;
    p->ws_band_line = (u8)c.band_line;
    EXPECT_EQ(ppu_ws_hud_obj_x(p, c.sprite, c.x, c.y), c.want) << c.what;
  }
  free(p);
}

// An edge rule draws the layer through the scratch line: a repeat fill shows the screen's
// own pixels in the margins where the tilemap holds something else.
TEST_F(PpuFixture, RepeatRuleFillsTheMarginsFromTheScreen) {
  for (int t = 1; t <= 3; t++) fx_solid_tile(p, FX_CHR_A + 16 * t, 4, t);
  // Map columns 0-31 get tile 1 and columns 32-63 tile 3; the second half of a 64-wide map starts
  // 1024 words on. At scroll 0 the screen shows the first half, and x -1 falls on column 63.
  for (int col = 0; col < 64; col++) p->vram[0x1000 + (col & 31) + (col & 32 ? 1024 : 0)] = fx_entry(col < 32 ? 1 : 3, 0, 0);
  p->vram[0x1000] = fx_entry(2, 0, 0); /* screen column 0 */
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x07, 0x11);
  ppu_write(p, 0x2C, 0x01);
  ppu_set_side_space(p, 64);
  render(1);
  EXPECT_EQ(px(1, -1), col(3)) << "without a rule the tilemap continues";
  p->ws.layer[0].repeat = 1;
  render(1);
  EXPECT_EQ(px(1, -1), col(1)) << "wrapped from x 255";
  EXPECT_EQ(px(1, 256), col(2)) << "wrapped from x 0";
  EXPECT_EQ(px(1, 3), col(2));
  // Mirror changes the source of x -1 from x 255 to x 1, which is still in column 0 and shows tile
  // 2. For x -8 the source is x 8 in column 1, tile 1.
  p->ws.layer[0].mirror = 1;
  render(1);
  EXPECT_EQ(px(1, -1), col(2)) << "mirrored at x 0";
  EXPECT_EQ(px(1, -8), col(1));
  // Clearing the rules brings the tilemap back into the margins, so x -1 shows tile 3 again.
  ppu_ws_config_clear(p);
  render(1);
  EXPECT_EQ(px(1, -1), col(3));
}

// ---- OBJ side policy -------------------------------------------------------------------

TEST_F(PpuFixture, ObjSidePolicy) {
  fx_solid_tile(p, 16, 4, 1);
  ppu_write(p, 0x2C, 0x10);
  ppu_set_side_space(p, 64);
  struct {
    const char *what;
    int x, keep, moving, clip_env; /* clip_env: MORVEK_WS_OBJ_EDGE_CLIP "0" when 0 */
    int shows_at_minus4, shows_at_2;
  } cases[] = {
      {"wholly in the margin, not kept", -20, 0, 0, 1, 0, 0},
      {"wholly in the margin, kept", -12, 1, 0, 1, 1, 0},
      {"wholly in the margin, moving", -12, 0, 1, 1, 1, 0},
      {"across x 0, clipped", -5, 0, 0, 1, 0, 1},
      {"across x 0, clip off", -5, 0, 0, 0, 1, 1},
      {"across x 0, kept", -5, 1, 0, 1, 1, 1},
  };
  for (auto c : cases) {
    platform_setenv("MORVEK_WS_OBJ_EDGE_CLIP", c.clip_env ? "" : "0");
    // Switch values are cached, so the cache has to be dropped after the variable changes or the
    // case would run with the setting before it.
    env_switch_reset_all();
    p->obj_side_on = 1;
    memset(p->obj_keep, 0, sizeof p->obj_keep);
    p->obj_keep[0] = (u8)c.keep;
    p->motion[0] = (u8)(c.moving ? 4 : 0);
    fx_sprite(p, 0, c.x & 0x1FF, 0, 1, 0x30);
    ppu_motion_track(p, 100); /* keeps the tracker from running at line 0 */
    p->tracker_line = 0;
    ppu_run_line(p, 0);
    ppu_run_line(p, 1);
    int x0 = c.x;
    // A table flag counts only where the 8 sprite columns cover the probed column. At X -5 the
    // sprite covers -5 to 2, so clipping hides -4 while 2 stays visible.
    EXPECT_EQ(px(1, -4) == col(129), c.shows_at_minus4 && -4 >= x0 && -4 < x0 + 8) << c.what;
    EXPECT_EQ(px(1, 2) == col(129), c.shows_at_2 && 2 < x0 + 8) << c.what;
  }
  // The environment belongs to the whole process, so the setting is cleared again for the tests
  // that run after this one.
  platform_setenv("MORVEK_WS_OBJ_EDGE_CLIP", "");
  env_switch_reset_all();
}

TEST_F(PpuFixture, SideAreaObjMask) {
  fx_solid_tile(p, 16, 4, 1);
  ppu_set_side_space(p, 64);
  fx_sprite(p, 0, 280, 0, 1, 0x30);
  fx_sprite(p, 9, 280, 0, 1, 0x30);
  EXPECT_EQ(ppu_obj_screen_x(p, 0), 280);
  p->obj_side_mask_on = 1;
  // One bit per sprite, eight to a byte: sprite 9 is byte 1, bit 1. Sprite 0 has no bit, so X 280,
  // which would stand in the right margin, is read as 280 - 512 = -232.
  p->obj_side_mask[1] = 0x02; /* sprite 9 stays in the right margin */
  EXPECT_EQ(ppu_obj_screen_x(p, 0), 280 - 512);
  // The second argument counts OAM words, two to a sprite, so 18 is sprite 9.
  EXPECT_EQ(ppu_obj_screen_x(p, 18), 280);
}

// ---- Side layer bands and the side-area callback --------------------------------------

static int s_side_calls;
static void count_side_call(Ppu *, int, int, void *) { s_side_calls++; }

TEST_F(PpuFixture, SideAreaCallbackAndInsets) {
  fx_solid_tile(p, FX_CHR_A + 16, 4, 1);
  fx_fill_map(p, 0x1000, fx_entry(1, 0, 0));
  fx_fill_map(p, 0x1400, fx_entry(1, 1, 0));
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x2C, 0x03);
  p->side_draw = count_side_call;
  s_side_calls = 0;
  render(1);
  EXPECT_EQ(s_side_calls, 0) << "no margins: not called";
  ppu_set_side_space(p, 32);
  render(1);
  EXPECT_EQ(s_side_calls, 1);
  // Both layers fill their maps, yet BG2 shows at x -5: with the callback set, BG1 ends at the
  // screen edge. Colour 17 is colour 1 of palette 1, the palette used in the BG2 map.
  EXPECT_EQ(px(1, -5), col(17)) << "BG1 without insets keeps inside the screen";
  EXPECT_EQ(px(1, 5), col(1));
  // The inset now keeps BG2 to x 10-255, so x -5 and 270 fall through to the backdrop, while x 5
  // still has BG1.
  p->ws.layer[1].inset_left = 10;
  render(1);
  EXPECT_EQ(px(1, -5), col(0)) << "BG2 with an inset keeps from x 10 on";
  EXPECT_EQ(px(1, 270), col(0)) << "and left of 256 - 0";
  EXPECT_EQ(px(1, 5), col(1));
  p->side_draw = nullptr;
}

TEST_F(PpuFixture, SideLayerBandShowsOutsideTheDrawnArea) {
  fx_solid_tile(p, FX_CHR_A + 16, 4, 1);
  fx_solid_tile(p, FX_CHR_B + 8, 2, 2);
  fx_fill_map(p, 0x1000, fx_entry(1, 0, 0));
  fx_fill_map(p, 0x1800, fx_entry(1, 0, 1));
  ppu_write(p, 0x05, 0x09);
  ppu_write(p, 0x2C, 0x05);
  ppu_set_side_space_max(p, 64); /* drawn area: the screen alone */
  p->ws_policy = 0x80 | 50;      /* BG3 HUD on lines before 50, moved out by max_margin */
  p->ws_left_threshold = 16;
  p->ws_right_threshold = 240;
  render(60);
  EXPECT_EQ(px(10, -60), col(2)) << "BG3 HUD moved into the left margin";
  EXPECT_EQ(px(10, 310), col(2)) << "and into the right one";
  EXPECT_EQ(px(10, 300), col(0)) << "the gap next to the right threshold";
  EXPECT_EQ(px(10, 8), col(1)) << "the gap next to the threshold shows BG1";
  EXPECT_EQ(px(10, 100), col(2));
  EXPECT_EQ(px(55, -60), 0u) << "after the band line the margins are black";
}

// ---- Wide tilemap ----------------------------------------------------------------------

struct WideMapFixture : PpuFixture {
  std::vector<u16> world;
  std::vector<u8> written;
  void SetUp() override {
    PpuFixture::SetUp();
    // The map state is global and its records point into the vectors of this fixture. It is
    // cleared here so that nothing from an earlier test is used, and again in TearDown before the
    // vectors are destroyed.
    memset(&g_ppu_widemap, 0, sizeof g_ppu_widemap);
    world.assign((size_t)PPU_WIDEMAP_ROWS * PPU_WIDEMAP_COLS, 0);
    written.assign((size_t)PPU_WIDEMAP_ROWS * PPU_WIDEMAP_COLS / 8, 0);
  }
  void TearDown() override {
    memset(&g_ppu_widemap, 0, sizeof g_ppu_widemap);
    PpuFixture::TearDown();
  }
  // Enables one record over the shared vectors with its tilemap at word 0x1000. It stores raw
  // pointers, so the vectors must not be resized afterwards; refilling them in place is fine.
  PpuWideMap *record(int n) {
    PpuWideMap *m = &g_ppu_widemap.rec[n];
    m->enabled = 1;
    m->world = world.data();
    m->written = written.data();
    m->tilemap_base = 0x1000;
    return m;
  }
  // Writes through the ports so that the wide map sees the word; storing into p->vram directly
  // would bypass it. With 0x15 set to 0x80 the address advances after the high byte, so the low
  // byte has to go first.
  void vram_word(u16 addr, u16 w) {
    ppu_write(p, 0x15, 0x80);
    ppu_write(p, 0x16, (u8)addr);
    ppu_write(p, 0x17, (u8)(addr >> 8));
    ppu_write(p, 0x18, (u8)w);
    ppu_write(p, 0x19, (u8)(w >> 8));
  }
  int cell_written(int col, int row) const {
    // One bit per cell in row order, lowest bit first. Column 100 of row 0 is byte 12, bit 4.
    u32 c = (u32)row * PPU_WIDEMAP_COLS + (u32)col;
    return (written[c >> 3] >> (c & 7)) & 1;
  }
  size_t cells_written() const {
    size_t n = 0;
    for (u8 b : written) n += (size_t)__builtin_popcount(b);
    return n;
  }
};

TEST_F(WideMapFixture, DisabledRecordsChangeNothing) {
  vram_word(0x1000, 0x1234);
  EXPECT_EQ(cells_written(), 0u);
  EXPECT_EQ(ppu_widemap_enabled(0), 0);
  // A disabled record hands back the console entry given as last argument, and the lookup is not
  // counted as a miss.
  EXPECT_EQ(ppu_widemap_fetch_entry(0, -8, 0, 0, 0x1000, 0x55), 0x55);
  EXPECT_EQ(ppu_widemap_fetch_entry(1, 300, 0, 0, 0x1000, 0x66), 0x66);
  EXPECT_EQ(g_ppu_widemap.count[0][0].misses, 0u);
}

// Entries written while the screen stood 8 tiles further left are shown in the left margin
// after it moved on; the right margin finds nothing (console entry, then the fallback).
TEST_F(WideMapFixture, WorldMapFillsTheMargins) {
  for (int t = 1; t <= 3; t++) fx_solid_tile(p, FX_CHR_A + 16 * t, 4, t);
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x2C, 0x01);
  ppu_set_side_space(p, 64);
  PpuWideMap *m = record(0);
  // World column is origin / 8 plus tilemap column: 800 / 8 = 100, so the 32 words land in cells
  // 100-131.
  m->origin_x = 800;
  for (int c = 0; c < 32; c++) vram_word((u16)(0x1000 + c), fx_entry(1, 2, 0));
  EXPECT_EQ(cells_written(), 32u);
  EXPECT_TRUE(cell_written(100, 0) && cell_written(131, 0));
  // The second pass covers cells 108-139 and leaves 100-107 as written before. The left margin, x
  // -64 to -1, is world 800-863, exactly those eight cells. The right margin needs cells 140-147,
  // never written, so the console entry shows there.
  m->origin_x = 864;
  for (int c = 0; c < 32; c++) vram_word((u16)(0x1000 + c), fx_entry(2, 0, 0));
  EXPECT_EQ(ppu_widemap_enabled(0), 1);
  render(1);
  // Colour 33 is colour 1 of palette 2, which only the first pass used, so the margin must come
  // from the remembered cells and not from VRAM.
  for (int x = -64; x < 0; x++) ASSERT_EQ(px(1, x), col(33)) << x;
  for (int x = 0; x < 320; x++) ASSERT_EQ(px(1, x), col(2)) << x;
  EXPECT_EQ(g_ppu_widemap.count[0][0].world_hits, 8u);
  EXPECT_EQ(g_ppu_widemap.count[0][1].misses, 8u);
  EXPECT_EQ(g_ppu_widemap.count[0][1].world_hits, 0u);
  // The fallback is stored as the entry plus 1, so that 0 can mean that none is set.
  m->fallback = fx_entry(3, 0, 0) + 1;
  render(1);
  EXPECT_EQ(px(1, 300), col(3));
  EXPECT_EQ(g_ppu_widemap.count[0][1].fallbacks, 8u);
  EXPECT_EQ(px(1, -10), col(33));
}

struct WorldBoundCase {
  const char *what;
  i32 origin_x, origin_y;
  int d;          /* tilemap word offset written */
  int col, row;   /* the cell it lands in, or -1: none */
};

// The cell is origin / 8 plus the column or row of the tilemap word. From origin -8 word 0 falls
// on column -1 and is dropped, while word 1 lands in column 0. Column 4095 is the last one, and
// row 480 + 31 = 511 is still inside.
static const WorldBoundCase kWorldBounds[] = {
    {"first column", 0, 0, 0, 0, 0},
    {"negative columns", -800, 0, 5, -1, -1},
    {"origin just left of 0", -8, 0, 0, -1, -1},
    {"origin just left of 0, next column", -8, 0, 1, 0, 0},
    {"last column", 4095 * 8, 0, 0, 4095, 0},
    {"past the last column", 4095 * 8, 0, 1, -1, -1},
    {"negative rows", 0, -40 * 8, 0, -1, -1},
    {"row 511", 0, 480 * 8, 31 * 32, 0, 511},
    {"row 512", 0, 481 * 8, 0, -1, -1},
};

TEST_F(WideMapFixture, WriteKeepsInsideTheWorld) {
  PpuWideMap *m = record(0);
  for (const WorldBoundCase &c : kWorldBounds) {
    // Only the written bits are cleared between cases. The words in world stay, so the bits decide
    // whether a cell was stored in this case.
    std::fill(written.begin(), written.end(), 0);
    m->origin_x = c.origin_x;
    m->origin_y = c.origin_y;
    ppu_widemap_vram_write(0x1000u + (u32)c.d, 0x0042);
    if (c.col < 0) {
      EXPECT_EQ(cells_written(), 0u) << c.what;
    } else {
      EXPECT_EQ(cells_written(), 1u) << c.what;
      EXPECT_TRUE(cell_written(c.col, c.row)) << c.what;
      EXPECT_EQ(world[(size_t)c.row * PPU_WIDEMAP_COLS + (size_t)c.col], 0x42) << c.what;
    }
  }
}

TEST_F(WideMapFixture, FetchKeepsInsideTheWorld) {
  PpuWideMap *m = record(0);
  // With all bits set, a miss can come only from the bounds check and not from a cell that was
  // never stored.
  std::fill(written.begin(), written.end(), 0xFF); /* every cell remembered */
  struct {
    const char *what;
    i32 origin_x, origin_y;
    int x, y;
    int hit;
  } cases[] = {
      {"left of world column 0", 0, 0, -8, 0, 0},
      {"world column 0", 8, 0, -8, 0, 1},
      {"last column", 4095 * 8 - 256, 0, 256, 0, 1},
      {"past the last column", 4096 * 8 - 256, 0, 256, 0, 0},
      {"negative row", 8, -64, -8, 0, 0},
      {"last row", 8, 511 * 8, -8, 0, 1},
      {"past the last row", 8, 512 * 8, -8, 0, 0},
  };
  // The cell is (origin + x) / 8, rounded down: origin 0 with x -8 is column -1 and misses, origin
  // 8 gives column 0 and hits. On the right 4095 x 8 - 256 + 256 is column 4095, the last hit.
  for (auto c : cases) {
    m->origin_x = c.origin_x;
    m->origin_y = c.origin_y;
    memset(g_ppu_widemap.count, 0, sizeof g_ppu_widemap.count);
    ppu_widemap_fetch_entry(0, c.x, c.y, 0, 0x1000, 0x77);
    int side = c.x < 0 ? 0 : 1;
    // Counters are kept per side, 0 for left and 1 for right. A lookup adds to either the hits or
    // the misses, which is why they are cleared before each case.
    EXPECT_EQ(g_ppu_widemap.count[0][side].world_hits, (u32)c.hit) << c.what;
    EXPECT_EQ(g_ppu_widemap.count[0][side].misses, (u32)!c.hit) << c.what;
  }
}

struct RepeatMapCase {
  const char *what;
  int g;     /* first visible column */
  u8 bgsc;   /* BG1SC: 64 wide */
  u16 base;  /* its tilemap word address after the mask */
};

// The upper six bits of BG1SC give the address: 0xFC00 masked to 15 bits is 0x7C00. Its right-hand
// screen would start at 0x8000 and wraps to word 0. In the second case the 32 patterned columns
// are 60-63 followed by 0-27.
static const RepeatMapCase kRepeatMaps[] = {
    {"columns 20-51", 20, 0x11, 0x1000},
    {"the pattern wraps past column 63", 60, 0x11, 0x1000},
    {"right screen past word $7FFF", 40, 0xFD, 0x7C00},
};

// A row repeating every 8 tiles from the first visible column on, scrolled: the margins
// continue the 8-tile pattern where the tilemap holds another tile.
TEST_F(WideMapFixture, RepeatedRowFillsTheMargins) {
  for (int t = 1; t <= 9; t++) fx_solid_tile(p, FX_CHR_A + 16 * t, 4, t);
  ppu_write(p, 0x05, 1);
  ppu_write(p, 0x2C, 0x01);
  ppu_set_side_space(p, 64);
  for (const RepeatMapCase &c : kRepeatMaps) {
    ppu_write(p, 0x07, c.bgsc);
    for (int col = 0; col < 64; col++) {
      // Distance from the first visible column, wrapped to 0-63 even where col is smaller than g.
      // The first 32 columns cycle through tiles 1-8; the rest hold tile 9, which must not appear
      // anywhere in the rendered row.
      int k = (col - c.g) & 63;
      u16 e = k < 32 ? fx_entry(1 + k % 8, 0, 0) : fx_entry(9, 0, 0);
      p->vram[(c.base + (col & 31) + (col & 32 ? 1024 : 0)) & 0x7FFF] = e;
    }
    // Clears the period found for the case before. The record is then built without world or
    // written storage, so the margins can be filled only by repeat detection, which reads the row
    // through m->vram.
    memset(&g_ppu_widemap, 0, sizeof g_ppu_widemap);
    PpuWideMap *m = &g_ppu_widemap.rec[0];
    m->enabled = 1;
    m->wide64 = 1;
    m->repeat_detect = 1;
    m->vram = p->vram;
    m->tilemap_base = c.base;
    // The extra 3 pixels put tile boundaries off the screen edges, so a 33rd, partly visible
    // column appears at the right and has to continue the pattern too.
    p->hscroll[0] = (u16)(c.g * 8 + 3);
    render(1);
    for (int x = -64; x < 320; x++) {
      // Going left the distance turns negative and is wrapped to 0-63. With g = 20 and x = -64,
      // (99 >> 3) - 20 = -8 becomes 56, and 56 % 8 = 0 is colour 1. The pattern stays in step
      // because 64 is a multiple of 8.
      int k = ppu_pos_mod(((x + p->hscroll[0]) >> 3) - c.g, 64);
      ASSERT_EQ(px(1, x), col(1 + k % 8)) << c.what << " at " << x;
    }
    EXPECT_EQ(g_ppu_widemap.count[0][0].repeat_hits, 8u) << c.what;
    // The left margin touches columns -8 to -1, exactly eight. The right one can need columns 32
    // to 40 because of the 3-pixel scroll, so only a lower bound is checked.
    EXPECT_GE(g_ppu_widemap.count[0][1].repeat_hits, 8u) << c.what;
    EXPECT_EQ(m->rows[0].period, 8) << c.what;
  }
}

} // namespace
