// Gamepad slots and gestures as far as they are built (see gamepad.h).
#include "host/gamepad.h"

#include <cstring>

u32 g_gamepad_pads; /* owner: this file */
u16 g_gamepad_pads_p3_p8[6];
PadGesture g_rewind_gesture, g_launcher_gesture;

static bool s_assigned[HOST_GAMEPAD_SLOTS];

void pad_gesture_configure(PadGesture *g, const char *text, const char *fallback, const char *label) {
  (void)text;
  (void)fallback;
  (void)label;
  *g = PadGesture{};
}

void gamepads_reset_slots(void) { memset(s_assigned, 0, sizeof s_assigned); }
void gamepads_open_all(void) {}
bool gamepad_slot_assigned(int slot) { return slot >= 0 && slot < HOST_GAMEPAD_SLOTS && s_assigned[slot]; }
u16 gamepad_stick_bits(int slot) {
  (void)slot;
  return 0;
}
void gamepad_clear_stick_directions(int slot) { (void)slot; }
bool gamepad_handle_event(const SdlLayerEvent *e) {
  (void)e;
  return false;
}
