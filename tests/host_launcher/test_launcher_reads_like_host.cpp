// The launcher's reading of config.ini against the game's: the same files fed to the
// host's reader (ReadConfigFile, then config.local.ini, as start-up reads them) and to
// the launcher's start-up (launcher_state_init from the host's snapshot, then
// launcher_read_config) give the same fullscreen, scale, aspect, widescreen, filter,
// vsync and volume: every word and alias the host takes, its sections and letter case,
// comments, includes and the overlay.
#include "host/launcher/live_launcher.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <unistd.h>

#include "host/settings/settings.h"
#include "host/title.h"
#include "host/launcher.h"
#include "host/paths.h"
#include "host/host_test_dir.h"

namespace {

class LauncherReadsLikeHost : public HostDirTest {
protected:
  void SetUp() override {
    HostDirTest::SetUp();
    exe_in_bin();
    host_launcher_install_calls();
  }
};

// fullscreen, scale, aspect, widescreen, filter, vsync, volume
typedef std::array<i32, 7> Seen;

// What the game plays with after reading config.ini (and config.local.ini when there).
Seen host_reads(std::string *shader) {
  config_reset();
  testing::internal::CaptureStderr();
  ReadConfigFile("config.ini");
  if (access("config.local.ini", F_OK) == 0) ReadConfigFile("config.local.ini");
  testing::internal::GetCapturedStderr();
  const HostSettings &s = g_host_settings;
  *shader = s.shader ? s.shader : "";
  const i32 filter = launcher_shader_is_crt(s.shader) ? 2 : s.linear_filtering;
  return {s.fullscreen, s.window_scale ? s.window_scale : 2, s.display_aspect, s.widescreen, filter, s.vsync, s.volume};
}

// What the launcher shows when the host opens it on those settings.
Seen launcher_reads(std::string *shader) {
  LauncherSettings ls;
  LauncherProfile lp;
  host_launcher_setup(&ls, &lp, "config.ini", 0);
  LauncherState st;
  launcher_state_init(&st, &ls);
  launcher_read_config(&st, launcher_config_path(&lp));
  *shader = st.shader;
  return {st.fullscreen, st.window_scale, st.display_aspect, st.widescreen, st.filter, st.vsync, st.volume};
}

// Every setting the launcher shows is named first, away from the launcher's own
// defaults, so each case's lines decide what the two see.
const char *const k_base =
    "[Graphics]\nFullscreen = 0\nWindowScale = 4\nDisplayAspect = 16:10\nWidescreen = 0\nLinearFiltering = 0\n"
    "VSync = 0\n[Sound]\nVolume = 40\n";

struct Case {
  const char *what;
  std::string lines;    /* after the base */
  Seen want;            /* what both see */
  const char *local;    /* config.local.ini, or null */
  const char *included; /* "more.ini", !included by the lines, or null */
};

const Seen k_base_seen = {0, 4, 2, 0, 0, 0, 40};

Seen with(Seen s, int field, i32 value) {
  s[field] = value;
  return s;
}
enum { F_FULLSCREEN, F_SCALE, F_ASPECT, F_WIDESCREEN, F_FILTER, F_VSYNC, F_VOLUME };

void check(const Case &c) {
  SCOPED_TRACE(c.what);
  HostDirTest::write("config.ini", std::string(k_base) + c.lines);
  remove("config.local.ini");
  if (c.local) HostDirTest::write("config.local.ini", c.local);
  if (c.included) HostDirTest::write("more.ini", c.included);
  std::string host_shader, launcher_shader;
  const Seen host = host_reads(&host_shader);
  const Seen launcher = launcher_reads(&launcher_shader);
  EXPECT_EQ(host, launcher) << c.lines;
  EXPECT_EQ(host, c.want) << c.lines;
  EXPECT_EQ(host_shader, launcher_shader);
}

// Every word of every DisplayAspect row, as written and in other letter cases.
TEST_F(LauncherReadsLikeHost, EveryDisplayAspectWordAndAlias) {
  static const char *const k_rows[4][7] = {
      {"4:3", "CRT", "0", "Classic", "Original", nullptr},
      {"16:9", "8:7", "SquarePixels", "1", "Hack", "Wide", nullptr},
      {"16:10", "SteamDeck", "2", "Deck", "8:5", nullptr},
      {"1:1", "SquareFrame", "3", "Stretch", "Estirado", "Full", nullptr},
  };
  for (int row = 0; row < 4; row++)
    for (int i = 0; k_rows[row][i]; i++) {
      std::string word = k_rows[row][i], lower = word, upper = word;
      for (char &ch : lower) ch = (char)tolower((unsigned char)ch);
      for (char &ch : upper) ch = (char)toupper((unsigned char)ch);
      for (const std::string &w : {word, lower, upper})
        check(
            {w.c_str(), "[Graphics]\nDisplayAspect = " + w + "\n", with(k_base_seen, F_ASPECT, row), nullptr, nullptr});
    }
  // A word the host refuses leaves the value before it, for both.
  check({"refused", "[Graphics]\nDisplayAspect = Widest\n", k_base_seen, nullptr, nullptr});
  check({"in a comment", "[Graphics]\n# DisplayAspect = 16:9\n", k_base_seen, nullptr, nullptr});
}

// The CRT filter is the Shader naming the crt-soft preset, in [Graphics], wherever its
// line stands; a comment or another section that mentions it is not.
TEST_F(LauncherReadsLikeHost, TheFilterAndTheShader) {
  const Seen crt = with(k_base_seen, F_FILTER, 2), smooth = with(k_base_seen, F_FILTER, 1);
  const Case cases[] = {
      {"crt after linear", "[Graphics]\nLinearFiltering = 1\nShader = assets/shaders/crt-soft.glslp\n", crt, nullptr,
       nullptr},
      {"crt before linear", "[Graphics]\nShader = assets/shaders/crt-soft.glslp\nLinearFiltering = 1\n", crt, nullptr,
       nullptr},
      {"crt elsewhere", "[Graphics]\nShader = /home/me/presets/crt-soft.glslp\n", crt, nullptr, nullptr},
      {"a preset of the player's own", "[Graphics]\nShader = mine.glslp\nLinearFiltering = 1\n", smooth, nullptr,
       nullptr},
      {"a comment that names crt-soft", "[Graphics]\n# crt-soft.glslp looked odd\nLinearFiltering = 1\n", smooth,
       nullptr, nullptr},
      {"a trailing comment", "[Graphics]\nLinearFiltering = 1 # crt-soft next time\n", smooth, nullptr, nullptr},
      {"a commented Shader line", "[Graphics]\n# Shader = assets/shaders/crt-soft.glslp\n", k_base_seen, nullptr,
       nullptr},
      {"Shader in [Sound]", "[Sound]\nShader = assets/shaders/crt-soft.glslp\n", k_base_seen, nullptr, nullptr},
      {"a Shader cleared later", "[Graphics]\nShader = assets/shaders/crt-soft.glslp\nShader =\n", k_base_seen, nullptr,
       nullptr},
      {"a key map line", "[KeyMap]\nFullscreen = Alt+Return\nToggleRenderer = crt-soft\n", k_base_seen, nullptr,
       nullptr},
      {"LinearFilter of [Video]", "[Video]\nLinearFilter = on\n", smooth, nullptr, nullptr},
      {"not a boolean", "[Graphics]\nLinearFiltering = 5\n", k_base_seen, nullptr, nullptr},
  };
  for (const Case &c : cases) check(c);
}

// Sections, letter case, aliases, values the host refuses or clamps, includes and the
// overlay.
TEST_F(LauncherReadsLikeHost, SectionsCaseAndFiles) {
  const Case cases[] = {
      {"capitals", "[GRAPHICS]\nFULLSCREEN = 1\nwindowscale=3\n[sound]\nvolume=70\n",
       with(with(with(k_base_seen, F_FULLSCREEN, 1), F_SCALE, 3), F_VOLUME, 70), nullptr, nullptr},
      {"an unknown section", "[Foo]\nVolume = 5\nFullscreen = 1\n", k_base_seen, nullptr, nullptr},
      {"Volume outside [Sound]", "[Graphics]\nVolume = 5\n", k_base_seen, nullptr, nullptr},
      {"the volume clamped", "[Sound]\nVolume = 250\n", with(k_base_seen, F_VOLUME, 100), nullptr, nullptr},
      {"later lines win", "[Sound]\nVolume = 10\n  Volume = 30\n", with(k_base_seen, F_VOLUME, 30), nullptr, nullptr},
      {"Vsync of [Video]", "[Video]\nVsync = adaptive\n", with(k_base_seen, F_VSYNC, 2), nullptr, nullptr},
      {"VSync a word", "[Graphics]\nVSync = yes\n", with(k_base_seen, F_VSYNC, 1), nullptr, nullptr},
      {"Widescreen not a boolean", "[Graphics]\nWidescreen = 5\n", k_base_seen, nullptr, nullptr},
      {"Widescreen a word", "[Graphics]\nWidescreen = on\n", with(k_base_seen, F_WIDESCREEN, 1), nullptr, nullptr},
      {"WindowScale 0 plays at 2", "[Graphics]\nWindowScale = 0\n", with(k_base_seen, F_SCALE, 2), nullptr, nullptr},
      {"Fullscreen with a mode change", "[Graphics]\nFullscreen = 2\n", with(k_base_seen, F_FULLSCREEN, 2), nullptr,
       nullptr},
      {"an include", "!include more.ini\n", with(k_base_seen, F_VOLUME, 15), nullptr, "[Sound]\nVolume = 15\n"},
      {"the overlay", "", with(with(k_base_seen, F_FULLSCREEN, 1), F_FILTER, 2),
       "[Graphics]\nFullscreen = 1\nShader = assets/shaders/crt-soft.glslp\n", nullptr},
  };
  for (const Case &c : cases) check(c);
  // A key line before any section counts for neither.
  remove("config.local.ini");
  write("config.ini", std::string("Fullscreen = 1\n") + k_base);
  std::string a, b;
  EXPECT_EQ(host_reads(&a), k_base_seen);
  EXPECT_EQ(launcher_reads(&b), k_base_seen);
}

// Where the files name nothing the launcher shows, both see the game's own values
// (windowed, 4:3, no widescreen, sharp, vsync on, the scale 0 plays at): no file, an empty
// one, the first start's template, a file with only a volume, values only in the overlay.
TEST_F(LauncherReadsLikeHost, WhereTheFilesSayNothingBothSeeTheGamesOwnValues) {
  const struct {
    const char *what, *config, *local;
    Seen want;
  } cases[] = {
      {"no file", nullptr, nullptr, {0, 3, 0, 0, 0, 1, 100}},
      {"an empty file", "", nullptr, {0, 3, 0, 0, 0, 1, 100}},
      {"the template", host_default_config_text(), nullptr, {0, 3, 0, 0, 0, 1, 100}},
      {"only a volume", "[Sound]\nVolume = 80\n", nullptr, {0, 3, 0, 0, 0, 1, 80}},
      {"only the overlay", "[Sound]\nVolume = 90\n", "[Graphics]\nWindowScale = 4\nDisplayAspect = 16:10\n",
       {0, 4, 2, 0, 0, 1, 90}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    remove("config.ini");
    remove("config.local.ini");
    if (c.config) write("config.ini", c.config);
    if (c.local) write("config.local.ini", c.local);
    std::string a, b;
    EXPECT_EQ(host_reads(&a), c.want);
    EXPECT_EQ(launcher_reads(&b), c.want);
  }
}

// What the launcher hands back is taken as config.ini would say it: the host's setting
// after the exchange is what the reader makes of the key's line with that value, with the
// reader's range (a flag as 0 or 1, the dead zone's percent as its number).
TEST_F(LauncherReadsLikeHost, WhatTheLauncherHandsBackIsTakenAsTheFileWouldSayIt) {
  struct Case {
    const char *line; /* the section and line the value is */
    void (*edit)(LauncherSettings &);
    i64 (*get)(const HostSettings &);
    i64 want;
  } cases[] = {
      {"[Graphics]\nWindowScale = 300\n", [](LauncherSettings &l) { l.window_scale = 300; },
       [](const HostSettings &s) -> i64 { return s.window_scale; }, 255},
      {"[Graphics]\nFullscreen = 7\n", [](LauncherSettings &l) { l.fullscreen_mode = 7; },
       [](const HostSettings &s) -> i64 { return s.fullscreen; }, 7},
      {"[Graphics]\nFrameBlend = 1\n", [](LauncherSettings &l) { l.frame_blend = 5; },
       [](const HostSettings &s) -> i64 { return s.frame_blend; }, 1},
      {"[Sound]\nVolume = 250\n", [](LauncherSettings &l) { l.volume = 250; },
       [](const HostSettings &s) -> i64 { return s.volume; }, 100},
      {"[Sound]\nVolume = -5\n", [](LauncherSettings &l) { l.volume = -5; },
       [](const HostSettings &s) -> i64 { return s.volume; }, 0},
      {"[Sound]\nAudioFreq = 8000\n", [](LauncherSettings &l) { l.audio_rate = 8000; },
       [](const HostSettings &s) -> i64 { return s.audio_freq; }, 44100},
      {"[Sound]\nAudioFreq = 48000\n", [](LauncherSettings &l) { l.audio_rate = 48000; },
       [](const HostSettings &s) -> i64 { return s.audio_freq; }, 48000},
      {"[GamepadMap]\nGamepadDeadzone = 49150\n", [](LauncherSettings &l) { l.deadzone[0] = 150; },
       [](const HostSettings &s) -> i64 { return s.gamepad_deadzone; }, 32767},
      {"[General]\nRunAhead = 3\n", [](LauncherSettings &l) { l.run_ahead = 3; },
       [](const HostSettings &s) -> i64 { return s.run_ahead; }, 3},
      {"[General]\nSkipLauncher = 1\n", [](LauncherSettings &l) { l.skip_launcher = 1; },
       [](const HostSettings &s) -> i64 { return s.skip_launcher; }, 1},
  };
  for (const Case &c : cases) {
    remove("out.ini");
    config_reset();
    testing::internal::CaptureStderr();
    ReadConfigFile("out.ini");
    LauncherSettings ls;
    LauncherProfile lp;
    host_launcher_setup(&ls, &lp, "out.ini", 0);
    c.edit(ls);
    host_apply_launcher_settings(&ls, "out.ini");
    const i64 handed_back = c.get(g_host_settings);
    config_reset();
    write("line.ini", c.line);
    ReadConfigFile("line.ini");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(handed_back, c.get(g_host_settings)) << c.line;
    EXPECT_EQ(handed_back, c.want) << c.line;
  }
}

// The launcher's quiet read leaves the game's settings, bindings and flags alone, and
// prints nothing.
TEST_F(LauncherReadsLikeHost, TheLaunchersReadChangesNothingOfTheHost) {
  write("config.ini", "[Graphics]\nFullscreen = 1\n[KeyMap]\nScreenshot = Ctrl+p\n[Controller]\nSourceP1 = 2\n"
                      "[GamepadMap]\nGamepadDeadzone = 10000\n[Bogus]\nx = 1\n");
  config_reset();
  testing::internal::CaptureStderr();
  ReadConfigFile("absent.ini");
  testing::internal::GetCapturedStderr();
  const HostSettings before = g_host_settings;
  LauncherState st;
  launcher_state_init(&st, nullptr);
  testing::internal::CaptureStderr();
  launcher_read_config(&st, "config.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(st.fullscreen, 1);
  EXPECT_EQ(memcmp(&before, &g_host_settings, sizeof before), 0);
  EXPECT_FALSE(config_source_given(0));
  EXPECT_FALSE(config_deadzone_moved());
}

} // namespace
