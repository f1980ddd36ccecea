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
