// The live title launcher: the window before play where the player picks the ROM and the
// settings. Interim: the launcher window is not built; launcher_run answers at once that
// start-up goes on with the ROM chooser, as when the launcher is skipped.
#pragma once
#include <cstddef>

#include "launcher_lib/profile.h" /* LauncherSettings, LauncherProfile */
#include "platform/types.h"

struct TitleDescriptor;

enum LauncherAction {
  LAUNCHER_ACTION_LAUNCH = 0,  /* play the ROM in the output path */
  LAUNCHER_ACTION_QUIT = 1,    /* the player quit */
  LAUNCHER_ACTION_CHOOSER = 2, /* go on with the ROM chooser */
  LAUNCHER_ACTION_CODEGEN = 3, /* the code generator takes over */
};

// Fills the settings and the profile from the host settings and the descriptor.
void host_launcher_setup(LauncherSettings *settings, LauncherProfile *profile, const char *config_path);
// A LauncherAction; a chosen ROM goes to out.
int launcher_run(const char *title, LauncherSettings *settings, LauncherProfile *profile, const char *base_dir,
                 const char *initial_rom, char *out, size_t out_size);
// Copies the launcher's settings back into the host settings and writes config.ini.
void host_apply_launcher_settings(const LauncherSettings *settings);
