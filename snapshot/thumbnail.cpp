// Frame-to-thumbnail scaling (see thumbnail.h).
#include "snapshot/thumbnail.h"

#include <cstddef>

void thumbnail_scale(ThumbnailScaler *s, u32 *dst, const u32 *pixels, int width, int height) {
  if (s->width != width) {
    for (int x = 0; x < THUMBNAIL_W; x++) s->cols[x] = (u32)((u64)width * (u64)x / THUMBNAIL_W);
    s->width = width;
  }
  for (int y = 0; y < THUMBNAIL_H; y++) {
    const u32 *src = pixels + (size_t)((u64)height * (u64)y / THUMBNAIL_H) * (size_t)width;
    u32 *row = dst + y * THUMBNAIL_W;
    for (int x = 0; x < THUMBNAIL_W; x++) row[x] = src[s->cols[x]] | 0xFF000000u;
  }
}
