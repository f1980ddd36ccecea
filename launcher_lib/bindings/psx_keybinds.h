// PlayStation keyboard bindings (keybinds.ini): the PlayStation runtime's file of one
// section per player, [player1] to [player5], in which each of the 24 console actions has
// a primary and a secondary key ("cross     = X, Space"). The library keeps the file's
// bindings in a process-wide table, loaded once from the first path asked for, and writes
// the whole file through the atomic writer after every change. Codes are binding codes
// (launcher_lib/key_names.h): scancodes and the mouse buttons 513-517.
#pragma once
#include "platform/types.h"

enum { TOLV_PSX_PLAYERS = 5, TOLV_PSX_ACTIONS = 24 };

// The table.
struct TolvPsxKeybinds {
  i32 primary[TOLV_PSX_PLAYERS][TOLV_PSX_ACTIONS];
  i32 secondary[TOLV_PSX_PLAYERS][TOLV_PSX_ACTIONS]; /* 0: none */
  i32 loaded;                                        /* holds the file (or its defaults when it was missing) */
};
extern TolvPsxKeybinds g_tolv_psx_keybinds; /* owner: launcher_lib/bindings/psx_keybinds.cpp */

// Actions (the file's key names, in order): up, down, left, right, triangle, circle,
// cross, square, l1, l2, r1, r2, l3, r3, start, select, ls_up, ls_down, ls_left, ls_right,
// rs_up, rs_down, rs_left, rs_right.

// Every operation takes the file path first (null or empty: "keybinds.ini") and loads the
// table before anything else when it is not loaded: the defaults, then the file. A
// missing file is written with the defaults; a file naming none of the face buttons,
// shoulders l1/r1 or stick directions is replaced by the defaults; a player whose primary
// keys are all unbound gets the default primary keys. A file that exists but cannot be
// read leaves the defaults in the table, writes nothing and is tried again by the next
// call.

// The secondary code when slot is 1, the primary otherwise; 0 out of range.
i32 tolv_psx_keybinds_get(const char *path, i32 player, i32 action, i32 slot);
// Binds a key (slot 1 the secondary, any other the primary; 0 unbinds) and writes the
// file. A key bound to the other slot of the same action leaves that slot. Nothing for a
// player or action out of range.
void tolv_psx_keybinds_set(const char *path, i32 player, i32 action, i32 slot, i32 code);
// The player's default primary keys, no secondary keys; then writes the file. Nothing for
// a player out of range.
void tolv_psx_keybinds_reset_player(const char *path, i32 player);
// Writes the file with the table.
void tolv_psx_keybinds_save(const char *path);
// Reads the file into the table; the number of lines of the counted actions (triangle,
// circle, cross, square, l1, r1 and the eight stick directions). 0 for a file that cannot
// be read.
i32 tolv_psx_keybinds_read(const char *path);
// Writes the whole table as the file. 1 when the new file is in place; 0 leaves the old.
i32 tolv_psx_keybinds_write(const char *path);
