// IPS patching and the MSU-1 patched ROM: one table of patches whose expected results a
// plain Python applier (ips_apply.py) computes, the result limit, and the patch step with
// its new name, its three kinds of message, its atomic write and the selection after it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "launcher_fixture.h"
#include "launcher_lib/game_file.h"
#include "launcher_lib/ips_patch.h"
#include "platform/atomic_file_internal.h"

namespace {

// Gives repeatable bytes without a fixture file. As 131 is odd, the sequence runs through all 256
// values before it repeats, so a byte copied to the wrong place nearby is noticed; the seed shifts
// the values.
std::string pattern(size_t n, unsigned seed) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; i++) s[i] = (char)((i * 131 + seed) & 0xFF);
  return s;
}

// Writes the low bytes of v, highest first, as the patch format stores its numbers: be(0x10, 3)
// gives 00 00 10. Higher bits are dropped, so v must fit in the given width.
std::string be(unsigned long long v, int bytes) {
  std::string s;
  for (int i = bytes - 1; i >= 0; i--) s += (char)((v >> (8 * i)) & 0xFF);
  return s;
}

// Records of a 3-byte (IPS) or 4-byte (IPS32) offset.
std::string data_rec(unsigned long long offset, const std::string &data, int width = 3) {
  // The data must have 1 to 65,535 bytes: the size field is two bytes wide, and a size of 0 marks
  // a run record instead.
  return be(offset, width) + be(data.size(), 2) + data;
}
// The size of 0 announces a run, followed by a two-byte length and the fill byte. For example,
// run_rec(0x10, 4, 0xAA) gives 00 00 10, 00 00, 00 04, AA.
std::string run_rec(unsigned long long offset, unsigned length, unsigned char fill, int width = 3) {
  return be(offset, width) + be(0, 2) + be(length, 2) + std::string(1, (char)fill);
}

std::string script() { return std::string(MORVEK_TEST_SOURCE_DIR) + "/launcher_lib/ips_apply.py"; }

// What one applier made of one patch; bytes stays empty when ok is false.
struct Outcome {
  bool ok = false;
  std::string bytes;
};

// The library's result, with the outputs checked untouched on failure.
Outcome apply_library(const std::string &src, const std::string &patch) {
  // Both outputs start with recognisable values, so a failing call that writes to either is
  // caught.
  u8 sentinel = 0;
  u8 *out = &sentinel;
  size_t size = 12345;
  std::vector<u8> p(patch.begin(), patch.end()); /* exact size, so a read past it is seen */
  Outcome r;
  r.ok = tolv_ips_apply(src.empty() ? nullptr : (const u8 *)src.data(), src.size(), p.data(), p.size(), &out, &size);
  if (!r.ok) {
    EXPECT_EQ(out, &sentinel) << "a failure hands out no result";
    EXPECT_EQ(size, 12345u);
    // Returns ahead of the free below, because out still points at the local sentinel here and not
    // at heap memory.
    return r;
  }
  r.bytes.assign((const char *)out, size);
  // A successful result belongs to the caller and is released with free, after its bytes have been
  // copied.
  free(out);
  return r;
}

// Adds a second opinion to the launcher's test folder: the same files go through the Python
// script, and its outcomes can be compared with the library's.
class IpsPatchTest : public LauncherDirTest {
protected:
  // The Python applier's outcomes for (source file, patch file) pairs, in one run.
  std::vector<Outcome> apply_python(const std::vector<std::pair<std::string, std::string>> &files) {
    // The pairs go on one command line in order, and pair i is given py<i>.out as its output. The
    // script reports one line for each pair, so a patch that fails to apply is an expected answer
    // and the exit code must still be 0.
    std::string cmd = "python3 '" + script() + "'";
    for (size_t i = 0; i < files.size(); i++)
      cmd += " '" + files[i].first + "' '" + files[i].second + "' 'py" + std::to_string(i) + ".out'";
    std::string text;
    EXPECT_EQ(run_command(cmd, &text), 0) << cmd;
    // The entries start as failures, so a line missing from the output counts as a failed patch
    // and not as success.
    std::vector<Outcome> all(files.size());
    size_t pos = 0;
    for (size_t i = 0; i < files.size() && pos < text.size(); i++) {
      const size_t end = text.find('\n', pos);
      const std::string line = text.substr(pos, end - pos);
      pos = end == std::string::npos ? text.size() : end + 1;
      // rfind with position 0 can match only at the start, which makes this a prefix test. The
      // output file is read for successful pairs only.
      all[i].ok = line.rfind("ok ", 0) == 0;
      if (all[i].ok) all[i].bytes = read("py" + std::to_string(i) + ".out");
    }
    return all;
  }
};

TEST_F(IpsPatchTest, TableAgreesWithThePythonApplier) {
  const std::string s16 = pattern(16, 7);
  struct Case {
    const char *what;
    std::string src, patch;
    bool ok;
    size_t size; /* expected result size when ok */
  };
  // The sizes follow from the records: a run at 0x10 of 4 ends at 20, three bytes at 0x30 end at
  // 0x33, and four at 14 end at 18. Offset 0x454F46 spells "EOF" in its three bytes, so that
  // record and the one after it are ignored and the size stays 16. Entries 1 and 2 are used again
  // by index at the end of the test, so new cases belong behind them.
  const std::vector<Case> cases = {
      {"\"PATCH\" then \"EOF\" copies the source", s16, "PATCH" "EOF", true, 16},
      {"a run at 0x10 of 4 x 0xAA extends 16 bytes to 20", s16, "PATCH" + run_rec(0x10, 4, 0xAA) + "EOF", true, 20},
      {"a data record past the end zero-fills the gap", s16, "PATCH" + data_rec(0x30, "XYZ") + "EOF", true, 0x33},
      {"a data record inside the source", s16, "PATCH" + data_rec(2, "ab") + data_rec(14, "cdef") + "EOF", true, 18},
      {"a complete record without \"EOF\" is accepted", s16, "PATCH" + data_rec(3, "Q"), true, 16},
      {"fewer bytes than a marker after a record end the patch", s16, "PATCH" + data_rec(3, "Q") + "EO", true, 16},
      {"a record cut in its data fails", s16, "PATCH" + be(0, 3) + be(4, 2) + "ab", false, 0},
      {"a record cut in its size fails", s16, "PATCH" + data_rec(1, "Q") + be(5, 3) + "\x01", false, 0},
      {"a run record cut before its fill byte fails", s16, "PATCH" + be(8, 3) + be(0, 2) + be(4, 2), false, 0},
      {"an IPS32 record above 16 MiB is applied", s16, "IPS32" + data_rec(0x01000010, "hi", 4) + "EEOF", true,
       0x01000012},
      {"IPS32 without its marker after a record", s16, "IPS32" + run_rec(0x20, 3, 0x55, 4), true, 0x23},
      {"\"EOF\" does not end an IPS32 patch", s16, "IPS32" + data_rec(1, "Z", 4) + "EOF", true, 16},
      {"an IPS record at offset 0x454F46 ends the patch", s16,
       "PATCH" + data_rec(1, "A") + data_rec(0x454F46, "B") + data_rec(2, "C"), true, 16},
      {"an empty source grows from 4,096 bytes", "", "PATCH" + data_rec(5000, "xyz") + "EOF", true, 5003},
      {"an empty source with an empty patch", "", "PATCH" "EOF", true, 0},
      {"a zero-length run past the end extends with zeros", s16, "PATCH" + run_rec(0x18, 0, 0x11), true, 0x18},
      {"a wrong fifth header byte fails", s16, "PATCX" "EOF", false, 0},
      {"\"PATCH\" shorter than 8 bytes fails", s16, "PATCH" "EO", false, 0},
      {"\"IPS32\" shorter than 9 bytes fails", s16, "IPS32" "EOF", false, 0},
      {"a header alone fails", s16, "PATCH", false, 0},
      {"an IPS32 record past 256 MiB fails", s16, "IPS32" + data_rec(0x10000000, "!", 4) + "EEOF", false, 0},
      {"an IPS32 run to 4 GiB fails", s16, "IPS32" + run_rec(0xFFFFFFFF, 0xFFFF, 1, 4) + "EEOF", false, 0},
  };
  std::vector<std::pair<std::string, std::string>> files;
  for (size_t i = 0; i < cases.size(); i++) {
    // An empty source gets no file; the script receives an empty name, and the library a null
    // pointer with size 0.
    const std::string src = cases[i].src.empty() ? "" : "src" + std::to_string(i);
    if (!src.empty()) write(src, cases[i].src);
    write("patch" + std::to_string(i), cases[i].patch);
    files.push_back({src, "patch" + std::to_string(i)});
  }
  const std::vector<Outcome> python = apply_python(files);
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(cases[i].what);
    const Outcome lib = apply_library(cases[i].src, cases[i].patch);
    // The script is held against the table first, which tells a wrong expectation apart from a
    // fault in the library.
    EXPECT_EQ(python[i].ok, cases[i].ok) << "the reference disagrees with the case";
    ASSERT_EQ(lib.ok, cases[i].ok);
    if (!lib.ok) continue;
    EXPECT_EQ(lib.bytes.size(), cases[i].size);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on a mismatch, and
    // one of the results is over 16 MiB.
    EXPECT_TRUE(lib.bytes == python[i].bytes) << "bytes differ from the Python applier's";
  }
  const Outcome run = apply_library(s16, cases[1].patch);
  EXPECT_EQ(run.bytes.substr(16), std::string(4, '\xAA'));
  const Outcome gap = apply_library(s16, cases[2].patch);
  // The gap runs from the source's end at 0x10 up to the record at 0x30, which is 0x20 zero bytes.
  EXPECT_EQ(gap.bytes.substr(16, 0x20), std::string(0x20, '\0'));
}

TEST_F(IpsPatchTest, RefusesBadArgumentsAndAHeaderBeforeTouchingTheSource) {
  const std::string eof = "PATCH" "EOF";
  const u8 *p = (const u8 *)eof.data();
  u8 *out = nullptr;
  size_t size = 0;
  u8 one = 1;
  EXPECT_FALSE(tolv_ips_apply(&one, 1, p, eof.size(), nullptr, &size));
  EXPECT_FALSE(tolv_ips_apply(&one, 1, p, eof.size(), &out, nullptr));
  EXPECT_FALSE(tolv_ips_apply(nullptr, 1, p, eof.size(), &out, &size)) << "a size without bytes";
  EXPECT_FALSE(tolv_ips_apply(&one, 1, nullptr, 8, &out, &size));
  // The source claims far more bytes than it has: any copy or allocation before the
  // header check would fail or read wild memory.
  const std::string bad = "PATCX" "EOF";
  EXPECT_FALSE(tolv_ips_apply(&one, (size_t)1 << 44, (const u8 *)bad.data(), bad.size(), &out, &size));
  EXPECT_EQ(out, nullptr);
}

// One byte at the last offset below the limit gives a result of exactly the limit; a second byte
// at the same offset goes one past it and fails. IPS32 is used because the offset needs more than
// three bytes.
TEST_F(IpsPatchTest, GrowsToTheLimitAndNotPastIt) {
  const std::string src = pattern(16, 1);
  const Outcome at = apply_library(src, "IPS32" + data_rec(TOLV_IPS_MAX_RESULT - 1, "!", 4));
  ASSERT_TRUE(at.ok);
  EXPECT_EQ(at.bytes.size(), TOLV_IPS_MAX_RESULT);
  EXPECT_EQ(at.bytes.back(), '!');
  EXPECT_FALSE(apply_library(src, "IPS32" + data_rec(TOLV_IPS_MAX_RESULT - 1, "!!", 4)).ok);
}

TEST_F(IpsPatchTest, ReadFileGivesAnAllocationEvenWhenEmpty) {
  write("empty.bin", "");
  write("three.bin", "abc");
  u8 *data = nullptr;
  size_t size = 99;
  ASSERT_TRUE(tolv_read_file("empty.bin", &data, &size));
  // An empty file still yields a pointer to free, so success with no bytes differs from failure,
  // which leaves the pointer alone.
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(size, 0u);
  free(data);
  ASSERT_TRUE(tolv_read_file("three.bin", &data, &size));
  EXPECT_EQ(std::string((char *)data, size), "abc");
  free(data);
  data = nullptr;
  EXPECT_FALSE(tolv_read_file("missing.bin", &data, &size));
  // On Linux fopen can open a folder for reading and only the read itself fails, so a folder is a
  // different case from a missing file.
  ASSERT_EQ(mkdir("folder", 0777), 0);
  EXPECT_FALSE(tolv_read_file("folder", &data, &size));
  EXPECT_EQ(data, nullptr);
}

// ---- The patch step ----------------------------------------------------------------

class Msu1PatchTest : public IpsPatchTest {
protected:
  // Sets up what an offer depends on: a SNES context with MSU-1, a patch file, and a build
  // checksum taken from rom_. Any file holding those bytes is therefore recognised as the build's
  // dump.
  void SetUp() override {
    IpsPatchTest::SetUp();
    ctx_->console = &g_tolv_console_snes;
    ctx_->title_name = "Patch Quest";
    ctx_->has_msu1 = 1;
    ctx_->msu1_ips_path = "title.ips";
    rom_ = pattern(4096, 3);
    ctx_->build_crc32 = tolv_crc32(rom_.data(), rom_.size());
    ctx_->has_build_crc32 = 1;
    write("title.ips", patch_);
    // The table of file operations is global and some tests swap its functions, so it is restored
    // here and again in TearDown.
    g_atomic_file_ops = k_atomic_file_ops_real;
  }
  void TearDown() override {
    g_atomic_file_ops = k_atomic_file_ops_real;
    IpsPatchTest::TearDown();
  }
  // Puts the dump at path and selects it; the offer must then be shown.
  void select_dump(const std::string &path) {
    write(path, rom_);
    tolv_select_game_file(ctx_, path.c_str());
    ASSERT_TRUE(ctx_->msu1_patch_offered) << path;
  }
  // Runs the patch step; what it printed on standard error.
  std::string patch_step() {
    // Captures standard error around this one call, so messages from selecting a file do not get
    // into the text the tests compare.
    testing::internal::CaptureStderr();
    tolv_write_msu1_patched_rom(ctx_);
    return testing::internal::GetCapturedStderr();
  }
  // The state a failed patch step must leave behind: the same verified ROM, with the offer still
  // open so that the step can be tried again.
  void expect_selection_kept(const std::string &path) {
    EXPECT_STREQ(ctx_->rom_path, path.c_str());
    EXPECT_TRUE(ctx_->msu1_patch_offered);
    EXPECT_FALSE(ctx_->msu1_patch_done);
    EXPECT_EQ(ctx_->rom_status, TOLV_ROM_VERIFIED);
  }
  std::string rom_;
  // The run changes bytes inside the 4,096-byte dump. The text lies beyond its end, so the result
  // grows to 0x7FC0 + 11 = 0x7FCB bytes with zeros in between.
  std::string patch_ = "PATCH" + data_rec(0x7FC0, "MSU-1 TITLE") + run_rec(0x10, 8, 0xEA) + "EOF";
};

TEST_F(Msu1PatchTest, WritesTheNewNameAndSelectsIt) {
  struct Name {
    const char *rom, *patched;
  };
  // The rule behind the table: ".msu1" goes in front of the file name's last extension, or at the
  // end when there is none.
  const Name names[] = {
      {"games/title.sfc", "games/title.msu1.sfc"},
      {"games/title", "games/title.msu1"},
      {"games.v2/title", "games.v2/title.msu1"}, /* a dot in the folder does not count */
      {"games/title.rev1.smc", "games/title.rev1.msu1.smc"},
  };
  write("rom.sfc", rom_);
  std::vector<std::pair<std::string, std::string>> files = {{"rom.sfc", "title.ips"}};
  const Outcome expected = apply_python(files)[0];
  ASSERT_TRUE(expected.ok);
  for (const Name &n : names) {
    SCOPED_TRACE(n.rom);
    // The previous round left this flag set, and while it is set no offer is made, so select_dump
    // would fail.
    ctx_->msu1_patch_done = 0;
    const std::string folder = std::string(n.rom).substr(0, std::string(n.rom).rfind('/'));
    // The result is ignored because "games" already exists from the second round on.
    mkdir(folder.c_str(), 0777);
    select_dump(n.rom);
    EXPECT_EQ(patch_step(), std::string("launcher: wrote MSU-1 patched ROM: ") + n.patched + "\n");
    EXPECT_TRUE(read(n.patched) == expected.bytes) << "the written ROM is the Python applier's result";
    EXPECT_FALSE(temp_left(n.patched));
    EXPECT_STREQ(ctx_->rom_path, n.patched) << "the patched ROM is selected";
    EXPECT_TRUE(ctx_->msu1_patch_done);
    EXPECT_FALSE(ctx_->msu1_patch_offered);
    // Identified again, on the patched bytes: no longer the build's dump.
    EXPECT_FALSE(ctx_->rom_crc_match);
    EXPECT_NE(ctx_->rom_status, TOLV_ROM_VERIFIED);
    // Choosing the dump again does not bring the offer back.
    tolv_select_game_file(ctx_, n.rom);
    // The dump is verified as before, so it is the done flag and not the file that holds the offer
    // back.
    EXPECT_EQ(ctx_->rom_status, TOLV_ROM_VERIFIED);
    EXPECT_FALSE(ctx_->msu1_patch_offered);
  }
}

// The ROM is selected once and the inputs are spoiled afterwards, so the offer is open in each
// step and the silence comes from the failed read.
TEST_F(Msu1PatchTest, UnreadableInputsPrintNothingAndABrokenPatchSaysSo) {
  select_dump("title.sfc");
  ctx_->msu1_ips_path = "missing.ips";
  EXPECT_EQ(patch_step(), "");
  expect_selection_kept("title.sfc");
  ASSERT_EQ(mkdir("folder.ips", 0777), 0);
  ctx_->msu1_ips_path = "folder.ips";
  EXPECT_EQ(patch_step(), "") << "a folder is not read";
  ASSERT_EQ(remove("title.sfc"), 0);
  ctx_->msu1_ips_path = "title.ips";
  EXPECT_EQ(patch_step(), "") << "the ROM went away";
  write("title.sfc", rom_);

  // The record announces 9 bytes and carries 3. The file can be read but not applied, which is the
  // case that gets a message.
  write("broken.ips", "PATCH" + be(0, 3) + be(9, 2) + "cut");
  ctx_->msu1_ips_path = "broken.ips";
  EXPECT_EQ(patch_step(), "launcher: IPS patch failed (broken.ips)\n");
  expect_selection_kept("title.sfc");
  EXPECT_FALSE(exists("title.msu1.sfc"));
}

int fail_commit(FILE *) { return 0; }
FILE *fail_open(const char *, const char *) { return nullptr; }

TEST_F(Msu1PatchTest, AFailedWriteLeavesNoRomAndKeepsTheSelection) {
  select_dump("title.sfc");
  g_atomic_file_ops.commit = fail_commit;
  std::string err = patch_step();
  EXPECT_NE(err.find("launcher: short write to title.msu1.sfc\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("wrote MSU-1"), std::string::npos) << err;
  EXPECT_FALSE(exists("title.msu1.sfc"));
  EXPECT_FALSE(temp_left("title.msu1.sfc"));
  expect_selection_kept("title.sfc");

  // A ROM patched before stays whole when the new one fails.
  write("title.msu1.sfc", "earlier");
  g_atomic_file_ops.commit = k_atomic_file_ops_real.commit;
  // The file is really closed before EOF is returned, so the step sees a failed close and no
  // handle is left open. The commit was restored just above, which leaves the close as the only
  // failure.
  g_atomic_file_ops.close = [](FILE *f) { return fclose(f), EOF; };
  err = patch_step();
  EXPECT_NE(err.find("launcher: short write to title.msu1.sfc\n"), std::string::npos) << err;
  EXPECT_EQ(read("title.msu1.sfc"), "earlier");
  expect_selection_kept("title.sfc");

  g_atomic_file_ops = k_atomic_file_ops_real;
  // When opening fails nothing has been written yet, and the message is "cannot write" instead of
  // "short write".
  g_atomic_file_ops.open = fail_open;
  err = patch_step();
  EXPECT_NE(err.find("launcher: cannot write title.msu1.sfc\n"), std::string::npos) << err;
  expect_selection_kept("title.sfc");
}

TEST_F(Msu1PatchTest, ANewNameThatWouldNotFitIsNotWritten) {
  // 501 characters of folders and "/t.sfc": the new name would have 512.
  const std::string a(250, 'a'), b(250, 'b');
  ASSERT_EQ(mkdir(a.c_str(), 0777), 0);
  ASSERT_EQ(mkdir((a + "/" + b).c_str(), 0777), 0);
  const std::string rom = a + "/" + b + "/t.sfc";
  // 250 + 1 + 250 + 6 characters. The ".msu1" adds 5, and 512 characters need 513 bytes with the
  // terminator. The shorter ROM path can still be selected, so it is the new name that stops the
  // step.
  ASSERT_EQ(rom.size(), 507u);
  select_dump(rom);
  const std::string patched = a + "/" + b + "/t.msu1.sfc";
  EXPECT_EQ(patch_step(), "launcher: cannot write " + patched + "\n");
  EXPECT_FALSE(exists(patched));
  expect_selection_kept(rom);
}

TEST_F(Msu1PatchTest, OnlyWhileOffered) {
  write("title.sfc", rom_);
  EXPECT_EQ(patch_step(), "") << "nothing selected";
  // Flipping one bit is enough for the checksum not to match, and the same XOR further down
  // restores it.
  ctx_->build_crc32 ^= 1;
  tolv_select_game_file(ctx_, "title.sfc");
  EXPECT_FALSE(ctx_->msu1_patch_offered) << "not the build's dump";
  EXPECT_EQ(patch_step(), "");
  // Had this skip set the done flag, the offer expected below for the matching dump would not
  // appear.
  tolv_skip_msu1_patch(ctx_);
  EXPECT_FALSE(ctx_->msu1_patch_done) << "skipping without an offer changes nothing";
  EXPECT_FALSE(exists("title.msu1.sfc"));

  ctx_->build_crc32 ^= 1;
  tolv_select_game_file(ctx_, "title.sfc");
  ASSERT_TRUE(ctx_->msu1_patch_offered);
  tolv_skip_msu1_patch(ctx_);
  EXPECT_FALSE(ctx_->msu1_patch_offered);
  EXPECT_TRUE(ctx_->msu1_patch_done);
  tolv_select_game_file(ctx_, "title.sfc");
  EXPECT_FALSE(ctx_->msu1_patch_offered) << "skipped for the context's life";
  EXPECT_EQ(patch_step(), "");
  EXPECT_FALSE(exists("title.msu1.sfc"));
}

} // namespace
