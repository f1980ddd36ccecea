// Text helpers for the parsers.
#include "host/text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_log.h"
#include "platform/outside_file.h"
#include "platform/platform.h"

// Reads a text file whole, then cuts it up in place: lines first, then each line into a key and
// value, tokens or words. The splitters return pointers into the caller's buffer and overwrite
// separators with NUL, so the results live only as long as that buffer and a text can be split
// only once. The remaining helpers compare and parse the pieces, limit repeated warnings, and
// build or replace heap strings, ending the program when memory runs out.
static bool is_blank(char c) { return c == ' ' || c == '\t'; }
static char fold(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

char *read_whole_file_max(const char *path, u64 max, u64 *length_out) {
  PlatformFileKind kind;
  u64 len = 0;
  u8 *buf = platform_read_regular(path, max, &len, &kind);
  if (!buf) {
    if (kind == PLATFORM_FILE_NO_MEMORY) host_fatal_error("malloc failed");
    // Missing files are the callers' business (most of them are optional); anything in
    // a file's place that cannot be read as one is said here, with its name.
    if (kind == PLATFORM_FILE_TOO_LARGE)
      fprintf(stderr, "Warning: %s is larger than %llu bytes; not reading it\n", path, (unsigned long long)max);
    else if (kind != PLATFORM_FILE_MISSING)
      fprintf(stderr, "Warning: %s %s; not reading it\n", path, platform_file_kind_text(kind));
    return nullptr;
  }
  if (length_out) *length_out = len;
  return (char *)buf;
}

char *read_whole_file(const char *path, u64 *length_out) {
  // One below SIZE_MAX leaves room for the NUL that follows the file's bytes.
  return read_whole_file_max(path, (u64)SIZE_MAX - 1, length_out);
}

void text_said_begin(TextSaid *s, const char *path) {
  memset(s, 0, sizeof *s);
  s->path = path;
}

bool text_say(TextSaid *s, const char *kind) {
  if (!s) return true;
  for (int i = 0; i < TEXT_SAID_KINDS; i++) {
    // An unused slot is claimed by the first message of its kind, so slots fill from the front
    // without gaps; text_said_end relies on this to stop at the first null.
    if (!s->kind[i]) s->kind[i] = kind;
    else if (strcmp(s->kind[i], kind) != 0) continue;
    return ++s->count[i] <= TEXT_SAID_FIRST;
  }
  return true;
}

void text_said_end(TextSaid *s) {
  if (!s) return;
  for (int i = 0; i < TEXT_SAID_KINDS && s->kind[i]; i++)
    if (s->count[i] > TEXT_SAID_FIRST)
      fprintf(stderr, "%s: and %llu more \"%s\" messages\n", s->path ? s->path : "",
              (unsigned long long)(s->count[i] - TEXT_SAID_FIRST), s->kind[i]);
  text_said_begin(s, s->path);
}

void text_buffer_append(TextBuffer *b, const void *bytes, u64 n) {
  u64 need = b->size + n;
  if (need > b->capacity) {
    // Growing by half keeps repeated small appends cheap, and the 8 gets an empty buffer started:
    // capacity 0 becomes 8, then 20, then 38.
    u64 grown = b->capacity + b->capacity / 2 + 8;
    u64 cap = need > grown ? need : grown;
    u8 *d = (u8 *)realloc(b->data, (size_t)cap);
    if (!d) host_fatal_error("memory allocation failed");
    b->data = d;
    b->capacity = cap;
  }
  if (n) memcpy(b->data + b->size, bytes, (size_t)n);
  b->size = need;
}

void free_and_null(char **p) {
  free(*p);
  *p = nullptr;
}

void text_replace_dup(char **var, const char *text) {
  char *copy = nullptr;
  if (text) {
    // Copied before the old string is freed, so text may point into *var itself.
    copy = strdup(text);
    if (!copy) host_fatal_error("memory allocation failed");
  }
  free(*var);
  *var = copy;
}

// The line ends at its line feed or at the text's NUL, found by one scan of the line
// alone, never by measuring the rest of the text: that would make reading a file of
// many lines take time in the square of its size.
char *text_next_line(char **cursor) {
  char *line = *cursor;
  if (!line) return nullptr;
  char *stop = line + strcspn(line, "\n");
  // The end passed on includes the line feed, so the callee finds it and moves the cursor past it;
  // on a last line without one, the cursor becomes null.
  return text_next_line_in(cursor, *stop ? stop + 1 : stop);
}

char *text_next_line_in(char **cursor, const char *end) {
  char *line = *cursor;
  if (!line) return nullptr;
  // A last line without a line feed is left unterminated here, so the byte at end must be a
  // readable NUL for the string calls below.
  char *nl = (char *)memchr(line, '\n', (size_t)(end - line));
  if (nl) {
    *nl = 0;
    *cursor = nl + 1;
  } else {
    *cursor = nullptr;
  }
  char *hash = strchr(line, '#');
  if (hash) *hash = 0;
  size_t n = strlen(line);
  while (n && (is_blank(line[n - 1]) || line[n - 1] == '\r' || line[n - 1] == '\n')) line[--n] = 0;
  while (is_blank(*line)) line++;
  return line;
}

char *text_next_token(char **cursor, char separator) {
  char *t = *cursor;
  if (!t) return nullptr;
  while (is_blank(*t)) t++;
  // Blanks before the separator stay in the token: "a , b" split at ',' gives "a " and then "b".
  char *sep = strchr(t, separator);
  if (sep) {
    *sep = 0;
    *cursor = sep + 1;
  } else {
    *cursor = nullptr;
  }
  return t;
}

char *text_next_word(char **cursor) {
  char *p = *cursor;
  while (is_blank(*p)) p++;
  char *word;
  if (*p == '"') {
    word = ++p;
    while (*p && *p != '"') p++;
  } else {
    word = p;
    while (*p && !is_blank(*p)) p++;
  }
  // Drops the closing quote or the blank; an unclosed quote has already run to the end of the
  // text, where the cursor stays.
  if (*p) *p++ = 0;
  while (is_blank(*p)) p++;
  *cursor = p;
  return word;
}

char *text_split_key_value(char *line) {
  char *eq = strchr(line, '=');
  if (!eq) return nullptr;
  char *end = eq;
  while (end > line && is_blank(end[-1])) end--;
  *end = 0;
  char *v = eq + 1;
  while (is_blank(*v)) v++;
  return v;
}

bool text_equal_nocase(const char *a, const char *b) {
  for (; fold(*a) == fold(*b); a++, b++)
    if (!*a) return true;
  return false;
}

const char *text_skip_prefix(const char *text, const char *prefix) {
  size_t n = strlen(prefix);
  return strncmp(text, prefix, n) == 0 ? text + n : nullptr;
}

const char *text_skip_prefix_nocase(const char *text, const char *prefix) {
  // A text shorter than the prefix fails at its own NUL, so nothing is read beyond it.
  for (; *prefix; text++, prefix++)
    if (fold(*text) != fold(*prefix)) return nullptr;
  return text;
}

bool text_parse_bool(const char *text, bool *out) {
  static const char *const k_false[] = {"0", "false", "no", "off"};
  static const char *const k_true[] = {"1", "true", "yes", "on"};
  for (int v = 0; v < 2; v++)
    for (const char *w : v ? k_true : k_false)
      if (text_equal_nocase(text, w)) {
        if (out) *out = v != 0;
        // Without out, false can mean either a false word or no boolean at all.
        return out ? true : v != 0;
      }
  return false;
}

char *path_replace_file_name(const char *path, const char *name) {
  const char *slash = strrchr(path, '/');
  const char *back = strrchr(path, '\\');
  // Whichever separator comes last ends the folder part; with neither, the result is just the
  // name.
  if (!slash || (back && back > slash)) slash = back;
  size_t dir = slash ? (size_t)(slash - path) + 1 : 0;
  size_t n = strlen(name);
  char *r = (char *)malloc(dir + n + 1);
  if (!r) host_fatal_error("memory allocation failed");
  memcpy(r, path, dir);
  memcpy(r + dir, name, n + 1);
  return r;
}

void text_grouped_number(u64 n, char *out, size_t size) {
  if (!out || !size) return;
  char digits[24];
  const int len = snprintf(digits, sizeof digits, "%llu", (unsigned long long)n);
  size_t at = 0;
  for (int i = 0; i < len && at + 1 < size; i++) {
    // A comma goes in when a multiple of three digits remains: 1234567 gets one before the 2 and
    // the 5. It also needs room for a digit after it, so a shortened result never ends in a comma.
    if (i && (len - i) % 3 == 0 && at + 2 < size) out[at++] = ',';
    out[at++] = digits[i];
  }
  out[at] = 0;
}
