// SuperFX (GSU) coprocessor of SuperFX boards.
// Interim: the GSU is not emulated yet; the record serves ROM and game-pak RAM to the
// S-CPU and its register window reads 0, so the board still maps.
#pragma once
#include "platform/types.h"

struct StateStream;

struct SuperFx {
  u8 irq; /* nonzero while the GSU requests an IRQ from the S-CPU */
  u64 master_clock; /* master-cycle time the chip has reached */
  u8 regs[0x300]; /* $3000-$32FF as last written */
  const u8 *rom;
  u32 rom_size;
  u8 *ram;
  u32 ram_size;
};

SuperFx *superfx_new(const u8 *rom, u32 rom_size, u8 *sram, u32 sram_size);
void superfx_free(SuperFx *fx);
void superfx_reset(SuperFx *fx);
void superfx_saveload(SuperFx *fx, StateStream *s);
void superfx_run(SuperFx *fx, u64 master_time);
u8 superfx_read_reg(SuperFx *fx, u16 offset);
void superfx_write_reg(SuperFx *fx, u16 offset, u8 value);
u8 superfx_read_ram(SuperFx *fx, u32 addr, u8 dflt);
void superfx_write_ram(SuperFx *fx, u32 addr, u8 value);
u8 superfx_read_rom(SuperFx *fx, u32 addr, u8 dflt);
