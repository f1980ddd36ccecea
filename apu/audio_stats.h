// Audio telemetry: a ring of the last 65,536 port events between the S-CPU and the SPC700
// (for the state dump), and counters of S-DSP frames produced, consumed, dropped and
// missing, printed once a second when MORVEK_AUDIO_STATS asks ("1" = standard error, any
// other value = a file appended to). Recording is always on once installed; every call is
// made inside the emulation lock, from the main thread (events, frames) or the audio
// thread (consumption, underflows, priming).
#pragma once
#include "platform/types.h"

enum {
  AUDIO_STATS_EVENT_RING = 65536,
  AUDIO_STATS_SECOND_RING = 512,
  AUDIO_EV_CPU_WR = 4,
  AUDIO_EV_SPC_RD = 5,
  AUDIO_EV_SPC_WR = 6,
  AUDIO_EV_CPU_RD = 7,
  AUDIO_EV_CPU_AP = 8,
};

struct ApuPortEvent {
  u64 sample_clock; /* S-DSP frames produced so far */
  u32 frame;        /* video frame number */
  i16 scanline;     /* beam position from the position callback, 0 without one */
  u16 hclock;
  u8 kind;          /* AUDIO_EV_* */
  u8 port;
  u8 value;
  u8 pad;
};
static_assert(sizeof(ApuPortEvent) == 24, "event layout");

struct AudioStatsSecond {
  u64 ms;
  u64 produced, dropped, consumed;
  u32 occupancy;
};
static_assert(sizeof(AudioStatsSecond) == 40, "second layout");

struct AudioStatsCounters {
  u64 produced, prod_cpu, prod_audio, consumed, consume_calls, dropped, dropped_audible;
  u64 drop_runs, underflows, missing_frames, priming;
  u32 occupancy, hiwater;
  u64 sync_cycles_frame, sync_cycles_other, touch_moved, touch_credit_ms; /* debugging only */
};

typedef void (*AudioStatsPositionFn)(i16 *scanline, i16 *hclock);

// Registers the telemetry as the audio unit's listener (apu_stats_set_ops).
void audio_stats_install(void);
// Back to the start: counters, rings, tracking and the printing decision (a file it opened
// is closed), as in a fresh process.
void audio_stats_reset(void);

void audio_stats_on_cpu_write(u8 port, u8 value);
void audio_stats_on_port_applied(u8 port, u8 value);
void audio_stats_on_spc_read(u8 port, u8 value);
void audio_stats_on_spc_write(u8 port, u8 value);
void audio_stats_on_cpu_read(u8 port, u8 value);
void audio_stats_on_dsp_write(u8 reg, u8 value);
void audio_stats_on_sample(i16 l, i16 r, bool dropped, u32 fill);
void audio_stats_on_consume(u32 old_read, u32 n, u32 left);
void audio_stats_on_underflow(u32 fill, u32 missing);
void audio_stats_on_priming(u32 fill);
void audio_stats_set_phase(int phase); /* 1 in an APU catch-up on the emulation thread */
void audio_stats_add_sync_cycles(bool frame_boundary, u64 cycles);
void audio_stats_on_touch(bool moved, f64 credit);
void audio_stats_set_position_callback(AudioStatsPositionFn fn);
AudioStatsPositionFn audio_stats_position_callback(void);
// Milliseconds of the platform's monotonic clock.
u64 audio_stats_ticks(void);

// Copies the events from max(start, oldest) up to the write index, at most max of them;
// oldest = write - 65,536 once more were recorded, else 0. A start beyond the write index
// copies nothing. Returns the number copied.
u32 audio_stats_copy_port_events(u64 start, u32 max, ApuPortEvent *out, u64 *oldest, u64 *write);
// The kind's name ("cpu_wr" ...), or "?".
const char *audio_stats_event_kind_name(u8 kind);
// The DMA event query of the state dump: this build records none (overflow 0, returns 0).
int dma_event_log_copy(u32 frame, void *buffer, int capacity, int *overflow);

const AudioStatsCounters *audio_stats_counters(void);
// The per-second ring and the number of entries written so far.
const AudioStatsSecond *audio_stats_seconds(u32 *count);
