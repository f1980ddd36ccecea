// The input-script runner of --script: a line-oriented command file that presses pad
// buttons, pokes work RAM and ends the run. Interim: not built; a script is announced as
// ignored and the run goes on without it.
#pragma once
#include "platform/types.h"

struct ScriptStep {
  u32 pad;         /* the script's pad word for this frame */
  bool finished;   /* the script ended: the loop ends */
  bool timed_out;  /* it ended by its time-out */
  bool connect_p1; /* the script forces controller 1 (2) connected */
  bool connect_p2;
};

// 1 when the script was loaded.
int script_load(const char *path);
bool script_active(void);
// The script's contribution to the frame about to run.
ScriptStep script_step(u32 frame);
// Writes the script's permanent pokes into work RAM.
void host_apply_pokes(void);
