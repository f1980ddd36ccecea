// Mod registry and package scan.
#include "mods/mod_registry.h"

#include "mods/mod_install.h"
#include "mods/mod_manifest.h"
#include "mods/mod_resolve.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

// Reserved for the built-in package: the scan skips a folder whose manifest claims this id.
const char *const k_mod_engine_package_id = "morvek.diagnostics.coverage";

static i32 capture_off(void) { return 0; }
static void capture_request_nowhere(i32) {}
static const char *capture_source_default(void) { return "default"; }
// With this table in place s_capture is never null, so the code here can call through it without a
// check even when no capture was registered.
static const ModCaptureOps k_capture_default = {capture_off, capture_off, capture_request_nowhere,
                                                capture_source_default};
static const ModCaptureOps *s_capture = &k_capture_default;

// Only the pointer is kept, so the caller's table must outlive its use. Passing null brings the
// default table back.
void mod_registry_set_capture_ops(const ModCaptureOps *ops) { s_capture = ops ? ops : &k_capture_default; }
const ModCaptureOps &mod_registry_capture(void) { return *s_capture; }

ModRegistry &mod_registry_get(void) {
  static ModRegistry registry; /* constructed once, also under concurrent first calls */
  return registry;
}

// Built anew by each scan because its target copies the game id and ROM hash held in the registry
// at that moment; a later change to them shows only after another scan.
static ModPackage engine_package(const ModRegistry &r) {
  ModPackage p;
  p.engine_owned = true;
  p.id = k_mod_engine_package_id;
  p.version = "1.0.0";
  p.name = "Developer diagnostics";
  p.author = "morvek";
  p.description = "Local diagnostics shared by every SNES game.";
  p.targets.push_back(ModTarget{r.game_id, r.rom_sha256});
  ModFeature f;
  f.id = "capture";
  f.name = "Coverage Capture";
  f.group = "Developer";
  f.description = "Record interpreted code and AOT candidates to local files. Checkpoints are saved "
                  "automatically during play and on exit.";
  p.features.push_back(f);
  return p;
}

static void skip_version(ModRegistry &r, const std::filesystem::path &pkg_dir,
                         const std::filesystem::path &ver_dir, const std::filesystem::path &manifest,
                         const std::string &message) {
  fprintf(stderr, "mods: skipped %s: %s\n", manifest.string().c_str(), message.c_str());
  // Records the folder names, not the manifest's id and version, because the manifest may not have
  // parsed or may disagree with its folder. The provider matches versions by these names.
  r.skipped.push_back(ModSkippedVersion{pkg_dir.filename().string(), ver_dir.filename().string(), manifest, message});
}

bool mod_registry_scan(std::string *error) {
  ModRegistry &r = mod_registry_get();
  // Every package pointer handed out earlier dies here. package_states is not cleared, so
  // selections, switches and option values survive a rescan.
  r.packages.clear();
  r.skipped.clear();
  // What an interrupted installation left: a replaced copy goes back, staging folders go.
  mod_install_recover(r.mods_dir);
  const std::filesystem::path root = r.mods_dir / "packages";
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  if (ec) {
    if (error) *error = "cannot create mods directory: " + ec.message();
    return false;
  }
  // Collects the subfolders of one directory, and reports an opening failure through the scan's
  // own error text.
  auto list = [&](const std::filesystem::path &dir, std::vector<std::filesystem::path> &out) {
    std::error_code lec;
    std::filesystem::directory_iterator it(dir, lec), end;
    if (lec) {
      if (error) *error = "cannot scan mods directory: " + lec.message();
      return false;
    }
    for (; it != end; ++it) /* advancing and the type query throw on failure */
      if (it->is_directory()) out.push_back(it->path());
    // Directory iteration has no defined order. Sorting makes the result repeatable from one scan
    // to the next.
    std::sort(out.begin(), out.end());
    return true;
  };
  std::vector<std::filesystem::path> pkg_dirs;
  if (!list(root, pkg_dirs)) return false;
  for (const std::filesystem::path &pkg_dir : pkg_dirs) {
    std::vector<std::filesystem::path> ver_dirs;
    if (!list(pkg_dir, ver_dirs)) return false;
    for (const std::filesystem::path &ver_dir : ver_dirs) {
      const std::filesystem::path manifest = ver_dir / "manifest.toml";
      // A version folder without a manifest is passed over silently and does not reach the skipped
      // list.
      if (!std::filesystem::is_regular_file(manifest)) continue; /* throws on a query failure */
      ModPackage pkg;
      std::string message;
      if (!mod_manifest_parse(manifest, pkg, &message)) {
        skip_version(r, pkg_dir, ver_dir, manifest, message);
        continue;
      }
      // Folder names and manifest must agree because packages are found on disk by id and version.
      // A manifest saying 1.0.1 inside packages/foo/1.0.0 is skipped.
      if (pkg_dir.filename().string() != pkg.id || ver_dir.filename().string() != pkg.version) {
        skip_version(r, pkg_dir, ver_dir, manifest, "package directory does not match manifest: " + manifest.string());
        continue;
      }
      if (pkg.id == k_mod_engine_package_id) {
        skip_version(r, pkg_dir, ver_dir, manifest,
                     "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.");
        continue;
      }
      pkg.root = ver_dir;
      // The keys are copied first so that they do not depend on a package that is being moved
      // from.
      std::string id = pkg.id, version = pkg.version;
      r.packages[id][version] = std::move(pkg);
    }
  }
  // Added after the folders, which cannot supply this id, so a successful scan leaves exactly one
  // version of it: the built-in one.
  ModPackage engine = engine_package(r);
  std::string id = engine.id, version = engine.version;
  r.packages[id][version] = std::move(engine);
  return true;
}

const ModPackage *mod_registry_active_package(const std::string &id) {
  ModRegistry &r = mod_registry_get();
  auto it = r.packages.find(id);
  if (it == r.packages.end() || it->second.empty()) return nullptr;
  auto st = r.package_states.find(id);
  if (st != r.package_states.end() && !st->second.selected_version.empty()) {
    // A selection may name a version that is gone. It is then ignored, not erased, and would apply
    // again if that version came back.
    auto v = it->second.find(st->second.selected_version);
    if (v != it->second.end()) return &v->second;
  }
  // The last version in the map's order, reached when nothing valid is selected; the emptiness
  // test above makes rbegin valid.
  return &it->second.rbegin()->second;
}

std::vector<const ModPackage *> mod_registry_active_packages(void) {
  std::vector<const ModPackage *> out;
  for (const auto &entry : mod_registry_get().packages)
    if (const ModPackage *p = mod_registry_active_package(entry.first)) out.push_back(p);
  return out;
}

std::vector<const ModPackage *> mod_registry_visible_packages(void) {
  std::vector<const ModPackage *> out;
  for (const ModPackage *p : mod_registry_active_packages()) {
    // The engine package is hidden only when the capture neither exposes it nor is running, so a
    // running capture stays visible.
    if (p->engine_owned && !s_capture->coverage_mod_exposed() && !s_capture->enabled()) continue;
    out.push_back(p);
  }
  return out;
}

std::vector<std::pair<const ModPackage *, const ModFeature *>> mod_registry_feature_list(void) {
  std::vector<std::pair<const ModPackage *, const ModFeature *>> out;
  for (const ModPackage *p : mod_registry_active_packages())
    for (const ModFeature &f : p->features) out.emplace_back(p, &f);
  return out;
}

ModPackageState &mod_registry_package_state(const ModPackage &pkg) {
  ModPackageState &s = mod_registry_get().package_states[pkg.id];
  // The first touch pins the version in use. Once 1.0.0 has been queried, a 1.1.0 folder found by
  // a later scan does not become active until it is selected.
  if (s.selected_version.empty()) s.selected_version = pkg.version;
  return s;
}

ModFeatureState &mod_registry_feature_state(const ModPackage &pkg, const std::string &feature_id) {
  return mod_registry_package_state(pkg).features[feature_id];
}

bool mod_feature_is_enabled(const ModPackage &pkg, const ModFeature &feature) {
  ModFeatureState &s = mod_registry_feature_state(pkg, feature.id);
  // While nobody has chosen, the manifest default is copied in on each query, so a version with
  // another default takes effect by itself.
  if (!s.is_explicit) s.enabled = feature.default_enabled;
  if (pkg.engine_owned) {
    // The request goes out before the state is read back. The answer is the capture's own, which
    // may differ from the stored switch.
    s_capture->set_mod_request(s.enabled ? 1 : 0);
    return s_capture->enabled() != 0;
  }
  return s.enabled;
}

void mod_feature_enable_exclusive(const ModPackage &pkg, const ModFeature &feature) {
  for (const ModPackage *q : mod_registry_active_packages()) {
    for (const ModFeature &g : q->features) {
      // Only the feature itself is exempt, by package and feature id together; its siblings in the
      // same package can be switched off.
      if (q->id == pkg.id && g.id == feature.id) continue;
      // Two features conflict when they name at least one common plugin; a feature without plugins
      // conflicts with none.
      bool shares = false;
      for (const std::string &x : g.plugins)
        if (std::find(feature.plugins.begin(), feature.plugins.end(), x) != feature.plugins.end()) shares = true;
      if (!shares || !mod_feature_is_enabled(*q, g)) continue;
      ModFeatureState &s = mod_registry_feature_state(*q, g.id);
      s.enabled = false;
      // Marked as a choice, or a feature that is on by default would come back at the next query.
      s.is_explicit = true;
      if (q->engine_owned) s_capture->set_mod_request(0);
    }
  }
}

std::string mod_option_value(const ModPackage &pkg, const ModFeature &feature, const ModOption &option) {
  ModFeatureState &s = mod_registry_feature_state(pkg, feature.id);
  auto it = s.option_values.find(option.id);
  // The default is returned without being stored, so an option never set follows the default of
  // whichever version is active.
  return it != s.option_values.end() ? it->second : option.default_value;
}

// The resolution is replaced as a whole, so pointers into the old diagnostics become invalid. If
// mod_resolve throws, the assignment is not reached and the old one stays.
void mod_registry_recompute(void) { mod_registry_get().resolution = mod_resolve(mod_registry_get()); }
