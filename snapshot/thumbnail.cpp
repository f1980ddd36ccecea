// Frame-to-thumbnail scaling (see thumbnail.h).
#include "snapshot/thumbnail.h"

#include <cstddef>

void thumbnail_scale(ThumbnailScaler *s, u32 *dst, const u32 *pixels, int width, int height) {
  if (s->width != width) {
    for (int x = 0; x < THUMBNAIL_W; x++) s->cols[x] = (u32)((u64)width * (u64)x / THUMBNAIL_W);
    s->width = width;
  }
  const u32 *cols = s->cols;
  for (int y = 0; y < THUMBNAIL_H; y++) {
    const u32 *src = pixels + (size_t)((u64)height * (u64)y / THUMBNAIL_H) * (size_t)width;
    u32 *row = dst + y * THUMBNAIL_W;
    // Four columns a step: the loop's own count and branch spread over four pixels.
    for (int x = 0; x < THUMBNAIL_W; x += 4) {
      row[x] = src[cols[x]] | 0xFF000000u;
      row[x + 1] = src[cols[x + 1]] | 0xFF000000u;
      row[x + 2] = src[cols[x + 2]] | 0xFF000000u;
      row[x + 3] = src[cols[x + 3]] | 0xFF000000u;
    }
  }
}
