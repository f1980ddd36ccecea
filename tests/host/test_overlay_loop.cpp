// The overlays inside the running program (the host main in this process, on the demo
// cartridge, with SDL's dummy drivers): a title hook asks for an overlay at a frame, and
// the overlay loops' clock, which runs once a pump, plays the player; the keyboard is a
// state of the test's own, its key events queued on SDL's queue. Buttons and keys held
// when an overlay closes stay out of the game until released; a hotkey chord presses no
// game button; a quit while an overlay is open closes it and ends the program cleanly,
// with the settings, the autosave and the battery save written.
#include "host/desktop_main.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "core/joypad.h"
#include "host/commands.h"
#include "host/frame_loop.h"
#include "host/gamepad.h"
#include "host/settings/settings.h"
#include "host/launcher.h"
#include "host/overlay.h"
#include "host/paths.h"
#include "host/present.h"
#include "host/title.h"
#include "host_test_dir.h"
#include "platform/sdl_layer.h"
#include "support/key_state.h"
#include "support/test_files.h"
#include "support/test_command.h"

namespace {

enum Overlay { BROWSER, FILMSTRIP };

// The keyboard the runs read: the frame loop and the overlays read this state, and the
// key events that go with it are queued on SDL's event queue, as the keyboard makes them.
u8 g_keys[SDL_LAYER_NUM_SCANCODES];

// A key pressed or released by its SDL name ("Return", "Left Alt"): the keyboard state
// and the event, with the modifiers held after it.
void key(const char *name, bool down) {
  const i32 sc = sdl_layer_get_scancode_from_name(name);
  ASSERT_GT(sc, 0) << name;
  g_keys[sc] = down ? 1 : 0;
  ASSERT_TRUE(sdl_layer_push_key_event(down, sdl_layer_get_key_from_name(name), sc, test_modifiers_held(g_keys)))
      << name;
}

struct KeyAt {
  u32 done; /* frames done when the key changes */
  const char *name;
  bool down;
};

// What the player does and what the run saw (the hooks are plain functions: one run at
// a time).
struct Play {
  Overlay overlay;
  u32 open_at;                    /* frames done when the title asks for the overlay */
  int quit_at_pump;               /* a quit event at this pump (0: none) */
  int b_at_pump;                  /* the button pressed at this pump (0: none) */
  u32 release_after;              /* frames after the closing when the button is released */
  u32 press_after;                /* frames after the closing when the button is pressed again */
  const char *key;                /* the button is this key (null: a bit of the gamepad's word) */
  u32 bit;                        /* the button's pad bit (0: B) */
  u32 volume_down_at;             /* frames done when the volume is turned down (0: never) */
  std::vector<KeyAt> keys;        /* keys changed at frames */
  u32 pumps;                      /* pumps of the overlay loops */
  u32 closed_at;                  /* frames done when the overlay closed */
  bool closed;                    /* the overlay's loop ended */
  std::vector<u8> game_b, host_b; /* per frame: the button in the game's pad, held on the host */
  std::vector<u16> game_pad;      /* per frame: the game's pad of player 1 */
};
Play g_play;

u32 play_bit(void) { return g_play.bit ? g_play.bit : 1; }

void play_button(bool down) {
  if (g_play.key) key(g_play.key, down);
  else if (down) g_gamepad_pads |= play_bit(); /* no pad is attached: the bits stay */
  else g_gamepad_pads &= ~play_bit();
}

bool play_button_held(void) {
  return g_play.key ? g_keys[sdl_layer_get_scancode_from_name(g_play.key)] != 0 : (g_gamepad_pads & play_bit()) != 0;
}

u64 fake_ticks(void) { return g_play.pumps * 8u; }

void fake_sleep(u32) {
  g_play.pumps++;
  if ((int)g_play.pumps == g_play.quit_at_pump) sdl_layer_push_quit_event();
  if ((int)g_play.pumps == g_play.b_at_pump) play_button(true);
}
const HostOverlayClock k_fake_clock = {fake_ticks, fake_sleep};

void per_frame(f64) {
  const u32 done = g_host_frame;
  if (g_play.volume_down_at && done == g_play.volume_down_at) host_command(CMD_VOLUME_DOWN, 1);
  for (const KeyAt &k : g_play.keys)
    if (k.done == done) key(k.name, k.down);
  if (g_play.open_at && done == g_play.open_at) {
    if (g_play.overlay == BROWSER) g_request_savestate_menu = 1;
    else g_request_rewind = 1;
  }
  if (g_play.pumps && !g_play.closed) {
    g_play.closed = true;
    g_play.closed_at = done;
  }
  if (g_play.closed && done == g_play.closed_at + g_play.release_after) play_button(false);
  if (g_play.closed && done == g_play.closed_at + g_play.press_after) play_button(true);
}

void frame_stats(const HostFrameStats *stats, f64) {
  if (g_play.game_b.size() <= stats->frame) {
    g_play.game_b.resize(stats->frame + 1);
    g_play.host_b.resize(stats->frame + 1);
    g_play.game_pad.resize(stats->frame + 1);
  }
  g_play.game_b[stats->frame] = (g_joypads.pads[0] & play_bit()) != 0;
  g_play.host_b[stats->frame] = play_button_held();
  g_play.game_pad[stats->frame] = g_joypads.pads[0];
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class OverlayLoopTest : public HostDirTest {
protected:
  void SetUp() override {
    HostDirTest::SetUp();
    host_set_module_path((dir_ + "/morvek").c_str());
    ASSERT_TRUE(test_file_write("demo.sfc", test_file_read(MORVEK_DEMO_ROM)));
    title_ = g_title_descriptor;
    title_.rom_sha256_hex = nullptr; /* the demo is not this build's title */
    title_.rom_crc32_hex = nullptr;
    title_.per_frame = per_frame;
    title_.frame_stats = frame_stats;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    host_overlay_set_clock(&k_fake_clock);
    memset(g_keys, 0, sizeof g_keys);
    host_set_keyboard_state(g_keys);
    g_gamepad_pads = 0;
  }
  void TearDown() override {
    host_overlay_set_clock(nullptr);
    host_set_keyboard_state(nullptr);
    launcher_set_run_override(nullptr);
    g_ingame_restart = HostIngameRestart{};
    unsetenv("MORVEK_RUN_FRAMES");
    host_set_module_path(nullptr);
    g_title = &g_title_descriptor;
    g_gamepad_pads = 0;
    HostDirTest::TearDown();
  }
  int run(const Play &play, u32 frames) {
    g_play = play;
    setenv("MORVEK_RUN_FRAMES", std::to_string(frames).c_str(), 1);
    char exe[] = "morvek", no_launcher[] = "--no-launcher", rom[] = "demo.sfc";
    char *argv[] = {exe, no_launcher, rom, nullptr};
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int status = morvek_desktop_main(&title_, 3, argv);
    testing::internal::GetCapturedStdout();
    err_ = testing::internal::GetCapturedStderr();
    return status;
  }
  // The player's button (key, or bit of the gamepad's word: 0 is B) is pressed in the
  // overlay opened after open_at frames, so the next pump closes it with `closed` said,
  // and stays held: the frames between the closing and the release see it on the host,
  // not in the game, nor up to the new press; that new press reaches the game.
  void held_button_stays_out_until_released(Overlay overlay, u32 open_at, const char *key, u32 bit,
                                            const char *closed) {
    Play play = {};
    play.overlay = overlay;
    play.open_at = open_at;
    play.key = key;
    play.bit = bit;
    play.b_at_pump = 2; /* pressed in the overlay: the next pump closes it */
    play.release_after = 6;
    play.press_after = 12;
    ASSERT_EQ(run(play, play.open_at + 20), 0) << err_;
    EXPECT_TRUE(has(err_, closed)) << err_;
    ASSERT_TRUE(g_play.closed) << err_;
    ASSERT_EQ(g_play.game_b.size(), play.open_at + 21u);
    const u32 close = g_play.closed_at, release = close + play.release_after, press = close + play.press_after;
    // The frames between the closing and the release: the button held on the host, not
    // in the game.
    for (u32 f = close + 1; f <= release; f++) {
      EXPECT_EQ(g_play.host_b[f], 1) << "frame " << f;
      EXPECT_EQ(g_play.game_b[f], 0) << "frame " << f;
    }
    for (u32 f = release + 1; f <= press; f++) EXPECT_EQ(g_play.game_b[f], 0) << "frame " << f;
    // A new press after the release reaches the game (from the frame after the one whose
    // input was gathered before the hook pressed it).
    for (u32 f = press + 2; f < g_play.game_b.size(); f++) EXPECT_EQ(g_play.game_b[f], 1) << "frame " << f;
    EXPECT_EQ(g_menu_block, 0u);
  }
  TitleDescriptor title_;
  std::string err_;
};

} // namespace

TEST_F(OverlayLoopTest, BHeldWhenAnOverlayClosesStaysOutOfTheGameUntilReleased) {
  struct Case {
    Overlay overlay;
    u32 open_at;
    const char *closed;
  } cases[] = {{BROWSER, 20, "save-state browser CLOSED after 3 pumps"},
               {FILMSTRIP, 40, "rewind filmstrip CLOSED after 3 pumps"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.closed);
    held_button_stays_out_until_released(c.overlay, c.open_at, nullptr, 0, c.closed);
    if (HasFatalFailure()) return;
  }
}

// The keyboard's buttons come from the keyboard state (keybinds.ini), which the overlays'
// loops do not read: a key that closes an overlay and stays held is masked all the same,
// as a gamepad's button is. Return commits the filmstrip (it is also the pad's Start);
// Escape closes the browser where keybinds.ini makes it player 1's Start; the gamepad's A
// commits the filmstrip.
TEST_F(OverlayLoopTest, KeysAndButtonsHeldWhenAnOverlayClosesStayOutOfTheGameUntilReleased) {
  enum : u32 { START = 1u << 3, A = 1u << 8 };
  struct Case {
    Overlay overlay;
    u32 open_at;
    const char *key; /* null: the gamepad */
    u32 bit;
    const char *keybinds; /* keybinds.ini ("": the defaults) */
    const char *closed;
  } cases[] = {
      {FILMSTRIP, 40, "Return", START, "", "rewind filmstrip CLOSED after 3 pumps"},
      {BROWSER, 20, "Escape", START, "[player1]\nstart = Escape\n", "save-state browser CLOSED after 3 pumps"},
      {FILMSTRIP, 40, nullptr, A, "", "rewind filmstrip CLOSED after 3 pumps"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key ? c.key : "gamepad A");
    std::remove("keybinds.ini");
    if (c.keybinds[0]) write("keybinds.ini", c.keybinds);
    memset(g_keys, 0, sizeof g_keys);
    held_button_stays_out_until_released(c.overlay, c.open_at, c.key, c.bit, c.closed);
    if (HasFatalFailure()) return;
  }
}

// Alt+Return is the Fullscreen hotkey and Return the pad's Start: the chord switches the
// window and presses no game button while Return stays held, also after Alt is let go
// first; Return pressed again on its own is Start. Right Shift+F2 saves slot 1: with the
// default keys no Shift is a pad key and the game sees nothing; with Select bound to
// Right Shift it is Select while held alone, let go from the chord on. Alt on its own
// does nothing.
TEST_F(OverlayLoopTest, AHotkeyChordPressesNoGameButton) {
  enum : u16 { SELECT = 1u << 2, START = 1u << 3 };
  struct Case {
    const char *what, *keybinds;
    u32 select_from, select_to; /* frames the game sees Select (0, 0: none) */
  } cases[] = {{"the default keys", "", 0, 0},
               {"Select on Right Shift", "[player1]\nselect = Right Shift\n", 52, 54}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(test_system("rm -rf saves config.ini keybinds.ini"), 0);
    if (c.keybinds[0]) write("keybinds.ini", c.keybinds);
    Play play = {};
    play.keys = {{10, "Left Alt", true},     {11, "Return", true},   {20, "Left Alt", false}, {25, "Return", false},
                 {30, "Return", true},       {40, "Return", false},  {50, "Right Shift", true}, {53, "F2", true},
                 {55, "F2", false},          {58, "Right Shift", false}, {60, "Left Alt", true}, {62, "Left Alt", false}};
    memset(g_keys, 0, sizeof g_keys);
    ASSERT_EQ(run(play, 70), 0) << err_;
    ASSERT_EQ(g_play.game_pad.size(), 71u);
    // A key changed while frame done + 1 runs reaches the input of frame done + 2.
    for (u32 f = 1; f <= 70; f++) {
      const bool start = f >= 32 && f <= 41, select = f >= c.select_from && f <= c.select_to && c.select_to;
      EXPECT_EQ((g_play.game_pad[f] & START) != 0, start) << "Start in frame " << f;
      EXPECT_EQ((g_play.game_pad[f] & SELECT) != 0, select) << "Select in frame " << f;
    }
    EXPECT_TRUE(has(read("config.ini"), "Fullscreen = 1")) << "one switch, by the chord: " << read("config.ini");
    EXPECT_TRUE(has(err_, "savestate save: Slot 2 saved (saves/save1.sav)")) << err_;
    EXPECT_EQ(keybinds_held_back_count(), 0);
  }
}

TEST_F(OverlayLoopTest, AQuitWhileAnOverlayIsOpenClosesItAndEndsTheProgramCleanly) {
  struct Case {
    Overlay overlay;
    u32 open_at;
    const char *open, *closed;
  } cases[] = {{BROWSER, 20, "save-state browser OPEN", "save-state browser CLOSED after "},
               {FILMSTRIP, 40, "rewind filmstrip OPEN", "rewind filmstrip CLOSED after "}};
  for (const Case &c : cases) {
    ASSERT_EQ(test_system("rm -rf saves config.ini"), 0);
    // The volume is turned down at frame 5, so the settings are written at the end; the
    // autosave slot is written at the end too.
    write("config.ini", "[General]\nAutosave = 1\n");
    Play play = {};
    play.volume_down_at = 5;
    play.overlay = c.overlay;
    play.open_at = c.open_at;
    play.quit_at_pump = 3;
    ASSERT_EQ(run(play, 10000), 0) << err_;
    EXPECT_TRUE(has(err_, c.open)) << err_;
    EXPECT_TRUE(has(err_, c.closed)) << err_;
    // The hook asks before frame open_at + 1; the next pass opens the overlay.
    EXPECT_TRUE(has(err_, "exit: SDL_QUIT event after " + std::to_string(c.open_at + 1) + " frames")) << err_;
    EXPECT_EQ(g_play.pumps, 3u) << "the quit ends the overlay's loop at once";
    EXPECT_FALSE(g_overlay_active);
    EXPECT_TRUE(has(read("config.ini"), "Volume = 95")) << read("config.ini");
    EXPECT_TRUE(has(read("config.ini"), "Autosave = 1")) << read("config.ini");
    EXPECT_TRUE(exists("saves/saveauto.sav")) << "the autosave";
    EXPECT_TRUE(exists("saves/save.srm")) << "the battery save";
  }
}

// ---- The in-game launcher from the running loop, with a scripted launcher.

namespace {

struct LauncherPlay {
  int runs;
  u32 opened_at;                  /* frames done when it last ran */
  void (*edit)(LauncherSettings *);
  u32 command_at, gesture_at;     /* OpenLauncher, or the gesture held for 10 frames (0: never) */
  int action;                     /* what the launcher answers */
};
LauncherPlay g_launcher;

int scripted_launcher(const char *, LauncherSettings *settings, LauncherProfile *profile, const char *,
                      const char *, char *out, size_t out_size) {
  g_launcher.runs++;
  g_launcher.opened_at = g_host_frame;
  EXPECT_EQ(profile->in_game, 1);
  if (g_launcher.edit) g_launcher.edit(settings);
  if (out_size) out[0] = 0;
  return g_launcher.action;
}

void launcher_per_frame(f64) {
  const u32 done = g_host_frame;
  if (g_launcher.command_at && done == g_launcher.command_at) host_command(CMD_OPEN_LAUNCHER, 1);
  if (g_launcher.gesture_at && done == g_launcher.gesture_at) g_gamepad_pads |= 0x4 | 0x8; /* Select+Start */
  if (g_launcher.gesture_at && done == g_launcher.gesture_at + 10) g_gamepad_pads &= ~(0x4u | 0x8u);
}

} // namespace

// The title's in-game launcher in the running loop: a title that offers it, the scripted
// launcher in place of the window, and a script in place of the executable that keeps
// the arguments of a restart. One test a case or two: every run brings up a machine the
// runtime keeps for the process.
class InGameLauncherLoopTest : public OverlayLoopTest {
protected:
  void SetUp() override {
    OverlayLoopTest::SetUp();
    write("morvek", "#!/bin/sh\necho \"$@\" > '" + dir_ + "/args.tmp' && mv '" + dir_ + "/args.tmp' '" + dir_ +
                        "/args.txt'\n");
    ASSERT_EQ(chmod("morvek", 0755), 0);
    write("config.ini", "[Controller]\nLauncherGesture = Select+Start\n");
    title_.per_frame = launcher_per_frame;
    title_.ingame_launcher = 1;
    launcher_set_run_override(scripted_launcher);
    g_launcher = LauncherPlay{};
  }
  void TearDown() override {
    unsetenv("MORVEK_INGAME_LAUNCHER_SELFTEST");
    OverlayLoopTest::TearDown();
  }
  // A run of 40 frames; the scripted launcher's runs.
  int run_launcher(u32 command_at, u32 gesture_at) {
    g_launcher.command_at = command_at;
    g_launcher.gesture_at = gesture_at;
    EXPECT_EQ(run(Play{}, 40), 0) << err_;
    return g_launcher.runs;
  }
  void expect_applied_at(u32 frames_done) {
    EXPECT_EQ(g_launcher.opened_at, frames_done);
    EXPECT_TRUE(has(err_, "in-game launcher CLOSED - settings applied, guest resuming")) << err_;
    EXPECT_TRUE(has(err_, "exit: RUN_FRAMES reached after 40 frames")) << err_;
    EXPECT_FALSE(exists("args.txt"));
  }
};

// First in this file: the switch is read once a process, by the first loop that offers
// the launcher.
TEST_F(InGameLauncherLoopTest, TheSelfTestOpensItAtItsFrame) {
  setenv("MORVEK_INGAME_LAUNCHER_SELFTEST", "0x10", 1);
  EXPECT_EQ(run_launcher(0, 0), 1) << err_;
  EXPECT_TRUE(has(err_, "[ingame_launcher_selftest] opening the launcher at frame 16\n")) << err_;
  expect_applied_at(16);
}

TEST_F(InGameLauncherLoopTest, OpenLauncherAndTheGestureDoNothingWhereTheTitleDoesNotOfferIt) {
  title_.ingame_launcher = 0; /* this build's descriptor */
  EXPECT_EQ(run_launcher(10, 20), 0) << err_;
  EXPECT_FALSE(has(err_, "in-game launcher OPEN")) << err_;
  EXPECT_TRUE(has(err_, "exit: RUN_FRAMES reached after 40 frames")) << err_;
  title_.ingame_launcher = 1;
  EXPECT_EQ(run_launcher(10, 0), 1) << err_;
  expect_applied_at(11);
}

TEST_F(InGameLauncherLoopTest, ItsGestureOpensItOnceWhileHeld) {
  EXPECT_EQ(run_launcher(0, 20), 1) << err_;
  expect_applied_at(21);
}

// A new audio rate: the state of this moment goes to saves/resume.sav and the program
// starts again with it and the ROM.
TEST_F(InGameLauncherLoopTest, ANewAudioRateRestartsTheProgramFromThisMoment) {
  write("config.ini", "");
  g_launcher.edit = [](LauncherSettings *s) { s->audio_rate = 48000; };
  EXPECT_EQ(run_launcher(10, 0), 1) << err_;
  EXPECT_TRUE(has(err_, "in-game launcher: the audio rate changed, which a running game cannot take; restarting from "
                        "this moment"))
      << err_;
  EXPECT_TRUE(has(err_, "exit: in-game launcher: restarting to apply a setting after 11 frames")) << err_;
  EXPECT_TRUE(has(err_, "in-game launcher: restarted")) << err_;
  EXPECT_TRUE(exists("saves/resume.sav"));
  EXPECT_TRUE(has(read("config.ini"), "AudioFreq = 48000")) << read("config.ini");
  // The restarted program runs on its own: wait for its line (a generous deadline only
  // ends a program that never writes it).
  std::string args;
  for (int i = 0; i < 3000 && (args = read("args.txt")) == "<missing>"; i++) usleep(10000);
  EXPECT_EQ(args, "--no-launcher --resume-state " + dir_ + "/saves/resume.sav --rom " + dir_ + "/demo.sfc\n");
}

// The player quits from the launcher: the program ends there, with its settings kept.
TEST_F(InGameLauncherLoopTest, AQuitFromItEndsTheProgramWithItsSettings) {
  g_launcher.action = LAUNCHER_ACTION_QUIT;
  g_launcher.edit = [](LauncherSettings *s) { s->volume = 40; };
  EXPECT_EQ(run_launcher(10, 0), 1) << err_;
  EXPECT_TRUE(has(err_, "exit: player quit from the in-game launcher after 11 frames")) << err_;
  EXPECT_TRUE(has(read("config.ini"), "Volume = 40")) << read("config.ini");
  EXPECT_FALSE(has(err_, "in-game launcher: restarted")) << err_;
  EXPECT_FALSE(exists("args.txt"));
}
