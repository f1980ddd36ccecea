// The host main: the whole life of the desktop process, from the descriptor check through
// the settings, the ROM, SDL, the console core, the window, the back-end and the sound to
// the frame loop and the shutdown that tears it all down in a fixed order. Main thread.
#pragma once
#include "host/paths.h"
#include "host/title.h"
#include "platform/types.h"

// The process exit status: 0 normal end (also --help, a quit from the launcher, a started
// relaunch), 1 a start-up failure (also a --script file that cannot be read) or a failed
// relaunch, 2 a descriptor without display_name or game_info or a command-line error, 3
// the input script's time-out (or a line that fails it).
int morvek_desktop_main(const TitleDescriptor *title, int argc, char **argv);

// What the frame loop hands the title's frame-statistics hook after every frame.
struct HostFrameStats {
  u32 frame;
  f64 seconds_since_start;
  f64 seconds_since_input; /* since the frame's input was gathered */
  i32 audio_output_rate;   /* 0 with audio off */
};

// The in-game launcher's restart request, carried out after the shutdown.
struct HostIngameRestart {
  bool requested;
  bool resume;
  bool launcher;
  char rom_path[HOST_PATH_SIZE];
  char resume_state_path[HOST_PATH_SIZE];
};

// Process-wide objects set up by the host main (owner: host/desktop_main.cpp).
extern char g_window_title[128];
extern char g_launcher_title[160];
extern f64 g_sim_hz;
extern const char *g_config_path; /* --config, or null for the anchored config.ini */
extern bool g_mods_available;
extern char g_mod_state_path[1100];
extern HostIngameRestart g_ingame_restart;
