// Formatted appends into fixed buffers.
#include <gtest/gtest.h>

#include "platform/text_append.h"

namespace {

TEST(TextAppend, CutsToFitAndStopsWhenFull) {
  char buf[8] = "ab";
  EXPECT_EQ(text_appendf(buf, sizeof buf, "%d", 123), 3);
  EXPECT_STREQ(buf, "ab123");
  EXPECT_EQ(text_appendf(buf, sizeof buf, "%s", "xyz"), 3); /* cut: two of three fit */
  EXPECT_STREQ(buf, "ab123xy");
  EXPECT_EQ(text_appendf(buf, sizeof buf, "%s", "more"), 7); /* full: the old length */
  EXPECT_STREQ(buf, "ab123xy");
  EXPECT_EQ(text_appendf(buf, 0, "%s", "x"), 0);
}

} // namespace
