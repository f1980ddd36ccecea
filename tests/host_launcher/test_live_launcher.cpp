// The live launcher without its window: the start-up reads (snapshot, config.ini, the
// ROM and rom.cfg), the ROM finder in a folder tree, the title table, the cards and rows,
// the banner's sizes and the scale, the Controls page's table from the bindings the host
// reads, when the loop draws, the font check, config.ini as the launcher writes and edits
// it, and the write-back; and a run whose window cannot be made (the dummy video driver
// has no OpenGL).
#include "host/launcher/live_launcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "host/launcher.h"
#include "host/paths.h"
#include "host/title.h"
#include "host/host_test_dir.h"
#include "support/test_files.h"

namespace {

// A fresh folder as the working directory, where the host keeps rom.cfg and
// keybinds.ini; the executable "lives" in its bin/.
class LiveLauncherTest : public HostDirTest {
protected:
  void SetUp() override {
    HostDirTest::SetUp();
    exe_in_bin();
    host_launcher_install_calls();
  }
  static void put(const std::string &path, const std::string &text = "x") { write(path, text); }
  // A file the console's loader takes: the smallest cartridge, 32 KiB of zeros (LoROM).
  static void put_rom(const std::string &path) { write(path, std::string(32768, '\0')); }
};

// The values start-up reads, in one row: fullscreen, scale, aspect, widescreen, filter,
// vsync, volume, preset.
typedef std::array<i32, 8> Read;
Read read_values(const LauncherState &st) {
  return {st.fullscreen, st.window_scale, st.display_aspect, st.widescreen,
          st.filter,     st.vsync,        st.volume,         st.preset};
}

LauncherSettings snapshot(i32 scale, i32 mode, i32 volume) {
  LauncherSettings ls;
  memset(&ls, 0, sizeof ls);
  ls.window_scale = scale;
  ls.display_mode = mode;
  ls.volume = volume;
  return ls;
}

LauncherState start(const LauncherSettings *ls, const char *config) {
  LauncherState st;
  launcher_state_init(&st, ls);
  launcher_read_config(&st, config);
  launcher_initial_preset(&st);
  return st;
}

// The text the launcher gives a new config.ini (the VSync and shader of each case aside):
// its fixed lines say what a first start's file says.
std::string launcher_text(const char *aspect, int widescreen, int ignore, int fullscreen, int scale, int linear,
                          const char *shader, int vsync, int volume) {
  char buf[2048];
  snprintf(buf, sizeof buf,
           "\n[General]\nAutosave = 0\nDisableFrameDelay = 0\nSkipLauncher = 0\nRunAhead = 0\n\n"
           "[Graphics]\nDisplayAspect = %s\nWidescreen = %d\nIgnoreAspectRatio = %d\nFullscreen = %d\n"
           "WindowScale = %d\nNewRenderer = 1\nLinearFiltering = %d\nShader = %s\nNoSpriteLimits = 1\n"
           "OutputMethod = OpenGL\nFrameBlend = 0\nVSync = %d\nRenderer = opengl\n\n"
           "[Sound]\nEnableAudio = 1\nVolume = %d\nAudioFreq = 32000\nAudioChannels = 2\nAudioSamples = 2048\n\n"
           "[KeyMap]\nFullscreen = Alt+Return\nTurbo = Tab\nReset = Ctrl+r\nPause = Shift+p\n"
           "ToggleWidescreen = Alt+w\nSaveStateMenu = F11\nRewind = F12\n\n"
           "[GamepadMap]\nEnableGamepad1 = true\nEnableGamepad2 = true\n"
           "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n",
           aspect, widescreen, ignore, fullscreen, scale, linear, shader, vsync, volume);
  return buf;
}

// The shown values launcher_write_config writes, in a state as start-up leaves it.
struct Shown {
  i32 fullscreen, scale, aspect, filter, vsync, volume;
  const char *shader; /* null: none */
};
LauncherState state_of(const Shown &v) {
  LauncherState st;
  launcher_state_init(&st, nullptr);
  st.fullscreen = v.fullscreen, st.window_scale = v.scale, st.display_aspect = v.aspect;
  st.filter = v.filter, st.vsync = v.vsync, st.volume = v.volume;
  snprintf(st.shader, sizeof st.shader, "%s", v.shader ? v.shader : "");
  return st;
}
void write_config(const Shown &v) {
  const LauncherState st = state_of(v);
  launcher_write_config("config.ini", &st);
}

// ---- start-up ---------------------------------------------------------------------------

TEST_F(LiveLauncherTest, StartUpReadsTheSnapshotThenConfigIni) {
  const std::string long_line = "[Sound]\n# " + std::string(300, 'x') + "Volume = 5\n";
  struct Case {
    const char *what;
    bool snapshot;
    LauncherSettings ls;
    const char *config; /* null: no config.ini */
    Read want;
  } cases[] = {
      {"neither", false, {}, nullptr, {1, 3, 1, 1, 1, 1, 100, 0}},
      // The snapshot's fullscreen, widescreen, filter and vsync (here off, off, sharp and
      // an encoding that is not "off") stand where config.ini says nothing.
      // Windowed, 4:3 and sharp, but no card's every value ("Original 1994" is 3x with
      // integer scaling at 60 Hz): "Personalizado".
      {"snapshot", true, snapshot(2, 0, 40), nullptr, {0, 2, 0, 0, 0, 1, 40, 3}},
      {"snapshot out of range", true, snapshot(0, -1, 101), nullptr, {0, 3, 1, 0, 0, 1, 100, 3}},
      {"snapshot and a file with only a volume", true, snapshot(3, 0, 100), "[Sound]\nVolume = 80\n",
       {0, 3, 0, 0, 0, 1, 80, 3}},
      {"an empty file", false, {}, "", {1, 3, 1, 1, 1, 1, 100, 0}},
      // A card is highlighted only where the values are its own: "Original 1994" is
      // windowed and sharp, so 4:3 in full screen and smooth is "Personalizado".
      {"4:3", false, {}, "[Graphics]\nDisplayAspect = 4:3\n", {1, 3, 0, 1, 1, 1, 100, 3}},
      {"1:1", false, {}, "[Graphics]\nDisplayAspect = 1:1\n", {1, 3, 3, 1, 1, 1, 100, 3}},
      // "Steam Deck" is 2x at 60 Hz: 3x and the refresh choice Auto are not its own.
      {"Deck", false, {}, "[Graphics]\nDisplayAspect = Deck\n", {1, 3, 2, 1, 1, 1, 100, 3}},
      {"16:9", false, {}, "[Graphics]\nDisplayAspect = 16:9\n", {1, 3, 1, 1, 1, 1, 100, 0}},
      {"Wide, as the game reads it", false, {}, "[Graphics]\nDisplayAspect = Wide\n", {1, 3, 1, 1, 1, 1, 100, 0}},
      {"16:9 at scale 2", false, {}, "[Graphics]\nWindowScale = 2\nDisplayAspect = 16:9\n",
       {1, 2, 1, 1, 1, 1, 100, 3}},
      {"widescreen off", false, {}, "[Graphics]\r\nWidescreen = 0\r\n", {1, 3, 1, 0, 1, 1, 100, 3}},
      // "Original 1994" also sets integer scaling and 60 Hz, which a start never shows.
      {"Original 1994's picture", false, {},
       "[Graphics]\nFullscreen = 0\nDisplayAspect = 4:3\nWidescreen = 0\nLinearFiltering = 0\n",
       {0, 3, 0, 0, 0, 1, 100, 3}},
      {"Original 1994 but smooth", false, {},
       "[Graphics]\nFullscreen = 0\nDisplayAspect = 4:3\nWidescreen = 0\nLinearFiltering = 1\n",
       {0, 3, 0, 0, 1, 1, 100, 3}},
      // Later lines win, blanks before a key aside; [KeyMap]'s "Fullscreen = Alt+Return"
      // is a hotkey, not the setting; a key outside its section is not read.
      {"lines", false, {}, "[Sound]\nVolume = 10\nVolume=20\n  Volume = 30\n[KeyMap]\nFullscreen = Alt+Return\n"
       "[Graphics]\nVolume = 50\n", {1, 3, 1, 1, 1, 1, 30, 0}},
      {"numbers", false, {}, "[Graphics]\nFullscreen = 0\nVSync = 0\nLinearFiltering = 0\nWindowScale = 7\n",
       {0, 7, 1, 1, 0, 0, 100, 3}},
      // A long line is one line, and a comment.
      {"long line", false, {}, long_line.c_str(), {1, 3, 1, 1, 1, 1, 100, 0}},
  };
  for (const Case &c : cases) {
    remove("config.ini");
    if (c.config) put("config.ini", c.config);
    LauncherState st = start(c.snapshot ? &c.ls : nullptr, "config.ini");
    EXPECT_EQ(read_values(st), c.want) << c.what;
    // For the run only: integer scaling off, the TV-like colours, automatic refresh, Play.
    EXPECT_EQ((std::array<i32, 4>{st.integer_scaling, st.colours, st.refresh, st.page}),
              (std::array<i32, 4>{0, 1, 0, 0}))
        << c.what;
  }
  // Without the host's reader the file is not read: the defaults stand.
  put("config.ini", "[Graphics]\nFullscreen = 0\n");
  launcher_set_host_calls(nullptr);
  LauncherState st = start(nullptr, "config.ini");
  EXPECT_EQ(st.fullscreen, 1);
  host_launcher_install_calls();
}

// A file the launcher wrote with the CRT filter reads back as filter 2: its Shader line
// follows "LinearFiltering = 0".
TEST_F(LiveLauncherTest, TheCrtFilterSurvivesItsOwnFile) {
  write_config({1, 3, 1, 2, 1, 100, nullptr});
  LauncherState st = start(nullptr, "config.ini");
  EXPECT_EQ(st.filter, 2);
  // A folder, or nothing, under the name: the defaults.
  remove("config.ini");
  ASSERT_EQ(mkdir("config.ini", 0777), 0);
  st = start(nullptr, "config.ini");
  EXPECT_EQ(st.filter, 1);
}

// The Shader on leaving: choosing the CRT filter writes its preset and OpenGL (where the
// file said SDL); a preset of the player's own stays while the filter is not CRT; leaving
// the CRT filter clears the CRT preset; a filter the player did not change writes nothing,
// whatever the file holds. The snapshot gets the shader and, with CRT chosen, OpenGL.
TEST_F(LiveLauncherTest, TheShaderOnLeaving) {
  struct Case {
    const char *what, *shader_line;
    i32 filter; /* -1: as read */
    const char *want_shader;
    const char *want_output;   /* the OutputMethod line after */
    const char *want_snapshot; /* the snapshot's shader path after */
  } cases[] = {
      {"CRT chosen", "Shader = mine.glslp", 2, "assets/shaders/crt-soft.glslp", "OutputMethod = OpenGL",
       "assets/shaders/crt-soft.glslp"},
      {"own preset kept", "Shader = mine.glslp", -1, "mine.glslp", "OutputMethod = SDL", "as handed"},
      {"own preset, sharp chosen", "Shader = mine.glslp", 0, "mine.glslp", "OutputMethod = SDL", "as handed"},
      {"CRT left", "Shader = assets/shaders/crt-soft.glslp", 0, "", "OutputMethod = SDL", ""},
      {"CRT kept", "Shader = assets/shaders/crt-soft.glslp", -1, "assets/shaders/crt-soft.glslp",
       "OutputMethod = SDL", "as handed"},
      {"the player's own crt-soft copy kept", "Shader = my/crt-soft.glslp", 2, "my/crt-soft.glslp",
       "OutputMethod = SDL", "as handed"},
  };
  for (const auto &c : cases) {
    const std::string ini = std::string("[Graphics]\nOutputMethod = SDL\nRenderer = auto\n") + c.shader_line + "\n";
    put("config.ini", ini);
    LauncherState st = start(nullptr, "config.ini");
    if (c.filter >= 0) st.filter = c.filter;
    const bool chosen = st.filter != st.shown.filter;
    LauncherSettings ls = snapshot(3, 1, 100);
    snprintf(ls.shader_path, sizeof ls.shader_path, "as handed");
    launcher_write_back(&st, "config.ini", &ls, nullptr, 0);
    const std::string now = test_file_read("config.ini");
    if (!chosen) {
      EXPECT_EQ(now, ini) << c.what;
    }
    EXPECT_NE(now.find(std::string("Shader = ") + c.want_shader + "\n"), std::string::npos) << c.what << now;
    EXPECT_NE(now.find(std::string(c.want_output) + "\n"), std::string::npos) << c.what << now;
    EXPECT_STREQ(ls.shader_path, c.want_snapshot) << c.what;
    const bool crt_chosen = chosen && st.filter == 2;
    EXPECT_EQ(ls.output_method, crt_chosen ? 2 : 0) << c.what;
    EXPECT_EQ(now.find("Renderer = opengl\n") != std::string::npos, crt_chosen) << c.what << now;
  }
  // A Shader too long to hold stays as it stands unless CRT is chosen.
  const std::string long_path = std::string(1100, 'p') + ".glslp";
  put("config.ini", "[Graphics]\nShader = " + long_path + "\n");
  LauncherState st = start(nullptr, "config.ini");
  EXPECT_EQ(st.shader_unseen, 1);
  st.filter = 0;
  launcher_write_back(&st, "config.ini", nullptr, nullptr, 0);
  EXPECT_NE(test_file_read("config.ini").find("Shader = " + long_path + "\n"), std::string::npos);
  // One the file cannot carry (a '#' would start a comment), as the host may hand it over,
  // is not written: its line stays as it was, said with its key.
  put("config.ini", "[Graphics]\nShader = old.glslp\n");
  const LauncherState own = state_of({1, 3, 1, 0, 1, 100, "my#shaders/mine.glslp"});
  testing::internal::CaptureStderr();
  launcher_write_config("config.ini", &own);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string now = test_file_read("config.ini");
  EXPECT_NE(now.find("[Graphics]\nShader = old.glslp\n"), std::string::npos) << now;
  EXPECT_EQ(now.find("my#shaders"), std::string::npos) << now;
  EXPECT_NE(err.find("the Shader value \"my#shaders/mine.glslp\" cannot be written"), std::string::npos) << err;
}

// Adaptive VSync, which the launcher shows as On, stays adaptive unless the player turns
// it off: in config.ini and in the settings handed to the game.
TEST_F(LiveLauncherTest, AdaptiveVsyncStaysAdaptive) {
  for (const bool turned_off : {false, true}) {
    put("config.ini", "[Graphics]\nVSync = adaptive\n");
    LauncherSettings ls = snapshot(3, 1, 100);
    ls.vsync_mode = 3; /* as the host hands adaptive out */
    LauncherState st = start(&ls, "config.ini");
    EXPECT_EQ(st.vsync, 2);
    if (turned_off) launcher_set_flag(&st, &st.vsync, 0);
    launcher_write_back(&st, "config.ini", &ls, nullptr, 0);
    const std::string ini = test_file_read("config.ini");
    if (turned_off) {
      EXPECT_NE(ini.find("VSync = 0\n"), std::string::npos) << ini;
      EXPECT_EQ(ls.vsync_mode, 2);
    } else {
      EXPECT_EQ(ini, "[Graphics]\nVSync = adaptive\n");
      EXPECT_EQ(ls.vsync_mode, 3);
    }
  }
}

// The way through the launcher without its window, as host main takes it: the host reads
// config.ini and its overlay and hands the snapshot out, the launcher reads and shows,
// the player leaves, the host takes the snapshot back and writes. Where the files say
// nothing the launcher shows the game's own values; leaving without a change keeps
// config.ini byte for byte (no backup) and every setting the game holds; turning VSync
// off writes that line alone, beside the line's comment, and config.local.ini's values
// stay out of config.ini.
TEST_F(LiveLauncherTest, ALauncherRunShowsTheGamesValuesAndWritesOnlyWhatChanged) {
  struct Case {
    const char *what;
    std::string ini;
    const char *local;
    std::string after_vsync_off; /* config.ini after a run that turns VSync off */
  } cases[] = {
      {"the first start's template", host_default_config_text(), nullptr, ""},
      {"only a volume", "[Sound]\nVolume = 80\n", nullptr, "[Sound]\nVolume = 80\n\n[Graphics]\nVSync = 0\n"},
      {"the overlay", "[Graphics]\nWindowScale = 2\n[Sound]\nVolume = 90\n",
       "[Graphics]\nWindowScale = 4\nFullscreen = 1\nLinearFiltering = 1\n[Sound]\nVolume = 40\n",
       "[Graphics]\nWindowScale = 2\nVSync = 0\n[Sound]\nVolume = 90\n"},
      {"comments", "[Graphics]\nWindowScale = 3   # I want 3x, not bigger\nVSync = 1 # keep vsync\n", nullptr,
       "[Graphics]\nWindowScale = 3   # I want 3x, not bigger\nVSync = 0 # keep vsync\n"},
  };
  for (const Case &c : cases) {
    for (const bool vsync_off : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (vsync_off ? ", VSync turned off" : ", nothing changed"));
      remove("config.ini.bak");
      remove("config.local.ini");
      put("config.ini", c.ini);
      if (c.local) put("config.local.ini", c.local);
      config_reset();
      testing::internal::CaptureStderr();
      ReadConfigFile("config.ini");
      if (c.local) ReadConfigFile("config.local.ini");
      const HostSettings game = g_host_settings;
      const std::string before = host_settings_bytes(g_host_settings);
      LauncherSettings ls;
      LauncherProfile lp;
      host_launcher_setup(&ls, &lp, "config.ini", 0);
      LauncherState st = start(&ls, launcher_config_path(&lp));
      EXPECT_EQ(read_values(st), (Read{game.fullscreen, game.window_scale ? game.window_scale : 2, game.display_aspect,
                                       game.widescreen, game.linear_filtering, game.vsync, game.volume, st.preset}));
      if (vsync_off) launcher_set_flag(&st, &st.vsync, 0);
      launcher_write_back(&st, launcher_config_path(&lp), &ls, nullptr, 0);
      host_apply_launcher_settings(&ls, "config.ini");
      testing::internal::GetCapturedStderr();
      if (!vsync_off) {
        EXPECT_EQ(test_file_read("config.ini"), c.ini);
        EXPECT_EQ(test_file_read("config.ini.bak"), "<missing>");
        EXPECT_TRUE(host_settings_bytes(g_host_settings) == before);
        continue;
      }
      if (!c.after_vsync_off.empty()) {
        EXPECT_EQ(test_file_read("config.ini"), c.after_vsync_off);
      } else {
        EXPECT_NE(test_file_read("config.ini").find("VSync = 0\n"), std::string::npos);
      }
      EXPECT_EQ(test_file_read("config.ini.bak"), c.ini);
      EXPECT_EQ(test_file_read("config.local.ini"), c.local ? c.local : "<missing>");
      EXPECT_EQ(g_host_settings.vsync, 0);
    }
  }
}

// ---- the ROM ----------------------------------------------------------------------------

TEST_F(LiveLauncherTest, RomFinderLooksUnderTheSearchFolders) {
  ASSERT_EQ(mkdir("roms para recompilar", 0777), 0);
  ASSERT_EQ(mkdir("dir.sfc", 0777), 0);
  put("roms para recompilar/game.sfc");
  put("plain");
  put("roms para recompilar/noext.sfc");
  put("other.bin.sfc");
  struct {
    const char *name;
    const char *found; /* relative to the folder; null: not found */
  } cases[] = {
      {"game.smc", "roms para recompilar/game.sfc"},
      {"game.SFC", "roms para recompilar/game.sfc"},
      {"plain", "plain"},
      {"noext", nullptr},       /* no extension: only under its own name */
      {"dir.sfc", nullptr},     /* a folder is no file */
      {"other.bin", "other.bin.sfc"}, /* another extension is kept whole, the ending added */
      {"other.bin.smc", "other.bin.sfc"},
      {"", nullptr},
  };
  for (const auto &c : cases) {
    char out[LAUNCHER_PATH_SIZE] = "untouched";
    const bool found = rom_find_file(c.name, out, sizeof out);
    EXPECT_EQ(found, c.found != nullptr) << c.name;
    EXPECT_EQ(out, c.found ? dir_ + "/" + c.found : std::string("untouched")) << c.name;
  }
  // From a folder below: "../" and "../roms para recompilar/".
  ASSERT_EQ(mkdir("sub", 0777), 0);
  ASSERT_EQ(chdir("sub"), 0);
  char out[LAUNCHER_PATH_SIZE];
  ASSERT_TRUE(rom_find_file("game.smc", out, sizeof out));
  EXPECT_EQ(out, dir_ + "/roms para recompilar/game.sfc");
  // An answer that does not fit the caller's buffer is refused, never cut.
  char small[8] = "keep";
  EXPECT_FALSE(rom_find_file("game.smc", small, sizeof small));
  EXPECT_STREQ(small, "keep");
  // A name longer than the path limit is not looked for.
  EXPECT_FALSE(rom_find_file(std::string(LAUNCHER_PATH_SIZE + 10, 'a').c_str(), out, sizeof out));
}

TEST_F(LiveLauncherTest, TitleRowsChooseCandidatesAndThePublisherLine) {
  ASSERT_EQ(mkdir("roms para recompilar", 0777), 0);
  put_rom("roms para recompilar/Elvarin - Vandry.sfc");
  put_rom("rom.smc");
  put("rom.sfc"); /* a candidate that is no ROM is passed over */
  struct {
    const char *title;
    const char *found;
    const char *publisher;
  } cases[] = {
      {"Elvarin: Vandry", "roms para recompilar/Elvarin - Vandry.sfc",
       "Super Nintendo | Elvarin Games [Español]"},
      {"Otra cosa", "rom.smc", "Super Nintendo - PAL/ESP"}, /* only rom.sfc and rom.smc */
  };
  for (const auto &c : cases) {
    LauncherState st;
    launcher_state_init(&st, nullptr);
    launcher_find_rom(&st, nullptr, c.title);
    EXPECT_EQ(st.rom_path, dir_ + "/" + c.found) << c.title;
    char line[LAUNCHER_PUBLISHER_SIZE];
    launcher_publisher_line(launcher_banner_row(c.title), line, sizeof line);
    EXPECT_STREQ(line, c.publisher) << c.title;
  }
  const char *names[LAUNCHER_MAX_CANDIDATES + 2];
  ASSERT_EQ(launcher_rom_candidates(launcher_rom_row("Otra cosa"), names, LAUNCHER_MAX_CANDIDATES + 2), 2);
  EXPECT_STREQ(names[0], "rom.sfc");
  EXPECT_STREQ(names[1], "rom.smc");
  LauncherProfile lp;
  memset(&lp, 0, sizeof lp);
  EXPECT_STREQ(launcher_banner_title(&lp), "Super Nintendo");
  EXPECT_STREQ(launcher_banner_title(nullptr), "Super Nintendo");
}

// The initial ROM, else rom.cfg in the working folder (one beside the executable is not
// it), else the candidates. One given or remembered that cannot start the game is not
// taken and says why; rom.cfg forgets a remembered one.
TEST_F(LiveLauncherTest, InitialRomThenRomCfgThenCandidates) {
  put_rom("game.sfc");
  put_rom("elsewhere.sfc");
  put("notarom.sfc", "This is not a ROM file.\n");
  struct {
    const char *what, *initial, *cfg_in_folder, *cfg_beside_exe, *expect, *refused;
    bool cfg_kept;
  } cases[] = {
      {"initial", "game.smc", nullptr, nullptr, "=game.sfc", "", false},
      {"missing initial", "gone.sfc", nullptr, nullptr, "", "gone.sfc: This file is not there.", false},
      {"initial that is no ROM", "notarom.sfc", "elsewhere.sfc", nullptr, "",
       "notarom.sfc: Too small to be a ROM (24 bytes).", true},
      {"rom.cfg", nullptr, "elsewhere.sfc", nullptr, "=elsewhere.sfc", "", true},
      {"rom.cfg naming no ROM", nullptr, "notarom.sfc", nullptr, "", "notarom.sfc: Too small to be a ROM (24 bytes).",
       false},
      {"rom.cfg naming a vanished ROM", nullptr, "gone.sfc", nullptr, "", "gone.sfc: This file is not there.", false},
      {"rom.cfg beside the executable only", nullptr, nullptr, "elsewhere.sfc", "", "", false},
      // The host hands the remembered ROM over as the initial one: forgotten all the same.
      {"initial that rom.cfg remembers, no ROM", "notarom.sfc", "notarom.sfc", nullptr, "",
       "notarom.sfc: Too small to be a ROM (24 bytes).", false},
  };
  for (const auto &c : cases) {
    remove("bin/rom.cfg");
    remove("rom.cfg");
    if (c.cfg_beside_exe) put("bin/rom.cfg", std::string(c.cfg_beside_exe) + "\n");
    if (c.cfg_in_folder) put("rom.cfg", std::string(c.cfg_in_folder) + "\n");
    LauncherState st;
    launcher_state_init(&st, nullptr);
    testing::internal::CaptureStderr();
    launcher_find_rom(&st, c.initial, "Otra cosa");
    testing::internal::GetCapturedStderr();
    const std::string want = c.expect[0] == '=' ? dir_ + "/" + (c.expect + 1) : c.expect;
    EXPECT_EQ(st.rom_path, want) << c.what;
    EXPECT_STREQ(st.rom_refused, c.refused) << c.what;
    EXPECT_EQ(exists("rom.cfg"), c.cfg_kept) << c.what;
  }
  // A pick: taken when it can be played, refused with its reason otherwise (the ROM
  // taken before stays).
  LauncherState st;
  launcher_state_init(&st, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(launcher_offer_rom(&st, (dir_ + "/game.sfc").c_str()));
  EXPECT_FALSE(launcher_offer_rom(&st, (dir_ + "/notarom.sfc").c_str()));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(st.rom_path, dir_ + "/game.sfc");
  EXPECT_STREQ(st.rom_refused, "notarom.sfc: Too small to be a ROM (24 bytes).");
  EXPECT_TRUE(launcher_offer_rom(&st, (dir_ + "/elsewhere.sfc").c_str()));
  EXPECT_STREQ(st.rom_refused, "");
}

// ---- cards, rows and sizes --------------------------------------------------------------

TEST_F(LiveLauncherTest, CardsAndRowsChangeTheirValuesAndThePreset) {
  LauncherState st = start(nullptr, "none.ini");
  ASSERT_EQ(st.preset, 0);
  launcher_apply_card(&st, 2); /* "Original 1994": fullscreen and widescreen off, integer scaling on */
  EXPECT_EQ(read_values(st), (Read{0, 3, 0, 0, 0, 1, 100, 2}));
  EXPECT_EQ(st.integer_scaling, 1);
  EXPECT_EQ(st.refresh, 60);
  LauncherState before = st;
  launcher_apply_card(&st, 3); /* "Personalizado": nothing but the preset */
  before.preset = 3;
  EXPECT_EQ(memcmp(&st, &before, sizeof st), 0);
  launcher_apply_card(&st, 1); /* "Steam Deck" */
  EXPECT_EQ(st.display_aspect, 2);
  EXPECT_EQ(st.window_scale, 2);
  launcher_set_volume(&st, 35); /* the Audio page keeps the preset */
  EXPECT_EQ(st.preset, 1);
  EXPECT_EQ(st.volume, 35);
  launcher_choose_aspect(&st, 3); /* stretched: no panorama button is chosen */
  EXPECT_EQ(st.preset, 3);
  EXPECT_EQ(st.widescreen, 0);
  EXPECT_EQ(launcher_panorama_choice(&st), -1);
  launcher_apply_card(&st, 0);
  launcher_set_flag(&st, &st.vsync, 0);
  EXPECT_EQ(st.preset, 3);
  st.window_scale = 9;
  EXPECT_EQ(launcher_scale_item(&st), 4);
  launcher_choose_scale_item(&st, 0);
  EXPECT_EQ(st.window_scale, 1);
}

// One table of the cards: a click sets every value the card names, the card is
// highlighted while all of them are shown and no longer once one of them is not, and its
// description names the refresh it sets.
TEST_F(LiveLauncherTest, ACardIsHighlightedOnlyWhileEveryValueItSetsIsShown) {
  struct {
    i32 card;
    const char *description;
  } cases[] = {
      {0, "Auto, FOV Panorámico, Suave"},
      {1, "60 Hz, FOV 16:10 Nativo"},
      {2, "60 Hz, Píxel Nítido / Retro"},
  };
  for (const auto &c : cases) {
    char description[96];
    launcher_card_description(c.card, description, sizeof description);
    EXPECT_STREQ(description, c.description) << c.card;
    const LauncherCard *card = launcher_card(c.card);
    ASSERT_NE(card, nullptr);
    // Each value the card sets, changed alone, takes the highlight off.
    i32 LauncherState::*const fields[LAUNCHER_CARD_FIELDS] = {
        &LauncherState::fullscreen, &LauncherState::window_scale,    &LauncherState::display_aspect,
        &LauncherState::widescreen, &LauncherState::filter,          &LauncherState::vsync,
        &LauncherState::integer_scaling, &LauncherState::colours,    &LauncherState::refresh,
    };
    for (int f = 0; f < LAUNCHER_CARD_FIELDS; f++) {
      LauncherState st = start(nullptr, "none.ini");
      launcher_apply_card(&st, (c.card + 1) % 3); /* another card's values first */
      launcher_apply_card(&st, c.card);
      EXPECT_EQ(st.*fields[f], card->values[f]) << c.card << " value " << f;
      EXPECT_EQ(launcher_highlighted_card(&st), c.card) << c.card;
      EXPECT_TRUE(launcher_card_matches(&st, c.card)) << c.card;
      const bool flag = f == 0 || f == 5; /* fullscreen and vsync: on or off */
      st.*fields[f] = flag ? (card->values[f] ? 0 : 1) : card->values[f] + 1;
      EXPECT_FALSE(launcher_card_matches(&st, c.card)) << c.card << " value " << f;
      EXPECT_EQ(launcher_highlighted_card(&st), 3) << c.card << " value " << f;
    }
  }
  char custom[64];
  launcher_card_description(3, custom, sizeof custom);
  EXPECT_STREQ(custom, "Configura en Picture o Play");
  EXPECT_EQ(launcher_card(4), nullptr);
}

TEST_F(LiveLauncherTest, BannerSizesAndCrop) {
  EXPECT_FLOAT_EQ(launcher_ui_scale(720), 0.8f);
  EXPECT_FLOAT_EQ(launcher_ui_scale(1080), 1.0f);
  EXPECT_FLOAT_EQ(launcher_ui_scale(4320), 2.5f);
  EXPECT_FLOAT_EQ(launcher_banner_width(1280, 0.8f), 409.6f); /* max(304, 409.6) */
  EXPECT_FLOAT_EQ(launcher_banner_width(1920, 1.0f), 614.4f);
  EXPECT_FLOAT_EQ(launcher_banner_width(3840, 1.0f), 640.0f);
  float uv0[2], uv1[2];
  launcher_banner_crop(1000, 500, 500, 1000, uv0, uv1); /* wide art in a tall banner */
  EXPECT_FLOAT_EQ(uv0[0], 0.375f);
  EXPECT_FLOAT_EQ(uv1[0], 0.625f);
  EXPECT_FLOAT_EQ(uv0[1], 0.0f);
  launcher_banner_crop(100, 1000, 500, 1000, uv0, uv1); /* taller than the banner */
  EXPECT_FLOAT_EQ(uv0[0], 0.0f);
  EXPECT_FLOAT_EQ(uv0[1], 0.4f);
  EXPECT_FLOAT_EQ(uv1[1], 0.6f);
}

// The scale follows the window's height as before, and its width where that would not
// hold the pages: 1280 x 720 and 1280 x 1080 both lay out at 0.8. A window smaller than
// 1280 x 720 (1213 x 682 on a 1280 x 720 screen with a panel) lays the 1280 x 720 layout
// out smaller, by the side that is shorter; a tiny one stops at the smallest scale.
TEST_F(LiveLauncherTest, TheScaleFitsTheWindowsWidthToo) {
  struct {
    float w, h, s;
  } cases[] = {
      {1280, 720, 0.8f},        {1920, 1080, 1.0f},          {1280, 1080, 0.8f},
      {2560, 1440, 1.3333334f}, {3840, 1080, 1.0f},          {1920, 1200, 1200.0f / 1080.0f},
      {1650, 1200, 1.0f},       {1024, 576, 0.64f},          {7680, 4320, 2.5f},
      {1213, 682, 0.8f * 682 / 720}, {1213, 720, 0.8f * 1213 / 1280}, {1280, 600, 0.8f * 600 / 720},
      {1200, 1080, 0.75f},      {100, 50, LAUNCHER_MIN_SCALE},
  };
  for (const auto &c : cases) EXPECT_FLOAT_EQ(launcher_fit_scale(c.w, c.h), c.s) << c.w << "x" << c.h;
}

// Busy, a frame is due one refresh period after the last; idle, a look is due half a
// second after it; the first frame at once, and never a negative wait.
TEST_F(LiveLauncherTest, TheLoopWaitsForTheNextFrameOrLook) {
  const double period = 1000.0 / 60.0;
  EXPECT_EQ(launcher_frame_wait_ms(5.0, -1.0, period, false), 0.0);
  EXPECT_NEAR(launcher_frame_wait_ms(1000.0, 1000.0, period, true), period, 1e-9);
  EXPECT_NEAR(launcher_frame_wait_ms(1010.0, 1000.0, period, true), period - 10.0, 1e-9);
  EXPECT_EQ(launcher_frame_wait_ms(1020.0, 1000.0, period, true), 0.0);
  EXPECT_NEAR(launcher_frame_wait_ms(1100.0, 1000.0, period, false), (double)LAUNCHER_IDLE_MS - 100.0, 1e-9);
  EXPECT_EQ(launcher_frame_wait_ms(9000.0, 1000.0, period, false), 0.0);
}

// The events between two frames as the loop batches them: each frame shows its batch's
// keys, the pointer where the batch left it and the left button, so a key pressed and
// released in one read of the queue is seen down for a frame, and a click followed at
// once by a move away, or two clicks in a row, are each seen pressed for a frame and
// released for the next at the place of the click. A frame is described as
// "events@x,y" with "D" when it shows the left button down.
TEST_F(LiveLauncherTest, EachFramesBatchKeepsEveryKeyAndClickSeen) {
  enum : i32 { KD = LAUNCHER_INPUT_KEY_DOWN, KU = LAUNCHER_INPUT_KEY_UP, BD = LAUNCHER_INPUT_BUTTON_DOWN,
               BU = LAUNCHER_INPUT_BUTTON_UP, MV = LAUNCHER_INPUT_MOTION, LV = LAUNCHER_INPUT_LEAVE,
               TX = LAUNCHER_INPUT_OTHER };
  struct Case {
    const char *what;
    std::vector<LauncherInput> events;
    const char *frames;
  };
  const Case cases[] = {
      {"a key pressed and released at once", {{KD, 44, 0, 0}, {KU, 44, 0, 0}}, "1@-,- 1@-,-"},
      {"two keys down then up", {{KD, 44, 0, 0}, {KD, 80, 0, 0}, {KU, 44, 0, 0}, {KU, 80, 0, 0}}, "2@-,- 2@-,-"},
      {"a key with its text", {{KD, 4, 0, 0}, {TX, 0, 0, 0}, {KU, 4, 0, 0}}, "2@-,- 1@-,-"},
      {"a move then a click", {{MV, 0, 10, 20}, {MV, 0, 30, 40}, {BD, 0, 30, 40}, {BU, 0, 30, 40}},
       "3@30,40D 1@30,40"},
      {"a click then a move away", {{MV, 0, 30, 40}, {BD, 0, 30, 40}, {BU, 0, 30, 40}, {MV, 0, 5, 5}},
       "2@30,40D 1@30,40 1@5,5"},
      {"a press, a drag, a release", {{BD, 0, 30, 40}, {MV, 0, 50, 40}, {MV, 0, 70, 40}, {BU, 0, 70, 40}},
       "1@30,40D 2@70,40D 1@70,40"},
      {"a press and a release apart", {{BD, 0, 30, 40}, {BU, 0, 31, 40}}, "1@30,40D 1@31,40"},
      {"two clicks in one read", {{BD, 0, 30, 40}, {BU, 0, 30, 40}, {BD, 0, 30, 40}, {BU, 0, 30, 40}},
       "1@30,40D 1@30,40 1@30,40D 1@30,40"},
      {"a release then a press", {{BD, 0, 1, 1}, {MV, 0, 9, 9}, {BU, 0, 9, 9}, {BD, 0, 9, 9}},
       "1@1,1D 1@9,9D 1@9,9 1@9,9D"},
      {"a right click then a left one", {{BD, 1, 30, 40}, {BU, 1, 30, 40}, {BD, 0, 30, 40}, {BU, 0, 30, 40}},
       "1@30,40 2@30,40D 1@30,40"},
      {"a click then the pointer leaves", {{BD, 0, 30, 40}, {BU, 0, 30, 40}, {LV, 0, 0, 0}, {MV, 0, 1, 1}},
       "1@30,40D 1@30,40 2@1,1"},
      {"moves and keys only", {{MV, 0, 1, 1}, {KD, 7, 0, 0}, {MV, 0, 2, 2}, {KU, 8, 0, 0}, {MV, 0, 3, 3}},
       "5@3,3"},
  };
  for (const Case &c : cases) {
    LauncherBatch b;
    memset(&b, 0, sizeof b);
    launcher_batch_start(&b);
    std::string frames;
    auto draw = [&]() {
      if (!frames.empty()) frames += " ";
      frames += std::to_string(b.taken) + "@" + (b.at_known ? std::to_string(b.x) + "," + std::to_string(b.y) : "-,-");
      if (launcher_batch_button_down(&b, 0)) frames += "D";
      launcher_batch_start(&b);
    };
    for (const LauncherInput &in : c.events)
      if (!launcher_batch_take(&b, in)) {
        draw();
        EXPECT_TRUE(launcher_batch_take(&b, in)) << c.what << ": an empty batch refused an event";
      }
    draw();
    EXPECT_EQ(frames, c.frames) << c.what;
  }
  // A batch changes at most LAUNCHER_BATCH_KEYS keys; the next key starts another.
  LauncherBatch b;
  memset(&b, 0, sizeof b);
  launcher_batch_start(&b);
  for (i32 k = 0; k < LAUNCHER_BATCH_KEYS; k++) EXPECT_TRUE(launcher_batch_take(&b, {KD, k + 4, 0, 0}));
  EXPECT_FALSE(launcher_batch_take(&b, {KD, 100, 0, 0}));
  EXPECT_EQ(b.taken, (i32)LAUNCHER_BATCH_KEYS);
}

// The Controls page's table: the keyboard's pad buttons from keybinds.ini in the working
// folder, the hotkey and the gamepad from [KeyMap] and [GamepadMap], read by the
// host's readers; the defaults with neither file. Reading keybinds.ini writes no file.
TEST_F(LiveLauncherTest, TheKeyTableShowsWhatKeybindsIniAndKeyMapSay) {
  struct Row {
    const char *keyboard, *gamepad;
  };
  struct Case {
    const char *what;
    const char *keybinds; /* keybinds.ini; null: none */
    const char *config;   /* config.ini; null: none */
    const char *local;    /* config.local.ini; null: none */
    Row rows[LAUNCHER_KEY_ROWS];
  } cases[] = {
      {"defaults",
       nullptr,
       nullptr,
       nullptr,
       {{"Flechas de dirección", "D-Pad y Stick Izquierdo"},
        {"Z", "A (Cruz)"},
        {"X", "B (Círculo)"},
        {"S / A", "Y (Triángulo) / X (Cuadrado)"},
        {"C / V / Espacio", "LB (L1) / RB (R1) / Back / Select"},
        {"Enter", "Start / Options"},
        {"Alt + Enter", "Sin asignar"},
        {"Cerrar la ventana", "Sin asignar"}}},
      {"changed files",
       "[player1]\nup = W\ndown = S\nleft = A\nright = D\nb = Space\na = None\nx = Q\ny = E\n"
       "l = 1\nr = 2\nselect = Tab\nstart = Backspace\n[player2]\nb = K\n",
       "[KeyMap]\nFullscreen = F9, Ctrl+Return\n[GamepadMap]\nFullscreen = Back+Start\n"
       "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A, B, X, Y, L2, R2\n",
       nullptr,
       {{"W / S / A / D", "D-Pad y Stick Izquierdo"},
        {"Espacio", "B (Círculo)"},
        {"Sin asignar", "A (Cruz)"},
        {"Q / E", "X (Cuadrado) / Y (Triángulo)"},
        {"1 / 2 / Tab", "LT (L2) / RT (R2) / Back / Select"},
        {"Backspace", "Start / Options"},
        {"F9 / Ctrl + Enter", "Back / Select + Start / Options"},
        {"Cerrar la ventana", "Sin asignar"}}},
      // The local overlay adds its key; a pad map without the d-pad names its buttons.
      {"overlay and a moved d-pad",
       nullptr,
       "[KeyMap]\nFullscreen = F9\n[GamepadMap]\nControls = A, B, X, Y\n",
       "[KeyMap]\nFullscreen = F10\n",
       {{"Flechas de dirección", "A (Cruz) / B (Círculo) / X (Cuadrado) / Y (Triángulo) y Stick Izquierdo"},
        {"Z", "Sin asignar"},
        {"X", "Sin asignar"},
        {"S / A", "Sin asignar"},
        {"C / V / Espacio", "Sin asignar"},
        {"Enter", "Sin asignar"},
        {"F9 / F10", "Sin asignar"},
        {"Cerrar la ventana", "Sin asignar"}}},
  };
  for (const Case &c : cases) {
    remove("keybinds.ini");
    remove("config.ini");
    remove("config.local.ini");
    if (c.keybinds) put("keybinds.ini", c.keybinds);
    if (c.config) put("config.ini", c.config);
    if (c.local) put("config.local.ini", c.local);
    LauncherBindings b;
    ASSERT_EQ(launcher_read_bindings("config.ini", &b), 1) << c.what;
    LauncherKeyText texts[LAUNCHER_KEY_ROWS];
    const LauncherTitleRow *row = launcher_banner_row("Elvarin: Vandry");
    launcher_key_texts(row->keys, &b, texts);
    for (i32 r = 0; r < LAUNCHER_KEY_ROWS; r++) {
      EXPECT_STREQ(texts[r].keyboard, c.rows[r].keyboard) << c.what << ", " << texts[r].action;
      EXPECT_STREQ(texts[r].gamepad, c.rows[r].gamepad) << c.what << ", " << texts[r].action;
    }
    EXPECT_STREQ(texts[0].action, "Mover personaje");
    EXPECT_STREQ(texts[7].action, "Salir del Juego");
    EXPECT_EQ(exists("keybinds.ini"), c.keybinds != nullptr) << c.what;
  }
  // Without the host's table nothing is read, and every binding reads as unbound.
  launcher_set_host_calls(nullptr);
  LauncherBindings b;
  EXPECT_EQ(launcher_read_bindings("config.ini", &b), 0);
  LauncherKeyText texts[LAUNCHER_KEY_ROWS];
  launcher_key_texts(launcher_banner_row("x")->keys, nullptr, texts);
  EXPECT_STREQ(texts[1].keyboard, "Sin asignar");
  EXPECT_STREQ(texts[7].keyboard, "Cerrar la ventana");
}

// Keys and chords as the table writes them.
TEST(LauncherKeyText, KeysAndChordsReadAsThePageWritesThem) {
  struct {
    LauncherKey key;
    const char *text;
  } keys[] = {
      {{0, 0, 0, "Return"}, "Enter"},
      {{1, 1, 1, "F1"}, "Ctrl + Shift + Alt + F1"},
      {{0, 1, 0, "Space"}, "Shift + Espacio"},
      {{0, 0, 0, "Keypad +"}, "Keypad +"},
  };
  char out[LAUNCHER_KEY_TEXT];
  for (const auto &k : keys) {
    launcher_key_text(&k.key, out, sizeof out);
    EXPECT_STREQ(out, k.text);
  }
  struct {
    LauncherChord chord;
    const char *text;
  } chords[] = {
      {{0, 0}, "A (Cruz)"},
      {{16, 1u << 4 | 1u << 9}, "Back / Select + LB (L1) + RT (R2)"},
      {{11, 1u << 11}, "D-Pad arriba"}, /* a companion that is the button itself is not named twice */
      {{99, 0}, "?"},
  };
  for (const auto &c : chords) {
    launcher_chord_text(&c.chord, out, sizeof out);
    EXPECT_STREQ(out, c.text);
  }
}

// ---- fonts ------------------------------------------------------------------------------

// The offset of a table in a font's bytes, from its directory.
size_t font_table(const std::string &font, const char *tag) {
  auto be = [&](size_t at, int n) {
    size_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | (u8)font[at + i];
    return v;
  };
  for (size_t i = 0, n = be(4, 2); i < n; i++)
    if (!font.compare(12 + 16 * i, 4, tag)) return be(12 + 16 * i + 8, 4);
  return 0;
}

// Big-endian bytes into the font at a place.
void put_be(std::string &font, size_t at, u32 value, int bytes) {
  for (int i = bytes - 1; i >= 0; i--, value >>= 8) font[at + i] = (char)(value & 0xFF);
}

// The font check on a real font and on damaged copies of it: each damage that would send
// stb_truetype outside the file is refused.
TEST(LauncherFont, OnlyAFontWhoseTablesLieInsideTheFileIsTaken) {
  const std::string font = test_file_read(MORVEK_LAUNCHER_TEST_FONT, "");
  ASSERT_GT(font.size(), 1000u) << MORVEK_LAUNCHER_TEST_FONT;
  const size_t dir_count = ((u8)font[4] << 8) | (u8)font[5];
  const size_t hhea = font_table(font, "hhea"), loca = font_table(font, "loca"), head = font_table(font, "head");
  ASSERT_TRUE(hhea && loca && head);
  const bool long_offsets = font[head + 51] != 0;
  struct Case {
    const char *what;
    std::function<void(std::string &)> damage;
    bool fits;
  } cases[] = {
      {"whole", [](std::string &) {}, true},
      {"cut in half", [](std::string &f) { f.resize(f.size() / 2); }, false},
      {"15 bytes", [](std::string &f) { f.resize(15); }, false},
      {"a collection whose font lies beyond the end",
       [](std::string &f) {
         f = std::string("ttcf\0\1\0\0\0\0\0\1\x7f\xff\xff\xf0", 16);
       },
       false},
      {"a directory longer than the file", [](std::string &f) { put_be(f, 4, 0xFFFF, 2); }, false},
      {"a table beyond the end", [&](std::string &f) { put_be(f, 12 + 16 * (dir_count - 1) + 12, 0x7FFFFFFF, 4); },
       false},
      {"no horizontal metrics counted", [&](std::string &f) { put_be(f, hhea + 34, 0, 2); }, false},
      {"a glyph beyond the glyph table",
       [&](std::string &f) {
         if (long_offsets) put_be(f, loca + 4, 0x7FFFFFFF, 4);
         else put_be(f, loca + 2, 0xFFFF, 2);
       },
       false},
      {"character maps in a format the reader does not know",
       [&](std::string &f) {
         const size_t cmap = font_table(f, "cmap");
         for (size_t i = 0, n = ((u8)f[cmap + 2] << 8) | (u8)f[cmap + 3]; i < n; i++) {
           size_t at = 0;
           for (int k = 0; k < 4; k++) at = at << 8 | (u8)f[cmap + 4 + 8 * i + 4 + k];
           put_be(f, cmap + at, 2, 2);
         }
       },
       false},
      {"the glyph table at offset 0 (read as a CFF font)",
       [&](std::string &f) {
         for (size_t i = 0; i < dir_count; i++)
           if (!f.compare(12 + 16 * i, 4, "glyf")) put_be(f, 12 + 16 * i + 8, 0, 4);
       },
       false},
  };
  for (const Case &c : cases) {
    std::string f = font;
    c.damage(f);
    EXPECT_EQ(launcher_font_fits((const u8 *)f.data(), f.size()), c.fits) << c.what;
  }
  EXPECT_FALSE(launcher_font_fits(nullptr, 0));
  const std::string bold = test_file_read(MORVEK_LAUNCHER_TEST_BOLD_FONT, "");
  EXPECT_TRUE(launcher_font_fits((const u8 *)bold.data(), bold.size())) << MORVEK_LAUNCHER_TEST_BOLD_FONT;
}

// The glyph data of a font, as the damage below needs it: big-endian fields, the glyph
// of a character (the Windows Unicode map, format 4), a glyph's bytes.
struct FontView {
  std::string &f;
  size_t be(size_t at, int n) const {
    size_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | (u8)f[at + i];
    return v;
  }
  size_t glyphs() const { return be(font_table(f, "maxp") + 4, 2); }
  size_t unicode_map() const {
    const size_t cmap = font_table(f, "cmap");
    for (size_t i = 0, n = be(cmap + 2, 2); i < n; i++)
      if (be(cmap + 4 + 8 * i, 2) == 3 && be(cmap + 4 + 8 * i + 2, 2) == 1) return cmap + be(cmap + 4 + 8 * i + 4, 4);
    return 0;
  }
  // The segment of the map that holds c, and where its delta and range offset lie.
  bool segment(u32 c, size_t *delta_at, size_t *range_at, u32 *start) const {
    const size_t m = unicode_map(), segs = be(m + 6, 2) / 2;
    for (size_t k = 0; k < segs; k++)
      if (be(m + 14 + 2 * k, 2) >= c) {
        *start = (u32)be(m + 16 + 2 * segs + 2 * k, 2);
        *delta_at = m + 16 + 4 * segs + 2 * k;
        *range_at = m + 16 + 6 * segs + 2 * k;
        return *start <= c;
      }
    return false;
  }
  size_t glyph_of(u32 c) const {
    size_t delta_at, range_at;
    u32 start;
    if (!segment(c, &delta_at, &range_at, &start)) return 0;
    if (!be(range_at, 2)) return (c + be(delta_at, 2)) & 0xFFFF;
    return be(range_at + be(range_at, 2) + 2 * (c - start), 2);
  }
  // The first byte of the glyph's data in the file, and its end.
  size_t glyph_at(size_t g, size_t *end = nullptr) const {
    const size_t loca = font_table(f, "loca"), glyf = font_table(f, "glyf");
    const bool long_offsets = be(font_table(f, "head") + 50, 2) != 0;
    const size_t a = long_offsets ? be(loca + 4 * g, 4) : 2 * be(loca + 2 * g, 2);
    const size_t b = long_offsets ? be(loca + 4 * g + 4, 4) : 2 * be(loca + 2 * g + 2, 2);
    if (end) *end = glyf + b;
    return glyf + a;
  }
  size_t glyph_of_char(u32 c) const { return glyph_at(glyph_of(c)); }
};

// Damaged copies of the real font whose damage lies in the glyphs the atlas draws: each
// is refused before stb_truetype sees it. Without the glyph walk, the composite that
// names itself overflowed the stack, the noise crashed in stbrp_pack_rects or stopped on
// stb_truetype's assertions and the huge counts rasterized for seconds and then aborted.
TEST(LauncherFont, EveryGlyphTheAtlasDrawsIsWalkedBeforeStbSeesIt) {
  std::string font = test_file_read(MORVEK_LAUNCHER_TEST_FONT, "");
  ASSERT_GT(font.size(), 1000u) << MORVEK_LAUNCHER_TEST_FONT;
  const FontView v{font};
  // Á and É are composites in Lato (a letter and an accent), A and B simple glyphs.
  const size_t a_acute = v.glyph_of(0xC1), e_acute = v.glyph_of(0xC9);
  ASSERT_TRUE(a_acute && e_acute && v.glyph_of('A') && v.glyph_of('B'));
  ASSERT_LT((i16)v.be(v.glyph_at(a_acute), 2), 0) << "a composite";
  ASSERT_LT((i16)v.be(v.glyph_at(e_acute), 2), 0) << "a composite";
  ASSERT_GE((i16)v.be(v.glyph_of_char('B'), 2), 2) << "two contours or more";
  ASSERT_LT((i16)v.be(v.glyph_of_char('_') + 8, 2), 0) << "a box below the baseline, in the font the check takes";
  const size_t first_component = v.glyph_at(a_acute) + 10; /* flags, then the glyph */
  struct Case {
    const char *what;
    std::function<void(FontView &)> damage;
  } cases[] = {
      {"a composite that names itself",
       [&](FontView &d) { put_be(d.f, first_component + 2, (u32)a_acute, 2); }},
      {"two composites that name each other",
       [&](FontView &d) {
         put_be(d.f, first_component + 2, (u32)e_acute, 2);
         put_be(d.f, d.glyph_at(e_acute) + 12, (u32)a_acute, 2);
       }},
      {"a component past the glyph count", [&](FontView &d) { put_be(d.f, first_component + 2, (u32)d.glyphs(), 2); }},
      {"a component placed by matched points (stb_truetype stops on it)",
       [&](FontView &d) { put_be(d.f, first_component, (u32)d.be(first_component, 2) & ~2u, 2); }},
      {"noise over the glyph table",
       [](FontView &d) {
         size_t end;
         d.glyph_at(d.glyphs() - 1, &end);
         u32 x = 67;
         for (size_t i = d.glyph_at(0); i < end; i++) d.f[i] = (char)((x = x * 1103515245u + 12345u) >> 24);
       }},
      {"noise over one outline, its header kept",
       [](FontView &d) {
         size_t end;
         u32 x = 12;
         for (size_t i = d.glyph_at(d.glyph_of('a'), &end) + 10; i < end; i++)
           d.f[i] = (char)((x = x * 1103515245u + 12345u) >> 24);
       }},
      {"contour end points that fall",
       [](FontView &d) { put_be(d.f, d.glyph_of_char('B') + 10, (u32)d.be(d.glyph_of_char('B') + 12, 2), 2); }},
      {"instructions longer than the glyph",
       [](FontView &d) {
         const size_t g = d.glyph_of_char('A'), contours = d.be(g, 2);
         put_be(d.f, g + 10 + 2 * contours, 0xFFFF, 2);
       }},
      {"a huge contour count", [](FontView &d) { put_be(d.f, d.glyph_of_char('A'), 0x7FFF, 2); }},
      {"a huge point count",
       [](FontView &d) {
         const size_t g = d.glyph_of_char('A'), contours = d.be(g, 2);
         put_be(d.f, g + 10 + 2 * (contours - 1), 0xFFFE, 2);
       }},
      {"a glyph box the wrong way round", [](FontView &d) { put_be(d.f, d.glyph_of_char('A') + 2, 0x7000, 2); }},
      {"an outline a third of a line height above its box",
       [](FontView &d) {
         const size_t g = d.glyph_of_char('A');
         put_be(d.f, g + 8, (u32)(d.be(g + 8, 2) - 800), 2);
       }},
      {"an outline above the top of its box, the top on the baseline (the rasterizer stops on it)",
       [](FontView &d) {
         put_be(d.f, d.glyph_of_char('A') + 4, (u32)(u16)-200, 2);
         put_be(d.f, d.glyph_of_char('A') + 8, 0, 2);
       }},
      {"a composite above the top of its box, the top just below the baseline",
       [&](FontView &d) {
         put_be(d.f, d.glyph_at(a_acute) + 4, (u32)(u16)-200, 2);
         put_be(d.f, d.glyph_at(a_acute) + 8, (u32)(u16)-1, 2);
       }},
      {"a glyph box many line heights wide",
       [](FontView &d) {
         put_be(d.f, d.glyph_of_char('A') + 2, 0x8000, 2);
         put_be(d.f, d.glyph_of_char('A') + 6, 0x7FFF, 2);
       }},
      {"a character mapped past the glyph count",
       [](FontView &d) {
         size_t delta_at, range_at;
         u32 start;
         ASSERT_TRUE(d.segment('A', &delta_at, &range_at, &start));
         const u32 beyond = (u32)d.glyphs() + 5;
         if (!d.be(range_at, 2)) put_be(d.f, delta_at, (beyond - 'A') & 0xFFFF, 2);
         else put_be(d.f, range_at + d.be(range_at, 2) + 2 * ('A' - start), beyond, 2);
       }},
      {"search fields that send the map's search outside it",
       [](FontView &d) {
         put_be(d.f, d.unicode_map() + 8, 0xFFFE, 2);
         put_be(d.f, d.unicode_map() + 12, 0xFFFE, 2);
       }},
  };
  ASSERT_TRUE(launcher_font_fits((const u8 *)font.data(), font.size()));
  for (const Case &c : cases) {
    std::string f = font;
    FontView d{f};
    c.damage(d);
    EXPECT_FALSE(launcher_font_fits((const u8 *)f.data(), f.size())) << c.what;
  }
}

// An outline within every bound of the check that still stops ImGui's rasterizer on one of
// stb_truetype's own assertions ("sy1 > y_final-0.01f"): one zigzag contour of 2,040
// points whose near-vertical edges are 1.5 line heights tall, at a UI scale of 1.25 (made
// with the fuzz corpus's font writer). The check takes it, the trial build in a child
// refuses it and the caller goes on; the real Lato builds at the same sizes.
TEST(LauncherFont, AnOutlineThatStopsTheRasterizerIsRefusedByATrialBuild) {
  const std::string zigzag =
      test_file_read(std::string(MORVEK_TEST_SOURCE_DIR) + "/host_launcher/fixtures/zigzag_outline.ttf", "");
  const std::string lato = test_file_read(MORVEK_LAUNCHER_TEST_FONT, "");
  ASSERT_GT(zigzag.size(), 1000u);
  ASSERT_GT(lato.size(), 1000u);
  const float scale = 1.25f;
  const float pixels[5] = {40.0f * scale, 28.0f * scale, 22.0f * scale, 19.0f * scale, 15.0f * scale};
  EXPECT_TRUE(launcher_font_fits((const u8 *)zigzag.data(), zigzag.size())) << "within the check's bounds";
  EXPECT_FALSE(launcher_font_builds((const u8 *)zigzag.data(), zigzag.size(), pixels, 5));
  EXPECT_TRUE(launcher_font_builds((const u8 *)lato.data(), lato.size(), pixels, 5));
  EXPECT_FALSE(launcher_font_builds(nullptr, 0, pixels, 5));
}

// Fonts a fuzz run of the check found that stopped the atlas on one of the rasterizer's
// own assertions. Each is refused by the check, and its trial build in a child fails, so
// the fixture still shows the fault.
TEST(LauncherFont, FontsTheFuzzerFoundAreRefused) {
  struct Case {
    const char *file, *fault;
  } cases[] = {
      {"outline_above_its_box.ttf",
       "a composite (the glyph of U+00C4) whose box reaches from 2,560 units below the baseline up to "
       "it, drawn up to 2,305 units above: \"z->ey >= scan_y_top\""},
      {"edge_far_below_its_box.ttf",
       "the glyph of A, its box from the baseline up, with an edge from 2 units above the baseline to 18,388 "
       "below it and one unit to the side: \"sy1 > y_final-0.01f\""},
  };
  const float pixels[5] = {40.0f, 28.0f, 22.0f, 19.0f, 15.0f};
  for (const Case &c : cases) {
    const std::string font =
        test_file_read(std::string(MORVEK_TEST_SOURCE_DIR) + "/host_launcher/fixtures/" + c.file, "");
    ASSERT_GT(font.size(), 100u) << c.file;
    EXPECT_FALSE(launcher_font_fits((const u8 *)font.data(), font.size())) << c.file << ": " << c.fault;
    EXPECT_FALSE(launcher_font_builds((const u8 *)font.data(), font.size(), pixels, 5)) << c.file << ": " << c.fault;
  }
}

// ---- config.ini and the write-back ------------------------------------------------------

TEST_F(LiveLauncherTest, ANewConfigGetsTheLaunchersText) {
  struct {
    i32 aspect, filter, vsync;
    const char *shader;
    std::string text;
  } cases[] = {
      {1, 1, 1, nullptr, launcher_text("16:9", 1, 0, 1, 3, 1, "", 1, 80)},
      {3, 2, 0, nullptr, launcher_text("1:1", 0, 1, 1, 3, 0, "assets/shaders/crt-soft.glslp", 0, 80)},
      {7, 0, 1, "mine.glslp", launcher_text("4:3", 0, 0, 1, 3, 0, "mine.glslp", 1, 80)},
  };
  for (const auto &c : cases) {
    remove("config.ini");
    write_config({5, 3, c.aspect, c.filter, c.vsync, 80, c.shader});
    EXPECT_EQ(test_file_read("config.ini"), c.text) << c.aspect;
  }
}

// The launcher's [KeyMap] lines follow the title's key layout: the F7/F8 one writes its own
// SaveStateMenu and Rewind keys in their places, one line each (the two layouts' rows share
// their places), and a title with the in-game launcher writes the plain text.
TEST_F(LiveLauncherTest, ItsKeyLinesFollowTheKeyLayout) {
  const bool f7f8 = config_f7f8_layout(), in_game = config_launcher_layout();
  std::string plain = launcher_text("16:9", 1, 0, 1, 3, 1, "", 1, 80), f7f8_text = plain;
  const std::string keys = "SaveStateMenu = F11\nRewind = F12\n";
  f7f8_text.replace(f7f8_text.find(keys), keys.size(), "SaveStateMenu = F7\nRewind = F8\n");
  struct {
    bool f7f8, in_game;
    const std::string &text;
  } cases[] = {{false, false, plain}, {true, false, f7f8_text}, {false, true, plain}, {true, true, f7f8_text}};
  for (const auto &c : cases) {
    config_set_f7f8_layout(c.f7f8);
    config_set_launcher_layout(c.in_game);
    remove("config.ini");
    write_config({5, 3, 1, 1, 1, 80, nullptr});
    EXPECT_EQ(test_file_read("config.ini"), c.text) << c.f7f8 << c.in_game;
  }
  config_set_f7f8_layout(f7f8);
  config_set_launcher_layout(in_game);
}

// The launcher's fixed lines are the defaults of config.ini's table of keys: every line of
// a new file whose key the table has says the table's default (its alignment blanks
// aside), so with the shown settings at their defaults the game reads from the file what
// it reads from no file at all, but for the OpenGL output and renderer lines.
TEST_F(LiveLauncherTest, ItsFixedLinesAreTheTablesDefaults) {
  write_config({0, 3, 0, 0, 1, 100, nullptr});
  const std::string text = test_file_read("config.ini");
  std::string section;
  int in_table = 0;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "the text ends with a line feed";
    const std::string line = text.substr(at, end - at);
    if (line.empty()) continue;
    if (line[0] == '[') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const size_t eq = line.find(" = ");
    ASSERT_NE(eq, std::string::npos) << line;
    const std::string key = line.substr(0, eq);
    if (key == "OutputMethod" || key == "Renderer") continue; /* the launcher's own OpenGL lines, below */
    const char *want = nullptr; /* the key's default in the present key layout */
    for (int i = 0; i < kConfigKeyCount && !want; i++)
      if (section == kConfigKeys[i].section && key == kConfigKeys[i].name &&
          config_key_in_layout(kConfigKeys[i], config_f7f8_layout(), config_launcher_layout()))
        want = kConfigKeys[i].value;
    if (!want) continue;
    in_table++;
    EXPECT_EQ(line.substr(eq + 3), want + strspn(want, " \t")) << "[" << section << "] " << line;
  }
  EXPECT_GE(in_table, 22) << text; /* every fixed line the table has, and the shown ones at their defaults */
  HostSettings from_launcher, from_none;
  ReadConfigFile("config.ini");
  memcpy(&from_launcher, &g_host_settings, sizeof from_launcher);
  config_reset();
  ReadConfigFile("none.ini");
  memcpy(&from_none, &g_host_settings, sizeof from_none);
  EXPECT_EQ(from_launcher.output_method, 2);
  EXPECT_STREQ(from_launcher.renderer, "opengl");
  from_launcher.output_method = from_none.output_method;
  memcpy(from_launcher.renderer, from_none.renderer, sizeof from_launcher.renderer);
  EXPECT_EQ(host_settings_bytes(from_launcher), host_settings_bytes(from_none)) << text;
}

// An existing config.ini is edited: the shown settings replaced, the launcher's other
// lines added only where missing, everything else kept byte for byte, the old file in
// ".bak".
TEST_F(LiveLauncherTest, AnExistingConfigIsEditedNotReplaced) {
  const std::string old =
      "# my settings\n[General]\nAutosave = 1\n\n[Graphics]\nWindowSize = 1280x720\nNewRenderer = 1\n"
      "Fullscreen = 0\nVSync = 1\n# Shader = old.glslp\n\n[KeyMap]\nScreenshot = Ctrl+p\nTurbo = q\n\n"
      "[Controller]\nKeysP1 = Up, Down\n";
  put("config.ini", old);
  write_config({1, 4, 2, 0, 0, 55, nullptr});
  const std::string now = test_file_read("config.ini");
  EXPECT_EQ(test_file_read("config.ini.bak"), old);
  for (const char *kept : {"# my settings\n", "Autosave = 1\n", "WindowSize = 1280x720\n", "NewRenderer = 1\n",
                           "Screenshot = Ctrl+p\n", "Turbo = q\n", "[Controller]\nKeysP1 = Up, Down\n"})
    EXPECT_NE(now.find(kept), std::string::npos) << kept << now;
  for (const char *gone : {"Fullscreen = 0\n", "VSync = 1\n", "old.glslp", "Turbo = Tab"})
    EXPECT_EQ(now.find(gone), std::string::npos) << gone << now;
  for (const char *added : {"Fullscreen = 1\n", "WindowScale = 4\n", "DisplayAspect = 16:10\n", "Widescreen = 1\n",
                            "VSync = 0\n", "Shader = \n", "[Sound]\nEnableAudio = 1\nVolume = 55\n",
                            "Reset = Ctrl+r\n", "SkipLauncher = 0\n"})
    EXPECT_NE(now.find(added), std::string::npos) << added << now;
  // Something under the name that cannot be read is kept, and nothing is written.
  remove("config.ini");
  remove("config.ini.bak");
  ASSERT_EQ(mkdir("config.ini", 0777), 0);
  write_config({1, 4, 2, 0, 0, 55, nullptr});
  struct stat sb;
  ASSERT_EQ(stat("config.ini", &sb), 0);
  EXPECT_TRUE(S_ISDIR(sb.st_mode));
  EXPECT_NE(stat("config.ini.bak", &sb), 0);
}

// rom.cfg remembers only a ROM that can still be played: a missing one is handed back as
// it stands, and not remembered.
TEST_F(LiveLauncherTest, WriteBackFillsTheSnapshotRomCfgAndTheOutBuffer) {
  put_rom("game.sfc");
  struct {
    const char *rom;
    i32 vsync, filter;
    size_t out_size;
    const char *out; /* "=" + name: the full path */
  } cases[] = {
      {"game.sfc", 0, 1, LAUNCHER_PATH_SIZE, "=game.sfc"},
      {"gone.sfc", 1, 2, LAUNCHER_PATH_SIZE, "gone.sfc"}, /* a missing file: as it stands */
      {"game.sfc", 1, 0, 4, "old"},                       /* does not fit: left as it was */
      {"", 1, 1, LAUNCHER_PATH_SIZE, "old"},
  };
  for (const auto &c : cases) {
    remove("rom.cfg");
    LauncherState st;
    launcher_state_init(&st, nullptr);
    launcher_read_config(&st, "none.ini");
    snprintf(st.rom_path, sizeof st.rom_path, "%s", c.rom);
    st.vsync = c.vsync;
    st.filter = c.filter;
    st.volume = 70;
    LauncherSettings ls = snapshot(1, 1, 1);
    ls.linear_filter = 7, ls.vsync_mode = 9; /* as handed: kept where the player changed nothing */
    char out[LAUNCHER_PATH_SIZE] = "old";
    st.result = LAUNCHER_RESULT_PLAY;
    launcher_write_back(&st, "written.ini", &ls, out, c.out_size);
    const std::string want = c.out[0] == '=' ? dir_ + "/" + (c.out + 1) : c.out;
    EXPECT_EQ(out, want) << c.rom;
    // fullscreen, scale, display mode, widescreen, linear filter, volume, vsync mode: the
    // changed ones (volume, and vsync and filter where the case changes them) set, the
    // others as handed.
    EXPECT_EQ((std::array<i32, 7>{ls.fullscreen_mode, ls.window_scale, ls.display_mode, ls.widescreen,
                                  ls.linear_filter, ls.volume, ls.vsync_mode}),
              (std::array<i32, 7>{0, 1, 1, 0, c.filter == 1 ? 7 : 0, 70, c.vsync ? 9 : 2}))
        << c.rom;
    const std::string cfg = strcmp(c.rom, "game.sfc") == 0 ? dir_ + "/game.sfc\n" : "<missing>";
    EXPECT_EQ(test_file_read("rom.cfg"), cfg) << c.rom;
    // A missing file gets only the changed settings' lines, each section after an empty
    // line as the settings writer adds them.
    std::string graphics;
    if (c.filter != 1) graphics += "LinearFiltering = 0\n";
    if (c.filter == 2) graphics += "Shader = assets/shaders/crt-soft.glslp\nOutputMethod = OpenGL\n";
    if (!c.vsync) graphics += "VSync = 0\n";
    if (c.filter == 2) graphics += "Renderer = opengl\n";
    EXPECT_EQ(test_file_read("written.ini"),
              (graphics.empty() ? "" : "\n[Graphics]\n" + graphics) + "\n[Sound]\nVolume = 70\n")
        << c.rom;
    remove("written.ini");
  }
  // Quitting leaves rom.cfg as it was: the player's pick stays remembered. Nothing is
  // handed back either: the caller's buffer keeps every byte it had.
  put("rom.cfg", "old.sfc\n");
  for (const char *rom : {"game.sfc", "gone.sfc", ""}) {
    LauncherState st;
    launcher_state_init(&st, nullptr);
    snprintf(st.rom_path, sizeof st.rom_path, "%s", rom);
    ASSERT_EQ(st.result, LAUNCHER_RESULT_QUIT);
    char out[LAUNCHER_PATH_SIZE];
    memset(out, 0x5A, sizeof out);
    out[0] = 0;
    launcher_write_back(&st, "quit.ini", nullptr, out, sizeof out);
    EXPECT_EQ(out[0], 0) << rom;
    EXPECT_EQ(std::count(out + 1, out + sizeof out, 0x5A), (long)sizeof out - 1) << rom;
    EXPECT_EQ(test_file_read("rom.cfg"), "old.sfc\n") << rom;
  }
}

// No window (the dummy video driver has no OpenGL): result 2 at once, with config.ini,
// rom.cfg, the snapshot and the out buffer as they were.
TEST_F(LiveLauncherTest, WithoutAWindowNothingIsWritten) {
  TestEnv video("SDL_VIDEODRIVER", "dummy");
  put("config.ini", "[Graphics]\nFullscreen = 0\n");
  put("game.sfc");
  LauncherSettings ls = snapshot(2, 0, 40);
  const LauncherSettings before = ls;
  char out[LAUNCHER_PATH_SIZE] = "old";
  EXPECT_EQ(launcher_run("Elvarin: Vandry — Launcher", &ls, nullptr, ".", "game.sfc", out, sizeof out),
            LAUNCHER_ACTION_CHOOSER);
  EXPECT_STREQ(out, "old");
  EXPECT_EQ(memcmp(&ls, &before, sizeof ls), 0);
  EXPECT_EQ(test_file_read("config.ini"), "[Graphics]\nFullscreen = 0\n");
  EXPECT_EQ(test_file_read("rom.cfg"), "<missing>");
}

} // namespace
