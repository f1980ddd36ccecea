// Presentation back-ends: the RendererOps table the present path draws through (and the
// PauseDimmed command its dimmed pause picture), the SDL 2D renderer back-end (a
// streaming texture letterboxed into the output), a memory back-end that draws into a
// buffer (tests and headless runs), the list of renderer choices offered to the user and
// how a choice becomes the configuration, and the vsync rule both back-ends follow. Main
// thread only.
#pragma once
#include "platform/sdl_layer.h"
#include "platform/types.h"

struct RendererOps {
  bool (*init)(SdlLayerWindow *window);
  void (*destroy)(void);
  void (*output_size)(int *w, int *h);                          /* drawable size in pixels */
  void (*begin_draw)(int w, int h, u32 **pixels, int *pitch); /* *pixels stays null without a surface */
  void (*end_draw)(void);
  void (*apply_vsync)(int mode);
  void (*present_dimmed)(void); /* the last picture again under black at alpha 159, shown at once */
};

extern RendererOps g_renderer;               /* owner: host/renderer.cpp; filled by the host main */
extern const RendererOps kSdlRendererOps;    /* the SDL 2D renderer */
extern const RendererOps kMemoryRendererOps; /* draws into g_memory_renderer */

// The SDL back-end's state.
extern SdlLayerRenderer *g_sdl_renderer;
extern SdlLayerTexture *g_sdl_texture;
extern SdlLayerRect g_sdl_src_rect; /* the locked and drawn part of the texture */
extern SdlLayerRect g_sdl_dst_rect; /* where it lands in the output */

bool sdl_renderer_init(SdlLayerWindow *window);
void sdl_renderer_destroy(void);
void sdl_renderer_output_size(int *w, int *h);
void sdl_renderer_begin_draw(int w, int h, u32 **pixels, int *pitch);
void sdl_renderer_end_draw(void);
void sdl_renderer_apply_vsync(int mode);
void sdl_renderer_present_dimmed(void);

// Where a w x h picture lands in an ow x oh output: the pixel aspect of DisplayAspect
// (0 and 4 or more: 7/6, 1 and 2: square, 3: 7/8) scaled to fit and centred, a spare strip
// narrower than one scaled source pixel filled; the whole output with IgnoreAspectRatio.
SdlLayerRect host_letterbox_rect(int w, int h, int ow, int oh);

// The memory back-end: a fixed output size and the last picture ended.
enum { MEMORY_RENDERER_MAX_W = 1024, MEMORY_RENDERER_MAX_H = 240 };
struct MemoryRenderer {
  int output_w, output_h;  /* what output_size answers (set by the user) */
  int w, h;                /* the size of the last begin_draw */
  int begin_calls, end_calls, dimmed_calls;
  bool fail_surface;       /* begin_draw hands out no surface */
  u32 pixels[MEMORY_RENDERER_MAX_W * MEMORY_RENDERER_MAX_H]; /* pitch w x 4 */
};
extern MemoryRenderer g_memory_renderer;

// Renderer choices: entry 0 "auto", 1 "opengl", then SDL's render drivers.
enum { HOST_RENDERER_MAX = 12, HOST_RENDERER_ID_SIZE = 32 };
extern char g_renderer_ids[HOST_RENDERER_MAX][HOST_RENDERER_ID_SIZE];
extern char g_renderer_labels[HOST_RENDERER_MAX][HOST_RENDERER_ID_SIZE];
extern int g_renderer_count;
extern const char *g_renderer_label_ptrs[HOST_RENDERER_MAX];
// Fills the choices once; later calls return at once.
void host_renderer_list_build(void);
// Index of the configured choice; 0 (with a message unless it is "auto") when absent.
int host_renderer_index_from_settings(void);
// Makes a choice the configuration (Renderer, OutputMethod, the SDL_RENDER_DRIVER hint).
void host_apply_renderer_request(int index);
// 0 off, 1 on, -1 adaptive.
int host_vsync_mode(void);
// The Screenshot command: a screenshot of the next presented picture with the OpenGL
// back-end (host/gl_renderer.h), the requirement printed with another; a request within
// 0.5 s of the last accepted one is ignored.
void host_request_screenshot(void);
