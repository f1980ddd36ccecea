// The SDD-1 decompressor: its run-count table, the header and codeword edge cases, the
// output length, round trips against the Python compressor in this folder (written from
// the compression scheme, not from the decoder), and kept streams whose decoded SHA-256
// shows a change on either side.
#include "coprocessors/sdd1.h"
#include "platform/hash.h"
#include "support/test_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A flat input space: the stream at address 0, zeros past its end.
struct Input {
  std::vector<u8> bytes;
};
u8 input_byte(void *ctx, u32 address) {
  const Input *in = (const Input *)ctx;
  return address < in->bytes.size() ? in->bytes[address] : 0;
}

Sdd1Decoder decoder_over(Input *in, u32 address = 0, u16 length = 1) {
  Sdd1Decoder d;
  memset(&d, 0, sizeof d);
  d.input = input_byte;
  d.input_ctx = in;
  d.byte_address = address;
  d.output_length = length;
  sdd1_decomp_init(&d);
  return d;
}

std::vector<u8> decode(const std::vector<u8> &stream, u32 length) {
  Input in{stream};
  Sdd1Decoder d = decoder_over(&in, 0, (u16)length);
  std::vector<u8> out(length ? length : 65536);
  sdd1_decompress(&d, out.data());
  return out;
}

std::vector<u8> read_file(const std::filesystem::path &p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<u8>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string encoder_script() { return std::string(MORVEK_TEST_SOURCE_DIR) + "/coprocessors/sdd1_encoder.py"; }
std::string fixture_dir() { return std::string(MORVEK_TEST_SOURCE_DIR) + "/coprocessors/fixtures"; }

std::string hex(const u8 *b, size_t n) {
  std::string s;
  char t[3];
  for (size_t i = 0; i < n; i++) {
    snprintf(t, sizeof t, "%02x", b[i]);
    s += t;
  }
  return s;
}

}  // namespace

// Each entry is the bits below the index's leading 1, inverted and reversed.
TEST(Sdd1Decoder, RunCountTable) {
  struct Case {
    unsigned index;
    u8 run;
  } cases[] = {
      {0, 0},  {1, 0},  {2, 1},  {3, 0},  {4, 3},  {5, 1},  {6, 2},  {7, 0},  {8, 7},    {9, 3},    {10, 5},
      {11, 1}, {12, 6}, {13, 2}, {14, 4}, {15, 0}, {16, 15}, {31, 0}, {64, 63}, {128, 127}, {255, 0}, {129, 63},
  };
  for (const Case &c : cases) EXPECT_EQ(g_sdd1_run_count[c.index], c.run) << "index " << c.index;
}

// The header's high nibble chooses the layout, its low nibble holds the first code bits.
TEST(Sdd1Decoder, HeaderChoosesLayoutAndStartsTheCodeStream) {
  struct Case {
    u8 header;
    u8 type, info, plane;
  } cases[] = {
      {0xC5, 0xC0, 0x00, 0}, {0x00, 0x00, 0x00, 1}, {0x3F, 0x00, 0x30, 1}, {0x55, 0x40, 0x10, 7},
      {0xA0, 0x80, 0x20, 3}, {0xF0, 0xC0, 0x30, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.header);
    Input in{{c.header, 0x00}};
    Sdd1Decoder d = decoder_over(&in);
    EXPECT_EQ(d.bitplane_type, c.type);
    EXPECT_EQ(d.context_bits_info, c.info);
    EXPECT_EQ(d.current_bitplane, c.plane);
    EXPECT_EQ(d.bit_count, 4);
    EXPECT_EQ(d.byte_address, 0u) << "the header is read without advancing";
  }
  // $C5: low nibble 0101. The first codeword starts with its 0, the second with its 1 and
  // takes the next bits across into the following byte.
  Input in{{0xC5, 0xE0}};
  Sdd1Decoder d = decoder_over(&in);
  EXPECT_EQ(sdd1_gcr_read(&d, 2), 0x50);
  EXPECT_EQ(d.bit_count, 5);
  EXPECT_EQ(sdd1_gcr_read(&d, 2), 0xBC) << "1, then 01 and the next byte's 11100 in the window";
  EXPECT_EQ(d.bit_count, 0);
  EXPECT_EQ(d.byte_address, 1u);
}

// A codeword read at bit count 7 with a leading 1 spans into the next byte; the count
// goes to 8 + L, so the address moves on one byte and the count wraps.
TEST(Sdd1Decoder, CodewordAcrossTheByteBoundary) {
  struct Case {
    u8 byte0, byte1, bit_count, length;
    u8 codeword, count_after;
    u32 address_after;
  } cases[] = {
      {0x01, 0xB0, 7, 3, 0xD8, 3, 1}, /* 1 + 011 from the next byte */
      {0x01, 0xFF, 7, 7, 0xFF, 7, 1},
      {0x01, 0x00, 7, 0, 0x80, 0, 1}, /* code length 0: the count is exactly 8 */
      {0xFE, 0x80, 7, 2, 0x00, 0, 1}, /* a leading 0 at bit 7 also ends the byte */
      {0x80, 0x00, 0, 7, 0x80, 0, 1}, /* 1 + seven bits fill the byte */
      {0x80, 0x00, 0, 6, 0x80, 7, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "bit count " << (int)c.bit_count << " length " << (int)c.length);
    Input in{{c.byte0, c.byte1}};
    Sdd1Decoder d = decoder_over(&in);
    d.bit_count = c.bit_count;
    EXPECT_EQ(sdd1_gcr_read(&d, c.length), c.codeword);
    EXPECT_EQ(d.bit_count, c.count_after);
    EXPECT_EQ(d.byte_address, c.address_after);
  }
}

// A run generator: "0" is 2^k MPS bits ending the run on the last; "1" + bits is a run of
// MPS bits ended by an LPS.
TEST(Sdd1Decoder, BitGeneratorRuns) {
  struct Case {
    std::vector<u8> stream; /* the code stream starts at bit 4 of byte 0 */
    u8 k;
    const char *bits; /* bits and, after each, '.' or '|' for the end of a run */
  } cases[] = {
      {{0x00}, 2, "0.0.0.0|"},            /* 0: four MPS */
      {{0x0E, 0x00}, 2, "1|"},            /* 1 11: run 0, the LPS at once */
      {{0x08, 0x00}, 2, "0.0.0.1|"},      /* 1 00: run 3 */
      {{0x0A, 0x00}, 2, "0.1|"},          /* 1 01: run 1 (inverted 10, reversed 01) */
      {{0x08, 0x00}, 0, "1|0|"},          /* 1: an LPS at once; then 0: one MPS */
      {{0x00, 0x00}, 7, "0.0.0.0.0.0.0."}, /* the first of 128 MPS */
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bits);
    Input in{c.stream};
    Sdd1Decoder d = decoder_over(&in);
    std::string got;
    for (size_t i = 0; i < strlen(c.bits) / 2; i++) {
      bool end = false;
      got += (char)('0' + sdd1_bg_get_bit(&d, c.k, &end));
      got += end ? '|' : '.';
    }
    EXPECT_EQ(got, c.bits);
  }
}

// Output length 0 is 65,536 bytes; any other length is exactly that many. An all-zero
// stream decodes to zeros (every codeword a run of MPS), so the bytes written show up
// against a filled buffer.
TEST(Sdd1Decoder, OutputLength) {
  struct Case {
    u16 length;
    u32 written;
  } cases[] = {{0, 65536}, {1, 1}, {2, 2}, {3, 3}, {65535, 65535}};
  for (u8 header : {0x00, 0x40, 0x80, 0xC0}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << "header " << (int)header << " length " << c.length);
      Input in{{header}};
      Sdd1Decoder d = decoder_over(&in, 0, c.length);
      std::vector<u8> out(65536 + 16, 0xAA);
      sdd1_decompress(&d, out.data());
      size_t zeros = 0;
      while (zeros < out.size() && out[zeros] == 0) zeros++;
      EXPECT_EQ(zeros, c.written);
    }
  }
}

// The decoder returns exactly what the separate compressor was given: every layout, every
// context choice, random and picture-like data, even and odd lengths.
TEST(Sdd1Decoder, RoundTripsThePythonCompressor) {
  const std::filesystem::path dir = std::filesystem::path(MORVEK_TEST_OUT_DIR) / "sdd1_round_trip";
  std::filesystem::remove_all(dir);
  const std::string cmd = "python3 '" + encoder_script() + "' cases '" + dir.string() + "'";
  ASSERT_EQ(test_system(cmd.c_str()), 0) << cmd;
  std::ifstream listing(dir / "cases.txt");
  std::string name;
  u32 length = 0;
  int cases = 0;
  bool seen[4][4] = {};
  while (listing >> name >> length) {
    SCOPED_TRACE(name);
    const std::vector<u8> stream = read_file(dir / (name + ".sdd1"));
    const std::vector<u8> raw = read_file(dir / (name + ".raw"));
    ASSERT_FALSE(stream.empty());
    ASSERT_EQ(raw.size(), length);
    EXPECT_TRUE(decode(stream, length) == raw);
    seen[stream[0] >> 6][(stream[0] >> 4) & 3] = true;
    cases++;
  }
  EXPECT_GE(cases, 100);
  for (int t = 0; t < 4; t++)
    for (int i = 0; i < 4; i++) EXPECT_TRUE(seen[t][i]) << "no case of type " << t << " context " << i;
}

// Streams kept in fixtures/: the SHA-256 of their decoded bytes pins the decoder, and the
// compressor must still make the same streams from the same data.
TEST(Sdd1Decoder, KeptStreams) {
  struct Case {
    const char *file;
    u32 length;
    const char *sha256;
  } cases[] = {
      {"sdd1_fixture_2bpp.sdd1", 512, "a64dcf2ec40a4e1b072f4a9591ceed3520533656903991d9ead617f7c554dbf4"},
      {"sdd1_fixture_8bpp.sdd1", 1024, "3abfc2bc68e1c7cb0d01acb9e25913618b951e7c2b1f717d02b4b8d819351963"},
      {"sdd1_fixture_4bpp.sdd1", 777, "f9d23f6897a30b6b1625f5d0bd98e218d48a1a7a865d2242145734a90233fca1"},
      {"sdd1_fixture_mode7.sdd1", 2048, "0110f2fe7d3fb24fea50f91eb49db9250c2515088d97d6d13f43a1b7e16bc1b2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<u8> stream = read_file(std::filesystem::path(fixture_dir()) / c.file);
    ASSERT_FALSE(stream.empty());
    const std::vector<u8> out = decode(stream, c.length);
    u8 digest[32];
    sha256_digest(out.data(), out.size(), digest);
    EXPECT_EQ(hex(digest, 32), c.sha256);
  }
  const std::string cmd = "python3 '" + encoder_script() + "' check '" + fixture_dir() + "'";
  EXPECT_EQ(test_system(cmd.c_str()), 0) << cmd;
}
