// Host audio production (interim): the resampler state and its reset, and the sample
// voices (nothing in this build starts one).
#include "apu/audio_out.h"

#include "host/emu_lock.h"

AudioResampler g_audio_resampler = {1, -1.0, 0.0, 0, 0, 0, 0, 0}; /* owner: this file */
f64 g_audio_output_rate = 32040.0;                                 /* owner: this file */

void audio_resampler_reset(void) {
  AudioResampler *r = &g_audio_resampler;
  r->priming = 1;
  r->smoothed_fill = -1.0;
  r->frac = 0.0;
  r->fade_in = 1;
  r->fade_in_count = 0;
  r->fade_out_left = 64;
}

void audio_reset_sample_voices(void) {
  host_emu_lock_enter();
  host_emu_lock_leave();
}
