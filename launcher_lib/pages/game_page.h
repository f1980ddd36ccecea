// The game page: the first panel of page 0 for every console. It shows the game's artwork,
// whether the selected ROM or disc is the right one and why not, the file's details, the
// button that chooses the game file (and the built-in browser when no desktop picker can
// run), a warning when the console's BIOS is missing, the MSU-1 patch offer and the saves
// block (battery save and game password). Each control calls the launcher operation named
// beside it; the page itself keeps only the password editor.
//
// The disc probe's three numbers (filled by the console's disc_probe_hook) have fixed
// meanings here: disc_probe_a is the SBI state (0 no subchannel file is needed, 1 one is
// needed and missing, 2 it is present), disc_probe_b the disc's track count (0 unknown)
// and disc_probe_c the track check (nonzero: the tracks are as the title needs them).
#pragma once
#include "launcher_lib/pages/panels.h"

enum : i32 {
  TOLV_COVER_BOX_MAX = 368, /* the cover box's height at most */
  TOLV_COVER_BOX_MIN = 96,  /* below this no cover is drawn */
  TOLV_SAVES_BUTTON_W = 84,
  TOLV_SAVES_BUTTON_H = 30,
  TOLV_PASSWORD_EDIT_SIZE = 128,
};

// The panel body; fill: the child fills the remaining height (g_tolv_game_fill).
void tolv_page_game(TolvContext *ctx, const TolvPageLayout *layout, u8 fill);
// The disc verdict block of a disc console, width w.
void tolv_page_disc(TolvContext *ctx, const TolvPageLayout *layout, float w);
// One row of the verdict checklist: the label, the value and (when show_mark) the mark.
void tolv_checklist_row(const char *label, const char *value, const TolvPageLayout *layout, bool show_mark, bool ok);
// The saves block: the password row and the battery save row (also drawn by the save
// panel of cartridge consoles).
void tolv_page_saves(TolvContext *ctx, const TolvPageLayout *layout);

// The password editor's state (process-wide, serving whichever context is drawn).
// Owner: launcher_lib/pages/game_page.cpp.
extern bool g_tolv_password_editing;
extern char g_tolv_password_edit[TOLV_PASSWORD_EDIT_SIZE];
