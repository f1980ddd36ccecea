// Setting operations: every row of the launcher library's settings pages reads and changes
// one value of the context's settings copy through a small operation here. A label
// operation says what the row shows, an advance operation steps a cycling value to its
// next choice, a setter clamps what the page hands it, a toggle flips a flag. The
// context's capability bytes gate them: an operation whose row is not offered leaves the
// context as it was. Every operation does nothing (labels: give "" unless said) for a null
// context.
//
// Labels are never freed by the caller: a static text, a text of the context, or a
// buffer of the operation's own that its next call overwrites. All of this runs on the
// launcher's user-interface thread; the buffers and the measuring scratch copy are
// process-wide, so measuring must not run on two threads at once.
#pragma once
#include "launcher_lib/context.h"

typedef void (*TolvAdvanceFn)(TolvContext *ctx);
typedef const char *(*TolvLabelFn)(const TolvContext *ctx);
typedef void (*TolvMeasureFn)(const char *label, void *user);

enum : i32 {
  TOLV_MEASURE_MAX_LABELS = 64,
  TOLV_MEASURE_LABEL_SIZE = 64, /* labels are compared and handed on cut to 63 characters */
  TOLV_HOTKEY_COUNT = 18,
};

// 1 while the launcher runs before the game, 0 while the host's in-game launcher is open.
extern u8 g_tolv_pregame; /* owner: launcher_lib/settings_ops.cpp */
void tolv_set_pregame_mode(int flag);
int tolv_pregame_mode(void); /* the stored flag, for the host's checks */

// [SECTION] measuring
// Walks a cycling row through its choices on a process-wide copy of the context (the
// caller's is never changed), handing each distinct label and user to measure, and stops
// at the first label seen before or after 64. The number of labels seen; 0 when any
// argument is null.
int tolv_option_measure(const TolvContext *ctx, TolvAdvanceFn advance, TolvLabelFn label, TolvMeasureFn measure,
                        void *user);

// [SECTION] cycling rows
void tolv_aspect_next(TolvContext *ctx); /* display_mode; see the aspect mask and the fullscreen lock */
const char *tolv_aspect_label(const TolvContext *ctx);
void tolv_window_width_next(TolvContext *ctx); /* 960, 1280, 1600, 1920 */
const char *tolv_window_size_label(const TolvContext *ctx); /* "1280 × 720" */
void tolv_supersampling_next(TolvContext *ctx);
const char *tolv_supersampling_label(const TolvContext *ctx);
void tolv_screen_layout_next(TolvContext *ctx);
const char *tolv_screen_layout_label(const TolvContext *ctx);
void tolv_scaling_filter_next(TolvContext *ctx); /* Nearest, Linear, Sharp fractional */
const char *tolv_scaling_filter_label(const TolvContext *ctx);
void tolv_texture_filter_next(TolvContext *ctx);
const char *tolv_texture_filter_label(const TolvContext *ctx);
void tolv_antialiasing_next(TolvContext *ctx); /* 0, 2, 4, 8 */
const char *tolv_antialiasing_label(const TolvContext *ctx);
void tolv_fmv_filter_next(TolvContext *ctx);
const char *tolv_fmv_filter_label(const TolvContext *ctx);
void tolv_screen_model_next(TolvContext *ctx);
const char *tolv_screen_model_label(const TolvContext *ctx);
void tolv_presentation_target_next(TolvContext *ctx); /* 0, 90, 120, 144, 165, 240 */
const char *tolv_presentation_target_label(const TolvContext *ctx);
void tolv_rewind_buffer_next(TolvContext *ctx); /* 50, 100, 150, 200 */
const char *tolv_rewind_buffer_label(const TolvContext *ctx);
void tolv_rewind_interval_next(TolvContext *ctx); /* 1, 4, 8, 12, 15, 30 */
const char *tolv_rewind_interval_label(const TolvContext *ctx);
void tolv_audio_rate_next(TolvContext *ctx); /* 32040, 32000, 44100, 48000 */
const char *tolv_audio_rate_label(const TolvContext *ctx);
void tolv_language_next(TolvContext *ctx);
const char *tolv_language_label(const TolvContext *ctx);

// Other labels.
const char *tolv_fullscreen_label(const TolvContext *ctx);  /* "Off", "Borderless", "Exclusive" */
const char *tolv_vsync_label(const TolvContext *ctx);       /* "On", "Off", "Adaptive" */
const char *tolv_audio_device_label(const TolvContext *ctx); /* "(system default)" when empty */
// The name of hotkey 0-17 ("Fullscreen" ... "Fast-forward toggle"); "?" otherwise.
const char *tolv_hotkey_name(int index);

// [SECTION] setters and toggles
void tolv_set_window_scale(TolvContext *ctx, int scale); /* 1..6; 0 or below: 1 */
void tolv_set_fullscreen_mode(TolvContext *ctx, int mode);
void tolv_set_run_ahead(TolvContext *ctx, int frames);
void tolv_set_scanline_strength(TolvContext *ctx, int strength); /* 1..100; 0 or below: 1 */
void tolv_set_vsync_mode(TolvContext *ctx, int mode);            /* 1, 2 or 3; others ignored */
void tolv_volume_step(TolvContext *ctx, int delta);
void tolv_set_deadzone(TolvContext *ctx, int seat, int percent);
float tolv_set_mouse_sensitivity(TolvContext *ctx, float value); /* the value stored (clamped) */
void tolv_set_gyro_sensitivity(TolvContext *ctx, float value);
void tolv_set_mouse_button(TolvContext *ctx, int button, int row); /* button 0-2; row, -1 for none */
void tolv_set_solar_level(TolvContext *ctx, int level);
void tolv_set_solar_full_sun(TolvContext *ctx, int watts);
void tolv_set_solar_fixed(TolvContext *ctx, int fixed);

void tolv_toggle_linear_filter(TolvContext *ctx);
void tolv_toggle_affine_smoothing(TolvContext *ctx);
void tolv_toggle_frame_blend(TolvContext *ctx);
void tolv_toggle_frame_interpolation(TolvContext *ctx);
void tolv_toggle_hd_textures(TolvContext *ctx);
void tolv_toggle_integer_scaling(TolvContext *ctx);
void tolv_toggle_rewind(TolvContext *ctx);
void tolv_toggle_scanlines(TolvContext *ctx); /* on with a strength of 0: strength 50 */
void tolv_toggle_skip_fmvs(TolvContext *ctx);
void tolv_toggle_hq_spu(TolvContext *ctx);
void tolv_toggle_msu1(TolvContext *ctx);
void tolv_toggle_memcard(TolvContext *ctx, int slot);
void tolv_toggle_mouse_invert_x(TolvContext *ctx);
void tolv_toggle_mouse_invert_y(TolvContext *ctx);
void tolv_toggle_vsync(TolvContext *ctx); /* Off becomes On, anything else Off */
void tolv_toggle_stylus(TolvContext *ctx);
void tolv_toggle_multitap(TolvContext *ctx);
void tolv_toggle_multitap_sticks(TolvContext *ctx);
// The Zapper options: written to the NES keybinds file at the bridge's bindings path, or
// kept in the settings copy when the console keeps its keys there.
void tolv_toggle_zapper_mouse(TolvContext *ctx);
void tolv_toggle_zapper_crosshair(TolvContext *ctx);

// Text setters (null counts as ""). A folder or shader path that does not fit its
// 512-byte field is refused and the old value kept: cut, it could name another folder.
// The device name is cut to 127 characters. The solar texts are trimmed of blanks and tabs
// and cut to 7 and 15 characters.
void tolv_set_hd_pack_folder(TolvContext *ctx, const char *path);
void tolv_set_msu1_folder(TolvContext *ctx, const char *path);
void tolv_set_audio_device(TolvContext *ctx, const char *name);
void tolv_set_solar_country(TolvContext *ctx, const char *text);
void tolv_set_solar_postal_code(TolvContext *ctx, const char *text);

// [SECTION] renderer, shader and internal resolution
int tolv_renderer_count(const TolvContext *ctx);
const char *tolv_renderer_name(const TolvContext *ctx, int index);
const char *tolv_renderer_label(const TolvContext *ctx); /* the current renderer */
const char *tolv_renderer_note(const TolvContext *ctx);  /* null for a null context */
int tolv_renderer_editable(const TolvContext *ctx);
void tolv_set_renderer(TolvContext *ctx, int index);
void tolv_renderer_id_refresh(TolvContext *ctx);
// A non-empty shader switches to OpenGL (output method 2, renderer 1).
void tolv_set_shader(TolvContext *ctx, const char *path);
void tolv_clear_shader(TolvContext *ctx);
int tolv_render_thread_offered(const TolvContext *ctx);
int tolv_render_thread_on(const TolvContext *ctx);

int tolv_resolution_offered(const TolvContext *ctx);
int tolv_resolution_count(const TolvContext *ctx);
const char *tolv_resolution_name(const TolvContext *ctx, int index);
const char *tolv_resolution_label(const TolvContext *ctx);
int tolv_resolution_index(const TolvContext *ctx); /* -1 when absent or not offered */
const char *tolv_resolution_help(const TolvContext *ctx);
void tolv_set_resolution(TolvContext *ctx, int index);

// [SECTION] seats and input
// Seats are 0-7 throughout; an operation clamps the seat it is given into that range.
int tolv_player_limit(const TolvContext *ctx); /* 0..4 */
int tolv_seat_tab_count(const TolvContext *ctx);
// kind 0 none, 1 keyboard, 2 gamepad; a gamepad brings its instance id, name and GUID.
void tolv_set_input_source(TolvContext *ctx, int seat, int kind, i32 instance_id, const char *name,
                           const char *guid);
const char *tolv_input_source_text(const TolvContext *ctx, int seat);
void tolv_sync_controller_type(TolvContext *ctx, int seat);
void tolv_set_controller_type(TolvContext *ctx, int seat, int type);
int tolv_binding_row_count(const TolvContext *ctx, int seat); /* 0..24 */
void tolv_set_keyboard_mouse(TolvContext *ctx, int flag);
void tolv_open_controller_config(TolvContext *ctx, int seat);
int tolv_config_seat_uses_pad(const TolvContext *ctx);
void tolv_reset_seat_codes(TolvContext *ctx, int seat);
int tolv_multitap_offered(const TolvContext *ctx);
int tolv_multitap_on(const TolvContext *ctx);
int tolv_multitap_sticks_offered(const TolvContext *ctx);
int tolv_multitap_sticks_on(const TolvContext *ctx);
int tolv_stylus_offered(const TolvContext *ctx);
int tolv_stylus_on(const TolvContext *ctx);

// [SECTION] binding capture
// Each start clears the captures it does not own.
int tolv_capture_key(TolvContext *ctx, int row); /* seat 0's row count */
void tolv_capture_key_alt(TolvContext *ctx, int row, int which);
void tolv_capture_pad(TolvContext *ctx, int row);
void tolv_capture_assist(TolvContext *ctx, int row, int pad);
void tolv_capture_camera(TolvContext *ctx, int row);
void tolv_capture_hotkey(TolvContext *ctx, int row);
void tolv_map_all_bindings(TolvContext *ctx); /* PlayStation only */

// The name of the first enabled mod feature that turns VSync off, or its id when it has
// no name (a process-wide buffer); null when none or without a provider.
const char *tolv_vsync_override_feature(const TolvContext *ctx);
