// Overlay drawing: clipping of every shape at the image's edges and at the ends of the int
// range, the two fonts read back from drawn pixels, the badge, alpha blending and the
// three blits' geometry.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "snapshot/overlay.h"

namespace {

// Each test draws into a pixel buffer held in memory, filled beforehand with a known colour, and
// reads the pixels back. Tables carry most of the inputs: a draw step and a check step share one
// fresh image, or expected glyph rows and fitted boxes are compared with what was drawn. The
// helpers turn pixels back into glyph rows or test every pixel against the circle formula, so the
// expected results do not come from the drawing code. Calls that must draw nothing are grouped on
// one image and checked by counting a colour that the background does not contain.
constexpr u32 kBack = 0x11223344u, kInk = 0xFFE04010u;

// A row-major pixel buffer whose width is also its row pitch in pixels. Blit tests that need spare
// columns make the image wider than the width they pass to the blit.
struct Image {
  int w, h;
  std::vector<u32> px;
  Image(int w_, int h_, u32 fill = kBack) : w(w_), h(h_), px((size_t)w_ * h_, fill) {}
  // There is no bounds check, so callers must keep x and y inside the image.
  u32 at(int x, int y) const { return px[(size_t)y * w + x]; }
  // Compares the whole 32-bit value, so a pixel with the right colour but another alpha is not
  // counted.
  int count(u32 c) const {
    int n = 0;
    for (u32 p : px) n += p == c;
    return n;
  }
};

// One glyph's eight rows read back from an image: bit b of row r is the pixel at
// (x + b * cell, y + r * cell), which must fill its whole cell x cell block.
std::vector<u8> read_glyph(const Image &img, int x, int y, int cell) {
  // Rows start at zero and gain a bit only for ink, so any other colour, not just the background,
  // reads as an unset bit. The image must hold 8 * cell pixels each way from (x, y).
  std::vector<u8> rows(8, 0);
  for (int r = 0; r < 8; r++)
    for (int b = 0; b < 8; b++) {
      // The top-left pixel stands for its block. The loops below then require the rest to match
      // it, which catches a scaled glyph with ragged or missing pixels.
      const u32 c = img.at(x + b * cell, y + r * cell);
      for (int dy = 0; dy < cell; dy++)
        for (int dx = 0; dx < cell; dx++)
          EXPECT_EQ(img.at(x + b * cell + dx, y + r * cell + dy), c) << "a block is one colour";
      if (c == kInk) rows[r] |= (u8)(1u << b);
    }
  return rows;
}

// The rows every font must show for these characters (top row first, bit 0 leftmost).
struct GlyphRows {
  char c;
  u8 rows[8];
};
// The order matters: the last check of the font test picks "!" and "A" by their indices 0 and 2.
const GlyphRows kRows[] = {
    {'!', {0x18, 0x3C, 0x3C, 0x18, 0x18, 0x00, 0x18, 0x00}}, {'0', {0x3E, 0x63, 0x73, 0x7B, 0x6F, 0x67, 0x3E, 0x00}},
    {'A', {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00}}, {'E', {0x7F, 0x06, 0x06, 0x3E, 0x06, 0x06, 0x7F, 0x00}},
    {'F', {0x7F, 0x06, 0x06, 0x3E, 0x06, 0x06, 0x06, 0x00}}, {'L', {0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x7F, 0x00}},
    {'P', {0x3F, 0x66, 0x66, 0x3E, 0x06, 0x06, 0x06, 0x00}}, {'Z', {0x7F, 0x63, 0x31, 0x18, 0x4C, 0x66, 0x7F, 0x00}},
    {'a', {0x00, 0x00, 0x1E, 0x30, 0x3E, 0x33, 0x6E, 0x00}}, {'g', {0x00, 0x00, 0x6E, 0x33, 0x33, 0x3E, 0x30, 0x1F}},
    {'~', {0x6E, 0x3B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
};
// The glyph both fonts fall back to for a character they do not hold.
const u8 kQuestion[8] = {0x1E, 0x33, 0x30, 0x18, 0x0C, 0x00, 0x0C, 0x00};
// The "{" glyph, expected from font B only, since font A shows "?" for that character.
const u8 kBrace[8] = {0x38, 0x0C, 0x0C, 0x07, 0x0C, 0x0C, 0x38, 0x00};

// Copies the eight rows into a vector so that EXPECT_EQ compares their contents and not two
// pointers.
std::vector<u8> rows_of(const u8 *r) { return std::vector<u8>(r, r + 8); }

// Pixels a disc must cover: (x - cx)^2 + (y - cy)^2 <= r^2 over the visible pixels.
int disc_pixels(const Image &img, i64 cx, i64 cy, i64 r) {
  int n = 0;
  for (int y = 0; y < img.h; y++)
    for (int x = 0; x < img.w; x++) {
      const i64 dx = x - cx, dy = y - cy;
      // With a centre at INT_MIN each square is slightly above 2^62, which fits in 64 bits, but
      // the sum of two passes the signed 64-bit limit, hence the 128-bit sum. The sign of r is
      // tested first because squaring would lose it.
      const bool in = r >= 0 && (unsigned __int128)(dx * dx) + (unsigned __int128)(dy * dy) <=
                                    (unsigned __int128)(r * r);
      EXPECT_EQ(img.at(x, y) == kInk, in) << "pixel " << x << "," << y;
      n += in;
    }
  // The count comes from the formula, and the check on each pixel ties it to the drawing. Radius 3
  // wholly inside gives 7 for the middle row, 5 for each of the four rows at distance 1 and 2, and
  // 1 for each end: 7 + 20 + 2 = 29.
  return n;
}

// One drawing case: draw changes a fresh w x h image and check inspects the same image afterwards.
// std::function lets a case capture local data, as the 70-character text does.
struct RasterCase {
  const char *name;
  int w, h;
  std::function<void(Image &)> draw;
  std::function<void(const Image &)> check;
};

TEST(Overlay, RasterCases) {
  const std::string seventy(70, 'H');
  const RasterCase cases[] = {
      {"a rectangle partly outside is clipped", 16, 12,
       [](Image &m) { overlay_fill_rect(m.px.data(), m.w, m.h, -3, -2, 6, 5, kInk); },
       [](const Image &m) {
         // Columns -3 to 2 and rows -2 to 2 are asked for; 0 to 2 remain each way, so 3 x 3 = 9
         // pixels.
         EXPECT_EQ(m.count(kInk), 9);
         EXPECT_EQ(m.at(2, 2), kInk);
         EXPECT_EQ(m.at(3, 2), kBack);
         EXPECT_EQ(m.at(2, 3), kBack);
       }},
      {"a rectangle reaching past the far edges is clipped there", 16, 12,
       [](Image &m) { overlay_fill_rect(m.px.data(), m.w, m.h, 14, 10, 100, 100, kInk); },
       [](const Image &m) { EXPECT_EQ(m.count(kInk), 4); }},
      {"rectangles wholly outside or empty change nothing, at the ends of the int range too", 16, 12,
       [](Image &m) {
         u32 *p = m.px.data();
         // This one and the next three only touch the image's border: they start at the first
         // column or row past it, or end just before column or row 0. An off-by-one in the
         // clipping would leave ink.
         overlay_fill_rect(p, m.w, m.h, 16, 0, 4, 4, kInk);
         overlay_fill_rect(p, m.w, m.h, -4, 0, 4, 4, kInk);
         overlay_fill_rect(p, m.w, m.h, 0, 12, 4, 4, kInk);
         overlay_fill_rect(p, m.w, m.h, 0, -5, 3, 5, kInk);
         // Position plus size does not fit in an int here, so a wrapped sum could look like a
         // valid range.
         overlay_fill_rect(p, m.w, m.h, INT_MAX, INT_MAX, INT_MAX, INT_MAX, kInk);
         overlay_fill_rect(p, m.w, m.h, INT_MIN, INT_MIN, INT_MAX, INT_MAX, kInk); /* ends at -1 */
         overlay_fill_rect(p, m.w, m.h, 0, 0, 0, 5, kInk);
         overlay_fill_rect(p, m.w, m.h, 0, 0, 5, INT_MIN, kInk);
         overlay_draw_rect(p, m.w, m.h, INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX, kInk);
         // With a width of 0 the outline must vanish completely, although its height of 6 would
         // still leave room for vertical sides.
         overlay_draw_rect(p, m.w, m.h, 2, 2, 0, 6, kInk);
       },
       [](const Image &m) { EXPECT_EQ(m.count(kInk), 0); }},
      {"a rectangle whose right end passes INT_MAX covers the image", 16, 12,
       [](Image &m) { overlay_fill_rect(m.px.data(), m.w, m.h, -10, -10, INT_MAX, INT_MAX, kInk); },
       [](const Image &m) { EXPECT_EQ(m.count(kInk), 16 * 12); }},
      {"an outline is four 1-pixel sides", 16, 12,
       [](Image &m) { overlay_draw_rect(m.px.data(), m.w, m.h, 2, 3, 5, 4, kInk); },
       [](const Image &m) {
         // Two rows of 5 plus the two pixels between them on each side make 14, so the corners
         // count once.
         EXPECT_EQ(m.count(kInk), 2 * 5 + 2 * 2);
         EXPECT_EQ(m.at(2, 3), kInk);
         EXPECT_EQ(m.at(6, 6), kInk);
         EXPECT_EQ(m.at(3, 4), kBack) << "inside stays";
       }},
      {"a circle of radius 0 sets its centre alone", 16, 12,
       [](Image &m) { overlay_fill_circle(m.px.data(), m.w, m.h, 5, 6, 0, kInk); },
       [](const Image &m) {
         EXPECT_EQ(m.count(kInk), 1);
         EXPECT_EQ(m.at(5, 6), kInk);
       }},
      {"a circle of radius 3 covers dx^2 + dy^2 <= 9", 16, 12,
       [](Image &m) { overlay_fill_circle(m.px.data(), m.w, m.h, 7, 5, 3, kInk); },
       [](const Image &m) { EXPECT_EQ(disc_pixels(m, 7, 5, 3), 29); }},
      {"a circle cut by the top-left corner", 16, 12,
       [](Image &m) { overlay_fill_circle(m.px.data(), m.w, m.h, -2, 1, 5, kInk); },
       [](const Image &m) { disc_pixels(m, -2, 1, 5); }},
      {"a negative radius draws nothing", 16, 12,
       [](Image &m) { overlay_fill_circle(m.px.data(), m.w, m.h, 5, 5, -1, kInk); },
       [](const Image &m) { EXPECT_EQ(m.count(kInk), 0); }},
      {"a circle of radius INT_MAX at the origin covers the image", 16, 12,
       [](Image &m) { overlay_fill_circle(m.px.data(), m.w, m.h, 0, 0, INT_MAX, kInk); },
       [](const Image &m) { EXPECT_EQ(m.count(kInk), 16 * 12); }},
      {"a circle of radius INT_MAX centred at INT_MAX reaches column 0 at its own row only", 16, 12,
       [](Image &m) { overlay_fill_circle(m.px.data(), m.w, m.h, INT_MAX, 4, INT_MAX, kInk); },
       [](const Image &m) {
         // At column 0 the horizontal distance alone equals the radius, so only row 4, at vertical
         // distance 0, is covered. One column further in, the circle already spans all 12 rows.
         disc_pixels(m, INT_MAX, 4, INT_MAX);
         EXPECT_EQ(m.at(0, 4), kInk);
         EXPECT_EQ(m.at(0, 3), kBack);
       }},
      {"a circle of radius INT_MAX centred at INT_MIN stays outside", 16, 12,
       [](Image &m) { overlay_fill_circle(m.px.data(), m.w, m.h, INT_MIN, INT_MIN, INT_MAX, kInk); },
       [](const Image &m) { EXPECT_EQ(m.count(kInk), 0); }},
      {"a badge: its colour at (x + 9, y), the inside at (x + 9, y + 1), the letter at (x + 5, y + 5)", 32, 32,
       [](Image &m) { overlay_draw_button(m.px.data(), m.w, m.h, 4, 6, 'a', kInk); },
       [](const Image &m) {
         // The badge is placed at (4, 6), so its top is at (13, 6) and its left end at (4, 15),
         // both 9 pixels from (13, 15). The ring is one pixel thick at both points.
         EXPECT_EQ(m.at(13, 6), kInk);
         EXPECT_EQ(m.at(13, 7), OVERLAY_BADGE_INNER);
         EXPECT_EQ(m.at(4, 15), kInk) << "the ring's left end";
         EXPECT_EQ(m.at(3, 15), kBack);
         EXPECT_EQ(m.at(5, 15), OVERLAY_BADGE_INNER);
         // "a" folds to "A", whose top row 0x0C has bits 2 and 3.
         EXPECT_EQ(m.at(9 + 2, 11), kInk);
         EXPECT_EQ(m.at(9 + 3, 11), kInk);
         EXPECT_EQ(m.at(9 + 1, 11), OVERLAY_BADGE_INNER);
       }},
      {"a badge at the end of the int range draws nothing and stays in bounds", 16, 12,
       [](Image &m) {
         // Adding the badge's offsets, such as 9 to reach its top, would leave the int range here.
         overlay_draw_button(m.px.data(), m.w, m.h, INT_MAX, INT_MAX, 'X', kInk);
         overlay_draw_button(m.px.data(), m.w, m.h, INT_MIN, INT_MIN, 'X', kInk);
       },
       [](const Image &m) { EXPECT_EQ(m.count(kInk), 0); }},
      {"a 70-character 16-pixel text stops after 64", 16 * 70 + 16, 20,
       [&](Image &m) { osd_draw_text16(m.px.data(), m.w, m.h, 0, 0, seventy.c_str(), kInk); },
       [](const Image &m) {
         // "H" (rows 0x33 ...) sets bits 0 and 1 of its top row.
         EXPECT_EQ(m.at(16 * 63, 0), kInk);
         // The image has room for all 70 characters, so the blank 65th cell at x = 1024 shows the
         // length limit and not clipping at the edge.
         EXPECT_EQ(m.at(16 * 64, 0), kBack);
         for (int y = 0; y < m.h; y++)
           for (int x = 16 * 64; x < m.w; x++) ASSERT_EQ(m.at(x, y), kBack) << x << "," << y;
       }},
      {"text runs off the right edge without wrapping", 20, 10,
       [](Image &m) { overlay_draw_text(m.px.data(), m.w, m.h, 0, 0, "EEEE", kInk, 1); },
       [](const Image &m) {
         EXPECT_EQ(m.at(16, 0), kInk);
         EXPECT_EQ(m.at(19, 8), kBack);
         // An E has 7 + 2 + 2 + 5 + 2 + 2 + 7 = 27 set pixels. The third starts at x = 16 and
         // keeps bits 0 to 3, which hold 4 + 2 + 2 + 3 + 2 + 2 + 4 = 19. The fourth starts at 24,
         // past the edge.
         EXPECT_EQ(m.count(kInk), 2 * 27 + 19) << "two whole E and the left half of the third";
       }},
      {"a scale of INT_MAX makes bit 0 of a top row cover the image", 16, 12,
       [](Image &m) { overlay_draw_text(m.px.data(), m.w, m.h, 0, 0, "E", kInk, INT_MAX); },
       [](const Image &m) { EXPECT_EQ(m.count(kInk), 16 * 12); }},
      {"no text: null, empty, a scale below 1, far off to either side", 16, 12,
       [](Image &m) {
         u32 *p = m.px.data();
         overlay_draw_text(p, m.w, m.h, 0, 0, nullptr, kInk, 1);
         overlay_draw_text(p, m.w, m.h, 0, 0, "", kInk, 1);
         overlay_draw_text(p, m.w, m.h, 0, 0, "EEE", kInk, 0);
         overlay_draw_text(p, m.w, m.h, 0, 0, "EEE", kInk, INT_MIN);
         overlay_draw_text(p, m.w, m.h, INT_MAX, 0, "EEE", kInk, INT_MAX);
         overlay_draw_text(p, m.w, m.h, INT_MIN, INT_MIN, "EEE", kInk, 1);
         osd_draw_text16(p, m.w, m.h, 0, 0, nullptr, kInk);
         osd_draw_text16(p, m.w, m.h, 0, 0, "", kInk);
         // The origin counts in units of two pixels, so turning INT_MAX into a pixel position
         // already exceeds an int, before any character is added. The next call does the same at
         // the negative end.
         osd_draw_text16(p, m.w, m.h, INT_MAX, INT_MAX, "EEE", kInk);
         osd_draw_text16(p, m.w, m.h, INT_MIN, 0, "EEE", kInk);
       },
       [](const Image &m) { EXPECT_EQ(m.count(kInk), 0); }},
  };
  for (const RasterCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own image, so ink left by one case cannot satisfy or spoil the next.
    Image m(c.w, c.h);
    c.draw(m);
    c.check(m);
  }
}

// Font A folds "a"-"z" and draws everything outside 32-90 as "?"; font B keeps 32-126.
// Bytes are read unsigned: 0x80 and above are "?", never a glyph before the table.
TEST(Overlay, FontsMapCharactersAndShowTheirRows) {
  // The image is exactly four glyphs wide and one high at the given scale, so texts here must have
  // at most four characters to be seen whole.
  auto font_a = [](const char *text, int scale) {
    Image m(8 * scale * 4, 8 * scale, kBack);
    overlay_draw_text(m.px.data(), m.w, m.h, 0, 0, text, kInk, scale);
    return m;
  };
  auto font_b = [](const char *text) {
    Image m(16 * 4, 16, kBack);
    osd_draw_text16(m.px.data(), m.w, m.h, 0, 0, text, kInk);
    return m;
  };
  EXPECT_EQ(font_a("save", 1).px, font_a("SAVE", 1).px);
  EXPECT_EQ(font_a("save", 3).px, font_a("SAVE", 3).px);
  EXPECT_NE(font_b("save").px, font_b("SAVE").px) << "font B does not fold";
  EXPECT_EQ(read_glyph(font_a("{", 1), 0, 0, 1), rows_of(kQuestion));
  EXPECT_EQ(read_glyph(font_b("{"), 0, 0, 2), rows_of(kBrace));
  // The casts are needed because these values do not fit a signed char, and a braced list rejects
  // narrowing. The final 0 ends the string.
  const char high[] = {(char)0x80, (char)0xFF, (char)0xC3, 0};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read_glyph(font_a(high, 1), 8 * i, 0, 1), rows_of(kQuestion));
    EXPECT_EQ(read_glyph(font_b(high), 16 * i, 0, 2), rows_of(kQuestion));
  }
  EXPECT_EQ(read_glyph(font_a("\x1f", 1), 0, 0, 1), rows_of(kQuestion)) << "below the space";
  EXPECT_EQ(read_glyph(font_b("\x7f"), 0, 0, 2), rows_of(kQuestion)) << "DEL";

  for (const GlyphRows &g : kRows) {
    SCOPED_TRACE(std::string(1, g.c));
    const char text[2] = {g.c, 0};
    EXPECT_EQ(read_glyph(font_b(text), 0, 0, 2), rows_of(g.rows));
    // This also skips "~", which lies above "Z" and so becomes "?" in font A.
    if (g.c >= 'a') continue; /* font A draws these as capitals */
    EXPECT_EQ(read_glyph(font_a(text, 1), 0, 0, 1), rows_of(g.rows));
    EXPECT_EQ(read_glyph(font_a(text, 3), 0, 0, 3), rows_of(g.rows));
  }
  // The 16-pixel origin is in units of two pixels, the i-th character 16 pixels on.
  Image m(64, 32, kBack);
  osd_draw_text16(m.px.data(), m.w, m.h, 3, 2, "!A", kInk);
  // The origin (3, 2) becomes pixel (6, 4), and the second character starts at 6 + 16 = 22.
  EXPECT_EQ(read_glyph(m, 6, 4, 2), rows_of(kRows[0].rows));
  EXPECT_EQ(read_glyph(m, 22, 4, 2), rows_of(kRows[2].rows));
}

// The blend of a source with alpha a over the destination: 0 leaves it, 255 stores the
// source, anything else mixes red, green and blue by integer division and sets alpha 0xFF.
TEST(Overlay, BlitBlendsByAlpha) {
  // The four alphas are 128, 0, 255 and 1: a real mix, both special values and the smallest alpha
  // that still blends.
  const u32 src[4] = {0x80FF4010u, 0x00FFFFFFu, 0xFF123456u, 0x01FFFFFFu};
  Image d(4, 1, 0x00FFFFFFu);
  overlay_blit_scaled(d.px.data(), 16, 4, 1, src, 4, 1, 0, 0, 4, 1);
  // For green, (64 x 128 + 255 x 127) / 255 = 40577 / 255 = 159, or 0x9F; for blue, 34433 / 255 =
  // 135, or 0x87. Red stays 255.
  auto mix = [](u32 s, u32 dst, u32 a) { return (s * a + dst * (255 - a)) / 255; };
  EXPECT_EQ(d.at(0, 0), 0xFF000000u | mix(0xFF, 255, 128) << 16 | mix(0x40, 255, 128) << 8 | mix(0x10, 255, 128));
  EXPECT_EQ(d.at(0, 0), 0xFFFF9F87u) << "(s x 128 + 255 x 127) / 255, truncated";
  EXPECT_EQ(d.at(1, 0), 0x00FFFFFFu) << "alpha 0 leaves the destination";
  EXPECT_EQ(d.at(2, 0), 0xFF123456u) << "alpha 255 stores the source";
  // White over white stays white, but the destination's alpha of 0 must become 0xFF, which shows
  // that this pixel was blended and not skipped.
  EXPECT_EQ(d.at(3, 0), 0xFFFFFFFFu);
  Image black(1, 1, 0xFF000000u);
  const u32 faint = 0x01FFFFFFu;
  overlay_blit_scaled(black.px.data(), 4, 1, 1, &faint, 1, 1, 0, 0, 1, 1);
  // Each channel is 255 x 1 / 255 = 1, so even the faintest alpha changes a black pixel.
  EXPECT_EQ(black.at(0, 0), 0xFF010101u);
}

// Nearest-neighbour geometry: a 2 x 2 source doubled lands in quadrants, clipped at every
// edge, with the destination's row pitch; a visible area wider than one band of source
// columns reads the same columns the formula gives; absurd sizes finish at once.
TEST(Overlay, BlitScalesClipsAndHonoursThePitch) {
  const u32 src[4] = {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u};
  Image d(6, 5); /* a pitch of 6 pixels, 5 of them drawn on */
  // The 4 x 4 output covers columns -1 to 2 and rows 1 to 4. Column 0 is therefore the second
  // output column and still shows the left source pixel, while column 1 is the third and shows the
  // right one.
  overlay_blit_scaled(d.px.data(), 6 * 4, 5, 5, src, 2, 2, -1, 1, 4, 4);
  EXPECT_EQ(d.at(0, 1), 0xFF000001u);
  EXPECT_EQ(d.at(1, 1), 0xFF000002u);
  EXPECT_EQ(d.at(2, 2), 0xFF000002u);
  EXPECT_EQ(d.at(0, 3), 0xFF000003u);
  EXPECT_EQ(d.at(2, 4), 0xFF000004u);
  EXPECT_EQ(d.at(3, 1), kBack);
  EXPECT_EQ(d.at(0, 0), kBack);

  Image wide(2600, 2);
  const u32 three[3] = {0xFF00000Au, 0xFF00000Bu, 0xFF00000Cu};
  overlay_blit_scaled(wide.px.data(), 2600 * 4, 2500, 2, three, 3, 1, -7, 0, 3000, 2);
  // Output column k = x + 7 reads source column k / 1000. The chosen columns lie on both sides of
  // 1024 counted from the output's start (1016, 1017) and from the image's edge (1023, 1024), and
  // of 2048 from the edge.
  for (int x : {0, 1016, 1017, 1023, 1024, 2047, 2048, 2499}) {
    const i64 k = x + 7;
    EXPECT_EQ(wide.at(x, 1), 0xFF00000Au + (u32)(3 * k / 3000)) << x;
  }
  EXPECT_EQ(wide.at(2500, 0), kBack) << "past the destination width, inside the pitch";

  Image m(16, 12);
  const u32 one = 0xFF0000FFu;
  // The seven calls up to the count must all leave the image alone: output wholly to the left or
  // right, a zero width, a negative height, a null source, a zero pitch and a zero source width.
  overlay_blit_scaled(m.px.data(), 64, 16, 12, &one, 1, 1, INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  overlay_blit_scaled(m.px.data(), 64, 16, 12, &one, 1, 1, INT_MAX, 0, INT_MAX, INT_MAX);
  overlay_blit_scaled(m.px.data(), 64, 16, 12, &one, 1, 1, 0, 0, 0, 5);
  overlay_blit_scaled(m.px.data(), 64, 16, 12, &one, 1, 1, 0, 0, 5, INT_MIN);
  overlay_blit_scaled(m.px.data(), 64, 16, 12, nullptr, 1, 1, 0, 0, 5, 5);
  overlay_blit_scaled(m.px.data(), 0, 16, 12, &one, 1, 1, 0, 0, 5, 5);
  overlay_blit_scaled(m.px.data(), 64, 16, 12, &one, 0, 1, 0, 0, 5, 5);
  EXPECT_EQ(m.count(one), 0);
  overlay_blit_scaled(m.px.data(), 64, 16, 12, &one, 1, 1, -5, -5, INT_MAX, INT_MAX);
  EXPECT_EQ(m.count(one), 16 * 12) << "an INT_MAX output covers the image in one pass";
}

// The aspect fit of a 512 x 448 image: centred, unscaled, in a wider or a taller frame;
// and a stretch copy that keeps alpha.
TEST(Overlay, FitCentresAndScaleCopyStretches) {
  struct FitCase {
    int dw, dh, x, y, w, h;
  };
  // The third frame also shrinks the image: a height of 112 is a quarter of 448, so the width is
  // 512 / 4 = 128 and the left margin is (256 - 128) / 2 = 64.
  const FitCase fits[] = {{1024, 448, 256, 0, 512, 448}, {512, 896, 0, 224, 512, 448}, {256, 112, 64, 0, 128, 112}};
  std::vector<u32> src((size_t)512 * 448, 0xFF00FF00u);
  for (const FitCase &f : fits) {
    SCOPED_TRACE(std::to_string(f.dw) + "x" + std::to_string(f.dh));
    // Filled with 0 so that any non-zero pixel must have come from the blit.
    Image d(f.dw, f.dh, 0);
    overlay_blit_fit(d.px.data(), f.dw * 4, f.dw, f.dh, src.data(), 512, 448);
    // The box starts inside out, so the first drawn pixel sets all four sides.
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
    for (int y = 0; y < f.dh; y++)
      for (int x = 0; x < f.dw; x++)
        if (d.at(x, y)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    EXPECT_EQ(x0, f.x);
    EXPECT_EQ(y0, f.y);
    EXPECT_EQ(x1 - x0 + 1, f.w);
    EXPECT_EQ(y1 - y0 + 1, f.h);
    // The bounding box alone would accept gaps; the count shows that every pixel inside it was
    // drawn.
    EXPECT_EQ(d.count(0xFF00FF00u), f.w * f.h);
  }
  Image none(4, 4, 0);
  // An empty source and then an empty destination width must leave all 16 pixels at 0.
  overlay_blit_fit(none.px.data(), 16, 4, 4, src.data(), 0, 448);
  overlay_blit_fit(none.px.data(), 16, 0, 4, src.data(), 512, 448);
  EXPECT_EQ(none.count(0), 16);

  // Rows are three pixels long but only two belong to the picture; the third is a marker that must
  // not turn up in the output. The alphas are below 0xFF, so blending instead of copying would
  // change the stored values.
  const u32 quad[6] = {0x10000001u, 0x20000002u, 0xDEADBEEFu, 0x30000003u, 0x40000004u, 0xDEADBEEFu};
  Image d(5, 4); /* pitch 5 pixels, 4 stretched over */
  // Doubling 2 x 2 to 4 x 4 gives each source pixel a 2 x 2 block. Both pitches are in bytes,
  // hence the factor 4.
  overlay_scale_copy(d.px.data(), 5 * 4, 4, 4, quad, 3 * 4, 2, 2);
  EXPECT_EQ(d.at(0, 0), 0x10000001u);
  EXPECT_EQ(d.at(1, 1), 0x10000001u);
  EXPECT_EQ(d.at(2, 0), 0x20000002u);
  EXPECT_EQ(d.at(3, 3), 0x40000004u);
  EXPECT_EQ(d.at(0, 2), 0x30000003u);
  EXPECT_EQ(d.at(4, 0), kBack) << "the pitch's spare column";
  EXPECT_EQ(d.count(0xDEADBEEFu), 0) << "the source's spare column is never read";
  // A null source or a zero source pitch is refused, and the first pixel must keep the value from
  // the copy above.
  overlay_scale_copy(d.px.data(), 20, 4, 4, nullptr, 12, 2, 2);
  overlay_scale_copy(d.px.data(), 20, 4, 4, quad, 0, 2, 2);
  EXPECT_EQ(d.at(0, 0), 0x10000001u);
}

} // namespace
