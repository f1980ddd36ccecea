// One video frame of APU work: 17,088 SPC700 cycles and 534 S-DSP frames, with all eight
// voices keyed on looping samples at different pitches and echo on (EDL 4, an 8-tap FIR,
// feedback). The sound program is a port-polling loop like a driver's idle loop. Prints
// APU frames a second and a hash of the output so runs can be compared.
#include <benchmark/benchmark.h>

#include <cstring>

#include "apu/apu.h"
#include "apu/audio_stats.h"
#include "apu/dsp.h"
#include "apu/spc700.h"

namespace {

Apu *make_apu(void) {
  Apu *apu = apu_new();
  apu_reset(apu);
  apu_spc_write(apu, 0xF1, 0x07); /* timers on, IPL unmapped */
  // $0200: MOV A,$F4 ; CMP A,#$FF ; BEQ +0 ; INC $10 ; MOV X,$FD ; BRA $0200
  const u8 prog[] = {0xE4, 0xF4, 0x68, 0xFF, 0xF0, 0x00, 0xAB, 0x10, 0xF8, 0xFD, 0x2F, 0xF4};
  memcpy(apu->aram + 0x200, prog, sizeof prog);
  apu->spc->pc = 0x200;
  apu->opcode_cycles_left = 0;
  // Sample directory at $0300; eight looping 4-block samples from $1000 on.
  for (int v = 0; v < 8; v++) {
    u16 start = (u16)(0x1000 + v * 64);
    apu->aram[0x300 + v * 4] = (u8)start;
    apu->aram[0x301 + v * 4] = (u8)(start >> 8);
    apu->aram[0x302 + v * 4] = (u8)start;
    apu->aram[0x303 + v * 4] = (u8)(start >> 8);
    for (int b = 0; b < 4; b++) {
      u8 *blk = apu->aram + start + b * 9;
      blk[0] = (u8)(0xB0 | ((b & 3) << 2) | (b == 3 ? 3 : 0));
      for (int k = 1; k < 9; k++) blk[k] = (u8)(0x17 * (k + v) ^ (b * 0x35));
    }
  }
  Dsp *d = apu->dsp;
  dsp_write_register(d, 0x6C, 0x00); /* out of reset, unmuted, echo writes on */
  dsp_write_register(d, 0x5D, 0x03);
  dsp_write_register(d, 0x0C, 0x60);
  dsp_write_register(d, 0x1C, 0x60);
  dsp_write_register(d, 0x2C, 0x30);
  dsp_write_register(d, 0x3C, 0x30);
  dsp_write_register(d, 0x0D, 0x40);
  dsp_write_register(d, 0x6D, 0x80); /* echo buffer at $8000 */
  dsp_write_register(d, 0x7D, 0x04);
  const i8 fir[8] = {0x7F, 0, 0, 0, 0, 0, 0, 0};
  for (int j = 0; j < 8; j++) dsp_write_register(d, (u8)(j * 16 + 15), (u8)fir[j]);
  for (int v = 0; v < 8; v++) {
    u8 base = (u8)(v * 16);
    dsp_write_register(d, base + 0, 0x40);
    dsp_write_register(d, base + 1, 0x40);
    dsp_write_register(d, base + 2, (u8)(0x30 * v));
    dsp_write_register(d, base + 3, (u8)(0x08 + v * 3));
    dsp_write_register(d, base + 4, (u8)v);
    dsp_write_register(d, base + 5, 0xFA);
    dsp_write_register(d, base + 6, 0xE0);
  }
  dsp_write_register(d, 0x2D, 0x04); /* one voice pitch-modulated */
  dsp_write_register(d, 0x4D, 0xFF);
  dsp_write_register(d, 0x4C, 0xFF);
  return apu;
}

// Runs one frame and drains the ring, folding every 61st frame into the hash.
u64 run_frame(Apu *apu, u64 hash) {
  apu_run_cycles(apu, 17088);
  Dsp *d = apu->dsp;
  u32 n = dsp_frames_available(d);
  for (u32 i = 0; i < n; i += 61) {
    i16 l, r;
    dsp_peek_frame(d, i, &l, &r);
    hash = (hash ^ (u16)l ^ ((u32)(u16)r << 16)) * 1099511628211ull;
  }
  dsp_consume_frames(d, n);
  return hash;
}

// The telemetry listens as in the running machine; MORVEK_AUDIO_SHADOW=1 arms the shadow
// mixer of every S-DSP made here.
void BM_ApuFrame(benchmark::State &state) {
  audio_stats_install();
  // The proof of work: the hash of the first 120 frames, the same on every run.
  Apu *check = make_apu();
  u64 hash = 1469598103934665603ull;
  for (int i = 0; i < 120; i++) hash = run_frame(check, hash);
  apu_free(check);
  Apu *apu = make_apu();
  u64 h = 0;
  for (auto _ : state) h = run_frame(apu, h);
  benchmark::DoNotOptimize(h);
  state.counters["apu_frames_per_s"] =
      benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.SetLabel("120-frame output hash " + std::to_string(hash & 0xFFFFFFFF));
  apu_free(apu);
}
BENCHMARK(BM_ApuFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
