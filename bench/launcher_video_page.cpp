// The video page's frame with its shader row: the row scans the shaders folder from disk
// every frame it is drawn (and matches every preset against the current choice), so a
// large preset folder costs that walk each frame. One benchmark frame is one ImGui frame
// of the video panel, headless, over a folder of 0, 100 or 1,000 presets, beside the same
// page without the shader row.
//
// For callgrind, a fixed count of frames inside one function:
//   valgrind --tool=callgrind --toggle-collect='*bench_measured*' bench_launcher_video_page --frames 100 1000
// its instructions / 100 is the figure per page frame.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher_lib/pages/shader_presets.h"
#include "launcher_lib/pages/video_page.h"

namespace fs = std::filesystem;

namespace {

TolvContext g_ctx;       /* owner: this file */
TolvPageLayout g_layout; /* owner: this file */
fs::path g_dir;          /* owner: this file; the preset folder */

// A folder of n presets in ten subfolders, as a collection would lay them out.
void make_presets(int n) {
  g_dir = fs::temp_directory_path() / ("bench_video_page_" + std::to_string(getpid()));
  fs::remove_all(g_dir);
  for (int i = 0; i < n; i++) {
    fs::path p = g_dir / ("family-" + std::to_string(i % 10)) / ("preset-" + std::to_string(i) + ".glslp");
    fs::create_directories(p.parent_path());
    FILE *f = fopen(p.c_str(), "w");
    if (f) fclose(f);
  }
  fs::create_directories(g_dir);
  tolv_shader_set_folder_for_tests(g_dir.c_str());
}

void setup(int presets, bool shaders) {
  static bool imgui_ready = false;
  if (!imgui_ready) {
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    imgui_ready = true;
  }
  memset(&g_ctx, 0, sizeof g_ctx);
  memset(&g_layout, 0, sizeof g_layout);
  g_layout.item_spacing = 8;
  g_layout.label_gap = 12;
  g_layout.color_muted = {0.6f, 0.6f, 0.6f, 1};
  g_ctx.console_name = "SUPER NINTENDO";
  g_ctx.has_shaders = shaders ? 1 : 0;
  g_ctx.has_frame_blend = g_ctx.has_run_ahead = g_ctx.has_vsync_modes = g_ctx.has_integer_scaling = 1;
  g_ctx.aspect_mask = 7;
  make_presets(presets);
  if (presets > 0) {
    std::string current = (g_dir / "family-9" / ("preset-" + std::to_string(presets - 1) + ".glslp")).string();
    snprintf(g_ctx.settings.shader_path, sizeof g_ctx.settings.shader_path, "%s", current.c_str());
  }
  g_tolv_layout = &g_layout;
}

void teardown(void) {
  tolv_shader_set_folder_for_tests(nullptr);
  fs::remove_all(g_dir);
}

void frame(void) {
  ImGuiIO &io = ImGui::GetIO();
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration);
  tolv_panel_video_draw(&g_ctx, &g_layout);
  ImGui::End();
  ImGui::Render();
}

void BM_VideoPageFrame(benchmark::State &state) {
  setup((int)state.range(0), state.range(1) != 0);
  for (auto _ : state) frame();
  state.counters["presets"] = (double)g_tolv_shader_presets.size();
  teardown();
}
BENCHMARK(BM_VideoPageFrame)->Args({0, 0})->Args({0, 1})->Args({100, 1})->Args({1000, 1})->Unit(benchmark::kMicrosecond);

} // namespace

// Kept out of line under its own name for callgrind's --toggle-collect.
extern "C" __attribute__((noinline)) void bench_measured_video_frames(int frames) {
  for (int i = 0; i < frames; i++) frame();
}

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "--frames") == 0) {
    setup(atoi(argv[3]), true);
    const int frames = atoi(argv[2]);
    bench_measured_video_frames(frames);
    printf("%d video page frames over %zu presets\n", frames, g_tolv_shader_presets.size());
    teardown();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
