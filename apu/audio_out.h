// Host audio production: turns the S-DSP output ring into blocks at the host's rate with a
// dynamic-rate resampler (the ratio moves at most 0.5 % to keep about 2,136 frames
// buffered), fades of 64 frames where the ring runs dry and where sound starts again, then
// adds the MSU-1 track and the sample voices. Runs on the audio thread inside the
// emulation lock.
#pragma once
#include "platform/types.h"

struct Dsp;

enum {
  AUDIO_TARGET_FILL = 2136,   /* frames the resampler keeps buffered */
  AUDIO_FADE_FRAMES = 64,
  AUDIO_DSP_RATE = 32040,     /* S-DSP frames a second as the host sees them */
  AUDIO_DSP_FRAMES_PER_VIDEO_FRAME = 534,
  AUDIO_SAMPLE_SLOTS = 64,    /* slot indices 1..64 */
  AUDIO_SAMPLE_VOICES = 8,
};

struct AudioResampler {
  u8 priming;         /* waiting until 2,136 frames are buffered */
  f64 smoothed_fill;  /* -1 = unset */
  f64 frac;           /* fractional read position carried between blocks */
  i16 last_l, last_r; /* last output frame: the start of a fade-out */
  u8 fade_in;
  i32 fade_in_count;
  i32 fade_out_left;
};

// One PCM sample a sample voice plays (nothing in this build fills a slot).
struct SampleSlot {
  const i16 *data; /* frames, interleaved when stereo */
  u32 frames;
  u32 rate;     /* Hz */
  u32 channels; /* 1 or 2 */
};

struct SampleVoice {
  i32 slot;     /* 1..64; 0 = idle */
  u64 pos;      /* frame position, 32.32 fixed point */
  i32 volume;   /* percent */
  i32 rate;     /* speed in 1024ths; below 1 means 1024 */
  i32 loop;     /* bool */
  u32 loop_start, loop_end; /* frames */
};

extern AudioResampler g_audio_resampler;                    /* owner: apu/audio_out.cpp */
extern f64 g_audio_output_rate;                             /* host frames a second, initially 32,040 */
extern SampleSlot g_sample_slots[AUDIO_SAMPLE_SLOTS];       /* slot i is g_sample_slots[i - 1] */
extern SampleVoice g_sample_voices[AUDIO_SAMPLE_VOICES];

// Host frames that match one video frame of S-DSP output at a host rate, rounded:
// (rate x 534 + 16,020) / 32,040 (735 at 44,100 Hz, 800 at 48,000 Hz).
int audio_block_frames_for_rate(int rate);

// One host block of interleaved 16-bit frames from the machine's S-DSP ring, inside the
// emulation lock: resampled output, then the MSU-1 track and the sample voices. channels
// only matters to the sample voices; the block is always written as stereo frames.
void audio_render_block(i16 *out, int frames, int channels);
// Writes exactly frames stereo frames from the ring (dsp may be null: an empty ring).
void audio_resample_dsp(Dsp *dsp, i16 *out, int frames);
// frames stereo frames fading from the last output frame to silence, carried across calls.
void audio_fade_out(i16 *out, int frames);
// Adds the active sample voices; nothing unless rate is 8,000..192,000 and channels 1 or 2.
void audio_mix_sample_voices(i16 *out, int frames, int rate, int channels);

// Reset values of a console reset or a state load (last_l and last_r keep theirs).
// The caller holds the emulation lock.
void audio_resampler_reset(void);
// Clears the eight sample voices, inside the emulation lock.
void audio_reset_sample_voices(void);
