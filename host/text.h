// Text helpers for the host's parsers (settings, shader presets, launcher): read a whole
// file, split a buffer into lines, tokens and words in place (the splitters write NUL
// bytes into the caller's buffer and advance a cursor; a null cursor means the text is
// used up), compare without regard to ASCII case, parse booleans and grow a byte buffer.
// Blanks are space and tab.
#pragma once
#include <cstddef>

#include "platform/types.h"
#include "platform/text_append.h" /* text_appendf, shared with the launcher library */

struct TextBuffer {
  u8 *data; /* owned; free() */
  u64 size;
  u64 capacity;
};

// The whole file plus a NUL, or null; the caller frees it. Only a regular file is read
// (opened without waiting, so a FIFO never blocks); anything else that exists under the
// name (a FIFO, a folder, a device), or a file that cannot be read through, gives one
// line "Warning: <path> <why>; not reading it" on standard error. A missing file gives
// null silently. Allocation failure is fatal ("malloc failed").
char *read_whole_file(const char *path, u64 *length_out);
// The same for a file of at most max bytes: a larger one is not read, and its line says
// the limit ("Warning: <path> is larger than <max> bytes; not reading it").
char *read_whole_file_max(const char *path, u64 max, u64 *length_out);

// Repeated messages of one kind about one file: the first TEXT_SAID_FIRST of each kind are
// said, the others only counted, and text_said_end says the count once ("<path>: and N
// more "<kind>" messages"), so a file of a million bad lines prints a few lines, not a
// million. A kind is a text of the caller's (its message's fixed start, a string that
// lives as long as the count); kinds past TEXT_SAID_KINDS are all said.
enum { TEXT_SAID_FIRST = 10, TEXT_SAID_KINDS = 12 };
struct TextSaid {
  const char *path;
  const char *kind[TEXT_SAID_KINDS];
  u64 count[TEXT_SAID_KINDS];
};
// Starts the count of the file at path (path must live until text_said_end).
void text_said_begin(TextSaid *s, const char *path);
// Whether the next message of kind is to be printed (a null count says everything).
bool text_say(TextSaid *s, const char *kind);
// The counts of the messages not said, one line each on standard error; then the count
// starts again.
void text_said_end(TextSaid *s);
// Appends n bytes, growing the capacity to max(new size, capacity * 3 / 2 + 8).
void text_buffer_append(TextBuffer *b, const void *bytes, u64 n);
void free_and_null(char **p);
// Replaces *var with a fresh copy of text (null stores null), freeing the old one.
void text_replace_dup(char **var, const char *text);

// The next line without its comment (from the first '#'), trailing blanks and CR/LF and
// leading blanks; null when the cursor is null. A NUL byte ends the text. Each call reads
// only its own line, so a whole text is split in time linear in its size.
char *text_next_line(char **cursor);
// The same over a text of end - *cursor bytes that may hold NUL bytes (a file read
// whole): lines end only at line feeds, so a NUL byte ends the text of its own line and
// the lines after it are still read.
char *text_next_line_in(char **cursor, const char *end);
// The next token up to the separator character, after leading blanks; null when the
// cursor is null.
char *text_next_token(char **cursor, char separator);
// The next word: up to the next blank, or a double-quoted text without its quotes; ""
// at the end of the text.
char *text_next_word(char **cursor);
// Cuts the key at its last non-blank before the first '=' and returns the value after
// the blanks following it; null when the line has no '='.
char *text_split_key_value(char *line);

// The text after a UTF-8 byte-order mark (EF BB BF) at its start, else the text itself:
// an editor may put one before the first line of a settings or bindings file.
inline const char *text_skip_utf8_bom(const char *text) {
  return text[0] == '\xEF' && text[1] == '\xBB' && text[2] == '\xBF' ? text + 3 : text;
}
inline char *text_skip_utf8_bom(char *text) { return (char *)text_skip_utf8_bom((const char *)text); }

// A text that is given: not null and not empty.
inline bool text_given(const char *s) { return s && s[0]; }
bool text_equal_nocase(const char *a, const char *b);
// n in decimal with a comma between each group of three digits ("16,777,728") into out.
void text_grouped_number(u64 n, char *out, size_t size);
// The rest of text after prefix, or null when text does not start with it.
const char *text_skip_prefix(const char *text, const char *prefix);
const char *text_skip_prefix_nocase(const char *text, const char *prefix);
// Booleans: exactly 0, 1, false, no, off, on, true, yes (any case). With out: stores
// and returns true, or returns false for a non-boolean. Without out: the value itself.
bool text_parse_bool(const char *text, bool *out);
// The folder part of path (through its last '/' or '\') followed by name, newly
// allocated; the caller frees it.
char *path_replace_file_name(const char *path, const char *name);
