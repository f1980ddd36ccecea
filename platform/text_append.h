// Bounded text building shared by the host and the launcher library: formatted appends
// into a caller's fixed buffer that cut to fit instead of overflowing.
#pragma once
#include <cstddef>

// Appends formatted text to the NUL-terminated text in buf (capacity size), cut to fit.
// When no room is left (length + 1 >= size) nothing is written. Returns the formatter's
// result, or the old length when nothing was written.
int text_appendf(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
