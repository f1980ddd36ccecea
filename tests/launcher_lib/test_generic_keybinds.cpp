// Generic keybinds file (the host's keybinds.ini): the table filled from the file's two
// players by the host's reader rules, the whole file written only where there is none, an
// existing file changed line by line, write-then-read, and the faults the file must not
// have (other players and the user's lines lost, defaults written over the file's keys, an
// unreadable file replaced, the tail of an over-long line read as a line).
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "binding_test_dir.h"
#include "launcher_lib/bindings/generic_keybinds.h"
#include "launcher_lib/bindings/generic_keybinds_internal.h"

namespace {

enum { ROW_A, ROW_B, ROW_X, ROW_Y, ROW_L, ROW_R, ROW_START, ROW_SELECT, ROW_UP, ROW_DOWN, ROW_LEFT, ROW_RIGHT,
       ROW_L2, ROW_R2, ROW_L3, ROW_R3 };
// l3 and r3 have no default key; their 0 is written as None.
const int k_defaults[TOLV_KEYBINDS_ROWS] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

class GenericKeybinds : public BindingDirTest {
protected:
  void SetUp() override {
    BindingDirTest::SetUp();
    // Save and get take no path but use this global, so it is pointed into the test folder before
    // a test calls them.
    snprintf(g_tolv_keybinds_path, sizeof g_tolv_keybinds_path, "%s", path("keybinds.ini").c_str());
  }
  // Returns what the save printed: the Wrote line, or an empty string when nothing was written.
  std::string save() {
    testing::internal::CaptureStdout();
    tolv_keybinds_save();
    return testing::internal::GetCapturedStdout();
  }
  std::string wrote() const { return "[Keybinds] Wrote " + path("keybinds.ini") + "\n"; }
};

TEST_F(GenericKeybinds, SaveWithoutAFileWritesTheDefaultsOfBothPlayers) {
  EXPECT_EQ(save(), wrote());
  expect_golden("keybinds.ini", "generic_keybinds/defaults.ini");
  EXPECT_NE(read("keybinds.ini").find("\nl3      = None\nr3      = None\n"), std::string::npos);
  for (int row = 0; row < TOLV_KEYBINDS_ROWS; row++) {
    EXPECT_EQ(tolv_keybinds_get(1, row), k_defaults[row]);
    EXPECT_EQ(tolv_keybinds_get(2, row), k_defaults[row]);
  }
  // The message comes even when the file already holds the table.
  EXPECT_EQ(save(), wrote()) << "saving again changes nothing";
  expect_golden("keybinds.ini", "generic_keybinds/defaults.ini");
}

TEST_F(GenericKeybinds, PathIsSetByTheFirstSaveWhenEmpty) {
  g_tolv_keybinds_path[0] = 0;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // An empty path becomes the bare file name, which lands in the working folder. That is moved to
  // the test folder for the one save and moved back before its results are checked.
  ASSERT_EQ(chdir(path("").c_str()), 0);
  const std::string out = save();
  EXPECT_EQ(chdir(cwd), 0);
  EXPECT_STREQ(g_tolv_keybinds_path, "keybinds.ini");
  EXPECT_EQ(out, "[Keybinds] Wrote keybinds.ini\n");
  expect_golden("keybinds.ini", "generic_keybinds/defaults.ini");
}

TEST_F(GenericKeybinds, TableIsFilledFromTheFileByTheHostsRules) {
  write("keybinds.ini", "a = Q\n"                 /* before any section */
                        "[player1]\n  A =  Space  \nstart = None\nup = Foo\n; b = Q\nl2 = W\nr3 = Keypad ,\n"
                        "[Player2]\nb = Q\n"      /* the host matches names in any letter case */
                        "[player2] ; second\nx = lshift\n"
                        "[player3]\na = Q\n");
  // Both lines a = Q would give 20. The 44 shows that neither the one before the sections nor
  // player 3's reached player 1, and that A matches in capitals.
  EXPECT_EQ(tolv_keybinds_get(1, ROW_A), 44);
  EXPECT_EQ(tolv_keybinds_get(1, ROW_START), 0);
  // A name that is no key unbinds the row; the default 82 does not come back.
  EXPECT_EQ(tolv_keybinds_get(1, ROW_UP), 0);
  EXPECT_EQ(tolv_keybinds_get(1, ROW_B), 29);
  EXPECT_EQ(tolv_keybinds_get(1, ROW_L2), 26) << "the extra rows are read too";
  EXPECT_EQ(tolv_keybinds_get(1, ROW_R3), 133);
  EXPECT_EQ(tolv_keybinds_get(2, ROW_B), 20);
  EXPECT_EQ(tolv_keybinds_get(2, ROW_X), 225);
  // Player numbers other than 1 and 2 are answered from player 1's keys, whereas a row out of
  // range gives 0.
  for (int other : {0, 3, -1, 9}) EXPECT_EQ(tolv_keybinds_get(other, ROW_A), 44) << "player " << other;
  EXPECT_EQ(tolv_keybinds_get(1, TOLV_KEYBINDS_ROWS), 0);
  EXPECT_EQ(tolv_keybinds_get(1, -1), 0);
}

TEST_F(GenericKeybinds, SaveChangesOnlyTheLinesThatReadOtherwise) {
  // Eight players, the user's comments and own rows, and the host's padded layout.
  const std::string before = "# mine\n[player1]\na       = Space\nturbo = T\nb = Q\n\n"
                             "[player2]\na = W\nstart   = Tab\nl2 = None\n\n"
                             "[player3]\na = E\n[player8]\nright = Keypad 6\n";
  write("keybinds.ini", before);
  // The reset is the first call on this file, so it has to load both players before it changes
  // one. Otherwise player 1's a would read 27 and the save would write that over Space.
  tolv_keybinds_reset(2);
  EXPECT_EQ(tolv_keybinds_get(1, ROW_A), 44) << "resetting player 2 leaves player 1";
  EXPECT_EQ(tolv_keybinds_get(2, ROW_A), 27);
  EXPECT_EQ(save(), wrote());
  expect_golden("keybinds.ini", "generic_keybinds/reset_player2.ini");
  tolv_keybinds_reset_table();
  // The path is set again after the table is dropped, so the gets below read the saved file and
  // not memory.
  snprintf(g_tolv_keybinds_path, sizeof g_tolv_keybinds_path, "%s", path("keybinds.ini").c_str());
  for (int row = 0; row < TOLV_KEYBINDS_ROWS; row++) EXPECT_EQ(tolv_keybinds_get(2, row), k_defaults[row]) << row;
  EXPECT_EQ(tolv_keybinds_get(1, ROW_A), 44);
  EXPECT_EQ(tolv_keybinds_get(1, ROW_B), 20);
}

TEST_F(GenericKeybinds, WriteThenReadGivesTheSameTable) {
  const int codes[] = {0, 4, 54, 133, 46, 47, 49, 103, 225, 98};
  // Player 1 starts at codes[0] and player 2 at codes[7], which is 103. Sixteen rows over ten
  // codes repeat some keys, as 4 on b and right, and both rows must keep them.
  for (int p = 0; p < TOLV_KEYBINDS_PLAYERS; p++)
    for (int row = 0; row < TOLV_KEYBINDS_ROWS; row++) g_tolv_keybinds[p][row] = codes[(p * 7 + row) % 10];
  int wrote_table[TOLV_KEYBINDS_PLAYERS][TOLV_KEYBINDS_ROWS];
  memcpy(wrote_table, g_tolv_keybinds, sizeof wrote_table);
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "an existing file updated" : "a missing file written whole");
    // Replaces the full file left by the first pass with a nearly empty one, so the save has one
    // line to change and the other rows to add.
    if (existing) write("keybinds.ini", "[player1]\na = Z\n[player2]\n");
    testing::internal::CaptureStdout();
    if (existing)
      tolv_keybinds_save();
    else
      EXPECT_EQ(tolv_keybinds_write(path("keybinds.ini").c_str()), 1);
    testing::internal::GetCapturedStdout();
    tolv_keybinds_reset_table();
    snprintf(g_tolv_keybinds_path, sizeof g_tolv_keybinds_path, "%s", path("keybinds.ini").c_str());
    for (int p = 0; p < TOLV_KEYBINDS_PLAYERS; p++)
      for (int row = 0; row < TOLV_KEYBINDS_ROWS; row++)
        EXPECT_EQ(tolv_keybinds_get(p + 1, row), wrote_table[p][row]) << p << " " << row;
    // Gives the second pass the intended table even if a check above found a difference.
    memcpy(g_tolv_keybinds, wrote_table, sizeof wrote_table);
  }
}

TEST_F(GenericKeybinds, FileThatCannotBeReadIsLeftAlone) {
  ASSERT_EQ(mkdir(path("keybinds.ini").c_str(), 0777), 0);
  write("keybinds.ini/inside", "x");
  tolv_keybinds_reset(1);
  // An empty output means that the save gave up without claiming a write.
  EXPECT_EQ(save(), "");
  EXPECT_TRUE(is_dir("keybinds.ini"));
  EXPECT_EQ(read("keybinds.ini/inside"), "x");
  EXPECT_FALSE(exists("keybinds.ini.bak"));
  EXPECT_EQ(tolv_keybinds_get(1, ROW_A), 27);
}

TEST_F(GenericKeybinds, RestOfAnOverLongLineIsDropped) {
  // "# " and 253 letters fill 255 characters, so the cut falls right before a = Q. A reader going
  // on from there would take it for player 1's key and return 20.
  write("keybinds.ini", "[player1]\n# " + std::string(253, 'x') + "a = Q\nb = Space" + std::string(300, ' ') +
                            "\n");
  EXPECT_EQ(tolv_keybinds_get(1, ROW_A), 27);
  EXPECT_EQ(tolv_keybinds_get(1, ROW_B), 44);
}

} // namespace
