// The DMA unit: eight channels with their $43x0-$43xF registers, general-purpose DMA
// started by MDMAEN ($420B) and HDMA started by HDMAEN ($420C), stepped once per line.
#pragma once
#include "core/snes.h"

struct StateStream;

struct DmaChannel {
  u8 bAdr;       /* B-bus address low byte [$43x1] */
  u16 aAdr;      /* A-bus address, HDMA table start [$43x2/3] */
  u8 aBank;      /* A-bus and HDMA table bank [$43x4] */
  u16 size;      /* byte count (0 = 65536), indirect HDMA address [$43x5/6] */
  u8 indBank;    /* indirect HDMA bank [$43x7] */
  u16 lineAdr;   /* current HDMA table address [$43x8/9] */
  u8 lineCount;  /* HDMA line counter, bit 7 repeat [$43xA] */
  u8 spareByte;  /* [$43xB and $43xF] */
  u8 dmaArmed;   /* takes part in the running general DMA */
  u8 hdmaActive; /* HDMAEN bit */
  u8 mode;       /* transfer pattern 0-7 */
  u8 fixed;      /* A-bus address does not move */
  u8 dec;        /* A-bus address decrements */
  u8 indirect;   /* HDMA indirect mode */
  u8 fromB;      /* B-bus to A-bus */
  u8 spareBit;   /* DMAP bit 5, stored only */
  u8 hdmaDue;    /* HDMA transfers a unit at the next line step */
  u8 hdmaDone;   /* table end reached this frame */
  u8 unitPos;    /* 0-3, next general-DMA byte within the unit */
};

struct Dma {
  SnesMachine *machine;
  u8 hdma_pending; /* bit n: channel n enabled after frame init, starts at its next line */
  DmaChannel channels[8];
  u32 busyTimer; /* pacing count of the general DMA */
  u8 dmaRunning;
};

enum { DMA_STATE_SIZE = 222, DMA_STATE_SIZE_LEGACY = 216 };
// The most pacing count a loaded state may bring. A general DMA ends with the count at 0;
// each 2 a loaded count holds costs the next MDMAEN write one more step, so the bound keeps
// that below the steps of one 64 KiB channel ($FFFFFF00 would take seconds).
enum { DMA_BUSY_TIMER_MAX = 65536 };

// Who writes the PPU registers now: 0 cpu, 1 dma, 2 hdma, 3 replay. Set by core/dma.cpp,
// defined in core/globals/.
extern u8 g_ppu_write_source;

Dma *dma_new(SnesMachine *m); /* zeroed; freed with the machine */
void dma_reset(Dma *dma);
u8 dma_read(Dma *dma, u16 addr);  /* $43x0-$43xF */
void dma_write(Dma *dma, u16 addr, u8 value);
void dma_start(Dma *dma, u8 value, bool hdmaen); /* MDMAEN (0) or HDMAEN (1) write */
bool dma_step(Dma *dma); /* false when no general DMA is running */
void dma_transfer_byte(Dma *dma, u16 aAdr, u8 aBank, u8 bAdr, bool fromB, int channel);
void dma_hdma_frame_init(Dma *dma);
void dma_hdma_line(Dma *dma);
void dma_hdma_preview(Dma *dma);
void dma_hdma_load_entry(Dma *dma, int channel);
void dma_saveload(Dma *dma, StateStream *s);
// One channel's 26 bytes of a saved DMA block into the channel, normalised to what the
// registers can hold (the machine state's legacy form decodes through it too).
void dma_unpack_channel(DmaChannel *c, const u8 *p);
u8 dma_get_hdma_pending(Dma *dma);
void dma_set_hdma_pending(Dma *dma, u8 value);
bool dma_debug_enabled(void); /* MORVEK_DMA_DEBUG set; read once */
