// The one way files are replaced (battery saves, state slots and their thumbnails, the
// resume file, the settings, the mod state, the coverage manifest, the post-mortem report
// and its copies): the new content goes to a temporary file of this write's own
// ("<path>.tmp.<pid>.<n>", created exclusively, so two processes writing one file at once
// never share it), is written, flushed and committed to the disk; the old file is copied
// to ".bak" by a second name ("<path>.bak.tmp.<pid>.<n>", a hard link moved over ".bak" in
// one step) unless the file keeps no ".bak"; the new file is moved over the path in one
// step; then the folder's entries are committed, so that the new name also survives a
// power cut. The path always names a whole file, old or new, and ".bak" a whole older
// copy. A failure at any step leaves the old file where it was and removes the temporary
// file. Messages go to standard error unless the caller reports itself.
//
// A path that is a symbolic link is written through: the replace happens at the file the
// link leads to (snes_file_replace_target), with its temporary file and ".bak" beside
// that file, and the link stays a link. A folder at the end of the path is refused before
// anything is written, and so is anything else there that is not a regular file (a FIFO,
// a device, a socket): nothing is written, linked or renamed, so a device node or a FIFO
// is never turned into a plain file.
//
// A ".bak" name that holds no regular file (a folder, a FIFO, a device, a socket, or a
// link to one of them) does not stop the replace: the file is written without a backup,
// the thing at ".bak" stays as it is (nothing is moved over it, into it or through it),
// and one line names it and what it is (AtomicFile.bak_refused for a quiet caller).
// Nothing at ".bak", a regular file or a link to one (or one that leads nowhere, which
// the old file then replaces) is rotated as always.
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
  ATOMIC_FAIL_NOT_REGULAR, /* the file there (a link's target) is a FIFO, a device or a
                              socket: refused before anything was written (error EINVAL) */
};

// What a name holds that is not a regular file (AtomicFile.refused, .bak_refused): the
// kind, plus ATOMIC_NODE_LINKED when a link leads to it.
enum {
  ATOMIC_NODE_NONE = 0, /* a regular file, or nothing */
  ATOMIC_NODE_FIFO,
  ATOMIC_NODE_DEVICE,
  ATOMIC_NODE_OTHER,  /* a socket, or anything else */
  ATOMIC_NODE_FOLDER, /* only at ".bak": a folder at the path itself fails with EISDIR */
  ATOMIC_NODE_LINKED = 8,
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
  FILE *file;   /* the open temporary file; null when begin failed (and in the descriptor form) */
  int fd;       /* the descriptor form's temporary file; -1 when none */
  char *path;   /* the file replaced (a link's target); one allocation holding it, then the
                   temporary and .bak paths (the caller's storage in the descriptor form) */
  char *tmp;    /* "<path>.tmp.<pid>.<n>" */
  char *bak;    /* "<path>.bak" */
  char *stage;  /* "<path>.bak.tmp.<pid>.<n>": the second name of the old file on its way to .bak */
  int keep_bak; /* 1: the old file is not copied to .bak (ATOMIC_NO_BAK) */
  int quiet;    /* 1: no messages (ATOMIC_QUIET; always in the descriptor form) */
  int failed;   /* AtomicFailure of the last step tried; kept after end */
  int error;    /* errno of the failed step (0 when it set none); kept after end */
  int refused;  /* ATOMIC_FAIL_NOT_REGULAR: the ATOMIC_NODE_* at the path */
  int bak_refused; /* the ATOMIC_NODE_* at ".bak" when it was left as it is and no backup
                      kept (0: a backup kept, or none asked for); kept after end */
};

// Why a replace failed, for the end of a line after the path: "it is a FIFO, not a regular
// file" (or "it leads to a device, not a regular file" through a link) for a refused
// file, else the system's text of `error` ("No space left on device"; "unknown error"
// without one). Signal-safe: a constant text.
const char *snes_file_atomic_reason(const AtomicFile *w);
// Why no backup was kept ("it is a folder, not a regular file", "it leads to a FIFO, not
// a regular file"), or null when ".bak" was not in the way. Signal-safe: a constant text.
const char *snes_file_atomic_bak_reason(const AtomicFile *w);

// Opens a new temporary file beside path (beside a link's target) for writing. The
// stream, or null (after "Unable to write %s" with the temporary path, or "Unable to
// write %s: %s" with path and the reason when the path itself is refused: a loop of
// links, a folder, a FIFO or device, then with the link's target in brackets); nothing is
// left to release then.
FILE *snes_file_atomic_begin(AtomicFile *w, const char *path);
// The same with ATOMIC_* options. With ATOMIC_QUIET a failed open keeps the record filled
// (w->tmp names the file that could not be created; null when the path itself was
// refused) until snes_file_atomic_end, which such a caller calls either way.
FILE *snes_file_atomic_open(AtomicFile *w, const char *path, unsigned options);
// keep 1: flush, commit, close, copy the old file to ".bak" (unless keep_bak is set, or
// ".bak" holds no regular file), move the new one into place and commit the folder; keep 0: close and delete the temporary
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
// The signal-safe form, for a crash handler: no allocation, no stdio, no lock; only
// lstat, stat, readlink, open, write, fsync, close, link, rename, unlink and the folder's
// commit. The names go into the caller's storage (names, cap bytes; ATOMIC_NAMES_SIZE
// holds any path), the temporary file is a descriptor the caller writes with write(2),
// and nothing is printed: the caller reports from `failed` and `error`. The descriptor,
// or -1 with the record filled as far as it got.
enum { ATOMIC_NAMES_SIZE = 4 * (4096 + 64) };
int snes_file_atomic_open_fd(AtomicFile *w, const char *path, unsigned options, char *names, size_t cap);
// keep 1: commit and close the descriptor, copy the old file to ".bak" (unless keep_bak),
// move the new one into place and commit the folder; keep 0: close and delete the
// temporary file. 1 when the new content is in place; `failed` and `error` say why not.
int snes_file_atomic_end_fd(AtomicFile *w, int keep);
// The file that a replace of path writes, into out (cap bytes): path itself, or, when path
// is a symbolic link, the file it leads to (a relative target taken from the link's folder,
// links followed through at most ATOMIC_LINK_HOPS). A link whose target does not exist
// leads to that name, which the replace creates. 1 when out is set; 0 with errno ELOOP (a
// loop, or too many links), ENAMETOOLONG, or the error of reading a link. Signal-safe.
enum { ATOMIC_LINK_HOPS = 40 };
int snes_file_replace_target(const char *path, char *out, size_t cap);
// The ".bak" a replace of path keeps (beside a link's target), into out: 1 when it fits
// (ATOMIC_BAK_PATH_SIZE holds any), else 0 with out empty.
enum { ATOMIC_BAK_PATH_SIZE = 4096 + 8 };
int snes_file_bak_path(const char *path, char *out, size_t cap);

// Moves a closed file to a new name (replacing what is there) and commits the folder, so
// the move survives a power cut. 1 on success; on failure both names are as they were.
int snes_file_move_atomic(const char *from, const char *to);
// The same to a name that must be free: a file (of any kind) that is at `to`, or that
// appears there while the move is made, is never replaced; the move then fails with errno
// EEXIST. 1 on success; on failure both names are as they were, errno says why.
int snes_file_move_noreplace(const char *from, const char *to);

// Removes from the folder dir the temporary files of replaces whose process has ended:
// regular files (never links or folders) named exactly "<name>.tmp.<pid>.<n>", pid and n
// decimal digits, whose pid names no running process. A pid that is running, even one
// reused by another program, keeps its file. With only, just the files whose <name> is
// only or only + ".bak". The number of files removed.
int snes_file_atomic_clean_dir(const char *dir, const char *only);
// The process id in a temporary file's name, or 0 when the name is not
// "<name>.tmp.<pid>.<n>" (with only: <name> only or only + ".bak").
long snes_file_atomic_temp_pid(const char *name, const char *only);
