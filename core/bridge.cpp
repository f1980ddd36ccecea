// Interpreter bridge (interim: levels return at once; filled in next).
#include "core/bridge.h"

// Keeps the bridge's state in process-wide globals and funnels both run calls into one entry,
// passing the CPU's S as it stands at the call.
i32 g_ibr_active;
u32 g_ibr_current_pc;
i32 g_ibr_depth;
i32 g_ibr_sched_levels;
i32 g_ibr_yield_pc;
u16 g_ibr_yield_flag_addr;
u8 g_ibr_yield_want;
u16 g_ibr_entry_s;
i32 g_ibr_entry_active;
i32 g_ibr_entry_nonplain;
u32 g_ibr_resume_pc;
i32 g_ibr_yielded;
u64 g_ibr_deadline;
i32 g_ibr_unwind_armed;
u32 g_ibr_unwind_pc;
i32 g_ibr_unwind_owner;
i32 g_ibr_step_cap;

i32 ibr_enter(CpuState *, u32, u16, i32 *, i32 *, i32, u16, u8, i32, const i32 *, i32, i32) { return 0; }
i32 ibr_run_interrupt(CpuState *cpu, u32 pc) { return ibr_enter(cpu, pc, cpu->S, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 1); }
// Differs from the interrupt run only in the sixth argument, -2 instead of 0, and the last, 0
// instead of 1.
i32 ibr_run_scheduled(CpuState *cpu, u32 pc) { return ibr_enter(cpu, pc, cpu->S, nullptr, nullptr, -2, 0, 0, 0, nullptr, 0, 0); }
void ibr_set_deadline(u64 master) { g_ibr_deadline = master; }
u32 ibr_resume_pc(void) { return g_ibr_resume_pc; }
// Reading consumes the value: with 1 stored, the first call returns 1 and the next returns 0
// unless it was set again.
i32 ibr_take_yield(void) { i32 y = g_ibr_yielded; g_ibr_yielded = 0; return y; }
