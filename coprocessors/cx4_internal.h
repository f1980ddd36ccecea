// The Cx4's own operations below the public header: the bus and its waits, the cycle
// count, the program cache, the program counter, DMA, and the instruction set. Tests and
// the chip's files use them; nothing else of the system does.
#pragma once
#include "coprocessors/cx4.h"

// Which part of the Cx4 bus an address reaches.
enum Cx4BusKind { CX4_BUS_NONE, CX4_BUS_ROM, CX4_BUS_RAM, CX4_BUS_DATA_RAM, CX4_BUS_IO };

Cx4BusKind cx4_bus_kind(const Cx4 *c, u32 addr);
// Cycles one access to addr costs: ROM wait + 1, RAM wait + 1, or 1.
u32 cx4_bus_cost(const Cx4 *c, u32 addr);
u8 cx4_bus_read(Cx4 *c, u32 addr);
void cx4_bus_write(Cx4 *c, u32 addr, u8 value);

// The I/O registers by their $7Fxx address (the window's offset AND $3FF, OR $7C00).
u8 cx4_io_read(Cx4 *c, u16 reg);
void cx4_io_write(Cx4 *c, u16 reg, u8 value);

// Consumes n cycles; a pending bus access completes once its wait is used up.
void cx4_add_clocks(Cx4 *c, u32 n);
// Makes the page of PB the current slot's; 0 when both candidate slots are locked.
int cx4_cache_load(Cx4 *c);
void cx4_advance_pc(Cx4 *c);
// The whole transfer at once.
void cx4_dma_step(Cx4 *c);
// One pass of the run loop: a lock-up, suspension, cache load, DMA or halted cycle, or one
// instruction (its page made current, fetched, PC advanced, 1 cycle, executed).
void cx4_step(Cx4 *c);
// Stops the program; sets I and the IRQ line unless IRQs are disabled.
void cx4_halt(Cx4 *c);

// One instruction word (its fetch cycle already counted).
void cx4_exec(Cx4 *c, u16 word);
u32 cx4_read_special(Cx4 *c, u8 index);
void cx4_write_special(Cx4 *c, u8 index, u32 value);
// 24-bit shifts with the flags N and Z; amounts above 24 count as 0.
u32 cx4_shift_right(Cx4 *c, u32 value, u32 amount, bool arithmetic);
u32 cx4_rotate_right(Cx4 *c, u32 value, u32 amount);
// x - y with N, Z, C and V.
u32 cx4_sub(Cx4 *c, u32 x, u32 y);
// Pushes the return address and jumps to imm (PB = P first when use_p).
void cx4_call(Cx4 *c, u8 imm, bool use_p);
