// Test seam of the NES keybinds file: the table is process-wide and loads once, so tests
// start each case from the table as at process start.
#pragma once

// The defaults with both Zapper flags on, no camera action seen, not loaded.
void tolv_nes_keybinds_reset_table(void);
