// Image textures: launcher artwork as OpenGL textures. The record is what the pages hold
// and draw; loading and freeing come with the texture loader.
#pragma once
#include "platform/types.h"

struct TolvTexture {
  u32 texture; /* OpenGL texture name; 0: no texture */
  i32 width;   /* pixels; 0 with no texture */
  i32 height;
};
