// Overlay drawing: the small raster library the save-state menu, the rewind filmstrip and
// the on-screen display share. Rectangles, filled circles, pad-button badges, text in two
// built-in 8x8 fonts and three scaling blits, all in software on caller-owned images.
//
// Pixels are u32 values 0xAARRGGBB, rows top-down. A drawing operation takes its image as
// (pixels, width, height) with a row pitch of width x 4 bytes; a blit names its
// destination's pitch in bytes (a multiple of 4 that holds a row), so it can draw straight
// into the host's frame (0x00RRGGBB, the same channel positions). Every operation clips to
// its image: whatever the coordinates, sizes, radii or scales (INT_MIN and INT_MAX
// included), nothing is written outside it and only the visible part is visited. Nothing
// here allocates, locks or blends unless it says so.
#pragma once
#include "platform/types.h"

// A software-drawn 32-bit picture handed to the host for compositing.
struct OverlayImage {
  const u32 *pixels; /* 0xAARRGGBB, alpha 0 = transparent; rows of w pixels */
  i32 w, h;
};

enum : u32 {
  OVERLAY_BADGE_INNER = 0xFF171B25u, /* the inside of a pad-button badge */
};

enum {
  OVERLAY_GLYPH_SIZE = 8,     /* both fonts: 8 x 8 cells, one byte per row, bit 0 leftmost */
  OVERLAY_BADGE_SIZE = 19,    /* a badge covers 19 x 19 pixels from its corner */
  OSD_TEXT16_MAX_CHARS = 64,  /* osd_draw_text16 draws at most this many characters */
  OSD_TEXT16_ADVANCE = 16,    /* pixels per character of osd_draw_text16 */
};

// [SECTION] shapes: no blending, the colour is stored as given.
// Columns x .. x + w - 1 of rows y .. y + h - 1.
void overlay_fill_rect(u32 *img, int width, int height, int x, int y, int w, int h, u32 colour);
// A 1-pixel outline of the rectangle above; an empty rectangle (w or h below 1) draws nothing.
void overlay_draw_rect(u32 *img, int width, int height, int x, int y, int w, int h, u32 colour);
// Every pixel (cx + dx, cy + dy) with dx^2 + dy^2 <= r^2; r 0 is the centre alone, a
// negative r nothing.
void overlay_fill_circle(u32 *img, int width, int height, int cx, int cy, int r, u32 colour);
// A pad-button badge with its corner at (x, y): a disc of radius 9 centred at
// (x + 9, y + 9) in the colour, filled to radius 8 with OVERLAY_BADGE_INNER (a 1-pixel
// ring), and the character in font A at scale 1 at (x + 5, y + 5) in the colour.
void overlay_draw_button(u32 *img, int width, int height, int x, int y, char character, u32 colour);

// [SECTION] text: no wrapping; each character advances 8 cells to the right.
// Font A at an integer scale from (x, y): "a"-"z" are drawn as "A"-"Z", every other byte
// outside 32 ("space") to 90 ("Z") as "?" (so each byte of a multi-byte character is one
// "?"). A set glyph bit is a scale x scale block. A null text or a scale below 1 draws
// nothing.
void overlay_draw_text(u32 *img, int width, int height, int x, int y, const char *text, u32 colour, int scale);
// Font B (32 to 126, no case folding; other bytes as "?") in 2 x 2 blocks, 16 pixels a
// character, at most the first OSD_TEXT16_MAX_CHARS characters. The origin is in units
// of two pixels: bit b of row r of the i-th character covers the block whose top-left
// pixel is (2x + 16i + 2b, 2y + 2r). A null or empty text draws nothing.
void osd_draw_text16(u32 *img, int width, int height, int x, int y, const char *text, u32 colour);

// [SECTION] blits: nearest neighbour, integer divisions.
// The whole source (pitch src_w x 4) scaled to out_w x out_h at (x, y): output pixel
// (k, i) reads source (src_w * k / out_w, src_h * i / out_h). A source alpha of 0 leaves
// the destination, 255 stores the source pixel, any other a blends each of red, green and
// blue as (s * a + d * (255 - a)) / 255 and stores alpha 0xFF. Nothing for a null pointer
// or a pitch, size or out size below 1.
void overlay_blit_scaled(u32 *dst, int dst_pitch, int dst_w, int dst_h, const u32 *src, int src_w, int src_h, int x,
                         int y, int out_w, int out_h);
// The largest aspect-preserving fit of the source, centred, through overlay_blit_scaled:
// 512 x 448 into 1024 x 448 lands at (256, 0) unscaled. Nothing when a size is below 1.
void overlay_blit_fit(u32 *dst, int dst_pitch, int dst_w, int dst_h, const u32 *src, int src_w, int src_h);
// The source stretched over the whole destination, pixels copied unchanged (alpha too):
// destination (x, y) = source (src_w * x / dst_w, src_h * y / dst_h). Pitches in bytes.
// Nothing for a null pointer or a size or pitch below 1.
void overlay_scale_copy(u32 *dst, int dst_pitch, int dst_w, int dst_h, const u32 *src, int src_pitch, int src_w,
                        int src_h);
