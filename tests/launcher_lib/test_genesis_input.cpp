// Genesis input sections of settings.ini: loading without creating the file, the reader's
// sections, keys and pad values, the section rewrite that keeps every other line,
// write-then-read, and the faults the file must not have (an unreadable file replaced by
// one section, the tail of an over-long line read as a line, a failed write).
#include <string>
#include <sys/stat.h>

#include "binding_test_dir.h"
#include "launcher_lib/bindings/genesis_input.h"
#include "launcher_lib/bindings/genesis_input_internal.h"
#include "platform/atomic_file_internal.h"

namespace {

enum { UP, DOWN, LEFT, RIGHT, BTN_A, BTN_B, BTN_C, START, BTN_X, BTN_Y, BTN_Z, MODE };

class GenesisInput : public BindingDirTest {
protected:
  std::string file() const { return path("settings.ini"); }
  // Players count from 0 here, so player 0 is the section [input.p1].
  int key(int player, int button) { return tolv_genesis_key_get(file().c_str(), player, button); }
  TolvGenesisPad pad(int player, int button) {
    // Starts from values no pad has, so an out that the call leaves unwritten shows as -9.
    TolvGenesisPad p = {-9, -9, -9};
    tolv_genesis_pad_get(file().c_str(), player, button, &p.type, &p.index, &p.sign);
    return p;
  }
};

// As a macro it makes a failure name the line of the test. got_ keeps p from being evaluated three
// times, which would read the pad again for each field.
#define EXPECT_PAD(p, t, i, s)                                                                                         \
  do {                                                                                                                 \
    TolvGenesisPad got_ = (p);                                                                                         \
    EXPECT_EQ(got_.type, t);                                                                                           \
    EXPECT_EQ(got_.index, i);                                                                                          \
    EXPECT_EQ(got_.sign, s);                                                                                           \
  } while (0)

TEST_F(GenesisInput, MissingFileStaysMissingUntilAResetCreatesThatPlayersSection) {
  EXPECT_EQ(key(0, UP), 82);
  EXPECT_EQ(key(1, MODE), 56);
  // The third player has no default key for up, yet the fourth does have a default pad button.
  EXPECT_EQ(key(2, UP), 0);
  EXPECT_PAD(pad(3, BTN_A), TOLV_GENESIS_PAD_BUTTON, 1, 0);
  EXPECT_FALSE(exists("settings.ini"));
  tolv_genesis_reset_player(file().c_str(), 1);
  expect_golden("settings.ini", "genesis_input/reset_player2_missing.ini");
  tolv_genesis_reset_player(file().c_str(), 4);
  tolv_genesis_reset_player(file().c_str(), -1);
  expect_golden("settings.ini", "genesis_input/reset_player2_missing.ini");
  EXPECT_EQ(key(4, UP), 0);
  // For a button out of range the outs are still written: they become 0 and do not keep their -9.
  EXPECT_PAD(pad(0, TOLV_GENESIS_BUTTONS), 0, 0, 0);
  tolv_genesis_pad_get(file().c_str(), 0, UP, nullptr, nullptr, nullptr); /* every out may be null */
}

TEST_F(GenesisInput, SectionHoldingOneLineIsCompletedInOrder) {
  write("settings.ini", "[video]\r\nscale = 3 ; mine\r\n[input.p2]\r\n  key.A =  99\r\n\r\n\r\n"
                        "[audio]\r\n# keep\r\nkey.B = 5\r\n");
  EXPECT_EQ(key(1, BTN_A), 99);
  EXPECT_EQ(key(1, BTN_B), 16) << "[audio]'s key.B is no player's";
  tolv_genesis_reset_player(file().c_str(), 1);
  expect_golden("settings.ini", "genesis_input/one_line_completed.ini");
  // The backup keeps the old file's line ends: its first nine characters are the header with CR
  // and LF.
  EXPECT_EQ(read("settings.ini.bak").substr(0, 9), "[video]\r\n");
}

TEST_F(GenesisInput, ReaderKeysAndPadValues) {
  // Bad values end in different ways. key.B = 600 and key.C = -4 leave the defaults 27 and 6,
  // while an empty key.X gives 0 and 12abc is read as far as its digits, 12. An unknown pad kind
  // or a negative button gives no pad.
  write("settings.ini", "key.A = 5\n"
                        "[input.p1]\n"
                        "key.up = 4\n"        /* names are case-sensitive */
                        "key.Up=26\n"
                        "  pad.Down  =  axis:1:-  \n"
                        "pad.Left = axis:1\n"
                        "pad.Right = none\n"
                        "pad.A = button:7\n"
                        "pad.B = axis:\n"
                        "pad.C = trigger:2\n"
                        "pad.X = button:-3\n"
                        "key.B = 600\n"       /* no scancode: the key stays */
                        "key.C = -4\n"
                        "key.X = \n"
                        "key.Start = 12abc\n"
                        "foo.Y = 1\n"
                        "[input.p3\nkey.Z = 9\n" /* no "]": still player 1 */
                        "[input.p1 ]\nkey.Y = 9\n"
                        "[input.p4] ; four\n# key.Mode = 1\nkey.Mode = 2\n"
                        "[input.p5]\nkey.Mode = 3\n");
  EXPECT_EQ(key(0, UP), 26);
  EXPECT_PAD(pad(0, DOWN), TOLV_GENESIS_PAD_AXIS, 1, -1);
  EXPECT_PAD(pad(0, LEFT), TOLV_GENESIS_PAD_AXIS, 1, 1);
  EXPECT_PAD(pad(0, RIGHT), TOLV_GENESIS_PAD_NONE, 0, 0);
  EXPECT_PAD(pad(0, BTN_A), TOLV_GENESIS_PAD_BUTTON, 7, 0);
  // A missing axis number reads as 0 and a missing sign as plus.
  EXPECT_PAD(pad(0, BTN_B), TOLV_GENESIS_PAD_AXIS, 0, 1);
  EXPECT_PAD(pad(0, BTN_C), TOLV_GENESIS_PAD_NONE, 0, 0);
  EXPECT_PAD(pad(0, BTN_X), TOLV_GENESIS_PAD_NONE, 0, 0);
  EXPECT_EQ(key(0, BTN_A), 29) << "before any section";
  EXPECT_EQ(key(0, BTN_B), 27);
  EXPECT_EQ(key(0, BTN_C), 6);
  EXPECT_EQ(key(0, BTN_X), 0);
  EXPECT_EQ(key(0, START), 12);
  EXPECT_EQ(key(0, BTN_Y), 22) << "[input.p1 ] is another section";
  EXPECT_EQ(key(0, BTN_Z), 9);
  // The 3 under [input.p5] stays out: that header ends player 4's section although no player has
  // it.
  EXPECT_EQ(key(3, MODE), 2);

  // Writing brings the lines into one form: extra blanks go, the plus is spelled out, and the
  // refused 600 gives way to the 27 in the table. key.up = 4 is not one of the section's keys and
  // stays.
  tolv_genesis_settings_write(file().c_str(), 0);
  const std::string text = read("settings.ini");
  for (const char *line : {"\nkey.Up = 26\n", "\npad.Down = axis:1:-\n", "\npad.Left = axis:1:+\n",
                           "\npad.Right = none\n", "\npad.C = none\n", "\nkey.up = 4\n", "\nkey.B = 27\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

TEST_F(GenesisInput, OtherSectionsSurviveAResetByteForByte) {
  // [input.p10] begins like [input.p1], so a header matched by its start alone would have this
  // section rewritten.
  const std::string other = "; top comment\n[video]\nscale = 3\n  # indented\n\n[input.p10]\nkey.A = 1\n";
  // key.B = 9 is named like a player's key and survives only if the rewrite stops at the indented
  // header.
  write("settings.ini", other + "[input.p1]\nkey.A = 4\n  [audio]\nkey.B = 9\nrate=48000\n");
  tolv_genesis_reset_player(file().c_str(), 0);
  const std::string text = read("settings.ini");
  EXPECT_EQ(text.substr(0, other.size()), other);
  EXPECT_NE(text.find("\n  [audio]\nkey.B = 9\nrate=48000\n"), std::string::npos)
      << "an indented header ends the section, as the reader sees it\n"
      << text;
  expect_golden("settings.ini", "genesis_input/others_survive.ini");
}

TEST_F(GenesisInput, WriteThenReadGivesTheSameTable) {
  tolv_genesis_input_reset_table();
  // Marks the table as loaded, so that the values set by hand are the ones written and no load
  // replaces them.
  g_tolv_genesis_input.loaded = 1;
  for (int p = 0; p < TOLV_GENESIS_PLAYERS; p++)
    for (int b = 0; b < TOLV_GENESIS_BUTTONS; b++) {
      g_tolv_genesis_input.keys[p][b] = (p * 37 + b * 11) % 512;
      int kind = (p + b) % 3;
      // Kind 0 has neither number nor sign, 1 has a number, 2 has both. With p and b both 1, the
      // pad gets kind 2, number 2 and sign -1.
      g_tolv_genesis_input.pads[p][b] = {kind, kind ? b + p : 0, kind == 2 ? (b % 2 ? -1 : 1) : 0};
    }
  const TolvGenesisInput wrote = g_tolv_genesis_input;
  // A write changes one player's section, so the later ones must also keep the sections written
  // before them.
  for (int p = 0; p < TOLV_GENESIS_PLAYERS; p++) ASSERT_EQ(tolv_genesis_settings_write(file().c_str(), p), 1);
  tolv_genesis_input_reset_table();
  for (int p = 0; p < TOLV_GENESIS_PLAYERS; p++)
    for (int b = 0; b < TOLV_GENESIS_BUTTONS; b++) {
      EXPECT_EQ(key(p, b), wrote.keys[p][b]);
      EXPECT_PAD(pad(p, b), wrote.pads[p][b].type, wrote.pads[p][b].index, wrote.pads[p][b].sign);
    }
}

TEST_F(GenesisInput, FileThatCannotBeReadIsLeftAlone) {
  ASSERT_EQ(mkdir(file().c_str(), 0777), 0);
  write("settings.ini/inside", "x");
  EXPECT_EQ(key(0, UP), 82);
  tolv_genesis_reset_player(file().c_str(), 0);
  EXPECT_EQ(tolv_genesis_settings_write(file().c_str(), 1), 0);
  EXPECT_TRUE(is_dir("settings.ini"));
  EXPECT_EQ(read("settings.ini/inside"), "x");
  EXPECT_FALSE(exists("settings.ini.bak"));
  // The write must either stop before it makes its temporary file or remove that file again.
  EXPECT_FALSE(temp_left("settings.ini"));
}

TEST_F(GenesisInput, RestOfAnOverLongLineIsDropped) {
  // The cut falls after 511 characters here, "# " and 509 letters, right before key.A = 4. The
  // blanks after key.B = 5 make that line too long as well, yet its start is read.
  write("settings.ini", "[input.p1]\n# " + std::string(509, 'x') + "key.A = 4\nkey.B = 5" + std::string(600, ' ') +
                            "\n");
  EXPECT_EQ(key(0, BTN_A), 29);
  EXPECT_EQ(key(0, BTN_B), 5);
  tolv_genesis_reset_player(file().c_str(), 0);
  const std::string text = read("settings.ini");
  EXPECT_NE(text.find("# " + std::string(509, 'x') + "key.A = 4\n"), std::string::npos)
      << "the writer keeps the long line whole";
}

TEST_F(GenesisInput, FailedWriteKeepsTheOldFile) {
  write("settings.ini", "[input.p1]\nkey.A = 4\n");
  // Makes one step of the atomic write report failure, so the replace must be given up with the
  // old file in place.
  g_atomic_file_ops.commit = [](FILE *) { return 0; };
  testing::internal::CaptureStderr();
  tolv_genesis_reset_player(file().c_str(), 0);
  testing::internal::GetCapturedStderr();
  // The table of operations is global, so it is put back before anything else writes through it.
  g_atomic_file_ops = k_atomic_file_ops_real;
  EXPECT_EQ(read("settings.ini"), "[input.p1]\nkey.A = 4\n");
  EXPECT_FALSE(temp_left("settings.ini"));
}

} // namespace
