// Rewind: a ring of machine snapshots taken every few frames and a filmstrip to step
// back through them. Interim: the ring is not built; the settings are kept, the ring
// never fills and the filmstrip never opens.
#pragma once
#include "platform/types.h"

// Stores the [Rewind] values (depth and interval only when positive) for snes_rewind_init.
void snes_rewind_configure(int enabled, int depth, int interval);
void snes_rewind_init(void);
void snes_rewind_free(void);
void snes_rewind_capture(void);
void snes_rewind_set_thumb(const u32 *pixels, int width, int height);
// 1 when the filmstrip opened (never, while the ring is not built).
int snes_rewind_open(void);
int snes_rewind_is_open(void);
