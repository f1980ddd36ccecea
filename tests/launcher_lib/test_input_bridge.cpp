// Input binding bridge: each step runs in a fresh folder with the bridge's paths pointing
// into it, and the folder's files are compared with golden copies (or with what they were)
// after each step: labels of a PlayStation player without keys, resets that must touch
// nothing or one file only, forgetting a GUID several players share, a SNES profile
// without a dead zone, a key bound on a console that binds none. Then the at-rest test of
// the gamepad slots with a virtual gamepad under SDL's dummy drivers.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "binding_test_dir.h"
#include "launcher_lib/bindings/generic_keybinds.h"
#include "launcher_lib/bindings/snes_controls.h"
#include "launcher_lib/input_bridge.h"
#include "launcher_lib/settings_ops.h"
#include "platform/sdl_layer.h"

namespace {

// The contexts are allocated with calloc, so they must go back through free; unique_ptr's default
// deleter would call delete on memory that new did not hand out.
struct CtxFree {
  void operator()(TolvContext *c) const { free(c); }
};
using CtxPtr = std::unique_ptr<TolvContext, CtxFree>;

// The memory is zero-filled, so a new context starts with empty labels, names and GUIDs and input
// source 0, and tests below count on that. Its padding is zero too, which lets two fresh contexts
// be compared with memcmp. The console is kept as a pointer, so the descriptor must outlive the
// context's use of it.
CtxPtr new_ctx(const TolvConsoleDesc *console) {
  CtxPtr c((TolvContext *)calloc(1, sizeof(TolvContext)));
  c->console = console;
  return c;
}

const char k_stick[] = "03000000aaaa0001"; /* the profile of psx_input.ini with its own mapping */
// The GUID of the profile that is still in the store once the stick's profile has been forgotten.
const char k_other[] = "03000000bbbb0002";

// The PlayStation's 24 actions as the stick's profile maps them.
const char *const k_stick_sources[24] = {
    "dpup",         "dpdown",    "dpleft",        "dpright",      "x",         "a",          "b",     "y",
    "leftshoulder", "misc1",     "rightshoulder", "righttrigger", "leftstick", "rightstick", "guide", "back",
    "lefty-",       "lefty+",    "leftx-",        "leftx+",       "righty-",   "righty+",    "rightx-", "rightx+",
};

// Base of the bridge tests. It points the bindings path at keybinds.ini in the test's own folder,
// and a test for a console with another file points the path elsewhere after SetUp. Such a change
// lasts for that test only, because the next SetUp sets the path again.
class BridgeTest : public BindingDirTest {
protected:
  void SetUp() override {
    // The base class goes first, since path() builds on the folder it prepares.
    BindingDirTest::SetUp();
    keybinds_ = path("keybinds.ini");
    // The global is a bare pointer into the string, so the string is a member that lives as long
    // as the fixture. The tests that repoint it use a named local for the same reason: a
    // temporary's c_str() would dangle before the bridge read it.
    g_tolv_bindings_path = keybinds_.c_str();
  }
  // Every file of the folder by name, with its bytes.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> out;
    // A folder that cannot be opened gives an empty map. readdir promises no order, but the map
    // sorts by name, so two snapshots are equal exactly when names and bytes are. Names starting
    // with a dot are skipped, "." and ".." among them.
    if (DIR *d = opendir(dir_.c_str())) {
      while (const dirent *e = readdir(d))
        if (e->d_name[0] != '.') out[e->d_name] = read(e->d_name);
      closedir(d);
    }
    return out;
  }
  // Puts both PlayStation files in place with known contents, so a later comparison with the same
  // fixture shows that a step left the file alone.
  void psx_files() {
    write("input.ini", binding_fixture("input_bridge/psx_input.ini"));
    write("keybinds.ini", binding_fixture("psx_keybinds/defaults.ini"));
  }
  std::string keybinds_;
};

// Players are numbered from 1 while the context's arrays start at 0, so player 7 is index 6
// throughout. Only the pad store is written beforehand; keybinds.ini is missing when the labels
// are first refreshed.
TEST_F(BridgeTest, PlayStationPlayerSevenHasNoKeysAndThePadsSources) {
  write("input.ini", binding_fixture("input_bridge/psx_input.ini"));
  CtxPtr ctx = new_ctx(&g_tolv_console_psx);
  // The GUID is written straight into the settings and the input source stays 0, so the pad labels
  // checked below follow from the GUID alone.
  snprintf(ctx->settings.pad_guid[6], sizeof ctx->settings.pad_guid[6], "%s", k_stick);
  tolv_bindings_refresh_labels(ctx.get(), 7);
  for (int r = 0; r < 24; r++) {
    EXPECT_STREQ(ctx->key_labels[6][r], "(unbound)") << r;
    EXPECT_STREQ(ctx->key_labels_alt[6][r], "(unbound)") << r;
    EXPECT_STREQ(ctx->pad_labels[6][r], k_stick_sources[r]) << r;
  }
  // The missing keyboard file is written with the defaults; the store is only read.
  expect_golden("keybinds.ini", "psx_keybinds/defaults.ini");
  // The golden copy is the very fixture the store was written from, so equality means the refresh
  // did not rewrite it.
  expect_golden("input.ini", "input_bridge/psx_input.ini");
  EXPECT_FALSE(temp_left("keybinds.ini"));
  EXPECT_FALSE(temp_left("input.ini"));

  // A player without a GUID shows the store's default mapping, and player 1 its keys.
  tolv_bindings_refresh_all(ctx.get());
  EXPECT_STREQ(ctx->pad_labels[0][6], "a");
  EXPECT_STREQ(ctx->key_labels[0][6], "X");
  // Row 6 separates the two mappings: "b" is entry 6 of the stick's sources, while player 1 above
  // got "a" from the default. Refreshing everyone must not mix them up.
  EXPECT_STREQ(ctx->pad_labels[6][6], "b");
}

// Each console is checked in two ways: the context against a twin that never went through the
// bridge, and the folder against a snapshot. The files hold values for real players, so a reset
// that wrongly fell through to another player would show up in them.
TEST_F(BridgeTest, ResetsOutsideTheConsolesPlayersChangeNoFile) {
  write("config.ini", "[GamepadMap]\nControls = A, B, X, Y, Back, Start, DpadUp, DpadDown, DpadLeft, DpadRight, Lb, Rb\n"
                      "ControlsP2 = B, A, Y, X, Start, Back, DpadUp, DpadDown, DpadLeft, DpadRight, Rb, Lb\n");
  write("keybinds.ini", "[player1]\nup = W\n[player2]\nup = I\n[player3]\nup = T\n");
  write("runtime_prefs.ini", "[keyboard]\nup = W\n");
  // This path is a character array that takes a copy, unlike the bindings and config paths, which
  // are pointers to strings the test has to keep alive.
  snprintf(g_tolv_keybinds_path, sizeof g_tolv_keybinds_path, "%s", path("keybinds.ini").c_str());
  const std::string config = path("config.ini"), prefs = path("runtime_prefs.ini");
  g_tolv_config_path = config.c_str();
  // Taken after the last write and before the first bridge call, so a file that is created,
  // removed or changed by any of the calls makes the maps differ.
  const auto before = files();

  CtxPtr snes = new_ctx(&g_tolv_console_snes);
  CtxPtr snes_before = new_ctx(&g_tolv_console_snes);
  tolv_bindings_reset_player(snes.get(), 3);
  // The byte comparison covers labels, settings and padding at once. It works because both
  // contexts came zeroed from calloc and hold the same console pointer.
  EXPECT_EQ(memcmp(snes.get(), snes_before.get(), sizeof(TolvContext)), 0);
  EXPECT_EQ(files(), before) << "SNES player 3";

  g_tolv_bindings_path = prefs.c_str();
  CtxPtr gb = new_ctx(&g_tolv_console_gbc);
  CtxPtr gb_before = new_ctx(&g_tolv_console_gbc);
  tolv_bindings_reset_player(gb.get(), 2);
  EXPECT_EQ(memcmp(gb.get(), gb_before.get(), sizeof(TolvContext)), 0);
  EXPECT_EQ(files(), before) << "Game Boy player 2";

  // Players 0 and 9 are outside every console.
  tolv_bindings_reset_player(snes.get(), 0);
  tolv_bindings_reset_player(snes.get(), 9);
  tolv_bindings_refresh_labels(snes.get(), 9);
  EXPECT_EQ(files(), before) << "players 0 and 9";
  // The player number is valid here, so the null context alone has to stop the reset.
  tolv_bindings_reset_player(nullptr, 1);
  EXPECT_EQ(files(), before);
}

// One function is called twice with the same player and differs only in the GUID: with one it
// resets the pad profile and keeps the keys, without one it resets the keys and keeps the store.
// The key is bound first so that both files differ from their defaults and either reset can be
// seen.
TEST_F(BridgeTest, APlayStationPlayerWithAGuidResetsOnlyItsPadProfile) {
  psx_files();
  CtxPtr ctx = new_ctx(&g_tolv_console_psx);
  // The keyboard binding the reset must keep: player 1's cross on C.
  tolv_bindings_set_key(ctx.get(), 1, 6, 0, 6 /* C */);
  EXPECT_STREQ(ctx->key_labels[0][6], "C");
  EXPECT_STREQ(ctx->pad_labels[0][6], "") << "a key binding rebuilds the key labels only";
  const std::string keys = read("keybinds.ini");
  // Guards the checks below: if the binding had not changed the file, "the keys were kept" and
  // "the keys were reset" would look the same.
  ASSERT_NE(keys, binding_fixture("psx_keybinds/defaults.ini"));

  // The source is the keyboard, yet the GUID decides.
  ctx->settings.input_source[0] = 1;
  snprintf(ctx->settings.pad_guid[0], sizeof ctx->settings.pad_guid[0], "%s", k_stick);
  tolv_bindings_reset_player(ctx.get(), 1);
  EXPECT_EQ(read("keybinds.ini"), keys);
  expect_golden("input.ini", "input_bridge/psx_reset_stick.ini");
  // Before the reset the stick's profile maps row 6 to "b", so "a" can only come from the default
  // mapping.
  EXPECT_STREQ(ctx->pad_labels[0][6], "a") << "the profile's mapping is the default again";
  EXPECT_STREQ(ctx->key_labels[0][6], "C");

  // Without a GUID the keyboard keys are reset and the store stays.
  const std::string store = read("input.ini");
  // A zero first character makes the GUID an empty string, which is how a player without a gamepad
  // is told apart; the bytes behind it do not matter.
  ctx->settings.pad_guid[0][0] = 0;
  tolv_bindings_reset_player(ctx.get(), 1);
  expect_golden("keybinds.ini", "psx_keybinds/defaults.ini");
  EXPECT_EQ(read("input.ini"), store);
  EXPECT_STREQ(ctx->key_labels[0][6], "X");
  EXPECT_FALSE(temp_left("keybinds.ini"));
  EXPECT_FALSE(temp_left("input.ini"));
}

// The forget call names one player, yet the GUID is shared by indexes 0 to 2, and each of them has
// to leave it. Otherwise a player would stay on a profile the store no longer has.
TEST_F(BridgeTest, ForgettingASharedGuidSwitchesEveryPlayerOnItToTheKeyboard) {
  psx_files();
  CtxPtr ctx = new_ctx(&g_tolv_console_psx);
  // tolv_set_input_source takes an index from 0, not a player number. The three seats get
  // different fourth arguments, 10, 11 and 12, so the GUID is what ties them together.
  for (int s = 0; s < 3; s++) tolv_set_input_source(ctx.get(), s, 2, 10 + s, "Arcade Stick", k_stick);
  tolv_set_input_source(ctx.get(), 3, 2, 20, "Other Pad", k_other);
  tolv_psx_pad_profile_forget(ctx.get(), 2);
  for (int s = 0; s < 3; s++) {
    // Source 1 is the keyboard and 2 a gamepad. The GUID and the name are cleared along with the
    // source, so nothing of the forgotten pad stays on the seat.
    EXPECT_EQ(ctx->settings.input_source[s], 1) << s;
    EXPECT_STREQ(ctx->settings.pad_guid[s], "") << s;
    EXPECT_STREQ(ctx->pad_name[s], "") << s;
  }
  EXPECT_EQ(ctx->settings.input_source[3], 2) << "another GUID stays";
  EXPECT_STREQ(ctx->settings.pad_guid[3], k_other);
  EXPECT_STREQ(ctx->pad_labels[3][6], "a") << "every player is refreshed";
  expect_golden("input.ini", "input_bridge/psx_forget_stick.ini");
  expect_golden("keybinds.ini", "psx_keybinds/defaults.ini");
  EXPECT_EQ(tolv_psx_pad_profile_count(), 1);
  char guid[40], label[80];
  // Profiles are listed by an index from 0. With one left, index 0 answers 1 and fills the
  // buffers, and index 1, just past the end, answers 0.
  EXPECT_EQ(tolv_psx_pad_profile_at(0, guid, sizeof guid, label, sizeof label), 1);
  EXPECT_STREQ(guid, k_other);
  EXPECT_EQ(tolv_psx_pad_profile_at(1, guid, sizeof guid, label, sizeof label), 0);
}

// Mind the numbering: the PlayStation apply takes a seat index from 0, while save and rename take
// a player number from 1. Hence apply(4) fills pad_name[4], but rename(6) changes pad_name[5].
TEST_F(BridgeTest, PlayStationProfilesApplySaveRenameAndNames) {
  psx_files();
  CtxPtr ctx = new_ctx(&g_tolv_console_psx);
  // No name is passed, so the "Arcade Stick" checked after the apply, like the dead zone of 25,
  // has to come from the stored profile.
  tolv_set_input_source(ctx.get(), 4, 2, 3, nullptr, k_stick);
  tolv_psx_pad_profile_apply(ctx.get(), 4);
  EXPECT_STREQ(ctx->pad_name[4], "Arcade Stick");
  EXPECT_EQ(ctx->settings.deadzone[4], 25);
  EXPECT_STREQ(ctx->pad_labels[4][14], "guide");
  // The question is asked by GUID and needs no context; an empty or null GUID is answered with no.
  EXPECT_TRUE(tolv_psx_pad_profile_is_custom(k_stick));
  EXPECT_FALSE(tolv_psx_pad_profile_is_custom(""));
  EXPECT_FALSE(tolv_psx_pad_profile_is_custom(nullptr));

  // A new pad is saved as "Controller …" and the GUID's last 8 characters.
  const char fresh[] = "0300000012345678abcdef";
  tolv_set_input_source(ctx.get(), 5, 2, 4, nullptr, fresh);
  // Set before the save, so the golden file below also fixes what is stored for a dead zone of
  // 140.
  ctx->settings.deadzone[5] = 140;
  tolv_psx_pad_names_refresh(ctx.get());
  // The three escapes are the UTF-8 bytes of the ellipsis. The literal is split after them because
  // a hex escape takes in as many hex digits as follow, and "78abcdef" consists of nothing else.
  EXPECT_STREQ(ctx->pad_name[5], "Controller \xe2\x80\xa6" "78abcdef");
  tolv_psx_pad_profile_save(ctx.get(), 6);
  // Two profiles come from the fixture and the third is the one just saved.
  EXPECT_EQ(tolv_psx_pad_profile_count(), 3);
  tolv_psx_pad_profile_rename(ctx.get(), 6, "Blue Pad");
  EXPECT_STREQ(ctx->pad_name[5], "Blue Pad");
  // An empty name is refused and the earlier one stays, in the context and in the golden file
  // compared next.
  tolv_psx_pad_profile_rename(ctx.get(), 6, "");
  EXPECT_STREQ(ctx->pad_name[5], "Blue Pad");
  expect_golden("input.ini", "input_bridge/psx_saved_fresh.ini");

  // The apply of a seat above 7 is seat 7's, which has no gamepad.
  const std::string store = read("input.ini");
  tolv_psx_pad_profile_apply(ctx.get(), 30);
  EXPECT_EQ(read("input.ini"), store);
}

// The SNES calls take player numbers, apply included, so player 1 is index 0 here, unlike the
// PlayStation apply, which takes an index.
TEST_F(BridgeTest, ASnesProfileWithoutADeadZoneAppliesTen) {
  const std::string config = path("config.ini");
  g_tolv_config_path = config.c_str();
  snprintf(g_tolv_keybinds_path, sizeof g_tolv_keybinds_path, "%s", path("generic.ini").c_str());
  write("config.ini", "[Video]\nScale = 3\n\n[Controller.0300beef]\nName = Pro Pad\n"
                      "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A, B, X, Y, Rb, Lb\n");
  CtxPtr ctx = new_ctx(&g_tolv_console_snes);
  tolv_set_input_source(ctx.get(), 0, 2, 1, nullptr, "0300beef");
  // A value other than 10, so the check after the apply shows that the default replaced it and was
  // not there by chance.
  ctx->settings.deadzone[0] = 55;
  tolv_snes_pad_profile_apply(ctx.get(), 1);
  EXPECT_EQ(ctx->settings.deadzone[0], 10);
  EXPECT_STREQ(ctx->pad_name[0], "Pro Pad");
  EXPECT_STREQ(ctx->pad_labels[0][0], "D-Pad Up");
  // Label rows do not follow the order of the Controls list: Rb is entry 10 of the list, counted
  // from 0, and appears in row 8, whereas DpadUp is first in both.
  EXPECT_STREQ(ctx->pad_labels[0][8], "R1") << "the profile's L on the right shoulder";
  expect_golden("config.ini", "input_bridge/snes_applied.ini");

  // Save, rename, forget: the section's keys in place, the player's list untouched.
  ctx->settings.deadzone[0] = 30;
  tolv_snes_pad_profile_save(ctx.get(), 1);
  tolv_snes_pad_profile_rename(ctx.get(), 1, "My Pad");
  EXPECT_STREQ(ctx->pad_name[0], "My Pad");
  expect_golden("config.ini", "input_bridge/snes_saved.ini");
  tolv_snes_pad_profile_forget(ctx.get(), 1);
  expect_golden("config.ini", "input_bridge/snes_forgotten.ini");
  const std::string forgotten = read("config.ini");
  // This is a different case from the start of the test. A profile that exists without a dead zone
  // sets 10; with no profile at all the player's 44 must survive.
  ctx->settings.deadzone[0] = 44;
  tolv_snes_pad_profile_apply(ctx.get(), 1);
  EXPECT_EQ(ctx->settings.deadzone[0], 44) << "a forgotten profile applies nothing";
  tolv_snes_pad_profile_save(ctx.get(), 3);
  EXPECT_EQ(read("config.ini"), forgotten) << "SNES profiles are for players 1 and 2";
  EXPECT_FALSE(temp_left("config.ini"));
}

// The labels are refreshed before the snapshot, so it holds the real labels of a complete keyboard
// file and a bind that altered one would be noticed.
TEST_F(BridgeTest, BindingAKeyOnTheNesChangesNothing) {
  write("keybinds.ini", binding_fixture("nes_keybinds/complete.ini"));
  CtxPtr ctx = new_ctx(&g_tolv_console_nes);
  tolv_bindings_refresh_labels(ctx.get(), 1);
  CtxPtr before = new_ctx(&g_tolv_console_nes);
  // Copying the whole struct takes over its padding as well, which keeps the memcmp below exact.
  memcpy(before.get(), ctx.get(), sizeof(TolvContext));
  const auto files_before = files();
  // Code 26 is W in SDL's scancodes. Both values of the fourth argument are tried, and neither may
  // reach the context or the file.
  tolv_bindings_set_key(ctx.get(), 1, 0, 0, 26);
  tolv_bindings_set_key(ctx.get(), 1, 0, 1, 26);
  EXPECT_EQ(memcmp(before.get(), ctx.get(), sizeof(TolvContext)), 0);
  EXPECT_EQ(files(), files_before);
  // Nor on a PlayStation outside its players and rows.
  CtxPtr psx = new_ctx(&g_tolv_console_psx);
  tolv_bindings_set_key(psx.get(), 9, 0, 0, 26);
  // PlayStation rows run from 0 to 23, so 24 is the first one outside, just as player 9 is the
  // first past the eight players.
  tolv_bindings_set_key(psx.get(), 1, 24, 0, 26);
  EXPECT_EQ(files(), files_before);
}

TEST_F(BridgeTest, GenesisPadLabelsBySdlsNames) {
  const std::string settings = path("settings.ini");
  g_tolv_bindings_path = settings.c_str();
  // The pad values cover the forms a source can take. "axis:1:-" becomes "lefty-", and "axis:1"
  // without a sign counts as the positive half, "lefty+". Button 40 has no name and reads as
  // unbound, like "none". Axis 9 has no name either, but keeps its direction and gives "axis+".
  write("settings.ini", "[input.p2]\nkey.Up = 26\npad.Up = axis:1:-\npad.Down = axis:1\npad.A = button:0\n"
                        "pad.B = none\npad.C = button:40\npad.Start = axis:9:+\n");
  CtxPtr ctx = new_ctx(&g_tolv_console_genesis);
  tolv_bindings_refresh_labels(ctx.get(), 2);
  // A null key means that row's key label is not compared.
  const struct {
    int row;
    const char *key, *pad;
  } rows[] = {{0, "W", "lefty-"}, {1, nullptr, "lefty+"}, {4, nullptr, "a"},
              {5, nullptr, "(unbound)"}, {6, nullptr, "(unbound)"}, {7, nullptr, "axis+"}};
  for (const auto &r : rows) {
    if (r.key) {
      EXPECT_STREQ(ctx->key_labels[1][r.row], r.key) << r.row;
    }
    EXPECT_STREQ(ctx->pad_labels[1][r.row], r.pad) << r.row;
  }
  // Only players 1 and 2 reset; the reset rewrites the player's section.
  const std::string before = read("settings.ini");
  tolv_bindings_reset_player(ctx.get(), 3);
  EXPECT_EQ(read("settings.ini"), before);
  tolv_bindings_reset_player(ctx.get(), 2);
  EXPECT_NE(read("settings.ini"), before);
  EXPECT_STRNE(ctx->pad_labels[1][0], "lefty-");
  EXPECT_FALSE(temp_left("settings.ini"));
}

// Two files are at work: input.cfg holds the keyboard and pad devices, and input.ini beside it
// holds the profiles by GUID. What a reset touches depends on the player's source, so player 1
// stays on the keyboard and player 2 is given a gamepad.
TEST_F(BridgeTest, NintendoSixtyFourResetsTheDeviceOfTheSource) {
  const std::string cfg = path("input.cfg");
  g_tolv_bindings_path = cfg.c_str();
  write("input.cfg", "kb.A.0=key:4\npad.A.0=button:3\n");
  CtxPtr ctx = new_ctx(&g_tolv_console_n64);
  tolv_bindings_refresh_all(ctx.get());
  EXPECT_STREQ(ctx->key_labels[0][0], "A");
  EXPECT_STREQ(ctx->key_labels[7][0], "A") << "every player shows the one keyboard device";
  // The label does not come from input.cfg, where the pad's A is button 3, but from the profile
  // store.
  EXPECT_STREQ(ctx->pad_labels[0][0], "a") << "the store's default mapping";
  tolv_bindings_reset_player(ctx.get(), 1); /* a keyboard player: the keyboard device */
  EXPECT_STRNE(ctx->key_labels[0][0], "A");
  // Resetting the keyboard device must leave the pad's line in the same file as it was.
  EXPECT_NE(read("input.cfg").find("pad.A.0=button:3"), std::string::npos) << read("input.cfg");
  tolv_set_input_source(ctx.get(), 1, 2, 5, "N64 Pad", "0500cafe");
  // The profile has to exist before the reset and the forget below, or finding its section gone at
  // the end would prove nothing.
  tolv_n64_pad_profile_save(ctx.get(), 2);
  EXPECT_NE(read("input.ini").find("[mapping.0500cafe]"), std::string::npos) << read("input.ini");
  tolv_bindings_reset_player(ctx.get(), 2); /* a gamepad player: its profile and the pad device */
  EXPECT_EQ(read("input.cfg").find("pad.A.0=button:3"), std::string::npos) << read("input.cfg");
  tolv_n64_pad_profile_forget(ctx.get(), 2);
  EXPECT_EQ(ctx->settings.input_source[1], 1);
  EXPECT_EQ(read("input.ini").find("[mapping.0500cafe]"), std::string::npos) << read("input.ini");
  EXPECT_FALSE(temp_left("input.cfg"));
  EXPECT_FALSE(temp_left("input.ini"));
}

TEST_F(BridgeTest, ConsoleFamiliesAndTheStorePaths) {
  CtxPtr ctx = new_ctx(&g_tolv_console_gbc);
  EXPECT_TRUE(tolv_console_is_gb_family(ctx.get()));
  // A copy of the descriptor with only the key changed, which shows that the family is decided by
  // the key. It is a local, so the context may point at it only while this test runs.
  TolvConsoleDesc gb = g_tolv_console_gbc;
  gb.key = "gb";
  ctx->console = &gb;
  EXPECT_TRUE(tolv_console_is_gb_family(ctx.get()));
  ctx->console = &g_tolv_console_gba;
  EXPECT_FALSE(tolv_console_is_gb_family(ctx.get()));
  EXPECT_FALSE(tolv_console_is_gb_family(nullptr));
  EXPECT_EQ(std::string(tolv_psx_pad_store_path()), path("input.ini"));
  const std::string cfg = path("sub/input.cfg");
  g_tolv_bindings_path = cfg.c_str();
  // The store's path is the bindings path with the file name replaced. The folder "sub" is not
  // created, since only the string is worked out.
  EXPECT_EQ(std::string(tolv_n64_pad_store_path()), path("sub/input.ini"));
  // Without a bindings path there is no folder to take over, and the bare file name is returned.
  g_tolv_bindings_path = nullptr;
  EXPECT_STREQ(tolv_bindings_file("settings.ini"), "settings.ini");
  EXPECT_STREQ(tolv_psx_pad_store_path(), "input.ini");
}

// ---- gamepad slots ---------------------------------------------------------------------

class PadRestTest : public testing::Test {
protected:
  // The dummy drivers are chosen before SDL starts, because it reads these variables when a
  // subsystem is initialised. The device is then opened twice: the joystick handle sets raw
  // values, and the gamepad handle reads them back through SDL's mapping.
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(sdl_layer_init(SDL_LAYER_INIT_GAMEPAD)) << sdl_layer_get_error();
    // The slot table is global, so entries of an earlier test are cleared before this pad goes in.
    memset(g_tolv_gamepad_slots, 0, sizeof g_tolv_gamepad_slots);
    device_ = sdl_layer_attach_virtual_joystick(SDL_LAYER_VIRTUAL_GAMEPAD, 6, 15, "rest pad");
    ASSERT_GE(device_, 0) << sdl_layer_get_error();
    joystick_ = sdl_layer_open_joystick(device_);
    pad_ = sdl_layer_open_gamepad(device_);
    ASSERT_TRUE(joystick_ && pad_) << sdl_layer_get_error();
    instance_ = sdl_layer_gamepad_instance(pad_);
    // Slot 3 and not 0, so the lookup has to search the table by instance id to find it.
    g_tolv_gamepad_slots[3] = {instance_, pad_};
    // A virtual joystick starts with every axis at 0, which is a half-pulled trigger.
    for (int trigger = 4; trigger < 6; trigger++) axis(trigger, -32768, 0);
  }
  // Runs even when SetUp stopped halfway, hence the tests for null handles and for index -1. The
  // table is cleared first so that no slot refers to a closed gamepad, and the handles are closed
  // before the device is detached and SDL shut down.
  void TearDown() override {
    memset(g_tolv_gamepad_slots, 0, sizeof g_tolv_gamepad_slots);
    if (pad_) sdl_layer_close_gamepad(pad_);
    if (joystick_) sdl_layer_close_joystick(joystick_);
    if (device_ >= 0) sdl_layer_detach_virtual_joystick(device_);
    sdl_layer_quit();
  }
  // Sets the joystick's raw axis and pumps SDL's events until the gamepad reports the
  // value it maps to (or a generous deadline). A stick reads as its raw value; a trigger
  // maps the raw range -32768..32767 onto 0..32767.
  void axis(int a, i16 raw, i16 seen) {
    ASSERT_TRUE(sdl_layer_virtual_set_axis(joystick_, a, raw));
    const u64 end = sdl_layer_get_ticks() + 20000;
    do sdl_layer_pump_events();
    while (sdl_layer_gamepad_axis(pad_, a) != seen && sdl_layer_get_ticks() < end);
    // The loop also ends at the deadline, so the value is checked once more. A failed assertion
    // leaves only this helper; the calling test carries on with the failure recorded.
    ASSERT_EQ(sdl_layer_gamepad_axis(pad_, a), seen) << "axis " << a;
  }
  // For sticks, where the raw value and the one the gamepad reports are the same.
  void axis(int a, i16 value) { axis(a, value, value); }
  void button(int b, bool down) {
    ASSERT_TRUE(sdl_layer_virtual_set_button(joystick_, b, down));
    const u64 end = sdl_layer_get_ticks() + 20000;
    do sdl_layer_pump_events();
    while (sdl_layer_gamepad_button(pad_, b) != down && sdl_layer_get_ticks() < end);
    ASSERT_EQ(sdl_layer_gamepad_button(pad_, b), down);
  }
  int device_ = -1;
  SdlLayerJoystick *joystick_ = nullptr;
  SdlLayerGamepad *pad_ = nullptr;
  i32 instance_ = -1;
};

TEST_F(PadRestTest, AxesWithinTheBandButtonsUpAndUnknownPads) {
  EXPECT_EQ(tolv_gamepad_slot(instance_), &g_tolv_gamepad_slots[3]);
  EXPECT_EQ(tolv_gamepad_slot(instance_ + 100), nullptr);
  EXPECT_TRUE(tolv_gamepad_at_rest(instance_));
  // The band ends just short of 8000 on both sides: 7999 and -7999 rest, 8000 and -8000 do not.
  // The value -32768 is included because its magnitude, 32768, does not fit in 16 bits.
  const struct {
    int axis;
    i16 value;
    bool rest;
  } cases[] = {{0, 7999, true}, {0, 8000, false}, {0, -7999, true}, {0, -8000, false},
               {3, 8000, false}, {3, -32768, false}};
  for (const auto &c : cases) {
    axis(c.axis, c.value);
    EXPECT_EQ(tolv_gamepad_at_rest(instance_), c.rest ? 1 : 0) << "axis " << c.axis << " at " << c.value;
    // Back to the centre, so the next case is judged by its own axis alone.
    axis(c.axis, 0);
  }
  axis(5, 32767, 32767);
  EXPECT_FALSE(tolv_gamepad_at_rest(instance_)) << "a pulled trigger";
  axis(5, -32768, 0);
  EXPECT_TRUE(tolv_gamepad_at_rest(instance_));
  button(0, true);
  EXPECT_FALSE(tolv_gamepad_at_rest(instance_));
  EXPECT_TRUE(tolv_gamepad_at_rest(instance_ + 100)) << "a pad not in the table is at rest";
  button(0, false);
  EXPECT_TRUE(tolv_gamepad_at_rest(instance_));

  // A slot without a gamepad does not count as holding one.
  g_tolv_gamepad_slots[3].pad = nullptr;
  // The helper works on the fixture's own handle, so the button is really held. That the pad still
  // counts as resting shows the emptied slot was passed over.
  button(0, true);
  EXPECT_EQ(tolv_gamepad_slot(instance_), nullptr);
  EXPECT_TRUE(tolv_gamepad_at_rest(instance_));
}

TEST_F(PadRestTest, NamesAndTheGuidInSdl3Numbering) {
  EXPECT_STREQ(sdl_layer_gamepad_button_name(0), "a");
  EXPECT_STREQ(sdl_layer_gamepad_button_name(11), "dpup");
  // Names are checked at both edges: 21 and -1 for buttons and 6 for axes lie just outside the
  // named range and give null instead of a neighbour's name.
  EXPECT_EQ(sdl_layer_gamepad_button_name(21), nullptr) << "SDL3's extra buttons have no SDL2 name";
  EXPECT_EQ(sdl_layer_gamepad_button_name(-1), nullptr);
  EXPECT_STREQ(sdl_layer_gamepad_axis_name(0), "leftx");
  EXPECT_STREQ(sdl_layer_gamepad_axis_name(5), "righttrigger");
  EXPECT_EQ(sdl_layer_gamepad_axis_name(6), nullptr);
  EXPECT_FALSE(sdl_layer_gamepad_button(pad_, 25));
  EXPECT_FALSE(sdl_layer_gamepad_button(nullptr, 0));
  EXPECT_EQ(sdl_layer_gamepad_axis(pad_, 6), 0);

  char guid[40], by_index[40], small[9];
  sdl_layer_gamepad_guid(pad_, guid, sizeof guid);
  sdl_layer_joystick_guid_for_index(device_, by_index, sizeof by_index);
  EXPECT_EQ(strlen(guid), 32u);
  EXPECT_STREQ(guid, by_index);
  // Nine bytes hold 8 characters and the terminator, so a short buffer gets the beginning of the
  // GUID, properly terminated.
  sdl_layer_gamepad_guid(pad_, small, sizeof small);
  EXPECT_EQ(std::string(small), std::string(guid, 8));
  // The buffer still holds the GUID read above, so the empty string shows that a null gamepad
  // clears it.
  sdl_layer_gamepad_guid(nullptr, guid, sizeof guid);
  EXPECT_STREQ(guid, "");
  sdl_layer_joystick_guid_for_index(99, by_index, sizeof by_index);
  EXPECT_STREQ(by_index, "");
}

} // namespace
