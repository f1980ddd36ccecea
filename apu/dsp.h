// The S-DSP: the 128-byte register file, eight BRR voices with Gaussian interpolation and
// ADSR/GAIN envelopes, the main and echo mix with the 8-tap FIR, the noise generator, and
// the ring of 8,192 stereo frames that the host's audio thread drains. One frame is made
// every 32 SPC700 cycles. Every call is made inside the emulation lock.
#pragma once
#include "platform/types.h"

struct StateStream;
struct DspShadow; /* the optional shadow mixer; null when it is off */

enum {
  DSP_RING_SIZE = 8192,
  DSP_RING_MASK = 8191,
  DSP_BLOCK_SIZE = 33664, /* saved S-DSP block */
  DSP_VOICE_SIZE = 86,
};

enum { DSP_ENV_ATTACK = 0, DSP_ENV_DECAY = 1, DSP_ENV_SUSTAIN = 2, DSP_ENV_RELEASE = 4 };
enum { DSP_RATE_ATTACK = 0, DSP_RATE_DECAY = 1, DSP_RATE_SUSTAIN = 2, DSP_RATE_GAIN = 3 };

// One voice; the layout is the saved one (86 bytes, little-endian hosts).
struct DspVoice {
  u16 pitch;      /* 14 bits */
  u16 interp_pos; /* bits 12-15 sample 0-15 of the block, bits 4-11 Gaussian phase */
  u8 pmon;
  u8 pad0;
  i16 brr_buf[19]; /* 0-2 the last three samples of the previous block, 3-18 this block */
  u8 srcn;
  u8 pad1;
  u16 brr_addr;  /* next BRR block */
  u8 brr_header; /* END (bit 0) and LOOP (bit 1) of the block decoded last */
  u8 pad2;
  i16 brr_old;   /* filter history p1 */
  i16 brr_older; /* filter history p2 */
  u8 noise;      /* plays the noise generator */
  u8 pad3;
  u16 rate[4];   /* envelope periods in frames: attack, decay, sustain, gain (0 = never) */
  u16 rate_count;
  u8 env_mode;   /* DSP_ENV_* */
  u8 pad4;
  u16 sustain_level; /* (SL + 1) * 256 */
  u8 gain_on;        /* ADSR1 bit 7 clear: the envelope follows GAIN */
  u8 gain_mode;      /* GAIN bits 5-6 */
  u8 direct_gain;    /* GAIN bit 7 clear */
  u8 pad5;
  u16 direct_value;  /* (GAIN & $7F) << 4 */
  u16 env;           /* 0-2047 */
  u8 key_on;         /* pending */
  u8 key_off;        /* KOFF bit as last written */
  i16 output;        /* last frame's output, 15-bit scale */
  i8 vol_l, vol_r;
  u8 echo_on;
  u8 pad6;
};
static_assert(sizeof(DspVoice) == DSP_VOICE_SIZE, "voice layout");

struct Dsp {
  u8 *aram;        /* the APU's audio RAM, not owned */
  u8 skip_output;  /* run-ahead silent frames: produce but do not push */
  DspShadow *shadow;
  u8 regs[128];
  DspVoice voice[8];
  u16 dir;       /* DIR * 256 */
  u8 odd_frame;  /* toggles every frame; key events are taken when 1 */
  u8 mute;       /* FLG bit 6 */
  u8 reset;      /* FLG bit 7 */
  i8 mvol_l, mvol_r;
  u16 noise_lfsr;   /* 15 bits kept sign-extended to 16 */
  u16 noise_period; /* frames per noise step, 0 = never */
  u16 noise_count;
  u8 echo_write;    /* FLG bit 5 clear */
  i8 evol_l, evol_r;
  i8 efb;
  u16 esa;       /* ESA * 256 */
  u16 echo_len;  /* 4-byte frames: EDL * 512, or 1 for EDL 0 */
  u16 echo_left; /* frames until the echo position wraps */
  u16 echo_pos;  /* in 4-byte frames */
  u8 fir_pos;    /* 0-7, newest history slot */
  i8 fir[8];
  i16 fir_hist[2][8]; /* left, right; 15-bit scale */
  i16 ring[DSP_RING_SIZE][2];
  u32 ring_write, ring_read; /* free-running; waiting = write - read */
};

// The ring and its indices, kept by the state loader across a run-ahead load.
struct DspOutputRingSnapshot {
  i16 ring[DSP_RING_SIZE][2];
  u32 ring_write;
  u32 ring_read;
};

// Standard S-DSP counter periods in frames (index 0 never steps).
extern const u32 kDspRates[32];
// The 512-entry Gaussian interpolation table.
extern const u16 kDspGauss[512];

// Zeroed record over the APU's audio RAM; null when allocation fails. dsp_reset before use.
Dsp *dsp_new(u8 *aram);
void dsp_free(Dsp *dsp);
void dsp_reset(Dsp *dsp);
// The 33,664-byte block, ring included. Loaded values are clamped to what the unit can use;
// a skip (validation) stream only moves past the block.
void dsp_saveload(Dsp *dsp, StateStream *s);
// Looks at a saved block `offset` bytes ahead of the stream's position without moving it
// and returns why it must be refused (a field that would index outside the echo buffer,
// the FIR history, the envelope modes or the output ring), or null. A stream that cannot
// look ahead passes; dsp_saveload then keeps the fields in range itself.
const char *dsp_state_check(StateStream *s, u64 offset);

u8 dsp_read_register(Dsp *dsp, u8 r);
void dsp_write_register(Dsp *dsp, u8 r, u8 value); /* r below $80 */
// One output frame: voices, main mix, echo, mute, noise clock, ring push.
void dsp_step_sample(Dsp *dsp);

// Voice internals, exposed for tests.
void dsp_step_voice(Dsp *dsp, int v);
void dsp_decode_brr_block(Dsp *dsp, int v);
void dsp_step_envelope(Dsp *dsp, int v, bool gain);
void dsp_step_echo(Dsp *dsp, i32 *l, i32 *r);

// Output ring (audio thread, inside the lock).
u32 dsp_frames_available(const Dsp *dsp);
void dsp_consume_frames(Dsp *dsp, u32 n);
// Frame at ring_read + offset; the caller keeps offset below the frames available.
void dsp_peek_frame(const Dsp *dsp, u32 offset, i16 *left, i16 *right);
u32 dsp_get_output_write_pos(const Dsp *dsp); /* 0 without a Dsp */
// Sets ring_write, never behind ring_read.
void dsp_set_output_write_pos(Dsp *dsp, u32 w);
void dsp_save_output_ring(const Dsp *dsp, DspOutputRingSnapshot *snap);
void dsp_restore_output_ring(Dsp *dsp, const DspOutputRingSnapshot *snap);
