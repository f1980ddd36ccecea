// Mod registry: the package scan over folder trees, active versions, the engine-owned
// package, exclusive plugin claims and defaults.
#include "mod_registry_support.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// A successful scan lists this entry even when the packages folder holds nothing usable, so the
// expected lists of active versions name it beside whatever the test installed.
const std::string k_engine = "morvek.diagnostics.coverage@1.0.0";

TEST(ModRegistry, ActiveVersionFollowsByteOrderAndSelection) {
  fs::path mods = reg_reset("reg_versions");
  reg_install(mods, "demo", "1.9.0", reg_manifest("demo", "1.9.0", reg_feature("main")));
  reg_install(mods, "demo", "1.10.0", reg_manifest("demo", "1.10.0", reg_feature("main")));
  std::string err;
  ASSERT_TRUE(mod_registry_scan(&err)) << err;
  EXPECT_EQ(err, "");
  // Byte order: "1.10.0" < "1.9.0", so with no selection 1.9.0 is the greatest.
  EXPECT_EQ(reg_active_versions(), (std::vector<std::string>{"demo@1.9.0", k_engine}));
  // The selection is written straight into the registry state, and the next lookup honours it with
  // no scan in between.
  mod_registry_get().package_states["demo"].selected_version = "1.10.0";
  EXPECT_EQ(mod_registry_active_package("demo")->version, "1.10.0");
  EXPECT_EQ(mod_registry_active_package("demo")->root, mods / "packages" / "demo" / "1.10.0");
  // With the selected version gone from disk, the rescan must not leave demo without an active
  // version: the lookup falls back to the greatest one still installed, 1.9.0.
  fs::remove_all(mods / "packages" / "demo" / "1.10.0");
  ASSERT_TRUE(mod_registry_scan(&err)) << err;
  EXPECT_EQ(mod_registry_active_package("demo")->version, "1.9.0");
  EXPECT_EQ(mod_registry_get().package_states["demo"].selected_version, "1.10.0"); // stale selection kept
  EXPECT_EQ(mod_registry_active_package("nothing"), nullptr);

  // Bytes compare unsigned: a version beginning with 0xC3 is greater than one with "z".
  reg_install(mods, "high", "z", reg_manifest("high", "z", reg_feature("main")));
  // As unsigned bytes 0xC3 is 195 and "z" is 122, so this version wins. A compare through signed
  // char would read 0xC3 as -61 and pick "z" instead.
  reg_install(mods, "high", "\xc3\xa9", reg_manifest("high", "\xc3\xa9", reg_feature("main")));
  ASSERT_TRUE(mod_registry_scan(&err)) << err;
  EXPECT_EQ(mod_registry_active_package("high")->version, "\xc3\xa9");
}

TEST(ModRegistry, EmptyFoldersAndStrayFilesAddNothing) {
  fs::path mods = reg_reset("reg_empty");
  fs::create_directories(mods / "packages" / "no_versions");
  // A version folder without a manifest.toml file is ignored silently: it becomes neither a
  // package nor an entry in the skipped list, which is kept for manifests that were found and
  // refused.
  fs::create_directories(mods / "packages" / "demo" / "1.0" / "sub");
  test_file_write((mods / "packages" / "demo" / "1.0" / "readme.txt").string(), "x");
  test_file_write((mods / "packages" / "stray.toml").string(), "x");
  test_file_write((mods / "packages" / "demo" / "stray.txt").string(), "x");
  fs::create_directories(mods / "packages" / "dirman" / "1.0" / "manifest.toml"); // a folder, not a file
  std::string err;
  ASSERT_TRUE(mod_registry_scan(&err)) << err;
  EXPECT_EQ(reg_active_versions(), (std::vector<std::string>{k_engine}));
  EXPECT_TRUE(mod_registry_get().skipped.empty());
}

TEST(ModRegistry, EngineOwnedPackageVisibleOnlyWhileExposedOrCapturing) {
  reg_reset("reg_engine");
  std::string err;
  ASSERT_TRUE(mod_registry_scan(&err)) << err;
  // This pointer into the registry is used to the end of the test, and no further scan runs while
  // it is held.
  const ModPackage *e = mod_registry_active_package("morvek.diagnostics.coverage");
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->engine_owned);
  EXPECT_EQ(e->name, "Developer diagnostics");
  ASSERT_EQ(e->targets.size(), 1u);
  EXPECT_EQ(e->targets[0].game_id, REG_GAME);
  EXPECT_EQ(e->targets[0].rom_sha256, REG_SHA);
  auto list = mod_registry_feature_list();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].second->id, "capture");
  EXPECT_EQ(list[0].second->name, "Coverage Capture");
  EXPECT_EQ(list[0].second->group, "Developer");
  // The package is visible when either flag is set, so just the first row expects an empty list. A
  // capture that is already running shows the package even when it is not exposed.
  const struct {
    i32 exposed, on;
    size_t visible;
  } rows[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  for (const auto &row : rows) {
    FakeCapture::exposed = row.exposed;
    FakeCapture::on = row.on;
    EXPECT_EQ(mod_registry_visible_packages().size(), row.visible) << row.exposed << row.on;
  }
  // The feature reports the capture state, whatever turned it on, and passes its request.
  FakeCapture::on = 1;
  EXPECT_TRUE(mod_feature_is_enabled(*e, e->features[0]));
  // Capture is off while the stored state below asks for it. The feature must still read as
  // disabled, because an engine-owned feature follows the real capture state and not the stored
  // flag.
  FakeCapture::on = 0;
  mod_registry_feature_state(*e, "capture").is_explicit = true;
  mod_registry_feature_state(*e, "capture").enabled = true;
  EXPECT_FALSE(mod_feature_is_enabled(*e, e->features[0]));
  // Each of the two mod_feature_is_enabled calls passed on the stored wish: 0 while the state was
  // untouched, then 1 after it was set. The scan and the visibility queries added no request of
  // their own.
  EXPECT_EQ(FakeCapture::requests, (std::vector<i32>{0, 1}));
}

TEST(ModRegistry, BadVersionsAreSkippedAndKept) {
  fs::path mods = reg_reset("reg_skip");
  reg_install(mods, "good", "1.0", reg_manifest("good", "1.0", reg_feature("main")));
  reg_install(mods, "broken", "1.0", "format_version = 2\n");
  // The folder says 2.0 and the manifest 2.0.0. The two must match as text, so an
  // equivalent-looking version is refused.
  reg_install(mods, "named", "2.0", reg_manifest("named", "2.0.0", reg_feature("main")));
  reg_install(mods, "wrongdir", "1.0", reg_manifest("other", "1.0", reg_feature("main")));
  // Folder and manifest agree here, so the refusal rests on the package id alone, which belongs to
  // the engine.
  reg_install(mods, "morvek.diagnostics.coverage", "1.0.0",
              reg_manifest("morvek.diagnostics.coverage", "1.0.0", reg_feature("main")));
  std::string err;
  ASSERT_TRUE(mod_registry_scan(&err)) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(reg_active_versions(), (std::vector<std::string>{"good@1.0", k_engine}));
  const auto &sk = mod_registry_get().skipped;
  // This has to be an ASSERT: the loop below indexes want by the position in sk, and a fifth entry
  // would read past the array.
  ASSERT_EQ(sk.size(), 4u);
  // The rows are in order of package folder name, not of installation. A null message stands for
  // the mismatch text, which contains the manifest path and so has to be built inside the loop.
  const struct {
    const char *dir, *ver, *message;
  } want[] = {
      {"broken", "1.0", "invalid or unsupported manifest field 'format_version' on line 1"},
      {"morvek.diagnostics.coverage", "1.0.0",
       "Coverage Capture is an engine-owned mod; it cannot be replaced by a package."},
      {"named", "2.0", nullptr},
      {"wrongdir", "1.0", nullptr},
  };
  for (size_t i = 0; i < sk.size(); i++) {
    EXPECT_EQ(sk[i].package_dir, want[i].dir);
    EXPECT_EQ(sk[i].version_dir, want[i].ver);
    EXPECT_EQ(sk[i].manifest, mods / "packages" / want[i].dir / want[i].ver / "manifest.toml");
    std::string msg = want[i].message ? want[i].message
                                      : "package directory does not match manifest: " + sk[i].manifest.string();
    EXPECT_EQ(sk[i].message, msg) << i;
  }
  // The good package beside them still resolves.
  const ModPackage *good = mod_registry_active_package("good");
  mod_registry_feature_state(*good, "main") = ModFeatureState{true, true, {}, {}};
  ModResolution res = mod_resolve(mod_registry_get());
  EXPECT_TRUE(res.ok);
}

TEST(ModRegistry, PackagesFolderThatCannotBeMadeFailsTheScan) {
  fs::path mods = reg_reset("reg_nodir");
  // A regular file already holds the name "packages", so the folder cannot be created.
  test_file_write((mods / "packages").string(), "a file where the folder belongs");
  std::string err;
  EXPECT_FALSE(mod_registry_scan(&err));
  // Searching backwards from position 0 can match just at the start, which makes this a prefix
  // test; the rest of the message is left open.
  EXPECT_EQ(err.rfind("cannot create mods directory: ", 0), 0u) << err;
  // After a failed scan even the engine-owned package is missing.
  EXPECT_TRUE(mod_registry_get().packages.empty());
}

TEST(ModRegistry, ExclusiveClaimsAndDefaults) {
  fs::path mods = reg_reset("reg_claims");
  // In p, feature a claims plugin x and feature n claims nothing. Since b in q also claims x,
  // enabling a must switch b off, while enabling n must not.
  reg_install(mods, "p", "1", reg_manifest("p", "1", reg_feature("a") + reg_feature("n") + reg_plugin("a", "x")));
  reg_install(mods, "q", "1", reg_manifest("q", "1", reg_feature("b") + reg_plugin("b", "x")));
  reg_install(mods, "r", "1",
              reg_manifest("r", "1",
                           reg_feature("c", "default_enabled = true\n") + reg_plugin("c", "y") +
                               reg_feature("d", "default_enabled = true\n") +
                               "[[option]]\nfeature = \"d\"\nid = \"o\"\nlabel = \"O\"\ntype = \"integer\"\n"
                               "default = \"5\"\nmin = 0\nmax = 9\n"));
  std::string err;
  ASSERT_TRUE(mod_registry_scan(&err)) << err;
  const ModPackage *p = mod_registry_active_package("p"), *q = mod_registry_active_package("q"),
                   *r = mod_registry_active_package("r");
  mod_registry_feature_state(*q, "b") = ModFeatureState{true, true, {}, {}};
  // The loser is switched off but stays explicit, so its off state is not taken for an untouched
  // feature that would follow its default.
  mod_feature_enable_exclusive(*p, p->features[0]);
  const ModFeatureState &b = mod_registry_get().package_states["q"].features["b"];
  EXPECT_FALSE(b.enabled);
  EXPECT_TRUE(b.is_explicit);
  // count looks without inserting; operator[] would create the very entry that is expected to be
  // absent.
  EXPECT_EQ(mod_registry_get().package_states.count("r"), 0u); // C claims only y: untouched
  // A feature without plugins disables nothing.
  mod_registry_feature_state(*q, "b") = ModFeatureState{true, true, {}, {}};
  mod_feature_enable_exclusive(*p, p->features[1]);
  EXPECT_TRUE(mod_registry_get().package_states["q"].features["b"].enabled);

  // An untouched feature reports its default; after a resolution it holds it, not explicit.
  mod_registry_get().package_states.erase("r");
  EXPECT_TRUE(mod_feature_is_enabled(*r, r->features[1]));
  // The state is dropped again so that the recompute starts with nothing stored for r, whatever
  // the query above may have left behind.
  mod_registry_get().package_states.erase("r");
  mod_registry_recompute();
  const ModFeatureState &d = mod_registry_get().package_states["r"].features["d"];
  EXPECT_TRUE(d.enabled);
  EXPECT_FALSE(d.is_explicit);
  // The resolution also records the active version as the selected one, although nothing here
  // chose it.
  EXPECT_EQ(mod_registry_get().package_states["r"].selected_version, "1");
  const ModOption &o = r->options[0];
  EXPECT_EQ(mod_option_value(*r, r->features[1], o), "5");
  // A stored empty string is a value of its own and hides the default "5"; the default applies
  // just while no value is stored.
  mod_registry_feature_state(*r, "d").option_values["o"] = "";
  EXPECT_EQ(mod_option_value(*r, r->features[1], o), "");
}

} // namespace
