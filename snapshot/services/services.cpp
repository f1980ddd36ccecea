// Save-data services the console core calls (interim): run-ahead is never active.
// Declared in snapshot/services.h; a folder of its own because the core links this
// library (morvek_snapshot_services) and not the save-data subsystem above it.
#include "snapshot/services.h"

u8 g_snapshot_loading; /* owner: this file */

bool runahead_is_active(void) { return false; }
