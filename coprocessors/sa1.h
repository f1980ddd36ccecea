// SA-1 coprocessor of SA-1 boards: a second 65816 with its own bus, I-RAM and BW-RAM.
// Interim: the SA-1 CPU is not emulated yet; the record maps ROM, I-RAM and BW-RAM for the
// S-CPU as the chip's power-on memory map does, so the board still loads and runs.
#pragma once
#include "platform/types.h"

struct StateStream;

enum { SA1_IRAM_SIZE = 2048 };

struct Sa1 {
  const u8 *rom;
  u32 rom_size; /* power of two */
  u8 *bwram;
  u32 bwram_size;
  u32 scpu_address;
  u64 master_clock; /* master-cycle time the chip has reached */
  u8 mmc[4]; /* ROM block (1 MiB) of the C, D, E, F windows */
  u8 iram[SA1_IRAM_SIZE];
};

Sa1 *sa1_new(const u8 *rom, u32 rom_size, u8 *bwram, u32 bwram_size);
void sa1_free(Sa1 *sa);
void sa1_reset(Sa1 *sa);
void sa1_saveload(Sa1 *sa, StateStream *s);
void sa1_run(Sa1 *sa, u64 master_time);
void sa1_set_scpu_address(Sa1 *sa, u32 address);
u8 sa1_scpu_read(Sa1 *sa, u8 bank, u16 offset, u8 dflt);
void sa1_scpu_write(Sa1 *sa, u8 bank, u16 offset, u8 value);
u8 *sa1_map_pointer(Sa1 *sa, u8 bank, u16 offset);
bool sa1_irq_pending(Sa1 *sa);
