// Host audio production: the resampler with its fades, the block render and the sample
// voices. Everything here runs inside the emulation lock and allocates nothing.
#include "apu/audio_out.h"

#include <cstring>

#include "apu/apu.h"
#include "apu/audio_stats.h"
#include "apu/dsp.h"
#include "apu/msu1.h"
#include "core/snes.h"
#include "host/emu_lock.h"

// Fills host audio blocks: audio_render_block takes the emulation lock once, has
// audio_resample_dsp overwrite the block from the S-DSP ring, then mixes the other sources on top.
// Resampler state carries over between blocks, so read position, fades and smoothed fill continue
// across calls. It is either priming, when it writes a fade-out or silence and lets the ring fill,
// or playing; a ring that runs short sends it back to priming.
AudioResampler g_audio_resampler = {1, -1.0, 0.0, 0, 0, 0, 0, 0}; /* owner: this file */
f64 g_audio_output_rate = 32040.0;                                 /* owner: this file */
SampleSlot g_sample_slots[AUDIO_SAMPLE_SLOTS];                     /* owner: this file */
SampleVoice g_sample_voices[AUDIO_SAMPLE_VOICES];                  /* owner: this file */

int audio_block_frames_for_rate(int rate) {
  return (int)(((i64)rate * AUDIO_DSP_FRAMES_PER_VIDEO_FRAME + AUDIO_DSP_RATE / 2) / AUDIO_DSP_RATE);
}

void audio_resampler_reset(void) {
  AudioResampler *r = &g_audio_resampler;
  r->priming = 1;
  r->smoothed_fill = -1.0;
  r->frac = 0.0;
  r->fade_in = 1;
  r->fade_in_count = 0;
  // The last frame is kept, so the next block fades from it instead of clicking to silence;
  // priming cannot end until this count is 0, even with a full ring.
  r->fade_out_left = AUDIO_FADE_FRAMES;
}

void audio_fade_out(i16 *out, int frames) {
  AudioResampler *r = &g_audio_resampler;
  for (int i = 0; i < frames; i++) {
    int g = 0;
    // The gain drops before use, so a full fade runs 63/64, 62/64 down to 0: from 6400 it gives
    // 6300, 6200 and so on. last_l holds its start value until the end, which keeps a fade split
    // over two blocks linear.
    if (r->fade_out_left >= 1) g = --r->fade_out_left;
    out[2 * i] = (i16)(r->last_l * g / AUDIO_FADE_FRAMES);
    out[2 * i + 1] = (i16)(r->last_r * g / AUDIO_FADE_FRAMES);
  }
  if (r->fade_out_left == 0) r->last_l = r->last_r = 0;
}

void audio_resample_dsp(Dsp *dsp, i16 *out, int n) {
  AudioResampler *r = &g_audio_resampler;
  if (n <= 0) return;
  const u32 avail = dsp ? dsp_frames_available(dsp) : 0;
  if (r->priming) {
    if (avail < AUDIO_TARGET_FILL || r->fade_out_left != 0) {
      audio_fade_out(out, n);
      audio_stats_on_priming(avail);
      return;
    }
    r->priming = 0;
    r->fade_in = 1;
    r->fade_in_count = 0;
    r->smoothed_fill = (f64)avail;
  }
  const f64 prev = r->smoothed_fill;
  const f64 fill = prev < 0 ? (f64)avail : prev + ((f64)avail - prev) * 0.05;
  const f64 target = (f64)AUDIO_TARGET_FILL;
  r->smoothed_fill = fill;
  // A fuller ring is read faster to drain it: a smoothed fill of 2243 gives about 1.0025, and the
  // limits take hold about 214 frames either side of the target.
  f64 ratio = 1.0 + (fill - target) / target * 0.05;
  if (ratio < 0.995) ratio = 0.995;
  if (ratio > 1.005) ratio = 1.005;
  const f64 step = ratio * (f64)AUDIO_DSP_RATE / g_audio_output_rate;

  // Frames the ring covers: the last one interpolates towards the frame after it.
  int m = n;
  // Position k also reads k + 1, hence the 2. With avail 100, frac 0 and step 0.6675, fit is 147
  // and the last position, 97.455, reads frames 97 and 98. A null dsp counts as avail 0, so m
  // becomes 0 and dsp is not touched below.
  if ((f64)avail < (f64)(i64)((n - 1) * step + r->frac) + 2) {
    const f64 left = (f64)avail - 2 - r->frac;
    if (avail < 2 || left <= 0) {
      m = 0;
    } else {
      i64 fit = (i64)(left / step) + 1;
      m = fit < n ? (int)fit : n;
    }
  }
  for (int i = 0; i < m; i++) {
    const f64 x = i * step + r->frac;
    const u32 k = (u32)x;
    const f64 t = x - k;
    i16 al, ar, bl, br;
    dsp_peek_frame(dsp, k, &al, &ar);
    dsp_peek_frame(dsp, k + 1, &bl, &br);
    i16 l = (i16)(i32)((bl - al) * t + al);
    i16 rr = (i16)(i32)((br - ar) * t + ar);
    if (r->fade_in) {
      const int g = r->fade_in_count < AUDIO_FADE_FRAMES ? r->fade_in_count : AUDIO_FADE_FRAMES;
      l = (i16)(l * g / AUDIO_FADE_FRAMES);
      rr = (i16)(rr * g / AUDIO_FADE_FRAMES);
      if (++r->fade_in_count >= AUDIO_FADE_FRAMES) r->fade_in = 0;
    }
    out[2 * i] = l;
    out[2 * i + 1] = rr;
  }
  if (m > 0) {
    r->last_l = out[2 * (m - 1)];
    r->last_r = out[2 * (m - 1) + 1];
    const f64 consumed = m * step + r->frac;
    // Only whole frames leave the ring: 534.25 consumes 534 and carries 0.25, so the next block
    // starts where this one stopped.
    const u32 whole = (u32)consumed;
    dsp_consume_frames(dsp, whole);
    r->frac = consumed - whole;
  }
  if (m < n) {
    // The rest of the block fades out from the last frame made; steps of the 64 that do not fit
    // are played by the priming branch on later calls.
    r->frac = 0;
    r->fade_in = 1;
    r->fade_in_count = 0;
    r->priming = 1;
    r->fade_out_left = AUDIO_FADE_FRAMES;
    audio_stats_on_underflow(avail, (u32)(n - m));
    audio_fade_out(out + 2 * m, n - m);
  }
}

static i16 clamp16(i32 v) { return (i16)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Sample of one voice at its position for output channel ch.
static i32 voice_sample(const SampleSlot *s, u64 pos, int ch, int out_channels) {
  const u32 i = (u32)(pos >> 32);
  const f64 t = (f64)(u32)pos / 4294967296.0;
  // The final frame has no successor to blend with, so it is held; reading i + 1 would pass the
  // end of the data.
  const bool last = i + 1 >= s->frames;
  auto at = [&](u32 f, int c) -> f64 { return s->data[f * s->channels + (u32)c]; };
  auto lerp = [&](int c) -> f64 { return last ? at(i, c) : at(i, c) + (at(i + 1, c) - at(i, c)) * t; };
  if (s->channels == 2) {
    if (out_channels == 1) return (i32)((lerp(0) + lerp(1)) / 2);
    return (i32)lerp(ch);
  }
  return (i32)lerp(0);
}

void audio_mix_sample_voices(i16 *out, int frames, int rate, int channels) {
  if (!out || frames <= 0 || rate < 8000 || rate > 192000 || (channels != 1 && channels != 2)) return;
  for (int f = 0; f < frames; f++) {
    for (int v = 0; v < AUDIO_SAMPLE_VOICES; v++) {
      SampleVoice *sv = &g_sample_voices[v];
      if (sv->slot == 0) continue;
      const SampleSlot *s = sv->slot >= 1 && sv->slot <= AUDIO_SAMPLE_SLOTS ? &g_sample_slots[sv->slot - 1] : nullptr;
      if (!s || !s->data || s->channels < 1 || s->channels > 2 || (sv->pos >> 32) >= s->frames) {
        *sv = SampleVoice{};
        continue;
      }
      for (int c = 0; c < channels; c++) {
        i16 *o = &out[f * channels + c];
        *o = clamp16(*o + (i32)((i64)sv->volume * voice_sample(s, sv->pos, c, channels) / 100));
      }
      // Source frames per output frame in 32.32: a 24,000 Hz sample at 48,000 Hz gives 0.5, and
      // speed 2048 doubles it to 1.0.
      const u64 step = (u64)(((unsigned __int128)s->rate << 32) / (u32)rate);
      const u64 speed = sv->rate < 1 ? 1024 : (u64)sv->rate;
      const unsigned __int128 inc = ((unsigned __int128)speed * step) >> 10;
      if (inc > (unsigned __int128)(~0ull - sv->pos)) {
        *sv = SampleVoice{};
        continue;
      }
      sv->pos += (u64)inc;
      const u32 at = (u32)(sv->pos >> 32);
      if (sv->loop && sv->loop_end > sv->loop_start && at >= sv->loop_end) {
        // Subtracting the loop length keeps the overshoot: with a loop of 100 to 200, 203.5
        // becomes 103.5. A step longer than the loop can still miss it, and play then resumes at
        // loop_start.
        sv->pos -= (u64)(sv->loop_end - sv->loop_start) << 32;
        const u32 back = (u32)(sv->pos >> 32);
        if (back < sv->loop_start || back >= sv->loop_end) sv->pos = (u64)sv->loop_start << 32;
      } else if (!sv->loop && at >= s->frames) {
        *sv = SampleVoice{};
      }
    }
  }
}

void audio_reset_sample_voices(void) {
  host_emu_lock_enter();
  memset(g_sample_voices, 0, sizeof g_sample_voices);
  host_emu_lock_leave();
}

void audio_render_block(i16 *out, int frames, int channels) {
  if (!out || frames <= 0) return;
  host_emu_lock_enter();
  Dsp *dsp = g_machine && g_machine->apu ? g_machine->apu->dsp : nullptr;
  audio_resample_dsp(dsp, out, frames);
  msu1_mix_audio(out, frames);
  audio_mix_sample_voices(out, frames, (int)(g_audio_output_rate + 0.5), channels);
  host_emu_lock_leave();
}
