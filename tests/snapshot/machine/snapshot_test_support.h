// Shared by the snapshot and run-ahead tests: snapshots into vectors, the machine state a
// rerun must reproduce, and the demo's input table.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "apu/apu.h"
#include "apu/dsp.h"
#include "core/snes.h"
#include "platform/hash.h"
#include "ppu/ppu.h"
#include "snapshot/snapshot.h"

typedef std::vector<u8> Snap;

static inline Snap snapshot_now(void) {
  Snap s(snes_snapshot_size());
  s.resize(snes_snapshot_save(s.data(), s.size()));
  return s;
}

// What a frame leaves of the machine: memories, registers and clocks, the picture and the
// samples the frame made.
struct FrameDigest {
  u32 wram, vram, cgram, oam, picture, samples;
  u32 sample_count;
  u16 a, x, y, s, d;
  u8 db, pb, p;
  u64 cpu_cycles, master_cycles;

  bool operator==(const FrameDigest &o) const { return memcmp(this, &o, sizeof *this) == 0; }
};

static inline u32 picture_crc(void) {
  u32 crc = 0;
  for (int y = 0; y < 224; y++) crc = crc32_update(crc, g_frame_buffer + (size_t)y * (PPU_FB_MIN_PITCH / 4), 256 * 4);
  return crc;
}

// CRC-32 of the frames waiting in the output ring, which are then consumed (as the audio
// device would, and as tools/frame_digest.cpp does).
static inline u32 drain_samples(u32 *count) {
  Dsp *d = g_machine->apu->dsp;
  const u32 n = dsp_frames_available(d);
  u32 crc = 0;
  for (u32 i = 0; i < n; i++) {
    i16 l, r;
    dsp_peek_frame(d, i, &l, &r);
    const u8 b[4] = {(u8)l, (u8)((u16)l >> 8), (u8)r, (u8)((u16)r >> 8)};
    crc = crc32_update(crc, b, sizeof b);
  }
  dsp_consume_frames(d, n);
  *count = n;
  return crc;
}

// The digest after a frame; the picture is whatever the frame buffer holds, the samples
// are drained.
static inline FrameDigest frame_digest(void) {
  FrameDigest f;
  memset(&f, 0, sizeof f);
  const Ppu *p = g_machine->ppu;
  f.wram = crc32_compute(g_ram, SNES_WRAM_SIZE);
  f.vram = crc32_compute(p->vram, sizeof p->vram);
  f.cgram = crc32_compute(p->cgram, sizeof p->cgram);
  f.oam = crc32_update(crc32_compute(p->oam, sizeof p->oam), p->oam_hi, sizeof p->oam_hi);
  f.picture = picture_crc();
  f.samples = drain_samples(&f.sample_count);
  f.a = g_cpu.A, f.x = g_cpu.X, f.y = g_cpu.Y, f.s = g_cpu.S, f.d = g_cpu.D;
  f.db = g_cpu.DB, f.pb = g_cpu.PB, f.p = cpu_state_pack_p(&g_cpu);
  f.cpu_cycles = g_cpu.cpu_cycles;
  f.master_cycles = g_cpu.master_cycles;
  return f;
}

static inline void PrintTo(const FrameDigest &f, std::ostream *os) {
  char b[256];
  snprintf(b, sizeof b, "wram %08x vram %08x cgram %08x oam %08x pic %08x samples %08x/%u A %04x cyc %llu/%llu", f.wram,
           f.vram, f.cgram, f.oam, f.picture, f.samples, f.sample_count, f.a, (unsigned long long)f.cpu_cycles,
           (unsigned long long)f.master_cycles);
  *os << b;
}

// The demo's input for frame i (1-based): still while it boots, Start, then the d-pad in
// runs of a few frames with still stretches between (bits: 3 Start, 4 Up, 5 Down, 6 Left,
// 7 Right).
static inline u32 demo_input(int i) {
  if (i < 110) return 0;
  if (i < 114) return 1u << 3;
  if (i < 130) return 0;
  if (i < 170) return 1u << 7;
  if (i < 180) return 0;
  if (i < 200) return 1u << 5;
  if (i < 212) return (1u << 6) | (1u << 4);
  if (i < 230) return 0;
  if (i < 233) return 1u << 3;
  if (i < 260) return 1u << 6;
  return 0;
}
