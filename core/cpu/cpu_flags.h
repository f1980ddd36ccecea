// The 65816 status register P packed from and unpacked into one flag byte per bit
// (N V m x D I Z C, bit 7 to bit 0). Both CPU records keep their flags as fields of these
// names, so one pair serves the interpreter's Cpu65816 and the machine's CpuState. The
// unpack writes the eight flags only: what emulation mode forces afterwards (m = x = 1,
// the stack page) is the caller's.
#pragma once
#include "platform/types.h"

template <typename Regs>
static inline u8 cpu_flags_pack(const Regs *r) {
  return (u8)(r->N << 7 | r->V << 6 | r->m << 5 | r->x << 4 | r->Dflag << 3 | r->I << 2 | r->Z << 1 |
              r->C);
}

template <typename Regs>
static inline void cpu_flags_unpack(Regs *r, u8 p) {
  r->N = p >> 7 & 1;
  r->V = p >> 6 & 1;
  r->m = p >> 5 & 1;
  r->x = p >> 4 & 1;
  r->Dflag = p >> 3 & 1;
  r->I = p >> 2 & 1;
  r->Z = p >> 1 & 1;
  r->C = p & 1;
}
