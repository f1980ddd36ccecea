// The on-screen display's entry points (see osd.h).
#include "snapshot/osd.h"

void osd_fps_tick(void) {}
static bool s_fps_visible; /* owner: this file */

void osd_set_fps_visible(bool on) { s_fps_visible = on; }
void osd_toggle_fps(void) { s_fps_visible = !s_fps_visible; }
bool osd_fps_visible(void) { return s_fps_visible; }
void osd_set_turbo(bool on) { (void)on; }
void osd_show_volume(int percent) { (void)percent; }
