// Run-ahead hides the game's input lag: each host frame the machine runs the real frame,
// takes a snapshot, runs 1-4 further frames with the same input and no sound, shows the
// picture of the last of them and rolls back to the snapshot. The player sees the game N
// frames ahead while its real state advances one frame at a time.
#pragma once
#include <cstddef>

#include "platform/types.h"

// The host's frame capture: phase 0 after the real frame renders its picture only (the
// title's render hook), so the picture state is complete before the snapshot; phase 1 ends
// the frame, rendering and presenting the picture the machine holds then. Phase 1 runs
// exactly once per call that ran the real frame, however the call ends.
typedef void (*RunaheadCaptureFn)(void *user, int phase);

// 1 when run-ahead produced the frame (already presented through phase 1); 0 when the
// caller must run it with snes_run_frame: run-ahead off, no machine, or no capture
// callback (then "[runahead] host provided no frame capture; disabling run-ahead" once
// and run-ahead switches off). It also switches off after 120 frames in a row on which the
// title refused a snapshot, and after a rollback that failed (the machine stays ahead).
int runahead_run_frame(u32 input);
void runahead_set_capture(RunaheadCaptureFn fn, void *user);
// Clamps to 0..4; "[runahead] %d frame(s)%s" (" (off)" for 0) on standard error when the
// value changes.
// The most frames run ahead; a larger count is used as this many.
enum { RUNAHEAD_MAX_FRAMES = 4 };
void runahead_set_frames(int frames);
int runahead_frames(void);
// MORVEK_RUNAHEAD, when set and not empty, sets the frames as runahead_set_frames does.
void runahead_apply_env(void);
// The snapshot buffer's size in bytes (0 before the first snapshot and after runahead_free).
size_t runahead_buffer_size(void);
// Releases the snapshot buffer.
void runahead_free(void);
