// The input-script runner's entry points (see script.h).
#include "host/script.h"

#include <cstdio>

int script_load(const char *path) {
  fprintf(stderr, "[script] input scripts are not available in this build; '%s' ignored\n", path ? path : "");
  return 0;
}
bool script_active(void) { return false; }
ScriptStep script_step(u32 frame) {
  (void)frame;
  return ScriptStep{};
}
void host_apply_pokes(void) {}
