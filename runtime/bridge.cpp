// Interpreter bridge: one level per invocation runs the 65816 interpreter over the guest
// bus, hands g_cpu the interpreter's registers wherever something outside the level can
// read them (calls, yields, exits, traces), charges the master clock for every instruction,
// and enters compiled bodies at calls.
//
// [SECTION] State and switches
// [SECTION] Register exchange and instruction lengths
// [SECTION] Level names
// [SECTION] Helpers
// [SECTION] The level: set-up and the one exit
// [SECTION] The step's stages
// [SECTION] The call path into compiled bodies
// [SECTION] The step loop
// [SECTION] Entry points
#include "runtime/bridge.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apu/apu.h"
#include "core/apu_clock.h"
#include "core/beam.h"
#include "core/cart.h"
#include "core/cpu/cpu65816.h"
#include "core/snes.h"
#include "platform/env_switch.h"
#include "platform/outside_file.h"
#include "platform/platform.h"
#include "runtime/bridge_internal.h"
#include "runtime/guest_bus.h"
#include "runtime/program_module.h"
#include "runtime/recomp_calls.h"
#include "runtime/tier2.h"

// [SECTION] State and switches

// g_ibr_active, written here, is defined beside g_cpu in core/cpu_state.cpp.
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

static constexpr IbrWork ibr_work_initial(void) {
  IbrWork w{};
  w.last_port_word = 0xFFFF; /* no $2140 word printed yet */
  return w;
}
IbrWork g_ibr_work = ibr_work_initial();

i32 ibr_parse_step_cap(const char *text) {
  if (!text) return 2000000;
  long v = strtol(text, nullptr, 10);
  if (v < 1000) v = 1000;
  if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
  return (i32)v;
}

static inline i32 ibr_step_cap(void) {
  if (!g_ibr_step_cap) g_ibr_step_cap = ibr_parse_step_cap(platform_getenv("MORVEK_INTERP_STEP_CAP"));
  return g_ibr_step_cap;
}

// The host's stop question and its answer once it was yes (main thread only).
static IbrStopPoll s_stop_poll;
bool g_ibr_stop_requested;

void ibr_set_stop_poll(IbrStopPoll poll) {
  s_stop_poll = poll;
  g_ibr_stop_requested = false;
}

// A step count j below the cap reached its check: asks the host's question. Returns the
// count of the next check, or 0 when the answer was yes (the level stops).
static __attribute__((noinline)) i32 ibr_next_check(i32 j, i32 cap) {
  if (!g_ibr_stop_requested && s_stop_poll && s_stop_poll()) g_ibr_stop_requested = true;
  if (g_ibr_stop_requested) return 0;
  return cap - j > IBR_STOP_POLL_STEPS ? j + IBR_STOP_POLL_STEPS : cap;
}

static EnvSwitch s_bounce = ENV_SWITCH("MORVEK_LLE_BOUNCE"); /* on unless it starts with '0' */
static bool ibr_bounce_on(void) { return !env_switch_zero(&s_bounce); }
static EnvSwitch s_wlog_state = ENV_SWITCH("MORVEK_WLOG_STATE");
static EnvSwitch s_offrails = ENV_SWITCH("MORVEK_OFFRAILS_STDERR"); /* the bus's stray-ROM report prints registers */

// Callees that always stay interpreted.
static int cmp_u32(const void *a, const void *b) {
  u32 x = *(const u32 *)a, y = *(const u32 *)b;
  return x < y ? -1 : x > y;
}

u32 ibr_load_target_file(const char *path) {
  IbrWork *w = &g_ibr_work;
  free(w->target_list);
  w->target_list = nullptr;
  w->target_count = 0;
  if (!path) return 0;
  // Only a regular file, opened without waiting: a FIFO under the name would stop the game
  // at its first call until something wrote to it.
  PlatformFileKind kind;
  FILE *f = platform_open_regular(path, &kind);
  if (!f) {
    fprintf(stderr, "[ibr] MORVEK_LLE_INTERP_TARGET_FILE: '%s' %s; no callee list read\n", path,
            platform_file_kind_text(kind));
    return 0;
  }
  char line[64];
  u32 cap = 0;
  while (fgets(line, sizeof line, f)) {
    char *end = nullptr;
    unsigned long v = strtoul(line, &end, 16);
    if (end == line) continue;
    if (w->target_count == cap) {
      u32 ncap = cap ? cap * 2 : 64;
      u32 *n = (u32 *)realloc(w->target_list, ncap * sizeof *n);
      if (!n) break; /* keep what was read */
      w->target_list = n;
      cap = ncap;
    }
    w->target_list[w->target_count++] = (u32)v & 0xFFFFFFu;
  }
  fclose(f);
  if (!w->target_count) {
    free(w->target_list);
    w->target_list = nullptr;
    return 0;
  }
  qsort(w->target_list, w->target_count, sizeof *w->target_list, cmp_u32);
  return w->target_count;
}

static void ibr_read_targets(void) {
  IbrWork *w = &g_ibr_work;
  w->targets_read = true;
  const char *t = platform_getenv("MORVEK_LLE_INTERP_TARGET");
  if (t) {
    char *end = nullptr;
    unsigned long v = strtoul(t, &end, 16);
    if (end != t) {
      w->interp_target_set = true;
      w->interp_target = (u32)v & 0xFFFFFFu;
    }
  }
  const char *file = platform_getenv("MORVEK_LLE_INTERP_TARGET_FILE");
  if (file && file[0]) ibr_load_target_file(file);
}

bool ibr_target_listed(u32 target) {
  const u32 *list = g_ibr_work.target_list;
  u32 lo = 0, hi = g_ibr_work.target_count;
  while (lo < hi) {
    u32 mid = lo + (hi - lo) / 2;
    if (list[mid] == target) return true;
    if (list[mid] < target) lo = mid + 1;
    else hi = mid;
  }
  return false;
}

static bool ibr_stays_interpreted(u32 target) {
  const IbrWork *w = &g_ibr_work;
  if (!w->targets_read) ibr_read_targets();
  if (w->interp_target_set && (target & 0x7FFFFFu) == (w->interp_target & 0x7FFFFFu)) return true;
  return ibr_target_listed(target);
}

// [SECTION] Register exchange and instruction lengths

struct IbrPOrder {
  u8 p[256];
};
static constexpr IbrPOrder ibr_p_order_build(void) {
  IbrPOrder t{};
  for (u32 g = 0; g < 256; g++) t.p[g] = (u8)((g & 0x03) | (g & 0x0C) << 4 | (g & 0xF0) >> 2);
  return t;
}
static constexpr IbrPOrder k_p_order = ibr_p_order_build(); /* gathered C Z V N I D x m -> P */

static inline void ibr_store_registers(CpuState *c, const Cpu65816 *in) {
  c->A = in->A;
  c->X = in->X;
  c->Y = in->Y;
  c->S = in->S;
  c->D = in->D;
  c->DB = in->DB;
  c->PB = in->PB;
  c->N = in->N;
  c->V = in->V;
  c->Z = in->Z;
  c->C = in->C;
  c->I = in->I;
  c->Dflag = in->Dflag;
  c->m = in->m;
  c->x = in->x;
  c->e = in->e;
  // The eight flag bytes C Z V N I D x m lie in a row (the interpreter's saved form):
  // one multiply gathers their low bits, byte i to bit i, and a table puts them in P's
  // order (N V m x D I Z C from bit 7).
  u64 w;
  memcpy(&w, &in->C, 8);
  c->P = k_p_order.p[(w * 0x0102040810204080ull) >> 56];
}
static_assert(offsetof(Cpu65816, m) == offsetof(Cpu65816, C) + 7, "flag bytes C..m in a row");
static_assert(offsetof(Cpu65816, nmi_pending) == offsetof(Cpu65816, irq_pending) + 1 &&
                  offsetof(Cpu65816, waiting) == offsetof(Cpu65816, irq_pending) + 2 &&
                  offsetof(Cpu65816, stopped) == offsetof(Cpu65816, irq_pending) + 3,
              "irq_pending nmi_pending waiting stopped in a row");

static inline void ibr_load_registers(Cpu65816 *in, const CpuState *c) {
  in->A = c->A;
  in->X = c->X;
  in->Y = c->Y;
  in->S = c->S;
  in->D = c->D;
  in->DB = c->DB;
  in->PB = c->PB;
  in->N = c->N;
  in->V = c->V;
  in->Z = c->Z;
  in->C = c->C;
  in->I = c->I;
  in->Dflag = c->Dflag;
  in->m = c->m;
  in->x = c->x;
  in->e = c->e;
}

// Instruction length by opcode with 8-bit immediates; see ibr_insn_length for the rest.
static constexpr u8 k_len[256] = {
    /*       0 1 2 3 4 5 6 7 8 9 A B C D E F */
    /* 0 */ 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,
    /* 1 */ 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    /* 2 */ 3, 2, 4, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,
    /* 3 */ 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    /* 4 */ 1, 2, 2, 2, 3, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,
    /* 5 */ 2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 4, 3, 3, 4,
    /* 6 */ 1, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,
    /* 7 */ 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    /* 8 */ 2, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,
    /* 9 */ 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    /* A */ 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,
    /* B */ 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    /* C */ 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,
    /* D */ 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    /* E */ 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,
    /* F */ 2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
};

static constexpr u32 insn_length_rule(u8 op, u8 m, u8 x) {
  u32 n = k_len[op];
  if ((op & 0x1F) == 0x09 && !m) n++;
  if ((op == 0xA0 || op == 0xA2 || op == 0xC0 || op == 0xE0) && !x) n++;
  return n;
}

// The lengths by opcode, m and x in one table, built from the rule above.
struct IbrLengths {
  u8 n[256][2][2];
};
static constexpr IbrLengths ibr_lengths_build(void) {
  IbrLengths t{};
  for (u32 op = 0; op < 256; op++)
    for (u8 m = 0; m < 2; m++)
      for (u8 x = 0; x < 2; x++) t.n[op][m][x] = (u8)insn_length_rule((u8)op, m, x);
  return t;
}
static constexpr IbrLengths k_lengths = ibr_lengths_build();

static inline u32 insn_length(u8 op, u8 m, u8 x) { return k_lengths.n[op][m != 0][x != 0]; }

u32 ibr_insn_length(u8 op, u8 m, u8 x) { return insn_length(op, m, x); }

// The opcodes after which the PC need not be the fall-through address: those of every
// edge kind but the external one (branches, jumps, calls, returns, BRK and COP) and the
// block moves, which step back while they repeat. None of them has an operand sized by m
// or x. Every other instruction leaves the PC at its fall-through address.
static constexpr u8 ibr_may_transfer_rule(u8 op) {
  return ibr_edge_kind_rule(op) != IBR_EDGE_EXTERNAL || op == 0x44 || op == 0x54; /* MVP, MVN */
}
static constexpr IbrOpTable k_may_transfer = ibr_op_table(ibr_may_transfer_rule);

bool ibr_may_transfer(u8 op) { return k_may_transfer.v[op]; }

// The fall-through address of the instruction at pc (op) that has just run: where the
// interpreter left the PC, unless the opcode may transfer or a stopped CPU ran nothing;
// then from its length (m and x do not size it then, or have not changed). No interrupt
// is ever pending on a level's instance, so a step runs its instruction or nothing.
static inline u32 ibr_fall_through(const Cpu65816 *in, u32 pc, u8 op) {
  if (!k_may_transfer.v[op] && !in->stopped) return (u32)in->PB << 16 | in->PC;
  return (pc & 0xFF0000u) | ((pc + insn_length(op, in->m, in->x)) & 0xFFFFu);
}

// [SECTION] Level names
//
// Each level is named "interp@$XXXXXX" after its entry PC; names are interned so a level
// formats its name only the first time its PC is seen.

const char *ibr_intern_level_name(u32 pc) {
  pc &= 0xFFFFFFu;
  for (u32 i = 0; i < IBR_NAME_SLOTS; i++) {
    // Unsigned on purpose: pc * 1615 exceeds 31 bits, and the slot must stay in range.
    u32 slot = (i - pc * 1615u) & (IBR_NAME_SLOTS - 1);
    IbrNameSlot *s = &g_ibr_work.names[slot];
    if (s->used && s->pc == pc) return s->name;
    if (!s->used) {
      s->used = 1;
      s->pc = pc;
      snprintf(s->name, sizeof s->name, "interp@$%06X", (unsigned)pc);
      return s->name;
    }
  }
  return "interp@(table full)";
}

const char *ibr_current_level_name(void) { return g_ibr_work.current_name; }

// [SECTION] Helpers

static inline bool ibr_irq_line(void) {
  SnesMachine *m = g_machine;
  if (!m) return false;
  if (m->irq_flag) return true;
  return cart_chip_irq(m->cart);
}

bool ibr_irq_asserted(void) { return ibr_irq_line(); }

// While the guest clock runs in its capped form on an SA-1 cartridge, the APU follows the
// guest clock and the bridge owes it nothing.
static inline bool ibr_apu_owed(void) {
  if (!g_guest_clock.active || g_guest_clock.continuous) return true;
  Cart *c = g_machine ? g_machine->cart : nullptr;
  return !cart_sa1(c);
}

static void ibr_note_fallback(CpuState *cpu, u32 site, u32 target, u8 kind) {
  if (!g_tier2_enabled) return;
  u8 mx = (u8)((cpu->e & 1) << 2 | (cpu->m & 1) << 1 | (cpu->x & 1));
  i32 r = tier2_record_fallback_site(site & 0xFFFFFFu, target & 0xFFFFFFu, mx, kind, 1);
  if (r >= 0) tier2_note_site_visit(r, site & 0xFFFFFFu, target & 0xFFFFFFu, mx);
}

static inline u32 pbpc(const Cpu65816 *in) { return (u32)in->PB << 16 | in->PC; }

// Logs the arming and arms an unwind toward the level below this one, to continue at pc.
static void ibr_arm_unwind(u32 pc, u16 S, i32 reason) {
  ibr_log_resume(g_ibr_unwind_armed ? g_ibr_unwind_pc : 0, pc, S, reason, IBR_A_UNWIND_ARM);
  g_ibr_unwind_armed = 1;
  g_ibr_unwind_pc = pc & 0xFFFFFFu;
  g_ibr_unwind_owner = g_ibr_depth - 1;
}

i32 ibr_yield_at(CpuState *cpu, Cpu65816 *in, u32 pc, i32 mode, i32 reason) {
  if (mode != 0) ibr_set_resume_pc(pc, reason, in->S);
  else ibr_arm_unwind(pc, in->S, reason);
  ibr_store_registers(cpu, in);
  ibr_flush_apu(cpu);
  return 1;
}

// [SECTION] The level: set-up and the one exit
//
// A level is a loop of steps over one interpreter instance. A stage of the step that ends
// the level describes the ending in the level's exit record and answers true; the loop
// then stops and ibr_level_leave carries the exit out, the only place a level returns from.

// Every stage of a level is inlined into the step loop: the level record then never
// leaves it and its fields stay in registers, as plain locals of one function would.
#define IBR_STAGE static inline __attribute__((always_inline))

struct IbrLevelArgs {
  u32 pc;
  u16 s_enter;
  i32 *out_pc;
  i32 *out_exit_pc;
  i32 mode;
  u16 flag_addr;
  u8 want;
  i32 restart_after_call;
  const i32 *stop_pcs;
  i32 stop_count;
  i32 interrupt_mode;
};

// What the exit does, in this order: sets the resume PC (reason >= 0), stores the
// registers (always), pays the APU, enters the compiled body at a stop PC, prints the
// step-cap line.
struct IbrExit {
  i32 result; /* ibr_enter's result */
  i32 reason; /* resume-log reason of the resume PC to set; -1 sets none */
  u32 resume_pc;
  bool flush;
  bool enter_stop; /* resume_pc is a stop PC: enter its compiled body when there is one */
  bool step_cap;
};

struct IbrLevel {
  CpuState *cpu;
  Cpu65816 *in;
  const IbrLevelArgs *a;
  bool sched;      /* scheduler mode */
  bool yield;      /* yield mode: a nonzero mode other than the scheduler's */
  bool plain_ret;  /* plain mode outside an interrupt: a return above s_enter ends it */
  bool wlog_state; /* MORVEK_WLOG_STATE: registers stored again before each instruction */
  bool mirror;     /* CpuState mirrors the registers at every step's start (ibr_step_begin) */
  u32 watch_pc;    /* bits 0-22 of the PC the yield flag or the nested hand-off is tested at; ~0 none */
  i32 cap;         /* step cap */
  i32 check_at;    /* j at which the count is checked next: the cap, or the stop question before it */
  i64 thresh;      /* APU flush threshold */
  i32 j;           /* steps since the start or the last restart */
  const IbrRomPages *pages; /* the ROM page table the level trusts, or null */
  u64 refreshed_at; /* master clock after the last refresh accounting */
  u64 seen_gens;   /* write plus read generation last seen (scheduler progress) */
  i32 *out_pc;     /* a->out_pc */
  Cart *chip_cart; /* the cartridge when its chip keeps a clock of its own, else null */
  u64 deadline;    /* g_ibr_deadline, or ~0 for none; read again after every compiled call */
  u16 s_pre;       /* S before the step's instruction */
  bool gate;       /* the poll gate runs: yield mode, or plain mode nested under it */
  bool pc_checks;  /* the gate, a watched PC or stop PCs: tested before each instruction */
  bool step_done;  /* a fast-forward ran the loop to its exit: no instruction this step */
  IbrExit exit;
  // The trace state and the detector tables live beside the record, which is then never
  // seen outside the level's function and can stay in registers.
  IbrTrace *trace;
  IbrWait *wait;
};

// The first check of a step count that starts at 0: the stop question comes every
// IBR_STOP_POLL_STEPS steps, the cap at its own count.
static inline i32 ibr_first_check(i32 cap) { return cap < IBR_STOP_POLL_STEPS ? cap : IBR_STOP_POLL_STEPS; }

IBR_STAGE void ibr_level_begin(IbrLevel *lv, Cpu65816 *in, CpuState *cpu, const IbrLevelArgs *a, IbrTrace *trace,
                               IbrWait *wait) {
  memset(in, 0, sizeof *in);
  in->mem = cpu;
  in->read = ibr_bus_read8;
  in->write = ibr_bus_write8;
  in->read16 = ibr_bus_read16;
  in->write16 = ibr_bus_write16;
  ibr_load_registers(in, cpu);
  in->PB = (u8)(a->pc >> 16);
  in->PC = (u16)a->pc;
  in->brk_report = 1;

  *lv = IbrLevel{};
  *trace = IbrTrace{};
  *wait = IbrWait{};
  lv->trace = trace;
  lv->wait = wait;
  lv->cpu = cpu;
  lv->in = in;
  lv->a = a;
  lv->wlog_state = env_switch_present(&s_wlog_state);
  ibr_bus_level_begin();
  lv->pages = g_ibr_work.level_pages;
  lv->cap = ibr_step_cap();
  lv->check_at = ibr_first_check(lv->cap);
  lv->thresh = ibr_apu_flush_threshold();
  lv->sched = a->mode == IBR_MODE_SCHEDULER;
  lv->yield = a->mode != 0 && !lv->sched;
  lv->plain_ret = a->mode == 0 && !a->interrupt_mode;
  lv->seen_gens = g_ibr_write_generation + g_ibr_read_generation;
  lv->out_pc = a->out_pc;
  lv->deadline = g_ibr_deadline ? g_ibr_deadline : ~0ull;
  lv->chip_cart = g_machine && g_machine->cart && g_machine->cart->chip_clock ? g_machine->cart : nullptr;
  lv->refreshed_at = ~0ull;
  snes_quiet_end(); /* set again from the state the level finds */
  lv->exit.reason = -1;
  lv->gate = lv->yield || (a->mode == 0 && g_ibr_sched_levels > 0 && g_ibr_yield_pc != 0 &&
                            g_ibr_yield_pc != IBR_MODE_SCHEDULER && g_ibr_depth > 1);
  // The yield PC of this level, or in plain mode nested under a yield level that level's:
  // the levels in between restore both before this one goes on.
  if (lv->yield) lv->watch_pc = (u32)a->mode & 0x7FFFFFu;
  else if (a->mode == 0 && g_ibr_sched_levels > 0 && g_ibr_yield_pc != 0 && g_ibr_depth > 1)
    lv->watch_pc = (u32)g_ibr_yield_pc & 0x7FFFFFu;
  else lv->watch_pc = ~0u;
  lv->pc_checks = lv->gate || lv->watch_pc != ~0u || a->stop_count > 0;
  if (lv->sched || lv->gate) ibr_wait_level_begin(lv->wait);
  ibr_trace_level_begin(lv->trace, cpu, a->pc, a->s_enter);
  lv->mirror = lv->trace->any || env_switch_on(&s_offrails);
  ibr_record_edge(0, a->pc, IBR_EDGE_ENTRY, 0, in->S);
}

// Ends the level with a result; flush: the exit pays the APU. Returns true, for the
// stages that answer whether the level ended.
IBR_STAGE bool ibr_end(IbrLevel *lv, i32 result, bool flush) {
  lv->exit.result = result;
  lv->exit.flush = flush;
  return true;
}

// Ends the level normally with the resume PC set to pc. Returns true.
IBR_STAGE bool ibr_end_resume(IbrLevel *lv, u32 pc, i32 reason) {
  lv->exit.reason = reason;
  lv->exit.resume_pc = pc;
  return ibr_end(lv, 1, true);
}

IBR_STAGE i32 ibr_level_leave(IbrLevel *lv) {
  CpuState *cpu = lv->cpu;
  Cpu65816 *in = lv->in;
  const IbrExit *x = &lv->exit;
  if (x->reason >= 0) ibr_set_resume_pc(x->resume_pc, x->reason, in->S);
  ibr_store_registers(cpu, in);
  if (x->flush) ibr_flush_apu(cpu);
  if (x->enter_stop && aot_has_entry(cpu, x->resume_pc)) aot_call_entry(cpu, x->resume_pc, 0);
  if (x->step_cap) ibr_step_cap_diag(cpu, in);
  return x->result;
}

// [SECTION] The step's stages

// Step start: the refresh owed since the last step, and CpuState mirrors the instance
// where something may read its registers during the step: the trace lines and the bus's
// stray-ROM report (the write log's register lines have their own store, ibr_execute).
// Nothing else reads them before the level hands the CPU on (a call into a compiled body,
// a yield, the exit), and each of those stores them first.
IBR_STAGE void ibr_step_begin(IbrLevel *lv) {
  // Accounting again at an unchanged clock charges nothing: skip the call then.
  if (lv->cpu->master_cycles != lv->refreshed_at) snes_refresh_account();
  if (lv->mirror) ibr_store_registers(lv->cpu, lv->in);
}

// Yield mode at the yield PC: the flag reached, or the level's own wait loop seen.
// True when the level ended.
IBR_STAGE bool ibr_check_yield_flag(IbrLevel *lv, u32 pc) {
  CpuState *cpu = lv->cpu;
  const IbrLevelArgs *a = lv->a;
  u8 flag = ibr_bus_read8(cpu, a->flag_addr);
  bool loop = ibr_bus_read8(cpu, pc) == 0xAD &&
              ibr_bus_read8(cpu, (pc & 0xFF0000u) | ((pc + 1) & 0xFFFFu)) == (u8)a->flag_addr &&
              ibr_bus_read8(cpu, (pc & 0xFF0000u) | ((pc + 2) & 0xFFFFu)) == (u8)(a->flag_addr >> 8) &&
              ibr_bus_read8(cpu, (pc & 0xFF0000u) | ((pc + 3) & 0xFFFFu)) == 0xD0 &&
              ibr_bus_read8(cpu, (pc & 0xFF0000u) | ((pc + 4) & 0xFFFFu)) == 0xFB;
  if (flag != a->want && loop) {
    lv->in->DB = lv->in->PB;
    lv->in->m = 1;
  }
  if (flag != a->want && lv->j > 16) ibr_trace_yield_diag(lv->in, pc, flag, a->want);
  if (flag == a->want) return ibr_end_resume(lv, pc, IBR_R_YIELD_FLAG);
  if (loop && lv->j > 16) return ibr_end(lv, 1, true); /* the compiled caller polls again */
  return false;
}

// Plain mode nested under a yield level, at that level's yield PC with its flag reached:
// unwind to the yield level's compiled caller, which continues the guest code here.
// True when the level ended.
IBR_STAGE bool ibr_check_nested_handoff(IbrLevel *lv, u32 pc) {
  if (ibr_bus_read8(lv->cpu, g_ibr_yield_flag_addr) != g_ibr_yield_want) return false;
  ibr_arm_unwind(pc, lv->in->S, IBR_R_NESTED_HANDOFF);
  if (lv->trace->watched && lv->plain_ret)
    fprintf(stderr, "[ibr] nested yield hand-off -> $%06X sp=$%04X flag=$%02X owner_depth=%d\n", (unsigned)pc,
            (unsigned)lv->in->S, (unsigned)g_ibr_yield_want, (int)g_ibr_unwind_owner);
  return ibr_end(lv, 1, true);
}

// The step's cheap first test: only the D9 loop's two PCs can start its fast-forward.
static inline bool ibr_d9_at_loop(const Cpu65816 *in) {
  return in->PB == 0xC0 && (in->PC == 0x84B2 || in->PC == 0x84B4);
}

// The checks before the instruction at pc; true when one of them ended the level or a
// fast-forward did the step's work (step_done).
IBR_STAGE bool ibr_check_stops(IbrLevel *lv, u32 pc) {
  const IbrLevelArgs *a = lv->a;
  if (lv->sched) {
    if (!lv->in->I && lv->j > 0 && ibr_irq_line()) return ibr_end_resume(lv, pc, IBR_R_IRQ_PENDING);
    if (lv->cpu->master_cycles >= lv->deadline) return ibr_end_resume(lv, pc, IBR_R_DEADLINE);
    i32 reason;
    u32 resume;
    const i32 d9 =
        ibr_d9_at_loop(lv->in) ? ibr_d9_fast_forward(lv->cpu, lv->in, &reason, &resume) : (i32)IBR_FF_NONE;
    if (d9 == IBR_FF_END) return ibr_end_resume(lv, resume, reason);
    if (d9 == IBR_FF_STEP_DONE) {
      lv->step_done = true; /* not an ending: the loop goes on with the next step */
      return true;
    }
    if (!g_ibr_deadline) ibr_vblank_fast_forward(lv->cpu, lv->in, pc); /* never under a deadline */
    if (ibr_quiescent(lv->wait, lv->in, pc, lv->j)) return ibr_end_resume(lv, pc, IBR_R_QUIESCENT);
  }
  if (!lv->pc_checks) return false;
  if (lv->gate) {
    i32 reason;
    u32 resume;
    if (ibr_poll_gate(lv->wait, lv->cpu, lv->in, pc, lv->trace->steps > 0, lv->trace->prev_pc, lv->j, &resume,
                      &reason)) {
      ibr_yield_at(lv->cpu, lv->in, resume, a->mode, reason);
      return ibr_end(lv, 1, false);
    }
  }
  if ((pc & 0x7FFFFFu) == lv->watch_pc) {
    if (lv->yield ? ibr_check_yield_flag(lv, pc) : ibr_check_nested_handoff(lv, pc)) return true;
  }
  for (i32 k = 0; k < a->stop_count; k++) {
    if ((pc & 0x7FFFFFu) == ((u32)a->stop_pcs[k] & 0x7FFFFFu)) {
      lv->exit.enter_stop = true;
      lv->exit.resume_pc = pc;
      return ibr_end(lv, 1, true);
    }
  }
  return false;
}

// Executes the instruction at pc with the bus accounting on; returns its CPU cycles
// (at least 1) after the tier-2 cost sample. in_page: the opcode op was peeked from a
// ROM page the level's table lists, where the bus callback reads it in place.
IBR_STAGE u32 ibr_execute(IbrLevel *lv, u32 pc, u8 op, bool in_page) {
  CpuState *cpu = lv->cpu;
  Cpu65816 *in = lv->in;
  if (lv->wlog_state) ibr_store_registers(cpu, in);
  cpu->sync_cycles = cpu->master_cycles;
  g_ibr_step_bus_cycles = 0;
  g_ibr_step_bus_accesses = 0;
  g_ibr_step_accounting = 1;
  g_ibr_current_pc = pc;
  lv->s_pre = in->S;

  unsigned cyc;
  // A fast-forward before the instruction may have moved the PC within the bank. The
  // four bytes irq_pending, nmi_pending, waiting, stopped lie in a row: read as one.
  u32 idle;
  memcpy(&idle, &in->irq_pending, 4);
  if (in_page && in->PC == (u16)pc && !idle) {
    // The interpreter's opcode fetch would be that very read: the bus callback reads a
    // listed ROM page (always where bank bit 6 is set or at offset $8000 and above) in
    // place, with one access at the bank's speed, the cartridge's last access and the
    // open-bus byte. Its effects are made here and the fetched instruction runs.
    const u8 bank = (u8)(pc >> 16);
    g_ibr_step_bus_accesses = 1;
    g_ibr_step_bus_cycles = snes_access_cycles_upper(bank);
    cart_note_access(g_machine->cart, bank, (u16)pc);
    cpu->mdr = op;
    cyc = cpu_run_fetched(in, op);
  } else {
    cyc = runOpcode(in);
  }

  g_ibr_step_accounting = 0;
  const u32 c = cyc ? cyc : 1;
  if (g_tier2_enabled) {
    tier2_record_cpu_cost_sample(pc, (u8)(in->m << 1 | in->x), in->e, c);
    if ((++g_ibr_work.tier2_samples & 16383) == 0) tier2_tick();
  }
  return c;
}

// Charges c CPU cycles to the clocks: every access at its own cost, every other cycle at
// 6 master cycles. Returns the master cycles added.
IBR_STAGE u64 ibr_charge_clock(CpuState *cpu, u32 c) {
  cpu->cpu_cycles += c;
  const u64 delta =
      g_ibr_step_bus_cycles + 6ull * (c > g_ibr_step_bus_accesses ? c - g_ibr_step_bus_accesses : 0);
  cpu->master_cycles += delta;
  return delta;
}

// The refresh accounting of the new clock, then the beam and the coprocessors catch up
// with it. Inside the clock's quiet stretch the accounting charges nothing and the beam
// only moves its dot, so both records are set directly.
IBR_STAGE void ibr_follow_clock(IbrLevel *lv) {
  CpuState *cpu = lv->cpu;
  SnesMachine *m = g_machine;
  const u64 now = cpu->master_cycles;
  // The stretch holds from the clock it was set at: the clock only grows in a level, and
  // whatever else moves the records ends the stretch (end is 0 without a machine).
  if (now < g_quiet_stretch.end) {
    g_refresh.remainder = now - g_quiet_stretch.refresh_base;
    g_refresh.last = now;
    m->hpos = (u16)(now - g_quiet_stretch.line_start);
    m->clock_stamp = now;
  } else {
    snes_refresh_account();
    if (m) snes_catch_up_inline(m, cpu->master_cycles);
    snes_quiet_update(m);
  }
  lv->refreshed_at = cpu->master_cycles;
  cpu->sync_cycles = cpu->master_cycles;
  // Only a chip with a clock of its own follows (the cartridge cannot change in a level);
  // returns at once when the chip is already there.
  if (lv->chip_cart) cart_catch_up(lv->chip_cart, cpu->master_cycles);
}

// The step's master cycles are owed to the APU, paid once they reach the threshold.
IBR_STAGE void ibr_owe_apu(IbrLevel *lv, u64 delta) {
  if (!ibr_apu_owed()) return;
  g_apu_pending_cycles += delta;
  if ((i64)g_apu_pending_cycles >= lv->thresh) ibr_flush_apu(lv->cpu);
}

// Scheduler progress: a write or a changed polled value restarts the step count, so the
// cap counts steps without progress, and pays the APU.
IBR_STAGE void ibr_note_progress(IbrLevel *lv) {
  if (!lv->sched) return;
  // Both generations only grow, so their sum moves exactly when one of them does.
  const u64 gens = g_ibr_write_generation + g_ibr_read_generation;
  if (gens == lv->seen_gens) return;
  lv->seen_gens = gens;
  ibr_settle_apu(lv->cpu);
  lv->j = 0; /* check_at stays: the level ends at its deadline before the question matters */
}

// The endings of the executed instruction itself: a WAI in scheduler or yield mode, an
// RTI in interrupt mode. True when the level ended.
IBR_STAGE bool ibr_check_endings(IbrLevel *lv, u8 op) {
  Cpu65816 *in = lv->in;
  if (in->waiting) {
    in->waiting = 0;
    if (lv->a->mode != 0) {
      g_ibr_yielded = 1;
      return ibr_end_resume(lv, pbpc(in), IBR_R_WAI);
    }
  }
  if (op == 0x40 && lv->a->interrupt_mode) return ibr_end(lv, 1, true);
  return false;
}

// [SECTION] The call path into compiled bodies
//
// The interpreter has executed the JSR or JSL: the return address is on the guest stack
// and PB:PC is the callee.

// Handles the result r of a bounced call at pc to target: continue after the call,
// contain or pass on a non-local exit, or consume an unwind this level owns. True when
// the level ended.
IBR_STAGE bool ibr_call_result(IbrLevel *lv, u32 pc, u32 target, u8 op, i32 r) {
  CpuState *cpu = lv->cpu;
  Cpu65816 *in = lv->in;
  const IbrLevelArgs *a = lv->a;
  const u32 inl = aot_entry_inline_bytes(target);
  const u32 call_len = op == 0x22 ? 4 : 3;
  const bool armed = g_ibr_unwind_armed != 0;
  const u16 above = (u16)(cpu->S - g_ibr_entry_s);
  if (r == 0 || (r == 1 && !armed && !(a->mode == 0 && above >= 1 && above <= 32767))) {
    // The return address the call pushed is PB:PC+len-1 and the return bumps the
    // offset within the bank, so the continuation never leaves the caller's bank.
    in->PB = (u8)(pc >> 16);
    in->PC = (u16)(pc + inl + call_len);
    lv->trace->expect = pbpc(in);
    if (a->restart_after_call) { /* counts this step: 1 after the increment */
      lv->j = 0;
      lv->check_at = ibr_first_check(lv->cap);
    }
    return false;
  }
  if (!armed && a->mode != 0) {
    if (g_ibr_work.bail_prints < 8) {
      g_ibr_work.bail_prints++;
      fprintf(stderr,
              "[interp_bridge] yield-mode NLR exit (non-unwind) _air=%d target=$%06X frame=%d "
              "site=$%06X sp_pre=$%04X sp=$%04X s_enter=$%04X - contained bail\n",
              (int)r, (unsigned)target, (int)g_frame_counter, (unsigned)pc, (unsigned)lv->s_pre,
              (unsigned)cpu->S, (unsigned)a->s_enter);
    }
    return ibr_end(lv, 0, true);
  }
  if (!armed) return ibr_end(lv, g_ibr_depth < 2 ? 1 : r + 2, false); /* passed on outward */
  if (g_ibr_depth != g_ibr_unwind_owner) return ibr_end(lv, 1, false); /* the unwind goes on */
  ibr_log_resume(pc, g_ibr_unwind_pc, cpu->S, IBR_R_YIELD_UNWIND, IBR_A_UNWIND_CONSUME);
  const u32 to = g_ibr_unwind_pc;
  g_ibr_unwind_armed = 0;
  g_ibr_unwind_owner = 0;
  ibr_load_registers(in, cpu);
  in->PB = (u8)(to >> 16);
  in->PC = (u16)to;
  lv->trace->expect = to;
  ibr_record_edge(pc, to, IBR_EDGE_EXTERNAL, op, in->S);
  ibr_trace_yield_stack(target, lv->s_pre, in->S, to);
  if (lv->trace->watched)
    fprintf(stderr, "[ibr] yield-unwind -> $%06X sp=$%04X yield_pc=$%06X sched=%d depth=%d\n", (unsigned)to,
            (unsigned)in->S, (unsigned)g_ibr_yield_pc & 0xFFFFFFu, (int)g_ibr_sched_levels, (int)g_ibr_depth);
  return false;
}

// A call at pc: bounce into the callee's compiled body where there is one and bouncing
// is allowed, else go on interpreting the callee (a fallback site when it has no body).
// True when the level ended.
IBR_STAGE bool ibr_call_path(IbrLevel *lv, u32 pc, u8 op) {
  CpuState *cpu = lv->cpu;
  Cpu65816 *in = lv->in;
  ibr_store_registers(cpu, in);
  const u32 target = pbpc(in);
  bool bounce = (lv->a->mode == 0 || ibr_bounce_on()) && !ibr_stays_interpreted(target);
  if (!aot_has_entry(cpu, target)) {
    ibr_note_fallback(cpu, pc, target, 3 /* call_gap */);
    bounce = false;
  }
  if (!bounce) {
    if (lv->trace->watched)
      fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X (interp into target) sp=$%04X\n", (unsigned)op,
              (unsigned)pc, (unsigned)target, (unsigned)in->S);
    return false;
  }
  if ((i64)g_apu_pending_cycles >= lv->thresh) ibr_flush_apu(cpu);
  const i32 saved_active = g_ibr_active;
  g_ibr_active = 0;
  ibr_record_edge(pc, target, IBR_EDGE_AOT_CALL, op, lv->s_pre);
  g_ibr_current_pc = 0;
  const u16 sp_pre = cpu->S;
  const i32 r = aot_call_entry(cpu, target, op == 0x22 ? AOT_CALL_JSL : AOT_CALL_JSR);
  snes_quiet_end(); /* the body may have changed what the stretch was set from */
  lv->deadline = g_ibr_deadline ? g_ibr_deadline : ~0ull;
  g_ibr_active = saved_active;
  ibr_load_registers(in, cpu);
  if (lv->trace->watched)
    fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X sp_pre=$%04X aot_ret=%d sp_post=$%04X\n", (unsigned)op,
            (unsigned)pc, (unsigned)target, (unsigned)sp_pre, (int)r, (unsigned)cpu->S);
  return ibr_call_result(lv, pc, target, op, r);
}

// The transfers the step follows, by opcode, in one table built from the rule.
enum : u8 { IBR_T_NONE = 0, IBR_T_INDIRECT = 1, IBR_T_CALL = 2, IBR_T_RETURN = 3 };
static constexpr u8 ibr_transfer_rule(u8 op) {
  if (op == 0x6C || op == 0x7C || op == 0xDC) return IBR_T_INDIRECT; /* JMP (a), JMP (a,X), JML [a] */
  if (op == 0x20 || op == 0x22 || op == 0xFC) return IBR_T_CALL;     /* JSR a, JSL al, JSR (a,X) */
  if (op == 0x60 || op == 0x6B) return IBR_T_RETURN;                 /* RTS, RTL */
  return IBR_T_NONE;
}
static constexpr IbrOpTable k_transfers = ibr_op_table(ibr_transfer_rule);

// Control transfers after the instruction at pc: indirect jumps (a fallback site when the
// target has no body), calls, and in plain mode the return that ends the level. True when
// the level ended.
IBR_STAGE bool ibr_follow_transfer(IbrLevel *lv, u32 pc, u8 op) {
  CpuState *cpu = lv->cpu;
  Cpu65816 *in = lv->in;
  const u8 kind = k_transfers.v[op];
  if (kind == IBR_T_NONE) return false;
  if (kind == IBR_T_INDIRECT) {
    ibr_store_registers(cpu, in);
    u32 target = pbpc(in);
    if (!aot_has_entry(cpu, target)) ibr_note_fallback(cpu, pc, target, 4 /* goto_gap */);
  } else if (kind == IBR_T_CALL) {
    return ibr_call_path(lv, pc, op);
  } else if (lv->plain_ret) {
    const bool exit = in->S > lv->a->s_enter;
    if (lv->trace->watched)
      fprintf(stderr, "[ibr] ret  op=$%02X pc=$%06X sp=$%04X (s_enter=$%04X exit=%d)\n", (unsigned)op,
              (unsigned)pc, (unsigned)in->S, (unsigned)lv->a->s_enter, (int)exit);
    if (!exit) return false;
    if (lv->a->out_exit_pc) *lv->a->out_exit_pc = (i32)pbpc(in);
    return ibr_end(lv, 1, true);
  }
  return false;
}

// [SECTION] The step loop

static i32 ibr_interpret(CpuState *cpu, const IbrLevelArgs *a) {
  Cpu65816 in;
  IbrLevel lv;
  IbrTrace trace;
  IbrWait wait;
  ibr_level_begin(&lv, &in, cpu, a, &trace, &wait);
  for (;;) {
    const u32 pc = pbpc(&in);
    ibr_step_begin(&lv);
    if (ibr_check_stops(&lv, pc)) {
      if (!lv.step_done) break;
      lv.step_done = false;
      continue;
    }
    u8 op;
    const bool in_page = lv.pages && ibr_rom_page_byte(lv.pages, pc, &op);
    if (!in_page) op = ibr_peek_opcode(cpu, pc);
    IbrTrace *t = lv.trace;
    ibr_ring_step(pc, in.S, op);
    if (t->steps >= IBR_HEAD_STEPS) {
      if (pc != t->expect) ibr_step_edge(t->prev_pc, pc, t->prev_op, in.S);
    } else {
      if (t->steps > 0 && pc != t->expect) ibr_step_edge(t->prev_pc, pc, t->prev_op, in.S);
      t->head_pc[t->steps] = pc;
      t->head_op[t->steps] = op;
    }
    if (t->any) ibr_trace_before(t, cpu, &in, pc, op);
    const u32 c = ibr_execute(&lv, pc, op, in_page);
    if (t->any) ibr_trace_after(t, &in, pc, op, c);
    const u64 delta = ibr_charge_clock(cpu, c);
    ibr_follow_clock(&lv);
    ibr_owe_apu(&lv, delta);
    ibr_note_progress(&lv);
    if (ibr_check_endings(&lv, op)) break;
    t->prev_pc = pc;
    t->prev_op = op;
    t->expect = ibr_fall_through(&in, pc, op);
    t->steps++;
    if (lv.out_pc && lv.j == 0) *lv.out_pc = (i32)pbpc(&in);
    if (ibr_follow_transfer(&lv, pc, op)) break;
    if (__builtin_expect(++lv.j >= lv.check_at, 0)) {
      if (lv.j >= lv.cap) {
        // Step cap: no progress for cap steps. The level stops where it is and the
        // code goes on from there, in an interrupt handler too: its registers are the
        // handler's, and the frame its RTI pulls is still on the stack.
        ibr_trace_step_cap(t, cpu, &in, a->mode, a->flag_addr);
        lv.exit.reason = IBR_R_STEP_CAP;
        lv.exit.resume_pc = pbpc(&in);
        lv.exit.step_cap = true;
        ibr_end(&lv, 0, true);
        break;
      }
      lv.check_at = ibr_next_check(lv.j, lv.cap);
      if (!lv.check_at) {
        lv.exit.reason = IBR_R_EXTERNAL;
        lv.exit.resume_pc = pbpc(&in);
        ibr_end(&lv, 0, true);
        break;
      }
    }
  }
  return ibr_level_leave(&lv);
}

// [SECTION] Entry points

i32 ibr_enter(CpuState *cpu, u32 pc, u16 s_enter, i32 *out_pc, i32 *out_exit_pc, i32 mode,
              u16 flag_addr, u8 want, i32 restart_after_call, const i32 *stop_pcs, i32 stop_count,
              i32 interrupt_mode) {
  pc &= 0xFFFFFFu;
  const i32 saved_active = g_ibr_active;
  const i32 saved_yield_pc = g_ibr_yield_pc;
  const u16 saved_yield_addr = g_ibr_yield_flag_addr;
  const u8 saved_yield_want = g_ibr_yield_want;
  g_ibr_active = 1;
  if (mode != 0) {
    g_ibr_sched_levels++;
    if (mode != IBR_MODE_SCHEDULER) {
      g_ibr_yield_pc = mode;
      g_ibr_yield_flag_addr = flag_addr;
      g_ibr_yield_want = want;
    }
  }
  const u16 saved_entry_s = g_ibr_entry_s;
  const i32 saved_entry_active = g_ibr_entry_active;
  const i32 saved_entry_nonplain = g_ibr_entry_nonplain;
  g_ibr_depth++;
  g_ibr_entry_s = s_enter;
  g_ibr_entry_active = 1;
  g_ibr_entry_nonplain = mode != 0;

  const char *saved_name = g_ibr_work.current_name;
  const char *saved_func = g_recomp_current_func;
  g_ibr_work.current_name = ibr_intern_level_name(pc);
  recomp_call_push(g_ibr_work.current_name);

  IbrLevelArgs args = {pc,        s_enter,  out_pc,   out_exit_pc, mode,          flag_addr,
                       want,      restart_after_call, stop_pcs,    stop_count,    interrupt_mode};
  const i32 r = ibr_interpret(cpu, &args);

  g_ibr_current_pc = 0;
  recomp_call_pop();
  g_ibr_depth--;
  g_ibr_work.current_name = saved_name;
  g_recomp_current_func = saved_func;
  g_ibr_entry_s = saved_entry_s;
  g_ibr_entry_active = saved_entry_active;
  g_ibr_entry_nonplain = saved_entry_nonplain;
  g_ibr_yield_pc = saved_yield_pc;
  g_ibr_yield_flag_addr = saved_yield_addr;
  g_ibr_yield_want = saved_yield_want;
  if (mode != 0) {
    g_ibr_sched_levels--;
    if (g_ibr_unwind_armed) {
      g_ibr_unwind_armed = 0;
      g_ibr_unwind_owner = 0;
      fprintf(stderr, "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n",
              (unsigned)g_ibr_unwind_pc);
    }
  }
  g_ibr_active = saved_active;
  return r;
}

i32 ibr_run_interrupt(CpuState *cpu, u32 vector_pc) {
  return ibr_enter(cpu, vector_pc, cpu->S, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 1);
}

i32 ibr_run_scheduled(CpuState *cpu, u32 pc) {
  return ibr_enter(cpu, pc, cpu->S, nullptr, nullptr, IBR_MODE_SCHEDULER, 0, 0, 0, nullptr, 0, 0);
}

void ibr_set_deadline(u64 master) { g_ibr_deadline = master; }
u32 ibr_resume_pc(void) { return g_ibr_resume_pc; }

i32 ibr_take_yield(void) {
  i32 y = g_ibr_yielded;
  g_ibr_yielded = 0;
  return y;
}
