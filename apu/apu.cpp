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
static void spin_clear(Apu *apu);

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
  spin_clear(apu); /* before the core reads its vector through the bus */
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
  t->prescale = (u8)(period - 1 - ((k - p - 1) % period));
  if (!t->enabled) return;
  // The stage steps `reloads` times: the first match after `to_match` steps (256 when the
  // stage stands on its target), then one every `every` steps.
  u32 to_match = (u8)(t->target - t->stage);
  if (to_match == 0) to_match = 256;
  if (reloads < to_match) {
    t->stage = (u8)(t->stage + reloads);
    return;
  }
  const u32 every = t->target ? t->target : 256;
  const u32 rest = reloads - to_match;
  const u32 matches = 1 + rest / every;
  t->stage = (u8)(rest % every);
  t->output = (u8)((t->output + matches) & 15);
  *gen += matches;
}

static __attribute__((noinline)) void timers_advance_each(Apu *apu, u32 k) {
  timer_advance(&apu->timer[0], 128, k, &apu->timer_gen[0]);
  timer_advance(&apu->timer[1], 128, k, &apu->timer_gen[1]);
  timer_advance(&apu->timer[2], 16, k, &apu->timer_gen[2]);
}

// The three timers k cycles on.
static inline void timers_advance(Apu *apu, u32 k) {
  ApuTimer *t = apu->timer;
  if (t[0].prescale >= k && t[1].prescale >= k && t[2].prescale >= k) {
    t[0].prescale = (u8)(t[0].prescale - k); /* no prescaler reaches 0: nothing ticks */
    t[1].prescale = (u8)(t[1].prescale - k);
    t[2].prescale = (u8)(t[2].prescale - k);
  } else {
    timers_advance_each(apu, k);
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
  sp->cycles = (u16)cycles;
  sp->code_len = (u8)(branch_pc - head + last_len);
  for (u32 k = 0; k < sp->code_len; k++) spin_code_byte(apu, (u16)(head + k), &sp->code[k]);
  return true;
}

// Bytes from ESA on that the S-DSP's echo writes may reach; 0 while they are off.
static inline u32 spin_echo_bytes(const Dsp *d) {
  if (!d->echo_write) return 0;
  u32 frames = d->echo_len > (u32)d->echo_pos + d->echo_left ? d->echo_len : (u32)d->echo_pos + d->echo_left;
  return frames * 4;
}

// The loop's code is what was decoded and the S-DSP's echo writes cannot reach it.
static bool spin_code_holds(const Apu *apu, const ApuSpin *sp) {
  const Dsp *d = apu->dsp;
  const u32 echo = spin_echo_bytes(d);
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

static inline ApuSpinReject *spin_rejected_slot(ApuSpin *sp, u16 from_pc) {
  return &sp->rejected[(from_pc ^ from_pc >> 6) & (APU_SPIN_REJECTED - 1)];
}

// Remembers a jump back that did not close a wait loop; it is watched again after 1, 2, 4
// ... 1,024 more arrivals, the wait doubling with every failure in a row.
static void spin_reject(ApuSpin *sp, u16 head, u16 from_pc) {
  ApuSpinReject *r = spin_rejected_slot(sp, from_pc);
  if (r->head == head && r->branch == from_pc) {
    if (r->level < 10) r->level++;
  } else {
    r->head = head;
    r->branch = from_pc;
    r->level = 0;
  }
  r->wait = (u16)(1u << r->level);
  sp->state = APU_SPIN_NONE;
}

// A loop that qualified starts its next failure from the shortest wait again.
static void spin_unreject(ApuSpin *sp, u16 head, u16 from_pc) {
  ApuSpinReject *r = spin_rejected_slot(sp, from_pc);
  if (r->head == head && r->branch == from_pc) r->level = r->wait = 0;
}

// [SECTION] recorded passes
// While a pass is recorded the core's bus pair points here: every access goes on to the
// APU's bus and is noted. A pass that does something a skip could not repeat ends the
// recording at once.
static u8 spin_rec_read(Apu *apu, u16 a);
static void spin_rec_write(Apu *apu, u16 a, u8 v);

static void spin_record_end(Apu *apu) {
  Spc *s = apu->spc;
  if (s->read == spin_rec_read) {
    s->read = apu_spc_read;
    s->write = apu_spc_write;
  }
  ApuSpin *sp = &apu->spin;
  for (u32 i = 0; i < sp->n_cells; i++) sp->marks[sp->cells[i].addr >> 6] = 0;
}

static void spin_record_fail(Apu *apu) {
  spin_record_end(apu);
  spin_reject(&apu->spin, apu->spin.head, apu->spin.branch_pc);
}

// Forgets every loop, a recording included (reset, state load).
static void spin_clear(Apu *apu) {
  if (apu->spc && apu->spc->read == spin_rec_read) {
    apu->spc->read = apu_spc_read;
    apu->spc->write = apu_spc_write;
  }
  memset(&apu->spin, 0, sizeof apu->spin);
}

// The RAM byte at a, holding v when the pass first touched it.
static bool spin_rec_cell(Apu *apu, u16 a, u8 v) {
  ApuSpin *sp = &apu->spin;
  if (a >= 0xFFC0) {
    if (apu->ipl_mapped) return false; /* reads would see the boot ROM, stores the RAM */
    sp->high = 1;
  }
  u64 *w = &sp->marks[a >> 6];
  const u64 bit = 1ull << (a & 63);
  if (*w & bit) return true;
  if (sp->n_cells == APU_SPIN_CELLS) return false;
  *w |= bit;
  sp->cells[sp->n_cells++] = {a, v, 0};
  return true;
}

// An I/O byte the pass read (written = 0) or wrote with the value it held (written = 1).
static bool spin_rec_io(ApuSpin *sp, u16 a, u8 v, u8 written) {
  for (u32 i = 0; i < sp->n_io; i++)
    if (sp->io[i].addr == a && sp->io[i].pad == written) return sp->io[i].value == v;
  if (sp->n_io == APU_SPIN_IO_CELLS) return false;
  sp->io[sp->n_io++] = {a, v, written};
  return true;
}

static bool spin_rec_event(Apu *apu, u8 kind, u16 addr, u8 v) {
  ApuSpin *sp = &apu->spin;
  const u64 offset = apu->cycles - sp->start_cycle;
  if (sp->n_events == APU_SPIN_EVENTS || offset > 0xFFFF) return false;
  sp->events[sp->n_events++] = {(u16)offset, addr, kind, v};
  return true;
}

static u8 spin_rec_read(Apu *apu, u16 a) {
  const u8 v = apu_spc_read(apu, a);
  ApuSpin *sp = &apu->spin;
  bool ok = true;
  if ((a & 0xFFF0) == 0x00F0) {
    switch (a) {
      case 0xF4: case 0xF5: case 0xF6: case 0xF7:
        sp->port_mask |= (u8)(1 << (a - 0xF4));
        ok = spin_rec_event(apu, APU_SPIN_EV_PORT_READ, (u16)(a - 0xF4), v);
        break;
      case 0xFD: case 0xFE: case 0xFF:
        sp->timer_mask |= (u8)(1 << (a - 0xFD));
        ok = v == 0; /* a count read is cleared: the next pass reads another value */
        break;
      case 0xF2: case 0xF8: case 0xF9: ok = spin_rec_io(sp, a, v, 0); break;
      case 0xF3: ok = false; break; /* S-DSP registers move on their own */
      default: break;               /* $F0, $F1, $FA-$FC read as 0 */
    }
  } else {
    ok = spin_rec_cell(apu, a, v);
  }
  if (!ok) spin_record_fail(apu);
  return v;
}

static void spin_rec_write(Apu *apu, u16 a, u8 v) {
  ApuSpin *sp = &apu->spin;
  bool ok;
  const u8 old = apu->aram[a];
  if ((a & 0xFFF0) == 0x00F0) {
    // Only stores that change nothing: the port a driver rewrites every pass, $F2, $F8/$F9.
    ok = old == v;
    switch (a) {
      case 0xF2: ok = ok && apu->dsp_addr == v && spin_rec_io(sp, a, v, 1); break;
      case 0xF4: case 0xF5: case 0xF6: case 0xF7:
        ok = ok && apu->out_ports[a - 0xF4] == v && spin_rec_io(sp, a, v, 1) &&
             spin_rec_event(apu, APU_SPIN_EV_PORT_WRITE, (u16)(a - 0xF4), v);
        break;
      case 0xF8: case 0xF9: ok = ok && apu->ram_f8_f9[a - 0xF8] == v && spin_rec_io(sp, a, v, 1); break;
      default: ok = false; break; /* control, S-DSP data, timer targets */
    }
  } else {
    ok = spin_rec_cell(apu, a, old) && (old == v || spin_rec_event(apu, APU_SPIN_EV_STORE, a, v));
  }
  apu_spc_write(apu, a, v);
  if (!ok) spin_record_fail(apu);
}

// Starts watching the pass that begins with the head instruction about to run.
static void spin_record_start(Apu *apu, u64 regs) {
  Spc *s = apu->spc;
  ApuSpin *sp = &apu->spin;
  if (s->read != apu_spc_read || s->write != apu_spc_write) { /* a core on another bus */
    spin_reject(sp, sp->head, sp->branch_pc);
    return;
  }
  sp->state = APU_SPIN_RECORDING;
  sp->kind = APU_SPIN_RECORDED;
  sp->regs = regs;
  sp->insns_at_head = sp->seen_insns = s->insns;
  sp->start_cycle = apu->cycles + apu->opcode_cycles_left;
  sp->n_cells = sp->n_events = 0;
  sp->n_io = sp->high = 0;
  sp->port_mask = sp->timer_mask = 0;
  for (int i = 0; i < 4; i++) {
    sp->port_gen[i] = apu->port_gen[i];
    sp->ports[i] = apu->in_ports[i];
  }
  for (int i = 0; i < 3; i++) sp->timer_gen[i] = apu->timer_gen[i];
  s->read = spin_rec_read;
  s->write = spin_rec_write;
}

// Every byte a recorded pass touched holds what the pass found (or, for the I/O bytes it
// wrote, what it writes there), the boot ROM does not cover what it touched above $FFC0,
// and the S-DSP's echo writes cannot reach any of them.
static bool spin_footprint_holds(const Apu *apu, const ApuSpin *sp) {
  if (sp->high && apu->ipl_mapped) return false;
  const u16 esa = apu->dsp->esa;
  const u32 echo = spin_echo_bytes(apu->dsp);
  for (u32 i = 0; i < sp->n_cells; i++) {
    const ApuSpinCell c = sp->cells[i];
    if (apu->aram[c.addr] != c.value || (u16)(c.addr - esa) < echo) return false;
  }
  for (u32 i = 0; i < sp->n_io; i++) {
    const ApuSpinCell c = sp->io[i];
    u8 now;
    switch (c.addr) {
      case 0xF2: now = apu->dsp_addr; break;
      case 0xF8: case 0xF9: now = apu->ram_f8_f9[c.addr - 0xF8]; break;
      default: now = apu->out_ports[(c.addr - 0xF4) & 3]; break; /* written ports */
    }
    if (now != c.value) return false;
    if (c.pad && (apu->aram[c.addr] != c.value || (u16)(c.addr - esa) < echo)) return false;
  }
  return true;
}

// The recording closed at its head: the pass repeats itself when it came back to the same
// registers with the same inputs and left every byte it touched as it found it.
static bool spin_record_confirms(Apu *apu, u64 regs) {
  ApuSpin *sp = &apu->spin;
  const u64 cycles = apu->cycles + apu->opcode_cycles_left - sp->start_cycle;
  if (regs != sp->regs || cycles == 0 || cycles > 0xFFFF || !spin_inputs_held(apu, sp) ||
      !spin_footprint_holds(apu, sp))
    return false;
  sp->cycles = (u16)cycles;
  return true;
}

// [SECTION] finding loops
static __attribute__((noinline)) void spin_arm(Apu *apu, u16 from_pc);

// Called after an instruction at from_pc jumped back (or to itself) to the present PC.
// A confirmed loop is checked again where it is skipped; a loop being recorded or a
// confirmed one still run keeps its place before other jumps back; jumps back that did not
// close a wait loop (returns, the loops of real work) wait a while before they are
// watched again, so they mostly cost a lookup.
static inline void spin_note(Apu *apu, u16 from_pc) {
  ApuSpin *sp = &apu->spin;
  const u16 head = apu->spc->pc;
  if (sp->head == head && sp->branch_pc == from_pc) {
    if (sp->state == APU_SPIN_CONFIRMED) {
      sp->seen_insns = apu->spc->insns;
      return;
    }
    if (sp->state != APU_SPIN_NONE) { /* armed or recording: this arrival ends the pass */
      spin_arm(apu, from_pc);
      return;
    }
  } else if (sp->state == APU_SPIN_RECORDING || sp->state == APU_SPIN_CONFIRMED) {
    const u32 keep = sp->state == APU_SPIN_RECORDING ? APU_SPIN_RECORD_INSNS : APU_SPIN_STALE_INSNS;
    if (apu->spc->insns - sp->seen_insns < keep) return;
  }
  ApuSpinReject *rej = spin_rejected_slot(sp, from_pc);
  if (rej->wait && rej->head == head && rej->branch == from_pc) {
    rej->wait--;
    return;
  }
  spin_arm(apu, from_pc);
}

// The rest of spin_note: closes a recording, confirms an armed loop, or arms the one just
// closed (a straight loop from its code, any other by recording its next pass).
static void spin_arm(Apu *apu, u16 from_pc) {
  timers_settle(apu);
  ApuSpin *sp = &apu->spin;
  const Spc *s = apu->spc;
  const u16 head = s->pc;
  const bool same = sp->head == head && sp->branch_pc == from_pc;
  const u64 regs = spin_regs(s);
  if (sp->state == APU_SPIN_RECORDING) {
    spin_record_end(apu);
    if (same && spin_record_confirms(apu, regs)) {
      sp->state = APU_SPIN_CONFIRMED;
      sp->seen_insns = s->insns;
      spin_unreject(sp, head, from_pc);
      return;
    }
    spin_reject(sp, sp->head, sp->branch_pc);
    if (same) return;
  }
  if (same && sp->state == APU_SPIN_ARMED) {
    // One whole pass since the last arrival, from the same registers, with the same
    // inputs, back to the same registers: the loop repeats itself.
    if (s->insns - sp->insns_at_head == sp->insns && regs == sp->regs && spin_inputs_held(apu, sp) &&
        spin_code_holds(apu, sp)) {
      sp->state = APU_SPIN_CONFIRMED;
      sp->seen_insns = s->insns;
      return;
    }
  }
  // Arm: decoded afresh (the direct page may have moved), the next pass is compared with
  // this state.
  sp->head = head;
  sp->branch_pc = from_pc;
  if (!spin_decode(apu, head, from_pc, sp) || !spin_code_holds(apu, sp)) {
    spin_record_start(apu, regs);
    return;
  }
  sp->kind = APU_SPIN_STRAIGHT;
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

// [SECTION] skipping passes
// Whole passes of the confirmed loop that may be skipped within n cycles: every
// instruction of them starts before the next queued port write is due and before a timer
// the loop reads counts. 0 drops the loop when something it relies on changed.
static __attribute__((noinline)) u32 spin_passes(Apu *apu, u32 n) {
  timers_settle(apu);
  ApuSpin *sp = &apu->spin;
  sp->seen_insns = apu->spc->insns;
  const bool holds = sp->kind == APU_SPIN_STRAIGHT ? spin_code_holds(apu, sp) : spin_footprint_holds(apu, sp);
  if (spin_regs(apu->spc) != sp->regs || !spin_inputs_held(apu, sp) || !holds || spc_tracing()) {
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

// Skips the passes of a straight loop: the S-DSP frames and timers of their span cycles,
// and the port reads the telemetry would have seen. The core stays at the head with the
// same registers.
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

// Skips the passes of a recorded loop. Each pass's S-DSP frames are made in between its
// events as stepping makes them after the instructions starting on or before their cycle:
// the RAM stores that change a byte (so the frames read what the pass left there at that
// cycle) and the telemetry's port reports. The stores bring every byte back by the pass's
// end, so the core stays at the head with the same registers and RAM.
static void spin_replay(Apu *apu, u32 passes, u32 span) {
  const ApuSpin *sp = &apu->spin;
  const u32 len = sp->cycles, n_events = sp->n_events;
  const bool hooks = g_apu_stats_ops != nullptr;
  u32 phase = apu->cycle_phase;
  for (u32 k = 0; k < passes; k++, phase += len) {
    u32 e = 0;
    for (u32 at = (32u - (phase & 31)) & 31;; at += 32) {
      for (; e < n_events && (at >= len || sp->events[e].offset <= at); e++) {
        const ApuSpinEvent *ev = &sp->events[e];
        if (ev->kind == APU_SPIN_EV_STORE) apu->aram[ev->addr] = ev->value;
        else if (!hooks) continue;
        else if (ev->kind == APU_SPIN_EV_PORT_READ) apu_stats_spc_read((u8)ev->addr, apu->in_ports[ev->addr & 3]);
        else apu_stats_spc_write((u8)ev->addr, ev->value);
      }
      if (at >= len) break;
      dsp_step_sample(apu->dsp);
    }
  }
  apu->cycle_phase += span;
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
          if (apu->spin.kind == APU_SPIN_STRAIGHT) spin_skip(apu, passes, span);
          else spin_replay(apu, passes, span);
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
  const u64 target = apu_cycle_of_time(apu, t);
  for (;;) {
    u64 k;
    if (apu->cycles < target) {
      k = target - apu->cycles;
    } else if (apu->queue_read != apu->queue_write &&
               apu->port_queue[apu->queue_read & (APU_QUEUE_SIZE - 1)].due_cycle <= target) {
      k = 1; /* a write due by then is still queued */
    } else {
      return true;
    }
    if (budget <= 0) return false;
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
  spin_clear(apu);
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
  if (!s->write) spin_clear(apu);
}
