// The in-game launcher over a running machine, with a scripted launcher in place of the
// window: which changes apply at once, which restart the program (from a resume state
// saved at this moment, or without one for another ROM), and the faults on the way.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "host/commands.h"
#include "host/settings/settings.h"
#include "host/desktop_main.h"
#include "host/frame_loop.h"
#include "host/launcher.h"
#include "host/overlay.h"
#include "host/present.h"
#include "host/renderer.h"
#include "host/rom_select.h"
#include "host/title.h"
#include "launcher_lib/settings_ops.h"
#include "platform/sdl_layer.h"
#include "snapshot/machine/save_dir_fixture.h"
#include "support/machine_fixture.h"
#include "support/test_files.h"

namespace {

// What the scripted launcher does: its action, the ROM it hands back and its edit.
struct Script {
  // Handed back to the host as the launcher's result. SetUp's fresh Script leaves it zero, and
  // only QuitAndNoWindow sets another value.
  int action;
  std::string rom;
  // A plain function pointer, so the tests' lambdas cannot capture anything; null means the player
  // changed nothing.
  void (*edit)(LauncherSettings *s);
  int runs;
  // Taken while the launcher runs, because the mode is 1 again by the time the test can look.
  int pregame_seen;
};
// Global because the override is a plain function with no way to reach the fixture.
Script g_script;

// Stands in for the window through launcher_set_run_override. It edits the very settings object
// the host passed in, so the host sees the edit as if the player had made it.
int scripted_launcher(const char *, LauncherSettings *settings, LauncherProfile *profile, const char *, const char *,
                      char *out, size_t out_size) {
  g_script.runs++;
  g_script.pregame_seen = tolv_pregame_mode();
  EXPECT_EQ(profile->in_game, 1);
  if (g_script.edit) g_script.edit(settings);
  // Bounded by the host's buffer and always terminated; with no scripted ROM the host gets an
  // empty string.
  snprintf(out, out_size, "%s", g_script.rom.c_str());
  return g_script.action;
}

// SetUp empties the renderer's table and then puts this in, so that a call through apply_vsync has
// a function to land on.
void no_vsync(int) {}

class IngameLauncherTest : public SaveDirTest {
protected:
  void SetUp() override {
    SaveDirTest::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // A copy, so that a test can switch the in-game launcher on or change env_prefix without
    // altering the program's own descriptor. g_title then points into the fixture, which is why
    // TearDown must point it back before the fixture goes away.
    title_ = g_title_descriptor;
    title_.ingame_launcher = 1;
    g_title = &title_;
    config_reset();
    config_set_player_count(2);
    ASSERT_TRUE(sdl_layer_init(SDL_LAYER_INIT_VIDEO | SDL_LAYER_INIT_GAMEPAD)) << sdl_layer_get_error();
    g_window = sdl_layer_create_window("ingame", 640, 480, SDL_LAYER_WINDOW_RESIZABLE);
    ASSERT_NE(g_window, nullptr) << sdl_layer_get_error();
    saved_renderer_ = g_renderer;
    g_renderer = RendererOps{};
    g_renderer.apply_vsync = no_vsync;
    ASSERT_TRUE(machine_fixture_load_test_rom("floor_churn"));
    machine_fixture_run_frames(3, 0, false);
    // The machine runs floor_churn, but g_rom_path names this file, so the launcher's choice is
    // compared with these 4,096 bytes.
    ASSERT_TRUE(test_file_write("game.sfc", std::string(4096, 'G')));
    ASSERT_TRUE(host_make_absolute("game.sfc", g_rom_path, sizeof g_rom_path));
    ASSERT_EQ(mkdir("saves", 0777), 0);
    // The starting values against which the edits count as changes: a scale of 3 differs from 2,
    // and a rate of 48000 or 44100 from 32040.
    ASSERT_TRUE(test_file_write("config.ini", "[Graphics]\nWindowScale = 2\n[Sound]\nAudioFreq = 32040\n"));
    testing::internal::CaptureStderr();
    ReadConfigFile("config.ini");
    testing::internal::GetCapturedStderr();
    g_config_path = nullptr;
    g_mod_state_path[0] = 0;
    // The restart request and the script are globals that outlive a test, so each test begins with
    // both emptied.
    g_ingame_restart = HostIngameRestart{};
    g_script = Script{};
    launcher_set_run_override(scripted_launcher);
  }
  void TearDown() override {
    launcher_set_run_override(nullptr);
    g_renderer = saved_renderer_;
    sdl_layer_destroy_window(g_window);
    g_window = nullptr;
    sdl_layer_quit();
    g_title = &g_title_descriptor;
    g_rom_path[0] = 0;
    g_mod_state_path[0] = 0;
    g_ingame_restart = HostIngameRestart{};
    config_reset();
    SaveDirTest::TearDown();
  }
  // One run of the in-game launcher; the log it wrote.
  std::string run() {
    // Reset here so that a second run in one test is judged on its own result. g_ingame_restart is
    // not reset: a test that runs again after a restart was requested has to clear it first.
    running_ = 1;
    reason_ = nullptr;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    host_ingame_launcher(&running_, &reason_);
    // Both streams are joined, standard error first, so a test can search for a message without
    // knowing which stream carried it. The order between the two streams is lost.
    const std::string out = testing::internal::GetCapturedStdout();
    return testing::internal::GetCapturedStderr() + out;
  }
  TitleDescriptor title_;
  RendererOps saved_renderer_;
  u8 running_ = 1;
  const char *reason_ = nullptr;
};

// Any failure of stat counts as absent, not only a missing file.
bool exists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

} // namespace

TEST_F(IngameLauncherTest, OnlyTheWindowScaleAppliesWithoutARestart) {
  g_script.edit = [](LauncherSettings *s) { s->window_scale = 3; };
  const std::string log = run();
  EXPECT_EQ(g_script.runs, 1);
  EXPECT_EQ(g_script.pregame_seen, 0) << "the launcher runs in game";
  EXPECT_EQ(tolv_pregame_mode(), 1);
  EXPECT_EQ(running_, 1);
  EXPECT_FALSE(g_ingame_restart.requested);
  EXPECT_EQ(g_host_settings.window_scale, 3);
  EXPECT_NE(log.find("in-game launcher CLOSED - settings applied, guest resuming"), std::string::npos) << log;
  // Nothing restarts, so no state may be written either.
  EXPECT_FALSE(exists("saves/resume.sav"));
  EXPECT_FALSE(g_overlay_active);
  EXPECT_EQ(g_pacer_resync, 1);
}

TEST_F(IngameLauncherTest, AChangedAudioRateRestartsFromAResumeState) {
  // 32040 becomes 48000, which takes the restart path: the state is saved, the request filled in
  // and the loop told to stop.
  g_script.edit = [](LauncherSettings *s) { s->audio_rate = 48000; };
  const std::string log = run();
  EXPECT_EQ(running_, 0);
  ASSERT_NE(reason_, nullptr);
  EXPECT_STREQ(reason_, "in-game launcher: restarting to apply a setting");
  EXPECT_TRUE(g_ingame_restart.requested);
  EXPECT_TRUE(g_ingame_restart.resume);
  EXPECT_STREQ(g_ingame_restart.rom_path, g_rom_path);
  char expect[HOST_PATH_SIZE];
  // The request must hold the absolute form of the path, which still finds the file if the working
  // folder changes.
  ASSERT_TRUE(host_make_absolute("saves/resume.sav", expect, sizeof expect));
  EXPECT_STREQ(g_ingame_restart.resume_state_path, expect);
  EXPECT_EQ(g_ingame_restart.resume_state_path[0], '/');
  EXPECT_TRUE(exists("saves/resume.sav"));
  EXPECT_NE(log.find("the audio rate changed, which a running game cannot take; restarting from this moment"),
            std::string::npos)
      << log;
}

TEST_F(IngameLauncherTest, TheChosenROM) {
  // Another path to the same bytes is the same ROM.
  ASSERT_TRUE(test_file_write("copy.sfc", std::string(4096, 'G')));
  char copy[HOST_PATH_SIZE];
  ASSERT_TRUE(host_make_absolute("copy.sfc", copy, sizeof copy));
  g_script.rom = copy;
  // The request is false after this run, so the true expected after the next one can only come
  // from the other ROM.
  run();
  EXPECT_FALSE(g_ingame_restart.requested);
  EXPECT_EQ(running_, 1);
  // Another ROM restarts without a resume state.
  ASSERT_TRUE(test_file_write("other.sfc", std::string(4096, 'O')));
  char other[HOST_PATH_SIZE];
  ASSERT_TRUE(host_make_absolute("other.sfc", other, sizeof other));
  g_script.rom = other;
  const std::string log = run();
  EXPECT_TRUE(g_ingame_restart.requested);
  EXPECT_FALSE(g_ingame_restart.resume);
  EXPECT_STREQ(g_ingame_restart.rom_path, other);
  // The moment belongs to the ROM that was running and would be of no use to another.
  EXPECT_FALSE(exists("saves/resume.sav"));
  EXPECT_NE(log.find("a different ROM changed"), std::string::npos) << log;
  // One that cannot be read counts as different.
  g_ingame_restart = HostIngameRestart{};
  // Nothing creates this file, so there are no bytes to compare.
  g_script.rom = std::string(copy) + ".missing";
  run();
  EXPECT_TRUE(g_ingame_restart.requested);
}

TEST_F(IngameLauncherTest, ChangedModsRestart) {
  ASSERT_TRUE(test_file_write("state.toml", "a = 1\n"));
  snprintf(g_mod_state_path, sizeof g_mod_state_path, "state.toml");
  // The file is rewritten while the launcher is open, so its contents before and after differ: "a
  // = 1" against "a = 2".
  g_script.edit = [](LauncherSettings *) { test_file_write("state.toml", "a = 2\n"); };
  const std::string log = run();
  EXPECT_TRUE(g_ingame_restart.requested);
  EXPECT_NE(log.find("the mods changed"), std::string::npos) << log;
  // Unchanged mods do not.
  g_ingame_restart = HostIngameRestart{};
  g_script.edit = nullptr;
  // The file still says "a = 2" from the first run. No restart here shows that the comparison is
  // with the start of this run and not with the start of the test.
  run();
  EXPECT_FALSE(g_ingame_restart.requested);
}

TEST_F(IngameLauncherTest, AStateThatCannotBeSavedAppliesTheSettings) {
  // rmdir succeeds only because nothing has been saved yet. A plain file in the folder's place
  // makes the write fail even for a user whom folder permissions would not stop.
  ASSERT_EQ(rmdir("saves"), 0);
  ASSERT_TRUE(test_file_write("saves", "not a folder")); /* saves/resume.sav cannot be written */
  g_script.edit = [](LauncherSettings *s) { s->audio_rate = 44100; };
  const std::string log = run();
  EXPECT_FALSE(g_ingame_restart.requested);
  EXPECT_EQ(running_, 1);
  // The new rate is kept although the game plays on.
  EXPECT_EQ(g_host_settings.audio_freq, 44100);
  EXPECT_NE(log.find("in-game launcher: the audio rate changed but the game could not be saved to restart; it "
                     "applies next time the game starts"),
            std::string::npos)
      << log;
}

TEST_F(IngameLauncherTest, AResumePathThatDoesNotFitIsNotCut) {
  // A working folder so deep that saves/resume.sav made absolute exceeds the restart's
  // 1,024-byte path: no restart, the settings apply, and nothing is written elsewhere.
  const std::string part(200, 'd');
  std::string deep;
  // Five parts of 200 characters and four slashes make 1,004. The slash before them and
  // "/saves/resume.sav" after them add 18, giving 1,022 before the test folder's own path and the
  // terminator are counted. Each part alone stays within the usual 255-character limit for a name.
  for (int i = 0; i < 5; i++) {
    deep += (i ? "/" : "") + part;
    ASSERT_EQ(mkdir(deep.c_str(), 0777), 0);
  }
  ASSERT_EQ(chdir(deep.c_str()), 0);
  // The folder exists here, so only the length of the path can prevent the save.
  ASSERT_EQ(mkdir("saves", 0777), 0);
  g_script.edit = [](LauncherSettings *s) { s->audio_rate = 44100; };
  const std::string log = run();
  EXPECT_FALSE(g_ingame_restart.requested);
  EXPECT_EQ(running_, 1);
  EXPECT_FALSE(exists("saves/resume.sav"));
  EXPECT_NE(log.find("the resume path does not fit"), std::string::npos) << log;
  EXPECT_NE(log.find("could not be saved to restart"), std::string::npos) << log;
  // Back to the test's own folder before TearDown. dir_ has to be absolute for this, as the
  // working folder is now five levels below it.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
}

TEST_F(IngameLauncherTest, QuitAndNoWindow) {
  const std::string before = test_file_read("config.ini");
  g_script.action = LAUNCHER_ACTION_CHOOSER;
  // One setting that applies at once and one that needs a restart, so a host that read either back
  // would be caught.
  g_script.edit = [](LauncherSettings *s) { s->audio_rate = 48000; s->window_scale = 5; };
  run();
  EXPECT_EQ(test_file_read("config.ini"), before) << "action 2 reads nothing back";
  EXPECT_EQ(running_, 1);
  EXPECT_FALSE(g_ingame_restart.requested);
  // Quitting stops the loop as a restart does; the reason and the empty request tell the two
  // apart.
  g_script.action = LAUNCHER_ACTION_QUIT;
  g_script.edit = nullptr;
  run();
  EXPECT_EQ(running_, 0);
  EXPECT_STREQ(reason_, "player quit from the in-game launcher");
  EXPECT_FALSE(g_ingame_restart.requested);
}

TEST_F(IngameLauncherTest, TheRestartSelfTestRestartsOnceAndClearsItsSwitches) {
  // Both switches, also under the title's prefix, are emptied so the restarted program
  // does not run the test again.
  title_.env_prefix = "TESTTITLE";
  setenv("MORVEK_INGAME_LAUNCHER_SELFTEST", "5", 1);
  setenv("MORVEK_INGAME_LAUNCHER_SELFTEST_RESTART", "1", 1);
  setenv("TESTTITLE_INGAME_LAUNCHER_SELFTEST_RESTART", "1", 1);
  const std::string log = run();
  EXPECT_TRUE(g_ingame_restart.requested);
  EXPECT_TRUE(g_ingame_restart.resume);
  EXPECT_TRUE(exists("saves/resume.sav"));
  EXPECT_NE(log.find("in-game launcher: the self-test changed, which a running game cannot take; restarting from "
                     "this moment"),
            std::string::npos)
      << log;
  // TESTTITLE_INGAME_LAUNCHER_SELFTEST was not set above, yet it must exist and be empty
  // afterwards: the switches are overwritten with an empty value, not removed.
  for (const char *var : {"MORVEK_INGAME_LAUNCHER_SELFTEST", "MORVEK_INGAME_LAUNCHER_SELFTEST_RESTART",
                          "TESTTITLE_INGAME_LAUNCHER_SELFTEST", "TESTTITLE_INGAME_LAUNCHER_SELFTEST_RESTART"}) {
    ASSERT_NE(getenv(var), nullptr) << var;
    EXPECT_STREQ(getenv(var), "") << var;
    unsetenv(var);
  }
  // A real change wins over the self-test's and is the one named.
  g_ingame_restart = HostIngameRestart{};
  setenv("MORVEK_INGAME_LAUNCHER_SELFTEST_RESTART", "1", 1);
  // The audio rate goes from 32040 to 48000 while the self-test's switch is also on, so both
  // reasons compete for the one message.
  g_script.edit = [](LauncherSettings *s) { s->audio_rate = 48000; };
  EXPECT_NE(run().find("the audio rate changed"), std::string::npos);
  EXPECT_STREQ(getenv("MORVEK_INGAME_LAUNCHER_SELFTEST_RESTART"), "1") << "not cleared for a real change";
  unsetenv("MORVEK_INGAME_LAUNCHER_SELFTEST_RESTART");
  // Without the switch an unchanged launcher applies and stays.
  g_ingame_restart = HostIngameRestart{};
  g_script.edit = nullptr;
  // The running rate is made equal to the one the last edit chose, so that this run finds no
  // difference in it.
  g_host_settings.audio_freq = 48000;
  run();
  EXPECT_FALSE(g_ingame_restart.requested);
}
