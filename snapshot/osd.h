// The on-screen display: a status strip with the frame rate and a TURBO mark, short toast
// messages, and a vertical volume bar. Each is drawn into its own image, which the host
// asks for every presented frame and blits over the picture. Main thread only; nothing
// here touches emulation state.
//
// Times are milliseconds of the host's tick count, compared through their low 32 bits as
// signed differences (now - until, taken on unsigned values and read as signed), so a
// toast or the bar ends on time across the 32-bit wrap. The frame rate comes from a
// counter and its frequency. Both go through one clock seam that tests replace.
#pragma once
#include "platform/types.h"

enum {
  OSD_TOAST_MAX = 63,          /* characters a toast keeps */
  OSD_TOAST_DEFAULT_MS = 2000, /* a toast's life when none is given */
  OSD_VOLUME_MS = 1500,        /* the volume bar's life after the last change */
  OSD_FPS_SAMPLES = 64,        /* the frame-rate meter's moving average */
  OSD_STRIP_MAX_W = 1032,      /* 16 x 64 + 8 */
  OSD_STRIP_MAX_H = 42,        /* two lines */
  OSD_VOLUME_W = 60,
  OSD_VOLUME_H = 160,
};

// Where the OSD reads the time.
struct OsdClock {
  u64 (*ticks_ms)(void);  /* milliseconds; the low 32 bits are compared */
  u64 (*counter)(void);   /* the frame-rate counter */
  u64 (*frequency)(void); /* its counts a second */
};
// Installs a clock (copied); null restores the real one: sdl_layer_get_ticks and
// platform_monotonic_ns at 10^9 a second.
void osd_set_clock(const OsdClock *clock);

// The OSD's state (one global, owned by osd.cpp).
struct OsdState {
  char toast[OSD_TOAST_MAX + 1]; /* the toast text, cut to 63 characters */
  i32 toast_until;               /* tick at which the toast ends */
  i32 toast_on;                  /* a toast is pending */
  i32 fps_on;                    /* the frame-rate meter is shown */
  i32 turbo_on;                  /* turbo is held */
  float fps_samples[OSD_FPS_SAMPLES];
  float fps_avg;    /* running mean of the 64 samples */
  i32 fps_index;    /* next sample slot */
  i32 fps_full;     /* all 64 samples have been filled once */
  i32 status_on;    /* the status text is not empty */
  u64 last_counter; /* counter at the previous tick, 0 = none */
  char status[64];  /* "%d FPS  TURBO", "%d FPS", "TURBO" or empty */
  u32 strip[OSD_STRIP_MAX_W * OSD_STRIP_MAX_H]; /* pitch: its current width */
  i32 strip_w, strip_h;
  i32 strip_dirty;
  i32 volume_until; /* tick at which the bar disappears */
  u32 volume[OSD_VOLUME_W * OSD_VOLUME_H];
  i32 volume_on;
  i32 volume_dirty;
  i32 volume_percent; /* 0..100, -1 = never shown */
  i32 vanished;       /* an overlay vanished since the host last composited */
};
extern OsdState g_osd; /* owner: snapshot/osd.cpp */

// Back to the start state (nothing shown, meter and turbo off); the clock stays.
void osd_reset(void);

// A toast for ms milliseconds (2000 when ms < 1); a null or empty text does nothing. It
// replaces the current toast.
void osd_toast(const char *text, int ms);
// "Slot %d empty", "Slot %d loaded", "Slot %d saved" for 2000 ms, n the displayed number.
void osd_toast_slot_empty(int n);
void osd_toast_slot_loaded(int n);
void osd_toast_slot_saved(int n);

// The frame-rate meter (the DisplayPerf hotkey): turning it on starts a fresh average.
// osd_set_fps_visible does nothing when the state does not change.
void osd_set_fps_visible(int on);
void osd_toggle_fps(void);
int osd_fps_visible(void);
// The host's turbo state, every frame; a change refreshes the status text.
void osd_set_turbo(int on);
// Once per host frame: one frame-rate sample from the counter.
void osd_fps_tick(void);
// The volume keys: shows the bar with percent (clamped to 0..100) for 1500 ms.
void osd_show_volume(int percent);

// The images while visible: 1 with the pixels (rows of w pixels) and the size, else 0
// with null and zeros. The strip is at most 1032 x 42, the bar 60 x 160. A call drops an
// expired toast or bar and redraws a changed image.
int osd_get_strip(const u32 **pixels, int *w, int *h);
int osd_get_volume_bar(const u32 **pixels, int *w, int *h);
// The host composited the overlays: clears the vanished notice.
void osd_ack_cleared(void);
// 1 when a toast expired, the status text emptied or the bar timed out since the last
// osd_ack_cleared or toast: a host that keeps the picture under the overlays would repaint
// the area then. The present path redraws the whole picture every frame and does not ask.
int osd_overlay_vanished(void);
