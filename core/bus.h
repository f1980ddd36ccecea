// The console's system bus: the A-bus and B-bus decoders that DMA and the floor's vector
// reads use, and the CPU I/O registers $4016/$4017 and $4200-$421F. The guest bus of
// interpreted and compiled code, which reaches these decoders, is runtime/guest_bus.h;
// the beam behind the master clock is core/beam.h.
#pragma once
#include "core/snes.h"

// ---- A-bus and B-bus (DMA, vector reads) ---------------------------------------------
u8 snes_read(SnesMachine *m, u32 addr);
void snes_write(SnesMachine *m, u32 addr, u8 value);
u8 snes_read_bbus(SnesMachine *m, u8 adr);  /* $2100 + adr */
void snes_write_bbus(SnesMachine *m, u8 adr, u8 value);
// $4016/$4017 and $4200-$421F.
u8 snes_read_reg(SnesMachine *m, u16 addr);
void snes_write_reg(SnesMachine *m, u16 addr, u8 value);
u8 snes_io_read_reg(u16 addr); /* the same two on g_machine */
void snes_io_write_reg(u16 addr, u8 value);
// MORVEK_REG_TRACE set, not empty and not starting with '0'; read once.
bool snes_reg_trace_enabled(void);

extern u8 g_hdmaen_last; /* last value written to HDMAEN; written by core/bus.cpp, defined in core/globals/ */

// ---- The bus's two process-wide hooks ---------------------------------------------------
// Both are installed once by SnesInit. The clock advance is what the time of a general
// DMA (MDMAEN) goes through (snes_clock_advance in core/beam.h; without one the beam is
// moved directly); the WRAM write hook sees every WRAM byte the A-bus and the WMDATA port
// write (the address write log's), with a tag naming the path.
typedef void (*SnesClockAdvanceFn)(SnesMachine *m, u64 cycles);
typedef void (*SnesWramWriteHook)(u32 wram_offset, u8 value, const char *tag);
void snes_set_clock_callback(SnesClockAdvanceFn fn);
void snes_set_wram_write_hook(SnesWramWriteHook fn);
