// Atomic replace for files that must not be lost (battery saves, state slots, the resume
// file, the settings): the new content goes to a temporary file of this write's own
// ("<path>.tmp.<pid>.<n>", created exclusively, so two processes writing one file at once
// never share it) and is committed to the disk; the old file is copied to ".bak" by a
// second name (a hard link, moved over ".bak" in one step) and the new file is moved over
// the path in one step, so the path always names a whole file, old or new. A failure at
// any step leaves the old file where it was and removes the temporary file. Messages go
// to standard error.
#pragma once
#include "platform/types.h"
#include <cstdio>

// One replace in progress: snes_file_atomic_begin opens the temporary file, the caller
// writes it through `file`, snes_file_atomic_end commits and publishes it (or throws it
// away).
struct AtomicFile {
  FILE *file;   /* the open temporary file; null when begin failed */
  char *path;   /* one allocation holding the path, then the temporary and .bak paths */
  char *tmp;    /* "<path>.tmp.<pid>.<n>" */
  char *bak;    /* "<path>.bak" */
  char *stage;  /* "<path>.bak.<pid>.<n>": the second name of the old file on its way to .bak */
  int keep_bak; /* 1: the old file is not copied to .bak (it is known to be damaged) */
};

// Opens a new temporary file beside path for writing. The stream, or null (after
// "Unable to write %s" with the temporary path).
FILE *snes_file_atomic_begin(AtomicFile *w, const char *path);
// keep 1: flush, commit, close, copy the old file to ".bak" (unless keep_bak is set) and
// move the new one into place; keep 0: close and delete the temporary file. 1 when the
// new content is in place. Releases everything begin took, whatever the result.
int snes_file_atomic_end(AtomicFile *w, int keep);
// The whole replace for bytes in memory. 1 when the new content is in place.
int snes_file_write_atomic(const char *path, const void *data, size_t len);
// The same, leaving ".bak" as it is: for an old file known to be damaged, which must not
// push a good copy out of ".bak".
int snes_file_write_atomic_keep_bak(const char *path, const void *data, size_t len);
