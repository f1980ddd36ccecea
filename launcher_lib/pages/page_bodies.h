// The bodies of the panels that the panel table's own callbacks call. Each page keeps its
// body in a file of its own name; this header gathers them for the frame.
#pragma once
#include "launcher_lib/pages/controller_config_page.h"
#include "launcher_lib/pages/controller_panel.h"
#include "launcher_lib/pages/game_page.h"
#include "launcher_lib/pages/input_pages.h"
#include "launcher_lib/pages/panels.h"
#include "launcher_lib/pages/save_panels.h"
