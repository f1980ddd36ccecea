// Package installation from archives that Python's zipfile writes.
#include "mod_registry_support.h"
#include "mods/mod_install.h"
#include "mods/mod_install_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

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

// The installation's rename with chosen calls failing (numbered from 1) and every call kept.
struct RenameSeam {
  static inline std::vector<std::pair<std::string, std::string>> calls;
  static inline std::vector<int> failing;
  static inline int error_code = EXDEV;
  static int rename(const char *from, const char *to) {
    calls.push_back({from, to});
    if (std::find(failing.begin(), failing.end(), (int)calls.size()) != failing.end()) {
      errno = error_code;
      return -1;
    }
    return mod_install_rename_real(from, to);
  }
  explicit RenameSeam(std::vector<int> fail, int code = EXDEV) {
    calls.clear();
    failing = std::move(fail);
    error_code = code;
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
  const std::string from = RenameSeam::calls[0].first, to = RenameSeam::calls[0].second;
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

// A replacement that fails at any rename keeps the installed copy: back in its place, or,
// when even the move back fails, in the folder the message names. No staging is left.
TEST(ModInstall, AFailedSwapKeepsTheOldCopy) {
  const struct {
    const char *name;
    std::vector<int> failing; // 1 old copy aside, 2 new copy in, 3 old copy back
    bool old_in_place;
  } cases[] = {
      {"moving_the_old_copy_aside", {1}, true},
      {"renaming_the_new_copy_in", {2}, true},
      {"renaming_in_and_moving_back", {2, 3}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::path mods = scratch_dir("inst_swap");
    make_archive(mods / "old.snesmod", {{"manifest.toml", manifest("b.c", "2.0")}, {"x.bin", "old"}});
    make_archive(mods / "new.snesmod", {{"manifest.toml", manifest("b.c", "2.0")}, {"x.bin", "new"}});
    ASSERT_TRUE(install(mods, mods / "old.snesmod").ok);
    RenameSeam seam(c.failing, EXDEV);
    const Installed r = install(mods, mods / "new.snesmod", true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.id, "-");
    const std::string prefix = "cannot replace the installed package: " + std::string(strerror(EXDEV));
    EXPECT_EQ(r.error.substr(0, prefix.size()), prefix) << r.error;
    EXPECT_TRUE(staging_left(mods).size() <= (c.old_in_place ? 0u : 1u));
    if (c.old_in_place) {
      EXPECT_EQ(r.error, prefix);
      EXPECT_EQ(test_file_read((mods / "packages/b.c/2.0/x.bin").string(), ""), "old");
      EXPECT_TRUE(staging_left(mods).empty());
    } else {
      // The old copy waits outside packages/, where the scan does not look.
      const std::vector<std::string> left = staging_left(mods);
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(r.error, prefix + "; the old copy is kept in " + (mods / left[0]).string());
      EXPECT_EQ(test_file_read((mods / left[0] / "x.bin").string(), ""), "old");
      EXPECT_FALSE(fs::exists(mods / "packages/b.c/2.0"));
    }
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
    RenameSeam seam({1}, EXDEV);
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
