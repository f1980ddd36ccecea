// SA-1 coprocessor of SA-1 boards: a second 65816 with its own bus, 2 KiB of I-RAM, the
// cartridge's battery RAM as BW-RAM, a memory-mapping controller that places 1 MiB blocks
// of ROM, and the $2200-$23FF register file both processors talk through. Every console
// access to an SA-1 board comes here (sa1_scpu_read/sa1_scpu_write); the SA-1's own
// processor is the 65816 interpreter over sa1_bus_read/sa1_bus_write, run against the
// master clock by sa1_run at half its rate.
#pragma once
#include "platform/types.h"

struct StateStream;
struct Cpu65816;

enum {
  SA1_IRAM_SIZE = 2048,
  SA1_REG_BLOCK_SIZE = 128, /* the register block as a state carries it */
  SA1_PC_HOOK_MAX = 4,
};

// The register file, field by field. Its layout is the 128-byte block a state carries:
// the padding bytes are the block's reserved bytes (static_asserts in sa1.cpp pin it).
struct Sa1Regs {
  /* CCNT: IRQ to the SA-1, wait, reset, NMI to the SA-1, message to the SA-1 */
  u8 ccnt_irq, ccnt_wait, ccnt_reset, ccnt_nmi, ccnt_msg;
  /* SIE: SA-1 IRQ enable, character-conversion IRQ enable */
  u8 sie_irq, sie_conv;
  u16 crv, cnv, civ; /* SA-1 reset, NMI and IRQ vectors */
  /* SCNT: IRQ to the S-CPU, IRQ vector select, NMI vector select, message to the S-CPU */
  u8 scnt_irq, scnt_ivsel, scnt_nvsel, scnt_msg;
  /* CIE: IRQ-from-S-CPU, timer, DMA and NMI enables */
  u8 cie_irq, cie_timer, cie_dma, cie_nmi;
  u16 snv, siv; /* S-CPU NMI and IRQ vectors */
  u8 tmc_linear, tmc_ven, tmc_hen;
  u16 hcnt, vcnt;
  u8 mmc_mode[4];  /* bit 7 of CXB, DXB, EXB, FXB */
  u8 mmc_block[4]; /* 1 MiB block numbers, 0-7 */
  u8 bmaps;        /* S-CPU BW-RAM block, 0-31 */
  u8 bmap_bitmap, bmap_block; /* SA-1 $6000 window: bitmap view flag, block 0-127 */
  u8 sbwe, cbwe, bwpa, siwp, ciwp;
  /* DCNT: enable, priority, conversion enable, type 1 select, destination BW-RAM, source */
  u8 dcnt_enable, dcnt_priority, dcnt_conv, dcnt_type1, dcnt_dest, dcnt_src;
  /* CDMA: conversion end, line size (characters as a power of two, 0-5), depth code 0-2 */
  u8 cdma_end, cdma_size, cdma_depth;
  u32 sda, dda; /* 24-bit DMA addresses */
  u16 dtc;
  u8 bbf; /* 1: bitmap view has 2 bits a pixel, 0: 4 bits */
  u8 brf[16];
  u8 mcnt_cumulative, mcnt_divide;
  u16 ma, mb;
  u64 mr; /* 40 bits */
  u8 of;
  u8 vbd_auto, vbd_count; /* bit count 1-16 */
  u8 vbit;                /* bit position 0-7 within the byte at VDA */
  u32 vda;
  /* interrupt flags */
  u8 irq_scpu, conv_irq_scpu, irq_from_scpu, timer_irq, dma_irq, nmi_sa1;
  u16 hcr, vcr; /* timer latched by a read of $2302 */
};

// What the program-counter hook is told when the SA-1 reaches a watched address.
struct Sa1PcHit {
  u32 address; /* 24-bit PB:PC */
  u64 clock;   /* the SA-1's clock in master cycles */
  u8 *iram;
  u8 *bwram;
  u32 iram_size;
  u32 bwram_size;
  u16 x; /* the X register */
};
typedef void (*Sa1PcHookFn)(void *ctx, const Sa1PcHit *hit);

struct Sa1 {
  const u8 *rom;
  u32 rom_size;
  u8 *bwram;     /* the cartridge's battery RAM; null or size 0 = none */
  u32 bwram_size;
  u8 iram[SA1_IRAM_SIZE];
  Cpu65816 *core; /* owned */
  Sa1Regs r;
  u64 clock; /* master-cycle time reached */
  u64 steps; /* instructions (and idle steps) executed */
  u32 timer_h; /* in master cycles */
  u16 timer_v;
  u8 t2_row;     /* type 2 conversion row counter, 0-15 */
  u8 t1_active;  /* type 1 conversion serves S-CPU BW-RAM reads */
  u8 mdr;        /* last byte on the SA-1 side of the bus */
  u8 vector_kind; /* 0 none, 1 NMI, 2 IRQ: set while the SA-1 enters an interrupt */
  u32 waits;     /* wait states of the current instruction */
  u32 scpu_address; /* the console's current bus address */
  /* not saved */
  const u8 *rom_page[512]; /* bank << 1 | offset >> 15: the 32 KiB of ROM the MMC puts there, or null */
  u8 nmi_line; /* the NMI request as last seen: the core takes it once per request */
  Sa1PcHookFn pc_hook;
  void *pc_hook_ctx;
  u32 pc_watch[SA1_PC_HOOK_MAX];
  u8 pc_watch_count;
};

Sa1 *sa1_new(const u8 *rom, u32 rom_size, u8 *bwram, u32 bwram_size);
void sa1_free(Sa1 *sa);
void sa1_reset(Sa1 *sa);
void sa1_saveload(Sa1 *sa, StateStream *s);
// Runs the SA-1 until its clock reaches the target; a target at or below it runs nothing.
void sa1_run(Sa1 *sa, u64 target);
void sa1_set_scpu_address(Sa1 *sa, u32 address);
// True while the SA-1 holds the console's IRQ line. Side-effect free; null gives false.
bool sa1_irq_pending(const Sa1 *sa);

// The console's side (open_bus: the value a read the chip does not answer gives).
u8 sa1_scpu_read(Sa1 *sa, u8 bank, u16 offset, u8 open_bus);
void sa1_scpu_write(Sa1 *sa, u8 bank, u16 offset, u8 value);
// Host pointer to the byte an S-CPU read of bank:offset returns when it is plain memory.
u8 *sa1_map_pointer(Sa1 *sa, u8 bank, u16 offset);

// The SA-1 processor's bus (the core's callbacks; the record is the context).
u8 sa1_bus_read(void *sa, u32 address);
void sa1_bus_write(void *sa, u32 address, u8 value);

// The mechanisms the register and bus paths use.
void sa1_timer_tick(Sa1 *sa, u64 master_cycles);
void sa1_dma_run(Sa1 *sa);
u8 sa1_charconv1_read(Sa1 *sa, u32 bwram_index);
u8 sa1_varlen_read(Sa1 *sa, bool advance);
u8 sa1_varlen_fetch(Sa1 *sa, u32 address);
u8 sa1_bitmap_read(Sa1 *sa, u32 pixel);
void sa1_bitmap_write(Sa1 *sa, u32 pixel, u8 value);

// Installs the program-counter hook with up to four watched 24-bit addresses (more are
// ignored); a null hook removes it. The hook is not saved.
void sa1_set_pc_hook(Sa1 *sa, Sa1PcHookFn fn, void *ctx, const u32 *addresses, u32 count);

// Where the SA-1 reports each instruction's cost while the coverage capture is on: the
// console core registers its sampler and the flag that says the capture is on.
typedef void (*Sa1CostSampleFn)(u8 processor, u32 pc, u8 entry_mx, u8 emulation, u32 cycles);
void sa1_set_cost_sampler(const i32 *enabled, Sa1CostSampleFn fn);
