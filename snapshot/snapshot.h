// In-memory snapshots: a state blob, the title's snapshot extra, its length and a fixed
// trailer with the run-time timing state a state file leaves out (the CPU clocks, the APU
// port queue and guest clock, the bridge, DRAM refresh, HDMA, the PPU's sprite tracker and
// ports). Run-ahead rolls the machine back with them every frame; no file ever holds one.
//
//   0        the state blob (as snes_state_serialize writes it)
//   L        the title's snapshot extra (n bytes; none without the title's hook)
//   L + n    n, u32
//   L + n + 4  SnapshotTrailer (18,568 bytes)
#pragma once
#include <cstddef>

#include "apu/apu.h"
#include "runtime/bridge.h"
#include "core/cpu_state.h"
#include "platform/types.h"
#include "ppu/ppu.h"

enum {
  SNAPSHOT_TRAILER_VERSION = 7,
  SNAPSHOT_TRAILER_SIZE = 18568,
  SNAPSHOT_TAIL_SIZE = SNAPSHOT_TRAILER_SIZE + 4, /* the extra's length, then the trailer */
  SNAPSHOT_BLOB_ROOM = 1048576,                   /* the blob room snes_snapshot_size allows */
};

// Every byte not named is zero. Integers are stored as the host holds them (snapshots
// never leave the process).
struct SnapshotTrailer {
  char magic[4];                   /*     0 "RBKW" */
  u32 version;                     /*     4 SNAPSHOT_TRAILER_VERSION */
  CpuState cpu;                    /*     8 g_cpu; its RAM pointer is never restored */
  ApuPortQueueSnapshot apu_queue;  /*    64 */
  u64 clock_stamp;                 /* 16504 the machine's beam time */
  u64 apu_touch_cycles;            /* 16512 g_apu_touch_cycles */
  u64 apu_touch_accounted;         /* 16520 g_apu_touch.accounted */
  u64 apu_touch_stamp;             /* 16528 g_apu_touch.stamp */
  u64 guest_frame_start_capped;    /* 16536 g_guest_clock.frame_start_capped */
  u64 io_touch_cycles;             /* 16544 g_io_touch_cycles */
  u32 frame_counter;               /* 16552 */
  u8 guest_clock_active;           /* 16556 0 or 1 */
  u8 zero0[3];
  IbrStateBlock bridge;            /* 16560 "WKBI" */
  char ports_tag[4];               /* 17144 "PPRT" when ppu_ports holds the PPU's ports */
  u8 ppu_ports[PPU_PORTS_BYTES];   /* 17148 ppu_ports_pack */
  u8 zero1[17584 - 17148 - PPU_PORTS_BYTES];
  u8 fastrom;                      /* 17584 g_fastrom */
  u8 hdmaen_last;                  /* 17585 g_hdmaen_last */
  u8 ibr_active;                   /* 17586 g_ibr_active as 0 or 1 */
  u8 zero2[5];
  u64 refresh_remainder;           /* 17592 snes_refresh_get_state */
  u64 refresh_last;                /* 17600 */
  u8 hdma_pending;                 /* 17608 dma_get_hdma_pending */
  u8 zero3[7];
  PpuExtras ppu_extras;            /* 17616 */
  u64 guest_frame_start;           /* 18536 g_guest_clock.frame_start */
  u64 guest_base;                  /* 18544 g_guest_clock.base */
  u64 guest_target;                /* 18552 g_guest_clock.target */
  u64 guest_last_frame_advance;    /* 18560 g_guest_clock.last_frame_advance */
};

// The buffer a snapshot needs: the blob room and the tail, plus the title's extra size.
size_t snes_snapshot_size(void);
// Writes a snapshot into buf; its length, or 0 (no machine, the blob refused or larger than
// the room left, or the title's extra hook answering 0).
size_t snes_snapshot_save(u8 *buf, size_t cap);
// Restores a snapshot. Refused without touching the machine: a null buffer, no machine, 18,572
// bytes or fewer, another trailer magic or version, an extra length beyond the bytes before
// the trailer, a blob the state loader refuses. When the title's extra is refused after the
// blob was applied the trailer still comes back (the machine is whole at the blob's time)
// and the result is false. Keeps g_machine_generation, the S-DSP output ring and the
// sample voices.
bool snes_snapshot_load(const u8 *buf, size_t len);
// Fill the trailer from the machine, and put it back (the caller holds the emulation lock).
void snes_snapshot_trailer_capture(SnapshotTrailer *t);
void snes_snapshot_trailer_restore(const SnapshotTrailer *t);
