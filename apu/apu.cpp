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
      for (int i = 0; i < 3; i++) {
        u8 on = (v >> i) & 1;
        ApuTimer *t = &apu->timer[i];
        if (!t->enabled && on) t->stage = t->output = 0;
        t->enabled = on;
      }
      if (v & 0x10) apu->in_ports[0] = apu->in_ports[1] = 0;
      if (v & 0x20) apu->in_ports[2] = apu->in_ports[3] = 0;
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
    case 0xFA: case 0xFB: case 0xFC: apu->timer[addr - 0xFA].target = v; return;
    default: return; /* $F0, $FD-$FF: the RAM store only */
  }
}

void apu_spc_write(Apu *apu, u16 addr, u8 value) {
  apu->aram[addr] = value;
  if ((addr & 0xFFF0) == 0x00F0) apu_io_write(apu, addr, value);
}

// [SECTION] clocking
static inline void timer_tick(ApuTimer *t) {
  if (!t->enabled) return;
  t->stage++;
  if (t->stage == t->target) { /* u8 wrap: a target of 0 matches after 256 steps */
    t->stage = 0;
    t->output = (t->output + 1) & 15;
  }
}

static inline void timer_clock1(ApuTimer *t, u8 period) {
  if (t->prescale == 0) {
    t->prescale = period;
    timer_tick(t);
  }
  t->prescale--;
}

// k cycles at once: the prescaler reaches 0 ceil((k - p) / P) times when p < k.
static inline void timer_advance(ApuTimer *t, u8 period, u32 k) {
  u32 p = t->prescale;
  if (p >= k) {
    t->prescale = (u8)(p - k);
    return;
  }
  u32 reloads = (k - p + period - 1) / period;
  for (u32 i = 0; i < reloads; i++) timer_tick(t);
  t->prescale = (u8)(period - 1 - ((k - p - 1) % period));
}

static inline void apply_due_writes(Apu *apu) {
  while (apu->queue_read != apu->queue_write) {
    const ApuPortWrite *w = &apu->port_queue[apu->queue_read & (APU_QUEUE_SIZE - 1)];
    if (w->due_cycle > apu->cycles) break;
    apu->in_ports[w->port & 3] = w->value;
    apu_stats_port_applied(w->port & 3, w->value);
    apu->queue_read++;
  }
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
  for (int i = 0; i < 3; i++) timer_clock1(&apu->timer[i], kTimerPeriod[i]);
  apu->cycles++;
  apu->cycle_phase++;
}

void apu_run_cycles(Apu *apu, int n) {
  while (n > 0) {
    apply_due_writes(apu);
    if (apu->opcode_cycles_left == 0) apu->opcode_cycles_left = (u8)spc_runOpcode(apu->spc);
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
    ApuTimer *t = apu->timer;
    if (t[0].prescale >= k && t[1].prescale >= k && t[2].prescale >= k) {
      t[0].prescale = (u8)(t[0].prescale - k); /* no prescaler reaches 0: nothing ticks */
      t[1].prescale = (u8)(t[1].prescale - k);
      t[2].prescale = (u8)(t[2].prescale - k);
    } else {
      timer_advance(&t[0], 128, k);
      timer_advance(&t[1], 128, k);
      timer_advance(&t[2], 16, k);
    }
    apu->opcode_cycles_left = (u8)(apu->opcode_cycles_left - k);
    n -= (int)k;
    apu->cycle_phase += k;
    apu->cycles += k;
  }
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
}
