// Panels whose pages are not built yet: each keeps its real name and draws nothing, and
// its visibility follows its rule where that rule needs nothing unbuilt. A page that is
// built takes its functions out of this file into its own.
#include "launcher_lib/pages/pending_pages.h"

// Game page.
void tolv_page_game(TolvContext *, const TolvPageLayout *, u8) {}
// The saves block of the game page.
void tolv_page_saves(TolvContext *, const TolvPageLayout *) {}
