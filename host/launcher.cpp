// The launcher's entry points and the settings exchange (see launcher.h).
#include "host/launcher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/audio.h"
#include "host/codegen/codegen.h"
#include "host/settings/settings.h"
#include "host/gamepad.h"
#include "host/host_log.h"
#include "host/launcher/live_launcher.h"
#include "host/paths.h"
#include "host/renderer.h"
#include "host/rom_select.h"
#include "host/title.h"
#include "launcher_lib/context.h" /* TolvKnownDump */
#include "launcher_lib/settings_ops.h" /* tolv_set_pregame_mode */
#include "mods/mod_runtime.h"
#include "platform/outside_file.h"

const char *const k_host_generic_aspects[HOST_GENERIC_ASPECT_COUNT] = {
    "4:3 (CRT)", "8:7 (Square pixels)", "8:7 (Square pixels)", "1:1 (Square frame)"};

static const char *const k_generic_aspect_help =
    "4:3 recreates a traditional TV. 8:7 uses square pixels. 1:1 presents the native picture in a square. Also "
    "controls pixel proportions in adaptive widescreen.";
static const char *const k_default_rom_hint = "Headered (.smc) and headerless (.sfc) copies of the right dump both "
                                              "work; renaming a file does not change which dump it is.";

// What the profile points at between set-ups (owner: host/launcher.cpp).
static char s_region_label[64];
static u8 s_rom_sha256[32];
static TolvKnownDump *s_profile_dumps; /* freed and rebuilt by every set-up */
// The Shader text the host points at after a launcher chose one (owner: host/launcher.cpp).
static char s_shader_text[TOLV_SETTINGS_PATH];
static LauncherRunFn s_run_override;
// What the last set-up handed the launcher, to tell what it chose from what it left: a
// value it hands back as it got it was not changed, and the setting stays as it is.
static LauncherSettings s_handed;

static int own_display_mode_count(void) {
  const TitleDescriptor *t = g_title;
  return t && t->display_modes && t->display_mode_count > 0 ? t->display_mode_count : 0;
}

static bool shader_offered(void) { return g_title && g_title->offer_shader_choice; }
static bool rewind_offered(void) { return g_title && g_title->rewind_settings; }

// Percent of the stick's travel and back, rounded as the launcher shows it.
static i32 deadzone_max(void) { return CONFIG_ROW(gamepad_deadzone)->range.max; }
static i32 deadzone_to_percent(i32 dz) { return (dz * 100 + deadzone_max() / 2) / deadzone_max(); }
static i64 deadzone_from_percent(i32 pct) { return ((i64)pct * deadzone_max() + 50) / 100; }

// A number of the setting of row k held to the row's range: what the host hands the
// launcher stays inside the setting's range (the launcher's own lists, its scales,
// run-ahead frames, rewind steps and audio rates, show a part of it). What it hands back
// is taken by the reader's rules of the row (apply_key).
static i32 held(const ConfigKeyRow *k, i64 n) { return (i32)config_key_hold(*k, n); }

static void fill_settings(LauncherSettings *ls) {
  const HostSettings *s = &g_host_settings;
  memset(ls, 0, sizeof *ls);
  ls->output_method = s->output_method;
  ls->window_scale = held(CONFIG_ROW(window_scale), config_window_scale(s->window_scale));
  ls->fullscreen_mode = s->fullscreen;
  ls->ignore_aspect = s->ignore_aspect;
  ls->linear_filter = s->linear_filtering;
  ls->widescreen = s->widescreen; /* what the launcher shows where config.ini says nothing */
  ls->enable_audio = s->enable_audio;
  ls->audio_rate = held(CONFIG_ROW(audio_freq), s->audio_freq);
  ls->volume = s->volume;
  // A source the settings do not give is the gamepad when the player's is enabled, else
  // the reader's default (SourceP1's keyboard, none for the others).
  for (int p = 0; p < TOLV_SEATS; p++) {
    ls->input_source[p] = !config_source_given(p) && s->enable_gamepad[p] ? 2 : s->source[p];
    ls->deadzone[p] = deadzone_to_percent(s->gamepad_deadzone);
  }
  ls->skip_launcher = s->skip_launcher;
  const int own = own_display_mode_count(); /* else the generic aspects, DisplayAspect 0..3 */
  ls->display_mode = s->display_aspect < (own ? own : HOST_GENERIC_ASPECT_COUNT) ? s->display_aspect : 0;
  ls->renderer_index = host_renderer_index_from_settings();
  if (rewind_offered()) {
    ls->rewind_buffer = held(CONFIG_ROW(rewind_depth), s->rewind_depth);
    ls->rewind_interval = held(CONFIG_ROW(rewind_interval), s->rewind_interval);
    ls->rewind_enabled = s->rewind_enabled;
  }
  ls->vsync_mode = launcher_vsync_mode(s->vsync);
  ls->frame_blend = s->frame_blend ? 1 : 0;
  ls->run_ahead = held(CONFIG_ROW(run_ahead), s->run_ahead);
}

// The Shader text into the snapshot. One that does not fit is not cut (a cut path names
// another file): the launcher gets an empty text and an empty answer keeps the Shader.
static void fill_shader(LauncherSettings *ls) {
  const char *shader = g_host_settings.shader ? g_host_settings.shader : "";
  ls->shader_path[0] = 0;
  if (strlen(shader) >= sizeof ls->shader_path) {
    host_log("launcher: the Shader path is longer than %d characters; the launcher does not see it",
             (int)sizeof ls->shader_path - 1);
    return;
  }
  memcpy(ls->shader_path, shader, strlen(shader) + 1);
}

static void fill_title(LauncherProfile *lp, int in_game) {
  const TitleDescriptor *t = g_title;
  lp->title_name = t->display_name;
  if (t->region && t->region[0]) {
    snprintf(s_region_label, sizeof s_region_label, "(%s)", t->region);
    lp->region_label = s_region_label;
  }
  u32 crc = 0;
  lp->digests_valid = title_parse_rom_digests(t, s_rom_sha256, &crc);
  lp->rom_crc32 = lp->digests_valid ? crc : 0;
  lp->rom_sha256 = lp->digests_valid ? s_rom_sha256 : nullptr;
  lp->has_sha256 = lp->digests_valid ? 1 : 0;
  lp->accepted_hashes = t->accepted_hashes;
  lp->accepted_hash_count = t->accepted_hashes ? t->accepted_hash_count : 0;
  lp->cap_flag_1 = t->launcher_capability_a;
  lp->player_count = t->player_count >= 1 ? t->player_count : 1;
  lp->capability_b = t->launcher_capability_b;
  lp->save_path = in_game ? nullptr : t->save_path;
  lp->host_flag_a = 1;
}

// The process-wide copy of the known dumps, rebuilt on every set-up.
static void fill_known_dumps(LauncherProfile *lp) {
  free(s_profile_dumps);
  s_profile_dumps = nullptr;
  const i32 n = g_known_dumps && g_known_dump_count > 0 ? g_known_dump_count : 0;
  if (n > 0) s_profile_dumps = (TolvKnownDump *)calloc((size_t)n, sizeof *s_profile_dumps);
  if (!s_profile_dumps) return;
  for (i32 i = 0; i < n; i++) {
    const KnownDump *k = &g_known_dumps[i];
    TolvKnownDump *d = &s_profile_dumps[i];
    d->name = k->name ? k->name : "";
    d->sha256 = k->sha256_hex ? k->sha256_hex : "";
    d->sha1 = k->sha1_hex ? k->sha1_hex : "";
    d->crc32 = k->crc32_hex ? k->crc32_hex : "";
    d->accepted = known_dump_is_build_rom(k);
    d->note = k->note ? k->note : "";
  }
  lp->known_dumps = s_profile_dumps;
  lp->known_dump_count = n;
}

static void fill_display_modes(LauncherProfile *lp) {
  const TitleDescriptor *t = g_title;
  const int own = own_display_mode_count();
  if (own) {
    lp->display_mode_labels = t->display_modes;
    lp->display_mode_count = own;
    lp->display_mode_option_label =
        t->display_mode_label && t->display_mode_label[0] ? t->display_mode_label : "Aspect ratio";
    lp->display_mode_help = t->display_mode_help;
  } else if (t->offer_aspect_choice) {
    lp->display_mode_labels = k_host_generic_aspects;
    lp->display_mode_count = HOST_GENERIC_ASPECT_COUNT;
    lp->display_mode_option_label = "Display aspect";
    lp->display_mode_help = k_generic_aspect_help;
    lp->generic_aspect_list = 1;
  }
}

void host_launcher_setup(LauncherSettings *settings, LauncherProfile *profile, const char *config_path, int in_game) {
  const TitleDescriptor *t = g_title;
  fill_settings(settings);
  memset(profile, 0, sizeof *profile);
  tolv_profile_fill("snes", profile); /* its result does not matter: the title's part follows */
  fill_title(profile, in_game);
  fill_known_dumps(profile);
  profile->rom_hint = t->dump_note && t->dump_note[0] ? t->dump_note : k_default_rom_hint;
  profile->identify = host_identify_rom;
  profile->identify_user = nullptr;
  fill_display_modes(profile);
  profile->offers_shader_choice = t->offer_shader_choice ? 1 : 0;
  // The Shader text goes out when set, and is (re)written when the title offers the choice.
  if (g_host_settings.shader || profile->offers_shader_choice) fill_shader(settings);
  host_renderer_list_build();
  profile->renderer_labels = g_renderer_label_ptrs;
  profile->renderer_count = g_renderer_count;
  profile->config_path = config_path;
  // The title's own provider wins when it has one to give; else the mod system's while
  // mods are available.
  const TolvModProvider *own = t->mod_provider ? t->mod_provider() : nullptr;
  profile->mod_provider = own ? own : snes_mod_runtime_launcher_provider_c();
  profile->rewind_available = t->rewind_settings ? 1 : 0;
  profile->cap_flag_19 = 1;
  profile->host_flag_b = profile->host_flag_c = 1;
  profile->in_game = in_game ? 1 : 0;
  profile->ingame_launcher_offered = t->ingame_launcher ? 1 : 0;
  // Before the game only: the code-generation driver's project set-up, with what it needs
  // of the host.
  if (!in_game) {
    static const CodegenHostCalls k_codegen_host = {host_exe_base_name, host_exe_relative_path, rom_cfg_write};
    codegen_set_host_calls(&k_codegen_host);
    codegen_install_for_title(profile, t->display_name);
  }
  if (t->launcher_profile) t->launcher_profile(profile);
  s_handed = *settings;
}

// Whether the launcher handed a field back other than it got it.
#define LAUNCHER_CHANGED(ls, field) ((ls)->field != s_handed.field)

// The display mode, and the widescreen and stretch settings it implies, when the launcher
// changed the mode or its widescreen.
static void apply_display_mode(const LauncherSettings *ls) {
  if (!LAUNCHER_CHANGED(ls, display_mode) && !LAUNCHER_CHANGED(ls, widescreen)) return;
  HostSettings *s = &g_host_settings;
  const int own = own_display_mode_count();
  const i32 v = ls->display_mode;
  if (own) {
    // A mode outside the title's is its first; modes 0..3 are 4:3, the two wide ones and
    // the stretched one, any further mode sets DisplayAspect alone.
    const i32 mode = v >= 0 && v < own ? v : 0;
    s->display_aspect = (u8)mode;
    if (mode <= 3) {
      s->widescreen = mode == 1 || mode == 2 ? 1 : 0;
      s->ignore_aspect = mode == 3 ? 1 : 0;
    }
  } else if (g_title->offer_aspect_choice) {
    s->display_aspect = v >= 0 && v < HOST_GENERIC_ASPECT_COUNT ? (u8)v : 0;
  }
}

// The launcher's shader text; one that fills the whole field without its end is refused
// (copying it would cut it and name another file), and so is one that config.ini cannot
// carry as it stands.
static void apply_shader(const LauncherSettings *ls) {
  HostSettings *s = &g_host_settings;
  const char *text = ls->shader_path;
  if (!memchr(text, 0, sizeof ls->shader_path)) {
    host_log("launcher: the shader path does not fit into %d characters; Shader stays %s",
             (int)sizeof ls->shader_path - 1, s->shader ? s->shader : "(none)");
    return;
  }
  // As handed out (also the empty text of a Shader too long to hand out): it stays.
  if (!strcmp(text, s_handed.shader_path)) return;
  if (!text[0]) {
    s->shader = nullptr;
    return;
  }
  // A path config.ini cannot carry would be another path at the next start: refused.
  if (const char *why = config_value_unwritable(text)) {
    host_log("launcher: the shader path picked cannot be written to config.ini (%s); Shader stays %s; the path: %s",
             why, s->shader ? s->shader : "(none)", text);
    return;
  }
  if (s->shader == s_shader_text && !strcmp(text, s_shader_text)) return;
  memcpy(s_shader_text, text, strlen(text) + 1);
  s->shader = s_shader_text;
}

// A value the launcher handed back, as config.ini would say it, through the reader's own
// rules (config_handle_key): its range, and what a value outside it becomes, are the
// reader's, as if the file said it (a row whose range is its users' keeps any number its
// field holds, as the reader keeps it: start-up, run-ahead and the rewind ring hold it).
static void apply_key(const ConfigKeyRow *row, i64 value) {
  char text[24];
  snprintf(text, sizeof text, "%lld", (long long)value);
  config_handle_key(row->section, row->name, text);
}

// A source the launcher handed back as it got it was not chosen: the source and the
// gamepad stay as they are (a source the settings never gave stays unwritten). One the
// launcher changed is the player's choice.
static void apply_inputs(const LauncherSettings *ls) {
  HostSettings *s = &g_host_settings;
  const int players = config_player_count();
  for (int p = 0; p < TOLV_SEATS; p++) {
    if (p >= 2 && p >= players) continue;
    const i32 v = ls->input_source[p];
    g_remembered_pads[p] = v == 2 ? ls->saved_pad_instance[p] : 0;
    if (!LAUNCHER_CHANGED(ls, input_source[p])) continue;
    s->source[p] = v;
    s->enable_gamepad[p] = v == 2 ? 1 : 0;
    config_set_source_given(p, true);
  }
  // The percent the launcher shows is rounded: one it did not change keeps the exact value.
  if (LAUNCHER_CHANGED(ls, deadzone[0]))
    apply_key(CONFIG_ROW(gamepad_deadzone), deadzone_from_percent(ls->deadzone[0]));
}

// Copies back what the launcher changed; a value it handed back as it got it leaves the
// setting as it is, so a run in which the player changed nothing changes no setting (and
// WriteConfigFile then leaves config.ini as it stands). EnableAudio, which the launcher
// does not show, stays as the files say.
void host_apply_launcher_settings(const LauncherSettings *ls, const char *config_path) {
  HostSettings *s = &g_host_settings;
  if (LAUNCHER_CHANGED(ls, output_method)) {
    const i32 last = CONFIG_ROW(output_method)->word_count - 1; /* OutputMethod's words: SDL .. OpenGL */
    s->output_method = (u8)(ls->output_method < 0 ? 0 : ls->output_method > last ? last : ls->output_method);
  }
  if (LAUNCHER_CHANGED(ls, window_scale)) apply_key(CONFIG_ROW(window_scale), ls->window_scale);
  if (LAUNCHER_CHANGED(ls, fullscreen_mode)) apply_key(CONFIG_ROW(fullscreen), ls->fullscreen_mode);
  if (LAUNCHER_CHANGED(ls, ignore_aspect))
    apply_key(CONFIG_ROW(ignore_aspect), ls->ignore_aspect != 0);
  if (LAUNCHER_CHANGED(ls, linear_filter))
    apply_key(CONFIG_ROW(linear_filtering), ls->linear_filter != 0);
  apply_display_mode(ls);
  if (shader_offered()) apply_shader(ls);
  if (LAUNCHER_CHANGED(ls, audio_rate)) apply_key(CONFIG_ROW(audio_freq), ls->audio_rate);
  if (LAUNCHER_CHANGED(ls, volume)) apply_key(CONFIG_ROW(volume), ls->volume);
  host_apply_volume(); /* the gain of the Volume */
  apply_inputs(ls);
  if (LAUNCHER_CHANGED(ls, skip_launcher)) apply_key(CONFIG_ROW(skip_launcher), ls->skip_launcher != 0);
  if (LAUNCHER_CHANGED(ls, frame_blend)) apply_key(CONFIG_ROW(frame_blend), ls->frame_blend != 0);
  if (LAUNCHER_CHANGED(ls, run_ahead)) apply_key(CONFIG_ROW(run_ahead), ls->run_ahead);
  if (rewind_offered()) {
    // 0: the launcher gave none (its lists have no 0).
    if (LAUNCHER_CHANGED(ls, rewind_buffer) && ls->rewind_buffer > 0)
      apply_key(CONFIG_ROW(rewind_depth), ls->rewind_buffer);
    if (LAUNCHER_CHANGED(ls, rewind_interval) && ls->rewind_interval > 0)
      apply_key(CONFIG_ROW(rewind_interval), ls->rewind_interval);
    if (LAUNCHER_CHANGED(ls, rewind_enabled)) apply_key(CONFIG_ROW(rewind_enabled), ls->rewind_enabled != 0);
  }
  if (LAUNCHER_CHANGED(ls, vsync_mode)) s->vsync = (u8)launcher_vsync_of_mode(ls->vsync_mode);
  // The renderer, when the launcher chose one, or another output method: a launcher that
  // chose another output method and left the renderer as it was handed out (the CRT
  // filter asks for OpenGL) gets the renderer of that output method.
  if (LAUNCHER_CHANGED(ls, renderer_index)) {
    host_apply_renderer_request(ls->renderer_index);
  } else if (LAUNCHER_CHANGED(ls, output_method)) {
    s->renderer[0] = 0;
    host_apply_renderer_request(host_renderer_index_from_settings());
  }
  WriteConfigFile(config_path);
  config_reload_bindings(config_path);
}
#undef LAUNCHER_CHANGED

int host_identify_rom(void *user, const u8 *bytes, size_t size, char *out, size_t out_size) {
  (void)user;
  return rom_describe_header_long(bytes, size, out, out_size);
}

void launcher_set_in_game(int in_game) { tolv_set_pregame_mode(!in_game); }

void launcher_set_run_override(LauncherRunFn fn) { s_run_override = fn; }

// A launcher value into a byte field, held within what the field holds rather than
// wrapped, as the reader keeps any byte of these (their ranges are their users': start-up
// holds the scale and plays another Fullscreen windowed).
static u8 launcher_u8(i32 v) { return (u8)(v < 0 ? 0 : v > 255 ? 255 : v); }

// The launcher's view of config.ini through the host's reader, over the values it
// brings: the file, then the overlay config.local.ini, as the game reads them. 0 when
// neither could be read.
int host_launcher_settings_read(const char *path, LauncherConfigValues *v) {
  HostSettings s;
  memset(&s, 0, sizeof s);
  s.fullscreen = launcher_u8(v->fullscreen);
  s.window_scale = launcher_u8(v->window_scale);
  s.display_aspect = launcher_u8(v->display_aspect);
  s.widescreen = v->widescreen ? 1 : 0;
  s.linear_filtering = v->linear_filter ? 1 : 0;
  s.vsync = launcher_u8(v->vsync);
  s.volume = v->volume;
  s.shader = v->shader;
  bool read = config_read_settings_into(path, &s);
  if (platform_file_kind("config.local.ini") != PLATFORM_FILE_MISSING)
    read = config_read_settings_into("config.local.ini", &s) || read;
  if (!read) return 0;
  v->fullscreen = s.fullscreen;
  v->window_scale = config_window_scale(s.window_scale); /* as the snapshot says */
  v->display_aspect = s.display_aspect;
  v->widescreen = s.widescreen;
  v->linear_filter = s.linear_filtering;
  v->vsync = s.vsync;
  v->volume = s.volume;
  v->shader = s.shader;
  return 1;
}

// The launcher's rom_check: whether the file can start the game at all, with the short
// reason when it cannot.
static int host_launcher_rom_check(const char *path, char *why, size_t size) {
  return rom_check_playable(path, nullptr, why, size) == ROM_CHECK_VERIFIED;
}

void host_launcher_install_calls(void) {
  static const LauncherHostCalls k_calls = {
      .make_absolute = host_make_absolute,
      .rom_cfg_read = rom_cfg_read,
      .rom_cfg_write = rom_cfg_write,
      .settings_read = host_launcher_settings_read,
      .bindings_read = host_launcher_bindings,
      .rom_check = host_launcher_rom_check,
      .rom_cfg_forget = rom_cfg_forget,
      .exe_relative_path = host_exe_relative_path,
  };
  launcher_set_host_calls(&k_calls);
}

// The window's result is handed on as the action.
static_assert((int)LAUNCHER_RESULT_PLAY == (int)LAUNCHER_ACTION_LAUNCH &&
                  (int)LAUNCHER_RESULT_QUIT == (int)LAUNCHER_ACTION_QUIT &&
                  (int)LAUNCHER_RESULT_NO_WINDOW == (int)LAUNCHER_ACTION_CHOOSER,
              "the launcher window's results are the host's launcher actions");

int launcher_run(const char *title, LauncherSettings *settings, LauncherProfile *profile, const char *base_dir,
                 const char *initial_rom, char *out, size_t out_size) {
  if (s_run_override) return s_run_override(title, settings, profile, base_dir, initial_rom, out, out_size);
  host_launcher_install_calls();
  return launcher_window_run(title, settings, profile, base_dir, initial_rom, out, out_size);
}
