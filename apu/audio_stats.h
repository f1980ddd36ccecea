// Audio telemetry.
// Interim: only the beam-position source and the production's underflow and priming
// counts are kept in this build; the event rings and the per-second line arrive with the
// audio telemetry.
#pragma once
#include "platform/types.h"

typedef void (*AudioStatsPositionFn)(i16 *scanline, i16 *hclock);

void audio_stats_set_position_callback(AudioStatsPositionFn fn);
AudioStatsPositionFn audio_stats_position_callback(void);

// Counters of the host audio production (the rest of the telemetry is not built): blocks
// that found the ring too empty, and blocks spent priming. Audio thread, inside the lock.
struct AudioStatsCounts {
  u64 underflows;       /* blocks with frames missing */
  u64 underflow_frames; /* frames missing in them */
  u64 priming_blocks;
  u32 last_available; /* frames the ring held at the last report */
};
void audio_stats_on_underflow(u32 available, u32 missing);
void audio_stats_on_priming(u32 available);
AudioStatsCounts audio_stats_counts(void);
void audio_stats_reset_counts(void);
