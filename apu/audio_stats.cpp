// Audio telemetry (interim): keeps the beam-position source for port events and the
// production's underflow and priming counts.
#include "apu/audio_stats.h"

static AudioStatsPositionFn s_position_fn;

void audio_stats_set_position_callback(AudioStatsPositionFn fn) { s_position_fn = fn; }
AudioStatsPositionFn audio_stats_position_callback(void) { return s_position_fn; }

#include "apu/apu_stats_hooks.h"

const ApuStatsOps *g_apu_stats_ops; /* owner: this file; null = no telemetry listens */

void apu_stats_set_ops(const ApuStatsOps *ops) { g_apu_stats_ops = ops; }

static AudioStatsCounts s_counts; /* owner: this file; audio thread, inside the emulation lock */

void audio_stats_on_underflow(u32 available, u32 missing) {
  s_counts.underflows++;
  s_counts.underflow_frames += missing;
  s_counts.last_available = available;
}

void audio_stats_on_priming(u32 available) {
  s_counts.priming_blocks++;
  s_counts.last_available = available;
}

AudioStatsCounts audio_stats_counts(void) { return s_counts; }
void audio_stats_reset_counts(void) { s_counts = AudioStatsCounts{}; }
