// Frame blending: with FrameBlend on, every presented picture is the floor of the
// byte-wise mean of the current and the previous emulated frame, which smooths the
// flicker games use for transparency. A blender keeps the last frame pushed and the one
// before it, so that a frame presented again shows the same blended picture. Main
// thread only.
#pragma once
#include "platform/types.h"

struct FrameBlender {
  u32 *previous; /* the last frame pushed, width x height packed */
  u32 *before;   /* the frame pushed before it (what a re-presented frame is blended with) */
  i64 capacity;  /* pixels each buffer holds */
  i32 width, height;
  u8 has_prev;   /* previous holds a frame of this size */
  u8 has_before; /* before does too */
};

extern FrameBlender *g_frame_blender; /* owner: host/frameblend.cpp; null until first enabled */

FrameBlender *frameblend_create(void); /* zeroed; null when out of memory */
void frameblend_destroy(FrameBlender *b);
void frameblend_reset(FrameBlender *b); /* the next frame shows unblended; null is ignored */
// Blends a new frame into pixels in place and keeps it; 1 when blending happened, 0 when
// the frame was only stored or the call was refused (null, size below 1, pitch below
// width x 4, no memory for a larger frame).
int frameblend_push(FrameBlender *b, u32 *pixels, int width, int height, int pitch);
// Blends the same previous frame into pixels again (a present with no new frame) without
// storing anything; 1 when blending happened.
int frameblend_reapply(FrameBlender *b, u32 *pixels, int width, int height, int pitch);
// Brings the one blender in line with the FrameBlend setting.
void host_frame_blend_apply(void);
// The one blender: reset (with g_blend_frame back to 0), and freed at exit.
void frameblend_reset(void);
void frameblend_free(void);

// The average's two paths: per pixel, and several pixels at a time (SSE2, else 64-bit
// words), which gives the same bytes. The wide path is the default; tests and the
// benchmark compare the two.
enum { FRAMEBLEND_PATH_SCALAR = 0, FRAMEBLEND_PATH_WIDE = 1 };
void frameblend_set_path(int path);
