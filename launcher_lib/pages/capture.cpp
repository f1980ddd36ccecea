// Completing a capture: the next input of the listening row, stored where the row is kept.
//
// [SECTION] events and codes
// [SECTION] grid rows
// [SECTION] the feed
#include "launcher_lib/pages/capture.h"

#include <cstdio>
#include <cstring>

#include "launcher_lib/bindings/generic_keybinds.h"
#include "launcher_lib/bindings/genesis_input.h"
#include "launcher_lib/bindings/n64_input.h"
#include "launcher_lib/bindings/nes_keybinds.h"
#include "launcher_lib/bindings/pad_binds.h"
#include "launcher_lib/bindings/snes_controls.h"
#include "launcher_lib/input_bridge.h"
#include "launcher_lib/key_names.h"
#include "launcher_lib/pages/binding_grids.h"
#include "launcher_lib/pages/shortcut_block.h"
#include "launcher_lib/settings_ops.h"
#include "platform/sdl_layer.h"

// ---- [SECTION] events and codes ----------------------------------------------------------

enum Family { F_PSX, F_N64, F_NES, F_GENESIS, F_GB, F_SNES, F_GBA, F_OTHER };

static Family family(const TolvContext *ctx) {
  const char *key = ctx->console ? ctx->console->key : nullptr;
  if (!key) return F_OTHER;
  static const struct {
    const char *key;
    Family f;
  } k_keys[] = {{"psx", F_PSX},   {"n64", F_N64}, {"nes", F_NES},   {"genesis", F_GENESIS},
                {"gb", F_GB},     {"gbc", F_GB},  {"snes", F_SNES}, {"gba", F_GBA}};
  for (const auto &k : k_keys)
    if (strcmp(key, k.key) == 0) return k.f;
  return F_OTHER;
}

static bool is_pad_event(const TolvCaptureEvent *e) {
  return e->kind == TOLV_CAPTURE_PAD_BUTTON || e->kind == TOLV_CAPTURE_PAD_AXIS;
}

i32 tolv_capture_pad_code(const TolvCaptureEvent *e) {
  if (!e) return 0;
  if (e->kind == TOLV_CAPTURE_PAD_AXIS && e->code >= 0 && e->code < SDL_LAYER_GAMEPAD_AXES)
    return 100 + 2 * e->code + (e->sign > 0 ? 1 : 0);
  if (e->kind != TOLV_CAPTURE_PAD_BUTTON || e->code < 0 || e->code >= SDL_LAYER_GAMEPAD_BUTTONS) return 0;
  u32 mask = 1u << e->code;
  if (TolvGamepadSlot *slot = tolv_gamepad_slot(e->instance_id))
    for (int b = 0; b < SDL_LAYER_GAMEPAD_BUTTONS; b++)
      if (sdl_layer_gamepad_button(slot->pad, b)) mask |= 1u << b;
  if ((mask & (mask - 1)) == 0) return e->code + 1;
  return (i32)(1000 + mask); /* at most 26 bits: no overflow */
}

// The code of a key row's input: a scancode, or a mouse button (513-517) where the row
// takes one; 0 when the event is not for a key row.
static i32 key_code(const TolvCaptureEvent *e, bool mouse_ok) {
  if (e->kind == TOLV_CAPTURE_KEY && e->code > 0 && e->code < TOLV_KEY_MOUSE_BASE) return e->code;
  if (e->kind == TOLV_CAPTURE_MOUSE && mouse_ok && e->code >= 1 && e->code <= 5) return TOLV_KEY_MOUSE_BASE + e->code;
  return 0;
}

// A pad source as input.ini names it: SDL's button name, or an axis name with its sign
// (the PlayStation's triggers without one, as its defaults have them).
static bool pad_source(const TolvCaptureEvent *e, bool psx, char *out, size_t size) {
  const char *name = nullptr;
  if (e->kind == TOLV_CAPTURE_PAD_BUTTON) name = sdl_layer_gamepad_button_name(e->code);
  if (e->kind == TOLV_CAPTURE_PAD_AXIS) name = sdl_layer_gamepad_axis_name(e->code);
  if (!name || !name[0]) return false;
  if (e->kind == TOLV_CAPTURE_PAD_BUTTON || (psx && e->code >= 4))
    snprintf(out, size, "%s", name);
  else
    snprintf(out, size, "%s%c", name, e->sign < 0 ? '-' : '+');
  return true;
}

// The SNES host's name of a gamepad input ([GamepadMap]); null for an input it has none for.
static const char *snes_pad_name(const TolvCaptureEvent *e) {
  static const char *const k_buttons[15] = {"A",  "B",  "X",      "Y",        "Back",     "Guide",    "Start",
                                            "L3", "R3", "Lb",     "Rb",       "DpadUp",   "DpadDown", "DpadLeft",
                                            "DpadRight"};
  if (e->kind == TOLV_CAPTURE_PAD_BUTTON && e->code >= 0 && e->code < 15) return k_buttons[e->code];
  if (e->kind == TOLV_CAPTURE_PAD_AXIS && e->sign > 0 && e->code == 4) return "L2";
  if (e->kind == TOLV_CAPTURE_PAD_AXIS && e->sign > 0 && e->code == 5) return "R2";
  return nullptr;
}

// ---- [SECTION] grid rows -----------------------------------------------------------------

// The generic keybinds' rows in the order the grid shows them.
static const int k_generic_rows[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
static const int k_gba_rows[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

// Stores a key (0 unbinds) for the seat's row; false when the row keeps no key here.
static bool store_key(TolvContext *ctx, int s, int row, int alt, i32 code) {
  const int player = s + 1;
  const Family f = family(ctx);
  if (ctx->keybinds_in_settings && f != F_PSX) {
    if (row >= TOLV_BINDING_ROWS) return false;
    ctx->settings.key_codes[s][row] = code;
    return true;
  }
  switch (f) {
  case F_PSX: tolv_bindings_set_key(ctx, player, row, alt, code); return true;
  case F_GB:
    if (player != 1) return false;
    tolv_bindings_set_key(ctx, 1, row, alt, code);
    return true;
  case F_NES: tolv_nes_keybinds_set(tolv_bindings_file("keybinds.ini"), s, row, code); break;
  case F_GENESIS: tolv_genesis_key_set(tolv_bindings_file("settings.ini"), s, row, code); break;
  case F_N64:
    tolv_n64_input_set(tolv_bindings_file("input.cfg"), 0, row, 0, code ? TOLV_N64_KEY : TOLV_N64_NONE, code);
    tolv_bindings_refresh_all(ctx);
    return true;
  case F_SNES:
  case F_GBA:
  case F_OTHER: {
    const bool gba = f == F_GBA;
    if (player > TOLV_KEYBINDS_PLAYERS || row < 0 || row >= (gba ? 10 : 12)) return false;
    tolv_keybinds_set(player, gba ? k_gba_rows[row] : k_generic_rows[row], code);
    tolv_keybinds_save();
    break;
  }
  }
  tolv_bindings_refresh_labels(ctx, player);
  return true;
}

// Stores a pad input (null unbinds) for the seat's row; false when the row cannot take it.
static bool store_pad(TolvContext *ctx, int s, int row, const TolvCaptureEvent *e) {
  const Family f = family(ctx);
  if (ctx->keybinds_in_settings && f != F_PSX) {
    const i32 code = e ? tolv_capture_pad_code(e) : 0;
    if (e && code == 0) return false;
    ctx->settings.pad_codes[s][row] = code;
    return true;
  }
  const char *guid = ctx->settings.pad_guid[s];
  char source[TOLV_PAD_SOURCE_CAP] = "";
  switch (f) {
  case F_PSX:
  case F_N64:
    if (!guid[0] || (e && !pad_source(e, f == F_PSX, source, sizeof source))) return false;
    if (f == F_PSX) {
      tolv_psx_pad_set_action(tolv_psx_pad_store_path(), guid, row, source);
      tolv_bindings_refresh_labels(ctx, s + 1);
    } else {
      tolv_n64_pad_set_action(tolv_n64_pad_store_path(), guid, row, source);
      tolv_bindings_refresh_all(ctx);
    }
    return true;
  case F_SNES: {
    const char *name = e ? snes_pad_name(e) : "";
    if (!name || s > 1) return false;
    tolv_snes_controls_set(s, row, name);
    break;
  }
  case F_GENESIS: {
    i32 type = TOLV_GENESIS_PAD_NONE, index = 0, sign = 0;
    if (e) {
      type = e->kind == TOLV_CAPTURE_PAD_AXIS ? TOLV_GENESIS_PAD_AXIS : TOLV_GENESIS_PAD_BUTTON;
      index = e->code;
      sign = e->kind == TOLV_CAPTURE_PAD_AXIS ? (e->sign < 0 ? -1 : 1) : 0;
    }
    tolv_genesis_pad_set(tolv_bindings_file("settings.ini"), s, row, type, index, sign);
    break;
  }
  default: return false;
  }
  tolv_bindings_refresh_labels(ctx, s + 1);
  return true;
}

// Ends the binding capture; "Map All" on the PlayStation starts the next row of the grid.
static void grid_capture_done(TolvContext *ctx, int s) {
  const bool pad = ctx->capture_pad != 0;
  ctx->capture_active = 0;
  ctx->capture_pad = 0;
  ctx->capture_release = 0;
  ctx->capture_grid = 0;
  if (!ctx->capture_map_all) return;
  const int step = ctx->capture_map_step + 1;
  const int rows = tolv_binding_row_count(ctx, s);
  if (family(ctx) != F_PSX || step >= TOLV_PSX_GRID_BUTTONS || step >= rows) {
    ctx->capture_map_all = 0;
    ctx->capture_map_step = 0;
    return;
  }
  ctx->capture_map_step = (u8)step;
  const int next = g_tolv_psx_grid_order[step];
  if (pad) {
    tolv_capture_pad(ctx, next);
    if (ctx->capture_active && !tolv_seat_pad_at_rest(ctx, s)) ctx->capture_release = 1;
  } else {
    tolv_capture_key(ctx, next);
  }
}

static void cancel(TolvContext *ctx) {
  ctx->capture_active = 0;
  ctx->capture_pad = 0;
  ctx->capture_release = 0;
  ctx->capture_assist = 0;
  ctx->capture_grid = 0;
  ctx->capture_map_all = 0;
  ctx->capture_map_step = 0;
  ctx->camera_capture = 0;
  ctx->hotkey_capture = 0;
}

// ---- [SECTION] the feed ------------------------------------------------------------------

int tolv_capture_listening(const TolvContext *ctx) {
  return ctx && (ctx->capture_active || ctx->camera_capture || ctx->hotkey_capture) ? 1 : 0;
}

void tolv_capture_update(TolvContext *ctx) {
  if (!ctx || !ctx->capture_active || !ctx->capture_release) return;
  const int s = ctx->capture_assist ? 0 : tolv_config_seat(ctx);
  if (tolv_seat_pad_at_rest(ctx, s)) ctx->capture_release = 0;
}

// Whether a pad event comes from the seat's own gamepad (any pad when none is stored).
static bool from_seat_pad(const TolvContext *ctx, int s, const TolvCaptureEvent *e) {
  i32 id;
  return !tolv_seat_stored_pad(ctx, s, &id) || id == e->instance_id;
}

static int feed_hotkey(TolvContext *ctx, const TolvCaptureEvent *e, bool unbind) {
  const int row = ctx->hotkey_capture_row;
  const i32 code = key_code(e, false);
  if (!unbind && !code) return 0;
  if (row >= 0 && row < TOLV_HOTKEY_ROWS)
    snprintf(ctx->hotkey_labels[row], sizeof ctx->hotkey_labels[row], "%s", unbind ? "" : tolv_key_label(code));
  ctx->hotkey_capture = 0;
  return 1;
}

static int feed_camera(TolvContext *ctx, const TolvCaptureEvent *e, bool unbind) {
  const int row = ctx->camera_capture_row;
  const i32 code = unbind ? 0 : key_code(e, false);
  if (!unbind && !code) return 0;
  if (row >= 0 && row < TOLV_CAMERA_ROWS) {
    if (family(ctx) == F_NES && !ctx->keybinds_in_settings) {
      tolv_nes_camera_set(tolv_bindings_file("keybinds.ini"), row, code);
      tolv_bindings_camera_labels(ctx);
    } else {
      // No file keeps this console's camera keys: the label shows the choice.
      snprintf(ctx->camera_labels[row], sizeof ctx->camera_labels[row], "%s", tolv_key_label(code));
    }
  }
  ctx->camera_capture = 0;
  return 1;
}

static int feed_assist(TolvContext *ctx, const TolvCaptureEvent *e, bool unbind) {
  const int row = ctx->capture_row;
  const bool pad = ctx->capture_pad != 0;
  i32 code = 0;
  if (!unbind) {
    if (pad != is_pad_event(e)) return 0;
    if (pad && !from_seat_pad(ctx, 0, e)) return 0;
    code = pad ? tolv_capture_pad_code(e) : key_code(e, false);
    if (!code) return 0;
  }
  // The settings hold eight key and eight pad codes.
  if (row >= 0 && row < TOLV_ASSIST_ROWS) (pad ? ctx->settings.assist_pad_codes : ctx->settings.assist_key_codes)[row] = code;
  ctx->capture_active = 0;
  ctx->capture_pad = 0;
  ctx->capture_assist = 0;
  ctx->capture_release = 0;
  return 1;
}

static int feed_grid(TolvContext *ctx, const TolvCaptureEvent *e, bool unbind) {
  const int s = tolv_config_seat(ctx);
  const int row = ctx->capture_row;
  if (row < 0 || row >= tolv_binding_row_count(ctx, s)) {
    cancel(ctx);
    return 1;
  }
  const bool pad = ctx->capture_pad != 0;
  if (!unbind && pad != is_pad_event(e)) return 0;
  if (pad && ctx->capture_release && !unbind) return 1; /* held back until the pad is at rest */
  if (!unbind && pad && !from_seat_pad(ctx, s, e)) return 0;
  bool stored;
  if (pad) {
    stored = store_pad(ctx, s, row, unbind ? nullptr : e);
  } else {
    const i32 code = unbind ? 0 : key_code(e, family(ctx) == F_PSX);
    if (!unbind && !code) return 0;
    stored = store_key(ctx, s, row, ctx->capture_alt == 1 ? 1 : 0, code);
  }
  if (!stored && !unbind) return 0;
  grid_capture_done(ctx, s);
  return 1;
}

int tolv_capture_feed(TolvContext *ctx, const TolvCaptureEvent *e) {
  if (!ctx || !e || !tolv_capture_listening(ctx)) return 0;
  if (e->kind == TOLV_CAPTURE_KEY && e->code == TOLV_SCANCODE_ESCAPE) {
    cancel(ctx);
    return 1;
  }
  const bool unbind = e->kind == TOLV_CAPTURE_KEY && e->code == TOLV_SCANCODE_BACKSPACE;
  if (ctx->hotkey_capture) return feed_hotkey(ctx, e, unbind);
  if (ctx->camera_capture) return feed_camera(ctx, e, unbind);
  if (ctx->capture_assist) return feed_assist(ctx, e, unbind);
  return feed_grid(ctx, e, unbind);
}
