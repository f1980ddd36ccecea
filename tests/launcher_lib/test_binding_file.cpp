// Binding files: the whole-file read that tells a missing file from an unreadable one, the
// line walk, the text helpers and the whole-text writer with its line cleaning.
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "binding_test_dir.h"
#include "launcher_lib/bindings/binding_file.h"

namespace {

class BindingFile : public BindingDirTest {};

TEST_F(BindingFile, ReadTellsMissingFromUnreadable) {
  // The explicit length of 9 keeps the NUL inside the string; built from the bare literal it would
  // end after "a".
  const std::string bytes("a\0b\r\nlast", 9);
  write("f.ini", bytes);
  ASSERT_EQ(mkdir(path("folder").c_str(), 0777), 0);
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0666), 0);
  struct {
    const char *name;
    int result;
  } cases[] = {
      {"f.ini", TOLV_FILE_READ},      {"absent.ini", TOLV_FILE_MISSING}, {"folder", TOLV_FILE_ERROR},
      {"fifo", TOLV_FILE_ERROR},      /* refused at once, not waited on */
      {"f.ini/x", TOLV_FILE_ERROR}, /* a file where a folder should be is not a missing file */
  };
  for (const auto &c : cases) {
    // The junk pointer and the count of -1 show that a failed read overwrites both. The free below
    // depends on that too: it must get null or a real buffer.
    char *text = (char *)1;
    i32 n = -1;
    EXPECT_EQ(tolv_file_read(path(c.name).c_str(), &text, &n), c.result) << c.name;
    if (c.result == TOLV_FILE_READ) {
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(std::string(text, (size_t)n), bytes);
      // The buffer has one byte past the counted ones, a NUL, so the text can also be used as a C
      // string.
      EXPECT_EQ(text[n], 0);
    } else {
      EXPECT_EQ(text, nullptr) << c.name;
      EXPECT_EQ(n, 0) << c.name;
    }
    free(text);
    i32 count = -1;
    // The shorter form folds missing and unreadable into one answer: a null pointer and a count of
    // 0.
    char *all = tolv_file_read_all(path(c.name).c_str(), &count);
    EXPECT_EQ(all != nullptr, c.result == TOLV_FILE_READ) << c.name;
    EXPECT_EQ(count, c.result == TOLV_FILE_READ ? (i32)bytes.size() : 0) << c.name;
    free(all);
  }
  char *text;
  i32 n;
  write("empty.ini", "");
  ASSERT_EQ(tolv_file_read(path("empty.ini").c_str(), &text, &n), TOLV_FILE_READ);
  EXPECT_EQ(n, 0);
  EXPECT_STREQ(text, "");
  free(text);
}

TEST_F(BindingFile, LinesAndTextHelpers) {
  const std::string text = "one\n\ntwo\r\nthree";
  const char *cursor = text.data(), *end = text.data() + text.size();
  TolvLine l;
  std::string got;
  while (tolv_line_next(&cursor, end, &l)) got += "<" + std::string(l.text, (size_t)l.length) + ">";
  // The walk drops the line feed but leaves a carriage return in the line, and a last part without
  // a line feed is still a line.
  EXPECT_EQ(got, "<one><><two\r><three>");
  const std::string ends = "a\n";
  cursor = ends.data();
  int lines = 0;
  while (tolv_line_next(&cursor, ends.data() + ends.size(), &l)) lines++;
  EXPECT_EQ(lines, 1); /* no empty line after the last line feed */

  const std::string long_line(300, 'x');
  TolvLine ll = {long_line.data(), (i32)long_line.size()};
  char buf[256];
  tolv_line_copy(&ll, buf, sizeof buf);
  // 300 characters into 256 bytes: the copy is cut to 255 and the last byte holds the NUL.
  EXPECT_EQ(std::string(buf), std::string(255, 'x'));

  struct {
    const char *in, *out;
  } trims[] = {{" \tab c \t\r\n", "ab c"}, {"\r\nx", "\r\nx"}, {"", ""}, {" \n", ""}};
  // The two ends differ: spaces and tabs go from the front, while line breaks go from the back
  // alone, so "\r\nx" stays whole.
  for (const auto &t : trims) {
    std::string s = t.in;
    EXPECT_STREQ(tolv_trim(s.data()), t.out) << t.in;
  }
  // The length bounds the first name: 10 characters of "CONTROLSp2 = x" are "CONTROLSp2". The
  // lengths must also agree, so a prefix matches in neither direction.
  EXPECT_EQ(tolv_name_equals_ci("CONTROLSp2 = x", 10, "ControlsP2"), 1);
  EXPECT_EQ(tolv_name_equals_ci("Name", 4, "NameCustom"), 0);
  EXPECT_EQ(tolv_name_equals_ci("NameCustom", 10, "Name"), 0);
  EXPECT_EQ(tolv_name_equals_ci("", 0, ""), 1);

  std::string sec = "a]b\r\nc";
  // With 1 the closing bracket is blanked as well, as a section name needs; with 0 just the line
  // breaks are. Characters are replaced one for one, so the length stays.
  tolv_field_clean(sec.data(), 1);
  EXPECT_EQ(sec, "a b  c");
  std::string key = "a]b\n";
  tolv_field_clean(key.data(), 0);
  EXPECT_EQ(key, "a]b ");
}

TEST_F(BindingFile, WriterKeepsEveryLineOneLineAndReplacesAtomically) {
  write("out.ini", "old\n");
  TolvFileText t = {};
  // Put keeps its bytes as they are, line break included. A formatted line has the breaks inside
  // it blanked and gets one line feed, so the "[evil]" in a value cannot start a section.
  tolv_file_text_put(&t, "kept\r\n", 6);
  tolv_file_text_line(&t, "%s = %s", "Name", "Pad\r\n[evil]\nx = 1");
  tolv_file_text_line(&t, "%-9s = %d", "deadzone", 10);
  ASSERT_EQ(tolv_file_text_commit(&t, path("out.ini").c_str()), 1);
  EXPECT_EQ(read("out.ini"), "kept\r\nName = Pad  [evil] x = 1\ndeadzone  = 10\n");
  EXPECT_EQ(read("out.ini.bak"), "old\n");
  EXPECT_FALSE(temp_left("out.ini"));
  EXPECT_EQ(t.data, nullptr); /* the commit frees the text */

  TolvFileText failed = {};
  tolv_file_text_line(&failed, "x");
  failed.failed = 1; /* as after a failed allocation */
  EXPECT_EQ(tolv_file_text_commit(&failed, path("out.ini").c_str()), 0);
  EXPECT_EQ(read("out.ini"), "kept\r\nName = Pad  [evil] x = 1\ndeadzone  = 10\n");
}

} // namespace
