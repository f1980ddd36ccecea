// Nintendo 64 bindings file (input.cfg): the reader's lines and the slot-0 rule, the
// device reset, the labels, write-then-read, and the faults the file must not have (an
// unbound controller slot turned back into its default by a keyboard reset, an
// unreadable file replaced, the tail of an over-long line read as a line).
#include <array>
#include <ostream>
#include <string>
#include <sys/stat.h>

#include "binding_test_dir.h"
#include "launcher_lib/bindings/n64_input.h"
#include "launcher_lib/bindings/n64_input_internal.h"

namespace {

// The tests write a bindings file into the test's own directory, let the library load it into the
// global table g_tolv_n64_input, and compare single slots or the file's text. A lookup loads the
// file when the table is not loaded yet, so a test that rewrites the file first calls
// tolv_n64_input_reset_table to have it read again. Resetting a device saves the file as well as
// changing the table.
enum { KB = 0, PAD = 1 };
enum { IN_A = 0, IN_B = 1, IN_Z = 2, IN_START = 3, IN_L = 8, IN_C_UP = 10, IN_STICK_RIGHT = 17 };

// Pairs the two results so that one EXPECT_EQ checks both. An unbound slot is type 0 with code -1.
struct Binding {
  int type, code;
  bool operator==(const Binding &o) const { return type == o.type && code == o.code; }
};
// GoogleTest finds this operator because it shares Binding's namespace; a failure then shows the
// two numbers instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Binding &b) { return os << "{" << b.type << ", " << b.code << "}"; }

class N64Input : public BindingDirTest {
protected:
  std::string file() const { return path("input.cfg"); }
  // Starts from -9, which no test expects, so a call that leaves its results unwritten shows up as
  // a mismatch.
  Binding get(int device, int input, int slot) {
    Binding b = {-9, -9};
    tolv_n64_input_get(file().c_str(), device, input, slot, &b.type, &b.code);
    return b;
  }
};

// A line for slot 0 also clears slot 1. Z gives slot 1 key 6 and then slot 0 key 25, so slot 1
// ends unbound; B lists slot 0 first and keeps both 5 and 6.
TEST_F(N64Input, ReaderLinesAndTheSlotZeroRule) {
  // The reader is strict before the number and lenient around it. A wrong device, letter case,
  // slot or stray space in the key drops the line, while a space after the colon, text after the
  // digits and slots written 00 or 01 are accepted.
  write("input.cfg", "kb.START.0=key:40\n"              /* alone: no second key */
                     "kb.Z.1=key:6\nkb.Z.0=key:25\n"    /* slot 1 before slot 0: undone */
                     "kb.B.0=key:5\nkb.B.1=key:6\r\n"
                     "kb.A.2=key:4\njoy.A.0=key:4\nkb.A.0=key:x\nkb.A.0 =key:4\nKB.A.0=key:4\nkb.a.0=key:4\n"
                     "kb.A=key:4\nkb..0=key:4\nkb.A.0=key :4\nkb.A.0= key:4\n# kb.A.0=key:4\n"
                     "pad.L.0=joyaxis-: 3\npad.L.1=joybtn:7junk\n"
                     "pad.C_UP.00=none\npad.C_UP.01=axis+:2\n"
                     "pad.STICK_RIGHT.0=axis+:99999999999\n"
                     "kb.STICK_RIGHT.1=button:-2\n");
  // The word before the colon picks the type: key is 1, button 2, axis+ 3, joybtn 5 and joyaxis-
  // 7, and none gives 0 with code -1.
  EXPECT_EQ(get(KB, IN_START, 0), (Binding{1, 40}));
  EXPECT_EQ(get(KB, IN_START, 1), (Binding{0, -1})) << "Keypad Enter is dropped";
  EXPECT_EQ(get(KB, IN_Z, 0), (Binding{1, 25}));
  EXPECT_EQ(get(KB, IN_Z, 1), (Binding{0, -1}));
  EXPECT_EQ(get(KB, IN_B, 1), (Binding{1, 6}));
  EXPECT_EQ(get(KB, IN_A, 0), (Binding{1, 27})) << "every kb.A line is ignored";
  EXPECT_EQ(get(PAD, IN_L, 0), (Binding{7, 3}));
  EXPECT_EQ(get(PAD, IN_L, 1), (Binding{5, 7}));
  EXPECT_EQ(get(PAD, IN_C_UP, 0), (Binding{0, -1}));
  EXPECT_EQ(get(PAD, IN_C_UP, 1), (Binding{3, 2}));
  EXPECT_EQ(get(PAD, IN_STICK_RIGHT, 0), (Binding{3, 0})) << "a number beyond 32 bits is ignored";
  // Negative codes are kept as read; the reader does not limit them to real buttons.
  EXPECT_EQ(get(KB, IN_STICK_RIGHT, 1), (Binding{2, -2}));
  // Each triple breaks one bound: devices run from 0 to 1, inputs from 0 to 17 and slots from 0 to
  // 1. The call must still write "unbound" rather than leave the -9 values.
  for (auto bad : {std::array<int, 3>{2, 0, 0}, {-1, 0, 0}, {0, 18, 0}, {0, -1, 0}, {0, 0, 2}, {0, 0, -1}})
    EXPECT_EQ(get(bad[0], bad[1], bad[2]), (Binding{0, -1}));
  // Null result pointers are allowed; the call only has to return.
  tolv_n64_input_get(file().c_str(), KB, IN_A, 0, nullptr, nullptr);
}

TEST_F(N64Input, ResetWritesTheDefaultsAndKeepsTheOtherDeviceAsRead) {
  EXPECT_EQ(get(KB, IN_START, 1), (Binding{1, 88}));
  EXPECT_FALSE(exists("input.cfg")) << "loading creates nothing";
  tolv_n64_input_reset_device(file().c_str(), KB);
  expect_golden("input.cfg", "n64_input/defaults.cfg");

  // The controller's A unbound, then the keyboard reset: A stays unbound after a reload
  // because its unbound slot 0 is written "none".
  tolv_n64_input_reset_table();
  write("input.cfg", "pad.A.0=none\nkb.A.0=key:4\n");
  EXPECT_EQ(get(PAD, IN_A, 0), (Binding{0, -1}));
  tolv_n64_input_reset_device(file().c_str(), KB);
  EXPECT_EQ(get(KB, IN_A, 0), (Binding{1, 27}));
  const std::string text = read("input.cfg");
  EXPECT_NE(text.find("\npad.A.0=none\npad.B.0=button:1\n"), std::string::npos) << text;
  tolv_n64_input_reset_table();
  EXPECT_EQ(get(PAD, IN_A, 0), (Binding{0, -1}));
  EXPECT_EQ(get(KB, IN_A, 0), (Binding{1, 27}));
  // Devices 2 and -1 do not exist, so neither call may change a byte of the file.
  tolv_n64_input_reset_device(file().c_str(), 2);
  tolv_n64_input_reset_device(file().c_str(), -1);
  EXPECT_EQ(read("input.cfg"), text);
}

TEST_F(N64Input, WriteThenReadGivesTheSameTable) {
  tolv_n64_input_reset_table();
  g_tolv_n64_input.loaded = 1;
  int n = 0;
  for (int d = 0; d < TOLV_N64_DEVICES; d++)
    for (int i = 0; i < TOLV_N64_INPUTS; i++)
      for (int s = 0; s < TOLV_N64_SLOTS; s++, n++) {
        // Spreads all eight types over the table and keeps the two slots of an input different.
        // For keyboard input 5, n is 10 and 11, giving type 5 in slot 0 and (5 + 3) % 8 = 0,
        // unbound, in slot 1. Input 0 is the reverse case, with slot 0 unbound and slot 1 bound.
        int type = (n / 2 + s * 3) % 8;
        g_tolv_n64_input.bindings[d][i][s] = {type, type ? n * 13 - 40 : -1};
      }
  // Reading overwrites the same global table, so the comparison needs this copy.
  const TolvN64Input wrote = g_tolv_n64_input;
  ASSERT_EQ(tolv_n64_input_write(file().c_str()), 1);
  ASSERT_EQ(tolv_n64_input_read(file().c_str()), 1);
  for (int d = 0; d < TOLV_N64_DEVICES; d++)
    for (int i = 0; i < TOLV_N64_INPUTS; i++)
      for (int s = 0; s < TOLV_N64_SLOTS; s++) {
        EXPECT_EQ(g_tolv_n64_input.bindings[d][i][s].type, wrote.bindings[d][i][s].type) << d << " " << i << " " << s;
        EXPECT_EQ(g_tolv_n64_input.bindings[d][i][s].code, wrote.bindings[d][i][s].code) << d << " " << i << " " << s;
      }
  // Unbound slots with an unbound default are left out.
  EXPECT_EQ(g_tolv_n64_input.bindings[KB][5][1].type, 0);
  EXPECT_EQ(read("input.cfg").find("kb.DPAD_DOWN.1="), std::string::npos);
}

TEST_F(N64Input, Labels) {
  // Codes without a name fall back to a general text, as button 15 and axis 6 do. Types outside 1
  // to 7 get the same mark as an unbound slot.
  const struct {
    int type, code;
    const char *label;
  } cases[] = {
      {1, 27, "X"},           {1, 88, "Keypad Enter"},   {1, 300, "Key 300"},       {1, -1, "Key -1"},
      {2, 0, "A"},            {2, 14, "D-Pad Right"},    {2, 15, "Button"},         {2, -1, "Button"},
      {3, 0, "L-Stick Right"}, {3, 5, "RT"},             {3, 6, "Axis+"},           {4, 1, "L-Stick Up"},
      {4, 4, "LT"},           {4, 9, "Axis-"},           {5, 3, "Btn 3"},           {6, 2, "Axis 2+"},
      {7, 1, "Axis 1-"},      {0, -1, "\xe2\x80\x94"},   {8, 1, "\xe2\x80\x94"},    {-3, 1, "\xe2\x80\x94"},
  };
  for (const auto &c : cases) {
    char out[32];
    tolv_n64_binding_label(c.type, c.code, out, sizeof out);
    EXPECT_STREQ(out, c.label) << c.type << " " << c.code;
  }
  // Four bytes hold three characters and the terminator, so "L-Stick Right" becomes "L-S". Size 0
  // must leave the buffer as it was, and a null buffer must be ignored.
  char small[4] = "abc";
  tolv_n64_binding_label(3, 0, small, sizeof small);
  EXPECT_STREQ(small, "L-S");
  tolv_n64_binding_label(3, 0, small, 0);
  EXPECT_STREQ(small, "L-S");
  tolv_n64_binding_label(3, 0, nullptr, 8);
}

TEST_F(N64Input, FileThatCannotBeReadIsLeftAlone) {
  // A directory in the file's place cannot be read as a file whatever rights the user has, so the
  // test also works as root.
  ASSERT_EQ(mkdir(file().c_str(), 0777), 0);
  write("input.cfg/inside", "x");
  EXPECT_EQ(get(KB, IN_A, 0), (Binding{1, 27}));
  tolv_n64_input_reset_device(file().c_str(), KB);
  EXPECT_EQ(tolv_n64_input_read(file().c_str()), 0);
  EXPECT_TRUE(is_dir("input.cfg"));
  EXPECT_EQ(read("input.cfg/inside"), "x");
  EXPECT_FALSE(exists("input.cfg.bak"));
}

TEST_F(N64Input, RestOfAnOverLongLineIsDropped) {
  // The comment is 255 characters long, so its tail starts just where a full line buffer ends;
  // read as a line, it would bind A to key 4. The B line is cut too, but its head still gives 5
  // because text after the digits is ignored.
  write("input.cfg", "#" + std::string(254, 'x') + "kb.A.0=key:4\nkb.B.0=key:5" + std::string(300, 'y') + "\n");
  EXPECT_EQ(get(KB, IN_A, 0), (Binding{1, 27}));
  EXPECT_EQ(get(KB, IN_B, 0), (Binding{1, 5}));
}

} // namespace
