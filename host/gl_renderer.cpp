// The OpenGL back-end: context and swap interval, the picture texture (defined when its
// size changes, replaced otherwise), the letterboxed quad or the shader preset, the
// dimmed pause picture, screenshots read back from the window and their flash.
//
// [SECTION] state, built-in shaders, small helpers
// [SECTION] letterbox
// [SECTION] init and vsync
// [SECTION] drawing
// [SECTION] screenshots
// [SECTION] the operation table
#include "host/gl_renderer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/settings/settings.h"
#include "host/gl_functions.h"
#include "host/host_log.h"
#include "host/present.h"
#include "host/renderer.h"
#include "platform/byte_order.h"
#include "platform/outside_file.h"
#include "platform/platform.h"

// [SECTION] state, built-in shaders, small helpers
GlRenderer g_gl_renderer; /* owner: this file */
static GlClock s_clock = host_now_seconds;

static const char *const k_vertex_source =
    "#version 330 core\nlayout(location = 0) in vec3 aPos; layout(location = 1) in vec2 aTexCoord; out vec2 TexCoord; "
    "void main(void) { gl_Position = vec4(aPos, 1.0); TexCoord = vec2(aTexCoord.x, aTexCoord.y); }";
static const char *const k_texture_fragment_source =
    "#version 330 core\nout vec4 FragColor; in vec2 TexCoord; uniform sampler2D texture1; void main(void) { "
    "FragColor = texture(texture1, TexCoord); }";
static const char *const k_color_fragment_source =
    "#version 330 core\nout vec4 FragColor; uniform vec4 color; void main(void) { FragColor = color; }";

// x, y, z, u, v: texture row 0 (the picture's top row) at the top of the window.
static const float k_quad[20] = {-1, 1, 0, 0, 0, -1, -1, 0, 0, 1, 1, 1, 0, 1, 0, 1, -1, 0, 1, 1};

static const f64 k_flash_seconds = 0.15;
static const f64 k_request_gap_seconds = 0.5;

void gl_renderer_set_clock(GlClock clock) { s_clock = clock ? clock : host_now_seconds; }
void gl_set_vsync_mode(int mode) {
  g_gl_renderer.vsync_mode = mode;
  g_gl_renderer.vsync_set = true;
}
int gl_vsync_mode(void) { return g_gl_renderer.vsync_mode; }
void gl_set_viewport_hook(GlViewportHook hook) { g_gl_renderer.viewport = hook; }
void gl_renderer_request_screenshot(void) { g_gl_renderer.screenshot_pending = true; }

// [SECTION] letterbox
void gl_letterbox_rect(int sw, int sh, int ow, int oh, int aspect, bool ignore, bool integer, SdlLayerRect *rect) {
  *rect = SdlLayerRect{0, 0, ow > 1 ? ow : 1, oh > 1 ? oh : 1};
  if (ignore || sw < 1 || sh < 1 || ow < 1 || oh < 1) return;
  static const int k_num[4] = {7, 1, 1, 7}, k_den[4] = {6, 1, 1, 8};
  if (aspect < 0 || aspect > 3) aspect = 0;
  const double dw = (double)k_num[aspect] * sw / k_den[aspect], dh = sh;
  double scale = ow / dw < oh / dh ? ow / dw : oh / dh;
  if (integer && scale >= 1 && (int)scale > 0) scale = (int)scale;
  int w = (int)(scale * dw + 0.5), h = (int)(dh * scale + 0.5);
  if (!integer) {
    const int spare_w = ow - w, spare_h = oh - h;
    if (spare_w > 0 && spare_w <= (ow + sw - 1) / sw) w = ow;
    if (spare_h > 0 && spare_h <= (oh + sh - 1) / sh) h = oh;
  }
  *rect = SdlLayerRect{(ow - w) / 2, (oh - h) / 2, w, h};
}

// [SECTION] init and vsync
static void apply_swap_interval(void) {
  const GlRenderer *r = &g_gl_renderer;
  const int mode = r->vsync_set ? r->vsync_mode : g_host_settings.disable_frame_delay ? 0 : 1;
  if (!sdl_layer_gl_set_swap_interval(mode) && mode < 0) sdl_layer_gl_set_swap_interval(1);
}

// A failed compile or link prints its log (at most 512 bytes); the back-end goes on
// with what it has.
static void print_failure_log(GLint ok, PFNGLGETSHADERINFOLOGPROC get_log, GLuint object) {
  if (ok) return;
  char log[512] = "";
  get_log(object, sizeof log, nullptr, log);
  printf("%s\n", log);
}

static u32 compile_builtin(GLenum kind, const char *source) {
  const GLuint s = g_gl.CreateShader(kind);
  g_gl.ShaderSource(s, 1, &source, nullptr);
  g_gl.CompileShader(s);
  GLint ok = 0;
  g_gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
  print_failure_log(ok, g_gl.GetShaderInfoLog, s);
  return s;
}

static u32 link_builtin(u32 vertex, u32 fragment) {
  const GLuint p = g_gl.CreateProgram();
  g_gl.AttachShader(p, vertex);
  g_gl.AttachShader(p, fragment);
  g_gl.LinkProgram(p);
  GLint ok = 0;
  g_gl.GetProgramiv(p, GL_LINK_STATUS, &ok);
  print_failure_log(ok, g_gl.GetProgramInfoLog, p);
  return p;
}

static void create_quad_and_programs(GlRenderer *r) {
  g_gl.GenTextures(1, &r->picture.texture);
  r->picture.width = r->picture.height = 0;
  g_gl.BindTexture(GL_TEXTURE_2D, r->picture.texture);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  g_gl.BindTexture(GL_TEXTURE_2D, 0);
  g_gl.GenVertexArrays(1, &r->quad_vertex_array);
  g_gl.GenBuffers(1, &r->quad_vertex_buffer);
  g_gl.BindVertexArray(r->quad_vertex_array);
  g_gl.BindBuffer(GL_ARRAY_BUFFER, r->quad_vertex_buffer);
  g_gl.BufferData(GL_ARRAY_BUFFER, sizeof k_quad, k_quad, GL_STATIC_DRAW);
  g_gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, (const void *)0);
  g_gl.EnableVertexAttribArray(0);
  g_gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, (const void *)12);
  g_gl.EnableVertexAttribArray(1);
  g_gl.BindVertexArray(0);
  g_gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  const u32 vs = compile_builtin(GL_VERTEX_SHADER, k_vertex_source);
  const u32 fs_texture = compile_builtin(GL_FRAGMENT_SHADER, k_texture_fragment_source);
  const u32 fs_color = compile_builtin(GL_FRAGMENT_SHADER, k_color_fragment_source);
  r->quad_program = link_builtin(vs, fs_texture);
  r->color_program = link_builtin(vs, fs_color);
  g_gl.DeleteShader(vs);
  g_gl.DeleteShader(fs_texture);
  g_gl.DeleteShader(fs_color);
  g_gl.UseProgram(r->quad_program);
  g_gl.Uniform1i(g_gl.GetUniformLocation(r->quad_program, "texture1"), 0);
  g_gl.UseProgram(0);
  r->color_location = g_gl.GetUniformLocation(r->color_program, "color");
}

bool gl_renderer_init(SdlLayerWindow *window) {
  GlRenderer *r = &g_gl_renderer;
  // A context that cannot be had, or one older than 3.3, is refused (false, the reason in
  // sdl_layer_get_error); nothing of an earlier one changes.
  SdlLayerGlContext *context = sdl_layer_gl_create_context(window);
  if (!context) {
    printf("Failed to create OpenGL context: %s\n", sdl_layer_get_error());
    return false;
  }
  r->window = window;
  r->context = context;
  sdl_layer_gl_make_current(window, context);
  apply_swap_interval();
  GLint major = 0, minor = 0;
  if (gl_functions_load(nullptr)) {
    g_gl.GetIntegerv(GL_MAJOR_VERSION, &major);
    g_gl.GetIntegerv(GL_MINOR_VERSION, &minor);
  }
  if (major < 3 || (major == 3 && minor < 3)) {
    // Too old for the programs: refused like a context that cannot be had, so the
    // start-up goes on with the SDL renderer.
    char why[96];
    snprintf(why, sizeof why, "You need OpenGL 3.3; this context is %d.%d", (int)major, (int)minor);
    sdl_layer_gl_make_current(window, nullptr);
    sdl_layer_gl_delete_context(context);
    r->window = nullptr;
    r->context = nullptr;
    sdl_layer_set_error(why);
    return false;
  }
  create_quad_and_programs(r);
  r->preset = nullptr;
  r->preset_tried = false;
  r->preset_path[0] = 0;
  gl_renderer_reload_shader();
  return true;
}

void gl_renderer_apply_vsync(int mode) {
  (void)mode; /* the stored mode decides */
  GlRenderer *r = &g_gl_renderer;
  if (!r->context) return;
  sdl_layer_gl_make_current(r->window, r->context);
  apply_swap_interval();
  gl_renderer_reload_shader();
}

void gl_renderer_reload_shader(void) {
  GlRenderer *r = &g_gl_renderer;
  const char *text = g_host_settings.shader ? g_host_settings.shader : "";
  const size_t n = strlen(text);
  if (n >= sizeof r->preset_path) {
    // A cut path could name another file: refuse it whole.
    glsl_preset_free(r->preset);
    r->preset = nullptr;
    r->preset_path[0] = 0;
    r->preset_tried = false;
    fprintf(stderr, "[video] Shader path longer than %d characters; no shader loaded\n",
            (int)sizeof r->preset_path - 1);
    return;
  }
  if (r->preset_tried && strcmp(text, r->preset_path) == 0) return;
  glsl_preset_free(r->preset);
  r->preset = nullptr;
  memcpy(r->preset_path, text, n + 1);
  r->preset_tried = true;
  if (!n) return;
  int ow = 0, oh = 0;
  gl_largest_output(&ow, &oh);
  glsl_preset_set_largest_output(ow, oh);
  r->preset = glsl_preset_load(r->preset_path);
}

// The overlay hands in the largest pictures: twice the largest present a side.
static_assert(GLSL_LARGEST_PICTURE_W >= 2 * HOST_PRESENT_MAX_W && GLSL_LARGEST_PICTURE_H >= 2 * HOST_PRESENT_MAX_H,
              "preset targets are sized for a smaller picture than the back-end is handed");

void gl_largest_output(int *w, int *h) {
  int dw = 0, dh = 0, ww = 0, wh = 0;
  if (!sdl_layer_get_largest_display(&dw, &dh)) dw = dh = 0;
  if (g_gl_renderer.window) sdl_layer_gl_get_drawable_size(g_gl_renderer.window, &ww, &wh);
  int lw = dw > ww ? dw : ww, lh = dh > wh ? dh : wh;
  if (lw < GLSL_LARGEST_OUTPUT_MIN_W) lw = GLSL_LARGEST_OUTPUT_MIN_W;
  if (lh < GLSL_LARGEST_OUTPUT_MIN_H) lh = GLSL_LARGEST_OUTPUT_MIN_H;
  // No viewport, and so no output, is larger than the GL's own limit.
  GLint dims[2] = {0, 0};
  if (g_gl.GetIntegerv) g_gl.GetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  if (dims[0] > 0 && lw > dims[0]) lw = dims[0];
  if (dims[1] > 0 && lh > dims[1]) lh = dims[1];
  *w = lw;
  *h = lh;
}

// [SECTION] drawing
void gl_renderer_output_size(int *w, int *h) { sdl_layer_gl_get_drawable_size(g_gl_renderer.window, w, h); }

void gl_renderer_begin_draw(int w, int h, u32 **pixels, int *pitch) {
  GlRenderer *r = &g_gl_renderer;
  *pixels = nullptr;
  *pitch = 0;
  if (w < 1 || h < 1 || w > 0xFFFF || h > 0xFFFF) return;
  const i64 need = (i64)w * h;
  if (!r->pixels || r->capacity < need) {
    free(r->pixels);
    r->pixels = (u32 *)malloc((size_t)need * 4);
    // Without a buffer nothing is uploaded until an allocation succeeds.
    r->capacity = r->pixels ? need : 0;
    if (!r->pixels) {
      r->width = r->height = 0;
      return;
    }
  }
  r->width = w;
  r->height = h;
  *pixels = r->pixels;
  *pitch = w * 4;
}

static void upload_picture(GlRenderer *r) {
  if (!r->pixels || r->width < 1 || r->height < 1) return;
  g_gl.ActiveTexture(GL_TEXTURE0);
  g_gl.BindTexture(GL_TEXTURE_2D, r->picture.texture);
  if (r->picture.width == r->width && r->picture.height == r->height) {
    g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, r->width, r->height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, r->pixels);
  } else {
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, r->width, r->height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, r->pixels);
    r->picture.width = (u16)r->width;
    r->picture.height = (u16)r->height;
  }
}

// The quad in the colour program over the whole window, blended by its alpha.
static void draw_color_overlay(GlRenderer *r, int ow, int oh, float red, float green, float blue, float alpha) {
  g_gl.Viewport(0, 0, ow, oh);
  g_gl.UseProgram(r->color_program);
  g_gl.Uniform4f(r->color_location, red, green, blue, alpha);
  g_gl.Enable(GL_BLEND);
  g_gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  g_gl.BindVertexArray(r->quad_vertex_array);
  g_gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  g_gl.BindVertexArray(0);
  g_gl.Disable(GL_BLEND);
  g_gl.UseProgram(0);
}

// The window cleared to black and the picture in its letterbox, through the preset when
// one is loaded.
static void draw_picture(GlRenderer *r, int ow, int oh) {
  const int pw = r->width > 0 ? r->width : r->picture.width, ph = r->height > 0 ? r->height : r->picture.height;
  const HostSettings *s = &g_host_settings;
  SdlLayerRect rect;
  // An aspect beyond the DisplayAspect row's words (a title's own further display mode)
  // is drawn as word 0's, 4:3.
  static const int aspects = CONFIG_ROW(display_aspect)->word_count;
  gl_letterbox_rect(pw, ph, ow, oh, s->display_aspect >= aspects ? 0 : s->display_aspect, s->ignore_aspect != 0,
                    false, &rect);
  if (r->viewport) {
    TitleRect t = {rect.x, rect.y, rect.w, rect.h};
    r->viewport(pw, ph, ow, oh, &t);
    rect = SdlLayerRect{t.x, t.y, t.w, t.h};
  }
  r->viewport_rect = rect;
  g_gl.Viewport(0, 0, ow, oh);
  g_gl.ClearColor(0, 0, 0, 1);
  g_gl.Clear(GL_COLOR_BUFFER_BIT);
  if (pw < 1 || ph < 1) return; /* nothing was ever uploaded */
  if (r->preset) {
    glsl_preset_render(r->preset, &r->picture, rect.x, rect.y, rect.w, rect.h);
    return;
  }
  const GLint filter = s->linear_filtering ? GL_LINEAR : GL_NEAREST;
  g_gl.Viewport(rect.x, rect.y, rect.w, rect.h);
  g_gl.UseProgram(r->quad_program);
  g_gl.ActiveTexture(GL_TEXTURE0);
  g_gl.BindTexture(GL_TEXTURE_2D, r->picture.texture);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  // A texture that came back from a preset's ring may carry a pass's wrap mode.
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  g_gl.BindVertexArray(r->quad_vertex_array);
  g_gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  g_gl.BindVertexArray(0);
  g_gl.BindTexture(GL_TEXTURE_2D, 0);
  g_gl.UseProgram(0);
}

void gl_renderer_end_draw(void) {
  GlRenderer *r = &g_gl_renderer;
  if (!r->context) return;
  int ow = 0, oh = 0;
  sdl_layer_gl_get_drawable_size(r->window, &ow, &oh);
  upload_picture(r);
  draw_picture(r, ow, oh);
  if (r->screenshot_pending) {
    r->screenshot_pending = false;
    gl_renderer_save_screenshot(ow, oh);
  }
  if (r->flash_start >= 0) {
    const f64 d = s_clock() - r->flash_start;
    if (d >= k_flash_seconds || d < 0) r->flash_start = -1.0;
    else draw_color_overlay(r, ow, oh, 1, 1, 1, (float)((1.0 - d / k_flash_seconds) * 0.5));
  }
  sdl_layer_gl_swap_window(r->window);
}

// The pause picture: the last composed picture drawn again under black at alpha 159 and
// shown at once (the loop presents nothing while paused).
void gl_renderer_present_dimmed(void) {
  GlRenderer *r = &g_gl_renderer;
  if (!r->context) return;
  int ow = 0, oh = 0;
  sdl_layer_gl_get_drawable_size(r->window, &ow, &oh);
  upload_picture(r); /* a preset's ring may have handed out a texture with an older picture */
  draw_picture(r, ow, oh);
  draw_color_overlay(r, ow, oh, 0, 0, 0, 159.0f / 255.0f);
  sdl_layer_gl_swap_window(r->window);
}

// [SECTION] screenshots
void host_request_screenshot(void) {
  GlRenderer *r = &g_gl_renderer;
  const f64 now = s_clock();
  if (r->last_request >= 0 && now - r->last_request < k_request_gap_seconds) return;
  r->last_request = now;
  if (g_host_settings.output_method == 2 && g_renderer.end_draw == gl_renderer_end_draw)
    gl_renderer_request_screenshot();
  else
    fprintf(stderr, "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n");
}

// Opens the first free name of this second: the base with ".bmp", then "_2.bmp" ...
// Creating exclusively keeps an earlier shot and never follows a planted link.
static FILE *open_screenshot_file(char *path, size_t size) {
  const time_t t = time(nullptr);
  struct tm lt;
  if (!localtime_r(&t, &lt)) memset(&lt, 0, sizeof lt);
  char base[64];
  snprintf(base, sizeof base, "screenshots/screenshot_%04d%02d%02d_%02d%02d%02d", lt.tm_year + 1900, lt.tm_mon + 1,
           lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
  for (int n = 1; n <= GL_SCREENSHOT_MAX_SUFFIX; n++) {
    const int len = n == 1 ? snprintf(path, size, "%s.bmp", base) : snprintf(path, size, "%s_%d.bmp", base, n);
    if (len < 0 || (size_t)len >= size) return nullptr;
    FILE *f = platform_open_write(path, PLATFORM_WRITE_EXCLUSIVE, nullptr);
    if (f || (errno != EEXIST && errno != EINVAL)) return f; /* taken, or no file there: the next name */
  }
  return nullptr;
}

int gl_renderer_save_screenshot(int w, int h) {
  if (w < 1 || h < 1) return 0;
  const u64 data_bytes = (u64)w * (u64)h * 4;
  if (data_bytes > 0xFFFFFFFFull - 54) return 0;
  u8 *pixels = (u8 *)malloc((size_t)data_bytes);
  if (!pixels) return 0;
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  g_gl.ReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels); /* bottom row first */
  platform_make_dirs("screenshots");
  char path[128];
  FILE *f = open_screenshot_file(path, sizeof path);
  if (!f) {
    fprintf(stderr, "Screenshot: couldn't open '%s' for writing\n", path);
    free(pixels);
    return 0;
  }
  u8 header[54] = {'B', 'M'};
  le_put32(header + 2, (u32)(54 + data_bytes));
  le_put32(header + 10, 54);
  le_put32(header + 14, 40);
  le_put32(header + 18, (u32)w);
  le_put32(header + 22, (u32)h); /* positive: the bottom row comes first, as read back */
  le_put16(header + 26, 1);
  le_put16(header + 28, 32);
  le_put32(header + 34, (u32)data_bytes);
  bool ok = fwrite(header, 1, sizeof header, f) == sizeof header;
  ok = ok && fwrite(pixels, 1, (size_t)data_bytes, f) == (size_t)data_bytes;
  ok = fclose(f) == 0 && ok;
  free(pixels);
  if (!ok) {
    remove(path);
    fprintf(stderr, "Screenshot: couldn't write '%s'\n", path);
    return 0;
  }
  printf("Screenshot saved: %s\n", path);
  fflush(stdout);
  g_gl_renderer.flash_start = s_clock();
  return 1;
}

// [SECTION] the operation table
static void gl_renderer_destroy(void) {} /* the context and programs live as long as the process */

void gl_renderer_install(RendererOps *ops) {
  sdl_layer_gl_request_core(3, 3);
  *ops = RendererOps{gl_renderer_init,       gl_renderer_destroy,     gl_renderer_output_size, gl_renderer_begin_draw,
                     gl_renderer_end_draw, gl_renderer_apply_vsync, gl_renderer_present_dimmed};
}
