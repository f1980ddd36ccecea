// Run-ahead on the workload cartridge: host frames with 0 to 4 speculative frames (the real
// frame and its render, the snapshot, the silent frames, the shown frame's render, the
// rollback), and one snapshot save plus load on its own. Prints host frames a second and
// the multiple of real time, with a WRAM hash that shows the work was done (the same at
// every depth: run-ahead never changes the real frames).
//
// For callgrind, a fixed count of host frames after the boot inside one function:
//   valgrind --tool=callgrind --toggle-collect='*bench_measured*' bench_runahead --frames 60 DEPTH
// (DEPTH 0-4, or "pair" for N snapshot save-and-load pairs); its instructions / N is the
// figure per host frame.
#include "bench_machine.h"
#include "core/frame.h"
#include "snapshot/runahead.h"
#include "snapshot/snapshot.h"
#include "snapshot/sram.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const double kRealFps = 60.0988;
const char *const kWorkload = "roms/workload/snes14/SNES_14.sfc";

// The host's capture without a window: both phases render through the title's hook.
void render_capture(void *, int) { g_game_info->render(); }

bool boot(void) {
  if (!bench_machine_load(MORVEK_SHARED_DIR, kWorkload)) return false;
  // A cartridge named as the host names it, so that every snapshot carries its tag and
  // every load checks it, as in a run of the executable.
  SramCartridge cart = {};
  memset(cart.sha256, '0', 64);
  memset(cart.crc32, '0', 8);
  snprintf(cart.about, sizeof cart.about, "header \"SNES TEST PROGRAM\" v1.0");
  cart.ownership = SRAM_TITLE_OTHER;
  snes_sram_set_cartridge(&cart);
  for (int i = 0; i < 120; i++) {
    snes_run_frame(0);
    g_game_info->render();
  }
  runahead_set_capture(render_capture, nullptr);
  return true;
}

// One host frame as the frame loop runs it.
inline void host_frame(void) {
  if (!runahead_run_frame(0)) {
    snes_run_frame(0);
    g_game_info->render();
  }
}

u8 *g_snap;
size_t g_snap_cap;

// One snapshot taken and restored; false when either fails.
inline bool snapshot_pair(void) {
  const size_t len = snes_snapshot_save(g_snap, g_snap_cap);
  return len && snes_snapshot_load(g_snap, len);
}

__attribute__((noinline)) void bench_measured_frames(int n) {
  for (int i = 0; i < n; i++) host_frame();
}

__attribute__((noinline)) bool bench_measured_pairs(int n) {
  bool ok = true;
  for (int i = 0; i < n; i++) ok = snapshot_pair() && ok;
  return ok;
}

void BM_RunaheadWorkload(benchmark::State &state) {
  if (!boot()) {
    state.SkipWithError("ROM missing or refused");
    return;
  }
  runahead_set_frames((int)state.range(0));
  u64 frames = 0;
  for (auto _ : state) {
    host_frame();
    frames++;
  }
  runahead_set_frames(0);
  state.counters["fps"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
  state.counters["x_realtime"] = benchmark::Counter((double)frames / kRealFps, benchmark::Counter::kIsRate);
  printf("[runahead] depth %d: WRAM hash %016llx after %llu host frames\n", (int)state.range(0),
         (unsigned long long)bench_wram_hash(), (unsigned long long)(frames + 120));
}

void BM_SnapshotSaveLoad(benchmark::State &state) {
  if (!boot()) {
    state.SkipWithError("ROM missing or refused");
    return;
  }
  for (auto _ : state) {
    if (!snapshot_pair()) {
      state.SkipWithError("snapshot failed");
      break;
    }
  }
  state.counters["pairs"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RunaheadWorkload)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_SnapshotSaveLoad)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

int measure(int frames, const char *what) {
  if (!boot()) {
    fprintf(stderr, "workload cartridge missing or refused\n");
    return 1;
  }
  if (strcmp(what, "pair") == 0) {
    if (!bench_measured_pairs(frames)) {
      fprintf(stderr, "snapshot failed\n");
      return 1;
    }
    printf("[runahead] %d snapshot pairs of %zu bytes\n", frames, snes_snapshot_save(g_snap, g_snap_cap));
    return 0;
  }
  const int depth = atoi(what);
  runahead_set_frames(depth);
  bench_measured_frames(frames);
  printf("[runahead] depth %d: WRAM hash %016llx after %d host frames\n", depth, (unsigned long long)bench_wram_hash(),
         frames + 120);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  g_snap_cap = snes_snapshot_size() * 2; /* room for the title's extra, whatever the title */
  g_snap = (u8 *)malloc(g_snap_cap);
  if (!g_snap) return 1;
  if (argc == 4 && strcmp(argv[1], "--frames") == 0) return measure(atoi(argv[2]), argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  runahead_free();
  free(g_snap);
  return 0;
}
