// The launcher's set-up: the profile carries the mod system's provider table while mods are
// available, and none otherwise.
#include "host_test_dir.h"

#include "host/launcher.h"
#include "launcher_lib/mod_provider.h"
#include "mods/mod_runtime.h"

#include <gtest/gtest.h>

#define SHA "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"

class LauncherSetupTest : public HostDirTest {};

TEST_F(LauncherSetupTest, TheProfileCarriesTheModProviderWhileModsAreAvailable) {
  LauncherSettings settings;
  LauncherProfile profile;
  ASSERT_EQ(snes_mod_runtime_initialize_c("mods", "title", SHA), 1) << snes_mod_runtime_last_error_c();
  host_launcher_setup(&settings, &profile, nullptr);
  ASSERT_NE(profile.mod_provider, nullptr);
  EXPECT_EQ(profile.mod_provider, snes_mod_runtime_launcher_provider_c());
  EXPECT_STREQ(profile.mod_provider->archive_extension, ".snesmod");
  EXPECT_EQ(profile.mod_provider->feature_count(profile.mod_provider->context), 1); /* the capture feature */

  ASSERT_EQ(snes_mod_runtime_initialize_c("mods", "", SHA), 0);
  host_launcher_setup(&settings, &profile, nullptr);
  EXPECT_EQ(profile.mod_provider, nullptr);
}
