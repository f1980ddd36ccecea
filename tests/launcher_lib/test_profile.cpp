// Console profiles: key matching with aliases and what each console entry writes.
#include <gtest/gtest.h>

#include <cstring>

#include "launcher_lib/profile.h"

namespace {

// Key matching ignores letter case but trims nothing: "SFC" matches, while " snes" and "snes\n"
// are refused. A null canonical on an accepted row means that the fill leaves console_key null, as
// it does for "gg".
TEST(TolvProfile, KeysAndAliases) {
  struct {
    const char *key;
    int ok;
    const char *name, *canonical;
    const char *noun;
  } cases[] = {
      {"snes", 1, "SUPER NINTENDO", nullptr, "ROM"},
      {"SFC", 1, "SUPER NINTENDO", nullptr, "ROM"},
      {"SuperNintendo", 1, "SUPER NINTENDO", nullptr, "ROM"},
      {" snes", 0, nullptr, nullptr, "ROM"},
      {"snes\n", 0, nullptr, nullptr, "ROM"},
      {"PS1", 1, "PLAYSTATION", "psx", "Disc"},
      {"ds", 1, "NINTENDO DS", "nds", "ROM"},
      {"md", 1, "SEGA GENESIS", "genesis", "ROM"},
      {"gg", 1, "MASTER SYSTEM", nullptr, "ROM"},
      {"smsgg", 1, "MASTER SYSTEM", nullptr, "ROM"},
      {"dmg", 1, "GAME BOY", "gb", "ROM"},
      {"CGB", 1, "GAME BOY COLOR", "gbc", "ROM"},
      {"gameboyadvance", 1, "GAME BOY ADVANCE", "gba", "ROM"},
      {"nintendo64", 1, "NINTENDO 64", "n64", "ROM"},
      {"famicom", 1, "NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM"},
      {"virtualboy", 1, "VIRTUAL BOY", nullptr, "ROM"},
      {"atari", 0, nullptr, nullptr, "ROM"},
      {nullptr, 0, nullptr, nullptr, "ROM"},
  };
  for (const auto &c : cases) {
    LauncherProfile p;
    memset(&p, 0, sizeof p);
    // Planting a non-null key lets the check below tell a key cleared by the fill from one it
    // never touched. Refused rows must clear it too.
    p.console_key = "stale";
    EXPECT_EQ(tolv_profile_fill(c.key, &p), c.ok) << (c.key ? c.key : "(null)");
    if (c.name) {
      EXPECT_STREQ(p.console_name, c.name);
    } else {
      EXPECT_EQ(p.console_name, nullptr);
    }
    // EXPECT_STREQ treats two null pointers as equal, so rows with a null canonical need no
    // separate branch.
    EXPECT_STREQ(p.console_key, c.canonical);
    EXPECT_STREQ(p.media_noun, c.noun);
  }
}

TEST(TolvProfile, FlagsPerConsole) {
  LauncherProfile p;
  memset(&p, 0, sizeof p);
  ASSERT_EQ(tolv_profile_fill("snes", &p), 1);
  EXPECT_EQ(p.cap_flag_1, 1);
  EXPECT_EQ(p.cap_flag_2 + p.cap_flag_24 + p.player_count, 0);

  // With all bits set an int field reads -1. A later 0 therefore proves that the fill wrote the
  // field, and a remaining -1 that it did not.
  memset(&p, 0xFF, sizeof p);
  ASSERT_EQ(tolv_profile_fill("psx", &p), 1);
  EXPECT_EQ(p.cap_flag_1, 0);
  EXPECT_EQ(p.cap_flag_2, 1);
  EXPECT_EQ(p.cap_flag_4, 0);
  EXPECT_EQ(p.cap_flag_13, 0);
  EXPECT_EQ(p.cap_flag_19, 1);
  EXPECT_EQ(p.rewind_available, 0);
  EXPECT_EQ(p.cap_flag_22, -1); /* not the PlayStation's to write */

  memset(&p, 0, sizeof p);
  ASSERT_EQ(tolv_profile_fill("NDS", &p), 1);
  EXPECT_EQ(p.player_count, 1);
  // A wrong count must stop the test here, before the two names are read.
  ASSERT_EQ(p.extra_action_count, 2);
  EXPECT_STREQ(p.extra_action_names[0], "Virtual Stylus");
  EXPECT_STREQ(p.extra_action_names[1], "Virtual Stylus Tap");
  EXPECT_EQ(p.cap_flag_22, 1);
}

TEST(TolvProfile, UnknownKeyKeepsTheNameAndNullProfileIsRefused) {
  LauncherProfile p;
  memset(&p, 0, sizeof p);
  // On an unknown key the name and flags survive, whereas console_key is cleared and media_noun
  // still becomes "ROM".
  p.console_name = "EARLIER";
  p.cap_flag_3 = 7;
  EXPECT_EQ(tolv_profile_fill("wonderswan", &p), 0);
  EXPECT_STREQ(p.console_name, "EARLIER");
  EXPECT_EQ(p.cap_flag_3, 7);
  EXPECT_EQ(p.console_key, nullptr);
  EXPECT_STREQ(p.media_noun, "ROM");
  EXPECT_EQ(tolv_profile_fill("snes", nullptr), 0);
  EXPECT_EQ(tolv_console_is_snes("Sfc"), 1);
  EXPECT_EQ(tolv_console_is_gb("gbc"), 0);
  EXPECT_EQ(tolv_console_is_nes(nullptr), 0);
}

} // namespace
