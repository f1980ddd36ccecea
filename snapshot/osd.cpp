// The on-screen display (see osd.h): its state, the status text and the frame-rate
// average, toasts, and the drawing of the strip and the volume bar with the overlay
// library.
//
// [SECTION] clock
// [SECTION] state
// [SECTION] status text and frame rate
// [SECTION] toasts
// [SECTION] strip
// [SECTION] volume bar
#include "snapshot/osd.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/sdl_layer.h"
#include "snapshot/overlay.h"

// [SECTION] clock
static u64 real_frequency(void) { return 1000000000ull; }
static const OsdClock k_real_clock = {sdl_layer_get_ticks, platform_monotonic_ns, real_frequency};
static OsdClock s_clock = k_real_clock; /* owner: this file */

void osd_set_clock(const OsdClock *clock) { s_clock = clock ? *clock : k_real_clock; }

static u32 now_ms(void) { return (u32)s_clock.ticks_ms(); }

// now - until on the 32-bit tick values, read as signed: negative while until lies ahead.
// The difference is taken unsigned, where it wraps, never as a signed overflow.
static i32 ticks_since(u32 now, i32 until) { return (i32)(now - (u32)until); }
static i32 ticks_after(u32 now, u32 ms) { return (i32)(now + ms); }

// [SECTION] state
OsdState g_osd; /* owner: this file */

void osd_reset(void) {
  memset(&g_osd, 0, sizeof g_osd);
  g_osd.strip_dirty = 1;
  g_osd.volume_percent = -1;
}

// The start state is not all zeros.
static const struct OsdInit {
  OsdInit() { osd_reset(); }
} s_init;

// [SECTION] status text and frame rate
static void clear_samples(void) {
  memset(g_osd.fps_samples, 0, sizeof g_osd.fps_samples);
  g_osd.fps_avg = 0;
  g_osd.fps_index = 0;
  g_osd.fps_full = 0;
  g_osd.last_counter = 0;
}

// The meter's value: the mean of the samples taken so far, rounded.
static int displayed_rate(void) {
  float v = 0;
  if (g_osd.fps_full) v = g_osd.fps_avg;
  else if (g_osd.fps_index) v = g_osd.fps_avg * (float)OSD_FPS_SAMPLES / (float)g_osd.fps_index;
  v += 0.5f;
  // A rate beyond an int (a counter step of a tick at an absurd frequency) shows the limit
  // rather than converting out of range.
  if (!(v >= 0)) return 0;
  if (v >= 2147483520.0f) return 2147483520;
  return (int)v;
}

static void osd_update_status(void) {
  char text[sizeof g_osd.status];
  int n = 0;
  if (g_osd.fps_on && g_osd.turbo_on) n = snprintf(text, sizeof text, "%d FPS  TURBO", displayed_rate());
  else if (g_osd.fps_on) n = snprintf(text, sizeof text, "%d FPS", displayed_rate());
  else if (g_osd.turbo_on) n = snprintf(text, sizeof text, "TURBO");
  else text[0] = 0;
  if (n < 0 || (size_t)n >= sizeof text) text[0] = 0; /* never: the longest is 21 characters */
  if (strcmp(text, g_osd.status) == 0) return;
  if (g_osd.status_on && !text[0]) g_osd.vanished = 1;
  memcpy(g_osd.status, text, sizeof text);
  g_osd.status_on = text[0] != 0;
  g_osd.strip_dirty = 1;
}

void osd_set_fps_visible(int on) {
  on = on != 0;
  if (on == g_osd.fps_on) return;
  g_osd.fps_on = on;
  if (on) clear_samples();
  osd_update_status();
}

void osd_toggle_fps(void) {
  g_osd.fps_on = !g_osd.fps_on;
  if (g_osd.fps_on) clear_samples();
  osd_update_status();
}

int osd_fps_visible(void) { return g_osd.fps_on; }

void osd_set_turbo(int on) {
  on = on != 0;
  if (on == g_osd.turbo_on) return;
  g_osd.turbo_on = on;
  osd_update_status();
}

void osd_fps_tick(void) {
  const u64 c = s_clock.counter();
  const u64 f = s_clock.frequency();
  if (g_osd.last_counter != 0 && f != 0 && c != g_osd.last_counter) {
    const float rate = (float)((double)f / (double)(c - g_osd.last_counter));
    const int i = g_osd.fps_index;
    g_osd.fps_avg += (rate - g_osd.fps_samples[i]) / (float)OSD_FPS_SAMPLES;
    g_osd.fps_samples[i] = rate;
    g_osd.fps_index = (i + 1) % OSD_FPS_SAMPLES;
    if (g_osd.fps_index == 0) g_osd.fps_full = 1;
    if (g_osd.fps_on) osd_update_status();
  }
  g_osd.last_counter = c;
}

// [SECTION] toasts
void osd_toast(const char *text, int ms) {
  if (!text || !text[0]) return;
  if (ms < 1) ms = OSD_TOAST_DEFAULT_MS;
  const size_t n = strnlen(text, OSD_TOAST_MAX);
  memcpy(g_osd.toast, text, n);
  g_osd.toast[n] = 0;
  g_osd.toast_on = 1;
  g_osd.toast_until = ticks_after(now_ms(), (u32)ms);
  g_osd.strip_dirty = 1;
  g_osd.vanished = 0;
}

static void toast_slot(const char *format, int n) {
  char text[OSD_TOAST_MAX + 1];
  const int len = snprintf(text, sizeof text, format, n);
  if (len > 0 && (size_t)len < sizeof text) osd_toast(text, OSD_TOAST_DEFAULT_MS);
}

void osd_toast_slot_empty(int n) { toast_slot("Slot %d empty", n); }
void osd_toast_slot_loaded(int n) { toast_slot("Slot %d loaded", n); }
void osd_toast_slot_saved(int n) { toast_slot("Slot %d saved", n); }

static void expire_toast(void) {
  if (!g_osd.toast_on || ticks_since(now_ms(), g_osd.toast_until) < 0) return;
  g_osd.toast_on = 0;
  g_osd.toast[0] = 0;
  g_osd.strip_dirty = 1;
  g_osd.vanished = 1;
}

// [SECTION] strip
enum : u32 { OSD_BACKGROUND = 0xFF202020u, OSD_WHITE = 0xFFFFFFFFu };

static void osd_compose_strip(void) {
  const bool status = g_osd.status_on != 0, toast = g_osd.toast_on != 0;
  size_t longest = 0;
  if (status) longest = strlen(g_osd.status);
  if (toast && strlen(g_osd.toast) > longest) longest = strlen(g_osd.toast);
  if (longest > OSD_TEXT16_MAX_CHARS) longest = OSD_TEXT16_MAX_CHARS;
  const int w = OSD_TEXT16_ADVANCE * (int)longest + 8;
  const int h = 8 + 16 * (status + toast) + (status && toast ? 2 : 0);
  g_osd.strip_w = w;
  g_osd.strip_h = h;
  overlay_fill_rect(g_osd.strip, w, h, 0, 0, w, h, OSD_BACKGROUND);
  if (status) osd_draw_text16(g_osd.strip, w, h, 2, 2, g_osd.status, OSD_WHITE);
  if (toast) osd_draw_text16(g_osd.strip, w, h, 2, status ? 11 : 2, g_osd.toast, OSD_WHITE);
  g_osd.strip_dirty = 0;
}

static int no_image(const u32 **pixels, int *w, int *h) {
  if (pixels) *pixels = nullptr;
  if (w) *w = 0;
  if (h) *h = 0;
  return 0;
}

static int image(const u32 *src, int sw, int sh, const u32 **pixels, int *w, int *h) {
  if (pixels) *pixels = src;
  if (w) *w = sw;
  if (h) *h = sh;
  return 1;
}

int osd_get_strip(const u32 **pixels, int *w, int *h) {
  expire_toast();
  if (!g_osd.toast_on && !g_osd.status_on) return no_image(pixels, w, h);
  if (g_osd.strip_dirty) osd_compose_strip();
  return image(g_osd.strip, g_osd.strip_w, g_osd.strip_h, pixels, w, h);
}

// [SECTION] volume bar
void osd_show_volume(int percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  if (percent != g_osd.volume_percent) g_osd.volume_dirty = 1;
  g_osd.volume_percent = percent;
  g_osd.volume_on = 1;
  g_osd.volume_until = ticks_after(now_ms(), OSD_VOLUME_MS);
}

// A track of 64 steps of two rows (4-131) in columns 22-37, white from the bottom up to
// the level, tick marks at 75, 50 and 25 %, and the percent under it, centred on column 30.
static void osd_render_volume_bar(void) {
  u32 *px = g_osd.volume;
  const int w = OSD_VOLUME_W, h = OSD_VOLUME_H, p = g_osd.volume_percent;
  overlay_fill_rect(px, w, h, 0, 0, w, h, 0xC0202020u);
  overlay_fill_rect(px, w, h, 22, 4, 16, 128, 0xFF505050u);
  const int s = (p * 64 + 50) / 100;
  overlay_fill_rect(px, w, h, 22, 132 - 2 * s, 16, 2 * s, OSD_WHITE);
  static const int k_tick_rows[] = {36, 68, 100};
  for (int row : k_tick_rows) {
    overlay_fill_rect(px, w, h, 20, row, 2, 2, 0xFFC0C0C0u);
    overlay_fill_rect(px, w, h, 38, row, 2, 2, 0xFFC0C0C0u);
  }
  char text[8];
  const int len = snprintf(text, sizeof text, "%d%%", p);
  if (len > 0 && (size_t)len < sizeof text) osd_draw_text16(px, w, h, (30 - 8 * len) / 2, 69, text, OSD_WHITE);
  g_osd.volume_dirty = 0;
}

int osd_get_volume_bar(const u32 **pixels, int *w, int *h) {
  if (g_osd.volume_on && ticks_since(now_ms(), g_osd.volume_until) < 0) {
    if (g_osd.volume_dirty) osd_render_volume_bar();
    return image(g_osd.volume, OSD_VOLUME_W, OSD_VOLUME_H, pixels, w, h);
  }
  if (g_osd.volume_on) g_osd.vanished = 1;
  g_osd.volume_on = 0;
  return no_image(pixels, w, h);
}

void osd_ack_cleared(void) { g_osd.vanished = 0; }

int osd_overlay_vanished(void) { return g_osd.vanished; }
