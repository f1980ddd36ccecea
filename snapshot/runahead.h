// Run-ahead: frames run ahead of the shown one to hide the game's input lag, through
// snapshots of the whole machine. Interim: the snapshot path is not built, so the frame
// count is kept and announced but every frame runs normally (runahead_run_frame answers
// 0 and the host runs the frame itself).
#pragma once
#include "platform/types.h"

typedef void (*RunaheadCaptureFn)(void *user, int phase); /* 0 before the hidden frames, 1 the shown one */

// 1 when run-ahead produced the frame; 0 when the caller must run it.
int runahead_run_frame(u32 input);
void runahead_set_capture(RunaheadCaptureFn fn, void *user);
// Clamps to 0..4; "[runahead] %d frame(s)%s" (" (off)" for 0) when the value changes.
void runahead_set_frames(int frames);
int runahead_frames(void);
// MORVEK_RUNAHEAD, when set and not empty, sets the frames as runahead_set_frames does.
void runahead_apply_env(void);
void runahead_free(void);
