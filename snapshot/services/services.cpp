// Save-data services the console core calls: the snapshot-load flag and whether run-ahead
// is on (the APU touch accounting gives no stall credit while it is).
// A folder of its own because the core links this library (morvek_snapshot_services) and
// not the save-data subsystem above it.
#include "snapshot/services.h"

#include "core/snes.h"

u8 g_snapshot_loading;  /* owner: this file */
i32 g_runahead_frames;  /* owner: this file */

bool runahead_is_active(void) { return g_runahead_frames >= 1 && g_machine != nullptr; }
