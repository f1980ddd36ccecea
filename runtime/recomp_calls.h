// Recompiled-call tracking: the stack of names of the guest functions now running
// (compiled bodies and bridge levels push on entry and pop on exit), the name of the
// innermost one for the diagnostics, the arming of the per-call write log by name
// prefix, and the call-stack and report sections of the post-mortem report.
#pragma once
#include "platform/safe_out.h"
#include "platform/types.h"

enum { RECOMP_CALL_STACK_MAX = 64 };

extern i32 g_recomp_call_depth;           /* names stored, 0-64; owner runtime/recomp_calls.cpp */
extern const char *g_recomp_current_func; /* innermost running function, "(none)" when none */

// Entry of a named function. Past 64 names the name is not stored (the pop that matches
// it is counted off first); MORVEK_STACK_CAP_ABORT then prints the stack and aborts, so
// the crash handler writes its report. The first name starting with the per-call prefix
// (MORVEK_WLOG_FUNC_PREFIX, default "vram_payload_handler_M") opens a per-call write
// record while the per-call log may take one.
void recomp_call_push(const char *name);
// Exit of the innermost function; the exit of the function that opened the per-call
// record closes it. A pop on an empty stack only sets "(none)".
void recomp_call_pop(void);
// Start of a frame: the stack is emptied and an open per-call record is closed.
void recomp_frame_begin(void);
// Stored name at index 0 (outermost) to depth - 1 (innermost); null outside.
const char *recomp_call_stack_entry(i32 index);
// "Recomp call stack (N deep):" and the names, innermost first, to standard error
// (straight to its descriptor, signal-safe: the crash handlers call it).
void recomp_print_call_stack(void);
// Empties the stack, disarms the per-call record without closing it, sets "(none)" and
// forgets the prefix (tests).
void recomp_calls_reset(void);

// The post-mortem report sections: JSON members, two-space indented, each ending with a
// comma and a line break, written through the report's signal-safe writer.
void recomp_report_unresolved_abandons(SafeOut *f);
void recomp_report_stack_balance(SafeOut *f);
void recomp_report_dispatch_log(SafeOut *f);
void recomp_report_disabled_sections(SafeOut *f);

