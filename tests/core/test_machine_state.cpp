// Machine state serialiser: block order, the version switches, the legacy DMA and tail
// forms, refusal of fields that would index out of range or stall (with the machine left
// untouched), a random-mutation run, and whole-run determinism across a save and restore.
#include "apu/apu.h"
#include "apu/dsp.h"
#include "core/apu_clock.h"
#include "core/beam.h"
#include "core/dma.h"
#include "core/frame.h"
#include "core/joypad.h"
#include "core/machine_state.h"
#include "core/snes.h"
#include "platform/byte_order.h"
#include "ppu/ppu.h"
#include "runtime/bridge.h"
#include "runtime/floor.h"
#include "snapshot/state_stream.h"
#include "support/machine_fixture.h"
#include "support/shared_files.h"
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

typedef std::vector<u8> Blob;

// The machine block alone, at the current state version.
Blob save_machine(void) {
  StateStream q = state_stream_mem_writer(nullptr, 0, 0);
  snes_saveload(g_machine, &q);
  Blob b((size_t)q.pos);
  StateStream w = state_stream_mem_writer(b.data(), b.size(), 0);
  snes_saveload(g_machine, &w);
  EXPECT_FALSE(w.error);
  EXPECT_EQ(w.pos, q.pos) << "the size query matches the write";
  return b;
}

// Loads a machine block at `version`; true when the stream had no error.
bool load_machine(const Blob &b, u32 version = SNES_STATE_VERSION) {
  u32 old = snes_get_state_version();
  snes_set_state_version(version);
  StateStream r = state_stream_mem_reader(b.data(), b.size(), 0);
  snes_saveload(g_machine, &r);
  snes_set_state_version(old);
  return !r.error;
}

// Where the blocks of a version-10 machine block start.
struct Layout {
  size_t apu, dma, ppu, tail, wram, wram_port, ports, joypad, nmi, end;
};

Layout layout_of(const Blob &b) {
  Layout l;
  StateStream q = state_stream_mem_writer(nullptr, 0, 0);
  apu_saveload(g_machine->apu, &q);
  l.apu = 24;
  l.dma = 24 + (size_t)q.pos;
  l.ppu = l.dma + DMA_STATE_SIZE;
  l.end = b.size();
  l.nmi = l.end - 1;
  l.joypad = l.nmi - sizeof(JoypadState);
  l.ports = l.joypad - 7;
  l.wram_port = l.ports - 4;
  l.wram = l.wram_port - SNES_WRAM_SIZE;
  l.tail = l.wram - SNES_STATE_TAIL_SIZE;
  return l;
}

void put16(u8 *p, u16 v) { p[0] = (u8)v; p[1] = (u8)(v >> 8); }
void put32(u8 *p, u32 v) { put16(p, (u16)v); put16(p + 2, (u16)(v >> 16)); }

bool boot(const char *rom, int frames) {
  if (!machine_fixture_load_test_rom(rom)) return false;
  machine_fixture_run_frames(frames, 0, false);
  return true;
}

TEST(MachineState, VersionSetterZeroMeansCurrent) {
  snes_set_state_version(7);
  EXPECT_EQ(snes_get_state_version(), 7u);
  snes_set_state_version(0);
  EXPECT_EQ(snes_get_state_version(), 10u);
}

TEST(MachineState, RoundTripRestoresTailWramPortsAndJoypads) {
  ASSERT_TRUE(boot("floor_churn", 3));
  SnesMachine *m = g_machine;
  m->htime = 0x123;
  m->vtime = 0x0AB;
  m->irq_count = 77;
  m->passed_irq_key = 0xDEAD;
  m->late_vtime_line = 99;
  m->wrio_latch = 0x80;
  m->wrmpya = 0x42;
  m->rdmpy = 0x1234;
  m->wram_port = 0x1ABCD;
  m->port_strobe = 1;
  m->port_read_count[1] = 9;
  m->port_latched[0] = 0x0F0F;
  m->nmi_flag = 1;
  g_joypads.pads[5] = 0x0ABC;
  g_ram[0x1FFFF] = 0x5A;
  Blob saved = save_machine();
  SnesMachine before = *m;
  JoypadState pads = g_joypads;

  machine_fixture_run_frames(2, 0x0F0, false);
  m->wram_port = 0;
  m->htime = m->vtime = 0;
  g_joypads.pads[5] = 0;
  g_ram[0x1FFFF] = 0;
  ASSERT_TRUE(load_machine(saved));

  EXPECT_EQ(m->hpos, before.hpos);
  EXPECT_EQ(m->vpos, before.vpos);
  EXPECT_EQ(m->htime, 0x123);
  EXPECT_EQ(m->vtime, 0x0AB);
  EXPECT_EQ(m->irq_count, 77u);
  EXPECT_EQ(m->passed_irq_key, 0xDEADu);
  EXPECT_EQ(m->late_vtime_line, 99);
  EXPECT_EQ(m->wrio_latch, 0x80);
  EXPECT_EQ(m->wrmpya, 0x42);
  EXPECT_EQ(m->rdmpy, 0x1234);
  EXPECT_EQ(m->wram_port, 0x1ABCDu);
  EXPECT_EQ(m->port_strobe, 1);
  EXPECT_EQ(m->port_read_count[1], 9);
  EXPECT_EQ(m->port_latched[0], 0x0F0F);
  EXPECT_EQ(m->nmi_flag, 1);
  EXPECT_EQ(memcmp(&g_joypads, &pads, sizeof pads), 0);
  EXPECT_EQ(g_ram[0x1FFFF], 0x5A);
  EXPECT_EQ(save_machine(), saved) << "a reload saves the same bytes";
}

TEST(MachineState, TailReservedBytesAreWrittenZero) {
  ASSERT_TRUE(boot("floor_nmi", 2));
  Blob b = save_machine();
  Layout l = layout_of(b);
  // Bytes 60-75 hold the PPU's ports (flag byte 1, then their 15 bytes).
  const int reserved[][2] = {{4, 4}, {19, 1}, {26, 2}, {39, 1}, {76, 4}, {83, 1}, {94, 2}};
  for (auto &r : reserved)
    for (int i = 0; i < r[1]; i++) EXPECT_EQ(b[l.tail + r[0] + i], 0) << "tail byte " << r[0] + i;
  EXPECT_EQ(b[l.tail + 60], 1);
  PpuPorts ports, saved;
  ppu_save_ports(g_machine->ppu, &ports);
  ASSERT_TRUE(ppu_ports_unpack(&b[l.tail + 61], &saved));
  EXPECT_EQ(memcmp(&ports, &saved, sizeof ports), 0);
  EXPECT_EQ(memcmp(&b[l.ppu], "PPU0", 4), 0) << "the PPU block follows the 222-byte DMA block";
}

// Version switches: ports from 7, joypads from 8, the NMI flag from 10.
TEST(MachineState, OlderVersionsClearWhatTheyLack) {
  ASSERT_TRUE(boot("floor_nmi", 2));
  g_machine->nmi_flag = 1;
  Blob v10 = save_machine();
  Layout l = layout_of(v10);

  // A version-9 block is the same without the trailing NMI byte.
  Blob v9(v10.begin(), v10.end() - 1);
  g_machine->nmi_flag = 1;
  ASSERT_TRUE(load_machine(v9, 9));
  EXPECT_EQ(g_machine->nmi_flag, 0);

  g_machine->nmi_flag = 0;
  ASSERT_TRUE(load_machine(v10, 10));
  EXPECT_EQ(g_machine->nmi_flag, 1);

  // Version 6: no ports, joypads or NMI byte.
  Blob v6(v10.begin(), v10.begin() + (long)l.ports);
  g_machine->port_strobe = 1;
  g_machine->port_read_count[0] = 5;
  g_machine->port_latched[1] = 0x77;
  ASSERT_TRUE(load_machine(v6, 6));
  EXPECT_EQ(g_machine->port_strobe, 0);
  EXPECT_EQ(g_machine->port_read_count[0], 0);
  EXPECT_EQ(g_machine->port_latched[1], 0);
}

// A version-6 state from the build with the 216-byte DMA block and the 40-byte tail.
TEST(MachineState, LegacyDmaBlockAndTailLoad) {
  ASSERT_TRUE(boot("floor_nmi", 2));
  Blob v10 = save_machine();
  Layout l = layout_of(v10);
  Blob old;
  old.insert(old.end(), v10.begin(), v10.begin() + (long)l.dma);
  u8 dma[DMA_STATE_SIZE_LEGACY] = {};
  memcpy(dma, &v10[l.dma], 208);
  dma[16] = 3;                /* channel 0 mode */
  put32(dma + 208, 1234);     /* busyTimer */
  dma[212] = 9;               /* dmaRunning: nonzero = 1 */
  old.insert(old.end(), dma, dma + sizeof dma);
  old.insert(old.end(), v10.begin() + (long)l.ppu, v10.begin() + (long)l.tail);
  u8 tail[SNES_STATE_LEGACY_TAIL_SIZE] = {};
  put16(tail + 0, 700);       /* hpos */
  put16(tail + 2, 120);       /* vpos */
  tail[18] = 1;               /* nmi_enable */
  put16(tail + 20, 0x55);     /* htime */
  tail[26] = 7;               /* in_vblank */
  tail[27] = 2;               /* autojoy_enable */
  put16(tail + 28, 300);      /* autojoy_busy */
  put16(tail + 32, 0xBEEF);   /* rdmpy */
  put16(tail + 36, 0x0102);   /* rddiv */
  old.insert(old.end(), tail, tail + sizeof tail);
  old.insert(old.end(), v10.begin() + (long)l.wram, v10.begin() + (long)l.ports);

  g_machine->irq_count = 5;
  g_machine->wrmpya = 0x33;
  g_machine->beam_hdma_off = 1;
  dma_set_hdma_pending(g_machine->dma, 0xFF);
  ASSERT_TRUE(load_machine(old, 6));
  SnesMachine *m = g_machine;
  EXPECT_EQ(m->hpos, 700);
  EXPECT_EQ(m->vpos, 120);
  EXPECT_EQ(m->nmi_enable, 1);
  EXPECT_EQ(m->htime, 0x55);
  EXPECT_EQ(m->in_vblank, 1);
  EXPECT_EQ(m->autojoy_enable, 1);
  EXPECT_EQ(m->autojoy_busy, 300);
  EXPECT_EQ(m->rdmpy, 0xBEEF);
  EXPECT_EQ(m->rddiv, 0x0102);
  EXPECT_EQ(m->irq_count, 0u) << "fields the legacy tail lacks are cleared";
  EXPECT_EQ(m->wrmpya, 0);
  EXPECT_EQ(m->beam_hdma_off, 0);
  EXPECT_EQ(m->dma->channels[0].mode, 3);
  EXPECT_EQ(m->dma->busyTimer, 1234u);
  EXPECT_EQ(m->dma->dmaRunning, 1);
  EXPECT_EQ(m->dma->hdma_pending, 0);
}

// Fields that would index out of range or stall the machine: the blob is refused and
// nothing of the running machine changes.
struct BadField {
  const char *what;
  int region; /* 0 tail, 1 DMA block, 2 WRAM port, 3 ports */
  size_t offset;
  u32 value;
  int width;
};

TEST(MachineState, BadFieldsAreRefusedAndChangeNothing) {
  const BadField cases[] = {
      {"hpos 1364", 0, 0, 1364, 2},
      {"hpos 65535", 0, 0, 0xFFFF, 2},
      {"vpos 262", 0, 2, 262, 2},
      {"DMA channel 0 mode 8", 1, 16, 8, 1},
      {"DMA channel 7 mode 255", 1, 26 * 7 + 16, 255, 1},
      {"DMA channel 3 unit position 4", 1, 26 * 3 + 24, 4, 1},
      {"WRAM port $20000", 2, 0, 0x20000, 4},
      {"WRAM port $FFFFFFFF", 2, 0, 0xFFFFFFFF, 4},
      {"port 1 read count 17", 3, 1, 17, 1},
  };
  ASSERT_TRUE(boot("floor_churn", 4));
  Blob good = save_machine();
  Layout l = layout_of(good);
  machine_fixture_run_frames(1, 0, false);
  Blob live = save_machine();
  ASSERT_NE(live, good);
  for (const BadField &c : cases) {
    SCOPED_TRACE(c.what);
    Blob bad = good;
    size_t base = c.region == 0 ? l.tail : c.region == 1 ? l.dma : c.region == 2 ? l.wram_port : l.ports;
    for (int i = 0; i < c.width; i++) bad[base + c.offset + i] = (u8)(c.value >> (8 * i));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load_machine(bad));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[state] refused"), std::string::npos) << err;
    EXPECT_EQ(save_machine(), live) << "the running machine was changed";
  }
  // Boundary values are accepted.
  Blob edge = good;
  put16(&edge[l.tail], 1363);
  put32(&edge[l.wram_port], 0x1FFFF);
  edge[l.dma + 16] = 7;
  edge[l.dma + 24] = 3;
  EXPECT_TRUE(load_machine(edge));
  EXPECT_EQ(g_machine->hpos, 1363);
  EXPECT_EQ(g_machine->wram_port, 0x1FFFFu);
}

TEST(MachineState, ShortBlobIsRefusedAndChangesNothing) {
  ASSERT_TRUE(boot("floor_churn", 4));
  Blob good = save_machine();
  machine_fixture_run_frames(1, 0, false);
  Blob live = save_machine();
  const size_t cuts[] = {0, 10, 24, 30000, good.size() / 2, good.size() - 70, good.size() - 1};
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    Blob shortb(good.begin(), good.begin() + (long)cut);
    EXPECT_FALSE(load_machine(shortb));
    EXPECT_EQ(save_machine(), live);
  }
}

// Random mutations of a valid blob (fixed seed and count). A refused blob leaves the
// machine as it was; an accepted one must still run a frame. Mutations that were refused
// are appended to the corpus file under the test output folder; the kept corpus replays
// first.
struct Rng {
  u64 s;
  u32 next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return (u32)(s >> 11);
  }
};

bool apply_line(Blob &b, const Layout &l, const char *line) {
  char region[16];
  unsigned long off;
  unsigned val;
  if (sscanf(line, "%15s %lu %u", region, &off, &val) != 3) return false;
  size_t base = !strcmp(region, "tail") ? l.tail : !strcmp(region, "dma") ? l.dma
              : !strcmp(region, "wram_port") ? l.wram_port : !strcmp(region, "ports") ? l.ports
              : !strcmp(region, "blob") ? 0 : (size_t)-1;
  if (base == (size_t)-1 || base + off >= b.size()) return false;
  b[base + off] = (u8)val;
  return true;
}

TEST(MachineState, RandomMutationsNeverCorruptTheRunningMachine) {
  ASSERT_TRUE(boot("floor_churn", 4));
  Blob good = save_machine();
  Layout l = layout_of(good);

  // The kept corpus: each line "region offset value", all of them must be refused.
  std::string corpus = std::string(__FILE__);
  corpus = corpus.substr(0, corpus.rfind('/')) + "/fixtures/machine_state_corpus.txt";
  FILE *cf = fopen(corpus.c_str(), "r");
  int replayed = 0;
  if (cf) {
    char line[128];
    while (fgets(line, sizeof line, cf)) {
      if (line[0] == '#' || line[0] == '\n') continue;
      Blob bad = good;
      ASSERT_TRUE(apply_line(bad, l, line)) << line;
      ASSERT_TRUE(load_machine(good));
      testing::internal::CaptureStderr();
      EXPECT_FALSE(load_machine(bad)) << "corpus case accepted: " << line;
      testing::internal::GetCapturedStderr();
      replayed++;
    }
    fclose(cf);
  }
  EXPECT_GT(replayed, 0) << "the corpus at " << corpus << " is missing or empty";

  struct Region { const char *name; size_t at, len; } regions[] = {
      {"tail", l.tail, SNES_STATE_TAIL_SIZE}, {"dma", l.dma, DMA_STATE_SIZE},
      {"wram_port", l.wram_port, 4},          {"ports", l.ports, 7},
  };
  char out[PATH_MAX];
  snprintf(out, sizeof out, "%s/machine_state_found.txt", MORVEK_TEST_OUT_DIR);
  FILE *found = fopen(out, "w");
  Rng rng{0x9E3779B97F4A7C15ull};
  int refused = 0, accepted = 0;
  for (int iter = 0; iter < 400; iter++) {
    ASSERT_TRUE(load_machine(good));
    Blob before = save_machine();
    Blob bad = good;
    const Region &r = regions[rng.next() % 4];
    size_t off = rng.next() % r.len;
    u8 val = (u8)rng.next();
    bad[r.at + off] = val;
    testing::internal::CaptureStderr();
    bool ok = load_machine(bad);
    testing::internal::GetCapturedStderr();
    if (!ok) {
      refused++;
      ASSERT_EQ(save_machine(), before) << r.name << " " << off << " " << (unsigned)val;
      if (found) fprintf(found, "%s %zu %u\n", r.name, off, val);
    } else {
      accepted++;
      machine_fixture_run_frames(1, 0, true); /* must neither crash nor stall */
      ASSERT_LT(g_machine->hpos, 1364);
      ASSERT_LT(g_machine->vpos, 262);
    }
  }
  // Then bursts of up to 64 bytes anywhere outside WRAM: every component's loader sees
  // outside input here and must neither crash nor stall the next frame.
  const size_t wram_end = l.wram + SNES_WRAM_SIZE;
  for (int iter = 0; iter < 100; iter++) {
    ASSERT_TRUE(load_machine(good));
    Blob before = save_machine();
    Blob bad = good;
    int k = 1 + (int)(rng.next() % 64);
    for (int j = 0; j < k; j++) {
      size_t off = rng.next() % (good.size() - SNES_WRAM_SIZE);
      if (off >= l.wram) off += SNES_WRAM_SIZE;
      ASSERT_TRUE(off < l.wram || off >= wram_end);
      bad[off] = (u8)rng.next();
    }
    testing::internal::CaptureStderr();
    bool ok = load_machine(bad);
    testing::internal::GetCapturedStderr();
    if (!ok) {
      refused++;
      ASSERT_EQ(save_machine(), before) << "burst " << iter;
    } else {
      accepted++;
      machine_fixture_run_frames(1, 0, true);
      ASSERT_LT(g_machine->hpos, 1364);
    }
  }
  if (found) fclose(found);
  printf("[mutation] %d refused, %d accepted, %d corpus cases\n", refused, accepted, replayed);
  EXPECT_GT(accepted, 0);
}

// Whole-run determinism: save at frame 30, hash WRAM every frame to 60, restore and run
// again; the hashes match. Through a memory blob and through a state file.
void check_replay(const char *rom_path, const char *tag, bool via_file) {
  ASSERT_TRUE(machine_fixture_load_file(rom_path));
  const u32 input = 0x0081; /* B and Right held */
  machine_fixture_run_frames(30, input, true);
  u8 *blob = nullptr;
  size_t size = 0;
  char state_path[PATH_MAX];
  snprintf(state_path, sizeof state_path, "%s/floor_replay_%s.state", MORVEK_TEST_OUT_DIR, tag);
  if (via_file) {
    ASSERT_TRUE(machine_fixture_save_file(state_path));
  } else {
    size = machine_fixture_save(&blob);
    ASSERT_GT(size, 0u);
  }
  u64 first[30];
  for (int f = 0; f < 30; f++) {
    machine_fixture_run_frames(1, input, true);
    first[f] = machine_fixture_wram_hash();
  }
  u64 master_first = g_cpu.master_cycles;
  if (via_file) ASSERT_TRUE(machine_fixture_load_state_file(state_path));
  else ASSERT_TRUE(machine_fixture_load(blob, size));
  EXPECT_EQ(g_frame_counter, 30u);
  for (int f = 0; f < 30; f++) {
    machine_fixture_run_frames(1, input, true);
    ASSERT_EQ(machine_fixture_wram_hash(), first[f]) << "frame " << 31 + f;
  }
  EXPECT_EQ(g_cpu.master_cycles, master_first);
  free(blob);
}

TEST(MachineState, RestoredStateReplaysTheSameFrames) {
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s/floor_churn.sfc", MORVEK_TEST_ROM_DIR);
  for (bool via_file : {false, true}) {
    SCOPED_TRACE(via_file ? "state file" : "memory blob");
    check_replay(path, "churn", via_file);
  }
}

TEST(MachineState, RestoredStateReplaysTheWorkloadCartridge) {
  char path[PATH_MAX];
  machine_fixture_shared_path("roms/workload/snes14/SNES_14.sfc", path, sizeof path);
  REQUIRE_SHARED_FILE(path);
  for (bool via_file : {false, true}) {
    SCOPED_TRACE(via_file ? "state file" : "memory blob");
    check_replay(path, "workload", via_file);
  }
}

// The floor's own block after the machine: refused when a flag or the resume PC is out of
// range, without touching the registers.
TEST(MachineState, FloorBlockRefusesBadFields) {
  ASSERT_TRUE(boot("floor_churn", 3));
  StateStream q = state_stream_mem_writer(nullptr, 0, 0);
  floor_extra_state_save(&q);
  Blob blk((size_t)q.pos);
  StateStream w = state_stream_mem_writer(blk.data(), blk.size(), 0);
  floor_extra_state_save(&w);
  struct Case { const char *what; size_t at; u8 value; } cases[] = {
      {"tag", 0, 'X'},
      {"size", 4, 0x01},
      {"m flag 2", 8 + 14, 2},
      {"e flag 9", 8 + 16, 9},
      {"resume PC above 24 bits", 8 + 51, 1},
      {"waiting flag 2", 8 + 52, 2},
  };
  CpuState cpu = g_cpu;
  u32 pc = g_floor_resume_pc;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Blob bad = blk;
    bad[c.at] = c.value;
    StateStream r = state_stream_mem_reader(bad.data(), bad.size(), 0);
    testing::internal::CaptureStderr();
    floor_extra_state_load(&r, 10);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r.error);
    EXPECT_NE(err.find("[state] refused: "), std::string::npos) << err;
    EXPECT_EQ(memcmp(&cpu, &g_cpu, sizeof cpu), 0);
    EXPECT_EQ(g_floor_resume_pc, pc);
  }
  StateStream r = state_stream_mem_reader(blk.data(), blk.size(), 0);
  floor_extra_state_load(&r, 10);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.pos, blk.size());
}

TEST(MachineState, SnapshotHooksCarryRegistersAndResumePoint) {
  ASSERT_TRUE(boot("floor_churn", 3));
  u8 buf[256];
  size_t n = floor_snapshot_save(buf, sizeof buf);
  ASSERT_EQ(n, floor_snapshot_extra_size());
  EXPECT_EQ(floor_snapshot_save(buf, n - 1), 0u) << "too small a buffer fails";
  CpuState cpu = g_cpu;
  u32 pc = g_floor_resume_pc;
  u32 frame = g_frame_counter;
  machine_fixture_run_frames(2, 0, false);
  ASSERT_NE(g_floor_resume_pc == pc && g_cpu.master_cycles == cpu.master_cycles, true);
  ASSERT_TRUE(floor_snapshot_load(buf, n));
  EXPECT_EQ(g_floor_resume_pc, pc);
  EXPECT_EQ(g_frame_counter, frame);
  EXPECT_EQ(g_cpu.A, cpu.A);
  EXPECT_EQ(g_cpu.X, cpu.X);
  EXPECT_EQ(g_cpu.S, cpu.S);
  EXPECT_EQ(g_cpu.master_cycles, cpu.master_cycles);
  EXPECT_EQ(g_cpu.m, cpu.m);
  EXPECT_FALSE(floor_snapshot_load(buf, n - 1));
}

// The whole state as the fixture saves it: the machine block, then the floor block.
Blob save_full(void) {
  u8 *buf = nullptr;
  size_t n = machine_fixture_save(&buf);
  Blob b(buf, buf + n);
  free(buf);
  return b;
}

bool load_full(const Blob &b) { return machine_fixture_load(b.data(), b.size()); }


// Where the fields of a crafted state lie in a fixture blob, and the clocks it holds.
struct Full {
  size_t dsp, dma, tail;  /* S-DSP block, DMA block, machine tail */
  size_t floor;           /* floor payload (after "FLR1" and the size) */
  size_t clock, queue;    /* guest clock and APU port queue inside the floor payload */
  u64 cycles, target;     /* the APU's cycle count and the guest clock's target */
};

Full full_layout(const Blob &full) {
  Blob machine = save_machine();
  Layout l = layout_of(machine);
  Full f;
  f.dsp = 24 + APU_BLOCK_SIZE;
  f.dma = l.dma;
  f.tail = l.tail;
  f.floor = machine.size() + 8;
  f.clock = f.floor + 672;
  f.queue = f.floor + 728;
  f.cycles = le_get64(&full[f.queue + 16392]);
  f.target = le_get64(&full[f.clock + 32]);
  return f;
}

// Queue fields at their offsets in the port queue record.
enum { Q_READ = 16384, Q_WRITE = 16388, Q_TIME_BASE = 16400, Q_AT_BASE = 16408, Q_LAST_DUE = 16424, Q_VALID = 16432 };

// A queue of n writes from slot 0, each due at `due`, with the last due cycle to match.
void fill_queue(Blob &b, const Full &f, u32 n, u64 due) {
  for (u32 i = 0; i < n; i++) {
    le_put64(&b[f.queue + 16 * i], due);
    b[f.queue + 16 * i + 8] = (u8)(i & 3);
  }
  put32(&b[f.queue + Q_READ], 0);
  put32(&b[f.queue + Q_WRITE], n);
  le_put64(&b[f.queue + Q_LAST_DUE], due);
}

// Anchors the queue's mapping: guest time `time_base` is APU cycle `at_base`.
void anchor(Blob &b, const Full &f, u64 time_base, u64 at_base) {
  b[f.queue + Q_VALID] = 1;
  le_put64(&b[f.queue + Q_TIME_BASE], time_base);
  le_put64(&b[f.queue + Q_AT_BASE], at_base);
}

void put_f64(u8 *p, double v) { memcpy(p, &v, 8); }

struct Crafted {
  const char *what;
  std::function<void(Blob &, const Full &)> craft;
};

// Every field of a state that could stall, loop or index out of range, in the machine
// block and in the floor block behind it: the state is refused with a "[state] refused"
// line and the whole machine (both blocks) saves the same bytes as before. A floor-block
// case also shows that the machine block in front of it was not applied.
TEST(MachineState, CraftedStatesThatStallOrIndexAreRefusedWholesale) {
  const u64 kLimit = APU_SYNC_LIMIT;
  const u64 kSpan = kLimit * SNES_CYCLES_PER_FRAME / APU_CYCLES_PER_FRAME;
  const size_t env_mode = offsetof(DspVoice, env_mode), gain_mode = offsetof(DspVoice, gain_mode);
  const Crafted cases[] = {
      {"DMA pacing count $FFFFFF00", [](Blob &b, const Full &f) { put32(&b[f.dma + 210], 0xFFFFFF00u); }},
      {"DMA pacing count 65,537", [](Blob &b, const Full &f) { put32(&b[f.dma + 210], 65537); }},
      {"S-DSP echo position $FFFF", [](Blob &b, const Full &f) { put16(&b[f.dsp + 840], 0xFFFF); }},
      {"S-DSP echo position one past the largest buffer",
       [](Blob &b, const Full &f) { put16(&b[f.dsp + 838], 1); put16(&b[f.dsp + 840], 7680); }},
      {"S-DSP echo length 0", [](Blob &b, const Full &f) { put16(&b[f.dsp + 836], 0); }},
      {"S-DSP echo length 7,681", [](Blob &b, const Full &f) { put16(&b[f.dsp + 836], 7681); }},
      {"S-DSP echo frames left 0", [](Blob &b, const Full &f) { put16(&b[f.dsp + 838], 0); }},
      {"S-DSP FIR position 8", [](Blob &b, const Full &f) { b[f.dsp + 842] = 8; }},
      {"S-DSP voice 3 envelope mode 3", [&](Blob &b, const Full &f) { b[f.dsp + 128 + 3 * 86 + env_mode] = 3; }},
      {"S-DSP voice 7 gain mode 4", [&](Blob &b, const Full &f) { b[f.dsp + 128 + 7 * 86 + gain_mode] = 4; }},
      {"S-DSP ring holding 8,193 frames",
       [](Blob &b, const Full &f) { put32(&b[f.dsp + 33652], 8193 + le_get32(&b[f.dsp + 33656])); }},
      {"owed APU cycles NaN", [](Blob &b, const Full &f) { put_f64(&b[f.tail + 8], std::nan("")); }},
      {"owed APU cycles infinite", [](Blob &b, const Full &f) { put_f64(&b[f.tail + 8], INFINITY); }},
      {"owed APU cycles negative", [](Blob &b, const Full &f) { put_f64(&b[f.tail + 8], -1.0); }},
      {"bridge resume PC above 24 bits",
       [](Blob &b, const Full &f) { b[f.floor + 64 + offsetof(IbrStateBlock, resume_pc) + 3] = 1; }},
      {"guest clock active 2", [](Blob &b, const Full &f) { b[f.clock] = 2; }},
      {"guest clock base past its target",
       [](Blob &b, const Full &f) { le_put64(&b[f.clock + 24], f.target + 1); }},
      {"guest clock target one sync and one cycle past its base",
       [&](Blob &b, const Full &f) { le_put64(&b[f.clock + 32], le_get64(&b[f.clock + 24]) + kLimit + 1); }},
      {"running frame started far behind the master clock",
       [&](Blob &b, const Full &f) {
         b[f.clock] = 1;
         b[f.clock + 1] = 1;
         le_put64(&b[f.floor + 32], le_get64(&b[f.clock + 16]) + kSpan + 1); /* master clock */
       }},
      {"1,024 port writes due far in the future",
       [](Blob &b, const Full &f) { fill_queue(b, f, 1024, f.cycles + (1ull << 40)); }},
      {"one port write due one sync and one cycle ahead",
       [&](Blob &b, const Full &f) {
         fill_queue(b, f, 3, f.cycles);
         le_put64(&b[f.queue + 16 * 1], f.cycles + kLimit + 1);
       }},
      {"last due cycle far ahead", [](Blob &b, const Full &f) { le_put64(&b[f.queue + Q_LAST_DUE], ~0ull); }},
      {"port queue holding 1,025 writes",
       [](Blob &b, const Full &f) { put32(&b[f.queue + Q_WRITE], le_get32(&b[f.queue + Q_READ]) + 1025); }},
      {"queued write naming port 4", [](Blob &b, const Full &f) { b[f.queue + 16 * 17 + 8] = 4; }},
      {"queue anchor flag 2", [](Blob &b, const Full &f) { b[f.queue + Q_VALID] = 2; }},
      {"queue anchor later than the guest clock",
       [](Blob &b, const Full &f) { anchor(b, f, f.target + 1, f.cycles); }},
      {"queue anchor at a huge guest time", [](Blob &b, const Full &f) { anchor(b, f, ~0ull >> 1, f.cycles); }},
      {"anchored guest clock one sync and one cycle ahead of the APU",
       [&](Blob &b, const Full &f) { anchor(b, f, le_get64(&b[f.clock + 24]), f.cycles + kLimit + 1); }},
      {"anchored APU cycle near the top of the counter",
       [](Blob &b, const Full &f) { anchor(b, f, 0, ~0ull - 5); }},
  };
  ASSERT_TRUE(boot("floor_churn", 4));
  Blob good = save_full();
  Full f = full_layout(good);
  ASSERT_EQ(memcmp(&good[f.floor - 8], "FLR1", 4), 0);
  ASSERT_EQ(good[f.clock], 1) << "the guest clock runs after the first frame";
  machine_fixture_run_frames(1, 0, false);
  Blob live = save_full();
  ASSERT_NE(live, good);
  for (const Crafted &c : cases) {
    SCOPED_TRACE(c.what);
    Blob bad = good;
    c.craft(bad, f);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load_full(bad));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[state] refused: "), std::string::npos) << err;
    EXPECT_EQ(save_full(), live) << "the running machine was changed";
  }

  // The boundaries load, and a port write into the full queue that is due one sync ahead
  // waits for that sync's worth of cycles and no more.
  struct Edge {
    const char *what;
    std::function<void(Blob &, const Full &)> craft;
  } edges[] = {
      {"DMA pacing count 65,536", [](Blob &b, const Full &f) { put32(&b[f.dma + 210], 65536); }},
      {"S-DSP echo position filling the largest buffer",
       [](Blob &b, const Full &f) { put16(&b[f.dsp + 838], 1); put16(&b[f.dsp + 840], 7679); }},
      {"queue anchored at the frame start, where the APU stood",
       [](Blob &b, const Full &f) { anchor(b, f, le_get64(&b[f.clock + 24]), f.cycles - APU_CYCLES_PER_FRAME); }},
      {"1,024 port writes due one sync ahead",
       [&](Blob &b, const Full &f) { fill_queue(b, f, 1024, f.cycles + kLimit); }},
  };
  for (const Edge &e : edges) {
    SCOPED_TRACE(e.what);
    Blob b = good;
    e.craft(b, f);
    ASSERT_TRUE(load_full(b));
  }
  Apu *apu = g_machine->apu;
  EXPECT_EQ(apu->queue_write - apu->queue_read, (u32)APU_QUEUE_SIZE);
  snes_apu_port_write(0x2140, 0x5A);
  EXPECT_EQ(apu->cycles, f.cycles + kLimit + 1) << "the full queue made room at the first due cycle";
  EXPECT_EQ(apu->in_ports[0], 0);

  // And the good state still loads and runs.
  ASSERT_TRUE(load_full(good));
  EXPECT_EQ(save_full(), good);
  machine_fixture_run_frames(2, 0, true);
  EXPECT_LT(g_machine->vpos, 262);
}

// A skip stream only checks: it walks the whole state, the floor block included, and
// leaves the machine as it was; a bad field sets its error flag.
TEST(MachineState, SkipStreamChecksAndChangesNothing) {
  ASSERT_TRUE(boot("floor_churn", 4));
  Blob other = save_full();
  Full f = full_layout(other);
  machine_fixture_run_frames(2, 0, false);
  Blob live = save_full();
  ASSERT_NE(live, other);
  for (bool bad : {false, true}) {
    SCOPED_TRACE(bad ? "bad floor block" : "good state");
    Blob b = other;
    if (bad) b[f.clock] = 7;
    StateStream v = state_stream_skip_reader(b.data(), b.size(), 0);
    testing::internal::CaptureStderr();
    snes_saveload(g_machine, &v);
    g_game_info->extra_state_load(&v, SNES_STATE_VERSION);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(v.error != 0, bad);
    if (!bad) {
      EXPECT_EQ(v.pos, (u64)b.size());
    }
    EXPECT_EQ(save_full(), live);
  }
}

// Random mutations of the whole fixture state, the floor block included: a refused state
// leaves both blocks as they were, an accepted one runs a frame.
TEST(MachineState, RandomMutationsReachTheFloorBlock) {
  ASSERT_TRUE(boot("floor_churn", 4));
  Blob good = save_full();
  Full f = full_layout(good);
  const size_t floor_len = good.size() - f.floor;
  Rng rng{0xD1B54A32D192ED03ull};
  int refused = 0, accepted = 0;
  for (int iter = 0; iter < 300; iter++) {
    ASSERT_TRUE(load_full(good));
    Blob before = save_full();
    Blob bad = good;
    // Mostly the floor block; some flips in the machine block's DMA block and tail, and
    // some in the clocks' high bytes, where one bit moves a clock far.
    u32 pick = rng.next() % 8;
    size_t off = pick == 0 ? f.dma + rng.next() % DMA_STATE_SIZE
               : pick == 1 ? f.tail + rng.next() % SNES_STATE_TAIL_SIZE
               : pick == 2 ? f.clock + 8 + 8 * (rng.next() % 6) + 4 + rng.next() % 4
               : pick == 3 ? f.queue + 16384 + rng.next() % 56
               : f.floor + rng.next() % floor_len;
    bad[off] ^= (u8)(1 + rng.next() % 255);
    testing::internal::CaptureStderr();
    bool ok = load_full(bad);
    testing::internal::GetCapturedStderr();
    if (!ok) {
      refused++;
      ASSERT_EQ(save_full(), before) << "offset " << off;
    } else {
      accepted++;
      testing::internal::CaptureStderr();
      machine_fixture_run_frames(1, 0, true); /* must neither crash nor stall */
      testing::internal::GetCapturedStderr();
      ASSERT_LT(g_machine->hpos, 1364);
    }
  }
  printf("[mutation] fixture state: %d refused, %d accepted\n", refused, accepted);
  EXPECT_GT(refused, 0);
  EXPECT_GT(accepted, 0);
}

}  // namespace
