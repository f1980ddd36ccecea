// Console descriptors: the seven static records and the lookup by console key.
#include "launcher_lib/console_desc.h"

#include <cstring>

#include "launcher_lib/bindings/snes_controls.h" /* kTolvSnesButtons */
#include "launcher_lib/profile.h"

// Builds one constant record per console from small tables of buttons, panel ids, file patterns
// and names, and finds the record for a console key. The records hold pointers into these static
// tables, so a descriptor stays valid for the whole run and has no owner to free it. A lookup asks
// the SNES matcher first, then lets the profile filler reduce an alias to its canonical key and
// compares that with the listed records; a record missing from k_descriptors is not found this
// way. COUNT needs a real array: given a pointer it divides the pointer's size and yields a wrong
// count.
#define COUNT(a) (i32)(sizeof(a) / sizeof((a)[0]))

// Every console's page 2 is the controller configuration.
static const char *const k_page_config[] = {"controller_config", nullptr};
// The panel lists end in nullptr because page_panels carries no count. This one is the first page
// of five consoles (SNES, Game Boy Advance, NES, Genesis, Game Boy Color), so an edit here changes
// all of them.
static const char *const k_page_game_controller[] = {"game", "controller", nullptr};
// Second page of the Nintendo 64 and the Genesis. It has no "hotkeys" panel, which agrees with
// their hotkey_mask of 0.
static const char *const k_page_video_audio[] = {"video", "audio", nullptr};
// Second page of the NES and the Game Boy Color, also without "hotkeys" and with a hotkey_mask of
// 0 in both records.
static const char *const k_page_video_audio_system[] = {"video", "audio", "system", nullptr};

// ---- SNES ------------------------------------------------------------------------------

// The pad's buttons in the console's order (Up, Down, Left, Right, A, B, X, Y, L, R, Start,
// Select), each with its place there: the SNES button table's console_place column.
static constexpr struct SnesButtonList {
  TolvButton b[TOLV_SNES_CONTROLS];
  // b() blanks every entry before the loop fills them out of sequence. No blank entry is left
  // over, because the table's header asserts that console_place gives each place 0..11 exactly
  // once.
  constexpr SnesButtonList() : b() {
    // The place serves both as index and as id, so the two always agree. Select is row 4 of the
    // button table but has console_place 11, so it lands in b[11] with id 11; A, row 6, lands in
    // b[4].
    for (const TolvSnesButton &s : kTolvSnesButtons) b[s.console_place] = {s.name, s.console_place};
  }
} k_snes_list;
// Only the address for the record. The count has to come from k_snes_list.b, since COUNT on this
// pointer would not give 12.
static constexpr const TolvButton *k_snes_buttons = k_snes_list.b;
// Read column by column with 4 rows: Up, Down, Left, Right, then A, B, X, Y, then L, R, Start,
// Select. The console's order already suits the grid, so the list is the identity.
static const int k_snes_grid[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
static const char *const k_snes_page1[] = {"video", "audio", "hotkeys", nullptr};
// The pattern lists have no terminator; COUNT supplies their length and follows an added entry.
// The picker_description text is written by hand and does not.
static const char *const k_snes_ext[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};

// The header's extern declaration gives this const object external linkage; without it a
// namespace-scope const would be private to this source. Flags not written are zero, so {1, 1, 1,
// 1} leaves the other thirteen at 0. hotkey_mask 0xC7FF has bits 0 to 10, 14 and 15 set, so the
// hotkeys page offers those thirteen.
const TolvConsoleDesc g_tolv_console_snes = {
    .key = "snes",
    .display_name = "SUPER NINTENDO",
    .input_key = nullptr,
    .media_noun = "ROM",
    .buttons = k_snes_buttons,
    .button_count = COUNT(k_snes_list.b),
    .pad_picture = "pad.tga",
    .pad_picture_analog = nullptr,
    .pad_picture_digital = nullptr,
    .max_players = 2,
    .has_multitap = 0,
    .keys_per_row = 1,
    .pad_types = nullptr,
    .pad_type_count = 0,
    .grid_has_pad_bindings = 1,
    .grid_order = k_snes_grid,
    .grid_columns = 3,
    .grid_rows = 4,
    .seats_fixed = 0,
    .save_kind = TOLV_SAVE_BATTERY,
    .memcard_count = 1,
    .memcard_slot_ready = nullptr,
    .flags = {1, 1, 1, 1},
    .media_kind = 0,
    .disc_probe = nullptr,
    .hotkey_mask = 0xC7FF,
    .page_panels = {k_page_game_controller, k_snes_page1, k_page_config},
    .screen_models = nullptr,
    .screen_model_count = 0,
    .extensions = k_snes_ext,
    .extension_count = COUNT(k_snes_ext),
    .picker_description = "SNES ROM (.sfc .smc .fig .swc)",
    .renderer_names = nullptr,
    .no_sample_rate = 0,
    .brand_image = nullptr,
    .wordmark_image = nullptr,
};

// ---- PlayStation -----------------------------------------------------------------------

static const TolvButton k_psx_buttons[] = {
    {"Up", 0},           {"Down", 1},           {"Left", 2},          {"Right", 3},
    {"Triangle", 4},     {"Circle", 5},         {"Cross", 6},         {"Square", 7},
    {"L1", 8},           {"L2", 9},             {"R1", 10},           {"R2", 11},
    {"L3", 12},          {"R3", 13},            {"Start", 14},        {"Select", 15},
    {"L-Stick Up", 16},  {"L-Stick Down", 17},  {"L-Stick Left", 18}, {"L-Stick Right", 19},
    {"R-Stick Up", 20},  {"R-Stick Down", 21},  {"R-Stick Left", 22}, {"R-Stick Right", 23},
};
static const char *const k_psx_page0[] = {"game", "controller", "save", nullptr};
static const char *const k_psx_page1[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
// The subchannel file's "*.sbi" stands beside the disc images so that the picker can offer it too;
// the context's sbi_hook turns a disc and such a file into the file to select.
static const char *const k_psx_ext[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};

// The 24 buttons fill the context's binding rows exactly, and the 8 players its seats, so one more
// of either would have no label storage. hotkey_mask 0x2C391 sets bits 0, 4, 7, 8, 9, 14, 15 and
// 17; 17 is the last of the context's 18 hotkey rows. The key must stay "psx", because operations
// compare it exactly.
const TolvConsoleDesc g_tolv_console_psx = {
    .key = "psx",
    .display_name = "PLAYSTATION",
    .input_key = "psx",
    .media_noun = "Disc",
    .buttons = k_psx_buttons,
    .button_count = COUNT(k_psx_buttons),
    .pad_picture = "pad.tga",
    .pad_picture_analog = "pad_analog.tga",
    .pad_picture_digital = "pad_digital.tga",
    .max_players = 8,
    .has_multitap = 1,
    .keys_per_row = 2,
    .pad_types = nullptr,
    .pad_type_count = 0,
    .grid_has_pad_bindings = 0,
    .grid_order = nullptr,
    .grid_columns = 0,
    .grid_rows = 0,
    .seats_fixed = 0,
    .save_kind = TOLV_SAVE_MEMCARDS,
    .memcard_count = 2,
    .memcard_slot_ready = nullptr,
    .flags = {0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 0},
    .media_kind = TOLV_MEDIA_DISC,
    .disc_probe = nullptr,
    .hotkey_mask = 0x2C391,
    .page_panels = {k_psx_page0, k_psx_page1, k_page_config},
    .screen_models = nullptr,
    .screen_model_count = 0,
    .extensions = k_psx_ext,
    .extension_count = COUNT(k_psx_ext),
    .picker_description = "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)",
    .renderer_names = nullptr,
    .no_sample_rate = 1,
    .brand_image = "brand_psx.tga",
    .wordmark_image = nullptr,
};

// ---- Game Boy Advance ------------------------------------------------------------------

static const TolvButton k_gba_buttons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
    {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9},
};
static const char *const k_gba_page1[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
// Replaces the built-in four model names with five; the list has no terminator, so
// screen_model_count must go with it.
static const char *const k_gba_models[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
// "*.bin" also appears in the PlayStation and Genesis lists, so a file pattern alone does not tell
// the console.
static const char *const k_gba_ext[] = {"*.gba", "*.agb", "*.bin"};

// hotkey_mask 0x3F5 sets bits 0, 2 and 4 to 9, leaving out hotkeys 1 and 3. keys_per_row 0 counts
// as one key per row.
const TolvConsoleDesc g_tolv_console_gba = {
    .key = "gba",
    .display_name = "GAME BOY ADVANCE",
    .input_key = "gba",
    .media_noun = "ROM",
    .buttons = k_gba_buttons,
    .button_count = COUNT(k_gba_buttons),
    .pad_picture = "pad_gba.tga",
    .pad_picture_analog = nullptr,
    .pad_picture_digital = nullptr,
    .max_players = 1,
    .has_multitap = 0,
    .keys_per_row = 0,
    .pad_types = nullptr,
    .pad_type_count = 0,
    .grid_has_pad_bindings = 0,
    .grid_order = nullptr,
    .grid_columns = 0,
    .grid_rows = 0,
    .seats_fixed = 0,
    .save_kind = TOLV_SAVE_BATTERY,
    .memcard_count = 1,
    .memcard_slot_ready = nullptr,
    .flags = {1, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    .media_kind = 0,
    .disc_probe = nullptr,
    .hotkey_mask = 0x3F5,
    .page_panels = {k_page_game_controller, k_gba_page1, k_page_config},
    .screen_models = k_gba_models,
    .screen_model_count = COUNT(k_gba_models),
    .extensions = k_gba_ext,
    .extension_count = COUNT(k_gba_ext),
    .picker_description = "Game Boy Advance ROM (.gba)",
    .renderer_names = nullptr,
    .no_sample_rate = 0,
    .brand_image = nullptr,
    .wordmark_image = nullptr,
};

// ---- Nintendo 64 -----------------------------------------------------------------------

static const TolvButton k_n64_buttons[] = {
    {"A", 0},           {"B", 1},           {"Z", 2},            {"Start", 3},          {"D-Pad Up", 4},
    {"D-Pad Down", 5},  {"D-Pad Left", 6},  {"D-Pad Right", 7},  {"L", 8},              {"R", 9},
    {"C-Up", 10},       {"C-Down", 11},     {"C-Left", 12},      {"C-Right", 13},       {"Stick Up", 14},
    {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17},
};
// Indices into k_n64_buttons, each used once, filling 3 columns of 6: the D-Pad directions, A and
// B; then Z, Start and the stick directions; then the C buttons, L and R. A button added to the
// table also needs an entry here and room in grid_columns times grid_rows.
static const int k_n64_grid[] = {4, 5, 6, 7, 0, 1, 2, 3, 14, 15, 16, 17, 10, 11, 12, 13, 8, 9};
static const char *const k_n64_page0[] = {"game", "controller", "tpak", nullptr};
static const char *const k_n64_ext[] = {"*.z64", "*.n64", "*.v64"};

// With seats_fixed set, the seat count does not follow the context's port_count. The four players
// match the four Transfer Pak seats the context has room for.
const TolvConsoleDesc g_tolv_console_n64 = {
    .key = "n64",
    .display_name = "NINTENDO 64",
    .input_key = "n64",
    .media_noun = "ROM",
    .buttons = k_n64_buttons,
    .button_count = COUNT(k_n64_buttons),
    .pad_picture = "pad_n64.tga",
    .pad_picture_analog = nullptr,
    .pad_picture_digital = nullptr,
    .max_players = 4,
    .has_multitap = 0,
    .keys_per_row = 1,
    .pad_types = nullptr,
    .pad_type_count = 0,
    .grid_has_pad_bindings = 1,
    .grid_order = k_n64_grid,
    .grid_columns = 3,
    .grid_rows = 6,
    .seats_fixed = 1,
    .save_kind = TOLV_SAVE_BATTERY,
    .memcard_count = 1,
    .memcard_slot_ready = nullptr,
    .flags = {0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    .media_kind = 0,
    .disc_probe = nullptr,
    .hotkey_mask = 0,
    .page_panels = {k_n64_page0, k_page_video_audio, k_page_config},
    .screen_models = nullptr,
    .screen_model_count = 0,
    .extensions = k_n64_ext,
    .extension_count = COUNT(k_n64_ext),
    .picker_description = "N64 ROM (.z64 .n64 .v64)",
    .renderer_names = nullptr,
    .no_sample_rate = 0,
    .brand_image = "",
    .wordmark_image = "wordmark_n64.tga",
};

// ---- NES -------------------------------------------------------------------------------

// The NES and the Game Boy Color share their eight buttons.
static const TolvButton k_eight_buttons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"Start", 6}, {"Select", 7},
};
static const char *const k_nes_ext[] = {"*.nes"};
// The record has no count for these names, so there must be exactly two, in the order of renderers
// 0 and 1.
static const char *const k_nes_renderers[] = {"Accelerated", "Software"};

// Uses the same button table as the Game Boy Color but one key per binding row (0 counts as 1),
// where that console has two.
const TolvConsoleDesc g_tolv_console_nes = {
    .key = "nes",
    .display_name = "NINTENDO ENTERTAINMENT SYSTEM",
    .input_key = "nes",
    .media_noun = "ROM",
    .buttons = k_eight_buttons,
    .button_count = COUNT(k_eight_buttons),
    .pad_picture = "pad_nes.tga",
    .pad_picture_analog = nullptr,
    .pad_picture_digital = nullptr,
    .max_players = 4,
    .has_multitap = 0,
    .keys_per_row = 0,
    .pad_types = nullptr,
    .pad_type_count = 0,
    .grid_has_pad_bindings = 0,
    .grid_order = nullptr,
    .grid_columns = 0,
    .grid_rows = 0,
    .seats_fixed = 0,
    .save_kind = TOLV_SAVE_BATTERY,
    .memcard_count = 1,
    .memcard_slot_ready = nullptr,
    .flags = {1, 1, 1, 1},
    .media_kind = 0,
    .disc_probe = nullptr,
    .hotkey_mask = 0,
    .page_panels = {k_page_game_controller, k_page_video_audio_system, k_page_config},
    .screen_models = nullptr,
    .screen_model_count = 0,
    .extensions = k_nes_ext,
    .extension_count = COUNT(k_nes_ext),
    .picker_description = "NES ROM (.nes)",
    .renderer_names = k_nes_renderers,
    .no_sample_rate = 1,
    .brand_image = "brand_nes.tga",
    .wordmark_image = nullptr,
};

// ---- Genesis ---------------------------------------------------------------------------

static const TolvButton k_genesis_buttons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},  {"B", 5},
    {"C", 6},  {"Start", 7}, {"X", 8},   {"Y", 9},     {"Z", 10}, {"Mode", 11},
};
// The counts 8 and 12 rely on the order of k_genesis_buttons: Up through Start are the first eight
// rows, and X, Y, Z and Mode, which only the larger pad has, come last at 8 to 11. Moving one of
// those four forward would give it to the 3-button pad.
static const TolvPadType k_genesis_pads[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};
static const char *const k_genesis_ext[] = {"*.bin", "*.md", "*.gen", "*.smd"};

// button_count is the full 12 of the larger pad; the smaller number for the other pad is found
// only in pad_types.
const TolvConsoleDesc g_tolv_console_genesis = {
    .key = "genesis",
    .display_name = "SEGA GENESIS",
    .input_key = "genesis",
    .media_noun = "ROM",
    .buttons = k_genesis_buttons,
    .button_count = COUNT(k_genesis_buttons),
    .pad_picture = "pad_genesis.tga",
    .pad_picture_analog = nullptr,
    .pad_picture_digital = nullptr,
    .max_players = 4,
    .has_multitap = 1,
    .keys_per_row = 1,
    .pad_types = k_genesis_pads,
    .pad_type_count = COUNT(k_genesis_pads),
    .grid_has_pad_bindings = 1,
    .grid_order = nullptr,
    .grid_columns = 0,
    .grid_rows = 0,
    .seats_fixed = 0,
    .save_kind = TOLV_SAVE_BATTERY,
    .memcard_count = 1,
    .memcard_slot_ready = nullptr,
    .flags = {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    .media_kind = 0,
    .disc_probe = nullptr,
    .hotkey_mask = 0,
    .page_panels = {k_page_game_controller, k_page_video_audio, k_page_config},
    .screen_models = nullptr,
    .screen_model_count = 0,
    .extensions = k_genesis_ext,
    .extension_count = COUNT(k_genesis_ext),
    .picker_description = "Sega Genesis ROM (.bin/.md/.gen/.smd)",
    .renderer_names = nullptr,
    .no_sample_rate = 0,
    .brand_image = "brand_genesis.tga",
    .wordmark_image = nullptr,
};

// ---- Game Boy Color --------------------------------------------------------------------

static const char *const k_gbc_models[] = {
    "DMG",           "Game Boy Pocket", "Game Boy Light",            "Black & White",
    "Amber (Phosphor)", "Super Game Boy", "Super Game Boy (No Border)",
};
// "*.gb" files are offered here although the key "gb" has no descriptor: patterns serve the file
// picker and play no part in the key lookup.
static const char *const k_gbc_ext[] = {"*.gb", "*.gbc", "*.sgb"};

const TolvConsoleDesc g_tolv_console_gbc = {
    .key = "gbc",
    .display_name = "GAME BOY COLOR",
    .input_key = "gbc",
    .media_noun = "ROM",
    .buttons = k_eight_buttons,
    .button_count = COUNT(k_eight_buttons),
    .pad_picture = "pad_gbc.tga",
    .pad_picture_analog = nullptr,
    .pad_picture_digital = nullptr,
    .max_players = 1,
    .has_multitap = 0,
    .keys_per_row = 2,
    .pad_types = nullptr,
    .pad_type_count = 0,
    .grid_has_pad_bindings = 0,
    .grid_order = nullptr,
    .grid_columns = 0,
    .grid_rows = 0,
    .seats_fixed = 0,
    .save_kind = TOLV_SAVE_BATTERY,
    .memcard_count = 1,
    .memcard_slot_ready = nullptr,
    .flags = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    .media_kind = 0,
    .disc_probe = nullptr,
    .hotkey_mask = 0,
    .page_panels = {k_page_game_controller, k_page_video_audio_system, k_page_config},
    .screen_models = k_gbc_models,
    .screen_model_count = COUNT(k_gbc_models),
    .extensions = k_gbc_ext,
    .extension_count = COUNT(k_gbc_ext),
    .picker_description = "Game Boy Color ROM (.gbc/.gb)",
    .renderer_names = nullptr,
    .no_sample_rate = 0,
    .brand_image = "brand_gbc.tga",
    .wordmark_image = nullptr,
};

// ---- Lookup ----------------------------------------------------------------------------

static const TolvConsoleDesc *const k_descriptors[] = {
    &g_tolv_console_snes, &g_tolv_console_psx,     &g_tolv_console_gba, &g_tolv_console_n64,
    &g_tolv_console_nes,  &g_tolv_console_genesis, &g_tolv_console_gbc,
};

// The profile filler owns the alias lists: its canonical key names the descriptor. The
// SNES profile has no canonical key, so the SNES matcher answers for it.
const TolvConsoleDesc *tolv_console_desc_find(const char *key) {
  // Has to come before the profile lookup: the SNES profile has no canonical key, so the null test
  // below would turn every SNES alias into "not found".
  if (tolv_console_is_snes(key)) return &g_tolv_console_snes;
  // Scratch space for the filler. The function returns a pointer to a static record, so nothing of
  // this local outlives the call.
  LauncherProfile profile;
  // Zeroed so that console_key reads as null unless the filler sets it; the test below depends on
  // that.
  memset(&profile, 0, sizeof profile);
  // Two ways to fail: the filler does not accept the key, or it fills a profile without a
  // canonical key. The second test also keeps a null pointer out of strcmp.
  if (!tolv_profile_fill(key, &profile) || !profile.console_key) return nullptr;
  // An exact comparison is enough, as aliases and letter case were settled by the filler. For
  // "ps1" the canonical key is "psx", which misses the first record and matches the second.
  for (const TolvConsoleDesc *d : k_descriptors)
    if (strcmp(d->key, profile.console_key) == 0) return d;
  // Reached for a console that has a profile but no record here, such as "gb". Callers must be
  // ready for null even when the key is a known one.
  return nullptr;
}
