// The variant envelope: ids of up to 31 characters, the CRC and length checks, and that
// a blob made under one variant never unwraps under another or under none.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "snapshot/state_envelope.h"

namespace {

typedef std::vector<u8> Blob;

// A payload wrapped under id; empty when the wrap fails.
Blob wrap(const std::string &payload, const char *id) {
  // A null buffer with no room only asks for the size. An id that is refused gives 0 here, so the
  // caller sees an empty blob.
  u64 n = state_envelope_wrap(nullptr, 0, payload.size(), id);
  if (n == 0) return Blob();
  EXPECT_EQ(n, payload.size() + 52) << "the size query";
  Blob b((size_t)n);
  // The payload goes in behind the head before the real wrap, because the wrap call is given only
  // its length and builds the envelope around bytes already in place.
  memcpy(b.data() + STATE_ENVELOPE_HEAD, payload.data(), payload.size());
  // Room for n - 1 bytes must be refused with 0, and the next call on the same buffer must still
  // succeed.
  EXPECT_EQ(state_envelope_wrap(b.data(), n - 1, payload.size(), id), 0u) << "one byte short";
  EXPECT_EQ(state_envelope_wrap(b.data(), n, payload.size(), id), n);
  return b;
}

// A refused unwrap and a payload that differs both give false; p and n are read only after the
// unwrap succeeds.
bool unwrap_is(const Blob &b, const char *id, const std::string &want) {
  const u8 *p = nullptr;
  u64 n = 0;
  if (!state_envelope_unwrap(b.data(), b.size(), id, &p, &n)) return false;
  return std::string((const char *)p, (size_t)n) == want;
}

TEST(StateEnvelope, IdLengths) {
  // 31 and 32 characters sit on either side of the longest id allowed.
  const std::string id31(31, 'v'), id32(32, 'v');
  struct {
    const char *id;
    bool ok;
  } cases[] = {{"a", true}, {id31.c_str(), true}, {id32.c_str(), false}, {"", false}, {nullptr, false}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.id ? c.id : "(null)");
    EXPECT_EQ(state_envelope_id_ok(c.id), c.ok);
    Blob b = wrap("SLTRpayload", c.id);
    EXPECT_EQ(!b.empty(), c.ok);
    if (c.ok) {
      EXPECT_TRUE(unwrap_is(b, c.id, "SLTRpayload"));
    }
  }
}

TEST(StateEnvelope, DamagedOrForeignEnvelopesAreRefused) {
  static const char k_payload[] = "SLTR\x0a\0\0\0 some machine";
  // The payload holds NUL bytes, so its length comes from the array less the closing NUL: 21
  // bytes, and 73 once wrapped.
  const std::string payload(k_payload, sizeof k_payload - 1);
  Blob good = wrap(payload, "a");
  ASSERT_EQ(good.size(), payload.size() + 52);
  EXPECT_EQ(0, memcmp(good.data(), "KWGUARD\x01", 8));
  EXPECT_TRUE(unwrap_is(good, "a", payload));

  Blob flipped = good;
  if (!flipped.empty()) flipped[flipped.size() - 1] ^= 1;
  Blob appended = good;
  appended.push_back(0);
  Blob in_payload = good;
  // Three bytes past the head is the payload's 'R', which turns from 0x52 into 0x12.
  in_payload[STATE_ENVELOPE_HEAD + 3] ^= 0x40;
  Blob short_len = good;
  // Byte 8 is the first one after the eight bytes of magic compared above.
  short_len[8]--;
  struct {
    const char *what;
    const Blob *blob;
    const char *id;
  } cases[] = {
      {"last byte changed", &flipped, "a"},     {"one byte appended", &appended, "a"},
      {"payload changed", &in_payload, "a"},    {"length field changed", &short_len, "a"},
      {"made under a, read under ab", &good, "ab"}, {"made under a, read under none", &good, nullptr},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    const u8 *p = nullptr;
    u64 n = 0;
    EXPECT_FALSE(state_envelope_unwrap(c.blob->data(), c.blob->size(), c.id, &p, &n));
  }
}

TEST(StateEnvelope, PlainBlobsPassOnlyWithoutAnId) {
  Blob plain = {'S', 'L', 'T', 'R', 10, 0, 0, 0, 1, 2};
  Blob tiny = {'K', 'W', 'G'}; /* shorter than the magic: plain */
  EXPECT_TRUE(unwrap_is(plain, nullptr, std::string((char *)plain.data(), plain.size())));
  EXPECT_TRUE(unwrap_is(tiny, nullptr, "KWG"));
  const u8 *p;
  u64 n;
  EXPECT_FALSE(state_envelope_unwrap(plain.data(), plain.size(), "a", &p, &n));
  // Having no id lets plain bytes through, but a null blob of size 0 is still refused.
  EXPECT_FALSE(state_envelope_unwrap(nullptr, 0, nullptr, &p, &n));
}

} // namespace
