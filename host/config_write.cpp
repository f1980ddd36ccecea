// The settings writer and the default template. WriteConfigFile edits the existing
// text: it replaces the lines of the keys whose setting changed (a commented-out one
// where no active line sets the key; the line's comment kept) and appends the changed
// ones that are missing, keeps every other line as it stands, then replaces the file
// atomically; with nothing to change the file is left alone. The same edit serves the
// launcher's config.ini (config_edit_file).
//
// [SECTION] Rows
// [SECTION] The run's record
// [SECTION] Editing the text
// [SECTION] The default template
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/config.h"
#include "host/host_log.h"
#include "host/keymap.h"
#include "host/text.h"
#include "host/title.h"
#include "platform/platform.h"
#include "platform/atomic_file.h"
#include "platform/outside_file.h"

// [SECTION] Rows

enum { KVS_ROWS = 37 };

static void row_set(ConfigRow *r, const char *section, const char *key, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
static void row_set(ConfigRow *r, const char *section, const char *key, const char *fmt, ...) {
  r->section = section;
  r->key = key;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(r->value, sizeof r->value, fmt, ap);
  va_end(ap);
  r->add_only = 0;
  r->written = 0;
}

static const char *flag01(u8 v) { return v ? "1" : "0"; }
static const char *truefalse(u8 v) { return v ? "true" : "false"; }

static void fill_rows(ConfigRow *rows) {
  const HostSettings *s = &g_host_settings;
  static const char *const k_aspects[4] = {"4:3", "16:9", "16:10", "1:1"};
  ConfigRow *r = rows;
  // The scale is kept as the player set it: 0 (automatic) stays 0.
  row_set(r++, "Graphics", "WindowScale", "%d", s->window_scale);
  row_set(r++, "Graphics", "Fullscreen", "%d", s->fullscreen);
  row_set(r++, "Graphics", "DisplayAspect", "%s", k_aspects[s->display_aspect <= 3 ? s->display_aspect : 0]);
  row_set(r++, "Graphics", "OutputMethod", "%s",
          s->output_method == 2 ? "OpenGL" : s->output_method == 1 ? "SDL-Software" : "SDL");
  row_set(r++, "Graphics", "LinearFiltering", "%d", s->linear_filtering ? 1 : 0);
  row_set(r++, "Graphics", "Shader", "%s", s->shader ? s->shader : "");
  row_set(r++, "Graphics", "Widescreen", "%s", flag01(s->widescreen));
  row_set(r++, "Sound", "EnableAudio", "%s", flag01(s->enable_audio));
  row_set(r++, "Sound", "AudioFreq", "%d", s->audio_freq);
  row_set(r++, "GamepadMap", "EnableGamepad1", "%s", truefalse(s->enable_gamepad[0]));
  row_set(r++, "GamepadMap", "EnableGamepad2", "%s", truefalse(s->enable_gamepad[1]));
  row_set(r++, "General", "SkipLauncher", "%s", flag01(s->skip_launcher));
  row_set(r++, "GamepadMap", "GamepadDeadzone", "%d", s->gamepad_deadzone);
  row_set(r++, "Netplay", "PlayerName", "%s", s->player_name);
  row_set(r++, "Graphics", "FrameBlend", "%s", flag01(s->frame_blend));
  row_set(r++, "Graphics", "VSync", "%s", s->vsync == 2 ? "adaptive" : s->vsync ? "1" : "0");
  row_set(r++, "Graphics", "Renderer", "%s", s->renderer[0] ? s->renderer : "auto");
  row_set(r++, "General", "RunAhead", "%d", s->run_ahead);
  row_set(r++, "Sound", "Volume", "%d", s->volume);
  // A source is written only when it was given (read, or chosen in the launcher): the
  // record's default is no choice, and written it would read back as one.
  row_set(r, "Controller", "SourceP1", "%d", s->source[0]);
  (r++)->written = !config_source_given(0);
  row_set(r, "Controller", "SourceP2", "%d", s->source[1]);
  (r++)->written = !config_source_given(1);
  static const char *const k_enable[6] = {"EnableGamepad3", "EnableGamepad4", "EnableGamepad5",
                                          "EnableGamepad6", "EnableGamepad7", "EnableGamepad8"};
  static const char *const k_source[6] = {"SourceP3", "SourceP4", "SourceP5", "SourceP6", "SourceP7", "SourceP8"};
  for (int p = 2; p < 8; p++) {
    row_set(r, "GamepadMap", k_enable[p - 2], "%s", truefalse(s->enable_gamepad[p]));
    r->written = p >= config_player_count();
    r++;
    row_set(r, "Controller", k_source[p - 2], "%d", s->source[p]);
    r->written = p >= config_player_count() || !config_source_given(p);
    r++;
  }
  int rewind = config_rewind_keys() ? 0 : 1;
  row_set(r, "Rewind", "Enabled", "%s", flag01(s->rewind_enabled));
  (r++)->written = rewind;
  row_set(r, "Rewind", "Depth", "%d", s->rewind_depth);
  (r++)->written = rewind;
  row_set(r, "Rewind", "Interval", "%d", s->rewind_interval);
  (r++)->written = rewind;
  // Last, so the rows before keep their order: the launcher's display mode sets it (the
  // stretched mode among them), and without it the next start would show that mode
  // unstretched while the launcher still names it.
  row_set(r++, "Graphics", "IgnoreAspectRatio", "%s", flag01(s->ignore_aspect));
}

// [SECTION] The run's record

// The rows as the settings last stood in step with the files (read, or written here): a
// row whose value is the same now did not change in this run, so it is not written at
// all. Its line stays as it stands (the launcher may have written it since), and where
// config.ini has none nothing is added: the value came from the overlay, which keeps it,
// or from the defaults, which no one chose.
static ConfigRow s_synced[KVS_ROWS];
static bool s_synced_valid;
// The migrations' rows are in the file: a later write treats them as any other row.
static bool s_migrations_written;

void config_mark_synced(void) {
  fill_rows(s_synced);
  // A source nobody gave has no value in the record: given later (chosen in the
  // launcher), it counts as changed even where it holds the default.
  for (ConfigRow &r : s_synced)
    if (r.written && text_equal_nocase(r.section, "Controller")) r.value[0] = 0;
  s_synced_valid = true;
}

// What this run last wrote to a settings file, by path: a write over that same text
// leaves ".bak" alone, so ".bak" keeps the player's file from before the run however
// often the run writes (the launcher, then the host, then the exit).
enum { WRITTEN_FILES = 4, WRITTEN_PATH_SIZE = 1024 };
struct WrittenFile {
  char path[WRITTEN_PATH_SIZE];
  u64 len, hash; /* FNV-1a of the bytes */
};
static WrittenFile s_written[WRITTEN_FILES];
static u32 s_written_next;

void config_write_forget(void) {
  memset(s_synced, 0, sizeof s_synced);
  s_synced_valid = false;
  s_migrations_written = false;
  memset(s_written, 0, sizeof s_written);
  s_written_next = 0;
}

static u64 fnv1a64(const void *bytes, size_t n) {
  const u8 *p = (const u8 *)bytes;
  u64 h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

static WrittenFile *written_entry(const char *path) {
  for (WrittenFile &w : s_written)
    if (w.path[0] && strcmp(w.path, path) == 0) return &w;
  return nullptr;
}

// Whether the old text is the one this run wrote to path last.
static bool is_own_text(const char *path, const void *old, u64 old_len) {
  const WrittenFile *w = written_entry(path);
  return w && old && w->len == old_len && w->hash == fnv1a64(old, (size_t)old_len);
}

static void note_written(const char *path, const void *text, size_t len) {
  if (strlen(path) >= WRITTEN_PATH_SIZE) return; /* not recorded: the next write keeps a backup */
  WrittenFile *w = written_entry(path);
  if (!w) {
    w = &s_written[s_written_next];
    s_written_next = (s_written_next + 1) % WRITTEN_FILES;
    snprintf(w->path, sizeof w->path, "%s", path);
  }
  w->len = len;
  w->hash = fnv1a64(text, len);
}

// The atomic replace; the old text goes to ".bak" unless this run wrote it.
static bool replace_file(const char *path, const char *old, u64 old_len, const char *text, size_t len) {
  const int ok = is_own_text(path, old, old_len) ? snes_file_write_atomic_keep_bak(path, text, len)
                                                 : snes_file_write_atomic(path, text, len);
  if (ok) note_written(path, text, len);
  return ok != 0;
}

// [SECTION] Editing the text

static void append_str(TextBuffer *out, const char *s) { text_buffer_append(out, s, strlen(s)); }
static char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// "key = value", then a line feed; replacing an active line, its comment goes with the
// new value: the text from the blanks before the line's first '#' to its end (one blank
// before the '#' where the line had none).
static void append_row(TextBuffer *out, ConfigRow *r, const char *line = nullptr, const char *end = nullptr,
                       const char *key = nullptr) {
  append_str(out, key ? key : r->key);
  append_str(out, " = ");
  append_str(out, r->value);
  const char *hash = line ? (const char *)memchr(line, '#', (size_t)(end - line)) : nullptr;
  if (hash) {
    const char *eq = (const char *)memchr(line, '=', (size_t)(hash - line));
    const char *gap = hash;
    while (eq && gap > eq + 1 && (gap[-1] == ' ' || gap[-1] == '\t')) gap--;
    if (gap == hash) append_str(out, " ");
    text_buffer_append(out, gap, (size_t)(end - gap));
  }
  append_str(out, "\n");
  r->written = 1;
}

// The rows of the section not written yet, at its end; whether there were any. A row
// whose key an active line sets is not: that line (in a later section of the same name)
// is replaced where it stands.
static bool append_missing(TextBuffer *out, ConfigRow *rows, int count, const char *section) {
  if (!section[0]) return false;
  bool any = false;
  for (int i = 0; i < count; i++)
    if (!rows[i].written && !rows[i].has_active && text_equal_nocase(rows[i].section, section)) {
      append_row(out, &rows[i]);
      any = true;
    }
  return any;
}

// A line (the bytes from p to end, any bytes at all) sets key when, after blanks and at
// most one '#' with blanks, it starts with the key (any case) followed by blanks and '='.
enum LineSets { SETS_NOT = 0, SETS_ACTIVE, SETS_COMMENTED };
static LineSets line_sets(const char *p, const char *end, const char *key) {
  while (p < end && (*p == ' ' || *p == '\t')) p++;
  bool commented = false;
  if (p < end && *p == '#') {
    commented = true;
    p++;
    while (p < end && (*p == ' ' || *p == '\t')) p++;
  }
  for (; *key; key++, p++)
    if (p == end || fold_ascii(*p) != fold_ascii(*key)) return SETS_NOT;
  while (p < end && (*p == ' ' || *p == '\t')) p++;
  if (p == end || *p != '=') return SETS_NOT;
  return commented ? SETS_COMMENTED : SETS_ACTIVE;
}

// One line of the old text from *pos on: its bytes [start, end) without the line feed
// and one carriage return before it; false at the end of the text.
static bool next_line(const char *old, size_t old_len, size_t *pos, const char **start, size_t *n) {
  if (*pos >= old_len) return false;
  *start = old + *pos;
  const char *nl = (const char *)memchr(*start, '\n', old_len - *pos);
  *n = nl ? (size_t)(nl - *start) : old_len - *pos;
  *pos += *n + (nl ? 1 : 0);
  if (*n && (*start)[*n - 1] == '\r') (*n)--;
  return true;
}

// The key of row r that an active line (t to end) of section sets under another section's
// name (kConfigKeyAlso, the reader's own list), or null.
static const char *row_alias_set(const ConfigRow *r, const char *section, const char *t, const char *end) {
  for (int i = 0; i < kConfigKeyAlsoCount; i++) {
    const ConfigKeyAlso &a = kConfigKeyAlso[i];
    if (text_equal_nocase(a.section, r->section) && text_equal_nocase(a.name, r->key) &&
        text_equal_nocase(a.also_section, section) && line_sets(t, end, a.also_name) == SETS_ACTIVE)
      return a.also_name;
  }
  return nullptr;
}

// The section a header line (from its '[' at t on) opens, as the reader takes it: the
// line's text before any NUL byte and '#', without the blanks and carriage returns at its
// end, is "[Name]" as a whole. Any other header ("[Sound] x", "[Sound" without its ']')
// opens a section the reader skips, so the writer neither replaces lines in it nor adds
// any there: its name is empty, as before the first header.
static void read_section(const char *t, const char *end, char (&section)[64]) {
  const char *e = t;
  while (e < end && *e && *e != '#') e++;
  while (e > t && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r')) e--;
  section[0] = 0;
  const size_t n = (size_t)(e - t);
  if (n < 2 || e[-1] != ']' || n - 2 >= sizeof section) return;
  memcpy(section, t + 1, n - 2);
  section[n - 2] = 0;
}

// The line's first byte after blanks.
static const char *skip_blanks(const char *t, const char *end) {
  while (t < end && (*t == ' ' || *t == '\t')) t++;
  return t;
}

// The edits of the settings writer's own besides the rows (the launcher's edit makes none).
enum {
  EDIT_DROP_MSU1 = 1,        /* the MSU-1 lines leave [Sound]: the mod system has them now */
  EDIT_MOVE_VOLUME_KEYS = 2, /* the volume-key migration: Shift+= / Shift+- become the keypad keys */
};

// A [KeyMap] line (bytes start to end, t its first after blanks) that sets VolumeUp or
// VolumeDown, with the keys the migration moved written as their new ones and every
// other byte as it stands (the line's other keys and its comment); false when the line
// sets neither or none of its keys moved.
static bool move_volume_keys(TextBuffer *out, const char *start, const char *t, const char *end) {
  const u16 command = line_sets(t, end, "VolumeUp") == SETS_ACTIVE     ? (u16)CMD_VOLUME_UP
                      : line_sets(t, end, "VolumeDown") == SETS_ACTIVE ? (u16)CMD_VOLUME_DOWN
                                                                       : (u16)0;
  if (!command) return false;
  // The value as the reader takes it: after the '=' and its blanks, up to the comment (or
  // a NUL byte), without the blanks and carriage returns at its end.
  const char *v = (const char *)memchr(t, '=', (size_t)(end - t)) + 1;
  while (v < end && (*v == ' ' || *v == '\t')) v++;
  const char *ve = v;
  while (ve < end && *ve && *ve != '#') ve++;
  while (ve > v && (ve[-1] == ' ' || ve[-1] == '\t' || ve[-1] == '\r')) ve--;
  char *value = (char *)malloc((size_t)(ve - v) + 1);
  if (!value) host_fatal_error("malloc failed");
  memcpy(value, v, (size_t)(ve - v));
  value[ve - v] = 0;
  TextBuffer moved = {nullptr, 0, 0};
  const bool any = keymap_move_volume_keys(command, value, &moved) > 0;
  if (any) {
    text_buffer_append(out, start, (u64)(v - start));
    text_buffer_append(out, moved.data, moved.size);
    text_buffer_append(out, ve, (u64)(end - ve));
    append_str(out, "\n");
  }
  free(value);
  free(moved.data);
  return any;
}

// Lines are taken as bytes: a line the writer does not own comes back exactly as it was,
// whatever its length and whatever bytes it holds (NUL bytes, text that is not UTF-8).
// Only one carriage return at a line's end is dropped, so CR/LF files come back with line
// feeds; a UTF-8 byte-order mark before the first line stays where it is and is not part
// of that line. A row replaces every active line that sets its key in a section of its
// name (the reader takes the last of them, in whichever section of that name it stands,
// so each carries the new value), keeping each line's comment; where no active line sets
// it, the first commented-out one (which is then replaced whole), so a player's
// commented-out line beside an active one stays. An active line that sets an add-only
// row's key stays as it is; one behind a '#' counts as missing and is replaced. A row no
// line sets is added at the end of the first section of its name. Returns whether the
// text changed (a row written, a line dropped): false means the old text comes back as it
// was.
static bool edit_text(TextBuffer *out, const char *old, size_t old_len, ConfigRow *rows, int count, unsigned edits) {
  bool edited = false;
  char section[64] = "";
  const size_t first = old_len >= 3 && text_skip_utf8_bom(old) != old ? 3 : 0;
  if (first) text_buffer_append(out, old, first);
  size_t pos = first;
  const char *start;
  size_t n;
  for (int i = 0; i < count; i++) rows[i].has_active = rows[i].replaced = 0;
  while (next_line(old, old_len, &pos, &start, &n)) {
    const char *end = start + n, *t = skip_blanks(start, end);
    if (t < end && *t == '[') read_section(t, end, section);
    else if (section[0])
      for (int i = 0; i < count; i++)
        if ((text_equal_nocase(rows[i].section, section) && line_sets(t, end, rows[i].key) == SETS_ACTIVE) ||
            (!rows[i].add_only && row_alias_set(&rows[i], section, t, end)))
          rows[i].has_active = 1;
  }

  section[0] = 0;
  pos = first;
  while (next_line(old, old_len, &pos, &start, &n)) {
    const char *end = start + n, *t = skip_blanks(start, end);
    if (t < end && *t == '[') {
      edited |= append_missing(out, rows, count, section);
      read_section(t, end, section);
    } else if (section[0]) {
      ConfigRow *match = nullptr;
      LineSets sets = SETS_NOT;
      for (int i = 0; i < count && !match; i++) {
        ConfigRow *r = &rows[i];
        if (!text_equal_nocase(r->section, section)) continue;
        sets = line_sets(t, end, r->key);
        // An active line: every one while the row is to be written; one behind a '#':
        // the first, when no active line sets the key.
        if ((sets == SETS_ACTIVE && (!r->written || r->replaced)) ||
            (sets == SETS_COMMENTED && !r->written && !r->has_active))
          match = r;
      }
      if (match && (!match->add_only || sets == SETS_COMMENTED)) {
        if (sets == SETS_ACTIVE) append_row(out, match, t, end);
        else append_row(out, match);
        match->replaced = 1;
        edited = true;
        continue;
      }
      if (!match) {
        const char *alias = nullptr;
        ConfigRow *r = rows;
        for (; r < rows + count && !alias; r++)
          if ((!r->written || r->replaced) && !r->add_only) alias = row_alias_set(r, section, t, end);
        if (alias) {
          append_row(out, r - 1, t, end, alias);
          r[-1].replaced = 1;
          edited = true;
          continue;
        }
      }
      if (match) match->written = 1; /* kept below as it stands */
      if ((edits & EDIT_DROP_MSU1) && text_equal_nocase(section, "Sound") &&
          (line_sets(t, end, "Msu1Enabled") != SETS_NOT || line_sets(t, end, "Msu1Dir") != SETS_NOT)) {
        edited = true;
        continue; /* MSU-1 settings moved to the mod system */
      }
      if ((edits & EDIT_MOVE_VOLUME_KEYS) && text_equal_nocase(section, "KeyMap") &&
          move_volume_keys(out, start, t, end)) {
        edited = true;
        continue;
      }
    }
    text_buffer_append(out, start, n);
    append_str(out, "\n");
  }
  edited |= append_missing(out, rows, count, section);
  for (int i = 0; i < count; i++) {
    if (rows[i].written) continue;
    append_str(out, "\n[");
    append_str(out, rows[i].section);
    append_str(out, "]\n");
    append_missing(out, rows, count, rows[i].section);
    edited = true;
  }
  return edited;
}

// The edit of an existing or missing file, shared by WriteConfigFile and the launcher.
static ConfigEditResult edit_file(const char *path, ConfigRow *rows, int count, unsigned edits,
                                  PlatformFileKind *refused) {
  // The player's file is the base of the new one: when something is there that cannot be
  // read (a FIFO, a folder, a file that cannot be opened), it is kept as it is and nothing
  // is written, since a file made from the rows alone would drop every line it holds.
  u64 old_len = 0;
  char *old = nullptr;
  PlatformFileKind kind = platform_file_kind(path);
  if (kind != PLATFORM_FILE_MISSING) {
    old = (char *)platform_read_regular(path, (u64)SIZE_MAX - 1, &old_len, &kind);
    if (!old) {
      if (kind == PLATFORM_FILE_NO_MEMORY) host_fatal_error("malloc failed");
      if (refused) *refused = kind;
      return CONFIG_EDIT_KEPT;
    }
  }
  TextBuffer out = {nullptr, 0, 0};
  const bool edited = edit_text(&out, old ? old : "", old ? (size_t)old_len : 0, rows, count, edits);
  // Nothing to change: the file stays as it is, byte for byte (CR/LF line ends, the last
  // line without its line feed), no backup is made, and a missing file stays missing.
  const bool ok = !edited || replace_file(path, old, old_len, out.data ? (const char *)out.data : "", (size_t)out.size);
  free(old);
  free(out.data);
  return !edited ? CONFIG_EDIT_UNCHANGED : ok ? CONFIG_EDIT_WRITTEN : CONFIG_EDIT_FAILED;
}

ConfigEditResult config_edit_file(const char *path, ConfigRow *rows, int count) {
  if (!path || !rows || count < 0) return CONFIG_EDIT_FAILED;
  return edit_file(path, rows, count, 0, nullptr);
}

ConfigEditResult config_write_text(const char *path, const char *text, size_t len) {
  if (!path || !text) return CONFIG_EDIT_FAILED;
  u64 old_len = 0;
  u8 *old = nullptr;
  PlatformFileKind kind = platform_file_kind(path);
  if (kind != PLATFORM_FILE_MISSING) {
    old = platform_read_regular(path, (u64)SIZE_MAX - 1, &old_len, &kind);
    if (!old) {
      if (kind == PLATFORM_FILE_NO_MEMORY) host_fatal_error("malloc failed");
      return CONFIG_EDIT_KEPT;
    }
  }
  const bool ok = replace_file(path, (const char *)old, old_len, text, len);
  free(old);
  return ok ? CONFIG_EDIT_WRITTEN : CONFIG_EDIT_FAILED;
}

// The row of a key (fatal when the writer has none: a caller asking for a key it does not
// own is a programming error).
static ConfigRow *kvs_find(ConfigRow *rows, const char *section, const char *key) {
  for (int i = 0; i < KVS_ROWS; i++)
    if (text_equal_nocase(rows[i].section, section) && text_equal_nocase(rows[i].key, key)) return &rows[i];
  host_fatal_error("WriteConfigFile: no kvs row for the requested key");
}

void WriteConfigFile(const char *path) {
  if (!path) path = "config.ini";
  ConfigRow rows[KVS_ROWS];
  fill_rows(rows);
  // A setting that did not change since the settings were in step with the files is not
  // written: its line stays as it stands, and none is added where the file has none. The
  // migrations change the file's own text, not the setting: their rows replace the old
  // lines whatever the record says.
  if (s_synced_valid)
    for (int i = 0; i < KVS_ROWS; i++)
      if (!rows[i].written && strcmp(rows[i].value, s_synced[i].value) == 0) rows[i].written = 1;
  // Once the file holds them, they are settings as any other.
  unsigned edits = EDIT_DROP_MSU1;
  if (!s_migrations_written) {
    if (config_volume_keys_moved()) edits |= EDIT_MOVE_VOLUME_KEYS;
    if (config_deadzone_moved()) kvs_find(rows, "GamepadMap", "GamepadDeadzone")->written = 0;
  }
  PlatformFileKind refused = PLATFORM_FILE_REGULAR;
  const ConfigEditResult result = edit_file(path, rows, KVS_ROWS, edits, &refused);
  if (result == CONFIG_EDIT_WRITTEN || result == CONFIG_EDIT_UNCHANGED) {
    config_mark_synced();
    s_migrations_written = true;
  }
  switch (result) {
  case CONFIG_EDIT_KEPT:
    fprintf(stderr, "Warning: config file %s %s; keeping it and not writing the settings\n", path,
            platform_file_kind_text(refused));
    break;
  case CONFIG_EDIT_FAILED:
    fprintf(stderr, "Warning: unable to write config file %s\n", path);
    break;
  default:
    break;
  }
}

// [SECTION] The default template

// The text of a first start: the table's lines with their comments, each section opened
// where its first line stands.
static const char *config_template(void) {
  static char s_text[4096];
  if (s_text[0]) return s_text;
  size_t n = 0;
  const char *section = nullptr;
  for (int i = 0; i < kConfigKeyCount; i++) {
    const ConfigKeyRow &k = kConfigKeys[i];
    if (!k.in_template) continue;
    const bool opens = !section || strcmp(section, k.section) != 0;
    section = k.section;
    const int w = snprintf(s_text + n, sizeof s_text - n, "%s%s%s%s%s = %s\n%s", opens ? "[" : "",
                           opens ? k.section : "", opens ? "]\n" : "", k.comment ? k.comment : "", k.name, k.value,
                           k.in_template == 2 ? "\n" : "");
    if (w < 0 || (size_t)w >= sizeof s_text - n) host_fatal_error("the settings template does not fit its buffer");
    n += (size_t)w;
  }
  return s_text;
}

const char *host_default_config_text(void) {
  const TitleDescriptor *t = g_title ? g_title : &g_title_descriptor;
  if (t->config_text && t->config_text[0]) return t->config_text;
  const char *const plain = config_template();
  if (!t->f7f8_layout) return plain;
  static char s_f7f8[4096];
  if (!s_f7f8[0]) {
    const char *from = strstr(plain, "SaveStateMenu = F11\n");
    const char *load = strstr(from, "\nLoad =") + 1;
    const char *after = strchr(load, '\n') + 1;
    snprintf(s_f7f8, sizeof s_f7f8, "%.*s%s%s", (int)(from - plain), plain,
             "SaveStateMenu = F7\nRewind = F8\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n", after);
  }
  return s_f7f8;
}
