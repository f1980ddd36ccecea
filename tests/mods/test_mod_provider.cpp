// The provider table a launcher gets, over a scratch mods folder: the package and version
// lists, removal (and what it must never delete), selection, enabling, options, resources,
// diagnostics, the commit and the exception containment.
#include "mod_registry_support.h"
#include "launcher_lib/mod_provider.h"
#include "mods/mod_hooks.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// A fresh registry over a scratch folder; the packages are installed by the caller, then
// `start` initialises the runtime over them.
fs::path fresh(const std::string &name) {
  // The variant ops and the environment belong to the process, not to the scratch folder, so both
  // are cleared to keep one test from affecting the next.
  fs::path mods = reg_reset(name);
  mod_set_variant_ops(nullptr);
  unsetenv("MORVEK_MSU1");
  return mods;
}

// The checks in here are EXPECTs because the fatal ASSERT forms need a function returning void. A
// null table can therefore come back, and the caller must stop on it with its own ASSERT_NE before
// using it.
const TolvModProvider *start(const fs::path &mods) {
  EXPECT_EQ(snes_mod_runtime_initialize_c(mods.string().c_str(), REG_GAME, REG_SHA), 1)
      << snes_mod_runtime_last_error_c();
  const TolvModProvider *p = snes_mod_runtime_launcher_provider_c();
  EXPECT_NE(p, nullptr);
  return p;
}

// Building a std::string from a null pointer is undefined, so null is turned into a visible text.
// That also keeps it apart from "", which the tests expect after a successful change.
std::string error_of(const TolvModProvider *p) {
  const char *e = p->error(p->context);
  return e ? e : "(null)";
}

// The comparison covers the raw bytes, padding included, so a record passes only if it was cleared
// as a whole and not just field by field.
bool all_zero(const void *data, size_t size) {
  const u8 *b = (const u8 *)data;
  for (size_t i = 0; i < size; i++)
    if (b[i]) return false;
  return true;
}

// The bytes of a text field after its terminator, which zero-then-fill leaves zero.
template <size_t N> bool tail_zero(const char (&field)[N]) {
  // strnlen stops at N, so a field without a terminator gives n == N and fails before anything
  // behind it is read.
  const size_t n = strnlen(field, N);
  return n < N && all_zero(field + n, N - n);
}

// "version", then " selected" and " kept" (not removable) as they apply.
std::vector<std::string> versions(const TolvModProvider *p, const char *id) {
  std::vector<std::string> out;
  // The list is read back from the provider on each call, so a test can compare the state before
  // and after a change.
  const int n = p->version_count(nullptr, id);
  for (int i = 0; i < n; i++) {
    TolvModVersionInfo v;
    // The filler makes a field that the call leaves unwritten show up as garbage; zeroed memory
    // would let it pass for a proper zero or empty text.
    memset(&v, 0xAB, sizeof v);
    EXPECT_EQ(p->version_get(nullptr, id, i, &v), 1);
    out.push_back(std::string(v.version) + (v.selected ? " selected" : "") + (v.removable ? "" : " kept"));
  }
  // Each use of this helper also probes the index just past the end. With two versions that is
  // index 2, and with none it is index 0: the call must return 0 and still clear the whole record.
  TolvModVersionInfo past;
  memset(&past, 0xAB, sizeof past);
  EXPECT_EQ(p->version_get(nullptr, id, n, &past), 0);
  EXPECT_TRUE(all_zero(&past, sizeof past));
  return out;
}

// The record is returned by value, so it is a snapshot; a test has to call again to see the effect
// of a later change.
TolvModPackageInfo package(const TolvModProvider *p, int index) {
  TolvModPackageInfo info;
  memset(&info, 0xAB, sizeof info);
  EXPECT_EQ(p->package_get(nullptr, index, &info), 1);
  return info;
}

std::vector<std::string> package_ids(const TolvModProvider *p) {
  std::vector<std::string> out;
  for (int i = 0, n = p->package_count(nullptr); i < n; i++) out.push_back(package(p, i).id);
  return out;
}

// Features are numbered in one flat list across the packages, so the record is found by comparing
// both ids. A feature id alone would not do, since two packages may use the same one.
TolvModFeatureInfo feature(const TolvModProvider *p, const std::string &package_id, const std::string &feature_id) {
  TolvModFeatureInfo info;
  for (int i = 0, n = p->feature_count(nullptr); i < n; i++) {
    memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(p->feature_get(nullptr, i, &info), 1);
    if (package_id == info.package_id && feature_id == info.feature_id) return info;
  }
  ADD_FAILURE() << "no feature " << package_id << "/" << feature_id;
  // Without this the caller would get the last feature read, or filler bytes with no terminator,
  // and go on comparing its texts.
  memset(&info, 0, sizeof info);
  return info;
}

// Unlike the index in the flat feature list, this one counts within a single feature and starts at
// 0 for each.
TolvModResourceInfo resource_info(const TolvModProvider *p, const char *pkg, const char *feat, int index) {
  TolvModResourceInfo info;
  memset(&info, 0xAB, sizeof info);
  EXPECT_EQ(p->feature_resource_get(nullptr, pkg, feat, index, &info), 1);
  return info;
}

} // namespace

TEST(ModProvider, TheTableIsHandedOutWhileModsAreAvailable) {
  fs::path mods = fresh("prov_table");
  const TolvModProvider *p = start(mods);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->context, nullptr);
  EXPECT_STREQ(p->archive_extension, ".snesmod");
  EXPECT_STREQ(p->archive_description, "Morvek mod package (.snesmod)");
  EXPECT_EQ(p->hide_locked, 0);
  EXPECT_EQ(p->reserved_a, nullptr);
  EXPECT_EQ(p->reserved_b, nullptr);
  EXPECT_EQ(p->reserved_c, nullptr);
  EXPECT_EQ(p->reserved_d, nullptr);
  // The package-level calls answer nothing; setting a package option names the way.
  TolvModOptionInfo o;
  // These records stay uninitialised because only the return values are looked at.
  TolvModChoiceInfo c;
  EXPECT_EQ(p->option_get(nullptr, "a", 0, &o), 0);
  EXPECT_EQ(p->choice_get(nullptr, "a", "o", 0, &c), 0);
  EXPECT_EQ(p->set_option(nullptr, "a", "o", "1"), 0);
  EXPECT_EQ(error_of(p), "Package-level options are not used; edit the feature.");

  // A failed initialisation takes the table away again, even though the one before it succeeded. A
  // launcher must ask for the pointer again rather than rely on the earlier one.
  ASSERT_EQ(snes_mod_runtime_initialize_c(mods.string().c_str(), "", REG_SHA), 0);
  EXPECT_EQ(snes_mod_runtime_launcher_provider_c(), nullptr);
}

TEST(ModProvider, TheEngineOwnedPackageAlone) {
  fs::path mods = fresh("prov_engine");
  const TolvModProvider *p = start(mods);
  ASSERT_NE(p, nullptr);
  // The two lists do not run in step: the engine's own package is left out while capture is off,
  // yet its feature is already listed. Code that walks the features cannot assume that each has a
  // visible package.
  EXPECT_EQ(p->package_count(nullptr), 0);
  ASSERT_EQ(p->feature_count(nullptr), 1);
  TolvModFeatureInfo f = feature(p, k_mod_engine_package_id, "capture");
  EXPECT_STREQ(f.name, "Coverage Capture");
  EXPECT_STREQ(f.group, "Developer");
  EXPECT_STREQ(f.package_name, "Developer diagnostics");
  EXPECT_STREQ(f.version, "1.0.0");
  EXPECT_STREQ(f.author, "morvek");
  EXPECT_STREQ(f.status, "Disabled (default)");
  EXPECT_EQ(f.enabled, 0);
  EXPECT_EQ(f.locked, 1);
  EXPECT_EQ(f.needs_attention, 0);
  EXPECT_TRUE(all_zero(f.reserved_a, sizeof f.reserved_a));
  EXPECT_TRUE(all_zero(f.reserved_b, sizeof f.reserved_b));
  EXPECT_TRUE(tail_zero(f.status) && tail_zero(f.description));
  // The OR is zero only if all four flags are zero, so one check covers them.
  EXPECT_EQ(f.camera_feature | f.reserved_c | f.quick_mod | f.vsync_off, 0);

  // Capture turned on elsewhere: the package shows, the feature follows with the source.
  FakeCapture::on = 1;
  FakeCapture::source = "config";
  // There is no scan or new initialisation after the fake is changed, so the provider has to ask
  // the capture for its state on each call.
  ASSERT_EQ(p->package_count(nullptr), 1);
  const TolvModPackageInfo pkg = package(p, 0);
  EXPECT_STREQ(pkg.id, k_mod_engine_package_id);
  EXPECT_EQ(pkg.not_engine_owned, 0);
  EXPECT_STREQ(pkg.status, "Enabled");
  f = feature(p, k_mod_engine_package_id, "capture");
  EXPECT_STREQ(f.status, "Capturing (config)");
  EXPECT_EQ(f.enabled, 1);
  // With the capture exposed the feature is no longer locked, whereas the first record above read
  // 1.
  FakeCapture::exposed = 1;
  EXPECT_EQ(feature(p, k_mod_engine_package_id, "capture").locked, 0);

  // Enabling it asks the capture; no version of it can be removed, and nothing is said.
  FakeCapture::requests.clear();
  // The requests were emptied just before, so the first entry can only stem from this call.
  ASSERT_EQ(p->feature_enable(nullptr, k_mod_engine_package_id, "capture", 1), 1);
  ASSERT_FALSE(FakeCapture::requests.empty());
  EXPECT_EQ(FakeCapture::requests.front(), 1);
  // The marker tells a call that leaves the error alone from one that clears it. For an ordinary
  // package a refused version does set a message, so this silence is particular to the engine's
  // package.
  mod_registry_get().last_error = "before";
  for (const char *v : {"1.0.0", "..", "2.0"}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(p->remove(nullptr, k_mod_engine_package_id, v), 0);
    EXPECT_EQ(error_of(p), "before");
  }
  EXPECT_EQ(versions(p, k_mod_engine_package_id), (std::vector<std::string>{"1.0.0 selected kept"}));
}

TEST(ModProvider, VersionsInByteOrderAndTheirSelection) {
  fs::path mods = fresh("prov_versions");
  for (const char *v : {"1.9.0", "1.10.0"}) reg_install(mods, "a", v, reg_manifest("a", v, reg_feature("f")));
  const TolvModProvider *p = start(mods);
  ASSERT_NE(p, nullptr);
  // Versions are compared as text. "1.10.0" and "1.9.0" first differ at the third character, and
  // '1' sorts before '9', so 1.9.0 comes last. The last one is what starts out selected, although
  // 1.10.0 is the higher number.
  EXPECT_EQ(versions(p, "a"), (std::vector<std::string>{"1.10.0", "1.9.0 selected"}));
  EXPECT_STREQ(package(p, 0).version, "1.9.0");

  // Selecting moves only the mark, not the order of the list, and both the package record and its
  // feature record switch to the chosen version.
  ASSERT_EQ(p->select(nullptr, "a", "1.10.0"), 1);
  EXPECT_EQ(error_of(p), "");
  EXPECT_EQ(versions(p, "a"), (std::vector<std::string>{"1.10.0 selected", "1.9.0"}));
  EXPECT_STREQ(package(p, 0).version, "1.10.0");
  EXPECT_STREQ(feature(p, "a", "f").version, "1.10.0");

  EXPECT_EQ(p->select(nullptr, "a", "2.0"), 0);
  EXPECT_EQ(error_of(p), "Unknown package version.");
  EXPECT_EQ(versions(p, "a"), (std::vector<std::string>{"1.10.0 selected", "1.9.0"}));
  // The two refusals differ: an unknown version of an installed package sets a message, while an
  // unknown package returns 0 and leaves the error as it was.
  mod_registry_get().last_error = "before";
  EXPECT_EQ(p->select(nullptr, "nope", "1.9.0"), 0); /* a package that is not installed */
  EXPECT_EQ(error_of(p), "before");
  EXPECT_EQ(p->version_count(nullptr, "nope"), 0);
}

TEST(ModProvider, RemovesAnotherVersionButNotTheEnabledActiveOne) {
  fs::path mods = fresh("prov_remove");
  for (const char *v : {"1.0", "2.0"})
    reg_install(mods, "a", v, reg_manifest("a", v, reg_feature("f", "default_enabled = true\n")));
  const TolvModProvider *p = start(mods);
  ASSERT_NE(p, nullptr);
  // Both versions enable their feature by default, but only the active one is protected. The
  // features of 1.0 are not in force while 2.0 is selected, so its folder may go.
  EXPECT_EQ(versions(p, "a"), (std::vector<std::string>{"1.0", "2.0 selected kept"}));

  EXPECT_EQ(p->remove(nullptr, "a", "2.0"), 0);
  EXPECT_EQ(error_of(p), "Disable this package's features before removing it.");
  EXPECT_TRUE(fs::exists(mods / "packages/a/2.0/manifest.toml"));

  ASSERT_EQ(p->remove(nullptr, "a", "1.0"), 1);
  EXPECT_EQ(error_of(p), "");
  EXPECT_FALSE(fs::exists(mods / "packages/a/1.0"));
  EXPECT_EQ(versions(p, "a"), (std::vector<std::string>{"2.0 selected kept"}));
  EXPECT_EQ(p->remove(nullptr, "a", "1.0"), 0); /* no longer listed */
  EXPECT_EQ(error_of(p), "Cannot remove package version.");

  // A listed version whose folder went away meanwhile.
  ASSERT_EQ(p->feature_enable(nullptr, "a", "f", 0), 1);
  // Turning the feature off is what lifts the protection; the version is still the selected one.
  EXPECT_EQ(versions(p, "a"), (std::vector<std::string>{"2.0 selected"}));
  fs::remove_all(mods / "packages/a/2.0");
  // The registry was not told about the deleted folder and still lists 2.0. The failed removal
  // does not drop the entry either, which is why the select that follows can succeed.
  EXPECT_EQ(p->remove(nullptr, "a", "2.0"), 0);
  EXPECT_EQ(error_of(p), "Cannot remove package version.");
  // The package folder and the player's choice stay when the last version went.
  ASSERT_EQ(p->select(nullptr, "a", "2.0"), 1);
  // The new manifest only lands on disk here. The scan after it brings the registry up to date,
  // and since the feature is off, the last version can then be removed.
  reg_install(mods, "a", "2.0", reg_manifest("a", "2.0", reg_feature("f")));
  std::string msg;
  ASSERT_TRUE(mod_registry_scan(&msg));
  ASSERT_EQ(p->remove(nullptr, "a", "2.0"), 1);
  EXPECT_TRUE(fs::is_directory(mods / "packages/a"));
  EXPECT_EQ(p->version_count(nullptr, "a"), 0);
  EXPECT_EQ(mod_registry_get().package_states["a"].selected_version, "2.0");
}

TEST(ModProvider, RemoveNeverJoinsTheCallersTextsIntoAPath) {
  fs::path mods = fresh("prov_remove_paths");
  reg_install(mods, "a", "1.0", reg_manifest("a", "1.0", reg_feature("f")));
  // The folder lies beside `packages`, just where a careless join would end up:
  // packages/a/../../keep and packages/../keep both resolve to it.
  const fs::path sentinel = mods / "keep";
  fs::create_directories(sentinel);
  test_file_write((sentinel / "file").string(), "kept");
  const TolvModProvider *p = start(mods);
  ASSERT_NE(p, nullptr);
  // In std::filesystem, appending an absolute path discards what stood before it, so joining this
  // text would lead straight to the kept folder without any dots.
  const std::string abs = fs::absolute(sentinel).string();
  // Some rows aim at the kept folder and others at the installed version by a roundabout spelling:
  // packages/a/1.0/. and packages/a/./1.0 both name the real folder. They must fail too, because a
  // version is matched as exact text against the listed ones and not by where its path leads.
  const struct {
    std::string id, version;
  } cases[] = {
      {"..", ".."},         {"a", "../../keep"}, {"a", ".."},          {"a", "."},     {"a", ""},
      {"a/1.0", "."},       {"a/b", "1.0"},      {"a", "1.0/../../a"}, {abs, "1.0"},   {"a", abs},
      {"..", "keep"},       {"", ""},            {"a", "1.0/"},        {"a", "./1.0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("id '" + c.id + "' version '" + c.version + "'");
    // Cleared for each row, so that the message checked below cannot be left over from the row
    // before.
    mod_registry_get().last_error.clear();
    EXPECT_EQ(p->remove(nullptr, c.id.c_str(), c.version.c_str()), 0);
    EXPECT_EQ(error_of(p), "Cannot remove package version.");
    EXPECT_EQ(test_file_read((sentinel / "file").string(), "gone"), "kept");
    EXPECT_TRUE(fs::exists(mods / "packages/a/1.0/manifest.toml"));
  }
  // Null texts are refused as well. The return value and the surviving manifest are checked here,
  // but not the message.
  EXPECT_EQ(p->remove(nullptr, nullptr, "1.0"), 0);
  EXPECT_EQ(p->remove(nullptr, "a", nullptr), 0);
  EXPECT_TRUE(fs::exists(mods / "packages/a/1.0/manifest.toml"));

  // A version folder that is a link to a folder elsewhere: removing it removes the link.
  const fs::path outside = mods / "outside";
  fs::create_directories(outside);
  // The manifest names the same id and version as the link's place in the tree, so the scan
  // accepts 9.0 as a normal version and the removal gets as far as the disk.
  test_file_write((outside / "manifest.toml").string(), reg_manifest("a", "9.0", reg_feature("f")));
  // The target is made absolute because a relative one would be resolved from the folder that
  // holds the link.
  fs::create_directory_symlink(fs::absolute(outside), mods / "packages/a/9.0");
  std::string msg;
  ASSERT_TRUE(mod_registry_scan(&msg));
  ASSERT_EQ(p->remove(nullptr, "a", "9.0"), 1);
  // symlink_status looks at the link itself. A plain exists on the path follows the link, so it
  // would also read false for a link left dangling and could not show that the link is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(mods / "packages/a/9.0")));
  EXPECT_TRUE(fs::exists(outside / "manifest.toml"));
}

TEST(ModProvider, VersionsTheScanLeftOutAreListedAndRemovable) {
  fs::path mods = fresh("prov_skipped");
  reg_install(mods, "a", "1.0", reg_manifest("a", "1.0", reg_feature("f")));
  reg_install(mods, "a", "2.0", reg_manifest("a", "2.0.0", reg_feature("f")));      // folder and version differ
  reg_install(mods, "bad", "1.0", reg_manifest("other", "1.0", reg_feature("f"))); // no good version at all
  reg_install(mods, "bad", "2.0", "format_version = 1\n[[bogus]]\n");
  const TolvModProvider *p = start(mods);
  ASSERT_NE(p, nullptr);
  // A package is listed even if none of its versions could be loaded; otherwise the player would
  // have no way to see or remove it.
  EXPECT_EQ(package_ids(p), (std::vector<std::string>{"a", "bad"}));
  EXPECT_EQ(versions(p, "a"), (std::vector<std::string>{"1.0 selected", "2.0"}));
  // Neither line carries " selected", because there is no usable version that could be active.
  EXPECT_EQ(versions(p, "bad"), (std::vector<std::string>{"1.0", "2.0"}));

  const TolvModPackageInfo bad = package(p, 1);
  EXPECT_EQ(bad.needs_attention, 1);
  EXPECT_STREQ(bad.status, "Needs attention");
  // Each of the two folders has its own problem, and the description takes that of 1.0, the first
  // in order. The text holds the full path, so the expected value has to be built at run time.
  EXPECT_EQ(std::string(bad.description),
            "package directory does not match manifest: " + (mods / "packages/bad/1.0/manifest.toml").string());
  EXPECT_EQ(bad.not_engine_owned, 1);
  EXPECT_EQ(bad.enabled, 0);
  EXPECT_STREQ(bad.version, "");
  // One broken version does not mark the package while another of its versions is in use.
  EXPECT_EQ(package(p, 0).needs_attention, 0);

  // Being listed does not make a version selectable: 2.0 shows up so that it can be removed, but
  // it has no loaded package to switch to.
  EXPECT_EQ(p->select(nullptr, "a", "2.0"), 0);
  EXPECT_EQ(error_of(p), "Unknown package version.");

  // The folder name counts here, not the manifest, which calls itself 2.0.0.
  ASSERT_EQ(p->remove(nullptr, "a", "2.0"), 1);
  EXPECT_FALSE(fs::exists(mods / "packages/a/2.0"));
  EXPECT_EQ(versions(p, "a"), (std::vector<std::string>{"1.0 selected"}));
  ASSERT_EQ(p->remove(nullptr, "bad", "1.0"), 1);
  ASSERT_EQ(p->remove(nullptr, "bad", "2.0"), 1);
  // With its last broken folder gone, nothing is left to list for "bad", so the package disappears
  // as well.
  EXPECT_EQ(package_ids(p), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(fs::exists(mods / "packages/a/1.0/manifest.toml"));
}

TEST(ModProvider, PackageAndFeatureRecords) {
  fs::path mods = fresh("prov_records");
  // At 200 characters the name does not fit the records. Both the package and the feature record
  // keep the first 95 and still end in a terminator.
  const std::string author(200, 'w');
  // The package's own keys come before its first section.
  reg_install(mods, "a", "1.0",
              "format_version = 1\nid = \"a\"\nversion = \"1.0\"\nname = \"a\"\nauthor = \"" + author +
                  "\"\ndescription = \"About a\"\nlicense = \"MIT\"\n[[target]]\ngame_id = \"" REG_GAME
                  "\"\nrom_sha256 = \"" REG_SHA "\"\n" +
                  reg_feature("f", "description = \"Does f\"\ngroup = \"Looks\"\ndefault_enabled = true\n") +
                  reg_feature("g") +
                  "[[option]]\nfeature = \"f\"\nid = \"o1\"\nlabel = \"O1\"\n"
                  "[[option]]\nfeature = \"g\"\nid = \"o2\"\nlabel = \"O2\"\n"
                  "[[option]]\nfeature = \"f\"\nid = \"o3\"\nlabel = \"O3\"\n");
  const TolvModProvider *p = start(mods);
  ASSERT_NE(p, nullptr);
  const TolvModPackageInfo pkg = package(p, 0);
  EXPECT_EQ(strlen(pkg.author), 95u);
  EXPECT_EQ(std::string(pkg.author), author.substr(0, 95));
  EXPECT_STREQ(pkg.name, "a");
  EXPECT_STREQ(pkg.description, "About a");
  EXPECT_STREQ(pkg.license, "MIT");
  // One enabled feature is enough for this status: "f" is on by default while "g" is off.
  EXPECT_STREQ(pkg.status, "Enabled");
  EXPECT_EQ(pkg.enabled, 1);
  // The package counts all three options. Each feature counts those that name it, so "f" has o1
  // and o3 even though o2 stands between them, and "g" has the remaining one.
  EXPECT_EQ(pkg.option_count, 3);
  EXPECT_EQ(pkg.not_engine_owned, 1);
  EXPECT_TRUE(all_zero(pkg.reserved_a, sizeof pkg.reserved_a) && all_zero(pkg.reserved_b, sizeof pkg.reserved_b));
  EXPECT_TRUE(tail_zero(pkg.name) && tail_zero(pkg.status) && tail_zero(pkg.license));

  const TolvModFeatureInfo f = feature(p, "a", "f");
  EXPECT_EQ(strlen(f.author), 95u);
  EXPECT_STREQ(f.name, "f");
  EXPECT_STREQ(f.description, "Does f");
  EXPECT_STREQ(f.group, "Looks");
  EXPECT_STREQ(f.status, "Enabled");
  EXPECT_EQ(f.option_count, 2);
  EXPECT_EQ(f.locked, 0);
  const TolvModFeatureInfo g = feature(p, "a", "g");
  EXPECT_STREQ(g.group, "General");
  EXPECT_STREQ(g.status, "Disabled");
  EXPECT_EQ(g.option_count, 1);

  // Disabling the package's features turns the package back to "Installed".
  ASSERT_EQ(p->enable(nullptr, "a", 0), 1);
  EXPECT_STREQ(package(p, 0).status, "Installed");
  EXPECT_EQ(package(p, 0).enabled, 0);
  // Enabling the package reaches "g" too, which was off by default. Its state is then marked
  // explicit, which sets a choice that was made apart from one that merely follows the manifest.
  ASSERT_EQ(p->enable(nullptr, "a", 1), 1);
  EXPECT_EQ(feature(p, "a", "g").enabled, 1);
  EXPECT_TRUE(mod_registry_feature_state(*mod_registry_active_package("a"), "g").is_explicit);
  EXPECT_EQ(p->enable(nullptr, "nope", 1), 0);
}

TEST(ModProvider, OptionsAndTheirValueCheck) {
  fs::path mods = fresh("prov_options");
  reg_install(mods, "a", "1.0",
              reg_manifest("a", "1.0",
                           reg_feature("f") +
                               "[[option]]\nfeature = \"f\"\nid = \"fast\"\nlabel = \"Fast mode\"\n"
                               "description = \"Skips\"\ngroup = \"Speed\"\n"
                               "[[option]]\nfeature = \"f\"\nid = \"lang\"\nlabel = \"Language\"\ntype = \"choice\"\n"
                               "default = \"en\"\n"
                               "[[option.choice]]\nvalue = \"en\"\nlabel = \"English\"\n"
                               "[[option.choice]]\nvalue = \"de\"\nlabel = \"Deutsch\"\n"
                               "[[option]]\nfeature = \"f\"\nid = \"lives\"\nlabel = \"Lives\"\ntype = \"integer\"\n"
                               "min = 1\nmax = 9\nstep = 2\ndefault = \"3\"\n"));
  const TolvModProvider *p = start(mods);
  ASSERT_NE(p, nullptr);
  // Each call reads the option afresh, so the same helper shows the value before and after a set.
  // The index follows the order of the options in the manifest.
  auto option = [&](int index) {
    TolvModOptionInfo o;
    memset(&o, 0xAB, sizeof o);
    EXPECT_EQ(p->feature_option_get(nullptr, "a", "f", index, &o), 1);
    return o;
  };
  // The manifest gives this option neither a type nor a default, so it falls back to a boolean
  // that is "false".
  TolvModOptionInfo o = option(0);
  EXPECT_STREQ(o.id, "fast");
  EXPECT_STREQ(o.label, "Fast mode");
  EXPECT_STREQ(o.description, "Skips");
  EXPECT_STREQ(o.group, "Speed");
  EXPECT_STREQ(o.value, "false");
  EXPECT_STREQ(o.default_value, "false");
  EXPECT_EQ(o.type, TOLV_MOD_OPTION_BOOLEAN);
  o = option(1);
  EXPECT_EQ(o.type, TOLV_MOD_OPTION_CHOICE);
  EXPECT_EQ(o.choice_count, 2);
  o = option(2);
  EXPECT_EQ(o.type, TOLV_MOD_OPTION_INTEGER);
  EXPECT_EQ(o.min, 1);
  EXPECT_EQ(o.max, 9);
  EXPECT_EQ(o.step, 2);
  EXPECT_STREQ(o.value, "3");
  TolvModOptionInfo past;
  EXPECT_EQ(p->feature_option_get(nullptr, "a", "f", 3, &past), 0);
  EXPECT_EQ(p->feature_option_get(nullptr, "a", "nofeature", 0, &past), 0);

  TolvModChoiceInfo c;
  ASSERT_EQ(p->feature_choice_get(nullptr, "a", "f", "lang", 1, &c), 1);
  EXPECT_STREQ(c.value, "de");
  EXPECT_STREQ(c.label, "Deutsch");
  // Three refusals: an index past the two choices, an option that has no choices, and an option
  // that does not exist.
  EXPECT_EQ(p->feature_choice_get(nullptr, "a", "f", "lang", 2, &c), 0);
  EXPECT_EQ(p->feature_choice_get(nullptr, "a", "f", "fast", 0, &c), 0);
  EXPECT_EQ(p->feature_choice_get(nullptr, "a", "f", "none", 0, &c), 0);

  // For each option the refused values come first, so `stored` still shows the default there and
  // the new value after the accepted row. "Deutsch" fails because it is the label and not the
  // value. The range check includes the step: from 1 in steps of 2 the allowed numbers are 1, 3,
  // 5, 7 and 9, so 4 is refused although it lies between the limits.
  const struct {
    const char *option, *value, *error; // error null: accepted
    int index;
    const char *stored;
  } cases[] = {
      {"fast", "yes", "Fast mode must be true or false", 0, "false"},
      {"fast", "True", "Fast mode must be true or false", 0, "false"},
      {"fast", "true", nullptr, 0, "true"},
      {"lang", "Deutsch", "Language has an unknown choice", 1, "en"},
      {"lang", "de", nullptr, 1, "de"},
      {"lives", "4", "Lives is outside its allowed range", 2, "3"},
      {"lives", "9", nullptr, 2, "9"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(std::string(k.option) + "=" + k.value);
    mod_registry_get().last_error = "before";
    EXPECT_EQ(p->feature_set_option(nullptr, "a", "f", k.option, k.value), k.error ? 0 : 1);
    // An accepted value must also clear an older message, so the marker has to turn into empty
    // text.
    EXPECT_EQ(error_of(p), k.error ? k.error : "");
    EXPECT_STREQ(option(k.index).value, k.stored);
  }
  mod_registry_get().last_error = "before";
  // If the option or the feature is unknown there is no label to put into a message, and the error
  // stays as it was.
  EXPECT_EQ(p->feature_set_option(nullptr, "a", "f", "missing", "1"), 0);
  EXPECT_EQ(p->feature_set_option(nullptr, "a", "g", "fast", "true"), 0);
  EXPECT_EQ(error_of(p), "before");
}

TEST(ModProvider, ASharedPathIsSeenByTheOtherPackage) {
  fs::path mods = fresh("prov_shared");
  // The two resources have different ids and belong to different packages; only the key "k" ties
  // them together. One says "directory" and the other "folder", which both ask for a folder.
  reg_install(mods, "a", "1",
              reg_manifest("a", "1",
                           reg_feature("f") + reg_resource("f", "msu", "shared_key = \"k\"\nformat = \"directory\"\n") +
                               reg_resource("f", "own", "required = false\n")));
  reg_install(mods, "b", "1",
              reg_manifest("b", "1", reg_feature("g") + reg_resource("g", "pack", "shared_key = \"k\"\nformat = \"folder\"\n")));
  const fs::path media = mods / "media";
  fs::create_directories(media);
  const TolvModProvider *p = start(mods);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->feature_resource_count(nullptr, "a", "f"), 2);
  TolvModResourceInfo r = resource_info(p, "b", "g", 0);
  EXPECT_STREQ(r.path, "");
  EXPECT_STREQ(r.status, "Required: select a folder");
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.required, 1);

  // The path is set through package "a" only, and the loop below expects to read it through "b" as
  // well.
  ASSERT_EQ(p->feature_resource_set_path(nullptr, "a", "f", "msu", media.string().c_str()), 1);
  EXPECT_EQ(error_of(p), "");
  for (const auto &[pkg, feat] : {std::pair{"a", "f"}, std::pair{"b", "g"}}) {
    SCOPED_TRACE(pkg);
    r = resource_info(p, pkg, feat, 0);
    EXPECT_EQ(std::string(r.path), media.string());
    EXPECT_STREQ(r.status, "Selected");
    EXPECT_EQ(r.ok, 1);
    EXPECT_TRUE(tail_zero(r.path) && tail_zero(r.status));
  }
  // A resource without a key keeps its own path; an empty path clears the shared one.
  ASSERT_EQ(p->feature_resource_set_path(nullptr, "a", "f", "own", "/x/own.bin"), 1);
  // The call accepted a path that does not exist. Whether the file is there shows only in the
  // status, so a path may be stored before its file is in place.
  r = resource_info(p, "a", "f", 1);
  EXPECT_STREQ(r.path, "/x/own.bin");
  EXPECT_STREQ(r.status, "File not found");
  EXPECT_STREQ(r.file_patterns, "*");
  EXPECT_STREQ(r.file_description, "Owner resource");
  EXPECT_EQ(r.required, 0);
  EXPECT_EQ(std::string(resource_info(p, "b", "g", 0).path), media.string());
  ASSERT_EQ(p->feature_resource_set_path(nullptr, "b", "g", "pack", ""), 1);
  EXPECT_STREQ(resource_info(p, "a", "f", 0).path, "");
  EXPECT_STREQ(resource_info(p, "a", "f", 0).format, "directory");

  mod_registry_get().last_error = "before";
  // Both calls name something that "a" lacks: a resource "none", and the feature "g", which
  // belongs to "b".
  EXPECT_EQ(p->feature_resource_set_path(nullptr, "a", "f", "none", "/p"), 0);
  EXPECT_EQ(p->feature_resource_set_path(nullptr, "a", "g", "msu", "/p"), 0);
  EXPECT_EQ(error_of(p), "before");
  TolvModResourceInfo past;
  EXPECT_EQ(p->feature_resource_get(nullptr, "a", "f", 2, &past), 0);
  EXPECT_EQ(p->feature_resource_count(nullptr, "a", "none"), 0);
}

TEST(ModProvider, DiagnosticsOfAFeatureInResolutionOrder) {
  fs::path mods = fresh("prov_diag");
  reg_install(mods, "a", "1",
              reg_manifest("a", "1",
                           reg_feature("f", "default_enabled = true\n") + reg_resource("f", "r1") + reg_resource("f", "r2") +
                               reg_feature("g")));
  reg_install(mods, "p", "1", reg_manifest("p", "1", reg_feature("x") + reg_plugin("x", "shared.plugin")));
  reg_install(mods, "q", "1", reg_manifest("q", "1", reg_feature("y") + reg_plugin("y", "shared.plugin")));
  ASSERT_TRUE(mod_plugin_register("shared.plugin", [] {}));
  const TolvModProvider *p = start(mods);
  ASSERT_NE(p, nullptr);
  // Two required resources without a path give two entries, in the order of the manifest. "g" is
  // not enabled and so has none.
  ASSERT_EQ(p->diagnostic_count(nullptr, "a", "f"), 2);
  TolvModDiagnosticInfo d;
  const char *keys[] = {"resource:r1", "resource:r2"};
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    memset(&d, 0xAB, sizeof d);
    ASSERT_EQ(p->diagnostic_get(nullptr, "a", "f", i, &d), 1);
    EXPECT_EQ(d.severity, 2);
    EXPECT_STREQ(d.key, keys[i]);
    EXPECT_STREQ(d.message, "Required: select a file");
    EXPECT_STREQ(d.related_package_id, "");
    EXPECT_TRUE(tail_zero(d.related_feature_id) && tail_zero(d.message));
  }
  memset(&d, 0xAB, sizeof d);
  EXPECT_EQ(p->diagnostic_get(nullptr, "a", "f", 2, &d), 0);
  EXPECT_TRUE(all_zero(&d, sizeof d));
  EXPECT_EQ(p->diagnostic_count(nullptr, "a", "g"), 0);
  EXPECT_STREQ(feature(p, "a", "f").status, "Needs attention");
  EXPECT_EQ(feature(p, "a", "f").needs_attention, 1);
  EXPECT_EQ(feature(p, "a", "g").needs_attention, 0);
  EXPECT_STREQ(package(p, 0).status, "Needs attention");
  // Open diagnostics block the commit, so a launcher has to check its result before it starts the
  // game.
  EXPECT_EQ(p->commit(nullptr, nullptr), 0);
  EXPECT_EQ(error_of(p), "Resolve the highlighted mod conflicts before Play.");

  // Two features claiming one plugin: enabling the second switches the first off; both
  // enabled (set behind the provider's back) name each other.
  ASSERT_EQ(p->feature_enable(nullptr, "a", "f", 0), 1);
  ASSERT_EQ(p->feature_enable(nullptr, "p", "x", 1), 1);
  ASSERT_EQ(p->feature_enable(nullptr, "q", "y", 1), 1);
  // The later choice wins: enabling "y" silently turned "x" off, because both claim the same
  // plugin.
  EXPECT_EQ(feature(p, "p", "x").enabled, 0);
  EXPECT_EQ(feature(p, "q", "y").enabled, 1);
  // This has to bypass the provider, since feature_enable would switch "y" off and the conflict
  // would never arise. The diagnostics do not notice a direct write until the next change made
  // through the table.
  mod_registry_feature_state(*mod_registry_active_package("p"), "x").enabled = true;
  ASSERT_EQ(p->enable(nullptr, "a", 0), 1); /* any change recomputes */
  ASSERT_EQ(p->diagnostic_count(nullptr, "q", "y"), 1);
  ASSERT_EQ(p->diagnostic_get(nullptr, "q", "y", 0, &d), 1);
  EXPECT_STREQ(d.key, "plugin:shared.plugin");
  EXPECT_STREQ(d.related_package_id, "p");
  EXPECT_STREQ(d.related_feature_id, "x");

  // With one side off the plugin has a single claimant again, so the commit goes through and
  // writes the state file.
  ASSERT_EQ(p->feature_enable(nullptr, "p", "x", 0), 1);
  ASSERT_EQ(p->commit(nullptr, nullptr), 1);
  EXPECT_EQ(error_of(p), "");
  EXPECT_TRUE(fs::exists(mods / "state.toml"));
  mod_plugin_register("shared.plugin", nullptr);
}

TEST(ModProvider, NullAndNegativeArgumentsChangeNothing) {
  fs::path mods = fresh("prov_null");
  reg_install(mods, "a", "1", reg_manifest("a", "1", reg_feature("f") + reg_resource("f", "r")));
  const TolvModProvider *p = start(mods);
  ASSERT_NE(p, nullptr);
  mod_registry_get().last_error = "before";
  TolvModPackageInfo pkg;
  TolvModVersionInfo ver;
  TolvModFeatureInfo feat;
  TolvModOptionInfo opt;
  TolvModChoiceInfo cho;
  TolvModResourceInfo res;
  TolvModDiagnosticInfo dia;
  // The filler serves the opposite purpose here: it must survive in every byte, as proof that a
  // refused call did not touch the record.
  memset(&pkg, 0xAB, sizeof pkg);
  memset(&ver, 0xAB, sizeof ver);
  memset(&feat, 0xAB, sizeof feat);
  memset(&opt, 0xAB, sizeof opt);
  memset(&cho, 0xAB, sizeof cho);
  memset(&res, 0xAB, sizeof res);
  memset(&dia, 0xAB, sizeof dia);
  // A braced list is evaluated from left to right, so the index in a failure message leads to the
  // call: "call 9" is the feature_option_get with a null feature.
  const int results[] = {
      p->package_get(nullptr, -1, &pkg),
      p->package_get(nullptr, 0, nullptr),
      p->version_count(nullptr, nullptr),
      p->version_get(nullptr, "a", -1, &ver),
      p->version_get(nullptr, nullptr, 0, &ver),
      p->install(nullptr, nullptr),
      p->enable(nullptr, nullptr, 1),
      p->select(nullptr, "a", nullptr),
      p->feature_get(nullptr, -1, &feat),
      p->feature_option_get(nullptr, "a", nullptr, 0, &opt),
      p->feature_option_get(nullptr, "a", "f", -1, &opt),
      p->feature_choice_get(nullptr, "a", "f", nullptr, 0, &cho),
      p->feature_enable(nullptr, "a", nullptr, 1),
      p->feature_enable(nullptr, "a", "nofeature", 1),
      p->feature_set_option(nullptr, "a", "f", "o", nullptr),
      p->diagnostic_count(nullptr, nullptr, "f"),
      p->diagnostic_get(nullptr, "a", "f", -1, &dia),
      p->feature_resource_count(nullptr, nullptr, "f"),
      p->feature_resource_get(nullptr, "a", "f", -1, &res),
      p->feature_resource_get(nullptr, "a", "f", 0, nullptr),
      p->feature_resource_set_path(nullptr, "a", "f", "r", nullptr),
  };
  for (size_t i = 0; i < sizeof results / sizeof *results; i++) EXPECT_EQ(results[i], 0) << "call " << i;
  EXPECT_EQ(error_of(p), "before");
  // Null and negative arguments are turned away before the record is cleared. An index past the
  // end behaves differently, as it returns a zeroed record.
  for (const auto &[rec, size] : std::initializer_list<std::pair<const void *, size_t>>{
           {&pkg, sizeof pkg}, {&ver, sizeof ver}, {&feat, sizeof feat}, {&opt, sizeof opt}, {&cho, sizeof cho},
           {&res, sizeof res}, {&dia, sizeof dia}}) {
    const u8 *b = (const u8 *)rec;
    EXPECT_TRUE(std::all_of(b, b + size, [](u8 x) { return x == 0xAB; })) << "a record was written";
  }
  // The refused enables must not have marked "f" as chosen either, or its default would no longer
  // apply.
  EXPECT_FALSE(mod_registry_feature_state(*mod_registry_active_package("a"), "f").is_explicit);
}

TEST(ModProvider, AFileSystemFailureIsReportedUnderTheCallbacksName) {
  fs::path mods = fresh("prov_throw");
  reg_install(mods, "a", "1.0", reg_manifest("a", "1.0", reg_feature("f")));
  const TolvModProvider *p = start(mods);
  ASSERT_NE(p, nullptr);
  // The package folder becomes a link to itself: querying the version folder fails with
  // another error than its absence.
  fs::rename(mods / "packages/a", mods / "a.moved");
  // The relative target is resolved from `packages`, so it names the link itself and following it
  // never ends. The registry still lists 1.0 from its scan, so the removal passes the list check
  // and meets the error on disk.
  fs::create_directory_symlink("a", mods / "packages/a");
  testing::internal::CaptureStderr();
  // The failure must end inside the callback: an exception may not escape into the launcher, so it
  // becomes a 0, a log line and an error text.
  EXPECT_EQ(p->remove(nullptr, "a", "1.0"), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("mods: provider_remove failed: "), std::string::npos) << err;
  // rfind with position 0 can match only at the start, so this checks the prefix alone. What
  // follows depends on the system's own error text.
  EXPECT_EQ(error_of(p).rfind("Mods are unavailable: ", 0), 0u) << error_of(p);
  EXPECT_TRUE(fs::exists(mods / "a.moved/1.0/manifest.toml"));
}
