// PlayStation keyboard bindings (keybinds.ini): the default file, the loading rules (the
// count that replaces foreign files, players bound to nothing), the reader's sections and
// values, the set rule, write-then-read, and the faults the file must not have (an
// unreadable file replaced, the tail of an over-long line read as a line, a failed write,
// a key whose name holds a comma lost).
#include <string>
#include <sys/stat.h>

#include "binding_test_dir.h"
#include "launcher_lib/bindings/psx_keybinds.h"
#include "launcher_lib/bindings/psx_keybinds_internal.h"
#include "platform/atomic_file_internal.h"

namespace {

// These are column indices into the binding table, so their order must match k_default_primary:
// CROSS is 6, and entry 6 there is 27.
enum { UP, DOWN, LEFT, RIGHT, TRIANGLE, CIRCLE, CROSS, SQUARE, L1, L2, R1, R2, L3, R3, START, SELECT, LS_UP };
enum { PRIMARY = 0, SECONDARY = 1 };

// Entries 16 to 19 repeat the codes of the first four actions, and the last four are 0, which
// means unbound.
const int k_default_primary[TOLV_PSX_ACTIONS] = {82, 81, 80, 79, 4,   22, 27, 29, 20, 8,  26, 21,
                                                 23, 28, 40, 229, 82, 81, 80, 79, 0,  0,  0,  0};

class PsxKeybinds : public BindingDirTest {
protected:
  std::string file() const { return path("keybinds.ini"); }
  // Every lookup passes the path because a get loads the table from the file when it is not loaded
  // yet. Later gets answer from memory, so a test that wants to see the disk calls
  // tolv_psx_keybinds_reset_table first.
  int get(int player, int action, int slot = PRIMARY) {
    return tolv_psx_keybinds_get(file().c_str(), player, action, slot);
  }
  void expect_player_defaults(int player) {
    for (int a = 0; a < TOLV_PSX_ACTIONS; a++) {
      EXPECT_EQ(get(player, a), k_default_primary[a]) << "player " << player << " action " << a;
      EXPECT_EQ(get(player, a, SECONDARY), 0) << "player " << player << " action " << a;
    }
  }
};

TEST_F(PsxKeybinds, MissingFileIsCreatedWithFivePlayersOfDefaults) {
  // This get is what creates the file, so it has to come before the golden comparison.
  EXPECT_EQ(get(0, CROSS), 27);
  expect_golden("keybinds.ini", "psx_keybinds/defaults.ini");
  for (int p = 0; p < TOLV_PSX_PLAYERS; p++) expect_player_defaults(p);
  EXPECT_FALSE(exists("keybinds.ini.bak"));
}

TEST_F(PsxKeybinds, FileWithoutCountedActionsIsReplacedByDefaults) {
  // All ten names here are also action names of the present layout, yet the reader returns 0 for
  // the file. A file that binds only cross or circle does count, as later tests show, so the count
  // rests on names an older file lacks.
  const std::string old = "# an older layout\n[player1]\nup = W\ndown = S\nleft = A\nright = D\nl2 = 1\nr2 = 2\n"
                          "l3 = 3\nr3 = 4\nstart = Space\nselect = Tab\n";
  write("keybinds.ini", old);
  EXPECT_EQ(tolv_psx_keybinds_read(file().c_str()), 0);
  // The direct read above went past the replacement step. Emptying the table makes the next get
  // load again by the full path, which backs up the file and writes the defaults.
  tolv_psx_keybinds_reset_table();
  EXPECT_EQ(get(0, UP), 82);
  expect_player_defaults(0);
  expect_golden("keybinds.ini", "psx_keybinds/defaults.ini");
  EXPECT_EQ(read("keybinds.ini.bak"), old);
}

TEST_F(PsxKeybinds, PlayerBoundToNothingGetsTheDefaultPrimaryKeys) {
  // All 24 actions are named and every primary is None, with one secondary on circle. That
  // secondary does not save the player from counting as bound to nothing, so the primaries are
  // refilled around it.
  std::string text = "[player1]\n";
  for (const char *a : {"up",    "down",    "left",    "right",    "triangle", "circle",  "cross",   "square",
                        "l1",    "l2",      "r1",      "r2",       "l3",       "r3",      "start",   "select",
                        "ls_up", "ls_down", "ls_left", "ls_right", "rs_up",    "rs_down", "rs_left", "rs_right"})
    text += std::string(a) + " = " + (std::string(a) == "circle" ? "None, Space" : "None") + "\n";
  text += "[player2]\ncross = Q\n";
  write("keybinds.ini", text);
  for (int a = 0; a < TOLV_PSX_ACTIONS; a++) EXPECT_EQ(get(0, a), k_default_primary[a]) << a;
  EXPECT_EQ(get(0, CIRCLE, SECONDARY), 44) << "the secondary keys stay";
  EXPECT_EQ(get(1, CROSS), 20);
  EXPECT_EQ(get(1, TRIANGLE), 4) << "actions a section does not name keep their defaults";
  EXPECT_EQ(read("keybinds.ini"), text) << "loading a file of this layout writes nothing";
}

TEST_F(PsxKeybinds, ReaderSectionsKeysAndValues) {
  // The number in a header is read leniently: "[player02]" fills index 1 and "[player3x]" index 2.
  // Numbers outside 1 to 5 select nobody, and the lines under them are dropped.
  write("keybinds.ini", "cross = Q\n"                /* before any section */
                        "[player0]\ncross = Q\n"
                        "[player6]\ncross = Q\n"
                        "[player02]\ncross = Space\n"
                        "[player3x] ; three\n  CIRCLE\t=   Mouse1 ,   lalt  \n"
                        "; square = Q\n# square = Q\n"
                        "triangle\n"                  /* no "=" */
                        "[player4]\nsquare = lmb, rmb\nl1 = mouse6\nr1 = E, F, G\nfoo = Q\n"
                        "[player]\ncross = Q\n"
                        "[player5]\nl1 = , Q\nr1 = None, Keypad 8\n");
  EXPECT_EQ(get(0, CROSS), 27);
  EXPECT_EQ(get(1, CROSS), 44);
  // Blanks and tabs around the name and both values are trimmed, and action and key names match in
  // any letter case.
  EXPECT_EQ(get(2, CIRCLE), 513);
  EXPECT_EQ(get(2, CIRCLE, SECONDARY), 226);
  // Neither the two commented lines nor the line without "=" changes anything, so square keeps its
  // default 29.
  EXPECT_EQ(get(2, SQUARE), 29);
  // "lmb" gives the same code as "Mouse1" above, so one button has several accepted names.
  EXPECT_EQ(get(3, SQUARE), 513);
  EXPECT_EQ(get(3, SQUARE, SECONDARY), 515);
  // An unknown key name unbinds the slot; it does not bring back the default, which is 20 for l1.
  EXPECT_EQ(get(3, L1), 0) << "mouse6 is no key";
  EXPECT_EQ(get(3, R1), 8);
  // "E, F, G" splits into "E" and "F, G", and the latter is no key name, hence 0.
  EXPECT_EQ(get(3, R1, SECONDARY), 0) << "the second part is everything after the first comma";
  EXPECT_EQ(get(4, L1), 0) << "an empty first part";
  EXPECT_EQ(get(4, L1, SECONDARY), 20);
  EXPECT_EQ(get(4, R1), 0);
  EXPECT_EQ(get(4, R1, SECONDARY), 96);
  EXPECT_EQ(get(4, CROSS), 27) << "[player] names no player";
}

TEST_F(PsxKeybinds, PlayerSectionsInAnyLetterCaseAreReadAndKept) {
  // A file of this layout whose player wrote the headers with capitals: read as it stands
  // (not taken for a foreign file and replaced), and a set writes the same keys back.
  const std::string text = "[Player1]\ncross = Q\n[PLAYER2]\ncircle = W, E\n";
  write("keybinds.ini", text);
  EXPECT_EQ(get(0, CROSS), 20);
  EXPECT_EQ(get(1, CIRCLE), 26);
  EXPECT_EQ(get(1, CIRCLE, SECONDARY), 8);
  EXPECT_EQ(read("keybinds.ini"), text) << "loading a file of this layout writes nothing";
  // A set writes the whole table, not one line, so the keys read from the capitalised headers must
  // be in memory by now or they would be lost from the file.
  tolv_psx_keybinds_set(file().c_str(), 0, SQUARE, PRIMARY, 44);
  tolv_psx_keybinds_reset_table();
  EXPECT_EQ(get(0, CROSS), 20);
  EXPECT_EQ(get(0, SQUARE), 44);
  EXPECT_EQ(get(1, CIRCLE, SECONDARY), 8);
}

TEST_F(PsxKeybinds, MouseAndAliasWrittenBackWithTheirFileNames) {
  // The alias "lalt" is read as 226, and saving uses that code's one file name, "Left Alt". Action
  // names are padded to ten columns, which gives the five blanks after "cross" in the expected
  // text.
  write("keybinds.ini", "[player1]\ncross = Mouse1, lalt\n");
  EXPECT_EQ(get(0, CROSS), 513);
  EXPECT_EQ(get(0, CROSS, SECONDARY), 226);
  tolv_psx_keybinds_save(file().c_str());
  EXPECT_NE(read("keybinds.ini").find("\ncross     = Mouse1, Left Alt\n"), std::string::npos);
}

TEST_F(PsxKeybinds, SetRuleKeepsOneKeyInOneSlotOfAnAction) {
  // 27 is already the default primary of CROSS, so this set collides at once. No get came before
  // it: the set loads the table itself.
  tolv_psx_keybinds_set(file().c_str(), 0, CROSS, SECONDARY, 27);
  EXPECT_EQ(get(0, CROSS), 0) << "the secondary set to the primary's key clears the primary";
  EXPECT_EQ(get(0, CROSS, SECONDARY), 27);
  tolv_psx_keybinds_set(file().c_str(), 0, CROSS, PRIMARY, 27);
  EXPECT_EQ(get(0, CROSS), 27);
  EXPECT_EQ(get(0, CROSS, SECONDARY), 0);
  tolv_psx_keybinds_set(file().c_str(), 0, CIRCLE, 7, 27); /* any slot but 1 is the primary */
  EXPECT_EQ(get(0, CIRCLE), 27) << "two actions may share a key";
  EXPECT_EQ(get(0, CROSS), 27);
  // Both slots end up 0, so the rule against equal slots must not treat 0 as a key. The player
  // still has other primaries, so the reload below does not refill CROSS with its default.
  tolv_psx_keybinds_set(file().c_str(), 0, CROSS, SECONDARY, 0);
  tolv_psx_keybinds_set(file().c_str(), 0, CROSS, PRIMARY, 0);
  EXPECT_EQ(get(0, CROSS), 0) << "unbinding clears nothing else";
  EXPECT_EQ(get(0, CIRCLE), 27);
  tolv_psx_keybinds_reset_table();
  EXPECT_EQ(get(0, CIRCLE), 27) << "every set writes the file";
  EXPECT_EQ(get(0, CROSS), 0);

  // The first index below and the first above the valid range are ignored by set and reset, and a
  // get answers 0 for them.
  for (int bad : {-1, (int)TOLV_PSX_PLAYERS}) {
    tolv_psx_keybinds_set(file().c_str(), bad, CROSS, PRIMARY, 4);
    tolv_psx_keybinds_reset_player(file().c_str(), bad);
    EXPECT_EQ(get(bad, CROSS), 0);
  }
  tolv_psx_keybinds_set(file().c_str(), 0, TOLV_PSX_ACTIONS, PRIMARY, 4);
  EXPECT_EQ(get(0, TOLV_PSX_ACTIONS), 0);
  EXPECT_EQ(get(0, -1), 0);

  tolv_psx_keybinds_set(file().c_str(), 2, L3, SECONDARY, 44);
  tolv_psx_keybinds_reset_player(file().c_str(), 2);
  // Reading the file again proves that the reset itself was written, not only changed in memory.
  tolv_psx_keybinds_reset_table();
  expect_player_defaults(2);
  EXPECT_EQ(get(0, CIRCLE), 27) << "a reset changes only its player";
}

TEST_F(PsxKeybinds, WriteThenReadGivesTheSameTable) {
  // Every kind of code, the keys whose names hold a comma ("," and "Keypad ,") in both
  // slots, and unbound primaries with secondaries.
  const int codes[] = {0, 4, 54, 133, 513, 517, 226, 49, 46, 47, 103, 44};
  int n = 0;
  for (int p = 0; p < TOLV_PSX_PLAYERS; p++)
    for (int a = 0; a < TOLV_PSX_ACTIONS; a++, n++) {
      // The secondary index moves one step further every twelve actions, so the pairs vary: n = 13
      // gives codes[1] and codes[2], that is 4 and 54. For n below 12 both slots hold the same
      // code. Writing to the table directly bypasses the set rule, and the reader has to keep such
      // pairs.
      g_tolv_psx_keybinds.primary[p][a] = codes[n % 12];
      g_tolv_psx_keybinds.secondary[p][a] = codes[(n / 12 + n) % 12];
    }
  g_tolv_psx_keybinds.primary[0][0] = 4; /* no player bound to nothing at all */
  g_tolv_psx_keybinds.primary[1][TRIANGLE] = 54;
  g_tolv_psx_keybinds.secondary[1][TRIANGLE] = 133;
  g_tolv_psx_keybinds.primary[1][CIRCLE] = 133;
  g_tolv_psx_keybinds.secondary[1][CIRCLE] = 54;
  // A copy by value, taken before the reset empties the global table.
  TolvPsxKeybinds wrote = g_tolv_psx_keybinds;
  ASSERT_EQ(tolv_psx_keybinds_write(file().c_str()), 1);
  tolv_psx_keybinds_reset_table();
  EXPECT_GT(tolv_psx_keybinds_read(file().c_str()), 0);
  for (int p = 0; p < TOLV_PSX_PLAYERS; p++)
    for (int a = 0; a < TOLV_PSX_ACTIONS; a++) {
      EXPECT_EQ(g_tolv_psx_keybinds.primary[p][a], wrote.primary[p][a]) << p << " " << a;
      EXPECT_EQ(g_tolv_psx_keybinds.secondary[p][a], wrote.secondary[p][a]) << p << " " << a;
    }
  const std::string text = read("keybinds.ini");
  // Splitting at the first comma is not enough here. ",, Keypad ," must give the comma key and
  // then the keypad one, while ", Q" in the reader test means an empty first part.
  EXPECT_NE(text.find("\ntriangle  = ,, Keypad ,\ncircle    = Keypad ,, ,\n"), std::string::npos) << text;
}

TEST_F(PsxKeybinds, FileThatCannotBeReadIsNeitherReplacedNorChanged) {
  // A folder at the file's path makes reading fail even for root, which a permission bit would
  // not. The file inside shows that the folder was not cleared out.
  ASSERT_EQ(mkdir(file().c_str(), 0777), 0);
  write("keybinds.ini/inside", "x");
  EXPECT_EQ(get(0, CROSS), 27) << "the defaults are shown";
  tolv_psx_keybinds_set(file().c_str(), 0, CROSS, PRIMARY, 4);
  tolv_psx_keybinds_reset_player(file().c_str(), 0);
  tolv_psx_keybinds_save(file().c_str());
  EXPECT_TRUE(is_dir("keybinds.ini"));
  EXPECT_EQ(read("keybinds.ini/inside"), "x");
  EXPECT_FALSE(exists("keybinds.ini.bak"));
  EXPECT_FALSE(temp_left("keybinds.ini"));
  EXPECT_EQ(g_tolv_psx_keybinds.loaded, 0) << "tried again by the next call";
}

TEST_F(PsxKeybinds, RestOfAnOverLongLineIsDropped) {
  // The comment line is 2 + 253 = 255 characters before "cross = Q", so a reader that continued
  // after its limit would see exactly that binding as a new line. The triangle line reaches "junk"
  // only after 16 + 300 characters, and the blanks before the cut are trimmed.
  write("keybinds.ini", "[player1]\n# " + std::string(253, 'x') + "cross = Q\ntriangle = Space" +
                            std::string(300, ' ') + "junk\nsquare = E\n");
  EXPECT_EQ(get(0, CROSS), 27);
  EXPECT_EQ(get(0, TRIANGLE), 44) << "the line's first 255 characters still count";
  EXPECT_EQ(get(0, SQUARE), 8);
}

TEST_F(PsxKeybinds, FailedWriteKeepsTheOldFile) {
  EXPECT_EQ(get(0, CROSS), 27);
  const std::string before = read("keybinds.ini");
  // Writing 0 items makes each write through the atomic writer look failed. The get above has
  // already created the file, so there is old content to lose.
  g_atomic_file_ops.write = [](const void *, size_t, size_t, FILE *) -> size_t { return 0; };
  testing::internal::CaptureStderr();
  tolv_psx_keybinds_set(file().c_str(), 0, CROSS, PRIMARY, 4);
  testing::internal::GetCapturedStderr();
  // The operation table is global, so it is put back before anything else uses the writer.
  g_atomic_file_ops = k_atomic_file_ops_real;
  EXPECT_EQ(read("keybinds.ini"), before);
  EXPECT_FALSE(temp_left("keybinds.ini"));
}

} // namespace
