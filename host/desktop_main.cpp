// The host main: start-up in its fixed order, the frame loop, the shutdown. Each stage of
// the start-up is a function that returns RUN_ON to go on or the process's exit status;
// morvek_desktop_main at the end of the file runs them in order.
//
// [SECTION] globals, the run's record and helpers
// [SECTION] start-up before SDL: identity, command line, settings, ROM
// [SECTION] start-up with SDL: core, window, back-end, sound, saves
// [SECTION] the loop and the shutdown
// [SECTION] the host main
#include "host/desktop_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "apu/msu1.h"
#include "core/apu_clock.h"
#include "core/cart.h" /* CART_MAX_IMAGE_SIZE */
#include "runtime/bridge.h"
#include "core/snes.h"
#include "runtime/bring_up.h"
#include "runtime/tier2.h"
#include "host/audio.h"
#include "host/cmdline.h"
#include "host/codegen/codegen.h"
#include "host/commands.h"
#include "host/settings/settings.h"
#include "host/title.h"
#include "host/crash_report.h"
#include "host/frame_loop.h"
#include "host/frameblend.h"
#include "host/gamepad.h"
#include "host/gl_renderer.h"
#include "host/host_log.h"
#include "host/launcher.h"
#include "host/present.h"
#include "host/relaunch.h"
#include "host/renderer.h"
#include "host/rom_select.h"
#include "host/script.h"
#include "host/stale_files.h"
#include "host/text.h"
#include "mods/mod_runtime.h"
#include "platform/atomic_file.h"
#include "platform/outside_file.h"
#include "platform/platform.h"
#include "platform/sdl_layer.h"
#include "ppu/ppu.h"
#include "snapshot/framedump.h"
#include "snapshot/rewind.h"
#include "snapshot/runahead.h"
#include "snapshot/savestate_menu.h"
#include "snapshot/sram.h"
#include "snapshot/state_file.h"

// [SECTION] globals, the run's record and helpers
char g_window_title[128]; /* owner: this file */
char g_launcher_title[160];
f64 g_sim_hz = 60.098811862;
const char *g_config_path;
bool g_mods_available;
char g_mod_state_path[1100];
HostIngameRestart g_ingame_restart;

// A stage's answer when the start-up goes on; any other answer is the exit status.
enum { RUN_ON = -1 };

// What the start-up stages hand on to the later ones, the loop and the shutdown: one run
// of the process, in static storage (the option paths and the run-ahead capture point
// into it for the whole run).
struct HostRun {
  const TitleDescriptor *title;
  const char *prog; /* argv[0], null without one */
  HostOptions opts;
  RomCheckContext rom_check;         /* the chooser's check against this build's dumps */
  char found_rom[HOST_PATH_SIZE];    /* host_find_rom's answer, "" when none or not searched */
  char start_rom[HOST_PATH_SIZE];    /* host_start_rom's answer for the launcher and SkipLauncher */
  i32 start_origin;                  /* its HostRomOrigin */
  bool rom_chosen;                   /* g_rom_path holds the ROM: the chooser is skipped */
  u32 window_flags;                  /* as created */
  int window_w, window_h;
  bool sdl_up, renderer_up;          /* what the teardown undoes */
  u8 *rom;                           /* the ROM bytes, for the whole run */
  u64 rom_size;
  HostLoop loop;
};
static HostRun s_run; /* owner: this file */

// The file the in-game launcher's restart writes and hands to the new process; the only
// --resume-state file the program deletes after loading it.
static const char *const k_own_resume_file = "saves/resume.sav";

static void fill_titles(const TitleDescriptor *t) {
  if (text_given(t->window_title)) snprintf(g_window_title, sizeof g_window_title, "%s", t->window_title);
  else snprintf(g_window_title, sizeof g_window_title, "%s (Recompiled)", t->display_name);
  if (text_given(t->launcher_title)) snprintf(g_launcher_title, sizeof g_launcher_title, "%s", t->launcher_title);
  else snprintf(g_launcher_title, sizeof g_launcher_title, "%s \xE2\x80\x94 Launcher", t->display_name);
}

// Line-buffered standard streams, once a process (the buffers must outlive every write):
// each line leaves when its newline is written, to a terminal and to a file alike, so a
// log read while the game runs holds every line written so far.
static void buffer_standard_streams(void) {
  static char out_buf[4096], err_buf[4096];
  static bool done;
  if (done) return;
  done = true;
  setvbuf(stdout, out_buf, _IOLBF, sizeof out_buf);
  setvbuf(stderr, err_buf, _IOLBF, sizeof err_buf);
}

// Whole or not at all: another copy starting at the same time may be reading it.
static bool write_text_file(const char *path, const char *text) {
  return snes_file_write_atomic(path, text, strlen(text)) != 0;
}

// The current folder and at most its two parents are searched for config.ini; a hit in a
// parent becomes the working directory.
static void find_config_upwards(void) {
  char dir[4064 + 16];
  if (!getcwd(dir, 4064)) return;
  size_t len = strlen(dir);
  for (int tries = 0; tries < 3; tries++) {
    snprintf(dir + len, sizeof dir - len, "/config.ini");
    if (file_readable(dir)) {
      dir[len] = 0;
      if (tries > 0) {
        printf("Found config.ini in %s\n", dir);
        if (!platform_change_dir(dir)) fprintf(stderr, "Warning: could not chdir to %s\n", dir);
      }
      return;
    }
    dir[len] = 0;
    char *cut = strrchr(dir, '/');
    char *cut2 = strrchr(dir, '\\');
    if (cut2 > cut) cut = cut2;
    if (!cut) return;
    len = (size_t)(cut - dir);
  }
}

// A first start writes the default settings file here, or else beside the program (which
// then becomes the working directory).
static void write_default_config(const char *prog) {
  if (write_text_file("config.ini", host_default_config_text())) {
    fprintf(stderr, "[config.ini] Generated config.ini in the anchored directory\n");
    return;
  }
  const char *sep = prog ? strrchr(prog, '/') : nullptr;
  const char *sep2 = prog ? strrchr(prog, '\\') : nullptr;
  if (sep2 > sep) sep = sep2;
  if (!sep || sep - prog > 1011) return;
  char dir[1012], path[1100];
  snprintf(dir, sizeof dir, "%.*s", (int)(sep - prog), prog);
  snprintf(path, sizeof path, "%s/config.ini", dir);
  if (write_text_file(path, host_default_config_text())) {
    fprintf(stderr, "[config.ini] Generated %s\n", path);
    if (!platform_change_dir(dir)) fprintf(stderr, "Warning: could not chdir to %s\n", dir);
  } else {
    fprintf(stderr, "Warning: could not write default config.ini to %s\n", dir);
  }
}

// Without --config: the working directory becomes the folder of the settings file, and a
// first start writes the default file there.
static void anchor_working_directory(const char *prog) {
  const int anchored = host_anchor_to_exe_dir();
  if (!anchored) find_config_upwards();
  /* only when nothing is there: a FIFO or folder under the name is refused by the reader */
  if (platform_file_kind("config.ini") == PLATFORM_FILE_MISSING) write_default_config(prog);
  char cwd[HOST_PATH_SIZE];
  if (!platform_current_dir(cwd, sizeof cwd)) snprintf(cwd, sizeof cwd, "(unknown)");
  host_log("config dir anchored: %s (exe-dir anchor: %s)", cwd, anchored ? "ok" : "declined");
}

// MORVEK_KEYMAP_DUMP: which of a few probed keys triggers each of a few commands.
static void keymap_dump(void) {
  static const u16 cmds[] = {CMD_VOLUME_UP, CMD_VOLUME_DOWN, CMD_SAVE_STATE_MENU, CMD_REWIND,       CMD_SCREENSHOT,
                             CMD_DISPLAY_PERF, CMD_PAUSE,    CMD_RESET,           CMD_OPEN_LAUNCHER};
  static const char *const keys[] = {"Keypad +", "Keypad -", "F11", "F12", "F", "P", "=", "-", "F7", "F8", "R", "L"};
  static const struct {
    u16 mods;
    const char *prefix;
  } mods[] = {{0, ""}, {SDL_LAYER_KMOD_LSHIFT, "Shift+"}, {SDL_LAYER_KMOD_LCTRL, "Ctrl+"}};
  for (const u16 c : cmds) {
    char found[48] = "(unbound among the probed keys)", name[32];
    for (const char *k : keys)
      for (const auto &m : mods)
        if (keymap_lookup(sdl_layer_get_key_from_name(k), m.mods) == c) snprintf(found, sizeof found, "%s%s", m.prefix, k);
    keymap_command_name(c, name, sizeof name);
    printf("[keymap] %s = %s\n", name, found);
  }
}

// The chooser's check against this build's dumps.
static RomCheckContext rom_context(const TitleDescriptor *t, int digests) {
  return RomCheckContext{digests ? t->rom_sha256_hex : nullptr, g_known_dumps, g_known_dump_count, t->display_name,
                         text_given(t->dump_note) ? t->dump_note : k_rom_default_dump_note};
}

// Deletes the resume file after its load only when it is the program's own.
static bool is_own_resume_file(const char *path) {
  char own[HOST_PATH_SIZE], named[HOST_PATH_SIZE];
  return host_make_absolute(k_own_resume_file, own, sizeof own) && host_make_absolute(path, named, sizeof named) &&
         strcmp(own, named) == 0;
}

static void print_ownership_usage(const char *prog, const TitleDescriptor *t) {
  char extra[256];
  snprintf(extra, sizeof extra, "\nYou must legally own a copy of %s.\n", t->display_name);
  host_print_usage(prog, extra);
}

// [SECTION] start-up before SDL: identity, command line, settings, ROM
// The titles, the geometry, crash handling and the build identity.
static void start_identity(const TitleDescriptor *title) {
  g_title = title;
  fill_titles(title);
  host_fatal_set_box_title(g_window_title);
  g_sim_hz = title->sim_hz > 0 ? title->sim_hz : 60.098811862;
  g_render_width = title->render_width > 0 ? title->render_width : 256;
  g_render_height = title->render_height > 0 ? title->render_height : 224;
  gl_set_viewport_hook(title->viewport);
  host_crash_handlers_install();
  ibr_install_dump_hook();
  buffer_standard_streams();
  host_report_identity(title->display_name, text_given(title->version) ? title->version : "dev");
}

// Whether the run ends by itself: MORVEK_RUN_FRAMES above 0, or an input script.
static bool run_is_bounded(const HostRun *run) {
  return run->opts.script || host_run_frames_limit() > 0;
}

// The command line, then the working directory. A run that ends by itself has nobody to
// answer a message box, which would hold it for ever: its errors and warnings go to the
// log and standard error alone (no box of any kind is shown), and the run goes on.
static int start_command_line(HostRun *run, int argc, char **argv) {
  run->prog = argc >= 1 && argv ? argv[0] : nullptr;
  HostOptions *opts = &run->opts;
  if (!host_parse_args(&argc, &argv, opts)) return 2;
  if (run_is_bounded(run)) sdl_layer_forbid_message_boxes();
  if (opts->help) {
    host_print_help(run->prog);
    return 0;
  }
  if (!host_check_leftover_options(argc, argv, run->prog, nullptr)) return 2;
  if (!opts->config) anchor_working_directory(run->prog);
  return RUN_ON;
}

// The settings, their overlay, the key dump and the migrations.
static void read_settings(const HostRun *run) {
  const TitleDescriptor *title = run->title;
  config_reset();
  config_set_f7f8_layout(title->f7f8_layout != 0);
  config_set_launcher_layout(title->ingame_launcher != 0);
  config_set_player_count(title->player_count);
  config_set_rewind_keys(title->rewind_settings != 0);
  g_config_path = run->opts.config;
  ReadConfigFile(g_config_path);
  // The migrations rewrite the settings file with its own values, before the overlay is
  // read over them: config.local.ini's values never reach it this way.
  if (config_volume_keys_moved()) {
    host_log("config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - (rewriting config.ini)");
    WriteConfigFile(g_config_path);
  }
  if (config_deadzone_moved()) {
    host_log("config: GamepadDeadzone moved from the former default 10000 (30%%) to %d (10%%) (rewriting config.ini)",
             atoi(CONFIG_ROW(gamepad_deadzone)->value)); /* the row's default, which the reader put in its place */
    WriteConfigFile(g_config_path);
  }
  if (platform_file_kind("config.local.ini") != PLATFORM_FILE_MISSING) ReadConfigFile("config.local.ini");
  if (title->after_config) title->after_config();
  host_apply_volume();
  if (host_getenv("KEYMAP_DUMP")) keymap_dump();
  const HostSettings *s = &g_host_settings;
  host_log("config parsed: output=%d new_renderer=%d scale=%d fullscreen=%d audio=%d freq=%d samples=%d",
           s->output_method, s->new_renderer, s->window_scale, s->fullscreen, s->enable_audio, s->audio_freq,
           s->audio_samples);
}

// The mod system, when the title has a mod target; a failure only disables mods.
static void start_mods(const HostRun *run) {
  const TitleDescriptor *title = run->title;
  g_mods_available = false;
  if (!text_given(title->mod_target_id)) return;
  char mods_dir[HOST_PATH_SIZE];
  if (run->opts.config) snprintf(mods_dir, sizeof mods_dir, "mods/preloaded");
  else if (!host_exe_relative_path("mods/preloaded", mods_dir, sizeof mods_dir)) return;
  g_mods_available = snes_mod_runtime_initialize_c(mods_dir, title->mod_target_id,
                                                   text_given(title->rom_sha256_hex) ? title->rom_sha256_hex : "") != 0;
  if (!g_mods_available) {
    const char *err = snes_mod_runtime_last_error_c();
    fprintf(stderr, "mods: unavailable: %s\n", err ? err : "");
  } else {
    snprintf(g_mod_state_path, sizeof g_mod_state_path, "%s/state.toml", mods_dir);
  }
}

// Gestures, coverage, the accepted dumps, mods, the digests.
static void start_services(HostRun *run) {
  const TitleDescriptor *title = run->title;
  const HostSettings *s = &g_host_settings;
  const ConfigKeyRow *rewind = CONFIG_ROW(rewind_gesture), *launcher = CONFIG_ROW(launcher_gesture);
  host_parse_gesture(&g_rewind_gesture, s->rewind_gesture, rewind->value, "rewind", rewind->name);
  if (title->ingame_launcher)
    host_parse_gesture(&g_launcher_gesture, s->launcher_gesture, launcher->value, "launcher", launcher->name);
  tier2_configure(run->opts.expose_coverage_mod || s->expose_coverage_mod, s->coverage_capture,
                  run->opts.coverage_capture);
  host_known_dumps_build(title);
  snes_mod_runtime_set_rom_catalog_c(g_known_dumps, g_known_dump_count);
  start_mods(run);
  u8 sha[32];
  u32 crc = 0;
  const int digests = title_parse_rom_digests(title, sha, &crc);
  run->rom_check = rom_context(title, digests);
}

// Whether the live launcher opens. With SkipLauncher a remembered ROM that verifies
// becomes the ROM of the run instead.
static bool launcher_wanted(HostRun *run) {
  const HostOptions *opts = &run->opts;
  const char *videodrv = platform_getenv("SDL_VIDEODRIVER");
  const char *no_launcher_env = platform_getenv("MORVEK_NO_LAUNCHER");
  if (opts->paused || opts->script || opts->framedump || (videodrv && !strcmp(videodrv, "dummy")) ||
      opts->no_launcher || text_given(no_launcher_env))
    return false;
  // The ROM the launcher is offered, and the one SkipLauncher plays when it is the
  // remembered one: the same choice either way.
  run->start_origin = host_start_rom(opts->rom, run->start_rom, sizeof run->start_rom);
  if (opts->launcher) return true;
  if (text_given(opts->rom)) return false;
  const char *cached = run->start_rom;
  if (g_host_settings.skip_launcher && run->start_origin == HOST_ROM_REMEMBERED &&
      rom_check_playable(cached, nullptr, nullptr, 0) == ROM_CHECK_VERIFIED) {
    // A remembered ROM is checked as the chooser checks one; one that does not verify
    // counts as missing, so the launcher opens (and forgets one that no longer loads).
    if (rom_verify_prompt(cached, 0, &run->rom_check)) {
      snprintf(g_rom_path, sizeof g_rom_path, "%s", cached);
      host_log("launcher skipped (SkipLauncher=1, cached rom)");
      run->rom_chosen = true;
      return false;
    }
  }
  return true;
}

// The live launcher and what its action means for the run.
static int run_launcher(HostRun *run) {
  host_log("launcher: opening GUI");
  LauncherSettings ls;
  LauncherProfile lp;
  host_launcher_setup(&ls, &lp, g_config_path, 0);
  // The ROM the start takes (the one given, else the remembered one, else one by the
  // title's names); the launcher forgets a remembered one that no longer loads and says
  // why.
  const char *initial = run->start_rom;
  const int action =
      launcher_run(g_launcher_title, &ls, &lp, ".", initial[0] ? initial : nullptr, g_rom_path, sizeof g_rom_path);
  host_log("launcher: action=%d rom=%s", action, g_rom_path[0] ? g_rom_path : "(none)");
  if (action != LAUNCHER_ACTION_CHOOSER) host_apply_launcher_settings(&ls, g_config_path);
  if (lp.launcher_done && !(action == LAUNCHER_ACTION_LAUNCH && ls.netplay_match)) lp.launcher_done(0);
  if (action == LAUNCHER_ACTION_QUIT) {
    host_log("exit: player quit from the launcher");
    return 0;
  }
  if (action == LAUNCHER_ACTION_CODEGEN) {
    codegen_relaunch(g_rom_path); /* starts the rebuild helper or the executable and ends the process */
  }
  if (action == LAUNCHER_ACTION_LAUNCH) {
    if (!g_rom_path[0]) {
      fprintf(stderr, "launcher: LAUNCH returned without a ROM path%s; refusing to fall back to a file picker\n",
              ls.netplay_match ? " (netplay match)" : "");
      return 1;
    }
    // The launcher's choice is checked as a ROM named on the command line is: a
    // mismatch is reported and the file is used; one that can no longer be played (gone
    // since it was picked) ends the start.
    if (!rom_verify_prompt(g_rom_path, 1, &run->rom_check)) return 1;
    rom_cfg_write(g_rom_path);
    sdl_layer_drop_quit_events();
    run->rom_chosen = true;
  }
  return RUN_ON;
}

// Without a desktop SDL falls back to its invisible offscreen (or dummy) video driver,
// where nobody sees the launcher or the game and nothing would end the run. Unless the
// player asked for a video driver or the run ends by itself, the start ends with status 1.
// It is looked at before the launcher and again when the game's SDL starts (the desktop
// may have gone in between).
static int no_display(const char *driver) {
  host_log("no display: SDL found no desktop (video driver %s)", driver);
  fprintf(stderr, "No display: morvek found no desktop to open its window on. Start it from a desktop session, or set "
                  "SDL_VIDEODRIVER for a run without one.\n");
  return 1;
}

static int require_display(const HostRun *run) {
  if (text_given(platform_getenv("SDL_VIDEODRIVER")) || run_is_bounded(run)) return RUN_ON;
  sdl_layer_set_main_ready();
  char driver[32] = "(none)";
  bool seen = false;
  if (sdl_layer_init(SDL_LAYER_INIT_VIDEO)) {
    seen = sdl_layer_video_seen(driver, sizeof driver);
    sdl_layer_quit_subsystems(SDL_LAYER_INIT_VIDEO);
  }
  return seen ? RUN_ON : no_display(driver);
}

// The ROM candidate, the launcher, the verified chooser.
static int choose_rom(HostRun *run) {
  const HostOptions *opts = &run->opts;
  if (!text_given(opts->rom)) host_find_rom(run->found_rom, sizeof run->found_rom);
  g_rom_path[0] = 0;
  if (launcher_wanted(run)) {
    const int status = run_launcher(run);
    if (status != RUN_ON) return status;
  }
  if (run->rom_chosen) return RUN_ON;
  const char *candidate = text_given(opts->rom) ? opts->rom : run->found_rom;
  const char *list[2] = {run->prog ? run->prog : "morvek", candidate};
  const int chosen = rom_choose_verified(candidate[0] ? 2 : 1, list, g_rom_path, sizeof g_rom_path, &run->rom_check);
  if (chosen == ROM_CHOOSE_REFUSED) return 1; /* the check said why */
  if (chosen != ROM_CHOSEN) {
    print_ownership_usage(run->prog, run->title);
    return 1;
  }
  return RUN_ON;
}

// Resolution, the last check that the ROM can be played, the mod plan, the debug port. A
// ROM that cannot be played (gone, unreadable, an archive, too small) ends the start here
// with the reason: a player's mistake, not a crash, so no fatal error and no crash report.
static int resolve_rom(void) {
  host_rom_resolve(g_rom_path, sizeof g_rom_path);
  host_log("rom resolved: %s", g_rom_path);
  char why[ROM_MESSAGE_SIZE];
  const i32 refused = rom_check_playable(g_rom_path, g_title->display_name, why, sizeof why);
  if (refused != ROM_CHECK_VERIFIED) {
    fprintf(stderr, "[Launcher] %s: '%s'\n[Launcher] %s\n", rom_check_label(refused), g_rom_path, why);
    host_log("rom refused: %s", why);
    return 1;
  }
  if (g_mods_available && !snes_mod_runtime_commit_c(g_rom_path)) {
    const char *err = snes_mod_runtime_last_error_c();
    fprintf(stderr, "mods: plan rejected: %s\n", err ? err : "");
    return 1;
  }
  if (const char *port = platform_getenv("MORVEK_DEBUG_PORT"); text_given(port)) {
    char *end = nullptr;
    const long n = strtol(port, &end, 0);
    if (!end || *end || n < 1 || n > 65535) fprintf(stderr, "[main] Ignoring invalid MORVEK_DEBUG_PORT='%s'\n", port);
  }
  return RUN_ON;
}

// The settings derived before SDL starts: gamepad slots, widescreen, renderer flags,
// window flags and scale (the sound settings are the reader's, the launcher's among them).
static void derive_settings(HostRun *run) {
  HostSettings *s = &g_host_settings;
  gamepads_reset_slots();
  g_side_margin = run->title->widescreen ? (g_render_width - 256) / 2 : 0;
  g_widescreen_active = g_side_margin != 0;
  g_render_flags = (u32)s->no_sprite_limits << 3 | s->new_renderer;
  run->window_flags = SDL_LAYER_WINDOW_RESIZABLE;
  if (s->fullscreen == 1 || s->fullscreen == 2) run->window_flags |= SDL_LAYER_WINDOW_FULLSCREEN;
  const int scale = config_window_scale(s->window_scale);
  g_window_scale = (u8)(scale > config_window_scale_max() ? config_window_scale_max() : scale);
}

// [SECTION] start-up with SDL: core, window, back-end, sound, saves
// SDL, the key bindings, the window size, the back-end.
static int start_sdl(HostRun *run) {
  sdl_layer_set_hint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  sdl_layer_set_main_ready();
  if (!sdl_layer_init(SDL_LAYER_INIT_VIDEO | SDL_LAYER_INIT_AUDIO | SDL_LAYER_INIT_GAMEPAD)) {
    host_log("SDL_Init FAILED: %s", sdl_layer_get_error());
    printf("Failed to init SDL: %s\n", sdl_layer_get_error());
    return 1;
  }
  run->sdl_up = true;
  const char *vd = sdl_layer_current_video_driver(), *ad = sdl_layer_current_audio_driver();
  host_log("SDL init ok: video=%s audio=%s", vd ? vd : "(none)", ad ? ad : "(none)");
  char driver[32];
  if (!sdl_layer_video_seen(driver, sizeof driver) && !run_is_bounded(run)) return no_display(driver);
  // The bindings file lives in the working folder, where config.ini and the saves are
  // written (beside the executable when its folder is writable).
  char keybinds[HOST_PATH_SIZE];
  keybinds_load(host_working_path("keybinds.ini", keybinds, sizeof keybinds) ? keybinds : "keybinds.ini");
  host_report_pad_keys_over_hotkeys();
  const HostSettings *s = &g_host_settings;
  host_window_first_size(&run->window_w, &run->window_h);
  host_apply_renderer_request(host_renderer_index_from_settings());
  if (s->output_method == 2) {
    run->window_flags |= SDL_LAYER_WINDOW_OPENGL;
    gl_set_vsync_mode(host_vsync_mode());
    gl_renderer_install(&g_renderer);
  } else {
    g_renderer = kSdlRendererOps;
  }
  return RUN_ON;
}

// The ROM into the core, the mod plugins, frame blending and run-ahead. A ROM
// that cannot be read or started is fatal.
static void load_rom(HostRun *run) {
  const TitleDescriptor *title = run->title;
  size_t size = 0;
  PlatformFileKind kind;
  run->rom = rom_read_image(g_rom_path, &size, &kind);
  run->rom_size = size;
  if (!run->rom || run->rom_size == 0) {
    char why[HOST_PATH_SIZE + 128], most[32];
    text_grouped_number(CART_MAX_IMAGE_SIZE, most, sizeof most);
    snprintf(why, sizeof why, "unable to load rom %s%s%s%s", g_rom_path,
             kind == PLATFORM_FILE_TOO_LARGE ? ": it is larger than the largest cartridge image (" : "",
             kind == PLATFORM_FILE_TOO_LARGE ? most : "", kind == PLATFORM_FILE_TOO_LARGE ? " bytes)" : "");
    host_fatal_error(why);
  }
  host_log("rom loaded: %u bytes", (unsigned)run->rom_size);
  if (title->rom_loaded) title->rom_loaded(run->rom, (size_t)run->rom_size);
  snes_set_game_info(title->game_info);
  msu1_set_rom_path(g_rom_path);
  SnesMachine *machine = SnesInit(run->rom, (i32)run->rom_size);
  host_log("SnesInit: %s", machine ? "ok" : "FAILED");
  if (!machine) host_fatal_error("unable to load rom");
  ppu_set_vram_word_notify(title_vram_write_notify);
  if (g_mods_available) snes_mod_runtime_activate_plugins_c();
  host_frame_blend_apply();
  runahead_set_frames(g_host_settings.run_ahead);
  runahead_apply_env();
}

// OpenGL cannot be had (no OpenGL window, or no context on it): the run goes on with the
// SDL renderer, which refuses a configured shader with its own message. The settings file
// keeps OutputMethod as the player wrote it.
static void fall_back_from_opengl(HostRun *run, const char *why) {
  host_log("[video] OpenGL is not available (%s); playing through the SDL renderer",
           why && why[0] ? why : "no reason given");
  run->window_flags &= ~(u32)SDL_LAYER_WINDOW_OPENGL;
  host_apply_renderer_request(0); /* "auto": the SDL renderer */
  g_renderer = kSdlRendererOps;
}

// The game window with the run's flags, hidden until its renderer is up (SDL may make
// the window again for its renderer, and nothing should see a window that goes away);
// false when SDL makes none, with the failure logged and printed unless quiet (the caller
// then tries again without OpenGL).
static bool make_game_window(HostRun *run, bool quiet_failure) {
  g_window = sdl_layer_create_window(g_window_title, run->window_w, run->window_h,
                                     run->window_flags | SDL_LAYER_WINDOW_HIDDEN);
  if (!g_window) {
    if (quiet_failure) return false;
    host_log("SDL_CreateWindow FAILED: %s", sdl_layer_get_error());
    printf("Failed to create window: %s\n", sdl_layer_get_error());
    return false;
  }
  host_log("window created: %dx%d flags=0x%x", run->window_w, run->window_h, run->window_flags);
  g_window_flags = run->window_flags;
  host_window_apply_cursor();
  sdl_layer_set_window_hit_test(g_window, host_window_hit_test);
  sdl_layer_drop_quit_events();
  return true;
}

// The window and the back-end; the emulation lock needs no creation.
static int open_window(HostRun *run) {
  const bool opengl = (run->window_flags & SDL_LAYER_WINDOW_OPENGL) != 0;
  if (!make_game_window(run, opengl)) {
    if (!opengl) return 1;
    char why[256];
    snprintf(why, sizeof why, "%s", sdl_layer_get_error());
    fall_back_from_opengl(run, why);
    if (!make_game_window(run, false)) return 1;
  }
  bool up = g_renderer.init(g_window);
  if (!up && g_host_settings.output_method == 2) {
    // An OpenGL window without a context: a window of its own for the SDL renderer.
    char why[256];
    snprintf(why, sizeof why, "%s", sdl_layer_get_error());
    sdl_layer_destroy_window(g_window);
    g_window = nullptr;
    fall_back_from_opengl(run, why);
    if (!make_game_window(run, false)) return 1;
    up = g_renderer.init(g_window);
  }
  const int output = g_host_settings.output_method;
  if (!up) {
    host_log("renderer init FAILED (output_method=%d)", output);
    return 1;
  }
  run->renderer_up = true;
  host_log("renderer initialized: %s", output == 2 ? "opengl" : output == 1 ? "sdl-software" : "sdl");
  sdl_layer_show_window(g_window);
  // What start-up derived (the renderer choice, a fallback) reaches config.ini only when
  // the player changes it.
  config_mark_synced();
  return RUN_ON;
}

// Sound. No device to open is not fatal: the run goes on muted.
static void open_sound(void) {
  const HostSettings *s = &g_host_settings;
  if (s->enable_audio) host_audio_open(s->audio_freq, s->audio_samples);
  else host_log("audio disabled in config");
}

// Geometry, the battery save, gamepads, autosave, resume, script, dumps, rewind,
// the guest clock and the run-ahead capture. A script that cannot be read ends the
// start-up (status 1): an automated run must not go on and pass without it.
static int restore_saves(HostRun *run) {
  const HostOptions *opts = &run->opts;
  const HostSettings *s = &g_host_settings;
  host_update_output_geometry();
  platform_make_dirs("saves");
  SramCartridge cart;
  title_battery_cartridge(run->rom, (size_t)run->rom_size, run->rom_check.expected_sha256, &cart);
  snes_sram_set_cartridge(&cart);
  snes_sram_load();
  selftest_pad_attach();
  gamepads_open_all();
  savestate_menu_set_autosave(s->autosave);
  if (s->autosave && snes_state_slot(0, STATE_SLOT_AUTO)) host_after_state_load();
  if (opts->resume_state) {
    if (snes_state_load_file(opts->resume_state)) {
      host_after_state_load();
      host_log("resume state %s: %s", opts->resume_state, "loaded");
      if (is_own_resume_file(opts->resume_state)) remove(opts->resume_state);
    } else {
      host_log("resume state %s: FAILED to load (kept): %s", opts->resume_state, snes_state_refusal());
    }
  }
  if (opts->script && !script_load(opts->script)) return 1;
  if (opts->framedump) framedump_init(opts->framedump);
  if (run->title->rewind_settings) snes_rewind_configure(s->rewind_enabled, s->rewind_depth, s->rewind_interval);
  snes_enable_continuous_guest_clock();
  runahead_set_capture(host_runahead_frame_callback, &run->loop.frames);
  return RUN_ON;
}

// [SECTION] the loop and the shutdown
// The loop, until it ends with its reason.
static void run_loop(HostRun *run) {
  // --paused: no frame runs, and no sound plays, until the Pause key.
  if (run->opts.paused) {
    g_paused = true;
    host_audio_pause(true);
    // A MORVEK_RUN_FRAMES run still ends (the paused passes count); an input script steps
    // with the frames only, so it waits.
    host_log("started paused (--paused): the Pause key resumes%s",
             run->opts.script ? "; the input script waits for it" : "");
  }
  host_loop_setup(&run->loop);
  host_log("entering main loop");
  sdl_layer_drop_quit_events();
  host_frame_loop(&run->loop);
}

// A battery save that could not be written at exit: in the log, and in the error box
// where the player sees it (a run that ends by itself shows no box).
static void report_battery_write_failure(void) {
  host_log("saves: the battery save could not be written: %s", snes_sram_flush_error());
  char msg[512];
  snprintf(msg, sizeof msg,
           "The battery save could not be written (%s).\n\nWhat the game saved during this session is lost; "
           "an earlier battery save in that file is left as it was.",
           snes_sram_flush_error());
  host_error_box(msg);
}

// Shutdown: the autosave slot, the settings when changed, the battery save, the
// snapshot buffers and the title's own shutdown.
static void save_at_exit(const HostRun *run) {
  // The autosave's failure is said as the battery save's is: in the log, with the reason.
  if (g_host_settings.autosave && !snes_state_slot(1, STATE_SLOT_AUTO))
    host_log("saves: the autosave could not be written: %s", snes_state_slot_error());
  if (g_config_dirty) WriteConfigFile(g_config_path);
  if (!snes_sram_flush()) report_battery_write_failure();
  snes_rewind_free();
  runahead_free();
  frameblend_free();
  if (run->title->shutdown) run->title->shutdown();
}

// The one place that undoes what the start-up made, in the reverse of its
// order: the sound stream, the lock's hooks and the audio block, the controllers, the
// back-end, the window, SDL, then the ROM bytes. A start-up that failed part way runs it
// too: what was not made yet is left alone.
static void teardown(HostRun *run) {
  host_audio_close();
  gamepads_close_all();
  selftest_pad_detach();
  if (run->renderer_up) g_renderer.destroy();
  run->renderer_up = false;
  if (g_window) sdl_layer_destroy_window(g_window);
  g_window = nullptr;
  if (run->sdl_up) sdl_layer_quit();
  run->sdl_up = false;
  free(run->rom);
  run->rom = nullptr;
}

// Shutdown: the in-game launcher's restart; 0 when none was asked for or it started.
static int relaunch_if_requested(void) {
  if (!g_ingame_restart.requested) return 0;
  const char *args[8];
  int n = 0;
  args[n++] = g_ingame_restart.launcher ? "--launcher" : "--no-launcher";
  if (g_config_path) {
    args[n++] = "--config";
    args[n++] = g_config_path;
  }
  if (g_ingame_restart.resume) {
    args[n++] = "--resume-state";
    args[n++] = g_ingame_restart.resume_state_path;
  }
  args[n++] = "--rom";
  args[n++] = g_ingame_restart.rom_path;
  if (!host_relaunch(n, args)) {
    host_log("in-game launcher: restart FAILED; start the game again");
    return 1;
  }
  host_log("in-game launcher: restarted");
  return 0;
}

// The shutdown after the loop ended, in its fixed order.
static int shut_down(HostRun *run) {
  host_loop_finish(&run->loop);
  save_at_exit(run);
  teardown(run);
  int status = run->loop.script_timed_out ? 3 : 0;
  if (relaunch_if_requested() != 0) status = 1;
  framedump_finish();
  fflush(stdout);
  fflush(stderr);
  return status;
}

// [SECTION] the host main
// The whole start-up in order; RUN_ON when the loop may start.
static int start_up(HostRun *run, int argc, char **argv) {
  int status = start_command_line(run, argc, argv);
  if (status != RUN_ON) return status;
  host_remove_stale_temp_files(run->opts.config);
  read_settings(run);
  start_services(run);
  status = require_display(run);
  if (status == RUN_ON) status = choose_rom(run);
  if (status == RUN_ON) status = resolve_rom();
  if (status != RUN_ON) return status;
  derive_settings(run);
  status = start_sdl(run);
  if (status != RUN_ON) return status;
  load_rom(run);
  status = open_window(run);
  if (status != RUN_ON) return status;
  open_sound();
  return restore_saves(run);
}

int morvek_desktop_main(const TitleDescriptor *title, int argc, char **argv) {
  // The descriptor.
  if (!title || !title->game_info || !title->display_name) {
    fprintf(stderr, "morvek_desktop_main: descriptor needs display_name and game_info\n");
    return 2;
  }
  HostRun *run = &s_run;
  memset(run, 0, sizeof *run);
  run->title = title;
  start_identity(title);
  const int status = start_up(run, argc, argv);
  if (status != RUN_ON) {
    teardown(run);
    return status;
  }
  run_loop(run);
  return shut_down(run);
}
