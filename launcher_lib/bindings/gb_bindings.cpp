// Game Boy keyboard bindings in runtime_prefs.ini: the defaults, the reader of the
// binding lines, the duplicate pass, the set and reset rules, and the writer that sets
// the sixteen binding lines and keeps every other line where it was.
#include "launcher_lib/bindings/gb_bindings.h"
#include "launcher_lib/bindings/gb_bindings_internal.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher_lib/bindings/binding_file.h"

static const char *const k_buttons[TOLV_GB_BUTTONS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// SDL scancodes: the arrows and W S A D, Z J, X K, Return, Backspace and Right Shift.
static const i32 k_defaults[TOLV_GB_BUTTONS][TOLV_GB_SLOTS] = {
    {82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229},
};

enum { GB_MAX_CODE = 511, GB_NAME_CAP = 32, GB_LINE_CAP = 48 };

/* owner: this file */
TolvGbBindings g_tolv_gb_bindings;

static void set_defaults(void) { memcpy(g_tolv_gb_bindings.keys, k_defaults, sizeof k_defaults); }

void tolv_gb_prefs_reset_table(void) {
  set_defaults();
  g_tolv_gb_bindings.loaded = 0;
}

static void binding_name(i32 button, i32 slot, char out[GB_NAME_CAP]) {
  snprintf(out, GB_NAME_CAP, "keyboard.%s.%d", k_buttons[button], slot);
}

// [SECTION] Reading

static bool has_file(const char *path) { return path && *path; }

static char *skip_blanks(char *p) {
  while (*p == ' ' || *p == '\t') p++;
  return p;
}

static void cut_trailing_space(char *text) {
  size_t n = strlen(text);
  while (n && isspace((unsigned char)text[n - 1])) text[--n] = 0;
}

static void read_line(char *raw, void *) {
  char *line = skip_blanks(raw);
  if (*line == '#' || *line == ';') return;
  char *eq = strchr(line, '=');
  if (!eq) return;
  *eq = 0;
  char *name = line, *value = skip_blanks(eq + 1);
  cut_trailing_space(name);
  cut_trailing_space(value);
  for (i32 b = 0; b < TOLV_GB_BUTTONS; b++)
    for (i32 s = 0; s < TOLV_GB_SLOTS; s++) {
      char want[GB_NAME_CAP];
      binding_name(b, s, want);
      if (strcmp(name, want) != 0) continue;
      if (strcmp(value, "none") == 0) g_tolv_gb_bindings.keys[b][s] = 0;
      if (strncmp(value, "key:", 4) != 0) return;
      // A code that is no scancode is refused, as by the set rule: the key stays.
      i64 code;
      tolv_decimal(value + 4, &code, nullptr);
      if (code >= 0 && code <= GB_MAX_CODE) g_tolv_gb_bindings.keys[b][s] = (i32)code;
      return;
    }
}

static int read_file(const char *path) {
  if (!has_file(path)) return TOLV_FILE_MISSING;
  return tolv_file_each_line(path, 256, read_line, nullptr);
}

void tolv_gb_prefs_read(const char *path) { read_file(path); }

// [SECTION] Duplicates and loading

// Walks the slots in the order up 0, up 1, down 0, ...; each key stays in one slot: one
// whose default is another key before one whose default is this key (a key the user moved
// leaves the button it was the default of), then the earlier by slot 0 of every button
// from up to select, then slot 1 of every button.
static void remove_duplicates(void) {
  i32(*keys)[TOLV_GB_SLOTS] = g_tolv_gb_bindings.keys;
  for (i32 b = 0; b < TOLV_GB_BUTTONS; b++)
    for (i32 s = 0; s < TOLV_GB_SLOTS; s++) {
      i32 code = keys[b][s];
      if (!code) continue;
      i32 keep_b = -1, keep_s = -1, keep_rank = 0;
      for (i32 s2 = 0; s2 < TOLV_GB_SLOTS; s2++)
        for (i32 b2 = 0; b2 < TOLV_GB_BUTTONS; b2++) {
          if (keys[b2][s2] != code) continue;
          i32 rank = (k_defaults[b2][s2] == code ? 100 : 0) + s2 * TOLV_GB_BUTTONS + b2;
          if (keep_b < 0 || rank < keep_rank) keep_b = b2, keep_s = s2, keep_rank = rank;
        }
      for (i32 b2 = 0; b2 < TOLV_GB_BUTTONS; b2++)
        for (i32 s2 = 0; s2 < TOLV_GB_SLOTS; s2++)
          if (keys[b2][s2] == code && (b2 != keep_b || s2 != keep_s)) keys[b2][s2] = 0;
    }
}

// Loads the table when it is not loaded; 0 when the file exists but cannot be read.
static int load(const char *path, bool duplicates) {
  if (g_tolv_gb_bindings.loaded) return 1;
  set_defaults();
  if (read_file(path) == TOLV_FILE_ERROR) return 0;
  if (duplicates) remove_duplicates();
  g_tolv_gb_bindings.loaded = 1;
  return 1;
}

i32 tolv_gb_prefs_get(const char *path, i32 button, i32 slot) {
  load(path, true);
  if (button < 0 || button >= TOLV_GB_BUTTONS || slot < 0 || slot >= TOLV_GB_SLOTS) return 0;
  return g_tolv_gb_bindings.keys[button][slot];
}

void tolv_gb_prefs_set(const char *path, i32 button, i32 slot, i32 code) {
  if (button < 0 || button >= TOLV_GB_BUTTONS || slot < 0 || slot >= TOLV_GB_SLOTS) return;
  if (code < 0 || code > GB_MAX_CODE || !load(path, true)) return;
  // The key leaves every other slot that holds it; unbinding (0) takes nothing elsewhere.
  if (code)
    for (i32 b = 0; b < TOLV_GB_BUTTONS; b++)
      for (i32 s = 0; s < TOLV_GB_SLOTS; s++)
        if (g_tolv_gb_bindings.keys[b][s] == code) g_tolv_gb_bindings.keys[b][s] = 0;
  g_tolv_gb_bindings.keys[button][slot] = code;
  if (has_file(path)) tolv_gb_prefs_write(path);
}

void tolv_gb_prefs_reset(const char *path) {
  if (!load(path, false)) return;
  set_defaults();
  if (has_file(path)) tolv_gb_prefs_write(path);
}

// [SECTION] Writing

// The line names the binding: after blanks, the name, blanks, "=".
static bool names_binding(const TolvLine &l, const char *name) {
  const char *p = l.text, *end = l.text + l.length;
  while (p < end && (*p == ' ' || *p == '\t')) p++;
  size_t n = strlen(name);
  if ((size_t)(end - p) < n || memcmp(p, name, n) != 0) return false;
  for (p += n; p < end && (*p == ' ' || *p == '\t'); p++) {
  }
  return p < end && *p == '=';
}

i32 tolv_gb_prefs_write(const char *path) {
  if (!has_file(path)) return 0;
  char *text;
  i32 count;
  if (tolv_file_read(path, &text, &count) == TOLV_FILE_ERROR) return 0;
  i32 n;
  TolvLine *lines = tolv_lines_split(text, count, TOLV_GB_BUTTONS * TOLV_GB_SLOTS, &n);
  if (!lines) {
    free(text);
    return 0;
  }
  // A carriage return before a line feed is not written back.
  for (i32 i = 0; i < n; i++) {
    TolvLine &l = lines[i];
    if (l.length && l.text[l.length - 1] == '\r' && l.text + l.length < text + count) l.length--;
  }
  char made[TOLV_GB_BUTTONS * TOLV_GB_SLOTS][GB_LINE_CAP];
  for (i32 b = 0; b < TOLV_GB_BUTTONS; b++)
    for (i32 s = 0; s < TOLV_GB_SLOTS; s++) {
      char name[GB_NAME_CAP];
      binding_name(b, s, name);
      char *line = made[b * TOLV_GB_SLOTS + s];
      i32 code = g_tolv_gb_bindings.keys[b][s];
      if (code)
        snprintf(line, GB_LINE_CAP, "%s=key:%d", name, code);
      else
        snprintf(line, GB_LINE_CAP, "%s=none", name);
      TolvLine made_line = {line, (i32)strlen(line)};
      i32 at = -1;
      for (i32 i = 0; i < n && at < 0; i++)
        if (names_binding(lines[i], name)) at = i;
      if (at >= 0)
        lines[at] = made_line;
      else
        lines[n++] = made_line;
    }
  i32 ok = tolv_lines_commit(lines, n, path);
  free(lines);
  free(text);
  return ok;
}
