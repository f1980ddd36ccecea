// The settings reader: values, sections, includes, the overlay and the messages it
// prints for lines it cannot use.
#include <algorithm>
#include <functional>
#include <malloc.h>
#include <string>
#include <vector>

#include "host_test_dir.h"
#include "platform/sdl_layer.h"
#include "support/test_command.h"

namespace {

struct ReadCase {
  const char *name;
  const char *text;                    /* config.ini */
  std::function<void()> check;         /* runs after ReadConfigFile("config.ini") */
  std::vector<std::string> messages;   /* each must appear on stderr */
};

class ConfigRead : public HostDirTest {};

TEST_F(ConfigRead, ValuesAndTheirEdgeCases) {
  const HostSettings &s = g_host_settings;
  const ReadCase cases[] = {
      {"window size numbers", "[Graphics]\nWindowSize = 1280x720\n",
       [&] {
         EXPECT_EQ(s.window_width, 1280);
         EXPECT_EQ(s.window_height, 720);
       },
       {}},
      {"window size auto in any case, second line wins", "[Graphics]\nWindowSize = 640x480\nWindowSize = aUtO\n",
       [&] {
         EXPECT_EQ(s.window_width, 0);
         EXPECT_EQ(s.window_height, 0);
       },
       {}},
      {"window size without a height is refused", "[Graphics]\nWindowSize = 1280\n",
       [&] { EXPECT_EQ(s.window_width, 0); }, {"config.ini:2: Can't parse 'WindowSize'\n"}},
      {"vsync adaptive", "[Graphics]\nVSync = adaptive\n", [&] { EXPECT_EQ(s.vsync, 2); }, {}},
      {"vsync 2", "[Graphics]\nVSync = 2\n", [&] { EXPECT_EQ(s.vsync, 2); }, {}},
      {"vsync yes", "[Graphics]\nVSync = yes\n", [&] { EXPECT_EQ(s.vsync, 1); }, {}},
      {"vsync off", "[Video]\nVsync = off\n", [&] { EXPECT_EQ(s.vsync, 0); }, {}},
      {"vsync word refused", "[Graphics]\nVSync = sometimes\n", [&] { EXPECT_EQ(s.vsync, 1); },
       {"config.ini:2: Can't parse 'VSync'\n"}},
      // The numbers that start-up, the hotkeys and the launcher hold to their ranges are
      // kept as their fields hold them, and said with the number as written and what is
      // used: WindowScale held to 0..10 (0 is 2 at start-up), any Fullscreen outside 0..2
      // windowed, RunAhead below 0 off (above 4 it is ToggleRunAhead's count: no line).
      {"byte values held at 0 and 255, not wrapped, said as written",
       "[Graphics]\nWindowScale = 258\nFullscreen = 257\n",
       [&] {
         EXPECT_EQ(s.window_scale, 255);
         EXPECT_EQ(s.fullscreen, 255);
       },
       {"config.ini:2: WindowScale = 258 is outside 0..10; 10 is used\n",
        "config.ini:3: Fullscreen = 257 is outside 0..2; 0 is used\n"}},
      {"a negative byte value is 0, said as written", "[Graphics]\nWindowScale = -3\nFullscreen = -1\n",
       [&] {
         EXPECT_EQ(s.window_scale, 0);
         EXPECT_EQ(s.fullscreen, 0);
       },
       {"config.ini:2: WindowScale = -3 is outside 0..10; 0 is used\n",
        "config.ini:3: Fullscreen = -1 is outside 0..2; 0 is used\n"}},
      {"a number the field holds but its users do not", "[Graphics]\nFullscreen = 7\nWindowScale = 11\n",
       [&] {
         EXPECT_EQ(s.fullscreen, 7);
         EXPECT_EQ(s.window_scale, 11);
       },
       {"config.ini:2: Fullscreen = 7 is outside 0..2; 0 is used\n",
        "config.ini:3: WindowScale = 11 is outside 0..10; 10 is used\n"}},
      {"the ends of the users' ranges say nothing", "[Graphics]\nFullscreen = 2\nWindowScale = 10\nWindowScale = 0\n"
       "[General]\nRunAhead = 4\nRunAhead = 0\n",
       [&] {
         EXPECT_EQ(s.fullscreen, 2);
         EXPECT_EQ(s.window_scale, 0);
         EXPECT_EQ(s.run_ahead, 0);
       },
       {}},
      {"a negative run-ahead is off, said; once a run for the key", "[General]\nRunAhead = -5\nRunAhead = -1\n",
       [&] { EXPECT_EQ(s.run_ahead, -1); }, {"config.ini:2: RunAhead = -5 is outside 0..4; 0 is used\n"}},
      {"a run-ahead above 4 is ToggleRunAhead's count, used as 4 without a word",
       "[General]\nRunAhead = 9\n[Video]\nRunAhead = 300\n", [&] { EXPECT_EQ(s.run_ahead, 300); }, {}},
      {"WindowScale and Fullscreen said once a run each", "[Graphics]\nWindowScale = 20\nWindowScale = -1\n"
       "Fullscreen = 3\nFullscreen = 9\n",
       [&] {
         EXPECT_EQ(s.window_scale, 0);
         EXPECT_EQ(s.fullscreen, 9);
       },
       {"config.ini:2: WindowScale = 20 is outside 0..10; 10 is used\n",
        "config.ini:4: Fullscreen = 3 is outside 0..2; 0 is used\n"}},
      {"volume above 100", "[Sound]\nVolume = 250\n", [&] { EXPECT_EQ(s.volume, 100); }, {"config.ini:2: Volume = 250 is outside 0..100; 100 is used\n"}},
      {"volume below 0", "[Sound]\nVolume = -5\n", [&] { EXPECT_EQ(s.volume, 0); }, {"config.ini:2: Volume = -5 is outside 0..100; 0 is used\n"}},
      {"shader loses its trailing comment", "[Graphics]\nShader = shaders/crt.glslp   # the CRT look\n",
       [&] {
         ASSERT_NE(s.shader, nullptr);
         EXPECT_STREQ(s.shader, "shaders/crt.glslp");
       },
       {}},
      {"empty shader is none", "[Graphics]\nShader =\n", [&] { EXPECT_EQ(s.shader, nullptr); }, {}},
      {"display aspect words", "[Graphics]\nDisplayAspect = steamdeck\n", [&] { EXPECT_EQ(s.display_aspect, 2); },
       {}},
      {"display aspect unknown word", "[Graphics]\nDisplayAspect = 21:9\n", [&] { EXPECT_EQ(s.display_aspect, 0); },
       {"config.ini:2: Can't parse 'DisplayAspect'\n"}},
      {"output method", "[Graphics]\nOutputMethod = OpenGL\n", [&] { EXPECT_EQ(s.output_method, 2); }, {}},
      {"boolean words", "[Graphics]\nNewRenderer = TRUE\nIgnoreAspectRatio = Yes\nWidescreen = oFF\n",
       [&] {
         EXPECT_EQ(s.new_renderer, 1);
         EXPECT_EQ(s.ignore_aspect, 1);
         EXPECT_EQ(s.widescreen, 0);
       },
       {}},
      {"a non-boolean flag is refused", "[Graphics]\nNoSpriteLimits = 2\n", [&] { EXPECT_EQ(s.no_sprite_limits, 1); },
       {"config.ini:2: Can't parse 'NoSpriteLimits'\n"}},
      {"text that is no number reads as 0", "[General]\nRunAhead = lots\n", [&] { EXPECT_EQ(s.run_ahead, 0); }, {}},
      // Judged on the number as written, never on what is left of it in a 16-bit or 8-bit
      // field (65537 is not 1, 110000 not 44464, 2^16 + 1024 samples not 1024).
      {"audio numbers in range are kept", "[Sound]\nAudioFreq = 11025\nAudioChannels = 1\nAudioSamples = 32768\n",
       [&] {
         EXPECT_EQ(s.audio_freq, 11025);
         EXPECT_EQ(s.audio_channels, 1);
         EXPECT_EQ(s.audio_samples, 32768);
       },
       {}},
      {"audio numbers that a narrow field would wrap", "[Sound]\nAudioFreq = 65537\nAudioChannels = 257\nAudioSamples = 66560\n",
       [&] {
         EXPECT_EQ(s.audio_freq, 44100);
         EXPECT_EQ(s.audio_channels, 2);
         EXPECT_EQ(s.audio_samples, 2048);
       },
       {"config.ini:2: AudioFreq = 65537 is outside 11025..48000; 44100 is used\n", "config.ini:3: AudioChannels = 257 is outside 1..2; 2 is used\n", "config.ini:4: AudioSamples = 66560 is outside 1..32768; 2048 is used\n"}},
      {"audio numbers out of range", "[Sound]\nAudioFreq = 110000\nAudioChannels = 0\nAudioSamples = 65536\n",
       [&] {
         EXPECT_EQ(s.audio_freq, 44100);
         EXPECT_EQ(s.audio_channels, 2);
         EXPECT_EQ(s.audio_samples, 2048);
       },
       {"config.ini:2: AudioFreq = 110000 is outside 11025..48000; 44100 is used\n", "config.ini:3: AudioChannels = 0 is outside 1..2; 2 is used\n", "config.ini:4: AudioSamples = 65536 is outside 1..32768; 2048 is used\n"}},
      {"audio numbers past 32 bits", "[Sound]\nAudioFreq = 4295000296\nAudioSamples = -4294966272\n",
       [&] {
         EXPECT_EQ(s.audio_freq, 44100);
         EXPECT_EQ(s.audio_samples, 2048);
       },
       {"config.ini:2: AudioFreq = 4295000296 is outside 11025..48000; 44100 is used\n", "config.ini:3: AudioSamples = -4294966272 is outside 1..32768; 2048 is used\n"}},
      {"volume and source past 32 bits", "[Sound]\nVolume = 4294967346\n[Controller]\nSourceP2 = 4294967297\n",
       [&] {
         EXPECT_EQ(s.volume, 100);
         EXPECT_EQ(s.source[1], 0);
       },
       {"config.ini:2: Volume = 4294967346 is outside 0..100; 100 is used\n", "config.ini:4: Can't parse 'SourceP2'\n"}},
      {"the reference oracle is stored", "[General]\nEnableReferenceOracle = 0\n",
       [&] { EXPECT_EQ(s.reference_oracle, 0); }, {}},
      {"every key in [Features] is refused",
       "[Features]\nVolume = 10\nAnything = 1\n[Sound]\nVolume = 30\n",
       [&] { EXPECT_EQ(s.volume, 30); },
       {"config.ini:2: Can't parse 'Volume'\n", "config.ini:3: Can't parse 'Anything'\n"}},
      {"a key before any header", "Volume = 20\n[Sound]\n", [&] { EXPECT_EQ(s.volume, 100); },
       {"config.ini:1: Expecting [section]\n"}},
      {"a line without an equals sign", "[Sound]\n\n# comment\nVolume 20\n", [&] { EXPECT_EQ(s.volume, 100); },
       {"config.ini:4: Expecting 'key=value'\n"}},
      {"an unknown section is reported once, its lines ignored", "[Mystery]\nVolume = 20\nfoo\n",
       [&] { EXPECT_EQ(s.volume, 100); }, {"config.ini:1: Invalid .ini section [Mystery]\n"}},
      {"source outside 0..2 refused, SourceP9 ignored", "[Controller]\nSourceP3 = 3\nSourceP9 = 1\nSourceP2 = 2\n",
       [&] {
         EXPECT_EQ(s.source[2], 0);
         EXPECT_EQ(s.source[1], 2);
         EXPECT_TRUE(config_source_given(1));
         EXPECT_FALSE(config_source_given(2));
         EXPECT_FALSE(config_source_given(8));
       },
       {"config.ini:2: Can't parse 'SourceP3'\n"}},
      {"the old dead zone default moves", "[GamepadMap]\nGamepadDeadzone = 10000\n",
       [&] {
         EXPECT_EQ(s.gamepad_deadzone, 3277);
         EXPECT_TRUE(config_deadzone_moved());
       },
       {}},
      {"gamepad slots", "[GamepadMap]\nEnableGamepad1 = false\nEnableGamepad5 = on\n",
       [&] {
         EXPECT_EQ(s.enable_gamepad[0], 0);
         EXPECT_EQ(s.enable_gamepad[4], 1);
       },
       {}},
      {"diagnostics need a boolean for any key", "[Diagnostics]\nCoverageCapture = yes\nUnknownKey = maybe\n",
       [&] { EXPECT_EQ(s.coverage_capture, 1); }, {"config.ini:3: Can't parse 'UnknownKey'\n"}},
      {"controller device sections accept anything", "[Controller.0300abcd]\nWhatever = x\n[Rewind]\nDepth = 9\n",
       [&] { EXPECT_EQ(s.rewind_depth, 9); }, {}},
      {"a dead zone outside 0..32767 is held to the nearer end, said once for the key",
       "[GamepadMap]\nGamepadDeadzone = 40000\nGamepadDeadzone = -5\n", [&] { EXPECT_EQ(s.gamepad_deadzone, 0); },
       {"config.ini:2: GamepadDeadzone = 40000 is outside 0..32767; 32767 is used\n"}},
      {"a window side past 32 bits is held, not wrapped", "[Graphics]\nWindowSize = 4294967297x10\n",
       [&] {
         EXPECT_EQ(s.window_width, INT32_MAX);
         EXPECT_EQ(s.window_height, 10);
       },
       {"config.ini:2: WindowSize = 4294967297x10 is outside -2147483648..2147483647; 2147483647 is used\n"}},
      {"32-bit numbers past 32 bits are held, not wrapped",
       "[General]\nRunAhead = 4294967297\n[Rewind]\nDepth = -4294967236\nInterval = 2147483648\n",
       [&] {
         EXPECT_EQ(s.run_ahead, INT32_MAX);
         EXPECT_EQ(s.rewind_depth, INT32_MIN);
         EXPECT_EQ(s.rewind_interval, INT32_MAX);
       },
       {}},
      {"a number past 32 bits is not 0", "[General]\nAutosave = 4294967296\n[Emulation]\nRunAhead = 2147483648\n",
       [&] {
         EXPECT_EQ(s.autosave, 1);
         EXPECT_EQ(s.run_ahead, INT32_MAX);
       },
       {}},
      {"a number past 64 bits is held too", "[General]\nRunAhead = -99999999999999999999999\nAutosave = -0\n",
       [&] {
         EXPECT_EQ(s.run_ahead, INT32_MIN);
         EXPECT_EQ(s.autosave, 0);
       },
       {"config.ini:2: RunAhead = -99999999999999999999999 is outside 0..4; 0 is used\n"}},
      {"numbers past a byte and past 32 bits said as written",
       "[Graphics]\nWindowScale = 4294967297\nFullscreen = -4294967295\n",
       [&] {
         EXPECT_EQ(s.window_scale, 255);
         EXPECT_EQ(s.fullscreen, 0);
       },
       {"config.ini:2: WindowScale = 4294967297 is outside 0..10; 10 is used\n",
        "config.ini:3: Fullscreen = -4294967295 is outside 0..2; 0 is used\n"}},
      {"a buffer size in range that is no power of two", "[Sound]\nAudioSamples = 1000\n",
       [&] { EXPECT_EQ(s.audio_samples, 2048); },
       {"config.ini:2: AudioSamples = 1000 is not a power of two in 1..32768; 2048 is used\n"}},
      {"texts are cut to their fields", "[Graphics]\nRenderer = 0123456789012345678901234567890123456789\n",
       [&] { EXPECT_STREQ(s.renderer, "0123456789012345678901234567890"); }, {}},
  };
  for (const ReadCase &c : cases) {
    SCOPED_TRACE(c.name);
    config_reset();
    write("config.ini", c.text);
    testing::internal::CaptureStderr();
    ReadConfigFile("config.ini");
    std::string err = testing::internal::GetCapturedStderr();
    c.check();
    for (const std::string &m : c.messages) EXPECT_NE(err.find(m), std::string::npos) << "stderr: " << err;
    // Nothing else is said (a value outside its range once for its key, however often).
    EXPECT_EQ((size_t)std::count(err.begin(), err.end(), '\n'), c.messages.size()) << "stderr: " << err;
  }
}

// [Rewind]'s Depth and Interval are kept as written and held by the ring; a number outside
// its range is said only for a title that uses them (one with rewind settings).
TEST_F(ConfigRead, RewindNumbersOutsideTheRingAreSaidWhereTheTitleUsesThem) {
  const char *text = "[Rewind]\nDepth = 1000\nInterval = 0\n";
  for (bool used : {false, true}) {
    SCOPED_TRACE(used ? "a title with rewind settings" : "a title without");
    config_reset();
    config_set_rewind_keys(used);
    write("config.ini", text);
    testing::internal::CaptureStderr();
    ReadConfigFile("config.ini");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_host_settings.rewind_depth, 1000);
    EXPECT_EQ(g_host_settings.rewind_interval, 0);
    EXPECT_EQ(err, used ? "config.ini:2: Depth = 1000 is outside 4..240; 240 is used\n"
                          "config.ini:3: Interval = 0 is outside 1..60; 1 is used\n"
                        : "");
  }
  config_set_rewind_keys(false);
}

TEST_F(ConfigRead, DefaultsStandWhenTheFileIsMissing) {
  testing::internal::CaptureStderr();
  ReadConfigFile(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Unable to read config file config.ini\n");
  const HostSettings &s = g_host_settings;
  EXPECT_EQ(s.enable_audio, 1);
  EXPECT_EQ(s.vsync, 1);
  EXPECT_EQ(s.audio_freq, 32000);
  EXPECT_EQ(s.window_scale, 3);
  EXPECT_EQ(s.new_renderer, 1);
  EXPECT_EQ(s.no_sprite_limits, 1);
  EXPECT_EQ(s.volume, 100);
  EXPECT_EQ(s.audio_samples, 2048);
  EXPECT_EQ(s.coverage_capture, -1);
  EXPECT_EQ(s.enable_gamepad[0] + s.enable_gamepad[1] + s.enable_gamepad[2], 2);
  EXPECT_EQ(s.source[0], 1);
  EXPECT_EQ(s.source[1], 0);
  EXPECT_EQ(s.gamepad_deadzone, 3277);
  EXPECT_EQ(s.rewind_depth, 60);
  EXPECT_EQ(s.rewind_interval, 6);
  EXPECT_EQ(s.reference_oracle, 1);
}

// Writes chain0.ini .. chain<n-1>.ini, each including the next from a sub-folder path.
static void write_chain(int n) {
  for (int i = 0; i < n; i++) {
    std::string text = "[Sound]\nVolume = " + std::to_string(i) + "\n";
    if (i + 1 < n) text += "!include \"chain" + std::to_string(i + 1) + ".ini\"\n";
    text += "AudioChannels = " + std::to_string(i + 1) + "\n"; /* the including file's section goes on */
    HostDirTest::write("chain" + std::to_string(i) + ".ini", text);
  }
}

TEST_F(ConfigRead, IncludeChainOfTwelveIsReadAndAThirteenthRefused) {
  write_chain(12);
  testing::internal::CaptureStderr();
  ReadConfigFile("chain0.ini");
  // The channel counts 12 down to 3 are outside 1..2: said once, for the first read.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "chain11.ini:3: AudioChannels = 12 is outside 1..2; 2 is used\n");
  EXPECT_EQ(g_host_settings.volume, 11);
  EXPECT_EQ(g_host_settings.audio_channels, 1);

  config_reset();
  write_chain(13);
  testing::internal::CaptureStderr();
  ReadConfigFile("chain0.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: Unable to read chain12.ini\nchain11.ini:4: AudioChannels = 12 is outside 1..2; 2 is used\n");
  EXPECT_EQ(g_host_settings.volume, 11);
}

// Each file is read once in one read of the settings, however often and by whatever path
// it is included; leaf.ini's stray first line is said once per read of it, so the count
// of that line is the count of its reads. A repeat is said once; a file that could not be
// read is said once.
TEST_F(ConfigRead, IncludedFilesAreReadOnceAndTheRepeatIsSaidOnce) {
  ASSERT_EQ(test_system("mkdir -p sub"), 0);
  write("config.ini", "[Sound]\nVolume = 10\n!include config.ini\n!include config.ini\n!include ./config.ini\n"
                      "!include config.ini\n");
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: config.ini is included again; a settings file is read once\n");
  EXPECT_EQ(g_host_settings.volume, 10);

  // A fan: top includes a four times, a includes b four times, b the leaf four times
  // (also as sub/../leaf.ini), then a missing file twice.
  config_reset();
  write("top.ini", "!include a.ini\n!include a.ini\n!include a.ini\n!include a.ini\n");
  write("a.ini", "!include b.ini\n!include b.ini\n!include b.ini\n!include b.ini\n[Sound]\nVolume = 20\n");
  write("b.ini", "!include leaf.ini\n!include leaf.ini\n!include sub/../leaf.ini\n!include leaf.ini\n"
                 "!include gone.ini\n!include gone.ini\n");
  write("leaf.ini", "stray\n[Sound]\nAudioChannels = 1\n");
  testing::internal::CaptureStderr();
  ReadConfigFile("top.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "leaf.ini:1: Expecting [section]\n"
                                                    "Warning: leaf.ini is included again; a settings file is read once\n"
                                                    "Warning: Unable to read gone.ini\n"
                                                    "Warning: b.ini is included again; a settings file is read once\n"
                                                    "Warning: a.ini is included again; a settings file is read once\n");
  EXPECT_EQ(g_host_settings.volume, 20);
  EXPECT_EQ(g_host_settings.audio_channels, 1);

  // Each read of the settings is a read of its own: the overlay may include what the file
  // included, and the launcher's quiet read says nothing.
  config_reset();
  write("config.ini", "[Sound]\n!include leaf.ini\n");
  write("config.local.ini", "[Sound]\n!include leaf.ini\n!include leaf.ini\n");
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  ReadConfigFile("config.local.ini");
  HostSettings quiet = {};
  EXPECT_TRUE(config_read_settings_into("config.local.ini", &quiet));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "leaf.ini:1: Expecting [section]\n"
                                                    "leaf.ini:1: Expecting [section]\n"
                                                    "Warning: leaf.ini is included again; a settings file is read once\n");
  EXPECT_EQ(quiet.audio_channels, 1);
}

// One read of the settings reads at most CONFIG_READ_FILES files: the include that would
// be one more is said, those after it are dropped without a line.
TEST_F(ConfigRead, OneReadOfTheSettingsHasABound) {
  std::string top = "[Sound]\n";
  for (int i = 0; i < CONFIG_READ_FILES + 6; i++) {
    const std::string name = "f" + std::to_string(i) + ".ini";
    write(name, "[Sound]\nVolume = " + std::to_string(i) + "\n");
    top += "!include " + name + "\n";
  }
  write("config.ini", top);
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: Unable to read f63.ini: one read of the settings reads at most 64 files\n");
  EXPECT_EQ(g_host_settings.volume, CONFIG_READ_FILES - 2); /* config.ini and f0..f62 */
}

// A UTF-8 byte-order mark before the first line is skipped in every file the reader reads
// and by every way it is read: the file, the overlay, an included file, the launcher's
// look at the settings, and the key and gamepad re-reads after the launcher.
TEST_F(ConfigRead, AByteOrderMarkBeforeTheFirstSectionIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  write("config.ini", bom + "[Graphics]\nWindowScale = 5\n!include extra.ini\n");
  write("extra.ini", bom + "[Sound]\nVolume = 30\n");
  write("config.local.ini", bom + "[General]\nRunAhead = 2\n");
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  ReadConfigFile("config.local.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_host_settings.window_scale, 5);
  EXPECT_EQ(g_host_settings.volume, 30);
  EXPECT_EQ(g_host_settings.run_ahead, 2);

  HostSettings into = {};
  EXPECT_TRUE(config_read_settings_into("config.ini", &into));
  EXPECT_EQ(into.window_scale, 5);
  EXPECT_EQ(into.volume, 30);

  write("config.ini", bom + "[KeyMap]\nTurbo = F9\n");
  write("config.local.ini", bom + "[GamepadMap]\nTurbo = Back+A\n");
  testing::internal::CaptureStderr();
  config_reload_bindings(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[KeyMap] Load 9 gives up its default key F9 to Turbo\n");
  EXPECT_EQ(keymap_lookup(sdl_layer_get_key_from_name("F9"), 0), CMD_TURBO);
  EXPECT_EQ(keymap_pad_lookup(0, 1u << 4), CMD_TURBO);
}

// Lines end at line feeds: a NUL byte ends the text of its own line, not the file, so the
// lines after it count (the writer keeps such a line and may write a setting below it).
TEST_F(ConfigRead, ANulByteEndsItsLineNotTheFile) {
  static const char k_text[] = "[Sound]\nOdd = a\0b\nVolume = 30 \0# x\n[KeyMap]\nTurbo = F9\n";
  write("config.ini", std::string(k_text, sizeof k_text - 1));
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "config.ini:2: Can't parse 'Odd'\n[KeyMap] Load 9 gives up its default key F9 to Turbo\n");
  EXPECT_EQ(g_host_settings.volume, 30);
  EXPECT_EQ(keymap_lookup(sdl_layer_get_key_from_name("F9"), 0), CMD_TURBO);
  HostSettings into = {};
  EXPECT_TRUE(config_read_settings_into("config.ini", &into));
  EXPECT_EQ(into.volume, 30);
}

TEST_F(ConfigRead, IncludeIsRelativeToTheIncludingFileAndStartsWithoutASection) {
  ASSERT_EQ(test_system("mkdir -p sub"), 0);
  write("sub/main.ini", "[Sound]\n!include extra.ini\nVolume = 33\n!include missing.ini\n");
  write("sub/extra.ini", "AudioChannels = 1\n[Graphics]\nFullscreen = 2\n");
  testing::internal::CaptureStderr();
  ReadConfigFile("sub/main.ini");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "sub/extra.ini:1: Expecting [section]\nWarning: Unable to read sub/missing.ini\n");
  EXPECT_EQ(g_host_settings.fullscreen, 2);
  EXPECT_EQ(g_host_settings.volume, 33); /* back in [Sound] after the include */
}

TEST_F(ConfigRead, OverlayChangesOnlyWhatItNames) {
  write("config.ini", "[Sound]\nVolume = 40\n[Graphics]\nFullscreen = 0\n");
  write("config.local.ini", "[Graphics]\nFullscreen = 1\n");
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  ReadConfigFile("config.local.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_host_settings.fullscreen, 1);
  EXPECT_EQ(g_host_settings.volume, 40);
}

TEST_F(ConfigRead, ReloadBindingsReadsOnlyTheBindingSections) {
  write("config.ini", "[KeyMap]\nTurbo = F9\n[Sound]\nVolume = 10\n[keymap]\nReset = F10\n");
  write("config.local.ini", "[KeyMap]\nScreenshot = F6\n");
  g_host_settings.volume = 77;
  testing::internal::CaptureStderr();
  config_reload_bindings(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[KeyMap] Load 6 gives up its default key F6 to Screenshot\n[KeyMap] Load 9 gives up its default key F9 to "
            "Turbo\n[KeyMap] Load 10 gives up its default key F10 to Reset\n");
  EXPECT_EQ(g_host_settings.volume, 77);
  const u32 f9 = sdl_layer_get_key_from_name("F9"), f10 = sdl_layer_get_key_from_name("F10");
  EXPECT_EQ(keymap_lookup(f9, 0), CMD_TURBO);
  EXPECT_EQ(keymap_lookup(sdl_layer_get_key_from_name("F6"), 0), CMD_SCREENSHOT);
  EXPECT_EQ(keymap_lookup(f10, 0), CMD_RESET); /* "[keymap]" counts too; Load slot 10's default is refused */
  EXPECT_EQ(keymap_lookup(sdl_layer_get_key_from_name("Tab"), 0), 0); /* Turbo was named: no default */
}

// What a read keeps: the launcher's quiet reads and the reads of the bindings keep no
// text once they end (2,000 of each grow the heap by less than one text), and a quiet
// read's Shader is one kept copy of the path, the same for every read of it, that stays
// valid after later reads.
TEST_F(ConfigRead, RepeatedQuietReadsKeepNothingButOneShaderPath) {
  std::string text = "[Graphics]\nShader = shaders/crt.glslp\nWindowScale = 4\n[KeyMap]\nReset = Ctrl+r\n[Sound]\n";
  while (text.size() < 2600) text += "# a comment line of the kind a player keeps in the file\n";
  write("config.ini", text);
  ReadConfigFile("config.ini");
  HostSettings first = {};
  ASSERT_TRUE(config_read_settings_into("config.ini", &first));
  ASSERT_NE(first.shader, nullptr);
  config_reload_bindings(nullptr);
  const size_t before = mallinfo2().uordblks;
  for (int i = 0; i < 2000; i++) {
    HostSettings into = {};
    ASSERT_TRUE(config_read_settings_into("config.ini", &into));
    EXPECT_EQ(into.shader, first.shader);
    EXPECT_EQ(into.window_scale, 4);
    config_reload_bindings(nullptr);
  }
  const size_t after = mallinfo2().uordblks;
  EXPECT_LT(after, before + text.size()) << "grew by " << after - before << " bytes";
  EXPECT_STREQ(first.shader, "shaders/crt.glslp");
  EXPECT_STREQ(g_host_settings.shader, "shaders/crt.glslp");
  EXPECT_EQ(keymap_lookup(sdl_layer_get_key_from_name("r"), SDL_LAYER_KMOD_LCTRL), CMD_RESET);
}

} // namespace
