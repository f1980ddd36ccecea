// The binding grids: the block "cfg_binds" of the controller configuration page, a table
// of one seat's button bindings whose cells start a capture for their row, with "Map All
// Bindings" or "Auto Map All", "Reset to Defaults" and profile saving below. PlayStation
// consoles have a gamepad grid and a keyboard grid of primary and alternate keys; every
// other console has one grid. The grid only starts captures and shows their state;
// tolv_capture_feed (capture.h) completes them. Also the texts of pad binding codes,
// which the shortcut block shows too.
#pragma once
#include <cstddef>

#include "launcher_lib/pages/panels.h"

enum : i32 {
  TOLV_PSX_GRID_BUTTONS = 24,
  TOLV_PAD_CODE_TEXT_SIZE = 96, /* the longest text of a pad code, NUL included */
};

// The PlayStation grid's button order, three columns of eight listed column by column.
extern const int g_tolv_psx_grid_order[TOLV_PSX_GRID_BUTTONS]; /* owner: launcher_lib/pages/binding_grids.cpp */

// The Auto Map run of the other consoles' grid: one process-wide run tied to a seat.
struct TolvAutoMap {
  i32 next; /* the index of the next cell; -1 idle */
  i32 seat; /* -1 idle */
};
extern TolvAutoMap g_tolv_auto_map; /* owner: launcher_lib/pages/binding_grids.cpp */

// Whether the seat's stored gamepad is at rest (true when none is stored): a pad capture
// waits for the release while it is not.
bool tolv_seat_pad_at_rest(const TolvContext *ctx, int seat);

// Draws the grid for the page's seat (config_seat).
void tolv_binding_grid(TolvContext *ctx, const TolvPageLayout *layout);

// The text of a pad binding code: "(unbound)" for 0 or less; 1-99 the name of button
// code - 1; 100-999 the name of axis (code - 100) / 2 with '+' for an odd code, '-' for an
// even one; 1000 and more the buttons of the bits of code - 1000 joined by " + ". Cut to
// the buffer (at most 95 characters).
void tolv_pad_code_text(i32 code, char *out, size_t out_size);
// The short name of a gamepad button: SDL's, with "select", "l3", "r3", "l1" and "r1" for
// back, the sticks and the shoulders; "button" when SDL has none.
const char *tolv_pad_button_name(int button);
