// Nintendo 64 bindings file (input.cfg): the Nintendo 64 runtime's keyboard bindings and
// the controller bindings shared by all gamepads, two per console input and device, one
// line each ("kb.A.0=key:27", "pad.Z.1=axis+:5"). The library reads the file into a
// process-wide table, loaded once from the first path asked for, labels bindings for the
// pages, restores one device's defaults and writes the whole file through the atomic
// writer. Per-gamepad mappings live in input.ini instead (pad_binds.h).
#pragma once
#include "platform/types.h"

#include <cstddef>

enum {
  TOLV_N64_DEVICES = 2, /* 0 "kb" the keyboard, 1 "pad" the controller bindings */
  TOLV_N64_INPUTS = 18, /* A, B, Z, START, DPAD_UP, DPAD_DOWN, DPAD_LEFT, DPAD_RIGHT, L, R,
                           C_UP, C_DOWN, C_LEFT, C_RIGHT, STICK_UP, STICK_DOWN, STICK_LEFT, STICK_RIGHT */
  TOLV_N64_SLOTS = 2,
};

// Binding types, with their field texts in the file.
enum {
  TOLV_N64_NONE = 0,          /* "none"; code -1 */
  TOLV_N64_KEY = 1,           /* "key:%d", an SDL scancode */
  TOLV_N64_BUTTON = 2,        /* "button:%d", an SDL gamepad button */
  TOLV_N64_AXIS_POS = 3,      /* "axis+:%d", an SDL gamepad axis */
  TOLV_N64_AXIS_NEG = 4,      /* "axis-:%d" */
  TOLV_N64_JOY_BUTTON = 5,    /* "joybtn:%d", a raw joystick button */
  TOLV_N64_JOY_AXIS_POS = 6,  /* "joyaxis+:%d", a raw joystick axis */
  TOLV_N64_JOY_AXIS_NEG = 7,  /* "joyaxis-:%d" */
};

struct TolvN64Binding {
  i32 type; /* TOLV_N64_* */
  i32 code;
};

struct TolvN64Input {
  TolvN64Binding bindings[TOLV_N64_DEVICES][TOLV_N64_INPUTS][TOLV_N64_SLOTS];
  i32 loaded;
};
extern TolvN64Input g_tolv_n64_input; /* owner: launcher_lib/bindings/n64_input.cpp */

// Every operation takes the file path first (null or empty: "input.cfg"). Loading (on the
// first get or reset) reads the file over the defaults. A file that exists but cannot be
// read leaves the defaults, writes nothing and is tried again by the next call.

// The binding of a device's input slot (each out may be null); type 0 and code -1 out of
// range.
void tolv_n64_input_get(const char *path, i32 device, i32 input, i32 slot, i32 *type, i32 *code);
// Restores the device's defaults and writes the file. Nothing for another device.
void tolv_n64_input_reset_device(const char *path, i32 device);
// Sets one binding of a device's input slot (TOLV_N64_NONE takes code -1) and writes the
// whole file. Nothing out of range, for an unknown type or when the file exists but
// cannot be read.
void tolv_n64_input_set(const char *path, i32 device, i32 input, i32 slot, i32 type, i32 code);
// The page's label of a binding ("X", "D-Pad Up", "L-Stick Left", "Btn 3", "Key 300";
// "—" for none), cut to the output. Nothing for a null output or a size of 0.
void tolv_n64_binding_label(i32 type, i32 code, char *out, size_t out_size);
// Fills the table with the defaults and reads the file over them; 1 unless the file
// exists but cannot be read.
i32 tolv_n64_input_read(const char *path);
// Writes the whole file from the table: every bound slot, and "none" for an unbound slot
// whose default is bound (the reader starts from the defaults). 1 when the new file is in
// place; 0 leaves the old.
i32 tolv_n64_input_write(const char *path);
