// Game Boy keyboard bindings in runtime_prefs.ini: the Game Boy and Game Boy Color
// runtimes keep the two keys of each of the eight buttons of their one player as lines
// "keyboard.<button>.<slot>=key:<scancode>" (or "=none") in a flat file that also holds
// their other preferences. The library reads them into a process-wide table, loaded once
// from the first path asked for, lets a key belong to one slot only, and rewrites just
// the binding lines.
#pragma once
#include "platform/types.h"

enum { TOLV_GB_BUTTONS = 8, TOLV_GB_SLOTS = 2 };

// The table; buttons in the order up, down, left, right, a, b, start, select.
struct TolvGbBindings {
  i32 keys[TOLV_GB_BUTTONS][TOLV_GB_SLOTS]; /* SDL scancodes 0..511; 0: none */
  i32 loaded;
};
extern TolvGbBindings g_tolv_gb_bindings; /* owner: launcher_lib/bindings/gb_bindings.cpp */

// Every operation takes the file path first; null reads and writes no file. Loading (on
// the first get or set): the defaults, the file, then the duplicate pass, which leaves
// each key in one slot only: a slot that does not hold the key by default wins over one
// that does, and otherwise every button's first slot from up to select, then every second
// slot. A file that exists but cannot be read leaves the defaults and is tried again by
// the next call.

// The key of a button's slot; 0 out of range.
i32 tolv_gb_prefs_get(const char *path, i32 button, i32 slot);
// Binds a key to a slot (0 unbinds), taking it from any other slot that holds it, and
// writes the file. Nothing for a button, slot or code (0..511) out of range.
void tolv_gb_prefs_set(const char *path, i32 button, i32 slot, i32 code);
// Restores every default and writes the file (loading first without the duplicate pass).
void tolv_gb_prefs_reset(const char *path);
// Reads the binding lines into the table (a missing or unreadable file changes nothing).
void tolv_gb_prefs_read(const char *path);
// Sets the sixteen binding lines of the file (each in place, missing ones at the end); a
// file that exists but cannot be read is left alone. 1 when the new file is in place.
i32 tolv_gb_prefs_write(const char *path);
