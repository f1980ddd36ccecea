// Test seam of the Genesis input sections: the table is process-wide and loads once, so
// tests start each case from the table as at process start.
#pragma once

// The defaults, not loaded.
void tolv_genesis_input_reset_table(void);
