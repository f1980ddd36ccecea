// The value forms of the mod system's text files (the package manifest and the mod state
// file): comment cutting, trimming, TOML basic strings, booleans, integers and address
// pairs; and the check of an option value, shared by the manifest reader and the provider.
// Every parser trims its input itself and returns a flag; on failure its output is not to
// be used.
#pragma once
#include "mods/mod_package.h"

#include <string>
#include <vector>

// The line up to, not including, its first "#" outside a double-quoted string. Inside a
// string a backslash makes the next byte ordinary, so an escaped quote does not end it.
std::string mod_toml_strip_comment(const std::string &line);
// The whole text file at path (at most 16 MiB) when it is a regular file: a FIFO, a device
// or a folder in a package or in mods/ is refused without being opened, so it cannot stall
// the reader. False with *why (the end of a line after the path) otherwise.
bool mod_read_text_file(const std::string &path, std::string &text, std::string *why);
// Removes space, tab, LF, VT, FF and CR from both ends; bytes of 128 and above stay.
std::string mod_trim(const std::string &text);

// Exactly "true" or "false".
bool mod_parse_bool(const std::string &text, bool &out);
// An optional sign and decimal digits, as a whole, fitting in signed 64 bits.
bool mod_parse_i64(const std::string &text, i64 &out);
// Decimal, "0x"/"0X" hexadecimal or "0"-prefixed octal with an optional sign (a minus
// negates modulo 2^64), at most 0xFFFFFFFF. A double-quoted string is parsed by its trimmed
// content; a single-quoted value is refused.
bool mod_parse_u32(const std::string &text, u32 &out);
// A TOML basic string: escapes \" \\ \n \r \t; any other escape, or a backslash before the
// closing quote, is refused; an unescaped inner quote is an ordinary byte.
bool mod_parse_string(const std::string &text, std::string &out);
// "address=value": a work-RAM offset below 0x20000 and a byte.
bool mod_parse_u32_pair(const std::string &text, u32 &address, u8 &value);
// Comma-separated "address=value" pairs (24-bit address, byte), at most eight; empty
// items are skipped and empty text gives an empty list. The list is replaced.
bool mod_parse_pair_list(const std::string &text, std::vector<ModBootPoke> &list);

// Whether `value` is a valid value of `option`: "true"/"false" for a boolean, one of the
// choices' values for a choice, otherwise a decimal integer within min..max on the step
// grid. On failure `error` (when given) receives the label and " must be true or false",
// " has an unknown choice" or " is outside its allowed range".
bool mod_option_value_check(const ModOption &option, const std::string &value, std::string *error);
