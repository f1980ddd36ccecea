// The driver's verbs for the runtime's C entry points, the package installation, the core's
// variant registry the commit feeds, the environment and test plugins.
#include "runtime_driver.h"

#include "host/title.h"
#include "mods/mod_hooks.h"
#include "mods/mod_install.h"
#include "mods/mod_resolve.h"
#include "mods/mod_runtime.h"
#include "runtime/variant.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// Drives the runtime's entry points from verbs and prints what they return, together with
// installer, environment, folder and variant registry verbs. All verbs share one process, so an
// init, a catalog, a registered plugin or a changed variable can affect the verbs after it. The
// plugin verb registers an activation function, and the functions here add hooks to the lists
// whose sizes the activate verb prints. A verb returns false for arguments it cannot use, while a
// runtime call that reports failure still counts as a verb that ran.
void driver_put_last_error(void) { driver_put_text("last_error", snes_mod_runtime_last_error_c()); }

// For verbs whose arguments cannot be null: false (with a usage line) when one is.
static bool no_null(const char *const *a, int n) {
  // Looks at the arguments actually given, so an optional one that was left out is not taken for a
  // null.
  for (int i = 0; i < n; i++)
    if (!a[i]) {
      driver_put_text("usage_error", "this verb takes no @null argument");
      // A false result gives the driver exit status 1, but it goes on with the next line; a wrong
      // argument count stops the run.
      return false;
    }
  return true;
}

// The core's registry, as the host hands it to the mod system before initialising it.
static const ModVariantOps k_core_variants = {variant_registry_compact, variant_register_package};

static bool verb_init(const char *const *a, int) {
  // The table is a file-level constant, so the pointer stays valid for the whole run. The
  // arguments of init are not tested, so @null can be passed on to the entry point.
  mod_set_variant_ops(&k_core_variants);
  driver_put_int("result", snes_mod_runtime_initialize_c(a[0], a[1], a[2]));
  driver_put_last_error();
  return true;
}

static bool verb_commit(const char *const *a, int) {
  driver_put_int("result", snes_mod_runtime_commit_c(a[0]));
  // Printed whatever the result is, so a successful commit shows the error text as well.
  driver_put_last_error();
  return true;
}

static bool verb_last_error(const char *const *, int) {
  driver_put_last_error();
  return true;
}

// The rows stay alive for the whole run: the mod system borrows them.
static bool verb_catalog(const char *const *a, int n) {
  static std::vector<std::string> texts;
  static std::vector<KnownDump> rows;
  // All strings exist before a c_str() is taken, since a vector that grew later could move them
  // and leave dangling pointers in the rows. Rows of an earlier catalog verb go stale here, until
  // the set call below hands over the new ones.
  texts.assign((size_t)n, std::string());
  // One value-initialised row follows the n filled ones: two hashes give three rows, while the
  // count passed on is 2. With no arguments data() still points at a row.
  rows.assign((size_t)n + 1, KnownDump{});
  for (int i = 0; i < n; i++) {
    if (a[i]) texts[(size_t)i] = a[i];
    // @null puts a null pointer in the row, whereas "" puts in an empty string.
    rows[(size_t)i] = KnownDump{"known dump", a[i] ? texts[(size_t)i].c_str() : nullptr, nullptr, nullptr, nullptr};
  }
  snes_mod_runtime_set_rom_catalog_c(rows.data(), n);
  driver_put_int("count", g_mod_rom_catalog.count);
  driver_put_int("generation", g_mod_rom_catalog.generation);
  return true;
}

static bool verb_activate(const char *const *, int) {
  snes_mod_runtime_activate_plugins_c();
  // The sizes are totals, so hooks that were in the lists before this call are counted too.
  driver_put_int("frame_tick_hooks", (long long)mod_frame_tick_hooks().size());
  driver_put_int("apu_write_filters", (long long)mod_apu_write_filters().size());
  driver_put_int("synthetic_sram_size", snes_mod_runtime_synthetic_sram_size_c());
  return true;
}

static bool verb_provider(const char *const *, int) {
  driver_put_text("provider", snes_mod_runtime_launcher_provider_c() ? "table" : nullptr);
  return true;
}

static bool verb_tick(const char *const *, int) {
  // Neither this verb nor the driver around it has a try block, so an exception that left this
  // call would end the process.
  snes_mod_runtime_frame_tick_c();
  driver_put_last_error();
  return true;
}

static bool verb_apu(const char *const *a, int) {
  long long port, value;
  // The range is tested before the narrowing casts: 0x12141 cast to u16 would silently become
  // 0x2141.
  if (!driver_parse_number(a[0], port) || !driver_parse_number(a[1], value) || port < 0 || port > 0xFFFF ||
      value < 0 || value > 0xFF) {
    driver_put_text("usage_error", "apu wants a 16-bit port and an 8-bit value");
    return false;
  }
  driver_put_int("result", snes_mod_runtime_filter_apu_write_c((u16)port, (u8)value));
  return true;
}

static bool verb_sram(const char *const *, int) {
  driver_put_int("result", snes_mod_runtime_synthetic_sram_size_c());
  return true;
}

static bool verb_install(const char *const *a, int n) {
  if (!no_null(a, n)) return false;
  // a[2] exists only when three arguments were given, so n is tested before the strcmp. Another
  // third word is refused below instead of being taken as an install without replacement.
  const bool replace = n > 2 && !strcmp(a[2], "replace");
  if (n > 2 && !replace) {
    driver_put_text("usage_error", "the third argument of install is \"replace\" or nothing");
    return false;
  }
  // These placeholders show whether the installer set the values: one it leaves alone is printed
  // as "(unset)".
  std::string id = "(unset)", version = "(unset)", error;
  try {
    const bool ok = mod_package_install(a[0], a[1], id, version, &error, replace);
    driver_put_int("result", ok);
    driver_put_text("id", id.c_str());
    driver_put_text("version", version.c_str());
    driver_put_text("error", error.c_str());
  } catch (const std::exception &e) {
    // The four lines above are printed after the install returns, so a throw from it leaves this
    // line in their place. The verb still counts as run.
    driver_put_text("exception", e.what());
  }
  return true;
}

static bool verb_setenv(const char *const *a, int n) {
  if (!no_null(a, n)) return false;
  // The last argument makes setenv overwrite an existing value. The change is to the driver's own
  // environment, so later verbs see it.
  driver_put_int("result", setenv(a[0], a[1], 1) == 0);
  return true;
}

static bool verb_unsetenv(const char *const *a, int n) {
  if (!no_null(a, n)) return false;
  // Removing a name that is not set also counts as success.
  driver_put_int("result", unsetenv(a[0]) == 0);
  return true;
}

static bool verb_exists(const char *const *a, int n) {
  if (!no_null(a, n)) return false;
  std::error_code ec;
  // With an error code the call does not throw: a path that cannot be examined prints 0, just like
  // a missing one.
  driver_put_int("exists", std::filesystem::exists(a[0], ec));
  return true;
}

// The names in a folder, sorted; none when it is missing.
static bool verb_ls(const char *const *a, int n) {
  if (!no_null(a, n)) return false;
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(a[0], ec))
    names.push_back(e.path().filename().string());
  // The iterator gives names in no specified order, so the sort is what makes the output
  // repeatable.
  std::sort(names.begin(), names.end());
  for (const std::string &n : names) driver_put_text("entry", n.c_str());
  return true;
}

static bool verb_env(const char *const *a, int n) {
  if (!no_null(a, n)) return false;
  // An unset variable prints null, while one set to nothing prints "".
  driver_put_text("env", getenv(a[0]));
  return true;
}

static bool verb_builtin(const char *const *a, int n) {
  if (!no_null(a, n)) return false;
  Variant *v = variant_find_or_add(a[0]);
  if (v) {
    // An id longer than the field is cut to fit and still ends in a zero byte.
    snprintf(v->desc.id, sizeof v->desc.id, "%s", a[0]);
    snprintf(v->desc.module, sizeof v->desc.module, "builtin");
    // A nonzero status is what the variants verb prints as "builtin":true.
    v->status = 1;
  }
  driver_put_int("result", v != nullptr);
  return true;
}

static std::string hex_or_null(const u8 *bytes, bool known) {
  // The word comes back without quotes, so the record holds a JSON null, and `bytes` is not read.
  // A known hash becomes 64 quoted digits, two for each of 32 bytes.
  if (!known) return "null";
  std::string out = "\"";
  char two[3];
  for (int i = 0; i < 32; i++) {
    snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out + "\"";
}

static bool verb_variants(const char *const *, int) {
  driver_put_int("count", g_variant_count);
  // The loop stops at VARIANT_MAX even if the count is larger; the count itself is printed as
  // stored.
  for (u32 i = 0; i < g_variant_count && i < VARIANT_MAX; i++) {
    const Variant &v = g_variants[i];
    const VariantDescriptor &d = v.desc;
    std::string pokes = "[";
    // Pokes of 1 at address 5 and 2 at address 6 give [[5,1],[6,2]]. The list is capped at
    // VARIANT_BOOT_POKES, while boot_poke_count is printed uncapped.
    for (u32 k = 0; k < d.boot_poke_count && k < VARIANT_BOOT_POKES; k++)
      pokes += (k ? ",[" : "[") + std::to_string(d.boot_pokes[k].address) + "," +
               std::to_string(d.boot_pokes[k].value) + "]";
    pokes += "]";
    // The c_str() pointers lead into temporaries that live until this whole statement ends. Moving
    // one into a variable first would leave it dangling.
    printf("variant: {\"id\":%s,\"builtin\":%s,\"display_name\":%s,\"module\":%s,\"save_namespace\":%s,"
           "\"selector_group\":%s,\"selector_order\":%d,\"selector_wram\":%s,\"package_id\":%s,"
           "\"feature_id\":%s,\"source_rom\":%s,\"source_rom_sha256\":%s,\"patch_path\":%s,\"patch_sha256\":%s,"
           "\"boot_pokes\":%s,\"boot_poke_count\":%u,\"boot_entry\":%u}\n",
           driver_json_text(d.id).c_str(), v.status ? "true" : "false", driver_json_text(d.display_name).c_str(),
           driver_json_text(d.module).c_str(), driver_json_text(d.save_namespace).c_str(),
           driver_json_text(d.selector_group).c_str(), d.selector_order,
           d.has_selector_wram ? ("[" + std::to_string(d.wram_addr) + "," + std::to_string(d.wram_value) + "]").c_str()
                               : "null",
           driver_json_text(d.package_id).c_str(), driver_json_text(d.feature_id).c_str(),
           driver_json_text(d.source_rom).c_str(), hex_or_null(d.source_rom_sha256, d.source_rom_sha256_known).c_str(),
           driver_json_text(d.patch.path).c_str(), hex_or_null(d.patch.sha256, d.patch.sha256_known).c_str(),
           pokes.c_str(), d.boot_poke_count, d.boot_entry);
  }
  return true;
}

// What the registry holds after the last scan and resolution.
static bool verb_packages(const char *const *, int) {
  ModRegistry &r = mod_registry_get();
  for (const ModPackage *p : mod_registry_active_packages()) {
    std::string enabled;
    // Features are asked one by one, so an active package with none enabled is still printed, with
    // an empty list.
    for (const ModFeature &f : p->features)
      if (mod_feature_is_enabled(*p, f)) enabled += (enabled.empty() ? "" : ",") + driver_json_text(f.id);
    printf("package: {\"id\":%s,\"version\":%s,\"enabled\":[%s]}\n", driver_json_text(p->id).c_str(),
           driver_json_text(p->version).c_str(), enabled.c_str());
  }
  for (const ModSkippedVersion &s : r.skipped)
    printf("skipped: {\"package_dir\":%s,\"version_dir\":%s,\"message\":%s}\n", driver_json_text(s.package_dir).c_str(),
           driver_json_text(s.version_dir).c_str(), driver_json_text(s.message).c_str());
  driver_put_int("resolution_ok", r.resolution.ok);
  for (const ModDiagnostic &d : r.resolution.diagnostics)
    printf("diagnostic: {\"package_id\":%s,\"feature_id\":%s,\"key\":%s,\"message\":%s}\n",
           driver_json_text(d.package_id).c_str(), driver_json_text(d.feature_id).c_str(),
           driver_json_text(d.key).c_str(), driver_json_text(d.message).c_str());
  return true;
}

// Test plugins: each kind's activation adds one hook (or sets the SRAM size).
static void tick_prints(void) { driver_put_text("hook", "tick"); }
// Lets a script see what the runtime does when a hook throws.
static void tick_throws(void) { throw std::runtime_error("test plugin tick failed"); }
// Prints each call and returns 1 for port 0x2141 alone. The port is written in decimal, so that
// one shows as 8513.
static i32 filter_2141(u16 port, u8 value) {
  printf("hook: {\"filter\":%u,\"value\":%u}\n", port, value);
  return port == 0x2141;
}
// Appends without looking for an earlier entry, so two activations leave the hook in the list
// twice.
static void activate_tick(void) { mod_frame_tick_hooks().push_back(tick_prints); }
static void activate_throw(void) { mod_frame_tick_hooks().push_back(tick_throws); }
static void activate_filter(void) { mod_apu_write_filters().push_back(filter_2141); }
// Assigns instead of adding, so a repeated activation still leaves 0x2000, which is 8192.
static void activate_sram(void) { g_mod_synthetic_sram_size = 0x2000; }

static bool verb_plugin(const char *const *a, int n) {
  if (!no_null(a, n)) return false;
  static const struct {
    const char *kind;
    ModPluginActivate activate;
  } kinds[] = {{"tick", activate_tick}, {"throw", activate_throw}, {"filter", activate_filter},
               {"sram", activate_sram}, {"none", nullptr}};
  for (const auto &k : kinds)
    if (!strcmp(a[1], k.kind)) {
      // Hands the function over without calling it, so no hook is added by this line itself. The
      // kind "none" registers a null pointer in its place.
      driver_put_int("result", mod_plugin_register(a[0], k.activate));
      return true;
    }
  driver_put_text("usage_error", "plugin kinds: tick throw filter sram none");
  return false;
}

// Searched before the provider table, so a name here hides the same name there. Only catalog and
// install accept a varying number of arguments; a seventeenth hash is a usage error. The row with
// the null name must stay last, because the driver's loops run until they meet it.
const DriverVerb k_runtime_verbs[] = {
    {"init", 3, 3, "MODS_DIR GAME_ID ROM_SHA256", verb_init},
    {"commit", 1, 1, "ROM_PATH", verb_commit},
    {"last_error", 0, 0, "", verb_last_error},
    {"catalog", 0, 16, "[SHA256...]", verb_catalog},
    {"activate", 0, 0, "", verb_activate},
    {"provider", 0, 0, "", verb_provider},
    {"tick", 0, 0, "", verb_tick},
    {"apu", 2, 2, "PORT VALUE", verb_apu},
    {"sram", 0, 0, "", verb_sram},
    {"install", 2, 3, "MODS_DIR ARCHIVE [replace]", verb_install},
    {"setenv", 2, 2, "NAME VALUE", verb_setenv},
    {"unsetenv", 1, 1, "NAME", verb_unsetenv},
    {"env", 1, 1, "NAME", verb_env},
    {"exists", 1, 1, "PATH", verb_exists},
    {"ls", 1, 1, "FOLDER", verb_ls},
    {"builtin", 1, 1, "VARIANT_ID", verb_builtin},
    {"variants", 0, 0, "", verb_variants},
    {"packages", 0, 0, "", verb_packages},
    {"plugin", 2, 2, "PLUGIN_ID tick|throw|filter|sram|none", verb_plugin},
    {nullptr, 0, 0, nullptr, nullptr},
};
