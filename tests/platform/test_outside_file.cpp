// Opening outside files: a regular file opens, reads whole and can be created or
// truncated; a FIFO (with no writer, so a plain open would wait for ever), a folder, a
// device and a link to a FIFO are refused at once and named for what they are, and the
// writer never creates over them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/outside_file.h"
#include "support/test_files.h"

namespace {

// Every test starts from a new temporary folder with a filled file, an empty file, a FIFO, a
// subfolder and links to the FIFO and the filled file. The tests walk tables of paths through the
// kind query, the readers and the writers, and compare both the returned pointer and the reported
// kind. Two paths for writing are covered, platform_create_regular and platform_open_write, and
// their rows run in order on the same folder, so a row sees what earlier rows wrote.
class OutsideFile : public testing::Test {
protected:
  void SetUp() override {
    dir_ = test_temp_dir("outside_file");
    ASSERT_FALSE(dir_.empty()) << strerror(errno);
    ASSERT_TRUE(test_file_write(at("file"), "bytes\n"));
    ASSERT_TRUE(test_file_write(at("empty"), ""));
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0666), 0);
    ASSERT_EQ(mkdir(at("folder").c_str(), 0777), 0);
    ASSERT_EQ(symlink(at("fifo").c_str(), at("link-to-fifo").c_str()), 0);
    ASSERT_EQ(symlink(at("file").c_str(), at("link-to-file").c_str()), 0);
  }
  // remove_all deletes the links themselves without following them, and the folder goes whether
  // the test passed or failed.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string at(const char *name) const { return dir_ + "/" + name; }
  std::string dir_;
};

struct KindCase {
  const char *name; /* under the test folder, or an absolute path */
  PlatformFileKind kind;
  const char *text;
};

// A link takes the kind of its target. A path that leads through an absent folder or through a
// regular file counts as missing, just like an absent name.
const KindCase k_kinds[] = {
    {"file", PLATFORM_FILE_REGULAR, "is a regular file"},
    {"empty", PLATFORM_FILE_REGULAR, "is a regular file"},
    {"link-to-file", PLATFORM_FILE_REGULAR, "is a regular file"},
    {"absent", PLATFORM_FILE_MISSING, "does not exist"},
    {"absent/deeper", PLATFORM_FILE_MISSING, "does not exist"},
    {"file/below-a-file", PLATFORM_FILE_MISSING, "does not exist"},
    {"fifo", PLATFORM_FILE_FIFO, "is a FIFO, not a regular file"},
    {"link-to-fifo", PLATFORM_FILE_FIFO, "is a FIFO, not a regular file"},
    {"folder", PLATFORM_FILE_DIRECTORY, "is a directory, not a file"},
    {"/dev/zero", PLATFORM_FILE_DEVICE, "is a device, not a regular file"},
    {"/dev/null", PLATFORM_FILE_DEVICE, "is a device, not a regular file"},
};

TEST_F(OutsideFile, OnlyRegularFilesOpenAndTheRestAreNamed) {
  for (const KindCase &c : k_kinds) {
    SCOPED_TRACE(c.name);
    // The device rows are absolute and used as they stand; the others are placed in the test
    // folder.
    const std::string path = c.name[0] == '/' ? c.name : at(c.name);
    EXPECT_EQ(platform_file_kind(path.c_str()), c.kind);
    EXPECT_STREQ(platform_file_kind_text(c.kind), c.text);
    // No row expects PLATFORM_FILE_OTHER, so a call that left the kind unwritten would fail the
    // comparison.
    PlatformFileKind got = PLATFORM_FILE_OTHER;
    FILE *f = platform_open_regular(path.c_str(), &got);
    EXPECT_EQ(got, c.kind);
    EXPECT_EQ(f != nullptr, c.kind == PLATFORM_FILE_REGULAR);
    if (f) fclose(f);

    // The 99 shows that a refused read sets the length to 0 instead of leaving it alone.
    u64 len = 99;
    u8 *bytes = platform_read_regular(path.c_str(), 1 << 20, &len, &got);
    EXPECT_EQ(got, c.kind);
    EXPECT_EQ(bytes != nullptr, c.kind == PLATFORM_FILE_REGULAR);
    if (!bytes) {
      EXPECT_EQ(len, 0u);
    }
    // The caller owns the bytes; free does nothing on the null of a refused row.
    free(bytes);
  }
  EXPECT_EQ(platform_file_kind(nullptr), PLATFORM_FILE_MISSING);
  // The kind pointer may be null when the caller does not need the reason.
  EXPECT_EQ(platform_open_regular("", nullptr), nullptr);
}

TEST_F(OutsideFile, AnOpenedFileReadsLikeAnyOther) {
  FILE *f = platform_open_regular(at("link-to-file").c_str(), nullptr);
  ASSERT_NE(f, nullptr);
  // "bytes\n" is five letters and a newline, so 6.
  EXPECT_EQ(platform_open_file_size(f), 6);
  // The zeroed buffer ends the text for the string comparison, since fread adds no NUL.
  char buf[16] = {};
  EXPECT_EQ(fread(buf, 1, sizeof buf, f), 6u);
  EXPECT_STREQ(buf, "bytes\n");
  fclose(f);

  u64 len = 0;
  PlatformFileKind kind;
  // The limit is inclusive: 6 bytes pass a limit of 6, and the same file is refused as too large
  // at 5 below.
  u8 *bytes = platform_read_regular(at("file").c_str(), 6, &len, &kind);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(len, 6u);
  EXPECT_EQ(bytes[6], 0) << "one NUL beyond the end";
  free(bytes);
  EXPECT_EQ(platform_read_regular(at("file").c_str(), 5, &len, &kind), nullptr);
  EXPECT_EQ(kind, PLATFORM_FILE_TOO_LARGE);
  // An empty file gives a non-null pointer with length 0, even at limit 0, so callers can tell it
  // from a refusal by the pointer.
  bytes = platform_read_regular(at("empty").c_str(), 0, &len, &kind);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(len, 0u);
  free(bytes);
}

TEST_F(OutsideFile, TheWriterCreatesOrTruncatesOnlyRegularFiles) {
  // The kind alone does not tell success: "empty" is refused in exclusive mode because it exists,
  // yet is still reported as regular. A new name in an absent folder is unreadable here, where the
  // kind query calls the same path missing.
  struct Case {
    const char *name;
    int exclusive;
    bool opens;
    PlatformFileKind kind;
  } cases[] = {
      {"new", 0, true, PLATFORM_FILE_REGULAR},
      {"file", 0, true, PLATFORM_FILE_REGULAR},
      {"new-exclusive", 1, true, PLATFORM_FILE_REGULAR},
      {"empty", 1, false, PLATFORM_FILE_REGULAR},
      {"fifo", 0, false, PLATFORM_FILE_FIFO},
      {"link-to-fifo", 1, false, PLATFORM_FILE_FIFO},
      {"folder", 0, false, PLATFORM_FILE_DIRECTORY},
      {"absent/deeper", 0, false, PLATFORM_FILE_UNREADABLE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PlatformFileKind kind = PLATFORM_FILE_OTHER;
    FILE *f = platform_create_regular(at(c.name).c_str(), c.exclusive, &kind);
    EXPECT_EQ(f != nullptr, c.opens);
    EXPECT_EQ(kind, c.kind);
    if (!f) continue;
    EXPECT_EQ(fputs("new\n", f), 1);
    EXPECT_EQ(fclose(f), 0);
    // "file" held the longer "bytes\n"; without truncation the four new bytes would leave
    // "new\ns\n".
    EXPECT_EQ(test_file_read(at(c.name)), "new\n");
  }
  PlatformFileKind kind;
  EXPECT_EQ(platform_create_regular("/dev/null", 0, &kind), nullptr) << "a device is not written either";
  EXPECT_EQ(kind, PLATFORM_FILE_DEVICE);
  EXPECT_EQ(platform_file_kind(at("fifo").c_str()), PLATFORM_FILE_FIFO) << "the FIFO is left as it was";
}

// The one open for writing of the logs, traces and dumps, in each of its modes: a regular
// file or a new one is written (truncated, created only when new, or appended to); a FIFO,
// a link to one, a folder and (as root) a device made here are refused at once, named for
// what they are, and left as they were.
TEST_F(OutsideFile, TheOpenForWritingTakesOnlyRegularFilesInEveryMode) {
  // Making a device node needs root, so the "dev" path exists only then and its row is skipped
  // otherwise.
  if (geteuid() == 0) {
    ASSERT_EQ(mknod(at("dev").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0) << strerror(errno);
  }
  // The order of the rows matters: "file" is first cut to "new\n", and the append row then expects
  // "new\nnew\n". Appending to the absent "new" creates it.
  struct Case {
    const char *name;
    PlatformWriteMode mode;
    bool opens;
    PlatformFileKind kind;
    const char *after; /* the file's bytes after "new\n" was written, when it opens */
    const char *refusal;
  } cases[] = {
      {"file", PLATFORM_WRITE_TRUNCATE, true, PLATFORM_FILE_REGULAR, "new\n", nullptr},
      {"file", PLATFORM_WRITE_APPEND, true, PLATFORM_FILE_REGULAR, "new\nnew\n", nullptr},
      {"new", PLATFORM_WRITE_APPEND, true, PLATFORM_FILE_REGULAR, "new\n", nullptr},
      {"fresh", PLATFORM_WRITE_EXCLUSIVE, true, PLATFORM_FILE_REGULAR, "new\n", nullptr},
      {"empty", PLATFORM_WRITE_EXCLUSIVE, false, PLATFORM_FILE_REGULAR, nullptr, "cannot be written: File exists"},
      {"fifo", PLATFORM_WRITE_TRUNCATE, false, PLATFORM_FILE_FIFO, nullptr, "is a FIFO, not a regular file"},
      {"fifo", PLATFORM_WRITE_APPEND, false, PLATFORM_FILE_FIFO, nullptr, "is a FIFO, not a regular file"},
      {"link-to-fifo", PLATFORM_WRITE_APPEND, false, PLATFORM_FILE_FIFO, nullptr, "is a FIFO, not a regular file"},
      {"folder", PLATFORM_WRITE_APPEND, false, PLATFORM_FILE_DIRECTORY, nullptr, "is a directory, not a file"},
      {"dev", PLATFORM_WRITE_TRUNCATE, false, PLATFORM_FILE_DEVICE, nullptr, "is a device, not a regular file"},
      {"absent/deeper", PLATFORM_WRITE_TRUNCATE, false, PLATFORM_FILE_UNREADABLE, nullptr,
       "cannot be written: No such file or directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
    if (std::string(c.name) == "dev" && geteuid() != 0) {
      fprintf(stderr, "[skip] dev: making a device node needs root\n");
      continue;
    }
    PlatformFileKind kind = PLATFORM_FILE_OTHER;
    FILE *f = platform_open_write(at(c.name).c_str(), c.mode, &kind);
    // Saved at once, because the checks and calls that follow may change errno before the refusal
    // text is built from it.
    const int e = errno;
    EXPECT_EQ(f != nullptr, c.opens);
    EXPECT_EQ(kind, c.kind);
    if (!f) {
      char why[160];
      // For a FIFO, folder or device the text names the kind; for the regular and unreadable rows
      // it gives the system's words for the saved errno.
      EXPECT_STREQ(platform_write_refusal(kind, e, why, sizeof why), c.refusal);
      testing::internal::CaptureStderr();
      // Opens the same path a second time through the call that reports for itself, so the first
      // refusal must have changed nothing that would let this one succeed.
      EXPECT_EQ(platform_open_write_said(at(c.name).c_str(), c.mode, "[test] SWITCH"), nullptr);
      // The label, the path and the refusal make one line, for the FIFO ending in "it is a FIFO,
      // not a regular file"; comparing the whole capture also shows that nothing else was printed.
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                "[test] SWITCH: cannot write '" + at(c.name) + "': it " + c.refusal + "\n");
      continue;
    }
    EXPECT_EQ(fputs("new\n", f), 1);
    EXPECT_EQ(fclose(f), 0);
    // Read after fclose, which flushes the buffered text to the file.
    EXPECT_EQ(test_file_read(at(c.name)), c.after);
  }
  EXPECT_EQ(platform_file_kind(at("fifo").c_str()), PLATFORM_FILE_FIFO) << "the FIFO is left as it was";
  // The node must still be a device: a writer that replaced it with a regular file would show
  // here.
  if (geteuid() == 0) {
    EXPECT_EQ(platform_file_kind(at("dev").c_str()), PLATFORM_FILE_DEVICE);
  }
}

} // namespace
