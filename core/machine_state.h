// The machine state serialiser: moves the whole machine through a StateStream in a fixed
// block order. The same call saves on a writing stream and loads on a reading one. On
// load every field that could index out of range or stall the machine is checked first;
// a bad blob sets the stream's error flag, prints "[state] ..." and leaves the machine
// untouched.
#pragma once
#include "platform/types.h"

struct SnesMachine;
struct StateStream;

enum { SNES_STATE_VERSION = 10, SNES_STATE_VERSION_MIN = 6 };
enum { SNES_STATE_TAIL_SIZE = 96, SNES_STATE_LEGACY_TAIL_SIZE = 40 };

extern u32 g_state_version; /* owner core/machine_state.cpp; 10 outside a state load */

void snes_saveload(SnesMachine *m, StateStream *s);
u32 snes_get_state_version(void);
void snes_set_state_version(u32 v); /* 0 gives 10 */
