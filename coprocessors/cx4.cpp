// Cx4 (interim): the chip does not run; its window at $6000-$7FFF reads 0, it is never
// busy and never raises an IRQ. The LoROM board around it maps as usual.
#include "coprocessors/cx4.h"

#include "snapshot/state_stream.h"

#include <cstdio>
#include <cstdlib>

Cx4 *cx4_new(const u8 *rom, u32 rom_size, u8 *sram, u32 sram_size) {
  Cx4 *c = (Cx4 *)calloc(1, sizeof *c);
  if (!c) return nullptr;
  c->rom = rom;
  c->rom_size = rom_size;
  c->sram = sram;
  c->sram_size = sram_size;
  fprintf(stderr, "[cx4] the Cx4 is not emulated in this build; its register window reads 0\n");
  return c;
}

int cx4_load_firmware(Cx4 *c, const char *path) {
  (void)c, (void)path;
  return 0;
}

void cx4_reset(Cx4 *c) { (void)c; }
void cx4_saveload(Cx4 *c, StateStream *s) { (void)c, (void)s; }
void cx4_run(Cx4 *c, u64 master_time) { c->master_clock = master_time; }
u8 cx4_read(Cx4 *c, u16 offset) { (void)c, (void)offset; return 0; }
void cx4_write(Cx4 *c, u16 offset, u8 value) { (void)c, (void)offset, (void)value; }
bool cx4_busy(Cx4 *c) { (void)c; return false; }
u8 cx4_read_vector(Cx4 *c, u16 offset) { (void)c, (void)offset; return 0; }
u8 *cx4_ram_pointer(Cx4 *c, u32 addr) { (void)c, (void)addr; return nullptr; }
bool cx4_irq_pending(Cx4 *c) { (void)c; return false; }
