// Atomic replace through a temporary file of each write's own and ".bak".
//
// The old file is the last good copy until the new one is in place, so the writer never
// deletes it and never takes its name away: the old file gets a second name, which is
// moved over ".bak", and the new file is moved over the path. A reader (another copy of
// the program reading its settings, say) therefore always finds a whole file at the path.
// Where the file system has no hard links, the old file is moved to ".bak" instead and a
// failed publish moves it back.
#include "platform/atomic_file.h"
#include "platform/atomic_file_internal.h"

#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

const AtomicFileOps k_atomic_file_ops_real = {fopen, fwrite, fflush, platform_file_commit, fclose, rename, remove, link};
AtomicFileOps g_atomic_file_ops = k_atomic_file_ops_real;

static u32 s_atomic_serial; /* owner platform/atomic_file.cpp: the <n> of the temporary names */

enum { ATOMIC_SUFFIX_ROOM = 48, ATOMIC_NAME_TRIES = 64 };

static void atomic_release(AtomicFile *w) {
  free(w->path);
  memset(w, 0, sizeof *w);
}

FILE *snes_file_atomic_begin(AtomicFile *w, const char *path) {
  memset(w, 0, sizeof *w);
  if (!path || !*path) return nullptr;
  size_t n = strlen(path);
  size_t room = n + ATOMIC_SUFFIX_ROOM;
  char *block = (char *)malloc(4 * room);
  if (!block) return nullptr;
  w->path = block;
  w->tmp = block + room;
  w->bak = block + 2 * room;
  w->stage = block + 3 * room;
  memcpy(w->path, path, n + 1);
  snprintf(w->bak, room, "%s.bak", path);
  const long pid = platform_process_id();
  // A name left by a process that died with the same id is taken: the next number is.
  for (int attempt = 0; attempt < ATOMIC_NAME_TRIES; attempt++) {
    u32 serial = __atomic_add_fetch(&s_atomic_serial, 1, __ATOMIC_RELAXED);
    snprintf(w->tmp, room, "%s.tmp.%ld.%u", path, pid, serial);
    snprintf(w->stage, room, "%s.bak.%ld.%u", path, pid, serial);
    errno = 0;
    w->file = g_atomic_file_ops.open(w->tmp, "wbx");
    if (w->file || errno != EEXIST) break;
  }
  if (!w->file) {
    fprintf(stderr, "Unable to write %s\n", w->tmp);
    atomic_release(w);
    return nullptr;
  }
  return w->file;
}

// Gives the old file the name ".bak". 1 when done; *moved tells whether the old file left
// the path (no hard links here) and must be moved back should the publish fail.
static int rotate_to_bak(AtomicFile *w, int *moved) {
  const AtomicFileOps *op = &g_atomic_file_ops;
  *moved = 0;
  bool linkable = op->link != nullptr;
  for (int attempt = 0; linkable && attempt < ATOMIC_NAME_TRIES; attempt++) {
    if (op->link(w->path, w->stage) == 0) {
      const bool ok = op->rename(w->stage, w->bak) == 0;
      // A rename between two names of one file does nothing and succeeds (another copy
      // of the program rotated the same file a moment ago): the second name goes either way.
      op->remove(w->stage);
      return ok ? 1 : 0;
    }
    // ENOENT: the file was replaced by another writer while it was being linked (its last
    // name went away under the link), so the path names a newer file now, which is linked
    // instead; with no file left at all there is nothing to keep. Any other error: this
    // file system has no hard links.
    if (errno != ENOENT) linkable = false;
    else if (!platform_file_exists(w->path)) return 1;
  }
  if (linkable) return 1; /* replaced again and again: .bak keeps an older copy */
  op->remove(w->bak); /* the file itself is the good copy now */
  if (op->rename(w->path, w->bak) != 0) return 0;
  *moved = 1;
  return 1;
}

int snes_file_atomic_end(AtomicFile *w, int keep) {
  const AtomicFileOps *op = &g_atomic_file_ops;
  if (!w->file) {
    atomic_release(w);
    return 0;
  }
  bool ok = keep && op->flush(w->file) == 0 && op->commit(w->file);
  if (op->close(w->file) != 0) ok = false;
  w->file = nullptr;
  if (!ok) {
    if (keep) fprintf(stderr, "Unable to write %s\n", w->tmp);
    op->remove(w->tmp);
    atomic_release(w);
    return 0;
  }

  int moved = 0;
  if (!w->keep_bak && platform_file_exists(w->path) && !rotate_to_bak(w, &moved)) {
    fprintf(stderr, "Unable to rotate %s to %s\n", w->path, w->bak);
    op->remove(w->tmp);
    atomic_release(w);
    return 0;
  }
  if (op->rename(w->tmp, w->path) != 0) {
    fprintf(stderr, "Unable to publish %s\n", w->path);
    if (moved) op->rename(w->bak, w->path);
    op->remove(w->tmp);
    atomic_release(w);
    return 0;
  }
  atomic_release(w);
  return 1;
}

static int write_atomic(const char *path, const void *data, size_t len, int keep_bak) {
  if (!path || !*path || (!data && len)) return 0;
  AtomicFile w;
  FILE *f = snes_file_atomic_begin(&w, path);
  if (!f) return 0;
  w.keep_bak = keep_bak;
  bool ok = len == 0 || g_atomic_file_ops.write(data, 1, len, f) == len;
  if (!ok) fprintf(stderr, "Unable to write %s\n", w.tmp);
  int r = snes_file_atomic_end(&w, ok ? 1 : 0);
  return ok && r;
}

int snes_file_write_atomic(const char *path, const void *data, size_t len) { return write_atomic(path, data, len, 0); }

int snes_file_write_atomic_keep_bak(const char *path, const void *data, size_t len) {
  return write_atomic(path, data, len, 1);
}
