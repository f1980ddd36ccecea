// Outside files on POSIX: stat first, then open with O_NONBLOCK (which makes the open of
// a FIFO return at once instead of waiting for a writer), check the descriptor again, and
// hand back a normal blocking stream for a regular file.
#include "platform/outside_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Opens paths for reading or writing but hands out streams for regular files only, reporting
// anything else as a PlatformFileKind. The openers look at the path first and then pass the open
// descriptor to one shared check, because the path may be replaced between the look and the open.
// That check takes over the descriptor, which ends up either inside the returned stream or closed.
// The write side also sets errno on failure, and the message functions turn kind and errno into
// text. Reading a whole file into memory builds on the read opener.
static PlatformFileKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return PLATFORM_FILE_REGULAR;
  if (S_ISDIR(mode)) return PLATFORM_FILE_DIRECTORY;
  if (S_ISFIFO(mode)) return PLATFORM_FILE_FIFO;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return PLATFORM_FILE_DEVICE;
  return PLATFORM_FILE_OTHER;
}

// ENOTDIR means a parent in the path is not a folder, so nothing can stand there. Other errors,
// such as EACCES, leave open whether something exists.
static PlatformFileKind kind_of_errno(int e) {
  return e == ENOENT || e == ENOTDIR || e == ENAMETOOLONG ? PLATFORM_FILE_MISSING : PLATFORM_FILE_UNREADABLE;
}

// stat follows links: a link to a regular file counts as regular, a dangling one as missing. After
// a failed stat errno is left as it was, which platform_open_write relies on.
PlatformFileKind platform_file_kind(const char *path) {
  if (!path || !*path) return PLATFORM_FILE_MISSING;
  struct stat st;
  if (stat(path, &st) != 0) return kind_of_errno(errno);
  return kind_of_mode(st.st_mode);
}

// The texts are predicates, made to follow "it" in a message.
const char *platform_file_kind_text(PlatformFileKind kind) {
  switch (kind) {
  case PLATFORM_FILE_REGULAR: return "is a regular file";
  case PLATFORM_FILE_MISSING: return "does not exist";
  case PLATFORM_FILE_DIRECTORY: return "is a directory, not a file";
  case PLATFORM_FILE_FIFO: return "is a FIFO, not a regular file";
  case PLATFORM_FILE_DEVICE: return "is a device, not a regular file";
  case PLATFORM_FILE_OTHER: return "is not a regular file";
  case PLATFORM_FILE_UNREADABLE: return "cannot be read";
  case PLATFORM_FILE_TOO_LARGE: return "is too large";
  case PLATFORM_FILE_NO_MEMORY: return "does not fit in memory";
  }
  // Reached only for a value outside the enum; without a default case a compiler can warn about a
  // kind that has no text.
  return "is not a regular file";
}

static void set_kind(PlatformFileKind *out, PlatformFileKind kind) {
  if (out) *out = kind;
}

// The descriptor as a blocking stream when it is a regular file; closes it otherwise.
static FILE *stream_of(int fd, const char *mode, PlatformFileKind *kind) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    set_kind(kind, PLATFORM_FILE_UNREADABLE);
    return nullptr;
  }
  PlatformFileKind k = kind_of_mode(st.st_mode);
  int flags = k == PLATFORM_FILE_REGULAR ? fcntl(fd, F_GETFL) : -1;
  // Only O_NONBLOCK is cleared, so O_APPEND survives for an appending stream.
  if (k != PLATFORM_FILE_REGULAR || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    // A regular file gets here only when fcntl failed; otherwise the real kind is reported.
    set_kind(kind, k == PLATFORM_FILE_REGULAR ? PLATFORM_FILE_UNREADABLE : k);
    return nullptr;
  }
  // From here on the stream owns the descriptor, and fclose closes both.
  FILE *f = fdopen(fd, mode);
  if (!f) {
    close(fd);
    set_kind(kind, PLATFORM_FILE_UNREADABLE);
    return nullptr;
  }
  set_kind(kind, PLATFORM_FILE_REGULAR);
  return f;
}

FILE *platform_open_regular(const char *path, PlatformFileKind *kind) {
  PlatformFileKind k = platform_file_kind(path);
  if (k != PLATFORM_FILE_REGULAR) {
    set_kind(kind, k);
    return nullptr;
  }
  // O_NOCTTY keeps a terminal found at path from becoming the controlling one; O_CLOEXEC keeps the
  // descriptor out of programs started later.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    set_kind(kind, kind_of_errno(errno));
    return nullptr;
  }
  return stream_of(fd, "rb", kind);
}

// Asks the descriptor, so the stream's position does not move; -1 for a null stream or a failed
// fstat.
i64 platform_open_file_size(FILE *f) {
  struct stat st;
  if (!f || fstat(fileno(f), &st) != 0) return -1;
  return (i64)st.st_size;
}

FILE *platform_open_write(const char *path, PlatformWriteMode mode, PlatformFileKind *kind) {
  const bool exclusive = mode == PLATFORM_WRITE_EXCLUSIVE;
  PlatformFileKind k = platform_file_kind(path);
  // A missing file may be created below, but an empty path also counts as missing and has to be
  // stopped here.
  if (k == PLATFORM_FILE_MISSING && (!path || !*path)) {
    set_kind(kind, PLATFORM_FILE_UNREADABLE);
    errno = ENOENT;
    return nullptr;
  }
  // An early answer only; O_EXCL below decides when a file appears after the look.
  if (k == PLATFORM_FILE_REGULAR && exclusive) {
    set_kind(kind, k);
    errno = EEXIST;
    return nullptr;
  }
  if (k != PLATFORM_FILE_MISSING && k != PLATFORM_FILE_REGULAR) {
    set_kind(kind, k == PLATFORM_FILE_UNREADABLE ? PLATFORM_FILE_UNREADABLE : k);
    // For an unreadable path errno still holds the error from stat; a folder, FIFO or device gives
    // EINVAL.
    errno = k == PLATFORM_FILE_UNREADABLE ? errno : EINVAL;
    return nullptr;
  }
  // O_NONBLOCK: a FIFO put in place since the look opens with ENXIO instead of waiting
  // for a reader. O_TRUNC only touches a regular file, which the descriptor check below
  // confirms (a device or FIFO ignores it).
  int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // O_EXCL also refuses a dangling link, which the look above reports as missing.
  flags |= exclusive ? O_EXCL : mode == PLATFORM_WRITE_APPEND ? O_APPEND : O_TRUNC;
  int fd = open(path, flags, 0666);
  if (fd < 0) {
    const int e = errno;
    // ENXIO is the answer of a FIFO without a reader.
    set_kind(kind, e == EEXIST ? PLATFORM_FILE_REGULAR : e == ENXIO ? PLATFORM_FILE_FIFO : PLATFORM_FILE_UNREADABLE);
    errno = e == ENXIO ? EINVAL : e;
    return nullptr;
  }
  // A local kind, so errno can be chosen below even when the caller passed no kind.
  PlatformFileKind got = PLATFORM_FILE_REGULAR;
  FILE *f = stream_of(fd, mode == PLATFORM_WRITE_APPEND ? "ab" : "wb", &got);
  set_kind(kind, got);
  // The close inside stream_of may have changed errno, so it is set afresh from the kind.
  if (!f) errno = got == PLATFORM_FILE_UNREADABLE ? EIO : EINVAL;
  return f;
}

FILE *platform_create_regular(const char *path, int exclusive, PlatformFileKind *kind) {
  return platform_open_write(path, exclusive ? PLATFORM_WRITE_EXCLUSIVE : PLATFORM_WRITE_TRUNCATE, kind);
}

// Returns buf, so the call can stand directly among printf arguments. For the three kinds tested
// here the error number explains more than the kind: an exclusive write over a file gives the text
// for EEXIST. An error of 0 is shown as EIO.
const char *platform_write_refusal(PlatformFileKind kind, int error, char *buf, size_t cap) {
  if (!buf || cap == 0) return "";
  if (kind == PLATFORM_FILE_UNREADABLE || kind == PLATFORM_FILE_MISSING || kind == PLATFORM_FILE_REGULAR)
    snprintf(buf, cap, "cannot be written: %s", strerror(error ? error : EIO));
  else
    snprintf(buf, cap, "%s", platform_file_kind_text(kind));
  return buf;
}

FILE *platform_open_write_said(const char *path, PlatformWriteMode mode, const char *who) {
  PlatformFileKind kind;
  FILE *f = platform_open_write(path, mode, &kind);
  if (!f) {
    // Printing may change errno, so it is saved here and restored for the caller.
    const int e = errno;
    char why[160];
    fprintf(stderr, "%s: cannot write '%s': it %s\n", who ? who : "morvek", path ? path : "",
            platform_write_refusal(kind, e, why, sizeof why));
    errno = e;
  }
  return f;
}

// The caller frees the buffer. A file of exactly max bytes is still accepted, and length stays 0
// on every failure.
u8 *platform_read_regular(const char *path, u64 max, u64 *length, PlatformFileKind *kind) {
  if (length) *length = 0;
  FILE *f = platform_open_regular(path, kind);
  if (!f) return nullptr;
  i64 have = platform_open_file_size(f);
  if (have < 0) {
    fclose(f);
    set_kind(kind, PLATFORM_FILE_UNREADABLE);
    return nullptr;
  }
  u64 size = (u64)have;
  // The second test keeps size + 1 below from wrapping to 0.
  if (size > max || size >= (u64)SIZE_MAX) {
    fclose(f);
    set_kind(kind, PLATFORM_FILE_TOO_LARGE);
    return nullptr;
  }
  // The extra byte holds a closing zero that length does not count; it also makes an empty file
  // ask for 1 byte, so null can only mean that memory ran out.
  u8 *buf = (u8 *)malloc((size_t)size + 1);
  if (!buf) {
    fclose(f);
    set_kind(kind, PLATFORM_FILE_NO_MEMORY);
    return nullptr;
  }
  // A file that shrank since it was measured gives a short read and counts as unreadable; bytes
  // added since then are not read.
  bool whole = fread(buf, 1, (size_t)size, f) == (size_t)size && !ferror(f);
  fclose(f);
  if (!whole) {
    free(buf);
    set_kind(kind, PLATFORM_FILE_UNREADABLE);
    return nullptr;
  }
  buf[size] = 0;
  if (length) *length = size;
  return buf;
}
