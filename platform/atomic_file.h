// Atomic replace for files that must not be lost (battery saves, state slots, the resume
// file): the new content goes to the path with ".tmp" appended and is committed to the
// disk, the old file is rotated to ".bak", and the new one is moved into place. A failure
// at any step leaves the old file where it was. Messages go to standard error.
#pragma once
#include "platform/types.h"
#include <cstdio>

// One replace in progress: snes_file_atomic_begin opens the .tmp file, the caller writes
// it through `file`, snes_file_atomic_end commits and publishes it (or throws it away).
struct AtomicFile {
  FILE *file; /* the open .tmp file; null when begin failed */
  char *path; /* one allocation holding the path, then the .tmp and .bak paths */
  char *tmp;
  char *bak;
};

// Opens path ".tmp" for writing. The stream, or null (after "Unable to write %s").
FILE *snes_file_atomic_begin(AtomicFile *w, const char *path);
// keep 1: flush, commit, close, rotate the old file to ".bak" and move the new one into
// place; keep 0: close and delete the .tmp file. 1 when the new content is in place.
// Releases everything begin took, whatever the result.
int snes_file_atomic_end(AtomicFile *w, int keep);
// The whole replace for bytes in memory. 1 when the new content is in place.
int snes_file_write_atomic(const char *path, const void *data, size_t len);
