// morvek: the executable's entry point. main hands this build's title descriptor and the
// command line to the host; until the desktop host main exists that is the headless
// runner, which chooses and verifies the ROM and plays it on the interpreter floor
// without a window.
#include "host/headless.h"
#include "host/title.h"

int main(int argc, char **argv) { return host_run_headless(&g_title_descriptor, argc, argv); }
