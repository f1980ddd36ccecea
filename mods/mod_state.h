// Mod state file: the player's choices in "state.toml" directly in the mods directory.
// The writer emits a small fixed TOML layout; the reader is lenient and ignores whatever
// it does not know. The file is replaced through the platform's atomic replace (a
// temporary file "state.toml.tmp.<pid>.<n>", committed to the disk and renamed over the
// old one, then the folder committed), so a crash leaves either file whole; the reader
// removes the temporary files of killed writers first.
#pragma once
#include <string>

// True when the file was read or does not exist; false only when it exists and cannot be
// opened. Empties the registry's package states and shared paths first.
bool mod_state_read(std::string *error);
// True when the new file is in place. A failure leaves the old file as it was.
bool mod_state_write(std::string *error);
// The text as a TOML basic string (backslash, quote, LF, CR and tab escaped).
std::string mod_toml_quote(const std::string &text);
