// Key names and binding tables: [KeyMap] binds keys with modifiers to numbered host
// commands, [GamepadMap] binds gamepad buttons (with held companion buttons); both
// live in small hash tables consulted for every key or button event.
#pragma once
#include <cstddef>

#include "platform/types.h"

struct TextBuffer;
struct TextSaid;

// Where a [KeyMap] or [GamepadMap] value comes from, for the messages about it: the file,
// its line, and the file's count of messages (text_say; null: every message said). A null
// place says the messages without one.
struct KeymapWhere {
  const char *path;
  int line;
  TextSaid *said;
};

// Command ids (0 = none). A player group's 12 ids follow the buttons Up, Down, Left,
// Right, Select, Start, A, B, X, Y, L, R.
enum {
  CMD_NONE = 0,
  CMD_CONTROLS = 1,     /* player 1: 1-12 */
  CMD_CONTROLS_P2 = 13, /* 13-24 */
  CMD_LOAD = 25,        /* slots 1-20: 25-44 */
  CMD_SAVE = 45,        /* slots 1-20: 45-64 */
  CMD_FULLSCREEN = 65,
  CMD_RESET = 66,
  CMD_PAUSE = 67,
  CMD_PAUSE_DIMMED = 68,
  CMD_TURBO = 69,
  CMD_WINDOW_BIGGER = 70,
  CMD_WINDOW_SMALLER = 71,
  CMD_DISPLAY_PERF = 72,
  CMD_TOGGLE_RENDERER = 73,
  CMD_TOGGLE_WIDESCREEN = 74,
  CMD_VOLUME_UP = 75,
  CMD_VOLUME_DOWN = 76,
  CMD_SAVE_STATE_MENU = 77,
  CMD_REWIND = 78,
  CMD_SCREENSHOT = 79,
  CMD_OPEN_LAUNCHER = 80,
  CMD_CONTROLS_P3 = 81, /* players 3-8: 81-152, 12 each */
  CMD_TOGGLE_VSYNC = 153,
  CMD_TOGGLE_FRAME_BLEND = 154,
  CMD_TOGGLE_RUN_AHEAD = 155,
  CMD_COUNT = 156,
};

// One command group of the table: its name in [KeyMap] and [GamepadMap], first id, count.
struct KeyCommandRow {
  const char *name;
  u16 first;
  u16 count;
};
enum { KEY_COMMAND_ROWS = 30 };
extern const KeyCommandRow kKeyCommandTable[KEY_COMMAND_ROWS];
// Row index of a command name (any case), -1 when unknown; row 0 ("Null") is never found.
int keymap_find_row(const char *name);
// A command's name as [KeyMap] names it ("ToggleRenderer"), with its place in a group of
// several ("Load 3") into out; "" for an id no row holds.
void keymap_command_name(u16 id, char *out, size_t size);
// First command id of player p (0-based) in the button order above.
u16 keymap_player_first_command(int player);
// The console pad bit of button i (0..11) of a player group.
extern const u8 kPadBitOfButton[12];
// The player slot of a controller command: 1..12 -> 0, 13..24 -> 1, 81..152 -> 2..7, else
// -1 (the host command dispatcher's rule, shared with the gamepad code).
int host_command_player(u32 id);

// 13-bit key code: the low 9 bits of the SDL keycode, then these bits.
enum {
  KEY_CODE_SCANCODE = 0x200, /* the keycode is scancode-derived (arrows, F keys, keypad) */
  KEY_CODE_ALT = 0x400,
  KEY_CODE_SHIFT = 0x800,
  KEY_CODE_CTRL = 0x1000,
};
// The key code of an SDL keycode with the KEY_CODE_ALT/SHIFT/CTRL bits in mods.
u16 keymap_key_code(u32 sdl_keycode, u16 mods);

// Parses a [KeyMap] value: comma-separated key names with Shift+, Ctrl+ and Alt+
// prefixes; part i binds first + i (every part binds first when count is 1). Each part
// that names no key is said ("Unknown key: 'NAME' at FILE:LINE") and skipped, the others
// are bound; a key another command holds is said with the command that keeps it
// ("Duplicate key: 'F2' at FILE:LINE; Load 2 keeps it").
void keymap_parse_keys(const char *value, u16 first, u16 count, const KeymapWhere *where = nullptr);
// Whether a value of a player's Controls row is a [GamepadMap] value (its header lost):
// some part names no key, and every part is a gamepad chord ("DpadUp, ..., Lb, Rb").
bool keymap_is_pad_value(const char *value);
// false for code 0 or a code another command holds (see the takeover rules).
bool keymap_add(u16 code, u16 command);
// Command of a key event (SDL keycode and SDL modifier state), 0 for none.
u16 keymap_lookup(u32 sdl_keycode, u16 sdl_mods);
// The two steps of keymap_lookup: the key code of an event (the modifiers held, a
// modifier key's own kind left out; 0 for a keycode outside the table's range), and the
// command bound to a code (0 for none).
u16 keymap_event_code(u32 sdl_keycode, u16 sdl_mods);
u16 keymap_command_of_code(u16 code);
// The key codes bound to a command, in the order they were bound; the count (at most cap).
int keymap_keys_of(u16 command, u16 *codes, int cap);
// The SDL keycode of a key code (its low 9 bits, the scancode bit restored), without the
// modifier bits.
u32 keymap_code_key(u16 code);
// Installs the default keys of every command group not named by a settings file: the
// [KeyMap] rows of config.ini's table of keys (kConfigKeys) for the layout set below. A
// default key that a file gave another command stays that command's, and is said once
// ("[KeyMap] Load 2 gives up its default key F2 to Reset") until keymap_forget_said: the
// launcher's re-reads of the keys do not say it again.
void keymap_install_defaults(void);
// Forgets which default keys given up were said (a new run's reading: config_reset).
void keymap_forget_said(void);
// Marks a command group (row index) as named by a settings file.
void keymap_mark_named(int row);
// Empties the key table and forgets which groups were named.
void keymap_clear(void);
// Bit 0 (1) when a key was bound to player 1's (2's) first button since keymap_clear; the
// settings reader hands it on to HostSettings.keyboard_controls.
u8 keymap_keyboard_controls(void);

// Gamepad buttons: SDL's 0..14, then 15 and 16 for the triggers; a bucket is
// player * 17 + button.
enum { PAD_BUTTONS = 17, PAD_BUCKETS = 8 * PAD_BUTTONS };
// The table holds at most this many bindings.
enum { PAD_NODES_MAX = 1024 };
// Binds the chord; a binding the table already holds (a repeated line) is taken as it is,
// without a second node. false when it is not bound: a bucket out of range, or the table
// is full (the binding is dropped; the caller says so).
bool keymap_pad_add(int bucket, u32 companion_mask, u16 command);
u16 keymap_pad_lookup(int bucket, u32 held_mask);
// The chords of player p (0-based) bound to a command, by button number: the button and
// its companion mask; the count (at most cap).
int keymap_pad_chords_of(int player, u16 command, int *buttons, u32 *companions, int cap);
// Parses a [GamepadMap] value for command group row (player 1 unless the row is a
// ControlsP2..P8 group); a part that is no chord is said ("Unknown gamepad button:
// 'PART' at FILE:LINE") and skipped.
void keymap_parse_pad(const char *value, int row, const KeymapWhere *where = nullptr);
// Marks player p's (0-based) gamepad map as given by a settings file.
void keymap_pad_mark_given(int player);
// The default map of every player below players whose map no settings file gave.
void keymap_default_pad_map(int players);
void keymap_pad_clear(void);

// Set before reading the settings.
void keymap_set_f7f8_layout(bool on);
bool keymap_f7f8_layout(void);
void keymap_set_launcher_default(bool on); /* Ctrl+L for OpenLauncher */
bool keymap_launcher_default(void);
// Whether a [KeyMap] value moved Shift+= / Shift+- to the keypad keys.
bool keymap_volume_keys_moved(void);
// The writer's side of that move: appends value (of a VolumeUp or VolumeDown line, as the
// reader takes it) to out with each part that moves written as its new key ("Keypad +",
// "Keypad -"), every other byte as it stands (the other keys, the blanks, the commas), so
// a rewrite changes only the keys that moved. The number of parts that moved.
int keymap_move_volume_keys(u16 command, const char *value, TextBuffer *out);
void keymap_clear_migration_flags(void);
