// Resolution against the title.
#include "mods/mod_resolve.h"

#include "mods/mod_zip.h"
#include "platform/hash.h"

#include <sys/stat.h>

// Decides whether the enabled features of the active packages can run with the registry's game and
// ROM, and gathers the plugins they claim. mod_resolve checks the target, then required resources,
// then plugins; each resource path comes from mod_resource_path and is judged by
// mod_resource_status. Where a resource names an expected SHA-256, the file is hashed, and the
// hash and any failure text are cached by path. Resolving can also change the registry, because a
// shared path found on the way is stored there.
ModRomCatalog g_mod_rom_catalog = {nullptr, 0, 0};
static ModRomCheckFn s_rom_checker = nullptr;

void mod_set_rom_checker(ModRomCheckFn fn) { s_rom_checker = fn; }

std::map<std::string, ModRomCheckEntry> &mod_rom_check_cache(void) {
  static std::map<std::string, ModRomCheckEntry> cache;
  return cache;
}

std::map<std::string, ModPluginActivate> &mod_trusted_plugins(void) {
  static std::map<std::string, ModPluginActivate> catalog; /* no plugin is linked into this build */
  return catalog;
}

static void diagnose(ModResolution &res, const std::string &pkg, const std::string &feat, const std::string &rel_pkg,
                     const std::string &rel_feat, const std::string &key, const std::string &message) {
  res.diagnostics.push_back(ModDiagnostic{pkg, feat, rel_pkg, rel_feat, key, message});
  res.ok = false;
}

// Returns a fresh result that the caller stores. A problem does not stop the walk, so the player
// sees those of the other features too.
ModResolution mod_resolve(ModRegistry &registry) {
  ModResolution res;
  std::map<std::string, ModResolvedPlugin> claims;
  const auto &plugins = mod_trusted_plugins();
  for (const auto &entry : registry.packages) {
    const ModPackage *p = mod_registry_active_package(entry.first);
    if (!p) continue;
    for (const ModFeature &f : p->features) {
      if (!mod_feature_is_enabled(*p, f)) continue;
      bool target = false;
      for (const ModTarget &t : p->targets)
        if (t.game_id == registry.game_id && t.rom_sha256 == registry.rom_sha256) target = true;
      // A feature without a matching game and ROM pair gets this one diagnostic; as it then claims
      // no plugin, it cannot cause a conflict either.
      if (!target) {
        diagnose(res, p->id, f.id, "", "", "target:" + registry.game_id,
                 "This feature does not support the selected stock ROM.");
        continue;
      }
      for (const ModResource &r : p->resources) {
        if (r.feature != f.id || !r.required) continue;
        std::string status;
        if (!mod_resource_status(r, mod_resource_path(registry, *p, f.id, r), &status))
          diagnose(res, p->id, f.id, "", "", "resource:" + r.id, status);
      }
      for (const std::string &x : f.plugins) {
        auto cat = plugins.find(x);
        if (cat == plugins.end() || !cat->second) {
          diagnose(res, p->id, f.id, "", "", "plugin:" + x, "The executable does not provide this trusted plugin.");
        } else if (auto held = claims.find(x); held != claims.end()) {
          // The first claimant keeps the plugin, and a later one is reported against it from both
          // sides. If A, B and C claim it in that order, four diagnostics come out, for A-B and
          // A-C but none for B-C. A still lands in plugins, but ok is false, so
          // mod_registry_commit refuses the plan.
          const std::string p2 = held->second.package_id, f2 = held->second.feature_id;
          diagnose(res, p->id, f.id, p2, f2, "plugin:" + x, "Two enabled features claim the same trusted plugin.");
          diagnose(res, p2, f2, p->id, f.id, "plugin:" + x, "Two enabled features claim the same trusted plugin.");
        } else {
          claims[x] = ModResolvedPlugin{x, p->id, f.id, cat->second};
        }
      }
    }
  }
  for (auto &c : claims) res.plugins.push_back(c.second);
  return res;
}

// A shared resource uses the path stored under its key. Without one, the first non-empty path
// found among the active packages is stored there, so later calls and the next state write use it.
// An empty result means nothing is chosen.
std::string mod_resource_path(ModRegistry &registry, const ModPackage &pkg, const std::string &feature_id,
                              const ModResource &resource) {
  if (!resource.shared_key.empty()) {
    auto it = registry.shared_resource_paths.find(resource.shared_key);
    if (it != registry.shared_resource_paths.end()) return it->second;
    for (const ModPackage *q : mod_registry_active_packages()) {
      for (const ModResource &s : q->resources) {
        if (s.shared_key != resource.shared_key) continue;
        // Disabled features count too. The subscript adds an empty entry where none existed;
        // state_text skips those.
        const std::string &path = mod_registry_feature_state(*q, s.feature).resource_paths[s.id];
        if (!path.empty()) {
          registry.shared_resource_paths[resource.shared_key] = path;
          return path;
        }
      }
    }
    return "";
  }
  ModFeatureState &fs = mod_registry_feature_state(pkg, feature_id);
  auto it = fs.resource_paths.find(resource.id);
  return it != fs.resource_paths.end() ? it->second : std::string();
}

static bool status_out(std::string *status, const std::string &text, bool ok) {
  if (status) *status = text;
  return ok;
}

bool mod_resource_status(const ModResource &r, const std::string &path, std::string *status) {
  const bool folder = mod_resource_is_folder(r);
  if (path.empty()) {
    if (r.required) return status_out(status, folder ? "Required: select a folder" : "Required: select a file", false);
    return status_out(status, "Not selected", true);
  }
  struct stat st;
  const bool found = stat(path.c_str(), &st) == 0; /* follows links */
  if (folder) {
    if (!found || !S_ISDIR(st.st_mode)) return status_out(status, "Folder not found", false);
  } else if (!found || !S_ISREG(st.st_mode)) {
    return status_out(status, "File not found", false);
  }
  if (!folder && r.size != 0 && (u64)st.st_size != (u64)r.size) return status_out(status, "File size does not match", false);
  if (!r.normalized_sha256.empty()) {
    const u64 size = (u64)st.st_size;
    // Tested before hashing because mod_file_sha256_hex reads the whole file into memory; exactly
    // 67108864 bytes still pass.
    if (size > 64ull * 1024 * 1024) return status_out(status, "ROM size is invalid", false);
    // Nanoseconds: a file rewritten within one second at the same size must hash again.
    const u64 mtime = (u64)st.st_mtim.tv_sec * 1000000000ull + (u64)st.st_mtim.tv_nsec;
    ModRomCheckEntry &cached = mod_rom_check_cache()[path];
    if (cached.sha256.empty() || cached.size != size || cached.last_write_time != mtime) {
      std::string hex;
      if (!mod_file_sha256_hex(path, hex, nullptr)) {
        cached = ModRomCheckEntry{};
        return status_out(status, "Cannot read ROM", false);
      }
      cached = ModRomCheckEntry{};
      cached.size = size;
      cached.last_write_time = mtime;
      cached.sha256 = hex;
    }
    if (cached.sha256 == r.normalized_sha256) return status_out(status, "ROM verified", true);
    // The text depends on the expected hash and the catalog as well as on the file, so it is
    // reused only while both are unchanged. Two resources expecting different dumps at one path
    // share the hash but replace each other's text.
    if (cached.expected_sha256 == r.normalized_sha256 && cached.catalog_generation == g_mod_rom_catalog.generation &&
        !cached.wrong_rom_text.empty())
      return status_out(status, cached.wrong_rom_text, false);
    char msg[256] = "";
    i32 code = 0;
    if (s_rom_checker)
      code = s_rom_checker(path.c_str(), g_mod_rom_catalog.rows, g_mod_rom_catalog.count, r.normalized_sha256.c_str(),
                           nullptr, nullptr, nullptr, msg, sizeof msg);
    // The hash has already failed to match, so a checker result of 0 does not turn this into a
    // pass; it selects the generic text.
    cached.wrong_rom_text = code == 0 || !msg[0] ? "Wrong ROM: select the original supported version" : msg;
    cached.expected_sha256 = r.normalized_sha256;
    cached.catalog_generation = g_mod_rom_catalog.generation;
    return status_out(status, cached.wrong_rom_text, false);
  }
  return status_out(status, r.normalized_sha1.empty() ? "Selected" : "Selected; identity verified at launch", true);
}

bool mod_file_sha256_hex(const std::filesystem::path &path, std::string &hex, std::string *error) {
  std::vector<u8> bytes;
  if (!mod_archive_read_file(path, bytes, error)) return false;
  // A file of 524800 bytes is 16 * 32768 + 512, so 512 bytes are skipped and 524288 hashed; one of
  // 524288 bytes is hashed whole.
  size_t skip = bytes.size() >= 512 && bytes.size() % 32768 == 512 ? 512 : 0;
  u8 digest[32];
  sha256_digest(bytes.data() + skip, bytes.size() - skip, digest);
  static const char k_hex[] = "0123456789abcdef";
  hex.clear();
  // Hashes are compared as plain strings, so the case of the digits matters; byte 0xA7 becomes
  // "a7".
  for (u8 b : digest) {
    hex += k_hex[b >> 4];
    hex += k_hex[b & 15];
  }
  return true;
}
