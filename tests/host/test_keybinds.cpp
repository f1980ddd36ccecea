// keybinds.ini: the default file (written whole or not at all), the reader's sections and
// values, the path rule and the keyboard pad mask.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "host/settings/settings.h"
#include "keybinds_bound.h"
#include "host/text.h"
#include "host_test_dir.h"
#include "platform/atomic_file_internal.h"
#include "platform/sdl_layer.h"

namespace {

class Keybinds : public HostDirTest {
protected:
  std::string load(const char *path) {
    testing::internal::CaptureStdout();
    keybinds_load(path);
    return testing::internal::GetCapturedStdout();
  }
};

enum { BTN_A, BTN_B, BTN_X, BTN_Y, BTN_L, BTN_R, BTN_START, BTN_SELECT, BTN_UP, BTN_DOWN, BTN_LEFT, BTN_RIGHT };

TEST_F(Keybinds, MissingFileIsWrittenWithTheDefaultsByteForByte) {
  /* no such folder: nothing written, and said */
  EXPECT_EQ(load("bin/morvek"), "[Keybinds] Could not write bin/keybinds.ini (No such file or directory); the default "
                                "keys are used\n");
  EXPECT_STREQ(keybinds_path(), "bin/keybinds.ini");
  EXPECT_EQ(load("./morvek"), "[Keybinds] Wrote ./keybinds.ini\n");
  EXPECT_EQ(read("keybinds.ini"), host_fixture("keybinds_default.ini"));
  EXPECT_EQ(keybinds_bound(1, BTN_A), 27);
  EXPECT_EQ(keybinds_bound(2, BTN_SELECT), 44);
  EXPECT_EQ(keybinds_bound(3, BTN_A), 0);
  EXPECT_EQ(load("./morvek"), "[Keybinds] Loaded ./keybinds.ini\n"); /* and reads back the same */
  EXPECT_EQ(keybinds_bound(1, BTN_RIGHT), 79);
}

TEST_F(Keybinds, ReaderSectionsAndValues) {
  write("keybinds.ini", "up = Z\n"
                        "[player1]\n"
                        "A = Space\n"
                        "  start   =   None  \n"
                        "up = Foo\n"
                        "; a comment\n"
                        "x\n"
                        "[player2]\n"
                        "a=space\n"
                        "L = Left Shift\n"
                        "[player9]\n"
                        "b = Q\n"
                        "[player4]\n"
                        "select = backslash\n"
                        "[player3x]\n"
                        "b = Q\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(load("keybinds.ini"), "[Keybinds] Loaded keybinds.ini\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "keybinds.ini:5: Unknown key 'Foo' for up of [player1]; it keeps Up\n");
  EXPECT_EQ(keybinds_bound(1, BTN_A), 44);
  EXPECT_EQ(keybinds_bound(1, BTN_START), 0);
  EXPECT_EQ(keybinds_bound(1, BTN_UP), 82); /* a name that is no key leaves the default */
  EXPECT_EQ(keybinds_bound(1, BTN_X), 22); /* untouched default */
  EXPECT_EQ(keybinds_bound(2, BTN_A), 44);
  EXPECT_EQ(keybinds_bound(2, BTN_L), 225);
  EXPECT_EQ(keybinds_bound(4, BTN_SELECT), 49);
  for (int p = 3; p <= 8; p++) EXPECT_EQ(keybinds_bound(p, BTN_B), 0) << p;

  keybinds_write("written.ini"); /* player 4 had a section: it is written too */
  std::string out = read("written.ini");
  EXPECT_NE(out.find("[player4]\na       = None\n"), std::string::npos);
  EXPECT_NE(out.find("select  = \\\n"), std::string::npos);
  EXPECT_EQ(out.find("[player3]"), std::string::npos);
}

// A name that is no key unbinds nothing: its button keeps the key it had (its default, or
// an earlier line's), and the line is said with the file, its number and the button; None
// and an empty value unbind on purpose, silently. The launcher's look at the file reads
// the same bindings and says nothing.
TEST_F(Keybinds, ANameThatIsNoKeyKeepsTheButtonsKey) {
  struct {
    const char *lines, *err;
    int player, button;
    i32 scancode;
  } cases[] = {
      {"[player1]\nstart = Entr\n", "keybinds.ini:2: Unknown key 'Entr' for start of [player1]; it keeps Return\n", 1,
       BTN_START, 40},
      {"[player1]\na = Kp_1\n", "keybinds.ini:2: Unknown key 'Kp_1' for a of [player1]; it keeps X\n", 1, BTN_A, 27},
      {"# mine\n[Player2]\nb = Q\nb = Qq\n", "keybinds.ini:4: Unknown key 'Qq' for b of [player2]; it keeps Q\n", 2,
       BTN_B, 20},
      {"[player3]\nup = Upp\n", "keybinds.ini:2: Unknown key 'Upp' for up of [player3]; it keeps no key\n", 3, BTN_UP,
       0},
      {"[player1]\nstart = None\n", "", 1, BTN_START, 0},
      {"[player1]\nstart =\n", "", 1, BTN_START, 0},
      {"[player1]\nstart = enter\n", "", 1, BTN_START, 40},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.lines);
    write("keybinds.ini", c.lines);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load("./morvek"), "[Keybinds] Loaded ./keybinds.ini\n");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.err[0] ? std::string("./") + c.err : "");
    EXPECT_EQ(keybinds_bound(c.player, c.button), c.scancode);
    i32 peeked[KEYBINDS_BUTTONS];
    testing::internal::CaptureStderr();
    keybinds_peek("./morvek", c.player, peeked);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(peeked[c.button], c.scancode);
  }
}

// A file of many lines that name no key says a few of them and then how many more.
TEST_F(Keybinds, ManyNamesThatAreNoKeysAreCounted) {
  std::string text = "[player1]\n";
  for (int i = 0; i < 5000; i++) text += "start = Entr\n";
  write("keybinds.ini", text);
  testing::internal::CaptureStderr();
  load("./morvek");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), TEXT_SAID_FIRST + 1) << err;
  EXPECT_NE(err.find("./keybinds.ini: and 4990 more \"Unknown key\" messages\n"), std::string::npos) << err;
  EXPECT_EQ(keybinds_bound(1, BTN_START), 40);
}

// A UTF-8 byte-order mark before the first section is skipped, at the load and in the
// launcher's look at the file.
TEST_F(Keybinds, AByteOrderMarkBeforeTheFirstSectionIsSkipped) {
  write("keybinds.ini", "\xEF\xBB\xBF[player1]\na = Space\n");
  EXPECT_EQ(load("./morvek"), "[Keybinds] Loaded ./keybinds.ini\n");
  EXPECT_EQ(keybinds_bound(1, BTN_A), 44);
  i32 peeked[KEYBINDS_BUTTONS];
  keybinds_peek("./morvek", 1, peeked);
  EXPECT_EQ(peeked[BTN_A], 44);
}

TEST_F(Keybinds, PadMaskFromTheKeyboardState) {
  load("keybinds.ini");
  u8 state[SDL_LAYER_NUM_SCANCODES] = {};
  state[29] = 1; /* Z: B */
  state[82] = 1; /* Up */
  EXPECT_EQ(keybinds_pad_mask(state, 1), 0x011);
  EXPECT_EQ(keybinds_pad_mask(state, 2), 0x011);
  EXPECT_EQ(keybinds_pad_mask(state, 0), 0x011); /* any other number reads player 1 */
  EXPECT_EQ(keybinds_pad_mask(state, 3), 0);
  EXPECT_EQ(keybinds_pad_mask(nullptr, 1), 0);
  state[27] = state[25] = state[40] = 1; /* X, V, Return: A, R, Start */
  EXPECT_EQ(keybinds_pad_mask(state, 1), 0x011 | 1 << 8 | 1 << 11 | 1 << 3);
}

// A write that fails on a full disk (the temporary file's flush answers ENOSPC): no file,
// not even an empty one, the failure said rather than "Wrote"; the next load writes it
// whole. A player's file is left whole whatever the disk does.
TEST_F(Keybinds, AFullDiskLeavesNoFileAndSaysTheWriteFailed) {
  const AtomicFileOps saved = g_atomic_file_ops;
  g_atomic_file_ops.flush = host_test_full_disk_flush;
  EXPECT_EQ(load("./morvek"),
            "[Keybinds] Could not write ./keybinds.ini (No space left on device); the default keys are used\n");
  g_atomic_file_ops = saved;
  EXPECT_FALSE(exists("keybinds.ini"));
  for (const auto &e : std::filesystem::directory_iterator("."))
    EXPECT_EQ(e.path().filename().string().find("keybinds"), std::string::npos) << "left behind: " << e.path();
  EXPECT_EQ(keybinds_bound(1, BTN_A), 27);
  EXPECT_EQ(load("./morvek"), "[Keybinds] Wrote ./keybinds.ini\n");
  EXPECT_EQ(read("keybinds.ini"), host_fixture("keybinds_default.ini"));

  write("keybinds.ini", "[player1]\na = Q\n");
  g_atomic_file_ops.flush = host_test_full_disk_flush;
  EXPECT_EQ(load("./morvek"), "[Keybinds] Loaded ./keybinds.ini\n");
  keybinds_write("keybinds.ini"); /* a file that is there is never replaced */
  g_atomic_file_ops = saved;
  EXPECT_EQ(read("keybinds.ini"), "[player1]\na = Q\n");
  EXPECT_EQ(keybinds_bound(1, BTN_A), 20);
}

TEST_F(Keybinds, PathRule) {
  struct {
    const char *given;
    const char *path;
  } cases[] = {
      {"morvek", "keybinds.ini"},
      {"", "keybinds.ini"},
      {nullptr, "keybinds.ini"},
      {"C:\\Games\\morvek.exe", "C:\\Games\\keybinds.ini"},
      {"/opt/a/b\\morvek", "/opt/a/b\\keybinds.ini"},
  };
  for (const auto &c : cases) {
    load(c.given);
    EXPECT_STREQ(keybinds_path(), c.path) << (c.given ? c.given : "(null)");
  }
  std::string deep(600, 'd');
  load((deep + "/morvek").c_str());
  EXPECT_STREQ(keybinds_path(), "keybinds.ini");
}

} // namespace
