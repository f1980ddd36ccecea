// The save-state menu's entry points (see savestate_menu.h).
#include "snapshot/savestate_menu.h"

static ThumbnailSourceFn s_thumb_source; /* owner: this file */

void savestate_menu_set_thumb_source(ThumbnailSourceFn fn) { s_thumb_source = fn; }
void savestate_menu_capture(const u32 *pixels, int width, int height) {
  (void)pixels;
  (void)width;
  (void)height;
}
int savestate_menu_open_gesture(u32 pad) {
  (void)pad;
  return 0;
}
int savestate_menu_is_open(void) { return 0; }
void savestate_menu_close(void) {}
u32 savestate_menu_filter_pad(u32 pad) { return pad; }

