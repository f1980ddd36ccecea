// The mod system's C entry points: initialisation, the commit of the player's plan, the
// MSU-1 and variant exports and the plugin hook lists. Every entry point runs its work in
// one handler so no exception reaches the C callers.
#include "mods/mod_runtime.h"

#include "mods/mod_hooks.h"
#include "mods/mod_resolve.h"
#include "mods/mod_runtime_internal.h"
#include "mods/mod_state.h"
#include "platform/platform.h"
#include "runtime/variant.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

i32 g_mod_synthetic_sram_size;

static const ModVariantOps *s_variant_ops;

// std::vector's constructor is constexpr, so the lists are constant-initialised: usable
// from any static initialiser and free of a guard on the hot walks below.
static std::vector<ModApuWriteFilter> s_apu_write_filters;
static std::vector<ModHook> s_frame_tick_hooks;
static std::vector<ModHook> s_plugin_activation_hooks;

std::vector<ModApuWriteFilter> &mod_apu_write_filters(void) { return s_apu_write_filters; }
std::vector<ModHook> &mod_frame_tick_hooks(void) { return s_frame_tick_hooks; }
std::vector<ModHook> &mod_plugin_activation_hooks(void) { return s_plugin_activation_hooks; }

bool mod_plugin_register(const std::string &plugin_id, ModPluginActivate activate) {
  if (!mod_id_is_valid(plugin_id)) return false;
  if (activate) mod_trusted_plugins()[plugin_id] = activate;
  else mod_trusted_plugins().erase(plugin_id);
  return true;
}

void mod_set_variant_ops(const ModVariantOps *ops) { s_variant_ops = ops; }

void mod_report_error(const char *entry, const char *message) {
  const char *m = message ? message : "unknown exception";
  fprintf(stderr, "mods: %s failed: %s\n", entry, m);
  try {
    mod_registry_get().last_error = std::string("Mods are unavailable: ") + m;
  } catch (...) {
    /* out of memory while reporting: the line on standard error is all that is left */
  }
}

static bool fail(std::string *error, const std::string &message) {
  mod_registry_get().last_error = message;
  if (error) *error = message;
  return false;
}

bool mod_registry_initialize(const std::filesystem::path &mods_dir, const std::string &game_id,
                             const std::string &rom_sha256, std::string *error) {
  ModRegistry &r = mod_registry_get();
  r = ModRegistry{};
  r.mods_dir = mods_dir;
  r.game_id = game_id;
  r.rom_sha256 = rom_sha256;
  if (game_id.empty() || !mod_sha256_is_valid(rom_sha256)) return fail(error, "invalid SNES mod target identity");
  std::string msg;
  if (!mod_registry_scan(&msg)) return fail(error, msg);
  if (!mod_state_read(&msg)) return fail(error, msg);
  r.resolution = mod_resolve(r);
  mod_variants_export();
  r.available = true;
  r.last_error.clear();
  return true;
}

bool mod_registry_commit(const std::string &rom_path, std::string *error) {
  ModRegistry &r = mod_registry_get();
  if (!r.available) return true;
  std::string msg;
  if (!rom_path.empty()) {
    std::string hex;
    if (!mod_file_sha256_hex(rom_path, hex, &msg)) return fail(error, msg);
    if (hex != r.rom_sha256) return fail(error, "The selected ROM does not match this mod catalog target.");
  }
  r.resolution = mod_resolve(r);
  if (!r.resolution.ok) return fail(error, "Resolve the highlighted mod conflicts before Play.");
  if (!mod_state_write(&msg)) return fail(error, msg);
  r.committed = r.resolution;
  if (!mod_msu1_export_env(&msg)) return fail(error, msg);
  mod_variants_export();
  r.last_error.clear();
  return true;
}

bool mod_msu1_export_env(std::string *error) {
  ModRegistry &r = mod_registry_get();
  std::string pack;
  for (const ModPackage *p : mod_registry_active_packages()) {
    for (const ModFeature &f : p->features) {
      if (!mod_feature_is_enabled(*p, f)) continue;
      for (const ModResource &res : p->resources) {
        if (res.feature != f.id || res.identity != "snes.msu1.pack") continue;
        const std::string path = mod_resource_path(r, *p, f.id, res);
        std::string status;
        if (!mod_resource_status(res, path, &status)) {
          if (error) *error = status;
          return false;
        }
        if (pack.empty()) pack = path;
      }
    }
  }
  // An empty value would leave the variable set on this system: remove it instead.
  if (!pack.empty()) {
    if (!platform_setenv("MORVEK_MSU1", pack.c_str())) {
      if (error) *error = "cannot set MSU-1 resource environment";
      return false;
    }
  } else if (!platform_setenv("MORVEK_MSU1", nullptr)) {
    if (error) *error = "cannot clear MSU-1 resource environment";
    return false;
  }
  return true;
}

// Copies `text` into a field of `size` bytes; false when it would be cut.
static bool put_text(char *field, size_t size, const std::string &text) {
  const size_t n = text.size() < size ? text.size() : size - 1;
  memcpy(field, text.data(), n);
  field[n] = 0;
  return n == text.size() && !memchr(text.data(), 0, text.size());
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 64 hex digits (either case) into 32 bytes; false (and nothing promised) otherwise.
static bool decode_sha256(const std::string &hex, u8 out[32]) {
  if (hex.size() != 64) return false;
  for (size_t i = 0; i < 32; i++) {
    const int hi = hex_value(hex[2 * i]), lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = (u8)(hi << 4 | lo);
  }
  return true;
}

// Fills the descriptor of one variant; false when a text that identifies the variant or a
// file would not fit its field (a cut id would update another record, a cut path name
// another file). Display texts may be cut.
static bool fill_descriptor(const ModPackage &p, const ModVariant &v, VariantDescriptor &d) {
  memset(&d, 0, sizeof d);
  bool fits = put_text(d.id, sizeof d.id, v.id);
  put_text(d.display_name, sizeof d.display_name, v.display_name);
  fits &= put_text(d.module, sizeof d.module, v.module);
  fits &= put_text(d.save_namespace, sizeof d.save_namespace, v.save_namespace);
  put_text(d.selector_group, sizeof d.selector_group, v.selector_group);
  d.selector_order = (i32)(u32)(u64)v.selector_order;
  d.has_selector_wram = v.has_selector_wram ? 1 : 0;
  d.wram_addr = v.wram_addr;
  d.wram_value = v.wram_value;
  fits &= put_text(d.package_id, sizeof d.package_id, p.id);
  fits &= put_text(d.feature_id, sizeof d.feature_id, v.feature);
  fits &= put_text(d.source_rom, sizeof d.source_rom, v.source_rom);
  if (!v.source_rom.empty()) {
    const ModResource *res = mod_package_find_resource(p, v.feature, v.source_rom);
    if (res && decode_sha256(res->sha256, d.source_rom_sha256)) d.source_rom_sha256_known = 1;
    else memset(d.source_rom_sha256, 0, sizeof d.source_rom_sha256);
  }
  if (!v.patch.empty()) {
    for (const ModPatch &patch : p.patches) {
      if (patch.feature != v.feature || patch.id != v.patch) continue;
      fits &= put_text(d.patch.path, sizeof d.patch.path, (p.root / patch.file).string());
      if (decode_sha256(patch.target_sha256, d.patch.sha256)) d.patch.sha256_known = 1;
      else memset(d.patch.sha256, 0, sizeof d.patch.sha256);
      break;
    }
  }
  const size_t pokes = std::min(v.boot_pokes.size(), (size_t)VARIANT_BOOT_POKES);
  for (size_t i = 0; i < pokes; i++) d.boot_pokes[i] = VariantBootPoke{v.boot_pokes[i].address, v.boot_pokes[i].value};
  d.boot_poke_count = (u32)pokes;
  d.boot_entry = v.boot_entry;
  return fits;
}

void mod_variants_export(void) {
  if (!s_variant_ops) return;
  s_variant_ops->compact();
  VariantDescriptor d;
  for (const ModPackage *p : mod_registry_active_packages()) {
    for (const ModVariant &v : p->variants) {
      if (fill_descriptor(*p, v, d)) s_variant_ops->register_package(&d);
      else
        fprintf(stderr, "mods: variant %s of %s %s left out: a name or path is too long\n", v.id.c_str(),
                p->id.c_str(), p->version.c_str());
    }
  }
}

int snes_mod_runtime_initialize_c(const char *mods_dir, const char *target_id, const char *rom_sha256) {
  bool ok = false;
  mod_contained("snes_mod_runtime_initialize_c", [&] {
    ok = mod_registry_initialize(std::filesystem::path(mods_dir ? mods_dir : "mods"), target_id ? target_id : "",
                                 rom_sha256 ? rom_sha256 : "", nullptr);
  });
  return ok ? 1 : 0;
}

const char *snes_mod_runtime_last_error_c(void) {
  const char *text = nullptr;
  mod_contained("snes_mod_runtime_last_error_c", [&] { text = mod_registry_get().last_error.c_str(); });
  return text;
}

void snes_mod_runtime_set_rom_catalog_c(const KnownDump *rows, int count) {
  const bool have = rows && count > 0;
  g_mod_rom_catalog.rows = have ? rows : nullptr;
  g_mod_rom_catalog.count = have ? count : 0;
  g_mod_rom_catalog.generation++; /* cached wrong-ROM texts were computed with the old list */
}

int snes_mod_runtime_commit_c(const char *rom_path) {
  bool ok = false;
  mod_contained("snes_mod_runtime_commit_c", [&] { ok = mod_registry_commit(rom_path ? rom_path : "", nullptr); });
  return ok ? 1 : 0;
}

void snes_mod_runtime_activate_plugins_c(void) {
  mod_contained("snes_mod_runtime_activate_plugins_c", [] {
    ModRegistry &r = mod_registry_get();
    if (!r.available) return;
    mod_frame_tick_hooks().clear();
    mod_apu_write_filters().clear();
    g_mod_synthetic_sram_size = 0;
    for (ModHook h : mod_plugin_activation_hooks())
      if (h) h();
    for (const ModResolvedPlugin &p : r.committed.plugins)
      if (p.activate) p.activate();
  });
}

const TolvModProvider *snes_mod_runtime_launcher_provider_c(void) {
  return mod_registry_get().available ? &k_mod_provider : nullptr;
}

u32 snes_mod_runtime_synthetic_sram_size_c(void) {
  return g_mod_synthetic_sram_size > 0 ? (u32)g_mod_synthetic_sram_size : 0;
}

// The walks with entries to call, out of line so the empty case stays one test.
[[gnu::noinline]] static i32 filter_walk(u16 port, u8 value) {
  i32 consumed = 0;
  mod_contained("snes_mod_runtime_filter_apu_write_c", [&] {
    for (ModApuWriteFilter f : s_apu_write_filters)
      if (f && f(port, value)) {
        consumed = 1;
        return;
      }
  });
  return consumed;
}

[[gnu::noinline]] static void frame_tick_walk(void) {
  mod_contained("snes_mod_runtime_frame_tick_c", [] {
    for (ModHook h : s_frame_tick_hooks)
      if (h) h();
  });
}

// Both run on every APU port write and every frame: with empty lists they are one test.
i32 snes_mod_runtime_filter_apu_write_c(u16 port, u8 value) {
  return s_apu_write_filters.empty() ? 0 : filter_walk(port, value);
}

void snes_mod_runtime_frame_tick_c(void) {
  if (!s_frame_tick_hooks.empty()) frame_tick_walk();
}
