// APU bus, timers and the timed port queue: the SPC700's view of memory and I/O, the
// clocking of one SPC700 cycle (instruction start, one S-DSP frame every 32 cycles, the
// three timers) and the batch run that gives the same result in fewer steps.
//
// [SECTION] boot ROM   [SECTION] lifecycle   [SECTION] SPC700 bus   [SECTION] clocking
// [SECTION] port queue and guest time   [SECTION] saved blocks
#include "apu/apu.h"

#include <cstdlib>
#include <cstring>

#include "apu/apu_stats_hooks.h"
#include "apu/dsp.h"
#include "apu/spc700.h"
#include "snapshot/state_stream.h"

// [SECTION] boot ROM
// The SPC700 IPL: clears $00-$EF, posts $AA/$BB on ports 0/1, then takes blocks from the
// S-CPU through the ports and jumps to the address it is given. Vector $FFC0 at the end.
const u8 kApuIplRom[64] = {
    0xCD, 0xEF, 0xBD, 0xE8, 0x00, 0xC6, 0x1D, 0xD0, 0xFC, 0x8F, 0xAA, 0xF4, 0x8F, 0xBB, 0xF5, 0x78,
    0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0x19, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4, 0xD0, 0x0B, 0xE4, 0xF5,
    0xCB, 0xF4, 0xD7, 0x00, 0xFC, 0xD0, 0xF3, 0xAB, 0x01, 0x10, 0xEF, 0x7E, 0xF4, 0x10, 0xEB, 0xBA,
    0xF6, 0xDA, 0x00, 0xBA, 0xF4, 0xC4, 0xF4, 0xDD, 0x5D, 0xD0, 0xDB, 0x1F, 0x00, 0x00, 0xC0, 0xFF,
};

// Prescaler periods: timers 0 and 1 run at 8 kHz (128 cycles), timer 2 at 64 kHz (16).
static const u8 kTimerPeriod[3] = {128, 128, 16};

static inline void timers_settle(Apu *apu);

// [SECTION] lifecycle
Apu *apu_new(void) {
  Apu *apu = (Apu *)calloc(1, sizeof(Apu));
  if (!apu) return nullptr;
  apu->spc = spc_new(apu);
  apu->dsp = dsp_new(apu->aram);
  if (!apu->spc || !apu->dsp) {
    apu_free(apu);
    return nullptr;
  }
  return apu;
}

void apu_free(Apu *apu) {
  if (!apu) return;
  spc_free(apu->spc);
  dsp_free(apu->dsp);
  free(apu);
}

void apu_reset(Apu *apu) {
  apu->ipl_mapped = 1;
  spc_reset(apu->spc); /* reads the boot vector $FFC0 through the bus */
  dsp_reset(apu->dsp);
  memset(apu->aram, 0, sizeof apu->aram);
  apu->dsp_addr = 0;
  apu->cycle_phase = 0;
  memset(apu->in_ports, 0, sizeof apu->in_ports);
  memset(apu->out_ports, 0, sizeof apu->out_ports);
  memset(apu->ram_f8_f9, 0, sizeof apu->ram_f8_f9);
  memset(apu->timer, 0, sizeof apu->timer);
  apu->opcode_cycles_left = 7; /* the first instruction starts on the eighth cycle */
  apu->queue_read = apu->queue_write = 0;
  apu->cycles = apu->time_base = apu->cycles_at_base = 0;
  apu->last_time = apu->last_due = 0;
  apu->base_valid = 0;
  memset(&apu->spin, 0, sizeof apu->spin);
}

// [SECTION] SPC700 bus
static u8 apu_io_read(Apu *apu, u16 addr) {
  switch (addr) {
    case 0xF2: return apu->dsp_addr;
    case 0xF3: return dsp_read_register(apu->dsp, apu->dsp_addr & 0x7F);
    case 0xF4: case 0xF5: case 0xF6: case 0xF7: {
      u8 p = (u8)(addr - 0xF4);
      u8 v = apu->in_ports[p];
      apu_stats_spc_read(p, v);
      return v;
    }
    case 0xF8: case 0xF9: return apu->ram_f8_f9[addr - 0xF8];
    case 0xFD: case 0xFE: case 0xFF: {
      timers_settle(apu);
      ApuTimer *t = &apu->timer[addr - 0xFD];
      u8 v = t->output;
      t->output = 0;
      return v;
    }
    default: return 0; /* $F0, $F1, $FA-$FC read as 0 */
  }
}

u8 apu_spc_read(Apu *apu, u16 addr) {
  if ((addr & 0xFFF0) == 0x00F0) return apu_io_read(apu, addr);
  if (addr >= 0xFFC0 && apu->ipl_mapped) return kApuIplRom[addr - 0xFFC0];
  return apu->aram[addr];
}

static void apu_io_write(Apu *apu, u16 addr, u8 v) {
  switch (addr) {
    case 0xF1:
      timers_settle(apu);
      for (int i = 0; i < 3; i++) {
        u8 on = (v >> i) & 1;
        ApuTimer *t = &apu->timer[i];
        if (!t->enabled && on) {
          t->stage = t->output = 0;
          apu->timer_gen[i]++;
        }
        t->enabled = on;
      }
      if (v & 0x10) {
        apu->in_ports[0] = apu->in_ports[1] = 0;
        apu->port_gen[0]++;
        apu->port_gen[1]++;
      }
      if (v & 0x20) {
        apu->in_ports[2] = apu->in_ports[3] = 0;
        apu->port_gen[2]++;
        apu->port_gen[3]++;
      }
      apu->ipl_mapped = v >> 7;
      return;
    case 0xF2: apu->dsp_addr = v; return;
    case 0xF3:
      if (apu->dsp_addr < 0x80) dsp_write_register(apu->dsp, apu->dsp_addr, v);
      return;
    case 0xF4: case 0xF5: case 0xF6: case 0xF7: {
      u8 p = (u8)(addr - 0xF4);
      apu->out_ports[p] = v;
      apu_stats_spc_write(p, v);
      return;
    }
    case 0xF8: case 0xF9: apu->ram_f8_f9[addr - 0xF8] = v; return;
    case 0xFA: case 0xFB: case 0xFC:
      timers_settle(apu);
      apu->timer[addr - 0xFA].target = v;
      return;
    default: return; /* $F0, $FD-$FF: the RAM store only */
  }
}

void apu_spc_write(Apu *apu, u16 addr, u8 value) {
  apu->aram[addr] = value;
  if ((addr & 0xFFF0) == 0x00F0) apu_io_write(apu, addr, value);
}

// [SECTION] clocking
static inline void timer_tick(ApuTimer *t, u32 *gen) {
  if (!t->enabled) return;
  t->stage++;
  if (t->stage == t->target) { /* u8 wrap: a target of 0 matches after 256 steps */
    t->stage = 0;
    t->output = (t->output + 1) & 15;
    (*gen)++;
  }
}

static inline void timer_clock1(ApuTimer *t, u8 period, u32 *gen) {
  if (t->prescale == 0) {
    t->prescale = period;
    timer_tick(t, gen);
  }
  t->prescale--;
}

// k cycles at once: the prescaler reaches 0 ceil((k - p) / P) times when p < k.
static inline void timer_advance(ApuTimer *t, u8 period, u32 k, u32 *gen) {
  u32 p = t->prescale;
  if (p >= k) {
    t->prescale = (u8)(p - k);
    return;
  }
  u32 reloads = (k - p + period - 1) / period;
  for (u32 i = 0; i < reloads; i++) timer_tick(t, gen);
  t->prescale = (u8)(period - 1 - ((k - p - 1) % period));
}

// The three timers k cycles on.
static inline void timers_advance(Apu *apu, u32 k) {
  ApuTimer *t = apu->timer;
  if (t[0].prescale >= k && t[1].prescale >= k && t[2].prescale >= k) {
    t[0].prescale = (u8)(t[0].prescale - k); /* no prescaler reaches 0: nothing ticks */
    t[1].prescale = (u8)(t[1].prescale - k);
    t[2].prescale = (u8)(t[2].prescale - k);
  } else {
    timer_advance(&t[0], 128, k, &apu->timer_gen[0]);
    timer_advance(&t[1], 128, k, &apu->timer_gen[1]);
    timer_advance(&t[2], 16, k, &apu->timer_gen[2]);
  }
}

// The batch run clocks the timers only when something looks at them: an SPC700 access to
// $F1 or $FA-$FF, the wait-loop checks and the end of the run.
static inline void timers_settle(Apu *apu) {
  if (apu->timer_lag) {
    timers_advance(apu, apu->timer_lag);
    apu->timer_lag = 0;
  }
}

// Cycles from now until timer i's output next counts, plus one: an instruction starting
// within that many cycles still reads the present output. ~0u when it never counts.
static u32 timer_cycles_to_count(const Apu *apu, int i) {
  const ApuTimer *t = &apu->timer[i];
  if (!t->enabled) return ~0u;
  u32 steps = (u8)(t->target - t->stage);
  if (steps == 0) steps = 256;
  return t->prescale + (steps - 1) * kTimerPeriod[i] + 1;
}

static inline void apply_due_writes(Apu *apu) {
  while (apu->queue_read != apu->queue_write) {
    const ApuPortWrite *w = &apu->port_queue[apu->queue_read & (APU_QUEUE_SIZE - 1)];
    if (w->due_cycle > apu->cycles) break;
    apu->in_ports[w->port & 3] = w->value;
    apu->port_gen[w->port & 3]++;
    apu_stats_port_applied(w->port & 3, w->value);
    apu->queue_read++;
  }
}

// [SECTION] wait loops
// The instructions a wait loop may hold: none writes, jumps or touches the stack. kind:
// 0 not allowed, 1 no memory operand, 2 reads dp (operand byte 1), 3 reads !abs, 4 reads dp
// (operand byte 2, after an immediate), 5 reads two dp (CMP dd,ds), 6 conditional branch
// (rel in the last operand byte) reading nothing, 7 BRA, 8 branch reading dp (BBS, BBC,
// CBNE dp).
struct SpinOp {
  u8 kind, len;
};
static SpinOp spin_op(u8 op) {
  switch (op) {
    case 0x00: case 0x7D: case 0xDD: case 0x5D: case 0xFD: return {1, 1};
    case 0xE8: case 0xCD: case 0x8D: case 0x68: case 0xC8: case 0xAD: case 0x28: case 0x08:
    case 0x48: return {1, 2};
    case 0xE4: case 0xF8: case 0xEB: case 0x64: case 0x3E: case 0x7E: case 0x24: case 0x04:
    case 0x44: return {2, 2};
    case 0xE5: case 0xE9: case 0xEC: case 0x65: case 0x1E: case 0x5E: return {3, 3};
    case 0x78: return {4, 3};
    case 0x69: return {5, 3};
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x90: case 0xB0: case 0xD0: case 0xF0:
      return {6, 2};
    case 0x2F: return {7, 2};
    case 0x2E: return {8, 3};
    default:
      if ((op & 0x0F) == 0x03) return {8, 3}; /* BBS / BBC dp.bit */
      return {0, 0};
  }
}

static inline u64 spin_regs(const Spc *s) {
  return (u64)s->a | (u64)s->x << 8 | (u64)s->y << 16 | (u64)s->sp << 24 |
         (u64)spc_get_psw(s) << 32 | (u64)s->pc << 40 | (u64)s->stopped << 56;
}

// A code byte as the core fetches it; the I/O page is not code a loop may run from.
static inline bool spin_code_byte(const Apu *apu, u16 a, u8 *v) {
  if ((a & 0xFFF0) == 0x00F0) return false;
  *v = a >= 0xFFC0 && apu->ipl_mapped ? kApuIplRom[a - 0xFFC0] : apu->aram[a];
  return true;
}

// Marks a memory operand read; only the CPU ports and the timer outputs qualify.
static bool spin_read(ApuSpin *sp, u16 a) {
  if (a >= 0xF4 && a <= 0xF7) {
    if (sp->port_reads == 4) return false;
    sp->read_port[sp->port_reads++] = (u8)(a - 0xF4);
    sp->port_mask |= (u8)(1 << (a - 0xF4));
    return true;
  }
  if (a >= 0xFD && a <= 0xFF) {
    sp->timer_mask |= (u8)(1 << (a - 0xFD));
    return true;
  }
  return false;
}

// Decodes the loop from head to the branch back at branch_pc into sp; false unless it
// qualifies.
static bool spin_decode(const Apu *apu, u16 head, u16 branch_pc, ApuSpin *sp) {
  if (branch_pc < head || (u32)branch_pc - head + 3 > APU_SPIN_CODE_MAX) return false;
  const u16 dp = (u16)(apu->spc->p << 8);
  sp->insns = 0;
  sp->port_reads = sp->port_mask = sp->timer_mask = 0;
  u32 cycles = 0, last_len = 0;
  u16 pc = head;
  for (;;) {
    u8 b[3];
    if (!spin_code_byte(apu, pc, &b[0])) return false;
    SpinOp o = spin_op(b[0]);
    if (!o.kind) return false;
    for (int k = 1; k < o.len; k++)
      if (!spin_code_byte(apu, (u16)(pc + k), &b[k])) return false;
    bool ok = true;
    switch (o.kind) {
      case 2: case 8: ok = spin_read(sp, (u16)(dp | b[1])); break;
      case 3: ok = spin_read(sp, (u16)(b[1] | b[2] << 8)); break;
      case 4: ok = spin_read(sp, (u16)(dp | b[2])); break;
      case 5: ok = spin_read(sp, (u16)(dp | b[1])) && spin_read(sp, (u16)(dp | b[2])); break;
      default: break;
    }
    if (!ok) return false;
    last_len = o.len;
    cycles += kSpcCycles[b[0]];
    sp->insns++;
    bool is_branch = o.kind >= 6;
    if (pc == branch_pc) {
      if (!is_branch) return false;
      u16 target = (u16)(pc + o.len + (i8)b[o.len - 1]);
      if (target != head) return false;
      if (o.kind != 7) cycles += 2; /* the branch is taken */
      break;
    }
    if (is_branch) return false; /* one way through: only the last instruction branches */
    pc = (u16)(pc + o.len);
    if (pc > branch_pc || pc < head) return false;
  }
  sp->cycles = (u8)cycles;
  sp->code_len = (u8)(branch_pc - head + last_len);
  for (u32 k = 0; k < sp->code_len; k++) spin_code_byte(apu, (u16)(head + k), &sp->code[k]);
  return true;
}

// The loop's code is what was decoded and the S-DSP's echo writes cannot reach it.
static bool spin_code_holds(const Apu *apu, const ApuSpin *sp) {
  const Dsp *d = apu->dsp;
  u32 echo = 0;
  if (d->echo_write) {
    u32 frames = d->echo_len > (u32)d->echo_pos + d->echo_left ? d->echo_len : (u32)d->echo_pos + d->echo_left;
    echo = frames * 4;
  }
  for (u32 k = 0; k < sp->code_len; k++) {
    u16 a = (u16)(sp->head + k);
    u8 v;
    if (!spin_code_byte(apu, a, &v) || v != sp->code[k]) return false;
    if ((u16)(a - d->esa) < echo) return false;
  }
  return true;
}

static bool spin_inputs_held(const Apu *apu, const ApuSpin *sp) {
  for (int i = 0; i < 4; i++)
    if ((sp->port_mask >> i & 1) && (apu->port_gen[i] != sp->port_gen[i] || apu->in_ports[i] != sp->ports[i]))
      return false;
  for (int i = 0; i < 3; i++)
    if ((sp->timer_mask >> i & 1) && (apu->timer_gen[i] != sp->timer_gen[i] || apu->timer[i].output != 0))
      return false;
  return true;
}

static inline u16 *spin_rejected_slot(ApuSpin *sp, u16 from_pc) {
  return sp->rejected[(from_pc ^ from_pc >> 6) & (APU_SPIN_REJECTED - 1)];
}

static __attribute__((noinline)) void spin_arm(Apu *apu, u16 from_pc);

// Called after an instruction at from_pc jumped back (or to itself) to the present PC.
// A confirmed loop is checked again where it is skipped; jumps back that do not close a
// wait loop (returns, the loops of real work) are remembered so they cost a lookup.
static inline void spin_note(Apu *apu, u16 from_pc) {
  ApuSpin *sp = &apu->spin;
  const u16 head = apu->spc->pc;
  if (sp->head == head && sp->branch_pc == from_pc && sp->state == APU_SPIN_CONFIRMED) return;
  const u16 *rej = spin_rejected_slot(sp, from_pc);
  if (rej[0] == head && rej[1] == from_pc) return;
  spin_arm(apu, from_pc);
}

// The rest of spin_note: confirms an armed loop, or arms (or rejects) the one just closed.
static void spin_arm(Apu *apu, u16 from_pc) {
  timers_settle(apu);
  ApuSpin *sp = &apu->spin;
  const Spc *s = apu->spc;
  const u16 head = s->pc;
  const bool same = sp->head == head && sp->branch_pc == from_pc;
  u16 *rej = spin_rejected_slot(sp, from_pc);
  const u64 regs = spin_regs(s);
  if (same && sp->state == APU_SPIN_ARMED) {
    // One whole pass since the last arrival, from the same registers, with the same
    // inputs, back to the same registers: the loop repeats itself.
    if (s->insns - sp->insns_at_head == sp->insns && regs == sp->regs && spin_inputs_held(apu, sp) &&
        spin_code_holds(apu, sp)) {
      sp->state = APU_SPIN_CONFIRMED;
      return;
    }
  }
  // Arm: decoded afresh (the direct page may have moved), the next pass is compared with
  // this state.
  sp->head = head;
  sp->branch_pc = from_pc;
  if (!spin_decode(apu, head, from_pc, sp) || !spin_code_holds(apu, sp)) {
    sp->state = APU_SPIN_NONE;
    rej[0] = head;
    rej[1] = from_pc;
    return;
  }
  for (int i = 0; i < 3; i++)
    if ((sp->timer_mask >> i & 1) && apu->timer[i].output != 0) {
      sp->state = APU_SPIN_NONE; /* the next read clears it: not a repeat yet */
      return;
    }
  sp->state = APU_SPIN_ARMED;
  sp->regs = regs;
  sp->insns_at_head = s->insns;
  for (int i = 0; i < 4; i++) {
    sp->port_gen[i] = apu->port_gen[i];
    sp->ports[i] = apu->in_ports[i];
  }
  for (int i = 0; i < 3; i++) sp->timer_gen[i] = apu->timer_gen[i];
}

// Whole passes of the confirmed loop that may be skipped within n cycles: every
// instruction of them starts before the next queued port write is due and before a timer
// the loop reads counts. 0 drops the loop when something it relies on changed.
static __attribute__((noinline)) u32 spin_passes(Apu *apu, u32 n) {
  timers_settle(apu);
  ApuSpin *sp = &apu->spin;
  if (spin_regs(apu->spc) != sp->regs || !spin_inputs_held(apu, sp) || !spin_code_holds(apu, sp) ||
      spc_tracing()) {
    sp->state = APU_SPIN_NONE;
    return 0;
  }
  u64 span = n;
  if (apu->queue_read != apu->queue_write) {
    u64 gap = apu->port_queue[apu->queue_read & (APU_QUEUE_SIZE - 1)].due_cycle - apu->cycles;
    if (gap < span) span = gap;
  }
  for (int i = 0; i < 3; i++)
    if (sp->timer_mask >> i & 1) {
      u32 lim = timer_cycles_to_count(apu, i);
      if (lim < span) span = lim;
    }
  return (u32)(span / sp->cycles);
}

// Skips the passes: the S-DSP frames and timers of their span cycles, and the port reads
// the telemetry would have seen. The core stays at the head with the same registers.
static void spin_skip(Apu *apu, u32 passes, u32 span) {
  const ApuSpin *sp = &apu->spin;
  if (g_apu_stats_ops && g_apu_stats_ops->spc_read)
    for (u32 i = 0; i < passes; i++)
      for (u32 r = 0; r < sp->port_reads; r++) apu_stats_spc_read(sp->read_port[r], apu->in_ports[sp->read_port[r]]);
  u32 left = span;
  while (left) {
    u32 phase = apu->cycle_phase & 31;
    if (phase == 0) dsp_step_sample(apu->dsp);
    u32 k = 32 - phase;
    if (k > left) k = left;
    apu->cycle_phase += k;
    left -= k;
  }
  apu->timer_lag += span;
  apu->cycles += span;
}

void apu_step_cycle(Apu *apu) {
  apply_due_writes(apu);
  if (apu->opcode_cycles_left == 0) {
    int c = spc_runOpcode(apu->spc);
    apu->opcode_cycles_left = (u8)(c - 1);
  } else {
    apu->opcode_cycles_left--;
  }
  if ((apu->cycle_phase & 31) == 0) dsp_step_sample(apu->dsp);
  for (int i = 0; i < 3; i++) timer_clock1(&apu->timer[i], kTimerPeriod[i], &apu->timer_gen[i]);
  apu->cycles++;
  apu->cycle_phase++;
}

void apu_run_cycles(Apu *apu, int n) {
  while (n > 0) {
    apply_due_writes(apu);
    if (apu->opcode_cycles_left == 0) {
      Spc *spc = apu->spc;
      if (apu->spin.state == APU_SPIN_CONFIRMED && spc->pc == apu->spin.head && (u32)n >= apu->spin.cycles) {
        u32 passes = spin_passes(apu, (u32)n);
        if (passes) {
          u32 span = passes * apu->spin.cycles;
          spin_skip(apu, passes, span);
          n -= (int)span;
          continue;
        }
      }
      const u16 pc = spc->pc;
      apu->opcode_cycles_left = (u8)spc_runOpcode(spc);
      if (spc->pc <= pc && !spc->stopped) spin_note(apu, pc);
    }
    u32 phase = apu->cycle_phase & 31;
    if (phase == 0) dsp_step_sample(apu->dsp);
    u32 k = 32 - phase;
    if ((u32)n < k) k = (u32)n;
    // A stopped core spends one cycle per call and changes nothing, so its cycles need not
    // end the step; opcode_cycles_left then stays 0, as after single cycles.
    if (apu->spc->stopped && apu->opcode_cycles_left <= 1) apu->opcode_cycles_left = (u8)k;
    if (apu->opcode_cycles_left < k) k = apu->opcode_cycles_left;
    if (apu->queue_read != apu->queue_write) {
      u64 due = apu->port_queue[apu->queue_read & (APU_QUEUE_SIZE - 1)].due_cycle;
      u64 gap = due - apu->cycles; /* at least 1: due writes were applied above */
      if (gap < k) k = (u32)gap;
    }
    apu->timer_lag += k;
    apu->opcode_cycles_left = (u8)(apu->opcode_cycles_left - k);
    n -= (int)k;
    apu->cycle_phase += k;
    apu->cycles += k;
  }
  timers_settle(apu);
}

// [SECTION] port queue and guest time
bool apu_sync_to_cpu_time(Apu *apu, u64 t, int budget) {
  if (!apu->base_valid || t < apu->time_base) return true;
  u64 target = apu->cycles_at_base + (t - apu->time_base);
  if (target < apu->last_due) target = apu->last_due;
  for (;;) {
    bool pending = apu->queue_read != apu->queue_write &&
                   apu->port_queue[apu->queue_read & (APU_QUEUE_SIZE - 1)].due_cycle <= target;
    if (apu->cycles >= target && !pending) return true;
    if (budget <= 0) return false;
    u64 k = apu->cycles >= target ? 1 : target - apu->cycles;
    if (k > (u64)budget) k = (u64)budget;
    apu_run_cycles(apu, (int)k);
    budget -= (int)k;
  }
}

bool apu_queue_port_write(Apu *apu, u8 port, u8 value, u64 t) {
  if (apu->queue_write - apu->queue_read > APU_QUEUE_SIZE - 1) return false;
  if (!apu->base_valid || t < apu->last_time) {
    apu->cycles_at_base = apu->cycles;
    apu->time_base = t;
    apu->base_valid = 1;
  }
  u64 due = apu->cycles_at_base + t - apu->time_base;
  if (due < apu->cycles) { /* the APU is already past that time: anchor at the present */
    apu->time_base = t;
    apu->cycles_at_base = apu->cycles;
    due = apu->cycles;
  }
  if (due < apu->last_due) due = apu->last_due;
  ApuPortWrite *w = &apu->port_queue[apu->queue_write & (APU_QUEUE_SIZE - 1)];
  w->due_cycle = due;
  w->port = port & 3;
  w->value = value;
  apu->queue_write++;
  apu->last_due = due;
  apu->last_time = t;
  return true;
}

void apu_write_port_now(Apu *apu, u8 port, u8 value) {
  apu->in_ports[port & 3] = value;
  apu->port_gen[port & 3]++;
  apu_stats_port_applied(port & 3, value);
}

void apu_save_port_queue(const Apu *apu, ApuPortQueueSnapshot *snap) {
  if (!apu || !snap) return;
  memset(snap, 0, sizeof *snap);
  for (int i = 0; i < APU_QUEUE_SIZE; i++) {
    snap->port_queue[i].due_cycle = apu->port_queue[i].due_cycle;
    snap->port_queue[i].port = apu->port_queue[i].port;
    snap->port_queue[i].value = apu->port_queue[i].value;
  }
  snap->queue_read = apu->queue_read;
  snap->queue_write = apu->queue_write;
  snap->cycles = apu->cycles;
  snap->time_base = apu->time_base;
  snap->cycles_at_base = apu->cycles_at_base;
  snap->last_time = apu->last_time;
  snap->last_due = apu->last_due;
  snap->base_valid = apu->base_valid;
}

void apu_restore_port_queue(Apu *apu, const ApuPortQueueSnapshot *snap) {
  if (!apu || !snap) return;
  for (int i = 0; i < APU_QUEUE_SIZE; i++) {
    apu->port_queue[i].due_cycle = snap->port_queue[i].due_cycle;
    apu->port_queue[i].port = snap->port_queue[i].port & 3;
    apu->port_queue[i].value = snap->port_queue[i].value;
  }
  apu->queue_read = snap->queue_read;
  apu->queue_write = snap->queue_write;
  // A queue claiming more than 1,024 pending writes would replay stale slots: keep the
  // newest 1,024.
  if (apu->queue_write - apu->queue_read > APU_QUEUE_SIZE)
    apu->queue_read = apu->queue_write - APU_QUEUE_SIZE;
  apu->cycles = snap->cycles;
  apu->time_base = snap->time_base;
  apu->cycles_at_base = snap->cycles_at_base;
  apu->last_time = snap->last_time;
  apu->last_due = snap->last_due;
  apu->base_valid = snap->base_valid != 0;
  memset(&apu->spin, 0, sizeof apu->spin);
}

// [SECTION] saved blocks
enum { APU_TAIL = APU_BLOCK_SIZE - APU_ARAM_SIZE }; /* 40 bytes after the RAM */

void apu_saveload(Apu *apu, StateStream *s) {
  state_xfer(s, apu->aram, sizeof apu->aram);
  u8 t[APU_TAIL];
  memset(t, 0, sizeof t);
  t[0] = apu->ipl_mapped;
  t[1] = apu->dsp_addr;
  memcpy(t + 4, &apu->cycle_phase, 4);
  memcpy(t + 8, apu->in_ports, 4);
  memcpy(t + 12, apu->ram_f8_f9, 2);
  memcpy(t + 14, apu->out_ports, 4);
  for (int i = 0; i < 3; i++) {
    u8 *p = t + 18 + 5 * i;
    p[0] = apu->timer[i].prescale;
    p[1] = apu->timer[i].stage;
    p[2] = apu->timer[i].target;
    p[3] = apu->timer[i].output;
    p[4] = apu->timer[i].enabled;
  }
  t[33] = apu->opcode_cycles_left;
  state_xfer(s, t, sizeof t);
  // A skip (validation) stream moves past the blocks and changes nothing.
  if (!s->write && !s->error && s->transfer != state_stream_skip_xfer) {
    apu->ipl_mapped = t[0] != 0;
    apu->dsp_addr = t[1];
    memcpy(&apu->cycle_phase, t + 4, 4);
    memcpy(apu->in_ports, t + 8, 4);
    memcpy(apu->ram_f8_f9, t + 12, 2);
    memcpy(apu->out_ports, t + 14, 4);
    for (int i = 0; i < 3; i++) {
      const u8 *p = t + 18 + 5 * i;
      // A prescaler above its period would only delay the next tick; keep it in range.
      apu->timer[i].prescale = p[0] < kTimerPeriod[i] ? p[0] : (u8)(kTimerPeriod[i] - 1);
      apu->timer[i].stage = p[1];
      apu->timer[i].target = p[2];
      apu->timer[i].output = p[3] & 15;
      apu->timer[i].enabled = p[4] != 0;
    }
    apu->opcode_cycles_left = t[33];
  }
  dsp_saveload(apu->dsp, s);
  spc_saveload(apu->spc, s);
  if (!s->write) memset(&apu->spin, 0, sizeof apu->spin);
}
