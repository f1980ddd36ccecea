// The one way files are replaced (battery saves, state slots, the resume file, the settings,
// the mod state, the coverage manifest): the new content goes to a temporary file of this
// write's own ("<path>.tmp.<pid>.<n>", created exclusively, so two processes writing one
// file at once never share it), is written, flushed and committed to the disk; the old
// file is copied to ".bak" by a second name ("<path>.bak.tmp.<pid>.<n>", a hard link moved
// over ".bak" in one step) unless the file keeps no ".bak"; the new file is moved over the
// path in one step; then the folder's entries are committed, so that the new name also
// survives a power cut. The path always names a whole file, old or new, and ".bak" a whole
// older copy. A failure at any step leaves the old file where it was and removes the
// temporary file. Messages go to standard error unless the caller reports itself.
//
// A process killed in the middle leaves its temporary names behind: at start the program
// removes those of ended processes (snes_file_atomic_clean_dir).
#pragma once
#include "platform/types.h"
#include <cstdio>

// The steps of a replace, in order. The fault seam (AtomicFileOps.step) is told of each
// one once it is done.
enum AtomicStep {
  ATOMIC_STEP_CREATED,    /* the temporary file exists, empty */
  ATOMIC_STEP_WRITTEN,    /* the content is in it, flushed out of the C stream */
  ATOMIC_STEP_SYNCED,     /* committed to the disk and closed */
  ATOMIC_STEP_BAK_LINKED, /* the old file has its second name "<path>.bak.tmp.<pid>.<n>" */
  ATOMIC_STEP_BAK_KEPT,   /* the old file is ".bak" too, the second name gone */
  ATOMIC_STEP_PUBLISHED,  /* the new file is at the path (the folder not committed yet) */
  ATOMIC_STEP_DIR_SYNCED, /* the folder's entries are committed */
  ATOMIC_STEP_COUNT
};

// Where a replace failed (AtomicFile.failed), for callers that report themselves.
enum AtomicFailure {
  ATOMIC_FAIL_NONE,
  ATOMIC_FAIL_OPEN,    /* the temporary file could not be created */
  ATOMIC_FAIL_WRITE,   /* writing, flushing, committing or closing it failed */
  ATOMIC_FAIL_ROTATE,  /* the old file could not be kept as ".bak" */
  ATOMIC_FAIL_PUBLISH, /* the new file could not be moved over the path */
};

// Options of snes_file_atomic_open.
enum {
  ATOMIC_NO_BAK = 1, /* ".bak" is left as it is: the file keeps none, or the old one is damaged */
  ATOMIC_QUIET = 2,  /* no messages: the caller reports from `failed` and `error` */
};

// One replace in progress: snes_file_atomic_begin opens the temporary file, the caller
// writes it through `file`, snes_file_atomic_end commits and publishes it (or throws it
// away).
struct AtomicFile {
  FILE *file;   /* the open temporary file; null when begin failed */
  char *path;   /* one allocation holding the path, then the temporary and .bak paths */
  char *tmp;    /* "<path>.tmp.<pid>.<n>" */
  char *bak;    /* "<path>.bak" */
  char *stage;  /* "<path>.bak.tmp.<pid>.<n>": the second name of the old file on its way to .bak */
  int keep_bak; /* 1: the old file is not copied to .bak (ATOMIC_NO_BAK) */
  int quiet;    /* 1: no messages (ATOMIC_QUIET) */
  int failed;   /* AtomicFailure of the last step tried; kept after end */
  int error;    /* errno of the failed step (0 when it set none); kept after end */
};

// Opens a new temporary file beside path for writing. The stream, or null (after
// "Unable to write %s" with the temporary path); nothing is left to release then.
FILE *snes_file_atomic_begin(AtomicFile *w, const char *path);
// The same with ATOMIC_* options. With ATOMIC_QUIET a failed open keeps the record filled
// (w->tmp names the file that could not be created) until snes_file_atomic_end, which
// such a caller calls either way.
FILE *snes_file_atomic_open(AtomicFile *w, const char *path, unsigned options);
// keep 1: flush, commit, close, copy the old file to ".bak" (unless keep_bak is set), move
// the new one into place and commit the folder; keep 0: close and delete the temporary
// file. 1 when the new content is in place. Releases everything begin took, whatever the
// result; `failed` and `error` stay.
int snes_file_atomic_end(AtomicFile *w, int keep);
// The whole replace for bytes in memory. 1 when the new content is in place.
int snes_file_write_atomic(const char *path, const void *data, size_t len);
// The same, leaving ".bak" as it is: for an old file known to be damaged, which must not
// push a good copy out of ".bak".
int snes_file_write_atomic_keep_bak(const char *path, const void *data, size_t len);
// The whole replace for bytes in memory with ATOMIC_* options; outcome (may be null)
// receives `failed` and `error`. 1 when the new content is in place.
int snes_file_replace(const char *path, const void *data, size_t len, unsigned options, AtomicFile *outcome);
// Moves a closed file to a new name (replacing what is there) and commits the folder, so
// the move survives a power cut. 1 on success; on failure both names are as they were.
int snes_file_move_atomic(const char *from, const char *to);

// Removes from the folder dir the temporary files of replaces whose process has ended:
// regular files (never links or folders) named exactly "<name>.tmp.<pid>.<n>", pid and n
// decimal digits, whose pid names no running process. A pid that is running, even one
// reused by another program, keeps its file. With only, just the files whose <name> is
// only or only + ".bak". The number of files removed.
int snes_file_atomic_clean_dir(const char *dir, const char *only);
// The process id in a temporary file's name, or 0 when the name is not
// "<name>.tmp.<pid>.<n>" (with only: <name> only or only + ".bak").
long snes_file_atomic_temp_pid(const char *name, const char *only);
