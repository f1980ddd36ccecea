// Atomic replace through ".tmp" and ".bak".
//
// The old file is the last good copy until the new one is in place, so the writer never
// deletes it: ".bak" is only dropped when the file itself exists to be rotated over it,
// and a failed publish moves the rotated file back.
#include "platform/atomic_file.h"
#include "platform/atomic_file_internal.h"

#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

const AtomicFileOps k_atomic_file_ops_real = {fopen, fwrite, fflush, platform_file_commit, fclose, rename, remove};
AtomicFileOps g_atomic_file_ops = k_atomic_file_ops_real;

static void atomic_release(AtomicFile *w) {
  free(w->path);
  memset(w, 0, sizeof *w);
}

FILE *snes_file_atomic_begin(AtomicFile *w, const char *path) {
  memset(w, 0, sizeof *w);
  if (!path || !*path) return nullptr;
  size_t n = strlen(path);
  char *block = (char *)malloc(3 * (n + 5));
  if (!block) return nullptr;
  w->path = block;
  w->tmp = block + (n + 5);
  w->bak = block + 2 * (n + 5);
  memcpy(w->path, path, n + 1);
  memcpy(w->tmp, path, n);
  memcpy(w->tmp + n, ".tmp", 5);
  memcpy(w->bak, path, n);
  memcpy(w->bak + n, ".bak", 5);
  w->file = g_atomic_file_ops.open(w->tmp, "wb");
  if (!w->file) {
    fprintf(stderr, "Unable to write %s\n", w->tmp);
    atomic_release(w);
    return nullptr;
  }
  return w->file;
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

  bool rotated = false;
  if (platform_file_exists(w->path)) {
    op->remove(w->bak); /* the file itself is the good copy now */
    if (op->rename(w->path, w->bak) != 0) {
      fprintf(stderr, "Unable to rotate %s to %s\n", w->path, w->bak);
      op->remove(w->tmp);
      atomic_release(w);
      return 0;
    }
    rotated = true;
  }
  if (op->rename(w->tmp, w->path) != 0) {
    fprintf(stderr, "Unable to publish %s\n", w->path);
    if (rotated) op->rename(w->bak, w->path);
    op->remove(w->tmp);
    atomic_release(w);
    return 0;
  }
  atomic_release(w);
  return 1;
}

int snes_file_write_atomic(const char *path, const void *data, size_t len) {
  if (!path || !*path || (!data && len)) return 0;
  AtomicFile w;
  FILE *f = snes_file_atomic_begin(&w, path);
  if (!f) return 0;
  bool ok = len == 0 || g_atomic_file_ops.write(data, 1, len, f) == len;
  if (!ok) fprintf(stderr, "Unable to write %s\n", w.tmp);
  int r = snes_file_atomic_end(&w, ok ? 1 : 0);
  return ok && r;
}
