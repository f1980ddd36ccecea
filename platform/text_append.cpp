// Formatted appends into fixed buffers.
#include "platform/text_append.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

int text_appendf(char *buf, size_t size, const char *fmt, ...) {
  if (!buf || size == 0) return 0;
  // With no terminator inside the buffer this length equals size, so the room check below returns
  // before anything is written.
  size_t len = strnlen(buf, size);
  if (len + 1 >= size) return (int)len;
  va_list ap;
  va_start(ap, fmt);
  int r = vsnprintf(buf + len, size - len, fmt, ap);
  va_end(ap);
  return r;
}
