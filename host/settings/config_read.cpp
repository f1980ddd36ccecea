// The settings file reader: config.ini and its overlay into g_host_settings and the
// binding tables, by the rows of the table of keys (config_keys.cpp) and the keymap; the
// top of the settings folder, which calls the writer only to note what the files hold.
//
// [SECTION] State
// [SECTION] Keys by section
// [SECTION] Line reader
// [SECTION] Entry points
#include "host/settings/settings.h"
#include "host/settings/settings_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_log.h"
#include "host/text.h"
#include "platform/platform.h"

// [SECTION] State

// All owned by this file.
static bool s_defaults_applied;
// Where config_handle_key puts the values: the host's settings, or the record of a quiet
// read (config_read_settings_into), which leaves bindings, flags and messages alone.
static HostSettings *s_into = &g_host_settings;
static bool s_bindings_only; /* a read of the bindings alone: the settings stay as they are */
// Every settings text that a read of the settings reads stays allocated for the run (the
// Shader value points into one of them); config_reset frees them. A quiet read keeps no
// text: its Shader value is one of these copies, each path once however often it is read.
static char **s_texts;
static u32 s_text_count;
static char **s_quiet_shaders;
static u32 s_quiet_shader_count;

bool config_volume_keys_moved(void) { return keymap_volume_keys_moved(); }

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
  config_keys_forget();
  s_defaults_applied = false;
  g_config_dirty = false;
  keymap_clear();
  keymap_forget_said();
  keymap_pad_clear();
  keymap_clear_migration_flags();
  config_write_forget();
}

// [SECTION] Keys by section

bool config_handle_key(const char *section_name, const char *key, const char *v) {
  const ConfigSection *section = config_section(section_name);
  if (!section) return false;
  HostSettings *s = s_into;
  // A key another section shares is that section's key (kConfigKeyAlso).
  for (int i = 0; i < kConfigKeyAlsoCount; i++) {
    const ConfigKeyAlso &a = kConfigKeyAlso[i];
    if (text_equal_nocase(key, a.also_name) && config_section(a.also_section) == section)
      return config_handle_key(a.section, a.name, v);
  }
  for (int i = 0; i < kConfigKeyCount; i++) {
    const ConfigKeyRow &k = kConfigKeys[i];
    if (k.codec && text_equal_nocase(key, k.name) && config_section(k.section) == section)
      return s_bindings_only || k.codec->read(k, s, v);
  }
  switch (section->keys) {
  case CONFIG_SECTION_KEYS:
  case CONFIG_SECTION_PAD: {
    const int row = keymap_find_row(key);
    const bool pads = section->keys == CONFIG_SECTION_PAD, player = row >= 1 && row <= 8;
    if (row < 0) return false;
    const ConfigReadPlace &place = g_config_read_place;
    if (place.quiet) return true; /* a quiet read leaves the bindings alone */
    // A pad's line under [KeyMap] ("Controls = DpadUp, ..., Lb, Rb") is a [GamepadMap] line
    // out of place (its header lost): refused whole, the pad keeps its keys. A line of keys
    // with a name that is no key binds the others, and the name is said.
    if (!pads && player && keymap_is_pad_value(v)) return false;
    const KeymapWhere where = {place.path, place.line, place.said};
    const KeymapWhere *at = place.line ? &where : nullptr;
    if (pads) keymap_parse_pad(v, row, at);
    else keymap_parse_keys(v, kKeyCommandTable[row].first, kKeyCommandTable[row].count, at);
    if (pads && player) keymap_pad_mark_given(row - 1);
    if (!pads) keymap_mark_named(row);
    if (!pads && player) keymap_say_pad_row(row, at);
    return true;
  }
  case CONFIG_SECTION_ANY: return true; /* every other key is accepted and ignored */
  default: return false;                /* a key the section does not have */
  }
}

// [SECTION] Line reader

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
  TextSaid *const saved_said = g_config_read_place.said;
  // The section the lines are in: none before the first header; an unknown one (or one
  // this read does not take) skips its lines silently.
  const ConfigSection *section = nullptr;
  bool skipping = false;
  int line_no = 0;
  for (char *cursor = text_skip_utf8_bom(text); cursor;) {
    char *line = text_next_line_in(&cursor, end);
    line_no++;
    if (!line[0]) continue;
    if (line[0] == '[') {
      section = config_section_of_header(line);
      skipping = !section || (scope == READ_BINDINGS && section->keys != CONFIG_SECTION_KEYS &&
                              section->keys != CONFIG_SECTION_PAD) ||
                 (scope == READ_QUIET && section->keys == CONFIG_SECTION_KEYS);
      // A read of the bindings alone skips every other section without a word.
      if (!section && scope != READ_BINDINGS && say(loud, &said, "Invalid .ini section"))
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
    if (skipping) continue;
    if (!section) {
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
    ConfigReadPlace &place = g_config_read_place;
    place.path = path;
    place.line = line_no;
    place.said = &said;
    if (!config_handle_key(section->name, line, value) && say(loud, &said, "Can't parse"))
      fprintf(stderr, "%s:%d: Can't parse '%s'\n", path, line_no, line);
    place.line = 0; /* a value handed over by other means (the launcher's) has no line */
    place.said = saved_said;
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
  keymap_default_pad_map(config_player_count());
  g_host_settings.keyboard_controls |= keymap_keyboard_controls();
}

void ReadConfigFile(const char *path) {
  const bool overlay = s_defaults_applied;
  if (!s_defaults_applied) {
    config_keys_apply_defaults(&g_host_settings);
    s_defaults_applied = true;
  }
  const bool deadzone_moved = config_deadzone_moved(), volume_keys_moved = keymap_volume_keys_moved();
  if (!path) path = "config.ini";
  if (!read_settings_file(path, 0, READ_ALL)) fprintf(stderr, "Warning: Unable to read config file %s\n", path);
  if (overlay) { /* its old values are read as the new ones; the file is not rewritten */
    config_set_deadzone_moved(deadzone_moved);
    if (!volume_keys_moved) keymap_clear_migration_flags();
  }
  install_default_bindings();
  config_mark_synced();
}

bool config_read_settings_into(const char *path, HostSettings *into) {
  if (!path || !into) return false;
  HostSettings *const saved_into = s_into;
  const bool saved_quiet = g_config_read_place.quiet;
  s_into = into;
  g_config_read_place.quiet = true;
  const bool read = read_settings_file(path, 0, READ_QUIET);
  s_into = saved_into;
  g_config_read_place.quiet = saved_quiet;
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
