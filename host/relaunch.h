// Relaunch: the executable started again as a new process with other options (the
// in-game launcher's restart).
#pragma once

enum {
  HOST_RELAUNCH_LINE_MAX = 8191, /* the executable's path and the arguments joined by blanks */
};

// Starts this executable (host_module_path) with args (argc entries, the program name not
// included) and does not wait for it. Every argument reaches the new process as one
// argument exactly as given, in this process's environment and working folder, with only
// the three standard descriptors inherited. 1 when the new process started; 0 without a
// message when an argument is null or the joined line would pass HOST_RELAUNCH_LINE_MAX
// characters, and 0 with a message on standard error when the executable's path cannot
// be had or the start fails.
int host_relaunch(int argc, const char *const *args);
