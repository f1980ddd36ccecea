// The panel table and the page frame. The launcher pages are a fixed set of panels: a
// console descriptor names, for each of its three pages, the panels it shows; the table
// here maps each panel id to its page, its column, its visibility test and its draw
// routine. The page frame walks a descriptor's list through the table and lets each
// visible panel draw itself with Dear ImGui into the current window, handing it the
// context and the page layout. The frame publishes the process-wide page state below
// before it draws.
//
// [SECTION] layout and page state
// [SECTION] panel table
// [SECTION] option tables
// [SECTION] panel callbacks
// [SECTION] verdict mark, identifiers, paths
// [SECTION] the page frame
#pragma once
#include <cstddef>

#include "launcher_lib/context.h"
#include "launcher_lib/texture.h"
#include "platform/types.h"

// ---- [SECTION] layout and page state -----------------------------------------------------

struct TolvColor {
  float r, g, b, a;
};

// The layout the frame hands every draw callback (read-only for the pages).
struct TolvPageLayout {
  TolvColor color_frame_a, color_frame_b; /* the frame's own: window and column backgrounds */
  TolvColor color_face;                   /* the cartridge placeholder's label face */
  TolvColor color_panel;                  /* an inset block's background */
  TolvColor color_fill;                   /* an unselected tab or segment; meters; free blocks */
  TolvColor color_fill_hover;             /* an unselected tab or segment, hovered */
  TolvColor color_border;                 /* separators, image outlines */
  TolvColor color_value;                  /* the selected tab or segment; bars; used blocks */
  TolvColor color_inset;                  /* the cartridge placeholder's label window */
  TolvColor color_value_text;             /* text on the selected tab or segment */
  TolvColor color_accent;                 /* section headers, page titles, notices */
  TolvColor color_text;                   /* text on unselected tabs and segments */
  TolvColor color_muted;                  /* labels, placeholders, hints */
  TolvColor color_ok;                     /* verified and connected */
  TolvColor color_warn;                   /* failures, warnings, listening prompts */
  TolvColor color_frame_c, color_frame_d; /* the frame's own: panel borders and bodies */
  float button_gap;     /* between the two stacked MSU-1 buttons */
  float item_spacing;   /* between neighbouring controls, cards and tiles */
  float label_gap;      /* least gap between a setting label and its control */
  float label_gap_wide; /* after the password label */
  float rounding;       /* the gyro meter's corners */
};

// One connected gamepad.
struct TolvPadEntry {
  i32 instance_id; /* the platform's instance id of the open gamepad; 0 none */
  char name[64];
  char guid[40];
  i32 has_gyro;
  float gyro_rate; /* radians per second */
};

enum : i32 {
  TOLV_PAD_ENTRIES = 8,
  TOLV_PAGES = 3,
  TOLV_COLUMNS = 3,
};

// The page state: all zero at start; the frame (or the launcher around it) publishes it
// before a page is drawn. Owner: launcher_lib/pages/panels.cpp; each page writes only the
// fields its note names.
extern const TolvPageLayout *g_tolv_layout; /* set by tolv_page_frame_draw */
extern TolvTexture g_tolv_box_art;          /* box art of the current cartridge game */
extern TolvTexture g_tolv_pad_pictures[3];  /* standard, analog, digital */
extern TolvTexture g_tolv_verdict_icons[4]; /* verified, with warnings, failed, not recognized */
extern TolvPadEntry g_tolv_pads[TOLV_PAD_ENTRIES];
extern i32 g_tolv_pad_count;    /* entries of g_tolv_pads in use, 0..8 */
extern float g_tolv_page_height;  /* height available to a page; set by the frame */
extern u8 g_tolv_game_fill;     /* the game panel fills its column's height */
extern u8 g_tolv_save_fill;     /* the save panel's tiles fill its height (the save panel sets it) */
extern i32 g_tolv_seat_tab;     /* the seat the controller panel shows (the controller panel) */
extern u8 g_tolv_picker_failed; /* a native file picker failed to run (the file pickers) */
extern u8 g_tolv_panel_below;   /* the frame: a visible panel stands below the one it draws, in its column */

// ---- [SECTION] panel table -------------------------------------------------------------

typedef i32 (*TolvPanelVisibleFn)(const TolvContext *ctx);
typedef void (*TolvPanelDrawFn)(TolvContext *ctx, const TolvPageLayout *layout);

struct TolvPanel {
  const char *id; /* the name the descriptors' page lists use */
  i32 page;       /* 0..2: the page whose list may name it */
  i32 column;     /* 0..2: its column on that page */
  TolvPanelVisibleFn visible; /* null: always shown */
  TolvPanelDrawFn draw;
};

enum : i32 { TOLV_PANEL_COUNT = 12 };
// Twelve rows, then a row of zeros that ends the table.
extern const TolvPanel g_tolv_panels[TOLV_PANEL_COUNT + 1];

// The row of an id; null for an unknown or null id.
const TolvPanel *tolv_panel_find(const char *id);

// ---- [SECTION] option tables -----------------------------------------------------------

struct TolvOption {
  i32 value;
  const char *label;
};

enum : i32 {
  TOLV_VSYNC_OPTION_COUNT = 3,
  TOLV_WINDOW_SCALE_OPTION_COUNT = 6,
  TOLV_FULLSCREEN_OPTION_COUNT = 3,
  TOLV_RUN_AHEAD_OPTION_COUNT = 5,
};
extern const TolvOption g_tolv_vsync_options[TOLV_VSYNC_OPTION_COUNT]; /* "Off" 2 first, "On" 1, "Adaptive" 3 */
extern const TolvOption g_tolv_window_scale_options[TOLV_WINDOW_SCALE_OPTION_COUNT];
extern const TolvOption g_tolv_fullscreen_options[TOLV_FULLSCREEN_OPTION_COUNT];
extern const TolvOption g_tolv_run_ahead_options[TOLV_RUN_AHEAD_OPTION_COUNT];

// ---- [SECTION] panel callbacks ---------------------------------------------------------

void tolv_panel_game_draw(TolvContext *ctx, const TolvPageLayout *layout);
void tolv_panel_controller_draw(TolvContext *ctx, const TolvPageLayout *layout);
i32 tolv_panel_identity_visible(const TolvContext *ctx);
void tolv_panel_identity_draw(TolvContext *ctx, const TolvPageLayout *layout);
i32 tolv_panel_save_visible(const TolvContext *ctx);
void tolv_panel_save_draw(TolvContext *ctx, const TolvPageLayout *layout);
i32 tolv_panel_tpak_visible(const TolvContext *ctx);
void tolv_panel_tpak_draw(TolvContext *ctx, const TolvPageLayout *layout);
void tolv_panel_video_draw(TolvContext *ctx, const TolvPageLayout *layout);
void tolv_panel_audio_draw(TolvContext *ctx, const TolvPageLayout *layout);
// The multitap, its sticks or the stylus is offered.
i32 tolv_panel_input_visible(const TolvContext *ctx);
// A full-width bordered child "input" (or "hotkeys") fitting its content's height.
void tolv_panel_input_draw(TolvContext *ctx, const TolvPageLayout *layout);
i32 tolv_panel_system_visible(const TolvContext *ctx);
void tolv_panel_system_draw(TolvContext *ctx, const TolvPageLayout *layout);
i32 tolv_panel_solar_visible(const TolvContext *ctx);
void tolv_panel_solar_draw(TolvContext *ctx, const TolvPageLayout *layout);
void tolv_panel_hotkeys_draw(TolvContext *ctx, const TolvPageLayout *layout);
void tolv_panel_controller_config_draw(TolvContext *ctx, const TolvPageLayout *layout);

// ---- [SECTION] verdict mark, identifiers, paths ------------------------------------------

// A tick in color_ok (ok) or a cross in color_warn at the cursor; reserves a square of the
// font size either way, so what follows on the line stands at the same place.
void tolv_draw_verdict_mark(bool ok, const TolvPageLayout *layout);

// The seat the controller configuration page shows: config_seat clamped into 0..7.
int tolv_config_seat(const TolvContext *ctx);
// The gamepad instance stored for a seat (settings.saved_pad_instance holds the id + 1);
// false, with *instance_id untouched, when none is stored.
bool tolv_seat_stored_pad(const TolvContext *ctx, int seat, i32 *instance_id);

// Whether the context's console has that key ("snes", "psx", ...), compared exactly; false
// without a context, a console or a key.
bool tolv_console_key_is(const TolvContext *ctx, const char *key);

// Whether a text may name a cover-gallery folder: 1 to 64 bytes of A-Z, a-z, 0-9, '.',
// '_' and '-', not starting with '.'.
bool tolv_id_valid(const char *text);

// The text as an absolute path (backslashes made slashes): an absolute text ("/x", "\x",
// "C:\x") as it stands, else joined to the executable's folder with one slash. 1 when the
// result fits out; else 0 with out empty.
int tolv_resolve_path(const char *text, char *out, size_t out_size);

// ---- [SECTION] the page frame ----------------------------------------------------------

// Draws page 0, 1 or 2 of the context's console into the current window: publishes
// g_tolv_layout and g_tolv_page_height, walks the descriptor's list through the panel
// table (an unknown id, or one the table gives another page, is skipped), skips hidden
// panels, lets the columns that hold a visible panel share the width equally and stacks a
// column's panels in list order (g_tolv_panel_below set while a panel with another below
// it draws, so that it takes only the height it needs). A column scrolls when its panels
// are taller than the page. Nothing is drawn without a console.
void tolv_page_frame_draw(TolvContext *ctx, const TolvPageLayout *layout, int page);
