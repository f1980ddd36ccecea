// The two things every saveload of the console shares with the serialiser that drives it:
// the version of the state being loaded and the refusal of a loaded state. Kept apart
// from core/machine_state.cpp so that the cartridge's and the floor's saveloads, which the
// serialiser calls, do not call back into it.
#include "core/machine_state.h"
#include "snapshot/state_stream.h"
#include <cstdarg>
#include <cstdio>

u32 g_state_version = SNES_STATE_VERSION; /* owner: this file */

void snes_state_refuse(StateStream *s, const char *fmt, ...) {
  if (!s->error) {
    // One write for the whole line, so no other thread's line lands inside it.
    char reason[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(reason, sizeof reason, fmt, ap);
    va_end(ap);
    fprintf(stderr, "[state] refused: %s\n", reason);
  }
  s->error = 1;
}

u32 snes_get_state_version(void) { return g_state_version; }

void snes_set_state_version(u32 v) { g_state_version = v ? v : (u32)SNES_STATE_VERSION; }
