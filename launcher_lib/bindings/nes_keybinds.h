// NES keybinds file (keybinds.ini): the NES runtime's keyboard keys of four players, its
// light-gun (Zapper) options, its 3D-camera keys and its gamepad sections. The library
// reads the keys, Zapper and camera sections into a process-wide table, loaded once from
// the first path asked for, writes a complete file only where there is none, and changes
// an existing file one key at a time through the INI key setter, so the gamepad sections
// and the user's lines stay as they are. Section names are matched in any letter case, as
// the setter matches them: a [Camera] or [Player1] the player wrote is read, and the keys
// set into it are read back.
#pragma once
#include "platform/types.h"

enum { TOLV_NES_PLAYERS = 4, TOLV_NES_BUTTONS = 8, TOLV_NES_CAMERA_ACTIONS = 12 };

// The table.
struct TolvNesKeybinds {
  i32 keys[TOLV_NES_PLAYERS][TOLV_NES_BUTTONS]; /* up, down, left, right, a, b, start, select */
  i32 camera[TOLV_NES_CAMERA_ACTIONS];          /* look_up, look_down, look_left, look_right, roll_left,
                                                   roll_right, zoom_in, zoom_out, sprite_smaller,
                                                   sprite_larger, reset, toggle */
  u8 camera_seen[TOLV_NES_CAMERA_ACTIONS];      /* the file held a line for the action */
  i32 loaded;
  i32 zapper_mouse;     /* the mouse is the light gun */
  i32 zapper_crosshair; /* a crosshair at the aim point, the system cursor hidden */
};
extern TolvNesKeybinds g_tolv_nes_keybinds; /* owner: launcher_lib/bindings/nes_keybinds.cpp */

// Every operation takes the file path first (null or empty: "keybinds.ini"). Loading (on
// the first get or reset): the defaults, then the file; every camera action the file
// lacks is added to its [camera] section; a missing file is written complete. A file that
// exists but cannot be read leaves the defaults, writes nothing and is tried again by the
// next call.

// The code of a player's button (0..3, 0..7); 0 out of range.
i32 tolv_nes_keybinds_get(const char *path, i32 player, i32 button);
// The code of a camera action (0..11); 0 out of range.
i32 tolv_nes_camera_get(const char *path, i32 action);
// Restores the player's defaults (players 3 and 4: unbound) and sets the eight keys in
// section [player<n>]. Nothing for a player out of range.
void tolv_nes_keybinds_reset_player(const char *path, i32 player);
// Restores the camera defaults and sets the twelve keys in [camera].
void tolv_nes_camera_reset(const char *path);
// Binds one key (0 unbinds) and sets its one line, [player<n>] or [camera], through the
// INI key setter. Nothing for a player, button, action or code (0..511) out of range, or
// when the file exists but cannot be read.
void tolv_nes_keybinds_set(const char *path, i32 player, i32 button, i32 code);
void tolv_nes_camera_set(const char *path, i32 action, i32 code);
// Sets both Zapper flags (nonzero: on) and their keys in [zapper], without loading first.
void tolv_nes_zapper_set(const char *path, i32 mouse, i32 crosshair);
// Reads the file into the table (a missing or unreadable file changes nothing).
void tolv_nes_keybinds_read(const char *path);
// Writes a complete file from the table. 1 when the new file is in place; 0 leaves the old.
i32 tolv_nes_keybinds_write(const char *path);
