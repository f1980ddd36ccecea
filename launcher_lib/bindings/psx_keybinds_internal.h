// Test seam of the PlayStation keyboard bindings: the table is process-wide and loads
// once, so tests start each case from the table as at process start.
#pragma once

// The defaults, not loaded.
void tolv_psx_keybinds_reset_table(void);
