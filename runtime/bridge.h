// Interpreter bridge: runs guest 65816 code on the interpreter core over the guest bus
// for the floor's scheduler and interrupt entries, and for compiled bodies that fall
// back to interpretation; enters compiled bodies wherever a trusted one exists. The
// bridge's own working state and the helpers its tests reach are in runtime/bridge_internal.h.
#pragma once
#include <cstdio>

#include "core/cpu_state.h"

struct Cpu65816; /* core/cpu/cpu65816.h */

// [SECTION] Levels

enum {
  IBR_MODE_PLAIN = 0,
  IBR_MODE_SCHEDULER = -2, /* any other nonzero mode is a yield PC */
};

// Runs one level. mode 0 plain, -2 scheduler, else yield mode with mode as yield PC.
// Results: 1 ended normally, 0 gave up (step cap, contained bail), body result + 2
// when a nested plain level passes a compiled body's non-local exit on.
i32 ibr_enter(CpuState *cpu, u32 pc, u16 s_enter, i32 *out_pc, i32 *out_exit_pc, i32 mode,
              u16 flag_addr, u8 want, i32 restart_after_call, const i32 *stop_pcs, i32 stop_count,
              i32 interrupt_mode);
// An NMI or IRQ handler up to its RTI (the caller pushed the return frame).
i32 ibr_run_interrupt(CpuState *cpu, u32 vector_pc);
// The scheduler: from pc until the deadline, an IRQ request, a WAI or the step cap.
i32 ibr_run_scheduled(CpuState *cpu, u32 pc);
void ibr_set_deadline(u64 master);
// True while the machine's H/V IRQ flag or a coprocessor's IRQ line is asserted.
bool ibr_irq_asserted(void);
u32 ibr_resume_pc(void);
i32 ibr_take_yield(void); /* returns the yielded flag and clears it */
// Ends a level at a detected wait (arms an unwind in plain mode). Returns 1.
i32 ibr_yield_at(CpuState *cpu, Cpu65816 *inst, u32 pc, i32 mode, i32 reason);

// [SECTION] Stop requests
//
// Guest code that never gives the frame back (an interrupt handler that loops for ever
// under a large step cap) must still let the program end when its window closes or a
// signal asks it to. The host installs a question, asked on the main thread; a level asks
// it every IBR_STOP_POLL_STEPS steps of its step count, at the count's check, so a step
// pays nothing for it. (A scheduler level whose count restarts on progress ends at its
// deadline; an interrupt level never restarts its count.) Once answered yes, the
// level ends where it is (resume reason "external") and the stop holds: the floor enters
// no further level until the question is installed again.
enum { IBR_STOP_POLL_STEPS = 65536 };
typedef bool (*IbrStopPoll)(void);
void ibr_set_stop_poll(IbrStopPoll poll); /* null: none; forgets an earlier stop */
extern bool g_ibr_stop_requested;         /* the question was answered yes */
static inline bool ibr_stop_requested(void) { return g_ibr_stop_requested; }

// [SECTION] Bridge state (main thread only)

// g_ibr_active (1 while a level runs guest code) is declared beside g_cpu in
// core/cpu_state.h: the console's bus reads it.
extern u32 g_ibr_current_pc; /* 24-bit PC of the instruction executing, 0 when none */
extern i32 g_ibr_depth;
extern i32 g_ibr_sched_levels;
extern i32 g_ibr_yield_pc;
extern u16 g_ibr_yield_flag_addr;
extern u8 g_ibr_yield_want;
extern u16 g_ibr_entry_s;
extern i32 g_ibr_entry_active;
extern i32 g_ibr_entry_nonplain;
extern u32 g_ibr_resume_pc;
extern i32 g_ibr_yielded;
extern u64 g_ibr_deadline;
extern i32 g_ibr_unwind_armed;
extern u32 g_ibr_unwind_pc;
extern i32 g_ibr_unwind_owner;
extern i32 g_ibr_step_cap; /* 0 until first read */

// Length in bytes of the instruction op for the given m and x flags.
u32 ibr_insn_length(u8 op, u8 m, u8 x);
// Interned level name "interp@$XXXXXX" (stable per PC; "interp@(table full)" when the
// 4,096-slot table has no room). current: the innermost level's name, null outside.
const char *ibr_intern_level_name(u32 pc);
const char *ibr_current_level_name(void);

// [SECTION] Resume log

// Reasons by their fixed numbers; ibr_resume_reason_name knows all sixteen names (0-15),
// including those of reasons no path of this build records.
enum IbrResumeReason {
  IBR_R_IRQ_PENDING = 0,
  IBR_R_DEADLINE = 1,
  IBR_R_D9_IRQ = 2,
  IBR_R_D9_DEADLINE = 3,
  IBR_R_QUIESCENT = 4,
  IBR_R_STABLE_POLL = 5,
  IBR_R_JOYPAD_WAIT = 6,
  IBR_R_NESTED_HANDOFF = 7,
  IBR_R_YIELD_FLAG = 8,
  IBR_R_WAI = 9,
  IBR_R_YIELD_UNWIND = 11,
  IBR_R_STEP_CAP = 13,
  IBR_R_EXTERNAL = 14, /* the host's stop request */
  IBR_R_ROLLBACK = 15,
};
enum IbrResumeAction { IBR_A_SET = 0, IBR_A_UNWIND_ARM = 1, IBR_A_UNWIND_CONSUME = 2, IBR_A_RESTORE = 3 };

struct IbrResumeRecord {
  u32 from_pc, to_pc, frame;
  u16 S;
  u8 reason, action, depth, sched_levels;
};
enum { IBR_RESUME_LOG_SIZE = 1024 };

// Appends {from = current resume PC, to = pc, reason, "set"} and sets the resume PC.
void ibr_set_resume_pc(u32 pc, i32 reason, u16 S);
// Appends a record without changing the resume PC.
void ibr_log_resume(u32 from, u32 to, u16 S, i32 reason, i32 action);
u64 ibr_resume_log_count(void); /* records ever written */
// Record n (0 = oldest ever); false when it was overwritten or not yet written.
bool ibr_resume_log_get(u64 n, IbrResumeRecord *out);
const char *ibr_resume_reason_name(i32 reason); /* "?" out of range */
const char *ibr_resume_action_name(i32 action);

// [SECTION] Step and edge rings, dumps

// Edge kinds of control transfers; 0 and others print as "?".
enum IbrEdgeKind {
  IBR_EDGE_BRANCH = 1,
  IBR_EDGE_JUMP = 2,
  IBR_EDGE_CALL = 3,
  IBR_EDGE_RETURN = 4,
  IBR_EDGE_VECTOR = 5,
  IBR_EDGE_EXTERNAL = 6,
  IBR_EDGE_AOT_CALL = 7,
  IBR_EDGE_ENTRY = 8,
};
struct IbrEdgeRecord {
  u32 from_pc, to_pc, first_frame, last_frame, hits;
  u16 S;
  u8 kind, op;
};

void ibr_record_step(u32 pc, u16 S, u8 op);
// Among the newest eight records, the newest with the same from, to and kind counts one
// more hit; otherwise a new record is appended.
void ibr_record_edge(u32 from, u32 to, u8 kind, u8 op, u16 S);
u64 ibr_step_ring_count(void); /* records ever written */
u64 ibr_edge_ring_count(void);
// Record n (0 = oldest ever); false when overwritten or not yet written.
bool ibr_edge_ring_get(u64 n, IbrEdgeRecord *out);
const char *ibr_edge_kind_name(i32 kind);

// Dumps of the rings, oldest first; n below 1 or above what is kept shows all that is
// kept; out null means standard error. interp_recent also dumps the edges (n / 4) and the
// last 64 resume records.
void interp_recent(i32 n, FILE *out);
void interp_edges(i32 n, FILE *out);
void interp_resume(i32 n, FILE *out);
// The bail trace of one level: its first steps and the last up to 48 of its trace ring.
void interp_trace(u32 entry_pc, const u32 *head_pc, const u8 *head_op, i32 head_count, const u32 *ring_pc,
                  const u8 *ring_op, i64 total_steps);

// The runtime's post-mortem dump, called by a fatal halt before the process ends (null
// until installed); ibr_install_dump_hook stores interp_recent there.
typedef void (*PostMortemDumpFn)(i32 n, FILE *out);
extern PostMortemDumpFn g_post_mortem_dump;
void ibr_install_dump_hook(void);

// [SECTION] Bus callbacks, observation counters and the APU flush

// The interpreter's four callbacks; ctx is the CpuState of the level.
u8 ibr_bus_read8(void *ctx, u32 address);
void ibr_bus_write8(void *ctx, u32 address, u8 value);
bool ibr_bus_read16(void *ctx, u32 address_lo, u32 address_hi, u16 *out);
bool ibr_bus_write16(void *ctx, u32 address_lo, u32 address_hi, u16 value, u8 rmw);

extern u32 g_ibr_step_accounting;   /* 1 while runOpcode runs for a level */
extern u32 g_ibr_step_bus_accesses; /* accesses of that instruction so far */
extern u64 g_ibr_step_bus_cycles;   /* their master cycles */
extern u64 g_apu_pending_cycles;    /* master cycles owed to the APU */

extern u64 g_ibr_write_generation; /* +1 per byte or word write through the bridge */
extern u64 g_ibr_volatile_reads;   /* +1 per volatile read */
extern u64 g_ibr_read_generation;  /* +1 per volatile byte read that saw a new value */
extern u64 g_ibr_io_reads;         /* reads that are neither WRAM nor ROM */

struct PollEntry {
  u32 address; /* 24-bit */
  u8 value;
  u8 valid;
  u8 reserved[2];
};
enum { IBR_POLL_ENTRIES = 64 };
extern PollEntry g_ibr_poll_table[IBR_POLL_ENTRIES];

// Addresses whose value can change without a CPU write.
bool ibr_is_volatile_address(u32 address);

// Pays the APU what the bridge owes it (under the emulation lock).
void ibr_flush_apu(CpuState *cpu);
// Flush threshold from MORVEK_LLE_APU_FLUSH_THRESH, read once (default 1,024).
i64 ibr_apu_flush_threshold(void);

// [SECTION] Saved state

// The bridge state that survives a run-ahead rollback; 584 bytes, little-endian.
struct IbrStateBlock {
  char magic[4]; /* "WKBI" */
  u32 reserved;
  u64 apu_pending_cycles;
  u64 write_generation;
  u64 volatile_reads;
  u64 read_generation;
  u64 step_bus_cycles;
  u32 step_bus_accesses;
  u32 step_accounting;
  u32 resume_pc;
  u32 yielded;
  u64 deadline;
  PollEntry poll_table[IBR_POLL_ENTRIES];
};
static_assert(sizeof(IbrStateBlock) == 584, "IbrStateBlock is a fixed 584-byte block");

void ibr_save_state(IbrStateBlock *block);       /* null: nothing */
void ibr_load_state(const IbrStateBlock *block); /* null or another magic: ignored */
