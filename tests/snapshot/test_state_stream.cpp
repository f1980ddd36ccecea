// State stream transports: bounds, sticky errors, size queries, peeks, the file reader and
// the skip reader's equivalence with the memory reader.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "snapshot/state_stream.h"

TEST(StateStream, MemoryWriteEndsExactlyAtCapacityThenOverflows) {
  uint8_t buf[8] = {};
  uint8_t data[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  StateStream s = state_stream_mem_writer(buf, 8, 0);
  // A transfer of no bytes is allowed and leaves the position where it was.
  state_xfer(&s, data, 0);
  EXPECT_EQ(s.pos, 0u);
  state_xfer(&s, data, 8);
  EXPECT_FALSE(s.error);
  EXPECT_EQ(s.pos, 8u);
  // The buffer is full at 8, so a ninth byte sets the error and the position stays at 8.
  state_xfer(&s, data, 1);
  EXPECT_TRUE(s.error);
  EXPECT_EQ(s.pos, 8u);
  EXPECT_EQ(0, memcmp(buf, data, 8));
}

TEST(StateStream, ErrorIsStickyAndMovesNothing) {
  uint8_t buf[4] = {9, 9, 9, 9};
  uint8_t out[4] = {};
  StateStream s = state_stream_mem_reader(buf, 4, 0);
  state_xfer(&s, out, 5);
  EXPECT_TRUE(s.error);
  // Two bytes would fit in the four, so only the error left by the first call can stop this one.
  // The zero in out shows that none of the 9s arrived.
  state_xfer(&s, out, 2);
  EXPECT_EQ(s.pos, 0u);
  EXPECT_EQ(out[0], 0);
}

TEST(StateStream, NullBufferCountsInWriteAndFailsInRead) {
  uint8_t v[100] = {};
  // With a null buffer the capacity of 0 is no limit: the writer just counts, 60 + 40 = 100.
  // Saving code uses this to size its buffer before the real pass.
  StateStream w = state_stream_mem_writer(nullptr, 0, 0);
  state_xfer(&w, v, 60);
  state_xfer(&w, v, 40);
  EXPECT_FALSE(w.error);
  EXPECT_EQ(w.pos, 100u);
  StateStream r = state_stream_mem_reader(nullptr, 0, 0);
  state_xfer(&r, v, 1);
  EXPECT_TRUE(r.error);
}

TEST(StateStream, PeekRules) {
  uint8_t buf[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  uint8_t out[4] = {};
  StateStream r = state_stream_mem_reader(buf, 10, 2);
  // The offset counts from the current position: 2 + 4 = 6, and four bytes from there end at 10.
  EXPECT_TRUE(state_peek(&r, 4, out, 4)); /* ends exactly at cap */
  EXPECT_EQ(out[0], 6);
  EXPECT_EQ(r.pos, 2u);
  // One further on would end at 11, past the cap. A failed peek returns false but does not set the
  // sticky error.
  EXPECT_FALSE(state_peek(&r, 5, out, 4));
  EXPECT_FALSE(r.error);
  StateStream w = state_stream_mem_writer(buf, 10, 0);
  EXPECT_FALSE(state_peek(&w, 0, out, 1));
  r.error = 1;
  EXPECT_FALSE(state_peek(&r, 0, out, 1));
}

TEST(StateStream, SkipAdvancesLikeTheReaderWithoutTouchingData) {
  uint8_t blob[16];
  for (int i = 0; i < 16; i++) blob[i] = (uint8_t)i;
  uint8_t field[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  StateStream k = state_stream_skip_reader(blob, 16, 8);
  StateStream r = state_stream_mem_reader(blob, 16, 8);
  state_xfer(&k, field, 6);
  uint8_t got[6];
  state_xfer(&r, got, 6);
  EXPECT_EQ(k.pos, r.pos);
  EXPECT_EQ(field[0], 0xAA);
  // Both readers stand at 14 of 16, so three more bytes would reach 17. The skip reader keeps the
  // same bounds although it copies nothing.
  state_xfer(&k, field, 3);
  EXPECT_TRUE(k.error);
}

TEST(StateStream, FileReaderReadsBackAndFailsPastTheEnd) {
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s/stream_file_reader.bin", MORVEK_TEST_OUT_DIR);
  FILE *f = fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  uint8_t data[5] = {1, 2, 3, 4, 5};
  StateStream w = state_stream_file_writer(f);
  state_xfer(&w, data, 5);
  EXPECT_FALSE(w.error);
  // The close flushes buffered bytes, so it has to succeed before the file is read back.
  ASSERT_EQ(fclose(f), 0);

  f = fopen(path, "rb");
  ASSERT_NE(f, nullptr);
  StateStream r = state_stream_file_reader(f);
  EXPECT_FALSE(state_peek(&r, 0, data, 1)) << "file streams cannot look ahead";
  uint8_t got[4] = {};
  state_xfer(&r, got, 3);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(got[2], 3);
  state_xfer(&r, got, 3); /* only 2 bytes left */
  EXPECT_TRUE(r.error);
  fclose(f);
  remove(path);
}
