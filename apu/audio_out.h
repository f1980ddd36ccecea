// Host audio production: the resampler state that a console reset and a state load put
// back to their reset values, and the sample voices.
// Interim: only the state and the resets exist in this build; rendering host blocks
// arrives with the audio output.
#pragma once
#include "platform/types.h"

struct AudioResampler {
  u8 priming;         /* waiting until 2,136 frames are buffered */
  f64 smoothed_fill;  /* -1 = unset */
  f64 frac;           /* fractional read position carried between blocks */
  i16 last_l, last_r; /* last output frame: the start of a fade-out */
  u8 fade_in;
  i32 fade_in_count;
  i32 fade_out_left;
};

extern AudioResampler g_audio_resampler; /* owner: apu/audio_out.cpp */
extern f64 g_audio_output_rate;          /* host frames a second, initially 32,040 */

// Reset values of a console reset or a state load (last_l and last_r keep theirs).
// The caller holds the emulation lock.
void audio_resampler_reset(void);
// Clears the eight sample voices, inside the emulation lock.
void audio_reset_sample_voices(void);
