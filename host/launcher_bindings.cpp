// The bindings the launcher's Controls page shows, read by the host's own readers: player
// 1's keys in keybinds.ini in the working folder (the keyboard's pad buttons), and the
// [KeyMap] and [GamepadMap] sections of the settings file and config.local.ini (the
// hotkeys and the gamepad's buttons), re-read so that the page shows what the game will
// use when it starts from these files.
#include "host/launcher.h"

#include <cstdio>
#include <cstring>

#include "host/settings/settings.h"
#include "host/launcher/live_launcher.h"
#include "host/paths.h"
#include "launcher_lib/bindings/snes_controls.h"
#include "platform/sdl_layer.h"

static void put_key(LauncherBinding *row, const char *name, u16 mods) {
  if (!name || !name[0] || row->key_count >= LAUNCHER_BIND_MAX) return;
  LauncherKey *k = &row->keys[row->key_count++];
  k->ctrl = (mods & KEY_CODE_CTRL) != 0;
  k->shift = (mods & KEY_CODE_SHIFT) != 0;
  k->alt = (mods & KEY_CODE_ALT) != 0;
  snprintf(k->name, sizeof k->name, "%s", name);
}

// The [KeyMap] keys and player 1's [GamepadMap] chords of a command.
static void put_command(LauncherBinding *row, u16 command, bool keys) {
  if (keys) {
    u16 codes[LAUNCHER_BIND_MAX];
    const int n = keymap_keys_of(command, codes, LAUNCHER_BIND_MAX);
    for (int i = 0; i < n; i++) put_key(row, sdl_layer_get_key_name(keymap_code_key(codes[i])), codes[i]);
  }
  int buttons[LAUNCHER_BIND_MAX];
  u32 companions[LAUNCHER_BIND_MAX];
  const int n = keymap_pad_chords_of(0, command, buttons, companions, LAUNCHER_BIND_MAX);
  for (int i = 0; i < n; i++) row->chords[row->chord_count++] = {buttons[i], companions[i]};
}

int host_launcher_bindings(const char *config_path, LauncherBindings *out) {
  if (!out) return 0;
  memset(out, 0, sizeof *out);
  config_reload_bindings(config_path);
  // The file keybinds_load reads: in the working folder, as at start-up.
  char working[HOST_PATH_SIZE] = "";
  const char *beside = keybinds_path()[0]                                           ? keybinds_path()
                       : host_working_path("keybinds.ini", working, sizeof working) ? working
                                                                                    : "keybinds.ini";
  i32 scancodes[KEYBINDS_BUTTONS];
  keybinds_peek(beside, 1, scancodes);
  // The pad rows are the SNES button table's rows; keybinds.ini lists them in its own order.
  for (int r = 0; r < TOLV_SNES_CONTROLS; r++) {
    LauncherBinding *row = &out->rows[LAUNCHER_BIND_UP + r];
    const i32 sc = scancodes[kTolvSnesButtons[r].file_place];
    if (sc) put_key(row, sdl_layer_get_scancode_name(sc), 0);
    put_command(row, (u16)(CMD_CONTROLS + r), false);
  }
  put_command(&out->rows[LAUNCHER_BIND_FULLSCREEN], CMD_FULLSCREEN, true);
  return 1;
}
