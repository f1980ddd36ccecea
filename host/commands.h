// Host commands: what a bound key or gamepad button does once the key tables have named
// its command (keymap.h). The frame loop and the commands share the pause and turbo
// flags, the command pad words and the pacer's re-anchor request. Main thread only.
// Interim: Pause and Turbo act; the other commands are not carried out yet.
#pragma once
#include "platform/types.h"

extern bool g_paused;          /* the guest does not advance (owner: host/commands.cpp) */
extern bool g_turbo;           /* run unpaced, present every 16th frame */
extern u8 g_pacer_resync;      /* re-anchor the pacer at the next pass */
extern u32 g_command_pads;     /* players 1-2 as in the frame input word */
extern u16 g_command_pads_p3_p8[6];

// pressed 1 for a key or button press, 0 for its release.
void host_command(u16 command, int pressed);
// After a state was loaded from outside the frame (slots, resume file, overlays): the
// title's after-load hook, frame blending starts over and the pacer re-anchors.
void host_after_state_load(void);
