// Output geometry and the present path: how big the picture is and how much of it is
// widescreen side area, the frame-end order that makes the PPU render a frame, one
// presentation (compose in a staging buffer, blend with the previous frame, draw the
// on-screen display, feed the dumps, hand the picture to the back-end), the window size
// steps and the PPM writer. The diagnostic dumps: MORVEK_SCREENSHOT (one PPM at
// MORVEK_SCREENSHOT_FRAME), MORVEK_SCREENSHOT_DIR ("present_%06u.ppm" and "presents.csv"),
// MORVEK_PRESENT_LOG, in the range MORVEK_SCREENSHOT_FROM..MORVEK_SCREENSHOT_TO. Main
// thread only.
#pragma once
#include <cstddef>

#include "platform/sdl_layer.h"
#include "platform/types.h"
#include "snapshot/overlay.h" /* OverlayImage */

enum {
  HOST_PRESENT_MAX_W = 1024,
  HOST_PRESENT_MAX_H = 240,
  HOST_PRESENT_BYTES = HOST_PRESENT_MAX_W * HOST_PRESENT_MAX_H * 4, /* 983,040 */
  HOST_WS_MAX_W = 800,
  HOST_BLEND_MAX_BYTES = 800 * 240 * 4, /* frame blending works on pictures up to 800 x 240 */
};

// Render geometry (computed anew at every frame end and present).
extern i32 g_render_width, g_render_height; /* owner: host/present.cpp; 256 x 224 at start */
extern i32 g_side_margin;                   /* widescreen side area on each side */
extern u8 g_widescreen_active;
extern u32 g_render_flags;                  /* bit 0 whole-line renderer, bit 3 no sprite limits */
extern i32 g_last_output_width, g_last_output_height;
extern u8 g_window_scale;                   /* 1..config_window_scale_max() */
extern SdlLayerWindow *g_window;            /* the game window; set by the host main */

// The composed picture.
extern u32 g_present_staging[HOST_PRESENT_MAX_W * HOST_PRESENT_MAX_H];
extern u32 g_last_present[HOST_PRESENT_MAX_W * HOST_PRESENT_MAX_H]; /* before the OSD */
extern i32 g_last_present_width, g_last_present_height;
extern f64 g_blend_alpha; /* the pacer's interpolation fraction, 1.0 by default */
extern u32 g_host_frame;  /* frames simulated; numbers the dumps */
extern u32 g_blend_frame;

// Where the on-screen display's pictures come from (the save-data overlays); a null
// table or slot shows nothing.
struct HostOsdSource {
  bool (*strip)(OverlayImage *img);      /* the OSD strip, when showing */
  bool (*volume_bar)(OverlayImage *img); /* the volume bar, when showing */
  void (*ack)(void);                     /* the overlays were composited */
};
void host_set_osd_source(const HostOsdSource *src);

void host_update_output_geometry(void);
void host_frame_end(u32 frame);
void host_runahead_frame_callback(void *user, int phase);
void host_present(void);
// The title's picture of the current frame into dst (pitch g_render_width x 4, alpha 1);
// 0 without a render_argb hook, with too little room or when the hook declines.
int host_capture_frame(u32 *dst, size_t capacity_pixels, int *width, int *height);
// The on-screen display over a picture: the strip (frame rate, turbo, toasts) at the top
// left and the volume bar at the right edge, each at 1/divisor of its size.
void host_draw_osd(u32 *pixels, int pitch, int width, int height, int divisor);
// The same, with the strip left out unless strip: over the save-state browser, which fills
// the picture with its title where the strip goes and says what it did in its own message
// line, only the volume bar is drawn.
void host_draw_osd_parts(u32 *pixels, int pitch, int width, int height, int divisor, bool strip);
void host_window_rescale(int delta);
// The size of the window the host main creates: WindowSize when it gives both sides,
// else the units of g_window_scale; either kept within the usable area of the display the
// window opens on (the scale lowered to fit, as the size steps do). What was clamped is
// logged.
void host_window_first_size(int *w, int *h);
// The window's size in units of scale 1.
int host_window_unit_width(void);
int host_window_unit_height(void);
f64 host_display_refresh_hz(void);
f64 host_title_refresh_hz(f64 display_hz);
f64 host_sim_hz(void); /* the descriptor's simulation rate, else 60.098811862 */
f64 host_now_seconds(void);
f64 host_process_cpu_seconds(void);
// The picture as a binary PPM at path; 1 when the whole file was written. A file that
// cannot be opened is said ("screenshot: cannot open ..."); one that cannot be written
// whole is removed and said (for the series, announce 0, only the first such). With
// announce, success is said ("screenshot: wrote ...").
int host_write_ppm(const char *path, const u32 *pixels, int pitch, int width, int height, u32 frame, u8 announce);

// Forgets the cached dump switches, the screenshot flag, the present counter and closes
// the present log (for tests that change the environment).
void host_present_reset_diagnostics(void);
