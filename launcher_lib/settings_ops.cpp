// Setting operations (see settings_ops.h): the rows of the settings pages, each a small
// operation on the context's settings copy, gated by the context's capability bytes.
//
// [SECTION] helpers
// [SECTION] measuring
// [SECTION] cycling rows
// [SECTION] other labels
// [SECTION] setters and toggles
// [SECTION] text setters
// [SECTION] renderer, shader and internal resolution
// [SECTION] seats and input
// [SECTION] binding capture
// [SECTION] mod features and the pre-game flag
#include "launcher_lib/settings_ops.h"

#include <cstdio>
#include <cstring>

#include "launcher_lib/bindings/nes_keybinds.h"
#include "launcher_lib/input_bridge.h"
#include "launcher_lib/launcher_files.h"

// Steps, sets and names the values of the launcher's settings pages, working on the settings copy
// inside a TolvContext. A step or setter writes a field, and the matching label function reads it
// back, clamping or falling back so that a stored value outside its list can still be shown.
// Capability bytes in the context gate many of the writes. Fields that must agree change together:
// a seat's source also sets its controller type, a chosen shader also picks the renderer, and a
// new binding capture ends the other kinds. Labels built from numbers sit in static buffers, so
// the text must be used or copied before the same label is asked for again.
u8 g_tolv_pregame = 1; /* owner: this file; the host's in-game launcher sets it */

// ---- [SECTION] helpers -----------------------------------------------------------------

static int clampi(i64 v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : (int)v; }
// A seat outside 0..7 lands on the nearest one (9 becomes 7, -1 becomes 0). This keeps the
// per-seat arrays in bounds, but a wrong seat number acts on a real seat instead of being dropped.
static int seat_of(int seat) { return clampi(seat, 0, TOLV_SEATS - 1); }
// A nonzero value counts as on, so 5 flips to 0 and the next flip gives 1.
static void flip(i32 *flag) { *flag = *flag ? 0 : 1; }
// An entry of a creator's text list; a null entry reads as "".
static const char *entry(const char *const *list, int i) { return list[i] ? list[i] : ""; }
// v's position in the n values, or -1.
static int find_value(const int *values, int n, int v) {
  // The first match wins, so the values of a list must differ: in {1, 1, 4} a step from 1 would
  // find position 0 each time and not get to 4.
  for (int i = 0; i < n; i++)
    if (values[i] == v) return i;
  return -1;
}
// The value after v in a cyclic list of choices; `other` when v is not one of them.
static int next_in(const int *choices, int n, int v, int other) {
  const int i = find_value(choices, n, v);
  // The modulo wraps the last choice to the first: with four widths, 1920 at index 3 gives index 4
  // % 4 = 0, which is 960.
  return i < 0 ? other : choices[(i + 1) % n];
}
// The index v clamped into a list of n (n >= 1) and stepped on cyclically.
static int step_index(int v, int n) { return (clampi(v, 0, n - 1) + 1) % n; }

static bool is_psx(const TolvContext *ctx) {
  // The comparison is exact, so an alias or another letter case of the key does not count as a
  // PlayStation here.
  return ctx->console && ctx->console->key && strcmp(ctx->console->key, "psx") == 0;
}
// Both controller-type bytes: the console offers a choice of controller type.
static bool type_choice(const TolvContext *ctx) { return ctx->stylus_or_multitap_a && ctx->stylus_or_multitap_b; }
// When this holds, controller_type stores a pad-type id from the console's list instead of 1
// (analog) or 2 (digital), so code that writes 1 or 2 must test it first.
static bool has_type_list(const TolvContext *ctx) {
  return ctx->console && ctx->console->pad_types && ctx->console->pad_type_count > 0;
}
// Caps from above only. Zero or a negative max_ports passes through, and callers must deal with
// that themselves.
static int max_ports_8(const TolvContext *ctx) { return ctx->max_ports > 8 ? 8 : ctx->max_ports; }
// A PlayStation with three or more ports and the multitap off seats only two.
static bool psx_two_seats(const TolvContext *ctx) {
  return is_psx(ctx) && ctx->max_ports >= 3 && !ctx->settings.multitap;
}

// ---- [SECTION] measuring ---------------------------------------------------------------

// The scratch copy is static so measuring, which runs once per row and frame, never
// allocates; at some 40 KiB the context is too large for the stack of a frame callback.
static TolvContext s_measure_ctx;
// Like the scratch context, these rows are shared by every call, so measuring must stay on one
// thread and a callback must not start another measurement.
static char s_measure_labels[TOLV_MEASURE_MAX_LABELS][TOLV_MEASURE_LABEL_SIZE];

// Walks a copy of the context through a row's choices with the row's own step function and hands
// each new label to measure, so the real settings stay as they are. The walk ends at the first
// label seen before, and the result is the number of distinct labels. With fractional scaling
// present, the scaling filter row gives 3; without it the step does nothing, the first label
// repeats and the result is 1.
int tolv_option_measure(const TolvContext *ctx, TolvAdvanceFn advance, TolvLabelFn label, TolvMeasureFn measure,
                        void *user) {
  if (!ctx || !advance || !label || !measure) return 0;
  // This is a shallow copy: its pointers still lead to the creator's lists. Pass only step
  // functions whose effect stays inside the context, since one that writes a file would do so for
  // real.
  memcpy(&s_measure_ctx, ctx, sizeof s_measure_ctx);
  int seen = 0;
  while (seen < TOLV_MEASURE_MAX_LABELS) {
    const char *text = label(&s_measure_ctx);
    char *slot = s_measure_labels[seen];
    // The text is copied because labels such as tolv_window_size_label reuse one static buffer; a
    // kept pointer would show the newest text and match itself. A null label is measured as an
    // empty one.
    snprintf(slot, TOLV_MEASURE_LABEL_SIZE, "%s", text ? text : "");
    // All earlier labels are compared, not just the first, because a start value outside the list
    // is not returned to. An audio rate of 22050 steps to 32000, 44100, 48000, 32040 and again
    // 32000, which matches the second label and ends the walk at 5.
    for (int i = 0; i < seen; i++)
      if (strcmp(s_measure_labels[i], slot) == 0) return seen;
    measure(slot, user);
    seen++;
    advance(&s_measure_ctx);
  }
  // The cap also ends a row whose labels do not repeat in time; labels beyond it are not measured.
  return seen;
}

// ---- [SECTION] cycling rows ------------------------------------------------------------

static const char *const k_aspect_builtin[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};

// The creator's label list takes precedence over the built-in three modes, which are filtered by
// aspect_mask.
void tolv_aspect_next(TolvContext *ctx) {
  if (!ctx) return;
  LauncherSettings &s = ctx->settings;
  // All three conditions must hold for the lock to stop the step, so in a window the aspect can
  // still be changed.
  if (ctx->aspect_locked && s.aspect_lock && s.fullscreen_mode != 0) return;
  if (ctx->aspect_labels && ctx->aspect_count > 0) {
    // The stored index is clamped before the step: with three labels a stored 9 counts as 2 and
    // wraps to 0.
    s.display_mode = step_index(s.display_mode, ctx->aspect_count);
    return;
  }
  // A mask of zero means there is nothing to choose, so even a step back to 4:3 is refused.
  if (!ctx->aspect_mask) return;
  // 4:3 is always allowed; 16:9 with bit 1 of the mask, 21:9 with bit 2.
  const int start = clampi(s.display_mode, 0, 2);
  // Three steps try the two other modes and then the start itself. With mask 4 and mode 0, mode 1
  // fails (2 & 4 is 0) and mode 2 is taken; the next call goes from 2 to 0, which needs no bit.
  for (int step = 1; step <= 3; step++) {
    const int mode = (start + step) % 3;
    if (mode == 0 || (ctx->aspect_mask & (1 << mode))) {
      s.display_mode = mode;
      return;
    }
  }
}

// The index is clamped for the text alone and the stored one is left as it is: 7 without a label
// list reads as "21:9 (Ultrawide)".
const char *tolv_aspect_label(const TolvContext *ctx) {
  if (!ctx) return "";
  const int mode = ctx->settings.display_mode;
  if (ctx->aspect_labels && ctx->aspect_count > 0)
    return entry(ctx->aspect_labels, clampi(mode, 0, ctx->aspect_count - 1));
  return k_aspect_builtin[clampi(mode, 0, 2)];
}

// A width outside the list, such as 1024, goes to 1280 and not to its nearest neighbour.
void tolv_window_width_next(TolvContext *ctx) {
  static const int widths[] = {960, 1280, 1600, 1920};
  if (ctx) ctx->settings.window_width = next_in(widths, 4, ctx->settings.window_width, 1280);
}

const char *tolv_window_size_label(const TolvContext *ctx) {
  static char buf[32];
  if (!ctx) return "";
  // A width below 1 is shown as 960 but not stored as such. The 64-bit type keeps the
  // multiplications below from overflowing for a very large width.
  const i64 w = ctx->settings.window_width < 1 ? 960 : ctx->settings.window_width;
  const int mode = ctx->settings.display_mode;
  // The height is derived from the mode with integer division, which drops the fraction: a width
  // of 1280 gives 960 for mode 0, 720 for mode 1 and 548 for mode 2 or above.
  const i64 h = mode <= 0 ? w * 3 / 4 : mode == 1 ? w * 9 / 16 : w * 9 / 21;
  // The two escaped bytes are the multiplication sign in UTF-8; the space after them also ends the
  // second hex escape.
  snprintf(buf, sizeof buf, "%lld \xc3\x97 %lld", (long long)w, (long long)h);
  return buf;
}

void tolv_supersampling_next(TolvContext *ctx) {
  if (!ctx) return;
  i32 &v = ctx->settings.supersampling;
  // Values of 0 or below step to 2 because the label already shows them as "1x"; 4 and anything
  // above wrap to 1.
  v = v <= 0 ? 2 : v >= 4 ? 1 : v + 1;
}

const char *tolv_supersampling_label(const TolvContext *ctx) {
  static const char *const labels[] = {"1x", "2x", "3x", "4x"};
  if (!ctx) return "";
  const int v = ctx->settings.supersampling;
  return v < 2 ? labels[0] : labels[clampi(v, 2, 4) - 1];
}

void tolv_screen_layout_next(TolvContext *ctx) {
  // The count test also keeps step_index from dividing by zero.
  if (!ctx || !ctx->layout_labels || ctx->layout_count < 1) return;
  ctx->settings.screen_layout = step_index(ctx->settings.screen_layout, ctx->layout_count);
}

const char *tolv_screen_layout_label(const TolvContext *ctx) {
  if (!ctx) return "";
  if (!ctx->layout_labels || ctx->layout_count < 1) return "Default";
  return entry(ctx->layout_labels, clampi(ctx->settings.screen_layout, 0, ctx->layout_count - 1));
}

// The row's three states live in two flags and run Nearest, Linear, Sharp fractional, Nearest. The
// label tests sharp_fractional first as this step does, so the two agree even when both flags are
// set.
void tolv_scaling_filter_next(TolvContext *ctx) {
  if (!ctx || !ctx->has_fractional_scaling) return;
  LauncherSettings &s = ctx->settings;
  if (s.sharp_fractional) {
    s.sharp_fractional = 0;
    // Needed when both flags were set: without it the step from Sharp fractional would show Linear
    // instead of Nearest.
    s.linear_filter = 0;
  } else if (s.linear_filter) {
    s.sharp_fractional = 1;
    s.linear_filter = 0;
  } else {
    s.linear_filter = 1;
  }
}

const char *tolv_scaling_filter_label(const TolvContext *ctx) {
  if (!ctx) return "Nearest";
  if (ctx->settings.sharp_fractional) return "Sharp fractional";
  return ctx->settings.linear_filter ? "Linear" : "Nearest";
}

// A texture-filter list comes as labels and values; without values it has no defined
// advance and stays where it is.
void tolv_texture_filter_next(TolvContext *ctx) {
  if (!ctx) return;
  i32 &v = ctx->settings.texture_filter;
  // Without a list the field is a plain 0 or 1, matching the "Nearest" and "Bilinear" of the
  // label.
  if (ctx->filter_count <= 0) {
    v = v ? 0 : 1;
    return;
  }
  if (!ctx->filter_values) return;
  const int i = find_value(ctx->filter_values, ctx->filter_count, v);
  // A value not in the list moves to entry 0, the one whose name the label already shows for it,
  // so the first step only makes the stored value agree with the text.
  v = ctx->filter_values[i < 0 ? 0 : (i + 1) % ctx->filter_count];
}

const char *tolv_texture_filter_label(const TolvContext *ctx) {
  if (!ctx) return "";
  const int v = ctx->settings.texture_filter;
  if (ctx->filter_count <= 0) return v ? "Bilinear" : "Nearest";
  if (!ctx->filter_labels) return "";
  // Without values the stored number has no position in the labels, so the first label stands for
  // it.
  const int i = ctx->filter_values ? find_value(ctx->filter_values, ctx->filter_count, v) : -1;
  return entry(ctx->filter_labels, i < 0 ? 0 : i);
}

void tolv_antialiasing_next(TolvContext *ctx) {
  static const int steps[] = {0, 2, 4, 8};
  // A sample count outside the list, which the label shows as "On", goes to 0 (Off).
  if (ctx) ctx->settings.antialiasing = next_in(steps, 4, ctx->settings.antialiasing, 0);
}

const char *tolv_antialiasing_label(const TolvContext *ctx) {
  if (!ctx) return "";
  switch (ctx->settings.antialiasing) {
  case 0: return "Off";
  case 2: return "2x";
  case 4: return "4x";
  case 8: return "8x";
  default: return "On";
  }
}

void tolv_fmv_filter_next(TolvContext *ctx) {
  if (!ctx || !ctx->has_fmv_filter) return;
  i32 &v = ctx->settings.fmv_filter;
  // Runs 1, 2, 3, 4 and back to 1. A stored 0 is shown as "Bicubic" just like 4, and both step to
  // 1 (Nearest).
  v = v >= 1 && v <= 3 ? v + 1 : 1;
}

const char *tolv_fmv_filter_label(const TolvContext *ctx) {
  // A null context reads as 0 and so gives "Bicubic", not the empty text many other labels return.
  switch (ctx ? ctx->settings.fmv_filter : 0) {
  case 1: return "Nearest";
  case 2: return "Bilinear";
  case 3: return "Sharp";
  default: return "Bicubic";
  }
}

static const char *const k_screen_models_builtin[4] = {"Raw", "CRT", "Composite", "Trinitron"};

// The console's screen-model labels, or the built-in four when it has none (a descriptor
// with labels and a count below 1 counts as having none: a modulo by its count would
// divide by zero).
static const char *const *screen_models(const TolvContext *ctx, int *count) {
  const TolvConsoleDesc *c = ctx->console;
  if (c && c->screen_models && c->screen_model_count >= 1) {
    *count = c->screen_model_count;
    // The count that goes with this list is at least 1, which step_index and the clamp in the
    // label both need.
    return c->screen_models;
  }
  *count = 4;
  return k_screen_models_builtin;
}

void tolv_screen_model_next(TolvContext *ctx) {
  if (!ctx) return;
  int n;
  screen_models(ctx, &n);
  ctx->settings.screen_model = step_index(ctx->settings.screen_model, n);
}

const char *tolv_screen_model_label(const TolvContext *ctx) {
  if (!ctx) return "";
  int n;
  const char *const *labels = screen_models(ctx, &n);
  return entry(labels, clampi(ctx->settings.screen_model, 0, n - 1));
}

void tolv_presentation_target_next(TolvContext *ctx) {
  static const int targets[] = {0, 90, 120, 144, 165, 240};
  // A rate outside the list goes to 90, the same step as from 0.
  if (ctx) ctx->settings.presentation_target = next_in(targets, 6, ctx->settings.presentation_target, 90);
}

const char *tolv_presentation_target_label(const TolvContext *ctx) {
  static char buf[24];
  if (!ctx) return "";
  if (ctx->settings.presentation_target == 0) return "Display refresh";
  snprintf(buf, sizeof buf, "%d fps", ctx->settings.presentation_target);
  return buf;
}

void tolv_rewind_buffer_next(TolvContext *ctx) {
  static const int sizes[] = {50, 100, 150, 200};
  // An unlisted size goes to 100 because the label shows it as "50"; the step is then the one the
  // user expects from the text on screen.
  if (ctx && ctx->has_rewind) ctx->settings.rewind_buffer = next_in(sizes, 4, ctx->settings.rewind_buffer, 100);
}

const char *tolv_rewind_buffer_label(const TolvContext *ctx) {
  if (!ctx) return "";
  switch (ctx->settings.rewind_buffer) {
  case 100: return "100";
  case 150: return "150";
  case 200: return "200";
  default: return "50";
  }
}

void tolv_rewind_interval_next(TolvContext *ctx) {
  // 15 steps to 30 as every value outside the list does.
  static const int intervals[] = {1, 4, 8, 12, 15, 30};
  if (ctx && ctx->has_rewind)
    ctx->settings.rewind_interval = next_in(intervals, 6, ctx->settings.rewind_interval, 30);
}

const char *tolv_rewind_interval_label(const TolvContext *ctx) {
  if (!ctx) return "";
  switch (ctx->settings.rewind_interval) {
  case 1: return "1";
  case 4: return "4";
  case 8: return "8";
  case 12: return "12";
  case 30: return "30";
  // 15 has no case of its own: it shares this one with unlisted values, in line with
  // tolv_rewind_interval_next, which steps both to 30.
  default: return "15";
  }
}

void tolv_audio_rate_next(TolvContext *ctx) {
  // Every rate lies inside the host's range of its audio rate (config.ini's AudioFreq
  // row); the host holds what it hands over to that row's range.
  static const int rates[] = {32040, 32000, 44100, 48000};
  // An unlisted rate is shown by its label as it is and goes to 32000, the same step as from
  // 32040.
  if (ctx) ctx->settings.audio_rate = next_in(rates, 4, ctx->settings.audio_rate, 32000);
}

const char *tolv_audio_rate_label(const TolvContext *ctx) {
  static char buf[24];
  if (!ctx) return "";
  snprintf(buf, sizeof buf, "%d Hz", ctx->settings.audio_rate);
  return buf;
}

void tolv_language_next(TolvContext *ctx) {
  // Only the count is needed to step; the label function also needs the list of names.
  if (!ctx || ctx->language_count <= 0) return;
  const i64 n = ctx->language_count;
  // The 64-bit sum keeps the largest index from overflowing. The remainder of a negative number is
  // negative in C++, hence the correction below: with three languages, index -5 gives -4 % 3 = -1,
  // which becomes 2.
  const i64 next = ((i64)ctx->settings.language_index + 1) % n;
  ctx->settings.language_index = (i32)(next < 0 ? next + n : next);
}

const char *tolv_language_label(const TolvContext *ctx) {
  if (!ctx || !ctx->language_labels || ctx->language_count <= 0) return "";
  return entry(ctx->language_labels, clampi(ctx->settings.language_index, 0, ctx->language_count - 1));
}

// ---- [SECTION] other labels ------------------------------------------------------------

const char *tolv_fullscreen_label(const TolvContext *ctx) {
  static const char *const labels[] = {"Off", "Borderless", "Exclusive"};
  return labels[ctx ? clampi(ctx->settings.fullscreen_mode, 0, 2) : 0];
}

const char *tolv_vsync_label(const TolvContext *ctx) {
  // Only 2 and 3 have their own text; an unset 0, an unknown value and a null context read as
  // "On".
  switch (ctx ? ctx->settings.vsync_mode : 1) {
  case 2: return "Off";
  case 3: return "Adaptive";
  default: return "On";
  }
}

const char *tolv_audio_device_label(const TolvContext *ctx) {
  // For a chosen device the result points into the context, so it changes with the setting and
  // lasts only as long as the context does.
  return ctx && ctx->settings.audio_device[0] ? ctx->settings.audio_device : "(system default)";
}

const char *tolv_hotkey_name(int index) {
  // The position is the hotkey's index, so the order must not change. If TOLV_HOTKEY_COUNT grows,
  // a name must be added too: an entry without one would be null and be returned as null.
  static const char *const names[TOLV_HOTKEY_COUNT] = {
      "Fullscreen",  "Reset",         "Pause",          "Pause (dimmed)",    "Fast-forward", "Window bigger",
      "Window smaller", "Volume up",  "Volume down",    "FPS readout",       "Toggle renderer", "Solar level up",
      "Solar level down", "Resume live solar", "Rewind", "Save states menu", "Open launcher", "Fast-forward toggle",
  };
  return index >= 0 && index < TOLV_HOTKEY_COUNT ? names[index] : "?";
}

// ---- [SECTION] setters and toggles -----------------------------------------------------

// 1..6: a part of the host's window scale range (config.ini's WindowScale row); the
// host holds what it hands over to its range.
void tolv_set_window_scale(TolvContext *ctx, int scale) {
  if (ctx) ctx->settings.window_scale = scale <= 0 ? 1 : clampi(scale, 1, 6);
}

void tolv_set_fullscreen_mode(TolvContext *ctx, int mode) {
  if (ctx) ctx->settings.fullscreen_mode = clampi(mode, 0, 2);
}

void tolv_set_run_ahead(TolvContext *ctx, int frames) {
  if (ctx && ctx->has_run_ahead) ctx->settings.run_ahead = clampi(frames, 0, 4);
}

void tolv_set_scanline_strength(TolvContext *ctx, int strength) {
  // The smallest strength stored here is 1, which leaves 0 to mean that none was chosen;
  // tolv_toggle_scanlines replaces that 0 with 50.
  if (ctx && ctx->has_scanlines) ctx->settings.scanline_strength = strength <= 0 ? 1 : clampi(strength, 1, 100);
}

void tolv_set_vsync_mode(TolvContext *ctx, int mode) {
  // An unknown mode is ignored and not clamped, since the modes are separate choices and not a
  // scale.
  if (ctx && ctx->has_vsync_modes && mode >= 1 && mode <= 3) ctx->settings.vsync_mode = mode;
}

void tolv_volume_step(TolvContext *ctx, int delta) {
  // The sum is made in 64 bits before clamping, so 90 plus 20 gives 100 and a huge delta cannot
  // overflow.
  if (ctx) ctx->settings.volume = clampi((i64)ctx->settings.volume + delta, 0, 100);
}

void tolv_set_deadzone(TolvContext *ctx, int seat, int percent) {
  if (ctx) ctx->settings.deadzone[seat_of(seat)] = clampi(percent, 0, 100);
}

// NaN fails both comparisons and takes the lower bound.
static float clampf(float v, float lo, float hi) { return !(v >= lo) ? lo : v > hi ? hi : v; }

// Returns the value after clamping, with or without a context, so that the caller can show what
// was really taken.
float tolv_set_mouse_sensitivity(TolvContext *ctx, float value) {
  const float v = clampf(value, 0.01f, 0.5f);
  if (ctx) ctx->settings.mouse_sensitivity = v;
  return v;
}

void tolv_set_gyro_sensitivity(TolvContext *ctx, float value) {
  if (ctx && ctx->has_gyro) ctx->settings.gyro_sensitivity = clampf(value, 0.25f, 4.0f);
}

void tolv_set_mouse_button(TolvContext *ctx, int button, int row) {
  // Any negative row is stored as -1, the mark for no button. Only the mouse button is bounded, by
  // the three-entry array; the upper limit of the row is the caller's matter.
  if (ctx && button >= 0 && button <= 2) ctx->settings.mouse_buttons[button] = row < 0 ? -1 : row;
}

void tolv_set_solar_level(TolvContext *ctx, int level) {
  if (ctx && ctx->has_solar_sensor) ctx->settings.solar_level = clampi(level, 0, 8);
}

void tolv_set_solar_full_sun(TolvContext *ctx, int watts) {
  // Even 0 is stored as 300 here, so the field's special meaning below 1 can only come from a
  // value set elsewhere.
  if (ctx && ctx->has_solar_sensor) ctx->settings.solar_full_sun = clampi(watts, 300, 1200);
}

void tolv_set_solar_fixed(TolvContext *ctx, int fixed) {
  if (ctx && ctx->has_solar_sensor) ctx->settings.solar_fixed = fixed ? 1 : 0;
}

void tolv_toggle_linear_filter(TolvContext *ctx) {
  if (!ctx) return;
  flip(&ctx->settings.linear_filter);
  // Keeps Linear and Sharp fractional exclusive for the scaling filter row. Switching the linear
  // filter off leaves the sharp flag alone.
  if (ctx->settings.linear_filter && ctx->has_fractional_scaling) ctx->settings.sharp_fractional = 0;
}

void tolv_toggle_affine_smoothing(TolvContext *ctx) {
  if (ctx && ctx->has_affine_smoothing) flip(&ctx->settings.affine_smoothing);
}

void tolv_toggle_frame_blend(TolvContext *ctx) {
  if (ctx && ctx->has_frame_blend) flip(&ctx->settings.frame_blend);
}

void tolv_toggle_frame_interpolation(TolvContext *ctx) {
  if (ctx) flip(&ctx->settings.frame_interpolation);
}

void tolv_toggle_hd_textures(TolvContext *ctx) {
  if (ctx && ctx->has_hd_textures) flip(&ctx->settings.hd_textures);
}

void tolv_toggle_integer_scaling(TolvContext *ctx) {
  if (ctx && ctx->has_integer_scaling) flip(&ctx->settings.integer_scaling);
}

void tolv_toggle_rewind(TolvContext *ctx) {
  if (ctx && ctx->has_rewind) flip(&ctx->settings.rewind_enabled);
}

void tolv_toggle_scanlines(TolvContext *ctx) {
  if (!ctx || !ctx->has_scanlines) return;
  flip(&ctx->settings.scanlines);
  // Only a strength of 0 is replaced, so a strength the user chose survives switching the
  // scanlines off and on.
  if (ctx->settings.scanlines && ctx->settings.scanline_strength == 0) ctx->settings.scanline_strength = 50;
}

void tolv_toggle_skip_fmvs(TolvContext *ctx) {
  if (ctx) flip(&ctx->settings.skip_fmvs);
}

void tolv_toggle_hq_spu(TolvContext *ctx) {
  if (ctx) flip(&ctx->settings.hq_spu);
}

void tolv_toggle_msu1(TolvContext *ctx) {
  if (ctx && ctx->has_msu1) flip(&ctx->settings.msu1_enabled);
}

void tolv_toggle_memcard(TolvContext *ctx, int slot) {
  if (ctx && slot >= 0 && slot < TOLV_MEMCARD_SLOTS) flip(&ctx->settings.memcard_enabled[slot]);
}

void tolv_toggle_mouse_invert_x(TolvContext *ctx) {
  if (ctx) flip(&ctx->settings.mouse_invert_x);
}

void tolv_toggle_mouse_invert_y(TolvContext *ctx) {
  if (ctx) flip(&ctx->settings.mouse_invert_y);
}

void tolv_toggle_vsync(TolvContext *ctx) {
  // Both On and Adaptive go to Off, and Off goes to On: two toggles from Adaptive end at On.
  if (ctx && ctx->has_vsync_modes) ctx->settings.vsync_mode = ctx->settings.vsync_mode == 2 ? 1 : 2;
}

void tolv_toggle_stylus(TolvContext *ctx) {
  // The sign carries the state and 0 counts as on, so a stored 0 goes to -1 first.
  if (ctx && ctx->has_virtual_stylus) ctx->settings.virtual_stylus = ctx->settings.virtual_stylus >= 0 ? -1 : 1;
}

void tolv_toggle_multitap(TolvContext *ctx) {
  if (!ctx || !tolv_multitap_offered(ctx)) return;
  flip(&ctx->settings.multitap);
  // This reads the setting after the flip. Switching the multitap off leaves two seats, so a
  // controller page open on seat 4 moves to seat 1, the last one left.
  const int seats = ctx->settings.multitap ? max_ports_8(ctx) : 2;
  if (ctx->config_seat >= seats) ctx->config_seat = seats > 0 ? seats - 1 : 0;
}

void tolv_toggle_multitap_sticks(TolvContext *ctx) {
  if (ctx && tolv_multitap_sticks_offered(ctx)) flip(&ctx->settings.multitap_sticks);
}

// The new Zapper option goes to the NES keybinds file with its partner, or into the
// settings copy (1 on, -1 off) where the console keeps its keys there.
static void zapper_changed(TolvContext *ctx, i32 *setting, u8 now_on) {
  // The settings field is written only in this branch. In the other one both options go to the
  // file from the context's bytes, so the caller must change its byte before calling.
  if (ctx->keybinds_in_settings)
    *setting = now_on ? 1 : -1;
  else
    tolv_nes_zapper_set(tolv_bindings_file("keybinds.ini"), ctx->zapper_mouse, ctx->zapper_crosshair);
}

void tolv_toggle_zapper_mouse(TolvContext *ctx) {
  if (!ctx || !ctx->has_zapper_options) return;
  ctx->zapper_mouse = ctx->zapper_mouse ? 0 : 1;
  zapper_changed(ctx, &ctx->settings.zapper_mouse, ctx->zapper_mouse);
}

void tolv_toggle_zapper_crosshair(TolvContext *ctx) {
  if (!ctx || !ctx->has_zapper_options) return;
  ctx->zapper_crosshair = ctx->zapper_crosshair ? 0 : 1;
  zapper_changed(ctx, &ctx->settings.zapper_crosshair, ctx->zapper_crosshair);
}

// ---- [SECTION] text setters ------------------------------------------------------------

// Stores a path only when it fits whole: a path cut to the field could name another
// folder. 1 when stored.
static int set_path(char (&field)[TOLV_SETTINGS_PATH], const char *path) {
  if (!path) path = "";
  // Looks at no more than 512 bytes, so an overlong text is not scanned to its end. At most 511
  // characters pass, which leaves room for the NUL that the copy below includes.
  const size_t n = strnlen(path, TOLV_SETTINGS_PATH);
  if (n >= TOLV_SETTINGS_PATH) return 0;
  // Because of memcpy the path must not point into the field itself. A null path has become "" by
  // now and so empties the field.
  memcpy(field, path, n + 1);
  return 1;
}

void tolv_set_hd_pack_folder(TolvContext *ctx, const char *path) {
  if (ctx) set_path(ctx->settings.hd_pack_folder, path);
}

void tolv_set_msu1_folder(TolvContext *ctx, const char *path) {
  if (ctx) set_path(ctx->settings.msu1_folder, path);
}

void tolv_set_audio_device(TolvContext *ctx, const char *name) {
  if (ctx) tolv_copy_text(ctx->settings.audio_device, sizeof ctx->settings.audio_device, name, (size_t)-1);
}

// Copies text without the blanks and tabs at its ends, cut to the field.
static void set_trimmed(char *field, size_t cap, const char *text) {
  if (!text) text = "";
  while (*text == ' ' || *text == '\t') text++;
  // The leading blanks are already skipped, so a text of blanks alone gives length 0 and empties
  // the field. Trailing blanks are left out by shortening the length, without writing to the
  // caller's text.
  size_t n = strlen(text);
  while (n && (text[n - 1] == ' ' || text[n - 1] == '\t')) n--;
  tolv_copy_text(field, cap, text, n);
}

void tolv_set_solar_country(TolvContext *ctx, const char *text) {
  if (ctx && ctx->has_solar_sensor) set_trimmed(ctx->settings.solar_country, sizeof ctx->settings.solar_country, text);
}

void tolv_set_solar_postal_code(TolvContext *ctx, const char *text) {
  if (ctx && ctx->has_solar_sensor)
    set_trimmed(ctx->settings.solar_postal_code, sizeof ctx->settings.solar_postal_code, text);
}

// ---- [SECTION] renderer, shader and internal resolution --------------------------------

// The creator's renderer list: by identifiers (labels optional), by labels alone, or none.
enum RendererList { RENDERERS_NONE, RENDERERS_LABELS, RENDERERS_IDS };
// An identifier list decides the kind even when its count is below 1; the launcher then has an
// empty list and does not fall back to the built-in pair.
static RendererList renderer_list(const TolvContext *ctx) {
  if (ctx->renderer_ids) return RENDERERS_IDS;
  return ctx->renderer_labels && ctx->renderer_count > 0 ? RENDERERS_LABELS : RENDERERS_NONE;
}

// An identifier list may count 0. Without one, missing labels or a count below 1 give 2, the pair
// of names renderer_name uses in that case; a count of 5 without labels also gives 2.
int tolv_renderer_count(const TolvContext *ctx) {
  if (!ctx) return 0;
  if (ctx->renderer_ids) return ctx->renderer_count < 1 ? 0 : ctx->renderer_count;
  return ctx->renderer_count < 1 ? 2 : ctx->renderer_labels ? ctx->renderer_count : 2;
}

// The name of a renderer; with labels alone, clamp moves an index into the list.
static const char *renderer_name(const TolvContext *ctx, int index, bool clamp) {
  switch (renderer_list(ctx)) {
  case RENDERERS_IDS:
    // The clamp argument has no effect with identifiers: an index outside the list gives "" for
    // the label as well.
    if (index < 0 || index >= ctx->renderer_count) return "";
    // A null or empty label falls back to the identifier, so a creator may label only some of the
    // entries.
    if (ctx->renderer_labels && ctx->renderer_labels[index] && ctx->renderer_labels[index][0])
      return ctx->renderer_labels[index];
    return entry(ctx->renderer_ids, index);
  case RENDERERS_LABELS:
    if (clamp) index = clampi(index, 0, ctx->renderer_count - 1);
    return index >= 0 && index < ctx->renderer_count ? entry(ctx->renderer_labels, index) : "";
  case RENDERERS_NONE: break;
  }
  const char *const *pair = ctx->console ? ctx->console->renderer_names : nullptr;
  // The pair holds two names, so every index other than 0 maps to the second.
  if (pair) return entry(pair, index == 0 ? 0 : 1);
  return index == 0 ? "Software" : "OpenGL";
}

// With labels alone an index outside the list gives "" here, whereas tolv_renderer_label clamps
// the stored index and still names an entry.
const char *tolv_renderer_name(const TolvContext *ctx, int index) {
  return ctx ? renderer_name(ctx, index, false) : "";
}

const char *tolv_renderer_label(const TolvContext *ctx) {
  return ctx ? renderer_name(ctx, ctx->settings.renderer_index, true) : "";
}

const char *tolv_renderer_note(const TolvContext *ctx) { return ctx ? ctx->renderer_note : nullptr; }

int tolv_renderer_editable(const TolvContext *ctx) {
  // An empty identifier list leaves nothing to choose. Refusing it also means that the count is at
  // least 1 wherever this function gives 1.
  return ctx && ctx->has_renderer_choice && !(ctx->renderer_ids && ctx->renderer_count < 1);
}

void tolv_set_renderer(TolvContext *ctx, int index) {
  if (!tolv_renderer_editable(ctx)) return;
  // The editable test above keeps the upper bound at 0 or more, so the clamp has a valid range.
  ctx->settings.renderer_index = clampi(index, 0, tolv_renderer_count(ctx) - 1);
  // The identifier must follow every change of the index, or the snapshot would still name the
  // previous renderer.
  tolv_renderer_id_refresh(ctx);
}

void tolv_renderer_id_refresh(TolvContext *ctx) {
  if (!ctx) return;
  const int i = ctx->settings.renderer_index;
  // Without an identifier list, or with an index outside it, there is no identifier and the list
  // is not read.
  const char *id = ctx->renderer_ids && i >= 0 && i < ctx->renderer_count ? ctx->renderer_ids[i] : nullptr;
  tolv_copy_text(ctx->settings.renderer_id, sizeof ctx->settings.renderer_id, id, (size_t)-1);
}

void tolv_set_shader(TolvContext *ctx, const char *path) {
  // set_path stands last so that it runs only once the context and the capability are known; a
  // path that is too long ends the call with nothing changed.
  if (!ctx || !ctx->has_shaders || !set_path(ctx->settings.shader_path, path)) return;
  // An empty path has cleared the shader by now, and the output method and renderer stay as they
  // are.
  if (!ctx->settings.shader_path[0]) return;
  ctx->settings.output_method = 2; /* OpenGL: shaders need it */
  // Written directly and not through tolv_set_renderer, so a launcher without a renderer choice
  // still gets the renderer the shader needs. The identifier must therefore be refreshed here.
  ctx->settings.renderer_index = 1;
  tolv_renderer_id_refresh(ctx);
}

void tolv_clear_shader(TolvContext *ctx) {
  // Removes the path only; the output method and renderer that tolv_set_shader chose are not
  // restored.
  if (ctx && ctx->has_shaders) ctx->settings.shader_path[0] = 0;
}

int tolv_render_thread_offered(const TolvContext *ctx) {
  return ctx && ctx->has_render_threads && ctx->settings.renderer_index == 1;
}

int tolv_render_thread_on(const TolvContext *ctx) {
  // The stored wish is kept while another renderer is chosen and counts again when index 1
  // returns.
  return tolv_render_thread_offered(ctx) && ctx->settings.render_thread;
}

int tolv_resolution_offered(const TolvContext *ctx) {
  // The other resolution functions rely on this one test before they index the labels or values.
  return ctx && ctx->has_internal_resolution && ctx->resolution_labels && ctx->resolution_values &&
         ctx->resolution_count > 0;
}

int tolv_resolution_count(const TolvContext *ctx) { return tolv_resolution_offered(ctx) ? ctx->resolution_count : 0; }

const char *tolv_resolution_name(const TolvContext *ctx, int index) {
  if (!tolv_resolution_offered(ctx) || index < 0 || index >= ctx->resolution_count) return "";
  return entry(ctx->resolution_labels, index);
}

int tolv_resolution_index(const TolvContext *ctx) {
  if (!tolv_resolution_offered(ctx)) return -1;
  // Gives -1 when the stored value is not in the list; tolv_resolution_name refuses that index, so
  // the label is then empty.
  return find_value(ctx->resolution_values, ctx->resolution_count, ctx->settings.internal_resolution);
}

const char *tolv_resolution_label(const TolvContext *ctx) {
  return tolv_resolution_name(ctx, tolv_resolution_index(ctx));
}

const char *tolv_resolution_help(const TolvContext *ctx) {
  return tolv_resolution_offered(ctx) ? ctx->resolution_help : nullptr;
}

void tolv_set_resolution(TolvContext *ctx, int index) {
  // The caller passes a position but the value is what gets stored: with values {1, 2, 4}, index 2
  // stores 4. An index outside the list is ignored.
  if (tolv_resolution_offered(ctx) && index >= 0 && index < ctx->resolution_count)
    ctx->settings.internal_resolution = ctx->resolution_values[index];
}

// ---- [SECTION] seats and input ---------------------------------------------------------

int tolv_player_limit(const TolvContext *ctx) {
  if (!ctx) return 0;
  // The limits are applied from here in turn, each only lowering the number. A PlayStation with
  // max_ports and port_count of 5 gives 4 with the multitap on, because of the final cap, and 2
  // with it off.
  int n = ctx->max_ports <= 0 ? 1 : max_ports_8(ctx);
  if (psx_two_seats(ctx) && n > 2) n = 2;
  // A console with fixed seats is not limited by port_count. For the others a port_count of 0
  // gives no players at all.
  if (!(ctx->console && ctx->console->seats_fixed) && n > ctx->port_count) n = ctx->port_count;
  return clampi(n, 0, 4);
}

// Counts the tabs, not the players: it gives at least 1, may reach 8 and ignores port_count, so it
// can exceed tolv_player_limit.
int tolv_seat_tab_count(const TolvContext *ctx) {
  if (!ctx || ctx->max_ports <= 0) return 1;
  const int n = max_ports_8(ctx);
  return psx_two_seats(ctx) && n > 2 ? 2 : n;
}

// Sets a seat's source together with the identity of its device, so that a seat without a gamepad
// keeps no old name or GUID.
void tolv_set_input_source(TolvContext *ctx, int seat, int kind, i32 instance_id, const char *name,
                           const char *guid) {
  if (!ctx) return;
  const int s = seat_of(seat);
  LauncherSettings &st = ctx->settings;
  // The kind is clamped first and the stored result is tested, so a kind of 5 is treated as a
  // gamepad.
  st.input_source[s] = clampi(kind, 0, 2);
  if (st.input_source[s] == 2) {
    ctx->pad_instance[s] = instance_id;
    // Stored one higher so that 0 can mean no gamepad: instance 0 becomes 1. The unsigned sum
    // avoids signed overflow for the largest id.
    st.saved_pad_instance[s] = (i32)((u32)instance_id + 1u);
    // tolv_input_source_text recognises this exact "Gamepad" as a placeholder and prefers the GUID
    // to it, so the two texts must stay the same.
    tolv_copy_text(ctx->pad_name[s], sizeof ctx->pad_name[s], name ? name : "Gamepad", (size_t)-1);
    tolv_copy_text(st.pad_guid[s], sizeof st.pad_guid[s], guid, (size_t)-1);
  } else {
    // An instance of 0 alone does not tell a freed seat from gamepad 0; the input source and the
    // saved instance of 0 do.
    ctx->pad_instance[s] = 0;
    st.saved_pad_instance[s] = 0;
    ctx->pad_name[s][0] = 0;
    st.pad_guid[s][0] = 0;
  }
  // Must come after the source is stored, since the controller type is derived from it.
  tolv_sync_controller_type(ctx, s);
}

const char *tolv_input_source_text(const TolvContext *ctx, int seat) {
  static const char *const sources[] = {"None", "Keyboard", "Gamepad"};
  if (!ctx) return "";
  const int s = seat_of(seat);
  const int source = clampi(ctx->settings.input_source[s], 0, 2);
  if (source == 2) {
    const char *name = ctx->pad_name[s];
    // A real device name comes first, then the GUID, and the general word only when neither is
    // known.
    if (name[0] && strcmp(name, "Gamepad") != 0) return name;
    return ctx->settings.pad_guid[s][0] ? ctx->settings.pad_guid[s] : "Gamepad";
  }
  // Only seat 0 can pair the keyboard with the mouse; the other seats use the plain names.
  if (source == 1 && s == 0 && ctx->has_mouse)
    return ctx->settings.mouse_for_keyboard ? "Keyboard + Mouse" : "Keyboard";
  return sources[source];
}

void tolv_sync_controller_type(TolvContext *ctx, int seat) {
  // With a pad-type list the field holds the console's own ids, which the 1 or 2 written below
  // would overwrite.
  if (!ctx || !type_choice(ctx) || has_type_list(ctx)) return;
  const int s = seat_of(seat);
  const int source = ctx->settings.input_source[s];
  if (source == 1) ctx->settings.controller_type[s] = 2; /* a keyboard is digital */
  // A seat with no source keeps its type.
  if (source == 2) ctx->settings.controller_type[s] = 1;
}

void tolv_set_controller_type(TolvContext *ctx, int seat, int type) {
  if (!ctx || !type_choice(ctx)) return;
  const int s = seat_of(seat);
  if (has_type_list(ctx)) {
    const TolvConsoleDesc *c = ctx->console;
    bool listed = false;
    // An id that is not in the console's list is refused, so the stored type names an existing
    // pad.
    for (int i = 0; i < c->pad_type_count; i++) listed = listed || c->pad_types[i].id == type;
    if (!listed) return;
  } else if (ctx->settings.input_source[s] == 1) {
    if (type != 2) return; /* a keyboard cannot be analog */
  } else {
    // Reached for a gamepad or an empty seat, where an odd value is brought into range and not
    // refused.
    type = clampi(type, 1, 2);
  }
  ctx->settings.controller_type[s] = type;
}

int tolv_binding_row_count(const TolvContext *ctx, int seat) {
  if (!ctx) return 0;
  const TolvConsoleDesc *c = ctx->console;
  // Without a console description a pad of 12 buttons is assumed.
  if (!c) return 12;
  int n = c->button_count;
  if (has_type_list(ctx)) {
    const int type = ctx->settings.controller_type[seat_of(seat)];
    for (int i = 0; i < c->pad_type_count; i++)
      if (c->pad_types[i].id == type) {
        // The seat's pad type replaces the console's general button count; a type not in the list
        // leaves that count in force.
        n = c->pad_types[i].button_count;
        break;
      }
  }
  // The limit of 24 is the width of the key_codes and pad_codes rows, so a row number below the
  // result is a valid index there.
  return clampi(n, 0, TOLV_BINDING_ROWS);
}

void tolv_set_keyboard_mouse(TolvContext *ctx, int flag) {
  if (!ctx || !ctx->has_mouse) return;
  // Makes seat 0 a keyboard seat whatever the flag says, which also drops its gamepad; the flag
  // only decides whether the mouse joins in.
  tolv_set_input_source(ctx, 0, 1, 0, nullptr, nullptr);
  ctx->settings.mouse_for_keyboard = flag ? 1 : 0;
}

void tolv_open_controller_config(TolvContext *ctx, int seat) {
  if (!ctx) return;
  ctx->config_page = 2;
  ctx->config_seat = seat_of(seat);
}

int tolv_config_seat_uses_pad(const TolvContext *ctx) {
  if (!ctx) return 0;
  const int s = seat_of(ctx->config_seat);
  // The GUID is required too: a gamepad seat without one counts as a keyboard for the binding
  // page, and tolv_map_all_bindings then captures keys.
  return ctx->settings.input_source[s] == 2 && ctx->settings.pad_guid[s][0] != 0;
}

void tolv_reset_seat_codes(TolvContext *ctx, int seat) {
  // Both conditions are needed: the codes must live in the settings copy, and there must be
  // defaults to copy from.
  if (!ctx || !ctx->keybinds_in_settings || !ctx->has_code_defaults) return;
  const int s = seat_of(seat);
  // Copies one seat's 24 codes and leaves the other seats as they are.
  memcpy(ctx->settings.key_codes[s], ctx->default_key_codes[s], sizeof ctx->settings.key_codes[s]);
  memcpy(ctx->settings.pad_codes[s], ctx->default_pad_codes[s], sizeof ctx->settings.pad_codes[s]);
}

int tolv_multitap_offered(const TolvContext *ctx) { return ctx && is_psx(ctx) && ctx->max_ports >= 3; }

// A stored 1 counts only while the multitap is offered, so a value left over from another console
// reads as off.
int tolv_multitap_on(const TolvContext *ctx) { return tolv_multitap_offered(ctx) && ctx->settings.multitap; }

int tolv_multitap_sticks_offered(const TolvContext *ctx) {
  // Does not depend on the multitap being switched on. With multitap_mode 2 the second
  // controller-type byte must be set as well.
  return tolv_multitap_offered(ctx) && (ctx->multitap_mode != 2 || ctx->stylus_or_multitap_b);
}

int tolv_multitap_sticks_on(const TolvContext *ctx) {
  return tolv_multitap_sticks_offered(ctx) && ctx->settings.multitap_sticks;
}

int tolv_stylus_offered(const TolvContext *ctx) { return ctx && ctx->has_virtual_stylus; }

int tolv_stylus_on(const TolvContext *ctx) { return tolv_stylus_offered(ctx) && ctx->settings.virtual_stylus >= 0; }

// ---- [SECTION] binding capture ---------------------------------------------------------

// A key capture of the binding grid; the number of seat 0's rows.
static int start_key_capture(TolvContext *ctx, int row, i32 alt) {
  const int rows = tolv_binding_row_count(ctx, 0);
  // A refused row changes no flag, so a capture already under way goes on.
  if (row < 0 || row >= rows) return rows;
  ctx->capture_assist = 0;
  ctx->hotkey_capture = 0;
  ctx->camera_capture = 0;
  ctx->capture_grid = 1;
  ctx->capture_active = 1;
  ctx->capture_row = row;
  ctx->capture_alt = alt;
  // Starts as a key capture; tolv_capture_pad turns it into a pad capture afterwards.
  ctx->capture_pad = 0;
  return rows;
}

// Returns the row count even for a row it refuses, so a caller going through the rows can tell
// when it is past the end.
int tolv_capture_key(TolvContext *ctx, int row) { return ctx ? start_key_capture(ctx, row, 0) : 0; }

void tolv_capture_key_alt(TolvContext *ctx, int row, int which) {
  if (ctx) start_key_capture(ctx, row, which == 1 ? 1 : 0);
}

void tolv_capture_pad(TolvContext *ctx, int row) {
  if (!ctx) return;
  start_key_capture(ctx, row, 0);
  // Must follow start_key_capture, which clears this flag.
  if (ctx->capture_active) ctx->capture_pad = 1;
}

// The camera and grid captures end too, so one key press never lands in two rows.
void tolv_capture_assist(TolvContext *ctx, int row, int pad) {
  if (!ctx || row < 0 || row >= ctx->capture_row_count) return;
  ctx->capture_assist = 1;
  ctx->hotkey_capture = 0;
  ctx->camera_capture = 0;
  ctx->capture_grid = 0;
  ctx->capture_active = 1;
  // Assist shortcuts share capture_row and capture_pad with the grid; capture_assist and
  // capture_grid tell which table the row belongs to.
  ctx->capture_pad = pad ? 1 : 0;
  ctx->capture_row = row;
  ctx->capture_alt = 0;
}

void tolv_capture_camera(TolvContext *ctx, int row) {
  if (!ctx || row < 0 || row >= TOLV_CAMERA_ROWS) return;
  // The camera has its own flag and row number, so the shared capture is switched off before the
  // camera's begins.
  ctx->capture_active = 0;
  ctx->capture_pad = 0;
  ctx->hotkey_capture = 0;
  ctx->camera_capture = 1;
  ctx->camera_capture_row = row;
}

void tolv_capture_hotkey(TolvContext *ctx, int row) {
  if (!ctx || row < 0 || row >= TOLV_HOTKEY_ROWS) return;
  // The other two captures end before this one begins; a refused row has returned above and left
  // them running.
  ctx->capture_active = 0;
  ctx->camera_capture = 0;
  ctx->hotkey_capture = 1;
  ctx->hotkey_capture_row = row;
}

void tolv_map_all_bindings(TolvContext *ctx) {
  // is_psx also proves that the console description exists, which the button count below relies
  // on.
  if (!ctx || !is_psx(ctx)) return;
  ctx->capture_map_all = 1;
  ctx->capture_release = 0;
  ctx->capture_map_step = 0;
  // Starts with row 0 of either kind. The kind follows the seat open on the controller page, so
  // config_seat must be set before this call.
  if (tolv_config_seat_uses_pad(ctx))
    tolv_capture_pad(ctx, 0);
  else if (ctx->console->button_count >= 1)
    tolv_capture_key(ctx, 0);
}

// ---- [SECTION] mod features and the pre-game flag --------------------------------------

const char *tolv_vsync_override_feature(const TolvContext *ctx) {
  static char name[128];
  const TolvModProvider *p = ctx ? ctx->mod_provider : nullptr;
  // A provider must supply both functions; with only one of them the list cannot be read and there
  // is no override.
  if (!p || !p->feature_count || !p->feature_get) return nullptr;
  const int n = p->feature_count(p->context);
  for (int i = 0; i < n; i++) {
    TolvModFeatureInfo info;
    // Cleared for each feature, so a field the provider leaves alone reads as off or empty and not
    // as the previous feature's.
    memset(&info, 0, sizeof info);
    // A record that cannot be read is skipped, and the search goes on with the next.
    if (!p->feature_get(p->context, i, &info)) continue;
    if (!info.enabled || !info.vsync_off) continue;
    // The record's texts end in a NUL by the table's contract; a provider that broke it
    // must not make the copy read past them.
    info.name[sizeof info.name - 1] = 0;
    info.feature_id[sizeof info.feature_id - 1] = 0;
    // Copied to the static buffer because the record is a local variable. A feature without a name
    // is shown by its identifier.
    snprintf(name, sizeof name, "%s", info.name[0] ? info.name : info.feature_id);
    // The first enabled feature that turns vsync off wins, in the provider's order. The text lasts
    // until a later call finds a feature.
    return name;
  }
  return nullptr;
}

// The flag is one global for the process, not part of a context, and any nonzero argument is
// stored as 1.
void tolv_set_pregame_mode(int flag) { g_tolv_pregame = flag ? 1 : 0; }
int tolv_pregame_mode(void) { return g_tolv_pregame; }
