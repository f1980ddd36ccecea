// The 128 x 112 pictures of the rewind ring and the save-state menu: a frame scaled by
// nearest sampling (destination (x, y) takes source column width x x / 128 and row
// height x y / 112, integer division) with alpha forced to 0xFF. The source columns are
// worked out once per source width, so a frame costs one load and one store a pixel.
#pragma once
#include "platform/types.h"

enum {
  THUMBNAIL_W = 128,
  THUMBNAIL_H = 112,
  THUMBNAIL_PIXELS = THUMBNAIL_W * THUMBNAIL_H,
};

// The column table of one user (each keeps its own, so two widths never thrash one table).
struct ThumbnailScaler {
  i32 width;                /* the source width cols holds, 0 = none yet */
  u32 cols[THUMBNAIL_W];    /* source column of each destination column */
};

// Scales the frame (rows of width pixels) into dst (THUMBNAIL_PIXELS). The caller checks
// that pixels is not null and that width and height are positive.
void thumbnail_scale(ThumbnailScaler *s, u32 *dst, const u32 *pixels, int width, int height);
