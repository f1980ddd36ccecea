// Test seam of the Game Boy bindings: the table is process-wide and loads once, so tests
// start each case from the table as at process start.
#pragma once

// The defaults, not loaded.
void tolv_gb_prefs_reset_table(void);
