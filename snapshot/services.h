// Save-data and snapshot services the console core calls, below the core that asks them.
#pragma once
#include "platform/types.h"

// 1 while a run-ahead snapshot load is in progress (owner: snapshot/services/services.cpp).
extern u8 g_snapshot_loading;
// Run-ahead's speculative frames a host frame, 0-4, 0 = off (owner: snapshot/services.cpp;
// written only by snapshot/runahead.cpp).
extern i32 g_runahead_frames;

// True while run-ahead is set to at least one frame and a machine exists.
bool runahead_is_active(void);
