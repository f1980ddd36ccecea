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

extern u32 g_state_version; /* owner core/state_version.cpp; 10 outside a state load */

// Saves on a writing stream, loads on a reading one. A reading stream that can look ahead is
// first checked whole over a skip copy of itself; a skip stream itself is only checked:
// the pass runs against scratch copies, advances the stream and sets its error flag when
// a field is refused, and changes nothing of the machine.
void snes_saveload(SnesMachine *m, StateStream *s);
// Refuses a loaded state: prints "[state] refused: <why>" once per stream and sets the
// stream's error flag, so that every later transfer moves nothing.
void snes_state_refuse(StateStream *s, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
u32 snes_get_state_version(void);
void snes_set_state_version(u32 v); /* 0 gives 10 */
