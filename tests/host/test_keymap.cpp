// Key codes, the [KeyMap] parser with its migrations and takeovers, the lookup with its
// modifier rules, and the gamepad chords.
#include <algorithm>
#include <string>

#include "host/text.h"
#include "host_test_dir.h"
#include "platform/sdl_layer.h"

namespace {

u32 key(const char *name) { return sdl_layer_get_key_from_name(name); }

class Keymap : public HostDirTest {
protected:
  // Reads a config.ini holding the given [KeyMap] lines; returns what went to stderr.
  std::string read_keymap(const std::string &lines) {
    write("config.ini", "[KeyMap]\n" + lines);
    testing::internal::CaptureStderr();
    ReadConfigFile("config.ini");
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(Keymap, KeyCodesOfNamedKeys) {
  struct {
    const char *name;
    u16 mods;
    u16 code;
  } cases[] = {
      {"P", KEY_CODE_SHIFT, 0x870},             /* Shift+P */
      {"Return", KEY_CODE_ALT, 0x400 | 13},     /* Alt+Return */
      {"Up", 0, 0x200 | 82},                    /* scancode-derived: arrows */
      {"F1", KEY_CODE_CTRL, 0x1000 | 0x200 | 58},
      {"Keypad +", 0, 0x200 | 87},
  };
  for (const auto &c : cases) EXPECT_EQ(keymap_key_code(key(c.name), c.mods), c.code) << c.name;
}

TEST_F(Keymap, ShiftPBindsPauseAndPAlonePauseDimmed) {
  EXPECT_EQ(read_keymap("Pause = Shift+p\nPauseDimmed = p\n"), "");
  EXPECT_EQ(keymap_lookup(key("p"), SDL_LAYER_KMOD_LSHIFT), CMD_PAUSE);
  EXPECT_EQ(keymap_lookup(key("p"), SDL_LAYER_KMOD_RSHIFT), CMD_PAUSE);
  EXPECT_EQ(keymap_lookup(key("p"), 0), CMD_PAUSE_DIMMED);
  EXPECT_TRUE(keymap_add(0x870, CMD_SCREENSHOT) == false); /* 0x870 is Pause's code */
}

TEST_F(Keymap, LoadListWithNoneLeavesThatSlotUnbound) {
  EXPECT_EQ(read_keymap("Load = F1, None, F3\n"), "");
  EXPECT_EQ(keymap_lookup(key("F1"), 0), CMD_LOAD);
  EXPECT_EQ(keymap_lookup(key("F2"), 0), 0);
  EXPECT_EQ(keymap_lookup(key("F3"), 0), CMD_LOAD + 2);
  EXPECT_EQ(keymap_lookup(key("F4"), 0), 0); /* the group was named: no defaults */
}

TEST_F(Keymap, SeveralKeysForOneCommandAndDuplicates) {
  std::string err = read_keymap("SaveStateMenu = F11\nFullscreen = Alt+Return, F11\n");
  EXPECT_EQ(err, "Duplicate key: 'F11' at config.ini:3; SaveStateMenu keeps it\n");
  EXPECT_EQ(keymap_lookup(key("Return"), SDL_LAYER_KMOD_LALT), CMD_FULLSCREEN);
  EXPECT_EQ(keymap_lookup(key("F11"), 0), CMD_SAVE_STATE_MENU);
}

TEST_F(Keymap, MenuKeysTakeOverStateSlotsSilently) {
  EXPECT_EQ(read_keymap("Load = F1,F2,F3,F4,F5\nSaveStateMenu = F5\nSave = F6,F7,F8,F9,F10,F12\nRewind = F12\n"), "");
  EXPECT_EQ(keymap_lookup(key("F5"), 0), CMD_SAVE_STATE_MENU);
  EXPECT_EQ(keymap_lookup(key("F12"), 0), CMD_REWIND); /* save slot 6 on F12 lost it to Rewind */
  EXPECT_TRUE(keymap_add(keymap_key_code(key("F5"), 0), CMD_LOAD + 1)); /* dropped but accepted */
  EXPECT_EQ(keymap_lookup(key("F5"), 0), CMD_SAVE_STATE_MENU);
}

TEST_F(Keymap, UnknownKeyNamesAreReported) {
  EXPECT_EQ(read_keymap("Screenshot = Ctrl+Nokey\nTurbo = (unbound)\nBogusCommand = F1\n"),
            "Unknown key: 'Nokey' at config.ini:2\nconfig.ini:4: Can't parse 'BogusCommand'\n");
  EXPECT_EQ(keymap_lookup(key("Tab"), 0), 0);
}

// What a [KeyMap] pad row of players 1 and 2 in config.ini's line 2 is told.
#define CONTROLS_LINE                                                                                                  \
  "[KeyMap] config.ini:2: the Controls keys work in the save-state browser only; the game's pad keys are player 1's "  \
  "in keybinds.ini\n"
#define CONTROLS_P2_LINE                                                                                               \
  "[KeyMap] config.ini:2: the ControlsP2 keys reach nothing; the game's pad keys are player 2's in keybinds.ini\n"

// A line of keys with names that are no keys binds the names that are, and says each of
// the others with its line; only a whole [GamepadMap] value under [KeyMap] (its header
// lost) is refused, and then the pad keeps its default keys.
TEST_F(Keymap, AKeyLineBindsEveryNameThatIsAKey) {
  struct {
    const char *line, *err;
    const char *bound[3]; /* keys and the command each gives, in order */
    u16 commands[3];
    const char *unbound;  /* a key the line leaves without a command */
  } cases[] = {
      {"Controls = W, S, A, D, Blorp, Return, K, J, I, U, Q, E",
       "Unknown key: 'Blorp' at config.ini:2\n" CONTROLS_LINE,
       {"W", "Return", "E"}, {CMD_CONTROLS, CMD_CONTROLS + 5, CMD_CONTROLS + 11}, "Space"},
      {"ControlsP2 = W, S, A, D, Back, Return",
       "Unknown key: 'Back' at config.ini:2\n" CONTROLS_P2_LINE "[KeyMap] Controls 6 gives up its default key Return to ControlsP2 6\n"
       "[KeyMap] Controls 9 gives up its default key S to ControlsP2 2\n[KeyMap] Controls 10 gives up its default key "
       "A to ControlsP2 3\n",
       {"W", "D", "Return"}, {CMD_CONTROLS_P2, CMD_CONTROLS_P2 + 3, CMD_CONTROLS_P2 + 5}, nullptr},
      {"Load = F1, Nokey1, F3, Nokey2",
       "Unknown key: 'Nokey1' at config.ini:2\nUnknown key: 'Nokey2' at config.ini:2\n",
       {"F1", "F3", nullptr}, {CMD_LOAD, CMD_LOAD + 2, 0}, "F2"},
      {"Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb",
       "config.ini:2: Can't parse 'Controls'\n", {"Up", "Space", "X"},
       {CMD_CONTROLS, CMD_CONTROLS + 4, CMD_CONTROLS + 6},
       "B"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    config_reset();
    EXPECT_EQ(read_keymap(std::string(c.line) + "\n"), c.err);
    for (int i = 0; i < 3 && c.bound[i]; i++) EXPECT_EQ(keymap_lookup(key(c.bound[i]), 0), c.commands[i]) << c.bound[i];
    if (c.unbound) {
      EXPECT_EQ(keymap_lookup(key(c.unbound), 0), 0) << c.unbound;
    }
  }
}

// The frame rebuilds players 1 and 2's pads from keybinds.ini before every frame: a file
// that names their [KeyMap] rows is told once a run where those keys work (player 1's in
// the save-state browser only, player 2's nowhere), and so is one that names the row of a
// player past the title's count; the rows of players within it add to their pads, unsaid.
// The keys are bound all the same (the browser reads player 1's). A further read (the
// overlay, the launcher's re-read of the bindings) says nothing again.
TEST_F(Keymap, APadRowOfKeysSaysWhereItsKeysWorkOnceARun) {
  struct {
    int players;
    const char *lines, *err;
    const char *again; /* the overlay's line for the same row, with other keys */
  } cases[] = {
      {2, "Controls = W, S, A, D, Space, Return, K, J, I, U, Q, E\n", CONTROLS_LINE, "Controls = F13\n"},
      {2, "ControlsP2 = I, K, J, L\n", CONTROLS_P2_LINE, "ControlsP2 = F13\n"},
      {2, "ControlsP3 = I, K, J, L\n",
       "[KeyMap] config.ini:2: the ControlsP3 keys reach nothing; this game has 2 players\n", "ControlsP3 = F13\n"},
      {4, "ControlsP3 = I, K, J, L\nControlsP4 = T, G, H, Y\n", "", "ControlsP3 = F13\n"},
      {4, "ControlsP5 = T, G, H, Y\n",
       "[KeyMap] config.ini:2: the ControlsP5 keys reach nothing; this game has 4 players\n", "ControlsP5 = F13\n"},
      {2, "Controls = None\nControls = W\n", CONTROLS_LINE, "Controls = F13\n"},
      {2, "Pause = Shift+p\n", "", "Pause = F13\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.lines);
    config_reset();
    config_set_player_count(c.players);
    EXPECT_EQ(read_keymap(c.lines), c.err);
    write("config.local.ini", std::string("[KeyMap]\n") + c.again);
    testing::internal::CaptureStderr();
    ReadConfigFile("config.local.ini");
    config_reload_bindings("config.ini");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  config_reset();
  EXPECT_EQ(read_keymap("Controls = W, S\n"), CONTROLS_LINE) << "a new run says it again";
  EXPECT_EQ(keymap_lookup(key("W"), 0), CMD_CONTROLS);
  config_set_player_count(2);
}

// A file's key that is another command's default: the key stays the file's command, and the
// read says once which command gave up which default key to which; a later read of the
// overlay says nothing again. A key a file gives twice names the command that keeps it.
TEST_F(Keymap, ADefaultKeyGivenUpIsSaidOnce) {
  struct {
    const char *lines, *err;
    const char *key;
    u16 mods, command;
  } cases[] = {
      {"Reset = F2\n", "[KeyMap] Load 2 gives up its default key F2 to Reset\n", "F2", 0, CMD_RESET},
      {"Reset = F2\nLoad = F1, F2\n", "Duplicate key: 'F2' at config.ini:3; Reset keeps it\n", "F2", 0, CMD_RESET},
      {"Turbo = F11, Shift+F3\n",
       "[KeyMap] SaveStateMenu gives up its default key F11 to Turbo\n[KeyMap] Save 3 gives up its default key "
       "Shift+F3 to Turbo\n",
       "F3", SDL_LAYER_KMOD_LSHIFT, CMD_TURBO},
      {"SaveStateMenu = F5\n", "[KeyMap] Load 5 gives up its default key F5 to SaveStateMenu\n", "F5", 0,
       CMD_SAVE_STATE_MENU},
      {"Reset = Ctrl+r\n", "", "F2", 0, CMD_LOAD + 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.lines);
    config_reset();
    EXPECT_EQ(read_keymap(c.lines), c.err);
    EXPECT_EQ(keymap_lookup(key(c.key), c.mods), c.command);
    write("config.local.ini", "[Sound]\nVolume = 50\n");
    testing::internal::CaptureStderr();
    ReadConfigFile("config.local.ini");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(keymap_lookup(key(c.key), c.mods), c.command);
  }
}

// A file of many bad lines of one kind says a few of them and then how many more.
TEST_F(Keymap, ManyBadLinesOfAKindAreCounted) {
  std::string lines;
  for (int i = 0; i < 1000; i++) lines += "Turbo = Nokey\nScreenshot = Tab\nBogus = 1\nnot a line\n";
  const std::string err = read_keymap(lines);
  auto count = [&](const std::string &part) {
    int n = 0;
    for (size_t at = err.find(part); at != std::string::npos; at = err.find(part, at + 1)) n++;
    return n;
  };
  EXPECT_EQ(count("Unknown key: 'Nokey' at config.ini:"), TEXT_SAID_FIRST) << err;
  EXPECT_EQ(count("Duplicate key: 'Tab' at config.ini:"), TEXT_SAID_FIRST) << err; /* the 1st Screenshot binds it */
  EXPECT_EQ(count(": Can't parse 'Bogus'"), TEXT_SAID_FIRST) << err;
  EXPECT_EQ(count(": Expecting 'key=value'"), TEXT_SAID_FIRST) << err;
  for (const char *more : {"config.ini: and 990 more \"Unknown key\" messages\n",
                           "config.ini: and 989 more \"Duplicate key\" messages\n",
                           "config.ini: and 990 more \"Can't parse\" messages\n",
                           "config.ini: and 990 more \"Expecting 'key=value'\" messages\n"})
    EXPECT_NE(err.find(more), std::string::npos) << more << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4 * TEXT_SAID_FIRST + 4) << err;
}

TEST_F(Keymap, DefaultsForGroupsNoFileNamed) {
  EXPECT_EQ(read_keymap(""), "");
  struct {
    const char *name;
    u16 mods;
    u16 command;
  } cases[] = {
      {"F1", 0, CMD_LOAD},
      {"F10", SDL_LAYER_KMOD_LSHIFT, CMD_SAVE + 9},
      {"Return", SDL_LAYER_KMOD_RALT, CMD_FULLSCREEN},
      {"R", SDL_LAYER_KMOD_LCTRL, CMD_RESET},
      {"W", SDL_LAYER_KMOD_LALT, CMD_TOGGLE_WIDESCREEN},
      {"Keypad -", 0, CMD_VOLUME_DOWN},
      {"F11", 0, CMD_SAVE_STATE_MENU},
      {"Space", 0, CMD_CONTROLS + 4},
      {"X", 0, CMD_CONTROLS + 6},
      {"L", SDL_LAYER_KMOD_LCTRL, 0}, /* OpenLauncher only for a title with the in-game launcher */
  };
  for (const auto &c : cases) EXPECT_EQ(keymap_lookup(key(c.name), c.mods), c.command) << c.name;
  EXPECT_EQ(g_host_settings.keyboard_controls, 1);
}

TEST_F(Keymap, F7F8LayoutMovesLoadSlotsSevenAndEight) {
  config_set_f7f8_layout(true);
  EXPECT_EQ(read_keymap("Load = F1,F2,F3,F4,F5,F6,F7,F8,F9,F10\n"), "");
  EXPECT_EQ(keymap_lookup(key("F11"), 0), CMD_LOAD + 6);
  EXPECT_EQ(keymap_lookup(key("F12"), 0), CMD_LOAD + 7);
  EXPECT_EQ(keymap_lookup(key("F7"), 0), CMD_SAVE_STATE_MENU);
  EXPECT_EQ(keymap_lookup(key("F8"), 0), CMD_REWIND);
}

TEST_F(Keymap, ShiftEqualsVolumeKeysMoveToTheKeypad) {
  EXPECT_FALSE(config_volume_keys_moved());
  EXPECT_EQ(read_keymap("VolumeUp = Shift+=\nVolumeDown = Shift+-\n"), "");
  EXPECT_TRUE(config_volume_keys_moved());
  EXPECT_EQ(keymap_lookup(key("Keypad +"), 0), CMD_VOLUME_UP);
  EXPECT_EQ(keymap_lookup(key("Keypad -"), 0), CMD_VOLUME_DOWN);
  EXPECT_EQ(keymap_lookup(key("="), SDL_LAYER_KMOD_LSHIFT), 0);
}

TEST_F(Keymap, ModifierKeysNeverCarryTheirOwnKind) {
  ASSERT_TRUE(keymap_add(keymap_key_code(key("Left Ctrl"), 0), CMD_TURBO));
  ASSERT_TRUE(keymap_add(keymap_key_code(key("Right Shift"), 0), CMD_SCREENSHOT));
  ASSERT_TRUE(keymap_add(keymap_key_code(key("Left Alt"), KEY_CODE_CTRL), CMD_PAUSE));
  EXPECT_EQ(keymap_lookup(key("Left Ctrl"), SDL_LAYER_KMOD_LCTRL | SDL_LAYER_KMOD_RCTRL), CMD_TURBO);
  EXPECT_EQ(keymap_lookup(key("Right Shift"), SDL_LAYER_KMOD_RSHIFT | SDL_LAYER_KMOD_LSHIFT), CMD_SCREENSHOT);
  EXPECT_EQ(keymap_lookup(key("Left Alt"), SDL_LAYER_KMOD_ALT | SDL_LAYER_KMOD_LCTRL), CMD_PAUSE);
  EXPECT_EQ(keymap_lookup(0x12345u, 0), 0); /* bits outside the low 9 and bit 30 */
}

TEST_F(Keymap, GamepadChordWinsOverThePlainButtonOnlyWhileHeld) {
  write("config.ini", "[GamepadMap]\nReset = Back+A\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, "
                      "B, A, Y, X, Lb, Rb\nTurbo = Bogus, A\nScreenshot = L1+ R1\n");
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Unknown gamepad button: 'Bogus' at config.ini:4\nUnknown gamepad button: 'L1+ R1' at config.ini:5\n");
  const int back = 4, a = 0;
  EXPECT_EQ(keymap_pad_lookup(a, 1u << back), CMD_RESET);
  EXPECT_EQ(keymap_pad_lookup(a, 0), CMD_CONTROLS + 7); /* plain A is the SNES B button here */
  EXPECT_EQ(keymap_pad_lookup(PAD_BUTTONS + 11, 0), CMD_CONTROLS_P2); /* player 2 got the default map */
  EXPECT_EQ(keymap_pad_lookup(11, 0), CMD_CONTROLS);
}

TEST_F(Keymap, CommandTableRowsAndPlayerGroups) {
  EXPECT_EQ(keymap_find_row("controlsp8"), 8);
  EXPECT_EQ(kKeyCommandTable[8].first, 141);
  EXPECT_EQ(keymap_find_row("Null"), -1);
  EXPECT_EQ(keymap_find_row("ToggleRunAhead"), KEY_COMMAND_ROWS - 1);
  EXPECT_EQ(kKeyCommandTable[KEY_COMMAND_ROWS - 1].first, 155);
  EXPECT_EQ(keymap_player_first_command(2), 81);
  EXPECT_EQ(keymap_player_first_command(7), 141);
}

} // namespace

namespace {

// The gamepad table never ends the start: a binding it holds already is taken without a
// second node, so 86 repeats of the Controls line cost its twelve nodes once; what does
// not fit is said (the 1st, 2nd, 4th ... time) and dropped, and the table goes on working.
TEST_F(Keymap, GamepadTableMergesRepeatsAndDropsWhatDoesNotFit) {
  std::string lines = "[GamepadMap]\n";
  for (int i = 0; i < 86; i++)
    lines += "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n";
  write("config.ini", lines);
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(keymap_pad_lookup(11, 0), CMD_CONTROLS); /* DpadUp: player 1 Up */
  int buttons[4];
  u32 companions[4];
  EXPECT_EQ(keymap_pad_chords_of(0, CMD_CONTROLS, buttons, companions, 4), 1);

  keymap_pad_clear();
  for (int i = 0; i < PAD_NODES_MAX; i++) ASSERT_TRUE(keymap_pad_add(i % PAD_BUCKETS, (u32)i, CMD_TURBO)) << i;
  EXPECT_TRUE(keymap_pad_add(5, 5, CMD_TURBO));      /* held already: merged */
  EXPECT_FALSE(keymap_pad_add(5, 1u << 20, CMD_RESET)); /* one more: dropped */
  EXPECT_FALSE(keymap_pad_add(PAD_BUCKETS, 0, CMD_RESET));
  EXPECT_EQ(keymap_pad_lookup(5, ~0u), CMD_TURBO);

  // Through the reader: 86 ControlsP3 lines of other chords (each line its own companions
  // of the first seven buttons) are 1,032 bindings; the last eight are dropped, said at
  // counts 1, 2, 4 and 8, and reading goes on with the [Sound] line after them.
  config_reset();
  static const char *const k_names[7] = {"A", "B", "X", "Y", "Back", "Guide", "Start"};
  auto chord = [](int i) {
    std::string c;
    for (int b = 0; b < 7; b++)
      if (i & 1 << b) c += std::string(k_names[b]) + "+";
    return c + "DpadUp";
  };
  lines = "[GamepadMap]\n";
  for (int i = 0; i < 86; i++) {
    lines += "ControlsP3 = " + chord(i);
    for (int k = 1; k < 12; k++) lines += ", " + chord(i);
    lines += "\n";
  }
  write("config.ini", lines + "[Sound]\nVolume = 40\n");
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string said = "Too many joypad keys: '" + chord(85) + "' is not bound (";
  std::string want;
  for (int n : {1, 2, 4, 8}) want += said + std::to_string(n) + " dropped; the table holds 1024)\n";
  EXPECT_EQ(err, want);
  EXPECT_EQ(g_host_settings.volume, 40);
  int p3_buttons[100];
  u32 p3_companions[100];
  EXPECT_EQ(keymap_pad_chords_of(2, CMD_CONTROLS_P3, p3_buttons, p3_companions, 100), 86); /* each line's Up */
}

} // namespace
