// The SDD-1 chip on its own: registers, the MMC and LoROM mapping, the DMA path and the
// CPU path over a ROM holding a kept compressed stream, the state block, the after-load
// step and the diagnostics.
#include "coprocessors/sdd1.h"
#include "platform/env_switch.h"
#include "snapshot/state_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<u8> read_file(const std::filesystem::path &p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<u8>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::vector<u8> fixture(const char *name) {
  return read_file(std::filesystem::path(MORVEK_TEST_SOURCE_DIR) / "coprocessors/fixtures" / name);
}

u8 flat_input(void *ctx, u32 address) {
  const std::vector<u8> *v = (const std::vector<u8> *)ctx;
  return address < v->size() ? (*v)[address] : 0;
}

// What the decoder makes of the stream at offset at of a flat space.
std::vector<u8> decoded(const std::vector<u8> &space, u32 at, u32 n) {
  Sdd1Decoder d;
  memset(&d, 0, sizeof d);
  d.input = flat_input;
  d.input_ctx = (void *)&space;
  d.byte_address = at;
  d.output_length = (u16)n;
  sdd1_decomp_init(&d);
  std::vector<u8> out(n ? n : 65536);
  sdd1_decompress(&d, out.data());
  return out;
}

const u32 kStreamAt = 0x40000; /* ROM offset of the compressed data: $C4:0000 at power-on */

// A chip over a 4 MiB ROM of a position pattern, with the 2bpp kept stream at $C4:0000.
struct Chip {
  std::vector<u8> rom;
  std::vector<u8> stream;
  Sdd1 *sd;
  explicit Chip(u32 size = 4u << 20) : rom(size) {
    for (u32 i = 0; i < size; i++) rom[i] = (u8)(i ^ i >> 8 ^ i >> 16);
    stream = fixture("sdd1_fixture_2bpp.sdd1");
    EXPECT_FALSE(stream.empty());
    memcpy(rom.data() + kStreamAt, stream.data(), stream.size());
    sd = sdd1_new(rom.data(), size, nullptr, 0);
    sdd1_reset(sd);
  }
  ~Chip() { sdd1_free(sd); }
  void enable(u8 mask4800, u8 mask4801) {
    sdd1_write(sd, 0x4800, mask4800);
    sdd1_write(sd, 0x4801, mask4801);
  }
  // The CPU writes of a DMA set-up for channel ch: source address and count.
  void snoop(int ch, u32 address, u16 count) {
    const u16 base = (u16)(0x4300 + 16 * ch);
    sdd1_dma_reg_snoop(sd, base + 2, (u8)address);
    sdd1_dma_reg_snoop(sd, base + 3, (u8)(address >> 8));
    sdd1_dma_reg_snoop(sd, base + 4, (u8)(address >> 16));
    sdd1_dma_reg_snoop(sd, base + 5, (u8)count);
    sdd1_dma_reg_snoop(sd, base + 6, (u8)(count >> 8));
  }
};

std::vector<u8> save_block(Sdd1 *sd) {
  std::vector<u8> b(SDD1_STATE_SIZE + 8, 0xEE);
  StateStream w = state_stream_mem_writer(b.data(), b.size(), 0);
  sdd1_saveload(sd, &w);
  EXPECT_FALSE(w.error);
  EXPECT_EQ(w.pos, (u64)SDD1_STATE_SIZE);
  b.resize(SDD1_STATE_SIZE);
  return b;
}

}  // namespace

// ---- Registers and mapping -------------------------------------------------------------------

TEST(Sdd1Registers, ReadsWritesAndTheHoleAt4808) {
  Chip k;
  EXPECT_EQ(sdd1_read(k.sd, 0x4804), 0);
  EXPECT_EQ(sdd1_read(k.sd, 0x4807), 3) << "reset maps the four megabytes in order";
  struct Case {
    u16 offset;
    u8 value;
    u16 read_at;
    u8 read;
  } cases[] = {
      {0x4800, 0x5A, 0x4800, 0x5A}, {0x4801, 0xC3, 0x4801, 0xC3}, {0x4804, 0xFF, 0x4804, 0x8F},
      {0x4805, 0x72, 0x4805, 0x02}, {0x4806, 0x8A, 0x4806, 0x8A}, {0x4802, 0x11, 0x4802, 0x00},
      {0x4803, 0x11, 0x4803, 0x00},
  };
  for (const Case &c : cases) {
    sdd1_write(k.sd, c.offset, c.value);
    EXPECT_EQ(sdd1_read(k.sd, c.read_at), c.read) << std::hex << c.offset;
  }
  // Bit 3 of the offset: reads 0, a write changes nothing.
  std::vector<u8> before((u8 *)k.sd, (u8 *)k.sd + sizeof(Sdd1));
  for (u16 off : {0x4808, 0x4809, 0x480C, 0x480F}) {
    EXPECT_EQ(sdd1_read(k.sd, off), 0) << std::hex << off;
    sdd1_write(k.sd, off, 0xFF);
  }
  EXPECT_EQ(memcmp(before.data(), k.sd, sizeof(Sdd1)), 0);
  EXPECT_EQ(sdd1_read(nullptr, 0x4804), 0);
  sdd1_write(nullptr, 0x4804, 1); /* no record: nothing */
}

// Each 1 MiB range of banks $C0-$FF follows its own register; offsets past the ROM read 0
// and map to -1.
TEST(Sdd1Mapping, BanksFollowTheirRegisters) {
  Chip k; /* 4 MiB */
  sdd1_write(k.sd, 0x4804, 3);
  sdd1_write(k.sd, 0x4805, 0x82); /* bit 7 is the LoROM fold, not part of the block number */
  sdd1_write(k.sd, 0x4806, 0);
  sdd1_write(k.sd, 0x4807, 1);
  struct Case {
    u32 address;
    i64 offset; /* -1: past the ROM */
  } cases[] = {
      {0xC00000, 0x300000}, {0xCFFFFF, 0x3FFFFF}, {0xC41234, 0x341234}, {0xD00000, 0x200000},
      {0xDABCDE, 0x2ABCDE}, {0xE08000, 0x008000}, {0xEFFFFF, 0x0FFFFF}, {0xF00001, 0x100001},
      {0xFF8000, 0x1F8000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    EXPECT_EQ(sdd1_mmc_map(k.sd, c.address), c.offset);
    EXPECT_EQ(sdd1_read_rom(k.sd, c.address), k.rom[c.offset]);
  }
  // Blocks 4-15 lie past a 4 MiB ROM.
  for (u8 block : {4, 7, 8, 15}) {
    sdd1_write(k.sd, 0x4806, block);
    EXPECT_EQ(sdd1_mmc_map(k.sd, 0xE00000), -1) << (int)block;
    EXPECT_EQ(sdd1_mmc_map(k.sd, 0xEFFFFF), -1) << (int)block;
    EXPECT_EQ(sdd1_read_rom(k.sd, 0xE01234), 0) << (int)block;
  }
  EXPECT_EQ(sdd1_read_rom(nullptr, 0xC00000), 0);
  EXPECT_EQ(sdd1_mmc_map(nullptr, 0xC00000), -1);
  Sdd1 *bare = sdd1_new(nullptr, 0, nullptr, 0);
  EXPECT_EQ(sdd1_mmc_map(bare, 0xC00000), -1);
  EXPECT_EQ(sdd1_read_rom(bare, 0xC00000), 0);
  EXPECT_EQ(sdd1_lorom_offset(bare, 0x00, 0x8000), -1);
  sdd1_free(bare);
}

// The LoROM area: banks $20-$3F fold onto $00-$1F with $4805 bit 7, $A0-$BF with $4807
// bit 7; below $8000, banks with bit 6 set and offsets past the ROM give -1.
TEST(Sdd1Mapping, LoRomFolding) {
  struct Case {
    u8 r4805, r4807;
    u8 bank;
    u16 offset;
    i64 rom; /* -1: the cartridge's plain rule */
  } cases[] = {
      {0x80, 0x00, 0x20, 0x8000, 0x000000}, {0x00, 0x00, 0x20, 0x8000, 0x100000},
      {0x80, 0x00, 0x3F, 0xFFFF, 0x0FFFFF}, {0x00, 0x00, 0x3F, 0xFFFF, 0x1FFFFF},
      {0x80, 0x00, 0xA0, 0x8000, 0x100000}, {0x00, 0x80, 0xA0, 0x8000, 0x000000},
      {0x00, 0x80, 0x20, 0x8000, 0x100000}, {0x80, 0x80, 0x1F, 0x8000, 0x0F8000},
      {0x80, 0x80, 0x9F, 0x8123, 0x0F8123}, {0x00, 0x00, 0x00, 0x7FFF, -1},
      {0x00, 0x00, 0x40, 0x8000, -1},       {0x00, 0x00, 0x7D, 0x9000, -1},
      {0x00, 0x00, 0x80, 0x8000, 0x000000},
  };
  Chip k(2u << 20);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << (int)c.bank << ":" << c.offset << " 4805=" << (int)c.r4805
                                    << " 4807=" << (int)c.r4807);
    sdd1_write(k.sd, 0x4805, (u8)(c.r4805 | 1));
    sdd1_write(k.sd, 0x4807, (u8)(c.r4807 | 3));
    EXPECT_EQ(sdd1_lorom_offset(k.sd, c.bank, c.offset), c.rom);
  }
  // Past the ROM: a 1 MiB image has no bank $20 of its own.
  Chip small(1u << 20);
  EXPECT_EQ(sdd1_lorom_offset(small.sd, 0x20, 0x8000), -1);
  sdd1_write(small.sd, 0x4805, 0x80);
  EXPECT_EQ(sdd1_lorom_offset(small.sd, 0x20, 0x8000), 0);
}

// ---- DMA path --------------------------------------------------------------------------------

// Arming needs the channel's bit in both $4800 and $4801 and a ROM; the first byte decodes
// the transfer, every byte counts down, the last disarms and clears the $4801 bit.
TEST(Sdd1DmaPath, ArmsServesAndDisarms) {
  struct Case {
    const char *name;
    u8 r4800, r4801;
    u8 channel;
    bool arms;
  } cases[] = {
      {"both bits", 0x02, 0x02, 1, true},     {"no $4800 bit", 0x00, 0x02, 1, false},
      {"no $4801 bit", 0x02, 0x00, 1, false}, {"another channel's bits", 0x01, 0x01, 1, false},
      {"channel 7", 0x80, 0x80, 7, true},     {"channel 8", 0xFF, 0xFF, 8, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Chip k;
    const std::vector<u8> want = decoded(k.rom, kStreamAt, 512);
    k.enable(c.r4800, c.r4801);
    sdd1_dma_arm(k.sd, c.channel, 0xC40000, 512);
    ASSERT_EQ(sdd1_channel_active(k.sd, c.channel), c.arms);
    if (!c.arms) {
      EXPECT_EQ(sdd1_dma_read(k.sd, c.channel), 0);
      EXPECT_EQ(sdd1_read(k.sd, 0x4801), c.r4801);
      continue;
    }
    std::vector<u8> got;
    for (int i = 0; i < 512; i++) {
      ASSERT_TRUE(sdd1_channel_active(k.sd, c.channel)) << "byte " << i;
      got.push_back(sdd1_dma_read(k.sd, c.channel));
    }
    EXPECT_TRUE(got == want);
    EXPECT_FALSE(sdd1_channel_active(k.sd, c.channel));
    EXPECT_EQ(sdd1_read(k.sd, 0x4801), 0) << "the finished channel's ready bit clears";
    EXPECT_EQ(sdd1_dma_read(k.sd, c.channel), 0);
    const Sdd1DmaChannel &ch = k.sd->dma[c.channel];
    EXPECT_EQ(ch.source, 0xC40000u);
    EXPECT_GT(ch.current, 0xC40000u) << "the address after the stream";
    EXPECT_LE(ch.current, 0xC40000u + (u32)k.stream.size() + 1);
  }
  Chip none;
  Sdd1 *bare = sdd1_new(nullptr, 0, nullptr, 0);
  sdd1_write(bare, 0x4800, 1);
  sdd1_write(bare, 0x4801, 1);
  sdd1_dma_arm(bare, 0, 0xC40000, 16);
  EXPECT_FALSE(sdd1_channel_active(bare, 0)) << "no ROM: nothing arms";
  sdd1_free(bare);
  EXPECT_FALSE(sdd1_channel_active(nullptr, 0));
  EXPECT_EQ(sdd1_dma_read(nullptr, 0), 0);
}

// A count of 0 is 65,536 bytes; a second arming drops the first transfer.
TEST(Sdd1DmaPath, CountZeroAndRearming) {
  Chip k;
  const std::vector<u8> want = decoded(k.rom, kStreamAt, 0);
  k.enable(1, 1);
  sdd1_dma_arm(k.sd, 0, 0xC40000, 0);
  EXPECT_EQ(k.sd->dma[0].remaining, 65536u);
  std::vector<u8> got(65536);
  for (u32 i = 0; i < 65536; i++) got[i] = sdd1_dma_read(k.sd, 0);
  EXPECT_TRUE(got == want);
  EXPECT_FALSE(sdd1_channel_active(k.sd, 0));

  k.enable(1, 1);
  sdd1_dma_arm(k.sd, 0, 0xC40000, 64);
  for (int i = 0; i < 10; i++) sdd1_dma_read(k.sd, 0);
  sdd1_dma_arm(k.sd, 0, 0xC40000, 64); /* re-armed mid-transfer: starts again */
  EXPECT_EQ(k.sd->dma[0].decoded, 0);
  EXPECT_EQ(sdd1_dma_read(k.sd, 0), want[0]);
  EXPECT_EQ(sdd1_dma_read(k.sd, 0), want[1]);
}

// ---- CPU path --------------------------------------------------------------------------------

// Reads of the snooped address deliver the stream a byte a read; after the last the bit
// clears and the address reads ROM again. Other addresses are never served.
TEST(Sdd1CpuPath, ReadsOfTheSourceDeliverTheStream) {
  Chip k;
  const u16 n = 300;
  const std::vector<u8> want = decoded(k.rom, kStreamAt, n);
  k.snoop(2, 0xC40000, n);
  EXPECT_EQ(k.sd->cpu[2].address, 0xC40000u);
  EXPECT_EQ(k.sd->cpu[2].count, n);
  k.enable(0x04, 0x04);
  EXPECT_EQ(k.sd->cpu[2].active, 1);
  u8 v = 0;
  EXPECT_FALSE(sdd1_cpu_read(k.sd, 0xC40001, &v)) << "not the snooped address";
  std::vector<u8> got;
  for (u32 i = 0; i < n; i++) {
    ASSERT_TRUE(sdd1_cpu_read(k.sd, 0xC40000, &v)) << "byte " << i;
    got.push_back(v);
  }
  EXPECT_TRUE(got == want);
  EXPECT_EQ(sdd1_read(k.sd, 0x4801), 0);
  EXPECT_EQ(k.sd->cpu[2].active, 0);
  EXPECT_EQ(k.sd->cpu[2].buffer, nullptr);
  EXPECT_FALSE(sdd1_cpu_read(k.sd, 0xC40000, &v)) << "the stream is over";
  EXPECT_FALSE(sdd1_cpu_read(nullptr, 0xC40000, &v));
}

// Writing $4801 without a channel's bit drops that channel's stream: the next stream
// starts at its first byte. The same holds when $4800 came after $4801.
TEST(Sdd1CpuPath, Writing4801WithoutTheBitReleasesTheBuffer) {
  struct Case {
    const char *name;
    bool r4800_last; /* $4800 written after $4801: the channel never marked active */
  } cases[] = {{"$4800 first", false}, {"$4800 after $4801", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Chip k;
    const std::vector<u8> want = decoded(k.rom, kStreamAt, 64);
    k.snoop(0, 0xC40000, 64);
    if (c.r4800_last) {
      sdd1_write(k.sd, 0x4801, 1);
      sdd1_write(k.sd, 0x4800, 1);
    } else {
      k.enable(1, 1);
    }
    u8 v = 0;
    for (int i = 0; i < 20; i++) ASSERT_TRUE(sdd1_cpu_read(k.sd, 0xC40000, &v));
    EXPECT_EQ(v, want[19]);
    ASSERT_NE(k.sd->cpu[0].buffer, nullptr);
    sdd1_write(k.sd, 0x4801, 0x02); /* another channel's bit only */
    EXPECT_EQ(k.sd->cpu[0].buffer, nullptr);
    EXPECT_EQ(k.sd->cpu[0].size, 0u);
    EXPECT_FALSE(sdd1_cpu_read(k.sd, 0xC40000, &v));
    k.enable(1, 1);
    ASSERT_TRUE(sdd1_cpu_read(k.sd, 0xC40000, &v));
    EXPECT_EQ(v, want[0]) << "a new stream from its first byte";
  }
}

// ---- State -----------------------------------------------------------------------------------

// The 118-byte block carries the registers and the DMA-path channels; a load restores them,
// a skip pass over another chip's block changes nothing.
TEST(Sdd1State, RoundTripAndSkipPass) {
  Chip k;
  k.enable(0x06, 0x0F);
  sdd1_write(k.sd, 0x4804, 0x85);
  sdd1_write(k.sd, 0x4807, 0x09);
  sdd1_dma_arm(k.sd, 1, 0xC41234, 77);
  sdd1_dma_arm(k.sd, 2, 0xFFFFFF, 0);
  for (int i = 0; i < 5; i++) sdd1_dma_read(k.sd, 1);
  const std::vector<u8> block = save_block(k.sd);
  EXPECT_EQ(block[0], 0x06);
  EXPECT_EQ(block[1], 0x0F);
  EXPECT_EQ(block[2], 0x85);
  EXPECT_EQ(block[5], 0x09);

  Chip other;
  StateStream r = state_stream_mem_reader(block.data(), block.size(), 0);
  sdd1_saveload(other.sd, &r);
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.pos, (u64)SDD1_STATE_SIZE);
  EXPECT_EQ(save_block(other.sd), block);
  EXPECT_EQ(other.sd->dma[1].remaining, 72u);
  EXPECT_EQ(other.sd->dma[2].remaining, 65536u);
  EXPECT_EQ(other.sd->dma[1].decoded, 1);
  EXPECT_EQ(other.sd->dma[1].buffer, nullptr) << "buffers are not part of the state";

  Chip fresh;
  std::vector<u8> before((u8 *)fresh.sd, (u8 *)fresh.sd + sizeof(Sdd1));
  StateStream skip = state_stream_skip_reader(block.data(), block.size(), 0);
  sdd1_saveload(fresh.sd, &skip);
  EXPECT_FALSE(skip.error);
  EXPECT_EQ(skip.pos, (u64)SDD1_STATE_SIZE);
  EXPECT_EQ(memcmp(before.data(), fresh.sd, sizeof(Sdd1)), 0);

  StateStream q = state_stream_size_query(0);
  sdd1_saveload(fresh.sd, &q);
  EXPECT_EQ(q.pos, (u64)SDD1_STATE_SIZE);
}

// A block no running chip writes is refused on the skip pass and on the load, and leaves
// the record as it was.
TEST(Sdd1State, RefusesBlocksNoChipHolds) {
  struct Case {
    const char *name;
    size_t at;
    u32 value;
    int width;
  } cases[] = {
      {"MMC bits 4-6", 3, 0x10, 1},
      {"armed 2", 6 + 14 * 3, 2, 1},
      {"decoded 7", 6 + 14 * 5 + 13, 7, 1},
      {"source above 24 bits", 6 + 1, 0x1000000, 4},
      {"current above 24 bits", 6 + 14 * 7 + 5, 0xFFFFFFFF, 4},
      {"count above a transfer", 6 + 14 * 2 + 9, 65537, 4},
      {"short block", SDD1_STATE_SIZE - 1, 0, 0},
  };
  Chip src;
  src.enable(1, 1);
  sdd1_dma_arm(src.sd, 0, 0xC40000, 100);
  const std::vector<u8> good = save_block(src.sd);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> bad = good;
    if (c.width == 0) bad.resize(c.at);
    for (int i = 0; i < c.width; i++) bad[c.at + i] = (u8)(c.value >> 8 * i);
    for (bool skip : {true, false}) {
      Chip k;
      sdd1_write(k.sd, 0x4800, 0x33);
      std::vector<u8> before((u8 *)k.sd, (u8 *)k.sd + sizeof(Sdd1));
      StateStream s = skip ? state_stream_skip_reader(bad.data(), bad.size(), 0)
                           : state_stream_mem_reader(bad.data(), bad.size(), 0);
      testing::internal::CaptureStderr();
      sdd1_saveload(k.sd, &s);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_TRUE(s.error);
      EXPECT_EQ(memcmp(before.data(), k.sd, sizeof(Sdd1)), 0);
      if (c.width) {
        EXPECT_NE(err.find("[sdd1] state block refused"), std::string::npos) << err;
      }
    }
  }
}

// After a load both paths drop what they decoded before it: the DMA-path channels decode
// again on their next byte, the CPU-path streams start again at their first byte.
TEST(Sdd1State, AfterLoadDropsDecodedData) {
  Chip k;
  const std::vector<u8> want = decoded(k.rom, kStreamAt, 32);
  k.snoop(3, 0xC40000, 32);
  k.enable(0x0B, 0x0B);
  sdd1_dma_arm(k.sd, 1, 0xC40000, 32);
  for (int i = 0; i < 8; i++) sdd1_dma_read(k.sd, 1);
  u8 v = 0;
  for (int i = 0; i < 8; i++) sdd1_cpu_read(k.sd, 0xC40000, &v);
  ASSERT_NE(k.sd->dma[1].buffer, nullptr);
  ASSERT_NE(k.sd->cpu[3].buffer, nullptr);
  sdd1_after_load(k.sd);
  EXPECT_EQ(k.sd->dma[1].buffer, nullptr);
  EXPECT_EQ(k.sd->dma[1].decoded, 0);
  EXPECT_EQ(k.sd->dma[1].armed, 1) << "the state's fields stay";
  EXPECT_EQ(k.sd->dma[1].remaining, 24u);
  EXPECT_EQ(k.sd->cpu[3].buffer, nullptr);
  ASSERT_TRUE(sdd1_cpu_read(k.sd, 0xC40000, &v));
  EXPECT_EQ(v, want[0]);
  sdd1_after_load(nullptr);
}

// ---- Diagnostics -------------------------------------------------------------------------------

// MORVEK_SDD1_DEBUG (set at all) prints each kind of access line up to its count and the
// decoder's own lines without a limit; MORVEK_MMC_MAP prints the three traced pages.
TEST(Sdd1Diagnostics, LinesAndTheirCaps) {
  setenv("MORVEK_SDD1_DEBUG", "", 1);
  setenv("MORVEK_MMC_MAP", "1", 1);
  env_switch_reset_all();
  Chip k;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 60; i++) sdd1_read_rom(k.sd, 0xC00000 + i);
  for (int i = 0; i < 40; i++) sdd1_write(k.sd, 0x4800, 0);
  for (int i = 0; i < 40; i++) k.snoop(0, 0xC40000, 4); /* 5 lines each */
  sdd1_dma_reg_snoop(k.sd, 0x4300, 1); /* register 0: no line */
  k.enable(1, 1);
  u8 v;
  for (int i = 0; i < 30; i++) sdd1_cpu_read(k.sd, 0xC40000, &v);
  for (int i = 0; i < 12; i++) {
    k.enable(1, 1);
    sdd1_dma_arm(k.sd, 0, 0xC40000, 2);
    sdd1_dma_read(k.sd, 0);
    sdd1_dma_read(k.sd, 0);
  }
  for (u32 a : {0xC20000u, 0xC20FFFu, 0xC2D800u, 0xCA6001u, 0xC21000u, 0xC2C000u, 0xCA7000u}) sdd1_mmc_map(k.sd, a);
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("MORVEK_SDD1_DEBUG");
  unsetenv("MORVEK_MMC_MAP");
  env_switch_reset_all();
  auto count = [&](const char *tag) {
    size_t n = 0;
    for (size_t p = err.find(tag); p != std::string::npos; p = err.find(tag, p + 1)) n++;
    return n;
  };
  EXPECT_EQ(count("[SDD1_MMC_READ]"), 50u);
  EXPECT_EQ(count("[SDD1_WRITE]"), 30u);
  EXPECT_EQ(count("[SDD1_CH_WRITE]"), 30u);
  EXPECT_EQ(count("[SDD1_CPU_READ]"), 20u);
  EXPECT_EQ(count("[SDD1_CPU_DECOMP]"), 1u);
  EXPECT_EQ(count("[SDD1_DECOMP]"), 10u);
  EXPECT_EQ(count("[MMC_MAP]"), 4u);
  EXPECT_EQ(count("[SDD1_CM]"), 12u * 16 + 32) << "the decoder's lines have no limit: one a bit";
  EXPECT_EQ(count("[SDD1_CM]"), count("[SDD1_PEM]"));
  EXPECT_NE(err.find("[SDD1_WRITE] $4800=$00 (raw=$4800)"), std::string::npos);
  EXPECT_NE(err.find("[SDD1_MMC_READ] addr24=C00000 -> linear_off=000000 rom_size=4194304 byte=00"), std::string::npos);
  EXPECT_NE(err.find("[MMC_MAP] addr24=C20000 off=020000 p4=00 p5=01 p6=02 p7=03"), std::string::npos);
  EXPECT_NE(err.find("[SDD1_DECOMP] ch0 src=C40000 size=2 decomp=2 first16: "), std::string::npos);

  // Off again, and MORVEK_MMC_MAP empty or starting with 0: nothing at all.
  for (const char *map : {(const char *)nullptr, "", "0", "0x1"}) {
    SCOPED_TRACE(map ? map : "unset");
    if (map) setenv("MORVEK_MMC_MAP", map, 1);
    env_switch_reset_all();
    testing::internal::CaptureStderr();
    sdd1_read_rom(k.sd, 0xC00000);
    sdd1_mmc_map(k.sd, 0xC20000);
    k.enable(1, 1);
    sdd1_dma_arm(k.sd, 0, 0xC40000, 2);
    sdd1_dma_read(k.sd, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    unsetenv("MORVEK_MMC_MAP");
  }
  env_switch_reset_all();
}
