// SuperFX (interim): the GSU does not run. The S-CPU sees ROM and game-pak RAM as on a
// board whose GSU is idle, and the register window reads back what was written.
#include "coprocessors/superfx.h"

#include "snapshot/state_stream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

SuperFx *superfx_new(const u8 *rom, u32 rom_size, u8 *sram, u32 sram_size) {
  SuperFx *fx = (SuperFx *)calloc(1, sizeof *fx);
  if (!fx) return nullptr;
  fx->rom = rom;
  fx->rom_size = rom_size;
  fx->ram = sram;
  fx->ram_size = sram_size;
  fprintf(stderr, "[superfx] the GSU is not emulated in this build; ROM and RAM are mapped, the chip never runs\n");
  return fx;
}

void superfx_free(SuperFx *fx) { free(fx); }

void superfx_reset(SuperFx *fx) {
  if (!fx) return;
  fx->irq = 0;
  memset(fx->regs, 0, sizeof fx->regs);
}

void superfx_saveload(SuperFx *fx, StateStream *s) {
  state_field(s, fx->irq);
  state_xfer(s, fx->regs, sizeof fx->regs);
}

void superfx_run(SuperFx *fx, u64 master_time) { fx->master_clock = master_time; }

u8 superfx_read_reg(SuperFx *fx, u16 offset) {
  if (offset < 0x3000 || offset > 0x32FF) return 0;
  return fx->regs[offset - 0x3000];
}

void superfx_write_reg(SuperFx *fx, u16 offset, u8 value) {
  if (offset < 0x3000 || offset > 0x32FF) return;
  fx->regs[offset - 0x3000] = value;
}

u8 superfx_read_ram(SuperFx *fx, u32 addr, u8 dflt) {
  if (!fx->ram || !fx->ram_size) return dflt;
  return fx->ram[addr % fx->ram_size];
}

void superfx_write_ram(SuperFx *fx, u32 addr, u8 value) {
  if (!fx->ram || !fx->ram_size) return;
  fx->ram[addr % fx->ram_size] = value;
}

u8 superfx_read_rom(SuperFx *fx, u32 addr, u8 dflt) {
  if (!fx->rom || !fx->rom_size) return dflt;
  return fx->rom[addr % fx->rom_size];
}
