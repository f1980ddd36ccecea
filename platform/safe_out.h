// Formatted output that a signal handler may use: a printf-style formatter of its own
// (no locale, no allocation, no lock) writing into a caller's fixed buffer, which goes out
// to a descriptor with write(2) when it fills and when flushed. The crash report and the
// crash lines of standard error are written through it, as are the report sections of
// the lower layers.
//
// Conversions: d i u x X c s p f and %%, with the flags '-' and '0', a width, a precision
// (for s and f) and the lengths hh h l ll z. %f is exact for values below 1e18 (the
// reports' percentages and rates); larger or non-finite values print as "inf" or "nan".
#pragma once
#include <cstdarg>
#include <cstddef>

#include "platform/types.h"

// A buffered writer to fd. With fd < 0 it is a bounded text buffer: what does not fit in
// cap - 1 bytes is dropped, the text stays NUL-terminated and len_total counts every byte
// formatted. failed is set when a write to fd fails (the bytes are then dropped), and error
// keeps the errno of the first failed write.
struct SafeOut {
  int fd;
  char *buf;
  size_t cap;
  size_t len;       /* bytes held in buf */
  size_t len_total; /* bytes formatted since init */
  bool failed;
  int error;
};

void safe_out_init(SafeOut *o, int fd, char *buf, size_t cap);
void safe_out_write(SafeOut *o, const char *p, size_t n);
void safe_out_puts(SafeOut *o, const char *s); /* null writes nothing */
void safe_out_putc(SafeOut *o, char c);
void safe_out_printf(SafeOut *o, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void safe_out_vprintf(SafeOut *o, const char *fmt, va_list ap);
// Writes what buf holds to fd (nothing for a text buffer); false when a write failed.
bool safe_out_flush(SafeOut *o);

// snprintf's contract with this formatter: out (cap > 0) always NUL-terminated, the
// length the whole text would have returned.
size_t safe_format(char *out, size_t cap, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
size_t safe_vformat(char *out, size_t cap, const char *fmt, va_list ap);

// Formatted text straight to fd through a stack buffer of 1 KiB (longer text is cut).
void safe_fd_printf(int fd, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Every byte of p to fd, retrying after a signal; false when a write fails (errno says why:
// EIO for a write that took nothing without an error).
bool safe_write_all(int fd, const char *p, size_t n);
