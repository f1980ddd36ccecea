// The bodies of the panels that the panel table's own callbacks call. Each page keeps its
// body in a file of its own name; until a page is built its body here draws nothing (see
// pending_panels.cpp), so the frame and the harness can already lay every page out.
#pragma once
#include "launcher_lib/pages/game_page.h"
#include "launcher_lib/pages/panels.h"

void tolv_page_players(TolvContext *ctx, const TolvPageLayout *layout);
void tolv_page_input(TolvContext *ctx, const TolvPageLayout *layout);
void tolv_page_hotkeys(TolvContext *ctx, const TolvPageLayout *layout);
void tolv_page_controller_config(TolvContext *ctx, const TolvPageLayout *layout);
