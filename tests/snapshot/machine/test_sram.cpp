// Battery saves and the atomic replace: the file follows the SRAM, ".bak" keeps the
// previous content, a failure at any step of the replace keeps the old file and leaves no
// temporary file, a crash between the rotation and the move is recovered from ".bak", a
// damaged (short) file gives way to a whole ".bak" and never pushes it out, the legacy
// file is migrated once, and a cartridge's SRAM counter survives a restart. Whose file is
// which: "save.srm" and its record for the title's own cartridge, "save-<CRC-32>.srm" for
// every other, an earlier build's "save.srm" taken only where it plainly is this
// cartridge's, and another cartridge's file never read nor replaced.
#include "save_dir_fixture.h"
#include "state_test_support.h"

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
  EXPECT_FALSE(file_exists("saves/save.srm.id")) << "no cartridge named: no record";
  EXPECT_STREQ(snes_sram_flush_error(), "");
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
                                     fail_rename, remove,     link,       platform_dir_commit, nullptr,
                                     k_atomic_file_ops_real.rename_noreplace};

struct FailCase {
  const char *name;
  FailStep step;
  const char *message;
  const char *names; /* the file the flush error names (a failed rotation: the .bak) */
};

const FailCase k_fail_cases[] = {
    {"open", FAIL_OPEN, "Unable to write saves/save.srm: ", "saves/save.srm: "},
    {"write", FAIL_WRITE, "Unable to write saves/save.srm: ", "saves/save.srm: "},
    {"flush", FAIL_FLUSH, "Unable to write saves/save.srm: ", "saves/save.srm: "},
    {"commit", FAIL_COMMIT, "Unable to write saves/save.srm: ", "saves/save.srm: "},
    {"close", FAIL_CLOSE, "Unable to write saves/save.srm: ", "saves/save.srm: "},
    {"rotate", FAIL_ROTATE, "Unable to rotate saves/save.srm to saves/save.srm.bak", "saves/save.srm.bak: "},
    {"publish", FAIL_PUBLISH, "Unable to publish saves/save.srm", "saves/save.srm: "},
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
    EXPECT_EQ(std::string(snes_sram_flush_error()).rfind(c.names, 0), 0u) << snes_sram_flush_error();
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

// Whose battery file is which.

// "header \"CART a\" v1.0; CRC-32 AAAAAAAA": how the log names the made-up cartridge.
std::string words(char id) {
  return std::string("header \"CART ") + id + "\" v1.0; CRC-32 " + std::string(8, (char)(id - 'a' + 'A'));
}

class SramOwnerTest : public SramTest {
protected:
  void TearDown() override {
    snes_sram_set_cartridge(nullptr);
    SramTest::TearDown();
  }
  // The start of a run of cartridge id: the SRAM as the cartridge gives it (zero), then
  // the load. Its log.
  std::string load_as(char id, int ownership = SRAM_TITLE_UNNAMED) {
    SramCartridge c = tag_cartridge(id, ownership);
    snes_sram_set_cartridge(&c);
    fill_sram(0);
    testing::internal::CaptureStderr();
    snes_sram_load();
    return testing::internal::GetCapturedStderr();
  }
  // The end of the run: the SRAM filled with v, then the flush. Its log.
  std::string flush_with(u8 v) {
    fill_sram(v);
    testing::internal::CaptureStderr();
    EXPECT_EQ(snes_sram_flush(), 1);
    return testing::internal::GetCapturedStderr();
  }
  // The record another cartridge's run leaves beside "save.srm".
  void write_record_of(char id) {
    write_file("saves/save.srm.id", "sha256 = " + std::string(64, id) +
                                        "\ncrc32 = " + std::string(8, (char)(id - 'a' + 'A')) +
                                        "\ncartridge = header \"CART " + id + "\" v1.0\n");
  }
  static bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
};

// In a build that names no accepted dump: the first cartridge takes "save.srm" and names
// itself in its record; another finds it named and keeps a file of its own; each goes on
// from its own save, run after run, and neither is ever read or replaced by the other.
TEST_F(SramOwnerTest, TheFirstCartridgeTakesSaveSrmAndAnotherKeepsItsOwnFile) {
  std::string log = load_as('a');
  EXPECT_STREQ(snes_sram_path(), "saves/save.srm");
  EXPECT_TRUE(has(log, "[saves] battery save of this cartridge (" + words('a') + "): saves/save.srm\n")) << log;
  flush_with(0x11);
  EXPECT_EQ(read_file("saves/save.srm"), sram_bytes(0x11));
  const std::string rec = read_file("saves/save.srm.id");
  for (const std::string &line :
       {"sha256 = " + std::string(64, 'a') + "\n", std::string("crc32 = AAAAAAAA\n"),
        std::string("battery_ram = 2048\n"), std::string("cartridge = header \"CART a\" v1.0\n")})
    EXPECT_TRUE(has(rec, line)) << rec;
  EXPECT_FALSE(file_exists("saves/save.srm.id.bak"));

  log = load_as('b');
  EXPECT_EQ(g_sram[0], 0) << "another cartridge's save is not read";
  EXPECT_STREQ(snes_sram_path(), "saves/save-BBBBBBBB.srm");
  EXPECT_TRUE(has(log, "[saves] saves/save.srm is the battery save of another cartridge (" + words('a') +
                           ") and stays as it is; this cartridge's is saves/save-BBBBBBBB.srm\n"))
      << log;
  flush_with(0x22);
  EXPECT_EQ(read_file("saves/save-BBBBBBBB.srm"), sram_bytes(0x22));
  EXPECT_EQ(read_file("saves/save.srm"), sram_bytes(0x11));
  EXPECT_FALSE(file_exists("saves/save.srm.bak"));

  for (u8 round = 0; round < 2; round++) {
    load_as('a');
    EXPECT_EQ(g_sram[0], 0x11 + round);
    flush_with((u8)(0x12 + round));
    load_as('b');
    EXPECT_EQ(g_sram[0], 0x22 + round);
    flush_with((u8)(0x23 + round));
  }
  EXPECT_EQ(read_file("saves/save.srm.bak"), sram_bytes(0x12));
  EXPECT_EQ(read_file("saves/save-BBBBBBBB.srm.bak"), sram_bytes(0x23));
  EXPECT_EQ(atomic_leftovers("saves"), "");
}

// An earlier build's "save.srm" (no record) is taken where it plainly is this
// cartridge's: the file or its ".bak" has the battery RAM's length. A file of another
// length in the way is moved to a name that stays; one that is not plainly this
// cartridge's stays as it is, and the cartridge keeps a file of its own. What is taken
// by its length alone may be another cartridge's as well: a copy of it stays under a
// name no later write takes, and the log names it.
TEST_F(SramOwnerTest, AnEarlierBuildsSaveSrmIsTakenOnlyWhereItPlainlyIsThisCartridges) {
  const size_t big = 131072;
  struct {
    const char *name;
    size_t file, bak; /* lengths; 0: no such file */
    int read;         /* the SRAM's first byte after the load */
    const char *path;
    size_t moved; /* the length in saves/save-other-1.srm; 0: nothing moved */
    const char *log;
    const char *taken, *copy; /* the file taken by its length and where its copy stays; null: none */
  } cases[] = {
      {"its length", 2048, 0, 0x66, "saves/save.srm", 0, "battery save of this cartridge", "saves/save.srm",
       "saves/save-other-1.srm"},
      {"only a whole .bak", 0, 2048, 0x44, "saves/save.srm", 0, "saves/save.srm is missing; loading the previous copy",
       "saves/save.srm.bak", "saves/save-other-1.srm"},
      {"shorter", 100, 0, 0, "saves/save-AAAAAAAA.srm", 0,
       "[saves] saves/save.srm (100 bytes) is not plainly this cartridge's battery save (2048 bytes of battery RAM) "
       "and stays as it is; this cartridge's is saves/save-AAAAAAAA.srm\n",
       nullptr, nullptr},
      {"longer", big, 0, 0, "saves/save-AAAAAAAA.srm", 0, "(131072 bytes) is not plainly this cartridge's", nullptr,
       nullptr},
      {"only a .bak of another length", 0, big, 0, "saves/save-AAAAAAAA.srm", 0, "(only its .bak) is not plainly",
       nullptr, nullptr},
      {"shorter with a whole .bak", 100, 2048, 0x44, "saves/save.srm", 100,
       "[saves] saves/save.srm (100 bytes) is not this cartridge's battery save (2048 bytes of battery RAM): moved to "
       "saves/save-other-1.srm\n",
       "saves/save.srm.bak", "saves/save-other-2.srm"},
      {"longer with a whole .bak", big, 2048, 0x44, "saves/save.srm", big, "moved to saves/save-other-1.srm",
       "saves/save.srm.bak", "saves/save-other-2.srm"},
      {"its length with a .bak of another length", 2048, big, 0x66, "saves/save.srm", big,
       "[saves] saves/save.srm.bak (131072 bytes) is not this cartridge's battery save (2048 bytes of battery RAM): "
       "moved to saves/save-other-1.srm\n",
       "saves/save.srm", "saves/save-other-2.srm"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("saves");
    ASSERT_EQ(platform_make_dirs("saves"), 1);
    const std::string file(c.file, c.file == 2048 ? '\x66' : '\x33'), bak(c.bak, c.bak == 2048 ? '\x44' : '\x55');
    if (c.file) write_file("saves/save.srm", file);
    if (c.bak) write_file("saves/save.srm.bak", bak);
    const std::string log = load_as('a');
    EXPECT_EQ(g_sram[0], c.read) << log;
    EXPECT_STREQ(snes_sram_path(), c.path);
    EXPECT_TRUE(has(log, c.log)) << log;
    EXPECT_FALSE(has(log, "Error reading")) << log;
    flush_with(0x70);
    flush_with(0x71);
    EXPECT_EQ(read_file(c.path), sram_bytes(0x71));
    if (c.moved) {
      EXPECT_EQ(read_file("saves/save-other-1.srm").size(), c.moved) << "the moved file stays";
    } else if (!c.copy) {
      EXPECT_FALSE(file_exists("saves/save-other-1.srm"));
    }
    if (c.copy) {
      EXPECT_TRUE(has(log, std::string("[saves] ") + c.taken +
                               " names no cartridge and is taken as this cartridge's by its length alone; a copy of "
                               "it that stays is " +
                               c.copy + "\n"))
          << log;
      EXPECT_EQ(read_file(c.copy), c.bak == 2048 && c.file != 2048 ? bak : file) << "the copy holds what was taken";
    } else {
      EXPECT_FALSE(has(log, "names no cartridge")) << log;
    }
    if (strcmp(c.path, "saves/save.srm") == 0) {
      EXPECT_TRUE(has(read_file("saves/save.srm.id"), "sha256 = " + std::string(64, 'a'))) << "taken over";
    } else {
      EXPECT_EQ(read_file("saves/save.srm"), file) << "left as it is";
      EXPECT_EQ(read_file("saves/save.srm.bak"), bak) << "left as it is";
      EXPECT_FALSE(file_exists("saves/save.srm.id"));
    }
  }
}

// With a build that names an accepted dump: that dump keeps "save.srm", and another
// cartridge's file there (by its record) moves, with its ".bak", to that cartridge's own
// name, where the cartridge finds it; an earlier build's file of another length moves to
// "save-other-1.srm". A dump that is not the title's keeps its own file.
TEST_F(SramOwnerTest, TheTitlesOwnDumpMovesAnotherCartridgesSaveOutOfItsWay) {
  load_as('b');
  flush_with(0x22);
  load_as('b');
  flush_with(0x23);
  std::string log = load_as('a', SRAM_TITLE_OWN);
  EXPECT_EQ(g_sram[0], 0);
  EXPECT_STREQ(snes_sram_path(), "saves/save.srm");
  EXPECT_TRUE(has(log, "[saves] saves/save.srm is the battery save of another cartridge (" + words('b') +
                           "): moved to saves/save-BBBBBBBB.srm\n"))
      << log;
  EXPECT_TRUE(has(log, "[saves] saves/save.srm.bak moved with it to saves/save-BBBBBBBB.srm.bak\n")) << log;
  flush_with(0x11);
  EXPECT_EQ(read_file("saves/save.srm"), sram_bytes(0x11));
  EXPECT_FALSE(file_exists("saves/save.srm.bak"));
  EXPECT_TRUE(has(read_file("saves/save.srm.id"), "sha256 = " + std::string(64, 'a')));

  log = load_as('b', SRAM_TITLE_OTHER);
  EXPECT_EQ(g_sram[0], 0x23) << log;
  EXPECT_STREQ(snes_sram_path(), "saves/save-BBBBBBBB.srm");
  flush_with(0x24);
  EXPECT_EQ(read_file("saves/save-BBBBBBBB.srm.bak"), sram_bytes(0x23));
  EXPECT_EQ(read_file("saves/save.srm"), sram_bytes(0x11));

  std::filesystem::remove_all("saves");
  ASSERT_EQ(platform_make_dirs("saves"), 1);
  write_file("saves/save.srm", std::string(131072, '\x33'));
  log = load_as('a', SRAM_TITLE_OWN);
  EXPECT_EQ(g_sram[0], 0);
  EXPECT_TRUE(has(log, "(131072 bytes) is not this cartridge's battery save (2048 bytes of battery RAM): moved to "
                       "saves/save-other-1.srm"))
      << log;
  flush_with(0x12);
  EXPECT_EQ(read_file("saves/save.srm"), sram_bytes(0x12));
  EXPECT_EQ(read_file("saves/save-other-1.srm").size(), 131072u);
  EXPECT_EQ(atomic_leftovers("saves"), "");
}

// This cartridge's own "save.srm" keeps the damaged-file rule (a shorter file gives way
// to a whole ".bak" and is replaced without pushing it out); a longer one is no file this
// program wrote, and moves out of the way.
TEST_F(SramOwnerTest, ThisCartridgesSaveSrmOfAnotherLength) {
  load_as('a');
  flush_with(0x11);
  load_as('a');
  flush_with(0x12);
  write_file("saves/save.srm", std::string(100, '\x33'));
  std::string log = load_as('a');
  EXPECT_TRUE(has(log, "[saves] saves/save.srm is damaged (100 of 2048 bytes); loading the previous copy "
                       "saves/save.srm.bak\n"))
      << log;
  EXPECT_EQ(g_sram[0], 0x11);
  flush_with(0x13);
  EXPECT_EQ(read_file("saves/save.srm.bak"), sram_bytes(0x11)) << "the good copy stays";
  EXPECT_FALSE(file_exists("saves/save-other-1.srm")) << "this cartridge's damaged file is only replaced";

  write_file("saves/save.srm", std::string(131072, '\x33'));
  log = load_as('a');
  EXPECT_TRUE(has(log, "moved to saves/save-other-1.srm")) << log;
  EXPECT_EQ(g_sram[0], 0x11) << log;
  flush_with(0x14);
  EXPECT_EQ(read_file("saves/save.srm"), sram_bytes(0x14));
  EXPECT_EQ(read_file("saves/save-other-1.srm").size(), 131072u);
}

// A record that names no cartridge counts as none; one that cannot be written costs the
// save nothing.
TEST_F(SramOwnerTest, ARecordThatIsNoRecord) {
  ASSERT_EQ(platform_make_dirs("saves"), 1);
  write_file("saves/save.srm", sram_bytes(0x66));
  write_file("saves/save.srm.id", "sha256 = not-a-digest\n");
  std::string log = load_as('a');
  EXPECT_TRUE(has(log, "[saves] saves/save.srm.id names no cartridge; not using it\n")) << log;
  EXPECT_EQ(g_sram[0], 0x66) << "taken by its length";
  flush_with(0x67);
  EXPECT_TRUE(has(read_file("saves/save.srm.id"), "sha256 = " + std::string(64, 'a')));

  std::filesystem::remove("saves/save.srm.id");
  ASSERT_EQ(platform_make_dirs("saves/save.srm.id"), 1);
  log = load_as('a');
  EXPECT_TRUE(has(log, "[saves] saves/save.srm.id is a directory, not a file; not reading it\n")) << log;
  EXPECT_EQ(g_sram[0], 0x67);
  log = flush_with(0x68);
  EXPECT_TRUE(has(log, "saves/save.srm.id could not be written")) << log;
  EXPECT_EQ(read_file("saves/save.srm"), sram_bytes(0x68));
}

// Another copy of the program that takes "save.srm" for its cartridge while this one
// runs: this one's flush writes its own file and leaves the other's alone.
TEST_F(SramOwnerTest, ACartridgeThatTookSaveSrmMeanwhileKeepsIt) {
  load_as('a');
  ASSERT_STREQ(snes_sram_path(), "saves/save.srm");
  ASSERT_EQ(platform_make_dirs("saves"), 1);
  write_file("saves/save.srm", sram_bytes(0x22));
  write_record_of('b');
  const std::string log = flush_with(0x11);
  EXPECT_TRUE(has(log, "[saves] saves/save.srm became the battery save of another cartridge (" + words('b') +
                           ") during this run; this cartridge's is saves/save-AAAAAAAA.srm\n"))
      << log;
  EXPECT_EQ(read_file("saves/save.srm"), sram_bytes(0x22));
  EXPECT_EQ(read_file("saves/save-AAAAAAAA.srm"), sram_bytes(0x11));
}

} // namespace
