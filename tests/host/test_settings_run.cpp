// The settings files as a player's run meets them: the executable (a copy of `morvek` and
// the demo cartridge in a fresh folder, SDL's dummy drivers) started on config.ini,
// config.local.ini, included files, keybinds.ini and rom.cfg as a player or an editor
// leaves them; what it says, what it plays with and what it leaves in the files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "exe_fixture.h"
#include "support/test_command.h"

namespace {

int count_of(const std::string &text, const std::string &part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// "screenshot: wrote FILE (WxH) at frame N": the size of the picture the run presented.
std::string shot_size(const std::string &err) {
  const size_t at = err.find("screenshot: wrote shot.ppm (");
  if (at == std::string::npos) return "<none>";
  const size_t open = err.find('(', at), close = err.find(')', at);
  return err.substr(open + 1, close - open - 1);
}

const char *const k_frames = "MORVEK_RUN_FRAMES=3";

// Includes that fan out (a file that includes itself four times, and a tree whose every
// file includes the next four times) start the game at once: every file is read once, so
// the leaf's stray first line is said once, each repeat is said once, and the run reaches
// its frames.
TEST_F(ExecutableTest, IncludesThatFanOutAreReadOnceAndTheGameStarts) {
  write("config.ini", "[Sound]\nVolume = 80\n!include config.ini\n!include config.ini\n!include config.ini\n"
                      "!include config.ini\n!include a.ini\n!include a.ini\n!include a.ini\n!include a.ini\n");
  write("a.ini", "!include config.ini\n!include config.ini\n!include leaf.ini\n!include leaf.ini\n"
                 "!include leaf.ini\n!include leaf.ini\n");
  write("leaf.ini", "stray\n[Sound]\nAudioSamples = 1024\n");
  ExeRun r = run(k_frames, "--no-launcher demo.sfc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 3 frames\n")) << r.err;
  EXPECT_EQ(count_of(r.err, "leaf.ini:1: Expecting [section]\n"), 1) << r.err;
  EXPECT_EQ(count_of(r.err, "Warning: "), 3) << r.err; /* config.ini, a.ini and leaf.ini: once each */
  for (const char *again : {"config.ini", "a.ini", "leaf.ini"})
    EXPECT_TRUE(has(r.err, std::string("Warning: ") + again + " is included again; a settings file is read once\n"))
        << again << r.err;
  EXPECT_TRUE(has(r.err, " samples=1024 ")) << r.err; /* the leaf was read */
}

// A UTF-8 byte-order mark before the first line of config.ini, of an included file, of
// config.local.ini and of rom.cfg hides nothing: the first section's settings are used and
// the remembered ROM is found.
TEST_F(ExecutableTest, AByteOrderMarkHidesNothing) {
  const std::string bom = "\xEF\xBB\xBF";
  write("config.ini", bom + "[Graphics]\nWindowScale = 5\n!include extra.ini\n");
  write("extra.ini", bom + "[Sound]\nAudioSamples = 1024\n");
  write("config.local.ini", bom + "[Sound]\nAudioFreq = 22050\n");
  write("rom.cfg", bom + dir_ + "/demo.sfc\n");
  ExeRun r = run(k_frames, "--no-launcher");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(has(r.err, "Expecting")) << r.err;
  EXPECT_TRUE(has(r.err, " scale=5 fullscreen=0 audio=1 freq=22050 samples=1024\n")) << r.err;
  EXPECT_TRUE(has(r.out, "[Launcher] ROM: " + dir_ + "/demo.sfc\n")) << r.out;
  EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 3 frames\n")) << r.err;
}

// No [GamepadMap] line ends the start: 86 identical Controls lines merge into one set of
// bindings (no "Too many joypad keys", no fatal error, no crash report), and bindings
// past the table's room are said and dropped while the run goes on.
TEST_F(ExecutableTest, GamepadLinesNeverStopTheStart) {
  std::string same = "[GamepadMap]\n";
  for (int i = 0; i < 86; i++) same += "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n";
  write("config.ini", same);
  ExeRun r = run(k_frames, "--no-launcher demo.sfc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 3 frames\n")) << r.err;
  EXPECT_FALSE(has(r.err, "Too many joypad keys")) << r.err;

  // 100 lines of twelve chords of their own (companions from the seven first buttons):
  // more than the table holds.
  static const char *const k_names[7] = {"A", "B", "X", "Y", "Back", "Guide", "Start"};
  std::string many = "[GamepadMap]\n";
  for (int i = 0; i < 100; i++) {
    std::string chord;
    for (int b = 0; b < 7; b++)
      if (i & 1 << b) chord += std::string(k_names[b]) + "+";
    chord += "DpadUp";
    many += "ControlsP3 = " + chord;
    for (int k = 1; k < 12; k++) many += ", " + chord;
    many += "\n";
  }
  write("config.ini", many);
  r = run(k_frames, "--no-launcher demo.sfc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 3 frames\n")) << r.err;
  EXPECT_TRUE(has(r.err, "Too many joypad keys: '")) << r.err;
  EXPECT_TRUE(has(r.err, " dropped; the table holds 1024)\n")) << r.err;
  EXPECT_FALSE(has(r.err, "Error: ")) << r.err;
  for (const auto &e : std::filesystem::directory_iterator("."))
    EXPECT_EQ(e.path().filename().string().find("crash_report_"), std::string::npos) << e.path();
}

// config.local.ini's values stay out of config.ini: with DisplayAspect = 16:10 (and an old
// GamepadDeadzone and volume keys, which the reader migrates) only in the overlay, one
// volume step and the exit change config.ini's Volume line and nothing else; the overlay
// stays as it was; the run plays at 352 x 224, and without the overlay at 256 x 224.
// (The migrations of config.ini's own old values are written: test_config_write.cpp.)
TEST_F(ExecutableTest, TheOverlaysValuesStayOutOfConfigIni) {
  // A first start writes the template; its volume step at exit rewrites it, and the
  // template is the backup.
  ASSERT_EQ(run("MORVEK_RUN_FRAMES=5 MORVEK_VOLUME_DEMO=2", "--no-launcher demo.sfc").status, 0);
  const std::string tpl = host_fixture("config_template.ini");
  EXPECT_EQ(read("config.ini.bak"), tpl);
  const std::string before = read("config.ini");
  std::string stepped = tpl;
  stepped.replace(stepped.find("Volume = 100\n"), 13, "Volume = 95\n");
  ASSERT_EQ(before, stepped);
  const std::string local =
      "[Graphics]\nDisplayAspect = 16:10\n[GamepadMap]\nGamepadDeadzone = 10000\n[KeyMap]\nVolumeUp = Shift+=\n";
  write("config.local.ini", local);
  ExeRun r = run("MORVEK_RUN_FRAMES=5 MORVEK_VOLUME_DEMO=2 MORVEK_SCREENSHOT=shot.ppm MORVEK_SCREENSHOT_FRAME=4",
                 "--no-launcher demo.sfc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(shot_size(r.err), "352x224") << r.err;
  EXPECT_FALSE(has(r.err, "rewriting config.ini")) << r.err;
  std::string want = before;
  want.replace(want.find("Volume = 95\n"), 12, "Volume = 90\n");
  EXPECT_EQ(read("config.ini"), want);
  EXPECT_EQ(read("config.local.ini"), local);

  std::filesystem::remove("config.local.ini");
  r = run("MORVEK_RUN_FRAMES=5 MORVEK_SCREENSHOT=shot.ppm MORVEK_SCREENSHOT_FRAME=4", "--no-launcher demo.sfc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(shot_size(r.err), "256x224") << r.err;
  EXPECT_EQ(read("config.ini"), want);
}

// The sound device is opened at the rate the settings give, judged on the number as
// written (110000 is out of range, not 44464 Hz; 2^16 + 1024 samples are not 1024), and
// always in stereo: AudioChannels = 1 is read and kept, the stream has two channels.
TEST_F(ExecutableTest, TheSoundDeviceOpensAtTheSettingsRateInStereo) {
  struct {
    const char *sound;
    const char *opened;
  } cases[] = {
      {"AudioFreq = 110000\n", "audio device opened: freq=44100 (want 44100) ch=2 samples=2048 "},
      {"AudioFreq = 97536\n", "audio device opened: freq=44100 (want 44100) ch=2 samples=2048 "},
      {"AudioFreq = 22050\nAudioSamples = 66560\n", "audio device opened: freq=22050 (want 22050) ch=2 samples=2048 "},
      {"AudioFreq = 48000\nAudioSamples = 1024\nAudioChannels = 1\n",
       "audio device opened: freq=48000 (want 48000) ch=2 samples=1024 "},
      {"AudioChannels = 1\n", "audio device opened: freq=32000 (want 32000) ch=2 samples=2048 "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sound);
    write("config.ini", std::string("[Sound]\n") + c.sound);
    ExeRun r = run(k_frames, "--no-launcher demo.sfc");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, c.opened)) << r.err;
  }
}

// A key set in a second section of the same name (and a second line of it in one
// section): the reader takes the last line, so a change reaches every line that sets the
// key, and a second volume step goes on from the first one's value.
TEST_F(ExecutableTest, AChangeReachesTheLineTheReaderTakes) {
  write("config.ini", "[Sound]\nVolume = 100\n[Graphics]\nWindowScale = 2\n[Sound]\nvolume = 150\nVolume = 90\n");
  for (int i = 0; i < 2; i++) ASSERT_EQ(run("MORVEK_RUN_FRAMES=5 MORVEK_VOLUME_DEMO=2", "--no-launcher demo.sfc").status, 0);
  EXPECT_EQ(read("config.ini"), "[Sound]\nVolume = 80\n[Graphics]\nWindowScale = 2\n[Sound]\nVolume = 80\nVolume = 80\n");
}

} // namespace
