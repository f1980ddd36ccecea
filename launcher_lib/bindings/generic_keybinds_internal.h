// Test seam of the generic keybinds file: the table and its path are process-wide and the
// table is filled from the file once, so tests start each case as at process start.
#pragma once

// The defaults, an empty path, not filled.
void tolv_keybinds_reset_table(void);
