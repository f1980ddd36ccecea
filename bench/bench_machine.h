// A headless machine for the benchmarks: a ROM file brought up on the interpreter floor
// with the whole-line renderer drawing into g_frame_buffer, as the host runs it.
#pragma once
#include "core/apu_clock.h"
#include "core/frame.h"
#include "core/snes.h"
#include "ppu/ppu.h"
#include "runtime/bring_up.h"
#include "runtime/floor.h"
#include <cstdio>
#include <cstdlib>

// Brings a fresh machine up over the ROM file (dir/rel); false when the file is missing or
// refused. The image stays allocated until the next load.
static inline bool bench_load(const char *dir, const char *rel) {
  static GameInfo game;
  static u8 *rom;
  char path[512];
  if (snprintf(path, sizeof path, "%s/%s", dir, rel) >= (int)sizeof path) return false;
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  free(rom);
  rom = n > 0 ? (u8 *)malloc((size_t)n) : nullptr;
  bool ok = rom && fread(rom, 1, (size_t)n, f) == (size_t)n;
  fclose(f);
  if (!ok) return false;
  floor_game_info_fill(&game, "bench");
  snes_set_game_info(&game);
  floor_reset();
  snes_enable_continuous_guest_clock();
  SnesMachine *m = SnesInit(rom, (i32)n);
  if (!m) return false;
  ppu_set_render_target(m->ppu, g_frame_buffer, PPU_FB_MIN_PITCH, PPU_RENDER_WHOLE_LINE);
  return true;
}
