// SA-1 (interim): the SA-1 CPU does not run. The S-CPU side of the board is mapped as the
// chip's power-on memory controller sets it: ROM blocks C, D, E, F = 0, 1, 2, 3 (1 MiB each;
// $2220-$2223 move them), 2 KiB I-RAM at $3000-$37FF, BW-RAM at $6000-$7FFF (block from
// $2224) and linearly at banks $40-$4F.
#include "coprocessors/sa1.h"

#include "snapshot/state_stream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>


Sa1 *sa1_new(const u8 *rom, u32 rom_size, u8 *bwram, u32 bwram_size) {
  Sa1 *sa = (Sa1 *)calloc(1, sizeof *sa);
  if (!sa) return nullptr;
  sa->rom = rom;
  sa->rom_size = rom_size;
  sa->bwram = bwram;
  sa->bwram_size = bwram_size;
  sa1_reset(sa);
  fprintf(stderr, "[sa1] the SA-1 CPU is not emulated in this build; ROM, I-RAM and BW-RAM are mapped\n");
  return sa;
}

void sa1_free(Sa1 *sa) { free(sa); }

void sa1_reset(Sa1 *sa) {
  if (!sa) return;
  for (int i = 0; i < 4; i++) sa->mmc[i] = (u8)i;
  memset(sa->iram, 0, sizeof sa->iram);
  sa->scpu_address = 0;
}

void sa1_saveload(Sa1 *sa, StateStream *s) {
  state_xfer(s, sa->mmc, sizeof sa->mmc);
  state_xfer(s, sa->iram, sizeof sa->iram);
}

// Nothing runs for a target behind the chip's clock.
void sa1_run(Sa1 *sa, u64 master_time) {
  if (master_time > sa->master_clock) sa->master_clock = master_time;
}
void sa1_set_scpu_address(Sa1 *sa, u32 address) { sa->scpu_address = address; }
bool sa1_irq_pending(Sa1 *sa) { (void)sa; return false; }

// ROM offset of a ROM-window address, or -1 outside the ROM windows.
static i64 sa1_rom_offset(const Sa1 *sa, u8 bank, u16 offset) {
  if (!sa->rom || !sa->rom_size) return -1;
  u32 off;
  if (bank >= 0xC0) {
    off = (u32)(sa->mmc[(bank >> 4) & 3] & 7) << 20 | (u32)(bank & 0x0F) << 16 | offset;
  } else if (!(bank & 0x40) && offset >= 0x8000) {
    int window = (bank >> 5 & 1) | (bank >> 6 & 2); /* $00 C, $20 D, $80 E, $A0 F */
    off = (u32)(sa->mmc[window] & 7) << 20 | (u32)(bank & 0x1F) << 15 | (offset & 0x7FFF);
  } else {
    return -1;
  }
  return off & (sa->rom_size - 1);
}

static u8 *sa1_bwram_ptr(Sa1 *sa, u8 bank, u16 offset) {
  if (!sa->bwram || !sa->bwram_size) return nullptr;
  u32 idx;
  if (bank >= 0x40 && bank <= 0x4F) idx = (u32)(bank & 0x0F) << 16 | offset;
  else if (!(bank & 0x40) && offset >= 0x6000 && offset < 0x8000) idx = (offset & 0x1FFFu);
  else return nullptr;
  return &sa->bwram[idx % sa->bwram_size];
}

u8 sa1_scpu_read(Sa1 *sa, u8 bank, u16 offset, u8 dflt) {
  if (!(bank & 0x40) && offset >= 0x3000 && offset < 0x3800) return sa->iram[offset - 0x3000];
  u8 *w = sa1_bwram_ptr(sa, bank, offset);
  if (w) return *w;
  i64 r = sa1_rom_offset(sa, bank, offset);
  return r >= 0 ? sa->rom[r] : dflt;
}

void sa1_scpu_write(Sa1 *sa, u8 bank, u16 offset, u8 value) {
  if (!(bank & 0x40) && offset >= 0x3000 && offset < 0x3800) {
    sa->iram[offset - 0x3000] = value;
    return;
  }
  if (!(bank & 0x40) && offset >= 0x2220 && offset <= 0x2223) {
    sa->mmc[offset - 0x2220] = value & 7;
    return;
  }
  u8 *w = sa1_bwram_ptr(sa, bank, offset);
  if (w) *w = value;
}

u8 *sa1_map_pointer(Sa1 *sa, u8 bank, u16 offset) {
  i64 r = sa1_rom_offset(sa, bank, offset);
  return r >= 0 ? (u8 *)&sa->rom[r] : nullptr;
}
