// NES keybinds file: the defaults, the reader of the player, Zapper and camera sections,
// the complete-file writer, and the loading, reset and Zapper operations over the INI key
// setter.
#include "launcher_lib/bindings/nes_keybinds.h"
#include "launcher_lib/bindings/nes_keybinds_internal.h"

#include <cstdio>
#include <cstring>

#include "launcher_lib/bindings/binding_file.h"
#include "launcher_lib/bindings/ini_set_key.h"
#include "launcher_lib/key_names.h"

// Keeps one process-wide table of NES key codes, Zapper flags and camera keys in step with an INI
// file. Getters, player and camera setters, and resets go through load, which fills the table with
// defaults, lets the line reader overwrite what the file holds, then either adds absent camera
// lines or writes a complete file. Changes go into the table first and then to the file as
// single-key edits. The Zapper setter alone among the changing calls skips load. Name tables,
// default tables and the table itself share one index order, so an entry moved in one must move in
// the others.
static const char *const k_buttons[TOLV_NES_BUTTONS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
static const char *const k_camera_actions[TOLV_NES_CAMERA_ACTIONS] = {
    "look_up", "look_down", "look_left", "look_right",    "roll_left", "roll_right",
    "zoom_in", "zoom_out",  "sprite_smaller", "sprite_larger", "reset",     "toggle",
};
// Players 1 and 2 (SDL scancodes; 49 is the backslash key); players 3 and 4 are unbound.
static const i32 k_default_keys[2][TOLV_NES_BUTTONS] = {
    {82, 81, 80, 79, 29, 27, 40, 49},
    {26, 22, 4, 7, 14, 15, 49, 229},
};
// The keypad: 8 2 4 6, 7 9, + -, 1 3, 5, 0.
static const i32 k_default_camera[TOLV_NES_CAMERA_ACTIONS] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
// The complete file lists a player's buttons in this order.
static const i32 k_file_order[TOLV_NES_BUTTONS] = {4, 5, 7, 6, 0, 1, 2, 3};

/* owner: this file */
TolvNesKeybinds g_tolv_nes_keybinds = {{}, {}, {}, 0, 1, 1};

// The reader, the writer and the key setter all get their path through here, so null and "" reach
// the same file in each of them.
static const char *file_path(const char *path) { return path && *path ? path : "keybinds.ini"; }

static void set_player_defaults(i32 player) {
  // The test keeps the index inside the two-row default table; player index 2 or 3 takes 0, the
  // unbound code.
  for (i32 b = 0; b < TOLV_NES_BUTTONS; b++) g_tolv_nes_keybinds.keys[player][b] = player < 2 ? k_default_keys[player][b] : 0;
}

// Leaves the loaded flag alone: load raises it only after the file has been dealt with, and the
// table reset clears it itself.
static void set_defaults(void) {
  for (i32 p = 0; p < TOLV_NES_PLAYERS; p++) set_player_defaults(p);
  memcpy(g_tolv_nes_keybinds.camera, k_default_camera, sizeof k_default_camera);
  // Cleared together with the keys, so that after a load the flags tell only what that file
  // contained.
  memset(g_tolv_nes_keybinds.camera_seen, 0, sizeof g_tolv_nes_keybinds.camera_seen);
  g_tolv_nes_keybinds.zapper_mouse = 1;
  g_tolv_nes_keybinds.zapper_crosshair = 1;
}

void tolv_nes_keybinds_reset_table(void) {
  set_defaults();
  g_tolv_nes_keybinds.loaded = 0;
}

// [SECTION] Reading

enum { NES_NO_SECTION = -1, NES_ZAPPER = TOLV_NES_PLAYERS, NES_CAMERA };

// A section of the table: its name in any letter case, as the INI key setter finds it, so
// that a [Camera] the player wrote is read and the keys set into it are read back.
static i32 section_of(const char *name) {
  // The position in this list is the section number: 0 to 3 index the players' rows directly, 4
  // must equal NES_ZAPPER and 5 NES_CAMERA.
  static const char *const k_sections[] = {"player1", "player2", "player3", "player4", "zapper", "camera"};
  for (i32 s = 0; s < (i32)(sizeof k_sections / sizeof *k_sections); s++)
    if (tolv_name_equals_ci(name, (i32)strlen(name), k_sections[s])) return s;
  // Sections such as [gamepad1] end here. Their keys include "a" and "up" too, and would otherwise
  // overwrite a player's keyboard bindings.
  return NES_NO_SECTION;
}

static i32 index_of(const char *const *names, i32 count, const char *key) {
  // Exact comparison, unlike the section names: a key in another letter case than the table's
  // gives -1 and its line is ignored.
  for (i32 i = 0; i < count; i++)
    if (strcmp(key, names[i]) == 0) return i;
  return -1;
}

// Any other text, "on" or an empty value included, counts as off.
static i32 flag_value(const char *value) {
  i32 n = (i32)strlen(value);
  return tolv_name_equals_ci(value, n, "true") || tolv_name_equals_ci(value, n, "1") ||
         tolv_name_equals_ci(value, n, "yes");
}

// Called once per line; user points at the section number in read_file, which carries the current
// section from one line to the next.
static void read_line(char *raw, void *user) {
  i32 *section = (i32 *)user;
  char *key, *value;
  int kind = tolv_ini_line(raw, &key, &value);
  // An unknown header also replaces the section, so the keys below it are not credited to the
  // section before. The next test then ends the header line's work.
  if (kind == TOLV_INI_LINE_HEADER) *section = section_of(key);
  if (kind != TOLV_INI_LINE_KEY || *section == NES_NO_SECTION) return;
  if (*section < TOLV_NES_PLAYERS) {
    i32 b = index_of(k_buttons, TOLV_NES_BUTTONS, key);
    // Unknown keys are skipped, and of two lines for one button the later one wins.
    if (b >= 0) g_tolv_nes_keybinds.keys[*section][b] = tolv_scancode_from_name(value);
  } else if (*section == NES_ZAPPER) {
    if (strcmp(key, "mouse") == 0) g_tolv_nes_keybinds.zapper_mouse = flag_value(value);
    if (strcmp(key, "crosshair") == 0) g_tolv_nes_keybinds.zapper_crosshair = flag_value(value);
  } else {
    i32 a = index_of(k_camera_actions, TOLV_NES_CAMERA_ACTIONS, key);
    if (a >= 0) {
      g_tolv_nes_keybinds.camera[a] = tolv_scancode_from_name(value);
      // Set whatever code the value gave, so load does not write over a camera line that is
      // already present.
      g_tolv_nes_keybinds.camera_seen[a] = 1;
    }
  }
}

static int read_file(const char *path) {
  // Keys above the first header belong to no section and are ignored.
  i32 section = NES_NO_SECTION;
  return tolv_file_each_line(file_path(path), 256, read_line, &section);
}

// Merges over the current table without restoring defaults and without touching the loaded flag;
// if that flag is still 0, the next load starts again from the defaults.
void tolv_nes_keybinds_read(const char *path) { read_file(path); }

// [SECTION] Writing

// The complete file's fixed texts, between the lines that hold the table.
static const char k_header[] = "# NES Controller Keybinds\n"
                               "# Edit key names to customize. Use SDL key names.\n"
                               "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
                               "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
                               "\n";
static const char k_zapper_mouse[] = "[zapper]\n"
                                     "# Mouse as the Zapper light gun (default on for Zapper games):\n"
                                     "# left click = trigger, mouse position = aim.  Set false to disable.\n";
static const char k_zapper_crosshair[] = "# Show a crosshair at the aim point (and hide the OS cursor).\n";
static const char k_camera[] = "\n"
                               "[camera]\n"
                               "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
static const char k_gamepads[] =
    "\n"
    "# Gamepad bindings (SDL game-controller button names).\n"
    "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
    "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
    "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
    "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
    "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
    "\n";
static const char k_gamepad_lines[] = "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\n"
                                      "left = dpleft\nright = dpright\ndeadzone = 16000\nanalog = true\n\n";

static void put(TolvFileText *t, const char *text) { tolv_file_text_put(t, text, strlen(text)); }

// The text is gathered in memory and handed over in one commit at the end, so the file is not
// touched while the table is being formatted.
i32 tolv_nes_keybinds_write(const char *path) {
  TolvFileText t = {};
  put(&t, k_header);
  // Only the first two players get a section. When load calls this, the table holds the defaults,
  // in which players 3 and 4 are unbound.
  for (i32 p = 0; p < 2; p++) {
    tolv_file_text_line(&t, "[player%d]", p + 1);
    for (i32 i = 0; i < TOLV_NES_BUTTONS; i++) {
      // Translates file position to table index: i = 2 gives b = 7, so the third line is select,
      // which for player 1 by default is code 49.
      i32 b = k_file_order[i];
      tolv_file_text_line(&t, "%s = %s", k_buttons[b], tolv_key_file_text(g_tolv_nes_keybinds.keys[p][b]));
    }
    put(&t, "\n");
  }
  // This text carries the [zapper] header, as k_camera carries [camera]; the lines after each must
  // follow it directly to land in the right section.
  put(&t, k_zapper_mouse);
  tolv_file_text_line(&t, "mouse = %s", g_tolv_nes_keybinds.zapper_mouse ? "true" : "false");
  put(&t, k_zapper_crosshair);
  tolv_file_text_line(&t, "crosshair = %s", g_tolv_nes_keybinds.zapper_crosshair ? "true" : "false");
  put(&t, k_camera);
  for (i32 a = 0; a < TOLV_NES_CAMERA_ACTIONS; a++)
    tolv_file_text_line(&t, "%s = %s", k_camera_actions[a], tolv_key_file_text(g_tolv_nes_keybinds.camera[a]));
  put(&t, k_gamepads);
  // The gamepad sections are fixed text, not table contents, which is why a complete file is
  // written only where none exists.
  for (i32 p = 1; p <= 2; p++) {
    tolv_file_text_line(&t, "[gamepad%d]", p);
    put(&t, k_gamepad_lines);
  }
  return tolv_file_text_commit(&t, file_path(path));
}

// [SECTION] Loading and changes

static void set_camera_key(const char *path, i32 action) {
  // Takes the code from the table, so callers must store the new value before calling.
  tolv_ini_set_key(file_path(path), "camera", k_camera_actions[action],
                   tolv_key_file_text(g_tolv_nes_keybinds.camera[action]));
}

// Loads the tables when they are not loaded; 0 when the file exists but cannot be read.
static int load(const char *path) {
  // Once loaded, the path no longer matters for reading: later calls answer from the table
  // whichever file they name.
  if (g_tolv_nes_keybinds.loaded) return 1;
  // Must come before the read, since the reader touches only the keys it finds.
  set_defaults();
  int outcome = read_file(path);
  // Leaves loaded at 0, which makes the next call try again.
  if (outcome == TOLV_FILE_ERROR) return 0;
  if (outcome == TOLV_FILE_READ) {
    // A file from before the camera keys gains them, in its own [camera] section.
    for (i32 a = 0; a < TOLV_NES_CAMERA_ACTIONS; a++)
      if (!g_tolv_nes_keybinds.camera_seen[a]) set_camera_key(path, a);
  } else {
    tolv_nes_keybinds_write(path);
  }
  g_tolv_nes_keybinds.loaded = 1;
  return 1;
}

i32 tolv_nes_keybinds_get(const char *path, i32 player, i32 button) {
  // The outcome can be ignored here: after a failed read the table still holds the defaults.
  load(path);
  if (player < 0 || player >= TOLV_NES_PLAYERS || button < 0 || button >= TOLV_NES_BUTTONS) return 0;
  return g_tolv_nes_keybinds.keys[player][button];
}

i32 tolv_nes_camera_get(const char *path, i32 action) {
  load(path);
  return action >= 0 && action < TOLV_NES_CAMERA_ACTIONS ? g_tolv_nes_keybinds.camera[action] : 0;
}

void tolv_nes_keybinds_reset_player(const char *path, i32 player) {
  // The range is tested first, so a wrong player number neither loads nor creates a file.
  if (player < 0 || player >= TOLV_NES_PLAYERS || !load(path)) return;
  set_player_defaults(player);
  char section[24]; /* room for any int, so the name is never cut */
  snprintf(section, sizeof section, "player%d", player + 1);
  for (i32 b = 0; b < TOLV_NES_BUTTONS; b++)
    tolv_ini_set_key(file_path(path), section, k_buttons[b], tolv_key_file_text(g_tolv_nes_keybinds.keys[player][b]));
}

void tolv_nes_camera_reset(const char *path) {
  // After a failed read nothing is changed, since the edits below would go to a file whose
  // contents are unknown.
  if (!load(path)) return;
  memcpy(g_tolv_nes_keybinds.camera, k_default_camera, sizeof k_default_camera);
  for (i32 a = 0; a < TOLV_NES_CAMERA_ACTIONS; a++) set_camera_key(path, a);
}

// 0 is accepted because it unbinds; 511 is the highest code taken.
static bool key_code_ok(i32 code) { return code >= 0 && code < 512; }

void tolv_nes_keybinds_set(const char *path, i32 player, i32 button, i32 code) {
  if (player < 0 || player >= TOLV_NES_PLAYERS || button < 0 || button >= TOLV_NES_BUTTONS || !key_code_ok(code) ||
      !load(path))
    return;
  // The load above has to come first: a load after this assignment would put the defaults back
  // over the new code.
  g_tolv_nes_keybinds.keys[player][button] = code;
  char section[24]; /* room for any int, so the name is never cut */
  snprintf(section, sizeof section, "player%d", player + 1);
  tolv_ini_set_key(file_path(path), section, k_buttons[button], tolv_key_file_text(code));
}

void tolv_nes_camera_set(const char *path, i32 action, i32 code) {
  if (action < 0 || action >= TOLV_NES_CAMERA_ACTIONS || !key_code_ok(code) || !load(path)) return;
  g_tolv_nes_keybinds.camera[action] = code;
  set_camera_key(path, action);
}

void tolv_nes_zapper_set(const char *path, i32 mouse, i32 crosshair) {
  // If the table is not loaded yet, the next load turns both flags on again and then takes these
  // values from the lines written below.
  g_tolv_nes_keybinds.zapper_mouse = mouse != 0;
  g_tolv_nes_keybinds.zapper_crosshair = crosshair != 0;
  tolv_ini_set_key(file_path(path), "zapper", "mouse", mouse ? "true" : "false");
  tolv_ini_set_key(file_path(path), "zapper", "crosshair", crosshair ? "true" : "false");
}
