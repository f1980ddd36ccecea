// The audio unit's reports to the audio telemetry, in one place so the hot paths call
// small inline functions. The telemetry registers a table of listeners with
// apu_stats_set_ops; until it does (and for any field it leaves null) a report costs one
// branch and goes nowhere. The millisecond clock of the stall credit is the platform's
// monotonic clock.
#pragma once
#include "platform/platform.h"
#include "platform/types.h"

struct ApuStatsOps {
  void (*spc_read)(u8 port, u8 value);       /* the SPC700 read a CPU port */
  void (*spc_write)(u8 port, u8 value);      /* the SPC700 wrote a CPU port */
  void (*port_applied)(u8 port, u8 value);   /* a queued S-CPU port write reached the APU */
  void (*dsp_write)(u8 reg, u8 value);
  void (*sample)(i16 l, i16 r, bool dropped, u32 fill);
  void (*consume)(u32 old_read, u32 n, u32 left);
  void (*phase)(int phase);                  /* 1 while the APU catches up, else 0 */
  void (*sync_cycles)(bool frame_boundary, u64 cycles);
  void (*cpu_write)(u8 port, u8 value);      /* the S-CPU wrote a port */
  void (*cpu_read)(u8 port, u8 value);       /* the S-CPU read a port */
  void (*touch)(bool moved, f64 credit);
};

// The registered table, or null (owner: apu/audio_stats.cpp). The table must outlive its
// registration; null unregisters.
extern const ApuStatsOps *g_apu_stats_ops;
void apu_stats_set_ops(const ApuStatsOps *ops);

static inline u64 apu_stats_ticks_ms(void) { return platform_monotonic_ns() / 1000000ull; }

#define APU_STATS_REPORT(field, ...)                                           \
  do {                                                                         \
    const ApuStatsOps *ops_ = g_apu_stats_ops;                                 \
    if (__builtin_expect(ops_ != nullptr, 0) && ops_->field) ops_->field(__VA_ARGS__); \
  } while (0)

static inline void apu_stats_spc_read(u8 port, u8 value) { APU_STATS_REPORT(spc_read, port, value); }
static inline void apu_stats_spc_write(u8 port, u8 value) { APU_STATS_REPORT(spc_write, port, value); }
static inline void apu_stats_port_applied(u8 port, u8 value) { APU_STATS_REPORT(port_applied, port, value); }
static inline void apu_stats_dsp_write(u8 reg, u8 value) { APU_STATS_REPORT(dsp_write, reg, value); }
static inline void apu_stats_sample(i16 l, i16 r, bool dropped, u32 fill) {
  APU_STATS_REPORT(sample, l, r, dropped, fill);
}
static inline void apu_stats_consume(u32 old_read, u32 n, u32 left) {
  APU_STATS_REPORT(consume, old_read, n, left);
}
static inline void apu_stats_phase(int phase) { APU_STATS_REPORT(phase, phase); }
static inline void apu_stats_sync_cycles(bool frame_boundary, u64 cycles) {
  APU_STATS_REPORT(sync_cycles, frame_boundary, cycles);
}
static inline void apu_stats_cpu_write(u8 port, u8 value) { APU_STATS_REPORT(cpu_write, port, value); }
static inline void apu_stats_cpu_read(u8 port, u8 value) { APU_STATS_REPORT(cpu_read, port, value); }
static inline void apu_stats_touch(bool moved, f64 credit) { APU_STATS_REPORT(touch, moved, credit); }

#undef APU_STATS_REPORT
