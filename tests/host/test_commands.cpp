// The command dispatcher: a table of press/release sequences and the state they leave,
// the refused slot ids, and the launcher's changed settings applied over a recording
// back-end and a dummy window.
#include "host/commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/snes.h"
#include "host/audio.h"
#include "host/settings/settings.h"
#include "host/frame_loop.h"
#include "host/gl_renderer.h"
#include "host/present.h"
#include "host/renderer.h"
#include "host/title.h"
#include "host_test_dir.h"
#include "platform/hash.h"
#include "platform/sdl_layer.h"
#include "snapshot/osd.h"
#include "snapshot/runahead.h"
#include "snapshot/state_file.h"
#include "support/key_state.h"

namespace {

// One call of host_command: the id, and 1 for a press or 0 for a release. A row may leave a press
// without its release, which is how the tables look at a button or Turbo while it is still held.
struct Press {
  u32 id;
  int pressed;
};

// One row of the sequence table. `before` may be empty and is tested ahead of the call; `check` is
// called without a test, so each row must have one. The lambdas capture nothing and work on the
// process-wide globals that the commands change.
struct CommandCase {
  const char *what;
  std::function<void()> before;
  std::vector<Press> presses;
  std::function<void()> check;
};

// The dispatcher keeps its results in globals that outlive a test, so they are cleared on both
// sides: SetUp guards against what an earlier test left, TearDown against leaking into a later
// one.
class CommandTest : public HostDirTest {
protected:
  void SetUp() override {
    HostDirTest::SetUp();
    reset_state();
  }
  void TearDown() override {
    reset_state();
    HostDirTest::TearDown();
  }
  // Static and free of fixture members, so the table loops can call it between rows as well. It
  // leaves g_host_settings and g_window_flags alone; loops that depend on those reset them on
  // their own.
  static void reset_state() {
    g_paused = g_turbo = false;
    g_pacer_resync = 0;
    g_command_pads = 0;
    memset(g_command_pads_p3_p8, 0, sizeof g_command_pads_p3_p8);
    g_request_savestate_menu = g_request_rewind = g_request_launcher = 0;
    g_config_dirty = false;
    g_blend_frame = 0;
    g_title = nullptr;
    runahead_set_frames(0);
  }
};

TEST_F(CommandTest, SequencesLeaveTheirState) {
  // Static so that the captureless lambda in the launcher row can take its address, and so that
  // g_title points to a live object until reset_state clears it.
  static TitleDescriptor no_launcher_title;
  // A pad takes twelve ids and twelve bits. Player 1's ids start at 1, so id 8 is the eighth of
  // its group, B, which is bit 0. Id 13 is the first of player 2's group, Up: bit 4 within a pad,
  // moved up by 12, gives bit 16.
  const CommandCase cases[] = {
      {"8 (player 1 B) pressed", nullptr, {{8, 1}}, [] { EXPECT_EQ(g_command_pads, 0x1u); }},
      {"8 pressed and released", nullptr, {{8, 1}, {8, 0}}, [] { EXPECT_EQ(g_command_pads, 0u); }},
      {"13 (player 2 Up)", nullptr, {{13, 1}}, [] { EXPECT_EQ(g_command_pads, 1u << 16); }},
      {"100 (player 4 B)", nullptr, {{100, 1}},
       [] {
         // Player 4's ids start at 93, so 100 is the eighth of its group, B again, just as 8 is
         // for player 1. The array begins with player 3, hence index 1, and the shared word of
         // players 1 and 2 must stay untouched.
         EXPECT_EQ(g_command_pads_p3_p8[1], 0x1u) << "slot 3 is the second entry (players 3..8)";
         EXPECT_EQ(g_command_pads, 0u);
       }},
      {"Turbo held", nullptr, {{69, 1}}, [] { EXPECT_TRUE(g_turbo); }},
      {"Turbo released", nullptr, {{69, 1}, {69, 0}}, [] { EXPECT_FALSE(g_turbo); }},
      {"Pause pressed twice", nullptr, {{67, 1}, {67, 0}, {67, 1}}, [] { EXPECT_FALSE(g_paused); }},
      {"Pause acts on press only", nullptr, {{67, 1}, {67, 0}}, [] { EXPECT_TRUE(g_paused); }},
      {"VolumeDown at 3", [] { g_host_settings.volume = 3; }, {{76, 1}},
       [] {
         // A step is 5, as the row from 45 to 50 shows. From 3 that would give -2, so the volume
         // has to stop at 0.
         EXPECT_EQ(g_host_settings.volume, 0);
         EXPECT_EQ(g_audio_volume_scale, 0);
         EXPECT_TRUE(g_config_dirty);
       }},
      {"VolumeUp at 98", [] { g_host_settings.volume = 98; }, {{75, 1}},
       [] {
         // 98 plus a step of 5 would be 103; the setting stops at 100, and full volume is a scale
         // of 128.
         EXPECT_EQ(g_host_settings.volume, 100);
         EXPECT_EQ(g_audio_volume_scale, 128);
       }},
      {"VolumeUp at 45", [] { g_host_settings.volume = 45; }, {{75, 1}},
       [] {
         // The scale is the volume in 128ths of full: 50 * 128 / 100 = 64. The row's `before` sets
         // the setting without applying it, so this value can only come from the command.
         EXPECT_EQ(g_host_settings.volume, 50);
         EXPECT_EQ(g_audio_volume_scale, 64);
       }},
      {"ToggleVSync at 2", [] { g_host_settings.vsync = 2; }, {{153, 1}},
       [] {
         // A vsync mode of 2 counts as on, so the toggle goes to 0 rather than on to 3 or back to
         // 1. The renderer's own mode has to follow the setting.
         EXPECT_EQ(g_host_settings.vsync, 0);
         EXPECT_EQ(gl_vsync_mode(), 0);
       }},
      {"ToggleVSync at 0", [] { g_host_settings.vsync = 0; }, {{153, 1}}, [] { EXPECT_EQ(g_host_settings.vsync, 1); }},
      {"ToggleRunAhead six times", [] { g_host_settings.run_ahead = 0; },
       {{155, 1}, {155, 1}, {155, 1}, {155, 1}, {155, 1}, {155, 1}},
       [] {
         // The setting counts every press, while the run-ahead in effect stops at 4 frames. Both
         // are checked because they part after the fourth press.
         EXPECT_EQ(g_host_settings.run_ahead, 6);
         EXPECT_EQ(runahead_frames(), 4);
       }},
      {"ToggleRunAhead never turns run-ahead off: a negative count starts at 0, the largest stays",
       [] { g_host_settings.run_ahead = -5; }, {{155, 1}},
       [] {
         // -5 goes to 0, not to -4. The second half needs another starting value, so it is set
         // here and the command is sent again: adding 1 to 2147483647 would overflow a signed
         // 32-bit integer, and the setting must stay where it is.
         EXPECT_EQ(g_host_settings.run_ahead, 0);
         g_host_settings.run_ahead = 2147483647;
         host_command(155, 1);
         EXPECT_EQ(g_host_settings.run_ahead, 2147483647);
         EXPECT_EQ(runahead_frames(), 4);
       }},
      {"OpenLauncher without the in-game launcher", [] { g_title = &no_launcher_title; }, {{80, 1}},
       [] { EXPECT_EQ(g_request_launcher, 0); }},
      {"SaveStateMenu and Rewind requests", nullptr, {{77, 1}, {78, 1}},
       [] {
         EXPECT_EQ(g_request_savestate_menu, 1);
         EXPECT_EQ(g_request_rewind, 1);
       }},
      {"ToggleFrameBlend", [] { g_host_settings.frame_blend = 0; }, {{154, 1}},
       [] { EXPECT_EQ(g_host_settings.frame_blend, 1); }},
      {"ids 0 and 156", nullptr, {{0, 1}, {156, 1}, {0, 0}, {156, 0}},
       [] {
         // The two ids lie just outside the commands used in this table, whose highest is 155.
         // Press and release must both be ignored, since a release with a wrong index could clear
         // a pad bit just as a press could set one.
         EXPECT_EQ(g_command_pads, 0u);
         EXPECT_FALSE(g_paused || g_turbo || g_config_dirty);
       }},
  };
  // The order matters. config_reset restores the settings, host_apply_volume then brings the
  // volume scale back in line with them so that the previous row's scale cannot satisfy this one,
  // and `before` comes last so that nothing overwrites its values.
  for (const CommandCase &c : cases) {
    SCOPED_TRACE(c.what);
    reset_state();
    config_reset();
    host_apply_volume();
    if (c.before) c.before();
    for (const Press &p : c.presses) host_command(p.id, p.pressed);
    c.check();
  }
}

// Players count from 0, and -1 means the id is no pad button. Players 1 and 2 have ids 1 to 24,
// players 3 to 8 have 81 to 152, with other commands between. For 100: (100 - 81) / 12 = 1, plus 2
// gives player 3. The rows sit on the edges of those ranges, where an off-by-one would show.
TEST_F(CommandTest, PlayerOfEachControllerCommand) {
  const struct {
    u32 id;
    int player;
  } cases[] = {{0, -1}, {1, 0}, {12, 0}, {13, 1}, {24, 1}, {25, -1}, {80, -1}, {81, 2}, {92, 2},
               {93, 3}, {100, 3}, {152, 7}, {153, -1}};
  for (const auto &c : cases) EXPECT_EQ(host_command_player(c.id), c.player) << c.id;
}

TEST_F(CommandTest, LoadOfAnEmptySlotKeepsWorkRamButStartsTheBlenderOver) {
  // The pattern makes neighbouring bytes differ, so cleared, shifted or partly overwritten memory
  // changes the checksum.
  for (u32 i = 0; i < SNES_WRAM_SIZE; i++) g_ram[i] = (u8)(i * 7 + 3);
  const u32 before = crc32_compute(g_ram, SNES_WRAM_SIZE);
  // Any value but 0 would do: it makes the restart of the blender visible.
  g_blend_frame = 5;
  host_command(CMD_LOAD + 3, 1);
  EXPECT_EQ(crc32_compute(g_ram, SNES_WRAM_SIZE), before);
  EXPECT_EQ(g_blend_frame, 0u);
  // A load that finds no state still asks the pacer to resynchronise, unlike a slot id that is
  // refused outright, which leaves this at 0.
  EXPECT_EQ(g_pacer_resync, 1);
}

// Alt+W, ToggleWidescreen's default key, says where this title's wide picture is chosen
// (the display mode) and changes nothing.
TEST_F(CommandTest, AltWNamesTheDisplayModeAsTheWidescreenSetting) {
  // The file sets a known aspect that is not a wide one and has no [KeyMap] section, so the lookup
  // below is answered by the default binding.
  write("config.ini", "[Graphics]\nDisplayAspect = 4:3\n");
  ReadConfigFile("config.ini");
  const u32 id = keymap_lookup(sdl_layer_get_key_from_name("w"), SDL_LAYER_KMOD_LALT);
  ASSERT_EQ(id, (u32)CMD_TOGGLE_WIDESCREEN);
  // Copied after the file is read and before the command, so a difference can only come from the
  // command.
  const HostSettings before = g_host_settings;
  testing::internal::CaptureStdout();
  host_command(id, 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Widescreen is a per-title presentation setting; choose 16:9 or 16:10 as DisplayAspect in config.ini "
                 "or on the launcher's Picture page.\n");
  EXPECT_EQ(g_host_settings.display_aspect, before.display_aspect);
  EXPECT_EQ(g_host_settings.widescreen, before.widescreen);
  EXPECT_FALSE(g_config_dirty);
}

// Load and Save ids reach 20 slots; 13..19 are no state slot and are refused at once.
TEST_F(CommandTest, SlotIdsBeyondTheQuickSlotAreRefused) {
  // The first id past the quick slot, one in the middle and the last of the twenty.
  for (int slot : {13, 16, 19}) {
    SCOPED_TRACE(slot);
    g_pacer_resync = 0;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    host_command(CMD_LOAD + (u32)slot, 1);
    host_command(CMD_SAVE + (u32)slot, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // Work on a slot announces itself on standard output, as the quick save below does, so the
    // missing word shows that the refusal came before the slot code.
    EXPECT_EQ(out.find("slot"), std::string::npos) << "never reaches the slot files: " << out;
    EXPECT_NE(err.find("slot " + std::to_string(slot) + " does not exist"), std::string::npos) << err;
    EXPECT_EQ(g_pacer_resync, 0) << "a refused load is no load";
  }
  testing::internal::CaptureStdout();
  // The counterpart at the boundary: slot 12 must still pass, or a check that is one too strict
  // would go unnoticed.
  host_command((u32)CMD_SAVE + (u32)STATE_SLOT_QUICK, 1);
  const std::string quick = testing::internal::GetCapturedStdout();
  EXPECT_NE(quick.find("Saving slot 12"), std::string::npos) << "slot 12 stays the quick slot: " << quick;
}

// [SECTION] changed settings
struct Recorder {
  int vsync_calls;
  int last_mode;
};
// Global because rec_vsync is a plain function placed in the renderer's table and has no object to
// keep its count in. SetUp clears it for each test.
Recorder g_rec;
void rec_vsync(int mode) {
  g_rec.vsync_calls++;
  g_rec.last_mode = mode;
}

// Adds a real SDL window and a renderer table that holds nothing but the recording vsync entry.
// Settings applied here must therefore need no other renderer operation. The window starts at 640
// by 480 with scale 2, and the tests compare against these numbers to see whether it was refitted.
class SettingsChangeTest : public CommandTest {
protected:
  void SetUp() override {
    CommandTest::SetUp();
    ASSERT_TRUE(sdl_layer_init(SDL_LAYER_INIT_VIDEO | SDL_LAYER_INIT_GAMEPAD)) << sdl_layer_get_error();
    g_window = sdl_layer_create_window("settings", 640, 480, SDL_LAYER_WINDOW_RESIZABLE);
    ASSERT_NE(g_window, nullptr) << sdl_layer_get_error();
    g_window_flags = HOST_WINDOW_FLAG_RESIZABLE;
    g_window_scale = 2;
    saved_ = g_renderer;
    g_renderer = RendererOps{};
    g_renderer.apply_vsync = rec_vsync;
    g_rec = Recorder{};
    // Also leaves a keybinds.ini in the test's folder when there is none, which the test that
    // removes the file depends on.
    keybinds_load("keybinds.ini");
  }
  void TearDown() override {
    // The real table goes back first, then the window is destroyed while SDL is still up, and SDL
    // is shut down after that.
    g_renderer = saved_;
    sdl_layer_destroy_window(g_window);
    g_window = nullptr;
    sdl_layer_quit();
    CommandTest::TearDown();
  }
  // Applies with previous and reports the rescans (their header lines) and the window size.
  int apply(const HostSettings &previous) {
    // The new settings are the ones in g_host_settings; `previous` is what they are compared with.
    // Callers therefore copy the settings first, change the global and then call this.
    testing::internal::CaptureStdout();
    host_apply_settings_change(&previous);
    const std::string out = testing::internal::GetCapturedStdout();
    // A scan opens with one of two lines, depending on whether it found a pad, so either counts as
    // one rescan. Other lines with the same prefix are passed over. The lengths 22 and 26 are
    // those of the two literals, and `at++` moves the search past the match just examined.
    int rescans = 0;
    for (size_t at = 0; (at = out.find("[Gamepad] ", at)) != std::string::npos; at++)
      if (out.compare(at, 22, "[Gamepad] SDL reports ") == 0 || out.compare(at, 26, "[Gamepad] No joysticks det") == 0)
        rescans++;
    return rescans;
  }
  // The renderer table as SetUp found it, put back by TearDown.
  RendererOps saved_;
};

TEST_F(SettingsChangeTest, OnlyTheScaleChangedRefitsOnce) {
  // A size of 0 by 0 means that no fixed window size is set, so the scale decides the size. It is
  // set before the copy is taken, so that it is not itself a change.
  g_host_settings.window_width = g_host_settings.window_height = 0;
  const HostSettings previous = g_host_settings;
  g_host_settings.window_scale = 1;
  EXPECT_EQ(apply(previous), 0);
  int w = 0, h = 0;
  sdl_layer_get_window_size(g_window, &w, &h);
  EXPECT_EQ(g_window_scale, 1);
  EXPECT_EQ(w, host_window_unit_width());
  EXPECT_EQ(h, host_window_unit_height());
  // Vsync is applied on every settings change, here too, and the refit must not apply it a second
  // time.
  EXPECT_EQ(g_rec.vsync_calls, 1);
}

TEST_F(SettingsChangeTest, AFixedWindowSizeIsNotRefitted) {
  // Set before the copy, so 800 by 600 is the old size as well as the new one. The window keeps
  // the 640 it was created with, and the scale in effect stays at 2 although the setting now says
  // 1.
  g_host_settings.window_width = 800;
  g_host_settings.window_height = 600;
  const HostSettings previous = g_host_settings;
  g_host_settings.window_scale = 1;
  apply(previous);
  int w = 0, h = 0;
  sdl_layer_get_window_size(g_window, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(g_window_scale, 2);
}

TEST_F(SettingsChangeTest, APlayerTwoSourceChangeRescansOnce) {
  const HostSettings previous = g_host_settings;
  // Picks a value that differs from the present one, whatever that is: 2 becomes 1, anything else
  // becomes 2. Index 1 is player 2.
  g_host_settings.source[1] = previous.source[1] == 2 ? 1 : 2;
  EXPECT_EQ(apply(previous), 1);
  EXPECT_EQ(g_rec.vsync_calls, 1);
}

TEST_F(SettingsChangeTest, NoChangeOnlyAppliesVsyncAndReloadsTheKeyBindings) {
  g_host_settings.vsync = 0;
  const HostSettings previous = g_host_settings;
  // Must succeed: it proves that the file was there, so its presence at the end can only be the
  // work of the reload.
  ASSERT_EQ(remove("keybinds.ini"), 0);
  EXPECT_EQ(apply(previous), 0);
  EXPECT_EQ(g_rec.vsync_calls, 1);
  // The recorder starts with mode 0 too, so it is the call count above that proves the call, and
  // this line proves the mode passed.
  EXPECT_EQ(g_rec.last_mode, 0);
  EXPECT_TRUE(exists("keybinds.ini")) << "the reload writes the missing file again";
  int w = 0, h = 0;
  sdl_layer_get_window_size(g_window, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
}

// Fullscreen sets the cursor from the new state, also when the state was already
// fullscreen at start-up (the flag is not flipped on its own).
TEST_F(SettingsChangeTest, FullscreenCommandSetsTheCursorFromTheNewState) {
  // Set directly and not through the command, as a start in fullscreen would leave it. A cursor
  // that was merely flipped on each command would run opposite to the window from here on.
  g_window_flags = HOST_WINDOW_FLAG_RESIZABLE | HOST_WINDOW_FLAG_FULLSCREEN;
  host_window_apply_cursor();
  EXPECT_EQ(g_cursor_shown, 0) << "a fullscreen start hides the cursor";
  host_command(CMD_FULLSCREEN, 1);
  EXPECT_FALSE(g_window_flags & HOST_WINDOW_FLAG_FULLSCREEN);
  EXPECT_EQ(g_cursor_shown, 1);
  EXPECT_EQ(g_host_settings.fullscreen, 0);
  host_command(CMD_FULLSCREEN, 1);
  EXPECT_EQ(g_cursor_shown, 0);
  EXPECT_EQ(g_host_settings.fullscreen, 1);
  EXPECT_TRUE(g_config_dirty);
}

// [SECTION] key events and the keyboard's pads

// Key events through host_key_event beside the keyboard state they go with, and the
// keyboard's pad word (host_keyboard_pads) after each: a key that completes a hotkey
// chord is held back from the pads until released; the same key alone, the modifiers
// alone and chords bound to pad buttons are pad keys as before.
class KeyEventTest : public SettingsChangeTest {
protected:
  enum Kind { DOWN, UP, REPEAT, UP_UNSEEN /* the state only: the event went elsewhere */ };
  // One keyboard change and the pad word expected after it. step() does not read `pads`; the loops
  // compare it.
  struct Step {
    Kind kind;
    const char *key; /* SDL's name */
    u32 pads;        /* players 1-2 after the step */
  };
  // The key state changes before the modifiers are worked out from it, so the event for pressing
  // Alt already carries Alt and the event for releasing it no longer does. UP_UNSEEN returns
  // before any event is built. A failed assertion here leaves this function but not the test that
  // called it.
  void step(const Step &s) {
    const i32 sc = sdl_layer_get_scancode_from_name(s.key);
    ASSERT_GT(sc, 0) << s.key;
    keys_[sc] = s.kind == UP || s.kind == UP_UNSEEN ? 0 : 1;
    if (s.kind == UP_UNSEEN) return;
    SdlLayerEvent e = {};
    e.type = s.kind == UP ? SDL_LAYER_EVENT_KEY_UP : SDL_LAYER_EVENT_KEY_DOWN;
    e.key = sdl_layer_get_key_from_name(s.key);
    e.scancode = sc;
    e.repeat = s.kind == REPEAT;
    e.mods = test_modifiers_held(keys_);
    host_key_event(&e);
  }
  // The keyboard as held, indexed by scancode, 1 for down. The modifiers of each event and
  // host_keyboard_pads both read it, so the two cannot disagree.
  u8 keys_[SDL_LAYER_NUM_SCANCODES] = {};
};

TEST_F(KeyEventTest, AKeyThatCompletesAHotkeyChordReachesNoPadUntilReleased) {
  // Bits of one pad within the word. The fixed underlying type makes `A | B` a u32, which can
  // initialise `pads` without a narrowing conversion.
  enum : u32 { B = 1u << 0, SELECT = 1u << 2, START = 1u << 3, A = 1u << 8, L = 1u << 10 };
  static const char k_select_on_right_shift[] = "[player1]\nselect = Right Shift\n";
  // Take the row with Select on Right Shift and Pause on Shift+X. Right Shift alone gives SELECT.
  // X completes the chord and the word drops to 0, since the chord holds back the modifier as well
  // as X. Z still gives B. Once X and Shift are up, X alone is A again, so the word is A | B. In
  // the row after it, Right Shift goes down after the chord was made with Left Shift, so it is not
  // held back.
  struct Case {
    const char *what;
    const char *config;   /* config.ini */
    const char *keybinds; /* keybinds.ini ("": the defaults) */
    std::vector<Step> steps;
    // Also shows that a key repeat does not run the hotkey again: in the Alt+Return row a second
    // toggle would have ended at 0.
    int fullscreen; /* g_host_settings.fullscreen at the end */
    // The row with both Shifts completes Shift+P twice, so it ends unpaused.
    bool paused;
    // Pads bound in [KeyMap] arrive as commands and are kept in g_command_pads_p3_p8, so player
    // 3's button shows here while the steps' own word stays 0.
    u16 p3; /* player 3's [KeyMap] pad word at the end */
  } cases[] = {
      {"Alt+Return: Fullscreen, Return held back also after Alt is let go; alone it is Start",
       "",
       "",
       {{DOWN, "Left Alt", 0},
        {DOWN, "Return", 0},
        {REPEAT, "Return", 0},
        {UP, "Left Alt", 0},
        {UP, "Return", 0},
        {DOWN, "Return", START},
        {UP, "Return", 0}},
       1,
       false,
       0},
      {"Return alone is Start", "", "", {{DOWN, "Return", START}, {UP, "Return", 0}}, 0, false, 0},
      {"the default keys: no modifier is a pad key, Space is Select, Alt does nothing",
       "",
       "",
       {{DOWN, "Right Shift", 0},
        {DOWN, "Space", SELECT},
        {DOWN, "Left Alt", SELECT},
        {UP, "Left Alt", SELECT},
        {UP, "Space", 0},
        {UP, "Right Shift", 0}},
       0,
       false,
       0},
      {"Shift+P with either Shift and the default keys presses nothing",
       "",
       "",
       {{DOWN, "Right Shift", 0},
        {DOWN, "P", 0},
        {UP, "P", 0},
        {UP, "Right Shift", 0},
        {DOWN, "Left Shift", 0},
        {DOWN, "P", 0},
        {UP, "Left Shift", 0},
        {UP, "P", 0}},
       0,
       false,
       0},
      {"Select on Right Shift: Select while held alone, let go by Shift+X until released, Select again after",
       "[KeyMap]\nPause = Shift+X\n",
       k_select_on_right_shift,
       {{DOWN, "Right Shift", SELECT},
        {DOWN, "X", 0},
        {DOWN, "Z", B},
        {UP, "X", B},
        {UP, "Right Shift", B},
        {DOWN, "X", A | B},
        {UP, "X", B},
        {DOWN, "Right Shift", B | SELECT},
        {UP, "Right Shift", B},
        {UP, "Z", 0}},
       0,
       true,
       0},
      {"Select on Right Shift, a chord made with Left Shift alone: Right Shift pressed during it is Select",
       "",
       k_select_on_right_shift,
       {{DOWN, "Right Shift", SELECT},
        {DOWN, "Left Shift", SELECT},
        {UP, "Right Shift", 0},
        {DOWN, "P", 0},
        {DOWN, "Right Shift", SELECT},
        {UP, "P", SELECT},
        {UP, "Left Shift", SELECT},
        {UP, "Right Shift", 0}},
       0,
       true,
       0},
      {"L on Right Ctrl: let go by a Ctrl chord; the modifier's release went elsewhere",
       "[KeyMap]\nPause = Ctrl+X\n",
       "[player1]\nl = Right Ctrl\n",
       {{DOWN, "Right Ctrl", L}, {DOWN, "X", 0}, {UP, "X", 0}, {UP_UNSEEN, "Right Ctrl", 0}, {DOWN, "Right Ctrl", L},
        {UP, "Right Ctrl", 0}},
       0,
       true,
       0},
      {"player 3's Select on Right Shift in [KeyMap], held alone",
       "[KeyMap]\nControlsP3 = None, None, None, None, Right Shift\n",
       "",
       {{DOWN, "Right Shift", 0}},
       0,
       false,
       SELECT},
      {"player 3's Select on Right Shift in [KeyMap] is released by Shift+P",
       "[KeyMap]\nControlsP3 = None, None, None, None, Right Shift\n",
       "",
       {{DOWN, "Right Shift", 0}, {DOWN, "P", 0}},
       0,
       true,
       0},
      {"a chord bound to a pad button holds nothing back",
       "[KeyMap]\nControls = Up, Down, Left, Right, Right Shift, Return, Shift+C, Z, S, A, C, V\n",
       "",
       {{DOWN, "Left Shift", 0}, {DOWN, "C", L}, {UP, "C", 0}, {UP, "Left Shift", 0}},
       0,
       false,
       0},
      {"a release the game never saw: the keyboard state lets the key go",
       "",
       "",
       {{DOWN, "Left Alt", 0},
        {DOWN, "Return", 0},
        {UP_UNSEEN, "Return", 0},
        {UP_UNSEEN, "Left Alt", 0},
        {DOWN, "Return", START}},
       1,
       false,
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    reset_state();
    config_reset();
    write("config.ini", c.config);
    ReadConfigFile("config.ini");
    // An empty `keybinds` means no file at all, so the previous row's file has to go before the
    // load, or its bindings would carry over.
    std::remove("keybinds.ini");
    if (c.keybinds[0]) write("keybinds.ini", c.keybinds);
    testing::internal::CaptureStdout();
    keybinds_load("keybinds.ini");
    testing::internal::GetCapturedStdout();
    // reset_state does not cover the window flags, and a row that ends in fullscreen would make
    // the next Alt+Return leave fullscreen instead of entering it.
    g_window_flags = HOST_WINDOW_FLAG_RESIZABLE;
    memset(keys_, 0, sizeof keys_);
    for (size_t i = 0; i < c.steps.size(); i++) {
      step(c.steps[i]);
      // The call is part of the sequence, not just a reading: it is where the key state is seen,
      // so a key whose release sent no event is let go here. That is why the last row's final
      // Return is START again.
      EXPECT_EQ(host_keyboard_pads(keys_, nullptr), c.steps[i].pads)
          << "after step " << i << " (" << c.steps[i].key << ")";
    }
    EXPECT_EQ(g_host_settings.fullscreen, c.fullscreen);
    EXPECT_EQ(g_paused, c.paused);
    EXPECT_EQ(g_command_pads_p3_p8[0], c.p3);
    // With all keys up, one more call must empty the list of held-back keys. An entry left over
    // would silence that key in later play.
    memset(keys_, 0, sizeof keys_);
    host_keyboard_pads(keys_, nullptr);
    EXPECT_EQ(keybinds_held_back_count(), 0);
  }
}

// A key bound to a pad button in keybinds.ini is the pad's: the hotkey on it alone does
// nothing while the pad's button is pressed, and the start says so once, naming the key,
// the button and the hotkey. A player who does not play from the keyboard leaves the
// hotkey its key.
TEST_F(KeyEventTest, APadKeyOfKeybindsIsThePadsNotItsHotkeys) {
  // The two outcomes exclude each other: either the key gives its pad bit and its hotkey does
  // nothing, or `pads` is 0 and the hotkey acts. R's hotkey shows in `renderer_switched`, F's in
  // `meter_on`.
  struct Case {
    const char *what, *keybinds;
    i32 source; /* player 1's input source */
    const char *key;
    u32 pads;
    bool renderer_switched, meter_on;
    const char *said; /* "": nothing said */
  } cases[] = {
      {"r = R", "[player1]\nr = R\n", 1, "R", 1u << 11, false, false,
       "keys: R is player 1's R button in keybinds.ini, so it does not do the hotkey ToggleRenderer"},
      {"right = F", "[player1]\nright = F\n", 1, "F", 1u << 7, false, false,
       "keys: F is player 1's Right button in keybinds.ini, so it does not do the hotkey DisplayPerf"},
      {"r = R, player 1 on the gamepad alone", "[player1]\nr = R\n", 0, "R", 0, true, false, ""},
      {"the defaults", "", 1, "F", 0, false, true, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    reset_state();
    config_reset();
    write("config.ini", "");
    ReadConfigFile("config.ini");
    // Set after the reset and the reading of the file so that neither replaces it, and before the
    // report and the key press, which both depend on it.
    g_host_settings.source[0] = c.source;
    std::remove("keybinds.ini");
    if (c.keybinds[0]) write("keybinds.ini", c.keybinds);
    testing::internal::CaptureStdout();
    keybinds_load("keybinds.ini");
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStderr();
    host_report_pad_keys_over_hotkeys();
    const std::string said = testing::internal::GetCapturedStderr();
    if (c.said[0]) {
      const size_t at = said.find(c.said);
      EXPECT_NE(at, std::string::npos) << said;
      // Searching from one past the first match finds a second message, whichever key it names.
      EXPECT_EQ(said.find("keys: ", at + 1), std::string::npos) << "said once: " << said;
    } else {
      EXPECT_EQ(said.find("keys: "), std::string::npos) << said;
    }
    // The meter starts hidden, so a strip found below was turned on by this row's key.
    osd_set_fps_visible(0);
    // Kept both to detect the renderer switch and to undo it at the end of the row.
    const u32 flags = g_render_flags;
    memset(keys_, 0, sizeof keys_);
    testing::internal::CaptureStdout(); /* "New renderer = ..." */
    step({DOWN, c.key, c.pads});
    // Read while the key is still down; after the release the bit would be gone in every row.
    EXPECT_EQ(host_keyboard_pads(keys_, nullptr), c.pads);
    step({UP, c.key, 0});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_render_flags != flags, c.renderer_switched);
    const u32 *px = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(osd_get_strip(&px, &w, &h) != 0, c.meter_on);
    g_render_flags = flags;
    osd_set_fps_visible(0);
  }
}

} // namespace
