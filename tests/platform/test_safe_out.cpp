// The signal-safe formatter against the C library's, case by case, and its writer's
// bounded buffer and its descriptor output.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/safe_out.h"

namespace {

// The formatter's and snprintf's text of one format with its arguments.
#define SAME_AS_LIBC(...)                                                                                              \
  do {                                                                                                                 \
    char want[256], got[256];                                                                                          \
    const int wn = snprintf(want, sizeof want, __VA_ARGS__);                                                           \
    const size_t gn = safe_format(got, sizeof got, __VA_ARGS__);                                                       \
    EXPECT_STREQ(got, want) << #__VA_ARGS__;                                                                           \
    EXPECT_EQ(gn, (size_t)wn) << #__VA_ARGS__;                                                                         \
  } while (0)

// Checks the formatter in two roles: writing into a caller's buffer, where its text and returned
// length must equal snprintf's, and writing through a small buffer to a descriptor. The length is
// that of the whole text even when the buffer cuts it. The descriptor test ends with a flush,
// which also reports whether the output got through.
TEST(SafeOut, FormatsAsTheCLibraryDoes) {
  SAME_AS_LIBC("plain text, no conversions");
  SAME_AS_LIBC("%d %d %d %i", 0, -1, INT_MAX, INT_MIN);
  SAME_AS_LIBC("%u %lu %llu %zu", 0u, ULONG_MAX, ULLONG_MAX, (size_t)12345);
  SAME_AS_LIBC("%ld %lld", LONG_MIN, LLONG_MIN);
  // The arguments are too large for their types, so they must be narrowed first: 300 prints as 44,
  // 70000 as 4464, 200 as -56 and 40000 as -25536.
  SAME_AS_LIBC("%hhu %hu %hhd %hd", 300, 70000, 200, 40000);
  SAME_AS_LIBC("%x %X %llx %08lX %016llX", 0xbeefu, 0xbeefu, 0x123456789abcdefull, 0xC0000005ul, 0xdeadull);
  SAME_AS_LIBC("%04X %02X %06X %2X", 0x12u, 0xABCu, 0x7F8000u, 0x5u);
  SAME_AS_LIBC("[%5d] [%-5d] [%05d] [%3d]", 42, 42, -42, 12345);
  SAME_AS_LIBC("[%s] [%8s] [%-8s] [%.3s] [%5.2s]", "abc", "abc", "abc", "abcdef", "xyz");
  char null_text[16];
  // The volatile pointer hides the null from the compiler. The C standard does not define %s with
  // null, so the text is compared with a literal.
  const char *volatile none = nullptr;
  safe_format(null_text, sizeof null_text, "[%s]", none);
  EXPECT_STREQ(null_text, "[(null)]"); /* as glibc writes it */
  SAME_AS_LIBC("[%c%c] [%3c] 100%%", 'o', 'k', 'z');
  SAME_AS_LIBC("%p %p", (void *)0x7ffd1234abcdull, (void *)nullptr);
  SAME_AS_LIBC("%.4f %.4f %.4f %.4f", 0.0, 100.0, 25.0, 75.0);
  // 0.125, 0.375, 2.5 and 3.5 are exact in binary and so true ties, which go to the even digit:
  // 0.12, 0.38, 2 and 4.
  SAME_AS_LIBC("%.4f %.4f %.2f %.2f %.0f %.0f %.0f %f", 33.33333333, 66.66666667, 0.125, 0.375, 2.5, 3.5, 2.75, 1.5);
  SAME_AS_LIBC("%.4f %.1f %8.3f %-8.3f|", -12.3456789, 99.95, 3.14159, 2.5);
  SAME_AS_LIBC("%.3d %.5u", 7, 42u);
  SAME_AS_LIBC("%04lld-%02u-%02uT%02u:%02u:%02uZ", 2026LL, 12u, 16u, 7u, 5u, 0u);
}

TEST(SafeOut, TextBufferKeepsWhatFitsAndCountsTheRest) {
  char buf[8];
  // The whole text, abcdef-1234, has 11 characters; seven of them and the terminator fill the
  // eight bytes.
  EXPECT_EQ(safe_format(buf, sizeof buf, "%s-%d", "abcdef", 1234), 11u);
  EXPECT_STREQ(buf, "abcdef-");
  EXPECT_EQ(safe_format(buf, 1, "%s", "x"), 1u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(safe_format(buf, sizeof buf, "%.2f", 1e300), 3u); /* past the exact range */
  EXPECT_STREQ(buf, "inf");
}

TEST(SafeOut, DescriptorWriterFlushesWhenItFillsAndAtTheEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  char small[4];
  SafeOut o;
  safe_out_init(&o, fds[1], small, sizeof small);
  // The text is longer than the four-byte buffer, so part of it must reach the pipe before the
  // final flush. Its 21 characters and the one below make the 22 counted in len_total.
  safe_out_printf(&o, "%s=%u;", "seventeen-letters", 17u);
  safe_out_putc(&o, '!');
  EXPECT_TRUE(safe_out_flush(&o));
  close(fds[1]);
  char got[64] = {};
  const ssize_t n = read(fds[0], got, sizeof got - 1);
  close(fds[0]);
  EXPECT_EQ(std::string(got, n > 0 ? (size_t)n : 0), "seventeen-letters=17;!");
  EXPECT_EQ(o.len_total, 22u);

  char pipe_buf[8];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  // Without this, writing to a pipe that has no reader would end the test program by SIGPIPE
  // instead of returning an error.
  signal(SIGPIPE, SIG_IGN);
  safe_out_init(&o, fds[1], pipe_buf, sizeof pipe_buf);
  safe_out_puts(&o, "lost");
  EXPECT_FALSE(safe_out_flush(&o)); /* the reader is gone */
  EXPECT_TRUE(o.failed);
  close(fds[1]);
}

} // namespace
