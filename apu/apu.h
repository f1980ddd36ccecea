// The audio unit as one record: 64 KiB audio RAM, the SPC700 core, the S-DSP, the I/O page
// $F0-$FF with its three timers, the four ports in each direction and the queue of S-CPU
// port writes stamped with guest time. Nothing here runs by itself: the console core steps
// it (core/apu_clock.h). Callers hold the emulation lock.
#pragma once
#include "platform/types.h"

struct Spc;         /* apu/spc700.h */
struct Dsp;         /* apu/dsp.h */
struct StateStream; /* snapshot/state_stream.h */

enum {
  APU_ARAM_SIZE = 65536,
  APU_QUEUE_SIZE = 1024,
  APU_BLOCK_SIZE = 65576,         /* saved APU block */
  APU_PORT_QUEUE_SNAPSHOT_SIZE = 16440,
};

struct ApuTimer {
  u8 prescale; /* cycles to the next stage step; reloads with 128 (timers 0/1) or 16 (timer 2) */
  u8 stage;
  u8 target;   /* 0 matches after 256 stage steps */
  u8 output;   /* 4-bit count, cleared when read */
  u8 enabled;
};

struct ApuPortWrite {
  u64 due_cycle; /* APU cycle at which the value reaches the SPC700 */
  u8 port;       /* 0-3 */
  u8 value;
};

// A wait loop of the SPC700 that is skipped over while nothing it reads can change. Two
// kinds are found. A straight loop: a run of loads and compares that read only immediates,
// registers, the CPU ports $F4-$F7 and the timer outputs $FD-$FF, closed by a branch back to
// its first instruction, decoded from its code. A recorded loop: any pass from a jump target
// back through the same jump (calls, returns and stores included), watched through the
// bus once: it qualifies when it read only RAM, the ports, timer outputs that stood at 0,
// $F2 and $F8/$F9, wrote ports, $F2 and $F8/$F9 only with the values they held, and left
// every RAM byte it touched as it found it. Once one pass left every register as the pass
// before with the same inputs, every later pass does the same until a port is written, a
// timer it reads counts or a byte it touched changes: those passes are skipped whole, with
// the S-DSP frames and the timers of their cycles, and a recorded pass's passing RAM values
// (its stack) and telemetry reports replayed at their cycles. Not saved; a reset or a state
// load starts it over.
enum {
  APU_SPIN_NONE = 0,
  APU_SPIN_ARMED = 1,
  APU_SPIN_CONFIRMED = 2,
  APU_SPIN_RECORDING = 3, /* the bus notes the pass from head back to head */
  APU_SPIN_CODE_MAX = 24,
  APU_SPIN_REJECTED = 64,
  APU_SPIN_CELLS = 192,   /* distinct RAM bytes a recorded pass may touch */
  APU_SPIN_IO_CELLS = 8,  /* $F2, $F8, $F9 reads */
  APU_SPIN_EVENTS = 64,   /* RAM stores that change a byte, port reads and writes, in order */
  APU_SPIN_RECORD_INSNS = 256, /* a recording not closed after this many instructions ends */
  APU_SPIN_STALE_INSNS = 512,  /* a confirmed loop not come back to for this long yields */
};
enum { APU_SPIN_STRAIGHT = 0, APU_SPIN_RECORDED = 1 };
enum { APU_SPIN_EV_STORE = 0, APU_SPIN_EV_PORT_READ = 1, APU_SPIN_EV_PORT_WRITE = 2 };
struct ApuSpinCell {
  u16 addr;
  u8 value; /* what the byte held when the pass began */
  u8 pad;
};
struct ApuSpinEvent {
  u16 offset; /* cycles from the pass's start to the instruction that made it */
  u16 addr;   /* the RAM byte, or the port 0-3 */
  u8 kind;    /* APU_SPIN_EV_* */
  u8 value;
};
struct ApuSpinReject {
  u16 head, branch; /* a jump back that did not close a wait loop */
  u16 wait;         /* arrivals left before it is watched again */
  u16 level;        /* failures in a row; the wait doubles with each */
};
struct ApuSpin {
  u8 state;       /* APU_SPIN_* */
  u8 kind;        /* APU_SPIN_STRAIGHT or APU_SPIN_RECORDED */
  u8 insns;       /* instructions in one pass (straight loops) */
  u8 code_len;    /* bytes from head to the end of the branch (straight loops) */
  u16 cycles;     /* cycles of one pass, the branch back taken */
  u16 head;       /* the loop's first instruction */
  u16 branch_pc;  /* the branch back */
  u8 port_reads;  /* port reads in one pass, in order, for the telemetry (straight loops) */
  u8 read_port[4];
  u8 port_mask;   /* ports read */
  u8 timer_mask;  /* timer outputs read */
  u8 ports[4];    /* in_ports when the loop was armed */
  u32 port_gen[4], timer_gen[3]; /* the counts below when the loop was armed */
  u64 regs;       /* the SPC700's registers at the head */
  u32 insns_at_head; /* the core's instruction count when the loop was armed */
  u32 seen_insns;    /* the core's instruction count when the loop was last come back to */
  u8 code[APU_SPIN_CODE_MAX];
  // A recorded loop: the bytes it touched, the I/O bytes it read, what it replays.
  u64 start_cycle;   /* while recording: the cycle the pass began on */
  u8 high;           /* the pass touched $FFC0-$FFFF (with the boot ROM unmapped) */
  u8 n_io;
  u16 n_cells, n_events;
  ApuSpinCell cells[APU_SPIN_CELLS];
  ApuSpinCell io[APU_SPIN_IO_CELLS];
  ApuSpinEvent events[APU_SPIN_EVENTS];
  u64 marks[1024];   /* one bit per address while recording: already a cell */
  ApuSpinReject rejected[APU_SPIN_REJECTED];
};

struct Apu {
  Spc *spc; /* owned */
  Dsp *dsp; /* owned; works on aram */
  u8 aram[APU_ARAM_SIZE];
  u8 ipl_mapped; /* 1 while the boot ROM overlays $FFC0-$FFFF for reads */
  u8 dsp_addr;   /* S-DSP register address latched through $F2 */
  u32 cycle_phase; /* free-running; an S-DSP frame is made when the low five bits are 0 */
  u8 in_ports[4];  /* written by the S-CPU, read by the SPC700 at $F4-$F7 */
  u8 ram_f8_f9[2];
  u8 out_ports[4]; /* written by the SPC700 at $F4-$F7, read by the S-CPU */
  ApuTimer timer[3];
  u8 opcode_cycles_left; /* cycles before the next instruction starts */
  ApuPortWrite port_queue[APU_QUEUE_SIZE];
  u32 queue_read, queue_write; /* free-running; slot = index & 1023; empty when equal */
  u64 cycles;          /* APU cycles since reset */
  u64 time_base;       /* guest time (SPC700 cycles) of the anchor */
  u64 cycles_at_base;  /* cycles at the anchor */
  u64 last_time;       /* guest time of the newest queued write */
  u64 last_due;        /* due cycle of the newest queued write */
  u8 base_valid;       /* 1 once a queued write anchored the mapping */
  u32 port_gen[4];     /* counts every store into in_ports[i] */
  u32 timer_gen[3];    /* counts every step of timer[i].output */
  u32 timer_lag;       /* cycles apu_run_cycles has not clocked the timers for yet; 0 outside it */
  ApuSpin spin;
};

// The queue and time anchor as they travel in the run-ahead snapshot trailer (16,440 bytes).
struct ApuPortQueueSnapshot {
  ApuPortWrite port_queue[APU_QUEUE_SIZE]; /* 16 bytes each: due u64, port, value, 6 zero */
  u32 queue_read, queue_write;
  u64 cycles, time_base, cycles_at_base, last_time, last_due;
  u8 base_valid;
  u8 pad[7];
};
static_assert(sizeof(ApuPortWrite) == 16, "queue entry layout");
static_assert(sizeof(ApuPortQueueSnapshot) == APU_PORT_QUEUE_SNAPSHOT_SIZE, "snapshot layout");

// The 64-byte SPC700 boot program mapped at $FFC0 (its last two bytes: reset vector $FFC0).
extern const u8 kApuIplRom[64];

// Zeroed record with its core and S-DSP; null when allocation fails. apu_reset before use.
Apu *apu_new(void);
// Frees the record, its core and its S-DSP; null is a no-op.
void apu_free(Apu *apu);
// Power-on state: IPL mapped, core reset through the boot vector, S-DSP reset, RAM and I/O
// cleared, first instruction on cycle 7, empty queue, no anchor.
void apu_reset(Apu *apu);
// The saved APU block, then the S-DSP block, then the SPC700 block. Values loaded are
// clamped to what the unit can use.
void apu_saveload(Apu *apu, StateStream *s);

// Runs n SPC700 cycles; the result equals n calls of apu_step_cycle.
void apu_run_cycles(Apu *apu, int n);
void apu_step_cycle(Apu *apu);
// Runs up to the APU cycle that matches guest time t within at most budget cycles; false
// when the budget ran out first.
bool apu_sync_to_cpu_time(Apu *apu, u64 t, int budget);
// The APU cycle guest time t maps to (at or after t's anchor), never before the newest
// queued write's due cycle.
static inline u64 apu_cycle_of_time(const Apu *apu, u64 t) {
  const u64 target = apu->cycles_at_base + (t - apu->time_base);
  return target < apu->last_due ? apu->last_due : target;
}
// True when apu_sync_to_cpu_time(apu, t, ...) would run nothing: no anchor, t before it, or
// the APU at or past t's cycle with no queued write due by then.
static inline bool apu_synced_to(const Apu *apu, u64 t) {
  if (!apu->base_valid || t < apu->time_base) return true;
  const u64 target = apu_cycle_of_time(apu, t);
  if (apu->cycles < target) return false;
  return apu->queue_read == apu->queue_write ||
         apu->port_queue[apu->queue_read & (APU_QUEUE_SIZE - 1)].due_cycle > target;
}
// False when a sync to guest time t cannot make an S-DSP frame: it runs at most to t's cycle
// and one more (for a write due there) and no frame falls within.
static inline bool apu_sync_may_make_frame(const Apu *apu, u64 t) {
  if (!apu->base_valid || t < apu->time_base) return false;
  u64 target = apu_cycle_of_time(apu, t);
  if (target < apu->cycles) target = apu->cycles;
  const u32 to_frame = (32u - (apu->cycle_phase & 31)) & 31; /* cycles before the next frame */
  return to_frame <= target - apu->cycles;
}

// Queues an S-CPU port write at guest time t; false while 1,024 writes are pending.
bool apu_queue_port_write(Apu *apu, u8 port, u8 value, u64 t);
// Stores the value in in_ports[port & 3] at once.
void apu_write_port_now(Apu *apu, u8 port, u8 value);
// Copy the queue and the time anchor out of or into the record; null arguments do nothing.
void apu_save_port_queue(const Apu *apu, ApuPortQueueSnapshot *snap);
void apu_restore_port_queue(Apu *apu, const ApuPortQueueSnapshot *snap);

// The SPC700's bus.
u8 apu_spc_read(Apu *apu, u16 addr);
void apu_spc_write(Apu *apu, u16 addr, u8 value);
