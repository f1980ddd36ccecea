// The SPC700 core: runs the sound program one whole instruction at a time and reports its
// cycle count. It reaches memory only through its bus pair, which spc_new points at the
// APU's bus (apu_spc_read / apu_spc_write).
#pragma once
#include "platform/types.h"

struct Apu;
struct StateStream;

typedef u8 (*SpcBusRead)(Apu *apu, u16 addr);
typedef void (*SpcBusWrite)(Apu *apu, u16 addr, u8 value);

enum { SPC_BLOCK_SIZE = 15, SPC_TRACE_SIZE = 65536 };

struct Spc {
  Apu *apu; /* the bus */
  u8 a, x, y, sp; /* the stack lives at $0100 + sp */
  u16 pc;
  u8 c, z, v, n, i, h, p, b; /* flags, 0 or 1; p selects direct page $01xx */
  u8 stopped;     /* 1 after SLEEP or STOP */
  u8 last_cycles; /* cycles of the instruction just run (0 while stopped) */
  SpcBusRead read;   /* apu_spc_read unless a test binds another bus */
  SpcBusWrite write; /* apu_spc_write likewise */
  u32 insns;         /* instructions run, wrapping; not saved */
};

// Trace ring of the last instructions, kept only when MORVEK_SPC_TRACE is present.
struct SpcTrace {
  u16 pc[SPC_TRACE_SIZE];
  u8 op[SPC_TRACE_SIZE];
  u16 pos;   /* next slot, wraps */
  u32 count; /* entries recorded, at most 65,536 */
};
extern SpcTrace g_spc_trace; /* owner: apu/spc700.cpp */

// Standard cycle counts per opcode (EI and DI take 2); a taken branch adds 2.
extern const u8 kSpcCycles[256];

// Zeroed record bound to the APU's bus; null when allocation fails.
Spc *spc_new(Apu *apu);
void spc_free(Spc *spc);
// Registers and flags 0, running, pc from the word at $FFFE/$FFFF read through the bus.
void spc_reset(Spc *spc);
// One instruction; returns its cycles (1 while stopped, fetching nothing).
int spc_runOpcode(Spc *spc);
// True while MORVEK_SPC_TRACE records every instruction.
bool spc_tracing(void);
// The instruction switch run after the fetch.
void spc_doOpcode(Spc *spc, u8 opcode);
// The 15-byte block: a x y sp pc(2) c z v n i h p b stopped.
void spc_saveload(Spc *spc, StateStream *s);

// PSW as N V P B H I Z C from bit 7 down.
u8 spc_get_psw(const Spc *spc);
void spc_set_psw(Spc *spc, u8 psw);
