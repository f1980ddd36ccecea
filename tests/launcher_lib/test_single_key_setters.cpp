// The single-key setters the capture feed stores through: each writes by its own file's
// rule (one line through the INI key setter, a section rewrite, the whole file, or the pad
// store saved at once) and refuses what is out of range without touching the file.
#include <algorithm>
#include <cstdio>
#include <string>

#include "binding_test_dir.h"
#include "launcher_lib/bindings/generic_keybinds.h"
#include "launcher_lib/bindings/genesis_input.h"
#include "launcher_lib/bindings/n64_input.h"
#include "launcher_lib/bindings/nes_keybinds.h"
#include "launcher_lib/bindings/pad_binds.h"
#include "launcher_lib/bindings/snes_controls.h"

using SingleKeySetters = BindingDirTest;

// The first read leaves a complete file, so both setters find an existing line to replace. Each
// value is then checked twice, through its getter and in the raw text.
TEST_F(SingleKeySetters, NesKeysAndCameraKeysChangeOneLineEach) {
  const std::string file = path("keybinds.ini");
  tolv_nes_keybinds_get(file.c_str(), 0, 0); /* the complete file on the first read */
  // Taken after that first read, so the line counts below compare two complete files.
  std::string before = read("keybinds.ini");
  tolv_nes_keybinds_set(file.c_str(), 1, 4, 14); /* player 2, a = K */
  tolv_nes_camera_set(file.c_str(), 11, 15);     /* toggle = L */
  std::string after = read("keybinds.ini");
  EXPECT_EQ(tolv_nes_keybinds_get(file.c_str(), 1, 4), 14);
  EXPECT_EQ(tolv_nes_camera_get(file.c_str(), 11), 15);
  // Counts newlines. A setter that appended a second line, instead of replacing the old one, would
  // raise the count.
  auto lines = [](const std::string &t) { return std::count(t.begin(), t.end(), '\n'); };
  EXPECT_EQ(lines(after), lines(before)) << "the values changed in place\n" << after;
  EXPECT_NE(after.find("toggle = L"), std::string::npos);
  // The search starts at the [player2] header, so a matching key in an earlier section cannot
  // satisfy it.
  const std::string p2 = after.substr(after.find("[player2]"));
  // Both searches must stop at the same place: the first "a = " of the section has to be the one
  // that reads K.
  EXPECT_EQ(p2.find("a = K"), p2.find("a = "));
  // Each of the four calls has one argument out of range: player 4, key 8, code 513, then camera
  // entry 12. The other arguments are acceptable, so the refusal can come only from that one.
  tolv_nes_keybinds_set(file.c_str(), 4, 0, 14);
  tolv_nes_keybinds_set(file.c_str(), 0, 8, 14);
  tolv_nes_keybinds_set(file.c_str(), 0, 0, 513); /* no mouse buttons in this file */
  tolv_nes_camera_set(file.c_str(), 12, 14);
  EXPECT_EQ(read("keybinds.ini"), after);
}

TEST_F(SingleKeySetters, GenesisKeyAndPadRewriteThePlayersSection) {
  const std::string file = path("settings.ini");
  write("settings.ini", "[video]\nscale = 3\n\n[input.p1]\nkey.Up = 82\n");
  tolv_genesis_key_set(file.c_str(), 0, 4, 14);
  tolv_genesis_pad_set(file.c_str(), 0, 5, TOLV_GENESIS_PAD_AXIS, 1, -1);
  EXPECT_EQ(tolv_genesis_key_get(file.c_str(), 0, 4), 14);
  // The index and sign start at 0, which differs from the expected 1 and -1, so a getter that
  // stored nothing would fail.
  i32 type = 0, index = 0, sign = 0;
  tolv_genesis_pad_get(file.c_str(), 0, 5, &type, &index, &sign);
  EXPECT_EQ(type, TOLV_GENESIS_PAD_AXIS);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(sign, -1);
  const std::string text = read("settings.ini");
  // rfind with position 0 can match only at the start, so this is a "begins with" test: the
  // rewrite of [input.p1] must leave the section above it byte for byte.
  EXPECT_EQ(text.rfind("[video]\nscale = 3\n", 0), 0u) << text;
  const std::string before = text;
  tolv_genesis_pad_set(file.c_str(), 0, 5, TOLV_GENESIS_PAD_BUTTON, 40, 0); /* no such button */
  tolv_genesis_pad_set(file.c_str(), 0, 5, 9, 0, 0);
  tolv_genesis_key_set(file.c_str(), 4, 0, 14);
  tolv_genesis_key_set(file.c_str(), 0, 0, 600);
  EXPECT_EQ(read("settings.ini"), before);
}

TEST_F(SingleKeySetters, Nintendo64BindingAndPadProfileAction) {
  const std::string cfg = path("input.cfg"), store = path("input.ini");
  // Row 2 is stored under the name Z, and type and code are joined as "key:14".
  tolv_n64_input_set(cfg.c_str(), 0, 2, 0, TOLV_N64_KEY, 14);
  i32 type = 0, code = 0;
  tolv_n64_input_get(cfg.c_str(), 0, 2, 0, &type, &code);
  EXPECT_EQ(type, TOLV_N64_KEY);
  EXPECT_EQ(code, 14);
  EXPECT_NE(read("input.cfg").find("kb.Z.0=key:14"), std::string::npos) << read("input.cfg");
  // The code given with type NONE is dropped: 99 goes in and -1 comes back.
  tolv_n64_input_set(cfg.c_str(), 0, 2, 0, TOLV_N64_NONE, 99);
  tolv_n64_input_get(cfg.c_str(), 0, 2, 0, &type, &code);
  EXPECT_EQ(type, TOLV_N64_NONE);
  EXPECT_EQ(code, -1);
  const std::string before = read("input.cfg");
  // One argument is out of range in each call: player 2, row 18, then type 8.
  tolv_n64_input_set(cfg.c_str(), 2, 0, 0, TOLV_N64_KEY, 1);
  tolv_n64_input_set(cfg.c_str(), 0, 18, 0, TOLV_N64_KEY, 1);
  tolv_n64_input_set(cfg.c_str(), 0, 0, 0, 8, 1);
  EXPECT_EQ(read("input.cfg"), before);

  tolv_n64_pad_set_action(store.c_str(), "guid1", 0, "x");
  char label[48];
  tolv_n64_pad_label(store.c_str(), "guid1", 0, label, sizeof label);
  EXPECT_STREQ(label, "x");
  const std::string saved = read("input.ini");
  EXPECT_NE(saved.find("[mapping.guid1]"), std::string::npos);
  // A null source unbinds the row. The line stays with the value "none", and the search text has a
  // newline on both sides, so it pins the whole line with its padding.
  tolv_n64_pad_set_action(store.c_str(), "guid1", 0, nullptr);
  EXPECT_NE(read("input.ini").find("\na           = none\n"), std::string::npos) << read("input.ini");
  const std::string unbound = read("input.ini");
  // Refused in turn: a source whose line break and brackets would break up the INI text, "A"
  // because source names are case-sensitive here, row 18, and an empty GUID.
  tolv_n64_pad_set_action(store.c_str(), "guid1", 0, "a\n[x]");
  tolv_n64_pad_set_action(store.c_str(), "guid1", 0, "A");
  tolv_n64_pad_set_action(store.c_str(), "guid1", 18, "a");
  tolv_n64_pad_set_action(store.c_str(), "", 0, "a");
  EXPECT_EQ(read("input.ini"), unbound) << "refused sources and rows leave the store";
}

TEST_F(SingleKeySetters, SnesControlsAndGenericKeysSetOneEntry) {
  // Both players start with the same list, so a write to the wrong line would show.
  write("config.ini", "[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
                      "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n");
  const std::string cfg = path("config.ini");
  // The global only borrows the characters of cfg, so it is set back to null before cfg goes out
  // of scope.
  g_tolv_config_path = cfg.c_str();
  // Buttons are not numbered in file order: button 11 is the fifth name of the list, so "Back"
  // becomes "Guide" and the other eleven names stay.
  tolv_snes_controls_set(1, 11, "Guide"); /* player 2's Select */
  EXPECT_EQ(read("config.ini"),
            "[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
            "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Guide, Start, B, A, Y, X, Lb, Rb\n");
  const std::string before = read("config.ini");
  tolv_snes_controls_set(0, 12, "A");
  // A comma separates names in the list, so "A, B" would become two entries and shift those after
  // it.
  tolv_snes_controls_set(0, 0, "A, B");
  EXPECT_EQ(read("config.ini"), before);
  g_tolv_config_path = nullptr;

  // The generic table reads its file (here a missing one: the defaults) from the test's
  // folder, not from whatever keybinds.ini the working directory holds.
  snprintf(g_tolv_keybinds_path, sizeof g_tolv_keybinds_path, "%s", path("keybinds.ini").c_str());
  tolv_keybinds_set(2, 8, 14);
  EXPECT_EQ(tolv_keybinds_get(2, 8), 14);
  // The same row of another player must not pick up the new code.
  EXPECT_NE(tolv_keybinds_get(1, 8), 14);
  tolv_keybinds_set(1, 16, 14);
  tolv_keybinds_set(1, 0, 513);
  EXPECT_NE(tolv_keybinds_get(1, 0), 513);
}
