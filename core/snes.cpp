// The machine object: creates the one machine's parts over a work RAM, and resets the
// machine at power-on, its timing state and the host's console reset. Publishes the
// globals the rest of the system reaches it through. The bring-up that loads the
// cartridge and sets up the coverage identity is the runtime's (runtime/bring_up.cpp).
//
// [SECTION] published globals
// [SECTION] machine creation and reset
// [SECTION] console reset
// [SECTION] small services
#include "core/snes.h"

#include "apu/apu.h"
#include "apu/audio_out.h"
#include "core/apu_clock.h"
#include "core/beam.h"
#include "core/cart.h"
#include "core/cpu/cpu65816.h"
#include "core/dma.h"
#include "core/joypad.h"
#include "host/emu_lock.h"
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

// ---- [SECTION] console reset -----------------------------------------------------------------

// The timing state at the current master clock (the bring-up's, after the power-on
// reset, and the console reset's).
void snes_timing_reset(void) {
  snes_apu_pay_owed();
  u64 m = g_cpu.master_cycles;
  g_frame_counter = 0;
  g_guest_clock.active = 0;
  g_guest_clock.frame_start = g_guest_clock.base = 0;
  g_guest_clock.frame_start_capped = m;
  g_guest_clock.target = g_guest_clock.last_frame_advance = 0;
  g_io_touch_cycles = g_apu_touch_cycles = g_apu_touch.accounted = 0;
  g_apu_touch.stamp = m;
  audio_reset_sample_voices();
  snes_refresh_set_state(0, m);
}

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

