// Save-data and snapshot services the console core calls.
// Interim: run-ahead is never active in this build (it arrives with the snapshots).
#pragma once
#include "platform/types.h"

// 1 while a run-ahead snapshot load is in progress (owner: snapshot/services/services.cpp).
extern u8 g_snapshot_loading;

// True while run-ahead is set to at least one frame and a machine exists.
bool runahead_is_active(void);
