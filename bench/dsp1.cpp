// The DSP-1 polling: a firmware image that asks for a word and waits on RQM, as the
// chip's firmware does whenever the game leaves it alone. The chip is caught up the way
// the console does it: every few master cycles (an S-CPU instruction), or once per frame.
// The figure is DSP instructions per second; the instruction count proves the same work.
// A third case moves words through DR and back (an echo image), the host side of the bus.
#include <benchmark/benchmark.h>

#include "coprocessors/dsp1.h"

namespace {

const u64 kFrame = 357368;

Dsp1 *polling_chip() {
  Dsp1 *d = dsp1_new();
  u8 image[DSP1_IMAGE_BYTES] = {};
  dsp1_install_image(d, image, sizeof image, nullptr);
  d->program[1] = 0x80;                            /* OP: read DR, RQM = 1 */
  d->program[2] = 2u << 22 | 0x0BEu << 13 | 2u << 2; /* JP while RQM is 1 */
  d->program[3] = 2u << 22 | 0x100u << 13 | 1u << 2; /* JP back */
  return d;
}

void run_frames(benchmark::State &state, u64 step) {
  Dsp1 *d = polling_chip();
  u64 t = 0;
  for (auto _ : state) {
    u64 end = t + kFrame;
    for (; t < end; t += step) dsp1_run(d, t);
    dsp1_run(d, end);
    t = end;
  }
  state.counters["instructions/s"] = benchmark::Counter((double)d->instructions, benchmark::Counter::kIsRate);
  state.counters["instructions/frame"] = (double)d->instructions / (double)state.iterations();
  dsp1_free(d);
}

// Echoes each 16-bit word written to DR: the host writes a word, lets the chip run a few
// cycles, reads it back.
void BM_Dsp1HostTransfers(benchmark::State &state) {
  Dsp1 *d = dsp1_new();
  u8 image[DSP1_IMAGE_BYTES] = {};
  dsp1_install_image(d, image, sizeof image, nullptr);
  d->program[0] = 3u << 22 | 7;                      /* LD 0 -> SR: 16-bit transfers */
  d->program[1] = 0x80;                              /* OP: read DR, RQM = 1 */
  d->program[2] = 2u << 22 | 0x0BEu << 13 | 2u << 2; /* JP while RQM is 1 */
  d->program[3] = 0x96;                              /* OP: DR -> DR, RQM = 1 */
  d->program[4] = 2u << 22 | 0x0BEu << 13 | 4u << 2; /* JP while RQM is 1 */
  d->program[5] = 2u << 22 | 0x100u << 13 | 1u << 2; /* JP back */
  u64 t = 0, sum = 0;
  u16 w = 1;
  dsp1_run(d, t += 64);
  for (auto _ : state) {
    dsp1_write(d, 0, (u8)w);
    dsp1_write(d, 0, (u8)(w >> 8));
    dsp1_run(d, t += 24);
    u16 back = (u16)(dsp1_read(d, 0) | dsp1_read(d, 0) << 8);
    sum += back;
    dsp1_run(d, t += 24);
    w = (u16)(w * 5 + 1);
  }
  state.counters["words/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["digest"] = (double)(sum % 1000003);
  dsp1_free(d);
}

void BM_Dsp1PollPerInstruction(benchmark::State &state) { run_frames(state, 8); }
void BM_Dsp1PollPerFrame(benchmark::State &state) { run_frames(state, kFrame); }

}  // namespace

BENCHMARK(BM_Dsp1PollPerInstruction);
BENCHMARK(BM_Dsp1PollPerFrame);
BENCHMARK(BM_Dsp1HostTransfers);
BENCHMARK_MAIN();
