// Console descriptors: one static, read-only record per console the launcher library
// serves (SNES, PlayStation, Game Boy Advance, Nintendo 64, NES, Genesis, Game Boy Color).
// A launcher points its context's `console` at one; the pages and operations read the
// console's facts (buttons, binding grid, save kind, panels, file patterns) from it.
#pragma once
#include "platform/types.h"

struct TolvContext;

// One console button, in binding-row order.
struct TolvButton {
  const char *name;
  i64 id; /* the button's index */
};

// One entry of a console's controller-type list.
struct TolvPadType {
  i32 id;
  const char *name;
  i32 button_count;
};

enum : i32 {
  TOLV_SAVE_BATTERY = 1,  /* save_kind: battery RAM on the cartridge */
  TOLV_SAVE_MEMCARDS = 2, /* save_kind: memory cards */
  TOLV_MEDIA_DISC = 1,    /* media_kind of a disc console; 0 for cartridges */
  TOLV_CONSOLE_FLAG_COUNT = 17,
};

struct TolvConsoleDesc {
  const char *key;          /* "snes", "psx", ...; operations compare it exactly with "psx" */
  const char *display_name; /* as in the console profile */
  const char *input_key;    /* key for binding files: equal to key, null for the SNES; unread */
  const char *media_noun;   /* "ROM" or "Disc" */
  const TolvButton *buttons;
  i32 button_count;
  const char *pad_picture, *pad_picture_analog, *pad_picture_digital; /* artwork or null */
  i32 max_players;
  i32 has_multitap;
  i32 keys_per_row; /* keys per binding row; 0 counts as 1 */
  const TolvPadType *pad_types; /* null and 0 without a controller-type list */
  i32 pad_type_count;
  i32 grid_has_pad_bindings;
  const int *grid_order; /* button order of the binding grid, column by column */
  i32 grid_columns, grid_rows;
  i32 seats_fixed; /* the seat count does not depend on the context's port_count */
  i32 save_kind, memcard_count;
  bool (*memcard_slot_ready)(const TolvContext *ctx, int slot); /* null in every descriptor */
  i32 flags[TOLV_CONSOLE_FLAG_COUNT]; /* capability flags no operation reads */
  i32 media_kind;
  bool (*disc_probe)(TolvContext *ctx, char *serial); /* fallback disc probe; null everywhere */
  i32 hotkey_mask; /* bit i: hotkey i is offered by the hotkeys page */
  const char *const *page_panels[3]; /* null-terminated panel-id lists of the three pages */
  const char *const *screen_models;  /* null: the built-in four */
  i32 screen_model_count;
  const char *const *extensions; /* game-file patterns for the picker */
  i32 extension_count;
  const char *picker_description;
  const char *const *renderer_names; /* names of renderers 0 and 1, or null */
  i32 no_sample_rate;                /* the audio page offers no sample-rate row */
  const char *brand_image, *wordmark_image;
};

static_assert(sizeof(TolvButton) == 16);
static_assert(sizeof(TolvPadType) == 24);
static_assert(sizeof(TolvConsoleDesc) == 328);

extern const TolvConsoleDesc g_tolv_console_snes;
extern const TolvConsoleDesc g_tolv_console_psx;
extern const TolvConsoleDesc g_tolv_console_gba;
extern const TolvConsoleDesc g_tolv_console_n64;
extern const TolvConsoleDesc g_tolv_console_nes;
extern const TolvConsoleDesc g_tolv_console_genesis;
extern const TolvConsoleDesc g_tolv_console_gbc;

// The descriptor of the console a key names, under the console profile's aliases and
// letter-case rule ("SFC", "ps1", "md", ...), or null (also for consoles without a
// descriptor, such as "gb").
const TolvConsoleDesc *tolv_console_desc_find(const char *key);
