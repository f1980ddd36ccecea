// The DSP-1 polling: a firmware image that asks for a word and waits on RQM, as the
// chip's firmware does whenever the game leaves it alone. The chip is caught up the way
// the console does it: every few master cycles (an S-CPU instruction), or once per frame.
// The figure is DSP instructions per second; the instruction count proves the same work.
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

void BM_Dsp1PollPerInstruction(benchmark::State &state) { run_frames(state, 8); }
void BM_Dsp1PollPerFrame(benchmark::State &state) { run_frames(state, kFrame); }

}  // namespace

BENCHMARK(BM_Dsp1PollPerInstruction);
BENCHMARK(BM_Dsp1PollPerFrame);
BENCHMARK_MAIN();
