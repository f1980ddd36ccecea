// The render pass of one frame (floor_render_frame: replay, HDMA re-run, lines 0-224) over
// a fixed mode-1 scene: three BG layers with busy tiles, 128 sprites of 16x16, a BG1
// window and half-add colour math with the sub screen; and scenes for each case the
// per-pixel renderer serves (mode 7 rotated with sprites, mode 5 hi-res, interlace, mosaic).
// Prints lines a second and a hash of the frame buffer so that runs can be compared.
#include <benchmark/benchmark.h>

#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/snes.h"
#include "ppu/ppu.h"
#include "runtime/floor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static u32 s_rng = 12345;
static u16 rnd16(void) {
  s_rng = s_rng * 1103515245u + 12345u;
  return (u16)(s_rng >> 8);
}

static void scene_mode1(Ppu *p) {
  s_rng = 12345;
  for (int i = 0x2000; i < 0x5000; i++) p->vram[i] = rnd16(); /* characters */
  for (int i = 0; i < 0x1000; i++) p->vram[i] = rnd16();      /* sprite characters */
  for (int n = 0; n < 3; n++)
    for (int i = 0; i < 2048; i++) {
      u16 tile = (u16)((i * 7 + n * 13) & 0xFF);
      p->vram[0x1000 + n * 0x800 + i] = (u16)(tile | ((i % 7) << 10) | ((i & 1) << 13) | ((i & 4) ? 0x4000 : 0));
    }
  for (int i = 0; i < 256; i++) p->cgram[i] = (u16)(rnd16() & 0x7FFF);
  ppu_write(p, 0x00, 0x0F);
  ppu_write(p, 0x06, 0x00);  /* no mosaic, no interlace: what other scenes set goes */
  ppu_write(p, 0x33, 0x00);
  ppu_write(p, 0x01, 0x00);  /* sprites 8 and 16 at word 0 */
  ppu_write(p, 0x05, 0x09);  /* mode 1, BG3 priority */
  ppu_write(p, 0x07, 0x11);  /* BG1 map $1000, 64 wide */
  ppu_write(p, 0x08, 0x19);  /* BG2 map $1800, 64 wide */
  ppu_write(p, 0x09, 0x20);  /* BG3 map $2000 */
  ppu_write(p, 0x0B, 0x33);  /* BG1/BG2 characters $3000 */
  ppu_write(p, 0x0C, 0x02);  /* BG3 characters $2000 */
  ppu_write(p, 0x0D, 13); ppu_write(p, 0x0D, 0);
  ppu_write(p, 0x0F, 77); ppu_write(p, 0x0F, 0);
  ppu_write(p, 0x10, 5); ppu_write(p, 0x10, 0);
  ppu_write(p, 0x23, 0x02);  /* BG1 through window 1 */
  ppu_write(p, 0x25, 0x20);  /* colour window = window 1 */
  ppu_write(p, 0x26, 40);
  ppu_write(p, 0x27, 200);
  ppu_write(p, 0x2C, 0x17);  /* main: BG1 BG2 BG3 OBJ */
  ppu_write(p, 0x2D, 0x02);  /* sub: BG2 */
  ppu_write(p, 0x2E, 0x01);
  ppu_write(p, 0x30, 0x12);  /* math inside the colour window, add the sub screen */
  ppu_write(p, 0x31, 0x61);  /* half add on BG1 and the backdrop */
  for (int i = 0; i < 128; i++) {
    int x = (i * 37) & 0x1FF, y = (i * 13) % 224;
    p->oam[i * 2] = (u16)((x & 0xFF) | (y << 8));
    p->oam[i * 2 + 1] = (u16)((i * 2) | (((i & 7) << 1 | (i & 3) << 4 | (i & 0x40)) << 8));
    p->oam_hi[i >> 2] |= (u8)(((x >> 8) | 2) << ((i & 3) * 2));
  }
}

static void machine_ready(void) {
  if (!g_machine) {
    g_machine = snes_machine_create(g_ram);
    snes_reset(g_machine, true);
    g_dma = g_machine->dma;
  }
}

static void scene_start(void (*scene)(Ppu *), int flags) {
  machine_ready();
  Ppu *p = g_machine->ppu;
  scene(p);
  ppu_set_render_target(p, g_frame_buffer, PPU_FB_MIN_PITCH, flags);
  ppu_capture_frame_start(p);
}

// The hash of one more frame, drawn in field 0 (line 0 toggles the field) so that interlace
// gives the same picture whatever the number of frames before it.
static u64 scene_hash(void) {
  Ppu *p = g_machine->ppu;
  p->field = 1;
  floor_render_frame();
  u64 h = 1469598103934665603ull;
  int width = 256 + 2 * p->max_margin;
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < width; x++) h = (h ^ g_frame_buffer[y * (PPU_FB_MIN_PITCH / 4) + x]) * 1099511628211ull;
  return h;
}

// One frame's render of the scene at the render flags, repeated; lines a second and a
// hash of the frame buffer (printed whole under the case's name).
static void run_frames(benchmark::State &state, const char *name, void (*scene)(Ppu *), int flags) {
  scene_start(scene, flags);
  for (auto _ : state) {
    floor_render_frame();
    benchmark::ClobberMemory();
  }
  u64 h = scene_hash();
  state.counters["lines_per_s"] = benchmark::Counter((double)state.iterations() * 224, benchmark::Counter::kIsRate);
  state.counters["fb_hash"] = (double)(h & 0xFFFFFFF);
  printf("[ppu_render] %s: picture hash %016llx\n", name, (unsigned long long)h);
}

static void BM_RenderFrameMode1(benchmark::State &state) { run_frames(state, "Mode1", scene_mode1, PPU_RENDER_WHOLE_LINE); }
BENCHMARK(BM_RenderFrameMode1)->Unit(benchmark::kMicrosecond);

// The mode-1 scene with side margins of 0, 64 and 272 pixels: a line is 256 + 2 x margin
// pixels wide, so the lines a second fall with the margin.
static void BM_RenderFrameMode1Margins(benchmark::State &state) {
  int margin = (int)state.range(0);
  machine_ready();
  ppu_set_side_space(g_machine->ppu, margin);
  char name[32];
  snprintf(name, sizeof name, "Mode1Margins/%d", margin);
  run_frames(state, name, scene_mode1, PPU_RENDER_WHOLE_LINE);
  ppu_set_side_space(g_machine->ppu, 0);
}
BENCHMARK(BM_RenderFrameMode1Margins)->Arg(0)->Arg(64)->Arg(272)->Unit(benchmark::kMicrosecond);

// A rotated and scaled mode-7 plane with the same 128 sprites: every line goes through the
// per-pixel renderer.
static void scene_mode7(Ppu *p) {
  scene_mode1(p);
  for (int i = 0; i < 16384; i++) p->vram[i] = (u16)((rnd16() & 0xFF00) | ((i * 7 + (i >> 7)) & 0xFF));
  ppu_write(p, 0x05, 0x07);
  const int m[6] = {0x00D0, -0x0078, 0x0078, 0x00D0, 128, 112};
  for (int r = 0; r < 6; r++) {
    ppu_write(p, (u8)(0x1B + r), (u8)(m[r] & 0xFF));
    ppu_write(p, (u8)(0x1B + r), (u8)((m[r] >> 8) & 0xFF));
  }
  ppu_write(p, 0x1A, 0x00);
  ppu_write(p, 0x2C, 0x11); /* main: BG1 OBJ */
}

static void BM_RenderFrameMode7Rotated(benchmark::State &state) { run_frames(state, "Mode7Rotated", scene_mode7, PPU_RENDER_WHOLE_LINE); }
BENCHMARK(BM_RenderFrameMode7Rotated)->Unit(benchmark::kMicrosecond);

// The mode-1 scene with render flag bit 0 clear: the per-pixel renderer draws every line.
static void BM_RenderFrameMode1PerPixel(benchmark::State &state) { run_frames(state, "Mode1PerPixel", scene_mode1, 0); }
BENCHMARK(BM_RenderFrameMode1PerPixel)->Unit(benchmark::kMicrosecond);

// Mode 5: BG1 at 4bpp and BG2 at 2bpp over 512 columns, the main screen showing the odd
// columns and the sub screen (through the colour math) the even ones, with the sprites.
static void scene_mode5(Ppu *p) {
  scene_mode1(p);
  ppu_write(p, 0x05, 0x05);
  ppu_write(p, 0x2C, 0x13); /* main: BG1 BG2 OBJ */
  ppu_write(p, 0x2D, 0x02); /* sub: BG2 */
}

static void BM_RenderFrameMode5HiRes(benchmark::State &state) { run_frames(state, "Mode5HiRes", scene_mode5, PPU_RENDER_WHOLE_LINE); }
BENCHMARK(BM_RenderFrameMode5HiRes)->Unit(benchmark::kMicrosecond);

// The mode-5 scene interlaced: 448 BG lines a field, and OBJ interlace (half-height sprites).
static void scene_interlace(Ppu *p) {
  scene_mode5(p);
  ppu_write(p, 0x33, 0x03);
}

static void BM_RenderFrameInterlace(benchmark::State &state) { run_frames(state, "Interlace", scene_interlace, PPU_RENDER_WHOLE_LINE); }
BENCHMARK(BM_RenderFrameInterlace)->Unit(benchmark::kMicrosecond);

// The mode-1 scene with 4x4 mosaic on BG1 and BG2, drawn by the per-pixel renderer.
static void scene_mosaic(Ppu *p) {
  scene_mode1(p);
  ppu_write(p, 0x06, 0x33);
}

static void BM_RenderFrameMosaicPerPixel(benchmark::State &state) { run_frames(state, "MosaicPerPixel", scene_mosaic, 0); }
BENCHMARK(BM_RenderFrameMosaicPerPixel)->Unit(benchmark::kMicrosecond);

// For callgrind, a fixed count of frames of one scene inside one function:
//   valgrind --tool=callgrind --toggle-collect='*bench_measured*' bench_ppu_render --frames 20 SCENE
// (SCENE a name below); its instructions / N is the figure per floor_render_frame.
__attribute__((noinline)) void bench_measured_render(int n) {
  for (int i = 0; i < n; i++) floor_render_frame();
}

struct SceneCase {
  const char *name;
  void (*scene)(Ppu *);
  int flags, margin;
};

static const SceneCase kCases[] = {
    {"Mode1", scene_mode1, PPU_RENDER_WHOLE_LINE, 0},
    {"Mode1Margins/64", scene_mode1, PPU_RENDER_WHOLE_LINE, 64},
    {"Mode1Margins/272", scene_mode1, PPU_RENDER_WHOLE_LINE, 272},
    {"Mode7Rotated", scene_mode7, PPU_RENDER_WHOLE_LINE, 0},
    {"Mode1PerPixel", scene_mode1, 0, 0},
    {"Mode5HiRes", scene_mode5, PPU_RENDER_WHOLE_LINE, 0},
    {"Interlace", scene_interlace, PPU_RENDER_WHOLE_LINE, 0},
    {"MosaicPerPixel", scene_mosaic, 0, 0},
};

static int measure(int frames, const char *name) {
  for (const SceneCase &c : kCases) {
    if (strcmp(c.name, name) != 0) continue;
    machine_ready();
    ppu_set_side_space(g_machine->ppu, c.margin);
    scene_start(c.scene, c.flags);
    bench_measured_render(frames);
    printf("[ppu_render] %s: %d frames, picture hash %016llx\n", name, frames, (unsigned long long)scene_hash());
    return 0;
  }
  fprintf(stderr, "no scene %s\n", name);
  return 1;
}

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "--frames") == 0) return measure(atoi(argv[2]), argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
