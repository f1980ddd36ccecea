// The input and hotkeys pages (page 1): "input" holds the console-wide input switches
// (the multitap, its analog sticks, the virtual stylus); "hotkeys" lists the host
// shortcuts the console supports, each with a button that shows its key and starts
// capturing a new one (tolv_capture_feed, capture.h, completes the capture and writes the
// key's name into hotkey_labels).
#pragma once
#include "launcher_lib/pages/panels.h"

void tolv_page_input(TolvContext *ctx, const TolvPageLayout *layout);
void tolv_page_hotkeys(TolvContext *ctx, const TolvPageLayout *layout);
// The hotkey rows shown: bit i selects row i. The descriptor's mask (rows 0-10 without a
// descriptor), plus rows 11-13 with a solar sensor and row 16 with the launcher hotkey.
u32 tolv_hotkey_mask(const TolvContext *ctx);
// The hotkeys table's columns for a width: floor(width / 280), clamped to 1..3.
int tolv_hotkey_columns(float width);
