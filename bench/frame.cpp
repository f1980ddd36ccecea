// Whole frames headless on the interpreter floor: CPU, bus, DMA/HDMA, the APU guest clock
// and, unless disabled, the render pass. Prints frames a second and the multiple of real
// time (60.0988 frames a second), with a WRAM hash that shows the work was done.
#include "bench_machine.h"
#include "core/frame.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const double kRealFps = 60.0988;

void run_frames(benchmark::State &state, const char *rel, bool render, const char *dir = MORVEK_SHARED_DIR) {
  if (!bench_machine_load(dir, rel)) {
    state.SkipWithError("ROM missing or refused");
    return;
  }
  // Past the boot: the figure is for the game's steady state.
  for (int i = 0; i < 120; i++) {
    snes_run_frame(0);
    if (render) g_game_info->render();
  }
  if (render) {
    // The picture of frame 120, the same in every run whatever the iterations.
    u64 h = 1469598103934665603ull;
    for (size_t i = 0; i < (size_t)PPU_FB_MAX_WIDTH * PPU_FB_MAX_HEIGHT; i++)
      h = (h ^ g_frame_buffer[i]) * 1099511628211ull;
    printf("[frame] %s: picture hash %016llx at frame 120\n", rel, (unsigned long long)h);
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
         (unsigned long long)bench_wram_hash(), (unsigned long long)(frames + 120));
}

void BM_WorkloadFrame(benchmark::State &s) { run_frames(s, "roms/workload/snes14/SNES_14.sfc", true); }
void BM_WorkloadFrameNoRender(benchmark::State &s) {
  run_frames(s, "roms/workload/snes14/SNES_14.sfc", false);
}
void BM_CpuTestFrame(benchmark::State &s) { run_frames(s, "roms/cpu/cputest.sfc", true); }
// A busy SA-1: the test cartridge's SA-1 computes and idles in loops every cycle of the
// frame while the console's CPU waits in ROM; both are caught up after every instruction.
void BM_Sa1BusyFrame(benchmark::State &s) { run_frames(s, "sa1_math.sfc", false, MORVEK_TEST_ROM_DIR); }
// A mode-7 title scene: the plane turns and zooms every frame under 32 moving sprites, so
// every line goes through the per-pixel renderer.
void BM_Mode7SceneFrame(benchmark::State &s) { run_frames(s, "mode7_scene.sfc", true, MORVEK_TEST_ROM_DIR); }

BENCHMARK(BM_WorkloadFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_WorkloadFrameNoRender)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_CpuTestFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_Sa1BusyFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_Mode7SceneFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

// For callgrind, a fixed count of frames with their picture past the boot inside one
// function:
//   valgrind --tool=callgrind --toggle-collect='*bench_measured*' bench_frame --frames 60 CASE
// (CASE workload, cputest or mode7); its instructions / N is the figure per frame.
__attribute__((noinline)) void bench_measured_frames(int n) {
  for (int i = 0; i < n; i++) {
    snes_run_frame(0);
    g_game_info->render();
  }
}

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "--frames") == 0) {
    const char *what = argv[3];
    const char *dir = MORVEK_SHARED_DIR, *rel = nullptr;
    if (strcmp(what, "workload") == 0) rel = "roms/workload/snes14/SNES_14.sfc";
    else if (strcmp(what, "cputest") == 0) rel = "roms/cpu/cputest.sfc";
    else if (strcmp(what, "mode7") == 0) rel = "mode7_scene.sfc", dir = MORVEK_TEST_ROM_DIR;
    if (!rel || !bench_machine_load(dir, rel)) {
      fprintf(stderr, "no case %s, or its cartridge is missing or refused\n", what);
      return 1;
    }
    for (int i = 0; i < 120; i++) {
      snes_run_frame(0);
      g_game_info->render();
    }
    bench_measured_frames(atoi(argv[2]));
    printf("[frame] %s: WRAM hash %016llx\n", rel, (unsigned long long)bench_wram_hash());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
