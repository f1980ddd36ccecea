// Machine state serialiser (being filled in).
#include "core/machine_state.h"

u32 g_state_version = SNES_STATE_VERSION;

void snes_saveload(SnesMachine *, StateStream *) {}
u32 snes_get_state_version(void) { return g_state_version; }
void snes_set_state_version(u32 v) { g_state_version = v ? v : (u32)SNES_STATE_VERSION; }
