// Gamepad mapping store (input.ini): loading with the repair pass and the marker rewrite,
// saving that keeps foreign sections, the profile operations under both consoles' names,
// and the faults the store must not have (unreadable files replaced, names that add lines,
// the tail of an over-long line read as a line of its own, a failed write).
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "binding_test_dir.h"
#include "launcher_lib/bindings/pad_binds.h"
#include "launcher_lib/bindings/pad_binds_internal.h"
#include "platform/atomic_file_internal.h"

namespace {

// The tests load gamepad mapping files into stores kept per console spec, then check the store's
// fields, the labels and the saved text. A store holds the base mapping and up to sixteen profiles
// found by GUID. The per-console calls load the file themselves, and those that change a profile
// save it at once. Stores outlive a call, so tests use reload, or tolv_pad_binds_reset_stores, to
// see what really reached the disk.
class PadBinds : public BindingDirTest {
protected:
  // Loads the file afresh, as a new process would.
  TolvPadStore *reload(const TolvPadSpec *spec, const std::string &name) {
    // Without the reset the load could answer from the store in memory instead of the file.
    tolv_pad_binds_reset_stores();
    return tolv_pad_binds_load(spec, path(name).c_str());
  }
  // An empty GUID asks for the base mapping instead of a profile's.
  std::string label(const TolvPadSpec *spec, const std::string &name, const char *guid, int action) {
    char out[48];
    tolv_pad_binds_label(spec, path(name).c_str(), guid, action, out, sizeof out);
    return out;
  }
};

const TolvPadSpec *const k_psx = &g_tolv_psx_pad_spec;
const TolvPadSpec *const k_n64 = &g_tolv_n64_pad_spec;
// Indexes into base and mapping. Each console has its own numbering: D-pad up is 0 for the one and
// 4 for the other.
enum { PSX_UP = 0, PSX_DOWN = 1, PSX_CIRCLE = 5, PSX_CROSS = 6, PSX_L1 = 8, N64_DPAD_UP = 4 };

struct LoadCase {
  const char *name;
  const TolvPadSpec *spec;
  const char *in; /* null: no file */
  const char *golden; /* the file after loading (null: left as it was) */
};

// The inputs that must stay unchanged carry an ls_up line, because a PSX mapping without stick
// lines is rewritten on loading, as psx_without_stick_lines shows.
const LoadCase k_load_cases[] = {
    {"psx_missing", k_psx, nullptr, "psx_missing.ini"},
    {"n64_missing", k_n64, nullptr, "n64_missing.ini"},
    {"first_source_none_and_disabled", k_psx,
     "[mapping]\nup = dpup\ncross = b, x\ncircle = NONE\nsquare = Disabled\nls_up = lefty-\n", nullptr},
    {"gamepads_name_wins", k_psx,
     "[gamepads]\nABCDEF0123456789 = Pad One\n[mapping.abcdef0123456789]\nname = Section Name\ndeadzone = 250\n"
     "name_custom = 7\nl1 = LeftTrigger\nls_up = lefty-\n",
     nullptr},
    {"repair_rewrites", k_psx, "; mine\n[mapping]\nup = dpdown\nls_up = lefty-\n", "repair_rewrites.ini"},
    {"repair_until_stable", k_psx,
     "[mapping]\nup = dpdown\ndown = dpleft\nleft = dpleft\nls_up = lefty-\n", "repair_until_stable.ini"},
    {"psx_without_stick_lines", k_psx,
     "[controller]\nenabled = true\n\n[mapping]\ncross = b\n[mapping.0300aa]\ndeadzone = 20\n", "psx_without_stick_lines.ini"},
    {"n64_profiles", k_n64,
     "[gamepads]\n0300bb = Stick\n[mapping]\nz = righttrigger+\n[mapping.0300bb]\nname_custom = 1\nstick_right = none\n"
     "[mapping.0300cc]\ndpad_up = dpdown\n",
     "n64_profiles.ini"},
    {"over_long_line_tail_dropped", k_psx, nullptr, nullptr}, /* text made below */
};

TEST_F(PadBinds, LoadTable) {
  for (const LoadCase &c : k_load_cases) {
    SCOPED_TRACE(c.name);
    tolv_pad_binds_reset_stores();
    const std::string file = std::string(c.name) + ".ini";
    std::string in = c.in ? c.in : "";
    // The comment fills 255 characters, so "up = dpleft" starts exactly where the reader's line is
    // full and must be dropped with it. The 300 letters after cross test the length limit of a
    // stored source.
    if (std::string(c.name) == "over_long_line_tail_dropped")
      in = "[mapping]\nls_up = lefty-\n# " + std::string(253, 'x') + "up = dpleft\ncross = " + std::string(300, 'q') +
           "\n";
    // A case without text writes nothing, so loading has to create the file.
    if (c.in || !in.empty()) write(file, in);
    TolvPadStore *s = tolv_pad_binds_load(c.spec, path(file).c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->loaded, 1);
    if (c.golden)
      expect_golden(file, std::string("pad_binds/") + c.golden);
    else
      EXPECT_EQ(read(file), in) << "a file that needs no repair is not rewritten";
    std::string n = c.name;
    if (n == "first_source_none_and_disabled") {
      // Only the first source of "b, x" is kept, so the save further down writes the shortened
      // list.
      EXPECT_STREQ(s->base[PSX_CROSS], "b");
      // NONE and Disabled are both stored as an empty string, in any letter case.
      EXPECT_STREQ(s->base[PSX_CIRCLE], "");
      EXPECT_STREQ(s->base[7], "");
      EXPECT_EQ(label(k_psx, file, "", PSX_CIRCLE), "b"); /* the default shows through */
      // Loading left this file alone, so the save is called directly to see how empty and
      // shortened entries are written.
      tolv_pad_binds_save(s, s->path);
      expect_golden(file, "pad_binds/first_source_none_and_disabled.ini");
    } else if (n == "gamepads_name_wins") {
      // GUIDs are folded to lower case on reading, which is how the [gamepads] line and the
      // mapping section meet in one profile.
      EXPECT_STREQ(s->profiles[0].guid, "abcdef0123456789");
      EXPECT_STREQ(s->profiles[0].name, "Pad One");
      // The file says 250; the dead zone is limited to 100.
      EXPECT_EQ(s->profiles[0].deadzone, 100);
      // Any number but 0 in name_custom counts as 1; the file has 7.
      EXPECT_EQ(s->profiles[0].name_custom, 1);
      EXPECT_STREQ(s->profiles[0].mapping[PSX_L1], "lefttrigger");
      EXPECT_EQ(s->profiles[1].used, 0);
    } else if (n == "repair_rewrites") {
      EXPECT_STREQ(s->base[PSX_UP], "dpup");
    } else if (n == "over_long_line_tail_dropped") {
      EXPECT_STREQ(s->base[PSX_UP], "dpup");
      // A stored source keeps 47 characters and the terminator.
      EXPECT_EQ(std::string(s->base[PSX_CROSS]), std::string(47, 'q'));
    }
  }
}

TEST_F(PadBinds, ProfilesAndTheirOperations) {
  const std::string file = "input.ini";
  // p points into this string, so it has to live as long as p is used; taking c_str() of the
  // temporary from path would leave p dangling.
  std::string keep = path(file);
  const char *p = keep.c_str();
  write(file, "[mapping]\ncross = b\nls_up = lefty-\n");
  EXPECT_EQ(tolv_psx_pad_count(p), 0);
  // Renaming an unknown GUID creates its profile and marks the name as custom.
  tolv_psx_pad_rename(p, "03006d04ABCDEF12", "My Pad");
  EXPECT_EQ(tolv_psx_pad_count(p), 1);
  EXPECT_EQ(tolv_psx_pad_name_is_custom(p, "03006d04ABCDEF12"), 1);
  EXPECT_EQ(label(k_psx, file, "03006d04ABCDEF12", PSX_CROSS), "b"); /* a new profile copies [mapping] */
  EXPECT_EQ(tolv_psx_pad_deadzone(p, "03006d04ABCDEF12"), 10);
  // Updating creates a profile as well. The dead zone 250 is cut to 100, and -1 in the next update
  // gives 10, the value also reported for unknown pads.
  tolv_psx_pad_update(p, "short", "", 0, 250);
  EXPECT_EQ(tolv_psx_pad_deadzone(p, "short"), 100);
  tolv_psx_pad_update(p, "short", "Gamepad", 0, -1);
  EXPECT_EQ(tolv_psx_pad_deadzone(p, "short"), 10);
  tolv_psx_pad_update(p, "0300000000001234", nullptr, 1, 33);
  char guid[40], lab[64];
  // A custom name is shown as it is. A pad with no name, or just "Gamepad", is called Controller,
  // followed by the last eight characters of its GUID when that is long enough: 0300000000001234
  // gives 00001234, while "short" adds nothing.
  struct {
    int n;
    const char *guid, *label;
  } at[] = {{0, "03006d04ABCDEF12", "My Pad"},
            {1, "short", "Controller"},
            {2, "0300000000001234", "Controller \xe2\x80\xa6" "00001234"}};
  for (const auto &a : at) {
    ASSERT_EQ(tolv_psx_pad_at(p, a.n, guid, sizeof guid, lab, sizeof lab), 1) << a.n;
    EXPECT_STREQ(guid, a.guid);
    EXPECT_STREQ(lab, a.label);
  }
  // Three profiles have positions 0 to 2, so both 3 and -1 must fail.
  EXPECT_EQ(tolv_psx_pad_at(p, 3, guid, sizeof guid, lab, sizeof lab), 0);
  EXPECT_EQ(tolv_psx_pad_at(p, -1, guid, sizeof guid, lab, sizeof lab), 0);
  expect_golden(file, "pad_binds/psx_profiles.ini");

  // Capital letters are folded when the file is read: the GUID given is then not found.
  tolv_pad_binds_reset_stores();
  EXPECT_EQ(tolv_psx_pad_name_is_custom(p, "03006d04ABCDEF12"), 0);
  EXPECT_EQ(tolv_psx_pad_name_is_custom(p, "03006d04abcdef12"), 1);
  char name[64];
  tolv_psx_pad_name(p, "03006d04abcdef12", name, sizeof name);
  EXPECT_STREQ(name, "My Pad");
  // An unknown GUID must overwrite the buffer with an empty string, or "My Pad" would remain from
  // the call before.
  tolv_psx_pad_name(p, "nobody", name, sizeof name);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(tolv_psx_pad_deadzone(p, "0300000000001234"), 33);
  EXPECT_EQ(tolv_psx_pad_deadzone(p, nullptr), 10);

  // Reset puts the defaults in, not [mapping]'s; forget clears the slot.
  tolv_psx_pad_reset(p, "short");
  // The profile began as a copy of [mapping] with cross on b; a is the built-in default.
  EXPECT_EQ(label(k_psx, file, "short", PSX_CROSS), "a");
  tolv_psx_pad_forget(p, "03006d04abcdef12");
  EXPECT_EQ(tolv_psx_pad_count(p), 2);
  // Positions count the profiles in use, not the slots: with the first slot cleared, position 0 is
  // the second profile.
  EXPECT_EQ(tolv_psx_pad_at(p, 0, guid, sizeof guid, lab, sizeof lab), 1);
  EXPECT_STREQ(guid, "short");
  tolv_psx_pad_forget(p, "03006d04abcdef12"); /* no such profile: nothing */
  // An empty GUID or an empty name creates no profile, so the count stays 2.
  tolv_psx_pad_rename(p, "", "x");
  tolv_psx_pad_rename(p, "g", "");
  EXPECT_EQ(tolv_psx_pad_count(p), 2);
  // Action numbers outside the table read as unbound instead of indexing past the mapping.
  EXPECT_EQ(label(k_psx, file, "short", 99), "(unbound)");
  EXPECT_EQ(label(k_psx, file, "short", -1), "(unbound)");
  expect_golden(file, "pad_binds/psx_profiles_after_forget.ini");
}

TEST_F(PadBinds, NintendoOperationsAndKeyColumn) {
  std::string keep = path("input.ini");
  const char *p = keep.c_str();
  tolv_n64_pad_rename(p, "0300cafe00000000", "Wheel");
  // The custom argument 0 takes back the mark that the rename set.
  tolv_n64_pad_update(p, "0300cafe00000000", "Wheel 2", 0, 40);
  EXPECT_EQ(tolv_n64_pad_name_is_custom(p, "0300cafe00000000"), 0);
  // Resetting an unknown GUID creates a profile holding the defaults, which is the one left after
  // the forget below.
  tolv_n64_pad_reset(p, "0300beef00000000");
  char out[48];
  tolv_n64_pad_label(p, "0300beef00000000", N64_DPAD_UP, out, sizeof out);
  EXPECT_STREQ(out, "dpup");
  expect_golden("input.ini", "pad_binds/n64_operations.ini");
  tolv_n64_pad_forget(p, "0300cafe00000000");
  // The count then comes from the saved file, which proves that the forget was written too.
  tolv_pad_binds_reset_stores();
  EXPECT_EQ(tolv_pad_binds_count(k_n64, p), 1);
}

TEST_F(PadBinds, HeaderLinesSurviveEverySave) {
  std::string keep = path("input.ini");
  const char *p = keep.c_str();
  tolv_psx_pad_rename(p, "aa", "A"); /* creates the file with its header */
  const std::string header_lines = "; Brismar input mapping. PSX buttons are active when any listed\n"
                                   "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
                                   "; [gamepads] lists previously used pads (guid = display name).\n"
                                   "[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n";
  // Each round saves and reads back, with the dead zone going 0, 10, 20 and the custom mark 0, 1,
  // 0. Header lines that were lost, doubled or moved in a save would show in the next comparison.
  for (int round = 0; round < 3; round++) {
    tolv_psx_pad_update(p, "aa", "A", round & 1, round * 10);
    reload(k_psx, "input.ini");
    const std::string got = read("input.ini");
    EXPECT_EQ(got.substr(0, header_lines.size()), header_lines) << round;
  }
  // Foreign lines come back exactly, carriage returns included.
  write("input.ini", "[Hotkeys]\r\nturbo = x  \r\n\n[mapping]\nls_up = lefty-\n[mapping.zz]\nup = dpup\n");
  reload(k_psx, "input.ini");
  tolv_psx_pad_rename(p, "zz", "Z");
  // The first 24 characters are the foreign section with its carriage returns and trailing spaces;
  // the last two begin [gamepads]. The blank line after the section is therefore not kept.
  EXPECT_EQ(read("input.ini").substr(0, 26), "[Hotkeys]\r\nturbo = x  \r\n[g");
}

TEST_F(PadBinds, SeventeenthGuidAndFifthActionTable) {
  std::string keep = path("input.ini");
  const char *p = keep.c_str();
  // Sixteen profiles fill the store, so the rename and reset of guid16 find no slot and change
  // nothing.
  for (int i = 0; i < 16; i++) tolv_psx_pad_rename(p, ("guid" + std::to_string(i)).c_str(), "Pad");
  tolv_psx_pad_rename(p, "guid16", "Pad");
  tolv_psx_pad_reset(p, "guid16");
  EXPECT_EQ(tolv_psx_pad_count(p), 16);
  EXPECT_EQ(tolv_psx_pad_name_is_custom(p, "guid16"), 0);
  // The same over a file: sections of further pads are ignored.
  std::string text = "[mapping]\nls_up = lefty-\n";
  for (int i = 0; i < 17; i++) text += "[mapping.g" + std::to_string(i) + "]\ndeadzone = 5\n";
  write("many.ini", text);
  EXPECT_EQ(tolv_psx_pad_count(path("many.ini").c_str()), 16);

  // Stores are looked up by the spec's address, so these copies need stores of their own although
  // their contents are equal. With the PSX store used above and the Nintendo one below, the first
  // two copies fill all four places and the third gets none.
  TolvPadSpec extra[3] = {g_tolv_psx_pad_spec, g_tolv_psx_pad_spec, g_tolv_psx_pad_spec};
  EXPECT_NE(tolv_pad_binds_store(&extra[0]), nullptr);
  EXPECT_NE(tolv_pad_binds_store(&extra[1]), nullptr);
  EXPECT_NE(tolv_pad_binds_store(k_n64), nullptr);
  // A spec that already has a store gets the same one again, even when none is free.
  EXPECT_EQ(tolv_pad_binds_store(&extra[0]), tolv_pad_binds_store(&extra[0]));
  testing::internal::CaptureStderr();
  EXPECT_EQ(tolv_pad_binds_store(&extra[2]), nullptr);
  // Without a store the calls fall back to fixed answers: unbound, dead zone 10 and no profiles.
  char out[32];
  tolv_pad_binds_label(&extra[2], p, "guid0", 0, out, sizeof out);
  EXPECT_STREQ(out, "(unbound)");
  EXPECT_EQ(tolv_pad_binds_deadzone(&extra[2], p, "guid0"), 10);
  EXPECT_EQ(tolv_pad_binds_count(&extra[2], p), 0);
  std::string err = testing::internal::GetCapturedStderr();
  char want[128];
  snprintf(want, sizeof want, "[pad_binds] no free store for spec %p \xe2\x80\x94 raise TOLV_PAD_MAX_STORES\n",
           (const void *)&extra[2]);
  // Only the start is compared, since the later calls with the same spec may report the problem
  // again.
  EXPECT_EQ(err.substr(0, strlen(want)), want);
  EXPECT_EQ(tolv_pad_binds_store(nullptr), nullptr);
}

TEST_F(PadBinds, NamesCannotAddLinesOrSections) {
  std::string keep = path("input.ini");
  const char *p = keep.c_str();
  // Written as given, this GUID and name would open a second [mapping] section and bind up to
  // rightx+.
  tolv_psx_pad_rename(p, "aa]\n[mapping]", "Pad\r\n[mapping]\nup = rightx+");
  const std::string got = read("input.ini");
  // Each carriage return and line feed becomes one space, so the pair in the name leaves two.
  EXPECT_NE(got.find("[gamepads]\naa] [mapping] = Pad  [mapping] up = rightx+\n"), std::string::npos) << got;
  // Inside a section name the closing brackets become spaces too, so the header ends only at its
  // own bracket.
  EXPECT_NE(got.find("[mapping.aa  [mapping ]\n"), std::string::npos) << got;
  TolvPadStore *s = reload(k_psx, "input.ini");
  EXPECT_STREQ(s->base[PSX_UP], "dpup");
  EXPECT_EQ(tolv_psx_pad_count(p), 2); /* the key and the section name read as two GUIDs, no more */
}

TEST_F(PadBinds, LongGuidFindsItsProfileAgain) {
  std::string keep = path("input.ini");
  const char *p = keep.c_str();
  const std::string guid(60, 'f');
  // If the full GUID were compared with a shortened stored copy, each rename would miss the
  // profile and take another slot.
  for (int i = 0; i < 3; i++) tolv_psx_pad_rename(p, guid.c_str(), "Long");
  EXPECT_EQ(tolv_psx_pad_count(p), 1);
  EXPECT_EQ(tolv_psx_pad_name_is_custom(p, guid.c_str()), 1);
  reload(k_psx, "input.ini");
  EXPECT_EQ(tolv_psx_pad_name_is_custom(p, guid.c_str()), 1);
}

TEST_F(PadBinds, UnreadableFileIsNeverReplaced) {
  ASSERT_EQ(mkdir(path("input.ini").c_str(), 0777), 0);
  std::string keep = path("input.ini");
  const char *p = keep.c_str();
  TolvPadStore *s = tolv_pad_binds_load(k_psx, p);
  // The load still returns a usable store when the file cannot be read; only the saving must be
  // held back.
  ASSERT_NE(s, nullptr);
  tolv_psx_pad_rename(p, "aa", "A");
  tolv_psx_pad_update(p, "aa", "A", 1, 5);
  EXPECT_TRUE(is_dir("input.ini"));
  EXPECT_FALSE(exists("input.ini.bak"));
  EXPECT_FALSE(temp_left("input.ini"));
}

TEST_F(PadBinds, FailedWriteKeepsTheOldFile) {
  const std::string old = "[mapping]\nls_up = lefty-\n[mapping.aa]\ndeadzone = 5\n";
  write("input.ini", old);
  std::string keep = path("input.ini");
  const char *p = keep.c_str();
  // Loads the file while writing still works, so the broken write below affects only the save.
  ASSERT_EQ(tolv_psx_pad_deadzone(p, "aa"), 5);
  // Reports zero items written for every call, as on a full disk. A lambda without captures
  // converts to the plain function pointer the table holds.
  g_atomic_file_ops.write = [](const void *, size_t, size_t, FILE *) -> size_t { return 0; };
  // Keeps the expected error message out of the test output; its text is not checked.
  testing::internal::CaptureStderr();
  tolv_psx_pad_update(p, "aa", "A", 1, 50);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(read("input.ini"), old);
  EXPECT_FALSE(temp_left("input.ini"));
}

TEST_F(PadBinds, PathsThatDoNotFit) {
  // A path of more than 1100 characters is refused, not cut, since a shortened path would name
  // another file. Queries then answer as for an unknown pad.
  const std::string long_path = path(std::string(1100, 'x'));
  EXPECT_EQ(tolv_pad_binds_load(k_psx, long_path.c_str()), nullptr);
  EXPECT_EQ(tolv_psx_pad_deadzone(long_path.c_str(), "aa"), 10);
}

TEST_F(PadBinds, PathSibling) {
  // The name replaces everything after the last separator, whichever of the two kinds comes last.
  // The size includes the terminator: 10 leaves nine characters, "folder/in", and 6 cuts within
  // the folder itself, "longf".
  struct {
    const char *path, *name;
    size_t size;
    const char *out;
  } cases[] = {
      {"dir/keybinds.ini", "input.ini", 64, "dir/input.ini"},
      {"a\\b/c\\keybinds.ini", "input.ini", 64, "a\\b/c\\input.ini"},
      {"a/b\\c/keybinds.ini", "input.ini", 64, "a/b\\c/input.ini"},
      {"keybinds.ini", "input.ini", 64, "input.ini"},
      {nullptr, "input.ini", 64, "input.ini"},
      {"/", "input.ini", 64, "/input.ini"},
      {"folder/x", "input.ini", 10, "folder/in"},
      {"longfolder/x", "input.ini", 6, "longf"},
  };
  for (const auto &c : cases) {
    char out[64];
    tolv_path_sibling(c.path, c.name, out, c.size);
    EXPECT_STREQ(out, c.out) << (c.path ? c.path : "(null)");
  }
}

} // namespace
