// SNES controls in config.ini: the [GamepadMap] lists read, ordered, written and reset;
// the [Controller.<guid>] keys read back; the labels of source names.
#include <string>
#include <vector>

#include "binding_test_dir.h"
#include "launcher_lib/bindings/ini_set_key.h"
#include "launcher_lib/bindings/snes_controls.h"

namespace {

// One fixed buffer per control, in the shape the library fills. As a function parameter it decays
// to a pointer to its first row, so the length has to come from TOLV_SNES_CONTROLS.
typedef char Controls[TOLV_SNES_CONTROLS][TOLV_SNES_NAME_CAP];

// The order of the names in the file, with Back before Start. The ordered read returns another
// order.
const std::vector<std::string> k_defaults = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                             "B",      "A",        "Y",        "X",         "Lb",   "Rb"};

// Each row converts to a string up to its terminator, so bytes left behind a short name do not
// count in comparisons.
std::vector<std::string> as_list(const Controls c) { return std::vector<std::string>(c, c + TOLV_SNES_CONTROLS); }

class SnesControls : public BindingDirTest {
protected:
  void SetUp() override {
    BindingDirTest::SetUp();
    config_ = path("config.ini");
    // The global keeps a pointer into config_, which is a member so that it outlives the test
    // body. Assigning to config_ later could leave the pointer dangling.
    g_tolv_config_path = config_.c_str();
  }
  std::vector<std::string> read_list(int player) {
    // Left uninitialised: the reader has to fill all twelve rows, even when there is no file.
    Controls c;
    tolv_snes_controls_read(player, c);
    return as_list(c);
  }
  std::string config_;
};

TEST_F(SnesControls, ReadTable) {
  // Takes the list by value, so k_defaults itself is never changed.
  auto with = [](std::vector<std::string> v, std::initializer_list<std::pair<int, const char *>> at) {
    for (auto &p : at) v[(size_t)p.first] = p.second;
    return v;
  };
  // Differs from the defaults at every position, so a default cannot pass for a name that was
  // read.
  const std::vector<std::string> twelve = {"A", "B", "X", "Y", "L1", "R1", "L2", "R2", "L3", "R3", "Back", "Guide"};
  // A missing item takes its default, but an item that is present and empty stays empty:
  // "ControlsP2 = ,Start" gives "", "Start" and then ten defaults.
  struct {
    const char *name;
    const char *text; /* null: no file */
    int player;
    std::vector<std::string> want;
  } cases[] = {
      {"missing file", nullptr, 0, k_defaults},
      {"two items, ten defaults", "[GamepadMap]\nControls = DpadDown, DpadUp\n", 0,
       with(k_defaults, {{0, "DpadDown"}, {1, "DpadUp"}})},
      {"twelve names and a comment", "[GamepadMap]\nControls = A,B ,X, Y,L1,R1,L2,R2,L3,R3,Back,Guide # note\n", 0,
       twelve},
      {"beyond twelve ignored, empty item empty",
       "[GamepadMap]\nControls = A,B,X,Y,L1,R1,L2,R2,L3,R3,Back,Guide,Start\nControlsP2 = ,Start\n", 1,
       with(k_defaults, {{0, ""}, {1, "Start"}})},
      {"ControlsP2 outside [GamepadMap] ignored", "ControlsP2 = A\n[KeyMap]\nControlsP2 = B\n[GamepadMap]\n", 1,
       k_defaults},
      {"player 2 reads ControlsP2, not Controls", "[gamepadmap]\r\n  controls = A\r\n\tCONTROLSP2\t= Y , X\r\n", 1,
       with(k_defaults, {{0, "Y"}, {1, "X"}})},
      {"the first Controls line ends the search", "[GamepadMap]\n# Controls = R3\nControls = L3\nControls = R2\n", 0,
       with(k_defaults, {{0, "L3"}})},
      {"names cut to 47", "[GamepadMap]\nControls = 0123456789012345678901234567890123456789012345678901\n", 0,
       with(k_defaults, {{0, "01234567890123456789012345678901234567890123456"}})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the file of an earlier case would still be there when a case wants none.
    remove(config_.c_str());
    if (c.text) write("config.ini", c.text);
    EXPECT_EQ(read_list(c.player), c.want);
  }
}

TEST_F(SnesControls, OrderedReadFollowsTheButtons) {
  // Each name carries its file position, so the expected list shows the reordering directly:
  // positions 6 to 11 move up to 4 to 9, Start (c5) goes to 10 and Select (c4) to 11.
  write("config.ini", "[GamepadMap]\nControls = c0,c1,c2,c3,c4,c5,c6,c7,c8,c9,c10,c11\n");
  Controls c;
  tolv_snes_controls_read_ordered(0, c);
  EXPECT_EQ(as_list(c), (std::vector<std::string>{"c0", "c1", "c2", "c3", "c6", "c7", "c8", "c9", "c10", "c11",
                                                  "c5", "c4"}));
}

TEST_F(SnesControls, WriteAndResetGoThroughTheSetter) {
  // Player 1 has only a commented-out Controls line, so the write must put in a live one, while
  // player 2's short list must be replaced by the reset.
  write("config.ini", "[General]\nAutosave = 1\n\n[GamepadMap]\n# Controls = old\nControlsP2 = X\n\n[KeyMap]\n");
  Controls names;
  // The defaults reversed: row 0 gets "Rb" and row 11 "DpadUp". The plain read returns them in
  // this same order, so the write takes file order, not button order.
  for (int i = 0; i < TOLV_SNES_CONTROLS; i++) snprintf(names[i], sizeof names[i], "%s", k_defaults[11 - i].c_str());
  tolv_snes_controls_write(0, names);
  tolv_snes_controls_reset(1);
  // Compares the whole file, which also covers the sections and comments that the reads below
  // would not notice.
  expect_golden("config.ini", "ini_set_key/controls_written.ini");
  EXPECT_EQ(read_list(0), std::vector<std::string>(k_defaults.rbegin(), k_defaults.rend()));
  EXPECT_EQ(read_list(1), k_defaults);
}

TEST_F(SnesControls, ProfileKeys) {
  // Section and key names match in any case, and spaces around a value are trimmed. The section of
  // another GUID stands between the two matching ones, so its "Controls = X" must be passed over.
  write("config.ini", "[controller.ABC]\n; Name = semicolon\n# Name = hash\n  name =  My Pad  \nDeadzone =\n"
                      "[Controller.other]\nControls = X\n[CONTROLLER.abc]\nControls = A, B\n");
  char out[64] = "junk";
  EXPECT_EQ(tolv_snes_profile_key_get("abc", "Name", out, sizeof out), 1);
  EXPECT_STREQ(out, "My Pad");
  // An empty value returns 0 like a missing key, and the buffer, which still held "My Pad", is
  // cleared.
  EXPECT_EQ(tolv_snes_profile_key_get("abc", "Deadzone", out, sizeof out), 0); /* empty value */
  EXPECT_STREQ(out, "");
  EXPECT_EQ(tolv_snes_profile_key_get("abc", "Controls", out, sizeof out), 1); /* a second section of the name */
  EXPECT_STREQ(out, "A, B");
  EXPECT_EQ(tolv_snes_profile_key_get("abc", "NameCustom", out, sizeof out), 0);
  // Room for three characters and the terminator: "My Pad" is cut to "My " and the call still
  // returns 1.
  char small[4];
  EXPECT_EQ(tolv_snes_profile_key_get("ABC", "name", small, sizeof small), 1);
  EXPECT_STREQ(small, "My ");
  EXPECT_EQ(tolv_snes_profile_key_get("", "Name", out, sizeof out), 0);
  EXPECT_EQ(tolv_snes_profile_key_get(nullptr, "Name", out, sizeof out), 0);
  EXPECT_EQ(tolv_snes_profile_key_get("abc", nullptr, out, sizeof out), 0);
  const std::string absent = path("absent.ini");
  g_tolv_config_path = absent.c_str();
  EXPECT_EQ(tolv_snes_profile_key_get("abc", "Name", out, sizeof out), 0);
  g_tolv_config_path = config_.c_str();

  // A GUID with a bracket or a line break is found where the setter put it.
  const char *odd = "03]00\n5e";
  char section[96];
  snprintf(section, sizeof section, "Controller.%s", odd);
  // The setter gets the raw name with its bracket and line break. The reader is given the same raw
  // GUID, so both sides must turn it into the same section header.
  tolv_ini_set_key(config_.c_str(), section, "Name", "Odd");
  EXPECT_EQ(tolv_snes_profile_key_get(odd, "Name", out, sizeof out), 1);
  EXPECT_STREQ(out, "Odd");
}

TEST_F(SnesControls, Labels) {
  // Names match in any case, and both "Lb" and "L1" give "L1". A name without a label of its own,
  // such as "Lb+A", comes back unchanged.
  struct {
    const char *name, *label;
  } cases[] = {
      {"lb", "L1"},     {"RB", "R1"},         {"L1", "L1"},        {"A", "A"},   {"", "(unbound)"},
      {nullptr, "(unbound)"}, {"dpadup", "D-Pad Up"}, {"DpadRight", "D-Pad Right"}, {"Guide", "Guide"},
      {"Lb+A", "Lb+A"}, {"l2", "L2"},
  };
  for (const auto &c : cases) {
    char out[32];
    tolv_gamepad_button_label(c.name, out, sizeof out);
    EXPECT_STREQ(out, c.label) << (c.name ? c.name : "(null)");
  }
  // Five bytes hold four characters and the terminator, so "D-Pad Down" is cut to "D-Pa".
  char small[5];
  tolv_gamepad_button_label("DpadDown", small, sizeof small);
  EXPECT_STREQ(small, "D-Pa");
}

} // namespace
