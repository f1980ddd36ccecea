// The machine's globals that the units (PPU, APU, coprocessors) read: the machine record,
// the frame count and the bus's writer tags. They live in their own library below the
// units so a unit links the data it reads without linking the core's code; the core
// writes them (owners named beside each).
#include "core/bus.h"
#include "core/dma.h"
#include "core/snes.h"

SnesMachine *g_machine;  /* set by SnesInit in runtime/bring_up.cpp */
u32 g_frame_counter;     /* counted by the frame step in core/ */
u8 g_hdmaen_last;        /* written by the bus on HDMAEN writes, core/bus.cpp */
u8 g_ppu_write_source;   /* set around DMA and HDMA transfers, core/dma.cpp; 0 cpu, 1 dma, 2 hdma, 3 replay */
