// Hash functions against the standard check values and Debian's sha1sum/sha256sum.
#include "platform/hash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

static std::string hex(const u8 *d, int n) {
  std::string s;
  char b[3];
  for (int i = 0; i < n; i++) {
    snprintf(b, sizeof b, "%02x", d[i]);
    s += b;
  }
  return s;
}

// Bit-at-a-time reference of the reflected CRC-32, independent of the sliced tables.
static u32 crc32_bitwise(const u8 *p, size_t n) {
  u32 c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) {
    c ^= p[i];
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

TEST(Crc32, StandardCheckValueAndEmptyInput) {
  EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32_compute("", 0), 0u);
  EXPECT_EQ(crc32_update(0, "", 0), 0u);
}

// Every length from 0 to 67 and every start alignment 0-7 crosses the 8-byte fast path,
// the byte tail and unaligned loads.
TEST(Crc32, SlicedMatchesBitwiseAtEveryLengthAndAlignment) {
  u8 buf[80];
  for (int i = 0; i < 80; i++) buf[i] = (u8)(i * 37 + 11);
  for (int align = 0; align < 8; align++)
    for (int len = 0; len < 68 && align + len <= 80; len++) {
      const u8 *p = buf + align;
      EXPECT_EQ(crc32_compute(p, (u64)len), crc32_bitwise(p, (size_t)len)) << "align " << align << " len " << len;
      EXPECT_EQ(crc32_update(0xFFFFFFFFu, p, (u64)len) ^ 0xFFFFFFFFu, crc32_compute(p, (u64)len));
    }
}

TEST(Crc32, UpdateChainsAcrossSplits) {
  const char *text = "The quick brown fox jumps over the lazy dog";
  size_t n = strlen(text);
  u32 whole = crc32_compute(text, n);
  EXPECT_EQ(whole, 0x414FA339u);
  for (size_t cut = 0; cut <= n; cut++) {
    u32 c = crc32_update(0xFFFFFFFFu, text, cut);
    c = crc32_update(c, text + cut, n - cut);
    EXPECT_EQ(c ^ 0xFFFFFFFFu, whole) << "cut " << cut;
  }
}

struct ShaCase {
  int length; /* bytes of 'a' */
  const char *sha1;
  const char *sha256;
};

// Values from sha1sum / sha256sum. 55 fits one padding block; 56 and 63 need two; 64 is a
// whole block plus one padding block; 119/120 the same edge one block further.
static const ShaCase kShaCases[] = {
    {0, "da39a3ee5e6b4b0d3255bfef95601890afd80709", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {55, "c1c8bbdc22796e28c0e15163d20899b65621d65a", "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {56, "c2db330f6083854c99d4b5bfb6e8f29f201be699", "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {63, "03f09f5b158a7a8cdad920bddc29b81c18a551f5", "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
    {64, "0098ba824b5c16427bd7a1122a5a442a25ec644d", "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {65, "11655326c708d70319be2610e8a57d9a5b959d3b", "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
    {119, "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56", "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
    {120, "f34c1488385346a55709ba056ddd08280dd4c6d6", "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
    {1000, "291e9a6c66994949b57ba5e650361e98fc36b1ba", "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
};

TEST(Sha, AbcMatchesTheStandardDigests) {
  u8 d1[20], d256[32];
  sha1_digest("abc", 3, d1);
  sha256_digest("abc", 3, d256);
  EXPECT_EQ(hex(d1, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(hex(d256, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha, PaddingBlockEdgesMatchCoreutils) {
  static char buf[1000];
  memset(buf, 'a', sizeof buf);
  for (const ShaCase &c : kShaCases) {
    u8 d1[20], d256[32];
    sha1_digest(buf, (u64)c.length, d1);
    sha256_digest(buf, (u64)c.length, d256);
    EXPECT_EQ(hex(d1, 20), c.sha1) << "length " << c.length;
    EXPECT_EQ(hex(d256, 32), c.sha256) << "length " << c.length;
  }
}

// The stream gives the coreutils digests whatever the pieces: one byte at a time, pieces
// that straddle block edges (7 and 61 bytes), and the whole at once.
TEST(Sha, StreamMatchesCoreutilsForAnyPieceSize) {
  static char buf[1000];
  memset(buf, 'a', sizeof buf);
  for (const ShaCase &c : kShaCases) {
    for (int piece : {1, 7, 61, 64, 1000}) {
      Sha256Stream s;
      sha256_begin(&s);
      for (int at = 0; at < c.length; at += piece)
        sha256_add(&s, buf + at, (u64)(c.length - at < piece ? c.length - at : piece));
      sha256_add(&s, buf, 0); /* an empty piece changes nothing */
      u8 d[32];
      sha256_end(&s, d);
      EXPECT_EQ(hex(d, 32), c.sha256) << "length " << c.length << " piece " << piece;
    }
  }
}
