// Package installation from archives that Python's zipfile writes.
#include "mod_registry_support.h"
#include "mods/mod_install.h"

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
