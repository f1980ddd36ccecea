// The INI key setter: finds the section and the key's lines in the file's lines, puts the
// new line in their place and writes the whole text back atomically.
#include "launcher_lib/bindings/ini_set_key.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher_lib/bindings/binding_file.h"
#include "platform/text_append.h"

enum {
  INI_LINE_CAP = 768,   /* the key's line "key = value" */
  INI_SECTION_CAP = 96, /* the section name */
};

static bool is_blank(char c) { return c == ' ' || c == '\t'; }
static char fold(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

static const char *skip_blanks(const char *p, const char *end) {
  while (p < end && is_blank(*p)) p++;
  return p;
}

// The header's name (after "[" up to the first "]" or the line's end) when the line is a
// header, else null.
static const char *header_name(const TolvLine &l, i32 *length) {
  const char *end = l.text + l.length;
  const char *p = skip_blanks(l.text, end);
  if (p == end || *p != '[') return nullptr;
  p++;
  const char *close = (const char *)memchr(p, ']', (size_t)(end - p));
  *length = (i32)((close ? close : end) - p);
  return p;
}

// Whether the text from p starts with the key (letters folded), then blanks and "=".
static bool is_key_line(const char *p, const char *end, const char *key, size_t key_len) {
  if ((size_t)(end - p) < key_len) return false;
  for (size_t i = 0; i < key_len; i++)
    if (fold(p[i]) != fold(key[i])) return false;
  p = skip_blanks(p + key_len, end);
  return p < end && *p == '=';
}

// The key's line; with commented, the line of the key commented out by one "#".
static bool line_has_key(const TolvLine &l, const char *key, size_t key_len, bool commented) {
  const char *end = l.text + l.length;
  const char *p = skip_blanks(l.text, end);
  if (p < end && *p == '#') {
    if (!commented) return false;
    p = skip_blanks(p + 1, end);
  }
  return is_key_line(p, end, key, key_len);
}

static bool line_holds_text(const TolvLine &l) {
  return skip_blanks(l.text, l.text + l.length) < l.text + l.length;
}

// Splits the text into lines; carriage returns before a line feed or at the very end are
// not part of their line (all of them, so that the text written never holds one before a
// line feed). Null when out of memory.
static TolvLine *split_lines(const char *text, i32 count, i32 *line_count) {
  i32 n = 0;
  for (i32 i = 0; i < count; i++) n += text[i] == '\n';
  TolvLine *lines = (TolvLine *)malloc(sizeof(TolvLine) * (size_t)(n + 1));
  if (!lines) return nullptr;
  const char *cursor = text, *end = text + count;
  TolvLine l;
  n = 0;
  while (tolv_line_next(&cursor, end, &l)) {
    while (l.length && l.text[l.length - 1] == '\r') l.length--;
    lines[n++] = l;
  }
  *line_count = n;
  return lines;
}

void tolv_ini_set_key(const char *path, const char *section, const char *key, const char *value) {
  if (!path || !*path || !section || !key || !*key) return;
  char sec[INI_SECTION_CAP];
  snprintf(sec, sizeof sec, "%s", section);
  tolv_field_clean(sec, 1);
  // The key is never cut, so the line written is found again by the next call.
  char name[INI_LINE_CAP];
  if ((size_t)snprintf(name, sizeof name, "%s", key) + 3 >= sizeof name) return;
  tolv_field_clean(name, 0);
  char line[INI_LINE_CAP] = "";
  text_appendf(line, sizeof line, "%s = %s", name, value ? value : ""); /* a long value is cut */
  tolv_field_clean(line, 0);

  char *text;
  i32 count;
  if (tolv_file_read(path, &text, &count) == TOLV_FILE_ERROR) return;
  i32 n = 0;
  TolvLine *lines = count ? split_lines(text, count, &n) : nullptr;
  if (count && !lines) {
    free(text);
    return;
  }

  // The section: every header of its name, letter case ignored (the readers take the lines
  // of all of them), each body up to the next header. The marks: line i lies in a body of
  // the section, line i is replaced.
  size_t sec_len = strlen(sec), key_len = strlen(name);
  enum : u8 { IN_SECTION = 1, REPLACED = 2 };
  u8 *mark = n ? (u8 *)calloc((size_t)n, 1) : nullptr;
  if (n && !mark) {
    free(lines);
    free(text);
    return;
  }
  i32 header = -1; /* the first header of the section */
  bool open = false;
  for (i32 i = 0; i < n; i++) {
    i32 len;
    const char *h = header_name(lines[i], &len);
    if (h) {
      open = tolv_name_equals_ci(h, len, sec) != 0;
      if (open && header < 0) header = i;
      continue;
    }
    if (open) mark[i] = IN_SECTION;
  }

  // Every line of the key in the section gets the new line, so that a reader that takes the
  // first of them and one that takes the last both read it; with none, the first line that
  // comments the key out; with none either, a new line after the first body's last line that
  // is not blank (after, -1 for none).
  i32 after = -1;
  bool found = false;
  for (int commented = 0; commented < 2 && !found; commented++)
    for (i32 i = 0; i < n; i++)
      if ((mark[i] & IN_SECTION) && line_has_key(lines[i], name, key_len, commented != 0)) {
        mark[i] |= REPLACED;
        found = true;
        if (commented) break;
      }
  if (header >= 0 && !found) {
    after = header;
    for (i32 i = header + 1; i < n && (mark[i] & IN_SECTION); i++)
      if (line_holds_text(lines[i])) after = i;
  }

  TolvFileText out = {};
  for (i32 i = 0; i < n; i++) {
    if (mark[i] & REPLACED) {
      tolv_file_text_line(&out, "%s", line);
      continue;
    }
    tolv_file_text_put(&out, lines[i].text, (size_t)lines[i].length);
    tolv_file_text_put(&out, "\n", 1);
    if (i == after) tolv_file_text_line(&out, "%s", line);
  }
  if (header < 0) {
    if (n > 0 && lines[n - 1].length > 0) tolv_file_text_put(&out, "\n", 1);
    tolv_file_text_put(&out, "[", 1);
    tolv_file_text_put(&out, sec, sec_len);
    tolv_file_text_put(&out, "]\n", 2);
    tolv_file_text_line(&out, "%s", line);
  }
  tolv_file_text_commit(&out, path);
  free(mark);
  free(lines);
  free(text);
}
