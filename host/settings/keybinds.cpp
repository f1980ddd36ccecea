// keybinds.ini: defaults, reader, writer and the keyboard pad mask.
#include "host/settings/settings.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/text.h"
#include "launcher_lib/bindings/snes_controls.h"
#include "launcher_lib/key_names.h"
#include "platform/atomic_file.h"
#include "platform/outside_file.h"
#include "platform/text_append.h"
#include "platform/sdl_layer.h"

// The file's buttons are the SNES button table's (their keys, default keys and pad bits),
// taken in the table's file order: a, b, x, y, l, r, start, select, up, down, left,
// right. Button b of this file (every array and index here) is the table's row
// k_file_rows.row[b].
static_assert((int)KEYBINDS_BUTTONS == (int)TOLV_SNES_CONTROLS, "the file has a key for each SNES button");
static constexpr struct FileRows {
  u8 row[KEYBINDS_BUTTONS];
  constexpr FileRows() : row() {
    for (int b = 0; b < KEYBINDS_BUTTONS; b++) row[b] = (u8)tolv_snes_button_at(&TolvSnesButton::file_place, b);
  }
} k_file_rows;
static const TolvSnesButton &file_button(int b) { return kTolvSnesButtons[k_file_rows.row[b]]; }

// All owned by this file.
static i32 s_binds[KEYBINDS_PLAYERS][KEYBINDS_BUTTONS];
static u8 s_used_players; /* bits 0..5: players 3..8 had a section in the file */
static char s_path[512];
static i32 s_held_back[KEYBINDS_HELD_BACK_MAX];
static int s_held_back_count;

static void defaults_into(i32 binds[KEYBINDS_PLAYERS][KEYBINDS_BUTTONS]) {
  memset(binds, 0, sizeof(i32) * KEYBINDS_PLAYERS * KEYBINDS_BUTTONS);
  for (int p = 0; p < 2; p++)
    for (int b = 0; b < KEYBINDS_BUTTONS; b++) binds[p][b] = file_button(b).key_default;
}

static void reset_defaults(void) {
  defaults_into(s_binds);
  s_used_players = 0;
}

static void trim(char *s) {
  size_t n = strlen(s);
  while (n && isspace((unsigned char)s[n - 1])) s[--n] = 0;
  size_t lead = 0;
  while (isspace((unsigned char)s[lead])) lead++;
  if (lead) memmove(s, s + lead, n - lead + 1);
}

// Whether the name starts with "player", ASCII letters in any case (not the locale's).
static bool is_player_prefix(const char *name) {
  static const char k_prefix[] = "player";
  for (int i = 0; i < 6; i++) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    if (c != k_prefix[i]) return false;
  }
  return true;
}

// Whether a value leaves its button unbound on purpose: "None" (any case) or nothing.
static bool names_no_key(const char *value) { return !value[0] || text_equal_nocase(value, "None"); }

// The file's lines over binds and used (bits 0..5: players 3..8 had a section); false
// when it is no regular file that opens. A value that names no key leaves its button as
// it was (its default), said when say is set: the file, the line and the button.
static bool read_into(const char *file_path, i32 binds[KEYBINDS_PLAYERS][KEYBINDS_BUTTONS], u8 *used, bool say) {
  FILE *f = platform_open_regular(file_path, nullptr);
  if (!f) return false;
  char line[256];
  int player = -1; /* 0-based; -1 = no section selected */
  bool first = true;
  int line_no = 0;
  TextSaid said;
  text_said_begin(&said, file_path);
  while (fgets(line, sizeof line, f)) {
    line_no++;
    size_t len = strlen(line);
    if (len == sizeof line - 1 && line[len - 1] != '\n') {
      int c; /* a line longer than 255 characters: the rest is dropped */
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
    }
    if (first) { /* a UTF-8 byte-order mark before the first line is not part of it */
      const char *after = text_skip_utf8_bom(line);
      memmove(line, after, strlen(after) + 1);
      first = false;
    }
    trim(line);
    if (!line[0] || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      char *end = strchr(line, ']');
      if (end) *end = 0;
      const char *name = line + 1;
      player = -1;
      // "player1" to "player8" in any letter case, as the launcher's INI key setter finds
      // a section, so a bind it writes into a [Player1] the player wrote is read here.
      if (is_player_prefix(name) && name[6] >= '1' && name[6] <= '8' && !name[7]) {
        player = name[6] - '1';
        if (player >= 2) *used |= (u8)(1u << (player - 2));
      }
      continue;
    }
    char *eq = strchr(line, '=');
    if (!eq || player < 0) continue;
    *eq = 0;
    char *key = line, *value = eq + 1;
    trim(key);
    trim(value);
    for (char *c = key; *c; c++) *c = (char)tolower((unsigned char)*c);
    for (int b = 0; b < KEYBINDS_BUTTONS; b++) {
      if (strcmp(key, file_button(b).file_key) != 0) continue;
      const i32 code = tolv_scancode_from_name(value);
      if (code || names_no_key(value)) {
        binds[player][b] = code;
      } else if (say && text_say(&said, "Unknown key")) {
        const char *kept = binds[player][b] ? sdl_layer_get_scancode_name(binds[player][b]) : "";
        fprintf(stderr, "%s:%d: Unknown key '%s' for %s of [player%d]; it keeps %s\n", file_path, line_no, value,
                file_button(b).file_key, player + 1, kept[0] ? kept : "no key");
      }
    }
  }
  fclose(f);
  if (say) text_said_end(&said);
  return true;
}

void keybinds_read(const char *file_path) {
  if (read_into(file_path, s_binds, &s_used_players, true)) printf("[Keybinds] Loaded %s\n", file_path);
}

static void write_player(char *text, size_t size, const char *section, int p) {
  text_appendf(text, size, "[%s]\n", section);
  for (int b = 0; b < KEYBINDS_BUTTONS; b++) {
    const char *name = s_binds[p][b] ? sdl_layer_get_scancode_name(s_binds[p][b]) : "";
    text_appendf(text, size, "%-7s = %s\n", file_button(b).file_key, name[0] ? name : "None");
  }
  text_appendf(text, size, "\n");
}

void keybinds_write(const char *file_path) {
  if (platform_file_kind(file_path) != PLATFORM_FILE_MISSING) return; /* only a file that is not there yet */
  // The whole text first (eight players of twelve keys fit with room to spare), then the
  // one atomic replace: the file appears whole or not at all.
  char text[8192] = "";
  text_appendf(text, sizeof text, "%s",
               "# SNES Controller Keybinds\n"
               "# Edit values to customize. Restart the game to apply.\n"
               "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
               "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
               "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
               "#\n"
               "# Both players default to the same keys. Only a player whose Input\n"
               "# source is Keyboard reads them, so this is not a conflict unless you\n"
               "# put BOTH players on the keyboard -- rebind one if you do.\n"
               "\n");
  write_player(text, sizeof text, "player1", 0);
  write_player(text, sizeof text, "player2", 1);
  for (int p = 2; p < KEYBINDS_PLAYERS; p++) {
    bool bound = false;
    for (int b = 0; b < KEYBINDS_BUTTONS; b++) bound = bound || s_binds[p][b];
    if (!(s_used_players & (1u << (p - 2))) && !bound) continue;
    char section[16];
    snprintf(section, sizeof section, "player%d", p + 1);
    write_player(text, sizeof text, section, p);
  }
  const size_t len = strlen(text);
  AtomicFile outcome;
  outcome.error = 0;
  if (len + 1 < sizeof text && snes_file_replace(file_path, text, len, ATOMIC_NO_BAK | ATOMIC_QUIET, &outcome)) {
    printf("[Keybinds] Wrote %s\n", file_path);
    return;
  }
  printf("[Keybinds] Could not write %s (%s); the default keys are used\n", file_path,
         outcome.error ? snes_file_atomic_reason(&outcome) : "the write failed");
}

// The file beside path: its folder (through the last '/' or '\\') and "keybinds.ini", or
// plain "keybinds.ini" for a bare path or a folder that does not fit.
static void file_beside(const char *path, char *out, size_t size) {
  const char *slash = path ? strrchr(path, '/') : nullptr;
  const char *back = path ? strrchr(path, '\\') : nullptr;
  if (!slash || (back && back > slash)) slash = back;
  int n = -1;
  if (slash) n = snprintf(out, size, "%.*skeybinds.ini", (int)(slash - path + 1), path);
  if (n < 0 || n >= (int)size) snprintf(out, size, "keybinds.ini");
}

void keybinds_load(const char *path) {
  file_beside(path, s_path, sizeof s_path);
  reset_defaults();
  PlatformFileKind kind;
  FILE *f = platform_open_regular(s_path, &kind);
  if (!f) {
    // Only a missing file is replaced by the defaults; a FIFO, folder or device under
    // the name is left alone and the default keys are used.
    if (kind == PLATFORM_FILE_MISSING) keybinds_write(s_path);
    else printf("[Keybinds] %s %s; using the default keys\n", s_path, platform_file_kind_text(kind));
    return;
  }
  fclose(f);
  keybinds_read(s_path);
}

static bool held_back(i32 scancode) {
  for (int i = 0; i < s_held_back_count; i++)
    if (s_held_back[i] == scancode) return true;
  return false;
}

u16 keybinds_pad_mask(const u8 *state, int player) {
  if (!state) return 0;
  int p = player >= 2 && player <= KEYBINDS_PLAYERS ? player - 1 : 0;
  u16 mask = 0;
  for (int b = 0; b < KEYBINDS_BUTTONS; b++) {
    i32 sc = s_binds[p][b];
    if (sc > 0 && sc < SDL_LAYER_NUM_SCANCODES && state[sc] && !(s_held_back_count && held_back(sc)))
      mask |= (u16)(1u << file_button(b).pad_bit);
  }
  return mask;
}

void keybinds_hold_back(i32 scancode) {
  if (scancode <= 0 || scancode >= SDL_LAYER_NUM_SCANCODES || held_back(scancode)) return;
  if (s_held_back_count < KEYBINDS_HELD_BACK_MAX) s_held_back[s_held_back_count++] = scancode;
}

void keybinds_let_go(i32 scancode) {
  for (int i = 0; i < s_held_back_count; i++)
    if (s_held_back[i] == scancode) {
      s_held_back[i] = s_held_back[--s_held_back_count];
      return;
    }
}

void keybinds_let_go_released(const u8 *state) {
  if (!state) return;
  for (int i = 0; i < s_held_back_count;)
    if (state[s_held_back[i]]) i++;
    else s_held_back[i] = s_held_back[--s_held_back_count];
}

int keybinds_held_back_count(void) { return s_held_back_count; }

const char *keybinds_path(void) { return s_path; }

int keybinds_button_of(int player, i32 scancode) {
  if (player < 1 || player > KEYBINDS_PLAYERS || scancode == 0) return -1;
  for (int b = 0; b < KEYBINDS_BUTTONS; b++)
    if (s_binds[player - 1][b] == scancode) return b;
  return -1;
}

const char *keybinds_button_name(int b) { return b >= 0 && b < KEYBINDS_BUTTONS ? file_button(b).name : ""; }

void keybinds_peek(const char *path, int player, i32 out[KEYBINDS_BUTTONS]) {
  char file[sizeof s_path];
  file_beside(path, file, sizeof file);
  i32 binds[KEYBINDS_PLAYERS][KEYBINDS_BUTTONS];
  u8 used = 0;
  defaults_into(binds);
  read_into(file, binds, &used, false);
  const int p = player >= 1 && player <= KEYBINDS_PLAYERS ? player - 1 : 0;
  memcpy(out, binds[p], sizeof binds[p]);
}
