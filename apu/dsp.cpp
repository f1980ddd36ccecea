// S-DSP: eight BRR voices (Gaussian interpolation, pitch modulation, noise, ADSR/GAIN
// envelopes, key on/off), the main mix, echo with its 8-tap FIR through audio RAM, and the
// ring of stereo frames the host drains. Samples are 15-bit inside a voice.
//
// [SECTION] tables   [SECTION] lifecycle   [SECTION] registers   [SECTION] voices
// [SECTION] frame: mix, echo, noise, ring   [SECTION] output ring   [SECTION] saved block
#include "apu/dsp.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "apu/apu_stats_hooks.h"
#include "apu/dsp_shadow.h"
#include "snapshot/state_stream.h"

// [SECTION] tables
// Counter periods in frames of the S-DSP's envelope and noise rates.
const u32 kDspRates[32] = {0,   2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256,
                           192, 160,  128,  96,   80,   64,  48,  40,  32,  24,  20,
                           16,  12,   10,   8,    6,    5,   4,   3,   2,   1};

// The chip's interpolation weights, rising from 0 to 1305: entry t weighs a sample about
// (512 - t) / 256 positions away from the point sampled. The four weights of each phase sum
// to 2047-2049, so a full-scale input can overshoot by one step (hence the clamp).
const u16 kDspGauss[512] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2,
    2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 5, 5, 5, 5,
    6, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10, 10,
    11, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 15, 16, 16, 17, 17,
    18, 19, 19, 20, 20, 21, 21, 22, 23, 23, 24, 24, 25, 26, 27, 27,
    28, 29, 29, 30, 31, 32, 32, 33, 34, 35, 36, 36, 37, 38, 39, 40,
    41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56,
    58, 59, 60, 61, 62, 64, 65, 66, 67, 69, 70, 71, 73, 74, 76, 77,
    78, 80, 81, 83, 84, 86, 87, 89, 90, 92, 94, 95, 97, 99, 100, 102,
    104, 106, 107, 109, 111, 113, 115, 117, 118, 120, 122, 124, 126, 128, 130, 132,
    134, 137, 139, 141, 143, 145, 147, 150, 152, 154, 156, 159, 161, 163, 166, 168,
    171, 173, 175, 178, 180, 183, 186, 188, 191, 193, 196, 199, 201, 204, 207, 210,
    212, 215, 218, 221, 224, 227, 230, 233, 236, 239, 242, 245, 248, 251, 254, 257,
    260, 263, 267, 270, 273, 276, 280, 283, 286, 290, 293, 297, 300, 304, 307, 311,
    314, 318, 321, 325, 328, 332, 336, 339, 343, 347, 351, 354, 358, 362, 366, 370,
    374, 378, 381, 385, 389, 393, 397, 401, 405, 410, 414, 418, 422, 426, 430, 434,
    439, 443, 447, 451, 456, 460, 464, 469, 473, 477, 482, 486, 491, 495, 499, 504,
    508, 513, 517, 522, 527, 531, 536, 540, 545, 550, 554, 559, 563, 568, 573, 577,
    582, 587, 592, 596, 601, 606, 611, 615, 620, 625, 630, 635, 640, 644, 649, 654,
    659, 664, 669, 674, 678, 683, 688, 693, 698, 703, 708, 713, 718, 723, 728, 732,
    737, 742, 747, 752, 757, 762, 767, 772, 777, 782, 787, 792, 797, 802, 806, 811,
    816, 821, 826, 831, 836, 841, 846, 851, 855, 860, 865, 870, 875, 880, 884, 889,
    894, 899, 904, 908, 913, 918, 923, 927, 932, 937, 941, 946, 951, 955, 960, 965,
    969, 974, 978, 983, 988, 992, 997, 1001, 1005, 1010, 1014, 1019, 1023, 1027, 1032, 1036,
    1040, 1045, 1049, 1053, 1057, 1061, 1066, 1070, 1074, 1078, 1082, 1086, 1090, 1094, 1098, 1102,
    1106, 1109, 1113, 1117, 1121, 1125, 1128, 1132, 1136, 1139, 1143, 1146, 1150, 1153, 1157, 1160,
    1164, 1167, 1170, 1174, 1177, 1180, 1183, 1186, 1190, 1193, 1196, 1199, 1202, 1205, 1207, 1210,
    1213, 1216, 1219, 1221, 1224, 1227, 1229, 1232, 1234, 1237, 1239, 1241, 1244, 1246, 1248, 1251,
    1253, 1255, 1257, 1259, 1261, 1263, 1265, 1267, 1269, 1270, 1272, 1274, 1275, 1277, 1279, 1280,
    1282, 1283, 1284, 1286, 1287, 1288, 1290, 1291, 1292, 1293, 1294, 1295, 1296, 1297, 1297, 1298,
    1299, 1300, 1300, 1301, 1302, 1302, 1303, 1303, 1303, 1304, 1304, 1304, 1304, 1304, 1305, 1305,
};

static inline i32 clamp16(i32 v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// [SECTION] lifecycle
Dsp *dsp_new(u8 *aram) {
  Dsp *d = (Dsp *)calloc(1, sizeof(Dsp));
  if (!d) return nullptr;
  d->aram = aram;
  d->shadow = dsp_shadow_new(); /* null unless MORVEK_AUDIO_SHADOW arms it */
  return d;
}

void dsp_free(Dsp *d) {
  if (!d) return;
  dsp_shadow_free(d->shadow);
  free(d);
}

static void dsp_write_voice(Dsp *d, DspVoice *vc, u8 n, u8 v);

void dsp_reset(Dsp *d) {
  d->skip_output = 0;
  memset(d->regs, 0, sizeof d->regs);
  d->regs[0x7C] = 0xFF;
  memset(d->voice, 0, sizeof d->voice);
  // A voice's register-derived fields say what its registers say, as a write of them
  // would set them: ADSR1 = 0 selects GAIN, GAIN = 0 a direct level of 0, ADSR2 = 0 a
  // sustain level of 256. A program that keys on a voice after writing only its GAIN is
  // heard.
  for (u8 r = 0; r < 0x80; r++)
    if ((r & 15) <= 7) dsp_write_voice(d, &d->voice[r >> 4], r & 15, d->regs[r]);
  d->dir = 0;
  d->odd_frame = 0;
  d->mute = 1;
  d->reset = 1;
  d->mvol_l = d->mvol_r = d->evol_l = d->evol_r = d->efb = 0;
  d->esa = 0;
  d->echo_write = 0;
  d->noise_period = d->noise_count = 0;
  d->noise_lfsr = 0xC000;
  d->echo_len = d->echo_left = 1;
  d->echo_pos = 0;
  d->fir_pos = 0;
  memset(d->fir, 0, sizeof d->fir);
  memset(d->fir_hist, 0, sizeof d->fir_hist);
  memset(d->ring, 0, sizeof d->ring);
  d->ring_write = d->ring_read = 0;
}

// [SECTION] registers
u8 dsp_read_register(Dsp *d, u8 r) {
  r &= 0x7F;
  if (r == 0x4C) return 0;
  return d->regs[r];
}

static void dsp_write_voice(Dsp *d, DspVoice *vc, u8 n, u8 v) {
  switch (n) {
    case 0: vc->vol_l = (i8)v; break;
    case 1: vc->vol_r = (i8)v; break;
    case 2: vc->pitch = (u16)((vc->pitch & 0x3F00) | v); break;
    case 3: vc->pitch = (u16)(((v << 8) & 0x3FFF) | (vc->pitch & 0xFF)); break;
    case 4: vc->srcn = v; break;
    case 5:
      vc->rate[DSP_RATE_ATTACK] = (u16)kDspRates[(v & 15) * 2 + 1];
      vc->rate[DSP_RATE_DECAY] = (u16)kDspRates[((v >> 4) & 7) * 2 + 16];
      vc->gain_on = !(v & 0x80);
      break;
    case 6:
      vc->rate[DSP_RATE_SUSTAIN] = (u16)kDspRates[v & 31];
      vc->sustain_level = (u16)(((v >> 5) + 1) * 256);
      break;
    case 7:
      vc->direct_gain = !(v & 0x80);
      if (vc->direct_gain) {
        vc->direct_value = (u16)((v & 0x7F) << 4);
      } else {
        vc->gain_mode = (v >> 5) & 3;
        vc->rate[DSP_RATE_GAIN] = (u16)kDspRates[v & 31];
      }
      break;
    default: break; /* ENVX, OUTX: the voice overwrites them */
  }
  (void)d;
}

void dsp_write_register(Dsp *d, u8 r, u8 v) {
  r &= 0x7F;
  apu_stats_dsp_write(r, v);
  u8 n = r & 15;
  if (n <= 9) {
    dsp_write_voice(d, &d->voice[r >> 4], n, v);
  } else {
    switch (r) {
      case 0x0C: d->mvol_l = (i8)v; break;
      case 0x1C: d->mvol_r = (i8)v; break;
      case 0x2C: d->evol_l = (i8)v; break;
      case 0x3C: d->evol_r = (i8)v; break;
      case 0x0D: d->efb = (i8)v; break;
      case 0x5D: d->dir = (u16)(v << 8); break;
      case 0x6C:
        d->reset = v >> 7;
        d->mute = (v >> 6) & 1;
        d->echo_write = !(v & 0x20);
        d->noise_period = (u16)kDspRates[v & 31];
        break;
      case 0x6D: d->esa = (u16)(v << 8); break;
      case 0x7D: d->echo_len = (v & 15) ? (u16)((v & 15) * 512) : 1; break;
      case 0x4C:
        for (int i = 0; i < 8; i++)
          if (v >> i & 1) d->voice[i].key_on = 1;
        break;
      case 0x5C:
        for (int i = 0; i < 8; i++) d->voice[i].key_off = v >> i & 1;
        break;
      case 0x2D:
        for (int i = 1; i < 8; i++) d->voice[i].pmon = v >> i & 1; /* voice 0 has none */
        break;
      case 0x3D:
        for (int i = 0; i < 8; i++) d->voice[i].noise = v >> i & 1;
        break;
      case 0x4D:
        for (int i = 0; i < 8; i++) d->voice[i].echo_on = v >> i & 1;
        break;
      default:
        if (n == 15) d->fir[r >> 4] = (i8)v;
        break;
    }
  }
  d->regs[r] = r == 0x7C ? 0 : v;
}

// [SECTION] voices
// Sixteen samples from eight bytes, high nibble first, with the block's filter over the
// history p1 (previous sample) and p2 (the one before).
__attribute__((always_inline)) static inline void brr_decode16(i16 *out, const u8 *bytes,
                                                               int range, int filter, i32 *hp1,
                                                               i32 *hp2) {
  i32 p1 = *hp1, p2 = *hp2;
  for (int k = 0; k < 16; k++) {
    int nib = (k & 1) ? (bytes[k >> 1] & 15) : (bytes[k >> 1] >> 4);
    i32 n = (nib ^ 8) - 8;
    i32 s = range <= 12 ? (i32)((u32)n << range) >> 1 : (n < 0 ? -2048 : 0);
    if (filter == 1) s += p1 + ((-p1) >> 4);
    else if (filter == 2) s += 2 * p1 + ((-3 * p1) >> 5) + (p2 >> 4) - p2;
    else if (filter == 3) s += 2 * p1 + ((-13 * p1) >> 6) + ((3 * p2) >> 4) - p2;
    s = clamp16(s);
    s = (i16)(u16)((u32)s << 1) >> 1; /* keep the low 15 bits, sign-extended */
    out[k] = (i16)s;
    p2 = p1;
    p1 = s;
  }
  *hp1 = p1;
  *hp2 = p2;
}

void dsp_decode_brr_block(Dsp *d, int v) {
  DspVoice *vc = &d->voice[v];
  const u8 *ram = d->aram;
  vc->brr_buf[0] = vc->brr_buf[16];
  vc->brr_buf[1] = vc->brr_buf[17];
  vc->brr_buf[2] = vc->brr_buf[18];
  if (vc->brr_header & 1) { /* the last block ended the sample: go to its loop point */
    u16 e = (u16)(d->dir + vc->srcn * 4 + 2);
    vc->brr_addr = (u16)(ram[e] | ram[(u16)(e + 1)] << 8);
    if (!(vc->brr_header & 2)) {
      vc->env_mode = DSP_ENV_RELEASE;
      vc->env = 0;
    }
    d->regs[0x7C] |= (u8)(1 << v);
  }
  u8 header = ram[vc->brr_addr++];
  vc->brr_header = header & 3;
  int range = header >> 4;
  int filter = (header >> 2) & 3;
  i32 p1 = vc->brr_old, p2 = vc->brr_older;
  const u8 *src = ram + vc->brr_addr;
  u8 bytes[8];
  if (vc->brr_addr <= 0xFFF7) {
    memcpy(bytes, src, 8);
  } else {
    for (int k = 0; k < 8; k++) bytes[k] = ram[(u16)(vc->brr_addr + k)];
  }
  vc->brr_addr = (u16)(vc->brr_addr + 8);
  switch (filter) { /* one loop per filter so the filter is not tested per sample */
    case 0: brr_decode16(vc->brr_buf + 3, bytes, range, 0, &p1, &p2); break;
    case 1: brr_decode16(vc->brr_buf + 3, bytes, range, 1, &p1, &p2); break;
    case 2: brr_decode16(vc->brr_buf + 3, bytes, range, 2, &p1, &p2); break;
    default: brr_decode16(vc->brr_buf + 3, bytes, range, 3, &p1, &p2); break;
  }
  vc->brr_old = (i16)p1;
  vc->brr_older = (i16)p2;
}

void dsp_step_envelope(Dsp *d, int v, bool gain) {
  DspVoice *vc = &d->voice[v];
  i32 env = vc->env;
  if (vc->env_mode == DSP_ENV_RELEASE) {
    env -= 8;
    vc->env = (u16)(env < 0 ? 0 : env);
    return;
  }
  if (gain) {
    switch (vc->gain_mode) {
      case 0: env -= 32; if (env < 0) env = 0; break;
      case 1: if (env > 0) env -= ((env - 1) >> 8) + 1; break;
      case 2: env += 32; if (env > 2047) env = 2047; break;
      default: env += env < 0x600 ? 32 : 8; if (env > 2047) env = 2047; break;
    }
  } else if (vc->env_mode == DSP_ENV_ATTACK) {
    env += vc->rate[DSP_RATE_ATTACK] == 1 ? 1024 : 32;
    if (env > 2047) env = 2047;
  } else if (env > 0) { /* decay and sustain */
    env -= ((env - 1) >> 8) + 1;
  }
  if (vc->env_mode == DSP_ENV_ATTACK && env >= 0x7E0) vc->env_mode = DSP_ENV_DECAY;
  else if (vc->env_mode == DSP_ENV_DECAY && env < vc->sustain_level) vc->env_mode = DSP_ENV_SUSTAIN;
  vc->env = (u16)env;
}

// Key-on: the voice restarts from its sample's start address. The chip resets the
// interpolation position and decodes the first block at once, so the sample starts on the
// next frames whatever the previous position was; the filter history carries over as it does
// on the chip (a first block normally uses filter 0).
static void dsp_key_on(Dsp *d, int v) {
  DspVoice *vc = &d->voice[v];
  vc->key_on = 0;
  vc->brr_header = 0;
  u16 e = (u16)(d->dir + vc->srcn * 4);
  vc->brr_addr = (u16)(d->aram[e] | d->aram[(u16)(e + 1)] << 8);
  memset(vc->brr_buf, 0, sizeof vc->brr_buf);
  vc->env = 0;
  vc->env_mode = DSP_ENV_ATTACK;
  vc->interp_pos = 0;
  d->regs[0x7C] &= (u8)~(1 << v); /* a restarted voice has not reached its end */
  dsp_decode_brr_block(d, v);
}

// The voice's sample at its position: the noise generator or the Gaussian interpolation
// of four BRR samples.
static inline i32 dsp_voice_sample(const Dsp *d, const DspVoice *vc) {
  if (vc->noise) return (i16)d->noise_lfsr;
  int i = vc->interp_pos >> 12;
  int g = (vc->interp_pos >> 4) & 255;
  const i16 *b = vc->brr_buf + i;
  i32 t = (kDspGauss[255 - g] * b[0]) >> 10;
  t += (kDspGauss[511 - g] * b[1]) >> 10;
  t += (kDspGauss[256 + g] * b[2]) >> 10;
  t = (i16)t;
  t += (kDspGauss[g] * b[3]) >> 10;
  return clamp16(t) >> 1;
}

// Pitch (modulated by the previous voice's fresh output) and position: the BRR block
// after the last is decoded when the position passes its end.
static inline void dsp_step_position(Dsp *d, DspVoice *vc, int v) {
  i32 step = vc->pitch;
  if (v > 0 && vc->pmon) {
    step = (((d->voice[v - 1].output >> 4) + 1024) * step) >> 10;
    if (step > 0x3FFF) step = 0x3FFF;
    if (step < 0) step = 0;
  }
  u32 p = (u32)vc->interp_pos + (u32)step;
  if (p > 0xFFFF) dsp_decode_brr_block(d, v);
  vc->interp_pos = (u16)p;
}

// A voice released down to level 0 with no key-on waiting stays silent for this frame:
// the key events, the soft reset, the release step and the block decode all leave it
// released at 0, so only its position moves and its output is 0.
static inline bool dsp_voice_silent(const DspVoice *vc) {
  return vc->env == 0 && vc->env_mode == DSP_ENV_RELEASE && !vc->key_on;
}

static inline void dsp_step_silent_voice(Dsp *d, int v) {
  DspVoice *vc = &d->voice[v];
  dsp_step_position(d, vc, v);
  vc->output = 0;
  d->regs[v * 16 + 8] = 0;
  d->regs[v * 16 + 9] = 0;
}

void dsp_step_voice(Dsp *d, int v) {
  DspVoice *vc = &d->voice[v];
  // 1-2. Pitch and position.
  dsp_step_position(d, vc, v);
  // 3. Sample. It has no side effects and only a key-on below changes its inputs, so it is
  // taken before a key-on and otherwise only when the envelope is not 0 (silent voices
  // skip the interpolation).
  i32 sample = 0;
  bool have_sample = false;
  // 4. Key events on odd frames.
  if (d->odd_frame) {
    if (vc->key_off) {
      vc->env_mode = DSP_ENV_RELEASE;
    } else if (vc->key_on) {
      sample = dsp_voice_sample(d, vc);
      have_sample = true;
      dsp_key_on(d, v);
    }
  }
  // 5. Soft reset silences every voice.
  if (d->reset) {
    vc->env_mode = DSP_ENV_RELEASE;
    vc->env = 0;
  }
  // 6. Envelope.
  if (vc->env_mode != DSP_ENV_RELEASE && vc->gain_on && vc->direct_gain) {
    vc->env = vc->direct_value;
  } else if (vc->env_mode == DSP_ENV_RELEASE) {
    dsp_step_envelope(d, v, false);
  } else {
    u16 period = vc->gain_on ? vc->rate[DSP_RATE_GAIN] : vc->rate[vc->env_mode];
    if (period) {
      if (++vc->rate_count >= period) {
        vc->rate_count = 0;
        dsp_step_envelope(d, v, vc->gain_on);
      }
    }
  }
  // 7. Results.
  if (!have_sample && vc->env) sample = dsp_voice_sample(d, vc);
  vc->output = (i16)((sample * (i32)vc->env) >> 11);
  d->regs[v * 16 + 8] = (u8)(vc->env >> 4);
  d->regs[v * 16 + 9] = (u8)(vc->output >> 7);
}

// [SECTION] frame: mix, echo, noise, ring
static inline i16 rd16(const u8 *ram, u16 a) { return (i16)(ram[a] | ram[(u16)(a + 1)] << 8); }
static inline void wr16(u8 *ram, u16 a, i32 v) {
  ram[a] = (u8)v;
  ram[(u16)(a + 1)] = (u8)(v >> 8);
}

static inline i32 dsp_fir(const Dsp *d, const i16 *h) {
  const int k = d->fir_pos;
  const i8 *f = d->fir;
  u64 taps;
  memcpy(&taps, f, sizeof taps);
  if (!(taps & 0x00FFFFFFFFFFFF00ull)) { /* taps 1-6 at 0 (a plain delay): they add nothing */
    i32 s = (i16)((f[0] * h[(k + 1) & 7]) >> 6);
    s += (i16)((f[7] * h[k]) >> 6);
    return clamp16(s) & ~1;
  }
  i32 s = (f[0] * h[(k + 1) & 7]) >> 6;
  s += (f[1] * h[(k + 2) & 7]) >> 6;
  s += (f[2] * h[(k + 3) & 7]) >> 6;
  s += (f[3] * h[(k + 4) & 7]) >> 6;
  s += (f[4] * h[(k + 5) & 7]) >> 6;
  s += (f[5] * h[(k + 6) & 7]) >> 6;
  s += (f[6] * h[(k + 7) & 7]) >> 6;
  s = (i16)s; /* the partial sum wraps at 16 bits */
  s += (i16)((d->fir[7] * h[k]) >> 6);
  return clamp16(s) & ~1;
}

// Echo input of the voices with EON set, summed in voice order with a clamp after each.
static inline void dsp_echo_input(const Dsp *d, i32 *il, i32 *ir) {
  i32 l = 0, r = 0;
  for (int v = 0; v < 8; v++) {
    const DspVoice *vc = &d->voice[v];
    if (!vc->echo_on) continue;
    l = clamp16(l + ((vc->output * vc->vol_l) >> 6));
    r = clamp16(r + ((vc->output * vc->vol_r) >> 6));
  }
  *il = l;
  *ir = r;
}

static void dsp_echo_mix(Dsp *d, i32 *l, i32 *r, i32 il, i32 ir, bool heard);
static void dsp_echo_filter(Dsp *d, i32 *l, i32 *r, i32 il, i32 ir, u16 a);

void dsp_step_echo(Dsp *d, i32 *l, i32 *r) {
  i32 il, ir;
  dsp_echo_input(d, &il, &ir);
  dsp_echo_mix(d, l, r, il, ir, true);
}

// The echo step with the voices' echo input already summed (it depends only on this
// frame's voice outputs, so the frame loop sums it with the main mix). heard is false when
// the caller drops *l and *r (a muted frame).
static void dsp_echo_mix(Dsp *d, i32 *l, i32 *r, i32 il, i32 ir, bool heard) {
  u16 a = (u16)(d->esa + d->echo_pos * 4);
  d->fir_hist[0][d->fir_pos] = (i16)(rd16(d->aram, a) >> 1);
  d->fir_hist[1][d->fir_pos] = (i16)(rd16(d->aram, (u16)(a + 2)) >> 1);
  // Without echo writes the filtered echo only reaches the output, through the echo
  // volumes: with both at 0, or the output not heard, the filter's result goes nowhere.
  if (d->echo_write || (heard && (d->evol_l || d->evol_r))) dsp_echo_filter(d, l, r, il, ir, a);
  d->fir_pos = (d->fir_pos + 1) & 7;
  d->echo_pos++;
  if (--d->echo_left == 0) {
    d->echo_left = d->echo_len;
    d->echo_pos = 0;
  }
}

// The FIR over the echo history, its volumes into the output, and the feedback into the
// echo written at a.
static void dsp_echo_filter(Dsp *d, i32 *l, i32 *r, i32 il, i32 ir, u16 a) {
  i32 el = dsp_fir(d, d->fir_hist[0]);
  i32 er = dsp_fir(d, d->fir_hist[1]);
  *l = clamp16(*l + ((el * d->evol_l) >> 7));
  *r = clamp16(*r + ((er * d->evol_r) >> 7));
  il = clamp16(il + ((el * d->efb) >> 7));
  ir = clamp16(ir + ((er * d->efb) >> 7));
  if (d->echo_write) {
    wr16(d->aram, a, il & ~1);
    wr16(d->aram, (u16)(a + 2), ir & ~1);
  }
}

void dsp_step_sample(Dsp *d) {
  i32 l = 0, r = 0, il = 0, ir = 0;
  for (int v = 0; v < 8; v++) {
    const DspVoice *vc = &d->voice[v];
    if (dsp_voice_silent(vc)) { /* adds 0 to both mixes */
      dsp_step_silent_voice(d, v);
      continue;
    }
    dsp_step_voice(d, v);
    i32 vl = (vc->output * vc->vol_l) >> 6;
    i32 vr = (vc->output * vc->vol_r) >> 6;
    l = clamp16(l + vl);
    r = clamp16(r + vr);
    if (vc->echo_on) {
      il = clamp16(il + vl);
      ir = clamp16(ir + vr);
    }
  }
  l = clamp16((l * d->mvol_l) >> 7);
  r = clamp16((r * d->mvol_r) >> 7);
  if (d->shadow) dsp_shadow_process(d->shadow, d, &l, &r);
  dsp_echo_mix(d, &l, &r, il, ir, !d->mute);
  if (d->mute) l = r = 0;
  if (d->noise_period) {
    if (++d->noise_count >= d->noise_period) {
      d->noise_count = 0;
      u16 o = d->noise_lfsr;
      u16 fb = (u16)((o ^ (o >> 1)) & 1);
      d->noise_lfsr = (u16)(((o >> 1) & 0x3FFF) | (fb ? 0xC000 : 0));
    }
  }
  if (!d->skip_output) {
    u32 fill = d->ring_write - d->ring_read;
    bool dropped = fill >= DSP_RING_SIZE;
    if (!dropped) {
      i16 *slot = d->ring[d->ring_write & DSP_RING_MASK];
      slot[0] = (i16)l;
      slot[1] = (i16)r;
      d->ring_write++;
      fill++;
    }
    apu_stats_sample((i16)l, (i16)r, dropped, fill);
  }
  d->odd_frame ^= 1;
}

// [SECTION] output ring
u32 dsp_frames_available(const Dsp *d) { return d->ring_write - d->ring_read; }

void dsp_consume_frames(Dsp *d, u32 n) {
  u32 avail = d->ring_write - d->ring_read;
  u32 k = n < avail ? n : avail;
  if (!k) return;
  u32 old = d->ring_read;
  d->ring_read += k;
  apu_stats_consume(old, k, avail - k);
}

void dsp_peek_frame(const Dsp *d, u32 offset, i16 *left, i16 *right) {
  const i16 *slot = d->ring[(d->ring_read + offset) & DSP_RING_MASK];
  *left = slot[0];
  *right = slot[1];
}

u32 dsp_get_output_write_pos(const Dsp *d) { return d ? d->ring_write : 0; }

void dsp_set_output_write_pos(Dsp *d, u32 w) {
  if (!d) return;
  d->ring_write = (i32)(w - d->ring_read) < 0 ? d->ring_read : w;
}

void dsp_save_output_ring(const Dsp *d, DspOutputRingSnapshot *snap) {
  if (!d || !snap) return;
  memcpy(snap->ring, d->ring, sizeof snap->ring);
  snap->ring_write = d->ring_write;
  snap->ring_read = d->ring_read;
}

void dsp_restore_output_ring(Dsp *d, const DspOutputRingSnapshot *snap) {
  if (!d || !snap) return;
  memcpy(d->ring, snap->ring, sizeof d->ring);
  d->ring_write = snap->ring_write;
  d->ring_read = snap->ring_read;
}

// [SECTION] saved block
enum { DSP_HEAD = 884, DSP_TAIL = 12, DSP_ECHO_MAX = 15 * 512 };

const char *dsp_state_check(StateStream *s, u64 offset) {
  u8 h[DSP_HEAD], t[8];
  if (!state_peek(s, offset, h, sizeof h) ||
      !state_peek(s, offset + DSP_BLOCK_SIZE - DSP_TAIL, t, sizeof t))
    return nullptr;
  for (int v = 0; v < 8; v++) {
    const u8 *vc = h + 128 + v * DSP_VOICE_SIZE;
    u8 mode = vc[offsetof(DspVoice, env_mode)];
    if (mode != DSP_ENV_ATTACK && mode != DSP_ENV_DECAY && mode != DSP_ENV_SUSTAIN &&
        mode != DSP_ENV_RELEASE)
      return "S-DSP voice envelope mode unknown";
    if (vc[offsetof(DspVoice, gain_mode)] > 3) return "S-DSP voice gain mode above 3";
  }
  u16 len, left, pos;
  memcpy(&len, h + 836, 2);
  memcpy(&left, h + 838, 2);
  memcpy(&pos, h + 840, 2);
  if (len == 0 || len > DSP_ECHO_MAX) return "S-DSP echo length outside 1-7680 frames";
  // The running buffer is echo_pos + echo_left frames long: never more than the largest.
  if (left == 0) return "S-DSP echo frames left 0";
  if ((u32)pos + left > DSP_ECHO_MAX) return "S-DSP echo position outside the echo buffer";
  if (h[842] > 7) return "S-DSP FIR history position above 7";
  u32 wr, rd;
  memcpy(&wr, t, 4);
  memcpy(&rd, t + 4, 4);
  if (wr - rd > DSP_RING_SIZE) return "S-DSP output ring holds more than 8,192 frames";
  return nullptr;
}

void dsp_saveload(Dsp *d, StateStream *s) {
  u8 h[DSP_HEAD];
  memset(h, 0, sizeof h);
  memcpy(h, d->regs, 128);
  for (int v = 0; v < 8; v++) {
    DspVoice vc = d->voice[v];
    vc.pad0 = vc.pad1 = vc.pad2 = vc.pad3 = vc.pad4 = vc.pad5 = vc.pad6 = 0;
    memcpy(h + 128 + v * DSP_VOICE_SIZE, &vc, DSP_VOICE_SIZE);
  }
  memcpy(h + 816, &d->dir, 2);
  h[818] = d->odd_frame;
  h[819] = d->mute;
  h[820] = d->reset;
  h[821] = (u8)d->mvol_l;
  h[822] = (u8)d->mvol_r;
  memcpy(h + 824, &d->noise_lfsr, 2);
  memcpy(h + 826, &d->noise_period, 2);
  memcpy(h + 828, &d->noise_count, 2);
  h[830] = d->echo_write;
  h[831] = (u8)d->evol_l;
  h[832] = (u8)d->evol_r;
  h[833] = (u8)d->efb;
  memcpy(h + 834, &d->esa, 2);
  memcpy(h + 836, &d->echo_len, 2);
  memcpy(h + 838, &d->echo_left, 2);
  memcpy(h + 840, &d->echo_pos, 2);
  h[842] = d->fir_pos;
  memcpy(h + 843, d->fir, 8);
  memcpy(h + 852, d->fir_hist[0], 16);
  memcpy(h + 868, d->fir_hist[1], 16);
  state_xfer(s, h, sizeof h);
  state_xfer(s, d->ring, sizeof d->ring);
  u8 t[DSP_TAIL];
  memset(t, 0, sizeof t);
  memcpy(t, &d->ring_write, 4);
  memcpy(t + 4, &d->ring_read, 4);
  state_xfer(s, t, sizeof t);
  if (s->write || s->error || s->transfer == state_stream_skip_xfer) return;

  memcpy(d->regs, h, 128);
  for (int v = 0; v < 8; v++) {
    DspVoice *vc = &d->voice[v];
    memcpy(vc, h + 128 + v * DSP_VOICE_SIZE, DSP_VOICE_SIZE);
    // The envelope mode selects a rate slot: only attack, decay, sustain and release exist.
    if (vc->env_mode > DSP_ENV_SUSTAIN) vc->env_mode = DSP_ENV_RELEASE;
    if (vc->env > 2047) vc->env = 2047;
    vc->gain_mode &= 3;
    vc->pmon = v > 0 && vc->pmon;
  }
  memcpy(&d->dir, h + 816, 2);
  d->odd_frame = h[818] & 1;
  d->mute = h[819] != 0;
  d->reset = h[820] != 0;
  d->mvol_l = (i8)h[821];
  d->mvol_r = (i8)h[822];
  memcpy(&d->noise_lfsr, h + 824, 2);
  memcpy(&d->noise_period, h + 826, 2);
  memcpy(&d->noise_count, h + 828, 2);
  d->echo_write = h[830] != 0;
  d->evol_l = (i8)h[831];
  d->evol_r = (i8)h[832];
  d->efb = (i8)h[833];
  memcpy(&d->esa, h + 834, 2);
  memcpy(&d->echo_len, h + 836, 2);
  memcpy(&d->echo_left, h + 838, 2);
  memcpy(&d->echo_pos, h + 840, 2);
  // Lengths of 0 would let the echo position run for 65,536 frames before it wraps.
  if (d->echo_len == 0 || d->echo_len > DSP_ECHO_MAX) d->echo_len = 1;
  if (d->echo_left == 0 || d->echo_left > DSP_ECHO_MAX) d->echo_left = d->echo_len;
  // A position past the largest buffer would put the echo writes over the sound program:
  // the buffer starts again from its beginning.
  if ((u32)d->echo_pos + d->echo_left > DSP_ECHO_MAX) {
    d->echo_pos = 0;
    d->echo_left = d->echo_len;
  }
  d->fir_pos = h[842] & 7; /* indexes the 8-entry history */
  memcpy(d->fir, h + 843, 8);
  memcpy(d->fir_hist[0], h + 852, 16);
  memcpy(d->fir_hist[1], h + 868, 16);
  memcpy(&d->ring_write, t, 4);
  memcpy(&d->ring_read, t + 4, 4);
  // More than a full ring waiting cannot happen; a larger distance would make the ring look
  // full for ever. Keep the newest 8,192 frames.
  if (d->ring_write - d->ring_read > DSP_RING_SIZE) d->ring_read = d->ring_write - DSP_RING_SIZE;
}
