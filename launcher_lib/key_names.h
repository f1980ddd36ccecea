// Key names: binding files store keys as SDL's key names ("Z", "Return", "Left Shift",
// "Keypad 8"); the program holds them as binding codes: 0 unbound, 1-511 an SDL
// scancode (USB HID numbering), 513-517 mouse buttons 1-5 (PSX keyboard bindings only).
#pragma once
#include "platform/types.h"

enum { TOLV_KEY_MOUSE_BASE = 512 };

// Binding code 0-511 of a name: SDL's own names first (any letter case), then the
// aliases enter, return, tab, space, lshift, rshift, lctrl, rctrl, backslash, escape,
// esc and backspace; 0 for a null, empty or unknown name. Does not trim.
i32 tolv_scancode_from_name(const char *name);
// The same with the PSX keyboard file's further aliases lalt, ralt, none, mouse1-mouse5,
// lmb, mmb and rmb; 0-517.
i32 tolv_psx_key_from_name(const char *name);
// Display label of a code: "(unbound)" for 0 or a key SDL cannot name, "Mouse1".."Mouse5".
const char *tolv_key_label(i32 code);
// Text a binding file stores for a code: "None" for 0 or a key SDL cannot name.
const char *tolv_key_file_text(i32 code);
