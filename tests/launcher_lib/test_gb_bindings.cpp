// Game Boy bindings in runtime_prefs.ini: the duplicate pass on loading, the set rule, the
// reader's values, the writer that keeps every other line, write-then-read, and the faults
// the file must not have (a set clearing every slot, out-of-range codes read, an
// unreadable file replaced, the tail of an over-long line read as a line).
#include <array>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "binding_test_dir.h"
#include "launcher_lib/bindings/gb_bindings.h"
#include "launcher_lib/bindings/gb_bindings_internal.h"

namespace {

// Each number picks a row of k_defaults and is passed to the library as the button: BTN_A is 4 and
// finds {29, 13}.
enum { UP, DOWN, LEFT, RIGHT, BTN_A, BTN_B, START, SELECT };
// One row a button, one column a slot. 0 means no key, as in start's slot 1. No other key occurs
// twice, so the defaults alone give the duplicate pass nothing to clear.
const int k_defaults[TOLV_GB_BUTTONS][TOLV_GB_SLOTS] = {
    {82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229},
};

class GbBindings : public BindingDirTest {
protected:
  std::string file() const { return path("runtime_prefs.ini"); }
  int get(int button, int slot) { return tolv_gb_prefs_get(file().c_str(), button, slot); }
  // Expects the defaults but for the listed slots.
  void expect_keys(std::initializer_list<std::array<int, 3>> changed) {
    for (int b = 0; b < TOLV_GB_BUTTONS; b++)
      for (int s = 0; s < TOLV_GB_SLOTS; s++) {
        int want = k_defaults[b][s];
        for (const auto &c : changed)
          if (c[0] == b && c[1] == s) want = c[2];
        EXPECT_EQ(get(b, s), want) << "button " << b << " slot " << s;
      }
  }
};

// keys only refers to its elements, whose array lives as long as the table it is braced into; a
// LoadCase copied out of that table would not carry them along.
struct LoadCase {
  const char *name;
  const char *file;
  std::initializer_list<std::array<int, 3>> keys; /* button, slot, key: where they differ from the defaults */
};

TEST_F(GbBindings, LoadingKeepsEachKeyInOneSlot) {
  // A key changed by the file beats a default; among changed keys slot 0 goes before slot 1, then
  // the earlier button. With 29 on slot 1 of up and down, up keeps it, while down drops to 0 and
  // so does a slot 0, which holds 29 by default.
  const LoadCase cases[] = {
      {"W moved to a slot 0 leaves up slot 1", "keyboard.a.0=key:26\n", {{BTN_A, 0, 26}, {UP, 1, 0}}},
      {"Z on two slots 1 stays on up only and leaves a slot 0",
       "keyboard.up.1=key:29\nkeyboard.down.1=key:29\n", {{UP, 1, 29}, {DOWN, 1, 0}, {BTN_A, 0, 0}}},
      {"Up on down slot 0 leaves up slot 0", "keyboard.down.0=key:82\n", {{DOWN, 0, 82}, {UP, 0, 0}}},
      {"slot 0 before slot 1 among moved keys", "keyboard.up.1=key:44\nkeyboard.start.0=key:44\n",
       {{START, 0, 44}, {UP, 1, 0}}},
      {"key: without a number reads 0", "keyboard.start.0=key:\n", {{START, 0, 0}}},
      {"none unbinds", "keyboard.select.1 = none\n", {{SELECT, 1, 0}}},
      {"blanks around = and letter case", "  keyboard.b.1 \t=  key:5  \nKeyboard.b.0=key:6\nkeyboard.b.0=Key:6\n",
       {{BTN_B, 1, 5}}},
      {"codes outside 0..511 refused", "keyboard.a.0=key:512\nkeyboard.a.1=key:-1\nkeyboard.b.0=key:99999999999\n", {}},
      {"other values leave the key", "keyboard.a.0=Z\nkeyboard.a.1=\n# keyboard.b.0=key:4\n;keyboard.b.1=key:4\n", {}},
      {"slot 2 and unknown buttons", "keyboard.a.2=key:4\nkeyboard.l.0=key:4\nkeyboard.a.0\n", {}},
  };
  for (const LoadCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the table of the previous case would stand and the new file would not be read.
    tolv_gb_prefs_reset_table();
    write("runtime_prefs.ini", c.file);
    expect_keys(c.keys);
    EXPECT_EQ(read("runtime_prefs.ini"), c.file) << "loading writes nothing";
  }
}

TEST_F(GbBindings, SettingTakesTheKeyFromEveryOtherSlot) {
  tolv_gb_prefs_set(file().c_str(), START, 1, 42);
  expect_keys({{START, 1, 42}, {SELECT, 0, 0}});
  tolv_gb_prefs_set(file().c_str(), BTN_A, 0, 0);
  expect_keys({{START, 1, 42}, {SELECT, 0, 0}, {BTN_A, 0, 0}}); /* unbinding takes nothing elsewhere */
  // Start's slot 1 loses 42 and is back at 0, its default, which is why it leaves the list.
  tolv_gb_prefs_set(file().c_str(), BTN_A, 0, 42);
  expect_keys({{BTN_A, 0, 42}, {SELECT, 0, 0}});
  for (int bad : {512, -1, 1 << 30}) tolv_gb_prefs_set(file().c_str(), UP, 0, bad);
  // 4 is left's default on slot 1. A call that took the key from its holder before refusing the
  // button or slot would show up as a 0 there.
  tolv_gb_prefs_set(file().c_str(), TOLV_GB_BUTTONS, 0, 4);
  tolv_gb_prefs_set(file().c_str(), UP, 2, 4);
  tolv_gb_prefs_set(file().c_str(), -1, 0, 4);
  expect_keys({{BTN_A, 0, 42}, {SELECT, 0, 0}});
  EXPECT_EQ(get(TOLV_GB_BUTTONS, 0), 0);
  EXPECT_EQ(get(UP, 2), 0);
  // Dropping the table makes the next gets read the file, so they show that the sets were saved.
  tolv_gb_prefs_reset_table();
  expect_keys({{BTN_A, 0, 42}, {SELECT, 0, 0}});
  tolv_gb_prefs_reset(file().c_str());
  expect_keys({});
  tolv_gb_prefs_reset_table();
  expect_keys({});
}

TEST_F(GbBindings, WriterSetsTheBindingLinesAndKeepsTheOthers) {
  write("runtime_prefs.ini", "volume=80\r\n  keyboard.a.0 = key:4\r\n# keyboard.up.0=key:1\nkeyboard.a.01=x\n"
                             "keyboard.b.1=key:5\nkeyboard.b.1=key:6\nscale = 2\r");
  tolv_gb_prefs_set(file().c_str(), START, 1, 44);
  expect_golden("runtime_prefs.ini", "gb_bindings/writer.ini");
  // The set has to load the file before it writes, or a slot 0 would come out as its default 29.
  // The line breaks on both sides show that the leading blanks and the CR are gone.
  EXPECT_NE(read("runtime_prefs.ini").find("\nkeyboard.a.0=key:4\n"), std::string::npos);
}

TEST_F(GbBindings, ResetComesFirstWithoutTheDuplicatePass) {
  write("runtime_prefs.ini", "keyboard.a.0=key:26\n");
  tolv_gb_prefs_reset(file().c_str());
  expect_golden("runtime_prefs.ini", "gb_bindings/reset_first.ini");
  expect_keys({});
}

TEST_F(GbBindings, WriteThenReadGivesTheSameTable) {
  const int codes[] = {0, 4, 300, 511, 158, 49};
  g_tolv_gb_bindings.loaded = 1;
  for (int b = 0; b < TOLV_GB_BUTTONS; b++)
    for (int s = 0; s < TOLV_GB_SLOTS; s++) g_tolv_gb_bindings.keys[b][s] = b * 2 + s < 6 ? codes[b * 2 + s] : 0;
  const TolvGbBindings wrote = g_tolv_gb_bindings;
  ASSERT_EQ(tolv_gb_prefs_write(file().c_str()), 1);
  tolv_gb_prefs_reset_table();
  tolv_gb_prefs_read(file().c_str());
  for (int b = 0; b < TOLV_GB_BUTTONS; b++)
    for (int s = 0; s < TOLV_GB_SLOTS; s++) EXPECT_EQ(g_tolv_gb_bindings.keys[b][s], wrote.keys[b][s]) << b << s;
}

TEST_F(GbBindings, NullPathReadsAndWritesNoFile) {
  write("runtime_prefs.ini", "keyboard.a.0=key:4\n");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The folder holds a file of the usual name, so a null path taken as that name would give 4
  // instead of 29.
  ASSERT_EQ(chdir(path("").c_str()), 0);
  EXPECT_EQ(tolv_gb_prefs_get(nullptr, BTN_A, 0), 29);
  tolv_gb_prefs_set(nullptr, BTN_A, 0, 5);
  EXPECT_EQ(tolv_gb_prefs_get(nullptr, BTN_A, 0), 5);
  tolv_gb_prefs_reset(nullptr);
  EXPECT_EQ(tolv_gb_prefs_write(nullptr), 0);
  // The working folder belongs to the whole process. The checks since the change are EXPECTs, so
  // this line is reached even when one fails.
  EXPECT_EQ(chdir(cwd), 0);
  EXPECT_EQ(read("runtime_prefs.ini"), "keyboard.a.0=key:4\n");
}

TEST_F(GbBindings, FileThatCannotBeReadIsLeftAlone) {
  ASSERT_EQ(mkdir(file().c_str(), 0777), 0);
  write("runtime_prefs.ini/inside", "x");
  EXPECT_EQ(get(UP, 0), 82);
  tolv_gb_prefs_set(file().c_str(), UP, 0, 4);
  tolv_gb_prefs_reset(file().c_str());
  EXPECT_EQ(tolv_gb_prefs_write(file().c_str()), 0);
  EXPECT_TRUE(is_dir("runtime_prefs.ini"));
  EXPECT_EQ(read("runtime_prefs.ini/inside"), "x");
  EXPECT_FALSE(exists("runtime_prefs.ini.bak"));
}

TEST_F(GbBindings, RestOfAnOverLongLineIsDropped) {
  // "note=" and 250 letters make 255 characters, so a reader that fills a 256-byte buffer would
  // next start right at keyboard.a.0. The second line is too long as well, but only by blanks, and
  // its start still counts.
  write("runtime_prefs.ini", "note=" + std::string(250, 'x') + "keyboard.a.0=key:4\nkeyboard.b.0=key:5" +
                                 std::string(300, ' ') + "\n");
  EXPECT_EQ(get(BTN_A, 0), 29);
  EXPECT_EQ(get(BTN_B, 0), 5);
}

} // namespace
