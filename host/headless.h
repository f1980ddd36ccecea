// The headless runner the executable uses until the desktop host main exists: the
// start-up of the host as far as it is built (command line, working directory, ROM
// choice and verification), then frames on the interpreter floor without a window.
#pragma once
#include "host/title.h"

// The process exit status: 0 after the run or --help, 1 a start-up failure (no ROM, a
// ROM the core refuses), 2 an invalid descriptor or command line. The frame count is
// MORVEK_RUN_FRAMES (host_getenv; 0 = no limit), 600 when unset.
int host_run_headless(const TitleDescriptor *title, int argc, char **argv);
