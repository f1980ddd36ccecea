// APU guest clock and catch-up: decides how far the APU runs and when. With the guest clock
// on, APU accesses and the frame end run the APU to a target derived from the master clock
// and CPU port writes are queued with their due cycle; with it off the APU runs from owed
// cycles and port writes land at once.
//
// [SECTION] state   [SECTION] guest time and sync   [SECTION] ports
// [SECTION] owed cycles and touch accounting   [SECTION] frames
#include "core/apu_clock.h"

#include <cstdio>
#include <cstdlib>

#include "apu/apu.h"
#include "apu/apu_stats_hooks.h"
#include "apu/audio_out.h"
#include "apu/dsp.h"
#include "core/beam.h"
#include "core/snes.h"
#include "host/emu_lock.h"
#include "platform/platform.h"
#include "snapshot/services.h" /* runahead_is_active: no stall credit during run-ahead */

// [SECTION] state
GuestClock g_guest_clock;  /* owner: this file */
u64 g_io_touch_cycles;     /* owner: this file; bumped by the guest bus */
u64 g_apu_touch_cycles;    /* owner: this file; bumped by the guest bus */
ApuTouchState g_apu_touch = {0, 0, -1.0, 0, 0, 0, 0, 0};
ApuPortWriteFilter g_apu_port_write_filters[APU_PORT_FILTER_MAX];
int g_apu_port_write_filter_count;
ApuPortReadFilter g_apu_port_read_filters[APU_PORT_FILTER_MAX];
int g_apu_port_read_filter_count;

static inline Apu *clock_apu(void) { return g_machine ? g_machine->apu : nullptr; }

// Whole cycles taken from apu_accum but not yet run, and the APU they are owed to.
ApuOwed g_apu_owed; /* owner: this file */

// Runs the owed cycles on apu while the caller reports the catch-up phase.
static inline void pay_owed_in_phase(Apu *apu) {
  if (!g_apu_owed.cycles) return;
  const u32 n = g_apu_owed.cycles;
  g_apu_owed.cycles = 0;
  if (apu && apu == g_apu_owed.apu) apu_run_cycles(apu, (int)n);
}

void snes_apu_pay_owed(void) {
  if (!g_apu_owed.cycles) return;
  host_emu_lock_enter();
  apu_stats_phase(1);
  pay_owed_in_phase(clock_apu());
  apu_stats_phase(0);
  host_emu_lock_leave();
}

void snes_apu_drop_owed(void) { g_apu_owed.cycles = 0; }

// [SECTION] guest time and sync
static inline u64 guest_time(const GuestClock *g, u64 m, u32 frame) {
  if (g->continuous) {
    u64 d = m > g->frame_start ? m - g->frame_start : 0;
    return g->base + d * APU_CYCLES_PER_FRAME / SNES_CYCLES_PER_FRAME;
  }
  u64 e = m - g->frame_start_capped; /* behind the start counts as a whole frame */
  if (e > SNES_CYCLES_PER_FRAME - 1) e = SNES_CYCLES_PER_FRAME - 1;
  return (u64)frame * APU_CYCLES_PER_FRAME + e * APU_CYCLES_PER_FRAME / SNES_CYCLES_PER_FRAME;
}

u64 snes_guest_apu_clock(void) { return guest_time(&g_guest_clock, g_cpu.master_cycles, g_frame_counter); }

const char *snes_guest_clock_state_check(const GuestClock *g, u64 master, u32 frame,
                                         const ApuPortQueueSnapshot *q) {
  if (g->active > 1 || g->continuous > 1) return "guest clock flag not 0 or 1";
  if (q->base_valid > 1) return "APU queue anchor flag not 0 or 1";
  if (g->base > g->target) return "guest clock base past its target";
  if (g->target - g->base > APU_SYNC_LIMIT) return "guest clock target more than one sync past its base";
  // The guest times the next accesses ask for: the next frame starts from the target; a
  // running frame also asks for the time now.
  u64 lo = g->target, hi = g->target;
  if (g->active) {
    const u64 span = (u64)APU_SYNC_LIMIT * SNES_CYCLES_PER_FRAME / APU_CYCLES_PER_FRAME;
    if (g->continuous && master > g->frame_start && master - g->frame_start > span)
      return "guest clock frame start too far behind the master clock";
    u64 now = guest_time(g, master, frame);
    if (now < lo) lo = now;
    if (now > hi) hi = now;
  }
  u32 pending = q->queue_write - q->queue_read;
  if (pending > APU_QUEUE_SIZE) return "APU port queue overfull";
  for (u32 i = 0; i < APU_QUEUE_SIZE; i++)
    if (q->port_queue[i].port > 3) return "APU port queue entry names a port above 3";
  // How far ahead of the APU a cycle may lie: what one sync runs.
  const u64 c = q->cycles;
  const u64 limit = c > ~0ull - APU_SYNC_LIMIT ? ~0ull : c + APU_SYNC_LIMIT;
  for (u32 i = 0; i < pending; i++)
    if (q->port_queue[(q->queue_read + i) & (APU_QUEUE_SIZE - 1)].due_cycle > limit)
      return "APU port write due more than one sync ahead of the APU";
  if (q->last_due > limit) return "last queued due cycle more than one sync ahead of the APU";
  if (q->base_valid) {
    if (q->time_base > lo) return "APU time anchor later than the guest clock";
    if (q->cycles_at_base > limit || hi - q->time_base > limit - q->cycles_at_base)
      return "guest clock more than one sync ahead of the APU";
  }
  return nullptr;
}

// The slices after the first of a sync to target on apu.
static __attribute__((noinline)) bool sync_rest(Apu *apu, u64 target) {
  bool ok = false;
  i64 budget = APU_SYNC_BUDGET;
  while (!ok && budget > 0) {
    // Let the audio thread in between slices of a long catch-up: the yield releases
    // every level this thread holds and queues behind a waiting thread, so the callback
    // gets its turn (and an armed back-pressure wait runs) before the next slice.
    host_emu_lock_yield();
    int slice = budget < APU_CYCLES_PER_FRAME ? (int)budget : APU_CYCLES_PER_FRAME;
    ok = apu_sync_to_cpu_time(apu, target, slice);
    budget -= slice;
  }
  return ok;
}

static inline bool sync_apu_to(Apu *apu, u64 target) {
  return apu_sync_to_cpu_time(apu, target, APU_CYCLES_PER_FRAME) || sync_rest(apu, target);
}

bool snes_apu_sync_to(u64 target) {
  Apu *apu = clock_apu();
  return !apu || sync_apu_to(apu, target);
}

void snes_apu_sync_for_port(void) {
  Apu *apu = clock_apu();
  if (!apu) return;
  if (!g_guest_clock.active) {
    snes_apu_touch_account();
    snes_run_apu(g_machine);
    return;
  }
  const u64 t = guest_time(&g_guest_clock, g_cpu.master_cycles, g_frame_counter);
  // Most port accesses find the APU caught up already (the previous access synced it to
  // nearly the same time): then nothing runs, and the catch-up phase, which only the
  // frames made inside it can see, and the zero cycles are not reported.
  if (!g_apu_owed.cycles && apu_synced_to(apu, t)) return;
  // Likewise a sync of a few cycles that makes no frame is not marked as a catch-up.
  const bool frames = g_apu_owed.cycles || apu_sync_may_make_frame(apu, t);
  if (frames) apu_stats_phase(1);
  pay_owed_in_phase(apu); /* ran before the sync */
  u64 before = apu->cycles;
  bool ok = sync_apu_to(apu, t);
  apu_stats_sync_cycles(false, apu->cycles - before);
  if (frames) apu_stats_phase(0);
  if (!ok) fprintf(stderr, "[apu] CPU-port guest-clock sync timed out\n");
}

// [SECTION] ports
void snes_apu_port_write(u16 address, u8 value) {
  snes_apu_pay_owed(); /* the port's filters and the write come after them */
  u8 p = address & 3;
  bool swallowed = false;
  for (int i = 0; i < g_apu_port_write_filter_count; i++)
    if (g_apu_port_write_filters[i](address, value)) swallowed = true; /* all filters run */
  if (swallowed) return;
  Apu *apu = clock_apu();
  if (!apu) return;
  host_emu_lock_enter();
  if (!g_guest_clock.active) {
    snes_apu_touch_account();
    snes_run_apu(g_machine);
  }
  apu_stats_cpu_write(p, value);
  if (g_guest_clock.active) {
    u64 t = snes_guest_apu_clock();
    while (!apu_queue_port_write(apu, p, value, t)) apu_step_cycle(apu);
  } else {
    apu_write_port_now(apu, p, value);
  }
  host_emu_lock_leave();
}

u8 snes_apu_port_read_filter(u16 address, u8 value) {
  for (int i = 0; i < g_apu_port_read_filter_count; i++)
    if (g_apu_port_read_filters[i](address, &value)) break;
  return value;
}

// [SECTION] owed cycles and touch accounting
void snes_run_apu(SnesMachine *m) {
  if (!m || !m->apu) return;
  if (m->apu_accum > 10000.0) m->apu_accum = 10000.0; /* the excess is dropped */
  int n = m->apu_accum > 0 ? (int)m->apu_accum : 0;
  apu_stats_phase(1);
  pay_owed_in_phase(m->apu);
  apu_run_cycles(m->apu, n);
  apu_stats_phase(0);
  m->apu_accum -= n;
  if (m->apu_accum < 0) m->apu_accum = 0;
}

bool snes_apu_take_owed(SnesMachine *m) {
  if (!m || !m->apu) return false;
  return snes_apu_take_owed_from(&m->apu_accum, m->apu);
}

static f64 touch_scale(void) {
  if (g_apu_touch.scale < 0) {
    const char *e = platform_getenv("MORVEK_APU_TOUCH_CYCLES");
    f64 v = e && *e ? strtod(e, nullptr) : 0.0;
    g_apu_touch.scale = v > 0 ? v / 256.0 : 1.0;
  }
  return g_apu_touch.scale;
}

void snes_apu_touch_account(void) {
  if (g_ibr_active) return; /* the bridge accounts through its own flush */
  SnesMachine *m = g_machine;
  u64 delta = g_apu_touch_cycles - g_apu_touch.accounted;
  g_apu_touch.accounted = g_apu_touch_cycles;
  f64 scale = touch_scale();
  if (m) m->apu_accum += (f64)((u64)((f64)delta * scale) * 2 / 7);
  g_apu_touch.stamp = g_cpu.master_cycles;
  // Stall credit: when the audio consumer has not read for 250 ms the APU may run on at
  // 1,024 cycles per millisecond of wall time, so a game waiting on the APU is not stuck.
  bool moved = true;
  f64 credit = 0;
  if (!runahead_is_active()) {
    u64 now = apu_stats_ticks_ms();
    const Dsp *dsp = m && m->apu ? m->apu->dsp : nullptr;
    if (dsp && dsp->ring_read != g_apu_touch.seen_read) {
      g_apu_touch.seen_read = dsp->ring_read;
      g_apu_touch.change_ms = now;
      g_apu_touch.seen_change = 1;
    }
    if (!g_apu_touch.seen_change || now - g_apu_touch.change_ms >= 250) {
      moved = false;
      if (g_apu_touch.has_prev) {
        u64 ms = now - g_apu_touch.prev_ms;
        if (ms > 32) ms = 32;
        credit = (f64)(ms * 1024);
        if (m) m->apu_accum += credit;
      }
    }
    g_apu_touch.prev_ms = now;
    g_apu_touch.has_prev = 1;
  }
  apu_stats_touch(moved, credit);
}

// [SECTION] frames
void snes_enable_continuous_guest_clock(void) { g_guest_clock.continuous = 1; }
bool snes_guest_clock_continuous(void) { return g_guest_clock.continuous != 0; }
bool snes_guest_clock_active(void) { return g_guest_clock.active != 0; }

void snes_guest_clock_frame_start(void) {
  g_guest_clock.frame_start_capped = g_guest_clock.frame_start = g_cpu.master_cycles;
  g_guest_clock.base = g_guest_clock.target;
  g_guest_clock.active = 1;
}

bool snes_guest_clock_frame_end(void) {
  if (g_guest_clock.continuous) {
    u64 m = g_cpu.master_cycles;
    u64 d = m > g_guest_clock.frame_start ? m - g_guest_clock.frame_start : 0;
    u64 adv = d * APU_CYCLES_PER_FRAME / SNES_CYCLES_PER_FRAME;
    if (adv < APU_CYCLES_PER_FRAME) adv = APU_CYCLES_PER_FRAME;
    g_guest_clock.target = g_guest_clock.base + adv;
    g_guest_clock.last_frame_advance = adv;
  } else {
    g_guest_clock.target = (u64)g_frame_counter * APU_CYCLES_PER_FRAME;
  }
  Apu *apu = clock_apu();
  if (!apu) return true;
  host_emu_lock_enter();
  apu_stats_phase(1);
  pay_owed_in_phase(apu); /* ran before the sync */
  u64 before = apu->cycles;
  bool ok = sync_apu_to(apu, g_guest_clock.target);
  apu_stats_sync_cycles(true, apu->cycles - before);
  apu_stats_phase(0);
  if (!ok) fprintf(stderr, "[apu] frame-boundary guest-clock sync timed out\n");
  host_emu_lock_leave();
  return ok;
}

f64 snes_apu_frame_ratio(void) {
  if (!g_guest_clock.continuous || g_guest_clock.last_frame_advance == 0) return 1.0;
  return (f64)g_guest_clock.last_frame_advance / (f64)APU_CYCLES_PER_FRAME;
}
