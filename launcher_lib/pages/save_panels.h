// The save, Transfer Pak and identity panels. The "save" panel shows the memory-card slots
// of a memory-card console as tiles (with an optional Quick Mods tile), or the battery-save
// block of a cartridge console. The "tpak" panel shows a card for every seat whose
// accessory is a Transfer Pak, with its Game Boy cartridge and battery save. The
// "identity" panel edits the name other players see online.
#pragma once
#include "launcher_lib/pages/panels.h"

// The pictures the page frame supplies (each may be absent: texture 0 leaves its box
// empty). Owner: launcher_lib/pages/save_panels.cpp; the frame's launcher fills them.
extern TolvTexture g_tolv_memcard_picture;
extern TolvTexture g_tolv_cart_picture; /* a Game Boy cartridge */
extern TolvTexture g_tolv_cart_icons[5]; /* by icon kind 1..4; 0 for anything else */

i32 tolv_panel_save_visible(const TolvContext *ctx);
void tolv_panel_save_draw(TolvContext *ctx, const TolvPageLayout *layout);
// The body of one memory-card tile (slot 0 or 1).
void tolv_page_memory_cards(TolvContext *ctx, const TolvPageLayout *layout, int slot);

i32 tolv_panel_tpak_visible(const TolvContext *ctx);
void tolv_panel_tpak_draw(TolvContext *ctx, const TolvPageLayout *layout);
// The body of one seat's Transfer Pak card.
void tolv_tpak_card(TolvContext *ctx, const TolvPageLayout *layout, int seat);

i32 tolv_panel_identity_visible(const TolvContext *ctx);
void tolv_panel_identity_draw(TolvContext *ctx, const TolvPageLayout *layout);

// The card name of a memory-card path: the part after the last '/' or '\', cut to 39
// bytes at a character boundary; "Memory Card <slot + 1>" when that part is empty.
void tolv_memcard_name(const char *path, int slot, char *out, size_t out_size);
