// Write logs: the address write log (MORVEK_WLOG_ADDR) and the per-call write log
// (MORVEK_WLOG). Fed by the guest bus for every write and, for WRAM writes made on the
// A-bus and B-bus, through the machine's WRAM write hook.
// Interim: both logs stay off in this build; the entry points exist so that callers link.
#pragma once
#include "platform/types.h"


void wlog_addr_init(void);
void wlog_addr_on_write(u8 bank, u16 offset, u32 value, i32 width, const char *tag);
// The machine's WRAM write hook (SnesWramWriteHook, core/bus.h).
void wlog_addr_hook(u32 wram_index, u8 value, const char *tag);

void wlog_init(void);
bool wlog_can_arm(void);
void wlog_call_begin(const char *name);
void wlog_record_write(u8 bank, u16 offset, u32 value, i32 width);
void wlog_call_end(void);
