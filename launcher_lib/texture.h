// Image textures: launcher artwork (covers, brand images, pad pictures) decoded by
// stb_image and made into OpenGL textures with the OpenGL 1.1 entry points of the
// system's OpenGL library. Images are outside input: only a regular file is opened, its
// header is measured before anything is decoded (at most 16,777,216 pixels, so at most
// 64 MiB of pixels, and no side above GL_MAX_TEXTURE_SIZE), and the pixels are decoded
// from the very stream that was measured. Call on the thread whose OpenGL context is
// current (the launcher's window thread). Nothing here prints.
#pragma once
#include "platform/types.h"

struct TolvTexture {
  u32 texture; /* OpenGL texture name; 0: no texture */
  i32 width;   /* pixels; 0 with no texture */
  i32 height;
};

enum : i64 {
  TOLV_TEXTURE_MAX_PIXELS = 0x1000000, /* width × height of one image, at most */
};

// The same as tolv_texture_load_keyed with tolerance -1 (no colour key).
TolvTexture tolv_texture_load(const char *path);
// Loads a PNG, JPEG, TGA, BMP (anything stb_image reads) from a UTF-8 path as an RGBA
// texture with linear filtering, clamped to the edge, no mipmaps; the binding of
// GL_TEXTURE_2D is 0 afterwards. A tolerance of 0 or more keys out (alpha 0) every pixel
// whose red, green and blue each lie within the tolerance of the top-left pixel's.
// {0, 0, 0} on any failure, with no texture left behind; a file that cannot be opened
// leaves stb_image's failure reason "can't fopen".
TolvTexture tolv_texture_load_keyed(const char *path, int tolerance);
// Uploads RGBA pixels (4 bytes a pixel, rows top down, no padding) that another decoder
// produced, under the same limits as the loader: a side not positive or above
// GL_MAX_TEXTURE_SIZE, or more than TOLV_TEXTURE_MAX_PIXELS pixels, gives {0, 0, 0}. Any
// fallback decoder of launcher artwork uploads through this.
TolvTexture tolv_texture_upload_rgba(const u8 *rgba, i32 width, i32 height);
// Deletes the texture when it has a name and sets the name to 0 (width and height stay);
// a null pointer or a freed record is ignored, so a second free deletes nothing.
void tolv_texture_free(TolvTexture *tex);

// How many images the loader has handed to stb_image's decoder since the process began
// (an image refused on its header is not counted). Owner: launcher_lib/texture.cpp.
extern u64 g_tolv_texture_decodes;
