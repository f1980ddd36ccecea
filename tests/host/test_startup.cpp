// The host main's start-up as the executable runs it: exit statuses and messages of the
// command line, a ROM that does not verify (used after the warning when given on the
// command line, refused when remembered), no ROM and no chooser, and the chooser loop
// that a refusal reopens and a cancel ends.
#include "host/desktop_main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/codegen/codegen.h"
#include "host/commands.h"
#include "host/launcher.h"
#include "host/present.h"
#include "host/rom_select.h"
#include "snapshot/state_file.h"
#include "host_test_dir.h"
#include "platform/env_switch.h"
#include "platform/hash.h"
#include "support/cart_builder.h"
#include "support/fake_desktop.h"
#include "support/test_files.h"
#include "support/test_command.h"

namespace {

std::string sha256_hex(const std::vector<u8> &b) {
  u8 d[32];
  sha256_digest(b.data(), b.size(), d);
  char out[65];
  for (int i = 0; i < 32; i++) snprintf(out + 2 * i, 3, "%02x", d[i]);
  return out;
}

std::vector<u8> image(u8 fill) {
  CartDesc d = cart_desc_default(CART_LAYOUT_LOROM, 0x8000);
  d.fill = fill;
  CartImage img = cart_build(&d);
  std::vector<u8> v(img.data, img.data + img.size);
  cart_image_free(&img);
  return v;
}

struct RunResult {
  int status;
  std::string out, err;
};

// A title that accepts good.sfc by its SHA-256; the executable "lives" in bin/ (the
// working folder, and so rom.cfg's, unless --config keeps the test folder); no desktop;
// two frames a run.
class StartupTest : public HostDirTest {
protected:
  void SetUp() override {
    HostDirTest::SetUp();
    exe_in_bin();
    std::vector<u8> good = image(0x00), wrong = image(0x44);
    write("good.sfc", std::string(good.begin(), good.end()));
    write("wrong.sfc", std::string(wrong.begin(), wrong.end()));
    sha_ = sha256_hex(good);
    title_ = g_title_descriptor;
    title_.display_name = "Test Title";
    title_.rom_file_name = "test-title-not-anywhere.sfc";
    title_.rom_sha256_hex = sha_.c_str();
    title_.rom_crc32_hex = "00000000";
    // Headless drivers unless a test asks for others: the runs open SDL's video and audio.
    video_driver_ = std::make_unique<TestEnv>("SDL_VIDEODRIVER", "dummy");
    audio_driver_ = std::make_unique<TestEnv>("SDL_AUDIODRIVER", "dummy");
    saved_display_ = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    had_display_ = getenv("DISPLAY") != nullptr;
    unsetenv("DISPLAY");
    setenv("MORVEK_RUN_FRAMES", "2", 1);
  }
  void TearDown() override {
    unsetenv("MORVEK_RUN_FRAMES");
    if (had_display_) setenv("DISPLAY", saved_display_.c_str(), 1);
    g_title = &g_title_descriptor;
    audio_driver_.reset();
    video_driver_.reset();
    HostDirTest::TearDown();
  }
  RunResult run(std::vector<const char *> args) {
    std::vector<std::string> store = {"morvek"};
    for (const char *a : args) store.push_back(a);
    std::vector<char *> argv;
    for (auto &s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = morvek_desktop_main(&title_, (int)store.size(), argv.data());
    fflush(stdout);
    RunResult r{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    if (chdir(dir_.c_str()) != 0) ADD_FAILURE() << "chdir back";
    return r;
  }
  static bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
  std::string sha_;
  TitleDescriptor title_;
  std::string saved_display_;
  bool had_display_ = false;
  std::unique_ptr<TestEnv> video_driver_, audio_driver_;
};

TEST_F(StartupTest, CommandLineStatuses) {
  // The usage asked for (--help, -h) on standard output with status 0, where a pager
  // reads it; after a command line that cannot run, on standard error with status 2.
  struct {
    std::vector<const char *> args;
    int status;
    const char *err; /* part of standard error */
    const char *out = nullptr; /* the start of standard output */
  } cases[] = {
      {{"--help", "--bogus"}, 0, "", "usage: morvek [options] [<rom>]\n"},
      {{"-h"}, 0, "", "usage: morvek [options] [<rom>]\n"},
      {{"--coverage-capture=ON"}, 2, "--coverage-capture requires on or off\n"},
      {{"--help", "--rom"}, 2, "--rom requires a path\n\nusage: morvek"},
      {{"--frames", "3"}, 2, "unknown option: --frames\n\nusage: morvek"},
      {{"good.sfc", "extra.sfc"}, 2, "unknown argument: extra.sfc\n\nusage: morvek"},
      {{"--launcher", "--no-launcher", "good.sfc"}, 2, "mutually exclusive"},
  };
  for (const auto &c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_TRUE(has(r.err, c.err)) << r.err;
    EXPECT_FALSE(has(r.out, "[Launcher] ROM:")) << c.args[0];
    if (c.out) {
      EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
      EXPECT_FALSE(has(r.err, "usage:")) << r.err;
    } else {
      EXPECT_FALSE(has(r.out, "usage:")) << r.out;
    }
  }
  title_.game_info = nullptr;
  RunResult r = run({"good.sfc"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "morvek_desktop_main: descriptor needs display_name and game_info\n");
  EXPECT_EQ(r.out, "");
  title_.game_info = g_title_descriptor.game_info;
  title_.display_name = nullptr;
  r = run({"good.sfc"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "morvek_desktop_main: descriptor needs display_name and game_info\n");
}

// MORVEK_KEYMAP_DUMP names, for a few commands, the probed key that triggers it.
TEST_F(StartupTest, KeymapDumpNamesTheProbedKeys) {
  setenv("MORVEK_KEYMAP_DUMP", "1", 1);
  write("config.ini", "[KeyMap]\nScreenshot = Ctrl+F12\n");
  RunResult r = run({"--config", "config.ini", "good.sfc"});
  unsetenv("MORVEK_KEYMAP_DUMP");
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char *line : {"[keymap] VolumeUp = Keypad +\n", "[keymap] VolumeDown = Keypad -\n",
                           "[keymap] Pause = Shift+P\n", "[keymap] Rewind = F12\n", "[keymap] Screenshot = Ctrl+F12\n",
                           "[keymap] DisplayPerf = F\n", "[keymap] Reset = Ctrl+R\n",
                           "[keymap] OpenLauncher = (unbound among the probed keys)\n"})
    EXPECT_TRUE(has(r.out, line)) << line << r.out;
}

TEST_F(StartupTest, ACommandLineRomThatDoesNotVerifyRunsAfterTheWarning) {
  RunResult r = run({"--config", "config.ini", "wrong.sfc"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string path = dir_ + "/wrong.sfc";
  EXPECT_TRUE(has(r.err, "[Launcher] ROM not recognized: '" + path + "'\n[Launcher] ")) << r.err;
  EXPECT_TRUE(has(r.err, "Test Title needs Test Title (USA) (SHA-256 " + sha_ + ").")) << r.err;
  EXPECT_TRUE(has(r.err, "[Launcher] Warning: continuing anyway with an unverified ROM\n")) << r.err;
  EXPECT_TRUE(has(r.out, "[Launcher] ROM: " + path + "\n")) << r.out;
  EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 2 frames\n")) << r.err;
  EXPECT_EQ(read("rom.cfg"), path + "\n"); /* in the working folder: --config keeps it */

  r = run({"--rom", "good.sfc"}); /* anchors into bin/: the path was made absolute first */
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(has(r.err, "continuing anyway")) << r.err;
  EXPECT_TRUE(has(r.err, "[Launcher] Config/saves anchored to '" + dir_ + "/bin/'.")) << r.err;
  EXPECT_TRUE(has(r.out, "[Launcher] ROM: " + dir_ + "/good.sfc\n")) << r.out;
  EXPECT_TRUE(exists("bin/config.ini"));
  EXPECT_TRUE(exists("bin/keybinds.ini"));
  EXPECT_EQ(read("bin/rom.cfg"), dir_ + "/good.sfc\n");
}

TEST_F(StartupTest, NoRomAndNoChooserEndsWithStatusOne) {
  RunResult r = run({"--no-launcher"});
  EXPECT_EQ(r.status, 1);
  const std::string tail = "  --help, -h            this message.\n\nYou must legally own a copy of Test Title.\n";
  EXPECT_TRUE(has(r.err, "[Launcher] No ROM selected - exiting.\nusage: morvek [options] [<rom>]\n")) << r.err;
  ASSERT_GE(r.err.size(), tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  EXPECT_FALSE(exists("bin/rom.cfg"));
}

// A remembered ROM that no longer loads (moved away) is forgotten with the reason; a
// wrong dump stays remembered and is refused again at the next start.
TEST_F(StartupTest, RememberedRoms) {
  struct {
    const char *remembered;
    int status;
    bool box; /* the refusal's message box, on standard error headless */
    const char *label;
    bool kept; /* rom.cfg still names it */
  } cases[] = {
      {"good.sfc", 0, false, nullptr, true},
      {"wrong.sfc", 1, true, "ROM not recognized", true},
      {"deleted.sfc", 1, false, "ROM unreadable", false}, /* a stale path: no box */
  };
  for (const auto &c : cases) {
    const std::string remembered = dir_ + "/" + c.remembered;
    write("rom.cfg", remembered + "\n");
    RunResult r = run({"--config", "config.ini"});
    EXPECT_EQ(read("rom.cfg"), c.kept ? remembered + "\n" : "<missing>") << c.remembered;
    EXPECT_EQ(has(r.err, "[Launcher] Forgetting the remembered ROM " + remembered + ": This file is not there"),
              !c.kept)
        << r.err;
    EXPECT_EQ(r.status, c.status) << c.remembered << r.err;
    EXPECT_EQ(has(r.err, "\n\nPlease select the correct ROM file."), c.box) << c.remembered << r.err;
    if (c.label) {
      EXPECT_TRUE(has(r.err, std::string("[Launcher] ") + c.label + ": '")) << r.err;
      EXPECT_FALSE(has(r.err, "continuing anyway")) << r.err;
      EXPECT_TRUE(has(r.err, "[Launcher] No ROM selected - exiting.\n")) << r.err;
    } else {
      EXPECT_TRUE(has(r.out, std::string("[Launcher] ROM: ") + dir_ + "/" + c.remembered)) << r.out;
    }
  }
}

TEST_F(StartupTest, TheChooserReopensAfterARefusalAndACancelEndsIt) {
  FakeDesktop desk;
  desk.enter(dir_ + "/fakebin");
  // Answers each call with the next line of answers.txt; past the end it cancels.
  write("answers.txt", dir_ + "/wrong.sfc\n" + dir_ + "/wrong.sfc\n");
  // SDL shows its message boxes through zenity too when it cannot reach the display:
  // those calls only count in boxes. (Shell built-ins only: PATH holds the fakes alone.)
  desk.program("zenity", "cd '" + dir_ + "'\n"
                         "[ \"$1\" = --file-selection ] || { echo box >> boxes; exit 0; }\nn=0; [ -f calls ] && read n < calls; n=$((n+1)); echo $n > calls\n"
                         "i=0; while IFS= read -r line; do i=$((i+1)); "
                         "[ $i -eq $n ] && { printf '%s\\n' \"$line\"; exit 0; }; done < answers.txt\nexit 1");
  RomCheckContext ctx = {sha_.c_str(), nullptr, 0, "Test Title", nullptr};
  const char *argv[1] = {"morvek"};
  char out[HOST_PATH_SIZE];
  testing::internal::CaptureStderr();
  int ok = rom_choose_verified(1, argv, out, sizeof out, &ctx);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ok, 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(read("calls"), "3\n"); /* two refusals, then the cancel */
  // Each refusal said why: a box through the fake, or its text on standard error.
  int boxes = exists("boxes") ? (int)read("boxes").size() / 4 : 0;
  for (size_t at = err.find("Please select the correct ROM file."); at != std::string::npos;
       at = err.find("Please select the correct ROM file.", at + 1))
    boxes++;
  EXPECT_EQ(boxes, 2) << err;
  size_t first = err.find("[Launcher] ROM not recognized");
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_NE(err.find("[Launcher] ROM not recognized", first + 1), std::string::npos) << err;
  EXPECT_TRUE(has(err, "[Launcher] Choose another file, or cancel to exit.\n")) << err;
  EXPECT_TRUE(has(err, "[Launcher] No ROM selected - exiting.\n")) << err;

  // A refusal, then the right file: accepted and remembered.
  write("calls", "0\n");
  write("answers.txt", dir_ + "/wrong.sfc\n" + dir_ + "/good.sfc\n");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ok = rom_choose_verified(1, argv, out, sizeof out, &ctx);
  fflush(stdout);
  std::string so = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(std::string(out), dir_ + "/good.sfc");
  EXPECT_EQ(so, "[Launcher] ROM: " + dir_ + "/good.sfc\n");
  EXPECT_EQ(read("rom.cfg"), dir_ + "/good.sfc\n");
  desk.leave();
}

// A launcher whose window cannot be made: start-up goes on with the ROM chooser.
int no_window_launcher(const char *, LauncherSettings *, LauncherProfile *, const char *, const char *, char *,
                       size_t) {
  return LAUNCHER_ACTION_CHOOSER;
}

std::string g_initial_rom; /* what the recording launcher was offered */
int recording_launcher(const char *, LauncherSettings *, LauncherProfile *, const char *, const char *initial, char *,
                       size_t) {
  g_initial_rom = initial ? initial : "(none)";
  return LAUNCHER_ACTION_QUIT;
}

// The launcher is offered the ROM the start takes: the one given, else the one rom.cfg
// remembers, else one by the title's file names (rom.sfc beside the executable).
TEST_F(StartupTest, TheLauncherIsOfferedTheGivenThenTheRememberedThenTheFoundRom) {
  launcher_set_run_override(recording_launcher);
  const char *was = getenv("SDL_VIDEODRIVER");
  const std::string saved = was ? was : "";
  setenv("SDL_VIDEODRIVER", "offscreen", 1); /* "dummy" never opens the launcher */
  write("bin/rom.sfc", test_file_read("good.sfc"));
  struct {
    const char *what;
    std::vector<const char *> args;
    bool remembered; /* rom.cfg names wrong.sfc */
    std::string offered;
  } cases[] = {
      {"given", {"--launcher", "good.sfc"}, true, dir_ + "/good.sfc"},
      {"remembered over found", {}, true, dir_ + "/wrong.sfc"},
      {"found", {}, false, dir_ + "/bin/rom.sfc"},
  };
  for (const auto &c : cases) {
    remove("bin/rom.cfg");
    if (c.remembered) write("bin/rom.cfg", dir_ + "/wrong.sfc\n");
    g_initial_rom.clear();
    RunResult r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    EXPECT_EQ(g_initial_rom, c.offered) << c.what << r.err;
  }
  if (was) setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
  else unsetenv("SDL_VIDEODRIVER");
  launcher_set_run_override(nullptr);
}

// A ROM remembered in rom.cfg with SkipLauncher set is checked before it is used: one that
// does not verify is not played (the launcher opens instead, and the chooser refuses it).
// The launcher here is one without a window, so the chooser follows it.
TEST_F(StartupTest, SkipLauncherChecksTheRememberedRom) {
  launcher_set_run_override(no_window_launcher);
  struct {
    const char *remembered;
    int status;
    bool skipped; /* "launcher skipped (SkipLauncher=1, cached rom)" */
    const char *err;
  } cases[] = {
      {"good.sfc", 0, true, "exit: RUN_FRAMES reached after 2 frames"},
      {"wrong.sfc", 1, false, "[Launcher] ROM not recognized: '"},
      {"deleted.sfc", 1, false, "launcher: opening GUI"},
  };
  const char *was = getenv("SDL_VIDEODRIVER");
  const std::string saved = was ? was : "";
  setenv("SDL_VIDEODRIVER", "offscreen", 1); /* "dummy" never opens the launcher */
  for (const auto &c : cases) {
    write("bin/config.ini", "[General]\nSkipLauncher = 1\n");
    write("bin/rom.cfg", dir_ + "/" + c.remembered + "\n");
    RunResult r = run({});
    EXPECT_EQ(r.status, c.status) << c.remembered << r.err;
    EXPECT_EQ(has(r.err, "launcher skipped (SkipLauncher=1, cached rom)"), c.skipped) << c.remembered << r.err;
    EXPECT_TRUE(has(r.err, c.err)) << c.remembered << r.err;
  }
  // --launcher opens it even with a ROM on the command line; the dummy video driver never.
  RunResult r = run({"--launcher", "--config", "config.ini", "good.sfc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "launcher: opening GUI")) << r.err;
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  r = run({"--launcher", "--config", "config.ini", "good.sfc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(has(r.err, "launcher: opening GUI")) << r.err;
  if (was) setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
  else unsetenv("SDL_VIDEODRIVER");
  launcher_set_run_override(nullptr);
}

// --resume-state loads the file; only the program's own resume file is deleted after the
// load, never a file the user named; a file that does not load is kept.
TEST_F(StartupTest, ResumeStateDeletesOnlyTheProgramsOwnFile) {
  RunResult r = run({"--config", "config.ini", "good.sfc"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(mkdir("saves", 0777) == 0 || exists("saves"), true);
  ASSERT_TRUE(snes_state_write_file("saves/resume.sav"));
  ASSERT_TRUE(snes_state_write_file("mine.sav"));
  write("broken.sav", "SLTR");
  struct {
    const char *file;
    const char *log;
    bool kept;
  } cases[] = {
      {"mine.sav", ": loaded", true},
      {"saves/resume.sav", ": loaded", false},
      {"broken.sav", ": FAILED to load (kept)", true},
  };
  for (const auto &c : cases) {
    r = run({"--config", "config.ini", "--resume-state", c.file, "good.sfc"});
    EXPECT_EQ(r.status, 0) << c.file << r.err;
    EXPECT_TRUE(has(r.err, host_log_text("resume state " + dir_ + "/" + c.file + c.log))) << r.err;
    EXPECT_EQ(exists(c.file), c.kept) << c.file;
  }
}

// The sound settings' clamps: the stream is always stereo, a rate outside 11025..48000
// opens at 44100, a buffer that is not a power of two becomes 2048.
TEST_F(StartupTest, SoundSettingsAreClampedBeforeTheStreamOpens) {
  struct {
    const char *sound;
    const char *opened;
  } cases[] = {
      {"AudioFreq = 8000\nAudioSamples = 1000\nAudioChannels = 1\n",
       "audio device opened: freq=44100 (want 44100) ch=2 samples=2048 frames_per_block=735"},
      {"AudioFreq = 48000\nAudioSamples = 512\n", "audio device opened: freq=48000 (want 48000) ch=2 samples=512 "},
      {"EnableAudio = 0\n", "audio disabled in config"},
  };
  for (const auto &c : cases) {
    write("config.ini", std::string("[Sound]\n") + c.sound);
    RunResult r = run({"--config", "config.ini", "good.sfc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, c.opened)) << c.sound << r.err;
  }
}

// Turbo runs unpaced and presents only every 16th frame. (--paused starts the game
// paused until the Pause key: player_start.py plays that under Xvfb.)
TEST_F(StartupTest, TurboPresentsEverySixteenthFrame) {
  setenv("MORVEK_RUN_FRAMES", "48", 1);
  setenv("MORVEK_PRESENT_LOG", "presents.csv", 1);
  host_present_reset_diagnostics();
  g_turbo = true;
  RunResult r = run({"--config", "config.ini", "good.sfc"});
  g_turbo = false;
  unsetenv("MORVEK_PRESENT_LOG");
  host_present_reset_diagnostics();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "video totals: simulations=48 presentations=3 ")) << r.err;
  std::string log = read("presents.csv");
  std::vector<std::string> frames;
  for (size_t at = log.find('\n'); at != std::string::npos && at + 1 < log.size(); at = log.find('\n', at + 1))
    frames.push_back(log.substr(log.find(',', at) + 1, log.find(',', log.find(',', at) + 1) - log.find(',', at) - 1));
  EXPECT_EQ(frames, (std::vector<std::string>{"16", "32", "48"})) << log;
}

// A present log named by a path longer than any buffer of the presentation's is written
// at that path, not at a cut one.
TEST_F(StartupTest, APresentLogAtALongPathIsWrittenThere) {
  std::string dir = dir_;
  while (dir.size() < 1200) dir += "/" + std::string(100, 'p');
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/presents.csv";
  setenv("MORVEK_RUN_FRAMES", "3", 1);
  setenv("MORVEK_PRESENT_LOG", path.c_str(), 1);
  host_present_reset_diagnostics();
  RunResult r = run({"--config", "config.ini", "good.sfc"});
  unsetenv("MORVEK_PRESENT_LOG");
  host_present_reset_diagnostics();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read(path).rfind("present,frame,alpha,crc32,luma\n", 0), 0u) << r.err;
}

// A title whose refresh-rate hook answers its own rate presents at that rate, apart from
// the simulated frames; without the hook every frame is presented once (the 2-frame runs).
TEST_F(StartupTest, DecoupledPresentationFollowsTheTitlesRefreshRate) {
  setenv("MORVEK_RUN_FRAMES", "60", 1);
  title_.refresh_rate = [](f64) { return 4.0; };
  write("config.ini", "[Graphics]\nNewRenderer = 1\n");
  RunResult r = run({"--config", "config.ini", "good.sfc"});
  EXPECT_EQ(r.status, 0) << r.err;
  const size_t at = r.err.find("video totals: simulations=60 presentations=");
  ASSERT_NE(at, std::string::npos) << r.err;
  int presents = 0;
  double seconds = 0;
  ASSERT_EQ(sscanf(r.err.c_str() + at, "video totals: simulations=60 presentations=%d seconds=%lf", &presents, &seconds),
            2);
  // Four presentations a second of the run (one second when the machine keeps up), the
  // first at once and the last forced by the frame limit; a re-anchoring after a stall on
  // a loaded machine may add one. Judged against the run's own length, so a slow run is
  // judged as a quick one is (a run of one second: at most 10), and never one presentation
  // a simulated frame.
  EXPECT_GE(presents, 2);
  EXPECT_LE(presents, (int)(seconds * 4 * 1.5) + 4) << seconds;
  EXPECT_LT(presents, 60) << seconds;
}

// Autosave: the autosave (saves/saveauto.sav) is saved at exit and loaded at the next
// start. A setting changed while running (here the volume step of MORVEK_VOLUME_DEMO) is
// written back at exit.
TEST_F(StartupTest, AutosaveAndChangedSettingsAreWrittenAtExit) {
  write("config.ini", "[General]\nAutosave = 1\n\n[Sound]\nVolume = 80\n");
  RunResult r = run({"--config", "config.ini", "good.sfc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "*** Saving the autosave: saves/saveauto.sav")) << r.out;
  EXPECT_TRUE(exists("saves/saveauto.sav"));
  EXPECT_TRUE(has(read("config.ini"), "Volume = 80\n")); /* nothing changed: not rewritten */
  EXPECT_FALSE(exists("config.ini.bak"));

  setenv("MORVEK_VOLUME_DEMO", "1", 1);
  env_switch_reset_all();
  r = run({"--config", "config.ini", "good.sfc"});
  unsetenv("MORVEK_VOLUME_DEMO");
  env_switch_reset_all();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "*** Loading the autosave: saves/saveauto.sav")) << r.out;
  EXPECT_TRUE(has(read("config.ini"), "Volume = 75\n")) << read("config.ini");
  EXPECT_TRUE(has(read("config.ini"), "Autosave = 1\n"));
}

// The in-game launcher's restart starts the executable again with the chosen options:
// "--no-launcher" unless the launcher was asked for, the settings file, the resume file
// when asked, and always "--rom".
TEST_F(StartupTest, InGameRestartRelaunchesWithTheChosenOptions) {
  write("bin/morvek", "#!/bin/sh\necho \"$@\" > '" + dir_ + "/args.tmp' && mv '" + dir_ + "/args.tmp' '" + dir_ +
                          "/args.txt'\n");
  ASSERT_EQ(chmod("bin/morvek", 0755), 0);
  struct {
    bool launcher, resume;
    std::string args;
  } cases[] = {
      {false, true, "--no-launcher --config " + dir_ + "/config.ini --resume-state saves/resume.sav --rom /r/x.sfc"},
      {true, false, "--launcher --config " + dir_ + "/config.ini --rom /r/x.sfc"},
  };
  for (const auto &c : cases) {
    unlink("args.txt");
    g_ingame_restart = HostIngameRestart{};
    g_ingame_restart.requested = true;
    g_ingame_restart.launcher = c.launcher;
    g_ingame_restart.resume = c.resume;
    snprintf(g_ingame_restart.rom_path, sizeof g_ingame_restart.rom_path, "/r/x.sfc");
    snprintf(g_ingame_restart.resume_state_path, sizeof g_ingame_restart.resume_state_path, "saves/resume.sav");
    RunResult r = run({"--config", "config.ini", "good.sfc"});
    g_ingame_restart = HostIngameRestart{};
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "in-game launcher: restarted")) << r.err;
    // The restarted program runs on its own: wait for its whole line (a generous
    // deadline only ends a program that never writes it).
    std::string args = read("args.txt");
    for (int i = 0; i < 6000 && (args.empty() || args.back() != '\n'); i++) {
      usleep(10000);
      args = read("args.txt");
    }
    EXPECT_EQ(args, c.args + "\n");
  }
  // No executable to start: status 1.
  unlink("bin/morvek");
  g_ingame_restart.requested = true;
  RunResult r = run({"--config", "config.ini", "good.sfc"});
  g_ingame_restart = HostIngameRestart{};
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "in-game launcher: restart FAILED; start the game again")) << r.err;
}

// A launcher that returns 3 (code generation done): the stored relaunch path, when the
// launcher stored one, is started with --launcher and the program ends with status 0.
std::string g_codegen_relaunch_target; /* "" : the launcher stores nothing */
int codegen_done_launcher(const char *, LauncherSettings *, LauncherProfile *, const char *, const char *, char *out,
                          size_t out_size) {
  if (!g_codegen_relaunch_target.empty()) launcher_relaunch_store(g_codegen_relaunch_target.c_str());
  snprintf(out, out_size, "/roms/chosen.sfc");
  return LAUNCHER_ACTION_CODEGEN;
}

TEST_F(StartupTest, LauncherResultThreeEndsInTheCodeGenerationRelaunch) {
  write("bin/morvek", "#!/bin/sh\necho \"$@\" > '" + dir_ + "/args.tmp' && mv '" + dir_ + "/args.tmp' '" + dir_ +
                          "/args.txt'\n");
  ASSERT_EQ(chmod("bin/morvek", 0755), 0);
  video_driver_.reset();
  video_driver_ = std::make_unique<TestEnv>("SDL_VIDEODRIVER", "offscreen"); /* the launcher is wanted */
  launcher_set_run_override(codegen_done_launcher);
  std::vector<std::string> store = {"morvek", "--launcher"};
  char *argv[] = {store[0].data(), store[1].data(), nullptr};
  g_codegen_relaunch_target = "";
  EXPECT_EXIT(morvek_desktop_main(&title_, 2, argv), testing::ExitedWithCode(1),
              "morvek-codegen: relaunch requested but no path");
  g_codegen_relaunch_target = dir_ + "/bin/morvek";
  EXPECT_EXIT(morvek_desktop_main(&title_, 2, argv), testing::ExitedWithCode(0),
              "morvek-codegen: relaunching " + dir_ + "/bin/morvek");
  launcher_set_run_override(nullptr);
  std::string args = read("args.txt");
  for (int i = 0; i < 6000 && (args.empty() || args.back() != '\n'); i++) {
    usleep(10000);
    args = read("args.txt");
  }
  EXPECT_EQ(args, "--launcher\n");
  EXPECT_EQ(read("bin/rom.cfg"), "/roms/chosen.sfc\n");
}

// MORVEK_STATE_TRACE writes one line a frame from MORVEK_STATE_TRACE_START_FRAME on.
TEST_F(StartupTest, StateTraceStartsAtItsStartFrame) {
  setenv("MORVEK_RUN_FRAMES", "8", 1);
  setenv("MORVEK_STATE_TRACE", "trace.csv", 1);
  setenv("MORVEK_STATE_TRACE_START_FRAME", "5", 1);
  RunResult r = run({"--config", "config.ini", "good.sfc"});
  unsetenv("MORVEK_STATE_TRACE");
  unsetenv("MORVEK_STATE_TRACE_START_FRAME");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string t = read("trace.csv");
  std::vector<std::string> frames;
  for (size_t at = 0; at < t.size(); at = t.find('\n', at) + 1) frames.push_back(t.substr(at, t.find(',', at) - at));
  EXPECT_EQ(frames, (std::vector<std::string>{"5", "6", "7", "8"})) << t;
}

// MORVEK_FRAME_TIMING: a header and one row per presentation, written at exit.
TEST_F(StartupTest, FrameTimingFileHasARowPerPresentation) {
  setenv("MORVEK_RUN_FRAMES", "10", 1);
  setenv("MORVEK_FRAME_TIMING", "timing.csv", 1);
  write("config.ini", "[General]\nDisableFrameDelay = 1\n");
  RunResult r = run({"--config", "config.ini", "good.sfc"});
  unsetenv("MORVEK_FRAME_TIMING");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "video profile: stage=guest count=10 ")) << r.err;
  std::string t = read("timing.csv");
  const std::string header = "frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,"
                             "trace_ms,hook_ms,events_ms,wait_ms\n";
  ASSERT_EQ(t.substr(0, header.size()), header);
  int rows = 0;
  size_t at = header.size();
  while (at < t.size()) {
    size_t end = t.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    std::string line = t.substr(at, end - at);
    rows++;
    EXPECT_EQ(line.substr(0, line.find(',')), std::to_string(rows)) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 11) << line;
    at = end + 1;
  }
  EXPECT_EQ(rows, 10);
}

// The mod system at start-up: a mods folder that cannot be read leaves the game running
// without mods; a plan with a conflict ends the start with status 1; a clean plan is
// committed (its state file written) before the game runs.
TEST_F(StartupTest, ModsAreInitialisedAndTheirPlanCommittedBeforeTheGame) {
  title_.mod_target_id = "test-title";
  const std::string feature = "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n";
  const std::string conflict = "[[resource]]\nfeature = \"main\"\nid = \"data\"\nlabel = \"Data\"\n";
  const struct {
    const char *name;
    bool folder_is_file; // bin/mods/preloaded is a plain file: the scan fails
    bool with_conflict;
    int status;
    const char *err;     // part of standard error
    bool state_written;
  } cases[] = {
      {"unreadable_folder", true, false, 0, "mods: unavailable: ", false},
      {"conflict", false, true, 1, "mods: plan rejected: Resolve the highlighted mod conflicts before Play.\n", false},
      {"clean_plan", false, false, 0, "", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(test_system("rm -rf bin/mods"), 0);
    ASSERT_EQ(mkdir("bin/mods", 0777), 0);
    if (c.folder_is_file) {
      write("bin/mods/preloaded", "not a folder");
    } else {
      ASSERT_EQ(test_system("mkdir -p bin/mods/preloaded/packages/a.b/1.0"), 0);
      write("bin/mods/preloaded/packages/a.b/1.0/manifest.toml",
            "format_version = 1\nid = \"a.b\"\nversion = \"1.0\"\nname = \"A\"\n[[target]]\ngame_id = "
            "\"test-title\"\nrom_sha256 = \"" + sha_ + "\"\n" + feature + (c.with_conflict ? conflict : ""));
    }
    RunResult r = run({"good.sfc"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(has(r.err, c.err)) << r.err;
    EXPECT_EQ(exists("bin/mods/preloaded/state.toml"), c.state_written) << r.err;
  }
}

} // namespace
