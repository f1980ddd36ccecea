// Write logs: the address write log (MORVEK_WLOG_ADDR) and the per-call write log
// (MORVEK_WLOG). Fed by the guest bus for every write and, for WRAM writes made on the
// A-bus and B-bus, through the machine's WRAM write hook.
//
// Address log: MORVEK_WLOG_ADDR=LO:HI:PATH (hexadecimal 16-bit offsets, any bank) writes
// one line per write inside the range to PATH, unbuffered; MORVEK_WLOG_ADDR_CAP lines at
// most (default 2,000,000); MORVEK_WLOG_STATE adds the CPU registers and direct-page
// values; MORVEK_WLOG_ADDR_HALT=INDEX:MIN (hexadecimal) ends the process with status 42
// when WRAM byte INDEX receives a value of at least MIN.
// Per-call log: MORVEK_WLOG=PATH records the writes of the first MORVEK_WLOG_MAXCALLS
// (default 3) calls that wrote anything of the functions whose names carry the per-call
// prefix (runtime/recomp_calls.h).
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

// Closes both logs and forgets their settings: the next write reads the variables again
// (tests, after env_switch_reset_all).
void wlog_reset(void);

// The guest bus's feed, one test per write: nonzero while either log may take a write,
// and -1 before the variables are read.
extern i32 g_wlog_feed; /* owner: runtime/wlog.cpp */
void wlog_guest_write_slow(u8 bank, u16 offset, u32 value, i32 width);
static inline void wlog_guest_write(u8 bank, u16 offset, u32 value, i32 width) {
  if (__builtin_expect(g_wlog_feed != 0, 0)) wlog_guest_write_slow(bank, offset, value, width);
}
