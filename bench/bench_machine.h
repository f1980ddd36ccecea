// Shared by the whole-frame benchmarks: a fresh machine on the interpreter floor over a ROM
// file (continuous APU guest clock, whole-line renderer, as the host runs it) and the hash
// of work RAM that shows the frames were run.
#pragma once
#include <cstdio>
#include <cstdlib>

#include "core/apu_clock.h"
#include "runtime/bring_up.h"
#include "runtime/floor.h"
#include "core/snes.h"
#include "ppu/ppu.h"

// False when the file (dir/rel) is missing or the cartridge refused.
static inline bool bench_machine_load(const char *dir, const char *rel) {
  static GameInfo game;
  static u8 *rom = nullptr;
  char path[512];
  snprintf(path, sizeof path, "%s/%s", dir, rel);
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

static inline u64 bench_wram_hash(void) {
  u64 h = 1469598103934665603ull;
  for (u32 i = 0; i < SNES_WRAM_SIZE; i++) h = (h ^ g_ram[i]) * 1099511628211ull;
  return h;
}
