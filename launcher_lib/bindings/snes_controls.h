// SNES gamepad controls in the runtime's config.ini: the [GamepadMap] lists "Controls"
// (player 1) and "ControlsP2" (player 2) that the host applies, twelve gamepad source names
// separated by commas in the order Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R;
// the per-pad sections [Controller.<guid>] (keys "Controls", "Deadzone", "Name",
// "NameCustom") that remember a pad's mapping; and the display labels of source names.
// The host's own reader and writer keep both (host/config.cpp, host/config_write.cpp).
#pragma once
#include <cstddef>

enum {
  TOLV_SNES_CONTROLS = 12,  /* names in a controls list */
  TOLV_SNES_NAME_CAP = 48,  /* one name: at most 47 characters */
};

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
// config order; positions the file does not give keep the default list.
void tolv_snes_controls_read(int player, char out[TOLV_SNES_CONTROLS][TOLV_SNES_NAME_CAP]);
// The same names in the console's button order: Up, Down, Left, Right, A, B, X, Y, L, R,
// Start, Select.
void tolv_snes_controls_read_ordered(int player, char out[TOLV_SNES_CONTROLS][TOLV_SNES_NAME_CAP]);
// Stores the twelve names (config order) joined by ", " in [GamepadMap].
void tolv_snes_controls_write(int player, const char names[TOLV_SNES_CONTROLS][TOLV_SNES_NAME_CAP]);
// Stores the default list: DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X,
// Lb, Rb (SNES A on the pad's right face button, B on the bottom one).
void tolv_snes_controls_reset(int player);
// Sets one name of the player's list, the button given in the console's order (Up, Down,
// Left, Right, A, B, X, Y, L, R, Start, Select), keeping the other names as read; null or
// empty stores the empty name. Nothing for a button outside 0..11.
void tolv_snes_controls_set(int player, int button, const char *name);

// The display label of a gamepad source name ("Lb" gives "L1", "DpadUp" "D-Pad Up"); other
// names are copied, a null or empty one gives "(unbound)". Cut to out_size - 1.
void tolv_gamepad_button_label(const char *name, char *out, size_t out_size);
