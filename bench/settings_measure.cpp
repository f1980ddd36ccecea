// Measuring the cycling rows of a settings page: each frame a page sizes the button of
// every cycling row by walking it through its choices on the scratch copy of the context
// (one copy of the whole context per row). One benchmark frame measures all fourteen
// cycling rows once, as a page holding every one of them would; the figure per row
// divides by 14.
//
// For callgrind, a fixed count of frames inside one function:
//   valgrind --tool=callgrind --toggle-collect='*bench_measured*' bench_settings_measure --frames 100
// its instructions / 100 is the figure per page frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher_lib/settings_ops.h"

namespace {

struct Row {
  TolvAdvanceFn advance;
  TolvLabelFn label;
};

const Row k_rows[] = {
    {tolv_aspect_next, tolv_aspect_label},
    {tolv_window_width_next, tolv_window_size_label},
    {tolv_supersampling_next, tolv_supersampling_label},
    {tolv_screen_layout_next, tolv_screen_layout_label},
    {tolv_scaling_filter_next, tolv_scaling_filter_label},
    {tolv_texture_filter_next, tolv_texture_filter_label},
    {tolv_antialiasing_next, tolv_antialiasing_label},
    {tolv_fmv_filter_next, tolv_fmv_filter_label},
    {tolv_screen_model_next, tolv_screen_model_label},
    {tolv_presentation_target_next, tolv_presentation_target_label},
    {tolv_rewind_buffer_next, tolv_rewind_buffer_label},
    {tolv_rewind_interval_next, tolv_rewind_interval_label},
    {tolv_audio_rate_next, tolv_audio_rate_label},
    {tolv_language_next, tolv_language_label},
};
const int k_row_count = (int)(sizeof k_rows / sizeof k_rows[0]);

TolvContext g_ctx; /* owner: this file */
const char *const k_languages[] = {"English", "Deutsch", "Fran\xc3\xa7" "ais", "Espa\xc3\xb1ol", "Italiano"};
const char *const k_layouts[] = {"Side by side", "Stacked", "Single"};

// A context whose every cycling row is offered.
void setup_context(void) {
  memset(&g_ctx, 0, sizeof g_ctx);
  g_ctx.console = &g_tolv_console_gbc;
  g_ctx.aspect_mask = 6;
  g_ctx.has_fractional_scaling = g_ctx.has_fmv_filter = g_ctx.has_rewind = 1;
  g_ctx.language_labels = k_languages;
  g_ctx.language_count = 5;
  g_ctx.layout_labels = k_layouts;
  g_ctx.layout_count = 3;
  LauncherSettings &s = g_ctx.settings;
  s.window_width = 1280;
  s.supersampling = 1;
  s.fmv_filter = 1;
  s.rewind_buffer = 100;
  s.rewind_interval = 4;
  s.audio_rate = 48000;
}

// The measure callback of a page: the longest label.
void widest(const char *label, void *user) {
  size_t *w = (size_t *)user;
  const size_t n = strlen(label);
  if (n > *w) *w = n;
}

size_t measure_page(void) {
  size_t w = 0;
  for (const Row &r : k_rows) tolv_option_measure(&g_ctx, r.advance, r.label, widest, &w);
  return w;
}

void BM_MeasurePage(benchmark::State &state) {
  setup_context();
  for (auto _ : state) benchmark::DoNotOptimize(measure_page());
  state.counters["rows"] = k_row_count;
  state.counters["context_bytes"] = (double)sizeof(TolvContext);
}
BENCHMARK(BM_MeasurePage);

} // namespace

// Kept out of line under its own name for callgrind's --toggle-collect.
extern "C" __attribute__((noinline)) size_t bench_measured_page_frames(int frames) {
  size_t w = 0;
  for (int i = 0; i < frames; i++) w += measure_page();
  return w;
}

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "--frames") == 0) {
    setup_context();
    const int frames = atoi(argv[2]);
    const size_t w = bench_measured_page_frames(frames);
    printf("%d page frames, %d rows each, widest label sum %zu\n", frames, k_row_count, w);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
