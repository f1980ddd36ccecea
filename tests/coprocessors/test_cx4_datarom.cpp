// The Cx4 data ROM: the built table's known entries, and the cross-check against a dump
// written by tests/test_cx4_datarom.py (the independent closed forms): the verified line,
// the mismatch block that trusts the file, files of the wrong size, the order of the
// places searched, and RDROM on a chip whose table was never built.
#include "coprocessors/cx4.h"

#include "support/test_files.h"
#include "support/test_command.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

TEST(Cx4DataRom, KnownEntries) {
  Cx4 *c = cx4_new(nullptr, 0, nullptr, 0);
  cx4_synthesize_data_rom(c);
  struct Entry {
    u32 index, value;
    const char *what;
  } entries[] = {
      {0, 0xFFFFFF, "1/0 saturates"},       {1, 0x800000, "1/1"},
      {255, 0x008080, "1/255"},             {256, 0, "sqrt 0"},
      {257, 0x100000, "sqrt(2^40) = 2^20"}, {260, 0x200000, "sqrt(4 x 2^40)"},
      {512, 0, "sin 0"},                    {576, 0xB504F3, "sin 45 degrees"},
      {640, 0, "asin 0"},                   {768, 0, "tan 0"},
      {832, 0x010000, "tan 45 degrees"},    {896, 0xFFFFFF, "cos 0 capped"},
      {960, 0xB504F3, "cos 45 degrees"},
  };
  for (const Entry &e : entries) EXPECT_EQ(c->data_rom[e.index], e.value) << e.index << " " << e.what;
  for (u32 i = 0; i < CX4_DATA_ROM_ENTRIES; i++) EXPECT_LE(c->data_rom[i], 0xFFFFFFu) << i;
  EXPECT_EQ(c->data_rom_ready, 1);
  free(c);
}

// Each case runs in a directory of its own (the dump names are relative to the working
// directory) with MORVEK_CX4_ROM unset, and goes back afterwards.
class Cx4DataRomFiles : public testing::Test {
protected:
  std::string dir, home;
  Cx4 *c = nullptr;
  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    home = cwd;
    char tmpl[] = "/tmp/morvek_cx4_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_EQ(chdir(dir.c_str()), 0);
    unsetenv("MORVEK_CX4_ROM");
    c = cx4_new(nullptr, 0, nullptr, 0);
  }
  void TearDown() override {
    free(c);
    unsetenv("MORVEK_CX4_ROM");
    EXPECT_EQ(chdir(home.c_str()), 0);
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(test_system(cmd.c_str()), 0);
  }
  // The dump the independent script writes.
  std::string python_dump(const char *name) {
    std::string cmd = std::string(MORVEK_PYTHON3) + " '" MORVEK_TEST_SOURCE_DIR "/test_cx4_datarom.py' '" + name + "'";
    EXPECT_EQ(test_system(cmd.c_str()), 0) << cmd;
    std::string bytes = test_file_read(name);
    EXPECT_EQ(bytes.size(), 3072u);
    return bytes;
  }
  std::string load(const char *rom_path = nullptr) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(cx4_load_firmware(c, rom_path), 1);
    return testing::internal::GetCapturedStderr();
  }
};

// The script's file, named by MORVEK_CX4_ROM: verified, and the table is as built.
TEST_F(Cx4DataRomFiles, IndependentDumpVerifies) {
  python_dump("from_python.rom");
  setenv("MORVEK_CX4_ROM", "from_python.rom", 1);
  Cx4 *built = cx4_new(nullptr, 0, nullptr, 0);
  cx4_synthesize_data_rom(built);
  std::string err = load();
  EXPECT_EQ(err, "[cx4] data ROM synthesis VERIFIED bit-exact against from_python.rom (1024/1024)\n");
  EXPECT_EQ(memcmp(c->data_rom, built->data_rom, sizeof built->data_rom), 0);
  free(built);
}

// One entry changed: the mismatch block with 1 difference at that index, and the table
// then holds the file's values.
TEST_F(Cx4DataRomFiles, OneDifferentEntryIsTrusted) {
  std::string bytes = python_dump("changed.rom");
  const u32 index = 700;
  u32 synth = (u8)bytes[3 * index] | (u8)bytes[3 * index + 1] << 8 | (u8)bytes[3 * index + 2] << 16;
  bytes[3 * index + 1] ^= 0x10;
  u32 file = synth ^ 0x1000;
  ASSERT_TRUE(test_file_write("changed.rom", bytes));
  setenv("MORVEK_CX4_ROM", "changed.rom", 1);
  std::string err = load();
  char expect[1024];
  snprintf(expect, sizeof expect,
           "\n[cx4] ***  SYNTHESIS MISMATCH  ***\n[cx4] 1 of 1024 synthesized entries differ from changed.rom (first "
           "at 700:\n[cx4] synth=%#08x file=%#08x). Trusting the FILE and continuing.\n[cx4] This means the "
           "closed-form model is wrong on this platform's\n[cx4] libm \xe2\x80\x94 please report it; see "
           "tests/test_cx4_datarom.\n\n",
           synth, file);
  EXPECT_EQ(err, expect);
  EXPECT_EQ(c->data_rom[index], file);
  EXPECT_EQ(c->data_rom[index - 1], (u32)((u8)bytes[3 * index - 3] | (u8)bytes[3 * index - 2] << 8 | (u8)bytes[3 * index - 1] << 16));
}

// The places in order; a file of any size but 3,072 is named with its size and the next
// place is tried. A longer file (a DSP-1 image, say) is refused too, not read in part.
TEST_F(Cx4DataRomFiles, WrongSizesAreSkippedInOrder) {
  std::string good = python_dump("good.bin");
  ASSERT_EQ(test_system("mkdir firmware"), 0);
  struct Case {
    const char *name;
    const char *env;
    u32 cx4_rom, data_rom, firmware; /* sizes; 0 = no file, 3072 = the good dump */
    const char *expect;
  } cases[] = {
      {"a short cx4.rom, then cx4.data.rom", nullptr, 3071, 3072, 0,
       "[cx4] cx4.rom is 3071 bytes, expected 3072 \xe2\x80\x94 ignoring\n"
       "[cx4] data ROM synthesis VERIFIED bit-exact against cx4.data.rom (1024/1024)\n"},
      {"a DSP-1 image under the name", nullptr, 8192, 0, 3072,
       "[cx4] cx4.rom is 8192 bytes, expected 3072 \xe2\x80\x94 ignoring\n"
       "[cx4] data ROM synthesis VERIFIED bit-exact against firmware/cx4.rom (1024/1024)\n"},
      {"one byte over", nullptr, 3073, 0, 0,
       "[cx4] cx4.rom is 3073 bytes, expected 3072 \xe2\x80\x94 ignoring\n"
       "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is "
       "required)\n"},
      {"an empty file", nullptr, 1, 0, 0,
       "[cx4] cx4.rom is 0 bytes, expected 3072 \xe2\x80\x94 ignoring\n"
       "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is "
       "required)\n"},
      {"the variable first", "good.bin", 3072, 0, 0,
       "[cx4] data ROM synthesis VERIFIED bit-exact against good.bin (1024/1024)\n"},
      {"a variable naming nothing", "missing.bin", 3072, 0, 0,
       "[cx4] data ROM synthesis VERIFIED bit-exact against cx4.rom (1024/1024)\n"},
      {"an empty variable", "", 0, 3072, 0,
       "[cx4] data ROM synthesis VERIFIED bit-exact against cx4.data.rom (1024/1024)\n"},
      {"nothing anywhere", nullptr, 0, 0, 0,
       "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is "
       "required)\n"},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.name);
    struct {
      const char *path;
      u32 size;
    } files[] = {{"cx4.rom", t.cx4_rom}, {"cx4.data.rom", t.data_rom}, {"firmware/cx4.rom", t.firmware}};
    for (auto &f : files) {
      remove(f.path);
      if (!f.size) continue;
      // Wrong sizes are garbage of that size (1 stands for an empty file).
      std::string bytes = f.size == 3072 ? good : std::string(f.size == 1 ? 0 : f.size, '\x5A');
      ASSERT_TRUE(test_file_write(f.path, bytes));
    }
    if (t.env) setenv("MORVEK_CX4_ROM", t.env, 1);
    else unsetenv("MORVEK_CX4_ROM");
    memset(c->data_rom, 0, sizeof c->data_rom);
    EXPECT_EQ(load(), t.expect);
    EXPECT_EQ(c->data_rom[576], 0xB504F3u) << "the built table stands";
  }
}

// The verify call on its own: 0 for a file that does not open or has the wrong size.
TEST_F(Cx4DataRomFiles, VerifyResults) {
  python_dump("good.bin");
  cx4_synthesize_data_rom(c);
  ASSERT_TRUE(test_file_write("short.bin", std::string(100, 'x')));
  ASSERT_EQ(test_system("mkdir adir"), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(cx4_verify_data_rom_file(c, "good.bin"), 1);
  EXPECT_EQ(cx4_verify_data_rom_file(c, "short.bin"), 0);
  EXPECT_EQ(cx4_verify_data_rom_file(c, "nothing.bin"), 0);
  EXPECT_EQ(cx4_verify_data_rom_file(c, "adir"), 0);
  EXPECT_EQ(cx4_verify_data_rom_file(c, nullptr), 0);
  EXPECT_EQ(cx4_verify_data_rom_file(nullptr, "good.bin"), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(cx4_load_firmware(nullptr, nullptr), 0);
}

// With a ROM path, "cx4.rom" beside it (after the last "/" or "\\") is the last place tried.
TEST_F(Cx4DataRomFiles, BesideTheRomPath) {
  ASSERT_EQ(test_system("mkdir game"), 0);
  std::string good = python_dump("game/cx4.rom");
  EXPECT_EQ(load("game/title.sfc"), "[cx4] data ROM synthesis VERIFIED bit-exact against game/cx4.rom (1024/1024)\n");
  ASSERT_TRUE(test_file_write("dos\\cx4.rom", good)); /* a file of that name here */
  EXPECT_EQ(load("dos\\title.sfc"), "[cx4] data ROM synthesis VERIFIED bit-exact against dos\\cx4.rom (1024/1024)\n");
  EXPECT_NE(load(std::string(1100, 'x').c_str()).find("synthesized from closed forms"), std::string::npos)
      << "a path of 1,008 characters or more is not used";
}

// RDROM on a chip whose table was never built warns once per chip and reads zeros.
TEST(Cx4DataRom, RdromBeforeLoadingWarnsOncePerChip) {
  const char *warning = "[cx4] RDROM executed before the HG51B S169 data ROM was initialized \xe2\x80\x94\n"
                        "[cx4] every result derived from it will be wrong (reading zeros).\n"
                        "[cx4] Call cx4_load_firmware() during cartridge initialization.\n";
  for (int chip = 0; chip < 2; chip++) {
    Cx4 *c = cx4_new(nullptr, 0, nullptr, 0);
    c->romdr = 0x123456;
    testing::internal::CaptureStderr();
    cx4_rdrom(c, 1);
    cx4_rdrom(c, 0x401); /* the index wraps at 1,024 */
    EXPECT_EQ(testing::internal::GetCapturedStderr(), warning) << "chip " << chip;
    EXPECT_EQ(c->romdr, 0u);
    cx4_synthesize_data_rom(c);
    testing::internal::CaptureStderr();
    cx4_rdrom(c, 0x401);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(c->romdr, 0x800000u);
    free(c);
  }
}

}  // namespace
