// The launcher's set-up: the settings snapshot starts cleared, and the profile carries the
// title's own mod provider when it gives one, else the mod system's table while mods are
// available, else none.
#include "host_test_dir.h"

#include "host/codegen/codegen.h"
#include "host/gamepad.h"
#include "host/settings/settings.h"
#include "host/launcher.h"
#include "host/launcher/live_launcher.h"
#include "host/paths.h"
#include "host/renderer.h"
#include "host/rom_select.h"
#include "host/title.h"
#include "launcher_lib/context.h"
#include "launcher_lib/mod_provider.h"
#include "launcher_lib/settings_ops.h"
#include "mods/mod_runtime.h"
#include "runtime/tier2.h"
#include "support/test_command.h"

#include <cstring>
#include <gtest/gtest.h>

#define SHA "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"

namespace {

const TolvModProvider k_title_provider = {};
const TolvModProvider *title_provider(void) { return &k_title_provider; }
const TolvModProvider *no_provider(void) { return nullptr; }

} // namespace

class LauncherSetupTest : public HostDirTest {};

TEST_F(LauncherSetupTest, TheProfileCarriesTheModProvider) {
  host_known_dumps_build(g_title); /* hands the mod system the core's capture controls */
  tier2_configure(0, 0, -1);       /* capture off by the settings file */
  LauncherSettings settings;
  LauncherProfile profile;
  ASSERT_EQ(snes_mod_runtime_initialize_c("mods", "title", SHA), 1) << snes_mod_runtime_last_error_c();
  memset(&settings, 0xA5, sizeof settings);
  host_launcher_setup(&settings, &profile, nullptr, 0);
  // What the host does not fill reaches the launcher as zero: the library's settings (a
  // BIOS path, binding codes) and the host main's netplay flag alike.
  EXPECT_STREQ(settings.bios_path, "");
  EXPECT_EQ(settings.key_codes[7][23], 0);
  EXPECT_EQ(settings.netplay_match, 0);
  const TolvModProvider *p = profile.mod_provider;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, snes_mod_runtime_launcher_provider_c());
  ASSERT_EQ(p->feature_count(p->context), 1);
  TolvModFeatureInfo f;
  ASSERT_EQ(p->feature_get(p->context, 0, &f), 1);
  EXPECT_STREQ(f.status, "Disabled (config)");
  EXPECT_EQ(f.locked, 1);

  // A title with a provider of its own hands that one out; one whose hook gives none, the
  // mod system's.
  TitleDescriptor title = *g_title;
  g_title = &title;
  title.mod_provider = title_provider;
  host_launcher_setup(&settings, &profile, nullptr, 0);
  EXPECT_EQ(profile.mod_provider, &k_title_provider);
  title.mod_provider = no_provider;
  host_launcher_setup(&settings, &profile, nullptr, 0);
  EXPECT_EQ(profile.mod_provider, p);

  ASSERT_EQ(snes_mod_runtime_initialize_c("mods", "", SHA), 0);
  host_launcher_setup(&settings, &profile, nullptr, 0);
  EXPECT_EQ(profile.mod_provider, nullptr);
  g_title = &g_title_descriptor;
  tier2_configure(0, -1, -1);
}

// ---- The settings exchange: set-up, a launcher's edit, the write-back and config.ini
// read back.

namespace {

class LauncherExchangeTest : public HostDirTest {
protected:
  void SetUp() override {
    HostDirTest::SetUp();
    title_ = *g_title;
    g_title = &title_;
  }
  void TearDown() override {
    g_title = &g_title_descriptor;
    HostDirTest::TearDown();
  }
  // Reads config.ini (the lines given), fills the snapshot, lets edit change it, applies
  // it, and reads the written file back into fresh settings (applied_ keeps the settings
  // as the write-back left them; applied_shader_ its Shader, whose text the reset frees).
  template <class Edit> void round_trip(const std::string &ini, Edit edit) {
    write("config.ini", ini);
    testing::internal::CaptureStderr();
    ReadConfigFile("config.ini");
    host_launcher_setup(&ls_, &lp_, "config.ini", 0);
    edit(ls_);
    host_apply_launcher_settings(&ls_, "config.ini");
    applied_ = g_host_settings;
    applied_shader_ = applied_.shader ? applied_.shader : "(none)";
    applied_.shader = nullptr;
    config_reset();
    config_set_player_count(title_.player_count);
    ReadConfigFile("config.ini");
    log_ = testing::internal::GetCapturedStderr();
  }
  TitleDescriptor title_;
  LauncherSettings ls_;
  LauncherProfile lp_;
  HostSettings applied_; /* right after the write-back, before config.ini is read again */
  std::string applied_shader_;
  std::string log_;
};



} // namespace

// A launcher that hands everything back as it got it changes no setting, and config.ini
// is left byte for byte without a backup: the first start's template, a file with only a
// volume, one whose values the overlay overrides (they stay out of config.ini), one with
// comments and CR/LF line ends, a dead zone the launcher rounds to a percent.
TEST_F(LauncherExchangeTest, AnUnchangedSnapshotChangesNothing) {
  struct Case {
    const char *what;
    std::string ini;
    const char *local;
  } cases[] = {
      {"the template", host_default_config_text(), nullptr},
      {"only a volume", "[Sound]\nVolume = 80\n", nullptr},
      {"the overlay", "[Graphics]\nWindowScale = 2\n[Sound]\nVolume = 90\n",
       "[Graphics]\nWindowScale = 4\nDisplayAspect = 16:10\nLinearFiltering = 1\n[Sound]\nVolume = 40\n"},
      {"comments", "[Graphics]\r\nWindowScale = 3   # I want 3x\r\nVSync = 1 # keep vsync\r\n[Sound]\r\nVolume = 80",
       nullptr},
      {"a dead zone", "[GamepadMap]\nGamepadDeadzone = 8000\nEnableGamepad2 = false\n[Sound]\nEnableAudio = 0\n", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    remove("config.local.ini");
    remove("config.ini.bak");
    if (c.local) write("config.local.ini", c.local);
    write("config.ini", c.ini);
    config_reset();
    config_set_player_count(title_.player_count);
    testing::internal::CaptureStderr();
    ReadConfigFile("config.ini");
    if (c.local) ReadConfigFile("config.local.ini");
    const std::string before = host_settings_bytes(g_host_settings);
    host_launcher_setup(&ls_, &lp_, "config.ini", 0);
    host_apply_launcher_settings(&ls_, "config.ini");
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(host_settings_bytes(g_host_settings) == before);
    EXPECT_EQ(read("config.ini"), c.ini);
    EXPECT_FALSE(exists("config.ini.bak"));
  }
}

TEST_F(LauncherExchangeTest, VSyncGoesOutInTheLaunchersNumbersAndComesBack) {
  struct Case {
    const char *ini;
    i32 out;         /* the snapshot's vsync_mode after set-up */
    i32 launcher;    /* what the launcher writes, 0 = leaves it */
    u8 back;         /* VSync after config.ini is read again */
  } cases[] = {
      {"[Graphics]\nVSync = adaptive\n", 3, 0, 2}, {"[Graphics]\nVSync = 1\n", 1, 0, 1},
      {"[Graphics]\nVSync = 0\n", 2, 0, 0},        {"[Graphics]\nVSync = 0\n", 2, 1, 1},
      {"[Graphics]\nVSync = 1\n", 1, 2, 0},        {"[Graphics]\nVSync = 1\n", 1, 7, 1},
  };
  for (const Case &c : cases) {
    i32 seen = -1;
    round_trip(c.ini, [&](LauncherSettings &s) {
      seen = s.vsync_mode;
      if (c.launcher) s.vsync_mode = c.launcher;
    });
    EXPECT_EQ(seen, c.out) << c.ini;
    EXPECT_EQ(g_host_settings.vsync, c.back) << c.ini << " launcher " << c.launcher;
  }
}

// The dead zone goes out as a rounded percent; one the launcher hands back unchanged
// leaves the exact value (8,000 is not rounded to 7,864 by a launcher run that did not
// touch it), one it changed comes back from the percent.
TEST_F(LauncherExchangeTest, DeadzoneTravelsAsAPercent) {
  struct Case {
    i32 dz, percent, launcher, back; /* launcher -1: leaves the percent */
  } cases[] = {{8000, 24, -1, 8000},     {16000, 49, -1, 16000}, {0, 0, -1, 0}, {32767, 100, -1, 32767},
               {8000, 24, 25, 8192},     {16000, 49, 48, 15728}, {0, 0, 100, 32767}};
  for (const Case &c : cases) {
    LauncherSettings seen = {};
    round_trip("[GamepadMap]\nGamepadDeadzone = " + std::to_string(c.dz) + "\n", [&](LauncherSettings &s) {
      seen = s;
      if (c.launcher >= 0) s.deadzone[0] = c.launcher;
    });
    for (int p = 0; p < TOLV_SEATS; p++) EXPECT_EQ(seen.deadzone[p], c.percent) << c.dz << " seat " << p;
    EXPECT_EQ(g_host_settings.gamepad_deadzone, c.back) << c.dz << " launcher " << c.launcher;
  }
}

TEST_F(LauncherExchangeTest, InputSourcesBeyondTheTitlesPlayersAreIgnored) {
  title_.player_count = 2;
  config_set_player_count(2);
  round_trip("[GamepadMap]\nEnableGamepad1 = false\n", [](LauncherSettings &s) {
    EXPECT_EQ(s.input_source[0], 1); /* player 1 without a gamepad plays on the keyboard */
    for (int p = 0; p < TOLV_SEATS; p++) {
      s.input_source[p] = 2;
      s.saved_pad_instance[p] = 10 + p;
    }
  });
  EXPECT_EQ(g_host_settings.source[0], 2);
  // Player 2 came back on the gamepad it was handed (EnableGamepad2 is on): no choice, so
  // its source stays unset and unwritten, and its gamepad on.
  EXPECT_EQ(g_host_settings.source[1], 0);
  EXPECT_FALSE(config_source_given(1));
  EXPECT_EQ(g_host_settings.enable_gamepad[1], 1);
  EXPECT_EQ(g_host_settings.enable_gamepad[0], 1);
  EXPECT_EQ(g_remembered_pads[0], 10);
  EXPECT_EQ(g_remembered_pads[1], 11);
  for (int p = 2; p < TOLV_SEATS; p++) {
    EXPECT_EQ(g_host_settings.source[p], 0) << p;
    EXPECT_EQ(g_host_settings.enable_gamepad[p], 0) << p;
    EXPECT_EQ(g_remembered_pads[p], 0) << p;
  }
  // A seat that is not on a gamepad keeps no remembered pad.
  round_trip("", [](LauncherSettings &s) {
    s.input_source[1] = 1;
    s.saved_pad_instance[1] = 5;
  });
  EXPECT_EQ(g_host_settings.source[1], 1);
  EXPECT_EQ(g_remembered_pads[1], 0);
}

TEST_F(LauncherExchangeTest, DisplayModesOfTheTitle) {
  struct Case {
    i32 mode;
    u8 aspect, widescreen, ignore;
  } cases[] = {{5, 0, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 1, 0}, {3, 3, 0, 1}};
  // The mode handed back as it went out (1) changes nothing: IgnoreAspectRatio stays as
  // the file says. Every other mode sets the settings it implies.
  for (const Case &c : cases) {
    round_trip("[Graphics]\nDisplayAspect = 16:9\nWidescreen = 1\nIgnoreAspectRatio = 1\n",
               [&](LauncherSettings &s) {
                 EXPECT_EQ(s.display_mode, 1);
                 s.display_mode = c.mode;
               });
    EXPECT_EQ(g_host_settings.display_aspect, c.aspect) << c.mode;
    EXPECT_EQ(g_host_settings.widescreen, c.widescreen) << c.mode;
    EXPECT_EQ(g_host_settings.ignore_aspect, c.ignore) << c.mode;
    EXPECT_EQ(applied_.ignore_aspect, c.ignore) << c.mode;
  }
  // This build's profile: its four modes, one player.
  ASSERT_EQ(lp_.display_mode_count, 4);
  for (int i = 0; i < 4; i++) EXPECT_STREQ(lp_.display_mode_labels[i], g_title_descriptor.display_modes[i]);
  EXPECT_STREQ(lp_.display_mode_labels[1], "16:9 Panorámico (Hack FOV)");
  EXPECT_STREQ(lp_.display_mode_option_label, g_title_descriptor.display_mode_label);
  EXPECT_EQ(lp_.generic_aspect_list, 0);
  EXPECT_EQ(lp_.player_count, 1);
  EXPECT_STREQ(lp_.console_name, "SUPER NINTENDO");
  EXPECT_STREQ(lp_.media_noun, "ROM");
  EXPECT_EQ(lp_.config_path, std::string("config.ini"));
  EXPECT_NE(lp_.save_path, nullptr);
  EXPECT_EQ(lp_.in_game, 0);
  EXPECT_EQ(lp_.identify, &host_identify_rom);
  EXPECT_EQ(lp_.renderer_labels, g_renderer_label_ptrs);
  EXPECT_EQ(lp_.renderer_count, g_renderer_count);
  EXPECT_STREQ(lp_.rom_hint, g_title_descriptor.dump_note && g_title_descriptor.dump_note[0]
                                 ? g_title_descriptor.dump_note
                                 : "Headered (.smc) and headerless (.sfc) copies of the right dump both work; "
                                   "renaming a file does not change which dump it is.");
}

TEST_F(LauncherExchangeTest, TheGenericAspectList) {
  title_.display_modes = nullptr;
  title_.display_mode_count = 0;
  title_.offer_aspect_choice = 1;
  title_.region = "USA";
  title_.rewind_settings = 1;
  config_set_rewind_keys(true);
  round_trip("[Graphics]\nDisplayAspect = 1:1\n[Rewind]\nEnabled = 1\nDepth = 100\nInterval = 4\n",
             [](LauncherSettings &s) {
               EXPECT_EQ(s.display_mode, 3);
               EXPECT_EQ(s.rewind_enabled, 1);
               EXPECT_EQ(s.rewind_buffer, 100);
               EXPECT_EQ(s.rewind_interval, 4);
               s.display_mode = 2;
               s.rewind_buffer = 0; /* not positive: kept */
               s.rewind_interval = 8;
               s.rewind_enabled = 0;
             });
  EXPECT_EQ(g_host_settings.display_aspect, 2);
  EXPECT_EQ(g_host_settings.rewind_depth, 100);
  EXPECT_EQ(g_host_settings.rewind_interval, 8);
  EXPECT_EQ(g_host_settings.rewind_enabled, 0);
  ASSERT_EQ(lp_.display_mode_count, 4);
  EXPECT_STREQ(lp_.display_mode_labels[0], "4:3 (CRT)");
  EXPECT_STREQ(lp_.display_mode_labels[1], "8:7 (Square pixels)");
  EXPECT_STREQ(lp_.display_mode_labels[2], "8:7 (Square pixels)");
  EXPECT_STREQ(lp_.display_mode_labels[3], "1:1 (Square frame)");
  EXPECT_STREQ(lp_.display_mode_option_label, "Display aspect");
  EXPECT_EQ(lp_.generic_aspect_list, 1);
  EXPECT_EQ(lp_.rewind_available, 1);
  EXPECT_STREQ(lp_.region_label, "(USA)");
  // A mode beyond the list gives 0.
  round_trip("", [](LauncherSettings &s) { s.display_mode = 4; });
  EXPECT_EQ(g_host_settings.display_aspect, 0);
}

TEST_F(LauncherExchangeTest, TheShaderPath) {
  title_.offer_shader_choice = 1;
  // A chosen path is taken; an empty one clears the Shader.
  round_trip("[Graphics]\nShader = old.glslp\n", [](LauncherSettings &s) {
    EXPECT_STREQ(s.shader_path, "old.glslp");
    snprintf(s.shader_path, sizeof s.shader_path, "%s", "shaders/new.glslp");
  });
  ASSERT_NE(g_host_settings.shader, nullptr);
  EXPECT_STREQ(g_host_settings.shader, "shaders/new.glslp");
  round_trip("[Graphics]\nShader = old.glslp\n", [](LauncherSettings &s) { s.shader_path[0] = 0; });
  EXPECT_EQ(g_host_settings.shader, nullptr);
  // A path that fills the whole field has lost its end: refused, the Shader kept.
  round_trip("[Graphics]\nShader = old.glslp\n",
             [](LauncherSettings &s) { memset(s.shader_path, 'a', sizeof s.shader_path); });
  ASSERT_NE(g_host_settings.shader, nullptr);
  EXPECT_STREQ(g_host_settings.shader, "old.glslp");
  EXPECT_NE(log_.find("the shader path does not fit"), std::string::npos) << log_;
  // A Shader too long for the launcher is not handed over cut, and survives its answer.
  const std::string long_path = std::string(520, 'b') + ".glslp";
  round_trip("[Graphics]\nShader = " + long_path + "\n",
             [](LauncherSettings &s) { EXPECT_STREQ(s.shader_path, ""); });
  ASSERT_NE(g_host_settings.shader, nullptr);
  EXPECT_EQ(std::string(g_host_settings.shader), long_path);
  EXPECT_NE(log_.find("the launcher does not see it"), std::string::npos) << log_;
  // A path config.ini cannot carry as it stands (it would read back as another one) is
  // refused with the reason: the Shader and its line stay.
  const struct {
    const char *path, *why;
  } unwritable[] = {
      {"my#shaders/crt.glslp", "a '#' in it would start a comment"},
      {"shaders/new.glslp ", "the reader drops the blanks at its start and end"},
      {"shaders/new.glslp\n[KeyMap]\nReset = q", "a line break in it would end the line"},
  };
  for (const auto &u : unwritable) {
    SCOPED_TRACE(u.path);
    static const char *s_path;
    s_path = u.path;
    round_trip("[Graphics]\nShader = old.glslp # mine\n",
               [](LauncherSettings &s) { snprintf(s.shader_path, sizeof s.shader_path, "%s", s_path); });
    EXPECT_EQ(applied_shader_, "old.glslp");
    EXPECT_EQ(read("config.ini"), "[Graphics]\nShader = old.glslp # mine\n");
    EXPECT_NE(log_.find(std::string("launcher: the shader path picked cannot be written to config.ini (") + u.why +
                        "); Shader stays old.glslp"),
              std::string::npos)
        << log_;
  }
  // Without the choice offered the launcher's text is not read.
  title_.offer_shader_choice = 0;
  round_trip("[Graphics]\nShader = old.glslp\n", [](LauncherSettings &s) { s.shader_path[0] = 0; });
  ASSERT_NE(g_host_settings.shader, nullptr);
  EXPECT_STREQ(g_host_settings.shader, "old.glslp");
}

// A source the settings never gave goes out by the rule (player 1 on the gamepad while
// EnableGamepad1 is on) and, handed back as it went, is no choice: the gamepad stays on
// and no SourceP line is written, launcher run after launcher run. One the player changes
// is written with its gamepad switch.
TEST_F(LauncherExchangeTest, AGamepadNobodyTurnedOffStaysOn) {
  const std::string ini = "[GamepadMap]\nEnableGamepad1 = true\n[Sound]\nVolume = 95\n";
  for (int run = 0; run < 2; run++) {
    round_trip(run ? read("config.ini") : ini, [](LauncherSettings &s) { EXPECT_EQ(s.input_source[0], 2); });
    EXPECT_EQ(applied_.enable_gamepad[0], 1) << run;
    EXPECT_EQ(g_host_settings.enable_gamepad[0], 1) << run;
    EXPECT_EQ(read("config.ini").find("SourceP"), std::string::npos) << read("config.ini");
    EXPECT_NE(read("config.ini").find("EnableGamepad1 = true\n"), std::string::npos) << read("config.ini");
  }
  round_trip(read("config.ini"), [](LauncherSettings &s) { s.input_source[0] = 1; });
  EXPECT_EQ(g_host_settings.enable_gamepad[0], 0);
  EXPECT_EQ(g_host_settings.source[0], 1);
  EXPECT_TRUE(config_source_given(0));
  EXPECT_NE(read("config.ini").find("SourceP1 = 1\n"), std::string::npos) << read("config.ini");
  EXPECT_NE(read("config.ini").find("EnableGamepad1 = false\n"), std::string::npos) << read("config.ini");
}

// The CRT filter hands back its preset and the OpenGL output method while the renderer
// choice stays as handed out: the host plays on OpenGL through that preset, and config.ini
// says so. A renderer the launcher chose itself wins.
TEST_F(LauncherExchangeTest, TheCrtFilterPlaysOnOpenGL) {
  title_.offer_shader_choice = 1;
  round_trip("[Graphics]\nOutputMethod = SDL\nRenderer = auto\n", [](LauncherSettings &s) {
    EXPECT_EQ(s.output_method, 0);
    snprintf(s.shader_path, sizeof s.shader_path, "%s", "assets/shaders/crt-soft.glslp");
    s.output_method = 2;
  });
  EXPECT_EQ(applied_.output_method, 2);
  EXPECT_STREQ(applied_.renderer, "opengl");
  EXPECT_EQ(applied_shader_, "assets/shaders/crt-soft.glslp");
  EXPECT_EQ(g_host_settings.output_method, 2);
  EXPECT_EQ(host_renderer_index_from_settings(), 1);
  const std::string ini = read("config.ini");
  EXPECT_NE(ini.find("OutputMethod = OpenGL\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Renderer = opengl\n"), std::string::npos) << ini;
  round_trip("[Graphics]\nOutputMethod = OpenGL\n", [](LauncherSettings &s) {
    s.output_method = 0;
    s.renderer_index = 0; /* "auto", chosen */
  });
  EXPECT_EQ(applied_.output_method, 0);
  EXPECT_STREQ(applied_.renderer, "auto");
}

TEST_F(LauncherExchangeTest, PlainFieldsAndTheInGameProfile) {
  round_trip("[Graphics]\nWindowScale = 0\n[Sound]\nEnableAudio = 0\nVolume = 40\n", [](LauncherSettings &s) {
    EXPECT_EQ(s.window_scale, 2); /* automatic goes out as 2 */
    EXPECT_EQ(s.enable_audio, 0);
    EXPECT_EQ(s.volume, 40);
    s.window_scale = 4;
    s.fullscreen_mode = 1;
    s.linear_filter = 5;
    s.audio_rate = 48000;
    s.volume = 250;
    s.skip_launcher = 1;
    s.frame_blend = 1;
    s.run_ahead = 2;
  });
  EXPECT_EQ(g_host_settings.window_scale, 4);
  EXPECT_EQ(g_host_settings.fullscreen, 1);
  EXPECT_EQ(g_host_settings.linear_filtering, 1);
  EXPECT_EQ(g_host_settings.enable_audio, 0); /* the launcher does not show it: as the file says */
  EXPECT_EQ(g_host_settings.audio_freq, 48000);
  EXPECT_EQ(g_host_settings.volume, 100);
  EXPECT_EQ(g_host_settings.skip_launcher, 1);
  EXPECT_EQ(g_host_settings.frame_blend, 1);
  EXPECT_EQ(g_host_settings.run_ahead, 2);

  host_launcher_setup(&ls_, &lp_, nullptr, 1);
  EXPECT_EQ(lp_.in_game, 1);
  EXPECT_EQ(lp_.save_path, nullptr);
  EXPECT_EQ(lp_.ingame_launcher_offered, g_title_descriptor.ingame_launcher);
}

TEST_F(LauncherExchangeTest, KnownDumpsAndTheIdentifyCallback) {
  static const KnownDump rows[] = {
      {"Other (USA)", "ab" "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcd", nullptr, "12345678", "n"},
  };
  title_.known_dumps = rows;
  title_.known_dump_count = 1;
  title_.rom_sha256_hex = SHA;
  host_known_dumps_build(g_title); /* the row, then the build's own dump */
  host_launcher_setup(&ls_, &lp_, nullptr, 0);
  ASSERT_EQ(lp_.known_dump_count, g_known_dump_count);
  ASSERT_GT(lp_.known_dump_count, 0);
  int build_rows = 0;
  for (int i = 0; i < lp_.known_dump_count; i++) {
    EXPECT_STREQ(lp_.known_dumps[i].name, g_known_dumps[i].name ? g_known_dumps[i].name : "");
    build_rows += lp_.known_dumps[i].accepted;
  }
  ASSERT_EQ(lp_.known_dump_count, 2);
  EXPECT_STREQ(lp_.known_dumps[0].sha1, ""); /* absent digests reach the launcher empty */
  EXPECT_STREQ(lp_.known_dumps[0].crc32, "12345678");
  EXPECT_EQ(lp_.known_dumps[0].accepted, 0);
  EXPECT_EQ(lp_.known_dumps[1].accepted, 1);
  EXPECT_EQ(build_rows, 1);
  char a[256], b[256];
  u8 rom[0x8000] = {};
  const int ra = lp_.identify(lp_.identify_user, rom, sizeof rom, a, sizeof a);
  const int rb = rom_describe_header_long(rom, sizeof rom, b, sizeof b);
  EXPECT_EQ(ra, rb);
  EXPECT_STREQ(a, b);
  host_known_dumps_build(&g_title_descriptor);
}

// Before the game the code-generation driver sets itself up for the title (here over a
// project tree named by MORVEK_PROJECT_ROOT), from the running game it does not.
// The launcher reads the files through the host's readers: a UTF-8 byte-order mark before
// the first section of config.ini, config.local.ini or keybinds.ini hides nothing from
// its settings or its Controls page.
TEST_F(LauncherSetupTest, TheLaunchersReadsSkipAByteOrderMark) {
  const std::string bom = "\xEF\xBB\xBF";
  write("config.ini", bom + "[Graphics]\nWindowScale = 5\n[KeyMap]\nFullscreen = F7\n");
  write("config.local.ini", bom + "[Sound]\nVolume = 30\n");
  write("keybinds.ini", bom + "[player1]\nup = W\n");
  LauncherConfigValues v = {0, 2, 0, 0, 0, 1, 100, nullptr};
  testing::internal::CaptureStdout();
  keybinds_load("./morvek"); /* as start-up does: keybinds.ini in the working folder */
  testing::internal::GetCapturedStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(host_launcher_settings_read("config.ini", &v), 1);
  LauncherBindings b;
  EXPECT_EQ(host_launcher_bindings("config.ini", &b), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[KeyMap] Load 7 gives up its default key F7 to Fullscreen\n");
  EXPECT_EQ(v.window_scale, 5);
  EXPECT_EQ(v.volume, 30);
  ASSERT_GE(b.rows[LAUNCHER_BIND_UP].key_count, 1);
  EXPECT_STREQ(b.rows[LAUNCHER_BIND_UP].keys[0].name, "W");
  ASSERT_GE(b.rows[LAUNCHER_BIND_FULLSCREEN].key_count, 1);
  EXPECT_STREQ(b.rows[LAUNCHER_BIND_FULLSCREEN].keys[0].name, "F7");
}

TEST_F(LauncherSetupTest, TheCodeGenerationHooksBeforeTheGameOnly) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string root = std::string(cwd) + "/project";
  ASSERT_EQ(test_system(("mkdir -p '" + root + "/morvek' '" + root + "/recomp'").c_str()), 0);
  write(root + "/morvek/morvek_cli.py", "print('gen')\n");
  write(root + "/recomp/bank00.cfg", "bank 0\n");
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  setenv("MORVEK_PROJECT_ROOT", root.c_str(), 1);
  unsetenv("MORVEK_BUILD_DIR");
  LauncherSettings settings;
  LauncherProfile profile;
  host_launcher_setup(&settings, &profile, nullptr, 1);
  EXPECT_EQ(profile.codegen_generate, nullptr);
  EXPECT_EQ(profile.codegen_tool_check, nullptr);
  EXPECT_EQ(profile.codegen_offered, 0);
  host_launcher_setup(&settings, &profile, nullptr, 0);
  EXPECT_EQ(profile.codegen_offered, 1);
  EXPECT_EQ(profile.codegen_generate, &codegen_generate);
  EXPECT_EQ(profile.codegen_rebuild, &codegen_rebuild);
  EXPECT_EQ(profile.codegen_update_check, &codegen_update_check);
  char name[256];
  ASSERT_EQ(host_exe_base_name(name, sizeof name), 1);
  EXPECT_EQ(std::string(g_codegen.exe_path), root + "/build/" + name);
  EXPECT_STREQ(g_codegen.build_target, name);
  EXPECT_STREQ(g_codegen.display_name, g_title->display_name ? g_title->display_name : "Game");
  EXPECT_EQ(g_codegen.cfg_roots_flag, 1);
  unsetenv("MORVEK_PROJECT_ROOT");
  setenv("PATH", path.c_str(), 1); /* the tool probe may have put a pack in front */
  codegen_state_reset();
}

TEST(LauncherInGame, ThePregameFlagIsTheNegation) {
  EXPECT_EQ(tolv_pregame_mode(), 1);
  launcher_set_in_game(1);
  EXPECT_EQ(tolv_pregame_mode(), 0);
  launcher_set_in_game(0);
  EXPECT_EQ(tolv_pregame_mode(), 1);
}

// ---- The filmstrip's pad on a fake clock.

#include "host/overlay.h"

TEST(FilmstripPad, RightHeldStepsAtThePressThenRepeats) {
  FilmstripPad pad = {};
  struct Step {
    u64 t;
    u32 held, expect;
  } steps[] = {
      {1000, 0x80, FILMSTRIP_NEWER}, /* the press */
      {1200, 0x80, 0},               {1349, 0x80, 0},
      {1350, 0x80, FILMSTRIP_NEWER}, /* 350 ms after the press */
      {1400, 0x80, 0},               {1439, 0x80, 0},
      {1440, 0x80, FILMSTRIP_NEWER}, /* 90 ms after the last step */
      {1600, 0x80, FILMSTRIP_NEWER}, /* a late pump steps once */
      {1650, 0x80, 0},
      {1700, 0xC0, FILMSTRIP_OLDER}, /* Left joins: its press, no repeat of either */
      {2500, 0xC0, 0},               {3000, 0xC0, 0},
      {3010, 0x40, 0},               /* Right let go: Left starts its own delay */
      {3359, 0x40, 0},               {3360, 0x40, FILMSTRIP_OLDER},
      {3400, 0x00, 0},
      {3410, 0x100, FILMSTRIP_COMMIT}, {3420, 0x100, 0},
      {3430, 0x001, FILMSTRIP_CLOSE},
  };
  for (const Step &s : steps) EXPECT_EQ(filmstrip_pad_pump(&pad, s.held, s.t), s.expect) << "at " << s.t;
}
