// The S-DSP shadow mixer, switched on by MORVEK_AUDIO_SHADOW (unset or exactly "0" = off).
// Every frame it re-mixes the eight voices in floating point with cubic interpolation and
// no intermediate clamping, compares the loudness envelope of its mix with the exact
// integer mix over windows of 65,536 frames (about two seconds), and replaces the dry mix
// only while the two agree. It degrades back to the exact mix on divergence, says why on
// standard error, and then needs twice as many good windows (at most 16) to engage again.
// The echo is never replaced: the S-DSP calls it after the main volume, before the echo.
#pragma once
#include "platform/types.h"

struct Dsp;

enum { DSP_SHADOW_WINDOW = 1024, DSP_SHADOW_DECIM = 64, DSP_SHADOW_MESSAGE = 160 };

struct DspShadow {
  float env[4];                       /* followers of |exact L|, |exact R|, |shadow L|, |shadow R| */
  float win_hw[DSP_SHADOW_WINDOW][2]; /* exact envelopes, one point every 64 frames */
  float win_shadow[DSP_SHADOW_WINDOW][2];
  u32 win_count;
  u32 decim;
  u32 bad_windows; /* net failing windows while engaged */
  float gain;        /* calibration, 0.25-4 */
  u8 calibrated;
  float ratio_samples[3];
  u32 ratio_count;
  u8 engaged;      /* the shadow mix replaces the exact mix */
  u32 need_good;   /* good windows required to engage: 1, doubled after each degrade, at most 16 */
  u32 good_run;
  char message[DSP_SHADOW_MESSAGE]; /* pending degrade message */
  u8 armed;
};

// A cleared, armed shadow when MORVEK_AUDIO_SHADOW asks for one (with the "ARMED" line on
// standard error), else null.
DspShadow *dsp_shadow_new(void);
void dsp_shadow_free(DspShadow *s);
// Zeroes every field but armed; gain 1, need_good 1.
void dsp_shadow_clear(DspShadow *s);
// One frame: the exact mix after main volume in *l, *r; replaced by the shadow's while it
// is engaged. Nothing changes without an armed shadow.
void dsp_shadow_process(DspShadow *s, const Dsp *d, i32 *l, i32 *r);
// The shadow's mix of this frame's voice state, in the 16-bit scale without clamping.
void dsp_shadow_mix(const DspShadow *s, const Dsp *d, float *sl, float *sr);
// Feeds one frame in full scale (1.0) to the followers; true when this frame completed a
// window, with its correlation and level ratio (shadow / exact).
bool dsp_shadow_analyze(DspShadow *s, float hl, float hr, float sl, float sr, float *corr, float *ratio);
// 0 = no verdict, 1 = good window, 2 = bad window; engages, degrades and calibrates.
int dsp_shadow_judge(DspShadow *s, float hl, float hr, float sl, float sr);
