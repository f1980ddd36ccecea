// Panels whose pages are not built yet: each keeps its real name and draws nothing, and
// its visibility follows its rule where that rule needs nothing unbuilt. A page that is
// built takes its functions out of this file into its own.
#include "launcher_lib/disc_bios.h"
#include "launcher_lib/pages/pending_pages.h"

// Controller panel.
void tolv_page_players(TolvContext *, const TolvPageLayout *) {}
// Controller configuration page.
void tolv_page_controller_config(TolvContext *, const TolvPageLayout *) {}
// Input and hotkeys pages.
void tolv_page_input(TolvContext *, const TolvPageLayout *) {}
void tolv_page_hotkeys(TolvContext *, const TolvPageLayout *) {}
// Video and audio pages.
void tolv_panel_video_draw(TolvContext *, const TolvPageLayout *) {}
void tolv_panel_audio_draw(TolvContext *, const TolvPageLayout *) {}
// System and solar pages.
i32 tolv_panel_system_visible(const TolvContext *ctx) { return ctx && tolv_bios_panel_visible(ctx) ? 1 : 0; }
void tolv_panel_system_draw(TolvContext *, const TolvPageLayout *) {}
i32 tolv_panel_solar_visible(const TolvContext *ctx) { return ctx && ctx->has_solar_sensor ? 1 : 0; }
void tolv_panel_solar_draw(TolvContext *, const TolvPageLayout *) {}
// Save, Transfer Pak and identity panels. The Transfer Pak's seat rule needs the
// controller panel's accessory kinds; until then the context's pak_panel alone decides.
i32 tolv_panel_save_visible(const TolvContext *ctx) {
  if (!ctx || !ctx->console) return 0;
  if (ctx->console->save_kind == TOLV_SAVE_MEMCARDS) return 1;
  if (ctx->console->save_kind == TOLV_SAVE_BATTERY) return ctx->sram_panel ? 1 : 0;
  return 0;
}
void tolv_panel_save_draw(TolvContext *, const TolvPageLayout *) {}
i32 tolv_panel_tpak_visible(const TolvContext *ctx) { return ctx && ctx->pak_panel ? 1 : 0; }
void tolv_panel_tpak_draw(TolvContext *, const TolvPageLayout *) {}
i32 tolv_panel_identity_visible(const TolvContext *ctx) { return ctx && ctx->has_identity ? 1 : 0; }
void tolv_panel_identity_draw(TolvContext *, const TolvPageLayout *) {}
