// The desktop's open-file dialog. SDL2 has none, so the chooser runs zenity or kdialog
// as a separate program, handing over its arguments as an argument vector (never
// through a shell) and reading the chosen path from its standard output. Without a
// desktop (platform_desktop_present) or without either program there is no chooser, and
// the caller takes the path it takes on a cancel.
#pragma once
#include <cstddef>

#include "platform/types.h"

// One filter of the dialog: what the user reads and the patterns, "*.sfc;*.smc".
struct FileChooserFilter {
  const char *label;
  const char *patterns;
};

enum FileChooserResult {
  FILE_CHOOSER_NONE = -1,     /* no desktop, or no chooser program could run */
  FILE_CHOOSER_CANCELLED = 0, /* the dialog closed without a file */
  FILE_CHOOSER_CHOSEN = 1,    /* out holds an existing file's path */
};

// Opens the dialog titled title and waits for it. A chosen path that does not fit into
// cap, or that names no regular file, counts as cancelled with a line on standard error.
FileChooserResult platform_choose_file(const char *title, const FileChooserFilter *filters, int filter_count,
                                       char *out, size_t cap);
