// Shared file and text helpers of the launcher library (see launcher_files.h).
#include "launcher_lib/launcher_files.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The kind is checked on the opened descriptor, so a file swapped for a FIFO between a
// look and the open is still refused; O_NONBLOCK keeps the open itself from waiting for
// a FIFO's other end.
static FILE *open_checked(const char *path, int flags, const char *mode, i64 *size_out) {
  int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) (void)fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  FILE *f = fdopen(fd, mode);
  if (!f) {
    close(fd);
    return nullptr;
  }
  if (size_out) *size_out = (i64)st.st_size;
  return f;
}

FILE *tolv_open_regular(const char *path, i64 *size_out) {
  if (!path || !path[0] || !tolv_is_regular(path)) return nullptr;
  return open_checked(path, O_RDONLY, "rb", size_out);
}

// A path that exists as anything else is refused before the open, so O_TRUNC never
// reaches a device.
FILE *tolv_open_regular_write(const char *path, bool truncate) {
  if (!path || !path[0] || tolv_exists_not_regular(path)) return nullptr;
  return truncate ? open_checked(path, O_WRONLY | O_CREAT | O_TRUNC, "wb", nullptr)
                  : open_checked(path, O_RDWR | O_CREAT, "r+b", nullptr);
}

bool tolv_is_regular(const char *path) {
  struct stat st;
  return path && path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool tolv_exists_not_regular(const char *path) {
  struct stat st;
  return path && path[0] && stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

void tolv_copy_text(char *dst, size_t cap, const char *src, size_t src_cap) {
  if (!dst || cap == 0) return;
  size_t n = src ? strnlen(src, src_cap) : 0;
  if (n > cap - 1) n = cap - 1;
  if (n) memmove(dst, src, n);
  dst[n] = 0;
}

bool tolv_has_line_break(const char *text) { return text && strpbrk(text, "\r\n") != nullptr; }

static char fold(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

bool tolv_text_equal_nocase(const char *a, const char *b) {
  if (!a) a = "";
  if (!b) b = "";
  for (; *a && *b; a++, b++)
    if (fold(*a) != fold(*b)) return false;
  return *a == *b;
}

const char *tolv_last_component(const char *path) {
  if (!path) return "";
  const char *start = path;
  for (const char *p = path; *p; p++)
    if (*p == '/' || *p == '\\') start = p + 1;
  return start;
}
