// morvek: the executable's entry point. main hands this build's title descriptor and the
// command line to the host main and returns its result as the exit status.
#include "host/desktop_main.h"
#include "host/title.h"

int main(int argc, char **argv) { return morvek_desktop_main(&g_title_descriptor, argc, argv); }
