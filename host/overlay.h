// Overlay hosting: the overlays that freeze the guest and take the input until they close.
// Here: the in-game launcher, the live title launcher opened over a running game, and its
// choice between applying the new settings at once and restarting the program. Main
// thread only.
#pragma once
#include "platform/types.h"

struct HostSettings;

// Runs the in-game launcher. Clears *running when the player quit or a restart was
// requested (g_ingame_restart), with the reason in *stop_reason.
void host_ingame_launcher(u8 *running, const char **stop_reason);

// The first change of the launcher's settings that a running game cannot take, against
// previous (the settings before the launcher ran): "a different ROM", "audio output",
// "the renderer", "the audio rate", "the mods", or null. chosen_rom is the launcher's
// ROM (empty: unchanged); mods_before/_size the mod state file as it was (null: absent).
const char *host_ingame_restart_reason(const HostSettings *previous, const char *chosen_rom,
                                       const u8 *mods_before, u64 mods_before_size);

// [SECTION] The rewind filmstrip

// The millisecond clock and the pause between pumps of the overlay loops: SDL's, unless a
// test installs its own (null restores SDL's).
struct HostOverlayClock {
  u64 (*ticks_ms)(void);
  void (*sleep_ms)(u32 ms);
};
void host_overlay_set_clock(const HostOverlayClock *clock);

// What one pump of the filmstrip's pad decided.
enum : u32 {
  FILMSTRIP_OLDER = 1u << 0,
  FILMSTRIP_NEWER = 1u << 1,
  FILMSTRIP_COMMIT = 1u << 2,
  FILMSTRIP_CLOSE = 1u << 3,
};
// The pad's state between pumps: the bits held at the previous pump and the auto-repeat.
struct FilmstripPad {
  u32 previous;
  int direction; /* -1 Left, +1 Right, 0 neither or both */
  u64 start_ms, last_ms;
};
// Fresh presses step, commit or close; exactly one of Left and Right held repeats its step
// 350 ms after the press and then at least every 90 ms.
u32 filmstrip_pad_pump(FilmstripPad *pad, u32 held, u64 now_ms);

// The filmstrip's keys: Return and Space commit, Escape closes, Right one step newer, Left
// one step older.
void host_filmstrip_key(u32 keycode, int repeat);
// Drains the event queue while an overlay is open: controller events to the pads, a quit
// clears *running, key presses to key (the save-state browser's also as player-1 buttons).
void host_pump_overlay_events(u8 *running, void (*key)(u32 keycode, int repeat));
// One overlay picture: the last presented picture doubled, the browser's image fitted
// over it or the filmstrip along the bottom, the OSD; MORVEK_OVERLAY_DUMP and
// MORVEK_REWIND_DUMP receive the first of each kind as a binary PPM.
void host_overlay_present(void);
// The filmstrip's modal loop (the caller takes the machine's generation as seen after
// it); clears *running on a quit.
void host_rewind_filmstrip(u8 *running);

// The save-state browser's modal loop while the menu is open; clears *running on a quit.
void host_savestate_browser(u8 *running);

// [SECTION] The overlay self-tests (messages to standard error)

// A frame switch (name after the prefix, a frame in any base), read at its first look;
// due at the first look at or after its frame, once.
struct HostSelftestSwitch {
  const char *name;
  long frame; /* -2 not read yet, -1 off (unset, not a whole number) or fired */
};
bool host_selftest_due(HostSelftestSwitch *sw, u32 frame);
// MORVEK_OVERLAY_SELFTEST_LOADAT = frame: the browser opened by its gesture loads the
// selected slot with A and closes.
void host_overlay_selftest_load_at(u32 frame);
// MORVEK_OVERLAY_SELFTEST = frame: the browser opened by its gesture is presented 30
// times, saves with X (_SAVEONLY) or saves and loads again (_SAVELOAD), and closes.
void host_overlay_selftest(u32 frame);
