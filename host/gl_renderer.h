// The OpenGL presentation back-end: an OpenGL 3.3 core context on the game window, the
// picture composed in main memory and uploaded to one texture per present, drawn
// letterboxed with a textured quad or through a shader preset (host/glsl_preset.h), and
// the screenshots, read back from the window so that they show what the player sees.
// A screenshot goes to "screenshots/screenshot_YYYYMMDD_HHMMSS.bmp" (then "_2", "_3" ...
// within one second) and flashes the window white. Main thread only.
#pragma once
#include "host/glsl_preset.h"
#include "host/title.h"
#include "platform/sdl_layer.h"
#include "platform/types.h"

struct RendererOps;

typedef void (*GlViewportHook)(i32 render_w, i32 render_h, i32 output_w, i32 output_h, TitleRect *rect);
typedef f64 (*GlClock)(void);

enum { GL_RENDERER_PATH_SIZE = 1024, GL_SCREENSHOT_MAX_SUFFIX = 999 };

// The back-end's state (owner: host/gl_renderer.cpp).
struct GlRenderer {
  SdlLayerWindow *window;
  SdlLayerGlContext *context; /* made by init, never destroyed */
  u32 *pixels;                /* the picture buffer; null until an allocation succeeds */
  i64 capacity;               /* pixels the buffer holds */
  int width, height;          /* of the last begin_draw */
  GlPicture picture;          /* the picture texture and what was uploaded to it */
  u32 quad_vertex_array, quad_vertex_buffer;
  u32 quad_program, color_program;
  i32 color_location; /* "color" of the colour program */
  int vsync_mode = 1;
  bool vsync_set; /* the host handed over a mode */
  GlViewportHook viewport;
  GlslPreset *preset;
  char preset_path[GL_RENDERER_PATH_SIZE]; /* the Shader text the preset was loaded from */
  bool preset_tried;
  bool screenshot_pending;
  f64 flash_start = -1.0;  /* seconds; -1 when no flash shows */
  f64 last_request = -1.0; /* the last accepted screenshot request; -1 before the first */
  SdlLayerRect viewport_rect; /* where the last picture landed (y from the bottom) */
};
extern GlRenderer g_gl_renderer;

// Asks SDL for an OpenGL 3.3 core context and fills ops with the OpenGL back-end. Called
// before the window is created.
void gl_renderer_install(RendererOps *ops);
// The vsync mode the back-end applies (0 off, 1 on, -1 adaptive), marked as set.
void gl_set_vsync_mode(int mode);
int gl_vsync_mode(void);
void gl_set_viewport_hook(GlViewportHook hook);
void gl_renderer_request_screenshot(void);
// Loads the preset named by the Shader setting when that text changed; an empty text
// removes the preset.
void gl_renderer_reload_shader(void);
// The largest output the window can have, in pixels, that a preset's targets are sized
// for: the largest display (or the window, when larger), at least 1920 x 1080, at most
// the GL's largest viewport.
void gl_largest_output(int *w, int *h);
// The letterbox of a sw x sh picture in an ow x oh output (pixel aspect by DisplayAspect
// 0..3, integer scale when asked); y counts from the bottom, as GL viewports do.
void gl_letterbox_rect(int sw, int sh, int ow, int oh, int aspect, bool ignore, bool integer, SdlLayerRect *rect);
// Saves the window's w x h pixels as a screenshot; 1 when a file was written.
int gl_renderer_save_screenshot(int w, int h);
// The clock of the screenshot requests and the flash (null: host_now_seconds).
void gl_renderer_set_clock(GlClock clock);

// The table's operations.
bool gl_renderer_init(SdlLayerWindow *window);
void gl_renderer_output_size(int *w, int *h);
void gl_renderer_begin_draw(int w, int h, u32 **pixels, int *pitch);
void gl_renderer_end_draw(void);
void gl_renderer_apply_vsync(int mode);
void gl_renderer_present_dimmed(void);
