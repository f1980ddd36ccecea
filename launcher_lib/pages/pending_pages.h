// The bodies of the panels that the panel table's own callbacks call. Each page keeps its
// body in a file of its own name; until a page is built its body here draws nothing (see
// pending_panels.cpp), so the frame and the harness can already lay every page out.
#pragma once
#include "launcher_lib/pages/controller_config_page.h"
#include "launcher_lib/pages/controller_panel.h"
#include "launcher_lib/pages/input_pages.h"
#include "launcher_lib/pages/panels.h"
#include "launcher_lib/pages/save_panels.h"

void tolv_page_game(TolvContext *ctx, const TolvPageLayout *layout, u8 fill);
// The game page's saves block, which the save panel of a cartridge console also draws.
void tolv_page_saves(TolvContext *ctx, const TolvPageLayout *layout);
