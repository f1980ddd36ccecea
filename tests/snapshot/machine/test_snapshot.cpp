// In-memory snapshots on a running machine: the layout of the trailer, the snapshots that
// are refused without touching the machine, the title's extra hooks, the parts the trailer
// keeps or leaves, round trips, and a rerun of the demo from a snapshot.
#include "snapshot_test_support.h"

#include "apu/audio_out.h"
#include "core/apu_clock.h"
#include "core/bus.h"
#include "runtime/floor.h"
#include "core/frame.h"
#include "platform/byte_order.h"
#include "snapshot/services.h"
#include "snapshot/state_file.h"
#include "support/machine_fixture.h"

namespace {

class SnapshotTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(machine_fixture_load_test_rom("floor_nmi"));
    machine_fixture_run_frames(12, 0, true);
  }
  static const u8 *trailer_of(const Snap &s) { return s.data() + s.size() - SNAPSHOT_TRAILER_SIZE; }
  static u8 *trailer_of(Snap &s) { return s.data() + s.size() - SNAPSHOT_TRAILER_SIZE; }
};

TEST_F(SnapshotTest, TrailerTable) {
  const u64 blob = snes_state_serialize(nullptr, 0);
  const Snap s = snapshot_now();
  ASSERT_FALSE(s.empty());
  const size_t extra = floor_snapshot_extra_size();
  EXPECT_EQ(extra, 72u) << "the floor title answers a 72-byte \"FLR1\" block";
  EXPECT_EQ(s.size(), blob + extra + 18572);
  EXPECT_EQ(snes_snapshot_size(), 1067148u + extra);

  const u8 *t = trailer_of(s);
  EXPECT_EQ(0, memcmp(t, "RBKW", 4));
  EXPECT_EQ(le_get32(t + 4), 7u);
  EXPECT_EQ(le_get32(t + 16552), g_frame_counter);
  EXPECT_EQ(0, memcmp(t + 16560, "WKBI", 4));
  EXPECT_EQ(0, memcmp(t + 17144, "PPRT", 4)) << "the PPU's ports follow the bridge block";
  EXPECT_EQ(le_get64(t + 8 + 40), g_cpu.master_cycles);
  EXPECT_EQ(le_get64(t + 18552), g_guest_clock.target);
  // The extra's length sits just before the trailer, the extra just before it.
  EXPECT_EQ(le_get32(t - 4), extra);
  EXPECT_EQ(0, memcmp(s.data() + blob, "FLR1", 4));
  // The blob is the state blob, unchanged.
  Snap state(blob);
  ASSERT_EQ(snes_state_serialize(state.data(), blob), blob);
  EXPECT_EQ(0, memcmp(s.data(), state.data(), blob));
  // Every byte the table does not name is zero.
  for (size_t at : {16557u, 16558u, 16559u, 17587u, 17591u, 17609u, 17615u, 17583u}) EXPECT_EQ(t[at], 0) << at;

  Snap small(s.size() - 1);
  EXPECT_EQ(snes_snapshot_save(small.data(), small.size()), 0u) << "no room for the trailer";
  EXPECT_EQ(snes_snapshot_save(nullptr, 1 << 20), 0u);
}

// Refused snapshots leave WRAM, the registers and the machine generation as they were.
TEST_F(SnapshotTest, RefusedSnapshotsLeaveTheMachine) {
  const Snap good = snapshot_now();
  machine_fixture_run_frames(5, 0, true);
  struct Case {
    const char *name;
    Snap (*make)(const Snap &);
  } cases[] = {
      {"18,572 bytes", [](const Snap &s) { return Snap(s.end() - 18572, s.end()); }},
      {"fewer than the tail", [](const Snap &s) { return Snap(s.end() - 100, s.end()); }},
      {"trailer version 6",
       [](const Snap &s) {
         Snap b = s;
         le_put32(b.data() + b.size() - SNAPSHOT_TRAILER_SIZE + 4, 6);
         return b;
       }},
      {"another magic",
       [](const Snap &s) {
         Snap b = s;
         b[b.size() - SNAPSHOT_TRAILER_SIZE] = 'X';
         return b;
       }},
      {"extra length above the bytes before the trailer",
       [](const Snap &s) {
         Snap b = s;
         le_put32(b.data() + b.size() - SNAPSHOT_TAIL_SIZE, (u32)(b.size() - SNAPSHOT_TAIL_SIZE + 1));
         return b;
       }},
      {"a blob cut short",
       [](const Snap &s) {
         Snap b(s.begin() + 100, s.end());
         return b;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Snap bad = c.make(good);
    const u32 wram = crc32_compute(g_ram, SNES_WRAM_SIZE);
    const CpuState cpu = g_cpu;
    const u64 generation = g_machine_generation;
    const u32 frame = g_frame_counter;
    EXPECT_FALSE(snes_snapshot_load(bad.data(), bad.size()));
    EXPECT_EQ(crc32_compute(g_ram, SNES_WRAM_SIZE), wram);
    EXPECT_EQ(0, memcmp(&cpu, &g_cpu, sizeof cpu));
    EXPECT_EQ(g_machine_generation, generation);
    EXPECT_EQ(g_frame_counter, frame);
  }
  EXPECT_FALSE(snes_snapshot_load(nullptr, good.size()));
  EXPECT_EQ(g_snapshot_loading, 0);
}

TEST_F(SnapshotTest, ExtraHookAnsweringZeroFailsTheSave) {
  g_game_info->snapshot_save = [](u8 *, size_t) -> size_t { return 0; };
  Snap s(snes_snapshot_size());
  EXPECT_EQ(snes_snapshot_save(s.data(), s.size()), 0u);
  // A hook that claims more than the room it was given fails too.
  g_game_info->snapshot_save = [](u8 *, size_t cap) -> size_t { return cap + 1; };
  EXPECT_EQ(snes_snapshot_save(s.data(), s.size()), 0u);
  // Without the hook the extra is empty.
  g_game_info->snapshot_save = nullptr;
  g_game_info->snapshot_load = nullptr;
  const Snap plain = snapshot_now();
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(le_get32(trailer_of(plain) - 4), 0u);
  EXPECT_TRUE(snes_snapshot_load(plain.data(), plain.size()));
}

TEST_F(SnapshotTest, SaveLoadSaveGivesIdenticalBytes) {
  const Snap a = snapshot_now();
  ASSERT_TRUE(snes_snapshot_load(a.data(), a.size()));
  EXPECT_EQ(snapshot_now(), a) << "right after the save";
  // Later on, everything comes back but the S-DSP output ring, which a snapshot load keeps
  // as the audio device left it: with the ring of then put back the bytes are the same.
  static DspOutputRingSnapshot ring;
  dsp_save_output_ring(g_machine->apu->dsp, &ring);
  machine_fixture_run_frames(20, 0, true);
  EXPECT_NE(snapshot_now(), a);
  ASSERT_TRUE(snes_snapshot_load(a.data(), a.size()));
  dsp_restore_output_ring(g_machine->apu->dsp, &ring);
  EXPECT_EQ(snapshot_now(), a) << "after 20 frames";
}

// A load right after the save: the generation stays (the host would otherwise take it for
// a state load and flush its audio), and so do the output ring and the sample voices.
TEST_F(SnapshotTest, LoadKeepsGenerationOutputRingAndSampleVoices) {
  const Snap a = snapshot_now();
  Dsp *dsp = g_machine->apu->dsp;
  ASSERT_GT(dsp_frames_available(dsp), 0u);
  std::vector<u8> ring((const u8 *)dsp->ring, (const u8 *)dsp->ring + sizeof dsp->ring);
  const u32 w = dsp->ring_write, r = dsp->ring_read;
  g_sample_voices[0].slot = 3;
  g_sample_voices[0].pos = 12345;
  const u64 generation = g_machine_generation;
  ASSERT_TRUE(snes_snapshot_load(a.data(), a.size()));
  EXPECT_EQ(g_machine_generation, generation);
  EXPECT_EQ(dsp->ring_write, w);
  EXPECT_EQ(dsp->ring_read, r);
  EXPECT_EQ(0, memcmp(ring.data(), dsp->ring, ring.size()));
  EXPECT_EQ(g_sample_voices[0].slot, 3);
  EXPECT_EQ(g_sample_voices[0].pos, 12345u);
  // A state load, by contrast, counts a generation and silences the voices.
  const u64 blob = snes_state_serialize(nullptr, 0);
  ASSERT_TRUE(snes_state_apply(a.data(), blob));
  EXPECT_EQ(g_machine_generation, generation + 1);
  EXPECT_EQ(g_sample_voices[0].slot, 0);
}

TEST_F(SnapshotTest, RamPointerSurvivesAnyTrailer) {
  Snap a = snapshot_now();
  u8 *t = trailer_of(a);
  memset(t + 8 + 24, 0xA5, 8); /* CpuState's RAM pointer */
  ASSERT_TRUE(snes_snapshot_load(a.data(), a.size()));
  EXPECT_EQ(g_cpu.ram, g_ram);
}

TEST_F(SnapshotTest, BridgeBlockWithoutItsMagicIsIgnoredWhileTheRestRestores) {
  Snap a = snapshot_now();
  const u32 frame = g_frame_counter;
  const u64 master = g_cpu.master_cycles;
  IbrStateBlock saved;
  ibr_save_state(&saved);
  // The trailer's block says otherwise than the blob (whose floor block carries the bridge
  // too), but without its magic.
  IbrStateBlock marked = saved;
  marked.write_generation += 777;
  marked.deadline = 4242;
  memcpy(marked.magic, "XXXX", 4);
  memcpy(trailer_of(a) + 16560, &marked, sizeof marked);
  machine_fixture_run_frames(3, 0, true);
  ASSERT_TRUE(snes_snapshot_load(a.data(), a.size()));
  IbrStateBlock now;
  ibr_save_state(&now);
  EXPECT_EQ(0, memcmp(&now, &saved, sizeof now));
  EXPECT_EQ(g_frame_counter, frame);
  EXPECT_EQ(g_cpu.master_cycles, master);

  // With its magic the trailer's block comes back.
  memcpy(trailer_of(a) + 16560, "WKBI", 4);
  ASSERT_TRUE(snes_snapshot_load(a.data(), a.size()));
  ibr_save_state(&now);
  EXPECT_EQ(now.write_generation, saved.write_generation + 777);
  EXPECT_EQ(now.deadline, 4242u);
}

// The title refusing its extra after the blob was applied: the load fails, but the trailer
// comes back with the blob, so the machine is whole at the snapshot's time (without it the
// blob's state would run on with the clocks, port queue and guest clock of later frames).
TEST_F(SnapshotTest, RefusedExtraStillRestoresTheTrailer) {
  const Snap a = snapshot_now();
  machine_fixture_run_frames(10, 0, true);
  const u64 generation = g_machine_generation;
  g_game_info->snapshot_load = [](const u8 *, size_t) { return false; };
  EXPECT_FALSE(snes_snapshot_load(a.data(), a.size()));
  EXPECT_EQ(g_machine_generation, generation);
  SnapshotTrailer now;
  snes_snapshot_trailer_capture(&now);
  EXPECT_EQ(0, memcmp(&now, trailer_of(a), sizeof now)) << "timing state of the snapshot";
  EXPECT_EQ(g_cpu.master_cycles, le_get64(trailer_of(a) + 8 + 40));
}

// The ports no other block holds: a rollback puts them back.
TEST_F(SnapshotTest, PpuPortsComeBack) {
  Ppu *p = g_machine->ppu;
  ppu_write(p, 0x15, 0x81); /* VMAIN: step 32 on the high byte */
  ppu_write(p, 0x16, 0x34);
  ppu_write(p, 0x17, 0x12);
  ppu_write(p, 0x21, 0x40);
  ppu_write(p, 0x22, 0x1F); /* CGRAM low byte latched */
  ppu_write(p, 0x0D, 0x77); /* BG1HOFS first write: the latches */
  PpuPorts before;
  ppu_save_ports(p, &before);
  const Snap a = snapshot_now();
  ppu_write(p, 0x15, 0x00);
  ppu_write(p, 0x16, 0x00);
  ppu_write(p, 0x17, 0x00);
  ppu_write(p, 0x21, 0x00);
  ppu_write(p, 0x0D, 0x01);
  ppu_read(p, 0x37);
  ASSERT_TRUE(snes_snapshot_load(a.data(), a.size()));
  PpuPorts after;
  ppu_save_ports(p, &after);
  EXPECT_EQ(0, memcmp(&before, &after, sizeof before));
  EXPECT_EQ(p->vram_addr, 0x1234);
  EXPECT_EQ(p->vram_increment, 32);
  EXPECT_EQ(p->cg_second, 1);
  EXPECT_EQ(p->cg_latch, 0x1F);

  // The trailer alone carries them too; a trailer without its ports tag leaves them.
  SnapshotTrailer t;
  snes_snapshot_trailer_capture(&t);
  ppu_write(p, 0x16, 0x99);
  ppu_write(p, 0x21, 0x01);
  PpuPorts moved;
  ppu_save_ports(p, &moved);
  snes_snapshot_trailer_restore(&t);
  ppu_save_ports(p, &after);
  EXPECT_EQ(0, memcmp(&before, &after, sizeof before));
  memset(t.ports_tag, 0, 4);
  ppu_load_ports(p, &moved);
  snes_snapshot_trailer_restore(&t);
  ppu_save_ports(p, &after);
  EXPECT_EQ(0, memcmp(&moved, &after, sizeof moved));
}

// The demo from a snapshot at frame 100, after 120 frames of an input table: the same
// 120 frames again, WRAM, CPU clocks, picture and samples alike.
TEST(SnapshotDemo, RerunFromASnapshotIsIdentical) {
  ASSERT_TRUE(machine_fixture_load_file(MORVEK_DEMO_ROM));
  for (int i = 1; i <= 100; i++) {
    snes_run_frame(demo_input(i));
    g_game_info->render();
    u32 n;
    drain_samples(&n);
  }
  const Snap at100 = snapshot_now();
  ASSERT_FALSE(at100.empty());
  std::vector<FrameDigest> first;
  for (int i = 101; i <= 220; i++) {
    snes_run_frame(demo_input(i));
    g_game_info->render();
    first.push_back(frame_digest());
  }
  ASSERT_TRUE(snes_snapshot_load(at100.data(), at100.size()));
  for (int i = 101; i <= 220; i++) {
    snes_run_frame(demo_input(i));
    g_game_info->render();
    ASSERT_EQ(frame_digest(), first[(size_t)(i - 101)]) << "frame " << i;
  }
}

// The render replays a frame's captured register writes from the registers as they stood
// when the frame began. After a rollback the frame begins at the snapshot: a register
// changed in the frames rolled back (here the brightness, which the demo sets only at boot)
// must not leak into the next frame's picture.
TEST(SnapshotDemo, NextPictureStartsFromTheRestoredRegisters) {
  ASSERT_TRUE(machine_fixture_load_file(MORVEK_DEMO_ROM));
  machine_fixture_run_frames(120, 0, true);
  const Snap at120 = snapshot_now();
  machine_fixture_run_frames(1, 0, true);
  const u32 reference = picture_crc();

  ASSERT_TRUE(snes_snapshot_load(at120.data(), at120.size()));
  snes_write(g_machine, 0x2100, 0x05); /* a later frame dims the screen */
  machine_fixture_run_frames(1, 0, true);
  ASSERT_NE(picture_crc(), reference);
  ASSERT_TRUE(snes_snapshot_load(at120.data(), at120.size()));
  EXPECT_EQ(g_machine->ppu->inidisp, 0x0F);
  machine_fixture_run_frames(1, 0, true);
  EXPECT_EQ(picture_crc(), reference);

  // A state load alike.
  const u64 blob = snes_state_serialize(nullptr, 0);
  snes_write(g_machine, 0x2100, 0x05);
  machine_fixture_run_frames(1, 0, true);
  ASSERT_TRUE(snes_state_apply(at120.data(), blob));
  machine_fixture_run_frames(1, 0, true);
  EXPECT_EQ(picture_crc(), reference);
}

}  // namespace
