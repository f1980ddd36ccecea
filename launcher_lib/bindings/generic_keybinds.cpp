// Generic keybinds file: the table with its defaults, the reader of the two players'
// sections by the desktop host's rules (host/keybinds.cpp), the whole-file writer for a
// missing file, and the save that changes an existing file one key at a time.
#include "launcher_lib/bindings/generic_keybinds.h"
#include "launcher_lib/bindings/generic_keybinds_internal.h"

#include <cstdio>
#include <cstring>

#include "launcher_lib/bindings/binding_file.h"
#include "launcher_lib/bindings/ini_set_key.h"
#include "launcher_lib/key_names.h"

static const char *const k_rows[TOLV_KEYBINDS_ROWS] = {
    "a", "b", "x", "y", "l", "r", "start", "select", "up", "down", "left", "right", "l2", "r2", "l3", "r3",
};
// X Z S A C V, Return, Right Shift, the arrows, Q E; l3 and r3 unbound.
#define TOLV_KEYBINDS_DEFAULTS {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0}
static const i32 k_defaults[TOLV_KEYBINDS_ROWS] = TOLV_KEYBINDS_DEFAULTS;

static const char k_header[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

/* owner: this file */
i32 g_tolv_keybinds[TOLV_KEYBINDS_PLAYERS][TOLV_KEYBINDS_ROWS] = {TOLV_KEYBINDS_DEFAULTS, TOLV_KEYBINDS_DEFAULTS};
/* owner: this file */
char g_tolv_keybinds_path[TOLV_KEYBINDS_PATH_CAP];
static int s_filled; /* the table holds the file's players (or the defaults of a missing file) */

typedef i32 KeybindsTable[TOLV_KEYBINDS_PLAYERS][TOLV_KEYBINDS_ROWS];

static void set_defaults(KeybindsTable table) {
  for (i32 p = 0; p < TOLV_KEYBINDS_PLAYERS; p++) memcpy(table[p], k_defaults, sizeof k_defaults);
}

void tolv_keybinds_reset_table(void) {
  set_defaults(g_tolv_keybinds);
  g_tolv_keybinds_path[0] = 0;
  s_filled = 0;
}

static const char *file_path(void) { return g_tolv_keybinds_path[0] ? g_tolv_keybinds_path : "keybinds.ini"; }

// [SECTION] Reading

struct GenericReader {
  i32 (*table)[TOLV_KEYBINDS_ROWS];
  i32 player; /* -1: no section of players 1 and 2 selected */
};

// One line by the host's rules: sections named "player1" and "player2", in any letter case
// (as the INI key setter finds them), selected.
static void read_line(char *raw, void *user) {
  GenericReader *r = (GenericReader *)user;
  char *name, *value;
  int kind = tolv_ini_line(raw, &name, &value);
  if (kind == TOLV_INI_LINE_HEADER) {
    i32 len = (i32)strlen(name);
    r->player = tolv_name_equals_ci(name, len, "player1") ? 0 : tolv_name_equals_ci(name, len, "player2") ? 1 : -1;
  }
  if (kind != TOLV_INI_LINE_KEY || r->player < 0) return;
  for (i32 row = 0; row < TOLV_KEYBINDS_ROWS; row++)
    if (strcmp(name, k_rows[row]) == 0) r->table[r->player][row] = tolv_scancode_from_name(value);
}

// The two players as the file gives them, over the defaults; tolv_file_read's outcome.
static int read_players(const char *path, KeybindsTable table) {
  set_defaults(table);
  GenericReader r = {table, -1};
  return tolv_file_each_line(path, 256, read_line, &r);
}

static void fill(void) {
  if (s_filled) return;
  KeybindsTable read;
  if (read_players(file_path(), read) == TOLV_FILE_ERROR) return;
  memcpy(g_tolv_keybinds, read, sizeof read);
  s_filled = 1;
}

// [SECTION] Writing

i32 tolv_keybinds_write(const char *path) {
  if (!path || !*path) return 0;
  TolvFileText t = {};
  tolv_file_text_put(&t, k_header, sizeof k_header - 1);
  for (i32 p = 0; p < TOLV_KEYBINDS_PLAYERS; p++) {
    tolv_file_text_line(&t, "[player%d]", p + 1);
    for (i32 row = 0; row < TOLV_KEYBINDS_ROWS; row++)
      tolv_file_text_line(&t, "%-7s = %s", k_rows[row], tolv_key_file_text(g_tolv_keybinds[p][row]));
    tolv_file_text_put(&t, "\n", 1);
  }
  if (!tolv_file_text_commit(&t, path)) return 0;
  printf("[Keybinds] Wrote %s\n", path);
  return 1;
}

// What the host reads for the table's code of a row: the code of its file text.
static i32 code_as_read(i32 code) { return tolv_scancode_from_name(tolv_key_file_text(code)); }

static bool file_holds_table(const KeybindsTable file) {
  for (i32 p = 0; p < TOLV_KEYBINDS_PLAYERS; p++)
    for (i32 row = 0; row < TOLV_KEYBINDS_ROWS; row++)
      if (file[p][row] != code_as_read(g_tolv_keybinds[p][row])) return false;
  return true;
}

// Sets, in an existing file, every row whose line reads otherwise than the table: the
// other players, unknown rows, comments and the layout of the lines that already hold the
// table's keys stay as they are.
static void update_file(const char *path, const KeybindsTable file) {
  for (i32 p = 0; p < TOLV_KEYBINDS_PLAYERS; p++) {
    char section[16];
    snprintf(section, sizeof section, "player%d", p + 1);
    for (i32 row = 0; row < TOLV_KEYBINDS_ROWS; row++)
      if (file[p][row] != code_as_read(g_tolv_keybinds[p][row]))
        tolv_ini_set_key(path, section, k_rows[row], tolv_key_file_text(g_tolv_keybinds[p][row]));
  }
}

void tolv_keybinds_save(void) {
  if (!g_tolv_keybinds_path[0]) snprintf(g_tolv_keybinds_path, sizeof g_tolv_keybinds_path, "keybinds.ini");
  fill();
  const char *path = file_path();
  KeybindsTable file;
  int outcome = read_players(path, file);
  if (outcome == TOLV_FILE_MISSING) {
    tolv_keybinds_write(path);
    return;
  }
  if (outcome != TOLV_FILE_READ) return;
  update_file(path, file);
  if (read_players(path, file) == TOLV_FILE_READ && file_holds_table(file)) printf("[Keybinds] Wrote %s\n", path);
}

// [SECTION] Table

i32 tolv_keybinds_get(i32 player, i32 row) {
  fill();
  if (row < 0 || row >= TOLV_KEYBINDS_ROWS) return 0;
  return g_tolv_keybinds[player == 2 ? 1 : 0][row];
}

void tolv_keybinds_reset(i32 player) {
  fill();
  memcpy(g_tolv_keybinds[player == 2 ? 1 : 0], k_defaults, sizeof k_defaults);
}

void tolv_keybinds_set(i32 player, i32 row, i32 code) {
  fill();
  if (row < 0 || row >= TOLV_KEYBINDS_ROWS || code < 0 || code >= TOLV_KEY_MOUSE_BASE) return;
  g_tolv_keybinds[player == 2 ? 1 : 0][row] = code;
}
