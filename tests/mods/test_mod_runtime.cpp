// The C entry points end to end over a scratch mods folder: initialisation, the commit and
// its exports, plugin activation and the hook walks.
#include "mod_registry_support.h"
#include "mods/mod_hooks.h"
#include "platform/hash.h"
#include "runtime/variant.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// The core's variant registry as a recorder: "builtin" plays a title variant and is refused.
struct FakeVariants {
  // The descriptors are copied by value, so a test can inspect them after the call that passed
  // them in. The one slot stands for an accepted variant and its contents are not looked at; only
  // its non-null address counts.
  static inline std::vector<VariantDescriptor> registered;
  static inline int compacts = 0;
  static inline Variant slot;
  // Empties the record as well as counting, so what remains in registered is what was added since
  // the latest compact. Without the clear, a second registration pass would show up as doubled
  // entries.
  static void compact() {
    compacts++;
    registered.clear();
  }
  // Null tells the caller that the variant was refused and leaves no record; a non-null pointer
  // means it was taken.
  static Variant *add(const VariantDescriptor *d) {
    if (!strcmp(d->id, "builtin")) return nullptr;
    registered.push_back(*d);
    return &slot;
  }
};
const ModVariantOps k_fake_variants = {FakeVariants::compact, FakeVariants::add};

// Writes the SHA-256 digest as 64 lowercase hex digits, high nibble first, so a byte 0xA5 becomes
// "a5". Lowercase matters because the initialisation refuses an uppercase digest.
std::string hex_of(const std::vector<u8> &bytes) {
  u8 d[32];
  sha256_digest(bytes.data(), bytes.size(), d);
  static const char *digits = "0123456789abcdef";
  std::string out;
  for (u8 b : d) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

// The module name is derived from the id, so "first" gets "m_first". The extra text is appended as
// it stands and another table may follow it, so it has to consist of whole key lines that end in a
// newline.
std::string variant(const std::string &feature, const std::string &id, const std::string &extra = "") {
  return "[[variant]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nmodule = \"m_" + id + "\"\n" + extra;
}

// A fresh registry, no hooks, no variants recorded; answers the scratch mods folder.
std::filesystem::path fresh(const std::string &name) {
  // The registry, the variant operations, the hook lists and the environment are shared by the
  // whole process, so each is put back here before a test uses it. Registered plugins and
  // g_mod_synthetic_sram_size are not reset; a test that changes them has to restore them itself.
  std::filesystem::path mods = reg_reset(name);
  mod_registry_get() = ModRegistry{};
  mod_set_variant_ops(&k_fake_variants);
  FakeVariants::registered.clear();
  FakeVariants::compacts = 0;
  mod_frame_tick_hooks().clear();
  mod_apu_write_filters().clear();
  mod_plugin_activation_hooks().clear();
  unsetenv("MORVEK_MSU1");
  return mods;
}

bool init(const std::filesystem::path &mods, const char *sha = REG_SHA) {
  return snes_mod_runtime_initialize_c(mods.string().c_str(), REG_GAME, sha) != 0;
}

// Building a std::string from a null pointer is undefined, so a null answer becomes a visible text
// that a comparison can fail on.
std::string last_error() {
  const char *e = snes_mod_runtime_last_error_c();
  return e ? e : "(null)";
}

} // namespace

// A target needs a non-empty game and a full lowercase SHA-256. The rows break one condition at a
// time: empty game, null game, uppercase digest, empty digest, and a digest of three digits.
TEST(ModRuntimeInit, RefusesABadTargetIdentity) {
  std::string upper = REG_SHA;
  for (char &c : upper) c = (char)toupper((unsigned char)c);
  const struct {
    const char *game, *sha;
  } cases[] = {{"", REG_SHA}, {nullptr, REG_SHA}, {REG_GAME, upper.c_str()}, {REG_GAME, ""}, {REG_GAME, "abc"}};
  for (const auto &c : cases) {
    std::filesystem::path mods = fresh("rt_identity");
    SCOPED_TRACE(std::string(c.game ? c.game : "(null)") + " " + c.sha);
    // Called directly because init() fixes the game to REG_GAME and could not pass the empty or
    // null one.
    EXPECT_EQ(snes_mod_runtime_initialize_c(mods.string().c_str(), c.game, c.sha), 0);
    EXPECT_EQ(last_error(), "invalid SNES mod target identity");
    EXPECT_FALSE(mod_registry_get().available);
    EXPECT_EQ(snes_mod_runtime_launcher_provider_c(), nullptr);
  }
}

// The empty game makes the initialisation fail, which leaves the mods unavailable. The commit must
// then answer success without opening the ROM, which is why a path that does not exist can be
// passed.
TEST(ModRuntimeCommit, WhileUnavailableSucceedsAndWritesNothing) {
  std::filesystem::path mods = fresh("rt_unavailable");
  ASSERT_EQ(snes_mod_runtime_initialize_c(mods.string().c_str(), "", REG_SHA), 0);
  // Set after fresh(), which removes the variable. Its value must survive, since an unavailable
  // mod system has no say over a pack the user chose.
  setenv("MORVEK_MSU1", "/user/pack", 1);
  EXPECT_EQ(snes_mod_runtime_commit_c("/no/such/rom.sfc"), 1);
  EXPECT_FALSE(std::filesystem::exists(mods / "state.toml"));
  ASSERT_NE(getenv("MORVEK_MSU1"), nullptr);
  EXPECT_STREQ(getenv("MORVEK_MSU1"), "/user/pack");
  unsetenv("MORVEK_MSU1");
}

// The target digest is computed from a ROM built in the test, so the match can be checked with
// real bytes instead of a fixed hash.
TEST(ModRuntimeCommit, ChecksTheRomUnlessThePathIsEmpty) {
  std::vector<u8> rom(0x8000);
  for (size_t i = 0; i < rom.size(); i++) rom[i] = (u8)(i * 7 + 3);
  const std::string sha = hex_of(rom);
  // The same ROM behind 512 zero bytes. Hashed whole it would give another digest, so this row
  // passes only if the commit leaves the header out of the comparison.
  std::vector<u8> headered(512 + rom.size(), 0);
  std::copy(rom.begin(), rom.end(), headered.begin() + 512);
  std::vector<u8> other = rom;
  // One flipped bit is enough: byte 100 is (100 * 7 + 3) mod 256 = 0xBF and becomes 0xBE, so the
  // digest no longer matches.
  other[100] ^= 1;
  const struct {
    const char *name;
    const std::vector<u8> *bytes; // null: an empty path
    int ok;
  } cases[] = {{"empty_path", nullptr, 1}, {"plain", &rom, 1}, {"copier_header", &headered, 1}, {"other", &other, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path mods = fresh("rt_rom");
    // The manifest and the initialisation both name the computed digest, so the package targets
    // the same ROM as the session and the bytes on disk are the only thing that varies.
    reg_install(mods, "a.b", "1.0", reg_manifest("a.b", "1.0", reg_feature("main"), REG_GAME, sha));
    ASSERT_TRUE(init(mods, sha.c_str())) << last_error();
    std::string path;
    // With no bytes the path stays empty, and the commit then skips the ROM check instead of
    // failing to open a file.
    if (c.bytes) {
      path = (mods / "rom.sfc").string();
      test_file_write(path, std::string(c.bytes->begin(), c.bytes->end()));
    }
    EXPECT_EQ(snes_mod_runtime_commit_c(path.c_str()), c.ok);
    // A refused ROM must stop the commit before the state is saved, so the file exists exactly in
    // the rows that succeed.
    EXPECT_EQ(std::filesystem::exists(mods / "state.toml"), c.ok == 1);
    if (!c.ok) EXPECT_EQ(last_error(), "The selected ROM does not match this mod catalog target.");
    else EXPECT_EQ(last_error(), "");
  }
}

TEST(ModRuntimeCommit, ADiagnosticRefusesThePlanAndWritesNoState) {
  std::filesystem::path mods = fresh("rt_diag");
  // The feature is on by default while its resource "data" has no path chosen and is not marked as
  // optional, which leaves the resolution with a diagnostic.
  reg_install(mods, "a.b", "1.0",
              reg_manifest("a.b", "1.0", reg_feature("main", "default_enabled = true\n") + reg_resource("main", "data", "")));
  ASSERT_TRUE(init(mods)) << last_error();
  EXPECT_FALSE(mod_registry_get().resolution.ok); // shown in a launcher, refused only at commit
  EXPECT_EQ(snes_mod_runtime_commit_c(""), 0);
  EXPECT_EQ(last_error(), "Resolve the highlighted mod conflicts before Play.");
  EXPECT_FALSE(std::filesystem::exists(mods / "state.toml"));
}

TEST(ModRuntimeCommit, ExportsTheMsu1PackOrRemovesTheVariable) {
  // Being optional lets the feature be enabled without a folder and still commit; the second row
  // depends on that.
  const std::string pack = reg_resource("music", "pack", "format = \"folder\"\nidentity = \"snes.msu1.pack\"\nrequired = false\n");
  struct Case {
    const char *name;
    bool enable;
    const char *folder; // chosen path; "" none, "*" an existing folder
    int ok;
    const char *env;    // expected MORVEK_MSU1 afterwards; null: removed; "*" the folder
    const char *error;
  };
  const Case cases[] = {
      {"no_enabled_pack", false, "", 1, nullptr, ""},
      {"enabled_pack_without_folder", true, "", 1, nullptr, ""},
      {"enabled_pack", true, "*", 1, "*", ""},
      {"missing_folder", true, "/no/such/msu1/folder", 0, "/user/pack", "Folder not found"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path mods = fresh("rt_msu1");
    std::filesystem::create_directories(mods / "pack_here");
    const std::string here = (mods / "pack_here").string();
    reg_install(mods, "a.b", "1.0", reg_manifest("a.b", "1.0", reg_feature("music") + pack));
    ASSERT_TRUE(init(mods)) << last_error();
    // The pointer is dereferenced unchecked, so this has to come after the successful init() that
    // made the package active.
    const ModPackage &p = *mod_registry_active_package("a.b");
    if (c.enable) {
      // The choice is written straight into the live registry between initialisation and commit,
      // so the commit has to work from the current state and not from what was resolved at start.
      ModFeatureState &fs = mod_registry_feature_state(p, "music");
      fs.enabled = fs.is_explicit = true;
      // strcmp answers zero for equal strings, so "*" selects the folder created above and other
      // text is used literally.
      if (*c.folder) fs.resource_paths["pack"] = strcmp(c.folder, "*") ? c.folder : here;
    }
    // A value set beforehand separates the outcomes: null afterwards means the commit removed it,
    // "/user/pack" means it was left untouched, and the folder means it was replaced.
    setenv("MORVEK_MSU1", "/user/pack", 1);
    EXPECT_EQ(snes_mod_runtime_commit_c(""), c.ok);
    EXPECT_EQ(last_error(), c.error);
    const char *env = getenv("MORVEK_MSU1");
    if (!c.env) EXPECT_EQ(env, nullptr);
    else {
      ASSERT_NE(env, nullptr);
      EXPECT_EQ(std::string(env), strcmp(c.env, "*") ? std::string(c.env) : here);
    }
    // This holds for the missing_folder row too: that commit returns 0, yet the state has been
    // saved. A refusal by the ROM check or by a diagnostic leaves no file.
    EXPECT_TRUE(std::filesystem::exists(mods / "state.toml")); // written before the export
    unsetenv("MORVEK_MSU1");
  }
}

// Registration does not depend on the feature being enabled, and one refusal by the core must not
// stop the variants that come after it.
TEST(ModRuntimeVariants, RegistersEveryVariantTheCoreAccepts) {
  std::filesystem::path mods = fresh("rt_variants");
  std::string pokes;
  // Builds a comma-separated list of address=value pairs in decimal. 0x7E0000 is 8257536, so it
  // starts "8257536=1,8257537=2" and ends with the value 8.
  for (int i = 0; i < 8; i++) pokes += (i ? "," : "") + std::to_string(0x7E0000 + i) + "=" + std::to_string(i + 1);
  const std::string body =
      reg_feature("main") + reg_resource("main", "src", "sha256 = \"" + std::string(REG_SHA) + "\"\n") +
      reg_resource("main", "bad_src", "sha256 = \"\"\n") + variant("main", "first", "source_rom = \"src\"\n") +
      variant("main", "builtin") + variant("main", "poked", "boot_pokes = \"" + pokes + "\"\nsource_rom = \"bad_src\"\n");
  reg_install(mods, "a.b", "1.0", reg_manifest("a.b", "1.0", body));
  ASSERT_TRUE(init(mods)) << last_error(); // the feature stays disabled
  // Three variants are declared and "builtin" is refused, which leaves "first" and "poked" in
  // manifest order.
  ASSERT_EQ(FakeVariants::registered.size(), 2u);
  // These refer into the recorder's vector. The commit below clears and refills it, so neither may
  // be used after that call.
  const VariantDescriptor &a = FakeVariants::registered[0], &b = FakeVariants::registered[1];
  EXPECT_STREQ(a.id, "first");
  EXPECT_STREQ(a.module, "m_first");
  EXPECT_STREQ(a.package_id, "a.b");
  EXPECT_STREQ(a.feature_id, "main");
  EXPECT_EQ(a.source_rom_sha256_known, 1);
  // The first and last bytes of the decoded REG_SHA show that the hex text was turned into all 32
  // bytes in order.
  EXPECT_EQ(a.source_rom_sha256[0], 0x01);
  EXPECT_EQ(a.source_rom_sha256[31], 0xef);
  EXPECT_EQ(a.boot_poke_count, 0u);
  EXPECT_STREQ(b.id, "poked");
  // An empty digest on the source resource does not reject the variant; it registers with the
  // digest marked as unknown.
  EXPECT_EQ(b.source_rom_sha256_known, 0);
  ASSERT_EQ(b.boot_poke_count, 8u);
  for (u32 i = 0; i < 8; i++) {
    EXPECT_EQ(b.boot_pokes[i].address, 0x7E0000 + i);
    EXPECT_EQ(b.boot_pokes[i].value, i + 1);
  }
  // The commit drops the package variants and registers them again.
  ASSERT_EQ(snes_mod_runtime_commit_c(""), 1) << last_error();
  // One compact comes from the initialisation and one from the commit. The count stays at two
  // variants, where adding without compacting first would give four.
  EXPECT_EQ(FakeVariants::compacts, 2);
  EXPECT_EQ(FakeVariants::registered.size(), 2u);
}

// Ids may run to 96 bytes but the core's fields hold 63: a cut id would update another
// variant's record, so such a variant is left out with one line, and the rest register.
TEST(ModRuntimeVariants, LeavesOutAVariantWhoseIdWouldBeCut) {
  std::filesystem::path mods = fresh("rt_long");
  // Both ids are 71 bytes and differ only in the last one, so cut to 63 they would be the same run
  // of x and collide.
  const std::string long_a = std::string(70, 'x') + "a", long_b = std::string(70, 'x') + "b";
  reg_install(mods, "a.b", "1.0",
              reg_manifest("a.b", "1.0",
                           reg_feature("main") + variant("main", long_a) + variant("main", long_b) +
                               variant("main", "ok")));
  // The variants are registered during the initialisation, so the capture has to surround it to
  // catch the lines naming the ids left out.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(init(mods)) << last_error();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(FakeVariants::registered.size(), 1u);
  EXPECT_STREQ(FakeVariants::registered[0].id, "ok");
  EXPECT_NE(err.find(long_a), std::string::npos) << err;
  EXPECT_NE(err.find(long_b), std::string::npos) << err;
}

namespace {
// The hooks are plain functions without a context argument, so what they observe is kept in
// globals that the test resets before use.
int g_ticks_after_throw;
int g_activations;
std::vector<std::pair<u16, u8>> g_filtered;
void tick_throws() { throw std::runtime_error("tick exploded"); }
void tick_after() { g_ticks_after_throw++; }
// Records each call and claims only port 0x2141; a nonzero answer ends the walk over the filters.
i32 filter_2141(u16 port, u8 value) {
  g_filtered.push_back({port, value});
  return port == 0x2141;
}
// Sets the top bit of the recorded port to tell its calls from those of filter_2141: port 0x2142
// is logged as 0xA142.
i32 filter_never(u16 port, u8 value) {
  g_filtered.push_back({(u16)(port | 0x8000), value});
  return 0;
}
// The order matters to the tests. The null entry comes first, so the walk must step over it to
// reach tick_throws, and tick_after comes last, to show whether the walk went on after the
// exception.
void activate_hooks() {
  g_activations++;
  mod_frame_tick_hooks().push_back(nullptr);
  mod_frame_tick_hooks().push_back(tick_throws);
  mod_frame_tick_hooks().push_back(tick_after);
  mod_apu_write_filters().push_back(filter_2141);
  mod_apu_write_filters().push_back(filter_never);
  g_mod_synthetic_sram_size = 0x2000;
}
} // namespace

TEST(ModRuntimeHooks, EmptyListsDoNothing) {
  fresh("rt_empty");
  // With no filter installed the answer is 0 for the 64 ports from 0x2140 to 0x217F, meaning that
  // no write is claimed.
  for (u16 port = 0x2140; port <= 0x217F; port++) EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(port, 0x55), 0);
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 0u);
  snes_mod_runtime_activate_plugins_c(); // unavailable: nothing happens
}

TEST(ModRuntimeHooks, ActivationRunsPluginsAndAThrowingTickSkipsTheRest) {
  std::filesystem::path mods = fresh("rt_hooks");
  ASSERT_TRUE(mod_plugin_register("test.hooks", activate_hooks));
  reg_install(mods, "a.b", "1.0",
              reg_manifest("a.b", "1.0", reg_feature("main", "default_enabled = true\n") + reg_plugin("main", "test.hooks")));
  ASSERT_TRUE(init(mods)) << last_error();
  ASSERT_EQ(snes_mod_runtime_commit_c(""), 1) << last_error();
  // Reset after the commit, so that only the two explicit activations below are counted.
  g_activations = g_ticks_after_throw = 0;
  g_filtered.clear();
  snes_mod_runtime_activate_plugins_c();
  snes_mod_runtime_activate_plugins_c(); // activation empties the lists first
  EXPECT_EQ(g_activations, 2);
  // Each activation adds three tick hooks. Three after two activations shows that the second
  // started from empty lists; otherwise there would be six.
  EXPECT_EQ(mod_frame_tick_hooks().size(), 3u);
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 0x2000u);

  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2141, 7), 1);
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2142, 8), 0);
  // The write to 0x2141 is claimed by the first filter, so the second never sees it and there is
  // no 0xA141 entry. The write to 0x2142 is declined and reaches both.
  const std::vector<std::pair<u16, u8>> seen = {{0x2141, 7}, {0x2142, 8}, {0xA142, 8}};
  EXPECT_EQ(g_filtered, seen);

  testing::internal::CaptureStderr();
  snes_mod_runtime_frame_tick_c();
  const std::string err = testing::internal::GetCapturedStderr();
  // The exception is caught inside the C entry point and reported as one line with the function's
  // name, so it does not travel into the C caller.
  EXPECT_EQ(err, "mods: snes_mod_runtime_frame_tick_c failed: tick exploded\n");
  EXPECT_EQ(g_ticks_after_throw, 0);
  EXPECT_EQ(last_error(), "Mods are unavailable: tick exploded");
  // A failing tick sets the error text but does not switch the registry off.
  EXPECT_TRUE(mod_registry_get().available);
  // fresh() touches neither the plugin table nor the SRAM size, so both are put back here;
  // EmptyListsDoNothing expects a size of 0 whatever order the tests run in.
  mod_plugin_register("test.hooks", nullptr);
  mod_frame_tick_hooks().clear();
  mod_apu_write_filters().clear();
  g_mod_synthetic_sram_size = 0;
}

TEST(ModRuntimeCatalog, CountZeroStoresNoRowsAndAdvancesTheGeneration) {
  const u32 before = g_mod_rom_catalog.generation;
  // The pointer is merely some non-null address and does not point at a KnownDump. That is allowed
  // only because the count is 0, so no row may be read through it. The null rows below show that
  // the address is not kept.
  snes_mod_runtime_set_rom_catalog_c(reinterpret_cast<const KnownDump *>(&before), 0);
  EXPECT_EQ(g_mod_rom_catalog.rows, nullptr);
  EXPECT_EQ(g_mod_rom_catalog.count, 0);
  // Compared with the value read at the start, since the counter is global and earlier calls may
  // have moved it.
  EXPECT_EQ(g_mod_rom_catalog.generation, before + 1);
}
