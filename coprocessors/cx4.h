// Cx4 coprocessor of Cx4 boards (a LoROM board with the chip at $6000-$7FFF).
// Interim: the Cx4 is not emulated yet; its window reads 0 and it is never busy.
#pragma once
#include "platform/types.h"

struct StateStream;

struct Cx4 {
  const u8 *rom;
  u32 rom_size;
  u8 *sram;
  u32 sram_size;
  u8 firmware_loaded;
  u64 master_clock; /* master-cycle time the chip has reached (not saved) */
};

Cx4 *cx4_new(const u8 *rom, u32 rom_size, u8 *sram, u32 sram_size);
// Fills the data ROM from path (null = the default places); 1 when loaded.
int cx4_load_firmware(Cx4 *c, const char *path);
void cx4_reset(Cx4 *c);
void cx4_saveload(Cx4 *c, StateStream *s);
void cx4_run(Cx4 *c, u64 master_time);
u8 cx4_read(Cx4 *c, u16 offset);
void cx4_write(Cx4 *c, u16 offset, u8 value);
bool cx4_busy(Cx4 *c);
u8 cx4_read_vector(Cx4 *c, u16 offset);
u8 *cx4_ram_pointer(Cx4 *c, u32 addr);
bool cx4_irq_pending(Cx4 *c);
