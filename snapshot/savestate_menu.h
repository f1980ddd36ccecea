// The in-game save-state menu, opened with Select+R. Interim: not drawn yet; the menu
// never opens and passes the pad word through unchanged.
#pragma once
#include <cstddef>

#include "platform/types.h"

typedef int (*ThumbnailSourceFn)(u32 *dst, size_t capacity_pixels, int *width, int *height);

void savestate_menu_set_thumb_source(ThumbnailSourceFn fn);
void savestate_menu_capture(const u32 *pixels, int width, int height);
// 1 when Select+R (0x804) newly pressed opened the menu.
int savestate_menu_open_gesture(u32 pad);
int savestate_menu_is_open(void);
void savestate_menu_close(void);
// The word without the bits held when the menu closed and still held.
u32 savestate_menu_filter_pad(u32 pad);

