// Package installation: a ".snesmod" archive is unpacked into a fresh staging folder inside
// the mods folder, its manifest read and checked there, and only then the whole folder is
// published as packages/<id>/<version> with one rename, so the registry scan never sees a
// half-extracted or invalid package.
#pragma once
#include <filesystem>
#include <string>

// On success `id` and `version` receive the installed package's; on failure they are
// untouched and `error` (optional) holds one message. With `replace` an installed copy of
// the same version is moved aside, the new one renamed in and the old one then deleted;
// a failed rename moves the old one back. A file-system error while testing whether the
// destination exists is thrown as std::filesystem::filesystem_error.
bool mod_package_install(const std::filesystem::path &mods_dir, const std::filesystem::path &archive, std::string &id,
                         std::string &version, std::string *error, bool replace);
