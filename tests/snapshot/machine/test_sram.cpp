// Battery saves and the atomic replace: the file follows the SRAM, ".bak" keeps the
// previous content, a failure at any step of the replace keeps the old file and leaves no
// temporary file, a crash between the rotation and the move is recovered from ".bak", a
// damaged (short) file gives way to a whole ".bak" and never pushes it out, the legacy
// file is migrated once, and a cartridge's SRAM counter survives a restart.
#include "save_dir_fixture.h"

#include <cerrno>

#include "core/snes.h"
#include "platform/platform.h"
#include "platform/atomic_file.h"
#include "snapshot/sram.h"
#include "support/machine_fixture.h"

namespace {

class SramTest : public SaveDirTest {
protected:
  void SetUp() override {
    SaveDirTest::SetUp();
    ASSERT_TRUE(machine_fixture_load_test_rom("sram_counter"));
    ASSERT_EQ(g_sram_size, 2048u);
  }
  void fill_sram(u8 v) { memset(g_sram, v, g_sram_size); }
  std::string sram_bytes(u8 v) { return std::string(g_sram_size, (char)v); }
};

TEST_F(SaveDirTest, NoSramWritesNoFile) {
  ASSERT_TRUE(machine_fixture_load_test_rom("smoke_nop"));
  ASSERT_EQ(g_sram_size, 0u);
  snes_sram_load();
  EXPECT_EQ(snes_sram_flush(), 1);
  EXPECT_FALSE(file_exists("saves/save.srm"));
  EXPECT_FALSE(file_exists("saves/save.srm.tmp"));
}

TEST_F(SramTest, TwoFlushesKeepThePreviousContentInBak) {
  fill_sram(0x11);
  ASSERT_EQ(snes_sram_flush(), 1);
  fill_sram(0x22);
  ASSERT_EQ(snes_sram_flush(), 1);
  EXPECT_EQ(read_file("saves/save.srm"), sram_bytes(0x22));
  EXPECT_EQ(read_file("saves/save.srm.bak"), sram_bytes(0x11));
  EXPECT_EQ(atomic_leftovers("saves"), "");
}

TEST_F(SramTest, LoadFillsTheSramAndReportsAShortFile) {
  ASSERT_EQ(platform_make_dirs("saves"), 1);
  write_file("saves/save.srm", std::string(2048 + 10, '\x5A'));
  snes_sram_load();
  EXPECT_EQ(std::string((char *)g_sram, g_sram_size), sram_bytes(0x5A)) << "a longer file fills the SRAM";

  fill_sram(0);
  write_file("saves/save.srm", std::string(100, '\x33'));
  testing::internal::CaptureStderr();
  snes_sram_load();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error reading saves/save.srm"), std::string::npos) << err;
  EXPECT_EQ(g_sram[99], 0x33);
  EXPECT_EQ(g_sram[100], 0x00) << "the unread tail keeps what it had";
}

// The replace's file operations, each of which a case makes fail.
enum FailStep { FAIL_OPEN, FAIL_WRITE, FAIL_FLUSH, FAIL_COMMIT, FAIL_CLOSE, FAIL_ROTATE, FAIL_PUBLISH };
FailStep g_fail;

FILE *fail_open(const char *p, const char *m) { return g_fail == FAIL_OPEN ? nullptr : fopen(p, m); }
size_t fail_write(const void *d, size_t s, size_t n, FILE *f) { return g_fail == FAIL_WRITE ? n / 2 : fwrite(d, s, n, f); }
int fail_flush(FILE *f) { return g_fail == FAIL_FLUSH ? EOF : fflush(f); }
int fail_commit(FILE *f) { return g_fail == FAIL_COMMIT ? 0 : k_atomic_file_ops_real.commit(f); }
int fail_close(FILE *f) {
  int r = fclose(f);
  return g_fail == FAIL_CLOSE ? EOF : r;
}
int fail_rename(const char *from, const char *to) {
  // The old file's second name ("<path>.bak.tmp.<pid>.<n>") goes to ".bak", the new
  // file ("<path>.tmp.<pid>.<n>") to the path.
  bool to_bak = strlen(to) > 4 && strcmp(to + strlen(to) - 4, ".bak") == 0;
  bool from_tmp = strstr(from, ".tmp.") != nullptr && !to_bak;
  if (g_fail == FAIL_ROTATE && to_bak) return -1;
  if (g_fail == FAIL_PUBLISH && from_tmp) return -1;
  return rename(from, to);
}
const AtomicFileOps k_failing_ops = {fail_open,   fail_write, fail_flush, fail_commit,         fail_close,
                                     fail_rename, remove,     link,       platform_dir_commit, nullptr};

struct FailCase {
  const char *name;
  FailStep step;
  const char *message;
};

const FailCase k_fail_cases[] = {
    {"open", FAIL_OPEN, "Unable to write saves/save.srm.tmp"},
    {"write", FAIL_WRITE, "Unable to write saves/save.srm.tmp"},
    {"flush", FAIL_FLUSH, "Unable to write saves/save.srm.tmp"},
    {"commit", FAIL_COMMIT, "Unable to write saves/save.srm.tmp"},
    {"close", FAIL_CLOSE, "Unable to write saves/save.srm.tmp"},
    {"rotate", FAIL_ROTATE, "Unable to rotate saves/save.srm to saves/save.srm.bak"},
    {"publish", FAIL_PUBLISH, "Unable to publish saves/save.srm"},
};

TEST_F(SramTest, AFailureAtEachStepKeepsTheOldFile) {
  for (const FailCase &c : k_fail_cases) {
    SCOPED_TRACE(c.name);
    g_atomic_file_ops = k_atomic_file_ops_real;
    remove("saves/save.srm.bak");
    fill_sram(0x11);
    ASSERT_EQ(snes_sram_flush(), 1);
    fill_sram(0x22);
    g_fail = c.step;
    g_atomic_file_ops = k_failing_ops;
    testing::internal::CaptureStderr();
    EXPECT_EQ(snes_sram_flush(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(read_file("saves/save.srm"), sram_bytes(0x11));
    EXPECT_EQ(atomic_leftovers("saves"), "");
  }
}

// Without hard links (a FAT stick, say) the old file is moved to ".bak" instead, and a
// failed publish moves it back.
TEST_F(SramTest, WithoutHardLinksTheOldFileIsMovedAndMovedBack) {
  fill_sram(0x11);
  ASSERT_EQ(snes_sram_flush(), 1);
  g_atomic_file_ops.link = [](const char *, const char *) {
    errno = EPERM;
    return -1;
  };
  fill_sram(0x22);
  ASSERT_EQ(snes_sram_flush(), 1);
  EXPECT_EQ(read_file("saves/save.srm"), sram_bytes(0x22));
  EXPECT_EQ(read_file("saves/save.srm.bak"), sram_bytes(0x11));

  g_fail = FAIL_PUBLISH;
  g_atomic_file_ops.rename = fail_rename;
  fill_sram(0x33);
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_sram_flush(), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to publish saves/save.srm"), std::string::npos);
  EXPECT_EQ(read_file("saves/save.srm"), sram_bytes(0x22)) << "moved back";
  EXPECT_EQ(atomic_leftovers("saves"), "");
}

// Another writer replacing the file while it is being linked to ".bak" makes the link
// fail with ENOENT (the old file lost its last name): the newer file is linked instead,
// and the old file is never moved away from the path.
TEST_F(SramTest, ALinkThatLosesARaceIsTriedAgain) {
  fill_sram(0x11);
  ASSERT_EQ(snes_sram_flush(), 1);
  static int s_links;
  s_links = 0;
  g_atomic_file_ops.link = [](const char *from, const char *to) {
    if (s_links++ == 0) {
      errno = ENOENT;
      return -1;
    }
    return link(from, to);
  };
  g_atomic_file_ops.rename = [](const char *from, const char *to) {
    EXPECT_STRNE(from, "saves/save.srm") << "the old file is not moved away";
    return rename(from, to);
  };
  fill_sram(0x22);
  ASSERT_EQ(snes_sram_flush(), 1);
  EXPECT_EQ(s_links, 2);
  EXPECT_EQ(read_file("saves/save.srm"), sram_bytes(0x22));
  EXPECT_EQ(read_file("saves/save.srm.bak"), sram_bytes(0x11));
  EXPECT_EQ(atomic_leftovers("saves"), "");
}

// A temporary name left by a dead process with the same id is not reused: the write takes
// the next free name and the stale file stays untouched.
TEST_F(SramTest, ATakenTemporaryNameIsSkipped) {
  ASSERT_EQ(platform_make_dirs("saves"), 1);
  g_atomic_file_ops.open = [](const char *path, const char *mode) -> FILE * {
    if (strstr(path, ".tmp.") && !file_exists("saves/stale-made")) {
      write_file(path, "stale");
      write_file("saves/stale-made", "");
    }
    return fopen(path, mode);
  };
  fill_sram(0x21);
  ASSERT_EQ(snes_sram_flush(), 1);
  EXPECT_EQ(read_file("saves/save.srm"), sram_bytes(0x21));
  std::string left = atomic_leftovers("saves");
  EXPECT_NE(left, "") << "the stale file is someone else's and stays";
  EXPECT_EQ(left.find(','), std::string::npos) << left;
}

TEST_F(SramTest, OnlyBakLeftAfterACrashIsLoadedAndKept) {
  // A crash after the rotation and before the move: the good copy is only in ".bak".
  fill_sram(0x44);
  ASSERT_EQ(snes_sram_flush(), 1);
  ASSERT_EQ(rename("saves/save.srm", "saves/save.srm.bak"), 0);
  write_file("saves/save.srm.tmp", "torn");
  fill_sram(0);
  testing::internal::CaptureStderr();
  snes_sram_load();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("saves/save.srm.bak"), std::string::npos) << "the load says where it read from: " << err;
  EXPECT_EQ(std::string((char *)g_sram, g_sram_size), sram_bytes(0x44));

  // A flush that fails to publish must not cost the only good copy.
  g_fail = FAIL_PUBLISH;
  g_atomic_file_ops = k_failing_ops;
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_sram_flush(), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_file("saves/save.srm.bak"), sram_bytes(0x44));

  g_atomic_file_ops = k_atomic_file_ops_real;
  fill_sram(0x55);
  ASSERT_EQ(snes_sram_flush(), 1);
  EXPECT_EQ(read_file("saves/save.srm"), sram_bytes(0x55));
  EXPECT_EQ(read_file("saves/save.srm.bak"), sram_bytes(0x44));
}

// A battery file shorter than the SRAM (cut to nothing by a full disk, or by a crash of
// an older build) is damaged: a whole ".bak" is loaded instead and said so, and the next
// flush replaces the damaged file without rotating it over the good ".bak".
TEST_F(SramTest, ADamagedFileLoadsTheBakAndNeverReplacesIt) {
  for (size_t cut : {(size_t)0, (size_t)3, (size_t)2047}) {
    SCOPED_TRACE(cut);
    ASSERT_EQ(platform_make_dirs("saves"), 1);
    write_file("saves/save.srm.bak", sram_bytes(0x44));
    write_file("saves/save.srm", std::string(cut, '\x99'));
    fill_sram(0);
    testing::internal::CaptureStderr();
    snes_sram_load();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[saves] saves/save.srm is damaged (" + std::to_string(cut) +
                       " of 2048 bytes); loading the previous copy saves/save.srm.bak"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("Error reading"), std::string::npos) << err;
    EXPECT_EQ(std::string((char *)g_sram, g_sram_size), sram_bytes(0x44));

    fill_sram(0x45);
    ASSERT_EQ(snes_sram_flush(), 1);
    EXPECT_EQ(read_file("saves/save.srm"), sram_bytes(0x45));
    EXPECT_EQ(read_file("saves/save.srm.bak"), sram_bytes(0x44)) << "the good copy stays";
    fill_sram(0x46);
    ASSERT_EQ(snes_sram_flush(), 1); /* a whole file again: the usual rotation */
    EXPECT_EQ(read_file("saves/save.srm.bak"), sram_bytes(0x45));
    EXPECT_EQ(atomic_leftovers("saves"), "");
  }

  // With a ".bak" that is damaged too, the short file is read as far as it goes.
  write_file("saves/save.srm.bak", std::string(10, '\x44'));
  write_file("saves/save.srm", std::string(5, '\x99'));
  fill_sram(0);
  testing::internal::CaptureStderr();
  snes_sram_load();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error reading saves/save.srm\n"), std::string::npos) << err;
  EXPECT_EQ(g_sram[4], 0x99);
  EXPECT_EQ(g_sram[5], 0x00);
}

TEST_F(SramTest, LegacyFileMigratesOnce) {
  // The fixture's title is named "fixture": an earlier build wrote "saves/fixture.srm".
  ASSERT_EQ(platform_make_dirs("saves"), 1);
  write_file("saves/fixture.srm", sram_bytes(0x66));
  testing::internal::CaptureStderr();
  snes_sram_load();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[saves] migrated legacy saves/fixture.srm -> saves/save.srm"), std::string::npos) << err;
  EXPECT_EQ(read_file("saves/save.srm"), sram_bytes(0x66));
  EXPECT_TRUE(file_exists("saves/fixture.srm")) << "the legacy file stays";
  EXPECT_EQ(g_sram[0], 0x66);

  write_file("saves/fixture.srm", sram_bytes(0x77));
  testing::internal::CaptureStderr();
  snes_sram_load();
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("migrated"), std::string::npos) << "a second start migrates nothing: " << err;
  EXPECT_EQ(g_sram[0], 0x66);
}

TEST_F(SramTest, NoMigrationOutsideTheDefaultDirectoryOrForATitleNamedSave) {
  ASSERT_EQ(platform_make_dirs("saves"), 1);
  write_file("saves/fixture.srm", sram_bytes(0x66));
  snprintf(g_save_dir, sizeof g_save_dir, "saves/other");
  snes_sram_load();
  EXPECT_FALSE(file_exists("saves/other/save.srm"));
  snprintf(g_save_dir, sizeof g_save_dir, "saves");

  g_fixture.game_info.name = "save"; /* legacy path equals the new path */
  write_file("saves/save.srm", sram_bytes(0x12));
  testing::internal::CaptureStderr();
  snes_sram_load();
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("migrated"), std::string::npos);
  EXPECT_EQ(g_sram[0], 0x12);
}

// The cartridge adds one to its SRAM counter at every power-on and shows it in WRAM $10.
u16 power_on_and_read_counter(void) {
  machine_fixture_run_frames(2, 0, false);
  EXPECT_EQ(machine_fixture_wram(0x12), 0xA5) << "the program finished its update";
  return machine_fixture_wram16(0x10);
}

TEST_F(SramTest, CounterSurvivesAFlushAndAFreshMachine) {
  snes_sram_load(); /* no file yet: the SRAM stays zero */
  EXPECT_EQ(power_on_and_read_counter(), 1);
  ASSERT_EQ(snes_sram_flush(), 1);

  for (u16 want = 2; want <= 3; want++) {
    ASSERT_TRUE(machine_fixture_load_test_rom("sram_counter")); /* a fresh machine, SRAM zeroed */
    ASSERT_EQ(g_sram[0], 0);
    snes_sram_load();
    EXPECT_EQ(power_on_and_read_counter(), want);
    ASSERT_EQ(snes_sram_flush(), 1);
  }
  std::string file = read_file("saves/save.srm");
  ASSERT_EQ(file.size(), 2048u);
  EXPECT_EQ((u8)file[0], 3);
}

} // namespace
