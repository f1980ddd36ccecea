// The controller pages run through the page harness as a launcher runs them: the
// controller panel, the configuration page and the hotkeys page seen through the probe,
// and captures completed by the script's keys and virtual pad inputs, their files diffed
// with golden copies. Each run works in a temporary folder of its own, where the binding
// files are written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/test_files.h"

#include "harness_run.h"
#include "page_probe.h"
#include "pages_fixture.h"

namespace fs = std::filesystem;

namespace {

// The harness layout's warning colour as the probe writes it.
const unsigned kWarn = 0xED6152FFu;

// Each run starts a new harness process, so what one run leaves to the next is just the files in
// dir. The items are replaced by every run and belong to the latest one.
class ControllerHarness : public ::testing::Test {
protected:
  void SetUp() override { dir = pages_test_dir("controller_pages"); }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the harness in the folder with a script (may be empty); the exit status.
  int run(const std::string &args, const std::string &script = "") {
    // The probe path is relative because the harness works inside the folder, and it is read back
    // from there below.
    std::string all = "--size 1600x900 --frames 4 --probe probe.tsv " + args;
    if (!script.empty()) {
      test_file_write((dir / "script.txt").string(), script);
      all += " --script script.txt";
    }
    int status = harness_run(dir.string(), all);
    // The file is read whatever the status was, so a run that failed early could leave the
    // previous run's items here. Tests therefore assert the status before they look at items.
    items = probe_file_read((dir / "probe.tsv").string());
    return status;
  }
  // Items whose label is the text, or the text and "##..." after it.
  std::vector<ProbeLine> find(const std::string &label, const std::string &kind = "") const {
    std::vector<ProbeLine> out;
    for (const ProbeLine &it : items) {
      // Searching backwards from position 0 tests the start of the label alone: "K" finds
      // "K##Cross.0" but not "Keyboard".
      bool same = it.label == label || it.label.rfind(label + "##", 0) == 0;
      if (same && (kind.empty() || it.kind == kind)) out.push_back(it);
    }
    return out;
  }
  bool has(const std::string &label, const std::string &kind = "") const { return !find(label, kind).empty(); }
  std::string file(const std::string &name) const { return test_file_read((dir / name).string()); }
  std::string golden(const std::string &name) const {
    return test_file_read(std::string(MORVEK_TEST_SOURCE_DIR) + "/launcher_pages/golden/" + name);
  }
  // Standard error is appended, so after several runs this holds the messages of all of them in
  // order.
  std::string errors() const { return file("stderr.txt"); }

  fs::path dir;
  std::vector<ProbeLine> items;
};

// ---- controller panel ------------------------------------------------------------------

TEST_F(ControllerHarness, SeatTabsFollowTheSeatCount) {
  // The kind tells a tab from a heading: a seat's tab is a button, while the name of the seat
  // being shown is a text.
  ASSERT_EQ(run("--console snes --page 0"), 0) << errors();
  EXPECT_FALSE(has("PLAYER 1", "button")) << "one seat draws no tabs";
  EXPECT_TRUE(has("PLAYER 1", "text"));
  // Tab 5 is out of range for two seats, which must fall back to the first seat rather than show
  // an empty panel.
  ASSERT_EQ(run("--console snes --page 0 --set max_ports=2 --set port_count=2 --set seat_tab=5"), 0) << errors();
  EXPECT_TRUE(has("PLAYER 2", "button"));
  EXPECT_TRUE(has("PLAYER 1", "text")) << "a tab beyond the seat count shows seat 1";
  EXPECT_FALSE(has("PLAYER 2", "text"));
  ASSERT_EQ(run("--console snes --page 0 --set max_ports=2 --set port_count=2", "click PLAYER 2\n"), 0) << errors();
  EXPECT_TRUE(has("PLAYER 2", "text"));
}

TEST_F(ControllerHarness, ASeatsGamepadIsDisabledInAnotherSeatsList) {
  // GUID1 is given to seat index 0, so the pad is taken. The tab is left out here because the two
  // runs differ in nothing else.
  const std::string seats = "--console snes --page 0 --set max_ports=2 --set port_count=2 "
                            "--set pad=PadOne,GUID1,3 --set pad=PadTwo,GUID2,4 --set settings.input_source[0]=2 "
                            "--set settings.pad_guid[0]=GUID1 --set pad_name[0]=PadOne ";
  // Clicking the source combo opens its list, whose entries then appear in the probe as buttons.
  ASSERT_EQ(run(seats + "--set seat_tab=1", "click ##src\n"), 0) << errors();
  auto one = find("PadOne", "button"), two = find("PadTwo", "button");
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_FALSE(one[0].enabled) << "seat 1 uses it";
  EXPECT_TRUE(two[0].enabled);
  EXPECT_TRUE(find("Keyboard", "button")[0].enabled);
  // Seat 1's own list offers its pad.
  ASSERT_EQ(run(seats + "--set seat_tab=0", "click ##src\n"), 0) << errors();
  // The same taken pad must stay enabled here, or a seat could not keep its own choice.
  ASSERT_EQ(find("PadOne", "button").size(), 1u);
  EXPECT_TRUE(find("PadOne", "button")[0].enabled);
}

TEST_F(ControllerHarness, AStoredPlayStationProfileWithoutItsPadShowsDisconnectedAndCanBeChosen) {
  // The file holds a named profile, and no pad option is given below, so the list can know Old Pad
  // from the file alone.
  test_file_write((dir / "input.ini").string(), "[gamepads]\nabc123 = Old Pad\n\n[mapping.abc123]\ndeadzone = 20\n");
  const std::string args = "--console psx --page 0 --set max_ports=2 --set port_count=2";
  ASSERT_EQ(run(args, "click ##src\n"), 0) << errors();
  auto old = find("Old Pad (disconnected)", "button");
  ASSERT_EQ(old.size(), 1u);
  EXPECT_TRUE(old[0].enabled);
  // The two frames give the list time to appear before the script looks for its entry. The second
  // run opens the combo again because the first one's popup ended with its process.
  ASSERT_EQ(run(args, "click ##src\nframes 2\nclick Old Pad (disconnected)\n"), 0) << errors();
  EXPECT_TRUE(has("Old Pad", "text")) << "the combo's preview names the chosen pad";
  EXPECT_TRUE(has("connected", "text")) << "the seat has an input source";
}

TEST_F(ControllerHarness, AKeyboardSeatShowsTheDigitalPictureAndADisabledAnalog) {
  const std::string args = "--console psx --page 0 --set stylus_or_multitap_a=1 --set stylus_or_multitap_b=1 ";
  ASSERT_EQ(run(args + "--set settings.input_source[0]=1"), 0) << errors();
  EXPECT_TRUE(has("pad_digital", "image"));
  ASSERT_EQ(find("Analog", "button").size(), 1u);
  EXPECT_FALSE(find("Analog", "button")[0].enabled);
  EXPECT_TRUE(find("D-Pad", "button")[0].enabled);
  // The first run leaves controller_type unset with a keyboard; this one combines a gamepad source
  // with type 1, which brings the analog picture and enables the button.
  ASSERT_EQ(run(args + "--set settings.input_source[0]=2 --set settings.controller_type[0]=1"), 0) << errors();
  EXPECT_TRUE(has("pad_analog", "image"));
  EXPECT_TRUE(find("Analog", "button")[0].enabled);
  ASSERT_EQ(run("--console snes --page 0"), 0) << errors();
  EXPECT_TRUE(has("pad_standard", "image")) << "a console without an analog picture";
}

TEST_F(ControllerHarness, OnlineSeatOneNamesTheNetplayLocalSeat) {
  // The netplay seat counts from 0 and the heading from 1, so seat 2 is shown as PLAYER 3.
  ASSERT_EQ(run("--console snes --page 0 --set online_mode=1 --set netplay_seat=2"), 0) << errors();
  EXPECT_TRUE(has("PLAYER 3 / NETPLAY", "text"));
  ASSERT_EQ(run("--console snes --page 0 --set online_mode=1"), 0) << errors();
  EXPECT_TRUE(has("PLAYER 1 / NETPLAY", "text")) << "without a netplay interface";
}

// ---- configuration page ----------------------------------------------------------------

TEST_F(ControllerHarness, SeatTwoNeverShowsTheMotionOrCameraBlocks) {
  // Both features are switched on for both runs, so the seat is the sole difference and the blocks
  // must vanish because of it.
  const std::string args = "--console nes --page 2 --set has_gyro=1 --set camera_mod=1 ";
  ASSERT_EQ(run(args + "--set config_seat=0"), 0) << errors();
  EXPECT_TRUE(has("MOTION", "text"));
  EXPECT_TRUE(has("3D CAMERA", "text"));
  EXPECT_TRUE(has("Look up", "text"));
  ASSERT_EQ(run(args + "--set config_seat=1"), 0) << errors();
  // Without a kind the search covers texts, buttons and images alike, which makes the absence
  // checks stricter than the ones above.
  EXPECT_FALSE(has("MOTION"));
  EXPECT_FALSE(has("3D CAMERA"));
}

TEST_F(ControllerHarness, HideBindingsHidesTheGridZapperAndShortcuts) {
  const std::string args = "--console nes --page 2 --set has_zapper_options=1 --set capture_row_count=2 "
                           "--set assist_labels=Rewind,Pause ";
  ASSERT_EQ(run(args), 0) << errors();
  EXPECT_TRUE(has("KEYBOARD BINDINGS - PLAYER 1", "text"));
  EXPECT_TRUE(has("ZAPPER (LIGHT GUN)", "text"));
  EXPECT_TRUE(has("HOST SHORTCUTS", "text"));
  EXPECT_TRUE(has("Rewind", "text"));
  // The options that bring the blocks stay set, so hide_bindings has to win over them. The heading
  // changes with it from the bindings to the controller.
  ASSERT_EQ(run(args + "--set hide_bindings=1"), 0) << errors();
  EXPECT_TRUE(has("CONTROLLER - PLAYER 1", "text"));
  EXPECT_FALSE(has("KEYBOARD BINDINGS - PLAYER 1"));
  EXPECT_FALSE(has("ZAPPER (LIGHT GUN)"));
  EXPECT_FALSE(has("HOST SHORTCUTS"));
}

TEST_F(ControllerHarness, ProfileButtonsNeedAGamepadWithAGuid) {
  // The cases are a keyboard, a gamepad without a GUID and a gamepad with one. The middle case
  // shows that the source alone is not enough, since profiles are stored by GUID.
  const struct {
    const char *sets;
    bool enabled;
  } cases[] = {
      {"--set settings.input_source[0]=1", false},
      {"--set settings.input_source[0]=2", false},
      {"--set settings.input_source[0]=2 --set settings.pad_guid[0]=G1", true},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(run(std::string("--console snes --page 2 ") + c.sets), 0) << errors();
    for (const char *b : {"Save Profile", "Rename", "Delete Profile"}) {
      ASSERT_EQ(find(b, "button").size(), 1u) << b;
      EXPECT_EQ(find(b, "button")[0].enabled, c.enabled) << c.sets << ": " << b;
    }
  }
}

TEST_F(ControllerHarness, GyroMeterClampsTheOutputAndTheBarReachesTheLeftEnd) {
  // The fourth part of the pad option is the sensor's reading. A turn of +20 rad/s comes out
  // negative and is held at the limit of -1536.
  ASSERT_EQ(run("--console psx --page 2 --set has_gyro=1 --set settings.gyro_sensitivity=1 --set pad=Gyro,G1,5,20 "
                "--set settings.input_source[0]=2 --set settings.pad_guid[0]=G1 --set pad_name[0]=Gyro"),
            0)
      << errors();
  EXPECT_TRUE(has("Output -1536 / 1536   Sensor +20.00 rad/s", "text"));
  auto meter = find("gyro_meter", "image"), bar = find("gyro_bar", "image");
  ASSERT_EQ(meter.size(), 1u);
  ASSERT_EQ(bar.size(), 1u);
  EXPECT_NEAR(bar[0].x, meter[0].x, 0.5f) << "the bar starts at the meter's left end";
  // The meter's centre stands for 0, so a full negative output fills the left half: a meter at x
  // 100 and 200 wide needs a bar from 100 to 200.
  EXPECT_NEAR(bar[0].x + bar[0].w, meter[0].x + meter[0].w * 0.5f, 0.5f) << "and ends at its centre";
  // This pad has no fourth part and therefore no sensor, while the last run has no pad at all; the
  // page tells the two apart by its message.
  ASSERT_EQ(run("--console psx --page 2 --set has_gyro=1 --set pad=Plain,G2,5 --set settings.input_source[0]=2 "
                "--set settings.pad_guid[0]=G2"),
            0);
  EXPECT_TRUE(has("Selected controller has no gyro sensor", "text"));
  EXPECT_FALSE(has("gyro_bar")) << "an output of 0 draws no bar";
  ASSERT_EQ(run("--console psx --page 2 --set has_gyro=1"), 0);
  EXPECT_TRUE(has("No gyro controller detected", "text"));
}

TEST_F(ControllerHarness, SnesSaveThenDeleteProfileLeavesTheSectionsKeys) {
  test_file_write((dir / "config.ini").string(), golden("snes_config_before.ini"));
  // The deadzone of 25 is given so that the saved profile holds a value from this run. The whole
  // file is compared, so a changed key in another section fails too.
  ASSERT_EQ(run("--console snes --page 2 --set settings.input_source[0]=2 --set settings.pad_guid[0]=0300abcd "
                "--set pad_name[0]=Arcade --set settings.deadzone[0]=25",
                "click Save Profile\n"),
            0)
      << errors();
  EXPECT_EQ(file("config.ini"), golden("snes_config_profile_saved.ini"));
  // This run works on the config.ini that the save above has just written, so the order of the two
  // runs matters.
  ASSERT_EQ(run("--console snes --page 2 --set settings.input_source[0]=2 --set settings.pad_guid[0]=0300abcd "
                "--set pad_name[0]=Arcade",
                "click Delete Profile\n"),
            0)
      << errors();
  EXPECT_EQ(file("config.ini"), golden("snes_config_profile_forgotten.ini"));
}

TEST_F(ControllerHarness, TheRenamePopupStoresTheNameTheUserGave) {
  test_file_write((dir / "config.ini").string(), golden("snes_config_before.ini"));
  const std::string args = "--console snes --page 2 --set settings.input_source[0]=2 "
                           "--set settings.pad_guid[0]=0300abcd --set pad_name[0]=Arcade";
  ASSERT_EQ(run(args, "click Rename\nframes 2\n"), 0) << errors();
  EXPECT_TRUE(has("Display name for this controller:", "text"));
  // Each process begins with the popup closed, so Rename is clicked again before Cancel can be
  // reached.
  ASSERT_EQ(run(args, "click Rename\nframes 2\nclick Cancel\nframes 2\n"), 0) << errors();
  EXPECT_FALSE(has("Display name for this controller:"));
  EXPECT_EQ(file("config.ini"), golden("snes_config_before.ini")) << "Cancel stores nothing";
  // Typing a single 2 yields Arcade2, which shows that the field opens with the current name and
  // that the text is added to its end.
  ASSERT_EQ(run(args, "click Rename\nframes 2\nclick ##snes_rename_pad\ntype 2\nclick OK\nframes 2\n"), 0)
      << errors();
  const std::string cfg = file("config.ini");
  EXPECT_NE(cfg.find("Name = Arcade2\n"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("NameCustom = 1\n"), std::string::npos) << cfg;
  EXPECT_TRUE(has("Arcade2", "text")) << "the source combo shows the new name";
}

// ---- hotkeys ---------------------------------------------------------------------------

TEST_F(ControllerHarness, SnesHotkeysShowRowsZeroToTenFourteenAndFifteen) {
  ASSERT_EQ(run("--console snes --page 1"), 0) << errors();
  EXPECT_TRUE(has("HOTKEYS", "text"));
  // The position in this table is the hotkey's row number, so the order must not be changed
  // without the condition in the loop.
  const char *const names[18] = {"Fullscreen",     "Reset",          "Pause",          "Pause (dimmed)",
                                 "Fast-forward",   "Window bigger",  "Window smaller", "Volume up",
                                 "Volume down",    "FPS readout",    "Toggle renderer", "Solar level up",
                                 "Solar level down", "Resume live solar", "Rewind",     "Save states menu",
                                 "Open launcher",  "Fast-forward toggle"};
  for (int r = 0; r < 18; r++) {
    // Rows 0 to 10 are eleven, and 14 and 15 make thirteen, the number of unbound buttons expected
    // below.
    bool shown = r <= 10 || r == 14 || r == 15;
    EXPECT_EQ(has(names[r], "text"), shown) << names[r];
  }
  EXPECT_EQ(find("(unbound)", "button").size(), 13u);
  ASSERT_EQ(run("--console snes --page 1 --set has_solar_sensor=1 --set has_launcher_hotkey=1"), 0) << errors();
  // The two options add four unbound rows, 13 + 4 = 17, one short of the table's eighteen.
  EXPECT_EQ(find("(unbound)", "button").size(), 17u);
}

// ---- captures end to end ---------------------------------------------------------------

TEST_F(ControllerHarness, PlayStationKeyCaptureBindsUnbindsAndCancels) {
  const std::string args = "--console psx --page 2 --set settings.input_source[0]=1";
  ASSERT_EQ(run(args), 0) << errors();
  EXPECT_FALSE(fs::exists(dir / "keybinds.ini")) << "drawing the defaults writes no file";
  // The part before ## is the key bound now and the part after it names the cell. Scripts must use
  // the current key, so the label changes from step to step in this test.
  ASSERT_EQ(run(args, "click X##Cross.0\nframes 1\n"), 0) << errors();
  EXPECT_FALSE(fs::exists(dir / "keybinds.ini")) << "a capture started and not completed writes no file";
  EXPECT_TRUE(has("[ press... ]##Cross.0", "button"));
  EXPECT_TRUE(has("Map a key to Cross (Esc cancels, Backspace unbinds)", "text"));
  ASSERT_EQ(run(args, "click X##Cross.0\nkey K\n"), 0) << errors();
  EXPECT_EQ(file("keybinds.ini"), golden("psx_keybinds_cross_k.ini")) << "the defaults with the key bound";
  EXPECT_TRUE(has("K##Cross.0", "button"));
  // The cell is found as K because the previous run stored it; a lost file would already fail at
  // this click.
  ASSERT_EQ(run(args, "click K##Cross.0\nkey Backspace\n"), 0) << errors();
  EXPECT_EQ(file("keybinds.ini"), golden("psx_keybinds_cross_none.ini"));
  // J is pressed after Escape to prove that the capture has ended: were it still listening, J
  // would be bound and the file would differ.
  ASSERT_EQ(run(args, "click (unbound)##Cross.0\nkey Escape\nkey J\n"), 0) << errors();
  EXPECT_EQ(file("keybinds.ini"), golden("psx_keybinds_cross_none.ini")) << "Escape changes nothing";
  EXPECT_FALSE(has("[ press... ]##Cross.0"));
  // The reset starts from the unbound cell, so the default file cannot come out by chance.
  ASSERT_EQ(run(args, "click Reset to Defaults\n"), 0) << errors();
  EXPECT_EQ(file("keybinds.ini"), golden("psx_keybinds_default.ini"));
}

TEST_F(ControllerHarness, SnesPadCaptureRewritesOnlyTheControlsLine) {
  test_file_write((dir / "config.ini").string(), golden("snes_config_before.ini"));
  // Seat_pad=0 gives the virtual pad to the seat. The A cell holds the pad's B at first, and
  // button 3 is the one the page calls Y.
  ASSERT_EQ(run("--console snes --page 2 --set virtual_pad=TestPad --set seat_pad=0",
                "click B##A\npad button 3 down\npad button 3 up\n"),
            0)
      << errors();
  EXPECT_EQ(file("config.ini"), golden("snes_config_pad_a_y.ini"));
  EXPECT_TRUE(has("Y##A", "button")) << "the A cell shows the pad's Y";
}

TEST_F(ControllerHarness, NesKeyCaptureChangesOneLineOfPlayerOne) {
  const std::string args = "--console nes --page 2 --set settings.input_source[0]=1";
  test_file_write((dir / "keybinds.ini").string(), golden("nes_keybinds_default.ini")); /* the NES runtime's file */
  // The page is drawn once without input so that the comparison catches a rewrite caused by
  // drawing alone.
  ASSERT_EQ(run(args), 0) << errors();
  EXPECT_EQ(file("keybinds.ini"), golden("nes_keybinds_default.ini"));
  ASSERT_EQ(run(args, "click Up##Up\nkey K\n"), 0) << errors();
  EXPECT_EQ(file("keybinds.ini"), golden("nes_keybinds_up_k.ini")) << "[gamepad1] and the rest stay";
}

TEST_F(ControllerHarness, HotkeyCaptureShowsTheKeysName) {
  // Several buttons share this label. That the first one belongs to Fullscreen is checked further
  // down by its height on the page.
  ASSERT_EQ(run("--console snes --page 1", "click (unbound)\nframes 1\n"), 0) << errors();
  EXPECT_TRUE(has("[ press... ]", "button"));
  ASSERT_EQ(run("--console snes --page 1", "click (unbound)\nkey F11\n"), 0) << errors();
  ASSERT_EQ(find("F11", "button").size(), 1u);
  // The video page's "Fullscreen" row stands in the first column, the hotkey's in the last.
  auto fullscreen = find("Fullscreen", "text");
  ASSERT_EQ(fullscreen.size(), 2u);
  // Both columns hold a text with this name, and the one further right belongs to the hotkeys.
  auto &hotkey = fullscreen[0].x > fullscreen[1].x ? fullscreen[0] : fullscreen[1];
  // A button and its label need not start at the same height, so a difference of up to 4 is
  // allowed.
  EXPECT_NEAR(find("F11", "button")[0].y, hotkey.y, 4.0f) << "in the Fullscreen row";
  // Row 0 is given F11 at the start, leaving twelve rows unbound; the count of thirteen shows that
  // Backspace cleared it.
  ASSERT_EQ(run("--console snes --page 1 --set hotkey_labels[0]=F11", "click F11\nkey Backspace\n"), 0);
  EXPECT_EQ(find("(unbound)", "button").size(), 13u) << "Backspace unbinds";
}

// ---- Auto Map ----------------------------------------------------------------------------

TEST_F(ControllerHarness, AutoMapCapturesEveryRowThenStops) {
  std::string script = "click Auto Map All\nframes 1\n";
  const char *keys[12] = {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "G", "H"};
  // One key is pressed for each of the twelve rows, all different, so a skipped or repeated row
  // would show in the stored file.
  for (const char *k : keys) script += std::string("key ") + k + "\n";
  script += "frames 2\n";
  ASSERT_EQ(run("--console snes --page 2 --set settings.input_source[0]=1", script), 0) << errors();
  EXPECT_TRUE(has("Auto Map All", "button")) << "stopped after the twelfth row";
  EXPECT_FALSE(has("Cancel Auto Map"));
  const std::string keybinds = file("keybinds.ini");
  // The grid's rows in the SNES order table's order: Up, Down, Left, Right, A, B, X, Y, L, R,
  // Start, Select, stored under the file's names.
  const char *const names[12] = {"up", "down", "left", "right", "a", "b", "x", "y", "l", "r", "start", "select"};
  // The text is cut at the second player's section, so a key stored for the wrong player cannot
  // satisfy the search.
  const std::string player1 = keybinds.substr(0, keybinds.find("[player2]"));
  // The line break before the name keeps "r" from matching the end of a longer name, and the
  // spaces before the equals sign may vary in number.
  for (int i = 0; i < 12; i++)
    EXPECT_TRUE(std::regex_search(player1, std::regex(std::string("\n") + names[i] + " *= " + keys[i] + "\n")))
        << names[i] << "\n" << keybinds;
  for (const char *k : keys) EXPECT_TRUE(has(std::string(k), "button")) << k;
}

TEST_F(ControllerHarness, AutoMapStopsAtEscapeAndWaitsForAHeldPad) {
  // Q fills the first row and Escape arrives while the second is listening, so this tests stopping
  // in the middle and not before the start.
  ASSERT_EQ(run("--console snes --page 2 --set settings.input_source[0]=1", "click Auto Map All\nframes 1\nkey Q\nkey Escape\n"),
            0)
      << errors();
  EXPECT_TRUE(has("Auto Map All", "button"));
  EXPECT_FALSE(has("Listening... (Esc cancels, Backspace unbinds)"));
  // The same script without Escape is the counterpart: it shows that the run really had moved on
  // to row 2.
  ASSERT_EQ(run("--console snes --page 2 --set settings.input_source[0]=1", "click Auto Map All\nframes 1\nkey Q\n"), 0);
  EXPECT_TRUE(has("Auto Map 2/12 - press Down", "text"));
  // The button goes down and is never let up. If the next row listened at once, the held button
  // would fill it as well.
  ASSERT_EQ(run("--console snes --page 2 --set virtual_pad=TestPad --set seat_pad=0",
                "click Auto Map All\nframes 1\npad button 0 down\nframes 2\n"),
            0)
      << errors();
  auto wait = find("Auto Map - release the controller to continue", "text");
  ASSERT_EQ(wait.size(), 1u);
  EXPECT_EQ(wait[0].colour, kWarn);
  EXPECT_FALSE(has("[ press a button... ]##Down")) << "the next row waits for the release";
  // This is the same script with the release added, so the change from waiting to listening can
  // come from nothing else.
  ASSERT_EQ(run("--console snes --page 2 --set virtual_pad=TestPad --set seat_pad=0",
                "click Auto Map All\nframes 1\npad button 0 down\nframes 2\npad button 0 up\nframes 2\n"),
            0);
  EXPECT_TRUE(has("[ press a button... ]##Down", "button")) << "released: the next row listens";
  EXPECT_TRUE(has("Auto Map 2/12 - press Down on the controller", "text"));
}

TEST_F(ControllerHarness, PlayStationMapAllWalksTheGridAndWaitsForTheRelease) {
  // The script ends with button 2 still held, which catches the prompt between two bindings. The
  // next run lets it go and expects the prompt for Down.
  ASSERT_EQ(run("--console psx --page 2 --set virtual_pad=TestPad --set seat_pad=0",
                "click Map All Bindings\npad button 2 down\nframes 1\n"),
            0)
      << errors();
  EXPECT_TRUE(has("Release Button (Esc cancels, Backspace unbinds) \xe2\x80\x94 Map All", "text"));
  ASSERT_EQ(run("--console psx --page 2 --set virtual_pad=TestPad --set seat_pad=0",
                "click Map All Bindings\npad button 2 down\npad button 2 up\nframes 1\n"),
            0);
  EXPECT_TRUE(has("Map an input to Down (Esc cancels, Backspace unbinds) \xe2\x80\x94 Map All", "text"));
  const std::string store = file("input.ini");
  // The search starts at the first mapping section, so a line in an earlier section cannot match.
  // If no such section was written, substr throws and the test fails.
  const std::string profile = store.substr(store.find("[mapping."));
  EXPECT_TRUE(std::regex_search(profile, std::regex("\nup *= x\n"))) << "Up took the pad's X:\n" << store;
}

// ---- pictures --------------------------------------------------------------------------

// Under xvfb-run only (the ctest entry launcher_pages_controller_pictures_under_xvfb).
TEST_F(ControllerHarness, UnderXvfbPicturesOfThePanelTheDuplicateGridAndTheHotkeys) {
  // The pictures need a display, so a plain test run skips this one unless the variable is set.
  if (!getenv("MORVEK_PAGES_XVFB")) GTEST_SKIP() << "run by launcher_pages_controller_pictures_under_xvfb";
  // All three shots run in this folder, so the file must be there before the first of them starts.
  test_file_write((dir / "keybinds.ini").string(), golden("psx_keybinds_duplicate.ini"));
  const struct {
    const char *name, *args;
  } shots[] = {
      {"snes_controller_panel.png", "--console snes --page 0 --set max_ports=2 --set port_count=2 "
                                    "--set settings.input_source[0]=1"},
      {"psx_keyboard_grid_duplicate.png", "--console psx --page 2 --set settings.input_source[0]=1"},
      {"snes_hotkeys.png", "--console snes --page 1 --set hotkey_labels[0]=F11 --set hotkey_labels[14]=Backspace"},
  };
  // The shots call harness_run directly because the fixture's own run keeps the default dummy
  // video driver, while a screenshot needs x11.
  for (const auto &s : shots) {
    const fs::path png = dir / s.name;
    ASSERT_EQ(harness_run(dir.string(), std::string("--size 1600x900 --frames 5 ") + s.args + " --screenshot '" +
                                            png.string() + "'",
                          "SDL_VIDEODRIVER=x11"),
              0)
        << s.name << errors();
    int colours = picture_colours(png.string());
    ASSERT_GE(colours, 0) << "identify reads " << png;
    // A blank picture has one colour, so more than one means that something was drawn. An
    // unreadable file gives -1 and is stopped by the check above.
    EXPECT_GT(colours, 1) << s.name;
    // The copy has to be made here, since TearDown removes the folder with the picture in it.
    picture_keep(png.string());
  }
}

} // namespace
