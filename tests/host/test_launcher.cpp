// The launcher's set-up: the settings snapshot starts cleared, and the profile carries the
// title's own mod provider when it gives one, else the mod system's table while mods are
// available, else none.
#include "host_test_dir.h"

#include "host/launcher.h"
#include "host/rom_select.h"
#include "host/title.h"
#include "launcher_lib/mod_provider.h"
#include "mods/mod_runtime.h"
#include "runtime/tier2.h"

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
  host_launcher_setup(&settings, &profile, nullptr);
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
  host_launcher_setup(&settings, &profile, nullptr);
  EXPECT_EQ(profile.mod_provider, &k_title_provider);
  title.mod_provider = no_provider;
  host_launcher_setup(&settings, &profile, nullptr);
  EXPECT_EQ(profile.mod_provider, p);

  ASSERT_EQ(snes_mod_runtime_initialize_c("mods", "", SHA), 0);
  host_launcher_setup(&settings, &profile, nullptr);
  EXPECT_EQ(profile.mod_provider, nullptr);
  g_title = &g_title_descriptor;
  tier2_configure(0, -1, -1);
}
