// The pages' pickers over the file picking services.
#include "launcher_lib/pages/page_pickers.h"

#include <string>
#include <utility>
#include <vector>

#include "launcher_lib/pages/file_dialogs.h"

// Null patterns give an empty list whatever the count, and null entries are skipped, so two
// patterns with a null between them and a count of 3 yield two strings. Each is copied into the
// list, which therefore does not depend on the caller's array afterwards.
static std::vector<std::string> pattern_list(const char *const *patterns, int count) {
  std::vector<std::string> list;
  for (int i = 0; patterns && i < count; i++)
    if (patterns[i]) list.push_back(patterns[i]);
  return list;
}

void tolv_page_pick_file(TolvContext *ctx, const char *title, const char *const *patterns, int count,
                         const char *description, TolvPathCallback done) {
  // done is moved on to the dialog service, so it must not be used here after this call.
  tolv_dialog_open_file(ctx, title, pattern_list(patterns, count), description, std::move(done));
}

void tolv_page_pick_save_file(TolvContext *ctx, const char *title, const char *const *patterns, int count,
                              const char *description, TolvPathCallback done) {
  tolv_dialog_save_file(ctx, title, pattern_list(patterns, count), description, std::move(done));
}

void tolv_page_pick_folder(TolvContext *ctx, const char *title, TolvPathCallback done) {
  tolv_dialog_pick_folder(ctx, title, std::move(done));
}

void tolv_page_pick_bios(TolvContext *ctx, const char *title) { tolv_pick_bios_file(ctx, title, 0); }

