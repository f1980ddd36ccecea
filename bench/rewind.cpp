// Rewind on the workload cartridge past its boot: one capture into a ring whose buffers
// are all in use (the serialise of the whole machine into a reused entry, its picture
// copied), the thumbnail of a presented frame for the ring and for the save-state menu,
// and whole frames with and without rewind's per-frame work side by side. Each prints a
// CRC of what it produced, so a change that skips work shows. The thumbnail is also
// scaled by the direct formula (a division per pixel) beside the scaler's column table.
//
// For callgrind, each measured step is a function of its own called once an iteration:
//   valgrind --tool=callgrind --toggle-collect='*bench_measured_capture*'
//     bench_rewind --benchmark_filter=BM_RewindCapture/fixed
// (likewise bench_measured_thumb, _menu_thumb, _thumb_direct with their /fixed runs, and
// bench_measured_frame with BM_FrameWithRewind/fixed or BM_FrameWithoutRewind/fixed); its
// instructions / the iterations is the figure per call.
#include "bench_machine.h"
#include "core/frame.h"
#include "core/snes.h"
#include "platform/env_switch.h"
#include "platform/hash.h"
#include "ppu/ppu.h"
#include "snapshot/rewind.h"
#include "snapshot/savestate_menu.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace {

const char *const kWorkload = "roms/workload/snes14/SNES_14.sfc";

// The workload past its boot, and a ring (interval 1 or 6, depth 60) already full, so
// every entry's buffer exists.
bool setup(benchmark::State &state, const char *interval) {
  setenv("MORVEK_REWIND_INTERVAL", interval, 1);
  setenv("MORVEK_REWIND_DEPTH", "60", 1);
  env_switch_reset_all();
  snes_rewind_free();
  if (!bench_machine_load(MORVEK_SHARED_DIR, kWorkload)) {
    state.SkipWithError("ROM missing or refused");
    return false;
  }
  for (int i = 0; i < 120; i++) {
    snes_run_frame(0);
    g_game_info->render();
  }
  snes_rewind_init();
  for (int i = 0; i < 60 * atoi(interval); i++) {
    snes_rewind_set_thumb(g_frame_buffer, 256, 224);
    snes_rewind_capture();
  }
  return g_rewind.count == 60;
}

// The scaling as its formula states it, without the column table: the reference the
// scaler's figures are read against.
u32 g_direct_thumb[THUMBNAIL_PIXELS];

__attribute__((noinline)) void bench_measured_capture(void) { snes_rewind_capture(); }
__attribute__((noinline)) void bench_measured_thumb(void) { snes_rewind_set_thumb(g_frame_buffer, 256, 224); }
__attribute__((noinline)) void bench_measured_menu_thumb(void) { savestate_menu_capture(g_frame_buffer, 256, 224); }
__attribute__((noinline)) void bench_measured_thumb_direct(const u32 *pixels, int width, int height) {
  for (int y = 0; y < THUMBNAIL_H; y++)
    for (int x = 0; x < THUMBNAIL_W; x++)
      g_direct_thumb[y * THUMBNAIL_W + x] =
          pixels[(size_t)(height * y / THUMBNAIL_H) * (size_t)width + (size_t)(width * x / THUMBNAIL_W)] | 0xFF000000u;
}

// A host frame's emulation and raster work, with rewind's share (both thumbnails every
// frame, a capture every sixth) or without it.
__attribute__((noinline)) void bench_measured_frame(bool with_rewind) {
  snes_run_frame(0);
  g_game_info->render();
  if (with_rewind) {
    savestate_menu_capture(g_frame_buffer, 256, 224);
    snes_rewind_set_thumb(g_frame_buffer, 256, 224);
    snes_rewind_capture();
  }
}

u32 newest_crc(void) {
  const RewindSlot *e = &g_rewind.slots[(g_rewind.head + g_rewind.depth - 1) % g_rewind.depth];
  return crc32_compute(e->blob, e->size);
}

void BM_RewindCapture(benchmark::State &state) {
  if (!setup(state, "1")) return;
  for (auto _ : state) bench_measured_capture();
  state.counters["blob_bytes"] = (double)g_rewind.blob_size;
  printf("[rewind] capture: %llu-byte blob, newest CRC %08x\n", (unsigned long long)g_rewind.blob_size, newest_crc());
}

void BM_RewindThumb(benchmark::State &state) {
  if (!setup(state, "1")) return;
  for (auto _ : state) bench_measured_thumb();
  printf("[rewind] thumbnail CRC %08x\n", crc32_compute(g_rewind.thumb, sizeof g_rewind.thumb));
}

void BM_MenuCapture(benchmark::State &state) {
  if (!setup(state, "1")) return;
  for (auto _ : state) bench_measured_menu_thumb();
  printf("[rewind] menu thumbnail CRC %08x\n",
         crc32_compute(g_savestate_menu.pending_thumb, sizeof g_savestate_menu.pending_thumb));
}

void BM_ThumbDirect(benchmark::State &state) {
  if (!setup(state, "1")) return;
  for (auto _ : state) bench_measured_thumb_direct(g_frame_buffer, 256, 224);
  printf("[rewind] direct thumbnail CRC %08x\n", crc32_compute(g_direct_thumb, sizeof g_direct_thumb));
}

void frames(benchmark::State &state, bool with_rewind) {
  if (!setup(state, "6")) return;
  for (auto _ : state) bench_measured_frame(with_rewind);
  printf("[rewind] frames %s rewind: WRAM CRC %08x\n", with_rewind ? "with" : "without",
         crc32_compute(g_ram, SNES_WRAM_SIZE));
}
void BM_FrameWithRewind(benchmark::State &state) { frames(state, true); }
void BM_FrameWithoutRewind(benchmark::State &state) { frames(state, false); }

BENCHMARK(BM_RewindCapture)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_RewindThumb)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_MenuCapture)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_ThumbDirect)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_FrameWithoutRewind)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_FrameWithRewind)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
// Fixed counts for callgrind (see the top of this file).
BENCHMARK(BM_RewindCapture)->Name("BM_RewindCapture/fixed")->Iterations(300);
BENCHMARK(BM_RewindThumb)->Name("BM_RewindThumb/fixed")->Iterations(300);
BENCHMARK(BM_MenuCapture)->Name("BM_MenuCapture/fixed")->Iterations(300);
BENCHMARK(BM_ThumbDirect)->Name("BM_ThumbDirect/fixed")->Iterations(300);
BENCHMARK(BM_FrameWithRewind)->Name("BM_FrameWithRewind/fixed")->Iterations(600);
BENCHMARK(BM_FrameWithoutRewind)->Name("BM_FrameWithoutRewind/fixed")->Iterations(600);

}  // namespace

BENCHMARK_MAIN();
