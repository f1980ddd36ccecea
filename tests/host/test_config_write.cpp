// The settings writer against golden files, its line-editing rules, the atomic replace
// and the default template.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "host_test_dir.h"
#include "host/title.h"
#include "platform/atomic_file_internal.h"
#include "platform/sdl_layer.h"

namespace {

class ConfigWrite : public HostDirTest {};

// Every row over the template, as the writer writes them without a record of the run (a
// run's writes give only what changed in it: see the tests below).
TEST_F(ConfigWrite, TemplateInGivesTheGoldenBytesOut) {
  const std::string tpl = host_fixture("config_template.ini");
  EXPECT_EQ(std::string(host_default_config_text()), tpl);
  write("config.ini", tpl);
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  WriteConfigFile("config.ini"); /* nothing changed since the read: nothing written */
  EXPECT_EQ(read("config.ini"), tpl);
  EXPECT_FALSE(exists("config.ini.bak"));
  config_write_forget();
  WriteConfigFile("config.ini");
  EXPECT_EQ(read("config.ini"), host_fixture("config_template_written.ini"));
  EXPECT_EQ(read("config.ini.bak"), tpl); /* the old file is kept */
  for (const auto &e : std::filesystem::directory_iterator("."))
    EXPECT_EQ(e.path().string().find(".tmp."), std::string::npos) << "a temporary file is left: " << e.path();
  WriteConfigFile(nullptr); /* a second write changes nothing */
  EXPECT_EQ(read("config.ini"), host_fixture("config_template_written.ini"));
}

TEST_F(ConfigWrite, MissingFileIsMadeFromTheRowsAlone) {
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  testing::internal::GetCapturedStderr();
  WriteConfigFile("config.ini"); /* nothing changed: no file is made of defaults nobody chose */
  EXPECT_FALSE(exists("config.ini"));
  config_write_forget();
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
      {"CRLF line ends come back as LF", "[Sound]\r\nVolume = 20\r\n# note\r\n", "[Sound]\nVolume = 70\n# note\n"},
      {"a commented-out Volume is replaced", "[Sound]\n  #  volume = 50\n", "[Sound]\nVolume = 70\n"},
      // The reader takes the active line, so that is the one replaced; the player's
      // commented-out line stays.
      {"an active Volume is replaced, a commented-out one before it stays",
       "[Sound]\n  #  volume = 50\nVolume = 10\n", "[Sound]\n  #  volume = 50\nVolume = 70\n"},
      // The reader takes the last line that sets a key, in whichever section of the name it
      // stands: every active one gets the new value, so the change is never lost.
      {"every active Volume of the section is replaced", "[Sound]\nVolume = 10\nVolume = 20\n",
       "[Sound]\nVolume = 70\nVolume = 70\n"},
      {"a Volume in a second [Sound] is replaced too", "[Sound]\nVolume = 10\n[Graphics]\nFullscreen = 0\n[sound]\nvolume = 150\n",
       "[Sound]\nVolume = 70\n[Graphics]\nFullscreen = 0\n[sound]\nVolume = 70\n"},
      {"a Volume only in a second [Sound] is replaced there, not added to the first",
       "[Sound]\nEnableAudio = 1\n[Graphics]\n[Sound]\nvolume = 150 # loud\n",
       "[Sound]\nEnableAudio = 1\n[Graphics]\n[Sound]\nVolume = 70 # loud\n"},
      {"a commented-out Volume in a second [Sound] stays beside an active one",
       "[Sound]\nVolume = 10\n[Sound]\n# Volume = 5\n", "[Sound]\nVolume = 70\n[Sound]\n# Volume = 5\n"},
      {"a missing Volume goes to the first [Sound]", "[Sound]\nEnableAudio = 1\n[Sound]\n# Volume = 5\n",
       "[Sound]\nEnableAudio = 1\nVolume = 70\n[Sound]\n# Volume = 5\n"},
      {"a byte-order mark stays before the first line", "\xEF\xBB\xBF[Sound]\nVolume = 10\n",
       "\xEF\xBB\xBF[Sound]\nVolume = 70\n"},
      {"MSU-1 lines leave [Sound], a key with a longer name stays",
       "[Sound]\nMsu1Enabled = 1\n# Msu1Dir = msu\nVolumeStep = 5\nVolume=1\n", "[Sound]\nVolumeStep = 5\nVolume = 70\n"},
      {"unknown sections and keys are kept as they are",
       "[Controller.03000000]\nA = b\n[sound]\n[KeyMap]\nTurbo = Tab\n",
       "[Controller.03000000]\nA = b\n[sound]\nVolume = 70\n[KeyMap]\nTurbo = Tab\n"},
      // A replaced value keeps the line's comment, with the blanks before it.
      {"a comment beside the value", "[Sound]\nVolume = 80 # quiet at night\n", "[Sound]\nVolume = 70 # quiet at night\n"},
      {"blanks and a tab before the comment", "[Sound]\nVolume=80 \t  # quiet\tat night  \n",
       "[Sound]\nVolume = 70 \t  # quiet\tat night  \n"},
      {"no blank before the comment", "[Sound]\nVolume=80#quiet\n", "[Sound]\nVolume = 70 #quiet\n"},
      {"an empty value and a comment", "[Sound]\nVolume =   # set me\n", "[Sound]\nVolume = 70   # set me\n"},
      {"a comment that holds '=' and '#'", "[Sound]\nVolume = 80 # a = b # c\n", "[Sound]\nVolume = 70 # a = b # c\n"},
      {"a commented-out line is replaced whole", "[Sound]\n# Volume = 50 # old\n", "[Sound]\nVolume = 70\n"},
      // A header the reader refuses opens no section for the writer either: the value goes
      // where the reader takes it.
      {"a header with text after its ']' is no [Sound]", "[Sound] x\nVolume = 5\n",
       "[Sound] x\nVolume = 5\n\n[Sound]\nVolume = 70\n"},
      {"a header without its ']' is no [Sound]", "[Sound\nVolume = 5\n[Sound]]\nVolume = 6\n",
       "[Sound\nVolume = 5\n[Sound]]\nVolume = 6\n\n[Sound]\nVolume = 70\n"},
      {"a header's comment and blanks", "  [sound]  # mine\r\nVolume = 5\n", "  [sound]  # mine\nVolume = 70\n"},
      // The reader reads past a NUL byte, so a value written after one is the value read.
      {"a NUL byte in a line before", std::string("[Sound]\nOdd = a\0b\nVolume = 5\n", 29),
       std::string("[Sound]\nOdd = a\0b\nVolume = 70\n", 30)},
  };
  // Only the changed setting is written: every other line comes back as it was.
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
    EXPECT_EQ(got, c.out);
    // The reader takes the written value.
    config_reset();
    testing::internal::CaptureStderr();
    ReadConfigFile("config.ini");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_host_settings.volume, 70);
  }
}

// A value the file cannot carry as it stands (the reader would take another text back:
// a '#' starts a comment, a line break ends the line, blanks at the ends are dropped) is
// not written: the key's line stays as it was, or stays missing, and one line names the
// key; the other changes of the write are written. The same holds for the launcher's edit.
TEST_F(ConfigWrite, AValueTheFileCannotCarryKeepsItsLine) {
  const std::string ini = "[Graphics]\nShader = assets/shaders/crt-soft.glslp\n[Sound]\nVolume = 80\n"
                          "[Netplay]\nPlayerName = Bo # me\n";
  static char s_shader[64];
  struct Case {
    const char *what;
    const char *key;   /* the row changed */
    const char *value; /* its new value, which the file cannot carry */
    const char *why;
    bool shown; /* the value is in the message */
  } cases[] = {
      {"a name with a '#'", "PlayerName", "Ana #1", "a '#' in it would start a comment", true},
      {"a shader path with a '#'", "Shader", "my#shaders/crt.glslp", "a '#' in it would start a comment", true},
      {"a name with a line feed", "PlayerName", "Ana\n[KeyMap]\nReset = q", "a line break in it would end the line",
       false},
      {"a name with a carriage return", "PlayerName", "Ana\rB", "a line break in it would end the line", false},
      {"a name that ends with a blank", "PlayerName", "Ana ", "the reader drops the blanks at its start and end", true},
      {"a shader path that begins with a tab", "Shader", "\tcrt.glslp",
       "the reader drops the blanks at its start and end", true},
  };
  for (const Case &c : cases) {
    for (bool missing : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (missing ? ", no line for the key" : ""));
      config_reset();
      const std::string in = missing ? "[Sound]\nVolume = 80\n" : ini;
      write("config.ini", in);
      testing::internal::CaptureStderr();
      ReadConfigFile("config.ini");
      testing::internal::GetCapturedStderr();
      if (std::string(c.key) == "Shader") {
        snprintf(s_shader, sizeof s_shader, "%s", c.value);
        g_host_settings.shader = s_shader;
      } else {
        snprintf(g_host_settings.player_name, sizeof g_host_settings.player_name, "%s", c.value);
      }
      g_host_settings.volume = 70;
      testing::internal::CaptureStderr();
      WriteConfigFile("config.ini");
      const std::string err = testing::internal::GetCapturedStderr();
      std::string want = in;
      want.replace(want.find("Volume = 80"), 11, "Volume = 70");
      EXPECT_EQ(read("config.ini"), want) << "the key's line as it was, the other change written";
      const std::string said = std::string("Warning: config file config.ini: the ") + c.key + " value " +
                               (c.shown ? "\"" + std::string(c.value) + "\" " : "") + "cannot be written: " + c.why +
                               "; its " + c.key + " line stays as it was\n";
      EXPECT_EQ(err, said);
      // Said once: the next write has nothing new to say of it.
      testing::internal::CaptureStderr();
      g_host_settings.volume = 65;
      WriteConfigFile("config.ini");
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
  }
  // The launcher's edit goes by the same rule.
  config_reset();
  write("config.ini", ini);
  ConfigRow rows[2] = {{"Graphics", "Shader", "my#shaders/crt-soft.glslp", 0, 0, 0, 0},
                       {"Sound", "Volume", "55", 0, 0, 0, 0}};
  testing::internal::CaptureStderr();
  EXPECT_EQ(config_edit_file("config.ini", rows, 2), CONFIG_EDIT_WRITTEN);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("the Shader value \"my#shaders/crt-soft.glslp\" cannot be written"), std::string::npos) << err;
  std::string want = ini;
  want.replace(want.find("Volume = 80"), 11, "Volume = 55");
  EXPECT_EQ(read("config.ini"), want);
  // What the file can carry: any other text, the empty one among them.
  for (const char *fine : {"", "Ana", "my shaders/crt.glslp", "a=b", "Ana \"1\""})
    EXPECT_EQ(config_value_unwritable(fine), nullptr) << fine;
}

// [Video] and [Emulation] set some [Graphics] keys (LinearFilter for LinearFiltering), and
// [Graphics], [Video] and [Emulation] set [General]'s RunAhead: a changed setting replaces
// their active lines too, with their own key, so the next start reads the change whichever
// line it takes last; a commented-out line there stays.
TEST_F(ConfigWrite, AChangeReachesTheSectionsThatShareItsKey) {
  struct Case {
    const char *name;
    void (*change)(HostSettings *);
    bool (*read_back)(const HostSettings &);
    std::string in, out;
  } cases[] = {
      {"VSync under [Video] after [Graphics]", [](HostSettings *s) { s->vsync = 0; },
       [](const HostSettings &s) { return s.vsync == 0; }, "[Graphics]\nVSync = 1\n[Video]\nVsync = 1 # mine\n",
       "[Graphics]\nVSync = 0\n[Video]\nVSync = 0 # mine\n"},
      {"LinearFilter under [Emulation] only", [](HostSettings *s) { s->linear_filtering = 1; },
       [](const HostSettings &s) { return s.linear_filtering == 1; },
       "[Graphics]\nFullscreen = 0\n[Emulation]\nLinearFilter = 0\n# LinearFilter = 0\n",
       "[Graphics]\nFullscreen = 0\n[Emulation]\nLinearFilter = 1\n# LinearFilter = 0\n"},
      {"RunAhead under [Graphics] and [Video]", [](HostSettings *s) { s->run_ahead = 3; },
       [](const HostSettings &s) { return s.run_ahead == 3; },
       "[General]\nRunAhead = 0\n[Graphics]\nRunAhead = 1\n[Video]\nrunahead=2\n",
       "[General]\nRunAhead = 3\n[Graphics]\nRunAhead = 3\n[Video]\nRunAhead = 3\n"},
      {"FrameBlend and Renderer under [Video] before [Graphics]",
       [](HostSettings *s) {
         s->frame_blend = 1;
         snprintf(s->renderer, sizeof s->renderer, "opengl");
       },
       [](const HostSettings &s) { return s.frame_blend == 1 && strcmp(s.renderer, "opengl") == 0; },
       "[Video]\nFrameBlend = 0\nRenderer = auto\n[Graphics]\nFrameBlend = 0\n",
       "[Video]\nFrameBlend = 1\nRenderer = opengl\n[Graphics]\nFrameBlend = 1\n"},
      {"an unchanged setting's [Video] line stays", [](HostSettings *s) { s->volume = 70; },
       [](const HostSettings &s) { return s.volume == 70 && s.vsync == 2; },
       "[Video]\nVsync = adaptive\n[Sound]\nVolume = 10\n", "[Video]\nVsync = adaptive\n[Sound]\nVolume = 70\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    config_reset();
    write("config.ini", c.in);
    testing::internal::CaptureStderr();
    ReadConfigFile("config.ini");
    testing::internal::GetCapturedStderr();
    c.change(&g_host_settings);
    WriteConfigFile("config.ini");
    EXPECT_EQ(read("config.ini"), c.out);
    config_reset();
    testing::internal::CaptureStderr();
    ReadConfigFile("config.ini");
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(c.read_back(g_host_settings));
  }
}

// The writer edits config.ini itself: its lines that set the key get the new value, and
// an included file is left as it is (a value it sets after them still wins, as the
// overlay's does).
TEST_F(ConfigWrite, OnlyTheSettingsFileItselfIsEdited) {
  write("config.ini", "[Sound]\nVolume = 10\n!include extra.ini\n");
  write("extra.ini", "[Sound]\nVolume = 20\n");
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_host_settings.volume, 20);
  g_host_settings.volume = 70;
  WriteConfigFile("config.ini");
  EXPECT_EQ(read("config.ini"), "[Sound]\nVolume = 70\n!include extra.ini\n");
  EXPECT_EQ(read("extra.ini"), "[Sound]\nVolume = 20\n");
}

TEST_F(ConfigWrite, PlayersBeyondTheCountAreUntouched) {
  write("config.ini", "[GamepadMap]\nEnableGamepad3 = maybe\n[Controller]\nSourceP5 = 7\n");
  testing::internal::CaptureStderr();
  ReadConfigFile("absent.ini");
  testing::internal::GetCapturedStderr();
  config_write_forget(); /* every row the writer has, not only the changed ones */
  WriteConfigFile("config.ini");
  std::string got = read("config.ini");
  EXPECT_EQ(got.rfind("[GamepadMap]\nEnableGamepad3 = maybe\n", 0), 0u) << got;
  EXPECT_NE(got.find("[Controller]\nSourceP5 = 7\n"), std::string::npos) << got;
  EXPECT_EQ(got.find("SourceP3"), std::string::npos) << got;
}

// The player's own lines come back byte for byte whatever they hold: a comment of 100,000
// characters, a binding longer than any buffer, a NUL byte in the middle of a line, bytes
// that are not UTF-8, a last line without a line feed made whole. Only the line of the
// changed setting differs.
TEST_F(ConfigWrite, LinesItDoesNotOwnComeBackByteForByte) {
  testing::internal::CaptureStderr();
  ReadConfigFile("absent.ini");
  testing::internal::GetCapturedStderr();
  g_host_settings.volume = 40;
  config_write_forget();
  WriteConfigFile("config.ini"); /* every row the writer owns is in the file now */
  const std::string rows = read("config.ini");
  const size_t at = rows.find("Volume = 40\n");
  ASSERT_NE(at, std::string::npos) << rows;

  std::string load = "Load = ";
  for (int i = 0; i < 400; i++) load += "Shift+Keypad " + std::to_string(i % 10) + ",";
  const std::string odd = "# " + std::string(100000, 'c') + "\n" + load + "\n" + std::string("Odd = a\0b = c\n", 14) +
                          "Latin1 = \xe9t\xe9 \xff\xfe\xc3\n" + "  # Volume is not set here: VolumeX = 3\n";
  const std::string before = rows.substr(0, at) + odd + rows.substr(at) + "# last line";
  write("config.ini", before);
  g_host_settings.volume = 55;
  WriteConfigFile("config.ini");
  std::string want = before + "\n";
  want.replace(want.find("Volume = 40\n"), 12, "Volume = 55\n");
  const std::string got = read("config.ini");
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "the first difference is at byte "
                           << std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
  EXPECT_FALSE(exists("config.ini.bak")); /* the run made the file: there was nothing before it to keep */
}

// A settings file that is there but cannot be read is kept as it is: the settings are not
// written over it (a file made from the rows alone would lose every other line), and one
// line says so. A file larger than the reader reads is kept the same way, by the
// launcher's edit too.
TEST_F(ConfigWrite, AFileThatCannotBeReadIsKept) {
  ASSERT_EQ(mkfifo("fifo.ini", 0666), 0);
  ASSERT_EQ(mkdir("folder.ini", 0777), 0);
  write("big.ini", "[Sound]\nVolume = 40\n");
  ASSERT_EQ(truncate("big.ini", CONFIG_MAX_FILE_BYTES + 1), 0); /* sparse */
  struct Case {
    const char *path, *line;
  } cases[] = {
      {"fifo.ini", "Warning: config file fifo.ini is a FIFO, not a regular file; keeping it and not writing the "
                   "settings\n"},
      {"folder.ini", "Warning: config file folder.ini is a directory, not a file; keeping it and not writing the "
                     "settings\n"},
      {"big.ini", "Warning: config file big.ini is too large; keeping it and not writing the settings\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    struct stat was;
    ASSERT_EQ(stat(c.path, &was), 0);
    g_host_settings.volume = 55; /* a change to write */
    testing::internal::CaptureStderr();
    WriteConfigFile(c.path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    ConfigRow rows[1] = {{"Sound", "Volume", "10", 0, 0, 0, 0}};
    EXPECT_EQ(config_edit_file(c.path, rows, 1), CONFIG_EDIT_KEPT);
    struct stat st;
    ASSERT_EQ(stat(c.path, &st), 0);
    EXPECT_EQ(st.st_mode, was.st_mode);
    EXPECT_EQ(st.st_size, was.st_size);
    EXPECT_EQ(st.st_mtime, was.st_mtime);
    EXPECT_FALSE(exists(std::string(c.path) + ".bak"));
  }
}

// The migration rewrites the keys it moved and nothing else of their lines: the player's
// other keys for the command and the comment stay.
TEST_F(ConfigWrite, MigratedVolumeKeysAreWrittenBack) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"[KeyMap]\nVolumeUp = Shift+=\nVolumeDown = Shift+-\n",
       "[KeyMap]\nVolumeUp = Keypad +\nVolumeDown = Keypad -\n"},
      {"[KeyMap]\nvolumedown=F6,  shift+Shift+- # old\n[keymap]\nVolumeUp = Shift+=\n",
       "[KeyMap]\nvolumedown=F6,  Keypad - # old\n[keymap]\nVolumeUp = Keypad +\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    config_reset();
    write("config.ini", c.in);
    testing::internal::CaptureStderr();
    ReadConfigFile("config.ini");
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(config_volume_keys_moved());
    WriteConfigFile("config.ini");
    EXPECT_EQ(read("config.ini"), c.out);
  }
  EXPECT_EQ(keymap_lookup(sdl_layer_get_key_from_name("F6"), 0), CMD_VOLUME_DOWN);
  EXPECT_EQ(keymap_lookup(sdl_layer_get_key_from_name("Keypad -"), 0), CMD_VOLUME_DOWN);
}

TEST_F(ConfigWrite, FailedWriteLeavesTheOldFile) {
  write("config.ini", "[Sound]\nVolume = 20\n");
  g_atomic_file_ops.open = [](const char *, const char *) -> FILE * { /* the temporary file cannot be created */
    errno = EACCES;
    return nullptr;
  };
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  g_host_settings.volume = 90;
  WriteConfigFile("config.ini");
  g_atomic_file_ops = k_atomic_file_ops_real;
  /* the atomic writer names the step that failed, then the settings writer gives up */
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Unable to write config.ini: Permission denied (temporary file config.ini.tmp.", 0), 0u) << err;
  EXPECT_EQ(err.substr(err.find('\n') + 1), "Warning: unable to write config file config.ini\n");
  EXPECT_EQ(read("config.ini"), "[Sound]\nVolume = 20\n");
  EXPECT_FALSE(exists("config.ini.bak"));

  testing::internal::CaptureStderr();
  WriteConfigFile("no-such-folder/config.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Unable to write no-such-folder/config.ini: No such file or directory (temporary file "
                                                                 "no-such-folder/config.ini.tmp.",
                                                                 0),
            0u);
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

// ---- what the writer writes in a run where another writer (the launcher) wrote too

// Lines another writer put into config.ini after the host read it stand at the host's
// rewrite, unless that setting changed in this run; a changed one replaces its line. A
// setting that did not change is not written at all (a commented-out line of it stays);
// the migrations still replace the old text; the overlay's values stay out of config.ini.
TEST_F(ConfigWrite, LinesWrittenSinceTheReadStandUnlessChangedInThisRun) {
  write("config.ini", "[Graphics]\nShader = \nFullscreen = 0\nOutputMethod = SDL\nRenderer = auto\nWindowScale = 2\n"
                      "[Sound]\nVolume = 80\n# EnableAudio = 0\n[GamepadMap]\nGamepadDeadzone = 10000\n");
  write("config.local.ini", "[Graphics]\nWindowScale = 5\n");
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  ReadConfigFile("config.local.ini");
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(g_host_settings.window_scale, 5);
  // The launcher's lines, written after the read.
  write("config.ini", "[Graphics]\nShader = assets/shaders/crt-soft.glslp\nFullscreen = 1\nOutputMethod = OpenGL\n"
                      "Renderer = opengl\nWindowScale = 2\n[Sound]\nVolume = 60\n# EnableAudio = 0\n[GamepadMap]\n"
                      "GamepadDeadzone = 10000\n");
  g_host_settings.volume = 75; /* changed in the game */
  WriteConfigFile("config.ini");
  const std::string got = read("config.ini");
  for (const char *kept : {"Shader = assets/shaders/crt-soft.glslp\n", "Fullscreen = 1\n", "OutputMethod = OpenGL\n",
                           "Renderer = opengl\n", "WindowScale = 2\n"})
    EXPECT_NE(got.find(kept), std::string::npos) << kept << got;
  for (const char *written : {"Volume = 75\n", "# EnableAudio = 0\n", "GamepadDeadzone = 3277\n"})
    EXPECT_NE(got.find(written), std::string::npos) << written << got;
  for (const char *gone : {"Volume = 60", "EnableAudio = 1", "10000", "WindowScale = 5"})
    EXPECT_EQ(got.find(gone), std::string::npos) << gone << got;
  // In step after the write: the next rewrite changes only what changes after it.
  g_host_settings.fullscreen = 2;
  WriteConfigFile("config.ini");
  const std::string again = read("config.ini");
  EXPECT_NE(again.find("Fullscreen = 2\n"), std::string::npos) << again;
  EXPECT_NE(again.find("Shader = assets/shaders/crt-soft.glslp\n"), std::string::npos) << again;
  EXPECT_NE(again.find("Volume = 75\n"), std::string::npos) << again;
}

// Unchanged settings keep their lines, commented-out or active, with their comments, and
// gain none: after one change only that line differs; a setting only the overlay names
// (DisplayAspect here) is not copied into config.ini by a change of another.
TEST_F(ConfigWrite, UnchangedSettingsKeepTheirLinesAndGainNone) {
  const std::string ini = "[Graphics]\nWindowScale = 3   # I want 3x, not bigger\nVSync = 1 # keep vsync\n"
                          "[Sound]\n# EnableAudio = 0\nEnableAudio = 1\n# AudioFreq = 48000\nVolume = 80 # quiet at night\n";
  write("config.ini", ini);
  write("config.local.ini", "[Graphics]\nDisplayAspect = 16:10\n");
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  ReadConfigFile("config.local.ini");
  testing::internal::GetCapturedStderr();
  WriteConfigFile("config.ini"); /* nothing changed */
  EXPECT_EQ(read("config.ini"), ini);
  EXPECT_FALSE(exists("config.ini.bak"));
  g_host_settings.volume = 75; /* one step of VolumeDown */
  WriteConfigFile("config.ini");
  std::string want = ini;
  want.replace(want.find("Volume = 80"), 11, "Volume = 75");
  EXPECT_EQ(read("config.ini"), want);
  EXPECT_EQ(read("config.ini.bak"), ini);
}

// The record starts with player 1 on the keyboard and the others on none, but that is no
// choice: SourceP<n> is written only for a player whose source was read or chosen, so a
// gamepad nobody turned off is not turned off by the next launcher that reads it.
TEST_F(ConfigWrite, ASourceIsWrittenOnlyWhenGiven) {
  write("config.ini", host_fixture("config_template.ini"));
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  testing::internal::GetCapturedStderr();
  g_host_settings.volume = 95;
  WriteConfigFile("config.ini");
  std::string got = read("config.ini");
  EXPECT_EQ(got.find("SourceP"), std::string::npos) << got;
  EXPECT_EQ(got.find("[Controller]"), std::string::npos) << got;
  EXPECT_NE(got.find("EnableGamepad1 = true\n"), std::string::npos) << got;
  // A given source stays; one chosen now is written.
  config_reset();
  write("config.ini", "[Controller]\nSourceP2 = 2\n");
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  testing::internal::GetCapturedStderr();
  g_host_settings.source[0] = 1;
  config_set_source_given(0, true);
  WriteConfigFile("config.ini");
  got = read("config.ini");
  EXPECT_EQ(got.rfind("[Controller]\nSourceP2 = 2\nSourceP1 = 1\n", 0), 0u) << got;
}

// One run keeps one backup: ".bak" holds the player's file from before the run however
// often the run writes (the launcher's edit, the host's rewrite after it, the exit); a
// text the player changes in between stays in the file itself. A file the run made has none.
TEST_F(ConfigWrite, OneBackupOfThePlayersFilePerRun) {
  const std::string player = "[Sound]\nVolume = 80\n";
  write("config.ini", player);
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  testing::internal::GetCapturedStderr();
  ConfigRow launcher_rows[1] = {{"Graphics", "Shader", "assets/shaders/crt-soft.glslp", 0, 0, 0, 0}};
  ASSERT_EQ(config_edit_file("config.ini", launcher_rows, 1), CONFIG_EDIT_WRITTEN);
  EXPECT_EQ(read("config.ini.bak"), player);
  WriteConfigFile("config.ini");
  g_host_settings.volume = 70;
  WriteConfigFile("config.ini");
  EXPECT_EQ(read("config.ini.bak"), player);
  EXPECT_NE(read("config.ini").find("Volume = 70\n"), std::string::npos);
  EXPECT_NE(read("config.ini").find("Shader = assets/shaders/crt-soft.glslp\n"), std::string::npos);
  // The player edits the file while the game runs: the next write keeps that text in the
  // file, and ".bak" still the one from before the run.
  const std::string edited = read("config.ini") + "# mine\n";
  write("config.ini", edited);
  g_host_settings.volume = 65;
  WriteConfigFile("config.ini");
  EXPECT_EQ(read("config.ini.bak"), player);
  EXPECT_NE(read("config.ini").find("Volume = 65\n"), std::string::npos);
  EXPECT_NE(read("config.ini").find("# mine\n"), std::string::npos);
  // A new run backs up what the last one left.
  const std::string last = read("config.ini");
  config_reset();
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  testing::internal::GetCapturedStderr();
  g_host_settings.volume = 60;
  WriteConfigFile("config.ini");
  EXPECT_EQ(read("config.ini.bak"), last);
  // A file this run made: its rewrites keep no backup of the run's own text.
  ConfigRow made[1] = {{"Sound", "Volume", "10", 0, 0, 0, 0}};
  ASSERT_EQ(config_edit_file("new.ini", made, 1), CONFIG_EDIT_WRITTEN);
  g_host_settings.volume = 20;
  WriteConfigFile("new.ini");
  EXPECT_FALSE(exists("new.ini.bak"));
  EXPECT_NE(read("new.ini").find("Volume = 20\n"), std::string::npos);
  // Something there that is not a file is kept.
  ASSERT_EQ(mkdir("dir.ini", 0777), 0);
  EXPECT_EQ(config_edit_file("dir.ini", made, 1), CONFIG_EDIT_KEPT);
}

} // namespace

// The writer's order: a number missing drops no row after it, two rows of one number are
// named, and rows of one number in key layouts that exclude each other are both kept.
TEST(ConfigRowsInOrder, AGapDropsNothingAndASharedNumberIsNamed) {
  static const ConfigKeyRow k_gap[] = {
      {.section = "Sound", .name = "Third", .write_order = 7},
      {.section = "Sound", .name = "NotWritten"},
      {.section = "Graphics", .name = "First", .write_order = 1},
      {.section = "Graphics", .name = "Second", .write_order = 3},
  };
  const ConfigKeyRow *out[4];
  char why[200] = "";
  ASSERT_EQ(config_rows_in_order(k_gap, 4, &ConfigKeyRow::write_order, out, why, sizeof why), 3);
  EXPECT_STREQ(out[0]->name, "First");
  EXPECT_STREQ(out[1]->name, "Second");
  EXPECT_STREQ(out[2]->name, "Third");

  static const ConfigKeyRow k_shared[] = {
      {.section = "Graphics", .name = "First", .write_order = 1},
      {.section = "Sound", .name = "Volume", .write_order = 2},
      {.section = "Graphics", .name = "Fullscreen", .write_order = 2},
  };
  EXPECT_EQ(config_rows_in_order(k_shared, 3, &ConfigKeyRow::write_order, out, why, sizeof why), -1);
  EXPECT_STREQ(why, "rows [Sound] Volume and [Graphics] Fullscreen are both number 2");

  static const ConfigKeyRow k_layouts[] = {
      {.section = "KeyMap", .name = "Rewind", .only = CONFIG_ONLY_PLAIN, .launcher_order = 1},
      {.section = "KeyMap", .name = "Rewind", .only = CONFIG_ONLY_F7F8, .launcher_order = 1},
      {.section = "KeyMap", .name = "OpenLauncher", .only = CONFIG_ONLY_LAUNCHER, .launcher_order = 2},
  };
  EXPECT_EQ(config_rows_in_order(k_layouts, 3, &ConfigKeyRow::launcher_order, out, why, sizeof why), 3);
  // The table itself: every row the writer writes has one number of its own.
  const ConfigKeyRow *rows[CONFIG_KEYS_MAX];
  EXPECT_GT(config_rows_in_order(kConfigKeys, kConfigKeyCount, &ConfigKeyRow::write_order, rows, why, sizeof why), 30)
      << why;
}
