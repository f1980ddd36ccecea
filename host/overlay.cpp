// Overlay hosting (see overlay.h).
#include "host/overlay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/audio.h"
#include "host/commands.h"
#include "host/config.h"
#include "host/desktop_main.h"
#include "host/frame_loop.h"
#include "host/gamepad.h"
#include "host/host_log.h"
#include "host/launcher.h"
#include "host/paths.h"
#include "host/present.h"
#include "host/renderer.h"
#include "host/rom_select.h"
#include "platform/outside_file.h"
#include "platform/platform.h"
#include "platform/sdl_layer.h"
#include "snapshot/state_file.h"

enum : u64 { MOD_STATE_MAX = 16u << 20, ROM_COMPARE_MAX = 64u << 20 };

static u8 *read_whole(const char *path, u64 max, u64 *size) {
  *size = 0;
  if (!path || !path[0]) return nullptr;
  PlatformFileKind kind;
  return platform_read_regular(path, max, size, &kind);
}

// Two paths to one file content; a file that cannot be read counts as different.
static bool same_rom_content(const char *a, const char *b) {
  u64 na = 0, nb = 0;
  u8 *x = read_whole(a, ROM_COMPARE_MAX, &na);
  u8 *y = x ? read_whole(b, ROM_COMPARE_MAX, &nb) : nullptr;
  const bool same = x && y && na == nb && memcmp(x, y, na) == 0;
  free(x);
  free(y);
  return same;
}

// The renderer a settings record names: an empty Renderer means the output method's own
// (the write-back names it), so "" and the id it stands for are one choice.
static const char *renderer_id(const HostSettings *s) {
  return s->renderer[0] ? s->renderer : s->output_method == 2 ? "opengl" : s->output_method == 1 ? "software" : "auto";
}

const char *host_ingame_restart_reason(const HostSettings *previous, const char *chosen_rom, const u8 *mods_before,
                                       u64 mods_before_size) {
  const HostSettings *s = &g_host_settings;
  if (chosen_rom && chosen_rom[0] && strcmp(chosen_rom, g_rom_path) != 0 && !same_rom_content(chosen_rom, g_rom_path))
    return "a different ROM";
  if (s->enable_audio != previous->enable_audio) return "audio output";
  if (s->output_method != previous->output_method || strcmp(renderer_id(s), renderer_id(previous)) != 0)
    return "the renderer";
  if (s->audio_freq != previous->audio_freq) return "the audio rate";
  if (g_mod_state_path[0]) {
    u64 n = 0;
    u8 *now = read_whole(g_mod_state_path, MOD_STATE_MAX, &n);
    const bool same = (!now && !mods_before) || (now && mods_before && n == mods_before_size &&
                                                  memcmp(now, mods_before, n) == 0);
    free(now);
    if (!same) return "the mods";
  }
  return nullptr;
}

// The restarted program must not run the self-test again.
static void clear_selftest_switches(void) {
  static const char *const names[2] = {"INGAME_LAUNCHER_SELFTEST", "INGAME_LAUNCHER_SELFTEST_RESTART"};
  for (const char *name : names) {
    char var[96];
    snprintf(var, sizeof var, "MORVEK_%s", name);
    platform_setenv(var, "");
    const char *prefix = g_title ? g_title->env_prefix : nullptr;
    if (prefix && prefix[0] && snprintf(var, sizeof var, "%s_%s", prefix, name) < (int)sizeof var)
      platform_setenv(var, "");
  }
}

static void audio_resume_after_overlay(void) {
  host_audio_flush();
  if (!g_paused) host_audio_pause(false);
}

// The restart with the ROM and, when it could be saved, the state of this moment. A path
// that does not fit the restart's buffers is refused, never cut: the settings then apply
// without a restart.
static bool request_restart(const char *change, const char *rom, bool different_rom, u8 *running,
                            const char **stop_reason) {
  HostIngameRestart *r = &g_ingame_restart;
  r->resume = false;
  const size_t rom_len = strlen(rom);
  if (rom_len >= sizeof r->rom_path) {
    host_log("in-game launcher: the ROM path does not fit into %d characters", (int)sizeof r->rom_path - 1);
    return false;
  }
  memcpy(r->rom_path, rom, rom_len + 1);
  if (!different_rom) {
    if (!host_make_absolute("saves/resume.sav", r->resume_state_path, sizeof r->resume_state_path)) {
      host_log("in-game launcher: the resume path does not fit into %d characters",
               (int)sizeof r->resume_state_path - 1);
      r->resume_state_path[0] = 0;
      return false;
    }
    r->resume = snes_state_write_file(r->resume_state_path);
    if (!r->resume) return false;
  }
  r->requested = true;
  *running = 0;
  *stop_reason = "in-game launcher: restarting to apply a setting";
  host_log("in-game launcher: %s changed, which a running game cannot take; restarting%s", change,
           r->resume ? " from this moment" : "");
  return true;
}

void host_ingame_launcher(u8 *running, const char **stop_reason) {
  host_log("in-game launcher OPEN - guest frozen until RESUME (or closing the launcher window)");
  const HostSettings previous = g_host_settings;
  g_turbo = false;
  u64 mods_size = 0;
  u8 *mods_before = read_whole(g_mod_state_path, MOD_STATE_MAX, &mods_size);

  g_overlay_active = true;
  host_audio_pause(true);
  sdl_layer_hide_window(g_window);
  launcher_set_in_game(1);
  static LauncherSettings settings; /* about 10 KiB: kept off the stack */
  LauncherProfile profile;
  host_launcher_setup(&settings, &profile, g_config_path, 1);
  char chosen[HOST_PATH_SIZE] = "";
  const int action = launcher_run(g_launcher_title, &settings, &profile, ".", g_rom_path[0] ? g_rom_path : nullptr,
                                  chosen, sizeof chosen);
  launcher_set_in_game(0);
  host_log("in-game launcher: action=%d rom=%s", action, chosen[0] ? chosen : "(unchanged)");
  if (action != LAUNCHER_ACTION_CHOOSER) host_apply_launcher_settings(&settings, g_config_path);

  sdl_layer_show_window(g_window); /* shown and raised */
  sdl_layer_drop_quit_events();
  sdl_layer_show_cursor(g_cursor_shown != 0);
  if (g_renderer.apply_vsync) g_renderer.apply_vsync(host_vsync_mode());

  if (action == LAUNCHER_ACTION_QUIT) {
    *running = 0;
    *stop_reason = "player quit from the in-game launcher";
  } else if (action == LAUNCHER_ACTION_LAUNCH) {
    const char *change = host_ingame_restart_reason(&previous, chosen, mods_before, mods_size);
    if (!change && host_getenv("INGAME_LAUNCHER_SELFTEST_RESTART")) {
      clear_selftest_switches();
      change = "the self-test";
    }
    if (!change) {
      host_apply_settings_change(&previous);
      host_log("in-game launcher CLOSED - settings applied, guest resuming");
      if (host_getenv("INGAME_LAUNCHER_SELFTEST")) host_request_screenshot();
    } else {
      const bool different_rom = !strcmp(change, "a different ROM");
      const char *rom = chosen[0] ? chosen : g_rom_path;
      if (!request_restart(change, rom, different_rom, running, stop_reason)) {
        host_log("in-game launcher: %s changed but the game could not be saved to restart; it applies next time "
                 "the game starts",
                 change);
        host_apply_settings_change(&previous);
      }
    }
  }
  free(mods_before);
  g_overlay_active = false;
  audio_resume_after_overlay();
  g_menu_block |= gamepad_stick_bits(0) | g_command_pads | g_gamepad_pads;
  g_pacer_resync = 1;
}
