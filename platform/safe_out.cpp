// The signal-safe formatter and its buffered writer (see safe_out.h).
#include "platform/safe_out.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>

// Formats text with a printf subset and sends it to a descriptor or into memory, using no heap and
// no stdio. All output passes through safe_out_write, whose target is chosen by the fd given to
// safe_out_init: a negative one fills the caller's buffer as a NUL-terminated text and cuts what
// does not fit, any other makes the buffer a staging area that is written out when full. A
// descriptor user must therefore end with safe_out_flush, or the last bytes stay in the buffer.
// safe_out_vprintf parses the format, and its number conversions build digits in small stack
// arrays before field pads them.
bool safe_write_all(int fd, const char *p, size_t n) {
  while (n) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO; /* nothing taken and no error: the device is full or gone */
      return false;
    }
    // write may take only part of the bytes, so the loop goes on with the rest.
    p += w;
    n -= (size_t)w;
  }
  return true;
}

void safe_out_init(SafeOut *o, int fd, char *buf, size_t cap) {
  o->fd = fd;
  o->buf = buf;
  o->cap = cap;
  o->len = 0;
  o->len_total = 0;
  o->failed = false;
  o->error = 0;
  // An empty text is terminated at once, so the buffer can be read even if nothing is ever
  // written.
  if (fd < 0 && cap) buf[0] = 0;
}

bool safe_out_flush(SafeOut *o) {
  if (o->fd < 0) return true;
  if (o->len && !safe_write_all(o->fd, o->buf, o->len)) {
    // Only the first error is kept, and failed stays set, so a later write that succeeds does not
    // hide lost output.
    if (!o->failed) o->error = errno;
    o->failed = true;
  }
  // The buffer is emptied even after a failure. Its bytes are lost, but there is room for the next
  // write.
  o->len = 0;
  return !o->failed;
}

void safe_out_write(SafeOut *o, const char *p, size_t n) {
  // Counts the full length before any cut, which is how safe_vformat can return the size the whole
  // text needed.
  o->len_total += n;
  if (o->fd < 0) { /* a text buffer: keep what fits before the NUL */
    if (!o->cap) return;
    // One byte is held back for the NUL, so len never passes cap - 1 and this cannot wrap below
    // zero.
    const size_t room = o->cap - 1 - o->len;
    const size_t k = n < room ? n : room;
    memcpy(o->buf + o->len, p, k);
    o->len += k;
    o->buf[o->len] = 0;
    return;
  }
  while (n) {
    if (o->len == o->cap && !safe_out_flush(o)) return;
    const size_t room = o->cap - o->len;
    const size_t k = n < room ? n : room;
    memcpy(o->buf + o->len, p, k);
    o->len += k;
    p += k;
    n -= k;
  }
}

void safe_out_puts(SafeOut *o, const char *s) {
  if (s) safe_out_write(o, s, strlen(s));
}

void safe_out_putc(SafeOut *o, char c) { safe_out_write(o, &c, 1); }

static void pad(SafeOut *o, char c, int n) {
  for (; n > 0; n--) safe_out_write(o, &c, 1);
}

// One field: sign or prefix, then body, padded to width (zeros between the prefix and the
// body when zero is set and the field is not left-aligned).
static void field(SafeOut *o, const char *prefix, const char *body, size_t body_len, int width, bool left,
                  bool zero) {
  const size_t plen = strlen(prefix);
  // Zero or negative when the text already fills the width; pad then writes nothing, and the text
  // is never cut. With width 6, "-" and "42" leave 3: "-00042" with zeros, "   -42" with spaces.
  const int fill = width - (int)(plen + body_len);
  if (!left && !zero) pad(o, ' ', fill);
  safe_out_write(o, prefix, plen);
  if (!left && zero) pad(o, '0', fill);
  safe_out_write(o, body, body_len);
  if (left) pad(o, ' ', fill);
}

// The digits of v in base (16 with upper or lower letters), at least min_digits of them,
// at the end of out (32 bytes); the first digit's index.
static int digits(unsigned long long v, unsigned base, bool upper, int min_digits, char out[32]) {
  const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  int i = 32;
  // Runs at least once, so 0 gives "0". Digits come out lowest first and fill the array from its
  // end: 42 in base 10 lands at 30 and 31, and the result 30 gives callers a length of 32 - 30 =
  // 2.
  do {
    out[--i] = set[v % base];
    v /= base;
  } while (v && i > 0);
  while (32 - i < min_digits && i > 0) out[--i] = '0';
  return i;
}

static void put_double(SafeOut *o, double x, int prec, int width, bool left, bool zero) {
  const char *sign = "";
  // Negative zero compares equal to 0, and only the sign of 1 / x tells it apart.
  if (x < 0 || (x == 0 && 1 / x < 0)) {
    sign = "-";
    x = -x;
  }
  if (x != x || x >= 1e18) { /* nan, inf and values past the exact range */
    field(o, sign, x != x ? "nan" : "inf", 3, width, left, false);
    return;
  }
  // Keeps scale at 10^15 or less, and the whole number well inside text.
  if (prec > 15) prec = 15;
  unsigned long long scale = 1;
  for (int k = 0; k < prec; k++) scale *= 10;
  unsigned long long ip = (unsigned long long)x;
  // Rounded to nearest; an exact tie (only dyadic fractions have one) to even, as the C
  // library rounds.
  const double scaled = (x - (double)ip) * (double)scale;
  unsigned long long fp = (unsigned long long)scaled;
  const double rest = scaled - (double)fp;
  // With no decimals the tie looks at the whole part instead: 2.5 stays "2", and 3.5 goes up to
  // "4".
  if (rest > 0.5 || (rest == 0.5 && (prec ? (fp & 1) : (ip & 1)))) fp++;
  // Rounding can carry into the whole part: 0.999 with two decimals gives fp 99, rounded to 100,
  // which becomes 1 and 0, so "1.00".
  if (fp >= scale) {
    ip++;
    fp -= scale;
  }
  char text[64], d[32];
  int n = 0;
  const int a = digits(ip, 10, false, 1, d);
  memcpy(text, d + a, (size_t)(32 - a));
  n = 32 - a;
  if (prec > 0) {
    text[n++] = '.';
    // The minimum of prec digits keeps leading zeros: 1.05 with two decimals has fp 5 and must
    // print "05".
    const int b = digits(fp, 10, false, prec, d);
    memcpy(text + n, d + b, (size_t)(32 - b));
    n += 32 - b;
  }
  field(o, sign, text, (size_t)n, width, left, zero);
}

void safe_out_vprintf(SafeOut *o, const char *fmt, va_list ap) {
  for (const char *p = fmt; *p;) {
    if (*p != '%') {
      const char *q = p;
      while (*q && *q != '%') q++;
      safe_out_write(o, p, (size_t)(q - p));
      p = q;
      continue;
    }
    const char *start = p++;
    bool left = false, zero = false;
    // '+', ' ' and '#' are accepted but change nothing.
    for (;; p++) {
      if (*p == '-') left = true;
      else if (*p == '0') zero = true;
      else if (*p != '+' && *p != ' ' && *p != '#') break;
    }
    int width = 0, prec = -1;
    while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    if (*p == '.') {
      prec = 0;
      for (p++; *p >= '0' && *p <= '9'; p++) prec = prec * 10 + (*p - '0');
    }
    int longs = 0; /* -2 hh, -1 h, 1 l, 2 ll, 3 z */
    if (*p == 'h') {
      longs = -1;
      if (*++p == 'h') longs = -2, p++;
    } else if (*p == 'l') {
      longs = 1;
      if (*++p == 'l') longs = 2, p++;
    } else if (*p == 'z') {
      longs = 3;
      p++;
    }
    const char conv = *p ? *p++ : 0;
    char d[32];
    switch (conv) {
    case 'd':
    case 'i': {
      // The type taken here must match what the caller passed, or the later arguments are read
      // wrongly. A short or char arrives as an int and is narrowed afterwards.
      long long v = longs >= 2 ? va_arg(ap, long long) : longs == 1 ? va_arg(ap, long) : va_arg(ap, int);
      if (longs == -1) v = (short)v;
      if (longs == -2) v = (signed char)v;
      // Negated as unsigned, because the lowest long long has no positive counterpart.
      const unsigned long long mag = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
      const int i = digits(mag, 10, false, prec < 0 ? 1 : prec, d);
      // A precision switches zero padding off, as in C: "%05.3d" of 7 gives two spaces and "007".
      field(o, v < 0 ? "-" : "", d + i, (size_t)(32 - i), width, left, zero && prec < 0);
      break;
    }
    case 'u':
    case 'x':
    case 'X': {
      unsigned long long v = longs == 3   ? va_arg(ap, size_t)
                             : longs >= 2 ? va_arg(ap, unsigned long long)
                             : longs == 1 ? va_arg(ap, unsigned long)
                                          : va_arg(ap, unsigned);
      if (longs == -1) v = (unsigned short)v;
      if (longs == -2) v = (unsigned char)v;
      const int i = digits(v, conv == 'u' ? 10 : 16, conv == 'X', prec < 0 ? 1 : prec, d);
      field(o, "", d + i, (size_t)(32 - i), width, left, zero && prec < 0);
      break;
    }
    case 'p': {
      const void *v = va_arg(ap, void *);
      if (!v) {
        field(o, "", "(nil)", 5, width, left, false);
        break;
      }
      const int i = digits((unsigned long long)(uintptr_t)v, 16, false, 1, d);
      field(o, "0x", d + i, (size_t)(32 - i), width, left, zero);
      break;
    }
    case 'c': {
      const char c = (char)va_arg(ap, int);
      field(o, "", &c, 1, width, left, false);
      break;
    }
    case 's': {
      const char *s = va_arg(ap, const char *);
      if (!s) s = "(null)";
      size_t n = 0;
      while (s[n] && (prec < 0 || n < (size_t)prec)) n++;
      field(o, "", s, n, width, left, false);
      break;
    }
    case 'f': put_double(o, va_arg(ap, double), prec < 0 ? 6 : prec, width, left, zero); break;
    case '%': safe_out_putc(o, '%'); break;
    // Takes no argument from ap. A lone '%' at the end of the format also lands here and is
    // written as it stands.
    default: safe_out_write(o, start, (size_t)(p - start)); break; /* not ours: as written */
    }
  }
}

void safe_out_printf(SafeOut *o, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  safe_out_vprintf(o, fmt, ap);
  va_end(ap);
}

size_t safe_vformat(char *out, size_t cap, const char *fmt, va_list ap) {
  SafeOut o;
  safe_out_init(&o, -1, out, cap);
  safe_out_vprintf(&o, fmt, ap);
  // The full length without the NUL, as snprintf returns it; a result of cap or more means the
  // text was cut.
  return o.len_total;
}

size_t safe_format(char *out, size_t cap, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const size_t n = safe_vformat(out, cap, fmt, ap);
  va_end(ap);
  return n;
}

void safe_fd_printf(int fd, const char *fmt, ...) {
  char buf[1024];
  SafeOut o;
  // Formats into memory first, so a message goes out in one write unless the descriptor takes it
  // in pieces. Anything past 1023 bytes is cut.
  safe_out_init(&o, -1, buf, sizeof buf);
  va_list ap;
  va_start(ap, fmt);
  safe_out_vprintf(&o, fmt, ap);
  va_end(ap);
  // Uses len, the bytes really held, since len_total may be larger than the buffer.
  safe_write_all(fd, buf, o.len);
}
