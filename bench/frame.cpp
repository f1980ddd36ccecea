// Whole frames headless on the interpreter floor: CPU, bus, DMA/HDMA, the APU guest clock
// and, unless disabled, the render pass. Prints frames a second and the multiple of real
// time (60.0988 frames a second), with a WRAM hash that shows the work was done.
#include "core/apu_clock.h"
#include "core/frame.h"
#include "core/snes.h"
#include "ppu/ppu.h"
#include "runtime/bring_up.h"
#include "runtime/floor.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const double kRealFps = 60.0988;

GameInfo g_bench_game;
u8 *g_bench_rom = nullptr;

// Brings a fresh machine up over the ROM file (dir/rel); false when the file is missing or
// refused.
bool bench_load(const char *dir, const char *rel) {
  char path[512];
  snprintf(path, sizeof path, "%s/%s", dir, rel);
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  free(g_bench_rom);
  g_bench_rom = (u8 *)malloc((size_t)n);
  bool ok = g_bench_rom && n > 0 && fread(g_bench_rom, 1, (size_t)n, f) == (size_t)n;
  fclose(f);
  if (!ok) return false;
  floor_game_info_fill(&g_bench_game, "bench");
  snes_set_game_info(&g_bench_game);
  floor_reset();
  snes_enable_continuous_guest_clock();
  SnesMachine *m = SnesInit(g_bench_rom, (i32)n);
  if (!m) return false;
  ppu_set_render_target(m->ppu, g_frame_buffer, PPU_FB_MIN_PITCH, PPU_RENDER_WHOLE_LINE);
  return true;
}

u64 wram_hash(void) {
  u64 h = 1469598103934665603ull;
  for (u32 i = 0; i < SNES_WRAM_SIZE; i++) h = (h ^ g_ram[i]) * 1099511628211ull;
  return h;
}

void run_frames(benchmark::State &state, const char *rel, bool render, const char *dir = MORVEK_SHARED_DIR) {
  if (!bench_load(dir, rel)) {
    state.SkipWithError("ROM missing or refused");
    return;
  }
  // Past the boot: the figure is for the game's steady state.
  for (int i = 0; i < 120; i++) {
    snes_run_frame(0);
    if (render) g_game_info->render();
  }
  u64 frames = 0;
  for (auto _ : state) {
    snes_run_frame(0);
    if (render) g_game_info->render();
    frames++;
  }
  state.counters["fps"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
  state.counters["x_realtime"] =
      benchmark::Counter((double)frames / kRealFps, benchmark::Counter::kIsRate);
  state.SetLabel(render ? "cpu+apu+render" : "cpu+apu");
  printf("[frame] %s %s: WRAM hash %016llx after %llu frames\n", rel, render ? "render" : "no-render",
         (unsigned long long)wram_hash(), (unsigned long long)(frames + 120));
}

void BM_WorkloadFrame(benchmark::State &s) { run_frames(s, "roms/workload/snes14/SNES_14.sfc", true); }
void BM_WorkloadFrameNoRender(benchmark::State &s) {
  run_frames(s, "roms/workload/snes14/SNES_14.sfc", false);
}
void BM_CpuTestFrame(benchmark::State &s) { run_frames(s, "roms/cpu/cputest.sfc", true); }
// A busy SA-1: the test cartridge's SA-1 computes and idles in loops every cycle of the
// frame while the console's CPU waits in ROM; both are caught up after every instruction.
void BM_Sa1BusyFrame(benchmark::State &s) { run_frames(s, "sa1_math.sfc", false, MORVEK_TEST_ROM_DIR); }

BENCHMARK(BM_WorkloadFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_WorkloadFrameNoRender)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_CpuTestFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_Sa1BusyFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
