// The settings file reader: config.ini and its overlay into g_host_settings and the
// binding tables.
//
// [SECTION] State
// [SECTION] Values
// [SECTION] Keys by section
// [SECTION] Line reader
// [SECTION] Entry points
#include "host/config.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_log.h"
#include "host/keymap.h"
#include "host/text.h"
#include "platform/platform.h"

// [SECTION] State

HostSettings g_host_settings;
bool g_config_dirty;

// All owned by this file.
static bool s_defaults_applied;
static bool s_source_given[HOST_MAX_PLAYERS];
static bool s_deadzone_moved;
static bool s_rewind_keys;
static int s_player_count = 2;
// Where config_handle_key puts the values: the host's settings, or the record of a quiet
// read (config_read_settings_into), which leaves bindings, flags and messages alone.
static HostSettings *s_into = &g_host_settings;
static bool s_quiet;
// Every settings text read stays allocated for the run (the Shader value points into
// one of them); config_reset frees them.
static char **s_texts;
static u32 s_text_count;

void config_set_player_count(int n) { s_player_count = n < 2 ? 2 : n > 8 ? 8 : n; }
int config_player_count(void) { return s_player_count; }
void config_set_rewind_keys(bool on) { s_rewind_keys = on; }
bool config_rewind_keys(void) { return s_rewind_keys; }
bool config_volume_keys_moved(void) { return keymap_volume_keys_moved(); }
bool config_deadzone_moved(void) { return s_deadzone_moved; }
bool config_source_given(int i) { return i >= 0 && i < HOST_MAX_PLAYERS && s_source_given[i]; }
void config_set_source_given(int i, bool given) {
  if (i >= 0 && i < HOST_MAX_PLAYERS) s_source_given[i] = given;
}

void config_reset(void) {
  for (u32 i = 0; i < s_text_count; i++) free(s_texts[i]);
  free(s_texts);
  s_texts = nullptr;
  s_text_count = 0;
  memset(&g_host_settings, 0, sizeof g_host_settings);
  memset(s_source_given, 0, sizeof s_source_given);
  s_defaults_applied = false;
  s_deadzone_moved = false;
  g_config_dirty = false;
  keymap_clear();
  keymap_pad_clear();
  keymap_clear_migration_flags();
  config_write_forget();
}

// The keys' defaults, and the template's lines, in the template's order.
const ConfigKeyRow kConfigKeys[] = {
    {"General", "Autosave", "0", "# Automatically save state on quit and reload on start\n", 2},
    {"General", "DisableFrameDelay", "0",
     "# Disable the SDL_Delay that happens each frame (slightly better\n"
     "# perf if your display is set to exactly 60hz)\n",
     2},
    {"General", "EnableReferenceOracle", "1", nullptr, 0},
    {"Graphics", "WindowSize", "Auto", "# Window size (Auto or WidthxHeight)\n", 2},
    {"Graphics", "Fullscreen", "0",
     "# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)\n", 2},
    {"Graphics", "WindowScale", "3", "# Window scale (1=100%, 2=200%, 3=300%, etc.)\n", 2},
    {"Graphics", "NewRenderer", "1", "# Use the optimized SNES PPU implementation\n", 2},
    {"Graphics", "IgnoreAspectRatio", "0", "# Don't keep the aspect ratio\n", 2},
    {"Graphics", "NoSpriteLimits", "1", "# Remove the sprite limits per scan line\n", 2},
    {"Graphics", "VSync", "1", nullptr, 0},
    {"Sound", "EnableAudio", "1", nullptr, 1},
    {"Sound", "Volume", "100", "# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar.\n", 1},
    {"Sound", "AudioFreq", "32000", nullptr, 1},
    {"Sound", "AudioChannels", "2", nullptr, 1},
    {"Sound", "AudioSamples", "2048", nullptr, 2},
    {"KeyMap", "Fullscreen", "Alt+Return",
     "# This section is for system-level shortcuts (save/load state,\n"
     "# fullscreen, pause, etc.). The 12 SNES controller buttons live\n"
     "# in keybinds.ini next to the executable.\n",
     1},
    {"KeyMap", "Reset", "Ctrl+r", nullptr, 1},
    {"KeyMap", "Pause", "Shift+p", nullptr, 1},
    {"KeyMap", "PauseDimmed", "p", nullptr, 1},
    {"KeyMap", "Turbo", "Tab", nullptr, 1},
    {"KeyMap", "WindowBigger", "Ctrl+Up", nullptr, 1},
    {"KeyMap", "WindowSmaller", "Ctrl+Down", nullptr, 1},
    {"KeyMap", "VolumeUp", "Keypad +", nullptr, 1},
    {"KeyMap", "VolumeDown", "Keypad -", nullptr, 1},
    {"KeyMap", "DisplayPerf", "f", nullptr, 1},
    {"KeyMap", "ToggleRenderer", "r", nullptr, 1},
    {"KeyMap", "SaveStateMenu", "F11", nullptr, 1},
    {"KeyMap", "Rewind", "F12", nullptr, 1},
    {"KeyMap", "Load", "     F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10", nullptr, 1},
    {"KeyMap", "Save", "Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10",
     nullptr, 2},
    {"GamepadMap", "EnableGamepad1", "true",
     "# Enable each player's gamepad slot. SDL_GameController-compatible\n"
     "# controllers (Xbox, PlayStation, Switch Pro, etc.) auto-detect\n"
     "# when plugged in. Set to false to force keyboard-only.\n",
     1},
    {"GamepadMap", "EnableGamepad2", "true", nullptr, 2},
    {"GamepadMap", "GamepadDeadzone", "3277", nullptr, 0},
    {"GamepadMap", "Controls", "  DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb",
     "# Default Xbox-layout mapping. Order matches kKeys_Controls:\n"
     "#   Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R\n"
     "# Edit + restart to rebind. Shoulder = L1/Lb (top), trigger = L2.\n",
     1},
    {"GamepadMap", "ControlsP2", "DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb", nullptr, 1},
    {"Controller", "SourceP1", "1", nullptr, 0},
    {"Rewind", "Enabled", "1", nullptr, 0},
    {"Rewind", "Depth", "60", nullptr, 0},
    {"Rewind", "Interval", "6", nullptr, 0},
};
const int kConfigKeyCount = (int)(sizeof kConfigKeys / sizeof kConfigKeys[0]);

const char *config_key_default(const char *section, const char *name) {
  for (int i = 0; i < kConfigKeyCount; i++)
    if (text_equal_nocase(kConfigKeys[i].section, section) && text_equal_nocase(kConfigKeys[i].name, name))
      return kConfigKeys[i].value;
  return nullptr;
}

const ConfigKeyAlso kConfigKeyAlso[] = {
    {"General", "RunAhead", "Graphics", "RunAhead"},       {"General", "RunAhead", "Video", "RunAhead"},
    {"General", "RunAhead", "Emulation", "RunAhead"},      {"Graphics", "FrameBlend", "Video", "FrameBlend"},
    {"Graphics", "FrameBlend", "Emulation", "FrameBlend"}, {"Graphics", "VSync", "Video", "VSync"},
    {"Graphics", "VSync", "Emulation", "VSync"},           {"Graphics", "Renderer", "Video", "Renderer"},
    {"Graphics", "Renderer", "Emulation", "Renderer"},     {"Graphics", "LinearFiltering", "Video", "LinearFilter"},
    {"Graphics", "LinearFiltering", "Emulation", "LinearFilter"},
};
const int kConfigKeyAlsoCount = (int)(sizeof kConfigKeyAlso / sizeof kConfigKeyAlso[0]);

static int section_of(const char *header);
static int section_named(const char *name) {
  char header[64];
  snprintf(header, sizeof header, "[%s]", name);
  return section_of(header);
}

// The table's defaults through the reader's own rules, as a read that names no binding and
// gives no source (the bindings' defaults are the keymap's); what no file can say (the
// coverage capture left unset) is set here.
static void apply_defaults(void) {
  HostSettings *const saved_into = s_into;
  const bool saved_quiet = s_quiet;
  s_into = &g_host_settings;
  s_quiet = true;
  for (int i = 0; i < kConfigKeyCount; i++)
    config_handle_key(section_named(kConfigKeys[i].section), kConfigKeys[i].name, kConfigKeys[i].value);
  s_into = saved_into;
  s_quiet = saved_quiet;
  g_host_settings.coverage_capture = -1;
  memset(s_source_given, 0, sizeof s_source_given);
}

// [SECTION] Values

static int parse_int(const char *v) { return (int)strtol(v, nullptr, 10); }
// The number as written, for a value with a range: checked at this width, before it is
// stored in a narrower field (110000 is not 44464, 2^32 + 50 is not 50).
static i64 parse_wide(const char *v) { return (i64)strtoll(v, nullptr, 10); }

u16 config_audio_freq(i64 hz) { return hz >= 11025 && hz <= 48000 ? (u16)hz : (u16)44100; }
u8 config_audio_channels(i64 n) { return n == 1 || n == 2 ? (u8)n : (u8)2; }
u16 config_audio_samples(i64 n) { return n > 0 && n <= 32768 && (n & (n - 1)) == 0 ? (u16)n : (u16)2048; }

static void copy_text(char *dst, size_t size, const char *v) { snprintf(dst, size, "%s", v); }

// Whole numbers stored at the field's width; every value is accepted (text that is no
// number reads as 0). A byte's value is held within 0..255 rather than wrapped, so
// WindowScale = 258 is a large scale (the start-up caps it), not 2, and Fullscreen = 257
// is not 1.
static bool set_u8(u8 *field, const char *v) {
  const i64 n = parse_wide(v);
  *field = (u8)(n < 0 ? 0 : n > 255 ? 255 : n);
  return true;
}
static bool set_i32(i32 *field, const char *v) {
  *field = parse_int(v);
  return true;
}

static bool set_flag(u8 *field, const char *v) {
  bool b;
  if (!text_parse_bool(v, &b)) return false;
  *field = b ? 1 : 0;
  return true;
}

int config_parse_vsync(const char *v) {
  if (text_equal_nocase(v, "adaptive") || strcmp(v, "2") == 0) return 2;
  bool b;
  return text_parse_bool(v, &b) ? (b ? 1 : 0) : -1;
}

static bool parse_window_size(HostSettings *s, const char *v) {
  if (text_equal_nocase(v, "Auto")) {
    s->window_width = s->window_height = 0;
    return true;
  }
  const char *p = v;
  for (;;) {
    const char *x = strchr(p, 'x');
    const i64 w = parse_wide(p);
    if (w != 0) {
      if (!x) return false; /* no height */
      const i64 h = parse_wide(x + 1);
      // A side beyond 32 bits is held there, not wrapped (4294967297 is not 1); start-up
      // then fits each side to the display.
      s->window_width = (i32)(w < INT32_MIN ? INT32_MIN : w > INT32_MAX ? INT32_MAX : w);
      s->window_height = (i32)(h < INT32_MIN ? INT32_MIN : h > INT32_MAX ? INT32_MAX : h);
      return true;
    }
    if (!x) return false;
    p = x + 1;
  }
}

static bool parse_display_aspect(HostSettings *s, const char *v) {
  static const char *const k_rows[4][7] = {
      {"4:3", "CRT", "0", "Classic", "Original", nullptr},
      {"16:9", "8:7", "SquarePixels", "1", "Hack", "Wide", nullptr},
      {"16:10", "SteamDeck", "2", "Deck", "8:5", nullptr},
      {"1:1", "SquareFrame", "3", "Stretch", "Estirado", "Full", nullptr},
  };
  for (int r = 0; r < 4; r++)
    for (int i = 0; k_rows[r][i]; i++)
      if (text_equal_nocase(v, k_rows[r][i])) {
        s->display_aspect = (u8)r;
        return true;
      }
  return false;
}

// Player index 0..7 of a key "prefix1".."prefix8" (nothing after the digit), else -1.
static int player_suffix(const char *key, const char *prefix) {
  const char *d = text_skip_prefix_nocase(key, prefix);
  if (!d || d[0] < '1' || d[0] > '8' || d[1]) return -1;
  return d[0] - '1';
}

// [SECTION] Keys by section

static bool key_is(const char *key, const char *name) { return text_equal_nocase(key, name); }

static bool handle_graphics(HostSettings *s, const char *key, const char *v) {
  if (key_is(key, "WindowSize")) return parse_window_size(s, v);
  if (key_is(key, "NewRenderer")) return set_flag(&s->new_renderer, v);
  if (key_is(key, "IgnoreAspectRatio")) return set_flag(&s->ignore_aspect, v);
  if (key_is(key, "DisplayAspect")) return parse_display_aspect(s, v);
  if (key_is(key, "Fullscreen")) return set_u8(&s->fullscreen, v);
  if (key_is(key, "WindowScale")) return set_u8(&s->window_scale, v);
  if (key_is(key, "OutputMethod")) {
    s->output_method = text_equal_nocase(v, "SDL-Software") ? 1 : text_equal_nocase(v, "OpenGL") ? 2 : 0;
    return true;
  }
  if (key_is(key, "LinearFiltering")) return set_flag(&s->linear_filtering, v);
  if (key_is(key, "NoSpriteLimits")) return set_flag(&s->no_sprite_limits, v);
  if (key_is(key, "Widescreen")) return set_flag(&s->widescreen, v);
  if (key_is(key, "Shader")) {
    s->shader = v[0] ? v : nullptr;
    return true;
  }
  if (key_is(key, "FrameBlend")) return set_flag(&s->frame_blend, v);
  if (key_is(key, "VSync")) {
    int m = config_parse_vsync(v);
    if (m < 0) return false;
    s->vsync = (u8)m;
    return true;
  }
  if (key_is(key, "Renderer")) {
    copy_text(s->renderer, sizeof s->renderer, v);
    return true;
  }
  return false;
}

static bool handle_gamepad(HostSettings *s, const char *key, const char *v) {
  int p = player_suffix(key, "EnableGamepad");
  if (p >= 0) return set_flag(&s->enable_gamepad[p], v);
  if (key_is(key, "GamepadDeadzone")) {
    const i64 n = parse_wide(v);
    s->gamepad_deadzone = n < 0 ? 0 : n > CONFIG_DEADZONE_MAX ? CONFIG_DEADZONE_MAX : (i32)n;
    if (s->gamepad_deadzone == 10000) { /* the old default */
      s->gamepad_deadzone = 3277;
      if (!s_quiet) s_deadzone_moved = true;
    }
    return true;
  }
  int row = keymap_find_row(key);
  if (row < 0) return false;
  if (s_quiet) return true; /* a quiet read leaves the bindings alone */
  keymap_parse_pad(v, row);
  if (row >= 1 && row <= 8) keymap_pad_mark_given(row - 1);
  return true;
}

static bool handle_controller(HostSettings *s, const char *key, const char *v) {
  if (key_is(key, "RewindGesture")) {
    copy_text(s->rewind_gesture, sizeof s->rewind_gesture, v);
    return true;
  }
  if (key_is(key, "LauncherGesture")) {
    copy_text(s->launcher_gesture, sizeof s->launcher_gesture, v);
    return true;
  }
  int p = player_suffix(key, "SourceP");
  if (p >= 0) {
    const i64 src = parse_wide(v);
    if (src < 0 || src > 2) return false;
    s->source[p] = (i32)src;
    if (!s_quiet) s_source_given[p] = true;
  }
  return true; /* every other key is accepted and ignored */
}

bool config_handle_key(int section, const char *key, const char *v) {
  HostSettings *s = s_into;
  // A key another section shares is that section's key (kConfigKeyAlso).
  for (int i = 0; i < kConfigKeyAlsoCount; i++) {
    const ConfigKeyAlso &a = kConfigKeyAlso[i];
    if (key_is(key, a.also_name) && section_named(a.also_section) == section)
      return config_handle_key(section_named(a.section), a.name, v);
  }
  switch (section) {
  case CONFIG_SECTION_GENERAL:
    if (key_is(key, "Autosave")) {
      s->autosave = parse_int(v) != 0;
      return true;
    }
    if (key_is(key, "DisableFrameDelay")) return set_flag(&s->disable_frame_delay, v);
    if (key_is(key, "RunAhead")) return set_i32(&s->run_ahead, v);
    if (key_is(key, "DisplayPerfInTitle")) return set_flag(&s->display_perf_in_title, v);
    if (key_is(key, "EnableReferenceOracle")) return set_flag(&s->reference_oracle, v);
    if (key_is(key, "SkipLauncher")) return set_flag(&s->skip_launcher, v);
    return false;
  case CONFIG_SECTION_GRAPHICS: return handle_graphics(s, key, v);
  case CONFIG_SECTION_VIDEO: return true; /* its own keys are [Graphics]' (above); the rest are ignored */
  case CONFIG_SECTION_SOUND:
    if (key_is(key, "Volume")) {
      const i64 vol = parse_wide(v);
      s->volume = vol < 0 ? 0 : vol > 100 ? 100 : (i32)vol;
      return true;
    }
    if (key_is(key, "EnableAudio")) return set_flag(&s->enable_audio, v);
    // The device's values: what start-up makes of a value out of range, decided on the
    // number as written.
    if (key_is(key, "AudioFreq")) s->audio_freq = config_audio_freq(parse_wide(v));
    else if (key_is(key, "AudioChannels")) s->audio_channels = config_audio_channels(parse_wide(v));
    else if (key_is(key, "AudioSamples")) s->audio_samples = config_audio_samples(parse_wide(v));
    else return false;
    return true;
  case CONFIG_SECTION_KEYMAP: {
    int row = keymap_find_row(key);
    if (row < 0) return false;
    if (s_quiet) return true; /* a quiet read leaves the bindings alone */
    // A pad's line naming what is no key ("Controls = DpadUp, ...") is a [GamepadMap] line
    // out of place (its header lost): refused whole, the pad keeps its default keys.
    if (row >= 1 && row <= 8 && !keymap_keys_known(v)) return false;
    keymap_parse_keys(v, kKeyCommandTable[row].first, kKeyCommandTable[row].count);
    keymap_mark_named(row);
    return true;
  }
  case CONFIG_SECTION_GAMEPADMAP: return handle_gamepad(s, key, v);
  case CONFIG_SECTION_NETPLAY:
    if (!key_is(key, "PlayerName")) return false;
    copy_text(s->player_name, sizeof s->player_name, v);
    return true;
  case CONFIG_SECTION_CONTROLLER: return handle_controller(s, key, v);
  case CONFIG_SECTION_CONTROLLER_DEVICE: return true;
  case CONFIG_SECTION_REWIND:
    if (key_is(key, "Enabled")) return set_flag(&s->rewind_enabled, v);
    if (key_is(key, "Depth")) s->rewind_depth = parse_int(v);
    else if (key_is(key, "Interval")) s->rewind_interval = parse_int(v);
    return true;
  case CONFIG_SECTION_DIAGNOSTICS: {
    bool b;
    if (!text_parse_bool(v, &b)) return false;
    if (key_is(key, "ExposeCoverageMod")) s->expose_coverage_mod = b;
    else if (key_is(key, "CoverageCapture")) s->coverage_capture = b;
    else return false;
    return true;
  }
  default: return false; /* [Features] and anything else */
  }
}

// [SECTION] Line reader

enum { SECTION_INVALID = -2 }; /* under an unknown header: lines are skipped silently */

static int section_of(const char *header) {
  static const struct {
    const char *text;
    int section;
  } k_headers[] = {
      {"[KeyMap]", CONFIG_SECTION_KEYMAP},         {"[Graphics]", CONFIG_SECTION_GRAPHICS},
      {"[Sound]", CONFIG_SECTION_SOUND},           {"[General]", CONFIG_SECTION_GENERAL},
      {"[Features]", CONFIG_SECTION_FEATURES},     {"[GamepadMap]", CONFIG_SECTION_GAMEPADMAP},
      {"[Netplay]", CONFIG_SECTION_NETPLAY},       {"[Controller]", CONFIG_SECTION_CONTROLLER},
      {"[Video]", CONFIG_SECTION_VIDEO},           {"[Emulation]", CONFIG_SECTION_VIDEO},
      {"[Rewind]", CONFIG_SECTION_REWIND},         {"[Diagnostics]", CONFIG_SECTION_DIAGNOSTICS},
  };
  for (const auto &h : k_headers)
    if (text_equal_nocase(header, h.text)) return h.section;
  if (text_skip_prefix_nocase(header, "[Controller.")) return CONFIG_SECTION_CONTROLLER_DEVICE;
  return SECTION_INVALID;
}

// READ_QUIET: every setting into s_into, nothing printed, no bindings (config_read_settings_into).
enum ReadScope { READ_ALL, READ_KEYMAP_ONLY, READ_GAMEPAD_ONLY, READ_QUIET };

static void keep_text(char *text, ReadScope scope) {
  char **grown = (char **)realloc(s_texts, (s_text_count + 1) * sizeof *s_texts);
  if (!grown) host_fatal_error("realloc failure");
  s_texts = grown;
  s_texts[s_text_count++] = text;
  if (scope != READ_QUIET) g_host_settings.config_text = text;
}

// One read of the settings (a file and what it includes): the files it has named, each
// by its full path, so that every file is read at most once, however often or however
// deep it is included, and the read as a whole reads at most CONFIG_READ_FILES files. A
// fan of includes (a file that includes itself four times) thus costs one read, not 4^11.
struct ReadSession {
  char *files[CONFIG_READ_FILES]; /* owned */
  u8 said[CONFIG_READ_FILES];     /* a repeat has been said, or the file was not readable */
  int count;
  bool full_said;
};

static void session_end(ReadSession *r) {
  for (int i = 0; i < r->count; i++) free(r->files[i]);
  r->count = 0;
}

enum Admit { ADMIT_NEW, ADMIT_REPEAT, ADMIT_REPEAT_SAID, ADMIT_FULL, ADMIT_FULL_SAID };

// Whether path may be read now; a new file is noted (its place in *slot).
static Admit session_admit(ReadSession *r, const char *path, int *slot) {
  char full[4096];
  const char *id = platform_full_path(path, full, sizeof full) ? full : path;
  for (int i = 0; i < r->count; i++)
    if (strcmp(r->files[i], id) == 0) {
      if (r->said[i]) return ADMIT_REPEAT_SAID;
      r->said[i] = 1;
      return ADMIT_REPEAT;
    }
  if (r->count == CONFIG_READ_FILES) {
    if (r->full_said) return ADMIT_FULL_SAID;
    r->full_said = true;
    return ADMIT_FULL;
  }
  char *copy = strdup(id);
  if (!copy) host_fatal_error("malloc failed");
  *slot = r->count;
  r->said[r->count] = 0;
  r->files[r->count++] = copy;
  return ADMIT_NEW;
}

static bool parse_ini(const char *path, int depth, ReadScope scope, ReadSession *session);

// An "!include" line of the file at depth: the file it names, unless this read has named
// it before. Each refusal is said once.
static void include_file(const char *path, char *rest, int depth, ReadScope scope, ReadSession *session) {
  const bool loud = scope != READ_QUIET;
  char *word_cursor = rest;
  char *name = text_next_word(&word_cursor);
  char *inc = path_replace_file_name(path, name);
  int slot = -1;
  switch (session_admit(session, inc, &slot)) {
  case ADMIT_NEW:
    if (depth > 10 || !parse_ini(inc, depth + 1, scope, session)) {
      session->said[slot] = 1; /* named again, it is not tried again */
      if (loud) fprintf(stderr, "Warning: Unable to read %s\n", inc);
    }
    break;
  case ADMIT_REPEAT:
    if (loud) fprintf(stderr, "Warning: %s is included again; a settings file is read once\n", inc);
    break;
  case ADMIT_FULL:
    if (loud)
      fprintf(stderr, "Warning: Unable to read %s: one read of the settings reads at most %d files\n", inc,
              (int)CONFIG_READ_FILES);
    break;
  default: break;
  }
  free(inc);
}

static bool parse_ini(const char *path, int depth, ReadScope scope, ReadSession *session) {
  u64 length = 0;
  char *text = read_whole_file(path, &length);
  if (!text) return false;
  const char *const end = text + length;
  keep_text(text, scope);
  const bool loud = scope != READ_QUIET;
  int section = CONFIG_SECTION_NONE;
  int line_no = 0;
  for (char *cursor = text_skip_utf8_bom(text); cursor;) {
    char *line = text_next_line_in(&cursor, end);
    line_no++;
    if (!line[0]) continue;
    if (line[0] == '[') {
      section = section_of(line);
      if (scope == READ_KEYMAP_ONLY && !text_equal_nocase(line, "[KeyMap]")) section = SECTION_INVALID;
      else if (scope == READ_GAMEPAD_ONLY && !text_equal_nocase(line, "[GamepadMap]")) section = SECTION_INVALID;
      else if (scope == READ_QUIET && section == CONFIG_SECTION_KEYMAP) section = SECTION_INVALID;
      else if (section == SECTION_INVALID && loud)
        fprintf(stderr, "%s:%d: Invalid .ini section %s\n", path, line_no, line);
      continue;
    }
    if (line[0] == '!') {
      const char *rest = text_skip_prefix(line + 1, "include ");
      if (rest) {
        include_file(path, (char *)rest, depth, scope, session);
        continue;
      }
    }
    if (section == SECTION_INVALID) continue;
    if (section == CONFIG_SECTION_NONE) {
      if (scope == READ_ALL) fprintf(stderr, "%s:%d: Expecting [section]\n", path, line_no);
      continue;
    }
    char *value = text_split_key_value(line);
    if (!value) {
      if (loud) fprintf(stderr, "%s:%d: Expecting 'key=value'\n", path, line_no);
      continue;
    }
    if (scope == READ_GAMEPAD_ONLY &&
        (text_equal_nocase(line, "EnableGamepad1") || text_equal_nocase(line, "EnableGamepad2") ||
         text_equal_nocase(line, "GamepadDeadzone")))
      continue;
    if (!config_handle_key(section, line, value) && loud)
      fprintf(stderr, "%s:%d: Can't parse '%s'\n", path, line_no, line);
  }
  return true;
}

// A read of its own: path and everything it includes.
static bool read_settings_file(const char *path, int depth, ReadScope scope) {
  ReadSession session;
  memset(&session, 0, sizeof session);
  int slot;
  session_admit(&session, path, &slot);
  const bool read = parse_ini(path, depth, scope, &session);
  session_end(&session);
  return read;
}

bool config_parse_ini(const char *path, int depth) { return read_settings_file(path, depth, READ_ALL); }

// [SECTION] Entry points

static void install_default_bindings(void) {
  keymap_install_defaults();
  keymap_default_pad_map(s_player_count);
  g_host_settings.keyboard_controls |= keymap_keyboard_controls();
}

void ReadConfigFile(const char *path) {
  const bool overlay = s_defaults_applied;
  if (!s_defaults_applied) {
    apply_defaults();
    s_defaults_applied = true;
  }
  const bool deadzone_moved = s_deadzone_moved, volume_keys_moved = keymap_volume_keys_moved();
  if (!path) path = "config.ini";
  if (!config_parse_ini(path, 0)) fprintf(stderr, "Warning: Unable to read config file %s\n", path);
  if (overlay) { /* its old values are read as the new ones; the file is not rewritten */
    s_deadzone_moved = deadzone_moved;
    if (!volume_keys_moved) keymap_clear_migration_flags();
  }
  install_default_bindings();
  config_mark_synced();
}

bool config_read_settings_into(const char *path, HostSettings *into) {
  if (!path || !into) return false;
  HostSettings *const saved_into = s_into;
  const bool saved_quiet = s_quiet;
  s_into = into;
  s_quiet = true;
  const bool read = read_settings_file(path, 0, READ_QUIET);
  s_into = saved_into;
  s_quiet = saved_quiet;
  return read;
}

void config_reload_keymap(const char *path) {
  keymap_clear();
  read_settings_file(path ? path : "config.ini", 0, READ_KEYMAP_ONLY);
  read_settings_file("config.local.ini", 0, READ_KEYMAP_ONLY);
  keymap_install_defaults();
  g_host_settings.keyboard_controls |= keymap_keyboard_controls();
}

void config_reload_gamepad_map(const char *path) {
  keymap_pad_clear();
  read_settings_file(path ? path : "config.ini", 0, READ_GAMEPAD_ONLY);
  read_settings_file("config.local.ini", 0, READ_GAMEPAD_ONLY);
  keymap_default_pad_map(s_player_count);
}
