// The host command dispatcher and the steps it shares with the frame loop (see commands.h).
//
// [SECTION] pad commands
// [SECTION] the dispatcher
// [SECTION] reset, after-load, changed settings
#include "host/commands.h"

#include <cstdint>
#include <cstdio>

#include "core/snes.h"
#include "host/audio.h"
#include "host/settings/settings.h"
#include "launcher_lib/bindings/snes_controls.h" /* kTolvSnesButtons: the pad bit of a player command */
#include "host/frame_loop.h"
#include "host/frameblend.h"
#include "host/gamepad.h"
#include "host/gl_renderer.h"
#include "host/host_log.h"
#include "host/present.h"
#include "host/renderer.h"
#include "host/title.h"
#include "snapshot/osd.h"
#include "snapshot/rewind.h"
#include "snapshot/runahead.h"
#include "snapshot/savestate_menu.h"
#include "snapshot/state_file.h"

bool g_paused; /* owner: this file */
bool g_turbo;
u8 g_pacer_resync;
u32 g_command_pads;
u16 g_command_pads_p3_p8[6];
u32 g_window_flags = HOST_WINDOW_FLAG_RESIZABLE;
u8 g_cursor_shown = 1;
u8 g_request_savestate_menu;
u8 g_request_rewind;
u8 g_request_launcher;

// [SECTION] pad commands
static void set_bit32(u32 *word, int bit, int pressed) {
  if (pressed) *word |= 1u << bit;
  else *word &= ~(1u << bit);
}

static void set_bit16(u16 *word, int bit, int pressed) {
  if (pressed) *word = (u16)(*word | 1u << bit);
  else *word = (u16)(*word & ~(1u << bit));
}

// [SECTION] the dispatcher
void host_volume_step(int direction) {
  const int v = (int)config_key_hold(*CONFIG_ROW(volume), g_host_settings.volume + 5 * direction);
  g_host_settings.volume = v;
  g_config_dirty = true;
  host_apply_volume();
  osd_show_volume(v);
}

void host_window_apply_cursor(void) {
  g_cursor_shown = (g_window_flags & HOST_WINDOW_FLAG_FULLSCREEN) ? 0 : 1;
  sdl_layer_show_cursor(g_cursor_shown != 0);
}

void host_window_toggle_borderless(void) {
  if (!g_window || (g_window_flags & HOST_WINDOW_FLAG_FULLSCREEN)) return;
  g_window_flags ^= HOST_WINDOW_FLAG_BORDERLESS;
  sdl_layer_set_window_bordered(g_window, !(g_window_flags & HOST_WINDOW_FLAG_BORDERLESS));
}

void host_window_mouse_event(const SdlLayerEvent *e, u16 mods) {
  if (e->type == SDL_LAYER_EVENT_MOUSE_BUTTON_DOWN) {
    if (e->button == SDL_LAYER_BUTTON_LEFT && e->clicks == 2 && (mods & SDL_LAYER_KMOD_SHIFT))
      host_window_toggle_borderless();
  } else if (e->type == SDL_LAYER_EVENT_MOUSE_WHEEL) {
    if ((mods & SDL_LAYER_KMOD_CTRL) && e->wheel_y != 0) host_window_rescale(e->wheel_y > 0 ? 1 : -1);
  }
}

static void set_fullscreen(bool on) {
  if (on) g_window_flags |= HOST_WINDOW_FLAG_FULLSCREEN;
  else g_window_flags &= ~(u32)HOST_WINDOW_FLAG_FULLSCREEN;
  if (g_window) sdl_layer_set_window_fullscreen(g_window, on);
  host_window_apply_cursor();
}

// Load and Save ids cover 20 slots, the state files 0-11 and the quick slot 12.
static bool slot_usable(int slot, const char *what) {
  if (slot <= STATE_SLOT_QUICK) return true;
  fprintf(stderr, "[saves] slot %d does not exist (slots 0-11, 12 the quick slot); nothing %s\n", slot, what);
  return false;
}

void host_command(u32 id, int pressed) {
  const int player = host_command_player(id);
  if (player == 0 || player == 1) {
    const u32 first = player == 0 ? CMD_CONTROLS : CMD_CONTROLS_P2;
    set_bit32(&g_command_pads, kTolvSnesButtons[id - first].pad_bit + 12 * player, pressed);
    return;
  }
  if (player >= 2) {
    set_bit16(&g_command_pads_p3_p8[player - 2], kTolvSnesButtons[(id - CMD_CONTROLS_P3) % 12].pad_bit, pressed);
    return;
  }
  if (id == CMD_TURBO) {
    g_turbo = pressed != 0;
    return;
  }
  if (!pressed) return;
  // The slots say what came of them as the save-state browser does (toasts, the log).
  if (id >= CMD_LOAD && id < CMD_LOAD + 20) {
    const int slot = (int)(id - CMD_LOAD);
    if (!slot_usable(slot, "loaded")) return;
    savestate_slot_hotkey(slot, 0); /* says what came of it, a failure with the loader's reason */
    host_after_state_load();
    return;
  }
  if (id >= CMD_SAVE && id < CMD_SAVE + 20) {
    const int slot = (int)(id - CMD_SAVE);
    if (slot_usable(slot, "saved")) savestate_slot_hotkey(slot, 1);
    return;
  }
  HostSettings *s = &g_host_settings;
  switch (id) {
  case CMD_FULLSCREEN: {
    const bool on = !(g_window_flags & HOST_WINDOW_FLAG_FULLSCREEN);
    set_fullscreen(on);
    s->fullscreen = on ? 1 : 0;
    g_config_dirty = true;
    break;
  }
  case CMD_RESET: host_console_reset(); break;
  case CMD_PAUSE: g_paused = !g_paused; break;
  case CMD_PAUSE_DIMMED:
    g_paused = !g_paused;
    if (g_paused && g_renderer.present_dimmed) g_renderer.present_dimmed();
    break;
  case CMD_WINDOW_BIGGER: host_window_rescale(1); break;
  case CMD_WINDOW_SMALLER: host_window_rescale(-1); break;
  case CMD_DISPLAY_PERF: osd_toggle_fps(); break;
  case CMD_TOGGLE_RENDERER:
    g_render_flags ^= 1u;
    s->new_renderer = (u8)(g_render_flags & 1u);
    printf("New renderer = %x\n", g_render_flags & 1u);
    break;
  case CMD_TOGGLE_WIDESCREEN:
    // This title's wide picture is a display mode; nothing switches it during play.
    printf("Widescreen is a per-title presentation setting; choose 16:9 or 16:10 as DisplayAspect in config.ini or "
           "on the launcher's Picture page.\n");
    break;
  case CMD_VOLUME_UP: host_volume_step(1); break;
  case CMD_VOLUME_DOWN: host_volume_step(-1); break;
  case CMD_SAVE_STATE_MENU: g_request_savestate_menu = 1; break;
  case CMD_REWIND: g_request_rewind = 1; break;
  case CMD_SCREENSHOT: host_request_screenshot(); break;
  case CMD_OPEN_LAUNCHER:
    if (g_title && g_title->ingame_launcher) g_request_launcher = 1;
    break;
  case CMD_TOGGLE_VSYNC: {
    s->vsync = s->vsync == 0 ? 1 : 0;
    g_config_dirty = true;
    const int m = host_vsync_mode();
    gl_set_vsync_mode(m);
    if (g_renderer.apply_vsync) g_renderer.apply_vsync(m);
    break;
  }
  case CMD_TOGGLE_FRAME_BLEND:
    s->frame_blend = s->frame_blend ? 0 : 1;
    g_config_dirty = true;
    host_frame_blend_apply();
    break;
  case CMD_TOGGLE_RUN_AHEAD:
    // One more frame asked for, written back as it stands (the depth used stops at 4;
    // the count is never wrapped past the largest number a file can hold).
    if (s->run_ahead < 0) s->run_ahead = 0;
    else if (s->run_ahead < INT32_MAX) s->run_ahead++;
    g_config_dirty = true;
    runahead_set_frames(s->run_ahead);
    break;
  default: break;
  }
}

// The modifier keys of a chord: each side's scancode with its bit in the event's
// modifiers and the key-code kind it gives the chord.
struct ChordModifier {
  i32 scancode;
  u16 held, kind;
};
static const ChordModifier k_chord_modifiers[] = {
    {SDL_LAYER_SCANCODE_LSHIFT, SDL_LAYER_KMOD_LSHIFT, KEY_CODE_SHIFT},
    {SDL_LAYER_SCANCODE_RSHIFT, SDL_LAYER_KMOD_RSHIFT, KEY_CODE_SHIFT},
    {SDL_LAYER_SCANCODE_LCTRL, SDL_LAYER_KMOD_LCTRL, KEY_CODE_CTRL},
    {SDL_LAYER_SCANCODE_RCTRL, SDL_LAYER_KMOD_RCTRL, KEY_CODE_CTRL},
    {SDL_LAYER_SCANCODE_LALT, SDL_LAYER_KMOD_LALT, KEY_CODE_ALT},
    {SDL_LAYER_SCANCODE_RALT, SDL_LAYER_KMOD_RALT, KEY_CODE_ALT},
};

// A chord (code) completed with the modifiers held (mods): its key and every modifier key
// that makes it up leave the pads until each is released. A modifier that is a pad key of
// [KeyMap] (ControlsP3 and on, or Controls in the overlays) has its button released too.
static void hold_back_chord(const SdlLayerEvent *e, u16 code) {
  keybinds_hold_back(e->scancode);
  for (const ChordModifier &m : k_chord_modifiers) {
    if (!(code & m.kind) || !(e->mods & m.held)) continue;
    keybinds_hold_back(m.scancode);
    // A modifier's keycode is its scancode with the scancode mark.
    const u16 own = keymap_command_of_code(keymap_event_code((u32)m.scancode | SDL_LAYER_K_SCANCODE_MASK, e->mods));
    if (own && host_command_player(own) >= 0) host_command(own, 0);
  }
}

// The player (0-based) and button of keybinds.ini that a key is, among the players who
// play from the keyboard; false when it is no pad key.
static bool pad_key_of(i32 scancode, int *player, int *button) {
  for (int p = 0; p < KEYBINDS_PLAYERS; p++) {
    if (!host_player_reads_keyboard(p)) continue;
    const int b = keybinds_button_of(p + 1, scancode);
    if (b >= 0) {
      *player = p;
      *button = b;
      return true;
    }
  }
  return false;
}

static bool is_unmodified_hotkey(u16 code, u16 cmd) {
  return cmd && !(code & (KEY_CODE_ALT | KEY_CODE_SHIFT | KEY_CODE_CTRL)) && host_command_player(cmd) < 0;
}

void host_report_pad_keys_over_hotkeys(void) {
  for (i32 sc = 1; sc < SDL_LAYER_NUM_SCANCODES; sc++) {
    int player, button;
    if (!pad_key_of(sc, &player, &button)) continue;
    const char *name = sdl_layer_get_scancode_name(sc);
    const u16 code = keymap_event_code(sdl_layer_get_key_from_name(name), 0);
    const u16 cmd = keymap_command_of_code(code);
    if (!is_unmodified_hotkey(code, cmd)) continue;
    char hotkey[48];
    keymap_command_name(cmd, hotkey, sizeof hotkey);
    host_log("keys: %s is player %d's %s button in keybinds.ini, so it does not do the hotkey %s bound to it in "
             "[KeyMap]; bind %s to another key in config.ini to have it",
             name, player + 1, keybinds_button_name(button), hotkey, hotkey);
  }
}

void host_key_event(const SdlLayerEvent *e) {
  const bool down = e->type == SDL_LAYER_EVENT_KEY_DOWN;
  if (!down && e->type != SDL_LAYER_EVENT_KEY_UP) return;
  if (!down) keybinds_let_go(e->scancode);
  if (down && e->repeat) return;
  const u16 code = keymap_event_code(e->key, e->mods);
  const u16 cmd = keymap_command_of_code(code);
  if (!cmd) return;
  int player, button;
  if (is_unmodified_hotkey(code, cmd) && pad_key_of(e->scancode, &player, &button)) return; /* the pad's key */
  if (down && (code & (KEY_CODE_ALT | KEY_CODE_SHIFT | KEY_CODE_CTRL)) && host_command_player(cmd) < 0)
    hold_back_chord(e, code);
  host_command(cmd, down ? 1 : 0);
}

// [SECTION] reset, after-load, changed settings
void host_after_state_load(void) {
  if (g_title && g_title->after_load) g_title->after_load();
  frameblend_reset();
  g_blend_frame = 0;
  g_pacer_resync = 1;
}

void host_console_reset(void) {
  host_log("console reset");
  snes_runtime_reset(1);
  host_after_state_load();
}

static bool inputs_changed(const HostSettings *a, const HostSettings *b) {
  for (int p = 0; p < HOST_MAX_PLAYERS; p++)
    if (a->source[p] != b->source[p] || a->enable_gamepad[p] != b->enable_gamepad[p]) return true;
  return false;
}

void host_apply_settings_change(const HostSettings *previous) {
  const HostSettings *s = &g_host_settings;
  const bool fullscreen_changed = s->fullscreen != previous->fullscreen;
  if (fullscreen_changed) set_fullscreen(s->fullscreen != 0);
  if ((s->window_width == 0 || s->window_height == 0) && !(g_window_flags & HOST_WINDOW_FLAG_FULLSCREEN) &&
      (s->window_scale != previous->window_scale || s->display_aspect != previous->display_aspect ||
       fullscreen_changed)) {
    const int scale = s->window_scale > config_window_scale_max() ? config_window_scale_max() : s->window_scale;
    if (scale) g_window_scale = (u8)scale;
    host_window_rescale(0);
  }
  const int m = host_vsync_mode();
  gl_set_vsync_mode(m);
  if (g_renderer.apply_vsync) g_renderer.apply_vsync(m);
  if (s->frame_blend != previous->frame_blend) host_frame_blend_apply();
  if (s->run_ahead != previous->run_ahead) runahead_set_frames(s->run_ahead);
  if (g_title && g_title->rewind_settings &&
      (s->rewind_enabled != previous->rewind_enabled || s->rewind_depth != previous->rewind_depth ||
       s->rewind_interval != previous->rewind_interval)) {
    snes_rewind_configure(s->rewind_enabled, s->rewind_depth, s->rewind_interval);
    snes_rewind_free();
    snes_rewind_init();
  }
  keybinds_load(keybinds_path());
  if (inputs_changed(s, previous)) gamepads_rescan();
}
