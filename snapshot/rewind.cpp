// Rewind's entry points over its settings (see rewind.h).
#include "snapshot/rewind.h"

static struct {
  int enabled, depth, interval;
} s_rewind = {0, 60, 6}; /* owner: this file */

void snes_rewind_configure(int enabled, int depth, int interval) {
  s_rewind.enabled = enabled;
  if (depth > 0) s_rewind.depth = depth;
  if (interval > 0) s_rewind.interval = interval;
}

void snes_rewind_init(void) {}
void snes_rewind_free(void) {}
void snes_rewind_capture(void) {}
void snes_rewind_set_thumb(const u32 *pixels, int width, int height) {
  (void)pixels;
  (void)width;
  (void)height;
}
int snes_rewind_open(void) { return 0; }
int snes_rewind_is_open(void) { return 0; }
