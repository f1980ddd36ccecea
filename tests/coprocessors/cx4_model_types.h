// The records of the Cx4 model's header (written by cx4_model.py at build time): a case's
// starting registers and data RAM, its program words, and what the model ends with.
#pragma once
#include "platform/types.h"

struct Cx4RamByte {
  u16 index;
  u8 value;
};

struct Cx4ModelSetup {
  u32 a, p, mdr, ramdr, mar, dpr, romdr;
  u8 flags; /* bit 0 N, 1 Z, 2 C, 3 V, 4 I */
  u8 waits; /* the $7F50 value: ROM wait << 4 | RAM wait */
  u8 irq_disable;
  u32 gpr[16];
  Cx4RamByte ram[8];
  u32 ram_count;
  u8 slot; /* the current cache slot before the start */
};

struct Cx4Word {
  u16 index; /* word index in the ROM: page k starts at 256 k */
  u16 word;
};

struct Cx4ModelResult {
  u32 a, p, pb, pc, mdr, romdr, ramdr, mar, dpr;
  u8 flags;
  u64 mul;
  u8 irq;
  u32 gpr[16];
  u32 stack[8];
  u64 cycles; /* from the start to the halt, the first cache load included */
  Cx4RamByte ram[32]; /* the data RAM's nonzero bytes */
  u32 ram_count;
};

struct Cx4ModelCase {
  const char *name;
  Cx4ModelSetup setup;
  Cx4Word words[48];
  u32 word_count;
  Cx4ModelResult result;
};
