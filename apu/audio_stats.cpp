// Audio telemetry (interim): keeps the beam-position source for port events.
#include "apu/audio_stats.h"

static AudioStatsPositionFn s_position_fn;

void audio_stats_set_position_callback(AudioStatsPositionFn fn) { s_position_fn = fn; }
AudioStatsPositionFn audio_stats_position_callback(void) { return s_position_fn; }

#include "apu/apu_stats_hooks.h"

const ApuStatsOps *g_apu_stats_ops; /* owner: this file; null = no telemetry listens */

void apu_stats_set_ops(const ApuStatsOps *ops) { g_apu_stats_ops = ops; }
