// The INI key setter: a table of small files, each result compared with a golden file; the
// atomic replace, a refused write and an unreadable file left alone.
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "binding_test_dir.h"
#include "launcher_lib/bindings/ini_set_key.h"
#include "platform/atomic_file_internal.h"

namespace {

class IniSetKey : public BindingDirTest {};

struct SetCase {
  const char *golden; /* fixtures/ini_set_key/<golden>.ini */
  const char *in;     /* null: no file */
  // value may be null, which sets the key to an empty value.
  const char *section, *key, *value;
};

// The golden name is also the name of the case's file in the one test folder, so it must be
// unique; missing_file counts on no such file being there.
const SetCase k_cases[] = {
    {"missing_file", nullptr, "GamepadMap", "Controls", "A, B"},
    {"empty_file", "", "GamepadMap", "Controls", "A, B"},
    {"missing_section", "[Graphics]\nScale = 2\n", "Controller.abc", "Deadzone", "20"},
    {"missing_section_after_empty_line", "[Graphics]\nScale = 2\n\n", "Controller.abc", "Deadzone", "20"},
    {"missing_section_after_last_line_without_lf", "[Graphics]\nScale = 2", "Controller.abc", "Deadzone", "20"},
    {"commented_key_replaced_in_its_section_only",
     "[Controller.bb]\n# Deadzone = 5\n\n[Controller.aa]\nName = Pad\n  #  Deadzone = 5\n", "Controller.aa",
     "Deadzone", "20"},
    {"uncommented_key_wins_over_commented", "[A]\n#Deadzone=1\nDeadzone\t= 2\n", "A", "Deadzone", "3"},
    {"new_key_before_closing_empty_lines", "[GamepadMap]\nControls = x\n\n\n[Other]\nk = 1\n", "GamepadMap",
     "ControlsP2", "y"},
    {"new_key_in_empty_body", "[A]\n  \n\n[B]\n", "A", "k", "v"},
    {"any_letter_case_caller_spelling_written", "[gamepadmap]\n  controls   = old\n", "GAMEPADMAP", "Controls",
     "new"},
    {"name_never_matches_namecustom",
     "Name = top\n[Controller.aa]\nNameCustom = 1\n\n[Controller.bb]\nName = other\n", "Controller.aa", "Name",
     "Pad"},
    {"crlf_in_lf_out", "[A]\r\nx = 1\r\n\r\n[B]\r\ny = 2\r", "B", "y", "3"},
    {"header_name_ends_at_bracket", "[GamepadMap] ; the pads\nControls = x\n[GamepadMap2]\n", "GamepadMap",
     "Controls", "y"},
    {"null_value_empty", "[A]\nk = 1\n", "A", "k", nullptr},
    {"breaks_in_names_become_blanks", "[A]\n", "Controller.x]y\r\n[KeyMap]", "Name\n", "Pad\r\n[KeyMap]\nTurbo = X"},
    {"every_section_of_the_name", "[A]\nk = 1\n[b]\nk = 3\n[a]\nk = 2\n", "A", "k", "9"},
    {"every_line_of_the_key", "[A]\nk = 1\nj = 0\n  K\t= 2\n#k = 3\n", "A", "k", "9"},
    {"commented_key_in_a_later_section_of_the_name", "[A]\nj = 1\n\n[x]\n[a]\n# k = 3\n# k = 4\n", "A", "k",
     "9"},
    {"new_key_in_the_first_section_of_the_name", "[A]\nj = 1\n\n[a]\nl = 2\n", "A", "k", "9"},
};

TEST_F(IniSetKey, TableAgainstGoldenFiles) {
  for (const SetCase &c : k_cases) {
    SCOPED_TRACE(c.golden);
    const std::string file = std::string(c.golden) + ".ini";
    if (c.in) write(file, c.in);
    tolv_ini_set_key(path(file).c_str(), c.section, c.key, c.value);
    expect_golden(file, std::string("ini_set_key/") + c.golden + ".ini");
    // Holds for the inputs with CRLF too: the writer ends its lines with LF alone.
    EXPECT_EQ(read(file).find('\r'), std::string::npos);
    // Setting the same key again finds the line it wrote.
    const std::string once = read(file);
    // The case with line breaks in its names passes them unchanged again, so the search has to use
    // the names as they were written, or a second section would appear.
    tolv_ini_set_key(path(file).c_str(), c.section, c.key, c.value);
    EXPECT_EQ(read(file), once);
  }
}

TEST_F(IniSetKey, ReplacesAtomicallyKeepingTheOldFile) {
  write("config.ini", "[A]\nk = 1\n");
  tolv_ini_set_key(path("config.ini").c_str(), "A", "k", "2");
  EXPECT_EQ(read("config.ini"), "[A]\nk = 2\n");
  // The backup holds the text from before the set.
  EXPECT_EQ(read("config.ini.bak"), "[A]\nk = 1\n");
  EXPECT_FALSE(temp_left("config.ini"));
}

TEST_F(IniSetKey, FailedWriteKeepsTheOldFile) {
  write("config.ini", "[A]\nk = 1\n");
  struct {
    const char *step;
    void (*break_it)();
  } steps[] = {
      {"write", [] { g_atomic_file_ops.write = [](const void *, size_t, size_t, FILE *) -> size_t { return 0; }; }},
      {"commit", [] { g_atomic_file_ops.commit = [](FILE *) { return 0; }; }},
      {"publish", [] {
         // Fails only the rename of the temporary file. Other renames reach the real function, so
         // an old file already moved aside by then must be put back.
         g_atomic_file_ops.rename = [](const char *from, const char *to) {
           // The writer's temporary file is "<path>.tmp.<pid>.<n>".
           return strstr(from, ".tmp.") ? -1 : rename(from, to);
         };
       }},
  };
  for (const auto &s : steps) {
    SCOPED_TRACE(s.step);
    // Undoes the step broken in the pass before, so that one fails at a time.
    g_atomic_file_ops = k_atomic_file_ops_real;
    s.break_it();
    testing::internal::CaptureStderr();
    tolv_ini_set_key(path("config.ini").c_str(), "A", "k", "2");
    testing::internal::GetCapturedStderr();
    // No pass may change the file, so the one written before the loop serves all three.
    EXPECT_EQ(read("config.ini"), "[A]\nk = 1\n");
    EXPECT_FALSE(temp_left("config.ini"));
  }
}

TEST_F(IniSetKey, FileThatCannotBeReadIsLeftAlone) {
  // A folder in the file's place: readable by no one, even by root, where modes do not
  // stop reading. It must not be replaced by a file of one section.
  ASSERT_EQ(mkdir(path("config.ini").c_str(), 0777), 0);
  write("config.ini/inside", "x");
  tolv_ini_set_key(path("config.ini").c_str(), "GamepadMap", "Controls", "A");
  EXPECT_TRUE(is_dir("config.ini"));
  EXPECT_EQ(read("config.ini/inside"), "x");
  // A folder can be renamed like a file, so this shows that it was not moved aside as a backup
  // first.
  EXPECT_FALSE(exists("config.ini.bak"));
  EXPECT_FALSE(temp_left("config.ini"));
  // Nor is a missing folder taken for a missing file.
  tolv_ini_set_key(path("absent/config.ini").c_str(), "A", "k", "1");
  // Neither the file nor the folder that would hold it is created.
  EXPECT_FALSE(exists("absent"));
}

TEST_F(IniSetKey, LongValueIsCutKeyNever) {
  const std::string value(1000, 'v');
  tolv_ini_set_key(path("c.ini").c_str(), "A", "k", value.c_str());
  // The whole line is held to 767 characters; "k = " takes 4 of them, which leaves 763 for the
  // value.
  EXPECT_EQ(read("c.ini"), "[A]\nk = " + std::string(767 - 4, 'v') + "\n");
  const std::string key(800, 'k');
  // 800 characters exceed the 767 of a line before the value even starts, so the file must stay as
  // the first set left it.
  tolv_ini_set_key(path("c.ini").c_str(), "A", key.c_str(), "1");
  EXPECT_EQ(read("c.ini"), "[A]\nk = " + std::string(767 - 4, 'v') + "\n"); /* refused: never found again */
  const std::string section(200, 's');
  tolv_ini_set_key(path("s.ini").c_str(), section.c_str(), "k", "1");
  // Section names are cut to 95 characters. The second set passes the full 200 again and must find
  // the cut header, or a second section would follow instead of k turning into 2.
  tolv_ini_set_key(path("s.ini").c_str(), section.c_str(), "k", "2");
  EXPECT_EQ(read("s.ini"), "[" + std::string(95, 's') + "]\nk = 2\n");
}

} // namespace
