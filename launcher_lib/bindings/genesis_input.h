// Genesis input sections of settings.ini: the Genesis runtime keeps each player's keys
// (SDL scancode numbers) and gamepad bindings in [input.p1] to [input.p4] of its own
// settings file, beside settings the library must not disturb. The library reads those
// sections into a process-wide table, loaded once from the first path asked for, and
// rewrites one player's lines in place when the player is reset.
#pragma once
#include "platform/types.h"

enum { TOLV_GENESIS_PLAYERS = 4, TOLV_GENESIS_BUTTONS = 12 };

// Pad binding types.
enum { TOLV_GENESIS_PAD_NONE = 0, TOLV_GENESIS_PAD_BUTTON = 1, TOLV_GENESIS_PAD_AXIS = 2 };

struct TolvGenesisPad {
  i32 type;  /* TOLV_GENESIS_PAD_* */
  i32 index; /* SDL gamepad button or axis number */
  i32 sign;  /* an axis: -1 negative, +1 positive direction; 0 otherwise */
};

// The table; buttons in the order Up, Down, Left, Right, A, B, C, Start, X, Y, Z, Mode
// (the names of the keys "key.<name>" and "pad.<name>", letter case as given).
struct TolvGenesisInput {
  i32 keys[TOLV_GENESIS_PLAYERS][TOLV_GENESIS_BUTTONS]; /* 0: none */
  TolvGenesisPad pads[TOLV_GENESIS_PLAYERS][TOLV_GENESIS_BUTTONS];
  i32 loaded;
};
extern TolvGenesisInput g_tolv_genesis_input; /* owner: launcher_lib/bindings/genesis_input.cpp */

// Every operation takes the file path first (null or empty: "settings.ini"). Loading: the
// defaults, then the file; a missing file is not created. A file that exists but cannot be
// read leaves the defaults and is tried again by the next call.

// The key of a player's button (0..3, 0..11); 0 out of range.
i32 tolv_genesis_key_get(const char *path, i32 player, i32 button);
// The pad binding of a player's button; each out may be null; zeros out of range.
void tolv_genesis_pad_get(const char *path, i32 player, i32 button, i32 *type, i32 *index, i32 *sign);
// Restores the player's defaults (keys and pads) and rewrites the player's section.
// Nothing for a player out of range.
void tolv_genesis_reset_player(const char *path, i32 player);
// Binds one key (0 unbinds; a scancode 0..511) or one pad binding (TOLV_GENESIS_PAD_*;
// an axis's sign is -1 or +1) and rewrites the player's section as the reset does.
// Nothing out of range or when the file exists but cannot be read.
void tolv_genesis_key_set(const char *path, i32 player, i32 button, i32 code);
void tolv_genesis_pad_set(const char *path, i32 player, i32 button, i32 type, i32 index, i32 sign);
// Reads the input sections into the table (a missing or unreadable file changes nothing).
void tolv_genesis_settings_read(const char *path);
// Rewrites the player's 24 lines in the file: each line in place, missing ones after the
// section's last line, a missing section at the end; every other line stays. A file that
// exists but cannot be read is left alone. 1 when the new file is in place.
i32 tolv_genesis_settings_write(const char *path, i32 player);
