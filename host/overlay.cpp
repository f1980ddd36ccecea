// Overlay hosting (see overlay.h).
#include "host/overlay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/audio.h"
#include "host/commands.h"
#include "host/settings/settings.h"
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
#include "host/frameblend.h"
#include "snapshot/overlay.h"
#include "snapshot/rewind.h"
#include "snapshot/savestate_menu.h"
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

static u32 player1_pad_bits(void) { return gamepad_stick_bits(0) | g_command_pads | g_gamepad_pads; }

// The buttons held at an overlay's close stay out of the game until released. The
// overlay's loop saw the keyboard only as key events, so the keyboard's pad bits are read
// again from the keyboard state, as the frame loop reads them (a Return that committed a
// rewind is still held: the pad's Start); the gamepads' bits are kept current by their
// events, which the overlay's loop handled.
static void mask_held_buttons(void) {
  g_command_pads = host_keyboard_pads(host_keyboard_state(), nullptr);
  g_menu_block |= player1_pad_bits();
}

static void audio_resume_after_overlay(void) {
  // Never under the emulation lock: the audio device's thread waits for it.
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
  mask_held_buttons();
  g_pacer_resync = 1;
}

// [SECTION] The rewind filmstrip

static u64 sdl_ticks(void) { return sdl_layer_get_ticks(); }
static const HostOverlayClock k_sdl_clock = {sdl_ticks, sdl_layer_delay};
static const HostOverlayClock *s_clock = &k_sdl_clock; /* owner: host/overlay.cpp */

void host_overlay_set_clock(const HostOverlayClock *clock) { s_clock = clock ? clock : &k_sdl_clock; }

enum : u32 { PAD_B = 0x1, PAD_LEFT = 0x40, PAD_RIGHT = 0x80, PAD_A = 0x100 };
enum : u64 { REPEAT_DELAY_MS = 350, REPEAT_EVERY_MS = 90 };

u32 filmstrip_pad_pump(FilmstripPad *pad, u32 held, u64 now) {
  const u32 fresh = held & ~pad->previous;
  pad->previous = held;
  u32 out = 0;
  if (fresh & PAD_LEFT) out |= FILMSTRIP_OLDER;
  if (fresh & PAD_RIGHT) out |= FILMSTRIP_NEWER;
  if (fresh & PAD_A) out |= FILMSTRIP_COMMIT;
  if (fresh & PAD_B) out |= FILMSTRIP_CLOSE;
  const bool left = held & PAD_LEFT, right = held & PAD_RIGHT;
  const int dir = left != right ? (left ? -1 : 1) : 0;
  if (dir != pad->direction) {
    pad->direction = dir;
    pad->start_ms = pad->last_ms = now;
  } else if (dir && now - pad->start_ms >= REPEAT_DELAY_MS && now - pad->last_ms >= REPEAT_EVERY_MS) {
    out |= dir < 0 ? FILMSTRIP_OLDER : FILMSTRIP_NEWER;
    pad->last_ms = now;
  }
  return out;
}

void host_filmstrip_key(u32 keycode, int repeat) {
  (void)repeat;
  switch (keycode) {
  case 13:
  case 32: snes_rewind_commit(); break;
  case 27: snes_rewind_close(); break;
  case 0x4000004Fu: snes_rewind_step(1); break;
  case 0x40000050u: snes_rewind_step(-1); break;
  default: break;
  }
}

void host_pump_overlay_events(u8 *running, void (*key)(u32 keycode, int repeat)) {
  const bool browser = key == savestate_menu_key;
  SdlLayerEvent e;
  while (sdl_layer_poll_event(&e)) {
    PadCommands pad;
    if (host_handle_pad_event(&e, &pad)) continue; /* pad bits only: commands wait */
    if (e.type == SDL_LAYER_EVENT_QUIT) {
      *running = 0;
    } else if (e.type == SDL_LAYER_EVENT_KEY_DOWN) {
      if (browser) {
        const u16 id = keymap_lookup(e.key, e.mods);
        if (id >= 1 && id <= 12) host_command(id, 1);
      }
      if (key) key(e.key, e.repeat);
    } else if (e.type == SDL_LAYER_EVENT_KEY_UP) {
      host_key_event(&e); /* its command released; a held-back key let go */
    }
  }
}

// The common end of a modal overlay: sound back, held buttons masked from the game.
static void overlay_closed(void) {
  g_overlay_active = false;
  audio_resume_after_overlay();
  mask_held_buttons();
}

void host_rewind_filmstrip(u8 *running) {
  host_log("rewind filmstrip OPEN - guest frozen until it closes (pad B, or Escape; Left/Right scrub, A or Enter "
           "commits)");
  g_overlay_active = true;
  host_audio_pause(true);
  FilmstripPad pad = {};
  pad.previous = player1_pad_bits(); /* what was held at the opening is no fresh press */
  u32 pumps = 0;
  while (snes_rewind_is_open() && *running) {
    host_pump_overlay_events(running, host_filmstrip_key);
    if (!*running) {
      snes_rewind_close();
      break;
    }
    selftest_pad_pump((int)pumps);
    const u32 act = filmstrip_pad_pump(&pad, player1_pad_bits(), s_clock->ticks_ms());
    if (act & FILMSTRIP_OLDER) snes_rewind_step(-1);
    if (act & FILMSTRIP_NEWER) snes_rewind_step(1);
    if (act & FILMSTRIP_COMMIT) snes_rewind_commit();
    if ((act & FILMSTRIP_CLOSE) && snes_rewind_is_open()) snes_rewind_close();
    host_overlay_present();
    s_clock->sleep_ms(8);
    pumps++;
  }
  overlay_closed();
  host_log("rewind filmstrip CLOSED after %u pumps - guest resuming", pumps);
  if (g_title && g_title->after_load) g_title->after_load();
  frameblend_reset();
  g_blend_frame = 0;
  g_pacer_resync = 1;
}

// [SECTION] Composing an overlay picture

// One binary PPM of the composed surface per kind, the first time that kind is drawn.
static void dump_once(const char *env, bool *done, const u32 *px, int pitch, int w, int h, const char *what) {
  const char *path = host_getenv(env);
  if (!path || *done) return;
  *done = true;
  PlatformFileKind kind;
  FILE *f = platform_create_regular(path, 0, &kind);
  if (!f) {
    fprintf(stderr, "[overlay_dump] %s %s\n", path, platform_file_kind_text(kind));
    return;
  }
  bool ok = fprintf(f, "P6\n%d %d\n255\n", w, h) > 0;
  static u8 row[HOST_PRESENT_MAX_W * 2 * 3];
  for (int y = 0; ok && y < h; y++) {
    const u32 *src = (const u32 *)((const u8 *)px + (size_t)y * (size_t)pitch);
    for (int x = 0; x < w; x++) {
      row[x * 3] = (u8)(src[x] >> 16);
      row[x * 3 + 1] = (u8)(src[x] >> 8);
      row[x * 3 + 2] = (u8)src[x];
    }
    ok = fwrite(row, 3, (size_t)w, f) == (size_t)w;
  }
  ok = fclose(f) == 0 && ok;
  if (ok) fprintf(stderr, "[overlay_dump] wrote %s (%dx%d, %s)\n", path, w, h, what);
  else fprintf(stderr, "[overlay_dump] could not write %s\n", path);
}

void host_overlay_present(void) {
  static bool browser_dumped, filmstrip_dumped;
  const u32 *img = nullptr;
  int iw = 0, ih = 0;
  const bool browser = savestate_menu_get_image(&img, &iw, &ih) && img;
  if (!browser && !(snes_rewind_draw(&img, &iw, &ih) && img)) img = nullptr;
  const bool have_last = g_last_present_width > 0 && g_last_present_height > 0;
  const int bw = have_last ? g_last_present_width : g_render_width;
  const int bh = have_last ? g_last_present_height : g_render_height;
  const int w = bw * 2, h = bh * 2;
  if (!g_renderer.begin_draw) return;
  u32 *px = nullptr;
  int pitch = 0;
  g_renderer.begin_draw(w, h, &px, &pitch);
  if (px) {
    if (have_last) overlay_scale_copy(px, pitch, w, h, g_last_present, bw * 4, bw, bh);
    else
      for (int y = 0; y < h; y++) memset((u8 *)px + (size_t)y * (size_t)pitch, 0, (size_t)w * 4);
    if (img && browser) {
      overlay_blit_fit(px, pitch, w, h, img, iw, ih);
    } else if (img) {
      const int sh = ih >= 1 && ih <= bh ? ih : h / 3;
      overlay_blit_scaled(px, pitch, w, h, img, iw, ih, 0, h - sh, w, sh);
    }
    // The browser's title lies where the strip goes: over the browser only the volume bar.
    host_draw_osd_parts(px, pitch, w, h, w < 512 ? 2 : 1, !(img && browser));
    if (img && browser) dump_once("OVERLAY_DUMP", &browser_dumped, px, pitch, w, h, "save-state browser");
    if (img && !browser) dump_once("REWIND_DUMP", &filmstrip_dumped, px, pitch, w, h, "rewind filmstrip");
  }
  if (g_renderer.end_draw) g_renderer.end_draw();
}

// [SECTION] The save-state browser

void host_savestate_browser(u8 *running) {
  host_log("save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the keyboard)");
  g_overlay_active = true;
  host_audio_pause(true);
  u32 pumps = 0;
  while (savestate_menu_is_open() && *running) {
    host_pump_overlay_events(running, savestate_menu_key);
    if (!*running) {
      savestate_menu_close();
      break;
    }
    selftest_pad_pump((int)pumps);
    savestate_menu_pad(player1_pad_bits(), (u32)s_clock->ticks_ms());
    host_overlay_present();
    s_clock->sleep_ms(8);
    pumps++;
  }
  overlay_closed();
  host_log("save-state browser CLOSED after %u pumps - guest resuming", pumps);
  host_after_state_load();
}

// [SECTION] The overlay self-tests

// The frame a switch names, -1 when unset or not a whole number.
static long selftest_frame(const char *name) {
  const char *v = host_getenv(name);
  if (!v) return -1;
  char *end = nullptr;
  const long n = strtol(v, &end, 0);
  return end != v && !*end && n >= 0 ? n : -1;
}

bool host_selftest_due(HostSelftestSwitch *sw, u32 frame) {
  if (sw->frame == -2) sw->frame = selftest_frame(sw->name);
  if (sw->frame < 0 || (long)frame < sw->frame) return false;
  sw->frame = -1;
  return true;
}

// One press and release of a pad button in the open browser.
static void browser_tap(u32 bits) {
  const u32 now = (u32)s_clock->ticks_ms();
  savestate_menu_pad(bits, now);
  savestate_menu_pad(0, now);
}

// The browser opened by its pad gesture, as a player opens it; false (with the message)
// when it did not open.
static bool selftest_open_browser(void) {
  savestate_menu_open_gesture(0);
  if (savestate_menu_open_gesture(SAVESTATE_PAD_GESTURE) && savestate_menu_is_open()) return true;
  fprintf(stderr, "[overlay_selftest] FAILED: gesture did not open it\n");
  return false;
}

void host_overlay_selftest_load_at(u32 frame) {
  static HostSelftestSwitch sw = {"OVERLAY_SELFTEST_LOADAT", -2};
  if (!host_selftest_due(&sw, frame)) return;
  fprintf(stderr, "[overlay_selftest] loading the state saved earlier, at frame %ld\n", (long)frame);
  if (!selftest_open_browser()) return;
  browser_tap(SAVESTATE_PAD_A);
  // A load closes the browser; one that failed leaves it open with its message line.
  const bool refused = savestate_menu_is_open();
  if (refused) fprintf(stderr, "[overlay_selftest] load refused: %s\n", g_savestate_menu.message);
  if (savestate_menu_is_open()) savestate_menu_close();
  host_after_state_load();
  if (!refused) fprintf(stderr, "[overlay_selftest] load issued\n");
}

void host_overlay_selftest(u32 frame) {
  static HostSelftestSwitch sw = {"OVERLAY_SELFTEST", -2};
  if (!host_selftest_due(&sw, frame)) return;
  fprintf(stderr, "[overlay_selftest] opening save-state browser at frame %ld\n", (long)frame);
  if (!selftest_open_browser()) return;
  for (int i = 0; i < 30; i++) host_overlay_present();
  if (host_getenv("OVERLAY_SELFTEST_SAVEONLY")) {
    fprintf(stderr, "[overlay_selftest] pad X (save) only\n");
    browser_tap(SAVESTATE_PAD_X);
  } else if (host_getenv("OVERLAY_SELFTEST_SAVELOAD")) {
    fprintf(stderr, "[overlay_selftest] pad X (save)...\n");
    browser_tap(SAVESTATE_PAD_X);
    host_overlay_present();
    fprintf(stderr, "[overlay_selftest] pad A (load)...\n");
    browser_tap(SAVESTATE_PAD_A);
    fprintf(stderr, "[overlay_selftest] after load, menu is %s\n", savestate_menu_is_open() ? "open" : "closed");
  }
  if (savestate_menu_is_open()) savestate_menu_close();
  fprintf(stderr, "[overlay_selftest] pumped 30 present passes, closed: %s\n",
          savestate_menu_is_open() ? "STILL OPEN" : "ok");
  host_after_state_load();
}
