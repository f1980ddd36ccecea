// keybinds.ini: the twelve SNES buttons of up to eight players bound to keyboard keys
// (SDL scancodes), in a small INI file next to the executable. Main thread only.
#pragma once
#include "platform/types.h"

enum { KEYBINDS_PLAYERS = 8, KEYBINDS_BUTTONS = 12 };

// Computes the file path (the folder of path, through its last '/' or '\', followed by
// "keybinds.ini"; plain "keybinds.ini" for a null or bare path or a folder of 512 bytes
// or more), resets every player to the defaults, then writes the default file when it
// does not exist, or reads it. Only a regular file is read; anything else under the name
// (a FIFO, a folder, a device) is left alone with one line, and the defaults stand.
void keybinds_load(const char *path);
// The 12-bit pad mask of player 1..8 from a keyboard state (one byte per scancode):
// players 3..8 and 2 use their own bindings, any other number player 1's; null gives 0.
// A held-back key (below) sets no bit.
u16 keybinds_pad_mask(const u8 *keyboard_state, int player);

// Held-back keys: a key that completed a hotkey chord (Alt+Return) stays out of every
// player's pad until it is released, so the chord presses no game button. Up to
// KEYBINDS_HELD_BACK_MAX keys at a time (more are not held back); scancodes outside the
// keyboard state's range are ignored.
enum { KEYBINDS_HELD_BACK_MAX = 16 };
void keybinds_hold_back(i32 scancode);
// The key's release: it reaches the pads again from its next press.
void keybinds_let_go(i32 scancode);
// Lets go every held-back key the keyboard state shows up (a release whose event went
// elsewhere, to a launcher window or while the window had no focus). Nothing to do, and
// no work, while no key is held back.
void keybinds_let_go_released(const u8 *keyboard_state);
// How many keys are held back now.
int keybinds_held_back_count(void);
void keybinds_read(const char *file_path);
// Writes the file with the current bindings (players 3..8 only when used or bound), only
// when nothing of that name exists yet, through the one atomic replace: "[Keybinds] Wrote
// PATH" once it is whole, else "[Keybinds] Could not write PATH (...)" and no file, so
// the next start tries again.
void keybinds_write(const char *file_path);
// Player 1..8's twelve scancodes (file order) as keybinds_load would read them from the
// file beside path: the defaults, then the file when it is a regular file. Neither the
// bindings in force nor the file change. Any other player number gives player 1's.
void keybinds_peek(const char *path, int player, i32 out[KEYBINDS_BUTTONS]);
// The path keybinds_load used last ("" before the first load).
const char *keybinds_path(void);
// Scancode bound to button i (file order a, b, x, y, l, r, start, select, up, down,
// left, right) of player 1..8; 0 = unbound or out of range.
i32 keybinds_scancode(int player, int button);
// The button (file order, as above) of player 1..8 bound to the scancode; -1 when none
// is, for scancode 0 and for a player out of range.
int keybinds_button_of(int player, i32 scancode);
// The pad button's name of button i (file order): "A", "B", ... "Start", "Select", "Up"
// ... "Right"; "" out of range.
const char *keybinds_button_name(int button);
