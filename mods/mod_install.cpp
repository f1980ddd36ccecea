// Package installation into packages/<id>/<version> through a staging folder.
#include "mods/mod_install.h"

#include "mods/mod_install_internal.h"
#include "mods/mod_manifest.h"
#include "mods/mod_zip.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

static bool fail(std::string *error, const std::string &message) {
  if (error) *error = message;
  return false;
}

static void remove_quietly(const fs::path &dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// The extension of the last component from its last "."; a leading "." does not count.
static bool has_snesmod_extension(const fs::path &archive) {
  const std::string name = archive.filename().string();
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && dot > 0 && name.compare(dot, std::string::npos, ".snesmod") == 0;
}

// A version names one folder: not "." or "..", no separator, drive colon or control byte.
static bool version_is_one_name(const std::string &v) {
  if (v.empty() || v == "." || v == "..") return false;
  for (unsigned char c : v)
    if (c == '/' || c == '\\' || c == ':' || c < 0x20) return false;
  return true;
}

// The text for a message: control bytes as \xHH, so none reaches the player's screen raw.
static std::string shown(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20) {
      out += (char)c;
      continue;
    }
    char esc[8];
    snprintf(esc, sizeof esc, "\\x%02X", c);
    out += esc;
  }
  return out;
}

// Creates <mods>/.staging-<ticks> exclusively: an existing folder is never reused.
static bool make_staging(const fs::path &mods, fs::path &staging, std::string *error) {
  std::error_code ec;
  fs::create_directories(mods, ec);
  for (int attempt = 0; attempt < 64; attempt++) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const unsigned long long ticks = (unsigned long long)ts.tv_sec * 1000000000ull + (unsigned long long)ts.tv_nsec;
    staging = mods / (".staging-" + std::to_string(ticks));
    if (mkdir(staging.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) break;
  }
  return fail(error, std::string("cannot create staging folder: ") + strerror(errno));
}

// rename that refuses to replace anything at the destination, even an empty folder.
int mod_install_rename_real(const char *from, const char *to) {
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
ModInstallRenameFn g_mod_install_rename = mod_install_rename_real;

static int rename_noreplace(const fs::path &from, const fs::path &to) {
  return g_mod_install_rename(from.c_str(), to.c_str());
}

bool mod_package_install(const fs::path &mods_dir, const fs::path &archive, std::string &id, std::string &version,
                         std::string *error, bool replace) {
  if (!has_snesmod_extension(archive)) return fail(error, "SNES mod archives must use the .snesmod extension");
  std::vector<u8> bytes;
  std::vector<ModZipEntry> entries;
  if (!mod_archive_read_file(archive, bytes, error) || !mod_zip_read_central_directory(bytes, entries, error))
    return false;
  bool root_manifest = false;
  for (const ModZipEntry &e : entries)
    if (!e.is_directory && e.name == "manifest.toml") root_manifest = true;
  if (!root_manifest) return fail(error, "archive has no root manifest.toml");

  fs::path staging;
  if (!make_staging(mods_dir, staging, error)) return false;
  std::string msg;
  if (!mod_zip_extract(bytes, entries, staging, &msg)) {
    remove_quietly(staging);
    return fail(error, msg);
  }
  ModPackage pkg;
  if (!mod_manifest_parse(staging / "manifest.toml", pkg, &msg)) {
    remove_quietly(staging);
    return fail(error, msg);
  }
  if (!version_is_one_name(pkg.version)) {
    remove_quietly(staging);
    return fail(error, "package version \"" + shown(pkg.version) + "\" cannot be used as a folder name");
  }
  const fs::path parent = mods_dir / "packages" / pkg.id;
  const fs::path dest = parent / pkg.version;
  bool exists;
  try {
    exists = fs::exists(dest);
  } catch (...) {
    remove_quietly(staging);
    throw;
  }
  if (exists && !replace) {
    remove_quietly(staging);
    return fail(error, pkg.id + " " + pkg.version + " is already installed");
  }
  // A failed publication takes back the folders it made, so packages/ stays as it was.
  std::error_code ec;
  const bool had_packages = fs::exists(parent.parent_path(), ec);
  const bool had_parent = fs::exists(parent, ec);
  auto take_back_folders = [&] {
    std::error_code ignored;
    if (!had_parent) fs::remove(parent, ignored); /* only while empty */
    if (!had_packages) fs::remove(parent.parent_path(), ignored);
  };
  fs::create_directories(parent, ec);
  if (ec) {
    remove_quietly(staging);
    take_back_folders();
    return fail(error, "cannot publish installed package: " + ec.message());
  }
  if (exists) {
    // The old copy goes aside (outside packages/) before the new one is renamed in, so a
    // failure can put it back and no moment loses both.
    fs::path aside = staging;
    aside += ".old";
    if (rename_noreplace(dest, aside) != 0) {
      const std::string why = strerror(errno);
      remove_quietly(staging);
      return fail(error, "cannot replace the installed package: " + why);
    }
    if (rename_noreplace(staging, dest) != 0) {
      const std::string why = strerror(errno);
      remove_quietly(staging);
      if (rename_noreplace(aside, dest) != 0)
        return fail(error, "cannot replace the installed package: " + why + "; the old copy is kept in " +
                               aside.string());
      return fail(error, "cannot replace the installed package: " + why);
    }
    remove_quietly(aside);
  } else if (rename_noreplace(staging, dest) != 0) {
    const std::string why = strerror(errno);
    remove_quietly(staging);
    take_back_folders();
    return fail(error, "cannot publish installed package: " + why);
  }
  id = pkg.id;
  version = pkg.version;
  return true;
}
