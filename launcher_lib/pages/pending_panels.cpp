// Panels whose pages are not built yet: each keeps its real name and draws nothing, and
// its visibility follows its rule where that rule needs nothing unbuilt. A page that is
// built takes its functions out of this file into its own.
#include "launcher_lib/disc_bios.h"
#include "launcher_lib/pages/controller_panel.h"
#include "launcher_lib/pages/pending_pages.h"
#include "launcher_lib/settings_ops.h"

// Video and audio pages.
void tolv_panel_video_draw(TolvContext *, const TolvPageLayout *) {}
void tolv_panel_audio_draw(TolvContext *, const TolvPageLayout *) {}
// System and solar pages.
i32 tolv_panel_system_visible(const TolvContext *ctx) { return ctx && tolv_bios_panel_visible(ctx) ? 1 : 0; }
void tolv_panel_system_draw(TolvContext *, const TolvPageLayout *) {}
i32 tolv_panel_solar_visible(const TolvContext *ctx) { return ctx && ctx->has_solar_sensor ? 1 : 0; }
void tolv_panel_solar_draw(TolvContext *, const TolvPageLayout *) {}
// Save, Transfer Pak and identity panels.
i32 tolv_panel_save_visible(const TolvContext *ctx) {
  if (!ctx || !ctx->console) return 0;
  if (ctx->console->save_kind == TOLV_SAVE_MEMCARDS) return 1;
  if (ctx->console->save_kind == TOLV_SAVE_BATTERY) return ctx->sram_panel ? 1 : 0;
  return 0;
}
void tolv_panel_save_draw(TolvContext *, const TolvPageLayout *) {}
// pak_panel and a seat, within the seat count, whose accessory kind has a card.
i32 tolv_panel_tpak_visible(const TolvContext *ctx) {
  if (!ctx || !ctx->pak_panel) return 0;
  const int n = tolv_seat_tab_count(ctx);
  for (int s = 0; s < n && s < TOLV_SEATS; s++)
    if (tolv_pak_kind_has_card(tolv_pak_kind_of(ctx, s))) return 1;
  return 0;
}
void tolv_panel_tpak_draw(TolvContext *, const TolvPageLayout *) {}
// The Transfer Pak card's body (the accessory table's draw routine for kind 1).
void tolv_tpak_card(TolvContext *, const TolvPageLayout *, int) {}
i32 tolv_panel_identity_visible(const TolvContext *ctx) { return ctx && ctx->has_identity ? 1 : 0; }
void tolv_panel_identity_draw(TolvContext *, const TolvPageLayout *) {}
