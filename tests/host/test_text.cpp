// Text helpers: in-place splitters (the line splitters over a table of line ends), case-free comparison, booleans, buffer growth and
// file-name replacement.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/text.h"

namespace {

// The splitter works inside the caller's buffer: it cuts the line there, returns a pointer into it
// and moves the cursor past the line feed. Handing out the last line sets the cursor to null, and
// a call with a null cursor returns null, which is what ends a caller's loop.
TEST(Text, NextLineDropsCommentsBlanksAndCarriageReturn) {
  char buf[] = "  a = 1 # note\r\nb";
  char *cur = buf;
  EXPECT_STREQ(text_next_line(&cur), "a = 1");
  ASSERT_NE(cur, nullptr);
  EXPECT_STREQ(cur, "b");
  EXPECT_STREQ(text_next_line(&cur), "b");
  EXPECT_EQ(cur, nullptr);
  EXPECT_EQ(text_next_line(&cur), nullptr);

  // A line with nothing but a comment comes back as "", not null, so a loop that runs until null
  // does not stop early at it.
  char only[] = "# only a comment\n";
  cur = only;
  char *line = text_next_line(&cur);
  ASSERT_NE(line, nullptr);
  EXPECT_STREQ(line, "");
}

// The two line splitters over the same bytes: text_next_line reads a NUL-terminated text
// and stops at its first NUL byte; text_next_line_in is given the length and reads past
// one (the byte ends only the text of its line). A line feed ends a line; a carriage
// return only where it trails its line. The last line is what follows the last line
// feed, empty when the text ends with one.
TEST(Text, LineSplittersTable) {
  struct Case {
    const char *what;
    std::string bytes;
    std::vector<std::string> lines, lines_in; /* lines_in empty: the same as lines */
  } cases[] = {
      {"line feeds", "a\nb\n", {"a", "b", ""}, {}},
      {"no final line feed", "a\nb", {"a", "b"}, {}},
      {"carriage return and line feed", "a = 1\r\nb\r\n", {"a = 1", "b", ""}, {}},
      {"a lone carriage return is no line end", "a\rb\rc\n", {"a\rb\rc", ""}, {}},
      {"carriage return on the last line", "a\r", {"a"}, {}},
      {"empty lines", "\n\n\r\n", {"", "", "", ""}, {}},
      {"an empty text", "", {""}, {}},
      {"blanks and comments", " \ta = 1 \t# note\r\n# only a comment\n  \t\n", {"a = 1", "", "", ""}, {}},
      {"blanks before a carriage return and after it", "a \r \t\nb", {"a", "b"}, {}},
      {"a NUL byte", std::string("a\nb\0c\nd\n", 8), {"a", "b"}, {"a", "b", "d", ""}},
      {"a NUL byte ending the text", std::string("a\0", 2), {"a"}, {"a"}},
      {"a NUL byte after a comment", std::string("a # b\0\nc", 8), {"a"}, {"a", "c"}},
  };
  // The rows with a NUL byte give their length because a std::string made from the bare literal
  // would stop at that byte. In "a\nb\0c\nd\n" the first splitter ends at "b"; the second also
  // returns "b", as the c lies behind the NUL, then goes on to "d" and the empty last line.
  for (const Case &c : cases) {
    for (int in = 0; in < 2; in++) {
      // Each pass needs a fresh copy, since the splitters write into the bytes they are given.
      std::vector<char> buf(c.bytes.begin(), c.bytes.end());
      buf.push_back(0);
      char *cursor = buf.data();
      // The end leaves out the added terminator, so the length-aware splitter does not count it as
      // text.
      const char *end = buf.data() + c.bytes.size();
      std::vector<std::string> got;
      while (char *line = in ? text_next_line_in(&cursor, end) : text_next_line(&cursor)) {
        got.push_back(line);
        // No row has more than 4 lines; the bound stops a splitter whose cursor never becomes
        // null.
        ASSERT_LT(got.size(), 16u) << c.what;
      }
      EXPECT_EQ(got, in && !c.lines_in.empty() ? c.lines_in : c.lines) << c.what << (in ? " (with its length)" : "");
    }
  }
}

// Unlike the line and token splitters, this one returns "" at the end of the text, so a caller
// tests for an empty word. A quote that is never closed takes the rest of the text.
TEST(Text, NextWordAndQuotes) {
  char buf[] = "  \"two words\" third";
  char *cur = buf;
  EXPECT_STREQ(text_next_word(&cur), "two words");
  EXPECT_STREQ(text_next_word(&cur), "third");
  EXPECT_STREQ(text_next_word(&cur), "");
  char open[] = "\"no end here";
  cur = open;
  EXPECT_STREQ(text_next_word(&cur), "no end here");
}

TEST(Text, TokensAndKeyValue) {
  char buf[] = " F1,  None,F3";
  char *cur = buf;
  EXPECT_STREQ(text_next_token(&cur, ','), "F1");
  EXPECT_STREQ(text_next_token(&cur, ','), "None");
  EXPECT_STREQ(text_next_token(&cur, ','), "F3");
  EXPECT_EQ(cur, nullptr);
  EXPECT_EQ(text_next_token(&cur, ','), nullptr);

  // Blanks go on both sides of the equals sign, but the one after 40 stays: the value's tail is
  // not trimmed here.
  char kv[] = "Volume \t=  40 ";
  char *v = text_split_key_value(kv);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(kv, "Volume");
  EXPECT_STREQ(v, "40 ");
  char none[] = "no equals";
  EXPECT_EQ(text_split_key_value(none), nullptr);
}

TEST(Text, BooleansAndCase) {
  struct {
    const char *text;
    bool is_bool, value;
  } cases[] = {{"TRUE", true, true}, {"Yes", true, true}, {"oFF", true, false}, {"0", true, false},
               {"on", true, true},   {"2", false, false}, {"yes!", false, false}, {"o", false, false},
               {"", false, false}};
  for (const auto &c : cases) {
    // Starting from the opposite of the expected value makes a store visible, and a missing one
    // too.
    bool v = !c.value;
    EXPECT_EQ(text_parse_bool(c.text, &v), c.is_bool) << c.text;
    if (c.is_bool) {
      EXPECT_EQ(v, c.value) << c.text;
    } else {
      EXPECT_EQ(v, !c.value) << c.text; /* not stored */
    }
    // Without an output pointer the result is the value itself: "0" gives true with a pointer and
    // false without, the same as text that is no boolean.
    EXPECT_EQ(text_parse_bool(c.text, nullptr), c.is_bool && c.value) << c.text;
  }
  EXPECT_TRUE(text_equal_nocase("KeyMap", "keymap"));
  EXPECT_FALSE(text_equal_nocase("KeyMap", "keymaps"));
  // These two differ by 0x20, just as "A" and "a" do, so a fold of that bit on every byte would
  // wrongly match them.
  EXPECT_FALSE(text_equal_nocase("[", "{")); /* only A-Z fold */
  EXPECT_STREQ(text_skip_prefix_nocase("SHIFT+F1", "Shift+"), "F1");
  EXPECT_EQ(text_skip_prefix("SHIFT+F1", "Shift+"), nullptr);
  EXPECT_STREQ(text_skip_prefix("Shift+F1", "Shift+"), "F1");
}

// Eight bytes fill a capacity of 8 without growth, so no room is kept for a terminator. The ninth
// byte takes it to 20, and the last append to exactly the 9 + 100 needed.
TEST(Text, BufferGrowth) {
  TextBuffer b = {nullptr, 0, 0};
  text_buffer_append(&b, "x", 1);
  EXPECT_EQ(b.capacity, 8u);
  text_buffer_append(&b, "1234567", 7);
  EXPECT_EQ(b.capacity, 8u);
  text_buffer_append(&b, "y", 1);
  EXPECT_EQ(b.capacity, 20u);
  text_buffer_append(&b, std::string(100, 'z').data(), 100);
  EXPECT_EQ(b.capacity, 109u);
  EXPECT_EQ(b.size, 109u);
  EXPECT_EQ(memcmp(b.data, "x1234567y", 9), 0);
  free(b.data);
}

TEST(Text, ReplaceFileNameAndDup) {
  struct {
    const char *path, *name, *want;
  } cases[] = {{"C:\\games\\config.ini", "extra.ini", "C:\\games\\extra.ini"},
               {"config.ini", "extra.ini", "extra.ini"},
               {"a/b\\c/d.ini", "e.ini", "a/b\\c/e.ini"}};
  // The cut is at the last separator of either kind: in the mixed path that is the slash before
  // d.ini. The result is a heap string the caller frees.
  for (const auto &c : cases) {
    char *r = path_replace_file_name(c.path, c.name);
    EXPECT_STREQ(r, c.want);
    free(r);
  }
  char *s = nullptr;
  text_replace_dup(&s, "one");
  text_replace_dup(&s, "two");
  EXPECT_STREQ(s, "two");
  free_and_null(&s);
  EXPECT_EQ(s, nullptr);
}

TEST(Text, ReadWholeFile) {
  const char *path = "text_read_whole.bin";
  FILE *f = fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  fwrite("ab\0cd", 1, 5, f);
  fclose(f);
  u64 len = 0;
  char *data = read_whole_file(path, &len);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(len, 5u);
  // Six bytes are compared though the length is 5: the reader adds a NUL that it does not count.
  EXPECT_EQ(memcmp(data, "ab\0cd\0", 6), 0);
  free(data);
  remove(path);
  EXPECT_EQ(read_whole_file("no/such/file", nullptr), nullptr);
  EXPECT_EQ(read_whole_file(".", nullptr), nullptr); /* a folder */
}

} // namespace
