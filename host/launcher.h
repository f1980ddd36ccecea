// The live title launcher and the settings exchange with it: the host fills a
// LauncherSettings snapshot and a LauncherProfile before a launcher run and copies the
// edited snapshot back into the host settings afterwards. launcher_run opens the launcher's
// window (host/launcher/live_launcher.h), which answers LAUNCHER_ACTION_CHOOSER when no
// window can be made. Main thread only.
#pragma once
#include <cstddef>

#include "launcher_lib/profile.h" /* LauncherSettings, LauncherProfile */
#include "platform/types.h"

struct TitleDescriptor;
struct LauncherBindings; /* host/launcher/live_launcher.h */

enum LauncherAction {
  LAUNCHER_ACTION_LAUNCH = 0,  /* play the ROM in the output path */
  LAUNCHER_ACTION_QUIT = 1,    /* the player quit */
  LAUNCHER_ACTION_CHOOSER = 2, /* no window: go on with the ROM chooser */
  LAUNCHER_ACTION_CODEGEN = 3, /* the code generator takes over */
};

// Fills the settings and the profile from the host settings and the descriptor (g_title).
// config_path is the settings file the launcher is told about; in_game 1 when the
// launcher runs from a running game.
void host_launcher_setup(LauncherSettings *settings, LauncherProfile *profile, const char *config_path, int in_game);
// A LauncherAction; a chosen ROM goes to out. Installs the host's helpers for the
// launcher (host_launcher_install_calls) before the window opens.
int launcher_run(const char *title, LauncherSettings *settings, LauncherProfile *profile, const char *base_dir,
                 const char *initial_rom, char *out, size_t out_size);
// Copies back into the host settings what the launcher changed in the settings the last
// host_launcher_setup handed it (a value handed back as it went out leaves its setting as
// it is), writes config_path (null = "config.ini") by WriteConfigFile's rule and re-reads
// the key and gamepad maps from it.
void host_apply_launcher_settings(const LauncherSettings *settings, const char *config_path);
// The profile's identify callback: the long sentence about the cartridge header.
int host_identify_rom(void *user, const u8 *bytes, size_t size, char *out, size_t out_size);
// 1 just before the in-game launcher runs, 0 right after: the launcher library's "before
// the game" flag is the negation.
void launcher_set_in_game(int in_game);

// Hands the launcher library the host's path, rom.cfg and settings-file helpers.
void host_launcher_install_calls(void);
// The launcher's reading of config.ini (LauncherHostCalls.settings_read): the file and
// then config.local.ini by the host's reader over the values given; 0 when neither can
// be read.
struct LauncherConfigValues;
int host_launcher_settings_read(const char *path, LauncherConfigValues *values);
// The launcher's bindings_read (host/launcher_bindings.cpp): re-reads [KeyMap] and
// [GamepadMap] from config_path (null = "config.ini") and config.local.ini into the
// host's tables, reads keybinds.ini in the working folder without applying it, and fills
// out with player 1's keys and chords; 1.
int host_launcher_bindings(const char *config_path, LauncherBindings *out);

// Tests replace the launcher window with a scripted one (null restores the window).
typedef int (*LauncherRunFn)(const char *title, LauncherSettings *settings, LauncherProfile *profile,
                             const char *base_dir, const char *initial_rom, char *out, size_t out_size);
void launcher_set_run_override(LauncherRunFn fn);

// The labels of the generic aspect list, for DisplayAspect 0..3.
enum { HOST_GENERIC_ASPECT_COUNT = 4 };
extern const char *const k_host_generic_aspects[HOST_GENERIC_ASPECT_COUNT];
