// The settings writer and the default template, by the rows of the table of keys
// (config_keys.cpp) and the keymap's volume-key move. WriteConfigFile edits the existing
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
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/settings/settings.h"
#include "host/host_log.h"
#include "host/text.h"
#include "platform/platform.h"
#include "platform/atomic_file.h"
#include "platform/outside_file.h"

// [SECTION] Rows

// The settings as they last stood in step with the files (read, or written here), and
// whose sources were given then: a key whose value is the same now did not change in this
// run, so it is not written at all. Its line stays as it stands (the launcher may have
// written it since), and where config.ini has none nothing is added: the value came from
// the overlay, which keeps it, or from the defaults, which no one chose.
static HostSettings s_synced;
static bool s_synced_given[HOST_MAX_PLAYERS];
static bool s_synced_valid;
// The migrations' rows are in the file: a later write treats them as any other row.
static bool s_migrations_written;

// The player of a row of players' sources (CONFIG_WRITES_GIVEN) or gamepad slots.
static int player_of(const ConfigKeyRow &k) {
  const size_t first =
      k.writes == CONFIG_WRITES_GIVEN ? offsetof(HostSettings, source) : offsetof(HostSettings, enable_gamepad);
  return (int)((k.field - first) / k.size);
}

// Whether the writer may write key k back now, by its row's rule.
static bool writes_now(const ConfigKeyRow &k) {
  switch (k.writes) {
  case CONFIG_WRITES_CHANGED: return true;
  case CONFIG_WRITES_PLAYER: return player_of(k) < config_player_count();
  case CONFIG_WRITES_GIVEN: return player_of(k) < config_player_count() && config_source_given(player_of(k));
  case CONFIG_WRITES_REWIND: return config_rewind_keys();
  default: return false;
  }
}

// The table's rows the writer writes, in the writer's order (write_order, 1 first). Two
// rows of one number, or a numbered row the writer cannot write, would be a fault of the
// build's own table: the first write stops the program with the rows' names.
static int writer_rows(const ConfigKeyRow **out) {
  char why[200];
  const int n = config_rows_in_order(kConfigKeys, kConfigKeyCount, &ConfigKeyRow::write_order, out, why, sizeof why);
  bool fault = n < 0;
  for (int i = 0; i < n && !fault; i++)
    if (!out[i]->codec || !out[i]->codec->show || out[i]->writes == CONFIG_WRITES_NO) {
      snprintf(why, sizeof why, "row [%s] %s has no rule to be written by", out[i]->section, out[i]->name);
      fault = true;
    }
  if (fault) {
    char text[240];
    snprintf(text, sizeof text, "the settings writer's order: %s", why);
    host_fatal_error(text);
  }
  return n;
}

// The writer's rows: every key it writes back, with its value now; a row that did not
// change since the settings were in step with the files is marked written (not written).
static int fill_rows(ConfigRow *rows) {
  const ConfigKeyRow *keys[CONFIG_KEYS_MAX];
  const int n = writer_rows(keys);
  for (int i = 0; i < n; i++) {
    const ConfigKeyRow &k = *keys[i];
    ConfigRow &r = rows[i];
    r.section = k.section;
    r.key = k.name;
    k.codec->show(k, &g_host_settings, r.value, sizeof r.value);
    r.add_only = 0;
    r.written = !writes_now(k);
    if (r.written || !s_synced_valid) continue;
    // A source given since (chosen in the launcher) counts as changed even where it holds
    // the default.
    char was[sizeof r.value];
    k.codec->show(k, &s_synced, was, sizeof was);
    const bool newly_given = k.writes == CONFIG_WRITES_GIVEN && !s_synced_given[player_of(k)];
    if (!newly_given && strcmp(was, r.value) == 0) r.written = 1;
  }
  return n;
}

void config_mark_synced(void) {
  s_synced = g_host_settings;
  for (int p = 0; p < HOST_MAX_PLAYERS; p++) s_synced_given[p] = config_source_given(p);
  s_synced_valid = true;
}

// [SECTION] The run's record

// Whether this run has rewritten a settings file: its first rewrite keeps the player's
// file from before the run as ".bak"; a later one leaves ".bak" alone, so one run keeps one
// backup however often it writes (the launcher, then the host, then the exit).
static bool s_bak_kept;

void config_write_forget(void) {
  memset(&s_synced, 0, sizeof s_synced);
  s_synced_valid = false;
  s_migrations_written = false;
  s_bak_kept = false;
}

static bool replace_file(const char *path, const char *text, size_t len) {
  const int ok = (s_bak_kept ? snes_file_write_atomic_keep_bak : snes_file_write_atomic)(path, text, len);
  if (ok) s_bak_kept = true;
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
// The rows of one edit and the writer's own edits besides them (EDIT_*).
struct RowEdit {
  ConfigRow *rows;
  int count;
  unsigned edits;
};

static bool edit_text(TextBuffer *out, const char *old, size_t old_len, const RowEdit &e) {
  ConfigRow *const rows = e.rows;
  const int count = e.count;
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
      if ((e.edits & EDIT_DROP_MSU1) && text_equal_nocase(section, "Sound") &&
          (line_sets(t, end, "Msu1Enabled") != SETS_NOT || line_sets(t, end, "Msu1Dir") != SETS_NOT)) {
        edited = true;
        continue; /* MSU-1 settings moved to the mod system */
      }
      if ((e.edits & EDIT_MOVE_VOLUME_KEYS) && config_section_is(section, CONFIG_SECTION_KEYS) &&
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

// The file at path as the base of a new one: its bytes (null when it is missing), or false
// when something is there that cannot be read (a FIFO, a folder, a file that cannot be
// opened, one larger than the reader reads; *kind says what): it is kept as it is and
// nothing is written, since a file made from the rows alone would drop every line it holds.
static bool read_old(const char *path, char **old, u64 *len, PlatformFileKind *kind) {
  *old = nullptr;
  *len = 0;
  *kind = platform_file_kind(path);
  if (*kind == PLATFORM_FILE_MISSING) return true;
  *old = (char *)platform_read_regular(path, CONFIG_MAX_FILE_BYTES, len, kind);
  if (!*old && *kind == PLATFORM_FILE_NO_MEMORY) host_fatal_error("malloc failed");
  return *old != nullptr;
}

const char *config_value_unwritable(const char *value) {
  if (!value) return nullptr;
  if (strchr(value, '#')) return "a '#' in it would start a comment";
  if (strpbrk(value, "\r\n")) return "a line break in it would end the line";
  const size_t n = strlen(value);
  if (n && (value[0] == ' ' || value[0] == '\t' || value[n - 1] == ' ' || value[n - 1] == '\t'))
    return "the reader drops the blanks at its start and end";
  return nullptr;
}

// Rows whose value the file cannot carry are not written: their lines stay as they were
// (a value written as it stands would read back as another one), each said with its key.
static void keep_unwritable(const char *path, ConfigRow *rows, int count) {
  for (int i = 0; i < count; i++) {
    ConfigRow &r = rows[i];
    const char *why = r.written ? nullptr : config_value_unwritable(r.value);
    if (!why) continue;
    r.written = 1;
    const bool shown = !strpbrk(r.value, "\r\n"); /* the value in the line, unless it would break it */
    fprintf(stderr, "Warning: config file %s: the %s value %s%s%scannot be written: %s; its %s line stays as it was\n",
            path, r.key, shown ? "\"" : "", shown ? r.value : "", shown ? "\" " : "", why, r.key);
  }
}

// What the latest edit found, for its line (config_edit_say).
static PlatformFileKind s_edit_kind; /* CONFIG_EDIT_KEPT: what is at the path */
static u64 s_edit_size;              /* CONFIG_EDIT_TOO_LARGE: the length the new text would have */

// The edit of an existing or missing file, shared by WriteConfigFile and the launcher. A
// new text that the reader would refuse (longer than it reads) is not written: the next
// start would lose every setting to its default, and the file would never be rewritten.
static ConfigEditResult edit_file(const char *path, const RowEdit &e) {
  u64 old_len;
  char *old;
  if (!read_old(path, &old, &old_len, &s_edit_kind)) return CONFIG_EDIT_KEPT;
  keep_unwritable(path, e.rows, e.count);
  TextBuffer out = {nullptr, 0, 0};
  const bool edited = edit_text(&out, old ? old : "", (size_t)old_len, e);
  s_edit_size = out.size;
  const bool too_large = edited && out.size > CONFIG_MAX_FILE_BYTES;
  // Nothing to change: the file stays as it is, byte for byte (CR/LF line ends, the last
  // line without its line feed), no backup is made, and a missing file stays missing.
  const bool ok = !edited || too_large ||
                  replace_file(path, out.data ? (const char *)out.data : "", (size_t)out.size);
  free(old);
  free(out.data);
  if (too_large) return CONFIG_EDIT_TOO_LARGE;
  return !edited ? CONFIG_EDIT_UNCHANGED : ok ? CONFIG_EDIT_WRITTEN : CONFIG_EDIT_FAILED;
}

ConfigEditResult config_edit_file(const char *path, ConfigRow *rows, int count) {
  if (!path || !rows || count < 0) return CONFIG_EDIT_FAILED;
  return edit_file(path, {rows, count, 0});
}

void config_edit_say(const char *path, ConfigEditResult result) {
  switch (result) {
  case CONFIG_EDIT_KEPT:
    fprintf(stderr, "Warning: config file %s %s; keeping it and not writing the settings\n", path,
            platform_file_kind_text(s_edit_kind));
    break;
  case CONFIG_EDIT_TOO_LARGE:
    fprintf(stderr,
            "Warning: config file %s: the settings would make it %llu bytes, more than the %d a start reads; "
            "keeping it as it was and not writing the settings\n",
            path, (unsigned long long)s_edit_size, (int)CONFIG_MAX_FILE_BYTES);
    break;
  case CONFIG_EDIT_FAILED: fprintf(stderr, "Warning: unable to write config file %s\n", path); break;
  default: break;
  }
}

void WriteConfigFile(const char *path) {
  if (!path) path = "config.ini";
  ConfigRow rows[CONFIG_KEYS_MAX];
  const int count = fill_rows(rows);
  // The migrations change the file's own text, not the setting: their rows replace the old
  // lines whatever the record says. Once the file holds them, they are settings as any other.
  unsigned edits = EDIT_DROP_MSU1;
  if (!s_migrations_written) {
    if (keymap_volume_keys_moved()) edits |= EDIT_MOVE_VOLUME_KEYS;
    for (int i = 0; i < count && config_deadzone_moved(); i++)
      if (strcmp(rows[i].key, "GamepadDeadzone") == 0) rows[i].written = 0;
  }
  const ConfigEditResult result = edit_file(path, {rows, count, edits});
  if (result == CONFIG_EDIT_WRITTEN || result == CONFIG_EDIT_UNCHANGED) {
    config_mark_synced();
    s_migrations_written = true;
  }
  config_edit_say(path, result);
}

// [SECTION] The default template

// The text of a first start: the table's lines of the layout with their comments, each
// section opened where its first line stands.
const char *config_template_text(bool f7f8_layout) {
  static char s_text[2][4096];
  char *const text = s_text[f7f8_layout ? 1 : 0];
  if (text[0]) return text;
  size_t n = 0;
  const char *section = nullptr;
  for (int i = 0; i < kConfigKeyCount; i++) {
    const ConfigKeyRow &k = kConfigKeys[i];
    if (k.in_template == CONFIG_TEMPLATE_NO || !config_key_in_layout(k, f7f8_layout, false)) continue;
    const bool opens = !section || strcmp(section, k.section) != 0;
    section = k.section;
    const int w = snprintf(text + n, sizeof s_text[0] - n, "%s%s%s%s%s = %s\n%s", opens ? "[" : "",
                           opens ? k.section : "", opens ? "]\n" : "", k.comment ? k.comment : "", k.name, k.value,
                           k.in_template == CONFIG_TEMPLATE_LINE_AND_GAP ? "\n" : "");
    if (w < 0 || (size_t)w >= sizeof s_text[0] - n) host_fatal_error("the settings template does not fit its buffer");
    n += (size_t)w;
  }
  return text;
}
