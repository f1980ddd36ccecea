// Test seam of the Nintendo 64 bindings file: the table is process-wide and loads once, so
// tests start each case from the table as at process start.
#pragma once

// The defaults, not loaded.
void tolv_n64_input_reset_table(void);
