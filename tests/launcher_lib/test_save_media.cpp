// Save media: battery-save backups (with a seam that makes a copy's write or close fail,
// since the tests run as root), blank memory cards checked by a Python reader, the block
// masks, the password record against a Python-computed record, and the Transfer Pak rule.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "launcher_fixture.h"
#include "launcher_lib/save_media.h"
#include "launcher_lib/save_media_internal.h"
#include "platform/atomic_file_internal.h"

namespace {

std::string script() { return std::string(MORVEK_TEST_SOURCE_DIR) + "/launcher_lib/save_media_check.py"; }

// A non-zero exit status fails the test but the output is still returned. One trailing newline is
// cut, so callers can compare with a bare "ok" or a hex record.
std::string python(const std::string &args) {
  std::string out;
  EXPECT_EQ(run_command("python3 '" + script() + "' " + args, &out), 0) << args;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The tool prints the digest before the file name, and a SHA-256 digest is 64 hex digits long.
std::string sha256sum(const std::string &path) {
  std::string out;
  EXPECT_EQ(run_command("sha256sum '" + path + "'", &out), 0);
  return out.substr(0, 64);
}

// The file an open stream writes, by its descriptor.
std::string stream_path(FILE *f) {
  // On Linux this link leads from a descriptor back to its file name, which a FILE does not carry.
  // readlink adds no terminating NUL, so the string is built from the returned length. A failed
  // lookup gives an empty string.
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(f));
  const ssize_t n = readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, (size_t)n) : std::string();
}

// The size test comes first because the unsigned subtraction would wrap for a shorter string. An
// empty tail matches every string, so g_fail_suffix must be set before a failing operation is
// installed.
bool ends_with(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Seams: a write or close that fails for streams into files ending in g_fail_suffix, or,
// for a suffix ending in ".tmp", into the atomic writer's "<path>.tmp.<pid>.<n>" files.
std::string g_fail_suffix; /* owner: this test file */
// The suffix "/game.srm.tmp" matches a name such as "/dir/game.srm.tmp.4242.0", which does not end
// in it: the second test looks for the suffix followed by a dot anywhere in the path.
bool is_failing_stream(FILE *f) {
  const std::string p = stream_path(f);
  if (ends_with(p, g_fail_suffix)) return true;
  return ends_with(g_fail_suffix, ".tmp") && p.find(g_fail_suffix + ".") != std::string::npos;
}
// Returning 0 items without calling fwrite is a short write to the caller, and nothing reaches the
// file.
size_t write_failing(const void *data, size_t size, size_t count, FILE *f) {
  if (is_failing_stream(f)) return 0;
  return fwrite(data, size, count, f);
}
int close_failing(FILE *f) {
  // The name has to be looked up before fclose, because the descriptor is gone afterwards. The
  // stream is still closed for real; only the reported result changes, so no descriptor leaks.
  const bool fail = is_failing_stream(f);
  const int r = fclose(f);
  return fail ? EOF : r;
}

// The operation tables are globals that outlive a test. TearDown restores both, so a test that
// stops early at an ASSERT does not hand its fault to the next one.
class SaveMediaTest : public LauncherDirTest {
protected:
  void SetUp() override {
    LauncherDirTest::SetUp();
    g_tolv_copy_ops = k_tolv_copy_ops_real;
  }
  void TearDown() override {
    g_tolv_copy_ops = k_tolv_copy_ops_real;
    g_atomic_file_ops = k_atomic_file_ops_real;
    LauncherDirTest::TearDown();
  }
  // Both helpers share g_fail_suffix and each swaps one operation only. A test that goes from a
  // write fault to a close fault must restore the real table in between, or the writes would fail
  // for the new suffix as well.
  void fail_writes_to(const std::string &suffix) {
    g_fail_suffix = suffix;
    g_tolv_copy_ops.write = write_failing;
  }
  void fail_closes_of(const std::string &suffix) {
    g_fail_suffix = suffix;
    g_tolv_copy_ops.close = close_failing;
  }
};

// ---- Battery saves ---------------------------------------------------------------------

TEST_F(SaveMediaTest, CopyFileChecksEveryStep) {
  const std::string big(20000, 'x'); /* more than two chunks */
  write("a.bin", big + "end");
  EXPECT_TRUE(tolv_copy_file("a.bin", "b.bin"));
  EXPECT_EQ(read("b.bin"), big + "end");
  EXPECT_FALSE(tolv_copy_file("missing.bin", "c.bin"));
  EXPECT_FALSE(exists("c.bin")) << "no destination without a source";
  EXPECT_FALSE(tolv_copy_file("/proc/self/mem", "d.bin")) << "a read that fails (EIO) is no copy";
  EXPECT_FALSE(tolv_copy_file("a.bin", "a.bin")) << "onto itself";
  // The second spelling shows that the check is about the file and not the text of the path.
  // Opening the destination for writing would otherwise cut the source to nothing.
  EXPECT_FALSE(tolv_copy_file("a.bin", "./a.bin"));
  EXPECT_EQ(read("a.bin"), big + "end");
  // No process reads this pipe, so an ordinary open for writing would block the test forever.
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  EXPECT_FALSE(tolv_copy_file("a.bin", "pipe")) << "a FIFO destination is refused without waiting";
  // The leading slash ties the suffix to the complete file name, so a longer name that ends in
  // "e.bin" would not match.
  fail_writes_to("/e.bin");
  EXPECT_FALSE(tolv_copy_file("a.bin", "e.bin"));
  g_tolv_copy_ops = k_tolv_copy_ops_real;
  // Here all the writes succeed. Buffered data can still fail to reach the file at the close, so
  // its result has to count.
  fail_closes_of("/f.bin");
  EXPECT_FALSE(tolv_copy_file("a.bin", "f.bin")) << "the destination's close failed";
}

TEST_F(SaveMediaTest, ClearBacksUpFirstAndKeepsTheSaveWhenTheBackupFails) {
  ctx_->sram_path = "game.srm";
  tolv_sram_clear(ctx_);
  EXPECT_FALSE(exists("game.srm.bak")) << "no save: nothing copied";

  write("game.srm", "OLD SAVE");
  // An older backup is in place, so the successful clear further down must also show that it is
  // replaced.
  write("game.srm.bak", "older");
  fail_writes_to("/game.srm.bak");
  tolv_sram_clear(ctx_);
  EXPECT_EQ(read("game.srm"), "OLD SAVE") << "a failed backup deletes nothing";
  g_tolv_copy_ops = k_tolv_copy_ops_real;
  fail_closes_of("/game.srm.bak");
  tolv_sram_clear(ctx_);
  EXPECT_EQ(read("game.srm"), "OLD SAVE") << "a backup whose close failed deletes nothing";

  // With the real operations back, the same call goes through: the backup is made first and the
  // save is deleted only after that.
  g_tolv_copy_ops = k_tolv_copy_ops_real;
  tolv_sram_clear(ctx_);
  EXPECT_FALSE(exists("game.srm"));
  EXPECT_EQ(read("game.srm.bak"), "OLD SAVE");

  ASSERT_EQ(mkdir("folder.srm", 0777), 0);
  ctx_->sram_path = "folder.srm";
  tolv_sram_clear(ctx_);
  EXPECT_FALSE(exists("folder.srm.bak")) << "only a regular file is a save";
}

TEST_F(SaveMediaTest, ImportKeepsTheOldSaveAsBakAndRefusesItself) {
  ctx_->sram_path = "game.srm";
  write("other.srm", "NEW SAVE");
  // The source stays where it is: other.srm is imported again below.
  tolv_sram_import(ctx_, "other.srm");
  EXPECT_EQ(read("game.srm"), "NEW SAVE") << "no save yet";
  EXPECT_FALSE(exists("game.srm.bak"));

  write("game.srm", "OLD SAVE");
  tolv_sram_import(ctx_, "other.srm");
  EXPECT_EQ(read("game.srm"), "NEW SAVE");
  EXPECT_EQ(read("game.srm.bak"), "OLD SAVE");
  EXPECT_FALSE(temp_left("game.srm"));

  // The save itself, by another name or a hard link: refused, nothing truncated.
  ASSERT_EQ(link("game.srm", "linked.srm"), 0);
  // Three names lead to one file. An import that went ahead would make the current save its own
  // backup, so the ".bak" check would find "NEW SAVE" where "OLD SAVE" belongs.
  for (const char *self : {"game.srm", "./game.srm", "linked.srm"}) {
    tolv_sram_import(ctx_, self);
    EXPECT_EQ(read("game.srm"), "NEW SAVE") << self;
    EXPECT_EQ(read("game.srm.bak"), "OLD SAVE") << self;
  }

  // Restoring the backup: read whole before the backup is made over it.
  tolv_sram_import(ctx_, "game.srm.bak");
  // The two files have swapped contents. Making the backup before reading the source would have
  // overwritten the very bytes to be restored.
  EXPECT_EQ(read("game.srm"), "OLD SAVE");
  EXPECT_EQ(read("game.srm.bak"), "NEW SAVE");

  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  tolv_sram_import(ctx_, "pipe");
  tolv_sram_import(ctx_, "missing.srm");
  EXPECT_EQ(read("game.srm"), "OLD SAVE") << "only a regular file is imported";

  // A ".bak" name that holds a folder or a FIFO stays as it is; the save is imported
  // without a backup.
  for (bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "a folder at .bak" : "a FIFO at .bak");
    // Each pass expects a plain file at the ".bak" name. The first finds the one left by the
    // imports above, the second the empty one written at the end of the loop body.
    ASSERT_EQ(unlink("game.srm.bak"), 0);
    ASSERT_EQ(folder ? mkdir("game.srm.bak", 0700) : mkfifo("game.srm.bak", 0600), 0);
    write("game.srm", "OLD SAVE");
    testing::internal::CaptureStderr();
    tolv_sram_import(ctx_, "other.srm");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read("game.srm"), "NEW SAVE");
    struct stat st;
    // lstat examines the name itself without following a link, so the check shows that the folder
    // or FIFO is still the entry there.
    ASSERT_EQ(lstat("game.srm.bak", &st), 0);
    EXPECT_TRUE(folder ? S_ISDIR(st.st_mode) : S_ISFIFO(st.st_mode));
    // The import goes through without a backup, so the message is the only sign of it and must
    // name both the path and what is in the way.
    EXPECT_NE(said.find("game.srm.bak: it is a " + std::string(folder ? "folder" : "FIFO")), std::string::npos) << said;
    EXPECT_FALSE(temp_left("game.srm"));
    ASSERT_EQ(folder ? rmdir("game.srm.bak") : unlink("game.srm.bak"), 0);
    write("game.srm.bak", "");
  }
}

TEST_F(SaveMediaTest, ImportStopsWhenTheBackupOrTheCopyFails) {
  ctx_->sram_path = "game.srm";
  write("game.srm", "OLD SAVE");
  write("other.srm", std::string(10000, 'n'));
  struct Fault {
    const char *what;
    const char *suffix; /* a stream write into it fails; null: the rotation to ".bak" fails */
    bool link;          /* the rotation: the second name of the old save cannot be made */
  };
  const Fault faults[] = {
      {"the backup's second name", nullptr, true},
      {"the backup's rename", nullptr, false},
      {"the new content's write", "/game.srm.tmp", false},
  };
  for (const Fault &f : faults) {
    SCOPED_TRACE(f.what);
    // Each fault changes different operations, so both tables start from the real ones in every
    // pass.
    g_tolv_copy_ops = k_tolv_copy_ops_real;
    g_atomic_file_ops = k_atomic_file_ops_real;
    if (f.suffix) {
      fail_writes_to(f.suffix);
    } else {
      // Only renames to ".bak" fail. Others go to the real function, so an import that carried on
      // after the failed rotation would succeed in replacing the save and be caught by the checks
      // below.
      g_atomic_file_ops.rename = [](const char *from, const char *to) {
        if (ends_with(to, ".bak")) {
          errno = EIO;
          return -1;
        }
        return rename(from, to);
      };
      // No hard links here: the old save would be moved to ".bak", which fails too.
      if (f.link)
        g_atomic_file_ops.link = [](const char *, const char *) {
          // errno is set as the real call would set it, since code that reports or tells apart
          // failures reads it.
          errno = EPERM;
          return -1;
        };
    }
    testing::internal::CaptureStderr();
    tolv_sram_import(ctx_, "other.srm");
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(read("game.srm"), "OLD SAVE");
    EXPECT_FALSE(temp_left("game.srm"));
    // In the third fault the content fails before the rotation can leave a trace, so there is no
    // ".bak" in any of the three cases.
    EXPECT_FALSE(exists("game.srm.bak"));
  }
  g_atomic_file_ops = k_atomic_file_ops_real;
  // The atomic writer's own commit failing leaves the old save too.
  g_tolv_copy_ops = k_tolv_copy_ops_real;
  // A commit that returns 0 counts as failed. Only the save is checked after it, not whether a
  // backup was made.
  g_atomic_file_ops.commit = [](FILE *) { return 0; };
  testing::internal::CaptureStderr();
  tolv_sram_import(ctx_, "other.srm");
  (void)testing::internal::GetCapturedStderr();
  EXPECT_EQ(read("game.srm"), "OLD SAVE");
  g_atomic_file_ops = k_atomic_file_ops_real;
  // With nothing failing, the same import works, so the earlier faults left nothing behind that
  // blocks it.
  tolv_sram_import(ctx_, "other.srm");
  EXPECT_EQ(read("game.srm"), std::string(10000, 'n'));
  EXPECT_EQ(read("game.srm.bak"), "OLD SAVE");
}

// ---- Memory cards ----------------------------------------------------------------------

TEST_F(SaveMediaTest, BlankCardIsFormattedAndNeverWrittenOverAFile) {
  ASSERT_EQ(tolv_memcard_create("card.mcr"), 0);
  // A separate Python reader judges the card, so an error shared by the formatter and a C++ check
  // could not hide.
  EXPECT_EQ(python("card card.mcr"), "ok");
  struct stat st;
  ASSERT_EQ(stat("card.mcr", &st), 0);
  // The mask strips the file type bits and leaves the permissions alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "owner read and write";

  std::vector<u8> card(TOLV_MEMCARD_BYTES);
  tolv_memcard_format(card.data());
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing a whole binary card. The file must
  // equal what tolv_memcard_format puts into a buffer of TOLV_MEMCARD_BYTES.
  EXPECT_TRUE(read("card.mcr") == std::string((const char *)card.data(), card.size()));

  write("keep.mcr", "a card with saves");
  const std::string before = sha256sum("keep.mcr");
  // Any existing file is refused, whether it holds a card or not, and the hashes show that its
  // bytes are untouched.
  EXPECT_EQ(tolv_memcard_create("keep.mcr"), -1);
  EXPECT_EQ(sha256sum("keep.mcr"), before);
  const std::string blank = sha256sum("card.mcr");
  EXPECT_EQ(tolv_memcard_create("card.mcr"), -1);
  EXPECT_EQ(sha256sum("card.mcr"), blank);
  EXPECT_EQ(tolv_memcard_create(""), -1);
  EXPECT_EQ(tolv_memcard_create(nullptr), -1);
  // Missing parent folders are not created; the call just fails.
  EXPECT_EQ(tolv_memcard_create("no/such/folder.mcr"), -1);
}

int g_hook_calls; /* owner: this test file */
// Marks entries 0, 4 and 14. The 7 is there to show that any non-zero value counts as used, not
// only 1.
int hook_two_blocks(const char *, TolvMemcardInfo *out) {
  g_hook_calls++;
  out->formatted = 1;
  out->block_used[0] = 1;
  out->block_used[4] = 7;
  out->block_used[14] = 1;
  return 1;
}
// Counts the call but reports failure, so a test can tell a hook that failed from one that was not
// called.
int hook_fails(const char *, TolvMemcardInfo *) {
  g_hook_calls++;
  return 0;
}

// A file-size limit below a card's size makes the writes fail after the exclusive
// creation (EFBIG, with SIGXFSZ ignored): the half-written card is removed again.
TEST_F(SaveMediaTest, AFailedWriteLeavesNoCardBehind) {
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // A soft limit cannot be set above the hard one, so with a lower hard limit the setrlimit call
  // below would fail.
  if (old.rlim_max != RLIM_INFINITY && old.rlim_max < 65536) GTEST_SKIP() << "file-size limit already low";
  struct rlimit low = old;
  low.rlim_cur = 65536;
  // By default this signal ends the process. It has to be ignored before the card is written, so
  // that the write returns an error instead.
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
  const int r = tolv_memcard_create("half.mcr");
  // The limit goes back up before any expectation runs, because it covers every file the process
  // writes, including a test log. Only the soft limit was lowered, so raising it again is allowed.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(r, -1);
  EXPECT_FALSE(exists("half.mcr"));
  ctx_->memcard_inspect_hook = hook_two_blocks;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
  signal(SIGXFSZ, SIG_IGN);
  tolv_memcard_new(ctx_, 0, "half.mcr");
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  signal(SIGXFSZ, old_handler);
  EXPECT_STREQ(ctx_->settings.memcard_paths[0], "") << "a card that could not be made is not used";
  // Creation is exclusive, so a half-written file left by either attempt would make this call
  // return -1.
  EXPECT_EQ(tolv_memcard_create("half.mcr"), 0) << "nothing blocks the next attempt";
}

TEST_F(SaveMediaTest, CardSlotsTakeOnlyPathsThatFitAndRegularFiles) {
  g_hook_calls = 0;
  ctx_->memcard_inspect_hook = hook_two_blocks;
  // One call creates the file, stores its path in the slot, sets the created flag and runs the
  // inspection hook.
  tolv_memcard_new(ctx_, 0, "new.mcr");
  EXPECT_EQ(python("card new.mcr"), "ok");
  EXPECT_STREQ(ctx_->settings.memcard_paths[0], "new.mcr");
  EXPECT_TRUE(ctx_->memcard_created[0]);
  EXPECT_TRUE(ctx_->memcard_inspected[0]);
  EXPECT_EQ(g_hook_calls, 1);

  write("old.mcr", "existing");
  tolv_memcard_new(ctx_, 1, "old.mcr");
  EXPECT_STREQ(ctx_->settings.memcard_paths[1], "") << "a card that cannot be created is not used";
  EXPECT_EQ(read("old.mcr"), "existing");
  tolv_memcard_new(ctx_, 2, "two.mcr");
  EXPECT_FALSE(exists("two.mcr")) << "slot 2 does not exist";

  // A path of 512 characters would be cut to another name: refused, slot as it was.
  const std::string too_long = "./" + std::string(510, 'c');
  tolv_memcard_new(ctx_, 0, too_long.c_str());
  tolv_memcard_set_path(ctx_, 0, too_long.c_str());
  // A refusal changes neither the path nor the created flag, so the slot still describes the card
  // it holds.
  EXPECT_STREQ(ctx_->settings.memcard_paths[0], "new.mcr");
  EXPECT_TRUE(ctx_->memcard_created[0]);

  ASSERT_EQ(mkfifo("pipe.mcr", 0600), 0);
  tolv_memcard_set_path(ctx_, 0, "pipe.mcr");
  EXPECT_STREQ(ctx_->settings.memcard_paths[0], "new.mcr") << "a FIFO is refused";
  ASSERT_EQ(mkdir("folder.mcr", 0777), 0);
  tolv_memcard_set_path(ctx_, 0, "folder.mcr");
  EXPECT_STREQ(ctx_->settings.memcard_paths[0], "new.mcr");

  // Choosing an existing card clears the created flag and inspects the new file. The count of 2
  // also shows that none of the refused paths in between reached the hook.
  tolv_memcard_set_path(ctx_, 0, "old.mcr");
  EXPECT_STREQ(ctx_->settings.memcard_paths[0], "old.mcr");
  EXPECT_FALSE(ctx_->memcard_created[0]);
  EXPECT_EQ(g_hook_calls, 2);

  // A FIFO that arrives through the settings is never handed to the hook.
  snprintf(ctx_->settings.memcard_paths[1], sizeof ctx_->settings.memcard_paths[1], "pipe.mcr");
  // The path was put straight into the settings, past the check in tolv_memcard_set_path, so the
  // inspection has to check the file type itself.
  tolv_memcard_inspect(ctx_, 1);
  EXPECT_EQ(g_hook_calls, 2);
  EXPECT_FALSE(ctx_->memcard_inspected[1]);
}

TEST_F(SaveMediaTest, BlockMasks) {
  // Without a hook: the sample masks, 0 for a card just made, 0 for a slot that is not there.
  EXPECT_EQ(tolv_memcard_blocks(ctx_, 0), 0x25);
  // As bits, 0x09 is blocks 1 and 4, and 0x25 for slot 0 is blocks 1, 3 and 6.
  EXPECT_EQ(tolv_memcard_blocks(ctx_, 1), 0x09);
  EXPECT_EQ(tolv_memcard_blocks(ctx_, 2), 0);
  EXPECT_EQ(tolv_memcard_blocks(ctx_, -1), 0);
  // Slot 1 gave the sample mask a moment ago; the created flag now takes precedence over it.
  // Without a hook the card does not count as inspected.
  tolv_memcard_new(ctx_, 1, "fresh.mcr");
  EXPECT_EQ(tolv_memcard_blocks(ctx_, 1), 0) << "a new card is empty";
  EXPECT_FALSE(ctx_->memcard_inspected[1]);

  // With a hook: its mask once inspected, else 0.
  write("used.mcr", "card");
  ctx_->memcard_inspect_hook = hook_fails;
  tolv_memcard_set_path(ctx_, 0, "used.mcr");
  EXPECT_FALSE(ctx_->memcard_inspected[0]);
  // Once a hook is set the sample mask no longer applies, so a failed inspection gives 0 and not
  // 0x25.
  EXPECT_EQ(tolv_memcard_blocks(ctx_, 0), 0);
  ctx_->memcard_inspect_hook = hook_two_blocks;
  tolv_memcard_inspect(ctx_, 0);
  EXPECT_TRUE(ctx_->memcard_inspected[0]);
  EXPECT_TRUE(ctx_->memcard_formatted[0]);
  // Entry i becomes bit i: entries 0, 4 and 14 give 0x1 + 0x10 + 0x4000 = 0x4011.
  EXPECT_EQ(tolv_memcard_blocks(ctx_, 0), 0x4011) << "blocks 1, 5 and 15";
  EXPECT_EQ(tolv_memcard_blocks(ctx_, 2), 0);
}

// ---- Passwords ---------------------------------------------------------------------

class PasswordTest : public SaveMediaTest {
protected:
  // A record is 22 bytes long. substr throws if the offset lies beyond the end of the file, so the
  // file must reach at least that far.
  std::string record_at(const std::string &file, size_t offset) { return read(file).substr(offset, 22); }
  static std::string hex(const std::string &bytes) {
    static const char *k = "0123456789abcdef";
    std::string s;
    // The loop variable is unsigned on purpose: a byte from 0x80 up in a signed char would shift
    // to a negative index into the digits.
    for (unsigned char c : bytes) s += std::string(1, k[c >> 4]) + k[c & 15];
    return s;
  }
};

TEST_F(PasswordTest, StoresTheDigitsAndTheCheckByte) {
  ctx_->password_save_path = "pass.sav";
  // The dashes are only separators. The record is built from the twelve digits, which is why the
  // Python side gets them without dashes.
  tolv_password_save(ctx_, "1234-5678-1234");
  EXPECT_EQ(read("pass.sav").size(), 2048u) << "created at the least size";
  EXPECT_EQ(hex(record_at("pass.sav", 0)), python("record 123456781234"));
  EXPECT_STREQ(ctx_->password_text, "1234-5678-1234") << "loaded again";
  // Spaces, tabs and line ends are skipped wherever they stand. The text loaded back is always
  // regrouped as 4-4-4 with dashes.
  tolv_password_save(ctx_, " 8765\t4321\r\n8765 ");
  EXPECT_EQ(hex(record_at("pass.sav", 0)), python("record 876543218765"));
  EXPECT_STREQ(ctx_->password_text, "8765-4321-8765");
}

TEST_F(PasswordTest, TextsThatDoNotParseChangeNoFile) {
  ctx_->password_save_path = "pass.sav";
  tolv_password_save(ctx_, "1111-2222-3333");
  const std::string before = read("pass.sav");
  // The rows hold a 9, a 0, eleven digits, thirteen digits, a letter and an empty text. Together
  // with the accepted passwords they fix the rule: exactly twelve digits, each from 1 to 8.
  for (const char *bad : {"1234 5678 1239", "1234-5678-0234", "1234-5678-123", "1234-5678-12345", "1234-5678-12a4",
                          ""}) {
    tolv_password_save(ctx_, bad);
    EXPECT_TRUE(read("pass.sav") == before) << bad;
    EXPECT_STREQ(ctx_->password_text, "1111-2222-3333") << bad;
  }
  // The text is parsed before the file is opened, so a refused password does not even create one.
  ctx_->password_save_path = "never.sav";
  tolv_password_save(ctx_, "1234-5678-1239");
  EXPECT_FALSE(exists("never.sav"));
}

TEST_F(PasswordTest, AShortSaveIsExtendedWithZerosFirst) {
  struct Case {
    i32 region, offset;
    size_t size; /* the file's size afterwards */
  };
  // The size afterwards is the largest of 2048, the region size and offset + 22. Offset 3000 gives
  // 3022, and region 4096 with offset 100 gives 4096. Negative values count as 0.
  const Case cases[] = {{0, 0, 2048}, {0, 512, 2048}, {0, 3000, 3022}, {4096, 100, 4096}, {-5, -7, 2048}};
  const std::string old = std::string(100, '\x5A');
  const std::string record = python("record 123456781234");
  for (const Case &c : cases) {
    SCOPED_TRACE("region " + std::to_string(c.region) + " offset " + std::to_string(c.offset));
    write("save.bin", old);
    ctx_->password_save_path = "save.bin";
    ctx_->password_region_size = c.region;
    ctx_->password_offset = c.offset;
    tolv_password_save(ctx_, "1234-5678-1234");
    const std::string file = read("save.bin");
    ASSERT_EQ(file.size(), c.size);
    const size_t at = c.offset > 0 ? (size_t)c.offset : 0;
    EXPECT_EQ(hex(file.substr(at, 22)), record);
    // The expected file is the 100 old bytes, zeros up to the full size, and the record laid over
    // both. At offset 0 it covers old bytes; at offset 512 the gap from 100 to 511 must be zero.
    // The record bytes come from the file itself because the line above has already checked them.
    std::string expect = old + std::string(c.size - 100, '\0');
    expect.replace(at, 22, file.substr(at, 22));
    EXPECT_TRUE(file == expect) << "the old bytes kept, zeros after them";
    EXPECT_STREQ(ctx_->password_text, "1234-5678-1234");
  }
}

TEST_F(PasswordTest, RecordsThatDoNotCheckOutLoadAsEmpty) {
  ctx_->password_save_path = "pass.sav";
  // A non-zero offset also proves that loading looks for the record where saving put it.
  ctx_->password_offset = 64;
  tolv_password_save(ctx_, "1234-5678-1234");
  const std::string good = read("pass.sav");
  struct Damage {
    const char *what;
    size_t at;
    char value;
  };
  // Positions count from the start of the record, whose last byte, 21, is the check byte.
  const Damage damages[] = {{"check byte", 21, 0}, {"magic", 0, 'X'}, {"version", 8, 2}, {"a digit of 9", 12, 9}};
  for (const Damage &d : damages) {
    std::string bad = good;
    // The check byte has one bit flipped instead of taking the row's value, so it is sure to
    // differ from the right one.
    bad[64 + d.at] = d.at == 21 ? (char)(bad[64 + 21] ^ 0x40) : d.value;
    write("pass.sav", bad);
    tolv_password_load(ctx_);
    EXPECT_STREQ(ctx_->password_text, "") << d.what;
  }
  // 70 bytes keep only the first 6 of the record's 22.
  write("pass.sav", good.substr(0, 70));
  tolv_password_load(ctx_);
  EXPECT_STREQ(ctx_->password_text, "") << "a cut record";
  // The undamaged file loads again, so the empty results came from the damage and an earlier
  // failure does not stick.
  write("pass.sav", good);
  tolv_password_load(ctx_);
  EXPECT_STREQ(ctx_->password_text, "1234-5678-1234");
}

TEST_F(PasswordTest, TextFileWithoutASaveFile) {
  ctx_->password_text_path = "password.txt";
  // With only a text path set, the digit rule does not apply: any text is stored as it is with a
  // newline added.
  tolv_password_save(ctx_, "HELLO 42");
  EXPECT_EQ(read("password.txt"), "HELLO 42\n");
  EXPECT_STREQ(ctx_->password_text, "HELLO 42");
  // Loading takes the first line only and drops the carriage return along with the newline.
  write("password.txt", "FIRST LINE\r\nsecond\n");
  tolv_password_load(ctx_);
  EXPECT_STREQ(ctx_->password_text, "FIRST LINE");
  write("password.txt", std::string(300, 'p'));
  tolv_password_load(ctx_);
  EXPECT_EQ(strlen(ctx_->password_text), 127u);
  ctx_->password_text_path = nullptr;
  // The password would be valid, but neither path is set. The 127 characters of the previous load
  // stay, so the save changes neither a file nor the text in memory.
  tolv_password_save(ctx_, "1234-5678-1234");
  EXPECT_EQ(strlen(ctx_->password_text), 127u) << "without either path nothing happens";
}

// ---- Transfer Paks -----------------------------------------------------------------

int g_tpak_calls;          /* owner: this test file */
std::string g_tpak_save;   /* the save path the hook saw, "(null)" for none */
// Keeps what it was given so the tests can check it: the save path is copied into a string and the
// cartridge path comes back as game_name. The icon kind 3 gives tolv_tpak_remove something visible
// to reset.
int tpak_hook(const char *cart, const char *save, TolvTpakInfo *out) {
  g_tpak_calls++;
  g_tpak_save = save ? save : "(null)";
  memset(out->title, 'T', sizeof out->title); /* no NUL: the library ends it */
  snprintf(out->game_name, sizeof out->game_name, "%s", cart);
  out->icon_kind = 3;
  return 1;
}

class TpakTest : public SaveMediaTest {
protected:
  void SetUp() override {
    SaveMediaTest::SetUp();
    ctx_->console = &g_tolv_console_n64;
    ctx_->max_ports = 4;
    ctx_->port_count = 4;
    ctx_->tpak_inspect_hook = tpak_hook;
    // The counter is a global that keeps its value between tests, so each one starts it from 0.
    g_tpak_calls = 0;
    write("pokemon.gb", "cart");
    write("pokemon.sav", "save");
  }
};

TEST_F(TpakTest, EnabledRuleAndToggle) {
  struct Case {
    i32 kind;
    bool cart, enabled;
  };
  // Kind 1 is on and -1 is off, whatever the cartridge path says. Kind 0 follows the cartridge: on
  // with one, off without.
  const Case cases[] = {{1, false, true}, {1, true, true},   {-1, false, false},
                        {-1, true, false}, {0, false, false}, {0, true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE("pak_kind " + std::to_string(c.kind) + (c.cart ? " with" : " without") + " a cartridge");
    ctx_->settings.pak_kind[1] = c.kind;
    snprintf(ctx_->settings.tpak_cart_paths[1], TOLV_SETTINGS_PATH, "%s", c.cart ? "pokemon.gb" : "");
    EXPECT_EQ(tolv_tpak_enabled(ctx_, 1), c.enabled);
    tolv_tpak_toggle(ctx_, 1);
    // A toggle writes an explicit choice and never 0. With kind 0 and a cartridge the pak is on,
    // so it becomes -1 and stays off although the cartridge is still there.
    EXPECT_EQ(ctx_->settings.pak_kind[1], c.enabled ? -1 : 1);
    EXPECT_EQ(tolv_tpak_enabled(ctx_, 1), !c.enabled) << "toggle flips it";
  }
}

TEST_F(TpakTest, CartridgeSaveAndRemove) {
  // Setting a cartridge also switches the pak on with kind 1 and runs the hook. Setting a save
  // runs it again, hence two calls below.
  tolv_tpak_set_cart(ctx_, 0, "pokemon.gb");
  EXPECT_STREQ(ctx_->settings.tpak_cart_paths[0], "pokemon.gb");
  EXPECT_EQ(ctx_->settings.pak_kind[0], 1);
  ASSERT_TRUE(ctx_->tpak_info_valid[0]);
  EXPECT_EQ(g_tpak_save, "(null)") << "no save yet";
  // The hook filled the whole field with "T" and no NUL, so 63 shows that the last byte was
  // replaced by the terminator.
  EXPECT_EQ(strlen(ctx_->tpak_info[0].title), 63u) << "the hook's text is ended";
  EXPECT_STREQ(ctx_->tpak_info[0].game_name, "pokemon.gb");
  tolv_tpak_set_save(ctx_, 0, "pokemon.sav");
  EXPECT_EQ(g_tpak_save, "pokemon.sav");
  EXPECT_EQ(g_tpak_calls, 2);

  ASSERT_EQ(mkfifo("pipe.sav", 0600), 0);
  tolv_tpak_set_save(ctx_, 0, "pipe.sav");
  tolv_tpak_set_cart(ctx_, 0, "pipe.sav");
  const std::string too_long = "./" + std::string(510, 'g');
  tolv_tpak_set_cart(ctx_, 0, too_long.c_str());
  tolv_tpak_set_save(ctx_, 0, too_long.c_str());
  EXPECT_STREQ(ctx_->settings.tpak_cart_paths[0], "pokemon.gb") << "refused, the seat as it was";
  EXPECT_STREQ(ctx_->settings.tpak_save_paths[0], "pokemon.sav");
  // None of the four refused paths ran the hook again.
  EXPECT_EQ(g_tpak_calls, 2);

  snprintf(ctx_->settings.tpak_save_paths[0], TOLV_SETTINGS_PATH, "pipe.sav");
  tolv_tpak_inspect(ctx_, 0);
  // The cartridge path is still good; one bad path is enough to drop the information that was
  // valid before.
  EXPECT_FALSE(ctx_->tpak_info_valid[0]) << "a FIFO from the settings is not handed to the hook";
  EXPECT_EQ(g_tpak_calls, 2);

  tolv_tpak_remove(ctx_, 0);
  EXPECT_STREQ(ctx_->settings.tpak_cart_paths[0], "");
  EXPECT_STREQ(ctx_->settings.tpak_save_paths[0], "");
  // Removal returns the kind to 0, not -1, so a cartridge set in the configuration later would
  // count as on again.
  EXPECT_EQ(ctx_->settings.pak_kind[0], 0);
  EXPECT_FALSE(ctx_->tpak_info_valid[0]);
  EXPECT_EQ(ctx_->tpak_info[0].icon_kind, 0);
}

TEST_F(TpakTest, SeatsOutsideTheLimitAreIgnored) {
  ctx_->max_ports = 2;
  // Seats 2 and 3 would be valid with the usual four ports and are refused only because max_ports
  // is now 2. The others lie outside in any case.
  for (int seat : {-1, 2, 3, 4, 7, INT_MAX}) {
    SCOPED_TRACE(seat);
    tolv_tpak_set_cart(ctx_, seat, "pokemon.gb");
    tolv_tpak_set_save(ctx_, seat, "pokemon.sav");
    tolv_tpak_toggle(ctx_, seat);
    tolv_tpak_remove(ctx_, seat);
    tolv_tpak_inspect(ctx_, seat);
    EXPECT_FALSE(tolv_tpak_enabled(ctx_, seat));
  }
  EXPECT_EQ(g_tpak_calls, 0);
  // All seats are checked, not just the ones passed in, so a write that landed in a neighbouring
  // seat would show.
  for (int s = 0; s < TOLV_TPAK_SEATS; s++) {
    EXPECT_STREQ(ctx_->settings.tpak_cart_paths[s], "");
    EXPECT_EQ(ctx_->settings.pak_kind[s], 0);
  }
  tolv_tpak_set_cart(ctx_, 1, "pokemon.gb");
  // Seat 1 is the last one allowed by a limit of 2.
  EXPECT_TRUE(tolv_tpak_enabled(ctx_, 1));

  // A console whose seats follow the ports: the port count limits them.
  ctx_->console = &g_tolv_console_snes;
  ctx_->max_ports = 4;
  ctx_->port_count = 1;
  // Seat 1 still has its cartridge and kind 1 from above, and max_ports would allow it. The port
  // count of 1 alone turns it off.
  EXPECT_FALSE(tolv_tpak_enabled(ctx_, 1));
}

} // namespace
