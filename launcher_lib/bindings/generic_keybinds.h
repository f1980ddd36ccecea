// Generic keybinds file: the keyboard bindings of two players for the consoles without a
// binding file of their own (the SNES among them), sixteen buttons each, kept in the
// desktop host's keybinds.ini of eight players, whose reader takes the twelve SNES buttons
// and skips l2, r2, l3 and r3. Before first use the table is filled from the file's
// [player1] and [player2] (in any letter case, as the host and the INI key setter match
// them) by the host's reader rules; a save writes a missing file whole
// and changes an existing one line by line through the INI key setter, so the other
// players' sections and the user's own lines stay.
#pragma once
#include "platform/types.h"

enum {
  TOLV_KEYBINDS_PLAYERS = 2,
  TOLV_KEYBINDS_ROWS = 16, /* a, b, x, y, l, r, start, select, up, down, left, right, l2, r2, l3, r3 */
  TOLV_KEYBINDS_PATH_CAP = 512,
};

// Binding codes of players 1 and 2 by row; starts out holding the defaults.
extern i32 g_tolv_keybinds[TOLV_KEYBINDS_PLAYERS][TOLV_KEYBINDS_ROWS]; /* owner: launcher_lib/bindings/generic_keybinds.cpp */
// The file; empty at start, when the first use reads and the first save writes
// "keybinds.ini" in the working directory (the save sets it so).
extern char g_tolv_keybinds_path[TOLV_KEYBINDS_PATH_CAP]; /* owner: launcher_lib/bindings/generic_keybinds.cpp */

// The code of the row for player 2 when player is 2, for player 1 otherwise; 0 for a row
// outside 0..15.
i32 tolv_keybinds_get(i32 player, i32 row);
// Restores the defaults of player 2 when player is 2, of player 1 otherwise.
void tolv_keybinds_reset(i32 player);
// Binds one row of player 2 when player is 2, of player 1 otherwise (0 unbinds); the
// file is written by the next tolv_keybinds_save. Nothing for a row outside 0..15 or a
// code outside 0..511 (the file holds key names only, no mouse buttons).
void tolv_keybinds_set(i32 player, i32 row, i32 code);
// Sets the path when empty and writes the table to the file: the whole file when it is
// missing, else each row whose line the host reads otherwise, through the INI key setter.
// A file that exists but cannot be read is left alone. Prints "[Keybinds] Wrote %s".
void tolv_keybinds_save(void);
// Writes the whole file (header, [player1], [player2]) from the table. 1 when the new
// file is in place; 0 leaves the old.
i32 tolv_keybinds_write(const char *path);
