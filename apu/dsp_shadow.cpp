// The S-DSP shadow mixer: the cubic re-mix, the envelope windows and their verdicts.
#include "apu/dsp_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apu/dsp.h"
#include "platform/env_switch.h"

// Starts from the environment switch and runs one shadow mixer beside the exact integer mix. For
// each frame dsp_shadow_process renders the voices with dsp_shadow_mix, then hands both mixes to
// dsp_shadow_judge, which feeds them to dsp_shadow_analyze and acts only when that reports a
// finished window. The verdict calibrates the gain or moves the engaged flag, and that flag
// decides whether the caller's samples are overwritten. Everything is kept in one DspShadow, so
// frames must arrive in playing order.
static EnvSwitch s_shadow_env = ENV_SWITCH("MORVEK_AUDIO_SHADOW");

DspShadow *dsp_shadow_new(void) {
  const char *v = env_switch_value(&s_shadow_env);
  if (!v || !strcmp(v, "0")) return nullptr;
  DspShadow *s = (DspShadow *)calloc(1, sizeof *s);
  if (!s) return nullptr;
  dsp_shadow_clear(s);
  s->armed = 1;
  fputs("[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware mix on "
        "divergence)\n",
        stderr);
  return s;
}

void dsp_shadow_free(DspShadow *s) { free(s); }

void dsp_shadow_clear(DspShadow *s) {
  // The memset below would also wipe the armed flag, and a disarmed shadow does nothing in
  // dsp_shadow_process.
  u8 armed = s->armed;
  memset(s, 0, sizeof *s);
  s->armed = armed;
  s->gain = 1.0f;
  s->need_good = 1;
}

void dsp_shadow_mix(const DspShadow *s, const Dsp *d, float *sl, float *sr) {
  float sum_l = 0, sum_r = 0;
  for (int v = 0; v < 8; v++) {
    const DspVoice *vc = &d->voice[v];
    float x;
    if (vc->noise) {
      x = (float)(i16)d->noise_lfsr;
    } else {
      int k = vc->interp_pos >> 12;
      // The bits above 11 choose the sample and the next eight give the fraction: interp_pos $1800
      // means k = 1 and t = 0.5.
      float t = (float)((vc->interp_pos >> 4) & 255) / 256.0f;
      float p0 = vc->brr_buf[k + 1], p1 = vc->brr_buf[k + 2], p2 = vc->brr_buf[k + 3], p3 = p2;
      // The curve runs from half of p1 at t = 0 to half of p2 at t = 1, so neighbouring segments
      // join without a step.
      x = 0.25f * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                   (3 * p1 - p0 - 3 * p2 + p3) * t * t * t);
    }
    float e = (float)vc->env / 2048.0f * x;
    sum_l += e * (float)vc->vol_l / 64.0f;
    sum_r += e * (float)vc->vol_r / 64.0f;
  }
  *sl = (float)d->mvol_l / 128.0f * s->gain * sum_l;
  *sr = (float)d->mvol_r / 128.0f * s->gain * sum_r;
}

bool dsp_shadow_analyze(DspShadow *s, float hl, float hr, float sl, float sr, float *corr, float *ratio) {
  const float in[4] = {fabsf(hl), fabsf(hr), fabsf(sl), fabsf(sr)};
  // Each follower closes 0.75% of its distance per frame; a steady 1.0 starting from 0 reads about
  // 0.38 after 64 frames.
  for (int i = 0; i < 4; i++) s->env[i] += (in[i] - s->env[i]) * 0.0075f;
  if (++s->decim < DSP_SHADOW_DECIM) return false;
  s->decim = 0;
  s->win_hw[s->win_count][0] = s->env[0];
  s->win_hw[s->win_count][1] = s->env[1];
  s->win_shadow[s->win_count][0] = s->env[2];
  s->win_shadow[s->win_count][1] = s->env[3];
  if (++s->win_count < DSP_SHADOW_WINDOW) return false;

  const int N = DSP_SHADOW_WINDOW;
  double mh[2] = {0, 0}, ms[2] = {0, 0};
  for (int i = 0; i < N; i++)
    for (int ch = 0; ch < 2; ch++) mh[ch] += s->win_hw[i][ch], ms[ch] += s->win_shadow[i][ch];
  for (int ch = 0; ch < 2; ch++) mh[ch] /= N, ms[ch] /= N;
  double mH = (mh[0] + mh[1]) / 2, mS = (ms[0] + ms[1]) / 2;
  s->win_count = 0; /* refilled from scratch either way */
  if (!(mH >= 0.002)) return false; /* too quiet to judge (or not a number) */
  *ratio = (float)(mS / mH);

  double var = 0;
  for (int i = 0; i < N; i++)
    for (int ch = 0; ch < 2; ch++) var += (s->win_hw[i][ch] - mh[ch]) * (s->win_hw[i][ch] - mh[ch]);
  // A flat exact envelope has no shape to correlate, so the level ratio alone decides this window.
  if (var / N <= 1e-10) {
    *corr = 1.0f;
    return true;
  }
  // Starting at point 56 keeps i - k at 0 or above for the largest lag.
  const int kMaxLag = 56, first = 56, count = N - first; /* 968 points */
  double best = 0;
  bool any = false;
  for (int k = 0; k <= kMaxLag; k += 2) {
    double lag_sum = 0;
    int counted = 0;
    for (int ch = 0; ch < 2; ch++) {
      double ma = 0, mb = 0;
      for (int i = first; i < N; i++) ma += s->win_shadow[i - k][ch], mb += s->win_hw[i][ch];
      ma /= count, mb /= count;
      double ab = 0, aa = 0, bb = 0;
      for (int i = first; i < N; i++) {
        double a = s->win_shadow[i - k][ch] - ma, b = s->win_hw[i][ch] - mb;
        ab += a * b, aa += a * a, bb += b * b;
      }
      // A nearly flat channel is left out, which avoids dividing by almost zero.
      if (aa > 1e-12 && bb > 1e-12) {
        lag_sum += ab / sqrt(aa * bb);
        counted++;
      }
    }
    if (!counted) continue;
    double val = lag_sum / counted;
    // The any flag lets a negative first value replace the initial 0.
    if (!any || val > best) best = val;
    any = true;
  }
  *corr = any ? (float)best : 0.0f;
  return true;
}

int dsp_shadow_judge(DspShadow *s, float hl, float hr, float sl, float sr) {
  float corr = 0, ratio = 0;
  if (!dsp_shadow_analyze(s, hl, hr, sl, sr, &corr, &ratio)) return 0;
  if (!s->calibrated && s->ratio_count < 6) {
    // Only levels more than 15% off are worth calibrating; closer ones go straight to the verdict.
    if (corr >= 0.7f && ratio >= 0.2f && ratio <= 5.0f && (ratio < 0.85f || ratio > 1.15f)) {
      s->ratio_samples[s->ratio_count % 3] = ratio;
      s->ratio_count++;
      if (s->ratio_count >= 3) {
        float m = (s->ratio_samples[0] + s->ratio_samples[1] + s->ratio_samples[2]) / 3.0f;
        bool close = true;
        // Ratios 1.4, 1.5 and 1.6 have mean 1.5 and stay within 0.15 of it, so a gain of 1 becomes
        // about 0.67.
        for (float r : s->ratio_samples) close = close && fabsf(r - m) < 0.1f * m;
        if (close) {
          float g = s->gain / m;
          s->gain = g < 0.25f ? 0.25f : g > 4.0f ? 4.0f : g;
          s->calibrated = 1;
          s->bad_windows = 0;
        }
      }
      return 0;
    }
  }
  bool good = corr >= 0.5f && ratio >= 0.55f && ratio <= 1.6f;
  if (s->engaged) {
    if (good) {
      // A good window pays back one bad one, so degrading takes three net failures.
      if (s->bad_windows) s->bad_windows--;
    } else if (++s->bad_windows > 2) {
      snprintf(s->message, sizeof s->message,
               "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
               (double)corr, (double)ratio);
      s->engaged = 0;
      s->good_run = 0;
      s->bad_windows = 0;
      s->need_good = s->need_good * 2 < 16 ? s->need_good * 2 : 16;
    }
  } else if (good) {
    if (++s->good_run >= s->need_good) {
      s->engaged = 1;
      s->bad_windows = 0;
    }
  } else {
    s->good_run = 0;
  }
  return good ? 1 : 2;
}

static inline i32 shadow_clamp16(float v) {
  if (!(v > -32768.0f)) return -32768; /* also a NaN */
  if (v >= 32767.0f) return 32767;
  return (i32)v;
}

void dsp_shadow_process(DspShadow *s, const Dsp *d, i32 *l, i32 *r) {
  if (!s || !s->armed) return;
  float sl, sr;
  dsp_shadow_mix(s, d, &sl, &sr);
  // Judging comes before the engaged test, so a window completed by this frame already decides
  // this frame's output.
  dsp_shadow_judge(s, (float)*l / 32768.0f, (float)*r / 32768.0f, sl / 32768.0f, sr / 32768.0f);
  if (s->message[0]) {
    fprintf(stderr, "[audio] SNES S-DSP shadow DEGRADED: %s\n", s->message);
    s->message[0] = 0;
  }
  if (s->engaged) {
    *l = shadow_clamp16(sl);
    *r = shadow_clamp16(sr);
  }
}
