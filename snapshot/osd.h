// The on-screen display: the FPS meter, the TURBO marker and the volume bar. Interim:
// nothing is drawn yet.
#pragma once

void osd_fps_tick(void);
void osd_set_fps_visible(bool on);
void osd_toggle_fps(void);
bool osd_fps_visible(void);
void osd_set_turbo(bool on);
void osd_show_volume(int percent);
