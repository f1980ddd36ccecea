// Console descriptors: every field of the seven records, the lookup by console key, and a
// zero-filled context being a valid start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "launcher_lib/console_desc.h"
#include "launcher_lib/context.h"
#include "launcher_lib/disc_bios.h"
#include "launcher_lib/game_file.h"

namespace {

// A null array gives an empty string, the same as a count of 0, so a row writes "" for a table the
// console lacks. A null entry inside an array shows as "<null>".
std::string join(const char *const *texts, int count) {
  std::string s;
  for (int i = 0; texts && i < count; i++) s += std::string(i ? "," : "") + (texts[i] ? texts[i] : "<null>");
  return s;
}

// These lists carry no count: a null pointer ends them, and a null list gives an empty string.
std::string join_list(const char *const *list) {
  std::string s;
  for (int i = 0; list && list[i]; i++) s += std::string(i ? "," : "") + list[i];
  return s;
}

// Keeps a null pointer apart from an empty string. The Nintendo 64 row needs this: its brand image
// is "" while its neighbours have "<null>".
std::string opt(const char *s) { return s ? s : "<null>"; }

// Besides joining the names, this checks that a button's id equals its place in the table, so code
// may use an id as an index. Reordering the table without renumbering it fails here.
std::string buttons(const TolvConsoleDesc *d) {
  std::string s;
  for (int i = 0; i < d->button_count; i++) {
    EXPECT_EQ(d->buttons[i].id, i) << d->key << " button " << i;
    s += std::string(i ? "," : "") + d->buttons[i].name;
  }
  return s;
}

// With a null array or n of 0 the result is empty, which is how a console without a grid compares
// equal to "".
std::string ints(const int *v, int n) {
  std::string s;
  for (int i = 0; v && i < n; i++) s += (i ? "," : "") + std::to_string(v[i]);
  return s;
}

// A type becomes id:name:button count, so the Genesis table reads "0:3-Button:8,1:6-Button:12".
std::string pad_types(const TolvConsoleDesc *d) {
  std::string s;
  for (int i = 0; i < d->pad_type_count; i++)
    s += (i ? "," : "") + std::to_string(d->pad_types[i].id) + ":" + d->pad_types[i].name + ":" +
         std::to_string(d->pad_types[i].button_count);
  return s;
}

// Lists the set flags by number counted from 1, not by index: flags[0] to flags[3] set give
// "1,2,3,4". A value other than 0 or 1 is a failure in itself, since a plain truth test would let
// it pass.
std::string flags_set(const TolvConsoleDesc *d) {
  std::string s;
  for (int i = 0; i < TOLV_CONSOLE_FLAG_COUNT; i++) {
    EXPECT_TRUE(d->flags[i] == 0 || d->flags[i] == 1) << d->key;
    if (d->flags[i]) s += (s.empty() ? "" : ",") + std::to_string(i + 1);
  }
  return s;
}

// A descriptor flattened to text and numbers, so a row can be read and compared in one piece. The
// rows below are filled by position: a field added or moved here must be added or moved in all
// seven of them, or later values slide into the wrong field.
struct DescRow {
  const TolvConsoleDesc *desc;
  const char *key, *display_name, *input_key, *noun;
  const char *buttons;
  const char *pictures; /* pad, analog, digital */
  int max_players, has_multitap, keys_per_row;
  const char *pad_types;
  int grid_pads;
  const char *grid;
  int columns, rows, seats_fixed, save_kind, memcard_count;
  const char *flags;
  int media_kind, hotkey_mask;
  // The panels of the three pages: commas between the panels of a page, "|" between pages.
  const char *pages;
  const char *screen_models;
  const char *extensions, *picker;
  const char *renderers;
  int no_sample_rate;
  const char *images; /* brand, wordmark */
};

const char *const k_eight = "Up,Down,Left,Right,A,B,Start,Select";

// Expected values are written out by hand rather than taken from the descriptors, so a change to a
// descriptor must be repeated here. Where a grid is given, its length is columns times rows: 3 by
// 4 gives the 12 entries of the SNES, 3 by 6 the 18 of the Nintendo 64, and in both a button
// number appears once.
const DescRow k_rows[] = {
    {&g_tolv_console_snes, "snes", "SUPER NINTENDO", "<null>", "ROM", "Up,Down,Left,Right,A,B,X,Y,L,R,Start,Select",
     "pad.tga,<null>,<null>", 2, 0, 1, "", 1, "0,1,2,3,4,5,6,7,8,9,10,11", 3, 4, 0, 1, 1, "1,2,3,4", 0, 0xC7FF,
     "game,controller|video,audio,hotkeys|controller_config", "", "*.sfc,*.smc,*.fig,*.swc",
     "SNES ROM (.sfc .smc .fig .swc)", "", 0, "<null>,<null>"},
    {&g_tolv_console_psx, "psx", "PLAYSTATION", "psx", "Disc",
     "Up,Down,Left,Right,Triangle,Circle,Cross,Square,L1,L2,R1,R2,L3,R3,Start,Select,L-Stick Up,L-Stick Down,"
     "L-Stick Left,L-Stick Right,R-Stick Up,R-Stick Down,R-Stick Left,R-Stick Right",
     "pad.tga,pad_analog.tga,pad_digital.tga", 8, 1, 2, "", 0, "", 0, 0, 0, 2, 2, "2,5,8,9,13,14,15,16", 1, 0x2C391,
     "game,controller,save|video,audio,input,system,hotkeys|controller_config", "", "*.cue,*.bin,*.car,*.sbi,*.chd",
     "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)", "", 1, "brand_psx.tga,<null>"},
    {&g_tolv_console_gba, "gba", "GAME BOY ADVANCE", "gba", "ROM", "Up,Down,Left,Right,A,B,L,R,Start,Select",
     "pad_gba.tga,<null>,<null>", 1, 0, 0, "", 0, "", 0, 0, 0, 1, 1, "1,2,3,4,7,15", 0, 0x3F5,
     "game,controller|video,audio,system,solar,hotkeys|controller_config", "Raw,Unlit,Frontlit,Backlit,Classic",
     "*.gba,*.agb,*.bin", "Game Boy Advance ROM (.gba)", "", 0, "<null>,<null>"},
    {&g_tolv_console_n64, "n64", "NINTENDO 64", "n64", "ROM",
     "A,B,Z,Start,D-Pad Up,D-Pad Down,D-Pad Left,D-Pad Right,L,R,C-Up,C-Down,C-Left,C-Right,Stick Up,Stick Down,"
     "Stick Left,Stick Right",
     "pad_n64.tga,<null>,<null>", 4, 0, 1, "", 1, "4,5,6,7,0,1,2,3,14,15,16,17,10,11,12,13,8,9", 3, 6, 1, 1, 1,
     "2,4,5,6,11", 0, 0, "game,controller,tpak|video,audio|controller_config", "", "*.z64,*.n64,*.v64",
     "N64 ROM (.z64 .n64 .v64)", "", 0, ",wordmark_n64.tga"},
    {&g_tolv_console_nes, "nes", "NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM", k_eight, "pad_nes.tga,<null>,<null>", 4,
     0, 0, "", 0, "", 0, 0, 0, 1, 1, "1,2,3,4", 0, 0, "game,controller|video,audio,system|controller_config", "",
     "*.nes", "NES ROM (.nes)", "Accelerated,Software", 1, "brand_nes.tga,<null>"},
    {&g_tolv_console_genesis, "genesis", "SEGA GENESIS", "genesis", "ROM",
     "Up,Down,Left,Right,A,B,C,Start,X,Y,Z,Mode", "pad_genesis.tga,<null>,<null>", 4, 1, 1,
     "0:3-Button:8,1:6-Button:12", 1, "", 0, 0, 0, 1, 1, "1,2,3,4,17", 0, 0,
     "game,controller|video,audio|controller_config", "", "*.bin,*.md,*.gen,*.smd",
     "Sega Genesis ROM (.bin/.md/.gen/.smd)", "", 0, "brand_genesis.tga,<null>"},
    {&g_tolv_console_gbc, "gbc", "GAME BOY COLOR", "gbc", "ROM", k_eight, "pad_gbc.tga,<null>,<null>", 1, 0, 2, "", 0,
     "", 0, 0, 0, 1, 1, "1,2,3,15", 0, 0, "game,controller|video,audio,system|controller_config",
     "DMG,Game Boy Pocket,Game Boy Light,Black & White,Amber (Phosphor),Super Game Boy,Super Game Boy (No Border)",
     "*.gb,*.gbc,*.sgb", "Game Boy Color ROM (.gbc/.gb)", "", 0, "brand_gbc.tga,<null>"},
};

TEST(TolvConsoleDesc, EveryFieldOfTheSevenDescriptors) {
  for (const DescRow &r : k_rows) {
    const TolvConsoleDesc *d = r.desc;
    // Adds the console key to the failures below, which otherwise would not tell which of the rows
    // they came from.
    SCOPED_TRACE(r.key);
    EXPECT_STREQ(d->key, r.key);
    EXPECT_STREQ(d->display_name, r.display_name);
    // opt returns a std::string, so this compares the text and not the addresses, and a null key
    // can be written as "<null>" in the row.
    EXPECT_EQ(opt(d->input_key), r.input_key);
    EXPECT_STREQ(d->media_noun, r.noun);
    EXPECT_EQ(buttons(d), r.buttons);
    EXPECT_EQ(opt(d->pad_picture) + "," + opt(d->pad_picture_analog) + "," + opt(d->pad_picture_digital), r.pictures);
    EXPECT_EQ(d->max_players, r.max_players);
    EXPECT_EQ(d->has_multitap, r.has_multitap);
    EXPECT_EQ(d->keys_per_row, r.keys_per_row);
    EXPECT_EQ(pad_types(d), r.pad_types);
    // The table pointer and its count must agree: null exactly when the count is 0, so that code
    // may test either one.
    EXPECT_EQ(d->pad_types == nullptr, d->pad_type_count == 0);
    EXPECT_EQ(d->grid_has_pad_bindings, r.grid_pads);
    // The descriptor has no separate length for the order; columns times rows entries are read, so
    // the array must hold at least that many.
    EXPECT_EQ(ints(d->grid_order, d->grid_columns * d->grid_rows), r.grid);
    EXPECT_EQ(d->grid_columns, r.columns);
    EXPECT_EQ(d->grid_rows, r.rows);
    EXPECT_EQ(d->seats_fixed, r.seats_fixed);
    EXPECT_EQ(d->save_kind, r.save_kind);
    EXPECT_EQ(d->memcard_count, r.memcard_count);
    // This hook and disc_probe below are expected to be null in all seven descriptors, which is
    // why the rows have no field for them.
    EXPECT_EQ(d->memcard_slot_ready, nullptr);
    EXPECT_EQ(flags_set(d), r.flags);
    EXPECT_EQ(d->media_kind, r.media_kind);
    EXPECT_EQ(d->disc_probe, nullptr);
    EXPECT_EQ(d->hotkey_mask, r.hotkey_mask);
    EXPECT_EQ(join_list(d->page_panels[0]) + "|" + join_list(d->page_panels[1]) + "|" + join_list(d->page_panels[2]),
              r.pages);
    EXPECT_EQ(join(d->screen_models, d->screen_model_count), r.screen_models);
    EXPECT_EQ(d->screen_models == nullptr, d->screen_model_count == 0);
    EXPECT_EQ(join(d->extensions, d->extension_count), r.extensions);
    EXPECT_STREQ(d->picker_description, r.picker);
    // Renderer names have no count either: a table that is present is read as exactly two entries,
    // as in "Accelerated,Software" for the NES.
    EXPECT_EQ(join(d->renderer_names, d->renderer_names ? 2 : 0), r.renderers);
    EXPECT_EQ(d->no_sample_rate, r.no_sample_rate);
    EXPECT_EQ(opt(d->brand_image) + "," + opt(d->wordmark_image), r.images);
  }
}

// The lookup ignores case and knows other names for a console, but wants the whole key: " snes"
// with a leading blank finds nothing. "gb" is not an alias of the Game Boy Color, and an empty or
// null key gives null.
TEST(TolvConsoleDesc, FindByKeyAndAlias) {
  struct {
    const char *key;
    const TolvConsoleDesc *want;
  } cases[] = {
      {"snes", &g_tolv_console_snes},  {"SFC", &g_tolv_console_snes},         {"ps1", &g_tolv_console_psx},
      {"PlayStation", &g_tolv_console_psx}, {"gameboyadvance", &g_tolv_console_gba}, {"N64", &g_tolv_console_n64},
      {"famicom", &g_tolv_console_nes}, {"md", &g_tolv_console_genesis},     {"CGB", &g_tolv_console_gbc},
      {"gb", nullptr},                  {"nds", nullptr},                     {"gg", nullptr},
      {"vb", nullptr},                  {" snes", nullptr},                   {"", nullptr},
      {nullptr, nullptr},
  };
  for (const auto &c : cases) EXPECT_EQ(tolv_console_desc_find(c.key), c.want) << (c.key ? c.key : "(null)");
}

// A context with only `console` set is a valid start: nothing selected, no hooks called,
// the predicates answer from the defaults.
TEST(TolvContext, ZeroFilledContextIsValid) {
  // calloc runs no constructor, so this holds as long as all-zero bytes are a proper start for the
  // record. A new field whose neutral value is not 0 would break it.
  TolvContext *ctx = (TolvContext *)calloc(1, sizeof(TolvContext));
  ASSERT_NE(ctx, nullptr);
  ctx->console = &g_tolv_console_snes;
  char line[64];
  tolv_rom_status_line(ctx, line, sizeof line);
  EXPECT_STREQ(line, "No ROM loaded");
  EXPECT_FALSE(tolv_rom_verified(ctx));
  // Ready does not mean verified: this console answers ready with no ROM loaded, while the
  // PlayStation descriptor further down turns the same empty context into one that is not ready.
  EXPECT_TRUE(tolv_game_ready(ctx));
  EXPECT_EQ(tolv_disc_count(ctx), 0);
  // The zeroed selection field would read as the first disc; with an empty list the query answers
  // -1 instead.
  EXPECT_EQ(tolv_disc_selected(ctx), -1);
  EXPECT_FALSE(tolv_bios_panel_visible(ctx));
  ctx->console = &g_tolv_console_psx;
  EXPECT_FALSE(tolv_game_ready(ctx)) << "a disc console needs a probed disc";
  free(ctx);
}

} // namespace
