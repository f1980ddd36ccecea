// The bodies of the panels that the panel table's own callbacks call. Each page keeps its
// body in a file of its own name; until a page is built its body here draws nothing (see
// pending_panels.cpp), so the frame and the harness can already lay every page out.
#pragma once
#include "launcher_lib/pages/controller_config_page.h"
#include "launcher_lib/pages/controller_panel.h"
#include "launcher_lib/pages/game_page.h"
#include "launcher_lib/pages/input_pages.h"
#include "launcher_lib/pages/panels.h"

// The Transfer Pak card's body, below the accessory card's header.
void tolv_tpak_card(TolvContext *ctx, const TolvPageLayout *layout, int seat);
