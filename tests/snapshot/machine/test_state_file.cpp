// State blobs, files and slots on a running machine: round trips, the size query, refusal
// of cut, foreign and out-of-range blobs with the machine left as it was (the title's own
// block included), the put-back after a failed real pass, the title's hooks, slot paths
// and atomic slot writes.
#include "save_dir_fixture.h"
#include "state_test_support.h"

#include "apu/apu.h"
#include "core/cart.h"
#include "core/dma.h"
#include "ppu/ppu.h"
#include "platform/byte_order.h"
#include "platform/hash.h"
#include "runtime/floor.h"
#include "platform/platform.h"
#include "snapshot/savestate_menu.h"
#include "snapshot/sram.h"
#include "support/cart_builder.h"
#include "support/machine_fixture.h"

namespace {

class StateFileTest : public SaveDirTest {
protected:
  void SetUp() override {
    SaveDirTest::SetUp();
    ASSERT_TRUE(machine_fixture_load_test_rom("floor_nmi"));
    machine_fixture_run_frames(12, 0, false);
  }
  void TearDown() override {
    snes_sram_set_cartridge(nullptr);
    SaveDirTest::TearDown();
  }
};

TEST_F(StateFileTest, SaveApplySaveGivesIdenticalBytes) {
  Blob a = serialize_now();
  ASSERT_GT(a.size(), 8u);
  EXPECT_EQ(0, memcmp(a.data(), "SLTR\x0a\0\0\0", 8));
  ASSERT_TRUE(snes_state_apply(a.data(), a.size()));
  EXPECT_EQ(serialize_now(), a);

  // And the machine goes on the same way from the loaded state every time.
  machine_fixture_run_frames(10, 0, false);
  Blob later = serialize_now();
  ASSERT_TRUE(snes_state_apply(a.data(), a.size()));
  machine_fixture_run_frames(10, 0, false);
  EXPECT_EQ(serialize_now(), later);
}

// The sprite motion tracker starts again after a state is applied (and only after an
// applied one): moving sprites of the old timeline must not count as moving in the new.
TEST_F(StateFileTest, ApplyResetsTheSpriteMotionTracker) {
  Blob a = serialize_now();
  Ppu *p = g_machine->ppu;
  p->motion[3] = 4;
  p->seen[0] = 0xFF;
  p->tracker_line = 100;
  p->tracking = 0;
  Blob cut(a.begin(), a.begin() + 20);
  EXPECT_FALSE(snes_state_apply(cut.data(), cut.size()));
  EXPECT_EQ(p->motion[3], 4) << "a refused state leaves the tracker";
  ASSERT_TRUE(snes_state_apply(a.data(), a.size()));
  EXPECT_EQ(p->motion[3], 0);
  EXPECT_EQ(p->seen[0], 0);
  EXPECT_EQ(p->tracker_line, -1);
  EXPECT_EQ(p->tracking, 1);
}

TEST_F(StateFileTest, FileRoundTripAndTheSizeQueryIsTheFileLength) {
  snes_saves_mkdirs();
  u64 want = snes_state_serialize(nullptr, 0);
  ASSERT_TRUE(snes_state_write_file("saves/t.sav"));
  EXPECT_EQ((u64)platform_file_size("saves/t.sav"), want);
  EXPECT_EQ(atomic_leftovers("saves"), "");
  Blob before = serialize_now();
  machine_fixture_run_frames(5, 0, false);
  ASSERT_TRUE(snes_state_load_file("saves/t.sav"));
  EXPECT_EQ(serialize_now(), before);

  EXPECT_FALSE(snes_state_load_file("saves/missing.sav"));
  write_file("saves/empty.sav", "");
  EXPECT_FALSE(snes_state_load_file("saves/empty.sav"));
}

TEST_F(StateFileTest, BlobCutAnywhereIsRefusedAndTheMachineUnchanged) {
  Blob a = serialize_now();
  machine_fixture_run_frames(3, 0, false);
  Blob before = serialize_now();
  const size_t machine_end = 8 + (size_t)machine_block_len();
  ASSERT_LT(machine_end, a.size());
  size_t accepted = 0;
  for (size_t cut = 0; cut < a.size(); cut++) {
    if (cut == machine_end) continue; /* a blob without the title's block loads (below) */
    if (snes_state_apply(a.data(), cut)) accepted++;
  }
  EXPECT_EQ(accepted, 0u) << "every cut inside the machine block or the floor block is refused";
  EXPECT_EQ(serialize_now(), before);
}

int g_extra_loads;
void counting_extra_load(StateStream *s, u32 v) {
  g_extra_loads++;
  floor_extra_state_load(s, v);
}

TEST_F(StateFileTest, NoBytesAfterTheMachineBlockLoadsWithoutTheTitleHook) {
  Blob a = serialize_now();
  g_fixture.game_info.extra_state_load = counting_extra_load;
  g_extra_loads = 0;
  ASSERT_TRUE(snes_state_apply(a.data(), 8 + machine_block_len()));
  EXPECT_EQ(g_extra_loads, 0);
  ASSERT_TRUE(snes_state_apply(a.data(), a.size()));
  EXPECT_EQ(g_extra_loads, 2) << "the validation pass and the real pass";
}

TEST_F(StateFileTest, VersionsSixToTenReadFiveAndElevenRefused) {
  Blob before = serialize_now();
  for (u32 v = 6; v <= 10; v++) {
    SCOPED_TRACE(v);
    Blob b = blob_at_version(v);
    EXPECT_TRUE(snes_state_apply(b.data(), b.size()));
    EXPECT_EQ(snes_get_state_version(), v) << "the blob's version stays in force";
  }
  ASSERT_TRUE(snes_state_apply(before.data(), before.size()));
  for (u32 v : {0u, 5u, 11u, 0x10000000u}) {
    SCOPED_TRACE(v);
    Blob b = before;
    b[4] = (u8)v;
    b[7] = (u8)(v >> 24);
    EXPECT_FALSE(snes_state_apply(b.data(), b.size()));
  }
  EXPECT_EQ(serialize_now(), before);
}

// A version-7 file from the build with the 216-byte DMA block (and the 40-byte machine
// tail that goes with it): the PPU tag right after the short block gives it away.
TEST_F(StateFileTest, VersionSevenWithTheShortDmaBlockLoads) {
  Blob v7 = blob_at_version(7);
  StateStream q = state_stream_size_query(0);
  apu_saveload(g_machine->apu, &q);
  const size_t dma = 8 + 24 + (size_t)q.pos;
  const size_t tail = dma + DMA_STATE_SIZE + PPU_STATE_BLOCK_SIZE + g_sram_size;
  Blob old(v7.begin(), v7.begin() + (long)dma);
  old.insert(old.end(), v7.begin() + (long)dma, v7.begin() + (long)dma + 208); /* channels */
  u8 rest[DMA_STATE_SIZE_LEGACY - 208] = {};
  old.insert(old.end(), rest, rest + sizeof rest);
  old.insert(old.end(), v7.begin() + (long)(dma + DMA_STATE_SIZE), v7.begin() + (long)tail);
  u8 legacy_tail[SNES_STATE_LEGACY_TAIL_SIZE] = {};
  memcpy(legacy_tail, &v7[tail], 4); /* hpos, vpos */
  old.insert(old.end(), legacy_tail, legacy_tail + sizeof legacy_tail);
  old.insert(old.end(), v7.begin() + (long)(tail + SNES_STATE_TAIL_SIZE), v7.end());
  ASSERT_EQ(old.size(), v7.size() - 6 - (SNES_STATE_TAIL_SIZE - SNES_STATE_LEGACY_TAIL_SIZE));
  EXPECT_TRUE(snes_state_apply(old.data(), old.size()));

  // The same short block one byte off: the PPU tag is not where either layout has it.
  Blob displaced = old;
  displaced.insert(displaced.begin() + (long)dma, 0);
  Blob before = serialize_now();
  EXPECT_FALSE(snes_state_apply(displaced.data(), displaced.size()));
  EXPECT_EQ(serialize_now(), before);
}

TEST_F(StateFileTest, AnOversizedBlobIsRefusedAtOnce) {
  Blob a = serialize_now();
  Blob big(STATE_FILE_MAX_BYTES + 1, 0);
  memcpy(big.data(), a.data(), a.size());
  EXPECT_FALSE(snes_state_apply(big.data(), big.size()));
  EXPECT_EQ(std::string(snes_state_refusal()),
            "not a state (" + std::to_string(STATE_FILE_MAX_BYTES + 1) + " bytes: larger than the 16 MiB a state can be)")
      << "refused by its size before it is looked at";
  // 16 MiB exactly is looked at: a whole state, then zero bytes that are no tag.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(snes_state_apply(big.data(), STATE_FILE_MAX_BYTES));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(snes_state_refusal()), "a damaged state (" + std::to_string(STATE_FILE_MAX_BYTES - a.size()) +
                                                   " bytes after the machine state are not a whole cartridge tag)");
}

// The DSP-1 board's blobs say "SLP1"; neither kind loads on the other board.
TEST_F(StateFileTest, MagicMustMatchTheBoard) {
  Blob plain = serialize_now();
  Blob as_dsp = plain;
  memcpy(as_dsp.data(), "SLP1", 4);
  EXPECT_FALSE(snes_state_apply(as_dsp.data(), as_dsp.size()));

  CartDesc d = cart_desc_default(CART_LAYOUT_LOROM, 1 << 17);
  d.chipset = 0x03; /* ROM + DSP */
  CartImage img = cart_build(&d);
  ASSERT_TRUE(machine_fixture_load_bytes(img.data, img.size));
  cart_image_free(&img);
  ASSERT_EQ(g_machine->cart->cartType, CART_DSP1);
  machine_fixture_run_frames(2, 0, false);
  Blob dsp = serialize_now();
  ASSERT_EQ(0, memcmp(dsp.data(), "SLP1", 4));
  EXPECT_TRUE(snes_state_apply(dsp.data(), dsp.size()));
  Blob as_plain = dsp;
  memcpy(as_plain.data(), "SLTR", 4);
  EXPECT_FALSE(snes_state_apply(as_plain.data(), as_plain.size()));
}

// Payload offset of the floor block's first CPU flag byte (m): after the machine block,
// the 8-byte "FLR1" head and 14 register bytes.
size_t floor_flag_offset(void) { return 8 + (size_t)machine_block_len() + 8 + 14; }

TEST_F(StateFileTest, TheTitlesBlockIsCheckedBeforeTheMachineChanges) {
  Blob a = serialize_now();
  machine_fixture_run_frames(4, 0, false);
  Blob before = serialize_now();
  Blob bad = a;
  size_t at = floor_flag_offset();
  ASSERT_LE(bad[at], 1);
  bad[at] = 7; /* a flag byte must be 0 or 1 */
  testing::internal::CaptureStderr();
  EXPECT_FALSE(snes_state_apply(bad.data(), bad.size()));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("CPU flag byte not 0 or 1"), std::string::npos) << "the floor block says why: " << err;
  EXPECT_EQ(serialize_now(), before) << "the machine block was not applied first";
}

// A title block that passes validation but fails on the real pass.
void failing_real_extra_load(StateStream *s, u32 v) {
  floor_extra_state_load(s, v);
  if (s->transfer != state_stream_skip_xfer) s->error = 1;
}

TEST_F(StateFileTest, AFailedRealPassPutsTheMachineBack) {
  Blob a = serialize_now();
  machine_fixture_run_frames(6, 0, false);
  Blob before = serialize_now();
  u64 gen = g_machine_generation;
  u32 version = snes_get_state_version();
  g_fixture.game_info.extra_state_load = failing_real_extra_load;
  EXPECT_FALSE(snes_state_apply(a.data(), a.size()));
  g_fixture.game_info.extra_state_load = floor_extra_state_load;
  EXPECT_EQ(serialize_now(), before);
  EXPECT_EQ(g_machine_generation, gen);
  EXPECT_EQ(snes_get_state_version(), version) << "the version in force before the load";
}

bool g_allowed;
bool allowed_hook(void) { return g_allowed; }
bool g_check_answer;
Blob g_checked;
bool check_hook(const u8 *p, size_t n) {
  g_checked.assign(p, p + n);
  return g_check_answer;
}
u32 g_after_version;
int g_after_calls;
void after_hook(u32 v) {
  g_after_version = v;
  g_after_calls++;
}

TEST_F(StateFileTest, TitleHooksGateEveryOperation) {
  snes_saves_mkdirs();
  Blob a = serialize_now();
  ASSERT_TRUE(snes_state_write_file("saves/a.sav"));
  GameInfo *gi = &g_fixture.game_info;

  gi->state_allowed = allowed_hook;
  g_allowed = false;
  EXPECT_EQ(snes_state_serialize(nullptr, 0), 0u);
  EXPECT_FALSE(snes_state_write_file("saves/b.sav"));
  EXPECT_FALSE(file_exists("saves/b.sav"));
  EXPECT_FALSE(snes_state_load_file("saves/a.sav"));
  EXPECT_FALSE(snes_state_apply(a.data(), a.size()));
  g_allowed = true;
  EXPECT_TRUE(snes_state_apply(a.data(), a.size()));

  gi->min_state_version = 11;
  EXPECT_FALSE(snes_state_apply(a.data(), a.size()));
  gi->min_state_version = 10;
  EXPECT_TRUE(snes_state_apply(a.data(), a.size()));
  gi->min_state_version = 0;

  gi->state_check = check_hook;
  g_check_answer = false;
  EXPECT_FALSE(snes_state_apply(a.data(), a.size()));
  EXPECT_EQ(g_checked, a) << "the check sees the payload, header included";
  g_check_answer = true;

  gi->after_load = after_hook;
  g_after_calls = 0;
  u64 gen = g_machine_generation;
  Blob v8 = blob_at_version(8);
  ASSERT_TRUE(snes_state_apply(v8.data(), v8.size()));
  EXPECT_EQ(g_after_calls, 1);
  EXPECT_EQ(g_after_version, 8u);
  EXPECT_EQ(g_machine_generation, gen + 1);
  EXPECT_FALSE(snes_state_apply(v8.data(), 100));
  EXPECT_EQ(g_after_calls, 1);
  EXPECT_EQ(g_machine_generation, gen + 1);
}

struct SlotCase {
  const char *prefix, *name, *quick_dir;
  int slot;
  const char *path; /* null: refused */
};

const SlotCase k_slot_cases[] = {
    {"save", "fixture", "", 0, "saves/save0.sav"},
    {"save", "fixture", "", 11, "saves/save11.sav"},
    {"save", "fixture", "", 12, "saves/savequick.sav"},
    {"save", "fixture", "quick", 12, "quick/savequick.sav"},
    {"save", "fixture", "quick", 3, "saves/save3.sav"},
    {nullptr, "game", "", 4, "saves/game_save4.sav"},
    {nullptr, "game", "", 12, "saves/game_quick.sav"},
    {nullptr, nullptr, "", 5, "saves/save5.sav"},
    {nullptr, nullptr, "", 12, "saves/quick.sav"},
    {"save", "fixture", "", 13, "saves/saveauto.sav"},
    {"save", "fixture", "quick", 13, "saves/saveauto.sav"},
    {nullptr, "game", "", 13, "saves/game_auto.sav"},
    {nullptr, nullptr, "", 13, "saves/auto.sav"},
    {"save", "fixture", "", 14, nullptr},
    {"save", "fixture", "", -1, nullptr},
};

TEST_F(StateFileTest, SlotPaths) {
  for (const SlotCase &c : k_slot_cases) {
    SCOPED_TRACE(c.slot);
    g_fixture.game_info.save_prefix = c.prefix;
    g_fixture.game_info.name = c.name;
    snprintf(g_quick_save_dir, sizeof g_quick_save_dir, "%s", c.quick_dir);
    char out[STATE_SLOT_PATH_SIZE];
    EXPECT_EQ(snes_state_slot_path(c.slot, out, sizeof out), c.path != nullptr);
    EXPECT_STREQ(out, c.path ? c.path : "");
  }
}

TEST_F(StateFileTest, ASlotPathThatDoesNotFitIsRefused) {
  std::string dir(STATE_DIR_SIZE - 1, 'd');
  snprintf(g_save_dir, sizeof g_save_dir, "%s", dir.c_str());
  g_fixture.game_info.save_prefix = "a_rather_long_prefix_for_slots"; /* 95 + 1 + 30 + 6 > 127 */
  char out[STATE_SLOT_PATH_SIZE];
  EXPECT_FALSE(snes_state_slot_path(0, out, sizeof out));
  EXPECT_STREQ(out, "");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(snes_state_slot(1, 0));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[saves] slot 0"), std::string::npos) << err;
  g_fixture.game_info.save_prefix = "p"; /* 95 + 1 + 1 + 6 fits */
  EXPECT_TRUE(snes_state_slot_path(0, out, sizeof out));
}

TEST_F(StateFileTest, SlotSaveAndLoadSayWhatTheyDo) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(snes_state_slot(1, 3));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("*** Saving slot 3: saves/save3.sav"), std::string::npos) << out;
  Blob saved = serialize_now();
  machine_fixture_run_frames(5, 0, false);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(snes_state_slot(2, 3));
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("*** Loading slot 3: saves/save3.sav"), std::string::npos) << out;
  EXPECT_EQ(serialize_now(), saved);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(snes_state_slot(2, 7)) << "an empty slot";
  testing::internal::GetCapturedStdout();

  // The quick slot goes to the quick-save directory, which the save creates.
  snprintf(g_quick_save_dir, sizeof g_quick_save_dir, "saves/quick");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(snes_state_slot(1, STATE_SLOT_QUICK));
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(file_exists("saves/quick/savequick.sav"));
}

// Writes of the slot's new content go to a full disk.
FILE *open_full_disk(const char *path, const char *mode) {
  if (strstr(path, ".tmp.")) return fopen("/dev/full", "wb");
  return fopen(path, mode);
}

TEST_F(StateFileTest, AFailedSlotSaveKeepsThePreviousSlot) {
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  testing::internal::CaptureStdout();
  ASSERT_TRUE(snes_state_slot(1, 12));
  testing::internal::GetCapturedStdout();
  std::string old = read_file("saves/savequick.sav");
  machine_fixture_run_frames(5, 0, false);
  g_atomic_file_ops.open = open_full_disk;
  g_atomic_file_ops.rename = [](const char *from, const char *to) {
    /* the "tmp" file is /dev/full: publishing it must not be reached */
    ADD_FAILURE() << "rename " << from << " -> " << to;
    return -1;
  };
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(snes_state_slot(1, 12));
  std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  g_atomic_file_ops = k_atomic_file_ops_real;
  EXPECT_NE(out.find("Save write error: saves/savequick.sav"), std::string::npos) << out;
  EXPECT_EQ(read_file("saves/savequick.sav"), old);
  EXPECT_EQ(atomic_leftovers("saves"), "");
}

// The PPU's ports ride in bytes 60-79 of the machine tail, which files before them left
// zero. Where the tail lies in a blob: just before the work RAM, which moves in place.
static u64 tail_offset_in_blob(void) {
  u64 wram_at = 0;
  snes_set_state_version(SNES_STATE_VERSION);
  StateStream q = state_stream_size_query(8);
  q.capture_addr = g_ram;
  q.capture_len = SNES_WRAM_SIZE;
  q.capture_out = &wram_at;
  snes_saveload(g_machine, &q);
  return wram_at - SNES_STATE_TAIL_SIZE;
}

// A state saved halfway through a VRAM upload resumes at the saved VRAM address (and
// CGRAM, scroll and mode-7 latches); an older file keeps the running ports; a port record
// no writer made is refused with the machine left as it was.
TEST_F(StateFileTest, PpuPortsTravelInTheMachineTail) {
  Ppu *p = g_machine->ppu;
  ppu_write(p, 0x15, 0x80);
  ppu_write(p, 0x16, 0x00);
  ppu_write(p, 0x17, 0x30);
  ppu_write(p, 0x18, 0x11); /* the upload is under way: $3000 written, at $3001 next */
  ppu_write(p, 0x19, 0x22);
  ppu_write(p, 0x21, 0x10);
  ppu_write(p, 0x22, 0x55);
  ppu_write(p, 0x1B, 0x66);
  PpuPorts saved;
  ppu_save_ports(p, &saved);
  const Blob a = serialize_now();
  const u64 tail = tail_offset_in_blob();
  ASSERT_LT(tail + 80, a.size());
  EXPECT_EQ(a[tail + 60], 1);

  ppu_write(p, 0x16, 0x40);
  ppu_write(p, 0x17, 0x07);
  ppu_write(p, 0x21, 0x00);
  ppu_write(p, 0x1B, 0x01);
  PpuPorts running;
  ppu_save_ports(p, &running);
  ASSERT_TRUE(snes_state_apply(a.data(), a.size()));
  PpuPorts now;
  ppu_save_ports(p, &now);
  EXPECT_EQ(0, memcmp(&now, &saved, sizeof now));
  EXPECT_EQ(p->vram_addr, 0x3001);
  ppu_write(p, 0x18, 0x33);
  ppu_write(p, 0x19, 0x44);
  EXPECT_EQ(p->vram[0x3001], 0x4433) << "the upload goes on where it left off";

  struct Case {
    const char *name;
    u8 flag;
    int byte, value; /* byte of the record to set, -1 none */
    bool loads;
  } cases[] = {
      {"an older file: nothing recorded", 0, -1, 0, true},
      {"flag 2", 2, -1, 0, false},
      {"VMAIN with an unused bit", 1, 2, 0x10, false},
      {"an H latch above 9 bits", 1, 11, 0x02, false},
      {"flags with bit 7", 1, 14, 0x80, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Blob b = a;
    u8 *rec = b.data() + tail + 60;
    if (c.flag == 0) memset(rec, 0, 20);
    rec[0] = c.flag;
    if (c.byte >= 0) rec[1 + c.byte] = (u8)c.value;
    ppu_load_ports(p, &running);
    g_ram[0x1234] ^= 0x5A; /* differs from the blob's */
    const u32 wram = crc32_compute(g_ram, SNES_WRAM_SIZE);
    testing::internal::CaptureStderr();
    EXPECT_EQ(snes_state_apply(b.data(), b.size()), c.loads);
    testing::internal::GetCapturedStderr();
    ppu_save_ports(p, &now);
    EXPECT_EQ(0, memcmp(&now, &running, sizeof now)) << "the running ports stay";
    EXPECT_EQ(crc32_compute(g_ram, SNES_WRAM_SIZE) == wram, !c.loads);
  }
}

// With a cartridge named, a blob ends in its tag (248 bytes: "SCID", the size, its
// SHA-256, CRC-32 and header, the size, "SCID") and its slots carry its CRC-32. A blob of
// another cartridge is refused with a line that says whose it is, the machine unchanged;
// the same blob without its tag (as an earlier build wrote it) loads, and so does every
// blob while no cartridge is named.
TEST_F(StateFileTest, ABlobNamesItsCartridgeAndAnotherCartridgesIsRefused) {
  const Blob untagged = serialize_now();
  const SramCartridge a = tag_cartridge('a'), b = tag_cartridge('b');
  snes_sram_set_cartridge(&a);
  const Blob of_a = serialize_now();
  ASSERT_EQ(of_a.size(), untagged.size() + STATE_CART_TAG_SIZE);
  const std::string tag((const char *)of_a.data() + untagged.size(), STATE_CART_TAG_SIZE);
  EXPECT_EQ(tag.substr(0, 4), "SCID");
  EXPECT_EQ(le_get32((const u8 *)tag.data() + 4), (u32)STATE_CART_TAG_SIZE);
  EXPECT_EQ(tag.substr(8, 64), std::string(64, 'a'));
  EXPECT_EQ(tag.substr(72, 8), "AAAAAAAA");
  EXPECT_STREQ(tag.c_str() + 80, "header \"CART a\" v1.0") << "then zero bytes";
  EXPECT_EQ(tag.substr(244), "SCID");
  char path[STATE_SLOT_PATH_SIZE];
  ASSERT_TRUE(snes_state_slot_path(3, path, sizeof path));
  EXPECT_STREQ(path, "saves/save3-AAAAAAAA.sav");
  ASSERT_TRUE(snes_state_slot_path(STATE_SLOT_QUICK, path, sizeof path));
  EXPECT_STREQ(path, "saves/savequick-AAAAAAAA.sav");
  EXPECT_TRUE(snes_state_apply(of_a.data(), of_a.size())) << "its own cartridge's";

  snes_sram_set_cartridge(&b);
  machine_fixture_run_frames(2, 0, false);
  const Blob before = serialize_now();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(snes_state_apply(of_a.data(), of_a.size()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a blob in memory: its caller says it";
  EXPECT_STREQ(snes_state_refusal(), "a state of another cartridge (header \"CART a\" v1.0; CRC-32 AAAAAAAA); this "
                                     "cartridge is header \"CART b\" v1.0; CRC-32 BBBBBBBB");
  // From a file, the loader's line names the file and says the same.
  snes_saves_mkdirs();
  ASSERT_TRUE(test_file_write("saves/a.sav", std::string((const char *)of_a.data(), of_a.size())));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(snes_state_load_file("saves/a.sav"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[saves] saves/a.sav not loaded: a state of another cartridge (header \"CART a\" v1.0; CRC-32 "
                 "AAAAAAAA); this cartridge is header \"CART b\" v1.0; CRC-32 BBBBBBBB; the game goes on unchanged\n");
  EXPECT_EQ(serialize_now(), before) << "the machine as it was";
  EXPECT_TRUE(snes_state_apply(of_a.data(), of_a.size() - STATE_CART_TAG_SIZE)) << "a blob of an earlier build";
  EXPECT_STREQ(snes_state_refusal(), "");

  snes_sram_set_cartridge(nullptr);
  EXPECT_TRUE(snes_state_apply(of_a.data(), of_a.size())) << "no cartridge named: nothing to compare";
  EXPECT_EQ(serialize_now().size(), untagged.size());
  ASSERT_TRUE(snes_state_slot_path(3, path, sizeof path));
  EXPECT_STREQ(path, "saves/save3.sav");
}

// A state file ends in the sealed tag: the plain tag's fields, then the CRC-32 of every
// byte before the checksum (252 bytes in all), so the file is the blob in memory and 4
// bytes more. It loads; so does a file with the plain tag, as the build before sealed tags
// wrote it. A file whose checksum does not hold, or whose bytes after the state are no
// whole tag, is refused with a line that says it is damaged, the machine as it was.
TEST_F(StateFileTest, AStateFileCarriesASealedTagAndADamagedOneIsRefused) {
  const SramCartridge a = tag_cartridge('a');
  snes_sram_set_cartridge(&a);
  const Blob in_memory = serialize_now();
  snes_saves_mkdirs();
  ASSERT_TRUE(snes_state_write_file("saves/t.sav"));
  const std::string file = test_file_read("saves/t.sav");
  ASSERT_EQ(file.size(), in_memory.size() + 4);
  const u8 *tag = (const u8 *)file.data() + file.size() - STATE_CART_TAG_SEALED_SIZE;
  EXPECT_EQ(memcmp(tag, "SCID", 4), 0);
  EXPECT_EQ(le_get32(tag + 4), (u32)STATE_CART_TAG_SEALED_SIZE);
  EXPECT_EQ(std::string((const char *)tag + 8, 72), std::string(64, 'a') + "AAAAAAAA");
  EXPECT_EQ(le_get32(tag + 240), crc32_compute(file.data(), file.size() - 12));
  EXPECT_EQ(le_get32(tag + 244), (u32)STATE_CART_TAG_SEALED_SIZE);
  EXPECT_EQ(memcmp(tag + 248, "SCID", 4), 0);
  EXPECT_EQ(file.substr(0, file.size() - 252), std::string((const char *)in_memory.data(), in_memory.size() - 248))
      << "the same state before the tag";
  EXPECT_TRUE(snes_state_load_file("saves/t.sav"));
  ASSERT_TRUE(test_file_write("saves/plain.sav", std::string((const char *)in_memory.data(), in_memory.size())));
  EXPECT_TRUE(snes_state_load_file("saves/plain.sav")) << "the tag without a checksum";

  machine_fixture_run_frames(2, 0, false);
  const Blob before = serialize_now();
  const struct {
    const char *what;
    std::string bytes, why;
  } cases[] = {
      {"the checksum changed",
       file.substr(0, file.size() - 12) + std::string(1, (char)(file[file.size() - 12] ^ 1)) +
           file.substr(file.size() - 11),
       "a damaged state (its checksum does not match its bytes)"},
      {"a byte of the state changed",
       std::string(1, 'S') + file.substr(1, 99) + std::string(1, (char)(file[100] ^ 1)) + file.substr(101),
       "a damaged state (its checksum does not match its bytes)"},
      {"cut by one byte", file.substr(0, file.size() - 1),
       "a damaged state (251 bytes after the machine state are not a whole cartridge tag)"},
      {"the plain tag grown by one byte", std::string((const char *)in_memory.data(), in_memory.size()) + "x",
       "a damaged state (249 bytes after the machine state are not a whole cartridge tag)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(test_file_write("saves/bad.sav", c.bytes));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(snes_state_load_file("saves/bad.sav"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(snes_state_refusal(), c.why);
    EXPECT_NE(err.find("[saves] saves/bad.sav not loaded: " + c.why + "; the game goes on unchanged\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(serialize_now(), before) << "the machine as it was";
  }
}

// A slot save never replaces a state of another cartridge: the state at the slot's name
// (here cartridge a's, copied in under cartridge b's name, with its .bak and .thumb) moves
// to a's own slot name, or, when that is taken, to the first free "<a's name>-<k>.sav",
// its .bak and picture with it, and the log says where; a .bak of a's beside a state of
// b's own becomes a's slot file. Then b's state is saved there.
TEST_F(StateFileTest, ASlotSaveMovesAnotherCartridgesStateToThatCartridgesName) {
  const SramCartridge a = tag_cartridge('a'), b = tag_cartridge('b');
  const struct {
    const char *what;
    bool theirs_taken, bak_only;
    const char *to;
  } cases[] = {
      {"their name free", false, false, "saves/save3-AAAAAAAA.sav"},
      {"their name taken", true, false, "saves/save3-AAAAAAAA-2.sav"},
      {"only the .bak theirs", false, true, "saves/save3-AAAAAAAA.sav"},
  };
  const std::string whose =
      " is a state of another cartridge (header \"CART a\" v1.0; CRC-32 AAAAAAAA): kept for it as ";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("saves");
    snes_sram_set_cartridge(&a);
    snes_saves_mkdirs();
    ASSERT_TRUE(snes_state_write_file("saves/theirs.sav"));
    const std::string theirs = test_file_read("saves/theirs.sav");
    snes_sram_set_cartridge(&b);
    if (c.theirs_taken) {
      ASSERT_TRUE(test_file_write("saves/save3-AAAAAAAA.sav", "a's own"));
    }
    if (c.bak_only) {
      ASSERT_TRUE(snes_state_write_file("saves/save3-BBBBBBBB.sav"));
    } else {
      ASSERT_TRUE(test_file_write("saves/save3-BBBBBBBB.sav", theirs));
    }
    const std::string before = test_file_read("saves/save3-BBBBBBBB.sav");
    ASSERT_TRUE(test_file_write("saves/save3-BBBBBBBB.sav.bak", theirs));
    ASSERT_TRUE(test_file_write("saves/save3-BBBBBBBB.sav.thumb", "a's picture"));

    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(snes_state_slot(1, 3));
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.bak_only) {
      EXPECT_NE(err.find("[saves] saves/save3-BBBBBBBB.sav.bak" + whose + c.to + "\n"), std::string::npos) << err;
      EXPECT_TRUE(test_file_read(c.to) == theirs);
      EXPECT_TRUE(test_file_read("saves/save3-BBBBBBBB.sav.bak") == before) << "b's own rotated as always";
      continue;
    }
    EXPECT_NE(err.find("[saves] saves/save3-BBBBBBBB.sav" + whose + c.to + "\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[saves] saves/save3-BBBBBBBB.sav.bak moved with it to " + std::string(c.to) + ".bak\n"),
              std::string::npos)
        << err;
    EXPECT_TRUE(test_file_read(c.to) == theirs);
    EXPECT_TRUE(test_file_read(std::string(c.to) + ".bak") == theirs);
    EXPECT_EQ(test_file_read(std::string(c.to) + ".thumb"), "a's picture");
    if (c.theirs_taken) {
      EXPECT_EQ(test_file_read("saves/save3-AAAAAAAA.sav"), "a's own");
    }
    const std::string mine = test_file_read("saves/save3-BBBBBBBB.sav");
    EXPECT_EQ(mine.substr(mine.size() - 252 + 72, 8), "BBBBBBBB") << "b's state in b's slot";
    EXPECT_FALSE(std::filesystem::exists("saves/save3-BBBBBBBB.sav.bak")) << "nothing of a's rotated there";

    // b's own state at its name is replaced as any slot: the one before kept in .bak.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(snes_state_slot(1, 3));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("kept for it"), std::string::npos);
    EXPECT_TRUE(test_file_read("saves/save3-BBBBBBBB.sav.bak") == mine);
  }
}

} // namespace
