// Opening outside files: ROM images, settings, key bindings, firmware images, media
// tracks, saves. Such a path may name anything the player (or a hostile archive) put
// there, so a file is opened only when it is a regular file, and never in a way that
// could wait: a FIFO would block the open until a writer appears, a directory opens but
// has no bytes, and a device such as /dev/zero never ends. Anything else is refused
// without being opened, and the caller says so with a line that names the file.
#pragma once
#include "platform/types.h"
#include <cstdio>

enum PlatformFileKind {
  PLATFORM_FILE_REGULAR = 0,
  PLATFORM_FILE_MISSING,    /* nothing of that name (or a folder on the way is missing) */
  PLATFORM_FILE_DIRECTORY,  /* a folder */
  PLATFORM_FILE_FIFO,       /* a named pipe */
  PLATFORM_FILE_DEVICE,     /* a character or block device */
  PLATFORM_FILE_OTHER,      /* a socket or anything else that is not a regular file */
  PLATFORM_FILE_UNREADABLE, /* a regular file that cannot be opened or read through */
  PLATFORM_FILE_TOO_LARGE,  /* a regular file above the reader's limit */
  PLATFORM_FILE_NO_MEMORY,  /* a regular file with no room to read it into */
};

// What the path names now (following symbolic links), without opening it.
PlatformFileKind platform_file_kind(const char *path);
// The end of a refusal line after the path: "is a directory, not a file", "is a FIFO,
// not a regular file", "is a device, not a regular file", "is not a regular file",
// "cannot be read", "is too large", "does not fit in memory", "does not exist"; "is a
// regular file" for PLATFORM_FILE_REGULAR.
const char *platform_file_kind_text(PlatformFileKind kind);

// Opens path for reading ("rb") when it is a regular file: the name is looked at first,
// then opened without waiting and checked again on the open descriptor, so a file swapped
// for a FIFO in between cannot block either. Null otherwise; *kind (when given) says why,
// or PLATFORM_FILE_REGULAR on success.
FILE *platform_open_regular(const char *path, PlatformFileKind *kind);
// The size in bytes of a file opened above; -1 when it cannot be queried.
i64 platform_open_file_size(FILE *f);
// Opens path for writing ("wb", truncating) when it is a regular file or does not exist
// (then it is created); with exclusive set, only when it does not exist yet. Never opens a
// FIFO or a device. Null otherwise, *kind as above (PLATFORM_FILE_REGULAR also when an
// exclusive create found an existing file).
FILE *platform_create_regular(const char *path, int exclusive, PlatformFileKind *kind);

// How platform_open_write opens a file.
enum PlatformWriteMode {
  PLATFORM_WRITE_TRUNCATE,  /* "w": emptied, or created */
  PLATFORM_WRITE_EXCLUSIVE, /* "wx": created; an existing file is refused (errno EEXIST) */
  PLATFORM_WRITE_APPEND,    /* "a": written at its end, or created */
};
// The one open for writing of every file the program writes that is not replaced whole
// (logs, traces, dumps, screenshots): the name is looked at first, then opened without
// waiting (O_NONBLOCK, so a FIFO put there meanwhile cannot block the open) and checked
// again on the descriptor before anything is written; only a regular file or a new one is
// written, never a FIFO, a device or a folder. The stream (blocking again, close-on-exec),
// or null with *kind saying why (PLATFORM_FILE_UNREADABLE for an error of the open itself,
// then errno holds it; for a refused kind errno is EINVAL).
FILE *platform_open_write(const char *path, PlatformWriteMode mode, PlatformFileKind *kind);
// The end of a line after the path, saying why platform_open_write gave no stream: the
// kind's text for what is there ("is a FIFO, not a regular file"), else "cannot be
// written: " and the system's text of error ("Permission denied"). Into buf (cap bytes).
const char *platform_write_refusal(PlatformFileKind kind, int error, char *buf, size_t cap);
// platform_open_write that says why it failed on standard error: "<who>: cannot write
// '<path>': it <platform_write_refusal>". For the diagnostic files, whose switch names the
// file.
FILE *platform_open_write_said(const char *path, PlatformWriteMode mode, const char *who);
// The whole regular file of at most max bytes in a new allocation (one NUL byte beyond
// the end, not counted in *length), or null with *kind saying why (a file that changes
// size while it is read counts as unreadable). The caller frees it.
u8 *platform_read_regular(const char *path, u64 max, u64 *length, PlatformFileKind *kind);
