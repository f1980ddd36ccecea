// Helpers the launcher library's file operations share: opening only regular files (a
// FIFO, folder or device would block the user-interface thread or read for ever), and
// bounded copies of texts that a hook or a creator may have left without a NUL.
#pragma once
#include <cstddef>
#include <cstdio>

#include "platform/types.h"

// The verdict on a path that does not fit the context's 512-byte paths: cut, it could
// name another file, so it is not taken at all.
#define TOLV_PATH_TOO_LONG "This path is too long to use (more than 511 characters)."

// Opens a regular file for binary reading, or gives null (also for anything else that
// exists at the path). With size_out, the file's size in bytes.
FILE *tolv_open_regular(const char *path, i64 *size_out);
// Opens a regular file for binary writing, creating it when it does not exist: emptied
// first ("wb") with truncate, else kept for reading and writing ("r+b"). Null for a path
// that names anything but a regular file, without waiting on a FIFO.
FILE *tolv_open_regular_write(const char *path, bool truncate);
// The path exists and is a regular file.
bool tolv_is_regular(const char *path);
// The path exists and is not a regular file (a folder, FIFO, device or socket).
bool tolv_exists_not_regular(const char *path);
// Copies src (read at most src_cap bytes, so it need not end in a NUL) into dst of
// capacity cap, cut to cap - 1 characters; a null src gives "".
void tolv_copy_text(char *dst, size_t cap, const char *src, size_t src_cap);
// The text holds a carriage return or a line feed.
bool tolv_has_line_break(const char *text);
// ASCII case-insensitive whole-text comparison (A-Z and a-z only); nulls count as "".
bool tolv_text_equal_nocase(const char *a, const char *b);
// The text after the last '/' or '\'.
const char *tolv_last_component(const char *path);
