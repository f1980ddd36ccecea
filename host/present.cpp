// Output geometry and the present path: the render size and side margins handed to the
// PPU, the frame-end order, one presentation through the back-end with its dumps, the
// window size steps, the OSD compositing and the PPM writer. Nothing here allocates.
//
// [SECTION] geometry and frame end
// [SECTION] present
// [SECTION] diagnostics
// [SECTION] on-screen display
// [SECTION] window
#include "host/present.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/snes.h"
#include "host/settings/settings.h"
#include "host/frameblend.h"
#include "host/host_log.h"
#include "host/paths.h"
#include "host/renderer.h"
#include "host/title.h"
#include "platform/hash.h"
#include "platform/outside_file.h"
#include "platform/platform.h"
#include "ppu/ppu.h"
#include "snapshot/framedump.h"

i32 g_render_width = 256, g_render_height = 224; /* owner: this file */
i32 g_side_margin;
u8 g_widescreen_active;
u32 g_render_flags;
i32 g_last_output_width, g_last_output_height;
u8 g_window_scale = 2;
SdlLayerWindow *g_window;
u32 g_present_staging[HOST_PRESENT_MAX_W * HOST_PRESENT_MAX_H];
u32 g_last_present[HOST_PRESENT_MAX_W * HOST_PRESENT_MAX_H];
i32 g_last_present_width, g_last_present_height;
f64 g_blend_alpha = 1.0;
u32 g_host_frame;
u32 g_blend_frame;

static const HostOsdSource *g_osd_source;

static bool title_widescreen(void) { return g_title && g_title->widescreen; }

// [SECTION] geometry and frame end
void host_update_output_geometry(void) {
  int ow = 0, oh = 0;
  if (g_renderer.output_size) g_renderer.output_size(&ow, &oh);
  if (ow <= 0 || oh <= 0) sdl_layer_get_window_size(g_window, &ow, &oh);
  if (ow > 0 && oh > 0) {
    g_last_output_width = ow;
    g_last_output_height = oh;
  } else {
    ow = g_last_output_width;
    oh = g_last_output_height;
  }
  i32 w = g_title && g_title->render_width >= 1 ? g_title->render_width : 256;
  i32 h = g_title && g_title->render_height >= 1 ? g_title->render_height : 224;
  if (g_title && g_title->render_size) g_title->render_size(ow, oh, &w, &h);
  const bool ws = title_widescreen();
  if (w < 1 || w > (ws ? HOST_WS_MAX_W : HOST_PRESENT_MAX_W)) w = 256;
  if (h < 1 || h > HOST_PRESENT_MAX_H) h = 224;
  g_render_width = w;
  g_render_height = h;
  g_side_margin = ws ? (w - 256) / 2 : 0;
  g_widescreen_active = g_side_margin != 0;
  if (g_host_settings.no_sprite_limits) g_render_flags |= 1u << 3;
  else g_render_flags &= ~(1u << 3);
  if (!g_ppu) return;
  // The side space first, so that the row the PPU checks the pitch against is already the
  // new one when the picture narrows.
  const int margin = g_side_margin < 0 ? 0 : g_side_margin;
  ppu_set_side_space(g_ppu, margin < PPU_MAX_MARGIN ? margin : PPU_MAX_MARGIN);
  ppu_set_render_target(g_ppu, g_frame_buffer, ws ? w * 4 : 1024,
                        (i32)(g_render_flags | (g_side_margin ? 1u : 0u)));
}

void host_frame_end(u32 frame) {
  host_update_output_geometry();
  if (g_title && g_title->frame_end) g_title->frame_end(frame);
  if (g_game_info && g_game_info->render) g_game_info->render();
  if (g_title && g_title->frame_end_post_render) g_title->frame_end_post_render(g_frame_buffer, frame);
  if (g_title && g_title->frame_end_late) g_title->frame_end_late(g_frame_buffer, frame);
}

void host_runahead_frame_callback(void *user, int phase) {
  if (phase == 0) {
    if (g_game_info && g_game_info->render) g_game_info->render();
    return;
  }
  host_frame_end(*(const u32 *)user + 1);
}

int host_capture_frame(u32 *dst, size_t capacity_pixels, int *width, int *height) {
  if (!g_title || !g_title->render_argb) return 0;
  const int w = g_render_width, h = g_render_height;
  if (capacity_pixels < (size_t)w * (size_t)h) return 0;
  if (!g_title->render_argb(dst, w * 4, g_frame_buffer, w, h, 1.0)) return 0;
  *width = w;
  *height = h;
  return 1;
}

// [SECTION] diagnostics
static struct {
  i64 shot_frame; /* -2 = not read */
  bool shot_done;
  bool series_read;
  const char *shot_path, *dir, *log_path;
  i64 from, to;
  FILE *log;
  u32 presents;
  bool log_said;          /* the present log's open was tried (and a failure said) */
  bool log_failed;        /* a write to the present log failed: said, closed, not reopened */
  bool series_write_said; /* a picture of the series could not be written whole, and that was said */
  char log_name[1100];    /* the log's path in the series folder (no MORVEK_PRESENT_LOG given) */
} s_diag = {-2, false, false, nullptr, nullptr, nullptr, 0, 2147483647, nullptr, 0, false, false, false, {}};

void host_present_reset_diagnostics(void) {
  if (s_diag.log) fclose(s_diag.log);
  s_diag = {-2, false, false, nullptr, nullptr, nullptr, 0, 2147483647, nullptr, 0, false, false, false, {}};
}

static i64 env_number(const char *name, i64 fallback) {
  const char *v = host_getenv(name);
  return v ? strtoll(v, nullptr, 0) : fallback;
}

// The header and the rows, then the close: 0 with errno at the first step that failed.
static int ppm_write_all(FILE *f, const u32 *pixels, int pitch, int width, int height) {
  errno = 0;
  bool ok = fprintf(f, "P6\n%d %d\n255\n", width, height) > 0;
  static u8 row[HOST_PRESENT_MAX_W * 3];
  const int w = width < HOST_PRESENT_MAX_W ? width : HOST_PRESENT_MAX_W;
  for (int y = 0; ok && y < height; y++) {
    const u32 *src = (const u32 *)((const u8 *)pixels + (size_t)y * (size_t)pitch);
    for (int x = 0; x < w; x++) {
      row[3 * x] = (u8)(src[x] >> 16);
      row[3 * x + 1] = (u8)(src[x] >> 8);
      row[3 * x + 2] = (u8)src[x];
    }
    ok = fwrite(row, 3, (size_t)w, f) == (size_t)w;
  }
  int err = ok ? 0 : (errno ? errno : EIO);
  errno = 0;
  if (fclose(f) != 0 && !err) err = errno ? errno : EIO;
  errno = err;
  return err == 0;
}

int host_write_ppm(const char *path, const u32 *pixels, int pitch, int width, int height, u32 frame, u8 announce) {
  PlatformFileKind kind;
  FILE *f = platform_open_write(path, PLATFORM_WRITE_TRUNCATE, &kind);
  if (!f) {
    const int e = errno;
    char why[160];
    host_log("screenshot: cannot open %s (%s)", path, platform_write_refusal(kind, e, why, sizeof why));
    return 0;
  }
  if (!ppm_write_all(f, pixels, pitch, width, height)) {
    // A cut picture would pass for the whole one: it goes, and the failure is said (for the
    // series once, where a full disk would otherwise give a line a present).
    const int e = errno;
    remove(path);
    if (announce) {
      host_log("screenshot: cannot write %s (%s); the cut file is removed", path, strerror(e));
      return 0;
    }
    if (!s_diag.series_write_said)
      host_log("screenshot: cannot write %s (%s); the cut file is removed, and so is every picture of the series "
               "that cannot be written whole, without another line",
               path, strerror(e));
    s_diag.series_write_said = true;
    return 0;
  }
  if (announce) host_log("screenshot: wrote %s (%dx%d) at frame %u", path, width, height, frame);
  return 1;
}

// A present-log write failed: said once, the log closed and not opened again, so that the
// file holds whole lines up to the failure and no line after a gap.
static void present_log_failed(void) {
  const int e = errno ? errno : EIO;
  host_log("present log: cannot write '%s' (%s); the log stops at present %u",
           s_diag.log_path ? s_diag.log_path : s_diag.log_name, strerror(e), s_diag.presents);
  fclose(s_diag.log);
  s_diag.log = nullptr;
  s_diag.log_failed = true;
}

static void present_log_line(const u32 *pic, int pitch, int w, int h) {
  if (!s_diag.log) {
    if (s_diag.log_failed) return;
    // The path given is opened as it stands, whatever its length; the folder's log is
    // named in log_name.
    const char *p = s_diag.log_path;
    if (!p) {
      if (snprintf(s_diag.log_name, sizeof s_diag.log_name, "%s/presents.csv", s_diag.dir) >=
          (int)sizeof s_diag.log_name)
        return;
      p = s_diag.log_name;
    }
    // Said once; tried again at the next present.
    s_diag.log = s_diag.log_said ? platform_open_write(p, PLATFORM_WRITE_TRUNCATE, nullptr) : platform_open_write_said(p, PLATFORM_WRITE_TRUNCATE, "present log");
    s_diag.log_said = true;
    if (!s_diag.log) return;
    errno = 0;
    if (fputs("present,frame,alpha,crc32,luma\n", s_diag.log) < 0) {
      present_log_failed();
      return;
    }
  }
  u32 crc = 0;
  u64 sum = 0;
  for (int y = 0; y < h; y++) {
    const u32 *row = (const u32 *)((const u8 *)pic + (size_t)y * (size_t)pitch);
    crc = crc32_update(crc, row, (u64)w * 4);
    for (int x = 0; x < w; x++) sum += ((row[x] >> 16) & 0xFF) + ((row[x] >> 8) & 0xFF) + (row[x] & 0xFF);
  }
  const double luma = (double)sum / (3.0 * w * h);
  errno = 0;
  // Flushed a line at a time, so a failure shows at the line that met it.
  if (fprintf(s_diag.log, "%u,%u,%.4f,%08x,%.3f\n", s_diag.presents, g_host_frame, g_blend_alpha, crc, luma) < 0 ||
      fflush(s_diag.log) != 0)
    present_log_failed();
}

static void present_dumps(const u32 *pic, int pitch, int w, int h) {
  if (s_diag.shot_frame == -2) {
    s_diag.shot_frame = env_number("SCREENSHOT_FRAME", 1);
    s_diag.shot_path = host_getenv("SCREENSHOT");
  }
  if (!s_diag.shot_done && s_diag.shot_path && (i64)g_host_frame >= s_diag.shot_frame) {
    host_write_ppm(s_diag.shot_path, pic, pitch, w, h, g_host_frame, 1);
    s_diag.shot_done = true;
  }
  if (!s_diag.series_read) {
    s_diag.series_read = true;
    s_diag.dir = host_getenv("SCREENSHOT_DIR");
    if (s_diag.dir && !platform_dir_exists(s_diag.dir)) {
      // Every picture and presents.csv would fail to open, each present again.
      host_log("screenshot: no folder '%s' (MORVEK_SCREENSHOT_DIR); no series written", s_diag.dir);
      s_diag.dir = nullptr;
    }
    s_diag.log_path = host_getenv("PRESENT_LOG");
    s_diag.from = env_number("SCREENSHOT_FROM", 0);
    s_diag.to = env_number("SCREENSHOT_TO", 2147483647);
  }
  if ((!s_diag.dir && !s_diag.log_path) || (i64)g_host_frame < s_diag.from || (i64)g_host_frame > s_diag.to) return;
  present_log_line(pic, pitch, w, h);
  if (s_diag.dir) {
    char path[1100];
    if (snprintf(path, sizeof path, "%s/present_%06u.ppm", s_diag.dir, s_diag.presents) < (int)sizeof path)
      host_write_ppm(path, pic, pitch, w, h, g_host_frame, 0);
  }
  s_diag.presents++;
}

// [SECTION] present
void host_present(void) {
  host_update_output_geometry();
  const int w = g_render_width, h = g_render_height;
  if (!g_renderer.begin_draw || !g_renderer.end_draw) return;
  u32 *surface = nullptr;
  int surface_pitch = 0;
  g_renderer.begin_draw(w, h, &surface, &surface_pitch);
  if (!surface) {
    g_renderer.end_draw();
    return;
  }
  // Blending works on pictures of at most 800 x 240 in the staging buffer. The geometry
  // limits keep every picture within the staging buffer; the surface is the fallback the
  // limits never reach.
  const size_t bytes = (size_t)w * (size_t)h * 4;
  const bool blend = g_host_settings.frame_blend && g_frame_blender && bytes <= HOST_BLEND_MAX_BYTES;
  const bool staged = blend || bytes <= HOST_PRESENT_BYTES;
  u32 *target = staged ? g_present_staging : surface;
  const int pitch = staged ? w * 4 : surface_pitch;
  // The frame buffer's rows as the PPU wrote them: render-width rows with the widescreen
  // flag, 256-pixel rows (a 1,024-byte pitch) without. The copy also writes the frame BMPs.
  if (!(g_title && g_title->render_argb && g_title->render_argb(target, pitch, g_frame_buffer, w, h, g_blend_alpha)))
    frame_bmp_present_pitched(target, pitch, g_frame_buffer, title_widescreen() ? w * 4 : 1024, w, h);
  if (blend) {
    // A new emulated frame enters the blender; a frame shown again gets the same blend.
    if (g_blend_frame != g_host_frame) {
      frameblend_push(g_frame_blender, target, w, h, pitch);
      g_blend_frame = g_host_frame;
    } else {
      frameblend_reapply(g_frame_blender, target, w, h, pitch);
    }
  }
  if ((size_t)w * 4 * (size_t)h <= HOST_PRESENT_BYTES) {
    for (int y = 0; y < h; y++)
      memcpy(g_last_present + (size_t)y * (size_t)w, (const u8 *)target + (size_t)y * (size_t)pitch, (size_t)w * 4);
    g_last_present_width = w;
    g_last_present_height = h;
  }
  host_draw_osd(target, pitch, w, h, 2);
  const u32 dump_frame = g_frame_counter ? g_frame_counter - 1 : 0;
  framedump_write_bmp(dump_frame, target, pitch, w, h);
  framedump_write_video(dump_frame, g_ppu);
  present_dumps(target, pitch, w, h);
  if (staged)
    for (int y = 0; y < h; y++)
      memcpy((u8 *)surface + (size_t)y * (size_t)surface_pitch, g_present_staging + (size_t)y * (size_t)w,
             (size_t)w * 4);
  g_renderer.end_draw();
}

// [SECTION] on-screen display
void host_set_osd_source(const HostOsdSource *src) { g_osd_source = src; }

void host_draw_osd(u32 *pixels, int pitch, int width, int height, int divisor) {
  host_draw_osd_parts(pixels, pitch, width, height, divisor, true);
}

void host_draw_osd_parts(u32 *pixels, int pitch, int width, int height, int divisor, bool strip) {
  if (!g_osd_source || divisor < 1) return;
  const int d = divisor;
  OverlayImage img;
  if (strip && g_osd_source->strip && g_osd_source->strip(&img) && img.pixels && img.w > 0 && img.h > 0)
    overlay_blit_scaled(pixels, pitch, width, height, img.pixels, img.w, img.h, 4 / d, 4 / d, img.w / d, img.h / d);
  if (g_osd_source->volume_bar && g_osd_source->volume_bar(&img) && img.pixels && img.w > 0 && img.h > 0)
    overlay_blit_scaled(pixels, pitch, width, height, img.pixels, img.w, img.h, width - 4 / d - img.w / d,
                        (height - img.h / d) / 2, img.w / d, img.h / d);
  if (g_osd_source->ack) g_osd_source->ack();
}

// [SECTION] window
int host_window_unit_width(void) {
  if (g_title && g_title->window_unit_width) return g_title->window_unit_width(g_render_width);
  return (5 * g_render_width + 2) / 4;
}

int host_window_unit_height(void) {
  if (g_title && g_title->window_unit_height) return g_title->window_unit_height();
  return 240;
}

// The window's borders where the window system cannot tell them (and before the window
// exists): a title bar of 31 pixels and 1 on the other sides.
enum { DEFAULT_BORDER_TOP = 31, DEFAULT_BORDER_SIDE = 1 };

// The largest scale whose window fits the usable area with its borders; a window may
// overhang the usable area by a quarter of a unit. At most the WindowScale row's top, possibly below 1.
static int largest_scale(int uw, int uh, const SdlLayerRect &usable, int top, int left, int bottom, int right) {
  const int by_w = (uw / 4 - left - right + usable.w) / uw;
  const int by_h = (uh / 4 - bottom - top + usable.h) / uh;
  const int largest = by_w < by_h ? by_w : by_h, most = config_window_scale_max();
  return largest < most ? largest : most;
}

static int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void host_window_first_size(int *w, int *h) {
  const HostSettings *s = &g_host_settings;
  const int uw = host_window_unit_width(), uh = host_window_unit_height();
  const int top = DEFAULT_BORDER_TOP, side = DEFAULT_BORDER_SIDE;
  SdlLayerRect usable;
  const bool known = sdl_layer_get_primary_usable_bounds(&usable);
  if (s->window_width && s->window_height) {
    // The client area within the usable area less the borders; without a display to ask,
    // within the largest window the scale gives.
    const int max_w = known ? usable.w - 2 * side : uw * config_window_scale_max();
    const int max_h = known ? usable.h - top - side : uh * config_window_scale_max();
    *w = clamp_int(s->window_width, 1, max_w > 1 ? max_w : 1);
    *h = clamp_int(s->window_height, 1, max_h > 1 ? max_h : 1);
    if (*w == s->window_width && *h == s->window_height) return;
    if (known)
      host_log("window: WindowSize %dx%d does not fit the display's usable area (%dx%d); the window is %dx%d",
               s->window_width, s->window_height, usable.w, usable.h, *w, *h);
    else
      host_log("window: WindowSize %dx%d does not fit %dx%d (the display's size is unknown); the window is %dx%d",
               s->window_width, s->window_height, max_w, max_h, *w, *h);
    return;
  }
  // The scale as the reader said it is used: a WindowScale past the row's top is said
  // there as the top, so a lowered window names the top, not the byte the field keeps.
  const int asked = clamp_int(config_window_scale(s->window_scale), 1, config_window_scale_max());
  if (known && uw > 0 && uh > 0) {
    const int largest = largest_scale(uw, uh, usable, top, side, side, side);
    if (g_window_scale > largest) g_window_scale = (u8)(largest > 1 ? largest : 1);
  }
  *w = uw * g_window_scale;
  *h = uh * g_window_scale;
  if (asked == g_window_scale) return;
  if (known)
    host_log("window: WindowScale %d lowered to %d (at most %d units, as many as the display's usable area (%dx%d) "
             "holds); the window is %dx%d",
             asked, g_window_scale, config_window_scale_max(), usable.w, usable.h, *w, *h);
  else
    host_log("window: WindowScale %d lowered to %d (at most %d units); the window is %dx%d", asked, g_window_scale,
             config_window_scale_max(), *w, *h);
}

void host_window_rescale(int delta) {
  if (!g_window) return;
  const u32 flags = sdl_layer_get_window_flags(g_window);
  if (flags & (SDL_LAYER_WINDOW_FULLSCREEN | SDL_LAYER_WINDOW_MINIMIZED | SDL_LAYER_WINDOW_MAXIMIZED)) return;
  const int uw = host_window_unit_width(), uh = host_window_unit_height();
  if (uw <= 0 || uh <= 0) return;
  int largest = config_window_scale_max();
  SdlLayerRect usable;
  const bool known = sdl_layer_get_window_usable_bounds(g_window, &usable);
  int top = DEFAULT_BORDER_TOP, left = DEFAULT_BORDER_SIDE, bottom = DEFAULT_BORDER_SIDE, right = DEFAULT_BORDER_SIDE;
  if (known) {
    if (!sdl_layer_get_window_borders(g_window, &top, &left, &bottom, &right))
      top = DEFAULT_BORDER_TOP, left = bottom = right = DEFAULT_BORDER_SIDE;
    largest = largest_scale(uw, uh, usable, top, left, bottom, right);
  }
  int scale = g_window_scale + delta;
  if (scale > largest) scale = largest;
  if (scale < 1) scale = 1;
  g_window_scale = (u8)scale;
  const int ww = uw * scale, wh = uh * scale;
  sdl_layer_set_window_size(g_window, ww, wh);
  if (!known) {
    sdl_layer_center_window(g_window);
    return;
  }
  int mx = 0, my = 0;
  sdl_layer_get_global_mouse(&mx, &my);
  int x = mx - ww / 2, y = my - wh / 2;
  const int x_lo = usable.x + left, x_hi = usable.x + usable.w - ww - left - right;
  const int y_lo = usable.y + top, y_hi = usable.y + usable.h - wh - top - bottom;
  if (x > x_hi) x = x_hi;
  if (x < x_lo) x = x_lo;
  if (y > y_hi) y = y_hi;
  if (y < y_lo) y = y_lo;
  sdl_layer_set_window_position(g_window, x, y);
}

f64 host_display_refresh_hz(void) {
  const f64 hz = sdl_layer_get_window_refresh_hz(g_window);
  return hz > 0 ? hz : 60.0;
}

f64 host_title_refresh_hz(f64 display_hz) {
  if (!g_title || !g_title->refresh_rate) return 0.0;
  const f64 r = g_title->refresh_rate(display_hz);
  return r < 0 ? 0.0 : r;
}

f64 host_sim_hz(void) { return g_title && g_title->sim_hz > 0 ? g_title->sim_hz : 60.098811862; }
f64 host_now_seconds(void) { return (f64)platform_monotonic_ns() / 1e9; }
f64 host_process_cpu_seconds(void) { return platform_process_cpu_seconds(); }
