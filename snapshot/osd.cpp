// The on-screen display's entry points (see osd.h).
#include "snapshot/osd.h"

void osd_fps_tick(void) {}
void osd_set_fps_visible(bool on) { (void)on; }
void osd_set_turbo(bool on) { (void)on; }
void osd_show_volume(int percent) { (void)percent; }
