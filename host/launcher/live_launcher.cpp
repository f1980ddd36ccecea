// The launcher's work without a window: the host's helpers, the start-up reads (the
// snapshot, config.ini, the ROM), the ROM finder, and the write-back when it closes.
//
// [SECTION] the host's helpers
// [SECTION] start-up
// [SECTION] the ROM finder
// [SECTION] config.ini
// [SECTION] write-back
#include "host/launcher/live_launcher.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "host/host_log.h" /* host_fatal_error */
#include "host/settings/settings.h" /* the table of keys, config_edit_file */
#include "platform/platform.h"

// ---- [SECTION] the host's helpers -------------------------------------------------------

static const LauncherHostCalls *s_host; /* owner: this file; set by the host before a run */

void launcher_set_host_calls(const LauncherHostCalls *calls) { s_host = calls; }

int launcher_read_bindings(const char *config_path, LauncherBindings *out) {
  return s_host && s_host->bindings_read ? s_host->bindings_read(config_path, out) : 0;
}

int launcher_exe_relative_path(const char *name, char *out, size_t size) {
  return s_host && s_host->exe_relative_path ? s_host->exe_relative_path(name, out, size) : 0;
}

static int host_make_absolute_call(const char *path, char *out, size_t size) {
  return s_host && s_host->make_absolute ? s_host->make_absolute(path, out, size) : 0;
}

// ---- [SECTION] start-up -----------------------------------------------------------------

static void note_shown(LauncherState *st) {
  st->shown = {st->fullscreen, st->window_scale, st->display_aspect, st->widescreen,
               st->filter,     st->vsync,        st->volume};
}

// A shader path into the state's, whole or not at all (shader_unseen then).
static void set_shader(LauncherState *st, const char *shader) {
  st->shader_unseen = 0;
  if (!shader || !shader[0]) {
    st->shader[0] = 0;
    return;
  }
  const size_t n = strlen(shader);
  if (n < sizeof st->shader) memmove(st->shader, shader, n + 1);
  else st->shader[0] = 0, st->shader_unseen = 1;
}

// The default of a number's row, as config.ini's table of keys writes it.
static i32 row_default(const ConfigKeyRow *k) { return k && k->value ? (i32)strtol(k->value, nullptr, 10) : 0; }

void launcher_state_init(LauncherState *st, const LauncherSettings *settings) {
  memset(st, 0, sizeof *st);
  // The scale, the volume and vsync start as config.ini's table gives them. 16:9, full
  // screen, widescreen and smooth are the launcher's own first look where no snapshot
  // says otherwise (the host always hands one, with the game's values, so a player never
  // sees these in place of what the game would use).
  const ConfigKeyRow *volume = CONFIG_ROW(volume);
  st->window_scale = row_default(CONFIG_ROW(window_scale));
  st->display_aspect = 1;
  st->volume = row_default(volume);
  st->vsync = row_default(CONFIG_ROW(vsync));
  st->fullscreen = st->widescreen = st->filter = 1;
  if (settings) {
    if (settings->window_scale >= 1) st->window_scale = settings->window_scale;
    if (settings->display_mode >= 0) st->display_aspect = settings->display_mode;
    if (settings->volume == config_key_hold(*volume, settings->volume)) st->volume = settings->volume;
    // The game's own values, so that where config.ini says nothing the launcher shows
    // what the game will use.
    st->fullscreen = settings->fullscreen_mode;
    st->widescreen = settings->widescreen ? 1 : 0;
    st->vsync = launcher_vsync_of_mode(settings->vsync_mode);
    if (memchr(settings->shader_path, 0, sizeof settings->shader_path)) set_shader(st, settings->shader_path);
    st->filter = launcher_shader_is_crt(st->shader) ? 2 : settings->linear_filter ? 1 : 0;
  }
  st->colours = 1;
  st->running = 1;
  st->result = LAUNCHER_RESULT_QUIT;
  note_shown(st);
}

i32 launcher_vsync_mode(i32 vsync) { return vsync == 2 ? 3 : vsync ? 1 : 2; }
i32 launcher_vsync_of_mode(i32 mode) { return mode == 2 ? 0 : mode == 3 ? 2 : 1; }

const char *launcher_config_path(const LauncherProfile *profile) {
  return profile && profile->config_path && profile->config_path[0] ? profile->config_path : "config.ini";
}

const char *const k_launcher_crt_shader = "assets/shaders/crt-soft.glslp";

bool launcher_shader_is_crt(const char *shader) {
  if (!shader || !shader[0]) return false;
  const char *base = shader;
  for (const char *p = shader; *p; p++)
    if (*p == '/' || *p == '\\') base = p + 1;
  return strcmp(base, "crt-soft.glslp") == 0;
}

void launcher_read_config(LauncherState *st, const char *path) {
  if (s_host && s_host->settings_read) {
    // What stands where the files say nothing: the values the launcher holds now.
    LauncherConfigValues v = {st->fullscreen, st->window_scale, st->display_aspect, st->widescreen,
                              st->filter == 1 ? 1 : 0, st->vsync, st->volume, st->shader[0] ? st->shader : nullptr};
    if (s_host->settings_read(path && path[0] ? path : "config.ini", &v)) {
      st->fullscreen = v.fullscreen;
      st->window_scale = v.window_scale;
      st->display_aspect = v.display_aspect;
      st->widescreen = v.widescreen;
      st->vsync = v.vsync;
      st->volume = v.volume;
      if (v.shader != st->shader) set_shader(st, v.shader);
      st->filter = launcher_shader_is_crt(v.shader) ? 2 : v.linear_filter ? 1 : 0;
    }
  }
  note_shown(st);
}

// Copies text into the state's ROM path when it fits; a longer one is refused.
static bool set_rom_path(LauncherState *st, const char *text) {
  const size_t n = strlen(text);
  if (n >= sizeof st->rom_path) {
    fprintf(stderr, "launcher: the ROM path is too long (%zu characters; at most %d); it is not used\n", n,
            LAUNCHER_PATH_SIZE - 1);
    return false;
  }
  memcpy(st->rom_path, text, n + 1);
  return true;
}

// Whether the host's check lets the ROM start the game; why (when given) gets the reason.
static bool rom_playable(const char *path, char *why, size_t size) {
  if (why && size) why[0] = 0;
  char local[8];
  if (!why || !size) why = local, size = sizeof local;
  return !s_host || !s_host->rom_check || s_host->rom_check(path, why, size) != 0;
}

// A ROM refused for why: its file name and the reason for the screen, the path for the log.
static void refuse(LauncherState *st, const char *path, const char *why) {
  const char *name = path;
  for (const char *p = path; *p; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  snprintf(st->rom_refused, sizeof st->rom_refused, "%s: %s", name, why);
  fprintf(stderr, "launcher: %s is refused: %s\n", path, why);
}

// The offer with the reason of a refusal in why ("" when taken).
static bool offer(LauncherState *st, const char *path, char *why, size_t size) {
  if (!rom_playable(path, why, size)) {
    if (!why[0]) snprintf(why, size, "%s", "it cannot be played");
    refuse(st, path, why);
    return false;
  }
  if (!set_rom_path(st, path)) return false;
  st->rom_refused[0] = 0;
  return true;
}

bool launcher_offer_rom(LauncherState *st, const char *path) {
  char why[LAUNCHER_REFUSAL_SIZE];
  return path && path[0] && offer(st, path, why, sizeof why);
}

void launcher_find_rom(LauncherState *st, const char *initial_rom, const char *rom_title) {
  char found[LAUNCHER_PATH_SIZE];
  st->rom_path[0] = 0;
  st->rom_refused[0] = 0;
  if (initial_rom && initial_rom[0]) {
    // The host hands over the ROM the start takes, the remembered one among them: one
    // that no longer loads is forgotten when rom.cfg names it.
    char why[LAUNCHER_REFUSAL_SIZE] = "";
    if (!offer(st, rom_find_file(initial_rom, found, sizeof found) ? found : initial_rom, why, sizeof why) &&
        st->rom_refused[0] && s_host && s_host->rom_cfg_forget)
      s_host->rom_cfg_forget(initial_rom, why);
  } else {
    char remembered[LAUNCHER_PATH_SIZE], why[LAUNCHER_REFUSAL_SIZE] = "";
    // A remembered ROM that no longer loads is forgotten, with the reason.
    if (s_host && s_host->rom_cfg_read && s_host->rom_cfg_read(remembered, sizeof remembered) && remembered[0] &&
        !offer(st, rom_find_file(remembered, found, sizeof found) ? found : remembered, why, sizeof why) &&
        st->rom_refused[0] && s_host->rom_cfg_forget)
      s_host->rom_cfg_forget(remembered, why);
  }
  if (st->rom_path[0] && platform_file_exists(st->rom_path)) return;
  const char *names[LAUNCHER_MAX_CANDIDATES + 2];
  const i32 count = launcher_rom_candidates(launcher_rom_row(rom_title ? rom_title : ""), names,
                                            LAUNCHER_MAX_CANDIDATES + 2);
  // A candidate by name that cannot be played is passed over without a word on the
  // screen: the player never chose it.
  for (i32 i = 0; i < count; i++)
    if (rom_find_file(names[i], found, sizeof found) && rom_playable(found, nullptr, 0) && set_rom_path(st, found))
      return;
}

void launcher_initial_preset(LauncherState *st) {
  // The first card whose every value is shown; a card is never highlighted over a
  // setting it would change (integer scaling, the refresh choice) or one the game will
  // not use.
  st->preset = LAUNCHER_PRESET_CUSTOM;
  for (i32 card = 0; card < LAUNCHER_PRESET_CUSTOM; card++)
    if (launcher_card_matches(st, card)) {
      st->preset = card;
      return;
    }
}

// ---- [SECTION] the ROM finder -----------------------------------------------------------

// The answer for an existing candidate: its full path, else the candidate itself; one
// that fits neither way is refused.
static bool answer(const char *candidate, char *out, size_t size) {
  if (host_make_absolute_call(candidate, out, size)) return true;
  const size_t n = strlen(candidate);
  if (n < size) {
    memcpy(out, candidate, n + 1);
    return true;
  }
  fprintf(stderr, "launcher: %s is found, but its path does not fit %zu characters; not used\n", candidate,
          size - 1);
  return false;
}

bool rom_find_file(const char *name, char *out, size_t size) {
  if (!name || !name[0] || !out || size == 0) return false;
  if (platform_file_exists(name)) return answer(name, out, size);
  const size_t len = strlen(name);
  if (len >= LAUNCHER_PATH_SIZE) {
    fprintf(stderr, "launcher: a ROM name longer than %d characters is not looked for\n", LAUNCHER_PATH_SIZE - 1);
    return false;
  }
  // The stem: a ".sfc" or ".smc" ending (any case) cut off; any other extension kept.
  const char *dot = strrchr(name, '.');
  size_t stem = len;
  if (dot && (!strcasecmp(dot, ".sfc") || !strcasecmp(dot, ".smc"))) stem = (size_t)(dot - name);
  static const char *const k_prefixes[] = {
      "", "./", "../", "../../", "roms para recompilar/", "../roms para recompilar/",
      "../../roms para recompilar/", "../../../roms para recompilar/",
  };
  static const char *const k_endings[] = {".sfc", ".smc", ".SMC"};
  char candidate[LAUNCHER_PATH_SIZE];
  for (const char *prefix : k_prefixes) {
    int n = snprintf(candidate, sizeof candidate, "%s%s", prefix, name);
    if (n > 0 && (size_t)n < sizeof candidate && platform_file_exists(candidate)) return answer(candidate, out, size);
    if (!dot) continue;
    for (const char *ending : k_endings) {
      n = snprintf(candidate, sizeof candidate, "%s%.*s%s", prefix, (int)stem, name, ending);
      if (n > 0 && (size_t)n < sizeof candidate && platform_file_exists(candidate))
        return answer(candidate, out, size);
    }
  }
  return false;
}

// ---- [SECTION] config.ini ---------------------------------------------------------------

// The launcher's lines are the rows of config.ini's table of keys that say what the
// launcher's write does with them (ConfigKeyRow.launcher), in the present key layout, in
// the rows' launcher_order. A shown row writes its widget's value, by the launcher's own
// encoding of it (below); a fixed one is added only where its key is missing, with the
// row's default, so that it says what a first start's file says; a CRT row is the
// launcher's own line (the row's launcher_text) that the CRT filter writes over the file's
// (its shader draws only on OpenGL).
enum LineValue {
  V_FIXED,
  V_OPENGL,
  V_ASPECT,
  V_WIDESCREEN,
  V_IGNORE_ASPECT,
  V_FULLSCREEN,
  V_SCALE,
  V_LINEAR,
  V_SHADER,
  V_VSYNC,
  V_VOLUME,
  V_NONE = -1, /* a shown row whose setting no widget holds: a fault of the build */
};

// The widget of each setting the launcher shows, by the setting's field: the one place
// besides its row that a key the launcher shows is named.
static LineValue shown_value(const ConfigKeyRow &k) {
  static const struct {
    size_t field;
    LineValue value;
  } k_widgets[] = {
      {offsetof(HostSettings, display_aspect), V_ASPECT},
      {offsetof(HostSettings, widescreen), V_WIDESCREEN},
      {offsetof(HostSettings, ignore_aspect), V_IGNORE_ASPECT},
      {offsetof(HostSettings, fullscreen), V_FULLSCREEN},
      {offsetof(HostSettings, window_scale), V_SCALE},
      {offsetof(HostSettings, linear_filtering), V_LINEAR},
      {offsetof(HostSettings, shader), V_SHADER},
      {offsetof(HostSettings, vsync), V_VSYNC},
      {offsetof(HostSettings, volume), V_VOLUME},
  };
  for (const auto &w : k_widgets)
    if (k.codec && k.field == w.field) return w.value;
  return V_NONE;
}

static LineValue line_value(const ConfigKeyRow &k) {
  switch (k.launcher) {
  case CONFIG_LAUNCHER_FIXED: return V_FIXED;
  case CONFIG_LAUNCHER_CRT: return k.launcher_text ? V_OPENGL : V_NONE;
  case CONFIG_LAUNCHER_SHOWN: return shown_value(k);
  default: return V_NONE;
  }
}

// The table's rows the launcher writes in the present key layout, in their launcher_order;
// the count. Two rows of one number in one key layout would leave the order of the
// launcher's lines to chance, and a row no widget or text of the launcher's can write
// would be dropped: the first write stops the program with their names (the table is the
// program's own, so either is a fault of the build). Every layout is checked, not only
// the present one.
static int launcher_rows(const ConfigKeyRow **out) {
  const ConfigKeyRow *sorted[CONFIG_KEYS_MAX];
  char why[200];
  const int count =
      config_rows_in_order(kConfigKeys, kConfigKeyCount, &ConfigKeyRow::launcher_order, sorted, why, sizeof why);
  char fault[260] = "";
  if (count < 0) snprintf(fault, sizeof fault, "the launcher's lines: %s", why);
  for (int i = 0; i < count && !fault[0]; i++)
    if (sorted[i]->launcher == CONFIG_LAUNCHER_NO || line_value(*sorted[i]) == V_NONE)
      snprintf(fault, sizeof fault, "the launcher's lines: it has nothing to write [%s] %s by", sorted[i]->section,
               sorted[i]->name);
  for (int i = 0; i < kConfigKeyCount && !fault[0]; i++)
    if (kConfigKeys[i].launcher != CONFIG_LAUNCHER_NO && !kConfigKeys[i].launcher_order)
      snprintf(fault, sizeof fault, "the launcher's lines: [%s] %s has no number", kConfigKeys[i].section,
               kConfigKeys[i].name);
  if (fault[0]) host_fatal_error(fault);
  const bool f7f8 = config_f7f8_layout(), with_launcher = config_launcher_layout();
  int n = 0;
  for (int i = 0; i < count; i++)
    if (config_key_in_layout(*sorted[i], f7f8, with_launcher)) out[n++] = sorted[i];
  return n;
}

struct LineValues {
  i32 fullscreen, scale, aspect, filter, vsync, volume;
  const char *shader;
};

// The Shader the launcher leaves in config.ini: with the CRT filter the preset the file
// named when it is a crt-soft.glslp (the player's own copy stays), else the shipped one;
// the player's own preset while the filter is not CRT; none when the player left the CRT.
static const char *shader_to_write(const LauncherState *st) {
  if (st->filter == 2) return launcher_shader_is_crt(st->shader) ? st->shader : k_launcher_crt_shader;
  if (st->shader[0] && !launcher_shader_is_crt(st->shader)) return st->shader;
  return nullptr;
}

// The values the lines take from the state. A Shader too long for a line's value is not
// cut, and neither is one the launcher could not hold: keep_shader, its line stays as it
// stands.
static LineValues line_values(const LauncherState *st, bool *keep_shader) {
  const char *shader = shader_to_write(st);
  *keep_shader = st->shader_unseen != 0;
  if (shader && strlen(shader) >= sizeof(ConfigRow::value)) shader = nullptr, *keep_shader = true;
  return {st->fullscreen, st->window_scale, st->display_aspect, st->filter, st->vsync, st->volume, shader};
}

// A line's value; false for a fixed line whose key has no default. The aspect is the
// row's word (4:3 for a value without one), with Widescreen and IgnoreAspectRatio as the
// aspect implies them; Fullscreen is 0 or 1; VSync keeps 2 (adaptive).
static bool line_text(const ConfigKeyRow &k, LineValue kind, const LineValues &v, char *out, size_t size) {
  switch (kind) {
  case V_FIXED:
    if (!k.value) return false;
    snprintf(out, size, "%s", k.value + strspn(k.value, " \t")); /* the template's alignment blanks aside */
    break;
  case V_OPENGL: snprintf(out, size, "%s", k.launcher_text); break;
  case V_ASPECT: snprintf(out, size, "%s", config_key_word(k, v.aspect > 0 && v.aspect < k.word_count ? v.aspect : 0)); break;
  case V_WIDESCREEN: snprintf(out, size, "%d", v.aspect == 1 || v.aspect == 2 ? 1 : 0); break;
  case V_IGNORE_ASPECT: snprintf(out, size, "%d", v.aspect == 3 ? 1 : 0); break;
  case V_FULLSCREEN: snprintf(out, size, "%d", v.fullscreen ? 1 : 0); break;
  case V_SCALE: snprintf(out, size, "%d", v.scale); break;
  case V_LINEAR: snprintf(out, size, "%d", v.filter == 1 ? 1 : 0); break;
  case V_SHADER: /* with CRT a crt-soft.glslp of the player's own stays */
    snprintf(out, size, "%s",
             v.filter == 2 && !launcher_shader_is_crt(v.shader) ? k_launcher_crt_shader : v.shader ? v.shader : "");
    break;
  case V_VSYNC: snprintf(out, size, "%d", v.vsync == 2 ? 2 : v.vsync ? 1 : 0); break; /* 2: adaptive, kept */
  case V_VOLUME: snprintf(out, size, "%d", v.volume); break;
  case V_NONE: return false;
  }
  return true;
}

// Which of the launcher's lines a write puts into config.ini: bit n for a LineValue n.
// The whole text (launcher_write_config) writes every shown setting and adds the fixed
// lines where missing; leaving the window writes only the changed settings' lines.
typedef u32 LineMask;
static LineMask bit(LineValue kind) { return 1u << kind; }
static const LineMask k_all_lines = ~0u;

// The write, by the settings writer's rule (a missing file gets the lines alone, each
// section after an empty line): the lines of the kinds in mask; V_FIXED among them only
// adds missing lines, and V_OPENGL is written over the file's lines with the CRT filter
// (else added where missing). keep_shader leaves an existing Shader line as it stands
// (the launcher could not hold the one the file names) unless the filter is CRT.
// Nothing to write: no write.
static void write_config(const char *path, const LineValues &v, LineMask mask, bool keep_shader) {
  if (!path || !path[0]) path = "config.ini";
  const ConfigKeyRow *keys[CONFIG_KEYS_MAX];
  const int n = launcher_rows(keys);
  ConfigRow rows[CONFIG_KEYS_MAX];
  int count = 0;
  for (int i = 0; i < n; i++) {
    const ConfigKeyRow &k = *keys[i];
    const LineValue kind = line_value(k);
    ConfigRow &r = rows[count];
    if (!(mask & bit(kind)) || !line_text(k, kind, v, r.value, sizeof r.value)) continue;
    r.section = k.section;
    r.key = k.name;
    r.add_only =
        kind == V_FIXED || (kind == V_OPENGL && v.filter != 2) || (kind == V_SHADER && keep_shader && v.filter != 2);
    r.written = 0;
    count++;
  }
  if (count) config_edit_say(path, config_edit_file(path, rows, count));
}

void launcher_write_config(const char *path, const LauncherState *st) {
  bool keep_shader;
  const LineValues v = line_values(st, &keep_shader);
  write_config(path, v, k_all_lines, keep_shader);
}

// ---- [SECTION] write-back ---------------------------------------------------------------

// The ROM's full path when the file exists, else the path as it stands.
static void rom_answer(const LauncherState *st, char *out, size_t size) {
  if (platform_file_exists(st->rom_path) && host_make_absolute_call(st->rom_path, out, size)) return;
  snprintf(out, size, "%s", st->rom_path);
}

// What the player changed, as the lines that say it. The shader concerns only a change
// to or from the CRT filter: between sharp and smooth a preset of the player's own stays.
static LineMask changed_lines(const LauncherState *st) {
  const LauncherShown &was = st->shown;
  LineMask m = 0;
  if (st->fullscreen != was.fullscreen) m |= bit(V_FULLSCREEN);
  if (st->window_scale != was.window_scale) m |= bit(V_SCALE);
  if (st->display_aspect != was.display_aspect) m |= bit(V_ASPECT) | bit(V_IGNORE_ASPECT) | bit(V_WIDESCREEN);
  if (st->widescreen != was.widescreen) m |= bit(V_WIDESCREEN);
  if (st->filter != was.filter) {
    m |= bit(V_LINEAR);
    if (st->filter == 2 || was.filter == 2) m |= bit(V_SHADER);
    if (st->filter == 2) m |= bit(V_OPENGL);
  }
  if (st->vsync != was.vsync) m |= bit(V_VSYNC);
  if (st->volume != was.volume) m |= bit(V_VOLUME);
  return m;
}

void launcher_write_back(const LauncherState *st, const char *config_path, LauncherSettings *settings, char *out,
                         size_t out_size) {
  const LineMask changed = changed_lines(st);
  bool keep_shader;
  const LineValues v = line_values(st, &keep_shader);
  write_config(config_path, v, changed, keep_shader);
  // The ROM goes back to the caller only when it is played: quitting hands back nothing
  // and leaves the caller's buffer as it was.
  const bool played = st->rom_path[0] && st->result == LAUNCHER_RESULT_PLAY;
  char full[LAUNCHER_PATH_SIZE];
  if (played) {
    rom_answer(st, full, sizeof full);
    // Only the ROM played is remembered, and only while it can still be played (it may
    // have gone since it was taken): quitting leaves rom.cfg as it was.
    if (s_host && s_host->rom_cfg_write && rom_playable(full, nullptr, 0)) s_host->rom_cfg_write(full);
  }
  if (settings) {
    // The snapshot keeps what the host gave wherever the player changed nothing, so the
    // host sees a change only where there is one.
    if (changed & bit(V_FULLSCREEN)) settings->fullscreen_mode = st->fullscreen;
    if (changed & bit(V_SCALE)) settings->window_scale = st->window_scale;
    if (changed & bit(V_ASPECT)) settings->display_mode = st->display_aspect;
    if (changed & bit(V_WIDESCREEN)) settings->widescreen = st->widescreen;
    if (changed & bit(V_LINEAR)) settings->linear_filter = st->filter == 1 ? 1 : 0;
    if (changed & bit(V_VOLUME)) settings->volume = st->volume;
    if (changed & bit(V_VSYNC)) settings->vsync_mode = launcher_vsync_mode(st->vsync); /* adaptive stays */
    if (changed & bit(V_SHADER)) {
      // What config.ini now says of the shader, for the run that follows: a path that
      // does not fit the field goes out empty (the host then keeps its own, which is that
      // one).
      const char *sp = v.shader ? v.shader : "";
      if (strlen(sp) < sizeof settings->shader_path) memcpy(settings->shader_path, sp, strlen(sp) + 1);
      else settings->shader_path[0] = 0;
    }
    if (changed & bit(V_OPENGL)) settings->output_method = 2;
  }
  if (out && out_size && played) {
    if (strlen(full) < out_size) memcpy(out, full, strlen(full) + 1);
    else fprintf(stderr, "launcher: the ROM path does not fit %zu characters; not handed back\n", out_size - 1);
  }
}
