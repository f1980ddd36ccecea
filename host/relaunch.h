// Relaunch: the executable started again as a new process with other options (the
// in-game launcher's restart).
#pragma once

// Starts this executable with args (argc entries, the program name not included) and
// does not wait for it. 1 when the new process started.
int host_relaunch(int argc, const char *const *args);
