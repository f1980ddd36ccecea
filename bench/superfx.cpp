// The GSU busy plotting: a program fills a 256 x 192 screen of 4-bit pixels by PLOT, one
// pixel per pass of a LOOP (colour (x + y) AND 15), and stops; the benchmark restarts it
// whenever it stops. The GSU is caught up the way the console does it: after every S-CPU
// instruction (about 8 master cycles), or once per frame. The figures are emulated frames
// (357,368 master cycles each) per second and whole screens per second; a digest of the
// screen proves the same work every run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "coprocessors/superfx.h"

namespace {

const u64 kFrame = 357368;

// CACHE; IBT R2,#0 / yloop: IBT R1,#0; IWT R12,#256; IWT R13,#xloop / xloop: FROM R1; ADD R2;
// COLOR; PLOT; LOOP; NOP / INC R2; IWT R3,#192; FROM R2; CMP R3; BNE yloop; NOP;
// RPIX (flushes the pixel caches); STOP.
const u8 kFill[] = {
    0x02,                         /* $00 CACHE: the program runs from the cache */
    0xA2, 0x00,                   /* $01 IBT R2,#0 */
    0xA1, 0x00,                   /* $03 IBT R1,#0 */
    0xFC, 0x00, 0x01,             /* $05 IWT R12,#256 */
    0xFD, 0x0B, 0x80,             /* $08 IWT R13,#$800B */
    0xB1, 0x52, 0x4E, 0x4C, 0x3C, /* $0B FROM R1; ADD R2; COLOR; PLOT; LOOP */
    0x01,                         /* $10 NOP */
    0xD2,                         /* $11 INC R2 */
    0xF3, 0xC0, 0x00,             /* $12 IWT R3,#192 */
    0xB2, 0x3F, 0x63,             /* $15 FROM R2; CMP R3 */
    0x08, 0xE9,                   /* $18 BNE $8003 */
    0x01,                         /* $1A NOP */
    0x3D, 0x4C,                   /* $1B RPIX */
    0x00, 0x01,                   /* $1D STOP */
};

struct Bench {
  std::vector<u8> rom, ram;
  SuperFx *fx;
  u64 clock;
  u64 screens;
  Bench() : rom(0x10000), ram(0x10000), clock(0), screens(0) {
    memcpy(rom.data(), kFill, sizeof kFill); /* bank $00 $8000 reads ROM offset 0 */
    fx = superfx_new(rom.data(), (u32)rom.size(), ram.data(), (u32)ram.size());
    superfx_write_reg(fx, 0x3039, 1);    /* 21 MHz */
    superfx_write_reg(fx, 0x303A, 0x21); /* 4 bits a pixel, 192 lines */
    superfx_write_reg(fx, 0x3037, 0x80); /* no IRQ */
  }
  ~Bench() { superfx_free(fx); }
  void restart_if_stopped() {
    if (fx->sfr & SFX_SFR_G) return;
    screens++;
    superfx_write_reg(fx, 0x301E, 0x00);
    superfx_write_reg(fx, 0x301F, 0x80);
  }
  // One emulated frame, caught up in steps of `slice` master cycles.
  void frame(u64 slice) {
    u64 end = clock + kFrame;
    while (clock < end) {
      clock += slice;
      if (clock > end) clock = end;
      superfx_run(fx, clock);
      restart_if_stopped();
    }
  }
  u64 digest() const {
    u64 h = 1469598103934665603ull;
    for (u32 i = 0; i < 0x8000; i++) h = (h ^ ram[i]) * 1099511628211ull;
    return h;
  }
};

void run_fill(benchmark::State &state, u64 slice) {
  Bench b;
  for (int i = 0; i < 20; i++) b.frame(slice); /* fixed work for the digest */
  u64 digest = b.digest();
  u64 frames = 0, screens0 = b.screens;
  for (auto _ : state) {
    b.frame(slice);
    frames++;
  }
  state.counters["frames_per_s"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
  state.counters["screens_per_s"] = benchmark::Counter((double)(b.screens - screens0), benchmark::Counter::kIsRate);
  state.counters["digest_lo"] = (double)(digest & 0xFFFFFF);
}

void BM_SuperFxFillPerInstruction(benchmark::State &state) { run_fill(state, 8); }
void BM_SuperFxFillPerFrame(benchmark::State &state) { run_fill(state, kFrame); }

}  // namespace

BENCHMARK(BM_SuperFxFillPerInstruction)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SuperFxFillPerFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
