// Runtime bring-up and the machine object: creates the one machine over g_ram, loads the
// cartridge, sets up the coverage identity, and resets the machine at power-on and on the
// host's console reset. Publishes the globals the rest of the system reaches it through.
//
// [SECTION] published globals
// [SECTION] machine creation and reset
// [SECTION] bring-up
// [SECTION] console reset
// [SECTION] small services
#include "core/snes.h"

#include "apu/apu.h"
#include "apu/audio_out.h"
#include "apu/audio_stats.h"
#include "apu/msu1.h"
#include "core/apu_clock.h"
#include "core/bus.h"
#include "core/cart.h"
#include "core/cpu/cpu65816.h"
#include "core/dma.h"
#include "core/joypad.h"
#include "core/program_module.h"
#include "core/tier2.h"
#include "core/wlog.h"
#include "host/emu_lock.h"
#include "platform/hash.h"
#include "ppu/ppu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- [SECTION] published globals (owner: this file; g_machine and g_frame_counter are
// defined in core/globals/ for the units) ------------------------------------------------

SnesCpuRegs *g_cpu_regs;
Dma *g_dma;
u8 *g_rom;
u8 *g_sram;
u32 g_sram_size;
GameInfo *g_game_info;
u64 g_machine_generation;

// ---- [SECTION] machine creation and reset -------------------------------------------------

static void snes_machine_free_parts(SnesMachine *m) {
  free(m->cpu_regs);
  snes_apu_drop_owed();
  apu_free(m->apu);
  free(m->dma);
  free(m->ppu);
  cart_free(m->cart);
  free(m);
}

SnesMachine *snes_machine_create(u8 *wram) {
  SnesMachine *m = (SnesMachine *)calloc(1, sizeof *m);
  if (!m) return nullptr;
  m->cpu_regs = snes_cpu_regs_new();
  m->apu = apu_new();
  m->dma = dma_new(m);
  m->ppu = ppu_new();
  m->cart = cart_new(m);
  if (!m->cpu_regs || !m->apu || !m->dma || !m->ppu || !m->cart) {
    fprintf(stderr, "[snes] out of memory creating the machine\n");
    snes_machine_free_parts(m);
    return nullptr;
  }
  m->ram = wram;
  g_ppu = m->ppu;
  return m;
}

void snes_reset(SnesMachine *m, bool hard) {
  cart_reset(m->cart);
  snes_cpu_regs_reset(m->cpu_regs);
  snes_apu_pay_owed(); /* the cycles the APU was owed ran before the reset */
  apu_reset(m->apu);
  dma_reset(m->dma);
  ppu_reset(m->ppu);
  ppu_capture_reset();
  if (hard) memset(m->ram, 0, SNES_WRAM_SIZE);
  m->htime = m->vtime = 0x1FF;
  m->wram_port = 0;
  m->hpos = m->vpos = 0;
  m->apu_accum = 0;
  m->hirq_enable = m->virq_enable = m->nmi_enable = 0;
  m->in_nmi = m->irq_flag = 0;
  m->nmi_flag = 0;
  m->in_vblank = 0;
  m->autojoy_enable = 0;
  m->autojoy_busy = 0;
  m->port_strobe = 0;
  m->port_read_count[0] = m->port_read_count[1] = 0;
  m->port_latched[0] = m->port_latched[1] = 0;
  joypad_reset();
  m->wrio_latch = 0;
  m->wrmpya = 0xFF;
  m->rdmpy = 0xFE01;
  m->wrdiv = 0xFFFF;
  m->rddiv = 0x0101;
}

void snes_cpu_regs_set_native(void) {
  SnesCpuRegs *r = g_cpu_regs;
  if (!r) return;
  r->e = 0;
  r->S = 0x01FF;
  r->D = 0;
  r->x = r->m = 0;
  r->Dflag = 0;
  r->I = 1;
}

// ---- [SECTION] bring-up --------------------------------------------------------------------

// At exit the capture writes its last checkpoint (through the shutdown hook) and then
// closes its journal.
static void snes_exit_manifest_at_exit(void) { tier2_exit(); }

// Steps shared by both bring-up paths: the machine, its callbacks, the CPU record and the
// published pointers.
static SnesMachine *snes_bring_up_machine(void) {
  g_machine = snes_machine_create(g_ram);
  if (!g_machine) return nullptr;
  snes_set_clock_callback(snes_clock_advance);
  snes_set_wram_write_hook(wlog_addr_hook);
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

void snes_set_game_info(GameInfo *gi) {
  g_game_info = gi;
  tier2_set_title_default(gi && gi->tier2_default ? 1 : 0);
  msu1_init();
}

// ---- [SECTION] console reset -----------------------------------------------------------------

void snes_runtime_reset(u32 flags) {
  SnesMachine *m = g_machine;
  if (!m) return;
  u64 now = g_cpu.master_cycles;
  g_machine_generation++;
  g_frame_counter = 0;
  // Guest clock off, frame marks and touch accounting at now, sample voices and the DRAM
  // refresh accounting cleared: the timing reset does all of it at the current clock.
  snes_timing_reset();
  audio_reset_sample_voices();
  snes_refresh_set_state(0, now);
  snes_reset(m, true);
  m->clock_stamp = now;
  snes_cpu_regs_set_native();
  ppu_reset(m->ppu);
  if (!(flags & 1) && g_sram) memset(g_sram, 0, g_sram_size);
  host_emu_lock_enter();
  audio_resampler_reset();
  host_emu_lock_leave();
  if (g_game_info && g_game_info->after_reset) g_game_info->after_reset();
}

// ---- [SECTION] small services ----------------------------------------------------------------

const char *snes_title_name(void) {
  return g_game_info && g_game_info->name ? g_game_info->name : "unknown";
}

void snes_beam_position(i16 *scanline, i16 *hclock) {
  if (scanline) *scanline = g_machine ? (i16)g_machine->vpos : 0;
  if (hclock) *hclock = g_machine ? (i16)g_machine->hpos : 0;
}

void snes_exit_manifest(void) { tier2_write_run_manifest(snes_title_name()); }
