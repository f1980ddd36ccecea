// The table of config.ini's keys and their codecs: the bottom of the settings folder. Every
// other file of it reads and writes by these rows; this file calls none of them.
//
// [SECTION] The run's state of the table
// [SECTION] Codecs
// [SECTION] Value words
// [SECTION] The keys
// [SECTION] Sections
// [SECTION] Lookups
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/settings/settings.h"
#include "host/settings/settings_internal.h"
#include "host/text.h"
#include "launcher_lib/bindings/snes_controls.h" /* kTolvSnesButtons: [GamepadMap]'s default list */
#include "snapshot/rewind.h"    /* REWIND_DEPTH_*, REWIND_INTERVAL_*: the ring's limits */
#include "snapshot/runahead.h"  /* RUNAHEAD_MAX_FRAMES */

// [SECTION] The run's state of the table

HostSettings g_host_settings;
bool g_config_dirty;
ConfigReadPlace g_config_read_place = {"config.ini", 0, nullptr, false};

// All owned by this file.
static bool s_source_given[HOST_MAX_PLAYERS];
static bool s_deadzone_moved;
static bool s_rewind_keys;
static int s_player_count = 2;
static bool s_f7f8_layout;
static bool s_launcher_layout;
static bool s_outside_said[CONFIG_KEYS_MAX]; /* the keys whose value outside their range was said */

void config_set_player_count(int n) { s_player_count = n < 2 ? 2 : n > 8 ? 8 : n; }
int config_player_count(void) { return s_player_count; }
void config_set_rewind_keys(bool on) { s_rewind_keys = on; }
bool config_rewind_keys(void) { return s_rewind_keys; }
bool config_deadzone_moved(void) { return s_deadzone_moved; }
void config_set_deadzone_moved(bool moved) { s_deadzone_moved = moved; }
bool config_source_given(int i) { return i >= 0 && i < HOST_MAX_PLAYERS && s_source_given[i]; }
void config_set_source_given(int i, bool given) {
  if (i >= 0 && i < HOST_MAX_PLAYERS) s_source_given[i] = given;
}
void config_set_f7f8_layout(bool on) { s_f7f8_layout = on; }
bool config_f7f8_layout(void) { return s_f7f8_layout; }
void config_set_launcher_layout(bool on) { s_launcher_layout = on; }
bool config_launcher_layout(void) { return s_launcher_layout; }

void config_keys_forget(void) {
  memset(s_source_given, 0, sizeof s_source_given);
  s_deadzone_moved = false;
  memset(s_outside_said, 0, sizeof s_outside_said);
}

// [SECTION] Codecs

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

i64 config_key_hold(const ConfigKeyRow &k, i64 n) {
  if (k.range.rule == CONFIG_RANGE_NONE) return n;
  return n < k.range.min ? k.range.min : n > k.range.max ? k.range.max : n;
}

// Says once a run for key k that its value v, the number n as written, is outside its
// range (or, inside it, no power of two) and that used is used.
static void say_outside(const ConfigKeyRow &k, const char *v, i64 n, i64 used) {
  const ConfigRange &r = k.range;
  const int row = (int)(&k - kConfigKeys);
  const ConfigReadPlace &at = g_config_read_place;
  if (at.quiet || s_outside_said[row]) return;
  s_outside_said[row] = true;
  if (at.line) fprintf(stderr, "%s:%d: ", at.path, at.line);
  fprintf(stderr, "%s = %s is %s %d..%d; %lld is used\n", k.name, v,
          n >= r.min && n <= r.max ? "not a power of two in" : "outside", r.min, r.max, (long long)used);
}

// The number n of key k as its range takes it: a number inside (and ok) as it is; one
// outside becomes the row's value for it, said once a run with the key. False when the
// row refuses such a number (the reader then says it cannot parse the line).
static bool fit(const ConfigKeyRow &k, const char *v, i64 n, bool ok, i64 *out) {
  const ConfigRange &r = k.range;
  *out = n;
  if (ok && n >= r.min && n <= r.max) return true;
  if (r.rule == CONFIG_RANGE_REFUSED) return false;
  *out = r.rule == CONFIG_RANGE_OR ? r.value : n < r.min ? r.min : r.max;
  say_outside(k, v, n, *out);
  return true;
}

// Whether the title uses key k: [Rewind]'s keys only a title with rewind settings does.
static bool used_here(const ConfigKeyRow &k) { return k.writes != CONFIG_WRITES_REWIND || s_rewind_keys; }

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
// (the start-up holds it to its range), not 2, and Fullscreen = 257 is not 1; a 32-bit
// field's within its range, so RunAhead = 4294967297 is many frames, not 1, and
// 2147483648 is not negative. A row's range here is its users' (CONFIG_RANGE_AT_USE,
// CONFIG_RANGE_AT_USE_OR): a number outside it is said with what they take, as written
// (WindowScale = 258, not the 255 the field keeps).
static bool read_number(const ConfigKeyRow &k, HostSettings *s, const char *v) {
  const i64 n = parse_wide(v);
  const i64 lo = k.size == 4 ? INT32_MIN : 0, hi = k.size == 1 ? 255 : k.size == 2 ? 65535 : INT32_MAX;
  store(k, s, n < lo ? lo : n > hi ? hi : n);
  const ConfigRange &r = k.range;
  const bool outside = n < r.min || (n > r.max && !r.above_is_own);
  if (r.rule != CONFIG_RANGE_NONE && outside && used_here(k))
    say_outside(k, v, n, r.rule == CONFIG_RANGE_AT_USE_OR ? r.value : config_key_hold(k, n));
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
// An empty text is written as the row's word 0 ("auto").
static void show_text_or_word(const ConfigKeyRow &k, const HostSettings *s, char *out, size_t n) {
  const char *t = (const char *)field_of(k, s);
  if (t[0]) snprintf(out, n, "%s", t);
  else snprintf(out, n, "%s", config_key_word(k, 0));
}
static bool read_shader(const ConfigKeyRow &, HostSettings *s, const char *v) {
  s->shader = v[0] ? v : nullptr;
  return true;
}
static void show_shader(const ConfigKeyRow &, const HostSettings *s, char *out, size_t n) {
  snprintf(out, n, "%s", s->shader ? s->shader : "");
}

// A boolean 0 or 1; the row's word 2 ("adaptive") or "2" is 2.
static bool read_vsync(const ConfigKeyRow &k, HostSettings *s, const char *v) {
  bool b = true;
  const bool two = config_key_word_of(k, v) == 2 || strcmp(v, "2") == 0;
  if (!two && !text_parse_bool(v, &b)) return false;
  store(k, s, two ? 2 : b ? 1 : 0);
  return true;
}

// The value a word names; a text that is none of the words is refused.
static bool read_word(const ConfigKeyRow &k, HostSettings *s, const char *v) {
  const int w = config_key_word_of(k, v);
  if (w < 0) return false;
  store(k, s, w);
  return true;
}
// The value a word names; any other text is word 0.
static bool read_word_or_first(const ConfigKeyRow &k, HostSettings *s, const char *v) {
  const int w = config_key_word_of(k, v);
  store(k, s, w < 0 ? 0 : w);
  return true;
}
// A value's word; one beyond the words is written as word 0.
static void show_word(const ConfigKeyRow &k, const HostSettings *s, char *out, size_t n) {
  const i64 v = load(k, s);
  snprintf(out, n, "%s", config_key_word(k, v >= 0 && v < k.word_count ? (int)v : 0));
}

// The text is cut at each 'x': the first part that reads as a number other than 0 is the
// width, the part after it the height; the row's word 0 ("Auto") is 0 x 0. A side beyond
// 32 bits is held there, not wrapped (4294967297 is not 1), and said; start-up then fits
// each side to the display.
static bool read_window_size(const ConfigKeyRow &k, HostSettings *s, const char *v) {
  if (config_key_word_of(k, v) == 0) {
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

// The old default 10000 is read as the row's default, and the file rewritten at start.
static bool read_deadzone(const ConfigKeyRow &k, HostSettings *s, const char *v) {
  read_ranged(k, s, v);
  if (s->gamepad_deadzone == 10000) {
    read_ranged(k, s, k.value);
    if (!g_config_read_place.quiet) s_deadzone_moved = true;
  }
  return true;
}

static bool read_source(const ConfigKeyRow &k, HostSettings *s, const char *v) {
  if (!read_ranged(k, s, v)) return false;
  if (!g_config_read_place.quiet) s_source_given[(k.field - offsetof(HostSettings, source)) / sizeof s->source[0]] = true;
  return true;
}

static constexpr ConfigKeyCodec k_flag = {read_flag, show_flag, CONFIG_FIELD_NUMBER};
static constexpr ConfigKeyCodec k_truth = {read_flag, show_truth, CONFIG_FIELD_NUMBER};
static constexpr ConfigKeyCodec k_nonzero = {read_nonzero, nullptr, CONFIG_FIELD_NUMBER};
static constexpr ConfigKeyCodec k_number = {read_number, show_number, CONFIG_FIELD_NUMBER};
static constexpr ConfigKeyCodec k_ranged = {read_ranged, show_number, CONFIG_FIELD_NUMBER};
static constexpr ConfigKeyCodec k_power_of_two = {read_power_of_two, show_number, CONFIG_FIELD_NUMBER};
static constexpr ConfigKeyCodec k_text = {read_text, show_text, CONFIG_FIELD_TEXT};
static constexpr ConfigKeyCodec k_text_or_word = {read_text, show_text_or_word, CONFIG_FIELD_TEXT};
static constexpr ConfigKeyCodec k_shader = {read_shader, show_shader, CONFIG_FIELD_POINTER};
static constexpr ConfigKeyCodec k_vsync = {read_vsync, show_word, CONFIG_FIELD_NUMBER};
static constexpr ConfigKeyCodec k_word = {read_word, show_word, CONFIG_FIELD_NUMBER};
static constexpr ConfigKeyCodec k_word_or_first = {read_word_or_first, show_word, CONFIG_FIELD_NUMBER};
static constexpr ConfigKeyCodec k_window_size = {read_window_size, nullptr, CONFIG_FIELD_SIZE};
static constexpr ConfigKeyCodec k_deadzone = {read_deadzone, show_number, CONFIG_FIELD_NUMBER};
static constexpr ConfigKeyCodec k_source = {read_source, show_number, CONFIG_FIELD_NUMBER};

// [SECTION] Value words

// DisplayAspect: 4:3, the two wide ones and the stretched one, each with the names older
// files and other front ends gave it.
static constexpr ConfigWord k_aspect_words[] = {
    {"4:3", "CRT|0|Classic|Original"},
    {"16:9", "8:7|SquarePixels|1|Hack|Wide"},
    {"16:10", "SteamDeck|2|Deck|8:5"},
    {"1:1", "SquareFrame|3|Stretch|Estirado|Full"},
};
static constexpr ConfigWord k_output_method_words[] = {{"SDL"}, {"SDL-Software"}, {"OpenGL"}}; /* any other text: SDL */
static constexpr ConfigWord k_vsync_words[] = {{"0"}, {"1"}, {"adaptive"}};
static constexpr ConfigWord k_auto_words[] = {{"Auto"}};
static constexpr ConfigWord k_renderer_words[] = {{"auto"}}; /* an empty Renderer is written as word 0 */
#define WORDS(w) .words = w, .word_count = (u8)(sizeof w / sizeof w[0])

// [SECTION] The keys

// [GamepadMap]'s default controls list: the SNES button table's default gamepad sources in
// its order, joined by ", " after lead blanks. Player 1's row has always been written with
// two ("Controls =   DpadUp, ..."), player 2's with none.
static constexpr size_t pad_list_length(size_t lead) {
  size_t n = lead;
  for (int i = 0; i < TOLV_SNES_CONTROLS; i++)
    n += (i ? 2 : 0) + std::char_traits<char>::length(kTolvSnesButtons[i].pad_default);
  return n;
}
template <size_t Lead> struct PadListText {
  char text[pad_list_length(Lead) + 1];
  constexpr PadListText() : text() {
    size_t n = 0;
    while (n < Lead) text[n++] = ' ';
    for (int i = 0; i < TOLV_SNES_CONTROLS; i++) {
      if (i) {
        text[n++] = ',';
        text[n++] = ' ';
      }
      for (const char *c = kTolvSnesButtons[i].pad_default; *c; c++) text[n++] = *c;
    }
    text[n] = 0;
  }
};
static constexpr PadListText<2> k_controls_default;    /* "  DpadUp, DpadDown, ..., Lb, Rb" */
static constexpr PadListText<0> k_controls_p2_default; /* "DpadUp, DpadDown, ..., Lb, Rb" */

// A row's setting: its member of HostSettings, the member's offset and width.
#define FIELD(m)                                                                                                       \
  .field_name = #m, .field = (u16)offsetof(HostSettings, m), .size = (u8)sizeof(((HostSettings *)nullptr)->m)

// Player n's gamepad slot and input source (players 3 to 8: written for the title's count).
#define PLAYER_ROWS(n, order)                                                                                          \
  {.section = "GamepadMap", .name = "EnableGamepad" #n, .value = "false", .codec = &k_truth,                          \
   FIELD(enable_gamepad[n - 1]), .writes = CONFIG_WRITES_PLAYER, .write_order = order},                               \
      {.section = "Controller", .name = "SourceP" #n, .value = "0", .codec = &k_source, FIELD(source[n - 1]),          \
       .range = {CONFIG_RANGE_REFUSED, 0, 2, 0}, .writes = CONFIG_WRITES_GIVEN, .write_order = order + 1}

// The keys, the template's lines first in its order; a key the template does not write
// has its default here alone (CONFIG_TEMPLATE_NO).
constexpr ConfigKeyRow kConfigKeys[] = {
    {.section = "General", .name = "Autosave", .value = "0",
     .comment = "# Automatically save state on quit and reload on start\n",
     .in_template = CONFIG_TEMPLATE_LINE_AND_GAP, .codec = &k_nonzero, FIELD(autosave),
     .launcher = CONFIG_LAUNCHER_FIXED, .launcher_order = 1},
    {.section = "General", .name = "DisableFrameDelay", .value = "0",
     .comment = "# Disable the SDL_Delay that happens each frame (slightly better\n"
                "# perf if your display is set to exactly 60hz)\n",
     .in_template = CONFIG_TEMPLATE_LINE_AND_GAP, .codec = &k_flag, FIELD(disable_frame_delay),
     .launcher = CONFIG_LAUNCHER_FIXED, .launcher_order = 2},
    {.section = "Graphics", .name = "WindowSize", .value = "Auto", .comment = "# Window size (Auto or WidthxHeight)\n",
     .in_template = CONFIG_TEMPLATE_LINE_AND_GAP, .codec = &k_window_size, FIELD(window_width),
     .range = {CONFIG_RANGE_HELD, INT32_MIN, INT32_MAX, 0}, WORDS(k_auto_words)},
    // 0 windowed, 1 desktop full screen, 2 full screen with a mode change (desktop full
    // screen here); start-up plays any other number windowed.
    {.section = "Graphics", .name = "Fullscreen", .value = "0",
     .comment = "# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)\n",
     .in_template = CONFIG_TEMPLATE_LINE_AND_GAP, .codec = &k_number, FIELD(fullscreen),
     .range = {CONFIG_RANGE_AT_USE_OR, 0, 2, 0}, .writes = CONFIG_WRITES_CHANGED, .write_order = 2,
     .launcher = CONFIG_LAUNCHER_SHOWN, .launcher_order = 8},
    // 0 is 2 at start-up (config_window_scale); start-up holds a larger one to 10, and to
    // what the display holds. The launcher's scale row shows 1..5 of it.
    {.section = "Graphics", .name = "WindowScale", .value = "3",
     .comment = "# Window scale (1=100%, 2=200%, 3=300%, etc.)\n", .in_template = CONFIG_TEMPLATE_LINE_AND_GAP,
     .codec = &k_number, FIELD(window_scale), .range = {CONFIG_RANGE_AT_USE, 0, 10, 0},
     .writes = CONFIG_WRITES_CHANGED, .write_order = 1, .launcher = CONFIG_LAUNCHER_SHOWN, .launcher_order = 9},
    {.section = "Graphics", .name = "NewRenderer", .value = "1",
     .comment = "# Use the optimized SNES PPU implementation\n", .in_template = CONFIG_TEMPLATE_LINE_AND_GAP,
     .codec = &k_flag, FIELD(new_renderer), .launcher = CONFIG_LAUNCHER_FIXED, .launcher_order = 10},
    {.section = "Graphics", .name = "IgnoreAspectRatio", .value = "0", .comment = "# Don't keep the aspect ratio\n",
     .in_template = CONFIG_TEMPLATE_LINE_AND_GAP, .codec = &k_flag, FIELD(ignore_aspect),
     .writes = CONFIG_WRITES_CHANGED, .write_order = 37, .launcher = CONFIG_LAUNCHER_SHOWN, .launcher_order = 7},
    {.section = "Graphics", .name = "NoSpriteLimits", .value = "1",
     .comment = "# Remove the sprite limits per scan line\n", .in_template = CONFIG_TEMPLATE_LINE_AND_GAP,
     .codec = &k_flag, FIELD(no_sprite_limits), .launcher = CONFIG_LAUNCHER_FIXED, .launcher_order = 13},
    {.section = "Sound", .name = "EnableAudio", .value = "1", .in_template = CONFIG_TEMPLATE_LINE, .codec = &k_flag,
     FIELD(enable_audio), .writes = CONFIG_WRITES_CHANGED, .write_order = 8, .launcher = CONFIG_LAUNCHER_FIXED,
     .launcher_order = 18},
    {.section = "Sound", .name = "Volume", .value = "100",
     .comment = "# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar.\n",
     .in_template = CONFIG_TEMPLATE_LINE, .codec = &k_ranged, FIELD(volume), .range = {CONFIG_RANGE_HELD, 0, 100, 0},
     .writes = CONFIG_WRITES_CHANGED, .write_order = 19, .launcher = CONFIG_LAUNCHER_SHOWN, .launcher_order = 19},
    {.section = "Sound", .name = "AudioFreq", .value = "32000", .in_template = CONFIG_TEMPLATE_LINE,
     .codec = &k_ranged, FIELD(audio_freq), .range = {CONFIG_RANGE_OR, 11025, 48000, 44100},
     .writes = CONFIG_WRITES_CHANGED, .write_order = 9, .launcher = CONFIG_LAUNCHER_FIXED, .launcher_order = 20},
    {.section = "Sound", .name = "AudioChannels", .value = "2", .in_template = CONFIG_TEMPLATE_LINE,
     .codec = &k_ranged, FIELD(audio_channels), .range = {CONFIG_RANGE_OR, 1, 2, 2},
     .launcher = CONFIG_LAUNCHER_FIXED, .launcher_order = 21},
    {.section = "Sound", .name = "AudioSamples", .value = "2048", .in_template = CONFIG_TEMPLATE_LINE_AND_GAP,
     .codec = &k_power_of_two, FIELD(audio_samples), .range = {CONFIG_RANGE_OR, 1, 32768, 2048},
     .launcher = CONFIG_LAUNCHER_FIXED, .launcher_order = 22},
    {.section = "KeyMap", .name = "Fullscreen", .value = "Alt+Return",
     .comment = "# This section is for system-level shortcuts (save/load state,\n"
                "# fullscreen, pause, etc.). The 12 SNES controller buttons live\n"
                "# in keybinds.ini next to the executable.\n",
     .in_template = CONFIG_TEMPLATE_LINE, .launcher = CONFIG_LAUNCHER_FIXED, .launcher_order = 23},
    {.section = "KeyMap", .name = "Reset", .value = "Ctrl+r", .in_template = CONFIG_TEMPLATE_LINE,
     .launcher = CONFIG_LAUNCHER_FIXED, .launcher_order = 25},
    {.section = "KeyMap", .name = "Pause", .value = "Shift+p", .in_template = CONFIG_TEMPLATE_LINE,
     .launcher = CONFIG_LAUNCHER_FIXED, .launcher_order = 26},
    {.section = "KeyMap", .name = "PauseDimmed", .value = "p", .in_template = CONFIG_TEMPLATE_LINE},
    {.section = "KeyMap", .name = "Turbo", .value = "Tab", .in_template = CONFIG_TEMPLATE_LINE,
     .launcher = CONFIG_LAUNCHER_FIXED, .launcher_order = 24},
    {.section = "KeyMap", .name = "WindowBigger", .value = "Ctrl+Up", .in_template = CONFIG_TEMPLATE_LINE},
    {.section = "KeyMap", .name = "WindowSmaller", .value = "Ctrl+Down", .in_template = CONFIG_TEMPLATE_LINE},
    {.section = "KeyMap", .name = "VolumeUp", .value = "Keypad +", .in_template = CONFIG_TEMPLATE_LINE},
    {.section = "KeyMap", .name = "VolumeDown", .value = "Keypad -", .in_template = CONFIG_TEMPLATE_LINE},
    {.section = "KeyMap", .name = "DisplayPerf", .value = "f", .in_template = CONFIG_TEMPLATE_LINE},
    {.section = "KeyMap", .name = "ToggleRenderer", .value = "r", .in_template = CONFIG_TEMPLATE_LINE},
    {.section = "KeyMap", .name = "SaveStateMenu", .value = "F11", .in_template = CONFIG_TEMPLATE_LINE,
     .only = CONFIG_ONLY_PLAIN, .launcher = CONFIG_LAUNCHER_FIXED, .launcher_order = 28},
    {.section = "KeyMap", .name = "Rewind", .value = "F12", .in_template = CONFIG_TEMPLATE_LINE,
     .only = CONFIG_ONLY_PLAIN, .launcher = CONFIG_LAUNCHER_FIXED, .launcher_order = 29},
    {.section = "KeyMap", .name = "Load",
     .value = "     F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10",
     .in_template = CONFIG_TEMPLATE_LINE, .only = CONFIG_ONLY_PLAIN},
    {.section = "KeyMap", .name = "SaveStateMenu", .value = "F7", .in_template = CONFIG_TEMPLATE_LINE,
     .only = CONFIG_ONLY_F7F8, .launcher = CONFIG_LAUNCHER_FIXED, .launcher_order = 28},
    {.section = "KeyMap", .name = "Rewind", .value = "F8", .in_template = CONFIG_TEMPLATE_LINE,
     .only = CONFIG_ONLY_F7F8, .launcher = CONFIG_LAUNCHER_FIXED, .launcher_order = 29},
    {.section = "KeyMap", .name = "Load", .value = "F1,F2,F3,F4,F5,F6,F11,F12,F9,F10",
     .in_template = CONFIG_TEMPLATE_LINE, .only = CONFIG_ONLY_F7F8},
    {.section = "KeyMap", .name = "Save",
     .value = "Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10",
     .in_template = CONFIG_TEMPLATE_LINE_AND_GAP},
    {.section = "GamepadMap", .name = "EnableGamepad1", .value = "true",
     .comment = "# Enable each player's gamepad slot. SDL_GameController-compatible\n"
                "# controllers (Xbox, PlayStation, Switch Pro, etc.) auto-detect\n"
                "# when plugged in. Set to false to force keyboard-only.\n",
     .in_template = CONFIG_TEMPLATE_LINE, .codec = &k_truth, FIELD(enable_gamepad[0]),
     .writes = CONFIG_WRITES_CHANGED, .write_order = 10, .launcher = CONFIG_LAUNCHER_FIXED, .launcher_order = 30},
    {.section = "GamepadMap", .name = "EnableGamepad2", .value = "true", .in_template = CONFIG_TEMPLATE_LINE_AND_GAP,
     .codec = &k_truth, FIELD(enable_gamepad[1]), .writes = CONFIG_WRITES_CHANGED, .write_order = 11,
     .launcher = CONFIG_LAUNCHER_FIXED, .launcher_order = 31},
    {.section = "GamepadMap", .name = "Controls", .value = k_controls_default.text,
     .comment = "# Default Xbox-layout mapping. Order matches kKeys_Controls:\n"
                "#   Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R\n"
                "# Edit + restart to rebind. Shoulder = L1/Lb (top), trigger = L2.\n",
     .in_template = CONFIG_TEMPLATE_LINE, .launcher = CONFIG_LAUNCHER_FIXED, .launcher_order = 32},
    {.section = "GamepadMap", .name = "ControlsP2", .value = k_controls_p2_default.text,
     .in_template = CONFIG_TEMPLATE_LINE},
    // Not in the template.
    {.section = "KeyMap", .name = "Controls", .value = "Up, Down, Left, Right, Space, Return, X, Z, S, A, C, V"},
    {.section = "KeyMap", .name = "ToggleWidescreen", .value = "Alt+w", .launcher = CONFIG_LAUNCHER_FIXED,
     .launcher_order = 27},
    {.section = "KeyMap", .name = "OpenLauncher", .value = "Ctrl+L", .only = CONFIG_ONLY_LAUNCHER},
    {.section = "General", .name = "EnableReferenceOracle", .value = "1", .codec = &k_flag, FIELD(reference_oracle)},
    // The frames run ahead: the reader keeps any number, run-ahead uses at most its limit
    // (a larger one is the count ToggleRunAhead writes).
    {.section = "General", .name = "RunAhead", .value = "0", .codec = &k_number, FIELD(run_ahead),
     .range = {.rule = CONFIG_RANGE_AT_USE, .min = 0, .max = RUNAHEAD_MAX_FRAMES, .above_is_own = true},
     .writes = CONFIG_WRITES_CHANGED, .write_order = 18,
     .launcher = CONFIG_LAUNCHER_FIXED, .launcher_order = 4},
    {.section = "General", .name = "DisplayPerfInTitle", .value = "0", .codec = &k_flag, FIELD(display_perf_in_title)},
    {.section = "General", .name = "SkipLauncher", .value = "0", .codec = &k_flag, FIELD(skip_launcher),
     .writes = CONFIG_WRITES_CHANGED, .write_order = 12, .launcher = CONFIG_LAUNCHER_FIXED, .launcher_order = 3},
    {.section = "Graphics", .name = "VSync", .value = "1", .codec = &k_vsync, FIELD(vsync), WORDS(k_vsync_words),
     .writes = CONFIG_WRITES_CHANGED, .write_order = 16, .launcher = CONFIG_LAUNCHER_SHOWN, .launcher_order = 16},
    {.section = "Graphics", .name = "DisplayAspect", .value = "4:3", .codec = &k_word, FIELD(display_aspect),
     WORDS(k_aspect_words), .writes = CONFIG_WRITES_CHANGED, .write_order = 3, .launcher = CONFIG_LAUNCHER_SHOWN,
     .launcher_order = 5},
    {.section = "Graphics", .name = "OutputMethod", .value = "SDL", .codec = &k_word_or_first, FIELD(output_method),
     WORDS(k_output_method_words), .writes = CONFIG_WRITES_CHANGED, .write_order = 4,
     .launcher = CONFIG_LAUNCHER_CRT, .launcher_order = 14, .launcher_text = k_output_method_words[2].name},
    {.section = "Graphics", .name = "LinearFiltering", .value = "0", .codec = &k_flag, FIELD(linear_filtering),
     .writes = CONFIG_WRITES_CHANGED, .write_order = 5, .launcher = CONFIG_LAUNCHER_SHOWN, .launcher_order = 11},
    {.section = "Graphics", .name = "Shader", .value = "", .codec = &k_shader, FIELD(shader),
     .writes = CONFIG_WRITES_CHANGED, .write_order = 6, .launcher = CONFIG_LAUNCHER_SHOWN, .launcher_order = 12},
    {.section = "Graphics", .name = "Widescreen", .value = "0", .codec = &k_flag, FIELD(widescreen),
     .writes = CONFIG_WRITES_CHANGED, .write_order = 7, .launcher = CONFIG_LAUNCHER_SHOWN, .launcher_order = 6},
    {.section = "Graphics", .name = "FrameBlend", .value = "0", .codec = &k_flag, FIELD(frame_blend),
     .writes = CONFIG_WRITES_CHANGED, .write_order = 15, .launcher = CONFIG_LAUNCHER_FIXED, .launcher_order = 15},
    // A renderer's name (host/renderer.cpp has them); empty: chosen by OutputMethod.
    {.section = "Graphics", .name = "Renderer", .value = "", .codec = &k_text_or_word, FIELD(renderer),
     WORDS(k_renderer_words), .writes = CONFIG_WRITES_CHANGED, .write_order = 17, .launcher = CONFIG_LAUNCHER_CRT,
     .launcher_order = 17, .launcher_text = "opengl"},
    {.section = "GamepadMap", .name = "GamepadDeadzone", .value = "3277", .codec = &k_deadzone,
     FIELD(gamepad_deadzone), .range = {CONFIG_RANGE_HELD, 0, 32767, 0}, .writes = CONFIG_WRITES_CHANGED,
     .write_order = 13},
    {.section = "Netplay", .name = "PlayerName", .value = "", .codec = &k_text, FIELD(player_name),
     .writes = CONFIG_WRITES_CHANGED, .write_order = 14},
    {.section = "Controller", .name = "RewindGesture", .value = "Select+R3", .codec = &k_text, FIELD(rewind_gesture)},
    {.section = "Controller", .name = "LauncherGesture", .value = "Select+L3", .codec = &k_text,
     FIELD(launcher_gesture)},
    {.section = "Controller", .name = "SourceP1", .value = "1", .codec = &k_source, FIELD(source[0]),
     .range = {CONFIG_RANGE_REFUSED, 0, 2, 0}, .writes = CONFIG_WRITES_GIVEN, .write_order = 20},
    {.section = "Controller", .name = "SourceP2", .value = "0", .codec = &k_source, FIELD(source[1]),
     .range = {CONFIG_RANGE_REFUSED, 0, 2, 0}, .writes = CONFIG_WRITES_GIVEN, .write_order = 21},
    PLAYER_ROWS(3, 22),
    PLAYER_ROWS(4, 24),
    PLAYER_ROWS(5, 26),
    PLAYER_ROWS(6, 28),
    PLAYER_ROWS(7, 30),
    PLAYER_ROWS(8, 32),
    {.section = "Rewind", .name = "Enabled", .value = "1", .codec = &k_flag, FIELD(rewind_enabled),
     .writes = CONFIG_WRITES_REWIND, .write_order = 34},
    // The ring's limits; the reader keeps any number, the ring holds it to them.
    {.section = "Rewind", .name = "Depth", .value = "60", .codec = &k_number, FIELD(rewind_depth),
     .range = {CONFIG_RANGE_AT_USE, REWIND_DEPTH_MIN, REWIND_DEPTH_MAX, 0}, .writes = CONFIG_WRITES_REWIND,
     .write_order = 35},
    {.section = "Rewind", .name = "Interval", .value = "6", .codec = &k_number, FIELD(rewind_interval),
     .range = {CONFIG_RANGE_AT_USE, REWIND_INTERVAL_MIN, REWIND_INTERVAL_MAX, 0}, .writes = CONFIG_WRITES_REWIND,
     .write_order = 36},
    {.section = "Diagnostics", .name = "ExposeCoverageMod", .value = "0", .codec = &k_flag,
     FIELD(expose_coverage_mod)},
    // Unset (-1) until a file says it.
    {.section = "Diagnostics", .name = "CoverageCapture", .codec = &k_flag, FIELD(coverage_capture)},
};
#undef FIELD
#undef PLAYER_ROWS
#undef WORDS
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

// [SECTION] Sections

const ConfigSection kConfigSections[] = {
    {.name = "KeyMap", .keys = CONFIG_SECTION_KEYS},
    {.name = "Graphics"},
    {.name = "Sound"},
    {.name = "General"},
    {.name = "Features"}, /* the mod system's now: its keys cannot be parsed here */
    {.name = "GamepadMap", .keys = CONFIG_SECTION_PAD},
    {.name = "Netplay"},
    {.name = "Controller", .keys = CONFIG_SECTION_ANY},
    {.name = "Controller.", .prefix = 1, .keys = CONFIG_SECTION_ANY}, /* a device's own section */
    {.name = "Video", .keys = CONFIG_SECTION_ANY},     /* its own keys are [Graphics]' (kConfigKeyAlso) */
    {.name = "Emulation", .keys = CONFIG_SECTION_ANY}, /* as [Video] */
    {.name = "Rewind", .keys = CONFIG_SECTION_ANY},
    {.name = "Diagnostics"},
};
const int kConfigSectionCount = (int)(sizeof kConfigSections / sizeof kConfigSections[0]);

const ConfigSection *config_section(const char *name) {
  for (const ConfigSection &s : kConfigSections)
    if (s.prefix ? text_skip_prefix_nocase(name, s.name) != nullptr : text_equal_nocase(name, s.name)) return &s;
  return nullptr;
}

const ConfigSection *config_section_of_header(const char *header) {
  if (header[0] != '[') return nullptr;
  for (const ConfigSection &s : kConfigSections) {
    const char *rest = text_skip_prefix_nocase(header + 1, s.name);
    // A device's section is its prefix and anything after it ("[Controller.pad", too).
    if (rest && (s.prefix || strcmp(rest, "]") == 0)) return &s;
  }
  return nullptr;
}

// [SECTION] Lookups

bool config_key_in_layout(const ConfigKeyRow &k, bool f7f8_layout, bool launcher) {
  return k.only == CONFIG_ONLY_EVERY || (k.only == CONFIG_ONLY_PLAIN && !f7f8_layout) ||
         (k.only == CONFIG_ONLY_F7F8 && f7f8_layout) || (k.only == CONFIG_ONLY_LAUNCHER && launcher);
}

// Whether some key layout takes both rows.
static bool share_a_layout(const ConfigKeyRow &a, const ConfigKeyRow &b) {
  for (int f7f8 = 0; f7f8 < 2; f7f8++)
    for (int launcher = 0; launcher < 2; launcher++)
      if (config_key_in_layout(a, f7f8, launcher) && config_key_in_layout(b, f7f8, launcher)) return true;
  return false;
}

int config_rows_in_order(const ConfigKeyRow *table, int count, u8 ConfigKeyRow::*order, const ConfigKeyRow **out,
                         char *why, size_t why_size) {
  int n = 0;
  for (int number = 1; number <= 255; number++)
    for (int i = 0; i < count; i++) {
      if (table[i].*order != number) continue;
      for (int j = 0; j < i; j++)
        if (table[j].*order == number && share_a_layout(table[j], table[i])) {
          snprintf(why, why_size, "rows [%s] %s and [%s] %s are both number %d", table[j].section, table[j].name,
                   table[i].section, table[i].name, number);
          return -1;
        }
      out[n++] = &table[i];
    }
  return n;
}

bool config_section_is(const char *name, ConfigSectionKeys keys) {
  const ConfigSection *s = config_section(name);
  return s && s->keys == keys;
}

const ConfigKeyRow *config_binding(ConfigSectionKeys keys, const char *name) {
  for (const ConfigKeyRow &k : kConfigKeys)
    if (!k.codec && config_section_is(k.section, keys) && text_equal_nocase(k.name, name) &&
        config_key_in_layout(k, s_f7f8_layout, s_launcher_layout))
      return &k;
  return nullptr;
}

const ConfigKeyRow *config_key_of_field(size_t offset) {
  for (const ConfigKeyRow &k : kConfigKeys)
    if (k.codec && k.field == offset) return &k;
  return nullptr;
}

const char *config_key_word(const ConfigKeyRow &k, int i) { return i >= 0 && i < k.word_count ? k.words[i].name : ""; }

// Whether text is the n bytes at w, in any letter case (ASCII only, whatever the locale).
static bool same_word(const char *w, size_t n, const char *text) {
  for (size_t i = 0; i < n; i++) {
    const char a = w[i], b = text[i];
    if (!b || (a | (a >= 'A' && a <= 'Z' ? 0x20 : 0)) != (b | (b >= 'A' && b <= 'Z' ? 0x20 : 0))) return false;
  }
  return !text[n];
}

int config_key_word_of(const ConfigKeyRow &k, const char *text) {
  for (int i = 0; i < k.word_count; i++) {
    if (same_word(k.words[i].name, strlen(k.words[i].name), text)) return i;
    for (const char *w = k.words[i].also; w;) {
      const char *bar = strchr(w, '|');
      if (same_word(w, bar ? (size_t)(bar - w) : strlen(w), text)) return i;
      w = bar ? bar + 1 : nullptr;
    }
  }
  return -1;
}

int config_window_scale_max(void) { return CONFIG_ROW(window_scale)->range.max; }

void config_keys_apply_defaults(HostSettings *s) {
  const bool quiet = g_config_read_place.quiet;
  g_config_read_place.quiet = true;
  for (const ConfigKeyRow &k : kConfigKeys)
    if (k.codec && k.value) k.codec->read(k, s, k.value);
  g_config_read_place.quiet = quiet;
  s->coverage_capture = -1;
}
