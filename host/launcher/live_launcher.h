// The live title launcher: the window a player sees before the game, with the title's
// artwork, four pages of settings ("Play", "Picture", "Controls", "Audio"), the ROM file
// and a large Play button. It reads its settings from the LauncherSettings snapshot and
// config.ini, finds the ROM (the initial path, rom.cfg, or a search by file name), and on
// leaving writes config.ini, rom.cfg, the snapshot and the chosen ROM back.
//
// Everything that needs no window lives in plain functions over LauncherState, which the
// window code calls and tests call without one: the start-up reads, the effects of the
// preset cards and of the rows, the title table, the banner's crop and sizes, and the
// write-back. The window itself (SDL2, OpenGL 3.3, Dear ImGui 1.86) stays inside this
// library: this header includes no SDL or ImGui header. Main thread only.
//
// The launcher sits below the host: the host's path, rom.cfg, ROM-check and settings-read
// helpers reach it through the LauncherHostCalls table the host installs before a run.
// config.ini's table of keys and its editor it calls directly (host/settings/settings.h).
#pragma once
#include <cstddef>

#include "launcher_lib/bindings/snes_controls.h" /* TOLV_SNES_*: the pad rows */
#include "launcher_lib/profile.h" /* LauncherSettings, LauncherProfile */
#include "platform/types.h"

enum : i32 {
  LAUNCHER_PATH_SIZE = 1024,   /* the ROM path and every candidate, NUL included (the host's path size) */
  LAUNCHER_REFUSAL_SIZE = 512, /* LauncherState.rom_refused */
  LAUNCHER_RESULT_PLAY = 0,
  LAUNCHER_RESULT_QUIT = 1,
  LAUNCHER_RESULT_NO_WINDOW = 2,
};

// The settings the launcher shows as start-up read them: leaving writes and hands back
// only what the player changed from these, so a run in which nothing was changed leaves
// config.ini and the game's settings as they were.
struct LauncherShown {
  i32 fullscreen, window_scale, display_aspect, widescreen, filter, vsync, volume;
};

// The page, the highlighted preset card and every value of one launcher run.
struct LauncherState {
  i32 fullscreen;      /* 0 off, else on */
  i32 window_scale;    /* 1..5 as the scale row shows it */
  i32 display_aspect;  /* 0 4:3, 1 16:9, 2 16:10, 3 stretched */
  i32 widescreen;      /* 1 with aspect 1 or 2, 0 with 0 or 3 */
  i32 filter;          /* 0 sharp, 1 smooth, 2 CRT scanlines */
  i32 vsync;           /* 0 off, else on */
  i32 volume;          /* percent, in the Volume row's range */
  i32 integer_scaling; /* shown and chosen for the run only */
  i32 colours;         /* 0 raw palette, 1 TV-like; for the run only */
  i32 refresh;         /* 0 automatic, or 60, 144, 240, 360; for the run only */
  i32 preset;          /* 0..3, the highlighted card (3 = custom) */
  i32 page;            /* 0 Play, 1 Picture, 2 Controls, 3 Audio */
  char rom_path[LAUNCHER_PATH_SIZE];
  i32 running;
  i32 result;
  // The Shader config.ini names (filter 2 when it is the CRT preset); "" for none. A
  // preset of the player's own stays when the filter is not changed to CRT.
  char shader[LAUNCHER_PATH_SIZE];
  i32 shader_unseen; /* the file names one too long to hold here: its line is left alone */
  // Why the last ROM offered was not taken: its file name and the reason ("notarom.sfc:
  // Too small to be a ROM (24 bytes)."); "" while none was refused.
  char rom_refused[LAUNCHER_REFUSAL_SIZE];
  LauncherShown shown; /* set by launcher_state_init and again by launcher_read_config */
};

// The launcher's settings as config.ini gives them, read by the host's own reader (so
// the launcher and the game agree on every value): the caller fills in the values that
// stand where the file says nothing, the reader changes what the file names.
struct LauncherConfigValues {
  i32 fullscreen, window_scale, display_aspect, widescreen, linear_filter, vsync, volume;
  const char *shader; /* the Shader setting, null for none; kept by the host for the run */
};

// [SECTION] the bindings the game will use
// What the Controls page shows, as the host's readers read the files: player 1's keys of
// keybinds.ini, its [GamepadMap] chords and the [KeyMap] keys of Fullscreen.
// Rows 0..11 are the pad buttons, the rows of the SNES button table (kTolvSnesButtons).
enum : i32 {
  LAUNCHER_BIND_UP = TOLV_SNES_UP,
  LAUNCHER_BIND_DOWN = TOLV_SNES_DOWN,
  LAUNCHER_BIND_LEFT = TOLV_SNES_LEFT,
  LAUNCHER_BIND_RIGHT = TOLV_SNES_RIGHT,
  LAUNCHER_BIND_SELECT = TOLV_SNES_SELECT,
  LAUNCHER_BIND_START = TOLV_SNES_START,
  LAUNCHER_BIND_A = TOLV_SNES_A,
  LAUNCHER_BIND_B = TOLV_SNES_B,
  LAUNCHER_BIND_X = TOLV_SNES_X,
  LAUNCHER_BIND_Y = TOLV_SNES_Y,
  LAUNCHER_BIND_L = TOLV_SNES_L,
  LAUNCHER_BIND_R = TOLV_SNES_R,
  LAUNCHER_BIND_FULLSCREEN = TOLV_SNES_CONTROLS, /* the [KeyMap] and [GamepadMap] Fullscreen command */
  LAUNCHER_BIND_ROWS,
  LAUNCHER_BIND_MAX = 4, /* keys and chords kept per row */
  LAUNCHER_KEY_NAME = 40,
  LAUNCHER_PAD_BUTTONS = 17, /* SDL's gamepad buttons 0..14, 15 and 16 the left and right triggers */
};
struct LauncherKey {
  u8 ctrl, shift, alt;
  char name[LAUNCHER_KEY_NAME]; /* SDL's name of the key ("Return", "Z", "Left Shift") */
};
struct LauncherChord {
  i32 button;     /* 0..LAUNCHER_PAD_BUTTONS-1 */
  u32 companions; /* bit n: button n is held with it */
};
struct LauncherBinding {
  i32 key_count, chord_count;
  LauncherKey keys[LAUNCHER_BIND_MAX];
  LauncherChord chords[LAUNCHER_BIND_MAX];
};
struct LauncherBindings {
  LauncherBinding rows[LAUNCHER_BIND_ROWS];
};

// [SECTION] the host's helpers
struct LauncherHostCalls {
  int (*make_absolute)(const char *path, char *out, size_t size); /* host_make_absolute */
  int (*rom_cfg_read)(char *out, size_t size);
  int (*rom_cfg_write)(const char *path);
  // config.ini (and the overlay config.local.ini) into the values by the host's reader;
  // 0 when the file cannot be read (the values stay).
  int (*settings_read)(const char *path, LauncherConfigValues *values);
  // The bindings of keybinds.ini in the working folder and of [KeyMap] and [GamepadMap]
  // in config_path (and config.local.ini), read by the host's readers; 1 when read.
  int (*bindings_read)(const char *config_path, LauncherBindings *out);
  // Whether a ROM can start the game at all, by the host's check and the console's loader
  // (not there, unreadable, empty, an archive, too small): 1, or 0 with the reason in why.
  int (*rom_check)(const char *path, char *why, size_t size);
  // Forgets the ROM rom.cfg remembers when it is path (it no longer loads, for why).
  int (*rom_cfg_forget)(const char *path, const char *why);
  // The executable's folder followed by name: what ships beside the executable (the
  // fonts) is found there from any working folder; 0 when no folder is known.
  int (*exe_relative_path)(const char *name, char *out, size_t size);
};
// The table stays in force until replaced; without one the helpers answer "no".
void launcher_set_host_calls(const LauncherHostCalls *calls);
// The bindings through the table's bindings_read; 0 (out untouched) without one.
int launcher_read_bindings(const char *config_path, LauncherBindings *out);
// A file that ships beside the executable, through the table's exe_relative_path; 0
// without one or when no folder is known.
int launcher_exe_relative_path(const char *name, char *out, size_t size);

// [SECTION] entry
// The window and its loop: a LauncherResult. The arguments are those of launcher_run
// (host/launcher.h); base_dir is not used.
int launcher_window_run(const char *title, LauncherSettings *settings, LauncherProfile *profile,
                        const char *base_dir, const char *initial_rom, char *out, size_t out_size);

// [SECTION] start-up, without a window
// Step by step as the window's start-up runs them.
// The snapshot's values: the scale (at least 1, else WindowScale's default), the display
// mode (0 or more, else 1) and the volume (in Volume's range, else its default), and, as
// the host filled them from the settings the game uses, fullscreen, widescreen, the
// filter (2 when its shader path names the CRT preset, else the linear filter's 1 or 0)
// and vsync (its encoding: 2 off, 3 adaptive, else on). Without a snapshot: the scale,
// volume and vsync of config.ini's defaults (the table's rows), and the launcher's own
// 16:9, fullscreen, widescreen and smooth.
void launcher_state_init(LauncherState *st, const LauncherSettings *settings);
// config.ini (path null or "": "config.ini") over the values launcher_state_init set,
// read through the host's reader (LauncherHostCalls.settings_read) with its sections,
// aliases and letter case, and its overlay config.local.ini: what the game will use is
// what the launcher shows, also for every setting the files do not name (the snapshot's,
// which are the game's own). The filter is 2 when the Shader names the CRT preset (its
// file name is "crt-soft.glslp"), else LinearFiltering's 1 or 0. A missing or unreadable
// file, or no reader, leaves the values as they are. Only a regular file is read. The
// values read are what the write-back compares with (st->shown).
void launcher_read_config(LauncherState *st, const char *path);
// The CRT filter's preset, as the launcher writes it, and whether a Shader names it.
extern const char *const k_launcher_crt_shader; /* "assets/shaders/crt-soft.glslp" */
bool launcher_shader_is_crt(const char *shader);
// The ROM path: the initial one, else rom.cfg, else the title's candidates found by
// rom_title (the profile's title name, else the window title, else ""). Each is offered
// (launcher_offer_rom): the initial or remembered one that cannot be played is refused
// with its reason, rom.cfg forgets it when it names it, and the search goes on as without
// it; a candidate that cannot be played is passed over.
void launcher_find_rom(LauncherState *st, const char *initial_rom, const char *rom_title);
// Offers a ROM (the initial one, rom.cfg's, a picked file): one the host's check refuses
// (LauncherHostCalls.rom_check) is not taken and its file name and reason go to
// rom_refused; one taken clears rom_refused. True when taken. Without a check every path
// is taken.
bool launcher_offer_rom(LauncherState *st, const char *path);
// The preset card highlighted at start-up: the first card whose every value
// (launcher_card_matches) the shown settings hold; else "Personalizado".
void launcher_initial_preset(LauncherState *st);
// The snapshot's vsync mode (1 on, 2 off, 3 adaptive) of a VSync (0 off, 2 adaptive, any
// other on), and the VSync (0, 1, 2) of a mode (any other than 2 and 3 is on): the one
// encoding the host and the launcher exchange.
i32 launcher_vsync_mode(i32 vsync);
i32 launcher_vsync_of_mode(i32 mode);
// The config path the launcher reads and writes: the profile's when set, else "config.ini".
const char *launcher_config_path(const LauncherProfile *profile);

// [SECTION] the ROM
// The ROM finder: the name itself, then under "./", "../", "../../" and the "roms para
// recompilar/" folders, for a name with a '.' also its stem (a ".sfc" or ".smc" ending cut
// off, any other kept) with ".sfc", ".smc" and ".SMC".
// True and the full path (or the candidate itself) in out; a candidate or an answer that
// does not fit LAUNCHER_PATH_SIZE or out is refused with a message, never cut.
bool rom_find_file(const char *name, char *out, size_t size);
// The ROM picker over the desktop's file chooser. buf holds the initial file name on
// entry (empty: none) and the chosen path on success; window is the launcher's SDL
// window or null (a full-screen window leaves full screen while the chooser is open).
// Where the desktop has no chooser (no zenity or kdialog) the window's "Examinar...", its
// large button and Enter open the launcher library's built-in file browser instead, drawn
// in the launcher's own window.
bool launcher_pick_rom(void *window, char *buf, size_t size);

// [SECTION] cards and rows
enum : i32 {
  LAUNCHER_CARD_COUNT = 4,
  LAUNCHER_PRESET_CUSTOM = 3,
  // The values a card sets, in this order: fullscreen, window scale, aspect, widescreen,
  // filter, vsync, integer scaling, colours, refresh.
  LAUNCHER_CARD_FIELDS = 9,
  LAUNCHER_CARD_REFRESH = 8,
};
// One preset card: its texts and the values it sets. The one table of the cards: the
// Play page draws it, a click sets its values and the highlight asks for all of them.
struct LauncherCard {
  const char *tag; /* null: none */
  const char *name, *resolution;
  const char *sets; /* the description after its refresh ("FOV Panorámico, Suave") */
  i32 values[LAUNCHER_CARD_FIELDS]; /* "Personalizado" sets none */
};
// Card 0..3, null for any other number.
const LauncherCard *launcher_card(i32 card);
// The card's description as the card shows it: the refresh it sets ("60 Hz", or "Auto"
// for the automatic choice), then what else it sets; "Personalizado" its text alone.
void launcher_card_description(i32 card, char *out, size_t size);
// Clicking card 0..3: its values, and the preset is the card.
void launcher_apply_card(LauncherState *st, i32 card);
// Whether the state holds every value card 0..2 sets (fullscreen and vsync on or off);
// false for "Personalizado" and any other number.
bool launcher_card_matches(const LauncherState *st, i32 card);
// The card drawn highlighted: the preset when it is "Personalizado" or its values are all
// shown, else "Personalizado".
i32 launcher_highlighted_card(const LauncherState *st);
// A row of the Play or Picture page changed: the value, and the preset becomes custom.
void launcher_choose_aspect(LauncherState *st, i32 aspect); /* also widescreen */
void launcher_choose_filter(LauncherState *st, i32 filter);
void launcher_choose_refresh(LauncherState *st, i32 hz);
// The scale row's combo: items 0..LAUNCHER_SCALE_ITEMS-1 are the scales 1x..5x, its part
// of WindowScale's range (config.ini's row holds the setting's, 0..10).
enum : i32 { LAUNCHER_SCALE_ITEMS = 5 };
void launcher_choose_scale_item(LauncherState *st, i32 item); /* combo item 0..4: scale item + 1 */
void launcher_set_flag(LauncherState *st, i32 *field, i32 value);
// The Audio page's volume (0..100): the preset stays.
void launcher_set_volume(LauncherState *st, i32 volume);
// The combo item the scale row shows: clamp(window scale - 1, 0, 4).
i32 launcher_scale_item(const LauncherState *st);
// Which button of "Modo Panorámico (FOV Real):" is drawn chosen: 0 "16:9", 1 "16:10",
// 2 "4:3"; -1 for the stretched aspect.
i32 launcher_panorama_choice(const LauncherState *st);

// [SECTION] the title table
// A row of the Controls page's table: the action and the bindings it shows.
enum : i32 {
  LAUNCHER_SHOWS_NONE = -1,       /* an unused place */
  LAUNCHER_SHOWS_DIRECTIONS = -2, /* Up, Down, Left, Right, and the left stick */
  LAUNCHER_SHOWS_CLOSE = -3,      /* closing the window (no key or button quits) */
  LAUNCHER_KEY_SHOWS = 3,
};
struct LauncherKeyRow {
  const char *action;
  i32 shows[LAUNCHER_KEY_SHOWS]; /* LAUNCHER_BIND_* rows or LAUNCHER_SHOWS_* */
};
enum : i32 {
  LAUNCHER_KEY_ROWS = 8,
  LAUNCHER_MAX_CANDIDATES = 8,
  LAUNCHER_PUBLISHER_SIZE = 160,
  LAUNCHER_KEY_TEXT = 160,
};
// The texts of a row as the page shows them.
struct LauncherKeyText {
  const char *action;
  char keyboard[LAUNCHER_KEY_TEXT];
  char gamepad[LAUNCHER_KEY_TEXT];
};
// The table of the key rows from the bindings (null: nothing read, every binding
// "Sin asignar"). Keys read as "Ctrl + Shift + Alt + name", Return as "Enter" and Space
// as "Espacio"; the arrows on the four directions as "Flechas de dirección"; the d-pad as
// "D-Pad"; several keys or buttons are joined by " / ".
void launcher_key_texts(const LauncherKeyRow *rows, const LauncherBindings *bindings,
                        LauncherKeyText out[LAUNCHER_KEY_ROWS]);
// One key and one chord as the table writes them.
void launcher_key_text(const LauncherKey *key, char *out, size_t size);
void launcher_chord_text(const LauncherChord *chord, char *out, size_t size);
struct LauncherTitleRow {
  const char *const *rom_words;    /* null-ended; null for the default row */
  const char *const *candidates;   /* null-ended, without rom.sfc and rom.smc */
  const char *const *banner_words; /* null-ended; null for the default row */
  const char *publisher;           /* null: "Super Nintendo - PAL/ESP" */
  const LauncherKeyRow *keys;      /* LAUNCHER_KEY_ROWS rows */
};
// The publisher named in this build's title row.
extern const char *const k_launcher_publisher;
// The row whose ROM words (or banner words) the text holds, else the default row.
const LauncherTitleRow *launcher_rom_row(const char *text);
const LauncherTitleRow *launcher_banner_row(const char *text);
// The row's candidates followed by "rom.sfc" and "rom.smc"; the count.
i32 launcher_rom_candidates(const LauncherTitleRow *row, const char **out, i32 cap);
// The row's publisher line.
void launcher_publisher_line(const LauncherTitleRow *row, char *out, size_t size);
// The banner's title text: the profile's title name, else "Super Nintendo".
const char *launcher_banner_title(const LauncherProfile *profile);

// [SECTION] fonts
// The characters the launcher's fonts carry, as ImGui's glyph ranges (pairs of first and
// last code point, then 0): Basic Latin and Latin-1 (U+0020-U+00FF), Latin Extended-A
// (U+0100-U+017F) and General Punctuation (U+2000-U+206F), so that the ROM paths it shows
// keep their accents and dashes.
extern const u16 k_launcher_glyph_ranges[];
// Whether a font file may go to stb_truetype and the font atlas, which trust every offset,
// count and coordinate it holds (host/launcher/launcher_font.cpp): a TrueType font (the
// first of a collection), its table directory and every table inside the file, the
// tables read at fixed places (cmap, head, hhea, hmtx, maxp) long enough, the character
// map stb_truetype will use in a format it reads with its fixed arrays inside the table,
// every glyph's place (loca) inside the glyph table; then every glyph the atlas
// rasterizes (k_launcher_glyph_ranges, through the character map):
// simple glyphs with end points rising and flags and coordinates inside their bytes,
// composites of components in range, placed by offsets, at most 8 deep and without a
// cycle, each outline inside its glyph's box (which the atlas sizes the bitmap from) but
// for a sixteenth of a line height and, where the box's top lies at or below the baseline,
// nothing above the baseline (the rasterizer stops on either), and point, contour and size
// bounds that no real font reaches.
bool launcher_font_fits(const u8 *data, u64 len);
// Whether Dear ImGui's atlas builds from a font that fits at these pixel sizes: a trial
// build in a child process (platform_call_isolated), because the rasterizer's own
// assertions can still stop the program on an outline within every bound above (a long
// run of near-vertical edges). A child that stops, or outlasts 30 s, refuses the font.
bool launcher_font_builds(const u8 *data, u64 len, const float *pixels, int count);

// [SECTION] sizes
// The UI scale of a window this high: min(2.5, max(0.8, height / 1080)).
float launcher_ui_scale(float height);
// The left banner's width: min(640s, max(380s, 0.32 W)).
float launcher_banner_width(float width, float scale);
// The texture range that fills a banner of bw x bh without distortion.
void launcher_banner_crop(float tex_w, float tex_h, float bw, float bh, float uv0[2], float uv1[2]);
// The scale the window's content is drawn at: launcher_ui_scale of the height, made
// smaller where the width would not hold the pages side by side with the banner (not
// below 0.8 there): min(launcher_ui_scale(height), max(0.8, width / 1650)); a window
// smaller than 1280 x 720 takes the 1280 x 720 layout made smaller to fit it, at most
// 0.8 x min(width / 1280, height / 720) (1213 x 682: 0.758), never below
// LAUNCHER_MIN_SCALE. The content is laid out again at the new scale whenever the
// window's size changes it.
constexpr float LAUNCHER_MIN_SCALE = 0.25f; /* the fonts stay a few pixels high */
float launcher_fit_scale(float width, float height);

// [SECTION] pacing
// The loop waits for events and draws a frame only when one is due: one refresh period
// after the last frame began while input came within the last LAUNCHER_SETTLE_FRAMES
// frames (ImGui takes a frame or two to answer), so a busy launcher draws no more than the
// display's refresh; idle, it looks LAUNCHER_IDLE_MS after the last frame or look and
// draws only what changed without an event (the ROM file, a blinking caret).
enum : i32 { LAUNCHER_SETTLE_FRAMES = 3, LAUNCHER_IDLE_MS = 500 };
// Milliseconds until the next frame or look is due (0: now); last_ms below 0: none yet.
double launcher_frame_wait_ms(double now_ms, double last_ms, double period_ms, bool busy);

// [SECTION] input batches
// The events taken between two frames form one batch, and ImGui sees only what a batch
// leaves: a key's state at its end, the pointer where its last event put it. So a batch
// takes an event only while ImGui would still see every event in it for a frame at the
// right place; the first event that would be lost starts the next batch instead. That
// keeps a key pressed and released at once (both in one read of the queue) down for a
// frame, and a click where it was made though the pointer moved on straight after it.
// Each event is taken as one LauncherInput (the window code describes SDL's).
enum : i32 {
  LAUNCHER_INPUT_OTHER = 0,   /* text, wheel, window events: always fit */
  LAUNCHER_INPUT_KEY_DOWN,    /* code: the key's scancode */
  LAUNCHER_INPUT_KEY_UP,
  LAUNCHER_INPUT_BUTTON_DOWN, /* code: 0 left, 1 right, 2 middle; x, y: where */
  LAUNCHER_INPUT_BUTTON_UP,
  LAUNCHER_INPUT_MOTION,      /* x, y: the pointer's place in the window */
  LAUNCHER_INPUT_LEAVE,       /* the pointer left the window */
  LAUNCHER_BATCH_KEYS = 16,   /* distinct keys one batch may change */
  LAUNCHER_BUTTONS = 3,
};
struct LauncherInput {
  i32 kind, code, x, y;
};
// The pointer as the events taken so far leave it (kept from batch to batch), and what
// the batch being gathered holds.
struct LauncherBatch {
  i32 x, y;
  bool at_known;                  /* x, y come from an event (none yet, or the pointer left: not) */
  bool held[LAUNCHER_BUTTONS];    /* the button's last event was a press */
  i32 taken;                      /* events in this batch */
  bool pressed[LAUNCHER_BUTTONS]; /* pressed in this batch: shown down for its frame */
  u8 button_seen[LAUNCHER_BUTTONS]; /* this batch's events of the button: 1 a press, 2 a release */
  bool clicked;                   /* a button event is in this batch, at cx, cy */
  bool dragged;                   /* the pointer moved in this batch with a button held */
  i32 cx, cy;
  i32 keys[LAUNCHER_BATCH_KEYS];  /* the scancodes this batch changed */
  i32 key_count;
};
// A batch with nothing taken yet; the pointer is kept (zero the whole struct first).
void launcher_batch_start(LauncherBatch *b);
// Takes in into the batch (true), or leaves the batch as it was (false) when in would
// hide an event already in it: a second event of a key or of a mouse button this batch
// changed, the release of a button held while this batch moved the pointer, a motion or
// a button event away from where this batch's button event was. So a click is shown
// pressed for a frame and released for the next, both where it was made. An empty batch
// takes any event.
bool launcher_batch_take(LauncherBatch *b, const LauncherInput &in);
// Whether the button is to be shown down in the frame of this batch: pressed in it (a
// click shorter than a frame still shows for one) or still held.
bool launcher_batch_button_down(const LauncherBatch *b, i32 button);

// [SECTION] leaving
// config.ini as the launcher writes it with the state's values (path null or "":
// "config.ini"), by the settings writer's rule (config_edit_file): the lines are the rows
// of config.ini's table of keys that the launcher writes (ConfigKeyRow.launcher) in the
// present key layout, in their launcher_order. The shown settings replace their lines (a
// line's comment kept) and the launcher's fixed lines, each with its row's default, are
// added only where missing; a missing file gets these lines alone, each section after an
// empty line. The CRT filter (2) also replaces OutputMethod and Renderer with their rows'
// launcher_text, OpenGL and opengl (a shader draws only there); the Shader is the one leaving would write, and one the state could not hold
// (shader_unseen) keeps its line. Widescreen, integer scaling, colours and the refresh
// are not written. Silent. (Leaving the window writes through the same rows, but only
// those of the settings the player changed.)
void launcher_write_config(const char *path, const LauncherState *st);
// Shutdown steps after the window is gone: config.ini, rom.cfg (only when the player
// plays, for a ROM that can still be played), the snapshot and the out
// buffer (only when the player plays: quitting leaves it as it was). Only the settings the player changed from what start-up read (st->shown) are
// written into config.ini and set in the snapshot; every other line of the file, the
// launcher's fixed lines included, stays as it stands (none is added), and a run that
// changed nothing writes no config.ini at all. A changed filter writes LinearFiltering;
// choosing the CRT filter also writes its preset as the Shader (a crt-soft.glslp of the
// player's own stays), OutputMethod OpenGL and Renderer opengl, and leaving it clears the
// Shader; the snapshot gets the same shader path (empty when it does not fit) and, with
// the CRT filter, the OpenGL output method, so the host plays this run as the file now
// says. A changed aspect writes DisplayAspect, Widescreen and IgnoreAspectRatio.
void launcher_write_back(const LauncherState *st, const char *config_path, LauncherSettings *settings, char *out,
                         size_t out_size);
