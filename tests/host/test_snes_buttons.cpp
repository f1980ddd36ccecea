// The one table of the SNES buttons against what each file and path makes of it:
// keybinds.ini's default file and keyboard pad word, the [KeyMap] and [GamepadMap]
// defaults of config.ini and the pad bits their commands set, and the launcher's orders
// (the console's order, the Controls page's rows).
#include <cstring>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/launcher.h"
#include "host/launcher/live_launcher.h"
#include "host/settings/settings.h"
#include "keybinds_bound.h"
#include "host/title.h"
#include "host_test_dir.h"
#include "launcher_lib/bindings/snes_controls.h"
#include "launcher_lib/console_desc.h"
#include "platform/sdl_layer.h"

namespace {

class SnesButtons : public HostDirTest {
protected:
  void TearDown() override {
    g_tolv_config_path = nullptr;
    HostDirTest::TearDown();
  }
};

// The pad button (SDL's numbering) of each row that the default [GamepadMap] list bound
// before the list was read from its row: Up, Down, Left, Right on the d-pad, Select on
// Back, Start on Start, A on the right face button, B on the bottom one, X on the top one,
// Y on the left one, L and R on the shoulders. A first start must bind these still.
const int k_default_pad_buttons[TOLV_SNES_CONTROLS] = {11, 12, 13, 14, 4, 6, 1, 0, 3, 2, 9, 10};

// The "key = value" lines of a section of an INI text, in file order.
std::vector<std::pair<std::string, std::string>> section_lines(const std::string &text, const std::string &header) {
  std::vector<std::pair<std::string, std::string>> out;
  bool in = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    std::string line = text.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
    at = lf == std::string::npos ? text.size() : lf + 1;
    if (!line.empty() && line[0] == '[') {
      in = line == header;
      continue;
    }
    size_t eq = line.find('=');
    if (!in || line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    key.erase(key.find_last_not_of(' ') + 1);
    out.push_back({key, value});
  }
  return out;
}

TEST_F(SnesButtons, KeybindsFileListsEachButtonAtItsPlaceWithItsDefaultKeyAndPadBit) {
  testing::internal::CaptureStdout();
  keybinds_load("./morvek");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote ./keybinds.ini\n");
  const auto lines = section_lines(read("keybinds.ini"), "[player1]");
  ASSERT_EQ(lines.size(), (size_t)TOLV_SNES_CONTROLS);
  for (int r = 0; r < TOLV_SNES_CONTROLS; r++) {
    const TolvSnesButton &b = kTolvSnesButtons[r];
    SCOPED_TRACE(b.name);
    EXPECT_EQ(lines[b.file_place].first, b.file_key);
    EXPECT_EQ(lines[b.file_place].second, std::string(" ") + sdl_layer_get_scancode_name(b.key_default));
    EXPECT_STREQ(keybinds_button_name(b.file_place), b.name);
    EXPECT_EQ(keybinds_bound(1, b.file_place), b.key_default);
    EXPECT_EQ(keybinds_button_of(2, b.key_default), b.file_place);
    // The key alone presses the button's bit of the pad word, for both players.
    u8 state[SDL_LAYER_NUM_SCANCODES] = {};
    state[b.key_default] = 1;
    EXPECT_EQ(keybinds_pad_mask(state, 1), 1u << b.pad_bit);
    EXPECT_EQ(keybinds_pad_mask(state, 2), 1u << b.pad_bit);
  }
}

// A player's command i is row i: its default [KeyMap] key is the button's keybinds.ini
// key, and the command sets the row's bit of the pad word (players 1 and 2 in one word,
// players 3..8 one word each).
TEST_F(SnesButtons, PlayerCommandsAreTheRowsKeysAndPadBits) {
  write("config.ini", host_default_config_text());
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  for (int r = 0; r < TOLV_SNES_CONTROLS; r++) {
    const TolvSnesButton &b = kTolvSnesButtons[r];
    SCOPED_TRACE(b.name);
    u16 codes[4];
    ASSERT_EQ(keymap_keys_of((u16)(CMD_CONTROLS + r), codes, 4), 1);
    EXPECT_EQ(keymap_code_key(codes[0]), sdl_layer_get_key_from_name(sdl_layer_get_scancode_name(b.key_default)));
    const u32 p1 = g_command_pads;
    host_command(CMD_CONTROLS + r, 1);
    EXPECT_EQ(g_command_pads & ~p1, 1u << b.pad_bit);
    host_command(CMD_CONTROLS + r, 0);
    host_command(CMD_CONTROLS_P2 + r, 1);
    EXPECT_EQ(g_command_pads & ~p1, 1u << (b.pad_bit + 12));
    host_command(CMD_CONTROLS_P2 + r, 0);
    host_command(keymap_player_first_command(4) + r, 1);
    EXPECT_EQ(g_command_pads_p3_p8[2], 1u << b.pad_bit);
    host_command(keymap_player_first_command(4) + r, 0);
    EXPECT_EQ(g_command_pads, p1);
    EXPECT_EQ(g_command_pads_p3_p8[2], 0);
  }
}

// The template's [GamepadMap] lists are the table's pad column, and a start whose files
// give no player's map binds every player's buttons as the earlier builds did.
TEST_F(SnesButtons, GamepadMapDefaultIsThePadColumnForEveryPlayer) {
  std::string list;
  for (int r = 0; r < TOLV_SNES_CONTROLS; r++) list += std::string(r ? ", " : "") + kTolvSnesButtons[r].pad_default;
  EXPECT_EQ(list, "DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb");
  const auto lines = section_lines(host_default_config_text(), "[GamepadMap]");
  std::vector<std::string> controls;
  for (const auto &l : lines)
    if (l.first == "Controls" || l.first == "ControlsP2") controls.push_back(l.first + " =" + l.second);
  EXPECT_EQ(controls, (std::vector<std::string>{"Controls =   " + list, "ControlsP2 = " + list}));

  for (int players : {2, 8}) {
    SCOPED_TRACE(players);
    config_reset();
    config_set_player_count(players);
    write("config.ini", "[GamepadMap]\nGamepadDeadzone = 3000\n");
    testing::internal::CaptureStderr();
    ReadConfigFile("config.ini");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (int p = 0; p < 8; p++)
      for (int r = 0; r < TOLV_SNES_CONTROLS; r++) {
        const u16 command = (u16)(keymap_player_first_command(p) + r);
        int buttons[4];
        u32 companions[4];
        const int n = keymap_pad_chords_of(p, command, buttons, companions, 4);
        if (p >= players) {
          EXPECT_EQ(n, 0) << "player " << p + 1;
          continue;
        }
        ASSERT_EQ(n, 1) << "player " << p + 1 << " " << kTolvSnesButtons[r].name;
        EXPECT_EQ(buttons[0], k_default_pad_buttons[r]) << "player " << p + 1 << " " << kTolvSnesButtons[r].name;
        EXPECT_EQ(companions[0], 0u);
      }
  }
  // A player whose map a file gives keeps that map alone; the others take the default.
  config_reset();
  write("config.ini", "[GamepadMap]\nControlsP2 = A, B, X, Y, Back, Start, DpadUp, DpadDown, DpadLeft, DpadRight, "
                      "L2, R2\n");
  ReadConfigFile("config.ini");
  EXPECT_EQ(keymap_pad_lookup(PAD_BUTTONS + 0, 0), CMD_CONTROLS_P2 + (int)TOLV_SNES_UP);
  EXPECT_EQ(keymap_pad_lookup(PAD_BUTTONS + 11, 0), CMD_CONTROLS_P2 + (int)TOLV_SNES_A);
  EXPECT_EQ(keymap_pad_lookup(11, 0), CMD_CONTROLS + (int)TOLV_SNES_UP);
}

// The launcher's orders: the console's order of the library's descriptor and of its
// controls list, the setter's button numbers, and the Controls page's rows.
TEST_F(SnesButtons, LauncherOrdersAreTheTablesColumns) {
  ASSERT_EQ(g_tolv_console_snes.button_count, TOLV_SNES_CONTROLS);
  for (int r = 0; r < TOLV_SNES_CONTROLS; r++) {
    const TolvSnesButton &b = kTolvSnesButtons[r];
    EXPECT_STREQ(g_tolv_console_snes.buttons[b.console_place].name, b.name);
    EXPECT_EQ(g_tolv_console_snes.buttons[b.console_place].id, b.console_place);
  }
  g_tolv_config_path = "config.ini"; /* none there: the default lists */
  char ordered[TOLV_SNES_CONTROLS][TOLV_SNES_NAME_CAP];
  tolv_snes_controls_read_ordered(0, ordered);
  for (int r = 0; r < TOLV_SNES_CONTROLS; r++)
    EXPECT_STREQ(ordered[kTolvSnesButtons[r].console_place], kTolvSnesButtons[r].pad_default);
  write("config.ini", host_default_config_text());
  tolv_snes_controls_set(1, kTolvSnesButtons[TOLV_SNES_SELECT].console_place, "Guide");
  char config[TOLV_SNES_CONTROLS][TOLV_SNES_NAME_CAP];
  tolv_snes_controls_read(1, config);
  for (int r = 0; r < TOLV_SNES_CONTROLS; r++)
    EXPECT_STREQ(config[r], r == TOLV_SNES_SELECT ? "Guide" : kTolvSnesButtons[r].pad_default);

  write("config.ini", host_default_config_text());
  LauncherBindings shown;
  ASSERT_EQ(host_launcher_bindings("config.ini", &shown), 1);
  for (int r = 0; r < TOLV_SNES_CONTROLS; r++) {
    const LauncherBinding &row = shown.rows[LAUNCHER_BIND_UP + r];
    SCOPED_TRACE(kTolvSnesButtons[r].name);
    ASSERT_EQ(row.key_count, 1);
    EXPECT_STREQ(row.keys[0].name, sdl_layer_get_scancode_name(kTolvSnesButtons[r].key_default));
    ASSERT_EQ(row.chord_count, 1);
    EXPECT_EQ(row.chords[0].button, k_default_pad_buttons[r]);
  }
}

} // namespace
