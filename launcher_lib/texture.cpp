// Image textures: the header check, the decode from the measured stream, the colour key
// and the upload.
#include "launcher_lib/texture.h"

#include <GL/gl.h>
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>

#include "platform/image_head.h"
#include "platform/outside_file.h"

u64 g_tolv_texture_decodes; /* owner: this file */

// Whether an image of this size may become a texture: both sides positive, the pixel
// count (in 64 bits) within the limit, no side above the context's maximum.
static bool size_allowed(i64 width, i64 height) {
  if (width <= 0 || height <= 0 || width * height > TOLV_TEXTURE_MAX_PIXELS) return false;
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  return width <= (i64)max_size && height <= (i64)max_size;
}

TolvTexture tolv_texture_upload_rgba(const u8 *rgba, i32 width, i32 height) {
  TolvTexture tex = {0, 0, 0};
  if (!rgba || !size_allowed(width, height)) return tex;
  GLuint name = 0;
  glGenTextures(1, &name);
  if (name == 0) return tex;
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glBindTexture(GL_TEXTURE_2D, 0);
  tex.texture = name;
  tex.width = width;
  tex.height = height;
  return tex;
}

// Every pixel within the tolerance of the first pixel's colour becomes transparent.
static void colour_key(u8 *px, size_t pixels, int tolerance) {
  const int kr = px[0], kg = px[1], kb = px[2];
  for (size_t i = 0; i < pixels; i++) {
    u8 *p = px + i * 4;
    if (abs(p[0] - kr) <= tolerance && abs(p[1] - kg) <= tolerance && abs(p[2] - kb) <= tolerance) p[3] = 0;
  }
}

TolvTexture tolv_texture_load_keyed(const char *path, int tolerance) {
  TolvTexture tex = {0, 0, 0};
  // Only a regular file is opened, and never in a way that waits (a FIFO, a device).
  FILE *f = path ? platform_open_regular(path, nullptr) : nullptr;
  if (!f) {
    // stb_image keeps its reason to itself: an open of the empty name sets "can't fopen"
    // without touching the file system.
    int w = 0, h = 0, c = 0;
    (void)stbi_info("", &w, &h, &c);
    return tex;
  }
  int w = 0, h = 0, channels = 0;
  // The header alone: the file position is put back, so the decode below reads the same
  // stream from the same place and cannot see another file swapped in under the name.
  // A JPEG whose Huffman table the decoder would write past is refused before it reads it.
  if (!image_jpeg_tables_fit(f) || !stbi_info_from_file(f, &w, &h, &channels) || !size_allowed(w, h)) {
    fclose(f);
    return tex;
  }
  g_tolv_texture_decodes++;
  int dw = 0, dh = 0;
  u8 *px = stbi_load_from_file(f, &dw, &dh, &channels, 4);
  fclose(f);
  if (!px) return tex;
  // The decoded image must be the one measured.
  if (dw == w && dh == h) {
    if (tolerance >= 0) colour_key(px, (size_t)w * (size_t)h, tolerance);
    tex = tolv_texture_upload_rgba(px, w, h);
  }
  stbi_image_free(px);
  return tex;
}

TolvTexture tolv_texture_load(const char *path) { return tolv_texture_load_keyed(path, -1); }

void tolv_texture_free(TolvTexture *tex) {
  if (!tex || tex->texture == 0) return;
  GLuint name = tex->texture;
  glDeleteTextures(1, &name);
  tex->texture = 0;
}
