// Panels whose pages are not built yet: each keeps its real name and draws nothing, and
// its visibility follows its rule where that rule needs nothing unbuilt. A page that is
// built takes its functions out of this file into its own.
#include <cstdio>

#include "launcher_lib/pages/imgui_equiv.h"
#include "launcher_lib/pages/save_panels.h"
#include "launcher_lib/pages/pending_pages.h"

// Game page.
void tolv_page_game(TolvContext *, const TolvPageLayout *, u8) {}
// Controller panel.
void tolv_page_players(TolvContext *, const TolvPageLayout *) {}
// Controller configuration page.
void tolv_page_controller_config(TolvContext *, const TolvPageLayout *) {}
// Input and hotkeys pages.
void tolv_page_input(TolvContext *, const TolvPageLayout *) {}
void tolv_page_hotkeys(TolvContext *, const TolvPageLayout *) {}
// The saves block of the game page.
void tolv_page_saves(TolvContext *, const TolvPageLayout *) {}
// The accessory card frame of the controller panel: until it is built, the Transfer Pak
// body in a bordered child of the card's width.
void tolv_pak_card(TolvContext *ctx, const TolvPageLayout *layout, int seat, float width) {
  char id[16];
  snprintf(id, sizeof id, "pak%d", seat);
  if (tolv_begin_child_auto_y(id, width)) tolv_tpak_card(ctx, layout, seat);
  tolv_end_child_auto_y();
}
