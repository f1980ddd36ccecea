// Package installation from archives that Python's zipfile writes: refusals, versions side
// by side, the swap of a replacement and its failures, kills at every step of a
// replacement and the scan's clean-up of what they leave.
#include "mod_registry_support.h"
#include "mods/mod_install.h"
#include "mods/mod_install_internal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Writes an archive of (name, text) entries with zipfile's DEFLATE; a name ending in "/"
// is a folder entry.
void make_archive(const fs::path &out, const std::vector<std::pair<std::string, std::string>> &entries) {
  fs::path script = out;
  script += ".py";
  std::string py = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n";
  for (size_t i = 0; i < entries.size(); i++) {
    const auto &e = entries[i];
    std::string body = out.string();
    body.append(".").append(std::to_string(i));
    test_file_write(body, e.second);
    if (!e.first.empty() && e.first.back() == '/') py += "z.writestr(zipfile.ZipInfo('" + e.first + "'),b'')\n";
    else py += "z.write('" + body + "','" + e.first + "')\n";
  }
  py += "z.close()\n";
  test_file_write(script.string(), py);
  ASSERT_EQ(run("python3 '" + script.string() + "' '" + out.string() + "'"), 0);
}

std::string manifest(const std::string &id, const std::string &version) {
  return reg_manifest(id, version, reg_feature("main"));
}

// Names directly under the mods folder other than the archives the test wrote.
std::vector<std::string> staging_left(const fs::path &mods) {
  std::vector<std::string> out;
  for (const auto &e : fs::directory_iterator(mods))
    if (e.path().filename().string().rfind(".staging-", 0) == 0) out.push_back(e.path().filename().string());
  return out;
}

struct Installed {
  bool ok;
  std::string id, version, error;
};
Installed install(const fs::path &mods, const fs::path &archive, bool replace = false) {
  Installed r{false, "-", "-", ""};
  r.ok = mod_package_install(mods, archive, r.id, r.version, &r.error, replace);
  return r;
}

} // namespace

TEST(ModInstall, RefusesAWrongExtensionBeforeOpening) {
  fs::path mods = scratch_dir("inst_ext");
  for (const char *name : {"pack.SNESMOD", "pack.zip", ".snesmod", "pack.snesmod.bak", "pack"}) {
    SCOPED_TRACE(name);
    const Installed r = install(mods / "m", mods / name); // the files do not exist at all
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "SNES mod archives must use the .snesmod extension");
    EXPECT_EQ(r.id, "-");
  }
  EXPECT_FALSE(fs::exists(mods / "m"));
}

TEST(ModInstall, RefusesAManifestOnlyInAFolder) {
  fs::path mods = scratch_dir("inst_nested");
  make_archive(mods / "a.snesmod", {{"inner/", ""}, {"inner/manifest.toml", manifest("a.b", "1.0")}});
  const Installed r = install(mods, mods / "a.snesmod");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "archive has no root manifest.toml");
  EXPECT_FALSE(fs::exists(mods / "packages"));
  EXPECT_TRUE(staging_left(mods).empty());
}

TEST(ModInstall, InstallsVersionsBesideEachOtherAndRefusesOneTwice) {
  fs::path mods = scratch_dir("inst_twice");
  make_archive(mods / "one.snesmod", {{"manifest.toml", manifest("b.c", "2.0")}, {"data/x.bin", "first"}});
  make_archive(mods / "again.snesmod", {{"manifest.toml", manifest("b.c", "2.0")}, {"data/x.bin", "second"}});
  make_archive(mods / "three.snesmod", {{"manifest.toml", manifest("b.c", "3.0")}});

  Installed r = install(mods, mods / "one.snesmod");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.id, "b.c");
  EXPECT_EQ(r.version, "2.0");
  r = install(mods, mods / "again.snesmod");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "b.c 2.0 is already installed");
  EXPECT_EQ(test_file_read((mods / "packages/b.c/2.0/data/x.bin").string(), ""), "first");
  EXPECT_TRUE(staging_left(mods).empty());

  r = install(mods, mods / "three.snesmod");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(fs::exists(mods / "packages/b.c/3.0/manifest.toml"));
  EXPECT_TRUE(fs::exists(mods / "packages/b.c/2.0/manifest.toml"));

  // Replacing swaps the copy whole and leaves nothing aside.
  r = install(mods, mods / "again.snesmod", true);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(test_file_read((mods / "packages/b.c/2.0/data/x.bin").string(), ""), "second");
  EXPECT_TRUE(staging_left(mods).empty());
}

TEST(ModInstall, ABadPackageLeavesNothingUnderPackages) {
  const struct {
    const char *name, *text;
  } cases[] = {
      {"bad_manifest", "format_version = 2\n"},
      {"version_with_slash", nullptr},
      {"version_dot_dot", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::path mods = scratch_dir("inst_bad");
    std::string text = c.text ? c.text : "";
    if (!c.text) text = manifest("b.c", std::string(c.name) == "version_dot_dot" ? ".." : "a/b");
    make_archive(mods / "x.snesmod", {{"manifest.toml", text}});
    const Installed r = install(mods, mods / "x.snesmod");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(!fs::exists(mods / "packages") || fs::is_empty(mods / "packages"));
    EXPECT_TRUE(staging_left(mods).empty());
  }
}

// A version or id that cannot be one folder name is refused whatever byte makes it so, raw in
// the manifest or from an escape; nothing is published and the message shows no raw byte.
TEST(ModInstall, RefusesVersionsAndIdsThatAreNotOneFolderName) {
  const std::string folder_message = "cannot be used as a folder name";
  const std::string id_message = "manifest is missing required package fields";
  const struct {
    const char *name;
    std::string id, version; // as written between the quotes of the manifest
    const std::string &message;
  } cases[] = {
      {"dot", "b.c", ".", folder_message},
      {"backslash", "b.c", "a\\\\b", folder_message},
      {"drive_colon", "b.c", "c:1", folder_message},
      {"raw_control_byte", "b.c", "1\x01", folder_message},
      {"raw_unit_separator", "b.c", "1\x1f", folder_message},
      {"tab_escape", "b.c", "\\t1", folder_message},
      {"newline_escape", "b.c", "1\\n2", folder_message},
      {"raw_nul", "b.c", std::string("1\0x", 3), folder_message},
      {"id_control_byte", "b\x01" "c", "1.0", id_message},
      {"id_nul", std::string("b\0c", 3), "1.0", id_message},
      {"id_dot_dot", "..", "1.0", id_message},
      {"id_slash", "b/c", "1.0", id_message},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::path mods = scratch_dir("inst_names");
    make_archive(mods / "x.snesmod", {{"manifest.toml", manifest(c.id, c.version)}});
    const Installed r = install(mods, mods / "x.snesmod");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
    for (unsigned char b : r.error) EXPECT_GE(b, 0x20) << r.error;
    EXPECT_EQ(r.id, "-");
    EXPECT_TRUE(!fs::exists(mods / "packages") || fs::is_empty(mods / "packages"));
    EXPECT_TRUE(staging_left(mods).empty());
  }
}

namespace {

// The installation's rename with chosen calls failing (numbered from 1, each with its
// errno) and every call kept.
struct RenameSeam {
  struct Call {
    std::string from, to;
    unsigned flags;
  };
  static inline std::vector<Call> calls;
  static inline std::vector<std::pair<int, int>> failing;
  static int rename(const char *from, const char *to, unsigned flags) {
    calls.push_back({from, to, flags});
    for (const auto &f : failing)
      if (f.first == (int)calls.size()) {
        errno = f.second;
        return -1;
      }
    return mod_install_rename_real(from, to, flags);
  }
  explicit RenameSeam(std::vector<std::pair<int, int>> fail) {
    calls.clear();
    failing = std::move(fail);
    g_mod_install_rename = rename;
  }
  ~RenameSeam() { g_mod_install_rename = mod_install_rename_real; }
};

std::vector<std::string> names_in(const fs::path &dir) {
  std::vector<std::string> out;
  if (fs::exists(dir))
    for (const auto &e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

} // namespace

// A new package goes in with one rename from a fresh .staging-<decimal ticks> folder.
TEST(ModInstall, PublishesTheStagingFolderWithOneRename) {
  fs::path mods = scratch_dir("inst_publish");
  fs::create_directories(mods / ".staging-1/keep");
  make_archive(mods / "x.snesmod", {{"manifest.toml", manifest("b.c", "2.0")}});
  RenameSeam seam({});
  const Installed r = install(mods, mods / "x.snesmod");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(RenameSeam::calls.size(), 1u);
  const std::string from = RenameSeam::calls[0].from, to = RenameSeam::calls[0].to;
  EXPECT_EQ(RenameSeam::calls[0].flags, (unsigned)RENAME_NOREPLACE);
  EXPECT_EQ(fs::path(to), mods / "packages/b.c/2.0");
  EXPECT_EQ(fs::path(from).parent_path(), mods);
  const std::string name = fs::path(from).filename().string();
  ASSERT_EQ(name.rfind(".staging-", 0), 0u) << name;
  const std::string ticks = name.substr(9);
  ASSERT_FALSE(ticks.empty());
  EXPECT_NE(ticks[0], '0') << name;
  EXPECT_EQ(ticks.find_first_not_of("0123456789"), std::string::npos) << name;
  // An interrupted installation's folder is neither reused nor touched.
  EXPECT_TRUE(fs::is_directory(mods / ".staging-1/keep"));
  EXPECT_EQ(names_in(mods / "packages/b.c/2.0"), std::vector<std::string>{"manifest.toml"});
}

// A replacement swaps the two copies' names in one step. Where the file system cannot
// (EINVAL), the old copy goes aside and the new one is renamed in. A replacement that fails
// at any rename keeps the installed copy: in its place, or, when even the move back fails,
// aside in the folder the message names, from where the next scan puts it back. No
// staging folder is left after that scan.
TEST(ModInstall, ASwapThatFailsKeepsTheOldCopy) {
  const unsigned X = RENAME_EXCHANGE, N = RENAME_NOREPLACE;
  const struct {
    const char *name;
    std::vector<std::pair<int, int>> failing; // (call, errno)
    std::vector<unsigned> flags;              // of every call
    const char *in_place;                     // "old", "new" or "" (the old copy aside)
  } cases[] = {
      {"exchanged", {}, {X}, "new"},
      {"exchange_fails", {{1, EXDEV}}, {X}, "old"},
      {"no_exchange_renamed_in", {{1, EINVAL}}, {X, N, N}, "new"},
      {"no_exchange_moving_aside_fails", {{1, EINVAL}, {2, EXDEV}}, {X, N}, "old"},
      {"no_exchange_renaming_in_fails", {{1, EINVAL}, {3, EXDEV}}, {X, N, N, N}, "old"},
      {"no_exchange_renaming_in_and_moving_back_fail", {{1, EINVAL}, {3, EXDEV}, {4, EXDEV}}, {X, N, N, N}, ""},
  };
  const fs::path archives = scratch_dir("inst_swap_archives");
  make_archive(archives / "old.snesmod", {{"manifest.toml", manifest("b.c", "2.0")}, {"x.bin", "old"}});
  make_archive(archives / "new.snesmod", {{"manifest.toml", manifest("b.c", "2.0")}, {"x.bin", "new"}});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::path mods = scratch_dir("inst_swap");
    ASSERT_TRUE(install(mods, archives / "old.snesmod").ok);
    Installed r;
    std::vector<unsigned> flags;
    {
      RenameSeam seam(c.failing);
      r = install(mods, archives / "new.snesmod", true);
      for (const auto &call : RenameSeam::calls) flags.push_back(call.flags);
    }
    EXPECT_EQ(flags, c.flags);
    const std::string x_bin = (mods / "packages/b.c/2.0/x.bin").string();
    if (!strcmp(c.in_place, "new")) {
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(test_file_read(x_bin, ""), "new");
      EXPECT_TRUE(staging_left(mods).empty());
      continue;
    }
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.id, "-");
    const int why = c.failing.back().second;
    const std::string prefix = "cannot replace the installed package: " + std::string(strerror(why));
    if (!strcmp(c.in_place, "old")) {
      EXPECT_EQ(r.error, prefix);
      EXPECT_EQ(test_file_read(x_bin, ""), "old");
      EXPECT_TRUE(staging_left(mods).empty());
      continue;
    }
    // The old copy waits outside packages/, and the next scan puts it back.
    const std::vector<std::string> left = staging_left(mods);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(r.error, prefix + "; the old copy is kept in " + (mods / left[0]).string());
    EXPECT_EQ(test_file_read((mods / left[0] / "x.bin").string(), ""), "old");
    EXPECT_FALSE(fs::exists(mods / "packages/b.c/2.0"));
    testing::internal::CaptureStderr();
    mod_install_recover(mods);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "mods: put back " + (mods / "packages/b.c/2.0").string() +
                  ", which an interrupted replacement had moved aside\n");
    EXPECT_EQ(test_file_read(x_bin, ""), "old");
    EXPECT_TRUE(staging_left(mods).empty());
  }
}

// A publication that fails leaves packages/ as it was: the folders made for it go again, a
// folder that was there stays, and a file in the way is not touched.
TEST(ModInstall, AFailedPublishLeavesPackagesAsItWas) {
  const struct {
    const char *name;
    const char *before; // "" nothing; "other" another package; "file" a file named like the id
    std::vector<std::string> packages_after; // names in packages/ afterwards
    bool packages_exists;
  } cases[] = {
      {"no_packages_folder", "", {}, false},
      {"another_package", "other", {"a.a"}, true},
      {"file_in_the_way", "file", {"b.c"}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::path mods = scratch_dir("inst_publish_fail");
    if (!strcmp(c.before, "other")) fs::create_directories(mods / "packages/a.a/1.0");
    if (!strcmp(c.before, "file")) {
      fs::create_directories(mods / "packages");
      test_file_write((mods / "packages/b.c").string(), "not a folder");
    }
    make_archive(mods / "x.snesmod", {{"manifest.toml", manifest("b.c", "2.0")}});
    RenameSeam seam({{1, EXDEV}});
    const Installed r = install(mods, mods / "x.snesmod");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind("cannot publish installed package: ", 0), 0u) << r.error;
    EXPECT_TRUE(staging_left(mods).empty());
    EXPECT_EQ(fs::exists(mods / "packages"), c.packages_exists);
    EXPECT_EQ(names_in(mods / "packages"), c.packages_after);
    if (!strcmp(c.before, "file")) {
      EXPECT_EQ(test_file_read((mods / "packages/b.c").string(), ""), "not a folder");
      EXPECT_TRUE(RenameSeam::calls.empty()); // refused when making the id's folder
    } else {
      EXPECT_EQ(r.error, "cannot publish installed package: " + std::string(strerror(EXDEV)));
    }
  }
}

// An entry that does not extract (its bytes no longer match their CRC) ends the installation
// with the reader's message and no staging folder.
TEST(ModInstall, AnEntryThatFailsToExtractLeavesNothing) {
  fs::path mods = scratch_dir("inst_extract");
  const std::string marker(64, 'Q');
  make_archive(mods / "x.snesmod", {{"manifest.toml", manifest("b.c", "2.0")}, {"data.bin", marker}});
  // zipfile compresses the marker: flip a byte inside the second entry's compressed data.
  std::vector<u8> bytes = read_file(mods / "x.snesmod");
  const std::string text(bytes.begin(), bytes.end());
  const size_t name_at = text.find("data.bin");
  ASSERT_NE(name_at, std::string::npos);
  bytes[name_at + 8 + 1] ^= 0x20; // the data follows the name (zipfile writes no extra field)
  write_file(mods / "x.snesmod", bytes);
  const Installed r = install(mods, mods / "x.snesmod");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
  EXPECT_FALSE(fs::exists(mods / "packages"));
  EXPECT_TRUE(staging_left(mods).empty());
}

// A version longer than a file name may be: with the id's folder there, looking at the
// destination fails and the error reaches the caller as an exception; without it the rename
// fails and the folders made for it go again. Either way no staging folder is left.
TEST(ModInstall, AVersionTooLongForAFileName) {
  for (bool id_folder : {true, false}) {
    SCOPED_TRACE(id_folder ? "id_folder_exists" : "no_id_folder");
    fs::path mods = scratch_dir("inst_long");
    if (id_folder) fs::create_directories(mods / "packages/b.c");
    make_archive(mods / "x.snesmod", {{"manifest.toml", manifest("b.c", std::string(300, '1'))}});
    std::string id = "-", version = "-", error;
    if (id_folder) {
      EXPECT_THROW(mod_package_install(mods, mods / "x.snesmod", id, version, &error, false), fs::filesystem_error)
          << error;
      EXPECT_TRUE(fs::is_empty(mods / "packages/b.c"));
    } else {
      EXPECT_FALSE(mod_package_install(mods, mods / "x.snesmod", id, version, &error, false));
      EXPECT_EQ(error, "cannot publish installed package: " + std::string(strerror(ENAMETOOLONG)));
      EXPECT_FALSE(fs::exists(mods / "packages"));
    }
    EXPECT_EQ(id, "-");
    EXPECT_TRUE(staging_left(mods).empty());
  }
}

// An archive that cannot be read as one ends the installation with the reader's message
// before anything is made: not even the mods folder appears.
TEST(ModInstall, AnUnreadableArchiveMakesNothing) {
  fs::path dir = scratch_dir("inst_unreadable");
  fs::create_directories(dir / "folder.snesmod");
  test_file_write((dir / "empty.snesmod").string(), "");
  test_file_write((dir / "junk.snesmod").string(), std::string(100, 'j'));
  const struct {
    const char *file, *message;
  } cases[] = {
      {"missing.snesmod", "cannot open "},
      {"folder.snesmod", "cannot open "},
      {"empty.snesmod", "not a ZIP archive"},
      {"junk.snesmod", "ZIP end record is missing"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    const Installed r = install(dir / "mods", dir / c.file);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind(c.message, 0), 0u) << r.error;
    EXPECT_EQ(r.id, "-");
    EXPECT_FALSE(fs::exists(dir / "mods"));
  }
}

namespace {

// Every file below dir with its content, by path relative to dir.
std::map<std::string, std::string> tree_of(const fs::path &dir) {
  std::map<std::string, std::string> out;
  if (!fs::is_directory(dir)) return out;
  for (const auto &e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = test_file_read(e.path().string(), "");
  return out;
}

ModInstallStep s_kill_at;
void kill_at(ModInstallStep step) {
  if (step == s_kill_at) raise(SIGKILL);
}
int no_exchange(const char *from, const char *to, unsigned flags) {
  if (flags & RENAME_EXCHANGE) {
    errno = EINVAL;
    return -1;
  }
  return mod_install_rename_real(from, to, flags);
}

} // namespace

// A replacement killed at every step, with the swap in one step and, where the file system
// cannot swap, with the two renames: after the next scan packages/a.b/1.0 is the old or the
// new copy, whole (the old one until the new one is in place), the registry lists it, and
// no staging folder is left.
TEST(ModInstall, AReplacementKilledAtAnyStepLeavesTheOldOrTheNewCopyAfterTheScan) {
  const struct {
    ModInstallStep step;
    const char *name;
  } steps[] = {
      {MOD_INSTALL_LOCKED, "mods folder locked"},
      {MOD_INSTALL_STAGING_MADE, "staging folder made"},
      {MOD_INSTALL_EXTRACTED, "archive extracted"},
      {MOD_INSTALL_CHECKED, "manifest checked"},
      {MOD_INSTALL_PARENT_MADE, "package folder made"},
      {MOD_INSTALL_OLD_ASIDE, "old copy moved aside"},
      {MOD_INSTALL_IN_PLACE, "new copy in place"},
      {MOD_INSTALL_OLD_REMOVED, "old copy removed"},
  };
  const std::vector<std::pair<std::string, std::string>> old_files = {
      {"manifest.toml", manifest("a.b", "1.0")}, {"data/one.bin", "old one"}, {"data/two.bin", "old two"},
      {"old_only.txt", "only in the old copy"}};
  const std::vector<std::pair<std::string, std::string>> new_files = {
      {"manifest.toml", manifest("a.b", "1.0") + "# the new copy\n"}, {"data/one.bin", "new one"},
      {"new_only.txt", "only in the new copy"}};
  const fs::path archives = scratch_dir("inst_kill_archives");
  make_archive(archives / "old.snesmod", old_files);
  make_archive(archives / "new.snesmod", new_files);
  for (bool exchange : {true, false}) {
    for (const auto &s : steps) {
      SCOPED_TRACE(std::string(exchange ? "one swap" : "two renames") + ", killed after: " + s.name);
      const fs::path mods = scratch_dir("inst_kill");
      ASSERT_TRUE(install(mods, archives / "old.snesmod").ok);
      const auto old_tree = tree_of(mods / "packages/a.b/1.0");
      ASSERT_EQ(old_tree.size(), old_files.size());
      fflush(nullptr);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        s_kill_at = s.step;
        g_mod_install_step = kill_at;
        if (!exchange) g_mod_install_rename = no_exchange;
        std::string id, version, error;
        _exit(mod_package_install(mods, archives / "new.snesmod", id, version, &error, true) ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      const bool step_happens = !exchange || s.step != MOD_INSTALL_OLD_ASIDE;
      if (step_happens) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
      }
      const bool new_in_place = !step_happens || s.step >= MOD_INSTALL_IN_PLACE;

      ModRegistry &r = mod_registry_get();
      r = ModRegistry{};
      r.mods_dir = mods;
      std::string error;
      testing::internal::CaptureStderr();
      EXPECT_TRUE(mod_registry_scan(&error)) << error;
      const std::string said = testing::internal::GetCapturedStderr();
      EXPECT_TRUE(staging_left(mods).empty());
      ASSERT_TRUE(r.packages.count("a.b"));
      EXPECT_TRUE(r.packages["a.b"].count("1.0"));
      const auto after = tree_of(mods / "packages/a.b/1.0");
      std::map<std::string, std::string> want;
      for (const auto &f : new_in_place ? new_files : old_files) want[f.first] = f.second;
      EXPECT_EQ(after, want);
      const bool put_back = !exchange && s.step == MOD_INSTALL_OLD_ASIDE;
      EXPECT_EQ(said, put_back ? "mods: put back " + (mods / "packages/a.b/1.0").string() +
                                     ", which an interrupted replacement had moved aside\n"
                               : "");
      r = ModRegistry{};
    }
  }
}

// The scan's clean-up removes staging folders and moved-aside copies it cannot or need not
// put back, puts back one whose version packages/ lacks, and leaves alone names it did not
// make (no ticks, a file, a link, whose target stays whole) and, while an installation
// holds the mods folder, everything.
TEST(ModInstall, TheScanCleansUpWhatInterruptedInstallationsLeft) {
  const fs::path mods = scratch_dir("inst_recover");
  const fs::path outside = scratch_dir("inst_recover_outside");
  reg_install(mods, "b.c", "2.0", manifest("b.c", "2.0"));
  auto make = [&](const std::string &name, const std::string &manifest_text) {
    fs::create_directories(mods / name / "data");
    test_file_write((mods / name / "data/x.bin").string(), name);
    if (!manifest_text.empty()) test_file_write((mods / name / "manifest.toml").string(), manifest_text);
  };
  make(".staging-5", manifest("b.c", "9.0"));        // a staging folder: removed, never published
  make(".staging-6.old", "");                         // half removed: no manifest
  make(".staging-7.old", manifest("b.c", "2.0"));    // installed again meanwhile: removed
  make(".staging-8.old", manifest("b.c", "3.0"));    // packages/ lacks it: put back
  make(".staging-x", manifest("b.c", "4.0"));        // not a name of ours
  test_file_write((mods / ".staging-9").string(), "a file");
  fs::create_directories(outside / "keep");
  test_file_write((outside / "keep/file").string(), "kept");
  fs::create_directory_symlink(outside / "keep", mods / ".staging-10");

  // An installation in another process holds the folder: nothing is touched.
  {
    const int fd = open(mods.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    testing::internal::CaptureStderr();
    mod_install_recover(mods);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    close(fd);
  }
  std::vector<std::string> all = staging_left(mods);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{".staging-10", ".staging-5", ".staging-6.old", ".staging-7.old",
                                           ".staging-8.old", ".staging-9", ".staging-x"}));

  testing::internal::CaptureStderr();
  mod_install_recover(mods);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "mods: put back " + (mods / "packages/b.c/3.0").string() +
                ", which an interrupted replacement had moved aside\n");
  all = staging_left(mods);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{".staging-10", ".staging-9", ".staging-x"}));
  EXPECT_EQ(test_file_read((mods / "packages/b.c/3.0/data/x.bin").string(), ""), ".staging-8.old");
  EXPECT_EQ(names_in(mods / "packages/b.c/2.0"), std::vector<std::string>{"manifest.toml"});
  EXPECT_FALSE(fs::exists(mods / "packages/b.c/9.0"));
  EXPECT_EQ(test_file_read((outside / "keep/file").string(), ""), "kept");
}
