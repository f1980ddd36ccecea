// Resolution against the title: the diagnostic table, resource statuses, the ROM digest
// and its cache, shared paths and trusted plugin claims.
#include "mod_registry_support.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Creates a file of exactly size bytes and returns its path in the string form that resource paths
// use. The callers depend on the length, not on the content.
std::string file_of(const fs::path &p, size_t size, u8 fill = 0x5A) {
  write_file(p, std::vector<u8>(size, fill));
  return p.string();
}

// Needs a successful scan that found the package: the lookup gives null for an unknown id, and the
// result is dereferenced unchecked. The assignment replaces the whole feature state, so paths
// chosen earlier are lost; call enable before choose.
void enable(const std::string &pkg, const std::string &feature) {
  mod_registry_feature_state(*mod_registry_active_package(pkg), feature) = ModFeatureState{true, true, {}, {}};
}

// Stores one path and leaves the enabled flag alone. The path is not checked here, so a test can
// store one that does not exist. Like enable, it needs the package to be active.
void choose(const std::string &pkg, const std::string &feature, const std::string &res, const std::string &path) {
  mod_registry_feature_state(*mod_registry_active_package(pkg), feature).resource_paths[res] = path;
}

// Flattens each diagnostic into one comparable string and keeps the resolver's order. Without a
// related feature the two middle parts are empty, which gives "a/f//|resource:rom|File not found".
std::vector<std::string> diagnostics(const ModResolution &r) {
  std::vector<std::string> out;
  for (const ModDiagnostic &d : r.diagnostics)
    out.push_back(d.package_id + "/" + d.feature_id + "/" + d.related_package_id + "/" + d.related_feature_id + "|" +
                  d.key + "|" + d.message);
  return out;
}

// Does nothing when called; its address lets the table check that the resolver hands back the
// function that was registered.
void activate_nothing(void) {}

// One row of the resolution table. The packages are installed as version "1" and scanned, then
// setup changes the registry state, then the resolution is recomputed and compared. An empty want
// also means that the result must be ok.
struct ResolveCase {
  const char *name;
  std::vector<std::pair<std::string, std::string>> packages; // id, manifest body
  std::function<void(const fs::path &)> setup;
  std::vector<std::string> want;
  std::vector<std::string> plugins; // plugin@package/feature
  const char *other_game = nullptr;  // the one package's target game (REG_GAME when null)
  const char *other_sha = nullptr;
};

TEST(ModResolve, Table) {
  const std::string folder_res = reg_resource("f", "pack", "format = \"directory\"\n");
  // Both target rows also lack a required resource path and name a plugin that is not provided,
  // yet they expect a single diagnostic: a feature aimed at another title is not examined further.
  const ResolveCase cases[] = {
      {"nothing_enabled", {{"a", reg_feature("f") + reg_resource("f", "rom")}}, nullptr, {}, {}},
      {"target_other_game",
       {{"a", reg_feature("f") + reg_resource("f", "rom") + reg_plugin("f", "z")}},
       [](const fs::path &) { enable("a", "f"); },
       {"a/f//|target:title|This feature does not support the selected stock ROM."},
       {},
       "other"},
      {"target_other_digest",
       {{"a", reg_feature("f") + reg_resource("f", "rom") + reg_plugin("f", "z")}},
       [](const fs::path &) { enable("a", "f"); },
       {"a/f//|target:title|This feature does not support the selected stock ROM."},
       {},
       nullptr,
       REG_OTHER_SHA},
      {"required_and_optional_without_path",
       {{"a", reg_feature("f") + reg_resource("f", "rom") + reg_resource("f", "opt", "required = false\n") + folder_res}},
       [](const fs::path &dir) {
         enable("a", "f");
         // The chosen path exists but is a regular file, so it is reported as not found instead of
         // as unselected. The optional resource has no path either and adds no diagnostic.
         choose("a", "f", "pack", file_of(dir / "not_a_folder", 4));
       },
       {"a/f//|resource:rom|Required: select a file", "a/f//|resource:pack|Folder not found"},
       {}},
      {"folder_missing_and_file_missing",
       {{"a", reg_feature("f") + folder_res + reg_resource("f", "rom")}},
       [](const fs::path &dir) {
         enable("a", "f");
         // Nothing creates this file. The pack resource comes first in this manifest, so its
         // diagnostic comes first too; the previous row has the opposite order.
         choose("a", "f", "rom", (dir / "absent.sfc").string());
       },
       {"a/f//|resource:pack|Required: select a folder", "a/f//|resource:rom|File not found"},
       {}},
      {"size_1024_against_1025",
       {{"a", reg_feature("f") + reg_resource("f", "rom", "size = 1024\n") + reg_resource("f", "ok", "size = 1024\n")}},
       [](const fs::path &dir) {
         enable("a", "f");
         // One byte too many is enough for a mismatch, while the second file, at exactly 1024
         // bytes, adds no diagnostic.
         choose("a", "f", "rom", file_of(dir / "big", 1025));
         choose("a", "f", "ok", file_of(dir / "right", 1024));
       },
       {"a/f//|resource:rom|File size does not match"},
       {}},
      {"plugin_not_provided",
       {{"a", reg_feature("f") + reg_plugin("f", "z")}},
       [](const fs::path &) { enable("a", "f"); },
       {"a/f//|plugin:z|The executable does not provide this trusted plugin."},
       {}},
      {"two_features_claim_x",
       {{"a", reg_feature("af") + reg_plugin("af", "x")}, {"b", reg_feature("bf") + reg_plugin("bf", "x")}},
       [](const fs::path &) {
         // Both states are written directly, without mod_feature_enable_exclusive, which would
         // have switched one of them off. The resolver therefore meets the conflict itself: it
         // reports it from both sides and keeps the first claim, x@a/af.
         enable("a", "af");
         enable("b", "bf");
       },
       {"b/bf/a/af|plugin:x|Two enabled features claim the same trusted plugin.",
        "a/af/b/bf|plugin:x|Two enabled features claim the same trusted plugin."},
       {"x@a/af"}},
      {"one_claim_accepted",
       {{"a", reg_feature("af") + reg_plugin("af", "x")}, {"b", reg_feature("bf") + reg_plugin("bf", "x")}},
       [](const fs::path &) { enable("b", "bf"); },
       {},
       {"x@b/bf"}},
  };
  // Plugin x exists just for this test. The name z is never registered, which is what the
  // plugin_not_provided row relies on.
  mod_trusted_plugins()["x"] = activate_nothing;
  for (const ResolveCase &c : cases) {
    SCOPED_TRACE(c.name);
    fs::path mods = reg_reset(std::string("resolve_") + c.name);
    for (const auto &p : c.packages)
      reg_install(mods, p.first, "1",
                  reg_manifest(p.first, "1", p.second, c.other_game ? c.other_game : REG_GAME,
                               c.other_sha ? c.other_sha : REG_SHA));
    std::string err;
    ASSERT_TRUE(mod_registry_scan(&err)) << err;
    // This must follow the scan, since enable and choose dereference packages that the scan finds.
    // An empty std::function throws when called, hence the test for rows with no setup.
    if (c.setup) c.setup(mods);
    // The setup changed the state behind the registry's back, so the stored resolution is out of
    // date until it is recomputed.
    mod_registry_recompute();
    const ModResolution &res = mod_registry_get().resolution;
    EXPECT_EQ(diagnostics(res), c.want);
    EXPECT_EQ(res.ok, c.want.empty());
    std::vector<std::string> plugins;
    for (const ModResolvedPlugin &p : res.plugins) {
      plugins.push_back(p.plugin_id + "@" + p.package_id + "/" + p.feature_id);
      EXPECT_EQ(p.activate, activate_nothing);
    }
    EXPECT_EQ(plugins, c.plugins);
  }
  // The plugin table is global to the process, and the next test expects it to be empty.
  mod_trusted_plugins().erase("x");
}

TEST(ModResolve, NoPluginIsLinkedIntoThisBuild) { EXPECT_TRUE(mod_trusted_plugins().empty()); }

// Bytes of the 1 MiB ROM body used below, and its digest as Python's hashlib gives it.
std::vector<u8> rom_body() {
  std::vector<u8> b(1048576);
  // The cast keeps the low 8 bits, giving 3, 10, 17 and so on. The digest constants below depend
  // on this formula and on the length, so a change to either needs new digests.
  for (size_t i = 0; i < b.size(); i++) b[i] = (u8)(i * 7 + 3);
  return b;
}
const char *const k_body_sha = "172c15dc2e12b50e523d8e657cbe7fbb11c1053252bbf1e1431077d57d8128fd";
const char *const k_headed_sha = "2a758de5fa7d34917a1633efc09f49e6d5a247f1b14ed5cd9c36b7987a62f6a1";

TEST(ModResolve, DigestLeavesOutACopierHeader) {
  fs::path dir = scratch_dir("resolve_digest");
  // headed starts as a 512-byte header of 0xEE and gets the body appended, so both files should
  // give the digest of the body.
  std::vector<u8> body = rom_body(), headed(512, 0xEE);
  headed.insert(headed.end(), body.begin(), body.end());
  write_file(dir / "plain.sfc", body);
  write_file(dir / "headed.smc", headed);
  std::vector<u8> odd = headed;
  odd.push_back(0); // 513 bytes over: not a copier header
  write_file(dir / "odd.sfc", odd);
  write_file(dir / "tiny.sfc", std::vector<u8>(512, 0xEE));
  const struct {
    const char *file;
    const char *sha;
  } rows[] = {
      {"plain.sfc", k_body_sha},
      {"headed.smc", k_body_sha},
      {"tiny.sfc", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}, // all header: empty rest
  };
  for (const auto &row : rows) {
    std::string hex, err;
    ASSERT_TRUE(mod_file_sha256_hex(dir / row.file, hex, &err)) << row.file << ": " << err;
    EXPECT_EQ(hex, row.sha) << row.file;
  }
  std::string hex, err;
  ASSERT_TRUE(mod_file_sha256_hex(dir / "odd.sfc", hex, &err));
  // The extra byte is part of what is hashed, so the result can equal neither constant.
  EXPECT_NE(hex, k_body_sha);
  EXPECT_NE(hex, k_headed_sha);
  EXPECT_FALSE(mod_file_sha256_hex(dir / "absent.sfc", hex, &err));
  EXPECT_FALSE(err.empty());
}

// The host's ROM checker as a fake that counts its calls.
struct FakeChecker {
  // These members are static because the checker is passed as a plain function pointer and has no
  // object to keep state in. They keep their values between tests, so a test that changes them has
  // to set them back.
  static inline int calls = 0;
  static inline i32 code = 1;
  static inline const char *text = "Wrong ROM: this is Other. Select Title.";
  static i32 check(const char *, const KnownDump *, i32, const char *, const char *, const char *, RomCheckResult *,
                   char *msg, size_t size) {
    calls++;
    // The text goes through "%s" so that a percent sign in it is not read as a format, and
    // snprintf cuts it to the caller's buffer.
    snprintf(msg, size, "%s", text);
    return code;
  }
};

void set_mtime(const fs::path &p, time_t sec, long nsec) {
  // The first entry is the access time and the second the modification time; both get the same
  // value. Setting nanoseconds lets a test move a file's time within one second.
  struct timespec t[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
}

TEST(ModResolve, RomIdentityAndItsCache) {
  fs::path dir = scratch_dir("resolve_rom");
  mod_set_rom_checker(FakeChecker::check);
  FakeChecker::calls = 0;
  ModResource rom;
  rom.id = "rom";
  // The expected digest is that of the body, while the file on disk also carries a 512-byte
  // header. "ROM verified" therefore shows that the status check leaves the header out too.
  rom.normalized_sha256 = k_body_sha;
  std::vector<u8> headed(512, 0xEE), body = rom_body();
  headed.insert(headed.end(), body.begin(), body.end());
  const fs::path file = dir / "game.smc";
  write_file(file, headed);
  // The time is pinned so that the rewrite below can be given exactly the same one.
  set_mtime(file, 1700000000, 100);
  std::string status;
  EXPECT_TRUE(mod_resource_status(rom, file.string(), &status));
  EXPECT_EQ(status, "ROM verified");

  // Unchanged size and time: the cached digest is used even though the bytes changed.
  std::vector<u8> other = headed;
  // Offset 600 lies past the 512-byte header, at byte 88 of the body, so the flip changes the
  // digest. A flip inside the header would go unnoticed.
  other[600] ^= 1;
  write_file(file, other);
  // Writing the file moved its time. It is put back so that size and time match the cached entry
  // again.
  set_mtime(file, 1700000000, 100);
  EXPECT_TRUE(mod_resource_status(rom, file.string(), &status));
  // A new time within the same second: hashed again, now the wrong ROM.
  set_mtime(file, 1700000000, 200);
  EXPECT_FALSE(mod_resource_status(rom, file.string(), &status));
  EXPECT_EQ(status, FakeChecker::text);
  // One call so far: the checker is asked to explain a mismatch and was not consulted for the two
  // verified results.
  EXPECT_EQ(FakeChecker::calls, 1);
  // The explanation is cached per expected digest and catalog generation.
  EXPECT_FALSE(mod_resource_status(rom, file.string(), &status));
  EXPECT_EQ(FakeChecker::calls, 1);
  // Same file but another expected digest, so the stored explanation does not apply and the count
  // rises from 1 to 2. The repeat after it is answered from the cache.
  ModResource rom2 = rom;
  rom2.normalized_sha256 = REG_OTHER_SHA;
  EXPECT_FALSE(mod_resource_status(rom2, file.string(), &status));
  EXPECT_EQ(FakeChecker::calls, 2);
  EXPECT_FALSE(mod_resource_status(rom2, file.string(), &status));
  EXPECT_EQ(FakeChecker::calls, 2);
  // Even an empty catalog starts a new generation, which makes the stored explanations stale, so
  // the next status asks the checker a third time.
  snes_mod_runtime_set_rom_catalog_c(nullptr, 0);
  EXPECT_FALSE(mod_resource_status(rom2, file.string(), &status));
  EXPECT_EQ(FakeChecker::calls, 3);
  // A checker that finds a match, or leaves no message: the generic text.
  const struct {
    i32 code;
    const char *text;
  } generic[] = {{0, "ignored"}, {4, ""}};
  for (const auto &g : generic) {
    FakeChecker::code = g.code;
    FakeChecker::text = g.text;
    // Each row needs its own catalog generation; otherwise the second would get the explanation
    // cached for the first and its code and text would never be used.
    snes_mod_runtime_set_rom_catalog_c(nullptr, 0);
    EXPECT_FALSE(mod_resource_status(rom, file.string(), &status));
    EXPECT_EQ(status, "Wrong ROM: select the original supported version") << g.code;
  }
  FakeChecker::code = 1;
  FakeChecker::text = "Wrong ROM: this is Other. Select Title.";
  // The checker is a global setting, so the fake is taken out before other tests run.
  mod_set_rom_checker(nullptr);

  // Above 64 MiB: refused before any read.
  const fs::path huge = dir / "huge.sfc";
  write_file(huge, {});
  // Growing the file sets its length to 67108865 bytes, one over the limit, without writing that
  // much data from the test.
  fs::resize_file(huge, 64ull * 1024 * 1024 + 1);
  EXPECT_FALSE(mod_resource_status(rom, huge.string(), &status));
  EXPECT_EQ(status, "ROM size is invalid");
}

TEST(ModResolve, PlainStatuses) {
  fs::path dir = scratch_dir("resolve_status");
  const std::string file = file_of(dir / "f.bin", 8);
  ModResource plain, sha1, optional, folder;
  // The status defers this check to launch, so the row passes without the file's eight bytes
  // having to hash to this value.
  sha1.normalized_sha1 = "0123456789abcdef0123456789abcdef01234567";
  optional.required = false;
  // The format decides what kind of path is accepted: the same directory is "Selected" for this
  // resource and "File not found" for the plain one.
  folder.format = "folder";
  fs::create_symlink(file, dir / "link");
  const struct {
    const char *name;
    const ModResource *r;
    std::string path;
    bool ok;
    const char *status;
  } rows[] = {
      {"selected", &plain, file, true, "Selected"},
      {"selected_sha1", &sha1, file, true, "Selected; identity verified at launch"},
      {"optional_empty", &optional, "", true, "Not selected"},
      {"folder_selected", &folder, dir.string(), true, "Selected"},
      {"file_is_a_folder", &plain, dir.string(), false, "File not found"},
      {"link_to_file", &plain, (dir / "link").string(), true, "Selected"},
      {"link_to_nothing", &plain, (dir / "dangling").string(), false, "File not found"},
  };
  // The rows hold just path strings, so this link may be made after the table as long as it exists
  // before the loop. Links are followed, and a dangling one reads as a missing file.
  fs::create_symlink(dir / "absent", dir / "dangling");
  for (const auto &row : rows) {
    std::string status;
    EXPECT_EQ(mod_resource_status(*row.r, row.path, &status), row.ok) << row.name;
    EXPECT_EQ(status, row.status) << row.name;
  }
}

TEST(ModResolve, SharedKeys) {
  fs::path mods = reg_reset("resolve_shared");
  // The two resources differ in package, feature and id; the shared_key "k" is all that ties them
  // together.
  reg_install(mods, "a", "1", reg_manifest("a", "1", reg_feature("f") + reg_resource("f", "msu", "shared_key = \"k\"\n")));
  reg_install(mods, "b", "1", reg_manifest("b", "1", reg_feature("g") + reg_resource("g", "pack", "shared_key = \"k\"\n")));
  std::string err;
  ASSERT_TRUE(mod_registry_scan(&err)) << err;
  ModRegistry &r = mod_registry_get();
  const ModPackage *a = mod_registry_active_package("a"), *b = mod_registry_active_package("b");
  // This lookup must not leave an empty entry under "k": an existing shared entry wins even when
  // empty, and would block the adoption tested next.
  EXPECT_EQ(mod_resource_path(r, *a, "f", a->resources[0]), "");
  // A path chosen for b's resource before it was shared is adopted as the shared path.
  choose("b", "g", "pack", "/music");
  EXPECT_EQ(mod_resource_path(r, *a, "f", a->resources[0]), "/music");
  // The lookup made for a also stored the path it found at b, so reading a resource path can
  // change the registry.
  EXPECT_EQ(r.shared_resource_paths["k"], "/music");
  // The shared path wins over every per-feature path, also when it is empty.
  r.shared_resource_paths["k"] = "/other";
  EXPECT_EQ(mod_resource_path(r, *b, "g", b->resources[0]), "/other");
  r.shared_resource_paths["k"] = "";
  // The path "/music" is still stored for b's own feature, but the empty shared entry counts as a
  // choice and is not filled from it again.
  EXPECT_EQ(mod_resource_path(r, *b, "g", b->resources[0]), "");
}

} // namespace
