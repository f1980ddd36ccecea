// A small machine for the bus, beam, DMA and pad tests: the real machine record over a
// cartridge of a chosen board type, ROM bytes set to a known pattern, no title and no
// host. Every call gives a freshly reset machine in g_machine.
#pragma once
#include "core/apu_clock.h"
#include "core/beam.h"
#include "core/bus.h"
#include "core/cart.h"
#include "core/dma.h"
#include "core/joypad.h"
#include "core/snes.h"
#include "ppu/ppu.h"
#include "runtime/bridge.h"
#include "runtime/guest_bus.h"
#include "snapshot/state_stream.h"
#include <stdlib.h>
#include <string.h>

// The ROM byte at image offset i: distinct across banks, so a wrong mapping shows.
static inline u8 bus_rom_byte(u32 i) { return (u8)(i * 7 + (i >> 15) * 13 + 1); }

static inline SnesMachine *bus_machine(u8 cart_type, u32 rom_size = 0x20000, u32 sram_size = 0) {
  static SnesMachine *m;
  if (!m) m = snes_machine_create(g_ram);
  g_machine = m;
  g_dma = m->dma;
  g_ppu = m->ppu;
  cpu_state_init(&g_cpu, g_ram);
  u8 *img = (u8 *)malloc(rom_size);
  for (u32 i = 0; i < rom_size; i++) img[i] = bus_rom_byte(i);
  cart_load(m->cart, cart_type, img, rom_size, sram_size);
  free(img);
  cart_set_sync_clock(m->cart, &g_cpu.sync_cycles);
  g_rom = m->cart->rom;
  g_sram = m->cart->sram;
  g_sram_size = m->cart->sram_size;
  snes_reset(m, true);
  m->clock_stamp = 0;
  m->beam_hdma_off = 0;
  m->pad1 = m->pad2 = 0;
  snes_set_clock_callback(snes_clock_advance);
  snes_set_wram_write_hook(nullptr);
  snes_set_irq_check(1);
  snes_refresh_set_state(0, 0);
  g_fastrom = 0;
  g_ibr_active = 0;
  g_ppu_write_source = 0;
  joypad_set_multitap(0, 0);
  joypad_set_multitap(1, 0);
  joypad_reset();
  return m;
}

// Records every APU port write that reaches the port layer (address, value and the
// PPU write-source tag at that moment) through a port-write filter that lets it pass.
struct PortLog {
  int count;
  u16 addr[70000];
  u8 value[70000];
  u8 source[70000];
};
static PortLog g_port_log;

static inline i32 port_log_filter(u16 address, u8 value) {
  PortLog *l = &g_port_log;
  if (l->count < 70000) {
    l->addr[l->count] = address;
    l->value[l->count] = value;
    l->source[l->count] = g_ppu_write_source;
  }
  l->count++;
  return 0;
}

static inline void port_log_start(void) {
  g_port_log.count = 0;
  g_apu_port_write_filters[0] = port_log_filter;
  g_apu_port_write_filter_count = 1;
}

static inline void port_log_stop(void) {
  g_apu_port_write_filters[0] = nullptr;
  g_apu_port_write_filter_count = 0;
}
