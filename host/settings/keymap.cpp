// Key names and binding tables.
//
// [SECTION] Command table
// [SECTION] Key codes and the key table
// [SECTION] [KeyMap] values and default keys
// [SECTION] Gamepad table
#include "host/settings/settings.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_log.h"
#include "host/text.h"
#include "platform/sdl_layer.h"

// [SECTION] Command table

const KeyCommandRow kKeyCommandTable[KEY_COMMAND_ROWS] = {
    {"Null", 0, 65535},
    {"Controls", CMD_CONTROLS, 12},
    {"ControlsP2", CMD_CONTROLS_P2, 12},
    {"ControlsP3", CMD_CONTROLS_P3, 12},
    {"ControlsP4", CMD_CONTROLS_P3 + 12, 12},
    {"ControlsP5", CMD_CONTROLS_P3 + 24, 12},
    {"ControlsP6", CMD_CONTROLS_P3 + 36, 12},
    {"ControlsP7", CMD_CONTROLS_P3 + 48, 12},
    {"ControlsP8", CMD_CONTROLS_P3 + 60, 12},
    {"Load", CMD_LOAD, 20},
    {"Save", CMD_SAVE, 20},
    {"Fullscreen", CMD_FULLSCREEN, 1},
    {"Reset", CMD_RESET, 1},
    {"Pause", CMD_PAUSE, 1},
    {"PauseDimmed", CMD_PAUSE_DIMMED, 1},
    {"Turbo", CMD_TURBO, 1},
    {"WindowBigger", CMD_WINDOW_BIGGER, 1},
    {"WindowSmaller", CMD_WINDOW_SMALLER, 1},
    {"VolumeUp", CMD_VOLUME_UP, 1},
    {"VolumeDown", CMD_VOLUME_DOWN, 1},
    {"DisplayPerf", CMD_DISPLAY_PERF, 1},
    {"ToggleRenderer", CMD_TOGGLE_RENDERER, 1},
    {"ToggleWidescreen", CMD_TOGGLE_WIDESCREEN, 1},
    {"SaveStateMenu", CMD_SAVE_STATE_MENU, 1},
    {"Rewind", CMD_REWIND, 1},
    {"Screenshot", CMD_SCREENSHOT, 1},
    {"OpenLauncher", CMD_OPEN_LAUNCHER, 1},
    {"ToggleVSync", CMD_TOGGLE_VSYNC, 1},
    {"ToggleFrameBlend", CMD_TOGGLE_FRAME_BLEND, 1},
    {"ToggleRunAhead", CMD_TOGGLE_RUN_AHEAD, 1},
};

int keymap_find_row(const char *name) {
  for (int i = 1; i < KEY_COMMAND_ROWS; i++)
    if (text_equal_nocase(name, kKeyCommandTable[i].name)) return i;
  return -1;
}

void keymap_command_name(u16 id, char *out, size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  for (int i = 1; i < KEY_COMMAND_ROWS; i++) {
    const KeyCommandRow &r = kKeyCommandTable[i];
    if (id < r.first || id >= r.first + r.count) continue;
    if (r.count == 1) snprintf(out, size, "%s", r.name);
    else snprintf(out, size, "%s %d", r.name, id - r.first + 1);
    return;
  }
}

u16 keymap_player_first_command(int player) {
  if (player <= 0) return CMD_CONTROLS;
  return (u16)(player == 1 ? (int)CMD_CONTROLS_P2 : CMD_CONTROLS_P3 + (player - 2) * 12);
}

int host_command_player(u32 id) {
  if (id >= CMD_CONTROLS && id < CMD_CONTROLS + 12) return 0;
  if (id >= CMD_CONTROLS_P2 && id < CMD_CONTROLS_P2 + 12) return 1;
  if (id >= CMD_CONTROLS_P3 && id < CMD_CONTROLS_P3 + 72) return (int)(id - CMD_CONTROLS_P3) / 12 + 2;
  return -1;
}

// Player (0-based) of a row that is a player group, -1 for the other rows.
static int row_player(int row) { return row >= 1 && row <= 8 ? row - 1 : -1; }

// [SECTION] Key codes and the key table

struct KeyNode {
  u16 code, command, next; /* next: 1-based node number, 0 = end */
};

enum { KEY_BUCKETS = 255, KEY_GROW = 256, KEY_NODE_LIMIT = 10000 };
// A code is bound once, and codes have 13 bits: the table never holds more than 8,191
// nodes, so no settings file reaches the limit below.
static_assert((1 << 13) - 1 < (KEY_NODE_LIMIT / KEY_GROW + 1) * KEY_GROW, "the key table cannot overflow");

// All owned by this file.
static u16 s_key_buckets[KEY_BUCKETS];
static KeyNode *s_key_nodes;
static u32 s_key_node_count;
static bool s_group_named[KEY_COMMAND_ROWS];
static u8 s_keyboard_controls; /* see keymap_keyboard_controls */
static bool s_volume_keys_moved;
static bool s_default_given_said[CMD_COUNT]; /* a command's default key given up has been said */
static bool s_pad_row_said[9];               /* a pad row's reach has been said (rows 1..8) */

u16 keymap_key_code(u32 key, u16 mods) {
  u16 code = (u16)(key & 0x1FF);
  if (key & SDL_LAYER_K_SCANCODE_MASK) code |= KEY_CODE_SCANCODE;
  return (u16)(code | (mods & (KEY_CODE_ALT | KEY_CODE_SHIFT | KEY_CODE_CTRL)));
}

static bool is_slot_command(u16 c) { return c >= CMD_LOAD && c < CMD_SAVE + 20; }
static bool is_menu_command(u16 c) { return c == CMD_SAVE_STATE_MENU || c == CMD_REWIND; }

bool keymap_add(u16 code, u16 command) {
  if (code == 0) return false;
  u16 *link = &s_key_buckets[code % KEY_BUCKETS];
  while (*link) {
    KeyNode *n = &s_key_nodes[*link - 1];
    if (n->code == code) {
      if (is_menu_command(command) && is_slot_command(n->command)) {
        n->command = command; /* the menu keys win over a state slot */
        return true;
      }
      return is_slot_command(command) && is_menu_command(n->command);
    }
    link = &n->next;
  }
  if (s_key_node_count % KEY_GROW == 0) {
    if (s_key_node_count > KEY_NODE_LIMIT) host_fatal_error("Too many keys");
    KeyNode *grown = (KeyNode *)realloc(s_key_nodes, (s_key_node_count + KEY_GROW) * sizeof(KeyNode));
    if (!grown) host_fatal_error("realloc failure");
    s_key_nodes = grown;
  }
  s_key_nodes[s_key_node_count] = {code, command, 0};
  *link = (u16)++s_key_node_count;
  if (command == CMD_CONTROLS) s_keyboard_controls |= 1;
  if (command == CMD_CONTROLS_P2) s_keyboard_controls |= 2;
  return true;
}

u16 keymap_event_code(u32 key, u16 sdl_mods) {
  if (key & ~(0x1FFu | SDL_LAYER_K_SCANCODE_MASK)) return 0;
  u16 mods = 0;
  u32 sc = key & SDL_LAYER_K_SCANCODE_MASK ? key & 0x1FF : 0;
  // A modifier key's own event never carries its kind.
  if ((sdl_mods & SDL_LAYER_KMOD_SHIFT) && sc != SDL_LAYER_SCANCODE_LSHIFT && sc != SDL_LAYER_SCANCODE_RSHIFT)
    mods |= KEY_CODE_SHIFT;
  if ((sdl_mods & SDL_LAYER_KMOD_CTRL) && sc != SDL_LAYER_SCANCODE_LCTRL && sc != SDL_LAYER_SCANCODE_RCTRL)
    mods |= KEY_CODE_CTRL;
  if ((sdl_mods & SDL_LAYER_KMOD_ALT) && sc != SDL_LAYER_SCANCODE_LALT && sc != SDL_LAYER_SCANCODE_RALT)
    mods |= KEY_CODE_ALT;
  return keymap_key_code(key, mods);
}

u16 keymap_command_of_code(u16 code) {
  if (code == 0) return 0;
  for (u16 i = s_key_buckets[code % KEY_BUCKETS]; i; i = s_key_nodes[i - 1].next)
    if (s_key_nodes[i - 1].code == code) return s_key_nodes[i - 1].command;
  return 0;
}

u16 keymap_lookup(u32 key, u16 sdl_mods) { return keymap_command_of_code(keymap_event_code(key, sdl_mods)); }
int keymap_keys_of(u16 command, u16 *codes, int cap) {
  int n = 0;
  for (u32 i = 0; i < s_key_node_count && n < cap; i++)
    if (s_key_nodes[i].command == command) codes[n++] = s_key_nodes[i].code;
  return n;
}

u32 keymap_code_key(u16 code) {
  return (u32)(code & 0x1FF) | (code & KEY_CODE_SCANCODE ? SDL_LAYER_K_SCANCODE_MASK : 0u);
}

void keymap_clear(void) {
  memset(s_key_buckets, 0, sizeof s_key_buckets);
  free(s_key_nodes);
  s_key_nodes = nullptr;
  s_key_node_count = 0;
  memset(s_group_named, 0, sizeof s_group_named);
  s_keyboard_controls = 0;
}

void keymap_forget_said(void) {
  memset(s_default_given_said, 0, sizeof s_default_given_said);
  memset(s_pad_row_said, 0, sizeof s_pad_row_said);
}

u8 keymap_keyboard_controls(void) { return s_keyboard_controls; }

void keymap_mark_named(int row) {
  if (row >= 0 && row < KEY_COMMAND_ROWS) s_group_named[row] = true;
}

void keymap_say_pad_row(int row, const KeymapWhere *where) {
  const int player = row_player(row) + 1, players = config_player_count();
  if (player < 1 || (player > 2 && player <= players) || s_pad_row_said[row]) return;
  s_pad_row_said[row] = true;
  char at[4096 + 16]; /* a full path, ":" and the line, then ": " */
  at[0] = 0;
  if (where && where->path) snprintf(at, sizeof at, "%s:%d: ", where->path, where->line);
  const char *name = kKeyCommandTable[row].name;
  if (player == 1)
    fprintf(stderr, "[KeyMap] %sthe %s keys work in the save-state browser only; the game's pad keys are player 1's "
                    "in keybinds.ini\n", at, name);
  else if (player == 2)
    fprintf(stderr, "[KeyMap] %sthe %s keys reach nothing; the game's pad keys are player 2's in keybinds.ini\n", at,
            name);
  else
    fprintf(stderr, "[KeyMap] %sthe %s keys reach nothing; this game has %d players\n", at, name, players);
}

// [SECTION] [KeyMap] values and default keys

// The key name of a part after its "Shift+", "Ctrl+" and "Alt+" prefixes (any case, any
// order, repeatable), and the modifier bits they name.
static const char *strip_modifiers(const char *part, u16 *mods) {
  *mods = 0;
  for (;;) {
    const char *rest;
    if ((rest = text_skip_prefix_nocase(part, "Shift+"))) *mods |= KEY_CODE_SHIFT;
    else if ((rest = text_skip_prefix_nocase(part, "Ctrl+"))) *mods |= KEY_CODE_CTRL;
    else if ((rest = text_skip_prefix_nocase(part, "Alt+"))) *mods |= KEY_CODE_ALT;
    else return part;
    part = rest;
  }
}

// Older files bound VolumeUp to Shift+= and VolumeDown to Shift+-: the key such a part of
// the command's value stands for now (without modifiers), else null.
static const char *moved_volume_key(u16 command, u16 mods, const char *key) {
  if (mods != KEY_CODE_SHIFT) return nullptr;
  if (command == CMD_VOLUME_UP && strcmp(key, "=") == 0) return "Keypad +";
  if (command == CMD_VOLUME_DOWN && strcmp(key, "-") == 0) return "Keypad -";
  return nullptr;
}

// " at FILE:LINE" of a place, or "".
static void where_text(const KeymapWhere *where, char *out, size_t size) {
  out[0] = 0;
  if (where && where->path) snprintf(out, size, " at %s:%d", where->path, where->line);
}

// Binds one part ("Shift+F1", "Keypad +") of a file's value, or of a default (defaults:
// the part is a default key, and a file's binding of it to another command is said).
static void bind_part(const char *part, u16 command, const KeymapWhere *where, bool defaults) {
  const char *const whole = part;
  u16 mods;
  part = strip_modifiers(part, &mods);
  u32 key = sdl_layer_get_key_from_name(part);
  if (config_f7f8_layout() && mods == 0 && key) {
    if (command == CMD_LOAD + 6 && key == sdl_layer_get_key_from_name("F7")) key = sdl_layer_get_key_from_name("F11");
    if (command == CMD_LOAD + 7 && key == sdl_layer_get_key_from_name("F8")) key = sdl_layer_get_key_from_name("F12");
  }
  if (const char *moved = moved_volume_key(command, mods, part)) {
    key = sdl_layer_get_key_from_name(moved);
    mods = 0;
    s_volume_keys_moved = true;
  }
  char at[4096 + 16]; /* " at " a full path, ":" and the line */
  where_text(where, at, sizeof at);
  if (!key) {
    if (!defaults && text_say(where ? where->said : nullptr, "Unknown key"))
      fprintf(stderr, "Unknown key: '%s'%s\n", part, at);
    return;
  }
  const u16 code = keymap_key_code(key, mods);
  const bool added = keymap_add(code, command);
  const u16 holder = keymap_command_of_code(code);
  if (defaults ? holder == command || !holder : added) return;
  char holder_name[32];
  keymap_command_name(holder, holder_name, sizeof holder_name);
  if (defaults) {
    // A file gave this default key to another command: the key stays there, said once.
    if (s_default_given_said[command]) return;
    s_default_given_said[command] = true;
    char name[32];
    keymap_command_name(command, name, sizeof name);
    fprintf(stderr, "[KeyMap] %s gives up its default key %s to %s\n", name, whole, holder_name);
    return;
  }
  if (text_say(where ? where->said : nullptr, "Duplicate key"))
    fprintf(stderr, "Duplicate key: '%s'%s; %s keeps it\n", part, at, holder_name);
}

int keymap_move_volume_keys(u16 command, const char *value, TextBuffer *out) {
  char *copy = nullptr;
  text_replace_dup(&copy, value); /* the parts are cut in place */
  int moved = 0;
  for (char *seg = copy;;) {
    char *comma = strchr(seg, ',');
    if (comma) *comma = 0;
    const char *part = seg;
    while (*part == ' ' || *part == '\t') part++;
    text_buffer_append(out, seg, (u64)(part - seg)); /* the blanks before it stay */
    u16 mods;
    const char *key = strip_modifiers(part, &mods);
    const char *to = moved_volume_key(command, mods, key);
    text_buffer_append(out, to ? to : part, strlen(to ? to : part));
    moved += to != nullptr;
    if (!comma) break;
    text_buffer_append(out, ",", 1);
    seg = comma + 1;
  }
  free(copy);
  return moved;
}

static void parse_keys(const char *value, u16 first, u16 count, const KeymapWhere *where, bool defaults) {
  char *copy = nullptr;
  text_replace_dup(&copy, value); /* the parts are cut in place */
  char *cursor = copy;
  for (u32 i = 0; cursor && (count == 1 || i < count); i++) {
    char *part = text_next_token(&cursor, ',');
    if (!part[0] || text_equal_nocase(part, "None") || text_equal_nocase(part, "(unbound)")) continue;
    bind_part(part, (u16)(count == 1 ? first : first + i), where, defaults);
  }
  free(copy);
}
void keymap_parse_keys(const char *value, u16 first, u16 count, const KeymapWhere *where) {
  parse_keys(value, first, count, where, false);
}

// The default keys of every command group no file named: the [KeyMap] rows of the table
// of config.ini's keys for the title's layout, read as a file's line is but quietly.
void keymap_install_defaults(void) {
  for (int i = 0; i < kConfigKeyCount; i++) {
    const ConfigKeyRow &k = kConfigKeys[i];
    if (k.codec || !config_section_is(k.section, CONFIG_SECTION_KEYS) ||
        !config_key_in_layout(k, config_f7f8_layout(), config_launcher_layout()))
      continue;
    const int row = keymap_find_row(k.name);
    if (row > 0 && !s_group_named[row])
      parse_keys(k.value, kKeyCommandTable[row].first, kKeyCommandTable[row].count, nullptr, true);
  }
}

bool keymap_volume_keys_moved(void) { return s_volume_keys_moved; }
void keymap_clear_migration_flags(void) { s_volume_keys_moved = false; }

// [SECTION] Gamepad table

struct PadNode {
  u32 companions; /* bit n: button n must also be held */
  u16 command, next;
};

enum { PAD_GROW = 64 };
static_assert((int)PAD_NODES_MAX % (int)PAD_GROW == 0 && PAD_NODES_MAX < 65536, "node numbers are 16-bit");

static u16 s_pad_buckets[PAD_BUCKETS];
static PadNode *s_pad_nodes;
static u32 s_pad_node_count;
static bool s_pad_given[8];
static u32 s_pad_dropped; /* bindings the full table did not take since the last clear */

bool keymap_pad_add(int bucket, u32 mask, u16 command) {
  if (bucket < 0 || bucket >= PAD_BUCKETS) return false;
  for (u16 i = s_pad_buckets[bucket]; i; i = s_pad_nodes[i - 1].next)
    if (s_pad_nodes[i - 1].companions == mask && s_pad_nodes[i - 1].command == command) return true;
  if (s_pad_node_count == PAD_NODES_MAX) return false;
  if (s_pad_node_count % PAD_GROW == 0) {
    PadNode *grown = (PadNode *)realloc(s_pad_nodes, (s_pad_node_count + PAD_GROW) * sizeof(PadNode));
    if (!grown) host_fatal_error("realloc failure");
    s_pad_nodes = grown;
  }
  int bits = __builtin_popcount(mask);
  u16 *link = &s_pad_buckets[bucket];
  while (*link && __builtin_popcount(s_pad_nodes[*link - 1].companions) > bits) link = &s_pad_nodes[*link - 1].next;
  s_pad_nodes[s_pad_node_count] = {mask, command, *link};
  *link = (u16)++s_pad_node_count;
  return true;
}

u16 keymap_pad_lookup(int bucket, u32 held) {
  if (bucket < 0 || bucket >= PAD_BUCKETS) return 0;
  for (u16 i = s_pad_buckets[bucket]; i; i = s_pad_nodes[i - 1].next) {
    const PadNode &n = s_pad_nodes[i - 1];
    if ((n.companions & held) == n.companions) return n.command;
  }
  return 0;
}

struct PadButtonName {
  const char *name;
  u8 button;
};
static const PadButtonName k_pad_names[] = {
    {"Back", 4},     {"Guide", 5},     {"Start", 6},     {"L3", 7},         {"R3", 8},
    {"L1", 9},       {"R1", 10},       {"DpadUp", 11},   {"DpadDown", 12},  {"DpadLeft", 13},
    {"DpadRight", 14}, {"L2", 15},     {"R2", 16},       {"Lb", 9},         {"Rb", 10},
    {"A", 0},        {"B", 1},         {"X", 2},         {"Y", 3},
};

// Parses one chord ("Back+A"): the last name is the button, the others its companions.
static bool parse_chord(const char *part, int *button, u32 *mask) {
  const char *p = part;
  *mask = 0;
  for (;;) {
    const char *rest = nullptr;
    int b = -1;
    for (const PadButtonName &n : k_pad_names)
      if ((rest = text_skip_prefix_nocase(p, n.name))) {
        b = n.button;
        break;
      }
    if (b < 0) return false;
    while (*rest == ' ' || *rest == '\t') rest++;
    if (*rest == '+') {
      *mask |= 1u << b;
      p = rest + 1;
      continue;
    }
    if (*rest) return false;
    *button = b;
    return true;
  }
}

bool keymap_is_pad_value(const char *value) {
  char *copy = nullptr;
  text_replace_dup(&copy, value); /* the parts are cut in place */
  bool chords = true, all_keys = true;
  for (char *cursor = copy; cursor && chords;) {
    char *part = text_next_token(&cursor, ',');
    if (!part[0] || text_equal_nocase(part, "None") || text_equal_nocase(part, "(unbound)")) continue;
    u16 mods;
    int button;
    u32 mask;
    all_keys = all_keys && sdl_layer_get_key_from_name(strip_modifiers(part, &mods)) != 0;
    chords = parse_chord(part, &button, &mask);
  }
  free(copy);
  return chords && !all_keys;
}

// Binds a [GamepadMap] value for command group row, or a default (defaults: quiet, as
// the default keys are: a part that is no chord, or a binding the full table does not
// take, is not said).
static void parse_pad(const char *value, int row, const KeymapWhere *where, bool defaults) {
  if (row < 1 || row >= KEY_COMMAND_ROWS) return;
  const KeyCommandRow &r = kKeyCommandTable[row];
  int player = row_player(row);
  int bucket_base = (player < 0 ? 0 : player) * PAD_BUTTONS;
  char *copy = nullptr;
  text_replace_dup(&copy, value);
  char *cursor = copy;
  for (u32 i = 0; cursor && i < r.count; i++) {
    char *part = text_next_token(&cursor, ',');
    int button;
    u32 mask;
    if (!parse_chord(part, &button, &mask)) {
      if (!defaults && text_say(where ? where->said : nullptr, "Unknown gamepad button")) {
        char at[4096 + 16]; /* " at " a full path, ":" and the line */
        where_text(where, at, sizeof at);
        fprintf(stderr, "Unknown gamepad button: '%s'%s\n", part, at);
      }
      continue;
    }
    if (keymap_pad_add(bucket_base + button, mask, (u16)(r.first + i)) || defaults) continue;
    // The table is full: the binding is dropped and said (the 1st, 2nd, 4th, 8th ... time).
    s_pad_dropped++;
    if ((s_pad_dropped & (s_pad_dropped - 1)) == 0)
      fprintf(stderr, "Too many joypad keys: '%s' is not bound (%u dropped; the table holds %d)\n", part,
              s_pad_dropped, (int)PAD_NODES_MAX);
  }
  free(copy);
}
void keymap_parse_pad(const char *value, int row, const KeymapWhere *where) { parse_pad(value, row, where, false); }

int keymap_pad_chords_of(int player, u16 command, int *buttons, u32 *companions, int cap) {
  if (player < 0 || player >= 8) return 0;
  int n = 0;
  for (int b = 0; b < PAD_BUTTONS; b++)
    for (u16 i = s_pad_buckets[player * PAD_BUTTONS + b]; i && n < cap; i = s_pad_nodes[i - 1].next)
      if (s_pad_nodes[i - 1].command == command) {
        buttons[n] = b;
        companions[n] = s_pad_nodes[i - 1].companions;
        n++;
      }
  return n;
}

void keymap_pad_mark_given(int player) {
  if (player >= 0 && player < 8) s_pad_given[player] = true;
}

// The default map of a player: the [GamepadMap] Controls row's default, player 1's list
// of the template, read for the player's own command group as a file's line is but
// quietly.
void keymap_default_pad_map(int players) {
  const ConfigKeyRow *controls = config_binding(CONFIG_SECTION_PAD, kKeyCommandTable[1].name);
  assert(controls && controls->value);
  for (int p = 0; p < players && p < 8; p++) {
    if (s_pad_given[p]) continue;
    parse_pad(controls->value, p + 1, nullptr, true); /* rows 1..8: players 1..8's groups */
    s_pad_given[p] = true;                            /* installed once, also when the overlay is read */
  }
}

void keymap_pad_clear(void) {
  memset(s_pad_buckets, 0, sizeof s_pad_buckets);
  free(s_pad_nodes);
  s_pad_nodes = nullptr;
  s_pad_node_count = 0;
  memset(s_pad_given, 0, sizeof s_pad_given);
  s_pad_dropped = 0;
}
