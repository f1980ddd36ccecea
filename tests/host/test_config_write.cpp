// The settings writer against golden files, its line-editing rules, the atomic replace
// and the default template.
#include <string>
#include <sys/stat.h>

#include "host_test_dir.h"
#include "host/title.h"

namespace {

class ConfigWrite : public HostDirTest {};

TEST_F(ConfigWrite, TemplateInGivesTheGoldenBytesOut) {
  const std::string tpl = host_fixture("config_template.ini");
  EXPECT_EQ(std::string(host_default_config_text()), tpl);
  write("config.ini", tpl);
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  WriteConfigFile("config.ini");
  EXPECT_EQ(read("config.ini"), host_fixture("config_template_written.ini"));
  EXPECT_EQ(read("config.ini.bak"), tpl); /* the old file is kept */
  EXPECT_FALSE(exists("config.ini.tmp"));
  WriteConfigFile(nullptr); /* a second write changes nothing */
  EXPECT_EQ(read("config.ini"), host_fixture("config_template_written.ini"));
}

TEST_F(ConfigWrite, MissingFileIsMadeFromTheRowsAlone) {
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  testing::internal::GetCapturedStderr();
  WriteConfigFile("config.ini");
  EXPECT_EQ(read("config.ini"), host_fixture("config_from_defaults.ini"));
  EXPECT_FALSE(exists("config.ini.bak"));
}

TEST_F(ConfigWrite, LineEditingRules) {
  struct Case {
    const char *name;
    std::string in;
    std::string out;
  } cases[] = {
      {"CRLF line ends come back as LF", "[Sound]\r\nVolume = 20\r\n# note\r\n",
       "[Sound]\nVolume = 70\n# note\nEnableAudio = 1\nAudioFreq = 32040\n"},
      {"a commented-out Volume is replaced, a second one left alone",
       "[Sound]\n  #  volume = 50\nVolume = 10\n",
       "[Sound]\nVolume = 70\nVolume = 10\nEnableAudio = 1\nAudioFreq = 32040\n"},
      {"MSU-1 lines leave [Sound], a key with a longer name stays",
       "[Sound]\nMsu1Enabled = 1\n# Msu1Dir = msu\nVolumeStep = 5\nVolume=1\n",
       "[Sound]\nVolumeStep = 5\nVolume = 70\nEnableAudio = 1\nAudioFreq = 32040\n"},
      {"unknown sections and keys are kept as they are",
       "[Controller.03000000]\nA = b\n[sound]\n[KeyMap]\nTurbo = Tab\n",
       "[Controller.03000000]\nA = b\n[sound]\nEnableAudio = 1\nAudioFreq = 32040\nVolume = 70\n[KeyMap]\n"
       "Turbo = Tab\n"},
  };
  // Only the [Sound] rows are checked: the other sections are appended after them.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    config_reset();
    testing::internal::CaptureStderr();
    ReadConfigFile("none.ini");
    testing::internal::GetCapturedStderr();
    g_host_settings.volume = 70;
    write("config.ini", c.in);
    WriteConfigFile("config.ini");
    std::string got = read("config.ini");
    EXPECT_EQ(got.substr(0, c.out.size()), c.out);
    EXPECT_EQ(got.find('\r'), std::string::npos);
  }
}

TEST_F(ConfigWrite, LongLinesAreCutAndPlayersBeyondTheCountUntouched) {
  std::string long_line = "# " + std::string(3000, 'x');
  write("config.ini", "[GamepadMap]\n" + long_line + "\nEnableGamepad3 = maybe\n[Controller]\nSourceP5 = 7\n");
  testing::internal::CaptureStderr();
  ReadConfigFile("absent.ini");
  testing::internal::GetCapturedStderr();
  WriteConfigFile("config.ini");
  std::string got = read("config.ini");
  EXPECT_EQ(got.substr(0, 13 + 2047 + 1), "[GamepadMap]\n" + long_line.substr(0, 2047) + "\n");
  EXPECT_NE(got.find("EnableGamepad3 = maybe\n"), std::string::npos);
  EXPECT_NE(got.find("SourceP5 = 7\n"), std::string::npos);
  EXPECT_EQ(got.find("SourceP3"), std::string::npos);
}

TEST_F(ConfigWrite, ValueFormats) {
  testing::internal::CaptureStderr();
  ReadConfigFile("absent.ini");
  testing::internal::GetCapturedStderr();
  config_set_player_count(3);
  config_set_rewind_keys(true);
  HostSettings &s = g_host_settings;
  s.window_scale = 0; /* kept as the player set it, not written as 3 */
  s.display_aspect = 7;
  s.output_method = 1;
  s.vsync = 2;
  snprintf(s.renderer, sizeof s.renderer, "vulkan");
  s.enable_gamepad[2] = 1;
  s.source[2] = 2;
  s.shader = "presets/crt.glslp";
  s.rewind_enabled = 0;
  WriteConfigFile("config.ini");
  std::string got = read("config.ini");
  for (const char *line : {"WindowScale = 0\n", "DisplayAspect = 4:3\n", "OutputMethod = SDL-Software\n",
                           "VSync = adaptive\n", "Renderer = vulkan\n", "Shader = presets/crt.glslp\n",
                           "EnableGamepad3 = true\n", "SourceP3 = 2\n",
                           "\n[Rewind]\nEnabled = 0\nDepth = 60\nInterval = 6\n"})
    EXPECT_NE(got.find(line), std::string::npos) << line;
  EXPECT_EQ(got.find("EnableGamepad4"), std::string::npos);
  EXPECT_EQ(got.find("[KeyMap]"), std::string::npos); /* no volume-key migration happened */
}

TEST_F(ConfigWrite, WindowScaleZeroReadsBackAsZero) {
  write("config.ini", "[Graphics]\nWindowScale = 0\n");
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  WriteConfigFile("config.ini");
  config_reset();
  g_host_settings.window_scale = 9;
  ReadConfigFile("config.ini");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_host_settings.window_scale, 0);
}

TEST_F(ConfigWrite, MigratedVolumeKeysAreWrittenBack) {
  write("config.ini", "[KeyMap]\nVolumeUp = Shift+=\nVolumeDown = Shift+-\n");
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(config_volume_keys_moved());
  WriteConfigFile("config.ini");
  EXPECT_EQ(read("config.ini").substr(0, 53), "[KeyMap]\nVolumeUp = Keypad +\nVolumeDown = Keypad -\n\n[");
}

TEST_F(ConfigWrite, FailedWriteLeavesTheOldFile) {
  write("config.ini", "[Sound]\nVolume = 20\n");
  ASSERT_EQ(mkdir("config.ini.tmp", 0777), 0); /* the temporary file cannot be created */
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  g_host_settings.volume = 90;
  WriteConfigFile("config.ini");
  /* the atomic writer names the step that failed, then the settings writer gives up */
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Unable to write config.ini.tmp\nWarning: unable to write config file config.ini\n");
  EXPECT_EQ(read("config.ini"), "[Sound]\nVolume = 20\n");
  EXPECT_FALSE(exists("config.ini.bak"));

  testing::internal::CaptureStderr();
  WriteConfigFile("no-such-folder/config.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Unable to write no-such-folder/config.ini.tmp\n"
            "Warning: unable to write config file no-such-folder/config.ini\n");
}

TEST_F(ConfigWrite, F7F8TemplateMovesTheMenuKeys) {
  TitleDescriptor t = g_title_descriptor;
  t.f7f8_layout = 1;
  g_title = &t;
  std::string tpl = host_default_config_text();
  std::string plain = host_fixture("config_template.ini");
  size_t from = plain.find("SaveStateMenu = F11\n");
  size_t to = plain.find("\n", plain.find("\nLoad =") + 1) + 1;
  EXPECT_EQ(tpl, plain.substr(0, from) + "SaveStateMenu = F7\nRewind = F8\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n" +
                     plain.substr(to));
  t.config_text = "[General]\n";
  EXPECT_STREQ(host_default_config_text(), "[General]\n");
}

} // namespace
