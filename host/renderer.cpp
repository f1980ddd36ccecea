// Presentation back-ends: the SDL 2D renderer with its streaming texture and letterbox,
// the memory back-end, the renderer choices and the vsync rule.
//
// [SECTION] choices and vsync
// [SECTION] letterbox
// [SECTION] SDL back-end
// [SECTION] memory back-end
#include "host/renderer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/settings/settings.h"
#include "host/host_log.h"
#include "host/paths.h"
#include "host/present.h"
#include "host/text.h"
#include "host/title.h"

// Shows finished pictures through a RendererOps table, either with SDL's 2D renderer or into a
// plain buffer. For each picture, begin_draw hands out a pixel pointer and pitch, the caller
// writes, and end_draw shows the result. Between the two calls the SDL side keeps its texture,
// lock flag and both rectangles in globals, and the pause picture uses the rectangles again later.
// The list of choices is built once from SDL's drivers, and picking one only changes settings and
// a hint, which take effect when the SDL renderer is created.
RendererOps g_renderer; /* owner: this file */
SdlLayerRenderer *g_sdl_renderer;
SdlLayerTexture *g_sdl_texture;
SdlLayerRect g_sdl_src_rect;
SdlLayerRect g_sdl_dst_rect;
MemoryRenderer g_memory_renderer;
static bool g_sdl_locked; /* the texture is locked between begin and end */

// Ids, labels and label pointers are parallel arrays: one index names the same choice in all
// three.
char g_renderer_ids[HOST_RENDERER_MAX][HOST_RENDERER_ID_SIZE];
char g_renderer_labels[HOST_RENDERER_MAX][HOST_RENDERER_ID_SIZE];
int g_renderer_count;
const char *g_renderer_label_ptrs[HOST_RENDERER_MAX];

// [SECTION] choices and vsync
static void add_choice(const char *id, const char *label) {
  // Further choices are dropped silently once the arrays are full.
  if (g_renderer_count >= HOST_RENDERER_MAX) return;
  snprintf(g_renderer_ids[g_renderer_count], HOST_RENDERER_ID_SIZE, "%s", id);
  snprintf(g_renderer_labels[g_renderer_count], HOST_RENDERER_ID_SIZE, "%s", label);
  g_renderer_label_ptrs[g_renderer_count] = g_renderer_labels[g_renderer_count];
  g_renderer_count++;
}

// A driver missing from the table is shown under SDL's own name, so it can still be chosen.
static const char *driver_label(const char *name) {
  static const struct {
    const char *name, *label;
  } k_labels[] = {{"direct3d", "Direct3D 9"}, {"direct3d11", "Direct3D 11"}, {"direct3d12", "Direct3D 12"},
                  {"vulkan", "Vulkan"},       {"metal", "Metal"},             {"gpu", "SDL3_GPU"},
                  {"software", "Software"}};
  for (const auto &l : k_labels)
    if (strcmp(l.name, name) == 0) return l.label;
  return name;
}

void host_renderer_list_build(void) {
  static bool s_built;
  if (s_built) return;
  s_built = true;
  // "auto" must stay the first entry, because index 0 is the fallback for a missing or
  // out-of-range choice.
  add_choice("auto", "Auto");
  add_choice("opengl", "OpenGL");
  const int n = sdl_layer_num_render_drivers();
  for (int i = 0; i < n && g_renderer_count < HOST_RENDERER_MAX; i++) {
    const char *name = sdl_layer_render_driver_name(i);
    // "opengl" already has its entry above, and the OpenGL ES drivers are not offered.
    if (!name[0] || !strcmp(name, "opengl") || !strcmp(name, "opengles2") || !strcmp(name, "opengles")) continue;
    add_choice(name, driver_label(name));
  }
}

static int choice_index(const char *id) {
  for (int i = 0; i < g_renderer_count; i++)
    if (strcmp(g_renderer_ids[i], id) == 0) return i;
  return -1;
}

int host_renderer_index_from_settings(void) {
  host_renderer_list_build();
  const HostSettings *s = &g_host_settings;
  // "auto" (the writer's word for an empty Renderer) chooses by OutputMethod as an empty
  // value does.
  const bool automatic = !s->renderer[0] || text_equal_nocase(s->renderer, "auto");
  // A named Renderer wins over OutputMethod. With Renderer empty and OutputMethod 1, the id looked
  // up is "software", which is found only when SDL lists that driver.
  const char *id = !automatic              ? s->renderer
                   : s->output_method == 2 ? "opengl"
                   : s->output_method == 1 ? "software"
                                           : "auto";
  int i = choice_index(id);
  if (i >= 0) return i;
  if (strcmp(id, "auto") != 0) fprintf(stderr, "[video] Renderer '%s' is not available in this build; using Auto\n", id);
  return 0;
}

void host_apply_renderer_request(int index) {
  host_renderer_list_build();
  if (index < 0 || index >= g_renderer_count) index = 0;
  const char *id = g_renderer_ids[index];
  HostSettings *s = &g_host_settings;
  static_assert(sizeof s->renderer == HOST_RENDERER_ID_SIZE, "an identifier fits the setting");
  // Copies the whole slot with its NUL; the assertion above keeps the two sizes equal.
  memcpy(s->renderer, id, HOST_RENDERER_ID_SIZE);
  if (!strcmp(id, "opengl")) {
    s->output_method = 2;
  } else if (!strcmp(id, "software")) {
    s->output_method = 1;
  } else {
    s->output_method = 0;
    if (strcmp(id, "auto") != 0) {
      // Method 0 makes sdl_renderer_init pass no driver name, so SDL picks the driver by this
      // hint. It must therefore be set before the renderer is created.
      sdl_layer_set_hint("SDL_RENDER_DRIVER", id);
      host_log("renderer request: %s ([Graphics] Renderer)", id);
    }
  }
}

// The checks run in order of precedence: a title with its own refresh rate turns vsync off, then
// so does disable_frame_delay, and only then does the user's setting count. A setting other than 0
// or 2 means on.
int host_vsync_mode(void) {
  if (g_title && g_title->refresh_rate && g_title->refresh_rate(0.0) > 0) return 0;
  if (g_host_settings.disable_frame_delay) return 0;
  switch (g_host_settings.vsync) {
  case 0: return 0;
  case 2: return -1;
  default: return 1;
  }
}

// [SECTION] letterbox
SdlLayerRect host_letterbox_rect(int w, int h, int ow, int oh) {
  // The answer for degenerate sizes as well: the whole output, at least 1 x 1, which also keeps
  // the divisions below away from zero.
  SdlLayerRect d = {0, 0, ow > 1 ? ow : 1, oh > 1 ? oh : 1};
  if (g_host_settings.ignore_aspect || w <= 0 || h <= 0 || ow <= 0 || oh <= 0) return d;
  static const int k_num[4] = {7, 1, 1, 7}, k_den[4] = {6, 1, 1, 8};
  int a = g_host_settings.display_aspect;
  if (a >= 4) a = 0;
  // Example: 256 x 224 at 7/6 is 298.67 x 224. In a 1920 x 1080 output the height limits the scale
  // to 4.82, giving 1440 x 1080 with x = 240.
  const double dw = (double)k_num[a] * w / k_den[a], dh = h;
  const double scale = fmin(ow / dw, oh / dh);
  int rh = (int)(scale * dh + 0.5), rw = (int)(scale * dw + 0.5);
  const int spare_w = ow - rw, spare_h = oh - rh;
  // The limit is the output size over the picture size, rounded up. Example: 256 x 224 at 7/6 in
  // 1370 x 1024 gives rw = 1365; the spare 5 is within the limit of 6, so the width becomes 1370.
  if (spare_w > 0 && spare_w <= (ow + w - 1) / w) rw = ow;
  if (spare_h > 0 && spare_h <= (oh + h - 1) / h) rh = oh;
  d.x = (ow - rw) / 2;
  d.y = (oh - rh) / 2;
  d.w = rw;
  d.h = rh;
  return d;
}

// [SECTION] SDL back-end
static void apply_vsync_now(void) {
  if (g_host_settings.output_method == 1) return; /* the software renderer takes no vsync */
  const int mode = host_vsync_mode();
  // A driver may refuse adaptive vsync; plain vsync is then tried instead.
  if (!sdl_layer_set_render_vsync(g_sdl_renderer, mode) && mode < 0) sdl_layer_set_render_vsync(g_sdl_renderer, 1);
}

bool sdl_renderer_init(SdlLayerWindow *window) {
  if (g_host_settings.shader && g_host_settings.shader[0])
    fprintf(stderr, "Warning: Shaders are supported only with the OpenGL backend\n");
  g_sdl_renderer = sdl_layer_create_renderer(window, g_host_settings.output_method == 1 ? "software" : nullptr);
  if (!g_sdl_renderer) {
    printf("Failed to create renderer: %s\n", sdl_layer_get_error());
    return false;
  }
  apply_vsync_now();
  if (host_getenv("HOST_PROFILE") || host_getenv("FRAME_TIMING")) {
    const char *name = sdl_layer_renderer_name(g_sdl_renderer);
    // -2 marks a value that could not be read, since -1, 0 and 1 are real modes.
    int vs = -2;
    if (!sdl_layer_get_render_vsync(g_sdl_renderer, &vs)) vs = -2;
    printf("Renderer: %s (vsync=%d display_hz=%.3f simulation_hz=%.6f)\n", name ? name : "(unknown)", vs,
           host_display_refresh_hz(), host_sim_hz());
  }
  g_sdl_texture = sdl_layer_create_streaming_texture(g_sdl_renderer, g_render_width, g_render_height);
  if (!g_sdl_texture) {
    printf("Failed to create texture: %s\n", sdl_layer_get_error());
    // Leaves no half-built state: after a failure both globals are null.
    sdl_layer_destroy_renderer(g_sdl_renderer);
    g_sdl_renderer = nullptr;
    return false;
  }
  sdl_layer_set_texture_blend_none(g_sdl_texture);
  sdl_layer_set_texture_linear(g_sdl_texture, g_host_settings.linear_filtering);
  return true;
}

void sdl_renderer_destroy(void) {
  // The texture goes first, because destroying an SDL renderer also frees its textures and would
  // leave this pointer dangling.
  sdl_layer_destroy_texture(g_sdl_texture);
  g_sdl_texture = nullptr;
  sdl_layer_destroy_renderer(g_sdl_renderer);
  g_sdl_renderer = nullptr;
  g_sdl_locked = false;
}

void sdl_renderer_output_size(int *w, int *h) { sdl_layer_get_render_output_size(g_sdl_renderer, w, h); }

void sdl_renderer_begin_draw(int w, int h, u32 **pixels, int *pitch) {
  *pixels = nullptr;
  *pitch = 0;
  int tw = 0, th = 0;
  // The picture size can change between frames, so a texture of another size is replaced. The new
  // one needs its filter and blend mode set again.
  if (!sdl_layer_get_texture_size(g_sdl_texture, &tw, &th) || tw != w || th != h) {
    sdl_layer_destroy_texture(g_sdl_texture);
    g_sdl_texture = sdl_layer_create_streaming_texture(g_sdl_renderer, w, h);
    if (!g_sdl_texture) host_fatal_error("SDL texture allocation failed");
    sdl_layer_set_texture_linear(g_sdl_texture, g_host_settings.linear_filtering);
  }
  sdl_layer_set_texture_blend_none(g_sdl_texture);
  int ow = 0, oh = 0;
  sdl_layer_get_render_output_size(g_sdl_renderer, &ow, &oh);
  SdlLayerRect dst = host_letterbox_rect(w, h, ow, oh);
  // The title may move or resize the rectangle; it starts from the letterbox result.
  if (g_title && g_title->viewport) {
    TitleRect r = {dst.x, dst.y, dst.w, dst.h};
    g_title->viewport(w, h, ow, oh, &r);
    dst = SdlLayerRect{r.x, r.y, r.w, r.h};
  }
  g_sdl_src_rect = SdlLayerRect{0, 0, w, h};
  g_sdl_dst_rect = dst;
  void *p = nullptr;
  // On failure the caller gets a null pointer, but the rectangles are already set, so end_draw can
  // still run.
  if (!sdl_layer_lock_texture(g_sdl_texture, &g_sdl_src_rect, &p, pitch)) {
    printf("Failed to lock texture: %s\n", sdl_layer_get_error());
    *pitch = 0;
    return;
  }
  g_sdl_locked = true;
  *pixels = (u32 *)p;
}

void sdl_renderer_end_draw(void) {
  // Unlocking hands the written pixels to SDL, so it must come before the draw.
  if (g_sdl_locked) sdl_layer_unlock_texture(g_sdl_texture);
  g_sdl_locked = false;
  // Clears the bars around the picture, which the texture does not cover.
  sdl_layer_render_clear(g_sdl_renderer);
  sdl_layer_render_texture(g_sdl_renderer, g_sdl_texture, &g_sdl_src_rect, &g_sdl_dst_rect);
  sdl_layer_render_present(g_sdl_renderer);
}

void sdl_renderer_apply_vsync(int mode) {
  (void)mode; /* the rule decides */
  // May be called before init or after destroy; it then does nothing.
  if (!g_sdl_renderer) return;
  apply_vsync_now();
  if (g_sdl_texture) sdl_layer_set_texture_linear(g_sdl_texture, g_host_settings.linear_filtering);
}

// The pause picture: the last frame drawn again under black at alpha 159, shown at once
// (the loop presents nothing while paused). The draw colour stays black at alpha 159,
// which later clears of the render target use.
void sdl_renderer_present_dimmed(void) {
  if (!g_sdl_renderer) return;
  // An earlier pause picture left the draw colour at alpha 159, so opaque black is set again
  // before clearing.
  sdl_layer_set_render_draw_color(g_sdl_renderer, 0, 0, 0, 255);
  sdl_layer_render_clear(g_sdl_renderer);
  if (g_sdl_texture) sdl_layer_render_texture(g_sdl_renderer, g_sdl_texture, &g_sdl_src_rect, &g_sdl_dst_rect);
  sdl_layer_set_render_draw_color(g_sdl_renderer, 0, 0, 0, 159);
  sdl_layer_render_fill_blended(g_sdl_renderer);
  sdl_layer_render_present(g_sdl_renderer);
}

// The initialisers are positional and must follow the field order of RendererOps.
const RendererOps kSdlRendererOps = {sdl_renderer_init,       sdl_renderer_destroy,  sdl_renderer_output_size,
                                     sdl_renderer_begin_draw, sdl_renderer_end_draw, sdl_renderer_apply_vsync,
                                     sdl_renderer_present_dimmed};

// [SECTION] memory back-end
static bool memory_init(SdlLayerWindow *) { return true; }
static void memory_destroy(void) {}
static void memory_output_size(int *w, int *h) {
  *w = g_memory_renderer.output_w;
  *h = g_memory_renderer.output_h;
}
static void memory_begin_draw(int w, int h, u32 **pixels, int *pitch) {
  MemoryRenderer *m = &g_memory_renderer;
  m->begin_calls++;
  *pixels = nullptr;
  *pitch = 0;
  // The size check protects the fixed buffer. A refused call still counts in begin_calls but keeps
  // the last size and picture.
  if (m->fail_surface || w <= 0 || h <= 0 || w > MEMORY_RENDERER_MAX_W || h > MEMORY_RENDERER_MAX_H) return;
  m->w = w;
  m->h = h;
  *pixels = m->pixels;
  *pitch = w * 4;
}
static void memory_end_draw(void) { g_memory_renderer.end_calls++; }
static void memory_apply_vsync(int) {}
// The last picture under black at alpha 159: each channel keeps 96/255 of itself.
static void memory_present_dimmed(void) {
  MemoryRenderer *m = &g_memory_renderer;
  m->dimmed_calls++;
  for (int i = 0; i < m->w * m->h; i++) {
    const u32 p = m->pixels[i];
    // 96 is 255 - 159, and the division rounds down: 255 becomes 96 and 128 becomes 48.
    const u32 r = (p >> 16 & 0xFF) * 96 / 255, g = (p >> 8 & 0xFF) * 96 / 255, b = (p & 0xFF) * 96 / 255;
    // Written in place with the top byte cleared, so a second call without a new picture darkens
    // further: 255, 96, then 36. The SDL version draws from its unchanged texture instead.
    m->pixels[i] = r << 16 | g << 8 | b;
  }
}

const RendererOps kMemoryRendererOps = {memory_init,        memory_destroy,  memory_output_size,
                                        memory_begin_draw,  memory_end_draw, memory_apply_vsync,
                                        memory_present_dimmed};
