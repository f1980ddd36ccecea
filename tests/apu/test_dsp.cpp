// S-DSP: BRR decoding, envelopes, key events, echo, the output ring and the saved block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "apu/apu_stats_hooks.h"
#include "apu/dsp.h"
#include "snapshot/state_stream.h"

namespace {

struct DspFixture : ::testing::Test {
  u8 *ram = nullptr;
  Dsp *d = nullptr;
  void SetUp() override {
    ram = (u8 *)calloc(65536, 1);
    d = dsp_new(ram);
    ASSERT_NE(d, nullptr);
    dsp_reset(d);
  }
  void TearDown() override {
    dsp_free(d);
    free(ram);
  }
  // A directory at $0100 whose entry 0 starts and loops at `start`.
  void set_sample(u16 start, u16 loop) {
    dsp_write_register(d, 0x5D, 0x01);
    ram[0x100] = (u8)start;
    ram[0x101] = (u8)(start >> 8);
    ram[0x102] = (u8)loop;
    ram[0x103] = (u8)(loop >> 8);
  }
  void put_block(u16 at, u8 header, u8 fill) {
    ram[at] = header;
    memset(ram + at + 1, fill, 8);
  }
};

// Each case decodes one block whose bytes are all `byte` (so the nibbles alternate hi, lo)
// from the given history; the first two samples are computed by hand.
TEST_F(DspFixture, BrrBlocksDecodeToHandComputedValues) {
  struct Case {
    const char *what;
    u8 header;  /* range << 4 | filter << 2 */
    u8 byte;
    i16 old_, older;
    i16 s0, s1;
  } cases[] = {
      {"range 12, nibbles 7 and 8", 0xC0, 0x78, 0, 0, 14336, -16384},
      {"range 0 halves: 7 -> 3, -1 -> -1", 0x00, 0x7F, 0, 0, 3, -1},
      {"range 4: (7 << 4) >> 1", 0x40, 0x70, 0, 0, 56, 0},
      {"range 13, nibble 8 gives -2048, 7 gives 0", 0xD0, 0x87, 0, 0, -2048, 0},
      {"range 15, nibble F gives -2048", 0xF0, 0xF0, 0, 0, -2048, 0},
      {"filter 1: p1 + (-p1 >> 4)", 0x04, 0x00, 1000, 0, 937, 878},
      {"filter 2 from 1000, 500", 0x08, 0x00, 1000, 500, 1437, 1801},
      {"filter 3 from 1000, 500", 0x0C, 0x00, 1000, 500, 1389, 1682},
      {"15-bit wrap of 29336", 0xC4, 0x70, 16000, 0, -3432, -3432 + (3432 >> 4) + 0},
      {"clamp to +32767 wraps to -1", 0xCC, 0x70, 16383, 0, -1, -13314},
      {"clamp to -32768 wraps to 0", 0xCC, 0x80, -16384, 0, 0, 13312},
  };
  for (const Case &c : cases) {
    DspVoice *v = &d->voice[0];
    memset(v, 0, sizeof *v);
    v->brr_addr = 0x2000;
    v->brr_old = c.old_;
    v->brr_older = c.older;
    put_block(0x2000, c.header, c.byte);
    dsp_decode_brr_block(d, 0);
    EXPECT_EQ(v->brr_buf[3], c.s0) << c.what;
    EXPECT_EQ(v->brr_buf[4], c.s1) << c.what;
    EXPECT_EQ(v->brr_addr, 0x2009) << c.what;
    EXPECT_EQ(v->brr_old, v->brr_buf[18]) << c.what;
    EXPECT_EQ(v->brr_older, v->brr_buf[17]) << c.what;
  }
}

TEST_F(DspFixture, BlockAtTheTopOfRamWrapsTo0000) {
  DspVoice *v = &d->voice[0];
  v->brr_addr = 0xFFFC;
  ram[0xFFFC] = 0xC0;
  ram[0xFFFD] = ram[0xFFFE] = ram[0xFFFF] = 0x11;
  memset(ram, 0x77, 5);
  dsp_decode_brr_block(d, 0);
  EXPECT_EQ(v->brr_buf[3], (1 << 12) >> 1);
  EXPECT_EQ(v->brr_buf[8], (1 << 12) >> 1) << "last byte before the wrap";
  EXPECT_EQ(v->brr_buf[9], (7 << 12) >> 1) << "first byte after the wrap";
  EXPECT_EQ(v->brr_addr, 0x0005);
}

TEST_F(DspFixture, BlockKeepsTheLastThreeSamplesOfThePreviousOne) {
  DspVoice *v = &d->voice[0];
  v->brr_addr = 0x2000;
  put_block(0x2000, 0xC0, 0x12);
  put_block(0x2009, 0xC0, 0x00);
  dsp_decode_brr_block(d, 0);
  i16 tail[3] = {v->brr_buf[16], v->brr_buf[17], v->brr_buf[18]};
  dsp_decode_brr_block(d, 0);
  EXPECT_EQ(v->brr_buf[0], tail[0]);
  EXPECT_EQ(v->brr_buf[1], tail[1]);
  EXPECT_EQ(v->brr_buf[2], tail[2]);
}

TEST_F(DspFixture, EndWithLoopJumpsToTheLoopPointAndEndAloneSilences) {
  set_sample(0x2000, 0x3000);
  DspVoice *v = &d->voice[0];
  struct Case { u8 header; u8 mode_after; } cases[] = {{0x03, DSP_ENV_ATTACK}, {0x01, DSP_ENV_RELEASE}};
  for (const Case &c : cases) {
    v->brr_addr = 0x2000;
    v->brr_header = 0;
    v->env_mode = DSP_ENV_ATTACK;
    v->env = 1000;
    put_block(0x2000, c.header, 0x11);
    put_block(0x3000, 0x00, 0x22);
    dsp_write_register(d, 0x7C, 0xFF);
    EXPECT_EQ(dsp_read_register(d, 0x7C), 0) << "ENDX writes store 0";
    dsp_decode_brr_block(d, 0);
    EXPECT_EQ(dsp_read_register(d, 0x7C), 0) << "not before the next block is due";
    dsp_decode_brr_block(d, 0);
    EXPECT_EQ(dsp_read_register(d, 0x7C), 1);
    EXPECT_EQ(v->brr_addr, 0x3009) << "decoded from the loop address";
    EXPECT_EQ(v->env_mode, c.mode_after);
    if (c.mode_after == DSP_ENV_RELEASE) {
      EXPECT_EQ(v->env, 0);
    }
  }
}

TEST_F(DspFixture, AttackRate15ReachesDecayInTwoSteps) {
  dsp_write_register(d, 0x05, 0x8F); /* ADSR on, attack 15 */
  DspVoice *v = &d->voice[0];
  v->env_mode = DSP_ENV_ATTACK;
  v->env = 0;
  dsp_step_envelope(d, 0, false);
  EXPECT_EQ(v->env, 1024);
  EXPECT_EQ(v->env_mode, DSP_ENV_ATTACK);
  dsp_step_envelope(d, 0, false);
  EXPECT_EQ(v->env, 2047);
  EXPECT_EQ(v->env_mode, DSP_ENV_DECAY);
}

// A keyed voice with GAIN selected, stepped through whole frames.
TEST_F(DspFixture, GainDirectHoldsAndLinearDecreaseEmptiesIn64Frames) {
  set_sample(0x2000, 0x2000);
  put_block(0x2000, 0xC3, 0x44);
  dsp_write_register(d, 0x6C, 0x20); /* end soft reset, unmute, no echo writes */
  dsp_write_register(d, 0x03, 0x10);
  dsp_write_register(d, 0x05, 0x00); /* GAIN */
  dsp_write_register(d, 0x07, 0x7F);
  dsp_write_register(d, 0x4C, 0x01);
  for (int i = 0; i < 4; i++) dsp_step_sample(d);
  EXPECT_EQ(d->voice[0].env, 2032);
  EXPECT_EQ(dsp_read_register(d, 0x08), 2032 >> 4) << "ENVX";
  d->voice[0].env = 2047;
  dsp_write_register(d, 0x07, 0x9F); /* linear decrease, period 1 */
  int frames = 0;
  while (d->voice[0].env > 0 && frames < 1000) dsp_step_sample(d), frames++;
  EXPECT_EQ(frames, 64);
}

// After reset every voice's fields say what its registers (all 0) say, as writes of them
// would set them: ADSR1 = 0 selects GAIN. A program that gives a voice only GAIN = $7F
// and keys it on hears it at the full direct level.
TEST_F(DspFixture, ResetVoicesAgreeWithTheirRegistersAndGainAloneIsHeard) {
  for (int v = 0; v < 8; v++) {
    DspVoice after_reset;
    memcpy(&after_reset, &d->voice[v], sizeof after_reset);
    for (int n = 0; n <= 7; n++) dsp_write_register(d, (u8)(v * 16 + n), 0);
    EXPECT_EQ(memcmp(&after_reset, &d->voice[v], sizeof after_reset), 0) << "voice " << v;
    EXPECT_EQ(d->voice[v].gain_on, 1) << "voice " << v;
  }
  dsp_reset(d);
  set_sample(0x2000, 0x2000);
  put_block(0x2000, 0xC3, 0x44);
  dsp_write_register(d, 0x6C, 0x20); /* end soft reset, unmute, no echo writes */
  dsp_write_register(d, 0x03, 0x10);
  dsp_write_register(d, 0x07, 0x7F); /* GAIN only: ADSR1 keeps its reset value */
  dsp_write_register(d, 0x4C, 0x01);
  for (int i = 0; i < 4; i++) dsp_step_sample(d);
  EXPECT_EQ(d->voice[0].env, 2032);
  EXPECT_EQ(dsp_read_register(d, 0x08), 2032 >> 4) << "ENVX";
}

TEST_F(DspFixture, KeyOnActsOnTheNextOddFrameOnce) {
  set_sample(0x2000, 0x2000);
  put_block(0x2000, 0xC3, 0x44);
  dsp_write_register(d, 0x6C, 0x20);
  dsp_write_register(d, 0x05, 0x8F);
  DspVoice *v = &d->voice[0];
  ASSERT_EQ(d->odd_frame, 0);
  dsp_write_register(d, 0x4C, 0x01);
  dsp_write_register(d, 0x4C, 0x01);
  EXPECT_EQ(dsp_read_register(d, 0x4C), 0) << "KON reads 0";
  dsp_step_sample(d); /* even frame: nothing */
  EXPECT_EQ(v->key_on, 1);
  dsp_step_sample(d); /* odd frame: starts */
  EXPECT_EQ(v->key_on, 0);
  EXPECT_EQ(v->env_mode, DSP_ENV_ATTACK);
  u16 addr = v->brr_addr;
  dsp_step_sample(d);
  dsp_step_sample(d);
  EXPECT_EQ(v->key_on, 0) << "the second write did not start it again";
  EXPECT_GE(v->brr_addr, addr);
}

// Regression: a restarted voice kept its ENDX bit from the previous note, so a driver that
// waits for ENDX after a key-on saw the old end at once. The chip clears the bit on key-on.
TEST_F(DspFixture, KeyOnClearsTheVoicesEndxBit) {
  set_sample(0x2000, 0x2000);
  put_block(0x2000, 0xC3, 0x44);
  dsp_write_register(d, 0x6C, 0x20);
  d->regs[0x7C] = 0x03; /* voices 0 and 1 ended earlier */
  dsp_write_register(d, 0x4C, 0x01);
  dsp_step_sample(d);
  dsp_step_sample(d);
  EXPECT_EQ(dsp_read_register(d, 0x7C), 0x02) << "only the keyed voice's bit is cleared";
}

TEST_F(DspFixture, KeyOffHeldKeepsReleaseAndKeyOnWaits) {
  set_sample(0x2000, 0x2000);
  put_block(0x2000, 0xC3, 0x44);
  dsp_write_register(d, 0x6C, 0x20);
  dsp_write_register(d, 0x5C, 0x01);
  dsp_write_register(d, 0x4C, 0x01);
  for (int i = 0; i < 6; i++) dsp_step_sample(d);
  EXPECT_EQ(d->voice[0].env_mode, DSP_ENV_RELEASE);
  EXPECT_EQ(d->voice[0].key_on, 1);
  dsp_write_register(d, 0x5C, 0x00);
  dsp_step_sample(d);
  dsp_step_sample(d);
  EXPECT_EQ(d->voice[0].key_on, 0);
  EXPECT_EQ(d->voice[0].env_mode, DSP_ENV_ATTACK);
}

// Regression: a key-on used to keep the old interpolation position, so the first block was
// decoded only when the position next wrapped (up to 16 samples at the voice's pitch later,
// 256 frames at pitch $0100). The chip restarts the position and decodes at once.
TEST_F(DspFixture, KeyOnStartsTheSampleAtOnceWhateverThePitch) {
  set_sample(0x2000, 0x2000);
  put_block(0x2000, 0xB3, 0x77);
  dsp_write_register(d, 0x6C, 0x20);
  dsp_write_register(d, 0x00, 0x7F);
  dsp_write_register(d, 0x02, 0x00);
  dsp_write_register(d, 0x03, 0x01); /* pitch $0100: one sample every 16 frames */
  dsp_write_register(d, 0x05, 0x8F);
  d->voice[0].interp_pos = 0x0F00;   /* left over from an earlier note */
  dsp_write_register(d, 0x4C, 0x01);
  int first = -1;
  for (int i = 0; i < 64 && first < 0; i++) {
    dsp_step_sample(d);
    if (d->voice[0].output != 0) first = i;
  }
  EXPECT_GE(first, 0) << "the voice stayed silent for 64 frames";
  EXPECT_LE(first, 40);
  EXPECT_EQ(d->voice[0].brr_addr, 0x2009) << "the first block was decoded at key-on";
}

TEST_F(DspFixture, PitchOf1000PlaysOneBlockIn16Frames) {
  set_sample(0x2000, 0x2000);
  for (int b = 0; b < 4; b++) put_block((u16)(0x2000 + 9 * b), 0xC0, 0x11);
  ram[0x2000 + 27] = 0xC3; /* loop after four blocks */
  dsp_write_register(d, 0x6C, 0x20);
  dsp_write_register(d, 0x03, 0x10);
  dsp_write_register(d, 0x4C, 0x01);
  dsp_step_sample(d);
  dsp_step_sample(d); /* key-on: block 0 decoded */
  u16 a = d->voice[0].brr_addr;
  for (int i = 0; i < 15; i++) dsp_step_sample(d);
  EXPECT_EQ(d->voice[0].brr_addr, a) << "15 frames stay in the block";
  dsp_step_sample(d);
  EXPECT_EQ(d->voice[0].brr_addr, a + 9);
}

// Guards the interpolation table: rising from 0 to 1305, and the four weights of every
// phase within one of unity gain (2048), so a typo in the table shows here.
TEST(DspTables, GaussianWeightsRiseAndSumToUnity) {
  EXPECT_EQ(kDspGauss[0], 0);
  EXPECT_EQ(kDspGauss[511], 1305);
  EXPECT_EQ(kDspGauss[255], 370);
  EXPECT_EQ(kDspGauss[256], 374);
  for (int t = 0; t < 511; t++) ASSERT_LE(kDspGauss[t], kDspGauss[t + 1]) << t;
  for (int g = 0; g < 256; g++) {
    int sum = kDspGauss[255 - g] + kDspGauss[511 - g] + kDspGauss[256 + g] + kDspGauss[g];
    EXPECT_NEAR(sum, 2048, 1) << "phase " << g;
  }
}

TEST_F(DspFixture, NoiseShiftsRightWithTheXorOfTheLowBitsOnTop) {
  dsp_write_register(d, 0x6C, 0x1F); /* noise every frame */
  const u16 want[] = {0x2000, 0x1000, 0x0800};
  for (u16 w : want) {
    dsp_step_sample(d);
    EXPECT_EQ(d->noise_lfsr, w);
  }
  d->noise_lfsr = 0x0001; /* bit 0 xor bit 1 = 1: bits 14 and 15 set */
  dsp_step_sample(d);
  EXPECT_EQ(d->noise_lfsr, 0xC000);
}

TEST_F(DspFixture, EnvelopeStepsByMode) {
  struct Case {
    const char *what;
    u8 mode, gain_mode;
    bool gain;
    u16 env, sustain;
    u16 env_after;
    u8 mode_after;
  } cases[] = {
      {"release -8", DSP_ENV_RELEASE, 0, false, 5, 0, 0, DSP_ENV_RELEASE},
      {"gain linear decrease", DSP_ENV_ATTACK, 0, true, 100, 0, 68, DSP_ENV_ATTACK},
      {"gain exponential decrease", DSP_ENV_SUSTAIN, 1, true, 0x400, 0, 0x3FC, DSP_ENV_SUSTAIN},
      {"gain exponential at 0 stays 0", DSP_ENV_SUSTAIN, 1, true, 0, 0, 0, DSP_ENV_SUSTAIN},
      {"gain linear increase caps", DSP_ENV_SUSTAIN, 2, true, 2040, 0, 2047, DSP_ENV_SUSTAIN},
      {"gain bent below $600", DSP_ENV_SUSTAIN, 3, true, 1535, 0, 1567, DSP_ENV_SUSTAIN},
      {"gain bent from $600", DSP_ENV_SUSTAIN, 3, true, 1536, 0, 1544, DSP_ENV_SUSTAIN},
      {"gain increase still leaves attack", DSP_ENV_ATTACK, 2, true, 2000, 0, 2032, DSP_ENV_DECAY},
      {"attack +32", DSP_ENV_ATTACK, 0, false, 100, 0, 132, DSP_ENV_ATTACK},
      {"decay to sustain below the level", DSP_ENV_DECAY, 0, false, 0x400, 0x400, 0x3FC, DSP_ENV_SUSTAIN},
      {"decay above the level", DSP_ENV_DECAY, 0, false, 0x500, 0x400, 0x4FB, DSP_ENV_DECAY},
  };
  for (const Case &c : cases) {
    DspVoice *v = &d->voice[0];
    v->env_mode = c.mode;
    v->gain_mode = c.gain_mode;
    v->env = c.env;
    v->sustain_level = c.sustain;
    v->rate[DSP_RATE_ATTACK] = 2;
    dsp_step_envelope(d, 0, c.gain);
    EXPECT_EQ(v->env, c.env_after) << c.what;
    EXPECT_EQ(v->env_mode, c.mode_after) << c.what;
  }
}

TEST_F(DspFixture, PitchModulationScalesByThePreviousVoice) {
  struct Case { i16 prev_out; u16 pitch; u16 step; } cases[] = {
      {8192, 0x1000, 0x1800},   /* (512 + 1024) / 1024 */
      {0, 0x1000, 0x1000},
      {-8192, 0x1000, 0x0800},
      {16383, 0x3FFF, 0x3FFF},  /* capped */
  };
  dsp_write_register(d, 0x2D, 0x02);
  for (const Case &c : cases) {
    d->voice[0].output = c.prev_out;
    d->voice[1].pitch = c.pitch;
    d->voice[1].interp_pos = 0;
    dsp_step_voice(d, 1);
    EXPECT_EQ(d->voice[1].interp_pos, c.step) << c.prev_out;
  }
}

TEST_F(DspFixture, PmonOnVoice0IsIgnored) {
  dsp_write_register(d, 0x2D, 0xFF);
  EXPECT_EQ(d->voice[0].pmon, 0);
  EXPECT_EQ(d->voice[1].pmon, 1);
}

TEST_F(DspFixture, ResetIsSilentUntilFlgAndFlg20Unmutes) {
  EXPECT_EQ(d->mute, 1);
  EXPECT_EQ(d->reset, 1);
  EXPECT_EQ(dsp_read_register(d, 0x7C), 0xFF);
  dsp_step_sample(d);
  EXPECT_EQ(dsp_frames_available(d), 1u) << "frames are produced while muted";
  dsp_write_register(d, 0x6C, 0x20);
  EXPECT_EQ(d->mute, 0);
  EXPECT_EQ(d->reset, 0);
  EXPECT_EQ(d->echo_write, 0);
}

TEST_F(DspFixture, EchoWithEdl0UsesTheFourBytesAtEsa) {
  dsp_write_register(d, 0x6C, 0x00); /* echo writes on */
  dsp_write_register(d, 0x6D, 0x20); /* ESA $2000 */
  dsp_write_register(d, 0x7D, 0x00); /* EDL 0 */
  dsp_write_register(d, 0x7F, 64);   /* newest tap 1.0 */
  dsp_write_register(d, 0x2C, 127);
  dsp_write_register(d, 0x3C, 127);
  dsp_write_register(d, 0x0D, 64); /* feedback 0.5 */
  ram[0x2000] = 0x00, ram[0x2001] = 0x10; /* left 4096 */
  ram[0x2002] = 0x00, ram[0x2003] = 0x08; /* right 2048 */
  ram[0x2004] = 0xAB;
  i32 l = 0, r = 0;
  dsp_step_echo(d, &l, &r);
  EXPECT_EQ(l, (2048 * 127) >> 7);
  EXPECT_EQ(r, (1024 * 127) >> 7);
  EXPECT_EQ(ram[0x2000] | ram[0x2001] << 8, 1024) << "feedback written back at ESA";
  EXPECT_EQ(ram[0x2002] | ram[0x2003] << 8, 512);
  EXPECT_EQ(ram[0x2004], 0xAB) << "nothing beyond four bytes";
  EXPECT_EQ(d->echo_pos, 0);
  l = r = 0;
  dsp_step_echo(d, &l, &r);
  EXPECT_EQ(l, (512 * 127) >> 7) << "the same four bytes are read again";
}

TEST_F(DspFixture, EchoLengthChangeWaitsForTheWrap) {
  dsp_write_register(d, 0x7D, 0x04);
  d->echo_left = 1;
  i32 l = 0, r = 0;
  dsp_step_echo(d, &l, &r); /* wrap: the 2,048-frame length takes over */
  dsp_write_register(d, 0x7D, 0x01);
  int n = 0;
  do dsp_step_echo(d, &l, &r), n++;
  while (d->echo_pos != 0 && n < 10000);
  EXPECT_EQ(n, 2048);
  n = 0;
  do dsp_step_echo(d, &l, &r), n++;
  while (d->echo_pos != 0 && n < 10000);
  EXPECT_EQ(n, 512);
}

TEST_F(DspFixture, FirPartialSumWrapsBeforeTheNewestTap) {
  for (int j = 0; j < 7; j++) dsp_write_register(d, (u8)(j * 16 + 15), 127);
  for (int j = 0; j < 8; j++) d->fir_hist[0][j] = 16383;
  ram[0] = 0xFE, ram[1] = 0x7F; /* newest sample 32766 -> 16383 */
  dsp_write_register(d, 0x2C, 127);
  i32 l = 0, r = 0;
  dsp_step_echo(d, &l, &r);
  // 7 x ((127 x 16383) >> 6) = 7 x 32,510 = 227,570 wraps to 30,962 (even already).
  EXPECT_EQ(l, (30962 * 127) >> 7);
}

// A filter of taps 0 and 7 alone (a plain delay, the usual echo set-up) sums as the full
// filter does: tap 0's product wraps at 16 bits before tap 7 is added, then the clamp.
TEST_F(DspFixture, DelayOnlyFirWrapsAndClampsLikeTheFullFilter) {
  struct Case {
    const char *what;
    i8 tap0, tap7;
    i16 history; /* every slot, the newest included */
    i32 want_l;  /* (filtered x 127) >> 7 */
  } cases[] = {
      {"tap 0 wraps to -32768", -128, 0, -16384, -32512},
      {"both wrap, the sum clamps", -128, -128, -16384, -32512},
      {"the sum clamps high, bit 0 cleared", 127, 127, 16383, 32510},
      {"tap 7 alone, odd result cleared", 0, 64, -3, -4},
  };
  for (const Case &c : cases) {
    dsp_reset(d);
    memset(ram, 0, 4);
    dsp_write_register(d, 0x0F, (u8)c.tap0);
    dsp_write_register(d, 0x7F, (u8)c.tap7);
    dsp_write_register(d, 0x2C, 127);
    for (int j = 0; j < 8; j++) d->fir_hist[0][j] = c.history;
    const u16 raw = (u16)(c.history * 2); /* read back as history after the >> 1 */
    ram[0] = (u8)raw, ram[1] = (u8)(raw >> 8);
    i32 l = 0, r = 0;
    dsp_step_echo(d, &l, &r);
    EXPECT_EQ(l, c.want_l) << c.what;
  }
}

// A voice released down to 0 makes no sound but its sample keeps playing through: the
// position moves with the pitch, blocks decode and the end of a sample sets its ENDX bit
// and jumps to the loop point, while the output, ENVX and OUTX stay 0.
TEST_F(DspFixture, SilentVoiceKeepsWalkingItsSample) {
  set_sample(0x2000, 0x3000);
  put_block(0x2000, 0xB0, 0x77);
  put_block(0x2009, 0xB1, 0x77); /* END without LOOP */
  put_block(0x3000, 0xB0, 0x55);
  dsp_write_register(d, 0x6C, 0x20); /* out of reset, unmuted */
  dsp_write_register(d, 0x00, 0x7F);
  dsp_write_register(d, 0x01, 0x7F);
  dsp_write_register(d, 0x0C, 0x7F);
  dsp_write_register(d, 0x1C, 0x7F);
  dsp_write_register(d, 0x02, 0x00);
  dsp_write_register(d, 0x03, 0x10); /* pitch $1000: one block in 16 frames */
  dsp_write_register(d, 0x05, 0x00); /* GAIN */
  dsp_write_register(d, 0x07, 0x7F); /* direct */
  dsp_write_register(d, 0x4C, 0x01);
  for (int i = 0; i < 4; i++) dsp_step_sample(d);
  DspVoice *v = &d->voice[0];
  ASSERT_EQ(v->brr_addr, 0x2009) << "keyed on: the first block decoded";
  ASSERT_NE(v->env, 0);
  dsp_write_register(d, 0x5C, 0x01); /* key off */
  for (int i = 0; i < 2 && v->env; i++) dsp_step_sample(d);
  v->env = 0; /* released to 0 at once */
  dsp_write_register(d, 0x7C, 0x00);
  u16 pos = v->interp_pos;
  dsp_step_sample(d);
  EXPECT_EQ(v->interp_pos, (u16)(pos + 0x1000)) << "the position moves";
  int frames = 0;
  while (!(dsp_read_register(d, 0x7C) & 1) && frames < 64) dsp_step_sample(d), frames++;
  EXPECT_EQ(dsp_read_register(d, 0x7C) & 1, 1) << "the END block was reached";
  EXPECT_LE(frames, 32);
  EXPECT_EQ(v->brr_addr, 0x3009) << "decoded from the loop address";
  EXPECT_EQ(v->brr_buf[3], (i16)((((0x5 ^ 8) - 8) * 2048) >> 1)) << "the loop block's samples";
  EXPECT_EQ(v->output, 0);
  EXPECT_EQ(dsp_read_register(d, 0x08), 0);
  EXPECT_EQ(dsp_read_register(d, 0x09), 0);
  i16 l, r;
  dsp_peek_frame(d, dsp_frames_available(d) - 1, &l, &r);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(r, 0);
  // A key-on waiting is taken on the next odd frame even from silence.
  dsp_write_register(d, 0x5C, 0x00);
  dsp_write_register(d, 0x4C, 0x01);
  dsp_step_sample(d);
  dsp_step_sample(d);
  EXPECT_EQ(v->brr_addr, 0x2009) << "restarted from the sample's start";
  EXPECT_NE(v->env, 0);
}

// With echo writes off and both echo volumes 0 (or the output muted) the echo is not heard,
// yet its history keeps filling from the echo buffer, so the filter has the right past
// once the volume comes up.
TEST_F(DspFixture, EchoHistoryFillsWhileTheEchoIsNotHeard) {
  struct Case {
    const char *what;
    u8 flg;
    i8 evol;
  } cases[] = {{"volumes 0", 0x20, 0}, {"muted", 0x60, 127}};
  for (const Case &c : cases) {
    dsp_reset(d);
    memset(ram, 0, 65536);
    dsp_write_register(d, 0x6C, c.flg); /* echo writes off */
    dsp_write_register(d, 0x6D, 0x40); /* ESA $4000 */
    dsp_write_register(d, 0x7D, 0x01); /* 512 frames */
    d->echo_left = d->echo_len; /* from the buffer's start, without the wrap of the reset length */
    dsp_write_register(d, 0x2C, (u8)c.evol);
    dsp_write_register(d, 0x3C, (u8)c.evol);
    for (int j = 0; j < 8; j++) dsp_write_register(d, (u8)(j * 16 + 15), 16);
    for (int k = 0; k < 16; k++) {
      u16 a = (u16)(0x4000 + k * 4);
      ram[a] = 0x00, ram[a + 1] = (u8)(0x10 + k); /* left (16 + k) << 8 */
      ram[a + 2] = 0x00, ram[a + 3] = (u8)(0x40 - k); /* right (64 - k) << 8 */
    }
    for (int k = 0; k < 8; k++) dsp_step_sample(d);
    for (int k = 0; k < 8; k++) {
      EXPECT_EQ(d->fir_hist[0][k], ((16 + k) << 8) >> 1) << c.what << " tap " << k;
      EXPECT_EQ(d->fir_hist[1][k], ((64 - k) << 8) >> 1) << c.what << " tap " << k;
    }
    EXPECT_EQ(ram[0x4001], 0x10) << c.what << ": the echo buffer is not written";
    dsp_write_register(d, 0x6C, 0x20);
    dsp_write_register(d, 0x2C, 127);
    dsp_write_register(d, 0x3C, 127);
    dsp_step_sample(d);
    // Eight taps of 16/64 over the seven older frames 9-15 and the newest (frame 8).
    i32 sum = 0;
    for (int k = 1; k <= 8; k++) sum += (16 * ((((16 + k) << 8) >> 1))) >> 6;
    i16 l, r;
    dsp_peek_frame(d, dsp_frames_available(d) - 1, &l, &r);
    EXPECT_EQ(l, ((sum & ~1) * 127) >> 7) << c.what;
  }
}

TEST_F(DspFixture, FullRingDropsNewFramesAndKeepsOldOnes) {
  for (int i = 0; i < DSP_RING_SIZE; i++) dsp_step_sample(d);
  ASSERT_EQ(dsp_frames_available(d), (u32)DSP_RING_SIZE);
  d->ring[0][0] = 1234;
  u32 w = d->ring_write;
  dsp_step_sample(d);
  EXPECT_EQ(d->ring_write, w) << "write index stops";
  EXPECT_EQ(d->ring[0][0], 1234) << "the oldest frame is untouched";
  i16 l, r;
  dsp_peek_frame(d, 0, &l, &r);
  EXPECT_EQ(l, 1234);
  dsp_consume_frames(d, 1);
  dsp_step_sample(d);
  EXPECT_EQ(d->ring_write, w + 1);
  dsp_consume_frames(d, 100000);
  EXPECT_EQ(dsp_frames_available(d), 0u) << "consumption stops at what is there";
}

TEST_F(DspFixture, OutputWritePositionNeverGoesBehindTheReader) {
  d->ring_write = d->ring_read = 100;
  dsp_set_output_write_pos(d, 50);
  EXPECT_EQ(dsp_frames_available(d), 0u);
  dsp_set_output_write_pos(d, 140);
  EXPECT_EQ(dsp_frames_available(d), 40u);
  EXPECT_EQ(dsp_get_output_write_pos(nullptr), 0u);
  dsp_set_output_write_pos(nullptr, 3);
}

TEST_F(DspFixture, OutputRingSnapshotRoundTrips) {
  for (int i = 0; i < 10; i++) dsp_step_sample(d);
  DspOutputRingSnapshot *snap = (DspOutputRingSnapshot *)malloc(sizeof *snap);
  dsp_save_output_ring(d, snap);
  dsp_reset(d);
  dsp_restore_output_ring(d, snap);
  EXPECT_EQ(d->ring_write, 10u);
  dsp_save_output_ring(d, nullptr);
  dsp_restore_output_ring(nullptr, snap);
  free(snap);
}

// A saved block with values the unit cannot index with is clamped on load.
TEST_F(DspFixture, LoadClampsIndicesFromTheBlock) {
  StateStream q = state_stream_mem_writer(nullptr, 0, 0);
  dsp_saveload(d, &q);
  ASSERT_EQ(q.pos, (u64)DSP_BLOCK_SIZE);
  u8 *buf = (u8 *)malloc(q.pos);
  StateStream w = state_stream_mem_writer(buf, q.pos, 0);
  dsp_saveload(d, &w);
  buf[842] = 9;                 /* fir_pos */
  buf[128 + 66] = 7;            /* voice 0 env_mode */
  buf[128 + 76] = 0xFF;         /* voice 0 env = $FFFF */
  buf[128 + 77] = 0xFF;
  u32 wr = 0x90000000u, rd = 5;  /* a distance far beyond the ring */
  memcpy(buf + 33652, &wr, 4);
  memcpy(buf + 33656, &rd, 4);
  buf[836] = buf[837] = 0;      /* echo_len 0 */
  StateStream r = state_stream_mem_reader(buf, q.pos, 0);
  dsp_saveload(d, &r);
  ASSERT_FALSE(r.error);
  EXPECT_LT(d->fir_pos, 8);
  EXPECT_EQ(d->voice[0].env_mode, DSP_ENV_RELEASE);
  EXPECT_LE(d->voice[0].env, 2047);
  EXPECT_EQ(dsp_frames_available(d), (u32)DSP_RING_SIZE);
  EXPECT_GE(d->echo_len, 1);
  for (int i = 0; i < 8; i++) dsp_step_sample(d);
  dsp_consume_frames(d, 10);
  EXPECT_EQ(dsp_frames_available(d), (u32)DSP_RING_SIZE - 10) << "the ring drains again";
  free(buf);
}

// A loaded echo position past the largest buffer would put the echo writes outside the
// echo buffer, over the sound program; the loader starts the buffer again instead.
TEST_F(DspFixture, LoadedEchoPositionKeepsTheWritesInsideTheBuffer) {
  dsp_write_register(d, 0x6D, 0x40); /* ESA $4000 */
  dsp_write_register(d, 0x7D, 0x01); /* EDL 1: 512 frames, $4000-$47FF */
  dsp_write_register(d, 0x6C, 0x00); /* FLG: echo writes on */
  for (int i = 0; i < 600; i++) dsp_step_sample(d); /* the new length is in use */
  StateStream q = state_stream_mem_writer(nullptr, 0, 0);
  dsp_saveload(d, &q);
  u8 *buf = (u8 *)malloc(q.pos);
  StateStream w = state_stream_mem_writer(buf, q.pos, 0);
  dsp_saveload(d, &w);
  const u16 positions[] = {0xFFFF, 7680, 7681};
  for (u16 pos : positions) {
    SCOPED_TRACE(pos);
    memcpy(buf + 840, &pos, 2);
    memset(ram, 0xAA, 65536);
    StateStream r = state_stream_mem_reader(buf, q.pos, 0);
    dsp_saveload(d, &r);
    ASSERT_FALSE(r.error);
    EXPECT_LE(d->echo_pos + d->echo_left, 15 * 512);
    for (int i = 0; i < 1100; i++) dsp_step_sample(d);
    int outside = 0;
    for (u32 a = 0; a < 65536; a++)
      if ((a < 0x4000 || a >= 0x4800) && ram[a] != 0xAA) outside++;
    EXPECT_EQ(outside, 0) << "echo writes landed outside the buffer";
  }
  free(buf);
}

}  // namespace

// The telemetry's listeners see register writes with the register masked to $00-$7F; a
// table with a field left null and no table at all are both silent.
static int s_dsp_reports;
static u8 s_dsp_last_reg, s_dsp_last_value;
static void note_dsp_write(u8 reg, u8 value) {
  s_dsp_reports++;
  s_dsp_last_reg = reg;
  s_dsp_last_value = value;
}

TEST_F(DspFixture, RegisteredTelemetrySeesRegisterWrites) {
  ApuStatsOps listening = {};
  listening.dsp_write = note_dsp_write;
  const ApuStatsOps deaf = {};
  s_dsp_reports = 0;
  apu_stats_set_ops(&listening);
  dsp_write_register(d, 0x8C, 0x5A);
  apu_stats_set_ops(&deaf);
  dsp_write_register(d, 0x0C, 0x01);
  apu_stats_set_ops(nullptr);
  dsp_write_register(d, 0x0C, 0x02);
  EXPECT_EQ(s_dsp_reports, 1);
  EXPECT_EQ(s_dsp_last_reg, 0x0C);
  EXPECT_EQ(s_dsp_last_value, 0x5A);
}
