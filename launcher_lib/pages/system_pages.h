// The system and solar pages. The "system" panel chooses the console's BIOS file
// (OpenBIOS as the PlayStation's fallback, a required retail BIOS for the Game Boy
// Advance, or a BIOS looked up by name) and offers the "Optimize FMV Playback" rebuild.
// The "solar" panel sets up a cartridge's solar sensor: a live reading for a postal code
// and country, or a fixed level, and the irradiance that reads as full sun.
#pragma once
#include "launcher_lib/pages/panels.h"

i32 tolv_panel_system_visible(const TolvContext *ctx);
void tolv_panel_system_draw(TolvContext *ctx, const TolvPageLayout *layout);
void tolv_page_system(TolvContext *ctx, const TolvPageLayout *layout);
// The BIOS row of a console whose BIOS is looked up by name.
void tolv_bios_row(TolvContext *ctx, const TolvPageLayout *layout);

i32 tolv_panel_solar_visible(const TolvContext *ctx);
void tolv_panel_solar_draw(TolvContext *ctx, const TolvPageLayout *layout);
void tolv_page_solar(TolvContext *ctx, const TolvPageLayout *layout);
// The solar page's edit modes (process-wide: one edit of each field at a time); tests
// and a launcher that closes the page end them.
void tolv_solar_edit_reset(void);
