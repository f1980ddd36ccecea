// NES keybinds file: the complete file where there is none, the camera keys added to an
// older file, the reader's sections and Zapper values, the resets and the Zapper switch
// through the INI key setter (the gamepad sections untouched), write-then-read, and the
// faults the file must not have (an unreadable file replaced, the tail of an over-long
// line read as a line).
#include <string>
#include <sys/stat.h>

#include "binding_test_dir.h"
#include "launcher_lib/bindings/nes_keybinds.h"
#include "launcher_lib/bindings/nes_keybinds_internal.h"

namespace {

// The tests share the global table g_tolv_nes_keybinds, which the first key or camera lookup fills
// from the file. That load may also write: it creates a missing file and adds camera lines an
// older file lacks. Later lookups answer from the table, so tests call
// tolv_nes_keybinds_reset_table before they expect a file to be read again. The reset and Zapper
// calls change both the table and the file.
enum { UP, DOWN, LEFT, RIGHT, BTN_A, BTN_B, START, SELECT };
enum { LOOK_UP = 0, TOGGLE = 11 };

class NesKeybinds : public BindingDirTest {
protected:
  std::string file() const { return path("keybinds.ini"); }
  // The lookup loads the file on demand, so some tests call this only for that effect and ignore
  // the result.
  int key(int player, int button) { return tolv_nes_keybinds_get(file().c_str(), player, button); }
  int camera(int action) { return tolv_nes_camera_get(file().c_str(), action); }
};

// The lines of the file from the header "[name]" up to the next header.
std::string section_text(const std::string &text, const std::string &name) {
  // The header is matched exactly, letter case included, unlike in the reader under test.
  size_t at = text.find("[" + name + "]");
  if (at == std::string::npos) return "<no section>";
  size_t end = text.find("\n[", at);
  // The end + 1 keeps the newline before the next header, so a blank line between sections belongs
  // to the section above it. The last section runs to the end of the text.
  return text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

TEST_F(NesKeybinds, MissingFileIsCreatedCompleteWithoutPlayersThreeAndFour) {
  EXPECT_EQ(key(0, UP), 82);
  expect_golden("keybinds.ini", "nes_keybinds/complete.ini");
  const std::string text = read("keybinds.ini");
  EXPECT_EQ(text.find("[player3]"), std::string::npos);
  EXPECT_EQ(text.find("[player4]"), std::string::npos);
  // Drops the table so that the lookups below come from the file just created, where players 3 and
  // 4 have no section and so read as 0.
  tolv_nes_keybinds_reset_table();
  for (int b = 0; b < TOLV_NES_BUTTONS; b++) {
    EXPECT_EQ(key(2, b), 0);
    EXPECT_EQ(key(3, b), 0);
  }
  EXPECT_EQ(key(0, SELECT), 49) << "player 1's select and player 2's start share the backslash key";
  EXPECT_EQ(key(1, START), 49);
  EXPECT_EQ(read("keybinds.ini"), text) << "a complete file needs no camera keys";
}

TEST_F(NesKeybinds, CameraActionsTheFileLacksAreAddedToItsSection) {
  std::string camera_lines;
  // These are the camera actions except toggle, the one the load has to add.
  for (const char *a : {"look_up", "look_down", "look_left", "look_right", "roll_left", "roll_right", "zoom_in",
                        "zoom_out", "sprite_smaller", "sprite_larger", "reset"})
    camera_lines += std::string(a) + " = Keypad 8\n";
  write("keybinds.ini", "[camera]\n" + camera_lines + "\n[gamepad1]\na = a,b\n");
  EXPECT_EQ(camera(TOGGLE), 98);
  EXPECT_EQ(camera(LOOK_UP), 96);
  // The new line goes directly after the section's last entry, before the blank line, and the
  // gamepad section stays byte for byte the same.
  EXPECT_EQ(read("keybinds.ini"), "[camera]\n" + camera_lines + "toggle = Keypad 0\n\n[gamepad1]\na = a,b\n");

  // A file from before the camera keys gains the whole section.
  tolv_nes_keybinds_reset_table();
  write("old.ini", "[player1]\nup = W\n");
  EXPECT_EQ(tolv_nes_keybinds_get(path("old.ini").c_str(), 0, UP), 26);
  expect_golden("old.ini", "nes_keybinds/camera_added.ini");
}

TEST_F(NesKeybinds, ReaderSectionsAndValues) {
  // A section may appear twice and both parts count. Spaces around names and values and a comment
  // after a header are ignored, an unknown key name such as Foo unbinds the button, and an unknown
  // button such as foo is skipped. The up line under [gamepad1] must not reach player 1, whose up
  // stays W, code 26.
  write("keybinds.ini", "[Player1]\nup = W\n"
                        "[player1] ; one\n  A =  Space \nstart = None\nb = Foo\nfoo = Q\n"
                        "[player4]\nselect = lshift\n"
                        "[zapper]\nMOUSE = YES\ncrosshair = on\n"
                        "[Camera]\ntoggle = T\n"
                        "[camera]\nlook_up = Keypad 5\n"
                        "[gamepad1]\nup = T\n");
  EXPECT_EQ(key(0, UP), 26) << "[Player1] is player 1's section in any letter case";
  EXPECT_EQ(key(0, BTN_A), 44);
  EXPECT_EQ(key(0, START), 0);
  EXPECT_EQ(key(0, BTN_B), 0);
  EXPECT_EQ(key(3, SELECT), 225);
  EXPECT_EQ(g_tolv_nes_keybinds.zapper_mouse, 1);
  // The value "on" is not one of the accepted words, so it turns the crosshair off although it
  // starts on.
  EXPECT_EQ(g_tolv_nes_keybinds.zapper_crosshair, 0);
  EXPECT_EQ(camera(LOOK_UP), 93);
  EXPECT_EQ(camera(TOGGLE), 23) << "[Camera] is the camera section too";
  // Player 4, and a button or camera action equal to its count, are one past the end and read as
  // unbound.
  EXPECT_EQ(key(4, UP), 0);
  EXPECT_EQ(key(0, TOLV_NES_BUTTONS), 0);
  EXPECT_EQ(camera(TOLV_NES_CAMERA_ACTIONS), 0);

  // Only true, 1 and yes switch a flag on, in any letter case and as the whole value; other text,
  // or none, switches it off.
  const struct {
    const char *value;
    int on;
  } flags[] = {{"true", 1}, {"1", 1}, {"yes", 1}, {"TRUE", 1}, {"on", 0}, {"false", 0}, {"yes please", 0}, {"", 0}};
  for (const auto &f : flags) {
    SCOPED_TRACE(f.value);
    tolv_nes_keybinds_reset_table();
    write("keybinds.ini", std::string("[zapper]\nmouse = ") + f.value + "\n");
    // Called only to load the file.
    key(0, UP);
    EXPECT_EQ(g_tolv_nes_keybinds.zapper_mouse, f.on);
    EXPECT_EQ(g_tolv_nes_keybinds.zapper_crosshair, 1) << "starts true";
  }
}

TEST_F(NesKeybinds, ChangesGoThroughTheKeySetterAndLeaveTheGamepadSections) {
  // Uneven spacing, comments and carriage returns make any rewriting of these sections visible.
  const std::string gamepads = "[gamepad1]\n  a = b ,x   ; mine\nDeadzone=9000\n\n"
                               "[gamepad2]\r\n# none\r\nanalog = false\r\n";
  write("keybinds.ini", "[player1]\nup = W\n\n" + gamepads);
  key(0, UP);
  // Player 3 has no default keys, so this reset adds a section with eight None lines.
  tolv_nes_keybinds_reset_player(file().c_str(), 2);
  tolv_nes_keybinds_reset_player(file().c_str(), 0);
  tolv_nes_camera_reset(file().c_str());
  // The crosshair value 5 is stored as 1, as the checks below show.
  tolv_nes_zapper_set(file().c_str(), 0, 5);
  tolv_nes_keybinds_reset_player(file().c_str(), 4); /* nothing */
  expect_golden("keybinds.ini", "nes_keybinds/changes.ini");
  const std::string text = read("keybinds.ini");
  EXPECT_EQ(section_text(text, "gamepad1"), "[gamepad1]\n  a = b ,x   ; mine\nDeadzone=9000\n\n");
  EXPECT_EQ(section_text(text, "gamepad2"), "[gamepad2]\n# none\nanalog = false\n\n")
      << "kept but for the carriage returns the setter drops";
  EXPECT_EQ(section_text(text, "player3"),
            "[player3]\nup = None\ndown = None\nleft = None\nright = None\na = None\nb = None\nstart = None\n"
            "select = None\n\n");
  EXPECT_EQ(key(0, UP), 82);
  EXPECT_EQ(g_tolv_nes_keybinds.zapper_mouse, 0);
  EXPECT_EQ(g_tolv_nes_keybinds.zapper_crosshair, 1);
  // The checks above may have been answered from memory; after this reset the same values must
  // come from the file.
  tolv_nes_keybinds_reset_table();
  EXPECT_EQ(key(0, UP), 82);
  EXPECT_EQ(g_tolv_nes_keybinds.zapper_mouse, 0);
  EXPECT_EQ(g_tolv_nes_keybinds.zapper_crosshair, 1);
}

TEST_F(NesKeybinds, WriteThenReadGivesTheSameTable) {
  tolv_nes_keybinds_reset_table();
  const int codes[] = {0, 4, 54, 133, 46, 47, 49, 103, 225, 98, 50, 51};
  // The code list includes 0, so unbound keys make the trip too: player 1's up takes index 0 and
  // player 2's select takes (5 + 7) % 12 = 0.
  for (int p = 0; p < 2; p++)
    for (int b = 0; b < TOLV_NES_BUTTONS; b++) g_tolv_nes_keybinds.keys[p][b] = codes[(p * 5 + b) % 12];
  for (int a = 0; a < TOLV_NES_CAMERA_ACTIONS; a++) g_tolv_nes_keybinds.camera[a] = codes[(a + 3) % 12];
  g_tolv_nes_keybinds.zapper_mouse = 0;
  g_tolv_nes_keybinds.zapper_crosshair = 1;
  const TolvNesKeybinds wrote = g_tolv_nes_keybinds;
  ASSERT_EQ(tolv_nes_keybinds_write(file().c_str()), 1);
  // Without this the lookups would return the values set by hand and prove nothing about the file.
  tolv_nes_keybinds_reset_table();
  key(0, UP);
  for (int p = 0; p < TOLV_NES_PLAYERS; p++)
    for (int b = 0; b < TOLV_NES_BUTTONS; b++) EXPECT_EQ(key(p, b), wrote.keys[p][b]) << p << " " << b;
  for (int a = 0; a < TOLV_NES_CAMERA_ACTIONS; a++) EXPECT_EQ(camera(a), wrote.camera[a]) << a;
  EXPECT_EQ(g_tolv_nes_keybinds.zapper_mouse, 0);
  EXPECT_EQ(g_tolv_nes_keybinds.zapper_crosshair, 1);
}

TEST_F(NesKeybinds, FileThatCannotBeReadIsLeftAlone) {
  ASSERT_EQ(mkdir(file().c_str(), 0777), 0);
  // The inner file shows whether the directory was moved away or replaced.
  write("keybinds.ini/inside", "x");
  EXPECT_EQ(key(0, UP), 82);
  EXPECT_EQ(camera(TOGGLE), 98);
  tolv_nes_keybinds_reset_player(file().c_str(), 1);
  tolv_nes_camera_reset(file().c_str());
  tolv_nes_zapper_set(file().c_str(), 1, 1);
  EXPECT_TRUE(is_dir("keybinds.ini"));
  EXPECT_EQ(read("keybinds.ini/inside"), "x");
  EXPECT_FALSE(exists("keybinds.ini.bak"));
  // A failed read serves the defaults but does not mark the table as loaded.
  EXPECT_EQ(g_tolv_nes_keybinds.loaded, 0);
}

TEST_F(NesKeybinds, RestOfAnOverLongLineIsDropped) {
  // Both comments are 255 characters long, so a reader that took the tail for a new line would see
  // "up = W" (26) and "toggle = T" (23).
  write("keybinds.ini", "[player1]\n# " + std::string(253, 'x') + "up = W\n[camera]\n# " + std::string(253, 'x') +
                            "toggle = T\n");
  EXPECT_EQ(key(0, UP), 82);
  EXPECT_EQ(camera(TOGGLE), 98);
  // Had the tail counted as a toggle line, the action would be marked as seen and its default line
  // not added.
  EXPECT_EQ(g_tolv_nes_keybinds.camera_seen[TOGGLE], 0) << "and the action is added to the file";
  EXPECT_NE(read("keybinds.ini").find("\ntoggle = Keypad 0\n"), std::string::npos);
}

} // namespace
