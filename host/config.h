// The settings file: config.ini (sections in brackets, lines of key = value) read into
// g_host_settings and the key and gamepad binding tables, with config.local.ini read
// over it; WriteConfigFile saves what the running host can change back into the file,
// editing it in place, and host_default_config_text gives the text of a first start.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

enum { HOST_MAX_PLAYERS = 8 };

struct HostSettings {
  i32 window_width, window_height; /* WindowSize; 0 x 0 = automatic */
  u8 new_renderer;                 /* whole-line PPU renderer */
  u8 ignore_aspect;
  u8 display_aspect; /* 0..3: 4:3, 16:9, 16:10, stretched */
  u8 fullscreen;     /* 0 windowed, 1 desktop fullscreen, 2 with mode change */
  u8 window_scale;   /* 0 = 2 at start-up; at most 10 */
  u8 enable_audio;
  u8 linear_filtering;
  u8 output_method; /* 0 SDL, 1 SDL software, 2 OpenGL */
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
  u8 vsync; /* 0 off, 1 on, 2 adaptive */
  u8 rewind_enabled;
  i32 rewind_depth;
  i32 rewind_interval;
  i32 run_ahead;
  char renderer[32]; /* empty = automatic */
  i32 volume;        /* 0..100 */
  u8 reference_oracle; /* EnableReferenceOracle: stored and nothing else */
  char *config_text;   /* text of the last file ReadConfigFile read; shader points into it */
  const char *shader;  /* null = none */
  u8 enable_gamepad[HOST_MAX_PLAYERS];
  i32 source[HOST_MAX_PLAYERS]; /* 0 none, 1 keyboard, 2 gamepad */
  i32 gamepad_deadzone;         /* 0..32767 */
  u8 keyboard_controls;         /* bit 0/1: a key is bound to player 1's/2's first button */
};

// The scale a WindowScale plays at (0 is 2), the start-up's and the launcher's.
inline int config_window_scale(int scale) { return scale ? scale : 2; }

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
// settings it would give keep their values) and the writer does not rewrite it. The limit
// is a shader preset's. Repeated messages of one kind about one file are said a few times
// and then counted (text_say).
enum { CONFIG_READ_FILES = 64, CONFIG_MAX_FILE_BYTES = 16 << 20 };
// Applies one key of a section (the CONFIG_SECTION_* number); false when refused.
bool config_handle_key(int section, const char *key, const char *value);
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

// One key of config.ini, the one record of it: its section and name, its default as the
// text of a first start writes it and its line there, the setting it reads into with its
// range, and when the writer writes it back. The reader's defaults, the reader itself, the
// writer and the template all take the key from this table; a key the template does not
// write has its default here alone (in_template 0). [KeyMap] and [GamepadMap] binding rows
// (no codec) give the keymap's default keys (keymap_install_defaults) and the template's
// lines for them.
struct ConfigKeyRow;
// How a key's value is read into the settings and written back as text. read is false for
// a value refused (the reader says it cannot parse the line, and nothing changes); a
// number outside the row's range is not refused but taken as the row says, said once a
// run with its key. show is null for a key the writer never writes.
struct ConfigKeyCodec {
  bool (*read)(const ConfigKeyRow &key, HostSettings *s, const char *value);
  void (*show)(const ConfigKeyRow &key, const HostSettings *s, char *out, size_t size);
};
// What a number outside a row's range becomes, besides a value of its own.
enum : i32 { CONFIG_OUTSIDE_HELD = INT32_MIN /* the nearer end */, CONFIG_OUTSIDE_REFUSED = INT32_MIN + 1 };
// When the writer writes a key back (a row that did not change is never written).
enum {
  CONFIG_WRITES_NO = 0,  /* never: the player's file keeps whatever it says */
  CONFIG_WRITES_CHANGED, /* when it changed */
  CONFIG_WRITES_PLAYER,  /* when it changed, for a player of the title's count */
  CONFIG_WRITES_GIVEN,   /* when it changed, for a player whose source is given */
  CONFIG_WRITES_REWIND,  /* when it changed, for a title with [Rewind] settings */
};
enum { CONFIG_KEYS_MAX = 96 };
struct ConfigKeyRow {
  const char *section; /* without brackets */
  const char *name;
  const char *value;   /* the default as written; null: none (the setting starts unset) */
  const char *comment; /* the template's lines before the key, or null */
  u8 in_template;      /* 0 not a line of the template, 1 a line, 2 a line and an empty one after */
  const ConfigKeyCodec *codec; /* null: a binding, read by the keymap */
  u16 field;                   /* offset of the setting in HostSettings */
  u8 size;                     /* its width in bytes (a text field: its size) */
  i32 min, max;                /* the range (min > max: none) */
  i32 outside;                 /* what a number outside it becomes: CONFIG_OUTSIDE_* or a value */
  u8 writes;                   /* CONFIG_WRITES_* */
  u8 write_order;              /* the writer's rows in this order (1 first; 0: never written) */
  u8 only;                     /* CONFIG_ONLY_*: the key layouts the row belongs to (0 every one) */
};
// A [KeyMap] row of one layout only: the plain one, the F7/F8 one (the title's
// f7f8_layout), or a title with an in-game launcher.
enum { CONFIG_ONLY_PLAIN = 1, CONFIG_ONLY_F7F8, CONFIG_ONLY_LAUNCHER };
bool config_key_in_layout(const ConfigKeyRow &k, bool f7f8_layout, bool launcher);
extern const ConfigKeyRow kConfigKeys[];
extern const int kConfigKeyCount;
// The row of section's key name (any letter case), or null when the table has none; the
// key's default as written in the keymap's present layout (keymap_set_f7f8_layout), or null.
const ConfigKeyRow *config_key(const char *section, const char *name);
const char *config_key_default(const char *section, const char *name);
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

// Section numbers of config_handle_key.
enum {
  CONFIG_SECTION_NONE = -1,
  CONFIG_SECTION_KEYMAP = 0,
  CONFIG_SECTION_GRAPHICS,
  CONFIG_SECTION_SOUND,
  CONFIG_SECTION_GENERAL,
  CONFIG_SECTION_FEATURES,
  CONFIG_SECTION_GAMEPADMAP,
  CONFIG_SECTION_NETPLAY,
  CONFIG_SECTION_CONTROLLER,
  CONFIG_SECTION_CONTROLLER_DEVICE, /* [Controller.<anything>] */
  CONFIG_SECTION_VIDEO,             /* [Video] and [Emulation] */
  CONFIG_SECTION_REWIND,
  CONFIG_SECTION_DIAGNOSTICS,
};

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
};
// Edits path (a missing file starts empty) by the writer's rule with these rows, keeping
// every other line byte for byte, and replaces it atomically as WriteConfigFile does
// (with its rule for ".bak"); an edit that changes nothing writes nothing. A line that
// sets an add-only row's key behind a '#' counts as missing: it is replaced by the active
// line. A row whose value the file cannot carry (config_value_unwritable) is not
// written: its line stays as it was, with a line on standard error naming the key.
// Prints nothing else beyond the atomic writer's own lines.
ConfigEditResult config_edit_file(const char *path, ConfigRow *rows, int count);
// The text of a first start: the title's own, else the built-in template (with the
// F7/F8 lines when the title asks for that layout).
const char *host_default_config_text(void);
