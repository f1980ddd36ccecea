// The pages' pickers over the file picking services.
#include "launcher_lib/pages/page_pickers.h"

// Until the file picking services exist nothing is picked: the callbacks are not called.
void tolv_page_pick_file(TolvContext *, const char *, const char *const *, int, const char *, TolvPathCallback) {}
void tolv_page_pick_save_file(TolvContext *, const char *, const char *const *, int, const char *,
                              TolvPathCallback) {}
void tolv_page_pick_folder(TolvContext *, const char *, TolvPathCallback) {}
void tolv_page_pick_bios(TolvContext *, const char *) {}
