// Host commands: the one dispatcher every bound key, gamepad button, script press and
// overlay pump ends in. A command id (keymap.h) and a pressed/released state become a pad
// button, a save-state slot, a window change, pause or turbo, a volume step, a renderer or
// presentation toggle, or a request that the frame loop opens an overlay. Also the
// console reset and the after-load steps shared with the loop, and how settings changed
// by the in-game launcher take effect. Main thread only.
#pragma once
#include "platform/sdl_layer.h"
#include "platform/types.h"

struct HostSettings;

extern bool g_paused;          /* the guest does not advance (owner: host/commands.cpp) */
extern bool g_turbo;           /* held: run unpaced, present every 16th frame */
extern u8 g_pacer_resync;      /* re-anchor the pacer at the next pass */
extern u32 g_command_pads;     /* players 1-2 as in the frame input word */
extern u16 g_command_pads_p3_p8[6];

// The window-flags word.
enum {
  HOST_WINDOW_FLAG_FULLSCREEN = 1u << 0,
  HOST_WINDOW_FLAG_OPENGL = 1u << 1,
  HOST_WINDOW_FLAG_BORDERLESS = 1u << 4,
  HOST_WINDOW_FLAG_RESIZABLE = 1u << 5,
};
extern u32 g_window_flags; /* initial: resizable */
extern u8 g_cursor_shown;  /* initial 1 */
// Overlay requests, cleared by the frame loop when it serves them.
extern u8 g_request_savestate_menu;
extern u8 g_request_rewind;
extern u8 g_request_launcher;

// pressed 1 for a press, 0 for a release. Id 0 and ids without an effect do nothing.
void host_command(u32 id, int pressed);
// A key press or release of the running game: its [KeyMap] command to host_command
// (auto-repeated presses are dropped: they would toggle Pause many times a second). A
// press that completes a hotkey chord (a binding with Alt, Shift or Ctrl whose command is
// no pad button, such as Alt+Return) holds its key and the modifier keys held for it back
// from the keyboard pads until each is released, so the chord presses no game button
// from then on (Return is also the pad's Start; a Shift bound as a pad button is let go).
// A modifier bound as a pad button presses it while held alone, until a chord completes;
// the key pressed without modifiers stays the pad key it is.
// A key bound to a pad button in keybinds.ini (of a player who plays from the keyboard)
// is the pad's: the hotkey bound to it alone, without Shift, Ctrl or Alt, is not carried
// out (its chords with a modifier are).
void host_key_event(const SdlLayerEvent *e);
// Says once in the log, for each key of keybinds.ini that an unmodified hotkey is bound to
// as well, the key, the pad button and the hotkey it gives up. Start-up calls it once the
// bindings are read.
void host_report_pad_keys_over_hotkeys(void);
// (host_command_player, the player slot of a controller command, is in keymap.h beside
// the command ids: the gamepad code needs it too.)
// Volume += 5 x direction within 0..100, the gain follows, the volume bar shows.
void host_volume_step(int direction);
// Resets the console keeping the battery RAM, then the after-load steps.
void host_console_reset(void);
// After a state was loaded (slots, resume file, overlays): the title's after-load hook,
// the frame blender starts over and the pacer re-anchors.
void host_after_state_load(void);
// Applies what the in-game launcher changed against the settings before it ran.
void host_apply_settings_change(const HostSettings *previous);
// The cursor from the window state: hidden in fullscreen, shown in a window.
void host_window_apply_cursor(void);
// Shift + double click: borderless on or off (not in fullscreen).
void host_window_toggle_borderless(void);
// The window's mouse gestures the frame loop hands over: Shift + double click toggles
// the border, Ctrl + wheel steps the window scale.
void host_window_mouse_event(const SdlLayerEvent *e, u16 mods);
