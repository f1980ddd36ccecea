// Package installation: a ".snesmod" archive is unpacked into a fresh staging folder inside
// the mods folder, its manifest read and checked there, and only then the whole folder is
// published as packages/<id>/<version> with one rename, so the registry scan never sees a
// half-extracted or invalid package.
#pragma once
#include <filesystem>
#include <string>

// On success `id` and `version` receive the installed package's; on failure they are
// untouched and `error` (optional) holds one message. With `replace` an installed copy of
// the same version swaps names with the new one in one step and is then deleted; where
// the file system cannot swap, it is moved aside to ".staging-<ticks>.old", the new one
// renamed in and the old one deleted, and a failed rename moves the old one back. The
// mods folder is locked for the installation (another one waits up to five seconds). A
// file-system error while testing whether the destination exists is thrown as
// std::filesystem::filesystem_error.
bool mod_package_install(const std::filesystem::path &mods_dir, const std::filesystem::path &archive, std::string &id,
                         std::string &version, std::string *error, bool replace);
// Puts right what an installation that died left in the mods folder: an installed copy
// that a replacement had moved aside goes back when packages/ lacks its version (one line
// "mods: put back <path>, which an interrupted replacement had moved aside" on standard
// error), and every other staging folder is removed. Nothing is done while an
// installation holds the folder. Never throws; the registry scan calls it first.
void mod_install_recover(const std::filesystem::path &mods_dir);
