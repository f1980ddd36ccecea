// Host audio production: the resampler's step and ratio, how much of the ring a block
// consumes, priming and the fades around an underflow, the block size per host rate, and
// the sample-voice mixer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "apu/audio_out.h"
#include "apu/audio_stats.h"
#include "apu/dsp.h"

namespace {

// Exercises the host side of audio: the resampler that drains the Dsp output ring into a host
// block, and the mixer that adds sample voices on top of one. Resampler tests set the rate, fill
// the ring with push() and compare what render() wrote and consumed. Resampler state, host rate,
// counters, slots and voices are all globals, so the fixture resets its share before each test,
// while the mixer tests clear the slots and voices they used.
struct Resampler : testing::Test {
  Dsp *dsp = nullptr;
  std::vector<i16> out;
  void SetUp() override {
    dsp = (Dsp *)calloc(1, sizeof *dsp);
    reset();
  }
  void reset(void) {
    memset(dsp, 0, sizeof *dsp);
    g_audio_resampler = AudioResampler{1, -1.0, 0.0, 0, 0, 0, 0, 0}; /* as at program start */
    g_audio_output_rate = 32040.0;
    audio_stats_reset();
  }
  void TearDown() override {
    free(dsp);
    g_audio_output_rate = 32040.0;
  }
  // Appends n frames of a constant value (or a ramp when step is not 0).
  void push(u32 n, i16 value = 1000, i16 step = 0) {
    for (u32 i = 0; i < n; i++) {
      // Both ring indices run on without wrapping and are masked only on access, so their
      // difference is the fill. The right channel is the negated left, so swapped channels would
      // show.
      dsp->ring[dsp->ring_write & DSP_RING_MASK][0] = (i16)(value + step * (i16)i);
      dsp->ring[dsp->ring_write & DSP_RING_MASK][1] = (i16)-(value + step * (i16)i);
      dsp->ring_write++;
    }
  }
  u32 render(int frames) {
    // The filler 0x5555 makes a sample the resampler failed to write differ from silence.
    out.assign((size_t)frames * 2, 0x5555);
    u32 before = dsp->ring_read;
    audio_resample_dsp(dsp, out.data(), frames);
    return dsp->ring_read - before;
  }
};

TEST_F(Resampler, ConsumptionFollowsTheFillAndTheHostRate) {
  struct Case {
    f64 rate;
    u32 buffered;
    int frames;
    u32 consumed;
    const char *why;
  } cases[] = {
      {32040, 2136, 534, 534, "step 1 at the target fill"},
      {32040, 4272, 534, 536, "ratio saturates at 1.005: 534 x 1.005 = 536.67"},
      {32040, 2300, 534, 536, "fill above target: ratio 1 + 164 / 2136 x 0.05"},
      {48000, 2136, 800, 534, "step 0.6675 over an 800-frame block"},
  };
  for (const Case &c : cases) {
    reset();
    // This must follow reset(), which puts the rate back to 32,040.
    g_audio_output_rate = c.rate;
    push(c.buffered);
    // Only whole frames leave the ring: 534 x 1.00384 = 536.05 counts as 536, like 536.67.
    EXPECT_EQ(render(c.frames), c.consumed) << c.why;
    EXPECT_EQ(g_audio_resampler.priming, 0) << c.why;
  }
}

TEST_F(Resampler, BlockSizeIsTheRateOverSixtyHalvesUp) {
  EXPECT_EQ(audio_block_frames_for_rate(32040), 534);
  EXPECT_EQ(audio_block_frames_for_rate(44100), 735);
  EXPECT_EQ(audio_block_frames_for_rate(48000), 800);
  // 11025 / 60 = 183.75, the one case here where truncating would give a different answer.
  EXPECT_EQ(audio_block_frames_for_rate(11025), 184);
}

TEST_F(Resampler, FadesInOverSixtyFourFramesAndInterpolatesBetweenFrames) {
  g_audio_output_rate = 64080.0; /* step 0.5: every other output frame lies halfway */
  // Input frame k holds 1000 + 2k and each output frame advances half a frame, so output frame n
  // is 1000 + n before the fade.
  push(2136, 1000, 2);
  render(200);
  EXPECT_EQ(out[0], 0) << "fade-in starts at 0/64";
  EXPECT_EQ(out[2 * 32], (i16)((1000 + 32) * 32 / 64)) << "x = 16: frame 16 = 1032, at 32/64";
  EXPECT_EQ(out[2 * 65], 1065) << "x = 32.5: halfway between 1064 and 1066, fade-in over";
  EXPECT_EQ(out[2 * 65 + 1], -1065);
}

TEST_F(Resampler, UnderflowFadesOutThenPrimesAgainAndFadesIn) {
  push(2136);
  render(534);
  ASSERT_EQ(out[2 * 533], 1000);
  // 100 frames left: 99 play (the last interpolates towards the 100th), then a fade-out.
  dsp->ring_read = dsp->ring_write - 100;
  render(534);
  EXPECT_EQ(audio_stats_counters()->underflows, 1u);
  // 534 - 99 = 435: the faded frames count as missing too.
  EXPECT_EQ(audio_stats_counters()->missing_frames, 435u);
  EXPECT_EQ(out[2 * 98], 1000);
  EXPECT_EQ(out[2 * 99], 1000 * 63 / 64);
  EXPECT_EQ(g_audio_resampler.priming, 1);
  // Once primed, a ring holding one frame gives an all-fade-out block.
  reset();
  push(2136);
  render(534);
  dsp->ring_read = dsp->ring_write - 1;
  audio_stats_reset();
  render(534);
  // Copied by value because the pointer refers to live counters that later renders may change.
  const AudioStatsCounters c = *audio_stats_counters();
  EXPECT_EQ(c.underflows, 1u);
  EXPECT_EQ(c.missing_frames, 534u) << "the whole block missing";
  EXPECT_EQ(out[0], 1000 * 63 / 64) << "fade-out from the last frame";
  // Fade-out frame n plays at (63 - n) / 64, so frame 62 gives 15 and frame 63 reaches 0.
  EXPECT_EQ(out[2 * 62], 1000 * 1 / 64);
  EXPECT_EQ(out[2 * 63], 0);
  EXPECT_EQ(out[2 * 533], 0);
  // Silent until 2,136 frames wait again.
  push(2000);
  // At most 2,001 frames wait, counting the one left over, so priming holds and nothing is
  // consumed.
  EXPECT_EQ(render(534), 0u);
  EXPECT_EQ(out[2 * 100], 0);
  push(136);
  EXPECT_EQ(render(534), 534u);
  EXPECT_EQ(out[0], 0) << "fade-in again";
  EXPECT_EQ(out[2 * 64], 1000);
}

TEST_F(Resampler, ResetRestartsPrimingBehindAFadeOut) {
  // One block takes at most 536 frames, leaving over 2,136, so playback can resume after the reset
  // without another push.
  push(3000);
  render(534);
  audio_resampler_reset();
  EXPECT_EQ(render(534), 0u) << "the fade-out of 64 frames runs first";
  EXPECT_EQ(g_audio_resampler.fade_out_left, 0);
  EXPECT_GE(render(534), 534u) << "then it plays again";
}

TEST(SampleVoices, MonoSlotFeedsBothChannelsAndEndsAtTheSlotEnd) {
  static const i16 pcm[4] = {100, 200, 300, 400};
  g_sample_slots[0] = SampleSlot{pcm, 4, 32000, 1};
  // A voice names its slot by index plus one: 1 plays g_sample_slots[0], and 0 means idle.
  g_sample_voices[0] = SampleVoice{1, 0, 50, 1024, 0, 0, 0};
  i16 out[12] = {10, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Mixing adds to the buffer: 10 + 100 x 50% = 60. Equal rates advance one sample per frame, so
  // the four samples end after frame 3.
  audio_mix_sample_voices(out, 6, 32000, 2);
  const i16 want[12] = {60, 60, 100, 100, 150, 150, 200, 200, 0, 0, 0, 0};
  for (int i = 0; i < 12; i++) EXPECT_EQ(out[i], want[i]) << i;
  EXPECT_EQ(g_sample_voices[0].slot, 0) << "cleared past the end";
  g_sample_voices[0] = SampleVoice{1, 0, 100, 1024, 0, 0, 0};
  audio_mix_sample_voices(out, 1, 7999, 2);
  // Had it mixed at volume 100, this would be 160.
  EXPECT_EQ(out[0], 60) << "a rate below 8,000 mixes nothing";
  audio_reset_sample_voices();
  EXPECT_EQ(g_sample_voices[0].slot, 0);
  g_sample_slots[0] = SampleSlot{};
}

TEST(SampleVoices, LoopingVoiceJumpsBackAndSumsClampToSixteenBits) {
  static const i16 pcm[4] = {30000, 30000, 30000, 30000};
  g_sample_slots[1] = SampleSlot{pcm, 4, 32000, 1};
  g_sample_voices[1] = SampleVoice{2, 0, 100, 1024, 1, 1, 3};
  i16 out[20] = {};
  for (int i = 0; i < 20; i++) out[i] = 10000;
  audio_mix_sample_voices(out, 10, 32000, 2);
  // 10000 + 30000 = 40000 exceeds 16 bits; wrapping would give -25536.
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[19], 32767);
  EXPECT_EQ(g_sample_voices[1].slot, 2) << "a looping voice keeps playing";
  // The upper 32 bits of pos are the whole frame, which must stay within the loop, from 1 up to
  // but excluding 3.
  EXPECT_GE(g_sample_voices[1].pos >> 32, 1u);
  EXPECT_LT(g_sample_voices[1].pos >> 32, 3u);
  audio_reset_sample_voices();
  g_sample_slots[1] = SampleSlot{};
}

}  // namespace
