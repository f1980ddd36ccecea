// Binding files: whole-file reads that tell a missing file from an unreadable one, the
// line walk and text helpers of the binding readers, and the whole-text writer over the
// atomic replace.
#include "launcher_lib/bindings/binding_file.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.h"

// Reads text files whole into memory, cuts them into lines that point into that one buffer, and
// gathers new text in a growing buffer that reaches the atomic writer in one piece. Whole reads
// for the line walk and for plain loading share tolv_file_read, and both line walkers cut through
// tolv_line_next. Split lines own no bytes, so the source text must stay allocated until
// tolv_lines_commit has copied them. An append that fails marks the builder, which turns later
// appends into no-ops and makes the commit write nothing.
int tolv_file_read(const char *path, char **out, i32 *count) {
  *out = nullptr;
  *count = 0;
  if (!path || !*path) return TOLV_FILE_MISSING;
  // Not blocking, so that a FIFO in the file's place is refused instead of waited on.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? TOLV_FILE_MISSING : TOLV_FILE_ERROR;
  struct stat st;
  // Checked on the open descriptor, so the answer is about the very file that is read, even if the
  // path is replaced meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > TOLV_FILE_MAX_BYTES) {
    close(fd);
    return TOLV_FILE_ERROR;
  }
  // The size is a hint: room for one byte more shows a file that grows while it is read,
  // which is then read to its end, within the limit.
  size_t cap = (size_t)st.st_size + 2, n = 0;
  char *buf = (char *)malloc(cap);
  while (buf) {
    // One byte stays reserved for the terminator. A 100-byte file gets cap 102: the first read
    // takes 100, the second asks for 1, gets 0 and ends the loop without growing.
    if (n + 1 == cap) {
      char *grown = n > TOLV_FILE_MAX_BYTES ? nullptr : (char *)realloc(buf, cap * 2);
      if (!grown) {
        // A failed realloc leaves the old block allocated, so it is freed here.
        free(buf);
        buf = nullptr;
        break;
      }
      buf = grown;
      cap *= 2;
    }
    ssize_t got = read(fd, buf + n, cap - 1 - n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      free(buf);
      buf = nullptr;
      break;
    }
    if (got == 0) break;
    n += (size_t)got;
  }
  close(fd);
  if (!buf) return TOLV_FILE_ERROR;
  buf[n] = 0;
  *out = buf;
  *count = (i32)n;
  return TOLV_FILE_READ;
}

char *tolv_file_read_all(const char *path, i32 *count) {
  char *buf;
  i32 n;
  tolv_file_read(path, &buf, &n);
  if (count) *count = n;
  return buf;
}

// The result may point past the start of text, so a caller that owns the buffer must free the
// original pointer.
char *tolv_trim(char *text) {
  if (!text) return text;
  while (*text == ' ' || *text == '\t') text++;
  size_t n = strlen(text);
  while (n && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n')) n--;
  text[n] = 0;
  return text;
}

char *tolv_trim_space(char *text) {
  if (!text) return text;
  while (isspace((unsigned char)*text)) text++;
  size_t n = strlen(text);
  while (n && isspace((unsigned char)text[n - 1])) n--;
  text[n] = 0;
  return text;
}

static char fold(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

int tolv_name_equals_ci(const char *text, i32 length, const char *name) {
  // Equal lengths keep name[i] in range below; text itself needs no terminator.
  if (!text || !name || length < 0 || strlen(name) != (size_t)length) return 0;
  for (i32 i = 0; i < length; i++)
    if (fold(text[i]) != fold(name[i])) return 0;
  return 1;
}

// "a\n\nb" gives "a", "" and "b"; a last line without a line feed moves the cursor to end, which
// stops the next call.
int tolv_line_next(const char **cursor, const char *end, TolvLine *line) {
  const char *p = *cursor;
  if (!p || p >= end) return 0;
  const char *lf = (const char *)memchr(p, '\n', (size_t)(end - p));
  line->text = p;
  line->length = (i32)((lf ? lf : end) - p);
  *cursor = lf ? lf + 1 : end;
  return 1;
}

void tolv_line_copy(const TolvLine *line, char *buf, size_t size) {
  if (!size) return;
  size_t n = (size_t)line->length < size - 1 ? (size_t)line->length : size - 1;
  memcpy(buf, line->text, n);
  buf[n] = 0;
}

int tolv_file_each_line(const char *path, size_t size, void (*visit)(char *line, void *user), void *user) {
  char *text;
  i32 count;
  int got = tolv_file_read(path, &text, &count);
  if (got != TOLV_FILE_READ) return got;
  char buf[512];
  if (size > sizeof buf) size = sizeof buf;
  const char *cursor = text, *end = text + count;
  TolvLine l;
  while (size && tolv_line_next(&cursor, end, &l)) {
    // The same buffer serves every line, so visit may cut it up but must not keep pointers into
    // it.
    tolv_line_copy(&l, buf, size);
    visit(buf, user);
  }
  free(text);
  return got;
}

int tolv_ini_line(char *raw, char **name, char **value) {
  char *line = tolv_trim_space(raw);
  *name = *value = nullptr;
  if (!line[0] || line[0] == '#' || line[0] == ';') return TOLV_INI_LINE_SKIP;
  if (line[0] == '[') {
    if (char *close = strchr(line, ']')) *close = 0;
    *name = line + 1;
    return TOLV_INI_LINE_HEADER;
  }
  // The first "=" splits the line, so "Key = a=b" gives "key" and "a=b"; only the name is folded.
  char *eq = strchr(line, '=');
  if (!eq) return TOLV_INI_LINE_SKIP;
  *eq = 0;
  *name = tolv_trim_space(line);
  *value = tolv_trim_space(eq + 1);
  for (char *c = *name; *c; c++) *c = (char)tolower((unsigned char)*c);
  return TOLV_INI_LINE_KEY;
}

TolvLine *tolv_lines_split(const char *text, i32 count, i32 extra, i32 *line_count) {
  i32 n = 0;
  for (i32 i = 0; i < count; i++) n += text[i] == '\n';
  // One entry beyond the line feeds holds a last line without one, and keeps the size above zero
  // for an empty text.
  TolvLine *lines = (TolvLine *)malloc(sizeof(TolvLine) * (size_t)(n + 1 + (extra > 0 ? extra : 0)));
  if (!lines) return nullptr;
  const char *cursor = text, *end = text + count;
  n = 0;
  while (tolv_line_next(&cursor, end, &lines[n])) n++;
  *line_count = n;
  return lines;
}

int tolv_lines_commit(const TolvLine *lines, i32 count, const char *path) {
  TolvFileText out = {};
  for (i32 i = 0; i < count; i++) {
    tolv_file_text_put(&out, lines[i].text, (size_t)lines[i].length);
    tolv_file_text_put(&out, "\n", 1);
  }
  return tolv_file_text_commit(&out, path);
}

int tolv_decimal(const char *text, i64 *value, const char **end) {
  // Digits stop counting once v reaches the limit, so v stays below about ten times 2^40 and
  // cannot overflow before it is cut back; p still passes the remaining digits.
  const i64 limit = (i64)1 << 40;
  const char *p = text;
  while (isspace((unsigned char)*p)) p++;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  i64 v = 0;
  const char *digits = p;
  for (; *p >= '0' && *p <= '9'; p++)
    if (v < limit) v = v * 10 + (*p - '0');
  if (v > limit) v = limit;
  int found = p > digits;
  *value = found ? (negative ? -v : v) : 0;
  // Without a digit, end goes back to the start of text, before any blanks or sign skipped.
  if (end) *end = found ? p : text;
  return found;
}

void tolv_field_clean(char *text, int section_name) {
  for (; text && *text; text++)
    if (*text == '\r' || *text == '\n' || (section_name && *text == ']')) *text = ' ';
}

static int text_reserve(TolvFileText *t, size_t more) {
  if (t->failed) return 0;
  // The extra byte is for the terminator. An empty builder asked for 3000 bytes goes from 1024
  // through 2048 to 4096.
  if (t->length + more + 1 <= t->capacity) return 1;
  size_t cap = t->capacity ? t->capacity : 1024;
  while (cap < t->length + more + 1) cap *= 2;
  char *grown = (char *)realloc(t->data, cap);
  if (!grown) {
    t->failed = 1;
    return 0;
  }
  t->data = grown;
  t->capacity = cap;
  return 1;
}

void tolv_file_text_put(TolvFileText *t, const char *bytes, size_t count) {
  if (!text_reserve(t, count)) return;
  if (count) memcpy(t->data + t->length, bytes, count);
  t->length += count;
  t->data[t->length] = 0;
}

void tolv_file_text_line(TolvFileText *t, const char *format, ...) {
  va_list ap, again;
  va_start(ap, format);
  // The measuring pass uses up ap, so the writing pass needs its own copy.
  va_copy(again, ap);
  int n = vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  if (n < 0) t->failed = 1;
  if (n >= 0 && text_reserve(t, (size_t)n + 1)) {
    char *at = t->data + t->length;
    // The terminator written at at[n] is then overwritten by the line feed, for which the extra
    // byte was reserved.
    vsnprintf(at, (size_t)n + 1, format, again);
    for (int i = 0; i < n; i++)
      if (at[i] == '\r' || at[i] == '\n') at[i] = ' ';
    t->length += (size_t)n;
    t->data[t->length++] = '\n';
    t->data[t->length] = 0;
  }
  va_end(again);
}

int tolv_file_text_commit(TolvFileText *t, const char *path) {
  int ok = !t->failed && snes_file_write_atomic(path, t->data ? t->data : "", t->length);
  tolv_file_text_free(t);
  return ok;
}

void tolv_file_text_free(TolvFileText *t) {
  free(t->data);
  // Clears the failed mark too, so the builder can be used again.
  memset(t, 0, sizeof *t);
}
