// Gamepads, raw joysticks and gestures: up to eight controllers given to player slots,
// their buttons, triggers and left stick turned into pad bits or host commands (which the
// caller runs: this code decides them and calls no command itself), the pad gestures that
// open rewind and the in-game launcher, the window's hit test, and the virtual self-test
// pad of the overlay checks. Main thread only.
#pragma once
#include "platform/sdl_layer.h"
#include "platform/types.h"

enum { HOST_GAMEPAD_SLOTS = 8, HOST_PAD_BUTTONS = 17 };

// One player slot and the controller in it.
struct HostPad {
  u32 buttons;              /* held: gamepad buttons 0..14, 15 left trigger, 16 right trigger */
  i32 instance;             /* SDL instance id, -1 when free */
  SdlLayerJoystick *handle; /* raw joysticks */
  SdlLayerGamepad *gamepad; /* gamepads */
  u8 raw;                   /* a joystick SDL cannot map as a gamepad */
  u8 player;                /* 0..7 */
  u8 stick_dpad;            /* pad bits 4..7 from the left stick */
  u16 bindings[HOST_PAD_BUTTONS]; /* the command each held button pressed */
  i16 axis_x, axis_y;       /* the left stick's last values */
};
extern HostPad g_host_pads[HOST_GAMEPAD_SLOTS]; /* owner: host/gamepad.cpp */
extern i32 g_remembered_pads[HOST_GAMEPAD_SLOTS]; /* instance + 1 the launcher gave each player, 0 none */

extern u32 g_gamepad_pads;          /* players 1-2 as in the frame input word */
extern u16 g_gamepad_pads_p3_p8[6];

// A gesture: pad bits and stick clicks held together.
struct PadGesture {
  u32 pad_bits;     /* console pad bits */
  u32 stick_clicks; /* raw button word: bit 7 left-stick click, bit 8 right-stick click */
  bool enabled;
  bool held; /* on the previous due pass */
};
extern PadGesture g_rewind_gesture, g_launcher_gesture;

// Reads a gesture setting (null or empty: the default text); tag names the messages,
// key the [Controller] key.
void host_parse_gesture(PadGesture *g, const char *text, const char *default_text, const char *tag, const char *key);
// The gesture is held in player 1's pad word and player 1's raw controller buttons.
bool pad_gesture_held(const PadGesture *g, u32 pad_word, u32 raw_buttons);

// The host commands that controller events decided, in order, for the caller to run with
// host_command (commands that set pad bits are applied here and not listed). One event
// decides at most one command per button: a removal releases every held button.
struct PadCommands {
  int count;
  u16 id[HOST_PAD_BUTTONS];
  u8 pressed[HOST_PAD_BUTTONS]; /* 1 press, 0 release */
};

// true when the event was a controller event and was taken; *out holds the commands it
// decided (none when it was not taken).
bool host_handle_pad_event(const SdlLayerEvent *e, PadCommands *out);
HostPad *host_pad_by_instance(i32 instance);
// Marks every slot free without closing anything (before SDL starts).
void gamepads_reset_slots(void);
void gamepads_open_all(void);
void gamepads_rescan(void);
void gamepad_open(int device);
void gamepad_open_raw(int device);
bool gamepad_slot_reserved(int slot, i32 instance);
// Closes every controller the slots and the unassigned list hold (shutdown).
void gamepads_close_all(void);
bool gamepad_slot_assigned(int slot);
// The left stick's pad bits of a slot (0 for a free slot).
u16 gamepad_stick_bits(int slot);
void gamepad_clear_stick_directions(int slot);
// The axis and button rules on a slot (what the events reach); the commands they decide
// are added to *out.
void host_pad_axis(HostPad *p, int axis, i16 value, PadCommands *out);
void host_pad_button(HostPad *p, int index, bool pressed, PadCommands *out);
void host_pad_release_all(HostPad *p, PadCommands *out);
// The left stick's pad bits for (x, y) with a dead-zone radius.
u8 host_stick_dpad(i32 x, i32 y, i32 deadzone);

// The window's hit test installed on the game window; host_hit_test_at is the rule
// without a window. (The mouse gestures are in commands.h, with the window flags.)
int host_hit_test_at(int x, int y, int w, int h, bool fullscreen, bool ctrl);
int host_window_hit_test(SdlLayerWindow *win, int x, int y);

// The overlay self-test pad (MORVEK_OVERLAY_SELFTEST_PAD = first frame).
void selftest_pad_attach(void);
void selftest_pad_frame(u32 frame);
void selftest_pad_pump(int pump);
void selftest_pad_release_all(void);
void selftest_pad_detach(void);
bool selftest_pad_failed(void);
extern u8 g_selftest_overlay; /* the overlay under test: 0 none, 1 save-state browser, 2 rewind */
