// The launcher's entry points (see launcher.h).
#include "host/launcher.h"

#include <cstring>

#include "host/config.h"
#include "host/host_log.h"
#include "host/title.h"
#include "mods/mod_runtime.h"

void host_launcher_setup(LauncherSettings *settings, LauncherProfile *profile, const char *config_path) {
  (void)config_path;
  memset(settings, 0, sizeof *settings);
  memset(profile, 0, sizeof *profile);
  tolv_profile_fill("snes", profile);
  profile->player_count = config_player_count();
  profile->rewind_available = g_title && g_title->rewind_settings ? 1 : 0;
  // The title's own provider wins when it has one to give; else the mod system's while
  // mods are available.
  const TolvModProvider *own = g_title && g_title->mod_provider ? g_title->mod_provider() : nullptr;
  profile->mod_provider = own ? own : snes_mod_runtime_launcher_provider_c();
  if (g_title && g_title->launcher_profile) g_title->launcher_profile(profile);
}

int launcher_run(const char *title, LauncherSettings *settings, LauncherProfile *profile, const char *base_dir,
                 const char *initial_rom, char *out, size_t out_size) {
  (void)title;
  (void)settings;
  (void)profile;
  (void)base_dir;
  (void)initial_rom;
  (void)out;
  (void)out_size;
  host_log("launcher: not available in this build; going on with the ROM chooser");
  return LAUNCHER_ACTION_CHOOSER;
}

void host_apply_launcher_settings(const LauncherSettings *settings) { (void)settings; }
