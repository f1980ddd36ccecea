// POSIX implementation of the platform services.
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

const char *platform_getenv(const char *name) { return name ? getenv(name) : nullptr; }

int platform_setenv(const char *name, const char *value) {
  if (!name || !*name) return 0;
  if (!value) return unsetenv(name) == 0;
  return setenv(name, value, 1) == 0;
}

int platform_file_exists(const char *path) {
  struct stat st;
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

int platform_file_commit(FILE *f) {
  if (!f || fflush(f) != 0) return 0;
  return fsync(fileno(f)) == 0;
}

int platform_make_dirs(const char *path) {
  if (!path || !*path) return 0;
  char buf[PATH_MAX];
  size_t n = strlen(path);
  if (n >= sizeof buf) return 0;
  memcpy(buf, path, n + 1);
  for (size_t i = 1; i < n; i++) {
    if (buf[i] != '/') continue;
    buf[i] = 0;
    if (mkdir(buf, 0777) != 0 && errno != EEXIST) return 0;
    buf[i] = '/';
  }
  if (mkdir(buf, 0777) != 0 && errno != EEXIST) return 0;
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
