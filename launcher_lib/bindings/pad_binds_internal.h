// Test seam of the gamepad mapping store: the stores are process-wide and load once per
// path, so tests start each case from free stores.
#pragma once

// Frees all stores, as at process start.
void tolv_pad_binds_reset_stores(void);
