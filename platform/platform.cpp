// POSIX implementation of the platform services.
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// Thin wrappers over POSIX calls for the environment, files and folders, the clocks and process
// queries. Nothing is remembered here between calls, but the environment and the working directory
// belong to the whole process, so platform_change_dir also moves where later relative paths lead.
// Yes-or-no results are 1 and 0. To make a replaced file durable, platform_file_commit goes before
// the rename and platform_dir_commit on its folder after it.
const char *platform_getenv(const char *name) { return name ? getenv(name) : nullptr; }

int platform_setenv(const char *name, const char *value) {
  if (!name || !*name) return 0;
  // A null value removes the variable, while an empty string sets it to empty.
  if (!value) return unsetenv(name) == 0;
  return setenv(name, value, 1) == 0;
}

int platform_file_exists(const char *path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file counts as one, and a dangling link as
  // missing.
  return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int platform_dir_exists(const char *path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

i64 platform_file_size(const char *path) {
  struct stat st;
  if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return (i64)st.st_size;
}

int platform_file_mtime(const char *path, i64 *seconds) {
  struct stat st;
  if (!path || !seconds || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  *seconds = (i64)st.st_mtime;
  return 1;
}

int platform_file_commit(FILE *f) {
  // The order matters: fflush hands the stream's buffer to the kernel, and fsync can only commit
  // what the kernel already has.
  if (!f || fflush(f) != 0) return 0;
  return fsync(fileno(f)) == 0;
}

int platform_dir_commit(const char *path) {
  // A null or empty path means the working directory. O_DIRECTORY makes the open fail on anything
  // but a folder.
  int fd = open(path && *path ? path : ".", O_RDONLY | O_DIRECTORY);
  if (fd < 0) return 0;
  int ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

int platform_make_dirs(const char *path) {
  if (!path || !*path) return 0;
  char buf[PATH_MAX];
  size_t n = strlen(path);
  if (n >= sizeof buf) return 0;
  memcpy(buf, path, n + 1);
  // Cuts the path at each separator to make the parents first: "a/b/c" makes "a", then "a/b", and
  // the last part after the loop. Starting at 1 skips the leading '/' of an absolute path, which
  // would leave an empty name.
  for (size_t i = 1; i < n; i++) {
    if (buf[i] != '/') continue;
    buf[i] = 0;
    if (mkdir(buf, 0777) != 0 && errno != EEXIST) return 0;
    buf[i] = '/';
  }
  if (mkdir(buf, 0777) != 0 && errno != EEXIST) return 0;
  // EEXIST is also the answer when a plain file has the name, so the result rests on a folder
  // really being there.
  return platform_dir_exists(buf);
}

int platform_full_path(const char *path, char *out, size_t cap) {
  if (!path || !out || cap == 0) return 0;
  char buf[PATH_MAX];
  if (!realpath(path, buf)) return 0;
  size_t n = strlen(buf);
  if (n + 1 > cap) return 0;
  memcpy(out, buf, n + 1);
  return 1;
}

int platform_absolute_path(const char *path, char *out, size_t cap) {
  if (!path || !path[0] || !out || cap == 0) return 0;
  char buf[PATH_MAX * 2];
  size_t n = 0;
  if (path[0] != '/') {
    if (!getcwd(buf, PATH_MAX)) return 0;
    n = strlen(buf);
  }
  size_t plen = strlen(path);
  // Room for the working directory, a separator, the path and its NUL.
  if (n + 1 + plen + 1 > sizeof buf) return 0;
  buf[n++] = '/';
  memcpy(buf + n, path, plen + 1);
  // Fold the parts in place: w is the end of the folded text, always after a '/' run.
  size_t w = 0, r = 0, len = n + plen;
  while (r < len) {
    while (r < len && buf[r] == '/') r++;
    size_t start = r;
    while (r < len && buf[r] != '/') r++;
    size_t part = r - start;
    if (part == 0 || (part == 1 && buf[start] == '.')) continue;
    // In /home/u, "../x//./y" starts as "/home/u/../x//./y". The ".." takes "/home/u" back to
    // "/home", the empty and "." parts add nothing, and the result is "/home/x/y". At the root
    // ".." has nothing to drop.
    if (part == 2 && buf[start] == '.' && buf[start + 1] == '.') {
      while (w > 0 && buf[w - 1] != '/') w--; /* drop the last part */
      if (w > 0) w--;                         /* and its separator */
      continue;
    }
    buf[w++] = '/';
    memmove(buf + w, buf + start, part);
    w += part;
  }
  // Every part was folded away, as in "/a/..", which leaves the root.
  if (w == 0) buf[w++] = '/';
  if (w + 1 > cap) return 0;
  memcpy(out, buf, w);
  out[w] = 0;
  return 1;
}

int platform_module_path(char *out, size_t cap) {
  if (!out || cap == 0) return 0;
  char buf[PATH_MAX];
  // readlink writes no NUL, so the length comes from its result and the terminator is added below.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0 || (size_t)n + 1 > cap) return 0;
  memcpy(out, buf, (size_t)n);
  out[n] = 0;
  return 1;
}

int platform_change_dir(const char *path) { return path && path[0] && chdir(path) == 0; }

int platform_current_dir(char *out, size_t cap) { return out && cap && getcwd(out, cap) != nullptr; }

int platform_desktop_present(void) {
  const char *drv = getenv("SDL_VIDEODRIVER");
  if (drv && (!strcmp(drv, "dummy") || !strcmp(drv, "offscreen"))) return 0;
  const char *x = getenv("DISPLAY"), *w = getenv("WAYLAND_DISPLAY");
  return (x && x[0]) || (w && w[0]);
}

double platform_process_cpu_seconds(void) {
  struct timespec ts;
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return 0.0;
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

u64 platform_monotonic_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (u64)ts.tv_sec * 1000000000ull + (u64)ts.tv_nsec;
}

int platform_local_app_data(char *out, size_t cap) {
  if (!out || cap == 0) return 0;
  const char *v = getenv("LOCALAPPDATA");
  int n;
  if (v && *v) n = snprintf(out, cap, "%s", v);
  else if ((v = getenv("XDG_DATA_HOME")) && *v) n = snprintf(out, cap, "%s", v);
  else if ((v = getenv("HOME")) && *v) n = snprintf(out, cap, "%s/.local/share", v);
  else n = snprintf(out, cap, ".");
  // snprintf returns the length it wanted, so a cut text is reported as 0 although out holds its
  // beginning.
  return n > 0 && (size_t)n < cap;
}

long platform_process_id(void) { return (long)getpid(); }

int platform_process_running(long pid) {
  if (pid <= 0 || pid > INT_MAX) return 1; /* not a single process: nothing to tell */
  // Signal 0 delivers nothing and only checks that the process can be signalled.
  if (kill((pid_t)pid, 0) == 0) return 1;
  return errno != ESRCH; /* EPERM: it runs under another user */
}
