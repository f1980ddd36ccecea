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
#include "platform/safe_out.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// rename(2) with RENAME_NOREPLACE, or, on a file system without it, a second name made
// with link(2) (which never replaces either) and the first one removed.
static int rename_noreplace_real(const char *from, const char *to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (link(from, to) != 0) return -1;
  if (unlink(from) == 0) return 0;
  const int e = errno;
  unlink(to);
  errno = e;
  return -1;
}

const AtomicFileOps k_atomic_file_ops_real = {fopen,  fwrite, fflush, platform_file_commit, fclose,
                                              rename, remove, link,   platform_dir_commit,  nullptr,
                                              rename_noreplace_real};
AtomicFileOps g_atomic_file_ops = k_atomic_file_ops_real;

static u32 s_atomic_serial; /* owner platform/atomic_file.cpp: the <n> of the temporary names */

enum { ATOMIC_SUFFIX_ROOM = 56, ATOMIC_NAME_TRIES = 64, ATOMIC_PATH_MAX = 4096 };
static_assert(ATOMIC_NAMES_SIZE >= 4 * (ATOMIC_PATH_MAX + ATOMIC_SUFFIX_ROOM), "room for the four names");

static void atomic_step(AtomicStep step, const char *path) {
  if (g_atomic_file_ops.step) g_atomic_file_ops.step(step, path);
}

// Frees the names of the stream form; the options and the outcome stay for the caller.
static void atomic_release(AtomicFile *w) {
  free(w->path);
  w->file = nullptr;
  w->path = w->tmp = w->bak = w->stage = nullptr;
}

static void atomic_fail(AtomicFile *w, AtomicFailure failure, int error) {
  w->failed = failure;
  w->error = error;
}

// [SECTION] Names: the link's target, the temporary and .bak names

int snes_file_replace_target(const char *path, char *out, size_t cap) {
  if (!path || !*path || !out || cap == 0) {
    errno = EINVAL;
    return 0;
  }
  const size_t n = strlen(path);
  if (n >= cap) {
    errno = ENAMETOOLONG;
    return 0;
  }
  memcpy(out, path, n + 1);
  char target[ATOMIC_PATH_MAX];
  for (int hop = 0;; hop++) {
    struct stat st;
    // Missing (a dangling link's target, or a first write) or not a link: this name.
    if (lstat(out, &st) != 0 || !S_ISLNK(st.st_mode)) return 1;
    if (hop == ATOMIC_LINK_HOPS) {
      errno = ELOOP;
      return 0;
    }
    const ssize_t k = readlink(out, target, sizeof target);
    if (k < 0) return 0;
    if ((size_t)k >= sizeof target) {
      errno = ENAMETOOLONG;
      return 0;
    }
    if (k == 0) {
      errno = ENOENT;
      return 0;
    }
    target[k] = 0;
    // An absolute target replaces the name; a relative one is read from the link's folder.
    const char *slash = strrchr(out, '/');
    const size_t keep = target[0] == '/' || !slash ? 0 : (size_t)(slash - out) + 1;
    if (keep + (size_t)k >= cap) {
      errno = ENAMETOOLONG;
      return 0;
    }
    memcpy(out + keep, target, (size_t)k + 1);
  }
}

int snes_file_bak_path(const char *path, char *out, size_t cap) {
  if (!out || cap == 0) return 0;
  const bool ok = snes_file_replace_target(path, out, cap) && strlen(out) + 5 <= cap;
  if (!ok) {
    out[0] = 0;
    return 0;
  }
  strcat(out, ".bak");
  return 1;
}

// The ATOMIC_NODE_* kind of what is not a regular file.
static int node_kind(const struct stat *st) {
  if (S_ISDIR(st->st_mode)) return ATOMIC_NODE_FOLDER;
  if (S_ISFIFO(st->st_mode)) return ATOMIC_NODE_FIFO;
  return S_ISCHR(st->st_mode) || S_ISBLK(st->st_mode) ? ATOMIC_NODE_DEVICE : ATOMIC_NODE_OTHER;
}

// What is at a ".bak" name, as the rotation takes it: ATOMIC_NODE_NONE when the old file
// may go there (nothing, a regular file, a link to one or a link that leads nowhere: the
// rename replaces the link itself), else the kind of the thing that must stay as it is.
static int bak_node(const char *bak) {
  struct stat st;
  if (lstat(bak, &st) != 0 || S_ISREG(st.st_mode)) return ATOMIC_NODE_NONE;
  if (!S_ISLNK(st.st_mode)) return node_kind(&st);
  if (stat(bak, &st) != 0 || S_ISREG(st.st_mode)) return ATOMIC_NODE_NONE;
  return node_kind(&st) + ATOMIC_NODE_LINKED;
}

// Fills the record for a replace of path: the target (through links) and the names beside
// it, in names (cap bytes, or a new allocation when names is null). 1 when done; 0 with
// `failed` and `error` set: nothing held, but for a target that is no regular file,
// whose name stays in `path` for the caller's line (released as after any failure). No
// stdio.
static int atomic_prepare(AtomicFile *w, const char *path, unsigned options, char *names, size_t cap) {
  memset(w, 0, sizeof *w);
  w->fd = -1;
  w->keep_bak = (options & ATOMIC_NO_BAK) ? 1 : 0;
  w->quiet = (options & ATOMIC_QUIET) ? 1 : 0;
  char target[ATOMIC_PATH_MAX];
  if (!snes_file_replace_target(path, target, sizeof target)) {
    atomic_fail(w, ATOMIC_FAIL_OPEN, errno);
    return 0;
  }
  // A folder (or a link to one) is no file to replace: refused before anything is written.
  struct stat st;
  const bool exists = lstat(target, &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    atomic_fail(w, ATOMIC_FAIL_OPEN, EISDIR);
    return 0;
  }
  // Nor is a FIFO, a device or a socket: the rename would put a plain file in its place
  // (and the old node would become ".bak").
  if (exists && !S_ISREG(st.st_mode)) {
    atomic_fail(w, ATOMIC_FAIL_NOT_REGULAR, EINVAL);
    w->refused = node_kind(&st) + (strcmp(target, path) != 0 ? ATOMIC_NODE_LINKED : 0);
  }
  const size_t n = strlen(target);
  const size_t room = n + ATOMIC_SUFFIX_ROOM;
  if (names && 4 * room > cap) {
    atomic_fail(w, ATOMIC_FAIL_OPEN, ENAMETOOLONG);
    return 0;
  }
  char *block = names ? names : (char *)malloc(4 * room);
  if (!block) {
    atomic_fail(w, ATOMIC_FAIL_OPEN, ENOMEM);
    return 0;
  }
  w->path = block;
  w->tmp = block + room;
  w->bak = block + 2 * room;
  w->stage = block + 3 * room;
  memcpy(w->path, target, n + 1);
  safe_format(w->bak, room, "%s.bak", target);
  if (w->failed == ATOMIC_FAIL_NONE) return 1;
  w->tmp = w->stage = nullptr; /* a refused target keeps only its name, in w->path */
  return 0;
}

// The text of an ATOMIC_NODE_* code, for the end of a line after the name.
static const char *node_text(int node) {
  static const char *const k_is[ATOMIC_NODE_LINKED] = {"it is not a regular file", "it is a FIFO, not a regular file",
                                                       "it is a device, not a regular file", "it is not a regular file",
                                                       "it is a folder, not a regular file"};
  static const char *const k_leads[ATOMIC_NODE_LINKED] = {
      "it leads to something that is not a regular file", "it leads to a FIFO, not a regular file",
      "it leads to a device, not a regular file", "it leads to something that is not a regular file",
      "it leads to a folder, not a regular file"};
  const int kind = node & (ATOMIC_NODE_LINKED - 1);
  const char *text = (node & ATOMIC_NODE_LINKED) ? k_leads[kind] : k_is[kind];
  return text ? text : k_is[0];
}

const char *snes_file_atomic_bak_reason(const AtomicFile *w) {
  return w && w->bak_refused ? node_text(w->bak_refused) : nullptr;
}

const char *snes_file_atomic_reason(const AtomicFile *w) {
  if (!w) return "unknown error";
  if (w->failed == ATOMIC_FAIL_NOT_REGULAR) return node_text(w->refused);
  // strerrordesc_np: the error's text from the C library's table, without the locale.
  const char *why = w->error ? strerrordesc_np(w->error) : nullptr;
  return why ? why : "unknown error";
}

// The temporary and second names of the next number.
static void atomic_number(AtomicFile *w) {
  const size_t room = (size_t)(w->bak - w->tmp);
  const long pid = platform_process_id();
  const u32 serial = __atomic_add_fetch(&s_atomic_serial, 1, __ATOMIC_RELAXED);
  safe_format(w->tmp, room, "%s.tmp.%ld.%u", w->path, pid, serial);
  safe_format(w->stage, room, "%s.bak.tmp.%ld.%u", w->path, pid, serial);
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
  char dir[ATOMIC_PATH_MAX];
  const size_t n = (size_t)(slash - path);
  if (n >= sizeof dir) return;
  memcpy(dir, path, n);
  dir[n] = 0;
  g_atomic_file_ops.dir_commit(dir);
}

// [SECTION] The replace

// The line of a failed write: the file being written and why, the temporary file as a
// detail ("Unable to write config.ini: No space left on device (temporary file ...)").
static void say_unable(const AtomicFile *w) {
  fprintf(stderr, "Unable to write %s: %s (temporary file %s)\n", w->path, snes_file_atomic_reason(w),
          w->tmp ? w->tmp : "not made");
}

FILE *snes_file_atomic_open(AtomicFile *w, const char *path, unsigned options) {
  if (!atomic_prepare(w, path, options, nullptr, 0)) {
    if (!w->quiet) {
      if (w->failed == ATOMIC_FAIL_NOT_REGULAR)
        fprintf(stderr, "Unable to write %s: %s%s%s%s; nothing written\n", path, snes_file_atomic_reason(w),
                (w->refused & ATOMIC_NODE_LINKED) ? " (" : "", (w->refused & ATOMIC_NODE_LINKED) ? w->path : "",
                (w->refused & ATOMIC_NODE_LINKED) ? ")" : "");
      else
        fprintf(stderr, "Unable to write %s: %s\n", path ? path : "(none)", strerror(w->error));
      atomic_release(w);
    }
    return nullptr;
  }
  // A name left by a process that died with the same id is taken: the next number is.
  for (int attempt = 0; attempt < ATOMIC_NAME_TRIES; attempt++) {
    atomic_number(w);
    errno = 0;
    w->file = g_atomic_file_ops.open(w->tmp, "wbx");
    if (w->file || errno != EEXIST) break;
  }
  if (!w->file) {
    atomic_fail(w, ATOMIC_FAIL_OPEN, errno);
    if (!w->quiet) {
      say_unable(w);
      atomic_release(w);
    }
    return nullptr;
  }
  atomic_step(ATOMIC_STEP_CREATED, w->path);
  return w->file;
}

FILE *snes_file_atomic_begin(AtomicFile *w, const char *path) { return snes_file_atomic_open(w, path, 0); }

int snes_file_atomic_open_fd(AtomicFile *w, const char *path, unsigned options, char *names, size_t cap) {
  if (!names) {
    memset(w, 0, sizeof *w);
    w->fd = -1;
    atomic_fail(w, ATOMIC_FAIL_OPEN, EINVAL);
    return -1;
  }
  if (!atomic_prepare(w, path, options | ATOMIC_QUIET, names, cap)) return -1;
  for (int attempt = 0; attempt < ATOMIC_NAME_TRIES; attempt++) {
    atomic_number(w);
    w->fd = open(w->tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (w->fd >= 0 || errno != EEXIST) break;
  }
  if (w->fd < 0) {
    atomic_fail(w, ATOMIC_FAIL_OPEN, errno);
    return -1;
  }
  atomic_step(ATOMIC_STEP_CREATED, w->path);
  return w->fd;
}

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
      // A folder made at ".bak" since it was looked at: it stays, and no backup is kept
      // (the old file is still at the path, only linked).
      if (!ok && err == EISDIR) {
        w->bak_refused = ATOMIC_NODE_FOLDER;
        return 1;
      }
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

// After the temporary file is committed and closed: the old file to .bak, the new one
// over the path, the folder committed. 1 when the new file is in place; on failure the
// old file is where it was and the temporary file is gone. No stdio when quiet.
static int atomic_publish(AtomicFile *w) {
  const AtomicFileOps *op = &g_atomic_file_ops;
  atomic_step(ATOMIC_STEP_SYNCED, w->path);
  int moved = 0;
  const bool rotate = !w->keep_bak && platform_file_exists(w->path);
  // A ".bak" that is no regular file stays as it is: the file is written without a backup.
  if (rotate) w->bak_refused = bak_node(w->bak);
  if (rotate && !w->bak_refused && !rotate_to_bak(w, &moved)) {
    if (!w->quiet) fprintf(stderr, "Unable to rotate %s to %s\n", w->path, w->bak);
    op->remove(w->tmp);
    return 0;
  }
  if (op->rename(w->tmp, w->path) != 0) {
    atomic_fail(w, ATOMIC_FAIL_PUBLISH, errno);
    if (!w->quiet) fprintf(stderr, "Unable to publish %s\n", w->path);
    if (moved) op->rename(w->bak, w->path);
    op->remove(w->tmp);
    return 0;
  }
  atomic_step(ATOMIC_STEP_PUBLISHED, w->path);
  // The new file is in place; committing the folder makes its name survive a power cut.
  // A folder that cannot be committed (some file systems refuse) leaves the file in place.
  commit_folder_of(w->path);
  atomic_step(ATOMIC_STEP_DIR_SYNCED, w->path);
  atomic_fail(w, ATOMIC_FAIL_NONE, 0);
  if (w->bak_refused && !w->quiet)
    fprintf(stderr, "%s is written without a backup: %s: %s, and stays as it is\n", w->path, w->bak,
            node_text(w->bak_refused));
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
    // A write the caller gave up on keeps the reason it recorded.
    if (keep || w->failed == ATOMIC_FAIL_NONE) atomic_fail(w, ATOMIC_FAIL_WRITE, err);
    if (keep && !w->quiet) say_unable(w);
    op->remove(w->tmp);
    atomic_release(w);
    return 0;
  }
  const int placed = atomic_publish(w);
  atomic_release(w);
  return placed;
}

int snes_file_atomic_end_fd(AtomicFile *w, int keep) {
  if (w->fd < 0) return 0;
  bool ok = keep != 0;
  int err = 0;
  if (ok) atomic_step(ATOMIC_STEP_WRITTEN, w->path);
  if (ok && fsync(w->fd) != 0) {
    ok = false;
    err = errno;
  }
  if (close(w->fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  w->fd = -1;
  if (!ok) {
    atomic_fail(w, ATOMIC_FAIL_WRITE, err);
    g_atomic_file_ops.remove(w->tmp);
    return 0;
  }
  return atomic_publish(w);
}

int snes_file_replace(const char *path, const void *data, size_t len, unsigned options, AtomicFile *outcome) {
  AtomicFile local;
  AtomicFile *w = outcome ? outcome : &local;
  if (!path || !*path || (!data && len)) {
    memset(w, 0, sizeof *w);
    w->fd = -1;
    atomic_fail(w, ATOMIC_FAIL_OPEN, EINVAL);
    return 0;
  }
  FILE *f = snes_file_atomic_open(w, path, options);
  if (!f) {
    atomic_release(w);
    return 0;
  }
  errno = 0;
  bool ok = len == 0 || g_atomic_file_ops.write(data, 1, len, f) == len;
  if (!ok) atomic_fail(w, ATOMIC_FAIL_WRITE, errno);
  if (!ok && !w->quiet) say_unable(w);
  int r = snes_file_atomic_end(w, ok ? 1 : 0);
  return ok && r;
}

int snes_file_write_atomic(const char *path, const void *data, size_t len) {
  return snes_file_replace(path, data, len, 0, nullptr);
}

int snes_file_write_atomic_keep_bak(const char *path, const void *data, size_t len) {
  return snes_file_replace(path, data, len, ATOMIC_NO_BAK, nullptr);
}

// The folder commits after a move: the new name's folder, and the old one's when it is
// another.
static void commit_move(const char *from, const char *to) {
  atomic_step(ATOMIC_STEP_PUBLISHED, to);
  commit_folder_of(to);
  const char *a = strrchr(from, '/'), *b = strrchr(to, '/');
  const size_t la = a ? (size_t)(a - from) : 0, lb = b ? (size_t)(b - to) : 0;
  if (la != lb || strncmp(from, to, la) != 0) commit_folder_of(from); /* the old name left that folder */
  atomic_step(ATOMIC_STEP_DIR_SYNCED, to);
}

int snes_file_move_atomic(const char *from, const char *to) {
  if (!from || !to || !*from || !*to) return 0;
  if (g_atomic_file_ops.rename(from, to) != 0) return 0;
  commit_move(from, to);
  return 1;
}

int snes_file_move_noreplace(const char *from, const char *to) {
  if (!from || !to || !*from || !*to) {
    errno = EINVAL;
    return 0;
  }
  int (*move)(const char *, const char *) = g_atomic_file_ops.rename_noreplace;
  if ((move ? move : rename_noreplace_real)(from, to) != 0) return 0;
  commit_move(from, to);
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
