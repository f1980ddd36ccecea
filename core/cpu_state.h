// The guest 65816 register record shared by the interpreter and compiled bodies, and the
// 128 KiB work RAM. Compiled code addresses both directly: the layout below is fixed
// (offsets pinned in cpu_state.cpp).
#pragma once
#include "platform/types.h"

struct CpuState {
  u16 A; /* accumulator, all 16 bits (high byte kept while 8-bit) */
  u16 X;
  u16 Y;
  u16 S;
  u16 D;
  u8 DB;
  u8 PB;
  u8 call_kind; /* 2 = entered by JSR, 3 = by JSL, else not a subroutine call */
  u8 P;         /* packed N V m x D I Z C, rebuilt from the flag bytes where needed */
  u8 m;         /* 1 = 8-bit accumulator */
  u8 x;         /* 1 = 8-bit index registers */
  u8 e;         /* 1 = emulation mode */
  u8 N, V, Z, C, I, Dflag;
  u8 mdr; /* last byte moved on the bus: what open-bus reads return */
  u8 *ram; /* always g_ram */
  u64 cpu_cycles;
  u64 master_cycles; /* the master clock (21,477,272 Hz): time base of the whole machine */
  u64 sync_cycles;   /* coprocessors run up to this clock when the CPU touches them */
};

enum { SNES_WRAM_SIZE = 131072 };

extern CpuState g_cpu; /* owner: core/cpu_state.cpp */
extern u8 g_ram[SNES_WRAM_SIZE]; /* owner: core/cpu_state.cpp; bank $7E at 0, $7F at $10000 */
// 1 while the interpreter bridge runs guest code on g_cpu: the console's bus and APU clock
// then leave the time accounting to the bridge. Defined in core/cpu_state.cpp so that the
// console reads it without linking the runtime; written only by runtime/bridge.cpp.
extern i32 g_ibr_active;

// Power-on register values: S = $01FF, P = $34, m = x = e = 1, I = 1, clocks 0.
void cpu_state_init(CpuState *s, u8 *ram);

// Packs the flag bytes into P (N V m x D I Z C) and returns it.
u8 cpu_state_pack_p(CpuState *s);
// Unpacks P into the flag bytes; in emulation mode m and x stay 1.
void cpu_state_unpack_p(CpuState *s, u8 p);
