// The desktop's file dialogs: open a file, save a file, choose a folder. SDL2 has none,
// so the chooser runs zenity or kdialog as a separate program, handing over its
// arguments as an argument vector (never through a shell; every value that may come from
// a title's or a mod's texts is one "--option=value" argument, and paths are absolute, so
// no value can read as an option) and reading the chosen path from its standard output.
// Without a desktop (platform_desktop_present) or without either program there is no
// chooser.
#pragma once
#include <cstddef>

#include "platform/types.h"

// One filter of the dialog: what the user reads and the patterns, "*.sfc;*.smc".
struct FileChooserFilter {
  const char *label;
  const char *patterns;
};

enum FileChooserKind {
  FILE_CHOOSER_OPEN = 0,   /* an existing file */
  FILE_CHOOSER_SAVE = 1,   /* a file to create: no overwrite question (the callers never write over a file) */
  FILE_CHOOSER_FOLDER = 2, /* an existing folder */
};

enum FileChooserResult {
  FILE_CHOOSER_FAILED = -2,   /* the program could not start, was killed or exited other than 0 and 1 */
  FILE_CHOOSER_NONE = -1,     /* no desktop, or neither program is on PATH */
  FILE_CHOOSER_CANCELLED = 0, /* the dialog closed without a choice */
  FILE_CHOOSER_CHOSEN = 1,    /* out holds the chosen path */
};

struct FileChooserRequest {
  int kind;          /* FileChooserKind */
  const char *title; /* null or "": the program's own title */
  const FileChooserFilter *filters;
  int filter_count;  /* at most 8 are passed; ignored for a folder */
  const char *start; /* absolute folder (or file) the dialog starts at; null, "" or relative: none */
};

// 1 when a desktop is present and zenity or kdialog is on PATH.
int platform_file_chooser_present(void);

// Opens the dialog and waits for it. An answer that does not fit into cap, an open answer
// that names no regular file, a folder answer that names no folder and a save answer that
// names an existing non-regular file count as cancelled, with a line on standard error.
FileChooserResult platform_choose(const FileChooserRequest *request, char *out, size_t cap);

// The host's ROM chooser: an open dialog titled title. A program that ran and failed
// counts as cancelled here; one that could not start gives FILE_CHOOSER_NONE.
FileChooserResult platform_choose_file(const char *title, const FileChooserFilter *filters, int filter_count,
                                       char *out, size_t cap);
