// The audio unit's reports to the audio telemetry, in one place so the hot paths call
// small inline functions. This build's telemetry keeps only the beam-position source, so
// the reports are empty until its counters and event ring exist; the millisecond clock of
// the stall credit is the platform's monotonic clock.
#pragma once
#include "platform/platform.h"
#include "platform/types.h"

static inline u64 apu_stats_ticks_ms(void) { return platform_monotonic_ns() / 1000000ull; }

static inline void apu_stats_spc_read(u8 port, u8 value) { (void)port; (void)value; }
static inline void apu_stats_spc_write(u8 port, u8 value) { (void)port; (void)value; }
static inline void apu_stats_port_applied(u8 port, u8 value) { (void)port; (void)value; }
static inline void apu_stats_dsp_write(u8 reg, u8 value) { (void)reg; (void)value; }
static inline void apu_stats_sample(i16 l, i16 r, bool dropped, u32 fill) {
  (void)l; (void)r; (void)dropped; (void)fill;
}
static inline void apu_stats_consume(u32 old_read, u32 n, u32 left) {
  (void)old_read; (void)n; (void)left;
}
static inline void apu_stats_phase(int phase) { (void)phase; }
static inline void apu_stats_sync_cycles(bool frame_boundary, u64 cycles) {
  (void)frame_boundary; (void)cycles;
}
static inline void apu_stats_cpu_write(u8 port, u8 value) { (void)port; (void)value; }
static inline void apu_stats_cpu_read(u8 port, u8 value) { (void)port; (void)value; }
static inline void apu_stats_touch(bool moved, f64 credit) { (void)moved; (void)credit; }
