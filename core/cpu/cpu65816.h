// The 65816 interpreter: a self-contained processor record that reaches memory only
// through callbacks supplied by its owner, and a step that runs one instruction (or
// enters one pending interrupt) and returns the CPU cycles it took. It knows nothing
// of the console: the owner decides what a cycle costs.
//
// Callback contract (every call passes `mem` first; addresses are 24-bit bank:offset
// values in a u32):
//   read    (mem, addr) -> byte                         required
//   write   (mem, addr, byte)                           required
//   read16  (mem, lo_addr, hi_addr, &out) -> bool       optional (null = never)
//           true: *out holds the 16-bit value and no byte reads follow;
//           false: the core reads lo_addr, then hi_addr, with `read`.
//   write16 (mem, lo_addr, hi_addr, value, rmw) -> bool optional (null = never)
//           rmw = 1 for read-modify-write instructions, 0 for stores.
//           true: the whole word was written; false: the core falls back to two
//           byte writes, low then high for stores, high then low for read-modify-write.
// The word callbacks serve 16-bit data reads, pointer reads, vector reads and 16-bit
// data writes. Opcode and operand fetches, pushes and pulls always use byte calls.
//
// Each record is independent (the console CPU and the SA-1 each own one). Only the
// instruction and cycle totals and the BRK report counter are process-wide.
#pragma once
#include "platform/types.h"

struct StateStream;

typedef u8 (*CpuReadFn)(void *mem, u32 addr);
typedef void (*CpuWriteFn)(void *mem, u32 addr, u8 value);
typedef bool (*CpuRead16Fn)(void *mem, u32 lo, u32 hi, u16 *out);
typedef bool (*CpuWrite16Fn)(void *mem, u32 lo, u32 hi, u16 value, u8 rmw);

struct Cpu65816 {
  void *mem;            /* opaque owner context, first argument of every callback */
  CpuReadFn read;       /* required */
  CpuWriteFn write;     /* required */
  CpuRead16Fn read16;   /* optional */
  CpuWrite16Fn write16; /* optional */
  /* From here to brk_report: the 28-byte saved form, in this order. */
  u16 A; /* 16-bit accumulator C; its low byte is the 8-bit accumulator */
  u16 X, Y;
  u16 S;
  u16 PC;
  u16 D;
  u8 PB, DB;
  u8 C, Z, V, N, I, Dflag; /* flags, 0 or 1 each */
  u8 x;                    /* 1: 8-bit index registers (their high bytes then stay 0) */
  u8 m;                    /* 1: 8-bit accumulator and memory */
  u8 e;                    /* 1: emulation mode (m = x = 1) */
  u8 irq_pending;          /* set by the owner, cleared when the IRQ is entered */
  u8 nmi_pending;          /* set by the owner, cleared when the NMI is entered */
  u8 waiting;              /* WAI: idle until an interrupt is pending */
  u8 stopped;              /* STP: idle until cpu_reset */
  u8 brk_report;           /* 1: a guest BRK prints a (bounded) report */
  u8 cycles;               /* CPU cycles of the current step; not saved */
};

// Allocates a record with the three callbacks, everything else zero and brk_report 1.
// Not reset: call cpu_reset next. Null when memory runs out; the caller frees it.
Cpu65816 *cpu_new(void *mem, CpuReadFn read, CpuWriteFn write);
// Power-on state: emulation mode, S = $0100, PC from the vector at $00:FFFC.
void cpu_reset(Cpu65816 *cpu);
// Switches the BRK report; a null cpu is ignored.
void cpu_set_brk_report(Cpu65816 *cpu, u8 on);
// One step: an instruction, an interrupt entry (8 cycles) or an idle step (1 cycle).
// Returns the CPU cycles of the step.
unsigned runOpcode(Cpu65816 *cpu);
// Executes an already-fetched opcode: PC points past it and cycles holds its base
// count; the instruction adds its extra cycles to cycles.
void cpu_execute_opcode(Cpu65816 *cpu, u8 opcode);
// The step runOpcode takes for an instruction whose opcode byte the owner has already
// read at PB:PC, with that read's effects on its bus: PC moves past it, the instruction
// runs and counts. Only for a processor neither stopped, waiting nor due an interrupt.
// Returns the CPU cycles of the step.
unsigned cpu_run_fetched(Cpu65816 *cpu, u8 opcode);
// Saves or loads the 28-byte saved form (A .. brk_report) through the stream.
void cpu_saveload(Cpu65816 *cpu, StateStream *s);
// Process-wide totals of executed instructions and their cycles (all instances).
u64 cpu_total_instructions(void);
u64 cpu_total_cycles(void);

// The machine's own 24-byte register block: the layout of the first 24 bytes of the
// saved Cpu65816 form. Nothing executes from it; it travels first in machine state.
struct SnesCpuRegs {
  u16 A, X, Y, S, PC, D;
  u8 PB, DB;
  u8 C, Z, V, N, I, Dflag, x, m, e;
  u8 reserved; /* zero at creation, untouched by reset, carried by save and load */
};

// Allocates the 24 bytes zeroed; null when memory runs out. The caller frees it.
SnesCpuRegs *snes_cpu_regs_new(void);
// Reset values: S = $0100, I = x = m = e = 1, everything else 0 except `reserved`.
void snes_cpu_regs_reset(SnesCpuRegs *regs);
// Saves or loads the 24 bytes as they lie.
void snes_cpu_regs_saveload(SnesCpuRegs *regs, StateStream *s);
