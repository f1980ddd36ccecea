// Binding files whose section names the player wrote in other letter cases ([Camera],
// [Player1], [PLAYER1]): the readers and the INI key setter agree on what a section is. A
// table of NES and generic keybinds files, each loaded, bound and loaded again: the
// values read are the player's, the new bind is read back from the section the player
// wrote, no section is added beside it, and a load rewrites nothing.
#include <cstdio>
#include <string>
#include <strings.h>

#include "binding_test_dir.h"
#include "launcher_lib/bindings/generic_keybinds.h"
#include "launcher_lib/bindings/generic_keybinds_internal.h"
#include "launcher_lib/bindings/nes_keybinds.h"
#include "launcher_lib/bindings/nes_keybinds_internal.h"

namespace {

// How often the header of a name, in any letter case, stands in the text.
int header_count(const std::string &text, const std::string &name) {
  int n = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    if (lf == std::string::npos) lf = text.size();
    std::string line = text.substr(at, lf - at);
    if (line.size() == name.size() + 2 && line[0] == '[' && line.back() == ']' &&
        strncasecmp(line.c_str() + 1, name.c_str(), name.size()) == 0)
      n++;
    at = lf + 1;
  }
  return n;
}

struct CaseFile {
  const char *title;
  const char *player1; /* the spelling of the player-1 header */
  const char *camera;  /* the spelling of the camera header (NES) or of a section of no meaning (generic) */
};

const CaseFile k_cases[] = {
    {"[Camera] beside [player1]", "player1", "Camera"},
    {"[Player1] beside [camera]", "Player1", "camera"},
    {"[PLAYER1] beside [Camera]", "PLAYER1", "Camera"},
};

// The player's keys: player 1 W S A D, J K, Tab, Q (NES order up, down, left, right, a,
// b, start, select); the camera I K J L U O N M Y H G F.
const int k_player1[TOLV_NES_BUTTONS] = {26, 22, 4, 7, 13, 14, 43, 20};
const char *const k_player1_lines = "up = W\ndown = S\nleft = A\nright = D\na = J\nb = K\nstart = Tab\nselect = Q\n";
const char *const k_camera_actions[TOLV_NES_CAMERA_ACTIONS] = {
    "look_up", "look_down", "look_left", "look_right", "roll_left", "roll_right",
    "zoom_in", "zoom_out",  "sprite_smaller", "sprite_larger", "reset", "toggle",
};
const char k_camera_keys[] = "IKJLUONMYHGF";

class SectionCase : public BindingDirTest {
protected:
  std::string file() const { return path("keybinds.ini"); }
  // The file's bytes and that no load wrote them: the atomic writer leaves a ".bak" of
  // every file it replaces.
  void expect_unwritten(const std::string &before, const char *when) {
    EXPECT_EQ(read("keybinds.ini"), before) << when;
    EXPECT_FALSE(exists("keybinds.ini.bak")) << when << ": the file was rewritten";
  }
  void forget_backup() { remove(path("keybinds.ini.bak").c_str()); }
};

std::string nes_file(const CaseFile &c) {
  std::string camera;
  for (int a = 0; a < TOLV_NES_CAMERA_ACTIONS; a++)
    camera += std::string(k_camera_actions[a]) + " = " + k_camera_keys[a] + "\n";
  return std::string("# mine\n[") + c.player1 + "]\n" + k_player1_lines + "\n[player2]\nup = Up\n\n[zapper]\nmouse = false\n\n[" +
         c.camera + "]\n" + camera + "\n[gamepad1]\na = a,b\n";
}

TEST_F(SectionCase, NesFileKeepsThePlayersKeysAndReadsBackItsBinds) {
  for (const CaseFile &c : k_cases) {
    SCOPED_TRACE(c.title);
    tolv_nes_keybinds_reset_table();
    forget_backup();
    const std::string before = nes_file(c);
    write("keybinds.ini", before);

    for (int b = 0; b < TOLV_NES_BUTTONS; b++) EXPECT_EQ(tolv_nes_keybinds_get(file().c_str(), 0, b), k_player1[b]) << b;
    for (int a = 0; a < TOLV_NES_CAMERA_ACTIONS; a++)
      EXPECT_EQ(tolv_nes_camera_get(file().c_str(), a), 4 + k_camera_keys[a] - 'A') << k_camera_actions[a];
    EXPECT_EQ(g_tolv_nes_keybinds.zapper_mouse, 0);
    expect_unwritten(before, "the first load");

    tolv_nes_keybinds_set(file().c_str(), 0, 4, 44); /* a: Space */
    tolv_nes_camera_set(file().c_str(), 0, 6);       /* look_up: C */
    const std::string bound = read("keybinds.ini");
    EXPECT_EQ(header_count(bound, "player1"), 1) << bound;
    EXPECT_EQ(header_count(bound, "camera"), 1) << bound;
    EXPECT_NE(bound.find(std::string("[") + c.player1 + "]\nup = W\ndown = S\nleft = A\nright = D\na = Space\n"),
              std::string::npos)
        << bound;
    EXPECT_NE(bound.find(std::string("[") + c.camera + "]\nlook_up = C\nlook_down = K\n"), std::string::npos) << bound;

    tolv_nes_keybinds_reset_table();
    forget_backup();
    EXPECT_EQ(tolv_nes_keybinds_get(file().c_str(), 0, 4), 44);
    EXPECT_EQ(tolv_nes_keybinds_get(file().c_str(), 0, 5), k_player1[5]);
    EXPECT_EQ(tolv_nes_camera_get(file().c_str(), 0), 6);
    EXPECT_EQ(tolv_nes_camera_get(file().c_str(), 11), 4 + 'F' - 'A');
    expect_unwritten(bound, "the load after the binds");
  }
}

// The generic file: the host's eight-player keybinds.ini with the player's [Player1]
// spelling and a section of no meaning to it, which stays as it is.
const int k_generic_player1[TOLV_KEYBINDS_ROWS] = {20, 26, 8, 21, 23, 28, 43, 42, 12, 14, 13, 15, 0, 0, 0, 0};

std::string generic_file(const CaseFile &c) {
  return std::string("[") + c.player1 +
         "]\na = Q\nb = W\nx = E\ny = R\nl = T\nr = Y\nstart = Tab\nselect = Backspace\nup = I\ndown = K\n"
         "left = J\nright = L\nl2 = None\nr2 = None\nl3 = None\nr3 = None\n\n[player2]\na = Z\n\n[" +
         c.camera + "]\nlook_up = X\n";
}

TEST_F(SectionCase, GenericFileKeepsThePlayersKeysAndReadsBackItsBinds) {
  for (const CaseFile &c : k_cases) {
    SCOPED_TRACE(c.title);
    tolv_keybinds_reset_table();
    snprintf(g_tolv_keybinds_path, sizeof g_tolv_keybinds_path, "%s", file().c_str());
    forget_backup();
    const std::string before = generic_file(c);
    write("keybinds.ini", before);

    for (int row = 0; row < TOLV_KEYBINDS_ROWS; row++) EXPECT_EQ(tolv_keybinds_get(1, row), k_generic_player1[row]) << row;
    EXPECT_EQ(tolv_keybinds_get(2, 0), 29);
    expect_unwritten(before, "the first load");

    tolv_keybinds_set(1, 0, 44); /* a: Space */
    testing::internal::CaptureStdout();
    tolv_keybinds_save();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + file() + "\n");
    const std::string bound = read("keybinds.ini");
    EXPECT_EQ(header_count(bound, "player1"), 1) << bound;
    EXPECT_NE(bound.find(std::string("[") + c.player1 + "]\na = Space\nb = W\n"), std::string::npos) << bound;
    EXPECT_NE(bound.find(std::string("\n[") + c.camera + "]\nlook_up = X\n"), std::string::npos) << bound;

    tolv_keybinds_reset_table();
    snprintf(g_tolv_keybinds_path, sizeof g_tolv_keybinds_path, "%s", file().c_str());
    forget_backup();
    EXPECT_EQ(tolv_keybinds_get(1, 0), 44);
    for (int row = 1; row < TOLV_KEYBINDS_ROWS; row++) EXPECT_EQ(tolv_keybinds_get(1, row), k_generic_player1[row]) << row;
    expect_unwritten(bound, "the load after the bind");
  }
}

} // namespace
