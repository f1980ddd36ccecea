// Genesis input sections of settings.ini: the defaults, the reader of the [input.p<n>]
// sections, and the writer that rewrites one player's 24 lines in place, keeping every
// other line of the file.
#include "launcher_lib/bindings/genesis_input.h"
#include "launcher_lib/bindings/genesis_input_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher_lib/bindings/binding_file.h"

static const char *const k_buttons[TOLV_GENESIS_BUTTONS] = {"Up", "Down", "Left", "Right", "A", "B",
                                                            "C",  "Start", "X",   "Y",     "Z", "Mode"};
// Players 1 and 2 (SDL scancodes; 54 is the comma key, 56 the slash key); players 3 and 4
// have no keys.
static const i32 k_default_keys[2][TOLV_GENESIS_BUTTONS] = {
    {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42},
    {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56},
};
// SDL gamepad buttons of every player: the d-pad, east, south, west, start, north, the
// shoulders, back.
static const i32 k_default_pad_buttons[TOLV_GENESIS_BUTTONS] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

enum { GENESIS_LINE_CAP = 48 };

/* owner: this file */
TolvGenesisInput g_tolv_genesis_input;

static const char *file_path(const char *path) { return path && *path ? path : "settings.ini"; }

static void set_player_defaults(i32 p) {
  for (i32 b = 0; b < TOLV_GENESIS_BUTTONS; b++) {
    g_tolv_genesis_input.keys[p][b] = p < 2 ? k_default_keys[p][b] : 0;
    g_tolv_genesis_input.pads[p][b] = {TOLV_GENESIS_PAD_BUTTON, k_default_pad_buttons[b], 0};
  }
}

static void set_defaults(void) {
  for (i32 p = 0; p < TOLV_GENESIS_PLAYERS; p++) set_player_defaults(p);
}

void tolv_genesis_input_reset_table(void) {
  set_defaults();
  g_tolv_genesis_input.loaded = 0;
}

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

// [SECTION] Reading

static i32 button_of(const char *name) {
  for (i32 b = 0; b < TOLV_GENESIS_BUTTONS; b++)
    if (strcmp(name, k_buttons[b]) == 0) return b;
  return -1;
}

// A pad value: "button:<n>", "axis:<n>" with ":-" or ":+" after it, anything else none.
// A number that is no button or axis number (negative, too large) leaves none.
static TolvGenesisPad pad_of(const char *value) {
  TolvGenesisPad pad = {TOLV_GENESIS_PAD_NONE, 0, 0};
  bool button = strncmp(value, "button:", 7) == 0, axis = strncmp(value, "axis:", 5) == 0;
  if (!button && !axis) return pad;
  i64 index;
  tolv_decimal(value + (button ? 7 : 5), &index, nullptr);
  if (index < 0 || index > INT32_MAX) return pad;
  pad.type = button ? TOLV_GENESIS_PAD_BUTTON : TOLV_GENESIS_PAD_AXIS;
  pad.index = (i32)index;
  if (axis) pad.sign = strrchr(value, ':')[1] == '-' ? -1 : 1;
  return pad;
}

static void read_line(char *raw, void *user) {
  i32 *player = (i32 *)user;
  char *line = tolv_trim(raw);
  if (!line[0] || line[0] == '#' || line[0] == ';') return;
  if (line[0] == '[') {
    char *close = strchr(line, ']');
    if (!close) return;
    *close = 0;
    *player = -1;
    for (i32 p = 0; p < TOLV_GENESIS_PLAYERS; p++) {
      char name[16];
      snprintf(name, sizeof name, "input.p%d", p + 1);
      if (strcmp(line + 1, name) == 0) *player = p;
    }
    return;
  }
  char *eq = *player >= 0 ? strchr(line, '=') : nullptr;
  if (!eq) return;
  *eq = 0;
  char *key = tolv_trim(line), *value = tolv_trim(eq + 1);
  if (strncmp(key, "key.", 4) == 0) {
    i32 b = button_of(key + 4);
    i64 code;
    tolv_decimal(value, &code, nullptr);
    // A number that is no scancode leaves the key as it was.
    if (b >= 0 && code >= 0 && code < 512) g_tolv_genesis_input.keys[*player][b] = (i32)code;
  } else if (strncmp(key, "pad.", 4) == 0) {
    i32 b = button_of(key + 4);
    if (b >= 0) g_tolv_genesis_input.pads[*player][b] = pad_of(value);
  }
}

static int read_file(const char *path) {
  i32 player = -1;
  return tolv_file_each_line(file_path(path), 512, read_line, &player);
}

void tolv_genesis_settings_read(const char *path) { read_file(path); }

// [SECTION] Writing

// The player's 24 lines: the keys, then the pads, in button order.
static void player_lines(i32 p, char lines[2 * TOLV_GENESIS_BUTTONS][GENESIS_LINE_CAP]) {
  for (i32 b = 0; b < TOLV_GENESIS_BUTTONS; b++) {
    snprintf(lines[b], GENESIS_LINE_CAP, "key.%s = %d", k_buttons[b], g_tolv_genesis_input.keys[p][b]);
    const TolvGenesisPad &pad = g_tolv_genesis_input.pads[p][b];
    char *out = lines[TOLV_GENESIS_BUTTONS + b];
    if (pad.type == TOLV_GENESIS_PAD_BUTTON)
      snprintf(out, GENESIS_LINE_CAP, "pad.%s = button:%d", k_buttons[b], pad.index);
    else if (pad.type == TOLV_GENESIS_PAD_AXIS)
      snprintf(out, GENESIS_LINE_CAP, "pad.%s = axis:%d:%c", k_buttons[b], pad.index, pad.sign < 0 ? '-' : '+');
    else
      snprintf(out, GENESIS_LINE_CAP, "pad.%s = none", k_buttons[b]);
  }
}

static const char *after_blanks(const TolvLine &l) {
  const char *p = l.text, *end = l.text + l.length;
  while (p < end && is_blank(*p)) p++;
  return p;
}

static bool starts_with(const TolvLine &l, const char *prefix) {
  const char *p = after_blanks(l);
  size_t n = strlen(prefix);
  return (size_t)(l.text + l.length - p) >= n && memcmp(p, prefix, n) == 0;
}

// A header as the reader sees one: "[" after blanks, and a "]".
static bool is_header(const TolvLine &l) {
  const char *p = after_blanks(l), *end = l.text + l.length;
  return p < end && *p == '[' && memchr(p, ']', (size_t)(end - p));
}

// The line of the key ("key.A", "pad.A": the text before the first blank or "=" of a new
// line): the key, then blanks, then "=".
static bool holds_key(const TolvLine &l, const char *new_line) {
  size_t n = strcspn(new_line, " =");
  const char *p = after_blanks(l), *end = l.text + l.length;
  if ((size_t)(end - p) < n || memcmp(p, new_line, n) != 0) return false;
  for (p += n; p < end && is_blank(*p); p++) {
  }
  return p < end && *p == '=';
}

i32 tolv_genesis_settings_write(const char *path, i32 player) {
  if (player < 0 || player >= TOLV_GENESIS_PLAYERS) return 0;
  path = file_path(path);
  char *text;
  i32 count;
  if (tolv_file_read(path, &text, &count) == TOLV_FILE_ERROR) return 0;
  char header[16];
  snprintf(header, sizeof header, "[input.p%d]", player + 1);
  char mine[2 * TOLV_GENESIS_BUTTONS][GENESIS_LINE_CAP];
  player_lines(player, mine);

  // The file's lines without their carriage returns, with room for the new ones.
  i32 n;
  TolvLine *lines = tolv_lines_split(text, count, 2 * TOLV_GENESIS_BUTTONS + 2, &n);
  if (!lines) {
    free(text);
    return 0;
  }
  for (i32 i = 0; i < n; i++)
    while (lines[i].length && lines[i].text[lines[i].length - 1] == '\r') lines[i].length--;

  i32 head = -1;
  for (i32 i = 0; i < n && head < 0; i++)
    if (starts_with(lines[i], header)) head = i;
  if (head < 0) {
    if (n > 0 && lines[n - 1].length > 0) lines[n++] = {"", 0};
    lines[n++] = {header, (i32)strlen(header)};
    for (i32 k = 0; k < 2 * TOLV_GENESIS_BUTTONS; k++) lines[n++] = {mine[k], (i32)strlen(mine[k])};
  } else {
    i32 body_end = head + 1;
    while (body_end < n && !is_header(lines[body_end])) body_end++;
    for (i32 k = 0; k < 2 * TOLV_GENESIS_BUTTONS; k++) {
      TolvLine line = {mine[k], (i32)strlen(mine[k])};
      i32 at = -1;
      for (i32 i = head + 1; i < body_end && at < 0; i++)
        if (holds_key(lines[i], mine[k])) at = i;
      if (at >= 0) {
        lines[at] = line;
        continue;
      }
      // After the section's last line that holds text: empty lines closing it stay after.
      i32 after = head;
      for (i32 i = head + 1; i < body_end; i++)
        if (after_blanks(lines[i]) < lines[i].text + lines[i].length) after = i;
      memmove(lines + after + 2, lines + after + 1, sizeof(TolvLine) * (size_t)(n - after - 1));
      lines[after + 1] = line;
      n++;
      body_end++;
    }
  }

  i32 ok = tolv_lines_commit(lines, n, path);
  free(lines);
  free(text);
  return ok;
}

// [SECTION] Table

static int load(const char *path) {
  if (g_tolv_genesis_input.loaded) return 1;
  set_defaults();
  if (read_file(path) == TOLV_FILE_ERROR) return 0;
  g_tolv_genesis_input.loaded = 1;
  return 1;
}

static bool in_range(i32 player, i32 button) {
  return player >= 0 && player < TOLV_GENESIS_PLAYERS && button >= 0 && button < TOLV_GENESIS_BUTTONS;
}

i32 tolv_genesis_key_get(const char *path, i32 player, i32 button) {
  load(path);
  return in_range(player, button) ? g_tolv_genesis_input.keys[player][button] : 0;
}

void tolv_genesis_pad_get(const char *path, i32 player, i32 button, i32 *type, i32 *index, i32 *sign) {
  load(path);
  TolvGenesisPad pad = {0, 0, 0};
  if (in_range(player, button)) pad = g_tolv_genesis_input.pads[player][button];
  if (type) *type = pad.type;
  if (index) *index = pad.index;
  if (sign) *sign = pad.sign;
}

void tolv_genesis_reset_player(const char *path, i32 player) {
  if (player < 0 || player >= TOLV_GENESIS_PLAYERS || !load(path)) return;
  set_player_defaults(player);
  tolv_genesis_settings_write(path, player);
}

void tolv_genesis_key_set(const char *path, i32 player, i32 button, i32 code) {
  if (!in_range(player, button) || code < 0 || code >= 512 || !load(path)) return;
  g_tolv_genesis_input.keys[player][button] = code;
  tolv_genesis_settings_write(path, player);
}

void tolv_genesis_pad_set(const char *path, i32 player, i32 button, i32 type, i32 index, i32 sign) {
  if (!in_range(player, button) || !load(path)) return;
  TolvGenesisPad pad = {TOLV_GENESIS_PAD_NONE, 0, 0};
  if (type == TOLV_GENESIS_PAD_BUTTON && index >= 0 && index < 32) pad = {type, index, 0};
  if (type == TOLV_GENESIS_PAD_AXIS && index >= 0 && index < 6) pad = {type, index, sign < 0 ? -1 : 1};
  if (type != TOLV_GENESIS_PAD_NONE && pad.type == TOLV_GENESIS_PAD_NONE) return;
  g_tolv_genesis_input.pads[player][button] = pad;
  tolv_genesis_settings_write(path, player);
}
