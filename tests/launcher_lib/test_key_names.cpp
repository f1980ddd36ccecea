// Key names: SDL's names, the aliases of both parsers and the label and file-text rules.
#include <gtest/gtest.h>

#include <string>

#include "launcher_lib/key_names.h"

namespace {

TEST(TolvKeyNames, Parsers) {
  struct {
    const char *name;
    i32 scancode, psx;
  } cases[] = {
      {"None", 0, 0},       {"nOnE", 0, 0},         {"enter", 40, 40},    {"ENTER", 40, 40},
      {"Return", 40, 40},   {"backslash", 49, 49},  {"\\", 49, 49},       {"lalt", 0, 226},
      {"Left Alt", 226, 226}, {"Mouse3", 0, 515},   {"mouse5", 0, 517},   {"mouse0", 0, 0},
      {"mouse6", 0, 0},     {"mouse12", 0, 0},      {"rmb", 0, 515},      {" Z", 0, 0},
      {"Z", 29, 29},        {"keypad 8", 96, 96},   {"Left Shift", 225, 225}, {"space", 44, 44},
      {"Esc", 41, 41},      {"", 0, 0},             {nullptr, 0, 0},
  };
  for (const auto &c : cases) {
    const char *n = c.name ? c.name : "(null)";
    EXPECT_EQ(tolv_scancode_from_name(c.name), c.scancode) << n;
    EXPECT_EQ(tolv_psx_key_from_name(c.name), c.psx) << n;
  }
  std::string long_name(40, 'a');
  EXPECT_EQ(tolv_scancode_from_name(long_name.c_str()), 0);
}

TEST(TolvKeyNames, LabelsAndFileTexts) {
  EXPECT_STREQ(tolv_key_label(0), "(unbound)");
  EXPECT_STREQ(tolv_key_file_text(0), "None");
  EXPECT_STREQ(tolv_key_label(514), "Mouse2");
  EXPECT_STREQ(tolv_key_file_text(517), "Mouse5");
  EXPECT_STREQ(tolv_key_file_text(49), "\\");
  EXPECT_STREQ(tolv_key_label(229), "Right Shift");
  EXPECT_STREQ(tolv_key_file_text(3), "None"); /* SDL has no name for scancode 3 */
  // A file text read back gives the code again.
  for (i32 code : {4, 40, 44, 49, 82, 225, 229, 515})
    EXPECT_EQ(tolv_psx_key_from_name(tolv_key_file_text(code)), code) << code;
}

} // namespace
