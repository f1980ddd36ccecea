// Atomic replace through a temporary file of each write's own, ".bak" and a folder commit.
//
// The old file is the last good copy until the new one is in place, so the writer never
// deletes it and never takes its name away: the old file gets a second name, which is
// moved over ".bak", and the new file is moved over the path. A reader (another copy of
// the program reading its settings, say) therefore always finds a whole file at the path.
// Where the file system has no hard links, the old file is moved to ".bak" instead and a
// failed publish moves it back. The rename only changes the folder, so the folder is
// committed last: until then a power cut may bring back the old name, never a torn file.
#include "platform/atomic_file.h"
#include "platform/atomic_file_internal.h"

#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

const AtomicFileOps k_atomic_file_ops_real = {fopen,  fwrite, fflush, platform_file_commit, fclose,
                                              rename, remove, link,   platform_dir_commit,  nullptr};
AtomicFileOps g_atomic_file_ops = k_atomic_file_ops_real;

static u32 s_atomic_serial; /* owner platform/atomic_file.cpp: the <n> of the temporary names */

enum { ATOMIC_SUFFIX_ROOM = 56, ATOMIC_NAME_TRIES = 64 };

static void atomic_step(AtomicStep step, const char *path) {
  if (g_atomic_file_ops.step) g_atomic_file_ops.step(step, path);
}

// Frees the names; the options and the outcome stay for the caller.
static void atomic_release(AtomicFile *w) {
  free(w->path);
  w->file = nullptr;
  w->path = w->tmp = w->bak = w->stage = nullptr;
}

static void atomic_fail(AtomicFile *w, AtomicFailure failure, int error) {
  w->failed = failure;
  w->error = error;
}

// Commits the folder that holds path (its entries now name the new file).
static void commit_folder_of(const char *path) {
  if (!g_atomic_file_ops.dir_commit) return;
  const char *slash = strrchr(path, '/');
  if (!slash) {
    g_atomic_file_ops.dir_commit(".");
    return;
  }
  if (slash == path) {
    g_atomic_file_ops.dir_commit("/");
    return;
  }
  char *dir = strndup(path, (size_t)(slash - path));
  if (!dir) return;
  g_atomic_file_ops.dir_commit(dir);
  free(dir);
}

FILE *snes_file_atomic_open(AtomicFile *w, const char *path, unsigned options) {
  memset(w, 0, sizeof *w);
  w->keep_bak = (options & ATOMIC_NO_BAK) ? 1 : 0;
  w->quiet = (options & ATOMIC_QUIET) ? 1 : 0;
  if (!path || !*path) {
    atomic_fail(w, ATOMIC_FAIL_OPEN, EINVAL);
    return nullptr;
  }
  size_t n = strlen(path);
  size_t room = n + ATOMIC_SUFFIX_ROOM;
  char *block = (char *)malloc(4 * room);
  if (!block) {
    atomic_fail(w, ATOMIC_FAIL_OPEN, ENOMEM);
    return nullptr;
  }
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
    snprintf(w->stage, room, "%s.bak.tmp.%ld.%u", path, pid, serial);
    errno = 0;
    w->file = g_atomic_file_ops.open(w->tmp, "wbx");
    if (w->file || errno != EEXIST) break;
  }
  if (!w->file) {
    atomic_fail(w, ATOMIC_FAIL_OPEN, errno);
    if (!w->quiet) {
      fprintf(stderr, "Unable to write %s\n", w->tmp);
      atomic_release(w);
    }
    return nullptr;
  }
  atomic_step(ATOMIC_STEP_CREATED, w->path);
  return w->file;
}

FILE *snes_file_atomic_begin(AtomicFile *w, const char *path) { return snes_file_atomic_open(w, path, 0); }

// Gives the old file the name ".bak". 1 when done; *moved tells whether the old file left
// the path (no hard links here) and must be moved back should the publish fail.
static int rotate_to_bak(AtomicFile *w, int *moved) {
  const AtomicFileOps *op = &g_atomic_file_ops;
  *moved = 0;
  bool linkable = op->link != nullptr;
  for (int attempt = 0; linkable && attempt < ATOMIC_NAME_TRIES; attempt++) {
    if (op->link(w->path, w->stage) == 0) {
      atomic_step(ATOMIC_STEP_BAK_LINKED, w->path);
      const bool ok = op->rename(w->stage, w->bak) == 0;
      const int err = errno;
      // A rename between two names of one file does nothing and succeeds (another copy
      // of the program rotated the same file a moment ago): the second name goes either way.
      op->remove(w->stage);
      if (!ok) {
        atomic_fail(w, ATOMIC_FAIL_ROTATE, err);
        return 0;
      }
      atomic_step(ATOMIC_STEP_BAK_KEPT, w->path);
      return 1;
    }
    // ENOENT: the file was replaced by another writer while it was being linked (its last
    // name went away under the link), so the path names a newer file now, which is linked
    // instead; with no file left at all there is nothing to keep. EEXIST: the second name
    // is a dead process's of this id (killed right after linking; this process never
    // reuses a number), which goes. Any other error: this file system has no hard links.
    if (errno == EEXIST) op->remove(w->stage);
    else if (errno != ENOENT) linkable = false;
    else if (!platform_file_exists(w->path)) return 1;
  }
  if (linkable) return 1; /* replaced again and again: .bak keeps an older copy */
  op->remove(w->bak); /* the file itself is the good copy now */
  if (op->rename(w->path, w->bak) != 0) {
    atomic_fail(w, ATOMIC_FAIL_ROTATE, errno);
    return 0;
  }
  *moved = 1;
  atomic_step(ATOMIC_STEP_BAK_KEPT, w->path);
  return 1;
}

int snes_file_atomic_end(AtomicFile *w, int keep) {
  const AtomicFileOps *op = &g_atomic_file_ops;
  if (!w->file) {
    atomic_release(w);
    return 0;
  }
  bool ok = keep != 0;
  int err = 0;
  if (ok && op->flush(w->file) != 0) {
    ok = false;
    err = errno;
  }
  if (ok) atomic_step(ATOMIC_STEP_WRITTEN, w->path);
  if (ok && !op->commit(w->file)) {
    ok = false;
    err = errno;
  }
  if (op->close(w->file) != 0 && ok) {
    ok = false;
    err = errno;
  }
  w->file = nullptr;
  if (!ok) {
    atomic_fail(w, ATOMIC_FAIL_WRITE, err);
    if (keep && !w->quiet) fprintf(stderr, "Unable to write %s\n", w->tmp);
    op->remove(w->tmp);
    atomic_release(w);
    return 0;
  }
  atomic_step(ATOMIC_STEP_SYNCED, w->path);

  int moved = 0;
  if (!w->keep_bak && platform_file_exists(w->path) && !rotate_to_bak(w, &moved)) {
    if (!w->quiet) fprintf(stderr, "Unable to rotate %s to %s\n", w->path, w->bak);
    op->remove(w->tmp);
    atomic_release(w);
    return 0;
  }
  if (op->rename(w->tmp, w->path) != 0) {
    atomic_fail(w, ATOMIC_FAIL_PUBLISH, errno);
    if (!w->quiet) fprintf(stderr, "Unable to publish %s\n", w->path);
    if (moved) op->rename(w->bak, w->path);
    op->remove(w->tmp);
    atomic_release(w);
    return 0;
  }
  atomic_step(ATOMIC_STEP_PUBLISHED, w->path);
  // The new file is in place; committing the folder makes its name survive a power cut.
  // A folder that cannot be committed (some file systems refuse) leaves the file in place.
  commit_folder_of(w->path);
  atomic_step(ATOMIC_STEP_DIR_SYNCED, w->path);
  atomic_fail(w, ATOMIC_FAIL_NONE, 0);
  atomic_release(w);
  return 1;
}

int snes_file_replace(const char *path, const void *data, size_t len, unsigned options, AtomicFile *outcome) {
  AtomicFile local;
  AtomicFile *w = outcome ? outcome : &local;
  if (!path || !*path || (!data && len)) {
    memset(w, 0, sizeof *w);
    atomic_fail(w, ATOMIC_FAIL_OPEN, EINVAL);
    return 0;
  }
  FILE *f = snes_file_atomic_open(w, path, options);
  if (!f) {
    atomic_release(w);
    return 0;
  }
  bool ok = len == 0 || g_atomic_file_ops.write(data, 1, len, f) == len;
  if (!ok && !w->quiet) fprintf(stderr, "Unable to write %s\n", w->tmp);
  int r = snes_file_atomic_end(w, ok ? 1 : 0);
  return ok && r;
}

int snes_file_write_atomic(const char *path, const void *data, size_t len) {
  return snes_file_replace(path, data, len, 0, nullptr);
}

int snes_file_write_atomic_keep_bak(const char *path, const void *data, size_t len) {
  return snes_file_replace(path, data, len, ATOMIC_NO_BAK, nullptr);
}

int snes_file_move_atomic(const char *from, const char *to) {
  if (!from || !to || !*from || !*to) return 0;
  if (g_atomic_file_ops.rename(from, to) != 0) return 0;
  atomic_step(ATOMIC_STEP_PUBLISHED, to);
  commit_folder_of(to);
  const char *a = strrchr(from, '/'), *b = strrchr(to, '/');
  const size_t la = a ? (size_t)(a - from) : 0, lb = b ? (size_t)(b - to) : 0;
  if (la != lb || strncmp(from, to, la) != 0) commit_folder_of(from); /* the old name left that folder */
  atomic_step(ATOMIC_STEP_DIR_SYNCED, to);
  return 1;
}

// [SECTION] Temporary files of ended processes

// The decimal number in [p, end), or -1 when it is empty, holds another character or
// exceeds INT_MAX (no process id is that large).
static long digits_value(const char *p, const char *end) {
  if (p >= end) return -1;
  long v = 0;
  for (; p < end; p++) {
    if (*p < '0' || *p > '9') return -1;
    v = v * 10 + (*p - '0');
    if (v > INT_MAX) return -1;
  }
  return v;
}

long snes_file_atomic_temp_pid(const char *name, const char *only) {
  if (!name) return 0;
  const size_t len = strlen(name);
  const char *end = name + len;
  const char *dot = strrchr(name, '.'); /* before <n> */
  if (!dot || dot + 1 == end) return 0;
  for (const char *p = dot + 1; p < end; p++)
    if (*p < '0' || *p > '9') return 0;
  const char *pid_end = dot, *pid_start = dot;
  while (pid_start > name && pid_start[-1] >= '0' && pid_start[-1] <= '9') pid_start--;
  static const char k_tmp[] = ".tmp.";
  const size_t tl = sizeof k_tmp - 1;
  if ((size_t)(pid_start - name) <= tl || memcmp(pid_start - tl, k_tmp, tl) != 0) return 0; /* <name> not empty */
  const long pid = digits_value(pid_start, pid_end);
  if (pid <= 0) return 0;
  if (only) {
    const size_t base = (size_t)(pid_start - tl - name), ol = strlen(only);
    const bool plain = base == ol && memcmp(name, only, ol) == 0;
    const bool bak = base == ol + 4 && memcmp(name, only, ol) == 0 && memcmp(name + ol, ".bak", 4) == 0;
    if (!plain && !bak) return 0;
  }
  return pid;
}

int snes_file_atomic_clean_dir(const char *dir, const char *only) {
  const char *folder = dir && *dir ? dir : ".";
  DIR *d = opendir(folder);
  if (!d) return 0;
  int removed = 0;
  const size_t dl = strlen(folder);
  while (const struct dirent *e = readdir(d)) {
    const long pid = snes_file_atomic_temp_pid(e->d_name, only);
    if (pid <= 0 || platform_process_running(pid)) continue;
    const size_t nl = strlen(e->d_name);
    char *full = (char *)malloc(dl + nl + 2);
    if (!full) break;
    memcpy(full, folder, dl);
    full[dl] = '/';
    memcpy(full + dl + 1, e->d_name, nl + 1);
    struct stat st;
    // Only a regular file: a link under the name (to anything) and a folder stay. unlink
    // never removes a folder, and a link put there meanwhile loses only its own name.
    if (lstat(full, &st) == 0 && S_ISREG(st.st_mode) && unlink(full) == 0) removed++;
    free(full);
  }
  closedir(d);
  return removed;
}
