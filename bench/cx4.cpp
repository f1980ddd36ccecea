// The Cx4 run loop: a running program caught up a scanline at a time (Cx4 cycles a second
// against the chip's 20 MHz), and a halted chip caught up after every CPU instruction (the
// catch-ups a Cx4 board pays while the chip waits). A digest shows the work was done.
#include "coprocessors/cx4.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A loop of 12 instructions counting passes in R1: an add, a multiply, data-RAM stores, a
// shift, an exclusive or, a compare and the jump back.
const u16 kLoop[] = {0x6061, 0x8401, 0xE061, 0x9861, 0x6002, 0xE00C,
                     0xEC00, 0xED01, 0xC402, 0xA861, 0x5060, 0x0800};

struct Board {
  std::vector<u8> rom = std::vector<u8>(0x10000, 0);
  Cx4 *c;
  Board(bool start) {
    for (u32 i = 0; i < sizeof kLoop / 2; i++) rom[2 * i] = (u8)kLoop[i], rom[2 * i + 1] = (u8)(kLoop[i] >> 8);
    c = cx4_new(rom.data(), (u32)rom.size(), nullptr, 0);
    cx4_synthesize_data_rom(c);
    cx4_write(c, 0x7F4A, 0x80); /* program base $008000, page 0 */
    if (start) cx4_write(c, 0x7F4F, 0);
  }
  ~Board() { free(c); }
};

void BM_Cx4RunningByLine(benchmark::State &state) {
  Board b(true);
  u64 t = 0;
  for (auto _ : state) {
    t += 1364;
    cx4_run(b.c, t);
  }
  state.counters["cx4_mhz"] = benchmark::Counter((double)t * 20.0 / 21477272.0, benchmark::Counter::kIsRate);
  printf("[cx4] running: %u passes after %llu master cycles\n", b.c->gpr[1], (unsigned long long)t);
}

void BM_Cx4HaltedCatchUp(benchmark::State &state) {
  Board b(false);
  u64 t = 0;
  for (auto _ : state) {
    t += 6;
    cx4_run(b.c, t);
    benchmark::DoNotOptimize(b.c->owed);
  }
  state.counters["catch_ups"] = benchmark::Counter((double)(t / 6), benchmark::Counter::kIsRate);
  printf("[cx4] halted: clock %llu, owed %lld\n", (unsigned long long)b.c->master_clock, (long long)b.c->owed);
}

BENCHMARK(BM_Cx4RunningByLine)->Unit(benchmark::kNanosecond)->MinTime(1.0);
BENCHMARK(BM_Cx4HaltedCatchUp)->Unit(benchmark::kNanosecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
