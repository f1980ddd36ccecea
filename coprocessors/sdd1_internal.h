// What the SDD-1's two files share: the trace switch.
#pragma once

// MORVEK_SDD1_DEBUG set at all, even empty (read once, cached).
bool sdd1_debug_enabled(void);
