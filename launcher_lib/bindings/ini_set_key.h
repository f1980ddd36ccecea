// The INI key setter: the one way the launcher library changes a single key of an INI
// file that other programs also read and edit by hand (the SNES runtime's config.ini, the
// NES keybinds.ini). Everything but the key's line stays as it was, except that carriage
// returns before line feeds are not written back.
#pragma once

// Sets key = value (null: empty) in [section] of the file at path and rewrites the file
// through the atomic writer. The section is every header of that name (letter case
// ignored, as the binding readers match it) with the lines up to the next header; every
// line of the key there gets the new line, so a reader that takes the first and one that
// takes the last line of a key both read it. With no such line, the first line commenting
// the key out with "#" is replaced, else a new line goes after the first body's last line
// that is not blank; a missing section is appended. A missing file counts as empty; a file
// that exists but cannot be read is left alone. Carriage returns and line feeds in the
// section, key and value become blanks, and so does "]" in the section name. No result: a
// failure leaves the file as it was.
void tolv_ini_set_key(const char *path, const char *section, const char *key, const char *value);
