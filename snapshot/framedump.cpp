// The frame dump's entry point (see framedump.h).
#include "snapshot/framedump.h"

#include <cstdio>

int framedump_init(const char *folder) {
  fprintf(stderr, "framedump: not available in this build; '%s' ignored\n", folder ? folder : "");
  return 0;
}
