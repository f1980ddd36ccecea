// Package installation into packages/<id>/<version> through a staging folder.
#include "mods/mod_install.h"

#include "mods/mod_install_internal.h"
#include "mods/mod_manifest.h"
#include "mods/mod_zip.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

int mod_install_rename_real(const char *from, const char *to, unsigned flags) {
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}
ModInstallRenameFn g_mod_install_rename = mod_install_rename_real;
ModInstallStepFn g_mod_install_step;

static void step_done(ModInstallStep step) {
  if (g_mod_install_step) g_mod_install_step(step);
}

// rename that refuses to replace anything at the destination, even an empty folder.
static int rename_noreplace(const fs::path &from, const fs::path &to) {
  return g_mod_install_rename(from.c_str(), to.c_str(), RENAME_NOREPLACE);
}

// The two names swapped in one step: no moment has neither copy in place.
static int rename_exchange(const fs::path &a, const fs::path &b) {
  return g_mod_install_rename(a.c_str(), b.c_str(), RENAME_EXCHANGE);
}

// The mods folder held against other installations and against the scan's clean-up of
// staging folders (an advisory lock on the folder itself, which goes with the process
// that holds it, however it ends).
namespace {
struct ModsLock {
  int fd = -1;
  ModsLock() = default;
  ModsLock(const ModsLock &) = delete;
  ModsLock &operator=(const ModsLock &) = delete;
  ~ModsLock() {
    if (fd >= 0) close(fd);
  }
  // Waits up to about five seconds for another holder (an installation in another process).
  bool take(const fs::path &mods, bool wait) {
    fd = open(mods.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    for (int attempt = 0; attempt < 500; attempt++) {
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
      if (!wait || (errno != EWOULDBLOCK && errno != EINTR)) break;
      usleep(10000);
    }
    const int why = errno;
    close(fd);
    fd = -1;
    errno = why;
    return false;
  }
};
} // namespace

// The kind of a name below the mods folder: 1 a staging folder ".staging-<ticks>", 2 an
// installed copy that a replacement moved aside (".staging-<ticks>.old"), 0 anything else.
static int staging_kind(const std::string &name) {
  static const char k_prefix[] = ".staging-";
  if (name.compare(0, sizeof k_prefix - 1, k_prefix) != 0) return 0;
  std::string ticks = name.substr(sizeof k_prefix - 1);
  int kind = 1;
  if (ticks.size() > 4 && ticks.compare(ticks.size() - 4, 4, ".old") == 0) {
    ticks.resize(ticks.size() - 4);
    kind = 2;
  }
  if (ticks.empty() || ticks.find_first_not_of("0123456789") != std::string::npos) return 0;
  return kind;
}

void mod_install_recover(const fs::path &mods_dir) {
  try {
    std::error_code ec;
    if (mods_dir.empty() || !fs::is_directory(mods_dir, ec)) return;
    ModsLock lock;
    if (!lock.take(mods_dir, false)) return; /* an installation is running: its folders are its own */
    std::vector<fs::path> staging, aside;
    for (fs::directory_iterator it(mods_dir, ec), end; !ec && it != end; it.increment(ec)) {
      const int kind = staging_kind(it->path().filename().string());
      std::error_code sec;
      if (!kind || !fs::is_directory(it->symlink_status(sec)) || sec) continue; /* links are not ours */
      (kind == 2 ? aside : staging).push_back(it->path());
    }
    std::sort(aside.begin(), aside.end());
    for (const fs::path &old : aside) {
      // Killed between the two renames of a replacement: the installed copy is here and
      // packages/ lacks it. It goes back; the new copy's staging folder goes below.
      ModPackage pkg;
      std::string message;
      if (mod_manifest_parse(old / "manifest.toml", pkg, &message) && version_is_one_name(pkg.version)) {
        const fs::path dest = mods_dir / "packages" / pkg.id / pkg.version;
        std::error_code dec;
        const bool missing = fs::symlink_status(dest, dec).type() == fs::file_type::not_found;
        if (missing) {
          dec.clear();
          fs::create_directories(dest.parent_path(), dec);
          if (!dec && rename_noreplace(old, dest) == 0) {
            fprintf(stderr, "mods: put back %s, which an interrupted replacement had moved aside\n", dest.c_str());
            continue;
          }
        }
      }
      remove_quietly(old);
    }
    for (const fs::path &dir : staging) remove_quietly(dir);
  } catch (...) {
    /* a clean-up that cannot finish leaves the rest for the next scan */
  }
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

  // Held until the end, so that a scan in another process never cleans up this
  // installation's folders while it runs.
  std::error_code mec;
  fs::create_directories(mods_dir, mec);
  ModsLock lock;
  if (!lock.take(mods_dir, true)) {
    if (errno == EWOULDBLOCK) return fail(error, "another installation is running in the mods folder");
    return fail(error, std::string("cannot create staging folder: ") + strerror(errno));
  }
  step_done(MOD_INSTALL_LOCKED);
  fs::path staging;
  if (!make_staging(mods_dir, staging, error)) return false;
  step_done(MOD_INSTALL_STAGING_MADE);
  std::string msg;
  if (!mod_zip_extract(bytes, entries, staging, &msg)) {
    remove_quietly(staging);
    return fail(error, msg);
  }
  step_done(MOD_INSTALL_EXTRACTED);
  ModPackage pkg;
  if (!mod_manifest_parse(staging / "manifest.toml", pkg, &msg)) {
    remove_quietly(staging);
    return fail(error, msg);
  }
  if (!version_is_one_name(pkg.version)) {
    remove_quietly(staging);
    return fail(error, "package version \"" + shown(pkg.version) + "\" cannot be used as a folder name");
  }
  step_done(MOD_INSTALL_CHECKED);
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
  step_done(MOD_INSTALL_PARENT_MADE);
  if (exists) {
    // The new copy and the installed one swap names in one step; the staging folder then
    // holds the old copy, which goes.
    if (rename_exchange(staging, dest) == 0) {
      step_done(MOD_INSTALL_IN_PLACE);
      remove_quietly(staging);
      step_done(MOD_INSTALL_OLD_REMOVED);
      id = pkg.id;
      version = pkg.version;
      return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      const std::string why = strerror(errno);
      remove_quietly(staging);
      return fail(error, "cannot replace the installed package: " + why);
    }
    // A file system that cannot exchange: the old copy goes aside (outside packages/)
    // before the new one is renamed in, so a failure can put it back. A process that dies
    // between the two leaves the old copy aside, which the next scan puts back.
    fs::path aside = staging;
    aside += ".old";
    if (rename_noreplace(dest, aside) != 0) {
      const std::string why = strerror(errno);
      remove_quietly(staging);
      return fail(error, "cannot replace the installed package: " + why);
    }
    step_done(MOD_INSTALL_OLD_ASIDE);
    if (rename_noreplace(staging, dest) != 0) {
      const std::string why = strerror(errno);
      remove_quietly(staging);
      if (rename_noreplace(aside, dest) != 0)
        return fail(error, "cannot replace the installed package: " + why + "; the old copy is kept in " +
                               aside.string());
      return fail(error, "cannot replace the installed package: " + why);
    }
    step_done(MOD_INSTALL_IN_PLACE);
    remove_quietly(aside);
    step_done(MOD_INSTALL_OLD_REMOVED);
  } else if (rename_noreplace(staging, dest) != 0) {
    const std::string why = strerror(errno);
    remove_quietly(staging);
    take_back_folders();
    return fail(error, "cannot publish installed package: " + why);
  } else {
    step_done(MOD_INSTALL_IN_PLACE);
  }
  id = pkg.id;
  version = pkg.version;
  return true;
}
