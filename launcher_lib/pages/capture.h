// Completing a capture: the pages only start captures (a binding row, a camera key, an
// assist shortcut or a hotkey listens, as the launcher state records); the frame that
// opens the pages hands every key press, mouse button press and gamepad button or axis
// push to tolv_capture_feed, which takes it for the listening row and stores it where the
// row is kept:
//
//   PlayStation keys          keybinds.ini through the bridge (mouse buttons too)
//   PlayStation pads          the pad's profile in input.ini, saved at once
//   Game Boy keys             runtime_prefs.ini through the bridge
//   keys kept in the settings the settings' key and pad codes (keybinds_in_settings)
//   assist shortcuts          the settings' assist key and pad codes
//   SNES pads                 [GamepadMap] "Controls" / "ControlsP2" of config.ini
//   SNES and other keys       the generic keybinds.ini (then saved)
//   NES keys and camera keys  one line of keybinds.ini through the INI key setter
//   Genesis keys and pads     the player's section of settings.ini
//   Nintendo 64 keys and pads input.cfg slot 0; the pad's profile in input.ini
//   hotkeys                   the key's name in hotkey_labels (no file keeps them)
//
// Escape cancels, Backspace unbinds the row; a PlayStation "Map All" moves on to the next
// row of the grid; while capture_release is set the capture waits until the seat's
// gamepad is at rest, which tolv_capture_update (called once a frame) notices.
#pragma once
#include "launcher_lib/context.h"

enum TolvCaptureKind : i32 {
  TOLV_CAPTURE_KEY = 1,        /* code: an SDL scancode 1..511 */
  TOLV_CAPTURE_MOUSE = 2,      /* code: mouse button 1..5 */
  TOLV_CAPTURE_PAD_BUTTON = 3, /* code: a gamepad button 0..25 (SDL's gamepad numbers) */
  TOLV_CAPTURE_PAD_AXIS = 4,   /* code: a gamepad axis 0..5, sign -1 or +1 */
};

enum : i32 {
  TOLV_SCANCODE_ESCAPE = 41,
  TOLV_SCANCODE_BACKSPACE = 42,
};

struct TolvCaptureEvent {
  i32 kind; /* TolvCaptureKind */
  i32 code;
  i32 sign;        /* an axis: -1 or +1 */
  i32 instance_id; /* a gamepad event: the pad's instance id */
};

// Takes the event for the listening row. 1 when a capture used it (stored, unbound,
// cancelled, or held back while waiting for the release); 0 when nothing listens or the
// row does not take that kind of input (the capture then keeps listening).
int tolv_capture_feed(TolvContext *ctx, const TolvCaptureEvent *event);
// Once a frame: ends the wait for the release when the seat's gamepad is at rest.
void tolv_capture_update(TolvContext *ctx);
// Whether anything listens (a binding, camera, assist or hotkey row).
int tolv_capture_listening(const TolvContext *ctx);
// The binding code of a pad event as the grids and shortcuts show it: a button b is
// b + 1, an axis a is 100 + 2a (+1 for the positive direction); a button pressed while
// others of the pad are held is the chord 1000 + their mask. 0 for anything else.
i32 tolv_capture_pad_code(const TolvCaptureEvent *event);
