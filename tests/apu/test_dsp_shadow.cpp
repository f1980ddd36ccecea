// The S-DSP shadow mixer: the switch, the cubic mix, windows, verdicts, engaging,
// degrading and calibration, driven with envelopes whose relation the test chooses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apu/dsp.h"
#include "apu/dsp_shadow.h"
#include "platform/env_switch.h"

namespace {

// Drives the shadow mixer's judge and mixer directly, with no game audio. The fixture arms the
// switch, creates a shadow and keeps a running frame count, so successive windows form one
// continuous swell. Tests feed it whole 65,536-frame windows at a chosen ratio and read the
// verdict: 1 for good, 2 for bad, 0 for none. Good and bad runs then move the shadow between
// engaged and disengaged. The last test builds its own zeroed shadow beside a real S-DSP and
// checks the mixed samples against worked values.
struct ShadowFixture : ::testing::Test {
  DspShadow *s = nullptr;
  long frame = 0;
  void SetUp() override {
    setenv("MORVEK_AUDIO_SHADOW", "1", 1);
    env_switch_reset_all();
    // Captured and dropped, so that the armed notice does not clutter the test log.
    testing::internal::CaptureStderr();
    s = dsp_shadow_new();
    testing::internal::GetCapturedStderr();
    ASSERT_NE(s, nullptr);
  }
  void TearDown() override {
    dsp_shadow_free(s);
    unsetenv("MORVEK_AUDIO_SHADOW");
    env_switch_reset_all();
  }
  // A slowly swelling level of about 0.2 full scale.
  static float level(long n) { return 0.2f + 0.1f * (float)sin(2 * M_PI * (double)n / 20000.0); }
  // Feeds one window (65,536 frames) with the shadow at `ratio` times the exact level;
  // returns the verdict at its last frame and checks no frame before it gave one.
  int window(float ratio) {
    int verdict = 0;
    for (int i = 0; i < 65536; i++, frame++) {
      float h = level(frame);
      // The right channel is the left negated, on both sides, so the two mixes differ by the ratio
      // alone.
      verdict = dsp_shadow_judge(s, h, -h, h * ratio, -h * ratio);
      if (i < 65535 && verdict != 0) {
        ADD_FAILURE() << "verdict before the window's end at " << i;
        // -1 matches no verdict, so the caller's own check fails as well.
        return -1;
      }
    }
    return verdict;
  }
};

TEST(ShadowSwitch, EnvironmentValues) {
  struct Case {
    const char *value; /* null = unset */
    // Only an exact "0" or an unset variable disarms; "00" and an empty value both arm.
    bool armed;
  } cases[] = {{nullptr, false}, {"0", false}, {"00", true}, {"1", true}, {"", true}};
  for (const Case &c : cases) {
    if (c.value) setenv("MORVEK_AUDIO_SHADOW", c.value, 1);
    else unsetenv("MORVEK_AUDIO_SHADOW");
    // The switch state is reset after the variable changes and before the shadow is created, so
    // that each row is judged on its own value.
    env_switch_reset_all();
    testing::internal::CaptureStderr();
    DspShadow *s = dsp_shadow_new();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s != nullptr, c.armed) << (c.value ? c.value : "(unset)");
    if (s) {
      EXPECT_EQ(err, "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to "
                     "hardware mix on divergence)\n");
      EXPECT_TRUE(s->armed);
      EXPECT_EQ(s->gain, 1.0f);
      EXPECT_EQ(s->need_good, 1u);
      EXPECT_FALSE(s->engaged);
    } else {
      EXPECT_EQ(err, "");
    }
    // Also reached with null, in the two disarmed rows.
    dsp_shadow_free(s);
  }
  unsetenv("MORVEK_AUDIO_SHADOW");
  env_switch_reset_all();
}

TEST_F(ShadowFixture, SilenceNeverJudges) {
  for (int i = 0; i < 4 * 65536; i++) {
    // All four inputs are equal, so a judged window would be a perfect match and would engage.
    // Staying at 0 for four windows shows that quiet frames do not count.
    float q = (i & 1) ? 0.001f : -0.001f; /* below the 0.002 level */
    ASSERT_EQ(dsp_shadow_judge(s, q, q, q, q), 0) << i;
  }
  EXPECT_FALSE(s->engaged);
}

TEST_F(ShadowFixture, MatchingMixEngagesAfterTheFirstWindow) {
  EXPECT_EQ(window(1.0f), 1);
  EXPECT_TRUE(s->engaged);
  // One window is enough because need_good starts at 1.
  EXPECT_EQ(frame, 65536);
}

TEST_F(ShadowFixture, DivergingMixDegradesAfterANetThreeBadWindows) {
  ASSERT_EQ(window(1.0f), 1);
  ASSERT_TRUE(s->engaged);
  // Bad windows count up and a good one counts back down: 1, 0, 1, 2, then 3, which disengages.
  // Without the good window the third bad one would already have done it.
  EXPECT_EQ(window(0.1f), 2);
  EXPECT_EQ(window(1.0f), 1); /* takes one back */
  EXPECT_EQ(window(0.1f), 2);
  EXPECT_EQ(window(0.1f), 2);
  EXPECT_TRUE(s->engaged) << "net two so far";
  EXPECT_EQ(window(0.1f), 2);
  EXPECT_FALSE(s->engaged);
  // A scaled copy keeps its shape, so the correlation is 1.00 and only the level ratio of 0.10
  // condemns it.
  EXPECT_EQ(std::string(s->message),
            "shadow/canon correlation 1.00, level ratio 0.10 (driver variant or unsupported feature)");
  EXPECT_EQ(s->need_good, 2u);
}

TEST_F(ShadowFixture, NeedGoodDoublesUpToSixteen) {
  // Collects need_good at the start and after each degrade, so one string comparison shows both
  // the doubling and the cap.
  std::string runs = std::to_string(s->need_good);
  for (int degrade = 0; degrade < 5; degrade++) {
    // Engaging takes need_good good windows in a row; the check inside the loop proves that one
    // fewer is not enough.
    for (u32 g = 0; g < s->need_good; g++) {
      ASSERT_FALSE(s->engaged);
      ASSERT_EQ(window(1.0f), 1);
    }
    ASSERT_TRUE(s->engaged);
    for (int b = 0; b < 3; b++) ASSERT_EQ(window(0.1f), 2);
    ASSERT_FALSE(s->engaged);
    s->message[0] = 0;
    runs += " " + std::to_string(s->need_good);
  }
  EXPECT_EQ(runs, "1 2 4 8 16 16");
}

TEST_F(ShadowFixture, BadWindowResetsTheGoodRun) {
  // Set by hand to skip the degrade that would normally raise it. With two needed, good, bad, good
  // must not engage; if the bad window left the run alone, the third window would complete it.
  s->need_good = 2;
  EXPECT_EQ(window(1.0f), 1);
  EXPECT_EQ(window(0.1f), 2);
  EXPECT_EQ(window(1.0f), 1);
  EXPECT_FALSE(s->engaged);
  EXPECT_EQ(window(1.0f), 1);
  EXPECT_TRUE(s->engaged);
}

TEST_F(ShadowFixture, SteadyHalfLevelCalibratesTheGain) {
  // A steady ratio of 0.5 with matching shape is taken as a scale difference, not a divergence.
  // After three such windows the gain becomes 1 / 0.5 = 2, and the shadow still has to earn its
  // engagement.
  for (int w = 0; w < 3; w++) EXPECT_EQ(window(0.5f), 0) << "calibration windows give no verdict";
  EXPECT_TRUE(s->calibrated);
  EXPECT_NEAR(s->gain, 2.0f, 1e-3f);
  EXPECT_FALSE(s->engaged);
}

TEST_F(ShadowFixture, UncorrelatedShadowIsBad) {
  // The shadow's level swells on a different period: same mean, the shapes disagree.
  int verdict = 0;
  for (int i = 0; i < 65536; i++, frame++) {
    float h = level(frame);
    // Period 3100 against 20000 in level(), with a phase offset. The average levels are close, so
    // the correlation has to produce the bad verdict.
    float sh = 0.2f + 0.1f * (float)sin(2 * M_PI * (double)frame / 3100.0 + 1.0);
    verdict = dsp_shadow_judge(s, h, h, sh, sh);
  }
  EXPECT_EQ(verdict, 2);
  EXPECT_FALSE(s->engaged);
}

TEST(ShadowMix, CubicAndNoiseVoices) {
  u8 *ram = (u8 *)calloc(65536, 1);
  unsetenv("MORVEK_AUDIO_SHADOW");
  env_switch_reset_all();
  Dsp *d = dsp_new(ram);
  ASSERT_NE(d, nullptr);
  dsp_reset(d);
  DspShadow s;
  memset(&s, 0, sizeof s);
  // This shadow lives on the stack and is set up by hand, so it is never passed to
  // dsp_shadow_free.
  dsp_shadow_clear(&s);
  s.armed = 1;
  d->mvol_l = 127;
  d->mvol_r = -128;
  struct Case {
    const char *what;
    i16 p0, p1, p2;
    u16 interp_pos;
    bool noise;
    float want; /* before the main volume */
  } cases[] = {
      {"flat samples give half their value", 1000, 1000, 1000, 0x3000, false, 500.0f},
      {"at t = 0 the cubic passes through p1 (halved)", -400, 800, 2000, 0x5000, false, 400.0f},
      {"halfway between 0 and 1024", 0, 0, 1024, 0x2800, false, 256.0f},
      {"noise plays the generator", 0, 0, 0, 0, true, (float)(i16)0xC000},
  };
  for (const Case &c : cases) {
    // Zero envelopes mute the other voices, so that voice 3 alone makes the sum.
    for (int v = 0; v < 8; v++) d->voice[v].env = 0;
    DspVoice *vc = &d->voice[3];
    // The top four bits of interp_pos pick the sample and the low twelve are the fraction: 0x2800
    // gives k = 2 and t = 0.5, so 1024 becomes 512, halved to 256. Entries left by earlier rows
    // stay in the buffer.
    int k = c.interp_pos >> 12;
    vc->brr_buf[k + 1] = c.p0;
    vc->brr_buf[k + 2] = c.p1;
    vc->brr_buf[k + 3] = c.p2;
    vc->interp_pos = c.interp_pos;
    vc->noise = c.noise;
    vc->env = 1024; /* half */
    vc->vol_l = 64;
    vc->vol_r = -32;
    d->noise_lfsr = 0xC000;
    float sl, sr;
    dsp_shadow_mix(&s, d, &sl, &sr);
    // The envelope gives 0.5, voice volume 64 counts as 1 and -32 as -0.5, and the main volume is
    // divided by 128. For 500 that is about 248.05 on the left and 125 on the right.
    EXPECT_NEAR(sl, c.want * 0.5f * 127 / 128, 0.01f) << c.what;
    EXPECT_NEAR(sr, c.want * 0.5f * -0.5f * -1.0f, 0.01f) << c.what;
  }

  // Engaged, the shadow's mix replaces the frame, clamped; disengaged it leaves it.
  DspVoice *vc = &d->voice[3];
  // The last table row left this voice on noise.
  vc->noise = 0;
  vc->interp_pos = 0;
  vc->brr_buf[1] = vc->brr_buf[2] = vc->brr_buf[3] = 32767;
  vc->env = 2047;
  vc->vol_l = vc->vol_r = 127;
  // Eight copies near full scale sum far beyond 16 bits. With main volumes of 127 and -128 the
  // left must clamp at the top and the right at the bottom.
  for (int v = 0; v < 8; v++)
    if (v != 3) d->voice[v] = *vc;
  i32 l = 5, r = 6;
  dsp_shadow_process(&s, d, &l, &r);
  EXPECT_EQ(l, 5);
  EXPECT_EQ(r, 6);
  s.engaged = 1;
  dsp_shadow_process(&s, d, &l, &r);
  EXPECT_EQ(l, 32767);
  EXPECT_EQ(r, -32768);
  dsp_free(d);
  // The test allocated the RAM itself, so it releases it separately, after the Dsp that was given
  // it.
  free(ram);
}

} // namespace
