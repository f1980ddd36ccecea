// SDD-1 (interim): decompression does not run (no channel ever arms). The bank mapping
// registers $4804-$4807 select the 1 MiB ROM block of banks $C0-$CF, $D0-$DF, $E0-$EF and
// $F0-$FF (power-on 0, 1, 2, 3).
#include "coprocessors/sdd1.h"

#include "snapshot/state_stream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

Sdd1 *sdd1_new(const u8 *rom, u32 rom_size, u8 *sram, u32 sram_size) {
  Sdd1 *sd = (Sdd1 *)calloc(1, sizeof *sd);
  if (!sd) return nullptr;
  sd->rom = rom;
  sd->rom_size = rom_size;
  sd->sram = sram;
  sd->sram_size = sram_size;
  sdd1_reset(sd);
  fprintf(stderr, "[sdd1] SDD-1 decompression is not emulated in this build; ROM banks are mapped\n");
  return sd;
}

void sdd1_free(Sdd1 *sd) { free(sd); }

void sdd1_reset(Sdd1 *sd) {
  if (!sd) return;
  memset(sd->regs, 0, sizeof sd->regs);
  for (int i = 0; i < 4; i++) sd->regs[4 + i] = (u8)i;
  sd->dma_enable = sd->dma_ready = 0;
}

void sdd1_saveload(Sdd1 *sd, StateStream *s) {
  state_xfer(s, sd->regs, sizeof sd->regs);
  sd->dma_enable = sd->regs[0];
  sd->dma_ready = sd->regs[1];
}

u8 sdd1_read(Sdd1 *sd, u16 offset) { return sd->regs[offset & 7]; }

void sdd1_write(Sdd1 *sd, u16 offset, u8 value) {
  sd->regs[offset & 7] = value;
  sd->dma_enable = sd->regs[0];
  sd->dma_ready = sd->regs[1];
}

bool sdd1_cpu_read(Sdd1 *sd, u32 address, u8 *out) {
  (void)sd, (void)address, (void)out;
  return false;
}

i64 sdd1_mmc_map(Sdd1 *sd, u32 address) {
  u8 bank = (u8)(address >> 16);
  if (bank < 0xC0) return -1;
  return (i64)((u32)(sd->regs[4 + ((bank >> 4) & 3)] & 7) << 20 | (address & 0x0FFFFF));
}

u8 sdd1_read_rom(Sdd1 *sd, u32 address) {
  i64 off = sdd1_mmc_map(sd, address);
  if (off < 0 || !sd->rom || (u64)off >= sd->rom_size) return 0;
  return sd->rom[off];
}

i64 sdd1_lorom_offset(Sdd1 *sd, u8 bank, u16 offset) {
  (void)sd, (void)bank, (void)offset;
  return -1;
}

void sdd1_dma_reg_snoop(Sdd1 *sd, u16 offset, u8 value) { (void)sd, (void)offset, (void)value; }
void sdd1_dma_arm(Sdd1 *sd, u8 channel, u32 source, u16 count) { (void)sd, (void)channel, (void)source, (void)count; }
bool sdd1_channel_active(Sdd1 *sd, u8 channel) { (void)sd, (void)channel; return false; }
u8 sdd1_dma_read(Sdd1 *sd, u8 channel) { (void)sd, (void)channel; return 0; }
