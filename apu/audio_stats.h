// Audio telemetry.
// Interim: only the beam-position source is kept in this build; the counters and rings
// arrive with the audio telemetry.
#pragma once
#include "platform/types.h"

typedef void (*AudioStatsPositionFn)(i16 *scanline, i16 *hclock);

void audio_stats_set_position_callback(AudioStatsPositionFn fn);
AudioStatsPositionFn audio_stats_position_callback(void);
