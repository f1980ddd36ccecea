// Runtime bring-up: installs the title's hook record, creates the one machine over g_ram,
// puts the runtime's hooks on it, loads the cartridge, sets up the coverage identity of
// the dump and runs the power-on reset. The machine object and its resets are the
// console's (core/snes.cpp).
//
// [SECTION] bring-up   [SECTION] title and exit
#include "runtime/bring_up.h"

#include "apu/audio_stats.h"
#include "apu/msu1.h"
#include "coprocessors/sa1.h"
#include "core/beam.h"
#include "core/bus.h"
#include "core/cart.h"
#include "core/dma.h"
#include "core/frame.h"
#include "platform/hash.h"
#include "ppu/ppu.h"
#include "runtime/program_module.h"
#include "runtime/recomp_calls.h"
#include "runtime/tier2.h"
#include "runtime/wlog.h"

#include <cstdio>
#include <cstdlib>

// [SECTION] bring-up

// At exit the capture writes its last checkpoint (through the shutdown hook) and then
// closes its journal.
static void snes_exit_manifest_at_exit(void) { tier2_exit(); }

// Steps shared by both bring-up paths: the machine, the hooks the runtime puts on it, the
// CPU record and the published pointers. The SA-1 reports its instructions to the
// coverage capture while the capture is on.
static SnesMachine *snes_bring_up_machine(void) {
  g_machine = snes_machine_create(g_ram);
  if (!g_machine) return nullptr;
  snes_set_clock_callback(snes_clock_advance);
  snes_set_wram_write_hook(wlog_addr_hook);
  snes_set_runtime_frame_marks(recomp_frame_begin, tier2_tick);
  sa1_set_cost_sampler(&g_tier2_enabled, tier2_record_cost_sample);
  cpu_state_init(&g_cpu, g_ram);
  cart_set_sync_clock(g_machine->cart, &g_cpu.sync_cycles);
  g_cpu_regs = g_machine->cpu_regs;
  g_dma = g_machine->dma;
  g_ppu = g_machine->ppu;
  audio_stats_set_position_callback(snes_beam_position);
  audio_stats_install();
  return g_machine;
}

// The coverage identity: the SHA-256 of the dump as the player has it (copier header
// removed, before padding and before the sound-driver patch changes ROM bytes), the
// program module and the mapper.
static void snes_set_coverage_identity(const u8 *image, u32 image_size) {
  static bool exit_hook_registered;
  Cart *c = g_machine->cart;
  tier2_set_entry_resolver(aot_entry_policy);
  tier2_set_shutdown_hook(snes_exit_manifest);
  if (!exit_hook_registered) {
    exit_hook_registered = true;
    atexit(snes_exit_manifest_at_exit);
  }
  tier2_reset_capture();

  u8 digest[32];
  char hex[65];
  sha256_digest(image, image_size, digest);
  for (int i = 0; i < 32; i++) snprintf(hex + i * 2, 3, "%02x", digest[i]);

  const ProgramModule *mod = program_module_active();
  if (!mod) mod = program_module_find("main");
  tier2_set_identity(hex, mod && mod->id ? mod->id : "main", mod && mod->program_digest ? mod->program_digest : "",
                     cart_mapper_name(c->cartType));
  tier2_set_generation_digest(mod && mod->generation_digest ? mod->generation_digest : "");
}

SnesMachine *SnesInit(const u8 *rom, i32 size) {
  if (!snes_bring_up_machine()) return nullptr;
  Cart *c = g_machine->cart;

  if (size == 0) {
    // No ROM: a machine with 2 KiB of SRAM for tools and tests, without power-on reset.
    free(c->sram);
    c->sram = (u8 *)calloc(1, 2048);
    c->sram_size = c->sram ? 2048 : 0;
    g_rom = nullptr;
    if (g_game_info && g_game_info->init) g_game_info->init();
    ppu_reset(g_machine->ppu);
    dma_reset(g_machine->dma);
    g_sram = c->sram;
    g_sram_size = c->sram_size;
    return g_machine;
  }

  if (!snes_load(g_machine, rom, size)) {
    // The new machine has no cartridge: do not leave a previous machine's ROM and SRAM
    // published beside it.
    g_rom = g_sram = nullptr;
    g_sram_size = 0;
    return nullptr;
  }
  g_rom = c->rom;
  // snes_load dropped a copier header, if any, from the front: the image as loaded is the
  // last rom_size_orig bytes of what we were given.
  snes_set_coverage_identity(rom + ((u32)size - c->rom_size_orig), c->rom_size_orig);
  if (g_game_info && g_game_info->init) g_game_info->init();
  snes_reset(g_machine, true);
  snes_timing_reset();
  g_machine->clock_stamp = g_cpu.master_cycles;
  snes_cpu_regs_set_native();
  g_sram = c->sram;
  g_sram_size = c->sram_size;
  return g_machine;
}

// [SECTION] title and exit

void snes_set_game_info(GameInfo *gi) {
  g_game_info = gi;
  tier2_set_title_default(gi && gi->tier2_default ? 1 : 0);
  msu1_init();
}

void snes_exit_manifest(void) { tier2_write_run_manifest(snes_title_name()); }
