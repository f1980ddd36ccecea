// Private to the bridge (runtime/bridge.cpp, runtime/bridge_bus.cpp) and its tests: the bridge's
// own working state in one record, and the helpers the tests reach directly.
#pragma once
#include <cstddef>
#include <cstring>

#include "core/cpu/cpu65816.h"
#include "core/snes.h"
#include "runtime/bridge.h"

struct Cart;

// [SECTION] ROM page table
//
// Host pointers to 8 KiB ROM pages for the boards whose mapping never changes, so that
// telling ROM reads apart and peeking at opcodes costs no call into the cartridge.
// A page is listed only where cart_rom_ptr maps all of it contiguously, no SRAM lies in
// it and it is ROM to the guest bus (bank bit 6 set or offset $8000 and above).
enum { IBR_PAGE_SLOW = 0, IBR_PAGE_ROM = 1, IBR_PAGE_NOT_ROM = 2 };
struct IbrRomPages {
  const Cart *cart; /* the cartridge the table was built for, with its shape below */
  const u8 *rom;
  u32 rom_size, sram_size;
  u8 type;
  u8 sdd1;          /* SDD-1 board: high banks volatile, $C0-$FF never ROM */
  u8 kind[256 * 8]; /* IBR_PAGE_* by bank << 3 | offset >> 13 */
  const u8 *page[256 * 8];
};

// The byte of a ROM page the table lists at a 24-bit address, in place (never on the
// high banks of an SDD-1 board); false where the table lists none.
static inline bool ibr_rom_page_byte(const IbrRomPages *rp, u32 addr, u8 *out) {
  const u32 page = (addr >> 13) & 0x7FF;
  if (rp->kind[page] != IBR_PAGE_ROM || (rp->sdd1 && (addr & 0x400000u))) return false;
  *out = rp->page[page][addr & 0x1FFF];
  return true;
}

// [SECTION] Rings and per-level trace state

enum { IBR_STEP_RING = 8192, IBR_EDGE_RING = 16384, IBR_HEAD_STEPS = 8, IBR_TRACE_RING = 256, IBR_EDGE_INDEX = 256 };

struct IbrStepRecord {
  u32 pc, frame;
  u16 S;
  u8 op;
};

// The trace state one level keeps: its first steps, with MORVEK_INTERP_TRACE its last 256,
// and the switches read as it started (any: a per-step line may print).
struct IbrTrace {
  u32 entry_pc;
  u16 s_enter;
  bool watched; /* MORVEK_IBRWATCH covers this level */
  bool trace;   /* MORVEK_INTERP_TRACE */
  bool any;     /* some per-instruction line or the trap is on */
  i32 pctrace;  /* MORVEK_INTERP_PCTRACE every N steps, 0 = off */
  i64 steps;    /* instructions this level executed (never restarted) */
  u32 prev_pc;  /* the previous step's PC and opcode */
  u8 prev_op;
  u32 expect;   /* the previous instruction's fall-through address */
  u32 head_pc[IBR_HEAD_STEPS];
  u8 head_op[IBR_HEAD_STEPS];
  u32 ring_pc[IBR_TRACE_RING];
  u8 ring_op[IBR_TRACE_RING];
  u32 last_traced_pc; /* previous traced step's PC, for the low-half line */
  u16 d_pre, s_pre;   /* D and S before the instruction */
};

// [SECTION] Working state

enum { IBR_NAME_SLOTS = 4096, IBR_NAME_LEN = 20 };
struct IbrNameSlot {
  u8 used;
  u32 pc;
  char name[IBR_NAME_LEN];
};

// Everything the bridge keeps for itself between calls (main thread only). The globals of
// bridge.h are the ones compiled code and other parts read; this record is nobody else's.
struct IbrWork {
  /* Callees that always stay interpreted: the single target and the sorted list. */
  bool targets_read; /* the two switches were read */
  bool interp_target_set;
  u32 interp_target;
  u32 *target_list; /* owned: malloc'd by ibr_load_target_file */
  u32 target_count;

  /* Level names: interned "interp@$XXXXXX", and the innermost level's (null outside). */
  IbrNameSlot names[IBR_NAME_SLOTS];
  const char *current_name;

  /* Print budgets and counters of the step. */
  u32 tier2_samples;  /* cost samples taken; every 16,384th runs the tier-2 tick */
  u32 bail_prints;    /* contained-bail lines printed (at most 8) */
  u32 last_diag_pc;   /* PC of the last step-cap "[diag]" line */
  u16 last_port_word; /* last $2140 word printed by the port diagnostic ($FFFF at first) */
  u32 port_word_reads_printed, port_writes_printed, port_word_writes_printed;

  /* The ROM page table and the one a running level trusts (checked as it starts). */
  IbrRomPages rom_pages;
  const IbrRomPages *level_pages;

  /* Step and edge rings; record n lives in slot n modulo the ring size. */
  IbrStepRecord steps[IBR_STEP_RING];
  u64 step_count;
  IbrEdgeRecord edges[IBR_EDGE_RING];
  u64 edge_count;
  /* By a hash of from, to and kind: 1 + the number of the newest record appended with a
     key of that hash (0 none). A record appended later with the same key replaces it, so
     where the entry's record has the key looked for it is the newest record with it. */
  u64 edge_index[IBR_EDGE_INDEX];
  /* Budgets of the repeating trace lines. */
  u32 low_exec_prints, cop_prints, c2w_prints, yield_diag_prints, cap_prints;
  /* The D9 loop's byte check: 0 not made yet, 1 the loop is there, 2 it is not. */
  u8 d9_check;

  /* Resume log: a ring of the last IBR_RESUME_LOG_SIZE records. */
  IbrResumeRecord resume_log[IBR_RESUME_LOG_SIZE];
  u64 resume_count; /* records ever written */
};
extern IbrWork g_ibr_work; /* owner: runtime/bridge.cpp */

// One step-ring record: the step's hot-path cost.
static inline void ibr_ring_step(u32 pc, u16 S, u8 op) {
  IbrStepRecord *r = &g_ibr_work.steps[g_ibr_work.step_count++ & (IBR_STEP_RING - 1)];
  r->pc = pc & 0xFFFFFFu;
  r->frame = g_frame_counter;
  r->S = S;
  r->op = op;
}

// A table by opcode, built at compile time from a rule.
struct IbrOpTable {
  u8 v[256];
};
static constexpr IbrOpTable ibr_op_table(u8 (*rule)(u8)) {
  IbrOpTable t{};
  for (u32 op = 0; op < 256; op++) t.v[op] = rule((u8)op);
  return t;
}

// The edge kind of a transfer made by opcode op.
static constexpr u8 ibr_edge_kind_rule(u8 op) {
  switch (op) {
  case 0x00: case 0x02: return IBR_EDGE_VECTOR;
  case 0x10: case 0x30: case 0x50: case 0x70: case 0x80: case 0x82: case 0x90: case 0xB0: case 0xD0:
  case 0xF0: return IBR_EDGE_BRANCH;
  case 0x20: case 0x22: case 0xFC: return IBR_EDGE_CALL;
  case 0x40: case 0x60: case 0x6B: return IBR_EDGE_RETURN;
  case 0x4C: case 0x5C: case 0x6C: case 0x7C: case 0xDC: return IBR_EDGE_JUMP;
  default: return IBR_EDGE_EXTERNAL;
  }
}
inline constexpr IbrOpTable k_ibr_edge_kinds = ibr_op_table(ibr_edge_kind_rule);
static inline u8 ibr_edge_kind(u8 op) { return k_ibr_edge_kinds.v[op]; }

// The edge index's entry for a key.
static inline u32 ibr_edge_slot(u32 from, u32 to, u8 kind) {
  return (u32)((((u64)from << 32 | to) ^ (u64)kind << 24) * 0x9E3779B97F4A7C15ull >> 56);
}

// The edge record of a step that did not fall through from the previous instruction (op).
// A loop's transfer usually merges into a record among the newest eight that the index
// names, which is tested here; the rest of the merge is ibr_record_edge's.
static inline void ibr_step_edge(u32 from, u32 to, u8 op, u16 S) {
  IbrWork *w = &g_ibr_work;
  const u8 kind = ibr_edge_kind(op);
  from &= 0xFFFFFFu;
  to &= 0xFFFFFFu;
  const u64 entry = w->edge_index[ibr_edge_slot(from, to, kind)];
  if (entry && w->edge_count - (entry - 1) <= 8) {
    IbrEdgeRecord *e = &w->edges[(entry - 1) & (IBR_EDGE_RING - 1)];
    if (e->from_pc == from && e->to_pc == to && e->kind == kind) {
      e->hits++;
      e->last_frame = g_frame_counter;
      return;
    }
  }
  ibr_record_edge(from, to, kind, op, S);
}

// [SECTION] Trace lines (runtime/bridge_diag.cpp)

// Reads the trace switches for a level entered at entry_pc, prints a watched level's
// ENTER line and clears its trace state.
void ibr_trace_level_begin(IbrTrace *t, const CpuState *cpu, u32 entry_pc, u16 s_enter);
// Lines before the instruction at pc (t->any): COP, XCE, the trace ring, the low-half and
// watch lines, the periodic PC trace and the bad-bank trap.
void ibr_trace_before(IbrTrace *t, CpuState *cpu, const Cpu65816 *in, u32 pc, u8 op);
// Lines after it: the post-instruction PC trace, D changes and the cycle line.
void ibr_trace_after(IbrTrace *t, const Cpu65816 *in, u32 pc, u8 op, u32 cyc);
// The step-cap report of a level, its bail traces with MORVEK_INTERP_TRACE.
void ibr_trace_step_cap(const IbrTrace *t, CpuState *cpu, const Cpu65816 *in, i32 mode, u16 flag_addr);
// "[diag]" for a level stopped at the step cap (once per stop PC in a row).
void ibr_step_cap_diag(CpuState *cpu, const Cpu65816 *in);
// "[yield_diag]" at the yield PC (budgeted), "[yield_stack]" at a consumed unwind.
void ibr_trace_yield_diag(const Cpu65816 *in, u32 pc, u8 flag, u8 want);
void ibr_trace_yield_stack(u32 bounce, u16 sp_pre, u16 sp_unwind, u32 resume);

// [SECTION] Helpers the tests reach

// True for the opcodes after which the step works out the fall-through address from the
// instruction's length; after every other one the interpreter's PC is that address.
bool ibr_may_transfer(u8 op);

// The APU payment of a scheduler level's progress point: what ibr_flush_apu leaves behind
// (nothing owed, the flush stamp at the clock), but while the guest clock drives the APU
// it is not run here: the APU's next sync (a port access, a flush, the frame end) runs the
// same cycles to the same time, and nothing sees the APU in between.
void ibr_settle_apu(CpuState *cpu);

// Called as a level starts: the callbacks then trust their cartridge tables until the
// level ends (the cartridge cannot change while guest code runs).
void ibr_bus_level_begin(void);

// The opcode byte at pc as ibr_bus_read8 would give it, read in place where that read
// has no effect of its own (work RAM, mapped ROM pages).
u8 ibr_peek_opcode(CpuState *cpu, u32 pc);

// Callees that always stay interpreted (MORVEK_LLE_INTERP_TARGET_FILE): reads one
// hexadecimal address per line (lines without a leading number are skipped, values
// masked to 24 bits) into the sorted list, replacing it; returns how many were read. Only
// a regular file is read, opened without waiting: anything else (nothing there, a FIFO, a
// folder, a device) is said on standard error and leaves the list empty.
u32 ibr_load_target_file(const char *path);
bool ibr_target_listed(u32 target); /* all 24 bits compared */

// Step cap from the text of MORVEK_INTERP_STEP_CAP (null = unset): decimal, raised to
// 1,000 when lower; unset gives 2,000,000.
i32 ibr_parse_step_cap(const char *text);
// The flush threshold from a text (null or empty = default); exposed for its parsing rules.
i64 ibr_parse_flush_threshold(const char *text);

// Forgets the rings' records and the print budgets, so that a test counts only its own.
void ibr_diag_reset(void);

// [SECTION] Wait-loop detectors (runtime/bridge_wait.cpp)

// Quiescence ring slot and poll-gate entry: the machine state a loop head recurs with.
// The quiescence slot keeps the registers as the interpreter record holds them, in three
// words compared and hashed whole (see quiet_take), and the PC the step runs at. Only
// slots taken since the last write and the last volatile read are live: both counters
// only grow while a level runs, so a slot taken before either changed never matches again.
struct IbrQuietSnap {
  u64 regs, mid, flags;
  u32 pc;
  i32 step; /* 0: never matches */
  u32 repeat;
};
struct IbrPollSnap {
  u32 pc;
  u16 A, X, Y, S, D;
  u8 DB;
  u16 flags;
  u64 wgen, io_reads;
  i32 step; /* 0: empty */
};
enum { IBR_QUIET_SLOTS = 64, IBR_POLL_GATE_ENTRIES = 4 };

// A level's detector tables, empty as it starts.
struct IbrWait {
  u64 bucket[IBR_QUIET_SLOTS];     /* per bucket the set of ring slots filed in it */
  u8 slot_bucket[IBR_QUIET_SLOTS]; /* the bucket a slot is filed in (0 for none: its bit is clear) */
  u64 live;                        /* ring slots taken at the generation live_gen */
  u64 live_gen;                    /* write generation plus volatile reads */
  /* Until a generation's step comes to a PC it has seen, no state can recur: its slots
     are taken but not filed (a slot stays in the bucket of what it held before), and no
     bucket is looked at. pcs: the PCs seen, bit PC mod 64; indexed: one came again and
     every live slot was filed, so that a scan finds each where its state puts it. */
  u64 pcs;
  bool indexed;
  IbrQuietSnap ring[IBR_QUIET_SLOTS];
  IbrPollSnap poll[IBR_POLL_GATE_ENTRIES];
  u32 poll_next; /* replacement counter */
};
void ibr_wait_level_begin(IbrWait *w);

// [SECTION] Quiescence (inline: the scheduler's step tests it before every instruction)

// The register bytes A X Y S PC D PB DB C Z V N I Dflag x m e lie in a row in the
// interpreter record (its saved form). A slot's three words are unaligned loads of them:
// regs = A X Y S, mid = D PB DB C Z V N with PB masked out (the step's PC holds it),
// flags = Z V N I Dflag x m e.
static_assert(offsetof(Cpu65816, e) == offsetof(Cpu65816, A) + 22, "register bytes A..e in a row");
static_assert(offsetof(Cpu65816, D) == offsetof(Cpu65816, A) + 10 &&
                  offsetof(Cpu65816, PB) == offsetof(Cpu65816, A) + 12,
              "D and PB where the middle word takes them");
static inline void quiet_take(IbrQuietSnap *s, const Cpu65816 *in, u32 pc) {
  const u8 *r = (const u8 *)&in->A;
  u64 mid;
  memcpy(&s->regs, r, 8);
  memcpy(&mid, r + 10, 8);
  memcpy(&s->flags, r + 15, 8);
  s->mid = mid & ~0xFF0000ull;
  s->pc = pc & 0xFFFFFFu;
}

// Equal snapshots share a bucket whatever the hash, and candidates are compared field by
// field in slot order, so the hash decides only how many slots a scan looks at.
static inline u32 quiet_bucket(const IbrQuietSnap *s) {
  return (u32)(((s->regs ^ s->mid ^ s->flags << 24 ^ s->pc) * 0x9E3779B97F4A7C15ull) >> 58);
}

// Files ring slot `slot` under bucket b, out of the bucket it was filed in before.
static inline void quiet_file(IbrWait *w, u32 slot, u32 b) {
  const u64 bit = 1ull << slot;
  w->bucket[w->slot_bucket[slot]] &= ~bit;
  w->slot_bucket[slot] = (u8)b;
  w->bucket[b] |= bit;
}

// A PC seen again: the live slots taken without filing are filed now.
void ibr_quiet_file_live(IbrWait *w);

// The whole state recurs with nothing written and nothing volatile read in between.
// A state recurs only with the generation it was taken at, and the generation only grows
// within a level: a write or a volatile read makes every slot taken before it dead, and a
// scan looks only at the live ones. A dead slot could never have matched, and while no
// PC of the generation has come twice (by its low six bits) no live slot holds the step's
// PC; so the answer is the one a scan of every slot gives, in the same slot order.
static inline bool ibr_quiescent(IbrWait *w, const Cpu65816 *in, u32 pc, i32 j) {
  const u64 gen = g_ibr_write_generation + g_ibr_volatile_reads;
  if (gen != w->live_gen) {
    w->live = 0;
    w->live_gen = gen;
    w->pcs = 0;
    w->indexed = false;
  }
  const u32 slot = (u32)j & (IBR_QUIET_SLOTS - 1);
  pc &= 0xFFFFFFu;
  if (!w->indexed) {
    const u64 pc_bit = 1ull << (pc & 63);
    if (!(w->pcs & pc_bit)) {
      w->pcs |= pc_bit;
      IbrQuietSnap *r = &w->ring[slot];
      quiet_take(r, in, pc);
      r->step = j;
      r->repeat = 0;
      w->live |= 1ull << slot;
      return false;
    }
    ibr_quiet_file_live(w);
  }
  IbrQuietSnap s;
  quiet_take(&s, in, pc);
  s.step = j;
  s.repeat = 0;
  const u32 b = quiet_bucket(&s);
  for (u64 set = w->bucket[b] & w->live; set; set &= set - 1) {
    const IbrQuietSnap *c = &w->ring[__builtin_ctzll(set)];
    if (c->step == 0 || j - c->step > 256 || c->regs != s.regs || c->mid != s.mid || c->flags != s.flags ||
        c->pc != s.pc)
      continue;
    s.repeat = c->repeat + 1;
    if (s.repeat >= 2) return true;
    break;
  }
  w->ring[slot] = s;
  quiet_file(w, slot, b);
  w->live |= 1ull << slot;
  return false;
}

// What a fast-forward did: nothing, ended the level (reason and resume PC given), or ran
// the loop to its exit (the step is over, the level goes on with its next step).
enum { IBR_FF_NONE = 0, IBR_FF_END = 1, IBR_FF_STEP_DONE = 2 };
// The D9 wait loop at $C0:84B2; scheduler mode only.
i32 ibr_d9_fast_forward(CpuState *cpu, Cpu65816 *in, i32 *reason, u32 *resume);
// The vblank waits of the title's HVBJOY loops: the clock jumps to the loop's last pass
// before the awaited line; scheduler mode only. The instruction at pc then runs as usual.
void ibr_vblank_fast_forward(CpuState *cpu, const Cpu65816 *in, u32 pc);
// Poll gate and joypad wait (yield mode, plain mode nested under one). prev_pc: the
// previous step's PC (have_prev false on the level's first step). True when the level
// should yield at *resume with *reason.
bool ibr_poll_gate(IbrWait *w, CpuState *cpu, const Cpu65816 *in, u32 pc, bool have_prev, u32 prev_pc, i32 j,
                   u32 *resume, i32 *reason);
// Forgets the D9 byte check, so one test's cartridge does not decide for the next.
void ibr_wait_reset(void);
