// PlayStation keyboard bindings: the defaults, the reader with its count of the actions
// that tell this file from older layouts, the whole-file writer, and the loading and set
// rules over the process-wide table.
#include "launcher_lib/bindings/psx_keybinds.h"
#include "launcher_lib/bindings/psx_keybinds_internal.h"

#include <cctype>
#include <cstring>

#include "launcher_lib/bindings/binding_file.h"
#include "launcher_lib/key_names.h"

static const char *const k_actions[TOLV_PSX_ACTIONS] = {
    "up",    "down",    "left",    "right",    "triangle", "circle",  "cross",   "square",
    "l1",    "l2",      "r1",      "r2",       "l3",       "r3",      "start",   "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up",    "rs_down", "rs_left", "rs_right",
};
// Default primary keys, the same for every player (SDL scancodes): the arrows, A S X Z,
// Q E W R, T Y, Return, Right Shift, the arrows again for the left stick.
static const i32 k_default_primary[TOLV_PSX_ACTIONS] = {
    82, 81, 80, 79, 4, 22, 27, 29, 20, 8, 26, 21, 23, 28, 40, 229, 82, 81, 80, 79, 0, 0, 0, 0,
};
// The actions whose lines are counted: a file that names none of them is no file of this
// layout.
static const bool k_counted[TOLV_PSX_ACTIONS] = {
    false, false, false, false, true, true, true, true, true, false, true, false,
    false, false, false, false, true, true, true, true, true, true, true, true,
};

/* owner: this file */
TolvPsxKeybinds g_tolv_psx_keybinds;

static const char *file_path(const char *path) { return path && *path ? path : "keybinds.ini"; }

static void set_player_defaults(i32 player) {
  memcpy(g_tolv_psx_keybinds.primary[player], k_default_primary, sizeof k_default_primary);
  memset(g_tolv_psx_keybinds.secondary[player], 0, sizeof g_tolv_psx_keybinds.secondary[player]);
}

static void set_defaults(void) {
  for (i32 p = 0; p < TOLV_PSX_PLAYERS; p++) set_player_defaults(p);
}

void tolv_psx_keybinds_reset_table(void) {
  set_defaults();
  g_tolv_psx_keybinds.loaded = 0;
}

// [SECTION] Reading

struct PsxReader {
  i32 player; /* current section's player index; -1 for none */
  i32 count;
};

// The player index of a section name "player<n>" with n from 1 to 5 (leading zeros
// allowed, anything after the digits ignored); -1 otherwise.
static i32 section_player(const char *name) {
  if (strncmp(name, "player", 6) != 0) return -1;
  const char *p = name + 6;
  if (*p < '0' || *p > '9') return -1;
  i32 n = 0;
  for (; *p >= '0' && *p <= '9'; p++)
    if (n < 100) n = n * 10 + (*p - '0');
  return n >= 1 && n <= TOLV_PSX_PLAYERS ? n - 1 : -1;
}

// The binding code of the text from begin to end, trimmed; *named tells whether it names a
// key or is "none".
static i32 span_code(const char *begin, const char *end, bool *named) {
  char buf[256];
  size_t n = (size_t)(end - begin) < sizeof buf - 1 ? (size_t)(end - begin) : sizeof buf - 1;
  memcpy(buf, begin, n);
  buf[n] = 0;
  const char *part = tolv_trim_space(buf);
  i32 code = tolv_psx_key_from_name(part);
  *named = code != 0 || tolv_name_equals_ci(part, (i32)strlen(part), "none");
  return code;
}

// The primary and secondary codes of a value, split at its first comma. Some keys' names
// hold a comma ("," itself, "Keypad ,"): the split moves on to the next comma when the
// text before the first one names no key and the text up to and with it does.
static void value_codes(const char *value, i32 *primary, i32 *secondary) {
  const char *end = value + strlen(value), *comma = strchr(value, ',');
  bool named;
  if (comma) {
    span_code(value, comma, &named);
    const char *next = strchr(comma + 1, ',');
    bool longer;
    if (!named && span_code(value, next ? next : end, &longer) != 0) comma = next;
  }
  *primary = span_code(value, comma ? comma : end, &named);
  *secondary = comma ? span_code(comma + 1, end, &named) : 0;
}

static void read_line(char *raw, void *user) {
  PsxReader *r = (PsxReader *)user;
  char *line = tolv_trim_space(raw);
  if (!line[0] || line[0] == '#' || line[0] == ';') return;
  if (line[0] == '[') {
    if (char *close = strchr(line, ']')) *close = 0;
    r->player = section_player(line + 1);
    return;
  }
  char *eq = strchr(line, '=');
  if (!eq || r->player < 0) return;
  *eq = 0;
  char *key = tolv_trim_space(line);
  for (char *c = key; *c; c++) *c = (char)tolower((unsigned char)*c);
  for (i32 a = 0; a < TOLV_PSX_ACTIONS; a++) {
    if (strcmp(key, k_actions[a]) != 0) continue;
    value_codes(tolv_trim_space(eq + 1), &g_tolv_psx_keybinds.primary[r->player][a],
                &g_tolv_psx_keybinds.secondary[r->player][a]);
    if (k_counted[a]) r->count++;
    return;
  }
}

// Reads the file into the table; *outcome gets tolv_file_read's.
static i32 read_file(const char *path, int *outcome) {
  PsxReader r = {-1, 0};
  *outcome = tolv_file_each_line(file_path(path), 256, read_line, &r);
  return r.count;
}

i32 tolv_psx_keybinds_read(const char *path) {
  int outcome;
  return read_file(path, &outcome);
}

// [SECTION] Writing

i32 tolv_psx_keybinds_write(const char *path) {
  TolvFileText t = {};
  tolv_file_text_line(&t, "# Brismar Keyboard Keybinds (keyboard -> DualShock).");
  tolv_file_text_line(&t, "# Written by tolvane's launcher (psx_keybinds-compatible format);");
  tolv_file_text_line(&t, "# also read/regenerated by the game's own runtime. Edit values and");
  tolv_file_text_line(&t, "# restart, or rebind live in the launcher's Controls page.");
  tolv_file_text_line(&t, "# Use SDL key names, or \"None\" to leave an input unbound.");
  tolv_file_text_line(&t, "%s", "");
  for (i32 p = 0; p < TOLV_PSX_PLAYERS; p++) {
    tolv_file_text_line(&t, "[player%d]", p + 1);
    for (i32 a = 0; a < TOLV_PSX_ACTIONS; a++) {
      i32 second = g_tolv_psx_keybinds.secondary[p][a];
      const char *first = tolv_key_file_text(g_tolv_psx_keybinds.primary[p][a]);
      if (second)
        tolv_file_text_line(&t, "%-9s = %s, %s", k_actions[a], first, tolv_key_file_text(second));
      else
        tolv_file_text_line(&t, "%-9s = %s", k_actions[a], first);
    }
    tolv_file_text_line(&t, "%s", "");
  }
  return tolv_file_text_commit(&t, file_path(path));
}

// [SECTION] Loading and changes

// Loads the table when it is not loaded; 0 when the file exists but cannot be read.
static int load(const char *path) {
  if (g_tolv_psx_keybinds.loaded) return 1;
  set_defaults();
  int outcome;
  i32 count = read_file(path, &outcome);
  if (outcome == TOLV_FILE_ERROR) return 0;
  if (outcome == TOLV_FILE_MISSING) {
    tolv_psx_keybinds_write(path);
  } else if (count == 0) {
    set_defaults();
    tolv_psx_keybinds_write(path);
  } else {
    for (i32 p = 0; p < TOLV_PSX_PLAYERS; p++) {
      bool bound = false;
      for (i32 a = 0; a < TOLV_PSX_ACTIONS; a++) bound = bound || g_tolv_psx_keybinds.primary[p][a] != 0;
      if (!bound) memcpy(g_tolv_psx_keybinds.primary[p], k_default_primary, sizeof k_default_primary);
    }
  }
  g_tolv_psx_keybinds.loaded = 1;
  return 1;
}

static bool in_range(i32 player, i32 action) {
  return player >= 0 && player < TOLV_PSX_PLAYERS && action >= 0 && action < TOLV_PSX_ACTIONS;
}

i32 tolv_psx_keybinds_get(const char *path, i32 player, i32 action, i32 slot) {
  load(path);
  if (!in_range(player, action)) return 0;
  return slot == 1 ? g_tolv_psx_keybinds.secondary[player][action] : g_tolv_psx_keybinds.primary[player][action];
}

void tolv_psx_keybinds_set(const char *path, i32 player, i32 action, i32 slot, i32 code) {
  if (!in_range(player, action) || !load(path)) return;
  i32 *primary = &g_tolv_psx_keybinds.primary[player][action];
  i32 *secondary = &g_tolv_psx_keybinds.secondary[player][action];
  i32 *target = slot == 1 ? secondary : primary, *other = slot == 1 ? primary : secondary;
  if (code != 0 && *other == code) *other = 0;
  *target = code;
  tolv_psx_keybinds_write(path);
}

void tolv_psx_keybinds_reset_player(const char *path, i32 player) {
  if (player < 0 || player >= TOLV_PSX_PLAYERS || !load(path)) return;
  set_player_defaults(player);
  tolv_psx_keybinds_write(path);
}

void tolv_psx_keybinds_save(const char *path) {
  if (load(path)) tolv_psx_keybinds_write(path);
}
