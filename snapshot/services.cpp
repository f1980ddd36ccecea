// Save-data services the console core calls (interim): run-ahead is never active.
#include "snapshot/services.h"

u8 g_snapshot_loading; /* owner: this file */

bool runahead_is_active(void) { return false; }
