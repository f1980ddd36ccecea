// The pickers as the pages call them: a title, C-string patterns and a description, and a
// callback that receives the chosen path (null when nothing was chosen). Each builds the
// request of the file picking services and runs it, so every page opens its pickers the
// same way.
#pragma once
#include <functional>

#include "launcher_lib/context.h"

typedef std::function<void(const char *path)> TolvPathCallback;

// An existing file matching one of the patterns (none: any file).
void tolv_page_pick_file(TolvContext *ctx, const char *title, const char *const *patterns, int count,
                         const char *description, TolvPathCallback done);
// A file to create; no extension check.
void tolv_page_pick_save_file(TolvContext *ctx, const char *title, const char *const *patterns, int count,
                              const char *description, TolvPathCallback done);
// A folder.
void tolv_page_pick_folder(TolvContext *ctx, const char *title, TolvPathCallback done);
// The console's BIOS file (the BIOS-file picker; the choice goes to tolv_select_bios).
void tolv_page_pick_bios(TolvContext *ctx, const char *title);
