// The settings file: config.ini (sections in brackets, lines of key = value) read into
// g_host_settings and the key and gamepad binding tables, with config.local.ini read
// over it; WriteConfigFile saves what the running host can change back into the file,
// editing it in place, and config_template_text gives the text of a first start.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

enum { HOST_MAX_PLAYERS = 8 };

// The settings the host runs by, one field a key of config.ini (the table of keys below has
// each one's key, default, range and value words; the comments here say what a value
// means).
struct HostSettings {
  i32 window_width, window_height; /* WindowSize; 0 x 0 = automatic */
  u8 new_renderer;                 /* whole-line PPU renderer */
  u8 ignore_aspect;
  u8 display_aspect; /* the DisplayAspect row's words: 4:3, 16:9, 16:10, stretched */
  u8 fullscreen;     /* 0 windowed, 1 desktop fullscreen, 2 with mode change */
  u8 window_scale;   /* 0 = 2 at start-up (config_window_scale) */
  u8 enable_audio;
  u8 linear_filtering;
  u8 output_method; /* the OutputMethod row's words: SDL, SDL software, OpenGL */
  u16 audio_freq;
  u8 audio_channels;
  u16 audio_samples;
  u8 autosave;
  u8 no_sprite_limits;
  u8 widescreen;
  u8 display_perf_in_title;
  u8 disable_frame_delay;
  u8 skip_launcher;
  u8 expose_coverage_mod;
  i32 coverage_capture; /* -1 unset, 0 off, 1 on */
  char player_name[64];
  char rewind_gesture[64];
  char launcher_gesture[64];
  u8 frame_blend;
  u8 vsync; /* 0 off, 1 on, 2 adaptive (the VSync row's words) */
  u8 rewind_enabled;
  i32 rewind_depth;
  i32 rewind_interval;
  i32 run_ahead;
  char renderer[32]; /* empty = automatic */
  i32 volume;        /* percent */
  u8 reference_oracle; /* EnableReferenceOracle: stored and nothing else */
  char *config_text;   /* text of the last file ReadConfigFile read; shader points into it */
  const char *shader;  /* null = none */
  u8 enable_gamepad[HOST_MAX_PLAYERS];
  i32 source[HOST_MAX_PLAYERS]; /* 0 none, 1 keyboard, 2 gamepad */
  i32 gamepad_deadzone;         /* of the stick's travel, 32767 the whole */
  u8 keyboard_controls;         /* bit 0/1: a key is bound to player 1's/2's first button */
};

// The scale a WindowScale plays at (0 is 2), the start-up's and the launcher's; the
// largest scale it plays at (the top of the WindowScale row's range).
inline int config_window_scale(int scale) { return scale ? scale : 2; }
int config_window_scale_max(void);

extern HostSettings g_host_settings; /* owner: host/config.cpp */
extern bool g_config_dirty;          /* a setting changed; written at exit */

// Reads path (null = "config.ini"); the first call in a run applies the defaults first,
// later calls (the overlay) change only what they name, and raise neither migration flag:
// the overlay is never rewritten, and its old values must not be written into the file.
// Afterwards installs the default keys of every command group and the default gamepad
// map of every player no file named. A UTF-8 byte-order mark before the first line is
// skipped. Lines end at line feeds only: a NUL byte ends the text of its own line, and
// the lines after it are read (the writer keeps such a line and writes after it).
void ReadConfigFile(const char *path);
// One read of the settings reads each file at most once, however often "!include" names
// it (a repeat is said once), and at most this many files in all, of at most
// CONFIG_MAX_FILE_BYTES together: a larger file is not read (said with its name, and the
// settings it would give keep their values) and the writer does not rewrite it, nor makes
// it larger than that: a rewrite that would pass the limit keeps the file as it was and
// says so (config_edit_say). The limit
// is a shader preset's. Repeated messages of one kind about one file are said a few times
// and then counted (text_say).
enum { CONFIG_READ_FILES = 64, CONFIG_MAX_FILE_BYTES = 16 << 20 };
// Applies one key of a section (its name without brackets, as kConfigSections has it) by
// the reader's rules, as if a file said it; false when refused.
bool config_handle_key(const char *section, const char *key, const char *value);
// Clear and rebuild the key and gamepad tables from the [KeyMap] and [GamepadMap] bindings
// of path (null = "config.ini") and then of "config.local.ini", plus the defaults; the
// settings stay as they are, and the read keeps none of the texts it read.
void config_reload_bindings(const char *path);

// Set before reading.
void config_set_player_count(int n); /* clamped to 2..8 */
int config_player_count(void);
void config_set_rewind_keys(bool on); /* the title has [Rewind] settings */
bool config_rewind_keys(void);
// Queries.
bool config_volume_keys_moved(void);
bool config_deadzone_moved(void);
bool config_source_given(int player_index); /* 0..7; false outside */
// A source the player chose (the launcher) counts as given from now on: the writer writes
// SourceP<n> only for players whose source is given, so a default is never written as if
// it had been chosen.
void config_set_source_given(int player_index, bool given);
// Forgets everything read, as at process start (for tests and a fresh read); a new run
// of the settings writer's rules begins (see config_mark_synced and WriteConfigFile).
void config_reset(void);
// Reads path (and the files it includes) by the reader's rules into *into, as an overlay:
// only the settings the file names change there. g_host_settings, the key and gamepad
// bindings, the source-given flags and the migration flags stay as they are, and nothing
// is printed. into->shader is a copy kept for the run (one of each path, however often it
// is read); the read keeps nothing else. false when the file cannot be read. The launcher
// reads config.ini through this, so it sees every value as the game does.
bool config_read_settings_into(const char *path, HostSettings *into);

// ---- The table of config.ini's keys -------------------------------------------------------
//
// One row per key of config.ini, the one record of it: its section and name, its default
// as the text of a first start writes it and its lines there, the setting it reads into
// with its range and value words, when the settings writer writes it back and in what
// order, and what the launcher's own lines do with it. The reader (its defaults too), the
// writer, the template, the keymap's default keys, the launcher's lines, the settings
// exchange and the settings probe all take the key from here. [KeyMap] and [GamepadMap]
// binding rows have no codec: the keymap reads them.
struct ConfigKeyRow;
// How a key's value is read into the settings and written back as text. read is false for
// a value refused (the reader says it cannot parse the line, and nothing changes); a
// number outside the row's range is taken as the row's range says, said once a run with
// its key. show is null for a key the writer never writes. kind says what the field holds.
enum ConfigFieldKind : u8 {
  CONFIG_FIELD_NUMBER = 0, /* an unsigned byte or word, or a signed 32-bit number */
  CONFIG_FIELD_TEXT,       /* a text of the field's size */
  CONFIG_FIELD_POINTER,    /* a const char * (null: none) */
  CONFIG_FIELD_SIZE,       /* window_width and window_height, one key */
};
struct ConfigKeyCodec {
  bool (*read)(const ConfigKeyRow &key, HostSettings *s, const char *value);
  void (*show)(const ConfigKeyRow &key, const HostSettings *s, char *out, size_t size);
  ConfigFieldKind kind;
};
// A row's range, and what the reader does with a number outside it.
enum ConfigRangeRule : u8 {
  CONFIG_RANGE_NONE = 0, /* no range */
  CONFIG_RANGE_HELD,     /* held to the nearer end, said once a run */
  CONFIG_RANGE_OR,       /* read as the range's value, said once a run */
  CONFIG_RANGE_REFUSED,  /* refused: the reader cannot parse the line */
  // The setting's range, which the reader leaves to the setting's users (start-up, the
  // hotkeys, the launcher's widgets hold it to the nearer end): the reader keeps any
  // number as the field holds it, as files of every build have been read, and says a
  // number outside the range once a run with the end its users take.
  CONFIG_RANGE_AT_USE,
  // As CONFIG_RANGE_AT_USE, but the users take a number outside as the range's value
  // (Fullscreen: any other number is windowed).
  CONFIG_RANGE_AT_USE_OR,
};
struct ConfigRange {
  ConfigRangeRule rule = {};
  i32 min = {}, max = {};
  i32 value = {}; /* CONFIG_RANGE_OR, CONFIG_RANGE_AT_USE_OR: what a number outside becomes */
  // A number above the range is one the program writes itself (ToggleRunAhead counts on
  // past the frames run-ahead uses): kept without a word.
  bool above_is_own = {};
};
// Whether the row's key is a line of the first start's text.
enum ConfigTemplateLine : u8 {
  CONFIG_TEMPLATE_NO = 0,       /* not a line of it: the default is here alone */
  CONFIG_TEMPLATE_LINE,         /* a line */
  CONFIG_TEMPLATE_LINE_AND_GAP, /* a line, then an empty one */
};
// When the writer writes a key back (a row that did not change is never written).
enum ConfigWriteRule : u8 {
  CONFIG_WRITES_NO = 0,  /* never: the player's file keeps whatever it says */
  CONFIG_WRITES_CHANGED, /* when it changed */
  CONFIG_WRITES_PLAYER,  /* when it changed, for a player of the title's count */
  CONFIG_WRITES_GIVEN,   /* when it changed, for a player whose source is given */
  CONFIG_WRITES_REWIND,  /* when it changed, for a title with [Rewind] settings */
};
// A [KeyMap] row of one layout only: the plain one, the F7/F8 one (the title's
// f7f8_layout), or a title with an in-game launcher; 0 every layout.
enum ConfigLayout : u8 { CONFIG_ONLY_EVERY = 0, CONFIG_ONLY_PLAIN, CONFIG_ONLY_F7F8, CONFIG_ONLY_LAUNCHER };
// What the launcher's own write of config.ini does with the key.
enum ConfigLauncherLine : u8 {
  CONFIG_LAUNCHER_NO = 0, /* not a line of the launcher's */
  CONFIG_LAUNCHER_FIXED,  /* added where the key is missing, with the row's default */
  CONFIG_LAUNCHER_SHOWN,  /* the value of the launcher's widget for it */
  CONFIG_LAUNCHER_CRT,    /* the CRT filter's line (its shader draws only on OpenGL) */
};
// A value word: its name, and the other names a file may give it ('|' between them), or null.
struct ConfigWord {
  const char *name = {};
  const char *also = {};
};
enum { CONFIG_KEYS_MAX = 96 };
struct ConfigKeyRow {
  const char *section = {}; /* without brackets: a section of kConfigSections */
  const char *name = {};
  const char *value = {};   /* the default as written; null: none (the setting starts unset) */
  const char *comment = {}; /* the template's lines before the key, or null */
  ConfigTemplateLine in_template = {};
  const ConfigKeyCodec *codec = {}; /* null: a binding, read by the keymap */
  const char *field_name = {};      /* the setting's member of HostSettings (null: a binding) */
  u16 field = {};                   /* its offset */
  u8 size = {};                     /* its width in bytes (a text field: its size) */
  ConfigRange range = {};
  // The value words: word i is the value i, written as its name, read from it or any of
  // the other names it has (any letter case).
  const ConfigWord *words = {};
  u8 word_count = {};
  ConfigWriteRule writes = {};
  u8 write_order = {}; /* the writer's rows in this order, 1 first; each row its own number */
  ConfigLayout only = {};
  ConfigLauncherLine launcher = {};
  u8 launcher_order = {}; /* the launcher's lines in this order, 1 first */
  const char *launcher_text = {}; /* CONFIG_LAUNCHER_CRT: the line's value */
};
bool config_key_in_layout(const ConfigKeyRow &k, bool f7f8_layout, bool launcher);
// The rows of table (count of them) that order numbers (0: not one of them), sorted by
// their numbers into out (room for count); the number of rows. A number may be missing
// (no row is dropped for it), and two rows may share one only where no key layout takes
// both (the two layouts' SaveStateMenu): otherwise -1, and why names the two rows.
int config_rows_in_order(const ConfigKeyRow *table, int count, u8 ConfigKeyRow::*order, const ConfigKeyRow **out,
                         char *why, size_t why_size);
extern const ConfigKeyRow kConfigKeys[];
extern const int kConfigKeyCount;
// The row whose setting is the field at this offset of HostSettings (CONFIG_ROW(member)),
// or null; the program's own code names a setting by its field, never by section and key.
const ConfigKeyRow *config_key_of_field(size_t offset);
#define CONFIG_ROW(member) config_key_of_field(offsetof(HostSettings, member))
// Value word i of a row ("" when it has none), and the word of a text (any of its names,
// any letter case), or -1.
const char *config_key_word(const ConfigKeyRow &k, int i);
int config_key_word_of(const ConfigKeyRow &k, const char *text);
// n held to the row's range (n as it is for a row without one).
i64 config_key_hold(const ConfigKeyRow &k, i64 n);
// The other sections the reader takes a key from, with its name there: [Video] and
// [Emulation] share some of [Graphics]' keys (LinearFilter is LinearFiltering), and
// [Graphics], [Video] and [Emulation] set RunAhead as [General] does. The reader takes
// such a line as the key of its own section; the writer's changed key replaces these
// lines too, so the change reaches whichever line the reader takes last.
struct ConfigKeyAlso {
  const char *section, *name;           /* the key's own */
  const char *also_section, *also_name; /* where the reader also takes it */
};
extern const ConfigKeyAlso kConfigKeyAlso[];
extern const int kConfigKeyAlsoCount;
// The sections the reader knows, and what it does with a key of one that no row has.
enum ConfigSectionKeys : u8 {
  CONFIG_SECTION_ROWS = 0,  /* its rows' keys; any other key cannot be parsed */
  CONFIG_SECTION_ANY,       /* its rows' keys; any other key is accepted and ignored */
  CONFIG_SECTION_KEYS,      /* [KeyMap]: command groups bound to keys (the keymap) */
  CONFIG_SECTION_PAD,       /* [GamepadMap]: its rows, then command groups bound to pad buttons */
};
struct ConfigSection {
  const char *name = {}; /* without brackets */
  u8 prefix = {};         /* the name is a prefix: "Controller." is [Controller.<anything>] */
  ConfigSectionKeys keys = {};
};
extern const ConfigSection kConfigSections[];
extern const int kConfigSectionCount;
// The section a header line opens ("[Graphics]" as a whole, any letter case), or null for
// one the reader does not know.
const ConfigSection *config_section_of_header(const char *header);
// The section of a name (without brackets), or null.
const ConfigSection *config_section(const char *name);
// Whether a section name (without brackets) is a section of this kind.
bool config_section_is(const char *name, ConfigSectionKeys keys);
// The binding row of a command group (any letter case) in the section of this kind
// ([KeyMap]'s CONFIG_SECTION_KEYS, [GamepadMap]'s CONFIG_SECTION_PAD) in the present key
// layout, or null; a setting's row is found by its field (CONFIG_ROW).
const ConfigKeyRow *config_binding(ConfigSectionKeys keys, const char *name);

// The key layout the table's [KeyMap] rows are read for. Set before reading the settings.
void config_set_f7f8_layout(bool on);
bool config_f7f8_layout(void);
void config_set_launcher_layout(bool on); /* Ctrl+L for OpenLauncher */
bool config_launcher_layout(void);

// Saves the settings the host can change into path (null = "config.ini"), keeping every
// other line byte for byte. A setting that changed since the settings were last in step
// with the files (read, config.ini and its overlay config.local.ini, or written by this
// writer) replaces its lines (every active line that sets the key in a section of that
// name, so the one the reader takes carries it), each line's comment kept, or is added
// where its key is missing. One that did not change is not written at all: its line stays as it stands
// (another writer, the launcher, may have written it since), and none is added for it,
// so a value that came from config.local.ini stays there and a default nobody chose
// stays unwritten. SourceP<n> is written only for a player whose source is given. With
// nothing to write the file is left as it is. The new text replaces the file atomically
// (platform/atomic_file.h); the run's first write of path keeps the old file as path +
// ".bak", later ones leave it, so one run keeps one backup: the player's file from before it.
// On failure "Warning: unable to write config file %s\n" and the old file stays as it
// was. A file that is there but cannot be read (not a regular file, no permission) is
// kept as it is and nothing is written, with one line that says so.
void WriteConfigFile(const char *path);
// The settings as they are now count as what the settings file holds: a later
// WriteConfigFile writes only what changes after this. ReadConfigFile and WriteConfigFile
// call it; host main calls it once start-up has derived what it derives (the renderer
// choice, a fallback when OpenGL cannot be had), so that these reach the file only when
// the player changes them.
void config_mark_synced(void);
// Forgets the writer's record of this run (the files it wrote, the settings in step with
// the files); config_reset calls it.
void config_write_forget(void);
// One line of an edit by the writer's rule: every active line in a section of the row's
// name that sets its key (any letter case) is replaced by "key = value" and the comment
// the line had, or, for an add-only row, the first is kept as it stands; where no active
// line sets it, the first line behind a '#' that does is replaced; a row no line sets is
// added at the end of the first section of its name (a new section at the end of the
// file when there is none). A row marked written before the edit is not written.
struct ConfigRow {
  const char *section;
  const char *key;
  char value[600];
  u8 add_only; /* the row is written only where its key is missing */
  u8 written;  /* set by the edit; a row set before it is not written */
  u8 has_active; /* set by the edit: an active line sets the key in its section, or where the reader also takes it */
  u8 replaced;   /* set by the edit: a line of the row was replaced */
};
// Why config.ini cannot carry a value as it stands, or null when it can: the reader
// takes everything from a line's first '#' as a comment, ends a line at its line feed
// (and drops a carriage return before it), and drops the blanks at a value's start and
// end, so such a value would read back as another text. The settings writer keeps the
// line of a key whose value this refuses, and the launcher asks it of a path it is given.
// The text completes "cannot be written: ".
const char *config_value_unwritable(const char *value);
enum ConfigEditResult {
  CONFIG_EDIT_WRITTEN = 0, /* the new text is in place */
  CONFIG_EDIT_KEPT,        /* something that cannot be read is there: kept, nothing written */
  CONFIG_EDIT_FAILED,      /* the atomic write failed: the old file stays */
  CONFIG_EDIT_UNCHANGED,   /* nothing to change: the file (or its absence) stays as it is */
  CONFIG_EDIT_TOO_LARGE,   /* the new text would pass CONFIG_MAX_FILE_BYTES: the file stays as it was */
};
// Edits path (a missing file starts empty) by the writer's rule with these rows, keeping
// every other line byte for byte, and replaces it atomically as WriteConfigFile does
// (with its rule for ".bak"); an edit that changes nothing writes nothing. A line that
// sets an add-only row's key behind a '#' counts as missing: it is replaced by the active
// line. A row whose value the file cannot carry (config_value_unwritable) is not
// written: its line stays as it was, with a line on standard error naming the key.
// Prints nothing else beyond the atomic writer's own lines.
ConfigEditResult config_edit_file(const char *path, ConfigRow *rows, int count);
// The warning line of an edit that left the file as it was (KEPT, TOO_LARGE, FAILED),
// as WriteConfigFile says it; nothing for the others. For the latest edit.
void config_edit_say(const char *path, ConfigEditResult result);
// The built-in text of a first start: the table's template lines of the plain key layout,
// or of the F7/F8 one (host_default_config_text, host/title.h, gives a title's own first).
const char *config_template_text(bool f7f8_layout);

// ==== keymap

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
// A player group's twelve commands are the SNES buttons in the order of their table
// (kTolvSnesButtons, launcher_lib/bindings/snes_controls.h): command first + i is row i,
// and sets that row's pad_bit. The first command id of player p (0-based):
u16 keymap_player_first_command(int player);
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
// Says, once a run for the row, where the keys of a [KeyMap] pad row (row 1 Controls, 2
// ControlsP2 ... 8) that a settings file names reach when the game does not read them:
// the frame rebuilds players 1 and 2's pads from keybinds.ini before every frame, so
// Controls keys work in the save-state browser only and ControlsP2 keys nowhere, and a
// player past the title's count has no pad ("[KeyMap] config.ini:4: the Controls keys
// work in the save-state browser only; the game's pad keys are player 1's in
// keybinds.ini"). Until keymap_forget_said: the launcher's re-reads do not say it again.
void keymap_say_pad_row(int row, const KeymapWhere *where);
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
// The default map of every player below players whose map no settings file gave: the
// [GamepadMap] Controls row's default list, bound to each such player's group.
void keymap_default_pad_map(int players);
void keymap_pad_clear(void);

// Whether a [KeyMap] value moved Shift+= / Shift+- to the keypad keys.
bool keymap_volume_keys_moved(void);
// The writer's side of that move: appends value (of a VolumeUp or VolumeDown line, as the
// reader takes it) to out with each part that moves written as its new key ("Keypad +",
// "Keypad -"), every other byte as it stands (the other keys, the blanks, the commas), so
// a rewrite changes only the keys that moved. The number of parts that moved.
int keymap_move_volume_keys(u16 command, const char *value, TextBuffer *out);
void keymap_clear_migration_flags(void);

// ==== keybinds

enum { KEYBINDS_PLAYERS = 8, KEYBINDS_BUTTONS = 12 };

// Computes the file path (the folder of path, through its last '/' or '\', followed by
// "keybinds.ini"; plain "keybinds.ini" for a null or bare path or a folder of 512 bytes
// or more), resets every player to the defaults, then writes the default file when it
// does not exist, or reads it. Only a regular file is read; anything else under the name
// (a FIFO, a folder, a device) is left alone with one line, and the defaults stand.
void keybinds_load(const char *path);
// The 12-bit pad mask of player 1..8 from a keyboard state (one byte per scancode):
// players 3..8 and 2 use their own bindings, any other number player 1's; null gives 0.
// A held-back key (below) sets no bit.
u16 keybinds_pad_mask(const u8 *keyboard_state, int player);

// Held-back keys: a key that completed a hotkey chord (Alt+Return) stays out of every
// player's pad until it is released, so the chord presses no game button. Up to
// KEYBINDS_HELD_BACK_MAX keys at a time (more are not held back); scancodes outside the
// keyboard state's range are ignored.
enum { KEYBINDS_HELD_BACK_MAX = 16 };
void keybinds_hold_back(i32 scancode);
// The key's release: it reaches the pads again from its next press.
void keybinds_let_go(i32 scancode);
// Lets go every held-back key the keyboard state shows up (a release whose event went
// elsewhere, to a launcher window or while the window had no focus). Nothing to do, and
// no work, while no key is held back.
void keybinds_let_go_released(const u8 *keyboard_state);
// How many keys are held back now.
int keybinds_held_back_count(void);
void keybinds_read(const char *file_path);
// Writes the file with the current bindings (players 3..8 only when used or bound), only
// when nothing of that name exists yet, through the one atomic replace: "[Keybinds] Wrote
// PATH" once it is whole, else "[Keybinds] Could not write PATH (...)" and no file, so
// the next start tries again.
void keybinds_write(const char *file_path);
// Player 1..8's twelve scancodes (file order) as keybinds_load would read them from the
// file beside path: the defaults, then the file when it is a regular file. Neither the
// bindings in force nor the file change. Any other player number gives player 1's.
void keybinds_peek(const char *path, int player, i32 out[KEYBINDS_BUTTONS]);
// The path keybinds_load used last ("" before the first load).
const char *keybinds_path(void);
// The button (file order, as above) of player 1..8 bound to the scancode; -1 when none
// is, for scancode 0 and for a player out of range.
int keybinds_button_of(int player, i32 scancode);
// The pad button's name of button i (file order): "A", "B", ... "Start", "Select", "Up"
// ... "Right"; "" out of range.
const char *keybinds_button_name(int button);
