// SDD-1 decompressor of SDD-1 boards, with its ROM bank mapping.
// Interim: decompression is not emulated yet; the bank mapping registers ($4804-$4807)
// work, so ROM is mapped as on the real board.
#pragma once
#include "platform/types.h"

struct StateStream;

struct Sdd1 {
  u8 dma_enable; /* $4800: first byte, read by the DMA unit */
  u8 dma_ready;  /* $4801: second byte */
  u8 regs[8];    /* $4800-$4807 as written; 4-7 are the bank mapping registers */
  const u8 *rom;
  u32 rom_size;
  u8 *sram;
  u32 sram_size;
};

Sdd1 *sdd1_new(const u8 *rom, u32 rom_size, u8 *sram, u32 sram_size);
void sdd1_free(Sdd1 *sd);
void sdd1_reset(Sdd1 *sd);
void sdd1_saveload(Sdd1 *sd, StateStream *s);
u8 sdd1_read(Sdd1 *sd, u16 offset);
void sdd1_write(Sdd1 *sd, u16 offset, u8 value);
bool sdd1_cpu_read(Sdd1 *sd, u32 address, u8 *out);
u8 sdd1_read_rom(Sdd1 *sd, u32 address);
// ROM offset of a 24-bit address in banks $C0-$FF, or -1.
i64 sdd1_mmc_map(Sdd1 *sd, u32 address);
// ROM offset of a LoROM-window address, or -1 (then the plain LoROM rule applies).
i64 sdd1_lorom_offset(Sdd1 *sd, u8 bank, u16 offset);
void sdd1_dma_reg_snoop(Sdd1 *sd, u16 offset, u8 value);
void sdd1_dma_arm(Sdd1 *sd, u8 channel, u32 source, u16 count);
bool sdd1_channel_active(Sdd1 *sd, u8 channel);
u8 sdd1_dma_read(Sdd1 *sd, u8 channel);
