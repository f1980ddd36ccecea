// Gamepads and pad gestures: SDL gamepads assigned to player slots, their button words,
// and the held-button gestures that open rewind and the in-game launcher. Main thread
// only. Interim: no gamepad is opened yet, so every slot stays unassigned, the words stay
// 0 and no gesture fires.
#pragma once
#include "platform/sdl_layer.h"
#include "platform/types.h"

enum { HOST_GAMEPAD_SLOTS = 8 };

extern u32 g_gamepad_pads;          /* players 1-2 as in the frame input word (owner: host/gamepad.cpp) */
extern u16 g_gamepad_pads_p3_p8[6];

// A gesture: pad bits and stick clicks held together.
struct PadGesture {
  u32 pad_bits;
  u32 stick_clicks;
  bool enabled;
  bool held; /* on the previous due pass */
};
extern PadGesture g_rewind_gesture, g_launcher_gesture;

// Parses the setting's text, else the default text, into a gesture named by label.
void pad_gesture_configure(PadGesture *g, const char *text, const char *fallback, const char *label);
// Marks every slot unassigned.
void gamepads_reset_slots(void);
void gamepads_open_all(void);
bool gamepad_slot_assigned(int slot);
// The stick and d-pad bits of a slot in pad order (bits 0-11).
u16 gamepad_stick_bits(int slot);
// Clears the stick directions of a slot (a keyboard direction is held).
void gamepad_clear_stick_directions(int slot);
// true when the gamepad handler took the event.
bool gamepad_handle_event(const SdlLayerEvent *e);
