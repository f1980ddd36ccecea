// Frame blending: the blender's buffers and the byte-wise floor mean, per pixel or
// several pixels at a time.
//
// [SECTION] the average
// [SECTION] the blender
// [SECTION] the one blender of the host
#include "host/frameblend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/settings/settings.h"
#include "host/host_log.h"
#include "host/present.h"

FrameBlender *g_frame_blender; /* owner: this file */
static int s_path = FRAMEBLEND_PATH_WIDE;

void frameblend_set_path(int path) { s_path = path == FRAMEBLEND_PATH_SCALAR ? path : FRAMEBLEND_PATH_WIDE; }

// [SECTION] the average
// The floor of the mean of each byte: the common bits plus half the differing ones.
static inline u32 average(u32 a, u32 b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu); }

// One row: pixels becomes the mean with the stored row; with Keep the new row (as it
// came) is also kept in store, for a frame that enters the blender.
template <bool Keep> static void blend_row_scalar(u32 *pixels, const u32 *stored, u32 *store, int n) {
  for (int x = 0; x < n; x++) {
    const u32 p = pixels[x];
    pixels[x] = average(stored[x], p);
    if (Keep) store[x] = p;
  }
}

#if defined(__SSE2__)
static inline __m128i average4(__m128i a, __m128i b) {
  const __m128i low7 = _mm_set1_epi32(0x7F7F7F7F);
  return _mm_add_epi32(_mm_and_si128(a, b), _mm_and_si128(_mm_srli_epi32(_mm_xor_si128(a, b), 1), low7));
}

// Four pixels at x.
template <bool Keep> static inline void blend4(u32 *pixels, const u32 *stored, u32 *store, int x) {
  const __m128i p = _mm_loadu_si128((const __m128i *)(pixels + x));
  const __m128i s = _mm_loadu_si128((const __m128i *)(stored + x));
  if (Keep) _mm_storeu_si128((__m128i *)(store + x), p);
  _mm_storeu_si128((__m128i *)(pixels + x), average4(s, p));
}

// Eight pixels a step, then four, then the rest one by one.
template <bool Keep> static void blend_row_wide(u32 *pixels, const u32 *stored, u32 *store, int n) {
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    blend4<Keep>(pixels, stored, store, x);
    blend4<Keep>(pixels, stored, store, x + 4);
  }
  for (; x + 4 <= n; x += 4) blend4<Keep>(pixels, stored, store, x);
  blend_row_scalar<Keep>(pixels + x, stored + x, store + x, n - x);
}
#else
// Two pixels a 64-bit word.
static inline u64 average2(u64 a, u64 b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7F7F7F7F7Full); }

template <bool Keep> static void blend_row_wide(u32 *pixels, const u32 *stored, u32 *store, int n) {
  int x = 0;
  for (; x + 2 <= n; x += 2) {
    u64 p, q;
    memcpy(&p, pixels + x, 8);
    memcpy(&q, stored + x, 8);
    if (Keep) memcpy(store + x, &p, 8);
    const u64 m = average2(q, p);
    memcpy(pixels + x, &m, 8);
  }
  blend_row_scalar<Keep>(pixels + x, stored + x, store + x, n - x);
}
#endif

// [SECTION] the blender
FrameBlender *frameblend_create(void) { return (FrameBlender *)calloc(1, sizeof(FrameBlender)); }

void frameblend_destroy(FrameBlender *b) {
  if (!b) return;
  free(b->previous);
  free(b->before);
  free(b);
}

void frameblend_reset(FrameBlender *b) {
  if (!b) return;
  b->has_prev = 0;
  b->has_before = 0;
}

static bool refused(const FrameBlender *b, const u32 *pixels, int w, int h, int pitch) {
  return !b || !pixels || w < 1 || h < 1 || pitch < 0 || (i64)pitch < (i64)w * 4;
}

// Takes the new size: both buffers grown when too small (a failed growth keeps the old
// state) and nothing stored yet. False when refused.
static bool resize(FrameBlender *b, int w, int h) {
  const i64 need = (i64)w * h;
  if (need > b->capacity || !b->previous || !b->before) {
    u32 *p = (u32 *)realloc(b->previous, (size_t)need * 4);
    if (!p) return false;
    b->previous = p;
    u32 *q = (u32 *)realloc(b->before, (size_t)need * 4);
    if (!q) return false;
    b->before = q;
    b->capacity = need;
  }
  b->width = w;
  b->height = h;
  b->has_prev = 0;
  b->has_before = 0;
  return true;
}

// Whether the picture's rows touch either buffer, where the wide path's order of reads
// and writes would differ from the per-pixel rule.
static bool overlaps(const FrameBlender *b, const u32 *pixels, int h, int pitch) {
  const u8 *lo = (const u8 *)pixels, *hi = lo + (size_t)(h - 1) * (size_t)pitch + (size_t)b->width * 4;
  const size_t bytes = (size_t)b->width * (size_t)b->height * 4;
  const u8 *p = (const u8 *)b->previous, *q = (const u8 *)b->before;
  return (lo < p + bytes && p < hi) || (lo < q + bytes && q < hi);
}

static bool size_differs(const FrameBlender *b, int w, int h) {
  return !b->previous || !b->before || b->width != w || b->height != h;
}

int frameblend_push(FrameBlender *b, u32 *pixels, int w, int h, int pitch) {
  if (refused(b, pixels, w, h, pitch)) return 0;
  if (size_differs(b, w, h) && !resize(b, w, h)) return 0;
  const bool wide = s_path == FRAMEBLEND_PATH_WIDE && !overlaps(b, pixels, h, pitch);
  const int blended = b->has_prev;
  // A new frame lands in the buffer of the frame before the previous one, which is no
  // longer needed; the two then trade places.
  u32 *store = blended ? b->before : b->previous;
  const u32 *stored = blended ? b->previous : nullptr;
  for (int y = 0; y < h; y++) {
    u32 *row = (u32 *)((u8 *)pixels + (size_t)y * (size_t)pitch);
    const size_t at = (size_t)y * (size_t)w;
    if (!stored) memmove(store + at, row, (size_t)w * 4); /* the first frame is only kept */
    else if (wide) blend_row_wide<true>(row, stored + at, store + at, w);
    else blend_row_scalar<true>(row, stored + at, store + at, w);
  }
  if (blended) {
    b->before = b->previous;
    b->previous = store;
  }
  b->has_before = (u8)blended;
  b->has_prev = 1;
  return blended;
}

int frameblend_reapply(FrameBlender *b, u32 *pixels, int w, int h, int pitch) {
  if (refused(b, pixels, w, h, pitch)) return 0;
  if (size_differs(b, w, h)) {
    resize(b, w, h);
    return 0;
  }
  // The frame shown again was pushed last: it is blended with the one before it, as on
  // its first showing.
  if (!b->has_before) return 0;
  const bool wide = s_path == FRAMEBLEND_PATH_WIDE && !overlaps(b, pixels, h, pitch);
  for (int y = 0; y < h; y++) {
    u32 *row = (u32 *)((u8 *)pixels + (size_t)y * (size_t)pitch);
    const u32 *stored = b->before + (size_t)y * (size_t)w;
    if (wide) blend_row_wide<false>(row, stored, nullptr, w);
    else blend_row_scalar<false>(row, stored, nullptr, w);
  }
  return 1;
}

// [SECTION] the one blender of the host
void host_frame_blend_apply(void) {
  HostSettings *s = &g_host_settings;
  if (s->frame_blend) {
    if (!g_frame_blender) g_frame_blender = frameblend_create();
    if (g_frame_blender) {
      frameblend_reset(g_frame_blender);
      g_blend_frame = 0;
      host_log("frame blending on ([Graphics] FrameBlend)");
    } else {
      fprintf(stderr, "[video] frame blending unavailable (out of memory)\n");
      s->frame_blend = 0;
    }
    return;
  }
  frameblend_reset(g_frame_blender);
  g_blend_frame = 0;
}

void frameblend_reset(void) {
  frameblend_reset(g_frame_blender);
  g_blend_frame = 0;
}

void frameblend_free(void) {
  frameblend_destroy(g_frame_blender);
  g_frame_blender = nullptr;
}
