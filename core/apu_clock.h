// The APU guest clock and catch-up: how far the APU must run and when. From the first frame
// on, APU accesses and the frame end synchronise the APU to a target computed from the
// master clock and port writes are queued with their due cycle; before that (and after a
// reset until the next frame) the APU runs from owed cycles (the machine's apu_accum).
#pragma once
#include "platform/types.h"

struct SnesMachine;

enum {
  APU_CYCLES_PER_FRAME = 17088,
  APU_SYNC_BUDGET = 1031488, /* further cycles one sync may run after its first slice */
  APU_SYNC_LIMIT = 1048576,  /* the most one sync runs: first slice + budget */
  APU_PORT_FILTER_MAX = 8,
};

// Guest-clock state (process-wide; the run-ahead snapshot trailer saves and restores it).
struct GuestClock {
  u8 active;              /* set at every frame start, cleared by the timing resets */
  u8 continuous;          /* continuous variant, never cleared once set */
  u64 frame_start_capped; /* master clock at the frame start (capped variant) */
  u64 frame_start;        /* master clock at the frame start (continuous variant) */
  u64 base;               /* APU cycle at the frame start: the previous frame's target */
  u64 target;             /* APU cycle the frame end synchronised to */
  u64 last_frame_advance; /* APU cycles the last frame end added */
};
extern GuestClock g_guest_clock; /* owner: core/apu_clock.cpp */

// Touch accounting: +256 per guest-bus access to $2000-$5FFF / $2140-$217F.
extern u64 g_io_touch_cycles;
extern u64 g_apu_touch_cycles;
struct ApuTouchState {
  u64 accounted;      /* g_apu_touch_cycles already accounted */
  u64 stamp;          /* master clock of the last accounting or flush (saved in snapshots) */
  f64 scale;          /* MORVEK_APU_TOUCH_CYCLES / 256; -1 until read */
  u32 seen_read;      /* S-DSP ring_read last seen */
  u8 seen_change;     /* a change of ring_read was seen */
  u8 has_prev;        /* prev_ms holds a time */
  u64 change_ms;      /* when ring_read last changed */
  u64 prev_ms;        /* time of the previous accounting */
};
extern ApuTouchState g_apu_touch; /* owner: core/apu_clock.cpp */

// Port filters; the lists start empty. A nonzero write filter swallows the write; a nonzero
// read filter stops the chain.
typedef i32 (*ApuPortWriteFilter)(u16 address, u8 value);
typedef i32 (*ApuPortReadFilter)(u16 address, u8 *value);
extern ApuPortWriteFilter g_apu_port_write_filters[APU_PORT_FILTER_MAX];
extern int g_apu_port_write_filter_count;
extern ApuPortReadFilter g_apu_port_read_filters[APU_PORT_FILTER_MAX];
extern int g_apu_port_read_filter_count;

// Target APU cycle for the current master clock.
u64 snes_guest_apu_clock(void);
struct ApuPortQueueSnapshot;
// Checks a guest clock and APU port queue taken from a state before they are applied, with
// the master clock and frame counter the same state brings. Returns why they must be
// refused, or null. Refused: flags other than 0 or 1; a base past its target or a target
// more than one sync (APU_SYNC_LIMIT) beyond it; a running frame whose start lies so far
// behind the master clock that the guest time would leap; an overfull queue or an entry
// naming a port above 3; a queued write, the last due cycle or the anchored mapping of the
// guest time more than one sync ahead of the APU; an anchor later than the guest time.
// Any of these would make the next port access or frame end run the whole sync budget, or
// a full queue wait for ever.
const char *snes_guest_clock_state_check(const GuestClock *clock, u64 master_cycles, u32 frame_counter,
                                         const ApuPortQueueSnapshot *queue);
// Runs the APU to target: a first slice of 17,088 cycles, then slices of at most 17,088
// from a budget of 1,031,488, leaving and re-entering the emulation lock between them.
// False when the budget ran out.
bool snes_apu_sync_to(u64 target);
// Brings the APU up to the CPU's time before a CPU access to an APU port (lock held).
void snes_apu_sync_for_port(void);
// A CPU write to APU port address & 3 (address $2140-$217F), filters included.
void snes_apu_port_write(u16 address, u8 value);
// Runs the read filters over a value read from an APU port.
u8 snes_apu_port_read_filter(u16 address, u8 value);
// Runs the owed cycles of m->apu_accum (at most 10,000; the excess is dropped).
void snes_run_apu(SnesMachine *m);
// The bridge's progress points take the whole cycles of m->apu_accum exactly as
// snes_run_apu does, but keep them owed instead of running them; they run, in order and
// before anything else, at the next APU run, sync, port access, reset or state transfer, or
// once APU_OWED_BATCH of them are kept. Running them in one go gives the same APU as
// running them where they were taken. True when the batch is full.
enum { APU_OWED_BATCH = 4096 };
bool snes_apu_take_owed(SnesMachine *m);
// The cycles kept owed and the APU they are owed to.
struct Apu;
struct ApuOwed {
  u32 cycles;
  const Apu *apu;
};
extern ApuOwed g_apu_owed; /* owner: core/apu_clock.cpp */
// snes_apu_take_owed on a machine's accumulator and APU (apu not null), inline for the
// bridge's progress points.
static inline bool snes_apu_take_owed_from(f64 *accum, const Apu *apu) {
  if (*accum > 10000.0) *accum = 10000.0; /* the excess is dropped */
  const int n = *accum > 0 ? (int)*accum : 0;
  *accum -= n;
  if (*accum < 0) *accum = 0;
  if (g_apu_owed.cycles && g_apu_owed.apu != apu) g_apu_owed.cycles = 0; /* owed to a machine that is gone */
  g_apu_owed.apu = apu;
  g_apu_owed.cycles += (u32)n;
  return g_apu_owed.cycles >= APU_OWED_BATCH;
}
// Runs the cycles kept owed, inside the emulation lock; nothing when none are.
void snes_apu_pay_owed(void);
// Forgets them: the machine they are owed to goes away.
void snes_apu_drop_owed(void);
void snes_apu_touch_account(void);
void snes_enable_continuous_guest_clock(void);
bool snes_guest_clock_continuous(void);
bool snes_guest_clock_active(void);

// Frame start: both frame-start marks = master clock, base = last target, clock on.
void snes_guest_clock_frame_start(void);
// Frame end: computes the frame boundary target and, under the lock and with the telemetry
// producer phase at 1, syncs the APU to it; prints the timeout line and returns false when
// the budget ran out. Call after g_frame_counter was incremented.
bool snes_guest_clock_frame_end(void);
// APU cycles the last frame advanced / 17,088; 1.0 when the clock is off or nothing moved.
f64 snes_apu_frame_ratio(void);
