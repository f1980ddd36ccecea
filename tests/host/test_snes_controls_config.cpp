// The launcher library's SNES controls against the host's own config.ini reader and
// writer: lists the library writes bind the pad buttons the host reads from them, and the
// [Controller.<guid>] sections it writes survive the host's rewrite byte for byte.
#include <string>

#include "host_test_dir.h"
#include "host/title.h"
#include "launcher_lib/bindings/ini_set_key.h"
#include "launcher_lib/bindings/snes_controls.h"

namespace {

class SnesControlsConfig : public HostDirTest {};

typedef char Controls[TOLV_SNES_CONTROLS][TOLV_SNES_NAME_CAP];

struct PlayerList {
  const char *names[TOLV_SNES_CONTROLS]; /* config order: Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R */
  int buttons[TOLV_SNES_CONTROLS];       /* the host's pad button of each name */
};

// Twelve different buttons for each player, so every button maps to one position.
const PlayerList k_players[2] = {
    {{"Guide", "L3", "R3", "DpadLeft", "DpadRight", "L2", "R2", "Y", "X", "B", "A", "Back"},
     {5, 7, 8, 13, 14, 15, 16, 3, 2, 1, 0, 4}},
    {{"Rb", "lb", "X", "Y", "A", "B", "Start", "Back", "DpadRight", "DpadLeft", "DpadDown", "DpadUp"},
     {10, 9, 2, 3, 0, 1, 6, 4, 14, 13, 12, 11}},
};

// The lines of every [Controller.<guid>] section of a text, headers included, without the
// empty lines that separate a section from the next.
std::string controller_sections(const std::string &text) {
  std::string out, blanks;
  bool in = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    std::string line = text.substr(at, lf == std::string::npos ? std::string::npos : lf - at + 1);
    at = lf == std::string::npos ? text.size() : lf + 1;
    if (!line.empty() && line[0] == '[') {
      in = line.rfind("[Controller.", 0) == 0;
      blanks.clear();
    }
    if (!in) continue;
    if (line == "\n") {
      blanks += line;
      continue;
    }
    out += blanks + line;
    blanks.clear();
  }
  return out;
}

void expect_pad_map(const char *when) {
  SCOPED_TRACE(when);
  for (int p = 0; p < 2; p++)
    for (int i = 0; i < TOLV_SNES_CONTROLS; i++)
      EXPECT_EQ(keymap_pad_lookup(p * PAD_BUTTONS + k_players[p].buttons[i], 0), keymap_player_first_command(p) + i)
          << "player " << p + 1 << " " << k_players[p].names[i];
}

TEST_F(SnesControlsConfig, WrittenListsBindThePadsAndProfilesSurviveTheHostsRewrite) {
  write("config.ini", host_default_config_text());
  for (int p = 0; p < 2; p++) {
    Controls c;
    for (int i = 0; i < TOLV_SNES_CONTROLS; i++) snprintf(c[i], sizeof c[i], "%s", k_players[p].names[i]);
    tolv_snes_controls_write(p, c);
  }
  const char *guids[] = {"030000005e0400008e02000014010000", "03000000ff1100003133000010010000"};
  for (const char *g : guids) {
    std::string section = std::string("Controller.") + g;
    tolv_ini_set_key("config.ini", section.c_str(), "Controls", "DpadUp, DpadDown, DpadLeft, DpadRight, Back, "
                                                                "Start, B, A, Y, X, Lb, Rb");
    tolv_ini_set_key("config.ini", section.c_str(), "Deadzone", "15");
    tolv_ini_set_key("config.ini", section.c_str(), "Name", "Pad  with  blanks");
    tolv_ini_set_key("config.ini", section.c_str(), "NameCustom", "1");
  }
  const std::string before = read("config.ini");
  const std::string sections = controller_sections(before);
  ASSERT_NE(sections.find("[Controller.03000000ff1100003133000010010000]\nControls = "), std::string::npos) << before;

  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("Unknown gamepad button"), std::string::npos) << err;
  EXPECT_EQ(err, "");
  expect_pad_map("ReadConfigFile");
  testing::internal::CaptureStderr();
  config_reload_bindings("config.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  expect_pad_map("config_reload_bindings");

  g_config_dirty = true;
  WriteConfigFile("config.ini");
  const std::string after = read("config.ini");
  EXPECT_EQ(controller_sections(after), sections);
  // The lists read back as written, and the profile keys as set.
  for (int p = 0; p < 2; p++) {
    Controls c;
    tolv_snes_controls_read(p, c);
    for (int i = 0; i < TOLV_SNES_CONTROLS; i++) EXPECT_STREQ(c[i], k_players[p].names[i]);
  }
  char name[64];
  EXPECT_EQ(tolv_snes_profile_key_get(guids[1], "Name", name, sizeof name), 1);
  EXPECT_STREQ(name, "Pad  with  blanks");
}

} // namespace
