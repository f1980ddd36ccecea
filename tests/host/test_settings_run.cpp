// The settings files as a player's run meets them: the executable (a copy of `morvek` and
// the demo cartridge in a fresh folder, SDL's dummy drivers) started on config.ini,
// config.local.ini, included files, keybinds.ini and rom.cfg as a player or an editor
// leaves them; what it says, what it plays with and what it leaves in the files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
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

// What the settings probe (the game's own reader) holds in this folder: every setting and
// binding, one a line.
std::string probe_output() {
  const std::string cmd = std::string("env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '") + MORVEK_SETTINGS_PROBE +
                          "' >probe.txt 2>probe_err.txt";
  EXPECT_EQ(test_system(cmd.c_str()), 0);
  std::string out;
  if (FILE *f = fopen("probe.txt", "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
  }
  return out;
}

// A key line with a name that is no key binds the names that are and says each other one
// with its line; a key a line takes from another command's defaults is said once, and a
// key two lines give names the command that keeps it; a keybinds.ini name that is no key
// is said with its file, line and button. The bindings are the game's own (the settings
// probe reads the folder as the game does).
TEST_F(ExecutableTest, MistypedKeysAreSaidAndTheOthersAreBound) {
  struct {
    const char *file, *text;
    const char *said[2];
    const char *bound[3]; /* "key COMMAND: CODE" lines the game holds */
    const char *unbound;  /* a command without a key */
  } cases[] = {
      {"config.ini", "[KeyMap]\nControls = W, S, A, D, Blorp, Return, K, J, I, U, Q, E\n",
       {"Unknown key: 'Blorp' at config.ini:2\n"},
       {"key 1: 0x0077\n", "key 6: 0x000d\n", "key 12: 0x0065\n"},
       "key 5: "},
      {"config.ini", "[KeyMap]\nControlsP2 = W, S, A, D, Back, Return\n", {"Unknown key: 'Back' at config.ini:2\n"},
       {"key 13: 0x0077\n", "key 16: 0x0064\n", "key 18: 0x000d\n"}, "key 17: "},
      {"config.ini", "[KeyMap]\nReset = F2\n", {"[KeyMap] Load 2 gives up its default key F2 to Reset\n"},
       {"key 66: 0x023b\n", "key 25: 0x023a\n"}, "key 26: "},
      {"config.ini", "[KeyMap]\nReset = F2\nLoad = F1, F2\n", {"Duplicate key: 'F2' at config.ini:3; Reset keeps it\n"},
       {"key 66: 0x023b\n", "key 25: 0x023a\n"}, "key 26: "},
      {"keybinds.ini", "[player1]\nstart = Entr\na = Kp_1\n",
       {"keybinds.ini:2: Unknown key 'Entr' for start of [player1]; it keeps Return\n",
        "keybinds.ini:3: Unknown key 'Kp_1' for a of [player1]; it keeps X\n"},
       {}, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    std::filesystem::remove("config.ini");
    std::filesystem::remove("keybinds.ini");
    write("config.ini", "[Sound]\nVolume = 90\n");
    write(c.file, c.text);
    ExeRun r = run(k_frames, "--no-launcher demo.sfc");
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char *line : c.said) {
      if (!line) continue;
      EXPECT_EQ(count_of(r.err, line), 1) << line << r.err;
    }
    EXPECT_FALSE(has(r.err, "Can't parse")) << r.err;
    EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 3 frames\n")) << r.err;
    if (!c.unbound) continue;
    const std::string held = probe_output();
    for (const char *line : c.bound) {
      if (!line) continue;
      EXPECT_TRUE(has(held, line)) << line << held;
    }
    EXPECT_FALSE(has(held, c.unbound)) << c.unbound << held;
  }
}

// Numbers past 32 bits are judged as written, not wrapped: RunAhead = 2^32 + 1 is held
// to its most frames (4), not 1, and 2^31 does not turn run-ahead off; Autosave = 2^32 is
// on (the exit saves a state); the sound keys past 2^32 are out of their ranges; a window
// scale past 2^32 is the largest.
TEST_F(ExecutableTest, WideNumbersAreJudgedAsWritten) {
  struct {
    const char *config, *said, *not_said;
  } cases[] = {
      {"[General]\nRunAhead = 4294967297\n", "[runahead] 4 frame(s)\n", "[runahead] 1 frame(s)"},
      {"[General]\nRunAhead = 2147483648\n", "[runahead] 4 frame(s)\n", "(off)"},
      {"[Graphics]\nRunAhead = 99999999999999999999999\n", "[runahead] 4 frame(s)\n", "(off)"},
      {"[General]\nRunAhead = -4294967295\n", "", "[runahead] 1 frame(s)"},
      {"[General]\nAutosave = 4294967296\n", "", ""},
      {"[Sound]\nAudioFreq = 4294989346\n", "audio device opened: freq=44100 (want 44100) ch=2 samples=2048 ", ""},
      {"[Sound]\nAudioSamples = 4294968320\n", "audio device opened: freq=32000 (want 32000) ch=2 samples=2048 ", ""},
      {"[Graphics]\nWindowScale = 4294967298\n", " scale=255 ", " scale=2 "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.config);
    std::filesystem::remove_all("saves");
    write("config.ini", c.config);
    ExeRun r = run(k_frames, "--no-launcher demo.sfc");
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.said[0]) {
      EXPECT_TRUE(has(r.err, c.said)) << r.err;
    }
    if (c.not_said[0]) {
      EXPECT_FALSE(has(r.err, c.not_said)) << r.err;
    }
    // Autosave on: the exit saves a state beside the battery save.
    bool state_saved = false;
    if (std::filesystem::is_directory("saves"))
      for (const auto &e : std::filesystem::directory_iterator("saves"))
        state_saved = state_saved || e.path().extension() == ".sav";
    EXPECT_EQ(state_saved, strstr(c.config, "Autosave") != nullptr) << r.out << r.err;
  }
}

// Floods: a config.ini of 200,000 bad lines and a shader preset of 200,000 unknown keys
// say a few of each and then how many more, and the game starts; standard error stays a
// few lines long.
TEST_F(ExecutableTest, FloodsOfBadLinesAreCounted) {
  std::string bad = "[Sound]\n";
  for (int i = 0; i < 200000; i++) bad += "b=1\n";
  write("config.ini", bad);
  ExeRun r = run(k_frames, "--no-launcher demo.sfc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 3 frames\n")) << r.err;
  EXPECT_EQ(count_of(r.err, ": Can't parse 'b'\n"), 10) << r.err;
  EXPECT_EQ(count_of(r.err, "config.ini: and 199990 more \"Can't parse\" messages\n"), 1) << r.err;
  EXPECT_LT(count_of(r.err, "\n"), 200) << r.err.substr(0, 4000);

  std::filesystem::create_directories("assets/shaders");
  std::filesystem::copy_file(std::string(MORVEK_TEST_SOURCE_DIR) + "/../assets/shaders/crt-soft.glsl",
                             "assets/shaders/crt-soft.glsl");
  std::string preset = "shaders = 1\nshader0 = crt-soft.glsl\n";
  for (int i = 0; i < 200000; i++) preset += "k=1\n";
  write("assets/shaders/flood.glslp", preset);
  write("config.ini", "[Graphics]\nOutputMethod = OpenGL\nShader = assets/shaders/flood.glslp\n");
  r = run("SDL_VIDEODRIVER=offscreen MORVEK_RUN_FRAMES=3", "--no-launcher demo.sfc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "] renderer initialized: opengl\n")) << r.err.substr(0, 4000);
  EXPECT_EQ(count_of(r.err, ": Unknown key 'k'\n"), 10) << r.err.substr(0, 4000);
  EXPECT_EQ(count_of(r.err, "flood.glslp: and 199990 more \"Unknown key\" messages\n"), 1) << r.err.substr(0, 4000);
  EXPECT_LT(count_of(r.err, "\n"), 200) << r.err.substr(0, 4000);
}

// A settings file larger than the reader reads (16 MiB, as a shader preset's) is refused
// with one line and the defaults stand; the exit's write leaves it as it was, without a
// backup. An included file over what one read takes is refused the same way, and the rest
// of the file is read.
TEST_F(ExecutableTest, ASettingsFileOverTheLimitIsRefusedAndKept) {
  const std::uintmax_t big = 300ull << 20;
  write("config.ini", "[Graphics]\nWindowScale = 5\n");
  std::filesystem::resize_file("config.ini", big); /* sparse: the rest reads as NUL bytes */
  ExeRun r = run("MORVEK_RUN_FRAMES=5 MORVEK_VOLUME_DEMO=2", "--no-launcher demo.sfc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.err, "Warning: config.ini is larger than 16777216 bytes; not reading it\n"), 1) << r.err;
  EXPECT_TRUE(has(r.err, " scale=3 ")) << r.err; /* the default, not the file's 5 */
  EXPECT_TRUE(has(r.err, "Warning: config file config.ini is too large; keeping it and not writing the settings\n"))
      << r.err;
  EXPECT_EQ(std::filesystem::file_size("config.ini"), big);
  EXPECT_FALSE(std::filesystem::exists("config.ini.bak"));

  write("config.ini", "[Graphics]\n!include big.ini\nWindowScale = 5\n");
  write("big.ini", "[Graphics]\nWindowScale = 7\n");
  std::filesystem::resize_file("big.ini", (16u << 20) + 1);
  r = run(k_frames, "--no-launcher demo.sfc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "Warning: big.ini is larger than 16777216 bytes; not reading it\n")) << r.err;
  EXPECT_TRUE(has(r.err, " scale=5 ")) << r.err;
}

} // namespace
