// Fuzz target of config.ini, the player's settings file: its reader and its writer
// together, as a run of the game uses them.
//
// The input is one or more files: the first is config.ini, each line "@@file NAME" starts
// the next one (config.local.ini, the overlay, or a file an "!include" line names). A NAME
// is 1 to 40 letters, digits, blanks, '.', '_' and '-', not starting with '.', not ending in
// ".bak" and holding no ".tmp" (the writer's own files); a file with any other name, a
// repeated one and more than four are left out. The files are written into the target's
// own folder, where the run works (the reader takes config.local.ini from the working
// directory). What the run does besides the files (the player count, whether the title has
// rewind settings, the F7/F8 layout, which settings the player changes and to what) comes
// from a hash of the whole input.
//
// One input is a run:
//  1. the start-up's read: config.ini, then config.local.ini over it;
//  2. the launcher's quiet read of the same files into a record of its own;
//  3. a rewrite with nothing changed;
//  4. a rewrite after the player changed some of the settings the writer owns;
//  5. the next start's read of what was written, and the launcher's re-reads of the key
//     and gamepad bindings.
// Besides a crash, an overread, undefined behaviour, a hang or a fatal exit (none is
// allowed from any line of a settings file), it stops when
//  - a read leaves a setting outside what the reader promises (volume 0..100, the display
//    aspect 0..3, the sound device's values in their ranges, vsync 0..2, sources 0..2,
//    flags 0 or 1, text fields ended within their size), or a binding table outside its
//    bounds;
//  - the quiet read gives other settings than the start-up's read, or changes the host's;
//  - the rewrite with nothing changed changes the file (beyond the documented migrations:
//    old volume keys, the old dead zone, the MSU-1 lines that left [Sound]);
//  - a rewrite drops, changes or reorders a line the player wrote that does not set one
//    of the written settings (in its section, or in one that shares its key), or adds a line that is neither a written setting, its
//    section's header nor an empty line;
//  - the next start reads a changed setting as anything but its new value where the
//    reader takes it from a line of config.ini the writer owns, finds no line for it at
//    all, or reads any other setting or binding otherwise than before.
// "Lines", "sections" and "a line that sets a key" are this target's own reading of the
// rules the reader and writer follow, not the program's functions: a line is the bytes up
// to a line feed; a header is what the reader takes for one (the text before any NUL byte
// and '#', without blanks and carriage returns at either end, starting with '['), and a
// section of name S is the lines under a header that is exactly "[S]" (any letter case);
// a line sets key K when, after blanks and at most one '#' with blanks, it starts with K
// (any case) followed by blanks and '='.
// Standard error (every refused line is reported) is closed by the test's run
// (-close_fd_mask=2); what the target finds goes to the error output it had at start.
#include "host/settings/settings.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/host_log.h"
#include "host/title.h"

#include "../../launcher_lib/fuzz/fuzz_scratch.h"

// [SECTION] the stand-ins of what the reader and writer call besides themselves
const TitleDescriptor g_title_descriptor = {};
const TitleDescriptor *g_title = &g_title_descriptor;
[[noreturn]] void host_fatal_error(const char *msg);

namespace {

// The error output from before libFuzzer closes standard error.
const int s_report_fd = dup(2);
const FuzzScratch s_scratch("host_config_fuzz");
const bool s_in_scratch = chdir(s_scratch.dir.c_str()) == 0;

[[noreturn]] __attribute__((format(printf, 1, 2))) void fault(const char *fmt, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(text, sizeof text - 1, fmt, ap);
  va_end(ap);
  if (n < 0) n = 0;
  if ((size_t)n > sizeof text - 2) n = (int)sizeof text - 2;
  text[n++] = '\n';
  if (s_report_fd >= 0) (void)!write(s_report_fd, text, (size_t)n);
  abort();
}

} // namespace

void host_fatal_error(const char *msg) { fault("fatal exit: %s", msg ? msg : "(null)"); }

namespace {

// [SECTION] bytes and text

char fold(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }
bool equal_nocase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}
bool blank(char c) { return c == ' ' || c == '\t'; }

u64 fnv1a64(const uint8_t *p, size_t n) {
  u64 h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

struct Rng {
  u64 s;
  u64 next() {
    u64 z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  int below(int n) { return (int)(next() % (u64)n); }
};

// A regular file's bytes as the reader takes them (its size as it stands); false when it
// is missing or not a regular file.
bool read_regular(const std::string &path, std::string *out) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out->assign((size_t)st.st_size, '\0');
  const size_t got = st.st_size ? fread(&(*out)[0], 1, (size_t)st.st_size, f) : 0;
  fclose(f);
  return got == (size_t)st.st_size;
}

std::string full_path(const std::string &path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

bool has_bom(const std::string &t) { return t.size() >= 3 && t.compare(0, 3, "\xEF\xBB\xBF") == 0; }

// A line as the reader sees it: the text before any NUL byte, without its comment and
// without blanks (and carriage returns at the end).
std::string reader_text(const std::string &line) {
  std::string t = line.substr(0, line.find('\0'));
  const size_t hash = t.find('#');
  if (hash != std::string::npos) t.resize(hash);
  size_t e = t.size();
  while (e && (blank(t[e - 1]) || t[e - 1] == '\r' || t[e - 1] == '\n')) e--;
  size_t b = 0;
  while (b < e && blank(t[b])) b++;
  return t.substr(b, e - b);
}

enum LineSets { SETS_NOT, SETS_ACTIVE, SETS_COMMENTED };
// Whether the line sets key: after blanks and at most one '#' with blanks, the key in any
// case, blanks, '='.
LineSets line_sets(const std::string &line, const char *key) {
  size_t p = 0;
  while (p < line.size() && blank(line[p])) p++;
  bool commented = false;
  if (p < line.size() && line[p] == '#') {
    commented = true;
    p++;
    while (p < line.size() && blank(line[p])) p++;
  }
  for (; *key; key++, p++)
    if (p >= line.size() || fold(line[p]) != fold(*key)) return SETS_NOT;
  while (p < line.size() && blank(line[p])) p++;
  if (p >= line.size() || line[p] != '=') return SETS_NOT;
  return commented ? SETS_COMMENTED : SETS_ACTIVE;
}

// [SECTION] the settings the writer owns

enum Field {
  F_WINDOW_SCALE,
  F_FULLSCREEN,
  F_DISPLAY_ASPECT,
  F_OUTPUT_METHOD,
  F_LINEAR_FILTERING,
  F_SHADER,
  F_WIDESCREEN,
  F_ENABLE_AUDIO,
  F_AUDIO_FREQ,
  F_SKIP_LAUNCHER,
  F_DEADZONE,
  F_PLAYER_NAME,
  F_FRAME_BLEND,
  F_VSYNC,
  F_RENDERER,
  F_RUN_AHEAD,
  F_VOLUME,
  F_REWIND_ENABLED,
  F_REWIND_DEPTH,
  F_REWIND_INTERVAL,
  F_IGNORE_ASPECT,
  F_GAMEPAD,                /* + player 0..7 */
  F_SOURCE = F_GAMEPAD + 8, /* + player 0..7 */
  F_COUNT = F_SOURCE + 8,
};

struct Row {
  const char *section, *key;
};
const Row k_rows[F_COUNT] = {
    {"Graphics", "WindowScale"},
    {"Graphics", "Fullscreen"},
    {"Graphics", "DisplayAspect"},
    {"Graphics", "OutputMethod"},
    {"Graphics", "LinearFiltering"},
    {"Graphics", "Shader"},
    {"Graphics", "Widescreen"},
    {"Sound", "EnableAudio"},
    {"Sound", "AudioFreq"},
    {"General", "SkipLauncher"},
    {"GamepadMap", "GamepadDeadzone"},
    {"Netplay", "PlayerName"},
    {"Graphics", "FrameBlend"},
    {"Graphics", "VSync"},
    {"Graphics", "Renderer"},
    {"General", "RunAhead"},
    {"Sound", "Volume"},
    {"Rewind", "Enabled"},
    {"Rewind", "Depth"},
    {"Rewind", "Interval"},
    {"Graphics", "IgnoreAspectRatio"},
    {"GamepadMap", "EnableGamepad1"},
    {"GamepadMap", "EnableGamepad2"},
    {"GamepadMap", "EnableGamepad3"},
    {"GamepadMap", "EnableGamepad4"},
    {"GamepadMap", "EnableGamepad5"},
    {"GamepadMap", "EnableGamepad6"},
    {"GamepadMap", "EnableGamepad7"},
    {"GamepadMap", "EnableGamepad8"},
    {"Controller", "SourceP1"},
    {"Controller", "SourceP2"},
    {"Controller", "SourceP3"},
    {"Controller", "SourceP4"},
    {"Controller", "SourceP5"},
    {"Controller", "SourceP6"},
    {"Controller", "SourceP7"},
    {"Controller", "SourceP8"},
};

// Where else the reader takes some of those settings from, and the writer replaces a
// changed one's active lines too: [Video] and [Emulation] (LinearFilter for
// LinearFiltering), and [Graphics], [Video] and [Emulation] for [General]'s RunAhead.
struct Alias {
  Field field;
  const char *section, *key;
};
const Alias k_aliases[] = {
    {F_RUN_AHEAD, "Graphics", "RunAhead"},          {F_RUN_AHEAD, "Video", "RunAhead"},
    {F_RUN_AHEAD, "Emulation", "RunAhead"},         {F_FRAME_BLEND, "Video", "FrameBlend"},
    {F_FRAME_BLEND, "Emulation", "FrameBlend"},     {F_VSYNC, "Video", "VSync"},
    {F_VSYNC, "Emulation", "VSync"},                {F_RENDERER, "Video", "Renderer"},
    {F_RENDERER, "Emulation", "Renderer"},          {F_LINEAR_FILTERING, "Video", "LinearFilter"},
    {F_LINEAR_FILTERING, "Emulation", "LinearFilter"},
};

// The reader's sections, as its table names them.
enum Section {
  S_NONE,
  S_INVALID,
  S_KEYMAP,
  S_GRAPHICS,
  S_SOUND,
  S_GENERAL,
  S_FEATURES,
  S_GAMEPADMAP,
  S_NETPLAY,
  S_CONTROLLER,
  S_CONTROLLER_DEVICE,
  S_VIDEO,
  S_REWIND,
  S_DIAGNOSTICS,
};

Section section_of(const std::string &header) {
  static const struct {
    const char *text;
    Section s;
  } k[] = {{"[KeyMap]", S_KEYMAP},   {"[Graphics]", S_GRAPHICS},     {"[Sound]", S_SOUND},
           {"[General]", S_GENERAL}, {"[Features]", S_FEATURES},     {"[GamepadMap]", S_GAMEPADMAP},
           {"[Netplay]", S_NETPLAY}, {"[Controller]", S_CONTROLLER}, {"[Video]", S_VIDEO},
           {"[Emulation]", S_VIDEO}, {"[Rewind]", S_REWIND},         {"[Diagnostics]", S_DIAGNOSTICS}};
  for (const auto &h : k)
    if (equal_nocase(header, h.text)) return h.s;
  if (header.size() >= 12 && equal_nocase(header.substr(0, 12), "[Controller.")) return S_CONTROLLER_DEVICE;
  return S_INVALID;
}

// The setting a key of a section hands its value to, -1 for none of the writer's.
int field_of(Section s, const std::string &key) {
  auto is = [&](const char *name) { return equal_nocase(key, name); };
  auto player = [&](const char *prefix) {
    const size_t n = strlen(prefix);
    if (key.size() != n + 1 || !equal_nocase(key.substr(0, n), prefix) || key[n] < '1' || key[n] > '8') return -1;
    return key[n] - '1';
  };
  switch (s) {
  case S_GRAPHICS:
    for (int f : {F_WINDOW_SCALE, F_FULLSCREEN, F_DISPLAY_ASPECT, F_OUTPUT_METHOD, F_LINEAR_FILTERING, F_SHADER,
                  F_WIDESCREEN, F_IGNORE_ASPECT})
      if (is(k_rows[f].key)) return f;
    [[fallthrough]];
  case S_VIDEO:
    if (s == S_VIDEO && is("LinearFilter")) return F_LINEAR_FILTERING;
    if (is("FrameBlend")) return F_FRAME_BLEND;
    if (is("VSync")) return F_VSYNC;
    if (is("Renderer")) return F_RENDERER;
    if (is("RunAhead")) return F_RUN_AHEAD;
    return -1;
  case S_SOUND:
    if (is("EnableAudio")) return F_ENABLE_AUDIO;
    if (is("AudioFreq")) return F_AUDIO_FREQ;
    if (is("Volume")) return F_VOLUME;
    return -1;
  case S_GENERAL:
    if (is("SkipLauncher")) return F_SKIP_LAUNCHER;
    if (is("RunAhead")) return F_RUN_AHEAD;
    return -1;
  case S_GAMEPADMAP: {
    const int p = player("EnableGamepad");
    if (p >= 0) return F_GAMEPAD + p;
    return is("GamepadDeadzone") ? F_DEADZONE : -1;
  }
  case S_NETPLAY: return is("PlayerName") ? F_PLAYER_NAME : -1;
  case S_CONTROLLER: {
    const int p = player("SourceP");
    return p >= 0 ? F_SOURCE + p : -1;
  }
  case S_REWIND:
    if (is("Enabled")) return F_REWIND_ENABLED;
    if (is("Depth")) return F_REWIND_DEPTH;
    if (is("Interval")) return F_REWIND_INTERVAL;
    return -1;
  default: return -1;
  }
}

// [SECTION] which line the reader takes a setting from

// For each setting, what the last line (in the order the reader reads) that hands a value
// to it is: none, a line the writer owns (in config.ini itself, in a section of the row's
// name setting the row's key, or in a section that shares the key, k_aliases) or any other
// (an included file, the overlay).
enum Last { LAST_NONE, LAST_OWNED, LAST_OTHER };
struct ReadModel {
  Last last[F_COUNT];
  std::string config_id; /* config.ini's full path */
};

enum { READ_FILES = 64, INCLUDE_DEPTH = 10 };

void model_file(ReadModel *m, const std::string &path, int depth, std::vector<std::string> *session) {
  std::string text;
  if (!read_regular(path, &text)) return;
  const bool is_config = full_path(path) == m->config_id;
  size_t pos = has_bom(text) ? 3 : 0;
  Section section = S_NONE;
  std::string header;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = reader_text(text.substr(pos, nl - pos));
    pos = nl + 1;
    if (line.empty()) continue;
    if (line[0] == '[') {
      section = section_of(line);
      header = line;
      continue;
    }
    if (line.compare(0, 9, "!include ") == 0) {
      size_t p = 9;
      while (p < line.size() && blank(line[p])) p++;
      std::string name;
      if (p < line.size() && line[p] == '"') {
        const size_t q = line.find('"', p + 1);
        name = line.substr(p + 1, q == std::string::npos ? std::string::npos : q - p - 1);
      } else {
        size_t q = p;
        while (q < line.size() && !blank(line[q])) q++;
        name = line.substr(p, q - p);
      }
      const size_t slash = path.find_last_of("/\\");
      const std::string inc = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
      const std::string id = full_path(inc);
      bool seen = false;
      for (const std::string &s : *session) seen |= s == id;
      if (seen || session->size() == READ_FILES) continue;
      session->push_back(id);
      if (depth <= INCLUDE_DEPTH) model_file(m, inc, depth + 1, session);
      continue;
    }
    if (section == S_NONE || section == S_INVALID) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    size_t ke = eq;
    while (ke && blank(line[ke - 1])) ke--;
    const std::string key = line.substr(0, ke);
    const int f = field_of(section, key);
    if (f < 0) continue;
    bool owned = is_config && equal_nocase(header, std::string("[") + k_rows[f].section + "]") &&
                 equal_nocase(key, k_rows[f].key);
    for (const Alias &a : k_aliases)
      owned |= is_config && a.field == f && equal_nocase(header, std::string("[") + a.section + "]") &&
               equal_nocase(key, a.key);
    m->last[f] = owned ? LAST_OWNED : LAST_OTHER;
  }
}

// The start-up's reads: config.ini, then the overlay, each a read of its own.
ReadModel model_startup(void) {
  ReadModel m;
  for (Last &l : m.last) l = LAST_NONE;
  m.config_id = full_path("config.ini");
  for (const char *top : {"config.ini", "config.local.ini"}) {
    std::vector<std::string> session = {full_path(top)};
    model_file(&m, top, 0, &session);
  }
  return m;
}

// [SECTION] settings and bindings as the reader left them

void check_text(const char *what, const char *field, const char *text, size_t size) {
  if (!memchr(text, 0, size)) fault("%s: %s is not ended within its %zu bytes", what, field, size);
}

void check_ranges(const char *what, const HostSettings &s) {
  auto range = [&](const char *field, long long v, long long lo, long long hi) {
    if (v < lo || v > hi) fault("%s: %s = %lld, outside %lld..%lld", what, field, v, lo, hi);
  };
  range("volume", s.volume, 0, 100);
  range("display_aspect", s.display_aspect, 0, 3);
  range("audio_freq", s.audio_freq, 11025, 48000);
  range("audio_channels", s.audio_channels, 1, 2);
  range("audio_samples", s.audio_samples, 1, 32768);
  if (s.audio_samples & (s.audio_samples - 1))
    fault("%s: audio_samples = %u, not a power of two", what, s.audio_samples);
  range("vsync", s.vsync, 0, 2);
  range("output_method", s.output_method, 0, 2);
  range("coverage_capture", s.coverage_capture, -1, 1);
  const struct {
    const char *name;
    u8 v;
  } flags[] = {{"new_renderer", s.new_renderer},
               {"ignore_aspect", s.ignore_aspect},
               {"enable_audio", s.enable_audio},
               {"linear_filtering", s.linear_filtering},
               {"autosave", s.autosave},
               {"no_sprite_limits", s.no_sprite_limits},
               {"widescreen", s.widescreen},
               {"display_perf_in_title", s.display_perf_in_title},
               {"disable_frame_delay", s.disable_frame_delay},
               {"skip_launcher", s.skip_launcher},
               {"expose_coverage_mod", s.expose_coverage_mod},
               {"frame_blend", s.frame_blend},
               {"rewind_enabled", s.rewind_enabled},
               {"reference_oracle", s.reference_oracle}};
  for (const auto &f : flags) range(f.name, f.v, 0, 1);
  for (int p = 0; p < HOST_MAX_PLAYERS; p++) {
    range("enable_gamepad[]", s.enable_gamepad[p], 0, 1);
    range("source[]", s.source[p], 0, 2);
  }
  range("keyboard_controls", s.keyboard_controls, 0, 3);
  check_text(what, "player_name", s.player_name, sizeof s.player_name);
  check_text(what, "rewind_gesture", s.rewind_gesture, sizeof s.rewind_gesture);
  check_text(what, "launcher_gesture", s.launcher_gesture, sizeof s.launcher_gesture);
  check_text(what, "renderer", s.renderer, sizeof s.renderer);
  if (s.shader && !s.shader[0]) fault("%s: an empty Shader is stored as a path", what);
  if (s.shader) (void)strlen(s.shader); /* AddressSanitizer: it points into a text kept for the run */
}

// Both tables as they stand: every key code bound, with its command, in code order; and
// every player's gamepad chords in the order the table holds them (player 1 holds the
// chords of every command group but the other players' pads, players 2..8 their pad's).
struct Tables {
  std::vector<u32> keys; /* code << 16 | command, sorted */
  std::vector<u32> pad;  /* player, command, button, companions: four words each */
};

enum { KEY_CODES = 1 << 13, PAD_CAP = PAD_NODES_MAX + 1 };

Tables tables_now(const char *what) {
  Tables t;
  static u16 codes[KEY_CODES];
  for (u16 c = 1; c < CMD_COUNT; c++) {
    const int n = keymap_keys_of(c, codes, KEY_CODES);
    for (int i = 0; i < n; i++) {
      if (codes[i] == 0 || codes[i] >= KEY_CODES || keymap_command_of_code(codes[i]) != c)
        fault("%s: command %u lists key code 0x%x, which is not bound to it", what, c, codes[i]);
      t.keys.push_back((u32)codes[i] << 16 | c);
    }
  }
  std::sort(t.keys.begin(), t.keys.end());
  for (size_t i = 1; i < t.keys.size(); i++)
    if (t.keys[i] >> 16 == t.keys[i - 1] >> 16) fault("%s: key code 0x%x is bound twice", what, t.keys[i] >> 16);
  static int buttons[PAD_CAP];
  static u32 companions[PAD_CAP];
  u32 chords = 0;
  for (int p = 0; p < HOST_MAX_PLAYERS; p++) {
    const u16 first = p ? keymap_player_first_command(p) : 1, last = p ? (u16)(first + 12) : (u16)CMD_COUNT;
    for (u16 c = first; c < last; c++) {
      const int n = keymap_pad_chords_of(p, c, buttons, companions, PAD_CAP);
      for (int i = 0; i < n; i++) {
        if (buttons[i] < 0 || buttons[i] >= PAD_BUTTONS || companions[i] >> PAD_BUTTONS)
          fault("%s: player %d command %u has button %d with companions 0x%x", what, p + 1, c, buttons[i],
                companions[i]);
        if (!keymap_pad_lookup(p * PAD_BUTTONS + buttons[i], companions[i]))
          fault("%s: player %d's chord of command %u is bound but not found", what, p + 1, c);
        t.pad.insert(t.pad.end(), {(u32)p, c, (u32)buttons[i], companions[i]});
      }
      chords += (u32)n;
    }
    for (int b = 0; b < PAD_BUTTONS; b++) {
      const u16 c = keymap_pad_lookup(p * PAD_BUTTONS + b, ~0u);
      if (c >= CMD_COUNT || (c && p && (c < first || c >= last)))
        fault("%s: player %d button %d gives command %u", what, p + 1, b, c);
    }
  }
  if (chords > PAD_NODES_MAX) fault("%s: the gamepad table holds %u chords, more than %d", what, chords, PAD_NODES_MAX);
  return t;
}

void same_tables(const char *what, const Tables &a, const Tables &b) {
  if (a.keys != b.keys) {
    size_t i = 0;
    while (i < a.keys.size() && i < b.keys.size() && a.keys[i] == b.keys[i]) i++;
    fault("%s: the key bindings differ (%zu before, %zu now; first at code 0x%x)", what, a.keys.size(), b.keys.size(),
          (i < a.keys.size() ? a.keys[i] : b.keys[i]) >> 16);
  }
  if (a.pad != b.pad)
    fault("%s: the gamepad bindings differ (%zu chords before, %zu now)", what, a.pad.size() / 4, b.pad.size() / 4);
}

// The whole-number fields of the record (u8, u16 or i32), by name.
struct Scalar {
  const char *name;
  size_t offset, size;
};
#define SCALAR(f)                                                                                                      \
  { #f, offsetof(HostSettings, f), sizeof(HostSettings::f) }
const Scalar k_scalars[] = {
    SCALAR(window_width),
    SCALAR(window_height),
    SCALAR(new_renderer),
    SCALAR(ignore_aspect),
    SCALAR(display_aspect),
    SCALAR(fullscreen),
    SCALAR(window_scale),
    SCALAR(enable_audio),
    SCALAR(linear_filtering),
    SCALAR(output_method),
    SCALAR(audio_freq),
    SCALAR(audio_channels),
    SCALAR(audio_samples),
    SCALAR(autosave),
    SCALAR(no_sprite_limits),
    SCALAR(widescreen),
    SCALAR(display_perf_in_title),
    SCALAR(disable_frame_delay),
    SCALAR(skip_launcher),
    SCALAR(expose_coverage_mod),
    SCALAR(coverage_capture),
    SCALAR(frame_blend),
    SCALAR(vsync),
    SCALAR(rewind_enabled),
    SCALAR(rewind_depth),
    SCALAR(rewind_interval),
    SCALAR(run_ahead),
    SCALAR(volume),
    SCALAR(reference_oracle),
    SCALAR(gamepad_deadzone),
};
#undef SCALAR

long long scalar_value(const HostSettings &s, const Scalar &f) {
  const u8 *p = (const u8 *)&s + f.offset;
  if (f.size == 1) return *p;
  if (f.size == 2) {
    u16 v;
    memcpy(&v, p, 2);
    return v;
  }
  i32 v;
  memcpy(&v, p, 4);
  return v;
}

// Every field of two records but the buffer of the last file read (and, where asked, the
// bindings' summary); the shader by its text.
void same_settings(const char *what, const HostSettings &a, const HostSettings &b, bool with_keyboard_controls) {
  for (const Scalar &f : k_scalars)
    if (scalar_value(a, f) != scalar_value(b, f))
      fault("%s: %s = %lld, not %lld", what, f.name, scalar_value(b, f), scalar_value(a, f));
  if (with_keyboard_controls && a.keyboard_controls != b.keyboard_controls)
    fault("%s: keyboard_controls = %u, not %u", what, b.keyboard_controls, a.keyboard_controls);
  for (int p = 0; p < HOST_MAX_PLAYERS; p++) {
    if (a.enable_gamepad[p] != b.enable_gamepad[p])
      fault("%s: enable_gamepad[%d] = %u, not %u", what, p, b.enable_gamepad[p], a.enable_gamepad[p]);
    if (a.source[p] != b.source[p]) fault("%s: source[%d] = %d, not %d", what, p, b.source[p], a.source[p]);
  }
  const struct {
    const char *name, *x, *y;
  } texts[] = {{"player_name", a.player_name, b.player_name},
               {"rewind_gesture", a.rewind_gesture, b.rewind_gesture},
               {"launcher_gesture", a.launcher_gesture, b.launcher_gesture},
               {"renderer", a.renderer, b.renderer}};
  for (const auto &t : texts)
    if (strcmp(t.x, t.y) != 0) fault("%s: %s = \"%s\", not \"%s\"", what, t.name, t.y, t.x);
  if (!a.shader != !b.shader || (a.shader && strcmp(a.shader, b.shader) != 0))
    fault("%s: shader = \"%s\", not \"%s\"", what, b.shader ? b.shader : "(none)", a.shader ? a.shader : "(none)");
}

// [SECTION] what a rewrite keeps

// The lines of a text from byte from on; with strip_cr one carriage return before a line
// feed is not part of the line (the writer writes line feeds only, the player's file may
// have either).
std::vector<std::string> lines_of(const std::string &text, size_t from, bool strip_cr) {
  std::vector<std::string> lines;
  size_t pos = from;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    const size_t end = nl == std::string::npos ? text.size() : nl;
    std::string line = text.substr(pos, end - pos);
    if (strip_cr && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

bool is_header(const std::string &line) {
  const std::string t = reader_text(line);
  return !t.empty() && t[0] == '[';
}

// The rows a rewrite may write (fields), and whether it also drops the MSU-1 lines.
struct Written {
  bool field[F_COUNT];
  bool volume_keys; /* [KeyMap] VolumeUp and VolumeDown: the migrated keys */
};

// Whether the line of the old file, under header, is one the rewrite may replace or drop.
bool may_go(const Written &w, const std::string &header, const std::string &line) {
  auto in = [&](const char *section) { return equal_nocase(header, std::string("[") + section + "]"); };
  for (int f = 0; f < F_COUNT; f++)
    if (w.field[f] && in(k_rows[f].section) && line_sets(line, k_rows[f].key) != SETS_NOT) return true;
  for (const Alias &a : k_aliases)
    if (w.field[a.field] && in(a.section) && line_sets(line, a.key) == SETS_ACTIVE) return true;
  if (w.volume_keys && in("KeyMap") &&
      (line_sets(line, "VolumeUp") != SETS_NOT || line_sets(line, "VolumeDown") != SETS_NOT))
    return true;
  return in("Sound") && (line_sets(line, "Msu1Enabled") != SETS_NOT || line_sets(line, "Msu1Dir") != SETS_NOT);
}

// A line the rewrite may have added: an empty one, a header of a written row's section,
// a written row's line, or a migrated one.
bool may_be_added(const Written &w, const std::string &line) {
  if (line.empty()) return true;
  for (int f = 0; f < F_COUNT; f++) {
    if (!w.field[f]) continue;
    if (line == std::string("[") + k_rows[f].section + "]") return true;
    if (line.compare(0, strlen(k_rows[f].key) + 3, std::string(k_rows[f].key) + " = ") == 0) return true;
  }
  for (const Alias &a : k_aliases)
    if (w.field[a.field] && line.compare(0, strlen(a.key) + 3, std::string(a.key) + " = ") == 0) return true;
  // A line whose old volume keys moved: the bindings read after the rewrite tell whether
  // the rest of it stayed.
  return w.volume_keys && (line_sets(line, "VolumeUp") == SETS_ACTIVE || line_sets(line, "VolumeDown") == SETS_ACTIVE);
}

bool has_msu_lines(const std::string &text) {
  const Written none = {};
  std::string header;
  for (const std::string &line : lines_of(text, has_bom(text) ? 3 : 0, true)) {
    if (is_header(line)) header = reader_text(line);
    else if (may_go(none, header, line)) return true;
  }
  return false;
}

void check_kept(const char *what, const std::string &old, const std::string &now, const Written &w) {
  if (now == old) return;
  const bool bom = has_bom(old);
  if (bom && !has_bom(now)) fault("%s: the byte-order mark before the first line is gone", what);
  if (!now.empty() && now.back() != '\n') fault("%s: the new file does not end with a line feed", what);
  const std::vector<std::string> before = lines_of(old, bom ? 3 : 0, true), after = lines_of(now, bom ? 3 : 0, false);
  std::vector<bool> matched(after.size(), false);
  std::vector<std::string> optional; /* lines the rewrite may replace, or keep */
  std::string header;
  size_t at = 0;
  for (size_t i = 0; i < before.size(); i++) {
    const std::string &line = before[i];
    if (is_header(line)) header = reader_text(line);
    else if (may_go(w, header, line)) {
      optional.push_back(line);
      continue;
    }
    while (at < after.size() && after[at] != line) at++;
    if (at == after.size())
      fault("%s: line %zu of the old file (%zu bytes, under \"%s\") is not kept in its place: \"%.200s\"", what, i + 1,
            line.size(), header.c_str(), line.c_str());
    matched[at++] = true;
  }
  std::sort(optional.begin(), optional.end());
  for (size_t i = 0; i < after.size(); i++)
    if (!matched[i] && !may_be_added(w, after[i]) && !std::binary_search(optional.begin(), optional.end(), after[i]))
      fault("%s: line %zu of the new file is none the writer may add: \"%.200s\"", what, i + 1, after[i].c_str());
}

// [SECTION] the run

void clear_folder(void) {
  DIR *d = opendir(".");
  if (!d) fault("the scratch folder cannot be listed");
  std::vector<std::string> names;
  while (const dirent *e = readdir(d))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
  closedir(d);
  for (const std::string &n : names) remove(n.c_str());
}

bool good_name(const std::string &n) {
  if (n.empty() || n.size() > 40 || n[0] == '.' || n == "config.ini") return false;
  if (n.size() >= 4 && n.compare(n.size() - 4, 4, ".bak") == 0) return false;
  if (n.find(".tmp") != std::string::npos) return false;
  for (char c : n)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '-' || c == ' '))
      return false;
  return true;
}

// Writes the input's files; the first is config.ini.
void write_files(const uint8_t *data, size_t size) {
  const std::string in((const char *)data, size);
  std::vector<std::string> names = {"config.ini"};
  std::string name = "config.ini", body;
  auto flush = [&]() {
    if (!name.empty()) fuzz_write(name, body.data(), body.size());
    body.clear();
  };
  size_t pos = 0;
  while (pos < in.size()) {
    size_t nl = in.find('\n', pos);
    const size_t end = nl == std::string::npos ? in.size() : nl + 1;
    if (in.compare(pos, 7, "@@file ") == 0) {
      flush();
      std::string n = in.substr(pos + 7, end - pos - 7);
      while (!n.empty() && (n.back() == '\n' || n.back() == '\r')) n.pop_back();
      bool repeat = false;
      for (const std::string &o : names) repeat |= o == n;
      name = good_name(n) && !repeat && names.size() < 5 ? n : std::string();
      if (!name.empty()) names.push_back(name);
    } else {
      body.append(in, pos, end - pos);
    }
    pos = end;
  }
  flush();
}

struct RunSetup {
  int players;
  bool rewind_keys, f7f8, launcher_default;
};

void begin_run(const RunSetup &r) {
  config_reset();
  config_set_player_count(r.players);
  config_set_rewind_keys(r.rewind_keys);
  config_set_f7f8_layout(r.f7f8);
  config_set_launcher_layout(r.launcher_default);
}

// The start-up's reads, as the host main makes them: config.ini, the rewrite of its old
// values when the reader moved one, then config.local.ini when it is there.
void read_startup(void) {
  ReadConfigFile("config.ini");
  if (config_volume_keys_moved()) WriteConfigFile("config.ini");
  if (config_deadzone_moved()) WriteConfigFile("config.ini");
  struct stat st;
  if (stat("config.local.ini", &st) == 0) ReadConfigFile("config.local.ini");
}

// Whether the writer has a row for the setting in this run.
bool writable(int f, const RunSetup &r) {
  if (f >= F_GAMEPAD + 2 && f < F_GAMEPAD + 8) return f - F_GAMEPAD < r.players;
  if (f >= F_SOURCE && f < F_SOURCE + 8) return f - F_SOURCE < r.players;
  if (f == F_REWIND_ENABLED || f == F_REWIND_DEPTH || f == F_REWIND_INTERVAL) return r.rewind_keys;
  return true;
}

// The player changes some of the settings the writer owns (the ones that come out other
// than they were are marked).
void change_settings(Rng *rng, HostSettings *s, bool changed[F_COUNT]) {
  static const char *const k_shaders[] = {"assets/shaders/crt-soft.glslp", "shaders/my own.glslp", nullptr};
  static const char *const k_renderers[] = {"opengl", "sdl", "software"};
  static const char *const k_names[] = {"Ann", "player 2", "Zoë"};
  static const u16 k_freqs[] = {22050, 32000, 44100, 48000};
  auto pick = [&](int f) { return rng->below(4) == 0 && (changed[f] = true); };
  auto flip = [&](int f, u8 *v) {
    if (pick(f)) *v = !*v;
  };
  if (pick(F_VOLUME)) s->volume = rng->below(101);
  if (pick(F_WINDOW_SCALE)) s->window_scale = (u8)rng->below(11);
  if (pick(F_FULLSCREEN)) s->fullscreen = (u8)rng->below(3);
  if (pick(F_DISPLAY_ASPECT)) s->display_aspect = (u8)rng->below(4);
  if (pick(F_VSYNC)) s->vsync = (u8)rng->below(3);
  if (pick(F_OUTPUT_METHOD)) s->output_method = (u8)rng->below(3);
  flip(F_LINEAR_FILTERING, &s->linear_filtering);
  if (pick(F_SHADER)) s->shader = k_shaders[rng->below(3)];
  flip(F_WIDESCREEN, &s->widescreen);
  flip(F_ENABLE_AUDIO, &s->enable_audio);
  if (pick(F_AUDIO_FREQ)) s->audio_freq = k_freqs[rng->below(4)];
  flip(F_SKIP_LAUNCHER, &s->skip_launcher);
  if (pick(F_DEADZONE)) {
    s->gamepad_deadzone = rng->below(32768);
    if (s->gamepad_deadzone == 10000) s->gamepad_deadzone = 10001; /* 10000 reads as the old default */
  }
  if (pick(F_PLAYER_NAME)) snprintf(s->player_name, sizeof s->player_name, "%s", k_names[rng->below(3)]);
  flip(F_FRAME_BLEND, &s->frame_blend);
  if (pick(F_RENDERER)) snprintf(s->renderer, sizeof s->renderer, "%s", k_renderers[rng->below(3)]);
  if (pick(F_RUN_AHEAD)) s->run_ahead = rng->below(5);
  flip(F_REWIND_ENABLED, &s->rewind_enabled);
  if (pick(F_REWIND_DEPTH)) s->rewind_depth = 1 + rng->below(600);
  if (pick(F_REWIND_INTERVAL)) s->rewind_interval = 1 + rng->below(60);
  flip(F_IGNORE_ASPECT, &s->ignore_aspect);
  for (int p = 0; p < HOST_MAX_PLAYERS; p++) {
    if (rng->below(3) == 0) flip(F_GAMEPAD + p, &s->enable_gamepad[p]);
    if (rng->below(3) == 0 && pick(F_SOURCE + p)) {
      s->source[p] = rng->below(3);
      config_set_source_given(p, true); /* chosen in the launcher */
    }
  }
}

// Whether the setting stands otherwise in the two records (the writer writes a source
// whose given flag was set, also with its old value).
bool differs(int f, const HostSettings &a, const HostSettings &b, bool given_before) {
  switch (f) {
  case F_WINDOW_SCALE: return a.window_scale != b.window_scale;
  case F_FULLSCREEN: return a.fullscreen != b.fullscreen;
  case F_DISPLAY_ASPECT: return a.display_aspect != b.display_aspect;
  case F_OUTPUT_METHOD: return a.output_method != b.output_method;
  case F_LINEAR_FILTERING: return a.linear_filtering != b.linear_filtering;
  case F_SHADER: return strcmp(a.shader ? a.shader : "", b.shader ? b.shader : "") != 0;
  case F_WIDESCREEN: return a.widescreen != b.widescreen;
  case F_ENABLE_AUDIO: return a.enable_audio != b.enable_audio;
  case F_AUDIO_FREQ: return a.audio_freq != b.audio_freq;
  case F_SKIP_LAUNCHER: return a.skip_launcher != b.skip_launcher;
  case F_DEADZONE: return a.gamepad_deadzone != b.gamepad_deadzone;
  case F_PLAYER_NAME: return strcmp(a.player_name, b.player_name) != 0;
  case F_FRAME_BLEND: return a.frame_blend != b.frame_blend;
  case F_VSYNC: return a.vsync != b.vsync;
  case F_RENDERER: return strcmp(a.renderer[0] ? a.renderer : "auto", b.renderer[0] ? b.renderer : "auto") != 0;
  case F_RUN_AHEAD: return a.run_ahead != b.run_ahead;
  case F_VOLUME: return a.volume != b.volume;
  case F_REWIND_ENABLED: return a.rewind_enabled != b.rewind_enabled;
  case F_REWIND_DEPTH: return a.rewind_depth != b.rewind_depth;
  case F_REWIND_INTERVAL: return a.rewind_interval != b.rewind_interval;
  case F_IGNORE_ASPECT: return a.ignore_aspect != b.ignore_aspect;
  default:
    if (f < F_SOURCE) return a.enable_gamepad[f - F_GAMEPAD] != b.enable_gamepad[f - F_GAMEPAD];
    return !given_before || a.source[f - F_SOURCE] != b.source[f - F_SOURCE];
  }
}

// Sets field f of to from from.
void take(int f, HostSettings *to, const HostSettings &from) {
  switch (f) {
  case F_WINDOW_SCALE: to->window_scale = from.window_scale; break;
  case F_FULLSCREEN: to->fullscreen = from.fullscreen; break;
  case F_DISPLAY_ASPECT: to->display_aspect = from.display_aspect; break;
  case F_OUTPUT_METHOD: to->output_method = from.output_method; break;
  case F_LINEAR_FILTERING: to->linear_filtering = from.linear_filtering; break;
  case F_SHADER: to->shader = from.shader; break;
  case F_WIDESCREEN: to->widescreen = from.widescreen; break;
  case F_ENABLE_AUDIO: to->enable_audio = from.enable_audio; break;
  case F_AUDIO_FREQ: to->audio_freq = from.audio_freq; break;
  case F_SKIP_LAUNCHER: to->skip_launcher = from.skip_launcher; break;
  case F_DEADZONE: to->gamepad_deadzone = from.gamepad_deadzone; break;
  case F_PLAYER_NAME: memcpy(to->player_name, from.player_name, sizeof to->player_name); break;
  case F_FRAME_BLEND: to->frame_blend = from.frame_blend; break;
  case F_VSYNC: to->vsync = from.vsync; break;
  case F_RENDERER: memcpy(to->renderer, from.renderer, sizeof to->renderer); break;
  case F_RUN_AHEAD: to->run_ahead = from.run_ahead; break;
  case F_VOLUME: to->volume = from.volume; break;
  case F_REWIND_ENABLED: to->rewind_enabled = from.rewind_enabled; break;
  case F_REWIND_DEPTH: to->rewind_depth = from.rewind_depth; break;
  case F_REWIND_INTERVAL: to->rewind_interval = from.rewind_interval; break;
  case F_IGNORE_ASPECT: to->ignore_aspect = from.ignore_aspect; break;
  default:
    if (f < F_SOURCE) to->enable_gamepad[f - F_GAMEPAD] = from.enable_gamepad[f - F_GAMEPAD];
    else to->source[f - F_SOURCE] = from.source[f - F_SOURCE];
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!s_in_scratch) fault("cannot work in %s", s_scratch.dir.c_str());
  FuzzScratch::skip_commit();
  clear_folder();
  write_files(data, size);
  Rng rng = {fnv1a64(data, size)};
  const RunSetup run = {2 + rng.below(7), rng.below(2) != 0, rng.below(2) != 0, rng.below(2) != 0};

  // The defaults, as a read of no file leaves them.
  begin_run(run);
  ReadConfigFile(".absent.ini");
  HostSettings defaults;
  memcpy(&defaults, &g_host_settings, sizeof defaults);

  // 1. The start-up's read, with the migrations' rewrite.
  const std::string original = fuzz_read("config.ini");
  begin_run(run);
  read_startup();
  const std::string migrated = fuzz_read("config.ini");
  check_ranges("the start-up's read", g_host_settings);
  const Tables tables = tables_now("the start-up's read");
  HostSettings first;
  memcpy(&first, &g_host_settings, sizeof first);
  const std::string first_shader = first.shader ? first.shader : "";
  bool given_first[HOST_MAX_PLAYERS];
  for (int p = 0; p < HOST_MAX_PLAYERS; p++) given_first[p] = config_source_given(p);
  Written migrations = {};
  migrations.field[F_DEADZONE] = config_deadzone_moved();
  migrations.volume_keys = config_volume_keys_moved();
  if (!migrations.field[F_DEADZONE] && !migrations.volume_keys && migrated != original)
    fault("the start-up changed the file without a migration");
  check_kept("the start-up's migration", original, migrated, migrations);

  // 2. The launcher's quiet read sees what the game sees, and changes none of it.
  HostSettings quiet;
  memcpy(&quiet, &defaults, sizeof quiet);
  config_read_settings_into("config.ini", &quiet);
  config_read_settings_into("config.local.ini", &quiet);
  check_ranges("the quiet read", quiet);
  same_settings("the quiet read against the start-up's", first, quiet, false);
  same_settings("the host's settings after the quiet read", first, g_host_settings, true);
  same_tables("the bindings after the quiet read", tables, tables_now("after the quiet read"));

  // 3. A rewrite with nothing changed: it may only drop the MSU-1 lines the start-up left.
  remove("config.ini.bak");
  WriteConfigFile("config.ini");
  const std::string unchanged = fuzz_read("config.ini");
  if (!has_msu_lines(migrated)) {
    if (unchanged != migrated) fault("a rewrite with nothing changed changed the file");
    if (fuzz_read("config.ini.bak") != "<missing>") fault("a rewrite with nothing changed made a backup");
  }
  check_kept("the rewrite with nothing changed", migrated, unchanged, Written{});

  // 4. The player changes some settings; the rewrite writes those.
  bool picked[F_COUNT] = {};
  change_settings(&rng, &g_host_settings, picked);
  HostSettings held;
  memcpy(&held, &g_host_settings, sizeof held);
  Written written = {};
  for (int f = 0; f < F_COUNT; f++)
    written.field[f] =
        picked[f] && writable(f, run) && differs(f, first, held, f >= F_SOURCE ? given_first[f - F_SOURCE] : true);
  const std::string held_shader = held.shader ? held.shader : "";
  WriteConfigFile("config.ini");
  const std::string changed = fuzz_read("config.ini");
  bool any = false;
  for (bool w : written.field) any |= w;
  if (!any && changed != unchanged) fault("a rewrite without a changed setting changed the file");
  check_kept("the rewrite after the changes", unchanged, changed, written);

  // 5. The next start reads the new values where the reader takes them from the lines
  // the writer owns, and everything else as before.
  remove("config.ini.bak");
  begin_run(run);
  read_startup();
  check_ranges("the read after the rewrite", g_host_settings);
  same_tables("the bindings after the rewrite", tables, tables_now("the read after the rewrite"));
  const ReadModel model = model_startup();
  HostSettings want;
  memcpy(&want, &first, sizeof want);
  for (int f = 0; f < F_COUNT; f++) {
    if (!written.field[f]) continue;
    if (model.last[f] == LAST_NONE)
      fault("the changed %s %s is in no line the reader reads", k_rows[f].section, k_rows[f].key);
    take(f, &want, model.last[f] == LAST_OWNED ? held : g_host_settings);
    if (f >= F_SOURCE && model.last[f] == LAST_OWNED && !config_source_given(f - F_SOURCE))
      fault("the changed %s reads as not given", k_rows[f].key);
  }
  // The shader points into the texts of a read, which the next read frees: it is compared
  // by its text.
  std::string want_shader = first_shader;
  if (written.field[F_SHADER])
    want_shader = model.last[F_SHADER] == LAST_OWNED ? held_shader
                  : g_host_settings.shader           ? g_host_settings.shader
                                                     : "";
  want.shader = want_shader.empty() ? nullptr : want_shader.c_str();
  same_settings("the read after the rewrite", want, g_host_settings, true);
  for (int p = 0; p < HOST_MAX_PLAYERS; p++)
    if (!written.field[F_SOURCE + p] && config_source_given(p) != given_first[p])
      fault("SourceP%d's given flag changed without a change of it", p + 1);

  // The launcher's re-reads of the bindings after it wrote the file.
  config_reload_bindings(nullptr);
  tables_now("the re-read of the bindings");
  return 0;
}
