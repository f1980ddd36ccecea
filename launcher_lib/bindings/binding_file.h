// Binding files: how the launcher library reads and writes the small text files that hold
// controls (config.ini, input.ini, the keybinds files). A file is read whole; only a file
// that does not exist counts as empty, any other failure is an error after which nothing
// is rewritten, so an unreadable file is never replaced by defaults. A file is written
// whole through the atomic writer (".tmp", then the old file kept as ".bak"), so a full
// disk or a crash never leaves half a file. Every line a writer builds from names has its
// carriage returns and line feeds turned into blanks, so a name can never add lines.
#pragma once
#include "platform/types.h"

#include <cstddef>

// Larger binding files are refused as unreadable (the real ones hold a few kilobytes).
enum { TOLV_FILE_MAX_BYTES = 16 << 20 };

// Outcome of tolv_file_read.
enum {
  TOLV_FILE_ERROR = 0,   /* exists but cannot be read: not a regular file, a read error, too large, no memory */
  TOLV_FILE_READ = 1,    /* *out holds the bytes */
  TOLV_FILE_MISSING = 2, /* no such file (ENOENT) */
};

// Reads the regular file at path whole. TOLV_FILE_READ: *out is a new buffer of the *count
// bytes plus a terminating zero byte, which the caller frees. Otherwise *out is null and
// *count 0.
int tolv_file_read(const char *path, char **out, i32 *count);
// The same without the reason: the buffer, or null and a count of 0 when the file cannot
// be read (missing or not). The caller frees the buffer.
char *tolv_file_read_all(const char *path, i32 *count);

// Skips leading spaces and tabs, cuts trailing spaces, tabs, carriage returns and line
// feeds in place; returns the start of the trimmed text.
char *tolv_trim(char *text);
// The same for every C white-space character (isspace), as the keybinds readers trim.
char *tolv_trim_space(char *text);
// 1 when the first length bytes of text equal name (ASCII letters folded) and name has
// exactly that length.
int tolv_name_equals_ci(const char *text, i32 length, const char *name);

// One line of a text read whole: the bytes up to the next line feed, without it.
struct TolvLine {
  const char *text;
  i32 length;
};
// Takes the next line from *cursor (which advances past its line feed) up to end; 0 when
// nothing is left. A text that ends with a line feed has no empty line after it.
int tolv_line_next(const char **cursor, const char *end, TolvLine *line);
// Copies at most size - 1 bytes of the line into buf and ends it with a zero byte: a
// reader of fixed-length lines drops the rest of an over-long line.
void tolv_line_copy(const TolvLine *line, char *buf, size_t size);

// The line readers of the keybinds files: reads the file at path whole and hands each
// line, without its line feed and cut to size - 1 bytes (at most 511: the rest of an
// over-long line is dropped, never read as a line of its own), to visit as a changeable
// zero-ended text. A zero byte ends the text visit sees. Returns the outcome of
// tolv_file_read; visit runs only for TOLV_FILE_READ.
int tolv_file_each_line(const char *path, size_t size, void (*visit)(char *line, void *user), void *user);

// One line of a keybinds file as the readers of the PlayStation, NES and host files take
// it: trimmed of white space (isspace); empty lines and lines starting with "#" or ";"
// skipped; a line starting with "[" a header, its name running to the first "]"; any other
// line with "=" a key (trimmed, folded to lower case) and its trimmed value. Changes the
// line in place.
enum { TOLV_INI_LINE_SKIP = 0, TOLV_INI_LINE_HEADER = 1, TOLV_INI_LINE_KEY = 2 };
int tolv_ini_line(char *line, char **name, char **value);

// The lines of a text read whole, as tolv_line_next takes them, in a new array with room
// for extra lines more; *line_count gets their number. The caller frees the array. Null
// when out of memory.
TolvLine *tolv_lines_split(const char *text, i32 count, i32 extra, i32 *line_count);
// Writes the lines, each followed by a line feed, as the whole file at path through the
// atomic writer. 1 when the new file is in place; 0 leaves the old.
int tolv_lines_commit(const TolvLine *lines, i32 count, const char *path);

// Reads an optional sign and decimal digits after leading white space, as atoi does, but
// without overflow: the value saturates at plus or minus 2^40. 1 when a digit was read
// (else *value is 0); *end, when not null, points past what was read.
int tolv_decimal(const char *text, i64 *value, const char **end);

// Turns carriage returns and line feeds into blanks in place, and "]" too when the text is
// a section name, so the text stays one line (and one header) when written.
void tolv_field_clean(char *text, int section_name);

// A file's new text, built in memory. The first failed allocation makes it sticky-failed:
// later appends do nothing and the commit writes nothing.
struct TolvFileText {
  char *data;
  size_t length, capacity;
  int failed;
};
// Appends bytes exactly as given (preserved lines of a file).
void tolv_file_text_put(TolvFileText *t, const char *bytes, size_t count);
// Appends one formatted line and its line feed; carriage returns and line feeds the
// arguments bring in become blanks.
void tolv_file_text_line(TolvFileText *t, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Writes the text as the whole file at path through the atomic writer and frees it. 1 when
// the new file is in place; 0 (the old file as it was) when building or writing failed.
int tolv_file_text_commit(TolvFileText *t, const char *path);
void tolv_file_text_free(TolvFileText *t);
