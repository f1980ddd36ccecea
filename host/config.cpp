// The settings file reader: config.ini and its overlay into g_host_settings and the
// binding tables.
//
// [SECTION] State
// [SECTION] Values
// [SECTION] The keys
// [SECTION] Keys by section
// [SECTION] Line reader
// [SECTION] Entry points
#include "host/config.h"

#include <cstddef>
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
static bool s_bindings_only; /* a read of the bindings alone: the settings stay as they are */
// Where the line being read stands, for the reader's messages about its value; the keys
// whose value outside their range has been said.
static const char *s_line_path = "config.ini";
static int s_line_no;
static TextSaid *s_line_said; /* the count of messages about the file being read */
static bool s_outside_said[CONFIG_KEYS_MAX];
// Every settings text that a read of the settings reads stays allocated for the run (the
// Shader value points into one of them); config_reset frees them. A quiet read keeps no
// text: its Shader value is one of these copies, each path once however often it is read.
static char **s_texts;
static u32 s_text_count;
static char **s_quiet_shaders;
static u32 s_quiet_shader_count;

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
  for (u32 i = 0; i < s_quiet_shader_count; i++) free(s_quiet_shaders[i]);
  free(s_quiet_shaders);
  s_quiet_shaders = nullptr;
  s_quiet_shader_count = 0;
  memset(&g_host_settings, 0, sizeof g_host_settings);
  memset(s_source_given, 0, sizeof s_source_given);
  s_defaults_applied = false;
  s_deadzone_moved = false;
  g_config_dirty = false;
  keymap_clear();
  keymap_forget_said();
  keymap_pad_clear();
  keymap_clear_migration_flags();
  config_write_forget();
  memset(s_outside_said, 0, sizeof s_outside_said);
}

// [SECTION] Values

// The number as written, for a value with a range: checked at this width, before it is
// stored in a narrower field (110000 is not 44464, 2^32 + 50 is not 50).
static i64 parse_wide(const char *v) { return (i64)strtoll(v, nullptr, 10); }

static void *field_of(const ConfigKeyRow &k, const HostSettings *s) { return (u8 *)s + k.field; }
static void store(const ConfigKeyRow &k, HostSettings *s, i64 n) {
  void *f = field_of(k, s);
  if (k.size == 1) *(u8 *)f = (u8)n;
  else if (k.size == 2) *(u16 *)f = (u16)n;
  else *(i32 *)f = (i32)n;
}
static i64 load(const ConfigKeyRow &k, const HostSettings *s) {
  const void *f = field_of(k, s);
  return k.size == 1 ? *(const u8 *)f : k.size == 2 ? *(const u16 *)f : *(const i32 *)f;
}

// The number n of key k as its range takes it: a number inside (and ok) as it is; one
// outside becomes the row's value for it, said once a run with the key. False when the
// row refuses such a number (the reader then says it cannot parse the line).
static bool fit(const ConfigKeyRow &k, const char *v, i64 n, bool ok, i64 *out) {
  *out = n;
  if (ok && n >= k.min && n <= k.max) return true;
  if (k.outside == CONFIG_OUTSIDE_REFUSED) return false;
  *out = k.outside != CONFIG_OUTSIDE_HELD ? k.outside : n < k.min ? k.min : k.max;
  const int row = (int)(&k - kConfigKeys);
  if (!s_quiet && !s_outside_said[row]) {
    s_outside_said[row] = true;
    if (s_line_no) fprintf(stderr, "%s:%d: ", s_line_path, s_line_no);
    fprintf(stderr, "%s = %s is %s %d..%d; %lld is used\n", k.name, v,
            n >= k.min && n <= k.max ? "not a power of two in" : "outside", k.min, k.max, (long long)*out);
  }
  return true;
}

static bool read_flag(const ConfigKeyRow &k, HostSettings *s, const char *v) {
  bool b;
  if (!text_parse_bool(v, &b)) return false;
  store(k, s, b ? 1 : 0);
  return true;
}
static void show_flag(const ConfigKeyRow &k, const HostSettings *s, char *out, size_t n) {
  snprintf(out, n, "%s", load(k, s) ? "1" : "0");
}
static void show_truth(const ConfigKeyRow &k, const HostSettings *s, char *out, size_t n) {
  snprintf(out, n, "%s", load(k, s) ? "true" : "false");
}
static void show_number(const ConfigKeyRow &k, const HostSettings *s, char *out, size_t n) {
  snprintf(out, n, "%lld", (long long)load(k, s));
}
// Any number, "not 0 = on", judged as written: 4294967296 is on.
static bool read_nonzero(const ConfigKeyRow &k, HostSettings *s, const char *v) {
  store(k, s, parse_wide(v) != 0);
  return true;
}
// Any number; text that is no number reads as 0. The number is held within what its field
// holds rather than wrapped: a byte's within 0..255, so WindowScale = 258 is a large scale
// (the start-up caps it), not 2, and Fullscreen = 257 is not 1; a 32-bit field's within
// its range, so RunAhead = 4294967297 is many frames, not 1, and 2147483648 is not negative.
static bool read_number(const ConfigKeyRow &k, HostSettings *s, const char *v) {
  const i64 n = parse_wide(v);
  const i64 lo = k.size == 4 ? INT32_MIN : 0, hi = k.size == 1 ? 255 : k.size == 2 ? 65535 : INT32_MAX;
  store(k, s, n < lo ? lo : n > hi ? hi : n);
  return true;
}
// A number with the row's range.
static bool read_ranged(const ConfigKeyRow &k, HostSettings *s, const char *v) {
  i64 n;
  if (!fit(k, v, parse_wide(v), true, &n)) return false;
  store(k, s, n);
  return true;
}
// A buffer size: a power of two within the range.
static bool read_power_of_two(const ConfigKeyRow &k, HostSettings *s, const char *v) {
  const i64 w = parse_wide(v);
  i64 n;
  fit(k, v, w, w > 0 && (w & (w - 1)) == 0, &n);
  store(k, s, n);
  return true;
}
static bool read_text(const ConfigKeyRow &k, HostSettings *s, const char *v) {
  snprintf((char *)field_of(k, s), k.size, "%s", v);
  return true;
}
static void show_text(const ConfigKeyRow &k, const HostSettings *s, char *out, size_t n) {
  snprintf(out, n, "%s", (const char *)field_of(k, s));
}
static void show_renderer(const ConfigKeyRow &, const HostSettings *s, char *out, size_t n) {
  snprintf(out, n, "%s", s->renderer[0] ? s->renderer : "auto");
}
static bool read_shader(const ConfigKeyRow &, HostSettings *s, const char *v) {
  s->shader = v[0] ? v : nullptr;
  return true;
}
static void show_shader(const ConfigKeyRow &, const HostSettings *s, char *out, size_t n) {
  snprintf(out, n, "%s", s->shader ? s->shader : "");
}

// "adaptive" or "2" is 2 (adaptive), a boolean 0 or 1.
static bool read_vsync(const ConfigKeyRow &, HostSettings *s, const char *v) {
  bool b = true;
  if (!text_equal_nocase(v, "adaptive") && strcmp(v, "2") != 0 && !text_parse_bool(v, &b)) return false;
  s->vsync = text_equal_nocase(v, "adaptive") || strcmp(v, "2") == 0 ? 2 : b ? 1 : 0;
  return true;
}
static void show_vsync(const ConfigKeyRow &, const HostSettings *s, char *out, size_t n) {
  snprintf(out, n, "%s", s->vsync == 2 ? "adaptive" : s->vsync ? "1" : "0");
}

// The text is cut at each 'x': the first part that reads as a number other than 0 is the
// width, the part after it the height. A side beyond 32 bits is held there, not wrapped
// (4294967297 is not 1), and said; start-up then fits each side to the display.
static bool read_window_size(const ConfigKeyRow &k, HostSettings *s, const char *v) {
  if (text_equal_nocase(v, "Auto")) {
    s->window_width = s->window_height = 0;
    return true;
  }
  for (const char *p = v;;) {
    const char *x = strchr(p, 'x');
    const i64 w = parse_wide(p);
    if (w != 0) {
      if (!x) return false; /* no height */
      i64 fw, fh;
      fit(k, v, w, true, &fw);
      fit(k, v, parse_wide(x + 1), true, &fh);
      s->window_width = (i32)fw;
      s->window_height = (i32)fh;
      return true;
    }
    if (!x) return false;
    p = x + 1;
  }
}

static bool read_display_aspect(const ConfigKeyRow &, HostSettings *s, const char *v) {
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
static void show_display_aspect(const ConfigKeyRow &, const HostSettings *s, char *out, size_t n) {
  static const char *const k_aspects[4] = {"4:3", "16:9", "16:10", "1:1"};
  snprintf(out, n, "%s", k_aspects[s->display_aspect <= 3 ? s->display_aspect : 0]);
}

static const char *const k_output_methods[3] = {"SDL", "SDL-Software", "OpenGL"}; /* any other text: SDL */
static bool read_output_method(const ConfigKeyRow &, HostSettings *s, const char *v) {
  s->output_method = 0;
  for (u8 m = 1; m < 3; m++)
    if (text_equal_nocase(v, k_output_methods[m])) s->output_method = m;
  return true;
}
static void show_output_method(const ConfigKeyRow &, const HostSettings *s, char *out, size_t n) {
  snprintf(out, n, "%s", k_output_methods[s->output_method <= 2 ? s->output_method : 0]);
}

// The old default 10000 is read as today's, and the file rewritten at start.
static bool read_deadzone(const ConfigKeyRow &k, HostSettings *s, const char *v) {
  read_ranged(k, s, v);
  if (s->gamepad_deadzone == 10000) {
    s->gamepad_deadzone = 3277;
    if (!s_quiet) s_deadzone_moved = true;
  }
  return true;
}

static bool read_source(const ConfigKeyRow &k, HostSettings *s, const char *v) {
  if (!read_ranged(k, s, v)) return false;
  if (!s_quiet) s_source_given[(k.field - offsetof(HostSettings, source)) / sizeof s->source[0]] = true;
  return true;
}

static const ConfigKeyCodec k_flag = {read_flag, show_flag};
static const ConfigKeyCodec k_truth = {read_flag, show_truth};
static const ConfigKeyCodec k_nonzero = {read_nonzero, nullptr};
static const ConfigKeyCodec k_number = {read_number, show_number};
static const ConfigKeyCodec k_ranged = {read_ranged, show_number};
static const ConfigKeyCodec k_power_of_two = {read_power_of_two, show_number};
static const ConfigKeyCodec k_text = {read_text, show_text};
static const ConfigKeyCodec k_renderer = {read_text, show_renderer};
static const ConfigKeyCodec k_shader = {read_shader, show_shader};
static const ConfigKeyCodec k_vsync = {read_vsync, show_vsync};
static const ConfigKeyCodec k_window_size = {read_window_size, nullptr};
static const ConfigKeyCodec k_display_aspect = {read_display_aspect, show_display_aspect};
static const ConfigKeyCodec k_output_method = {read_output_method, show_output_method};
static const ConfigKeyCodec k_deadzone = {read_deadzone, show_number};
static const ConfigKeyCodec k_source = {read_source, show_number};

// [SECTION] The keys

// A row's setting, its range and when the writer writes it: FIELD(member) the field and its
// width; ANY (no range), HELD(lo, hi) (a number outside is held to the nearer end),
// OR(lo, hi, v) (one outside is read as v) or REFUSED(lo, hi) (one outside is refused);
// NEVER written, or CHANGED(n) (written when it changed, n-th of the writer's rows) and
// WRITTEN(rule, n) for another of the CONFIG_WRITES_* rules.
#define FIELD(m) offsetof(HostSettings, m), (u8)sizeof(((HostSettings *)nullptr)->m)
#define ANY 1, 0, CONFIG_OUTSIDE_HELD
#define HELD(lo, hi) lo, hi, CONFIG_OUTSIDE_HELD
#define OR(lo, hi, v) lo, hi, v
#define REFUSED(lo, hi) lo, hi, CONFIG_OUTSIDE_REFUSED
#define NEVER CONFIG_WRITES_NO, 0, 0
#define WRITTEN(rule, n) CONFIG_WRITES_##rule, n, 0
#define CHANGED(n) WRITTEN(CHANGED, n)
// No setting: a binding of [KeyMap] or [GamepadMap] (the keymap reads it), of every key
// layout or of one (CONFIG_ONLY_*).
#define BINDING nullptr, 0, 0, ANY, NEVER
#define BINDING_IN(layout) nullptr, 0, 0, ANY, CONFIG_WRITES_NO, 0, layout
// Player n's gamepad slot and input source (players 3 to 8: written for the title's count).
#define PLAYER_ROWS(n, order)                                                                                          \
  {"GamepadMap", "EnableGamepad" #n, "false", nullptr, 0, &k_truth, FIELD(enable_gamepad[n - 1]), ANY,                 \
   WRITTEN(PLAYER, order)},                                                                                       \
      {"Controller", "SourceP" #n, "0", nullptr, 0, &k_source, FIELD(source[n - 1]), REFUSED(0, 2),                    \
       WRITTEN(GIVEN, order + 1)}

// The keys, the template's lines first in its order; a key the template does not write
// has its default here alone (in_template 0).
const ConfigKeyRow kConfigKeys[] = {
    {"General", "Autosave", "0", "# Automatically save state on quit and reload on start\n", 2, &k_nonzero,
     FIELD(autosave), ANY, NEVER},
    {"General", "DisableFrameDelay", "0",
     "# Disable the SDL_Delay that happens each frame (slightly better\n"
     "# perf if your display is set to exactly 60hz)\n",
     2, &k_flag, FIELD(disable_frame_delay), ANY, NEVER},
    {"Graphics", "WindowSize", "Auto", "# Window size (Auto or WidthxHeight)\n", 2, &k_window_size,
     FIELD(window_width), HELD(INT32_MIN, INT32_MAX), NEVER},
    {"Graphics", "Fullscreen", "0",
     "# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)\n", 2, &k_number,
     FIELD(fullscreen), ANY, CHANGED(2)},
    {"Graphics", "WindowScale", "3", "# Window scale (1=100%, 2=200%, 3=300%, etc.)\n", 2, &k_number,
     FIELD(window_scale), ANY, CHANGED(1)},
    {"Graphics", "NewRenderer", "1", "# Use the optimized SNES PPU implementation\n", 2, &k_flag, FIELD(new_renderer),
     ANY, NEVER},
    {"Graphics", "IgnoreAspectRatio", "0", "# Don't keep the aspect ratio\n", 2, &k_flag, FIELD(ignore_aspect), ANY,
     CHANGED(37)},
    {"Graphics", "NoSpriteLimits", "1", "# Remove the sprite limits per scan line\n", 2, &k_flag,
     FIELD(no_sprite_limits), ANY, NEVER},
    {"Sound", "EnableAudio", "1", nullptr, 1, &k_flag, FIELD(enable_audio), ANY, CHANGED(8)},
    {"Sound", "Volume", "100", "# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar.\n", 1, &k_ranged,
     FIELD(volume), HELD(0, 100), CHANGED(19)},
    {"Sound", "AudioFreq", "32000", nullptr, 1, &k_ranged, FIELD(audio_freq), OR(11025, 48000, 44100), CHANGED(9)},
    {"Sound", "AudioChannels", "2", nullptr, 1, &k_ranged, FIELD(audio_channels), OR(1, 2, 2), NEVER},
    {"Sound", "AudioSamples", "2048", nullptr, 2, &k_power_of_two, FIELD(audio_samples), OR(1, 32768, 2048), NEVER},
    {"KeyMap", "Fullscreen", "Alt+Return",
     "# This section is for system-level shortcuts (save/load state,\n"
     "# fullscreen, pause, etc.). The 12 SNES controller buttons live\n"
     "# in keybinds.ini next to the executable.\n",
     1, BINDING},
    {"KeyMap", "Reset", "Ctrl+r", nullptr, 1, BINDING},
    {"KeyMap", "Pause", "Shift+p", nullptr, 1, BINDING},
    {"KeyMap", "PauseDimmed", "p", nullptr, 1, BINDING},
    {"KeyMap", "Turbo", "Tab", nullptr, 1, BINDING},
    {"KeyMap", "WindowBigger", "Ctrl+Up", nullptr, 1, BINDING},
    {"KeyMap", "WindowSmaller", "Ctrl+Down", nullptr, 1, BINDING},
    {"KeyMap", "VolumeUp", "Keypad +", nullptr, 1, BINDING},
    {"KeyMap", "VolumeDown", "Keypad -", nullptr, 1, BINDING},
    {"KeyMap", "DisplayPerf", "f", nullptr, 1, BINDING},
    {"KeyMap", "ToggleRenderer", "r", nullptr, 1, BINDING},
    {"KeyMap", "SaveStateMenu", "F11", nullptr, 1, BINDING_IN(CONFIG_ONLY_PLAIN)},
    {"KeyMap", "Rewind", "F12", nullptr, 1, BINDING_IN(CONFIG_ONLY_PLAIN)},
    {"KeyMap", "Load", "     F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10", nullptr, 1,
     BINDING_IN(CONFIG_ONLY_PLAIN)},
    {"KeyMap", "SaveStateMenu", "F7", nullptr, 1, BINDING_IN(CONFIG_ONLY_F7F8)},
    {"KeyMap", "Rewind", "F8", nullptr, 1, BINDING_IN(CONFIG_ONLY_F7F8)},
    {"KeyMap", "Load", "F1,F2,F3,F4,F5,F6,F11,F12,F9,F10", nullptr, 1, BINDING_IN(CONFIG_ONLY_F7F8)},
    {"KeyMap", "Save", "Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10",
     nullptr, 2, BINDING},
    {"GamepadMap", "EnableGamepad1", "true",
     "# Enable each player's gamepad slot. SDL_GameController-compatible\n"
     "# controllers (Xbox, PlayStation, Switch Pro, etc.) auto-detect\n"
     "# when plugged in. Set to false to force keyboard-only.\n",
     1, &k_truth, FIELD(enable_gamepad[0]), ANY, CHANGED(10)},
    {"GamepadMap", "EnableGamepad2", "true", nullptr, 2, &k_truth, FIELD(enable_gamepad[1]), ANY, CHANGED(11)},
    {"GamepadMap", "Controls", "  DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb",
     "# Default Xbox-layout mapping. Order matches kKeys_Controls:\n"
     "#   Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R\n"
     "# Edit + restart to rebind. Shoulder = L1/Lb (top), trigger = L2.\n",
     1, BINDING},
    {"GamepadMap", "ControlsP2", "DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb", nullptr, 1,
     BINDING},
    // Not in the template.
    {"KeyMap", "Controls", "Up, Down, Left, Right, Space, Return, X, Z, S, A, C, V", nullptr, 0, BINDING},
    {"KeyMap", "ToggleWidescreen", "Alt+w", nullptr, 0, BINDING},
    {"KeyMap", "OpenLauncher", "Ctrl+L", nullptr, 0, BINDING_IN(CONFIG_ONLY_LAUNCHER)},
    {"General", "EnableReferenceOracle", "1", nullptr, 0, &k_flag, FIELD(reference_oracle), ANY, NEVER},
    {"General", "RunAhead", "0", nullptr, 0, &k_number, FIELD(run_ahead), ANY, CHANGED(18)},
    {"General", "DisplayPerfInTitle", "0", nullptr, 0, &k_flag, FIELD(display_perf_in_title), ANY, NEVER},
    {"General", "SkipLauncher", "0", nullptr, 0, &k_flag, FIELD(skip_launcher), ANY, CHANGED(12)},
    {"Graphics", "VSync", "1", nullptr, 0, &k_vsync, FIELD(vsync), ANY, CHANGED(16)},
    {"Graphics", "DisplayAspect", "4:3", nullptr, 0, &k_display_aspect, FIELD(display_aspect), ANY, CHANGED(3)},
    {"Graphics", "OutputMethod", "SDL", nullptr, 0, &k_output_method, FIELD(output_method), ANY, CHANGED(4)},
    {"Graphics", "LinearFiltering", "0", nullptr, 0, &k_flag, FIELD(linear_filtering), ANY, CHANGED(5)},
    {"Graphics", "Shader", "", nullptr, 0, &k_shader, FIELD(shader), ANY, CHANGED(6)},
    {"Graphics", "Widescreen", "0", nullptr, 0, &k_flag, FIELD(widescreen), ANY, CHANGED(7)},
    {"Graphics", "FrameBlend", "0", nullptr, 0, &k_flag, FIELD(frame_blend), ANY, CHANGED(15)},
    {"Graphics", "Renderer", "", nullptr, 0, &k_renderer, FIELD(renderer), ANY, CHANGED(17)},
    {"GamepadMap", "GamepadDeadzone", "3277", nullptr, 0, &k_deadzone, FIELD(gamepad_deadzone), HELD(0, 32767),
     CHANGED(13)},
    {"Netplay", "PlayerName", "", nullptr, 0, &k_text, FIELD(player_name), ANY, CHANGED(14)},
    {"Controller", "RewindGesture", "Select+R3", nullptr, 0, &k_text, FIELD(rewind_gesture), ANY, NEVER},
    {"Controller", "LauncherGesture", "Select+L3", nullptr, 0, &k_text, FIELD(launcher_gesture), ANY, NEVER},
    {"Controller", "SourceP1", "1", nullptr, 0, &k_source, FIELD(source[0]), REFUSED(0, 2), WRITTEN(GIVEN, 20)},
    {"Controller", "SourceP2", "0", nullptr, 0, &k_source, FIELD(source[1]), REFUSED(0, 2), WRITTEN(GIVEN, 21)},
    PLAYER_ROWS(3, 22),
    PLAYER_ROWS(4, 24),
    PLAYER_ROWS(5, 26),
    PLAYER_ROWS(6, 28),
    PLAYER_ROWS(7, 30),
    PLAYER_ROWS(8, 32),
    {"Rewind", "Enabled", "1", nullptr, 0, &k_flag, FIELD(rewind_enabled), ANY, WRITTEN(REWIND, 34)},
    {"Rewind", "Depth", "60", nullptr, 0, &k_number, FIELD(rewind_depth), ANY, WRITTEN(REWIND, 35)},
    {"Rewind", "Interval", "6", nullptr, 0, &k_number, FIELD(rewind_interval), ANY, WRITTEN(REWIND, 36)},
    {"Diagnostics", "ExposeCoverageMod", "0", nullptr, 0, &k_flag, FIELD(expose_coverage_mod), ANY, NEVER},
    // Unset (-1) until a file says it.
    {"Diagnostics", "CoverageCapture", nullptr, nullptr, 0, &k_flag, FIELD(coverage_capture), ANY, NEVER},
};
const int kConfigKeyCount = (int)(sizeof kConfigKeys / sizeof kConfigKeys[0]);
static_assert(sizeof kConfigKeys / sizeof kConfigKeys[0] <= CONFIG_KEYS_MAX, "CONFIG_KEYS_MAX holds every key");

const ConfigKeyAlso kConfigKeyAlso[] = {
    {"General", "RunAhead", "Graphics", "RunAhead"},       {"General", "RunAhead", "Video", "RunAhead"},
    {"General", "RunAhead", "Emulation", "RunAhead"},      {"Graphics", "FrameBlend", "Video", "FrameBlend"},
    {"Graphics", "FrameBlend", "Emulation", "FrameBlend"}, {"Graphics", "VSync", "Video", "VSync"},
    {"Graphics", "VSync", "Emulation", "VSync"},           {"Graphics", "Renderer", "Video", "Renderer"},
    {"Graphics", "Renderer", "Emulation", "Renderer"},     {"Graphics", "LinearFiltering", "Video", "LinearFilter"},
    {"Graphics", "LinearFiltering", "Emulation", "LinearFilter"},
};
const int kConfigKeyAlsoCount = (int)(sizeof kConfigKeyAlso / sizeof kConfigKeyAlso[0]);

const ConfigKeyRow *config_key(const char *section, const char *name) {
  for (const ConfigKeyRow &k : kConfigKeys)
    if (text_equal_nocase(k.section, section) && text_equal_nocase(k.name, name)) return &k;
  return nullptr;
}
bool config_key_in_layout(const ConfigKeyRow &k, bool f7f8_layout, bool launcher) {
  return !k.only || (k.only == CONFIG_ONLY_PLAIN && !f7f8_layout) || (k.only == CONFIG_ONLY_F7F8 && f7f8_layout) ||
         (k.only == CONFIG_ONLY_LAUNCHER && launcher);
}

const char *config_key_default(const char *section, const char *name) {
  for (const ConfigKeyRow &k : kConfigKeys)
    if (text_equal_nocase(k.section, section) && text_equal_nocase(k.name, name) &&
        config_key_in_layout(k, keymap_f7f8_layout(), keymap_launcher_default()))
      return k.value;
  return nullptr;
}

static int section_of(const char *header);
static int section_named(const char *name) {
  char header[64];
  snprintf(header, sizeof header, "[%s]", name);
  return section_of(header);
}

// The table's defaults through the rows' own readers, as a read that names no binding and
// gives no source (the bindings' defaults are the keymap's, from the same rows).
static void apply_defaults(void) {
  const bool saved_quiet = s_quiet;
  s_quiet = true;
  for (const ConfigKeyRow &k : kConfigKeys)
    if (k.codec && k.value) k.codec->read(k, &g_host_settings, k.value);
  s_quiet = saved_quiet;
  g_host_settings.coverage_capture = -1;
}

// [SECTION] Keys by section

bool config_handle_key(int section, const char *key, const char *v) {
  HostSettings *s = s_into;
  // A key another section shares is that section's key (kConfigKeyAlso).
  for (const ConfigKeyAlso &a : kConfigKeyAlso)
    if (text_equal_nocase(key, a.also_name) && section_named(a.also_section) == section)
      return config_handle_key(section_named(a.section), a.name, v);
  for (const ConfigKeyRow &k : kConfigKeys)
    if (k.codec && text_equal_nocase(key, k.name) && section_named(k.section) == section)
      return s_bindings_only || k.codec->read(k, s, v);
  switch (section) {
  case CONFIG_SECTION_KEYMAP:
  case CONFIG_SECTION_GAMEPADMAP: {
    const int row = keymap_find_row(key);
    const bool pads = section == CONFIG_SECTION_GAMEPADMAP, player = row >= 1 && row <= 8;
    if (row < 0) return false;
    if (s_quiet) return true; /* a quiet read leaves the bindings alone */
    // A pad's line under [KeyMap] ("Controls = DpadUp, ..., Lb, Rb") is a [GamepadMap] line
    // out of place (its header lost): refused whole, the pad keeps its keys. A line of keys
    // with a name that is no key binds the others, and the name is said.
    if (!pads && player && keymap_is_pad_value(v)) return false;
    const KeymapWhere where = {s_line_path, s_line_no, s_line_said};
    const KeymapWhere *at = s_line_no ? &where : nullptr;
    if (pads) keymap_parse_pad(v, row, at);
    else keymap_parse_keys(v, kKeyCommandTable[row].first, kKeyCommandTable[row].count, at);
    if (pads && player) keymap_pad_mark_given(row - 1);
    if (!pads) keymap_mark_named(row);
    return true;
  }
  case CONFIG_SECTION_CONTROLLER:
  case CONFIG_SECTION_CONTROLLER_DEVICE:
  case CONFIG_SECTION_VIDEO:               /* its own keys are [Graphics]' (above) */
  case CONFIG_SECTION_REWIND: return true; /* every other key is accepted and ignored */
  default: return false;                   /* [Features], and a key these sections do not have */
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
// READ_BINDINGS: the [KeyMap] and [GamepadMap] bindings alone (config_reload_bindings).
enum ReadScope { READ_ALL, READ_BINDINGS, READ_QUIET };

// One read of the settings (a file and what it includes): the files it has named, each
// by its full path, so that every file is read at most once, however often or however
// deep it is included, and the read as a whole reads at most CONFIG_READ_FILES files of
// CONFIG_MAX_FILE_BYTES together. A fan of includes (a file that includes itself four
// times) thus costs one read, not 4^11.
struct ReadSession {
  char *files[CONFIG_READ_FILES]; /* owned */
  u8 said[CONFIG_READ_FILES];     /* a repeat has been said, or the file was not readable */
  int count;
  bool full_said;
  ReadScope scope;
  u64 bytes; /* read so far */
  // The texts of a read that keeps none (bindings alone, quiet), freed at its end: owned.
  char *texts[CONFIG_READ_FILES];
  u64 lengths[CONFIG_READ_FILES];
  int text_count;
};

// A read of the settings keeps its texts for the run; any other read keeps each until it ends.
static void keep_text(char *text, u64 length, ReadSession *r) {
  if (r->scope != READ_ALL) {
    r->texts[r->text_count] = text;
    r->lengths[r->text_count++] = length;
    return;
  }
  char **grown = (char **)realloc(s_texts, (s_text_count + 1) * sizeof *s_texts);
  if (!grown) host_fatal_error("realloc failure");
  s_texts = grown;
  s_texts[s_text_count++] = text;
  g_host_settings.config_text = text;
}

// The kept copy of a quiet read's Shader value (one copy of each path).
static const char *quiet_shader(const char *value) {
  for (u32 i = 0; i < s_quiet_shader_count; i++)
    if (strcmp(s_quiet_shaders[i], value) == 0) return s_quiet_shaders[i];
  char **grown = (char **)realloc(s_quiet_shaders, (s_quiet_shader_count + 1) * sizeof *s_quiet_shaders);
  if (!grown) host_fatal_error("realloc failure");
  s_quiet_shaders = grown;
  char *copy = nullptr;
  text_replace_dup(&copy, value);
  if (!copy) host_fatal_error("malloc failed");
  return s_quiet_shaders[s_quiet_shader_count++] = copy;
}

// The end of a read: a quiet read's Shader value that points into a text of the read
// becomes its kept copy, and the texts the read does not keep are freed.
static void session_end(ReadSession *r) {
  for (int i = 0; i < r->count; i++) free(r->files[i]);
  r->count = 0;
  const char *shader = s_into->shader;
  for (int i = 0; i < r->text_count; i++) {
    const uintptr_t at = (uintptr_t)shader, from = (uintptr_t)r->texts[i];
    if (r->scope == READ_QUIET && shader && at >= from && at <= from + r->lengths[i])
      s_into->shader = quiet_shader(shader);
  }
  for (int i = 0; i < r->text_count; i++) free(r->texts[i]);
  r->text_count = 0;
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

static bool parse_ini(const char *path, int depth, ReadSession *session);

// An "!include" line of the file at depth: the file it names, unless this read has named
// it before. Each refusal is said once.
static void include_file(const char *path, char *rest, int depth, ReadSession *session) {
  const bool loud = session->scope != READ_QUIET;
  char *word_cursor = rest;
  char *name = text_next_word(&word_cursor);
  char *inc = path_replace_file_name(path, name);
  int slot = -1;
  switch (session_admit(session, inc, &slot)) {
  case ADMIT_NEW:
    if (depth > 10 || !parse_ini(inc, depth + 1, session)) {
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

// Whether a line's message of this kind is to be printed (a few of each kind a file).
static bool say(bool loud, TextSaid *said, const char *kind) { return loud && text_say(said, kind); }

static bool parse_ini(const char *path, int depth, ReadSession *session) {
  const ReadScope scope = session->scope;
  const bool loud = scope != READ_QUIET;
  u64 length = 0;
  char *text = read_whole_file_max(path, CONFIG_MAX_FILE_BYTES, &length);
  if (!text) return false;
  if (session->bytes + length > CONFIG_MAX_FILE_BYTES) {
    if (loud)
      fprintf(stderr, "Warning: %s: one read of the settings reads at most %d bytes; not reading it\n", path,
              (int)CONFIG_MAX_FILE_BYTES);
    free(text);
    return false;
  }
  session->bytes += length;
  const char *const end = text + length;
  keep_text(text, length, session);
  TextSaid said;
  text_said_begin(&said, path);
  TextSaid *const saved_said = s_line_said;
  int section = CONFIG_SECTION_NONE;
  int line_no = 0;
  for (char *cursor = text_skip_utf8_bom(text); cursor;) {
    char *line = text_next_line_in(&cursor, end);
    line_no++;
    if (!line[0]) continue;
    if (line[0] == '[') {
      section = section_of(line);
      if (scope == READ_BINDINGS && section != CONFIG_SECTION_KEYMAP && section != CONFIG_SECTION_GAMEPADMAP)
        section = SECTION_INVALID;
      else if (scope == READ_QUIET && section == CONFIG_SECTION_KEYMAP) section = SECTION_INVALID;
      else if (section == SECTION_INVALID && say(loud, &said, "Invalid .ini section"))
        fprintf(stderr, "%s:%d: Invalid .ini section %s\n", path, line_no, line);
      continue;
    }
    if (line[0] == '!') {
      const char *rest = text_skip_prefix(line + 1, "include ");
      if (rest) {
        include_file(path, (char *)rest, depth, session);
        continue;
      }
    }
    if (section == SECTION_INVALID) continue;
    if (section == CONFIG_SECTION_NONE) {
      if (say(scope == READ_ALL, &said, "Expecting [section]"))
        fprintf(stderr, "%s:%d: Expecting [section]\n", path, line_no);
      continue;
    }
    char *value = text_split_key_value(line);
    if (!value) {
      if (say(loud, &said, "Expecting 'key=value'"))
        fprintf(stderr, "%s:%d: Expecting 'key=value'\n", path, line_no);
      continue;
    }
    s_line_path = path;
    s_line_no = line_no;
    s_line_said = &said;
    if (!config_handle_key(section, line, value) && say(loud, &said, "Can't parse"))
      fprintf(stderr, "%s:%d: Can't parse '%s'\n", path, line_no, line);
    s_line_no = 0; /* a value handed over by other means (the launcher's) has no line */
    s_line_said = saved_said;
  }
  if (loud) text_said_end(&said);
  return true;
}

// A read of its own: path and everything it includes.
static bool read_settings_file(const char *path, int depth, ReadScope scope) {
  ReadSession session;
  memset(&session, 0, sizeof session);
  session.scope = scope;
  int slot;
  session_admit(&session, path, &slot);
  const bool read = parse_ini(path, depth, &session);
  session_end(&session);
  return read;
}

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
  if (!read_settings_file(path, 0, READ_ALL)) fprintf(stderr, "Warning: Unable to read config file %s\n", path);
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

void config_reload_bindings(const char *path) {
  keymap_clear();
  keymap_pad_clear();
  s_bindings_only = true;
  read_settings_file(path ? path : "config.ini", 0, READ_BINDINGS);
  read_settings_file("config.local.ini", 0, READ_BINDINGS);
  s_bindings_only = false;
  install_default_bindings();
}
