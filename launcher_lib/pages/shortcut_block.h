// The shortcut block: the last block of the controller configuration page
// ("cfg_assist_binds"), the fast-forward controls and then the table of host or assist
// shortcuts, each with a keyboard binding and, where a controller can be used, a pad
// binding. Its rows come from the context (capture_row_count rows named by
// assist_labels); the settings hold eight key codes and eight pad codes, so at most eight
// rows are shown. The block starts captures; tolv_capture_feed (capture.h) completes them.
#pragma once
#include "launcher_lib/pages/panels.h"

enum : i32 { TOLV_ASSIST_ROWS = TOLV_ASSIST_CODES };

// The block (called by the controller configuration page).
void tolv_assist_shortcuts(TolvContext *ctx, const TolvPageLayout *layout);
// Whether the table has a controller column: always but on the PlayStation, where Player
// 1 must be on a connected gamepad.
bool tolv_assist_pad_available(const TolvContext *ctx);
// The PlayStation's note on single-button shortcuts, once, when a row has one.
void tolv_assist_chord_note(TolvContext *ctx, const TolvPageLayout *layout);
// The fast-forward controls, shown when ff_base is at least 2.
void tolv_fast_forward_section(TolvContext *ctx);
// The rows the block shows: capture_row_count clamped to 0..8.
int tolv_assist_row_count(const TolvContext *ctx);
