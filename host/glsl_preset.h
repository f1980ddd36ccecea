// Shader presets: a ".glslp" file that chains 1 to 20 GLSL passes (per-pass keys with a
// 0-based index, lookup textures, tunable parameters), or a single ".glsl" file that
// stands for a one-pass preset. Each pass renders into a texture of its own that the
// next one reads; the last pass draws into the window's letterbox. The sources follow
// the usual conventions: one text compiled twice with VERTEX or FRAGMENT defined,
// "#pragma parameter" lines declaring the parameters, "#include" pulling in files, and
// the uniforms and attributes MVPMatrix, VertexCoord, TexCoord, Texture, InputSize,
// TextureSize, OutputSize, FrameCount, FrameDirection, Orig*, Prev*, PassN* and
// PassPrevN*. Main thread only, with the OpenGL context current.
#pragma once
#include <cstdio>

#include "platform/types.h"

enum {
  GLSL_MAX_PASSES = 20,
  GLSL_MAX_TEXTURES = 10,
  GLSL_PREV_RING = 8,     /* previous-picture ring slots */
  GLSL_MAX_PREV = 7,      /* Prev, Prev1 .. Prev6 */
  GLSL_MAX_INCLUDE_DEPTH = 16,
  GLSL_MAX_FILE_BYTES = 16 << 20, /* a larger preset, source, include or whole pass source is refused */
  GLSL_MAX_SOURCE_FILES = 256,    /* files read for one pass's source, includes counted */
  GLSL_MAX_IMAGE_PIXELS = 16777216,
  // Parameters of one preset, its shaders' pragmas counted: four times the uniform
  // components OpenGL 3.3 promises a fragment shader (1,024), so more than any shader can
  // use; a preset that names more is refused.
  GLSL_MAX_PARAMETERS = 4096,
  GLSL_PARAM_SLOTS = 2 * GLSL_MAX_PARAMETERS, /* the name table: a power of two, at most half full */
  // The passes' targets are sized, when the preset loads, for the largest output the
  // window can have and the largest picture the back-end hands in (the overlay's,
  // twice the largest present); a preset whose targets could pass the GL's largest side
  // or these budgets is refused. A pass's target takes at most GLSL_PASS_BUDGET bytes for
  // each pixel of the largest output (a float target of about 2.8 times its width and
  // height), all of them together at most GLSL_TOTAL_BUDGET.
  GLSL_PASS_BUDGET = 128,
  GLSL_TOTAL_BUDGET = 256,
  GLSL_LARGEST_OUTPUT_MIN_W = 1920, /* the largest output is taken as at least this */
  GLSL_LARGEST_OUTPUT_MIN_H = 1080,
  GLSL_LARGEST_PICTURE_W = 2048,
  GLSL_LARGEST_PICTURE_H = 480,
};

// A picture in a texture: the name and the size of what it holds (0 x 0 when nothing).
struct GlPicture {
  u32 texture;
  u16 width, height;
};

enum { GLSL_SCALE_UNSET = 0, GLSL_SCALE_SOURCE = 1, GLSL_SCALE_VIEWPORT = 2, GLSL_SCALE_ABSOLUTE = 3 };

// The locations of one texture set: prefix + "Texture", "InputSize", "TextureSize" and
// the attribute prefix + "TexCoord"; -1 where the program has none.
struct GlslTextureSet {
  i32 texture, input_size, texture_size, tex_coord;
};

struct GlslPass {
  char *shader_path; /* as written in the preset (null until given); owned */
  u8 scale_type_x, scale_type_y; /* GLSL_SCALE_* */
  u8 float_framebuffer, srgb_framebuffer, mipmap_input;
  float scale_x, scale_y; /* 1.0 by default */
  u32 wrap_mode;        /* a GL wrap enum; clamp to border by default */
  u32 frame_count_mod;  /* 0 = none */
  u32 filter;           /* 0 unset, GL_NEAREST or GL_LINEAR */
  u32 program, framebuffer, texture;
  u16 width, height; /* the output size, computed each frame */
  u16 max_width, max_height; /* the largest target, worked out at load (intermediate passes) */
  // Locations, looked up once after linking.
  GlslTextureSet source, orig, prev[GLSL_MAX_PREV], pass[GLSL_MAX_PASSES], pass_prev[GLSL_MAX_PASSES];
  i32 output_size, frame_count, frame_direction, lut_tex_coord, vertex_coord, mvp;
  bool frame_count_float, frame_direction_float; /* declared float rather than int */
  i32 lut[GLSL_MAX_TEXTURES];
};

struct GlslParameter {
  char *name; /* owned */
  bool given; /* the preset file set the value */
  float value, minimum, maximum;
  i32 location[GLSL_MAX_PASSES]; /* per pass (index = pass record - 1) */
};

struct GlslTexture {
  char *name, *path; /* owned; path null when the preset names no file */
  u32 filter;        /* GL_NEAREST or GL_LINEAR */
  u32 wrap_mode;
  bool mipmap;
  u32 texture;
};

struct GlslPreset {
  int pass_count;                     /* 1..20 */
  GlslPass pass[GLSL_MAX_PASSES + 1]; /* record 0: the picture handed in; 1..n the passes */
  GlslParameter *param;               /* in order of first appearance; owned */
  int param_count, param_capacity;
  u16 param_slot[GLSL_PARAM_SLOTS];   /* the parameters by a hash of their names: index + 1, 0 empty */
  GlslTexture texture[GLSL_MAX_TEXTURES];
  int texture_count;
  u32 vertex_buffer, vertex_array;
  u32 frame_count;   /* one per rendered picture */
  int prev_count;    /* previous pictures the shaders read, 0..7 */
  GlPicture prev[GLSL_PREV_RING];
  int max_texture_size, max_texture_units; /* max_texture_size: the GL's largest target side */
  int largest_output_w, largest_output_h;  /* what the targets were sized for */
  u64 pass_budget, total_budget;           /* bytes */
  u64 target_bytes;                        /* all targets at their largest */
  bool size_clamp_reported; /* the one message about an impossible output size */
};

// The largest output, in pixels, that the window can have (the OpenGL back-end sets it
// before each load from the displays and the window); taken as at least
// GLSL_LARGEST_OUTPUT_MIN_W x GLSL_LARGEST_OUTPUT_MIN_H.
void glsl_preset_set_largest_output(int w, int h);

// Loads a preset or a single ".glsl" file; null after any failure, with the reason on
// standard error. Paths under "assets/shaders/" are looked for below the executable's
// folder first.
GlslPreset *glsl_preset_load(const char *path);
// Deletes every GL object of the preset and frees it; null is ignored.
void glsl_preset_free(GlslPreset *preset);
// What a lookup image's header says.
struct GlslImageHeader {
  int width, height, channels;
};
enum GlslImageVerdict { GLSL_IMAGE_USABLE, GLSL_IMAGE_UNREADABLE, GLSL_IMAGE_TOO_LARGE };
// Checks a lookup image by its header before anything is decoded, reading the open file
// (null: unreadable) from its position, which is kept: unreadable when it is no PNG, JPEG
// or TGA, a JPEG with a Huffman table of more than 256 codes, or the decoder finds no
// image there or one without pixels; too large past GLSL_MAX_IMAGE_PIXELS pixels or
// max_side a side. *header gets what the header says (0 x 0 when it is unreadable).
GlslImageVerdict glsl_preset_check_image(FILE *f, int max_side, GlslImageHeader *header);

// Renders the picture through every pass into the viewport (x, y, w, h) of the
// framebuffer bound for drawing. When the shaders read previous pictures, *picture names
// a recycled texture afterwards (its size is what that texture holds).
void glsl_preset_render(GlslPreset *preset, GlPicture *picture, int x, int y, int w, int h);
