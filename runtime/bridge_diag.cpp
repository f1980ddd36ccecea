// The bridge's diagnostics: the step and edge rings and their dumps, the resume-log dump,
// the trace lines the MORVEK_ switches turn on, the step-cap reports and the bad-bank
// trap. The rings record at all times; every line goes to standard error.
//
// [SECTION] Switches
// [SECTION] Rings
// [SECTION] Dumps
// [SECTION] Per-level trace lines
// [SECTION] Step-cap reports and yield lines
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/bridge.h"
#include "runtime/bridge_internal.h"
#include "runtime/guest_bus.h"
#include "core/cart.h"
#include "core/cpu/cpu65816.h"
#include "core/snes.h"
#include "coprocessors/sdd1.h"
#include "platform/env_switch.h"
#include "platform/platform.h"

// [SECTION] Switches
//
// Any value sets a switch, whatever its text; the ranges and numbers are parsed again
// only when env_switch_reset_all made the switch read again.

static EnvSwitch s_watch = ENV_SWITCH("MORVEK_IBRWATCH");
static EnvSwitch s_watch_frame = ENV_SWITCH("MORVEK_IBRWATCH_FRAME");
static EnvSwitch s_trace = ENV_SWITCH("MORVEK_INTERP_TRACE");
static EnvSwitch s_dtrace = ENV_SWITCH("MORVEK_INTERP_DTRACE");
static EnvSwitch s_pctrace = ENV_SWITCH("MORVEK_INTERP_PCTRACE");
static EnvSwitch s_xce = ENV_SWITCH("MORVEK_XCE_TRACE");
static EnvSwitch s_c2w = ENV_SWITCH("MORVEK_C2WATCH");
static EnvSwitch s_trap = ENV_SWITCH("MORVEK_TRAP_BADPB");
static EnvSwitch s_cyc = ENV_SWITCH("MORVEK_CYC_WATCH");
static EnvSwitch s_yield_diag = ENV_SWITCH("MORVEK_YIELD_DIAG");

// Both ends belong to the range, since the users test pc >= lo and pc <= hi. The flag is separate
// because 0-0 is a range in its own right and matches address 0.
struct PcRange {
  bool set;
  u32 lo, hi;
};

// The switch's "%lx-%lx": both numbers must parse. A value that does not is said (at each
// read of the environment, so once a run) and sets no range; what then does not happen
// is `none`.
static PcRange parse_range(const EnvSwitch &sw, const char *none) {
  PcRange r = {false, 0, 0};
  unsigned long lo = 0, hi = 0;
  if (!sw.value || !sw.value[0]) return r;
  // The conversion takes hexadecimal with or without 0x and ignores what follows the second
  // number: "C28000-C2FFFF" gives lo 0xC28000 and hi 0xC2FFFF.
  if (sscanf(sw.value, "%lx-%lx", &lo, &hi) == 2) r = {true, (u32)lo, (u32)hi};
  else fprintf(stderr, "[ibr] %s='%s' is not LO-HI (hexadecimal); %s\n", sw.name, sw.value, none);
  return r;
}

// Parsed values kept between reads of the environment. Go through the accessors below, which
// refresh them first; read directly, they may still hold the values of an older read.
static PcRange s_watch_range, s_cyc_range;
// -1, or another negative number, puts no limit on the frame (see wf < 0 in
// ibr_trace_level_begin).
static long s_watch_frame_value = -1;
static i32 s_pctrace_every;

static const PcRange *watch_range(void) {
  if (env_switch_refresh(&s_watch)) s_watch_range = parse_range(s_watch, "no level is watched");
  return &s_watch_range;
}
static const PcRange *cyc_range(void) {
  if (env_switch_refresh(&s_cyc)) s_cyc_range = parse_range(s_cyc, "no cycle lines");
  return &s_cyc_range;
}
static long watch_frame(void) {
  // Base 0 takes decimal, 0x hexadecimal and leading-zero octal, so "0x10" is frame 16 and "010"
  // is frame 8. Text without a number gives 0, which means frame 0 and not every frame.
  if (env_switch_refresh(&s_watch_frame))
    s_watch_frame_value = s_watch_frame.value ? strtol(s_watch_frame.value, nullptr, 0) : -1;
  return s_watch_frame_value;
}
static i32 pctrace_every(void) {
  if (env_switch_refresh(&s_pctrace)) {
    // Here the text does matter: without a leading decimal number the interval is 0, and the
    // pctrace lines stay off although the switch is set.
    long v = s_pctrace.value ? strtol(s_pctrace.value, nullptr, 10) : 0;
    s_pctrace_every = v < 0 ? 0 : v > 0x7FFFFFFF ? 0x7FFFFFFF : (i32)v;
  }
  return s_pctrace_every;
}

// [SECTION] Rings

void ibr_record_step(u32 pc, u16 S, u8 op) { ibr_ring_step(pc, S, op); }

// The opcode and the stack pointer are not part of the key, so a merged record goes on showing
// those of the first time the edge was taken.
static inline bool edge_is(const IbrEdgeRecord *e, u32 from, u32 to, u8 kind) {
  return e->from_pc == from && e->to_pc == to && e->kind == kind;
}

// The record an edge merges into: the newest with its from, to and kind among the newest
// eight, or null. The index answers unless another key has taken its entry since.
static IbrEdgeRecord *edge_merge_target(IbrWork *w, u64 entry, u32 from, u32 to, u8 kind) {
  const u64 count = w->edge_count;
  const u64 look = count < 8 ? count : 8;
  if (!entry) return nullptr; /* nothing with a key of this hash since the rings were cleared */
  // Entries hold the record number plus one, which leaves 0 free for "empty". The number counts
  // records since the last clear; masking it gives the ring slot.
  const u64 n = entry - 1;
  // Beyond this distance the slot has been reused for a newer record, so its contents say nothing
  // about record n.
  if (count - n <= IBR_EDGE_RING) {
    IbrEdgeRecord *e = &w->edges[n & (IBR_EDGE_RING - 1)];
    // A match here is the newest record of its key, because appending a later one would have moved
    // the entry. So no scan is needed even when it is too old: with count 20, entry 15 names
    // record 14, 6 back, and merges; entry 11 names record 10, 10 back, and gives null.
    if (edge_is(e, from, to, kind)) return count - n <= look ? e : nullptr;
  }
  // Reached when the entry belongs to another key with the same hash or its record is gone. The
  // scan runs from the newest back, and look never exceeds count, so count - k cannot wrap below
  // zero.
  for (u64 k = 1; k <= look; k++) {
    IbrEdgeRecord *e = &w->edges[(count - k) & (IBR_EDGE_RING - 1)];
    if (edge_is(e, from, to, kind)) return e;
  }
  return nullptr;
}

void ibr_record_edge(u32 from, u32 to, u8 kind, u8 op, u16 S) {
  IbrWork *w = &g_ibr_work;
  // Both addresses are cut to 24 bits before hashing and comparing, so that stray upper bits
  // cannot split one edge into two records.
  from &= 0xFFFFFFu;
  to &= 0xFFFFFFu;
  u64 *entry = &w->edge_index[ibr_edge_slot(from, to, kind)];
  // Merging keeps a tight loop from flushing the ring: a loop over eight or fewer different edges
  // only raises their hit counts. With nine, each edge is already nine records back when it recurs
  // and is appended again. A merged record keeps its place, so ring order is the order of first
  // appearance.
  if (IbrEdgeRecord *e = edge_merge_target(w, *entry, from, to, kind)) {
    e->hits++;
    e->last_frame = g_frame_counter;
    return;
  }
  *entry = w->edge_count + 1;
  // The index entry was set while edge_count was still this record's own number; the increment
  // here must stay after it. Masking works as a modulo only while IBR_EDGE_RING is a power of two.
  w->edges[w->edge_count++ & (IBR_EDGE_RING - 1)] =
      IbrEdgeRecord{from, to, g_frame_counter, g_frame_counter, 1, S, kind, op};
}

u64 ibr_step_ring_count(void) { return g_ibr_work.step_count; }
u64 ibr_edge_ring_count(void) { return g_ibr_work.edge_count; }

bool ibr_edge_ring_get(u64 n, IbrEdgeRecord *out) {
  const IbrWork *w = &g_ibr_work;
  // n is a record number, not a slot. The first test also protects the unsigned subtraction in the
  // second, which rejects records already overwritten.
  if (n >= w->edge_count || w->edge_count - n > IBR_EDGE_RING) return false;
  *out = w->edges[n & (IBR_EDGE_RING - 1)];
  return true;
}

static const char *const k_edge_names[9] = {"?",      "branch",   "jump",    "call", "return",
                                             "vector", "external", "aot_call", "entry"};
const char *ibr_edge_kind_name(i32 kind) { return kind >= 1 && kind <= 8 ? k_edge_names[kind] : "?"; }

// [SECTION] Dumps

// How many of count records to show: n when 1 <= n <= what is kept, else all kept.
static u64 shown(i32 n, u64 count, u64 kept) {
  const u64 have = count < kept ? count : kept;
  // With 100 records counted and 64 kept, n = 10 shows 10, while 0, -1 and 500 all show 64. The
  // result never exceeds count, so the callers can start their loops at total - k.
  return n >= 1 && (u64)n <= have ? (u64)n : have;
}

void interp_recent(i32 n, FILE *out) {
  if (!out) out = stderr;
  const IbrWork *w = &g_ibr_work;
  const u64 total = w->step_count, k = shown(n, total, IBR_STEP_RING);
  fprintf(out, "[interp_recent] last %d interp steps (of %llu total):\n", (int)k, (unsigned long long)total);
  for (u64 i = total - k; i < total; i++) {
    const IbrStepRecord *r = &w->steps[i & (IBR_STEP_RING - 1)];
    fprintf(out, "  f%-6d $%06X op=%02X sp=%04X\n", (int)r->frame, (unsigned)r->pc, (unsigned)r->op,
            (unsigned)r->S);
  }
  // A quarter as many edges as steps: 512 steps bring 128 edges. For n from 1 to 3 the quarter
  // would be 0, which shown() takes as "all kept", so n itself is passed.
  interp_edges(n / 4 < 1 ? n : n / 4, out);
  interp_resume(64, out);
}

void interp_edges(i32 n, FILE *out) {
  if (!out) out = stderr;
  const IbrWork *w = &g_ibr_work;
  const u64 total = w->edge_count, k = shown(n, total, IBR_EDGE_RING);
  fprintf(out, "[interp_edges] last %d control transfers (of %llu recorded):\n", (int)k,
          (unsigned long long)total);
  for (u64 i = total - k; i < total; i++) {
    const IbrEdgeRecord *e = &w->edges[i & (IBR_EDGE_RING - 1)];
    fprintf(out, "  f%-6d..%-6d %-8s $%06X -> $%06X op=%02X sp=%04X x%u\n", (int)e->first_frame,
            (int)e->last_frame, ibr_edge_kind_name(e->kind), (unsigned)e->from_pc, (unsigned)e->to_pc,
            (unsigned)e->op, (unsigned)e->S, (unsigned)e->hits);
  }
}

void interp_resume(i32 n, FILE *out) {
  if (!out) out = stderr;
  const u64 total = ibr_resume_log_count(), k = shown(n, total, IBR_RESUME_LOG_SIZE);
  fprintf(out, "[interp_resume] last %d resume-PC writes (of %llu total):\n", (int)k, (unsigned long long)total);
  for (u64 i = total - k; i < total; i++) {
    IbrResumeRecord r;
    // The log is read through its accessor, which refuses a record that is no longer kept; such a
    // record is left out of the dump.
    if (!ibr_resume_log_get(i, &r)) continue;
    fprintf(out, "  f%-6d %-15s %-14s $%06X -> $%06X sp=%04X depth=%d sched=%d\n", (int)r.frame,
            ibr_resume_reason_name(r.reason), ibr_resume_action_name(r.action), (unsigned)r.from_pc,
            (unsigned)r.to_pc, (unsigned)r.S, (int)r.depth, (int)r.sched_levels);
  }
}

void interp_trace(u32 entry_pc, const u32 *head_pc, const u8 *head_op, i32 head_count, const u32 *ring_pc,
                  const u8 *ring_op, i64 total_steps) {
  fprintf(stderr, "[interp_trace] BAIL entry=$%06X total_steps=%ld\n", (unsigned)entry_pc, (long)total_steps);
  fprintf(stderr, "[interp_trace] entry path:\n");
  for (i32 i = 0; i < head_count && i < IBR_HEAD_STEPS; i++)
    fprintf(stderr, "    [%d] $%06X op=$%02X\n", (int)i, (unsigned)head_pc[i], (unsigned)head_op[i]);
  // At most 48 steps, and none for a zero or negative total. A caller whose ring was not filled
  // passes 0 and still gets the entry path.
  const i64 last = total_steps < 48 ? (total_steps < 0 ? 0 : total_steps) : 48;
  fprintf(stderr, "[interp_trace] last %ld steps (the spin):\n", (long)last);
  for (i64 i = total_steps - last; i < total_steps; i++) {
    const u32 slot = (u32)i & (IBR_TRACE_RING - 1);
    fprintf(stderr, "    $%06X op=$%02X\n", (unsigned)ring_pc[slot], (unsigned)ring_op[slot]);
  }
}

PostMortemDumpFn g_post_mortem_dump;
// interp_recent also prints the edges and the resume log, so this one hook yields all three
// histories.
void ibr_install_dump_hook(void) { g_post_mortem_dump = interp_recent; }

// [SECTION] Per-level trace lines

static inline u32 pbpc(const Cpu65816 *in) { return (u32)in->PB << 16 | in->PC; }

void ibr_trace_level_begin(IbrTrace *t, const CpuState *cpu, u32 entry_pc, u16 s_enter) {
  t->entry_pc = entry_pc & 0xFFFFFFu;
  t->s_enter = s_enter;
  t->steps = 0;
  // Bit 15 of 0 is clear, so the first step of a level cannot count as a fall from the upper half
  // of a bank in ibr_trace_before.
  t->last_traced_pc = 0;
  const PcRange *wr = watch_range();
  const long wf = watch_frame();
  t->watched = wr->set && t->entry_pc >= wr->lo && t->entry_pc <= wr->hi &&
               (wf < 0 || (u32)wf == g_frame_counter);
  t->trace = env_switch_present(&s_trace);
  t->pctrace = pctrace_every();
  // Gathers the switches that ibr_trace_before and ibr_trace_after act on; a new one tested there
  // belongs in this list too. The level watch is absent because its line is printed right here.
  t->any = t->trace || t->pctrace > 0 || env_switch_present(&s_dtrace) || env_switch_present(&s_xce) ||
           env_switch_present(&s_c2w) || env_switch_present(&s_trap) || cyc_range()->set;
  if (t->watched)
    fprintf(stderr, "[ibr] ENTER frame=%d pc=$%06X s_exit=$%04X cpu->S=$%04X\n", (int)g_frame_counter,
            (unsigned)t->entry_pc, (unsigned)s_enter, (unsigned)cpu->S);
}

// Up to max items " $PC/OP" from the level's trace ring, oldest first.
static void print_prior(const IbrTrace *t, i64 max) {
  // The step being traced is not in the list: ibr_trace_before stores it only after its "prior"
  // lines. With 70 steps done and max 16, the items are steps 54 to 69.
  const i64 have = t->steps < IBR_TRACE_RING ? t->steps : (i64)IBR_TRACE_RING;
  const i64 k = have < max ? have : max;
  for (i64 i = t->steps - k; i < t->steps; i++) {
    const u32 slot = (u32)i & (IBR_TRACE_RING - 1);
    fprintf(stderr, " $%06X/%02X", (unsigned)t->ring_pc[slot], (unsigned)t->ring_op[slot]);
  }
}

static void c2w_line(CpuState *cpu, const Cpu65816 *in, u32 pc) {
  u8 b[4];
  // These reads go past the bridge's callbacks, which do the step's cycle accounting. The offset
  // wraps inside the program bank: from PC $FFFE the bytes come from $FFFE, $FFFF, $0000 and
  // $0001.
  for (int i = 0; i < 4; i++) b[i] = aot_read8(cpu, in->PB, (u16)(in->PC + i));
  // Without an SDD-1 the four register fields print as FF.
  u8 r[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  Cart *c = g_machine ? g_machine->cart : nullptr;
  if (Sdd1 *sdd1 = cart_sdd1(c))
    for (int i = 0; i < 4; i++) r[i] = sdd1_read(sdd1, (u16)(4 + i));
  fprintf(stderr,
          "[c2w] f=%d pc=$%06X m=%u x=%u e=%u db=$%02X sp=$%04X a=$%04X b=%02X %02X %02X %02X "
          "r4804=%02X r4805=%02X r4806=%02X r4807=%02X\n",
          (int)g_frame_counter, (unsigned)pc, (unsigned)in->m, (unsigned)in->x, (unsigned)in->e,
          (unsigned)in->DB, (unsigned)in->S, (unsigned)in->A, b[0], b[1], b[2], b[3], r[0], r[1], r[2], r[3]);
}

static void trap_bad_bank(IbrTrace *t, const Cpu65816 *in, u32 pc, u8 op) {
  fprintf(stderr,
          "[trap-badpb] interp entered PB=$%02X at pc=$%06X op=$%02X frame=%d sp=$%04X \xE2\x80\x94 "
          "corrupted control transfer\n",
          (unsigned)in->PB, (unsigned)pc, (unsigned)op, (int)g_frame_counter, (unsigned)in->S);
  const i32 head = t->steps < IBR_HEAD_STEPS ? (i32)t->steps : (i32)IBR_HEAD_STEPS;
  // The trace ring is filled only while the trace switch is on. Otherwise its contents mean
  // nothing, and a total of 0 keeps them out of the dump.
  interp_trace(t->entry_pc, t->head_pc, t->head_op, head, t->ring_pc, t->ring_op, t->trace ? t->steps : 0);
  interp_recent(512, stderr);
  fflush(stderr);
  // Ends the whole process, so nothing after the call in ibr_trace_before runs.
  exit(43);
}

void ibr_trace_before(IbrTrace *t, CpuState *cpu, const Cpu65816 *in, u32 pc, u8 op) {
  IbrWork *w = &g_ibr_work;
  if (t->trace) {
    // Looks at bit 15 of the two addresses alone, whatever their banks. The cap of 8 is shared by
    // all levels until ibr_diag_reset clears it.
    if (!(pc & 0x8000) && (t->last_traced_pc & 0x8000) && w->low_exec_prints < 8) {
      w->low_exec_prints++;
      fprintf(stderr, "[interp_low_exec] from=$%06X/%02X to=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:",
              (unsigned)t->last_traced_pc, (unsigned)t->prev_op,
              (unsigned)pc, (unsigned)in->m, (unsigned)in->x, (unsigned)in->DB, (unsigned)in->S,
              (unsigned)in->A);
      print_prior(t, 64);
      fputc('\n', stderr);
    }
    // $02 is the COP instruction.
    if (op == 0x02 && w->cop_prints < 8) {
      w->cop_prints++;
      fprintf(stderr, "[interp_cop] pc=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:", (unsigned)pc,
              (unsigned)in->m, (unsigned)in->x, (unsigned)in->DB, (unsigned)in->S, (unsigned)in->A);
      print_prior(t, 16);
      fputc('\n', stderr);
    }
    const u32 slot = (u32)t->steps & (IBR_TRACE_RING - 1);
    t->ring_pc[slot] = pc;
    t->ring_op[slot] = op;
    t->last_traced_pc = pc;
  }
  // XCE swaps the carry and emulation flags. It has not run yet, so the carry still shows what e
  // is about to become: e=1 with C=0 prints as 1->0.
  if (op == 0xFB && env_switch_present(&s_xce))
    fprintf(stderr, "[xce] f=%d pc=$%06X e=%d->%d sp=$%04X\n", (int)g_frame_counter, (unsigned)pc, (int)in->e,
            (int)in->C, (unsigned)in->S);
  if (pc >= 0xC2FC40 && pc <= 0xC2FF00 && env_switch_present(&s_c2w) && w->c2w_prints < 3000) {
    w->c2w_prints++;
    c2w_line(cpu, in, pc);
  }
  if (t->pctrace > 0) {
    // Step 0 is always a multiple, so each level prints its first step; an interval of 100 then
    // gives steps 100, 200 and so on. The test for > 0 above keeps the remainder from dividing by
    // zero.
    if (t->steps % t->pctrace == 0)
      fprintf(stderr, "[pctrace] step=%ld pc=%06X op=%02X\n", (long)t->steps, (unsigned)pc, (unsigned)op);
    if (t->steps < 4) fprintf(stderr, "[pctrace] step=%ld pre-runOpcode pc=%06X\n", (long)t->steps, (unsigned)pc);
  }
  const u8 pb = in->PB;
  // Passes banks $00-$3F, $7E, $7F and $80-$BF; any other program bank ends the run when the
  // switch is set. It comes after the ring store and the other lines, so those are out before the
  // process exits.
  if (((pb >= 0x40 && pb <= 0x7D) || pb >= 0xC0) && env_switch_present(&s_trap)) trap_bad_bank(t, in, pc, op);
  // Kept for ibr_trace_after, which compares them with the registers once the instruction has run.
  t->d_pre = in->D;
  t->s_pre = in->S;
}

void ibr_trace_after(IbrTrace *t, const Cpu65816 *in, u32 pc, u8 op, u32 cyc) {
  if (t->pctrace > 0 && t->steps < 4)
    fprintf(stderr, "[pctrace] step=%ld post-runOpcode cyc=%d pc=%02X:%04X\n", (long)t->steps, (int)cyc,
            (unsigned)in->PB, (unsigned)in->PC);
  if (in->D != t->d_pre && env_switch_present(&s_dtrace))
    fprintf(stderr, "[interp_d] f=%d pc=$%06X op=$%02X D=$%04X->$%04X S=$%04X->$%04X\n", (int)g_frame_counter,
            (unsigned)pc, (unsigned)op, (unsigned)t->d_pre, (unsigned)in->D, (unsigned)t->s_pre,
            (unsigned)in->S);
  const PcRange *cr = cyc_range();
  if (cr->set && pc >= cr->lo && pc <= cr->hi) {
    const u32 acc = g_ibr_step_bus_accesses;
    // Cycles without a bus access are internal ones and cost 6 master cycles each. For cyc=4 with
    // 3 accesses costing 24, internal is 1 and master_delta is 30. This needs the step counters to
    // cover this one instruction.
    const u32 internal = cyc > acc ? cyc - acc : 0;
    fprintf(stderr,
            "[cyc] f=%d pc=$%06X op=$%02X cyc=%d bus_xfers=%u bus_master=%llu internal=%u master_delta=%llu\n",
            (int)g_frame_counter, (unsigned)pc, (unsigned)op, (int)cyc, (unsigned)acc,
            (unsigned long long)g_ibr_step_bus_cycles, (unsigned)internal,
            (unsigned long long)(g_ibr_step_bus_cycles + 6ull * internal));
  }
}

// [SECTION] Step-cap reports and yield lines

void ibr_trace_step_cap(const IbrTrace *t, CpuState *cpu, const Cpu65816 *in, i32 mode, u16 flag_addr) {
  IbrWork *w = &g_ibr_work;
  if (w->cap_prints < 32) {
    w->cap_prints++;
    // Mode 0 has no flag to wait on, so nothing is read and the line shows 00.
    const u8 flag = mode != 0 ? aot_read8(cpu, 0, flag_addr) : 0;
    // If the level ran no step there is no previous instruction; the current PC is shown with
    // opcode 0.
    const u32 last_pc = t->steps ? t->prev_pc : pbpc(in);
    const u8 last_op = t->steps ? t->prev_op : 0;
    fprintf(stderr, "[interp_cap] entry=$%06X last=$%06X op=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X flag=$%02X\n",
            (unsigned)t->entry_pc, (unsigned)last_pc, (unsigned)last_op, (unsigned)in->m, (unsigned)in->x,
            (unsigned)in->DB, (unsigned)in->S, (unsigned)in->A, (unsigned)flag);
    fprintf(stderr, "[interp_cap] head:");
    for (i64 i = 0; i < t->steps && i < IBR_HEAD_STEPS; i++)
      fprintf(stderr, " $%06X/%02X", (unsigned)t->head_pc[i], (unsigned)t->head_op[i]);
    fprintf(stderr, "\n[interp_cap] edges:");
    const u64 n = w->edge_count < 8 ? w->edge_count : 8;
    for (u64 i = w->edge_count - n; i < w->edge_count; i++) {
      const IbrEdgeRecord *e = &w->edges[i & (IBR_EDGE_RING - 1)];
      fprintf(stderr, " $%06X>$%06X(%s x%u)", (unsigned)e->from_pc, (unsigned)e->to_pc,
              ibr_edge_kind_name(e->kind), (unsigned)e->hits);
    }
    fputc('\n', stderr);
  }
  // Outside the cap of 32: with the trace switch on, every call prints the long dump.
  if (t->trace) {
    const i32 head = t->steps < IBR_HEAD_STEPS ? (i32)t->steps : (i32)IBR_HEAD_STEPS;
    interp_trace(t->entry_pc, t->head_pc, t->head_op, head, t->ring_pc, t->ring_op, t->steps);
    interp_edges(64, stderr);
    interp_resume(32, stderr);
  }
}

// Work RAM, ROM and SRAM: the places a diagnostic read leaves as they were. I/O ports
// ($4210, $2139, $4016, $2180 ...) change state when read, so they are not read.
static bool plain_memory(u8 bank, u16 addr) {
  // Work RAM is tested before the cartridge, so it counts as plain even with no cartridge or with
  // an SDD-1.
  if (bank == 0x7E || bank == 0x7F || (!(bank & 0x40) && addr < 0x2000)) return true;
  Cart *c = g_machine ? g_machine->cart : nullptr;
  if (!c || cart_sdd1(c)) return false; /* the SDD-1 decompresses on ROM reads */
  return cart_rom_ptr(c, bank, addr) != nullptr || snes_sram_offset(bank, addr) >= 0;
}

void ibr_step_cap_diag(CpuState *cpu, const Cpu65816 *in) {
  const u32 pc = pbpc(in);
  // A loop stuck at one PC is reported once; the line returns when the PC differs from the last
  // one reported.
  if (pc == g_ibr_work.last_diag_pc) return;
  g_ibr_work.last_diag_pc = pc;
  const u8 op = ibr_peek_opcode(cpu, pc);
  fprintf(stderr, "[diag] PC=$%06X op=$%02X m=%u x=%u db=$%02X a=$%04X x16=$%04X y16=$%04X sp=$%04X\n",
          (unsigned)pc, (unsigned)op, (unsigned)in->m, (unsigned)in->x, (unsigned)in->DB, (unsigned)in->A,
          (unsigned)in->X, (unsigned)in->Y, (unsigned)in->S);
  // $CD is CMP with an absolute address, a usual way to poll a memory flag; only there is an
  // operand decoded.
  if (op != 0xCD) return;
  // The operand is little-endian and wraps within the bank: for an opcode at $C2FFFF its bytes are
  // at $C20000 and $C20001. The line below shows one byte of memory, even when m=0 makes the
  // compare 16 bits wide.
  const u16 addr = (u16)(ibr_peek_opcode(cpu, (pc & 0xFF0000u) | ((pc + 1) & 0xFFFFu)) |
                         ibr_peek_opcode(cpu, (pc & 0xFF0000u) | ((pc + 2) & 0xFFFFu)) << 8);
  if (plain_memory(in->DB, addr))
    fprintf(stderr, "  -> CMP $%04X mem=$%02X\n", (unsigned)addr, (unsigned)aot_read8(cpu, in->DB, addr));
  else
    fprintf(stderr, "  -> CMP $%04X mem=(I/O, not read)\n", (unsigned)addr);
}

void ibr_trace_yield_diag(const Cpu65816 *in, u32 pc, u8 flag, u8 want) {
  if (!env_switch_present(&s_yield_diag) || g_ibr_work.yield_diag_prints >= 64) return;
  g_ibr_work.yield_diag_prints++;
  fprintf(stderr, "[yield_diag] pc=$%06X flag=$%02X want=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X z=%u\n",
          (unsigned)pc, (unsigned)flag, (unsigned)want, (unsigned)in->m, (unsigned)in->x, (unsigned)in->DB,
          (unsigned)in->S, (unsigned)in->A, (unsigned)in->Z);
}

// The frame number is tested first, so before frame 5390 the environment is not searched on each
// yield.
void ibr_trace_yield_stack(u32 bounce, u16 sp_pre, u16 sp_unwind, u32 resume) {
  // Read on each use: it is turned on while a session runs.
  if (g_frame_counter < 5390 || !platform_getenv("MORVEK_YIELD_STACK_DIAG")) return;
  fprintf(stderr, "[yield_stack] frame=%d bounce=$%06X sp_pre=$%04X sp_unwind=$%04X resume=$%06X\n",
          (int)g_frame_counter, (unsigned)bounce, (unsigned)sp_pre, (unsigned)sp_unwind, (unsigned)resume);
}

void ibr_diag_reset(void) {
  IbrWork *w = &g_ibr_work;
  // Zeroing the counts is enough to empty the rings, since readers accept only record numbers
  // below them. The resume log keeps its records.
  w->step_count = 0;
  w->edge_count = 0;
  // Must go together with edge_count: a leftover entry could name a number the restarted count has
  // just come to, and an edge would merge into an old record that no dump shows.
  memset(w->edge_index, 0, sizeof w->edge_index);
  w->low_exec_prints = w->cop_prints = w->c2w_prints = w->yield_diag_prints = w->cap_prints = 0;
  w->last_diag_pc = 0;
}
