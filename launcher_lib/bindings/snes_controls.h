// The SNES pad's buttons (the one table of them and their orders), and the SNES gamepad
// controls in the runtime's config.ini: the [GamepadMap] lists "Controls" (player 1) and
// "ControlsP2" (player 2) that the host applies, twelve gamepad source names separated by
// commas in the table's order (Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R);
// the per-pad sections [Controller.<guid>] (keys "Controls", "Deadzone", "Name",
// "NameCustom") that remember a pad's mapping; and the display labels of source names.
// The host's own reader and writer keep both (host/settings/).
//
// [SECTION] The SNES buttons
// [SECTION] config.ini's controls lists
#pragma once
#include <cstddef>

#include "platform/types.h"

enum {
  TOLV_SNES_CONTROLS = 12,  /* names in a controls list */
  TOLV_SNES_NAME_CAP = 48,  /* one name: at most 47 characters */
};

// [SECTION] The SNES buttons

// The twelve buttons of an SNES pad, one row each, in the order of a player's command
// group and of config.ini's controls lists ([GamepadMap] and [KeyMap] "Controls"): Up,
// Down, Left, Right, Select, Start, A, B, X, Y, L, R. Every other order a file or the
// console uses is a column of it. The one table of the buttons sits here, below the host,
// because both sides need it: the host's settings (the keymap, keybinds.ini, the
// [GamepadMap] default list) link this library, and this library may include no header
// of the host.
enum TolvSnesButtonRow : int {
  TOLV_SNES_UP,
  TOLV_SNES_DOWN,
  TOLV_SNES_LEFT,
  TOLV_SNES_RIGHT,
  TOLV_SNES_SELECT,
  TOLV_SNES_START,
  TOLV_SNES_A,
  TOLV_SNES_B,
  TOLV_SNES_X,
  TOLV_SNES_Y,
  TOLV_SNES_L,
  TOLV_SNES_R,
};
struct TolvSnesButton {
  const char *name;        /* "Up", "Select", "A": the name the launcher and the messages show */
  const char *file_key;    /* its key in keybinds.ini */
  u8 file_place;           /* its place in keybinds.ini: a, b, x, y, l, r, start, select, up, down, left, right */
  u8 console_place;        /* in the console's order: Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select */
  u8 pad_bit;              /* pad word bit: 0 B, 1 Y, 2 Select, 3 Start, 4-7 Up Down Left Right, 8 A, 9 X, 10 L, 11 R */
  i32 key_default;         /* keybinds.ini's default key, an SDL scancode */
  const char *pad_default; /* the gamepad source of config.ini's default controls list */
};
// Select is on Space, no modifier: a Shift, Ctrl or Alt held for a hotkey (Shift+F1)
// presses no game button on its way to the chord. The pad's defaults put SNES A on the
// pad's right face button ("B") and SNES B on the bottom one ("A"), as the console's pad
// lies under the thumb.
inline constexpr TolvSnesButton kTolvSnesButtons[TOLV_SNES_CONTROLS] = {
    {.name = "Up", .file_key = "up", .file_place = 8, .console_place = 0, .pad_bit = 4, .key_default = 82,
     .pad_default = "DpadUp"},
    {.name = "Down", .file_key = "down", .file_place = 9, .console_place = 1, .pad_bit = 5, .key_default = 81,
     .pad_default = "DpadDown"},
    {.name = "Left", .file_key = "left", .file_place = 10, .console_place = 2, .pad_bit = 6, .key_default = 80,
     .pad_default = "DpadLeft"},
    {.name = "Right", .file_key = "right", .file_place = 11, .console_place = 3, .pad_bit = 7, .key_default = 79,
     .pad_default = "DpadRight"},
    {.name = "Select", .file_key = "select", .file_place = 7, .console_place = 11, .pad_bit = 2, .key_default = 44,
     .pad_default = "Back"},
    {.name = "Start", .file_key = "start", .file_place = 6, .console_place = 10, .pad_bit = 3, .key_default = 40,
     .pad_default = "Start"},
    {.name = "A", .file_key = "a", .file_place = 0, .console_place = 4, .pad_bit = 8, .key_default = 27,
     .pad_default = "B"},
    {.name = "B", .file_key = "b", .file_place = 1, .console_place = 5, .pad_bit = 0, .key_default = 29,
     .pad_default = "A"},
    {.name = "X", .file_key = "x", .file_place = 2, .console_place = 6, .pad_bit = 9, .key_default = 22,
     .pad_default = "Y"},
    {.name = "Y", .file_key = "y", .file_place = 3, .console_place = 7, .pad_bit = 1, .key_default = 4,
     .pad_default = "X"},
    {.name = "L", .file_key = "l", .file_place = 4, .console_place = 8, .pad_bit = 10, .key_default = 6,
     .pad_default = "Lb"},
    {.name = "R", .file_key = "r", .file_place = 5, .console_place = 9, .pad_bit = 11, .key_default = 25,
     .pad_default = "Rb"},
};

// Whether a column of the table names each place 0..11 once (a column that gives one
// place twice would drop a button from that order).
constexpr bool tolv_snes_column_is_order(u8 TolvSnesButton::*column) {
  unsigned seen = 0;
  for (const TolvSnesButton &b : kTolvSnesButtons) {
    const u8 place = b.*column;
    if (place >= TOLV_SNES_CONTROLS || (seen & (1u << place))) return false;
    seen |= 1u << place;
  }
  return true;
}
static_assert(tolv_snes_column_is_order(&TolvSnesButton::file_place), "keybinds.ini's order gives each button once");
static_assert(tolv_snes_column_is_order(&TolvSnesButton::console_place), "the console's order gives each button once");
static_assert(tolv_snes_column_is_order(&TolvSnesButton::pad_bit), "each button has a pad bit of its own");

// The row of the button at place of an order (a column above); -1 for a place outside 0..11.
constexpr int tolv_snes_button_at(u8 TolvSnesButton::*column, int place) {
  for (int r = 0; r < TOLV_SNES_CONTROLS; r++)
    if (kTolvSnesButtons[r].*column == place) return r;
  return -1;
}

// [SECTION] config.ini's controls lists

// The SNES config file; null or empty means "config.ini" in the working directory. The
// launcher that owns the library may set it.
extern const char *g_tolv_config_path; /* owner: launcher_lib/bindings/snes_controls.cpp */
// g_tolv_config_path, or "config.ini" when it is null or empty.
const char *tolv_snes_config_file(void);

// Reads key of the section "Controller.<guid>" of the config file into out (cut to
// out_size - 1). 1 when the value found is not empty; 0 otherwise (out empty when nothing
// was found).
int tolv_snes_profile_key_get(const char *guid, const char *key, char *out, size_t out_size);

// The player's controls list (player index 1: "ControlsP2", any other: "Controls") in
// config order (the table's rows); positions the file does not give keep the default list.
void tolv_snes_controls_read(int player, char out[TOLV_SNES_CONTROLS][TOLV_SNES_NAME_CAP]);
// The same names in the console's button order: Up, Down, Left, Right, A, B, X, Y, L, R,
// Start, Select.
void tolv_snes_controls_read_ordered(int player, char out[TOLV_SNES_CONTROLS][TOLV_SNES_NAME_CAP]);
// Stores the twelve names (config order) joined by ", " in [GamepadMap].
void tolv_snes_controls_write(int player, const char names[TOLV_SNES_CONTROLS][TOLV_SNES_NAME_CAP]);
// Stores the default list: the buttons' default gamepad sources (kTolvSnesButtons).
void tolv_snes_controls_reset(int player);
// Sets one name of the player's list, the button given in the console's order (Up, Down,
// Left, Right, A, B, X, Y, L, R, Start, Select), keeping the other names as read; null or
// empty stores the empty name. Nothing for a button outside 0..11.
void tolv_snes_controls_set(int player, int button, const char *name);

// The display label of a gamepad source name ("Lb" gives "L1", "DpadUp" "D-Pad Up"); other
// names are copied, a null or empty one gives "(unbound)". Cut to out_size - 1.
void tolv_gamepad_button_label(const char *name, char *out, size_t out_size);
