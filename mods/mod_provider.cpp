// The mod provider table: the plain C callbacks through which a launcher lists, installs,
// removes, selects, enables and configures packages and reads the current resolution.
// Every callback works on the live registry inside the exception containment, and every
// changing one recomputes the resolution, so what a launcher reads afterwards is current.
// Indexes count in lists rebuilt on every call: an index means something only until the
// next change.
#include "launcher_lib/mod_provider.h"
#include "mods/mod_hooks.h"
#include "mods/mod_install.h"
#include "mods/mod_registry.h"
#include "mods/mod_resolve.h"
#include "mods/mod_runtime_internal.h"
#include "mods/mod_values.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

// A text into a fixed field, cut as a formatted write cuts it.
template <size_t N> static void put(char (&field)[N], const std::string &text) {
  // snprintf writes at most N bytes with the closing zero included, so an 8-byte field given
  // "abcdefghij" keeps "abcdefg" and stays terminated.
  snprintf(field, N, "%s", text.c_str());
}

// Zeroes the record, lets `fill` fill it and answers 1 when it did; a record whose fill
// answered no or threw is left all zero.
template <typename R, typename F> static int answer(const char *name, R *out, F &&fill) {
  // Set only when the fill returns, so a throw partway leaves it false and the half-written record
  // is cleared below.
  bool filled = false;
  mod_contained(name, [&] {
    memset(out, 0, sizeof *out);
    filled = fill(*out);
  });
  if (!filled) memset(out, 0, sizeof *out);
  return filled ? 1 : 0;
}

// Runs a callback's work under its name; 0 when the work answered no or threw.
template <typename F> static int act(const char *name, F &&work) {
  // Stays false if the work throws before the assignment. The launcher therefore sees the same 0
  // for a refusal and for an exception.
  bool ok = false;
  mod_contained(name, [&] { ok = work(); });
  return ok ? 1 : 0;
}

// Common ending of a successful change, returning true so that callers can write `return
// changed()`. The recompute comes first: if it throws, the old error text is not cleared as though
// all had gone well.
static bool changed(void) {
  mod_registry_recompute();
  mod_registry_get().last_error.clear();
  return true;
}

// The counterpart of changed(): it keeps the reason for provider_error and returns false. The text
// is copied into the registry, so callers may pass the c_str() of a local message.
static bool refuse(const char *message) {
  mod_registry_get().last_error = message;
  return false;
}

static bool package_enabled(const ModPackage &p) {
  bool any = false;
  // The loop has no early exit, because mod_feature_is_enabled also writes the default into a
  // state nobody has set and passes the engine feature's request to the capture. Stopping at the
  // first enabled feature would skip that for the rest. A package without features counts as
  // disabled.
  for (const ModFeature &f : p.features) any |= mod_feature_is_enabled(p, f); /* every query seeds its state */
  return any;
}

// A null feature_id matches a diagnostic of any feature in the package; otherwise both ids must
// match.
static bool has_diagnostic(const std::string &package_id, const std::string *feature_id) {
  for (const ModDiagnostic &d : mod_registry_get().resolution.diagnostics)
    if (d.package_id == package_id && (!feature_id || d.feature_id == *feature_id)) return true;
  return false;
}

// The active package of `id` and, when `feature_id` is given, its feature; null when
// either is missing.
static const ModPackage *find_active(const char *id, const char *feature_id, const ModFeature **feature) {
  // Checked here because building the registry's string key from a null pointer is undefined.
  // Callbacks that pass a launcher's id straight in rely on this.
  if (!id) return nullptr;
  const ModPackage *p = mod_registry_active_package(id);
  // Without an output pointer this is a plain package lookup. When the package is not found,
  // *feature is left unwritten, which is why callers start it at null.
  if (!p || !feature) return p;
  *feature = feature_id ? mod_package_find_feature(*p, feature_id) : nullptr;
  // A null or unknown feature id gives null for the whole lookup, so a caller that gets a package
  // back may use its feature without another check.
  return *feature ? p : nullptr;
}

// ---- packages and versions ----------------------------------------------------------------

// A row of the package list: a visible package, or the folder name of a package the scan
// found no good version of (shown so that a launcher can point at it and remove it).
struct PackageRow {
  std::string id;
  // Null marks a folder with no good version. Otherwise it points into the registry, and like
  // `skipped` it dies at the next scan, which clears both containers.
  const ModPackage *pkg;
  const ModSkippedVersion *skipped; // the first version left out, when pkg is null
};

// The count and the getter both number their rows through this function, so indexes agree as long
// as the registry does not change between the calls.
static std::vector<PackageRow> package_rows(void) {
  const ModRegistry &r = mod_registry_get();
  std::vector<PackageRow> rows;
  for (const ModPackage *p : mod_registry_visible_packages()) rows.push_back(PackageRow{p->id, p, nullptr});
  for (const ModSkippedVersion &s : r.skipped) {
    // A folder with a broken 1.0 and a good 1.1 gets one row, that of the package; the broken 1.0
    // shows up only through version_rows.
    if (r.packages.count(s.package_dir)) continue; /* listed among that package's versions */
    // The scan walks folder by folder, so skipped versions of one folder are neighbours and
    // comparing with the last row is enough. If 1.0 and 1.1 are both broken, the first adds the
    // row and the second is dropped, leaving 1.0's message on show.
    if (!rows.empty() && !rows.back().pkg && rows.back().id == s.package_dir) continue;
    rows.push_back(PackageRow{s.package_dir, nullptr, &s});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const PackageRow &a, const PackageRow &b) { return a.id < b.id; });
  return rows;
}

// A package's versions in byte order: the installed ones with their package, and those the
// scan left out with none.
static std::map<std::string, const ModPackage *> version_rows(const std::string &id) {
  const ModRegistry &r = mod_registry_get();
  // Keys compare as text, not as numbers: "1.10.0" comes before "1.9.0".
  std::map<std::string, const ModPackage *> rows;
  auto it = r.packages.find(id);
  if (it != r.packages.end())
    for (const auto &v : it->second) rows.emplace(v.first, &v.second);
  // emplace keeps an entry that is already there, so an installed version wins over a skipped one
  // of the same name. That happens when a folder on disk uses the engine package's id and version:
  // the scan skips the folder but still registers the built-in package.
  for (const ModSkippedVersion &s : r.skipped)
    if (s.package_dir == id) rows.emplace(s.version_dir, nullptr);
  return rows;
}

// A count has no separate way to report failure, so act's answer is dropped and n stays 0 when the
// work throws.
static int provider_package_count(void *) {
  int n = 0;
  act("provider_package_count", [&] {
    n = (int)package_rows().size();
    return true;
  });
  return n;
}

static int provider_package_get(void *, int index, TolvModPackageInfo *out) {
  // Turned away before answer() runs, so here the caller's record is left untouched instead of
  // being zeroed.
  if (index < 0 || !out) return 0;
  return answer("provider_package_get", out, [&](TolvModPackageInfo &info) {
    const std::vector<PackageRow> rows = package_rows();
    // With three rows, indexes 0 to 2 pass and 3 is refused. The cast is sound because negative
    // indexes were turned away above.
    if ((size_t)index >= rows.size()) return false;
    const PackageRow &row = rows[(size_t)index];
    // No manifest was accepted, so the folder name serves as both id and name, and the reason for
    // the skip goes in the description. Version, author and license stay empty from the zeroing.
    if (!row.pkg) {
      put(info.id, row.id);
      put(info.name, row.id);
      put(info.description, row.skipped->message);
      put(info.status, "Needs attention");
      info.not_engine_owned = 1;
      info.needs_attention = 1;
      return true;
    }
    const ModPackage &p = *row.pkg;
    put(info.id, p.id);
    put(info.version, p.version);
    put(info.name, p.name);
    put(info.author, p.author);
    put(info.description, p.description);
    put(info.license, p.license);
    info.enabled = package_enabled(p) ? 1 : 0;
    // An option counts only if its feature exists in this package; one that names an unknown
    // feature could not be reached through the feature callbacks.
    for (const ModOption &o : p.options)
      if (mod_package_find_feature(p, o.feature)) info.option_count++;
    info.not_engine_owned = p.engine_owned ? 0 : 1;
    info.needs_attention = has_diagnostic(p.id, nullptr) ? 1 : 0;
    // Attention outranks the enabled state in the text. An enabled package with a diagnostic reads
    // "Needs attention" while info.enabled is still 1.
    put(info.status, info.needs_attention ? "Needs attention" : info.enabled ? "Enabled" : "Installed");
    return true;
  });
}

// Packages have no options of their own: options belong to features.
static int provider_option_get(void *, const char *, int, TolvModOptionInfo *) { return 0; }
static int provider_choice_get(void *, const char *, const char *, int, TolvModChoiceInfo *) { return 0; }

// Versions the scan skipped are counted too, so that a launcher can list and remove them. An
// unknown id gives 0.
static int provider_version_count(void *, const char *id) {
  if (!id) return 0;
  int n = 0;
  act("provider_version_count", [&] {
    n = (int)version_rows(id).size();
    return true;
  });
  return n;
}

static int provider_version_get(void *, const char *id, int index, TolvModVersionInfo *out) {
  if (!id || index < 0 || !out) return 0;
  return answer("provider_version_get", out, [&](TolvModVersionInfo &info) {
    const std::map<std::string, const ModPackage *> rows = version_rows(id);
    if ((size_t)index >= rows.size()) return false;
    // Map iterators only step one at a time, so this walks from the start; the range check above
    // keeps it short of the end.
    auto it = std::next(rows.begin(), index);
    put(info.version, it->first);
    info.removable = 1;
    if (it->second) {
      // Comparing addresses works because version_rows and mod_registry_active_package both point
      // at the elements held in the registry's own map.
      const bool active = it->second == mod_registry_active_package(id);
      info.selected = active ? 1 : 0;
      // The same condition makes provider_remove ask for the features to be disabled first.
      // Inactive versions stay removable even while the package is enabled, and skipped ones are
      // never selected.
      if (active && package_enabled(*it->second)) info.removable = 0;
    }
    return true;
  });
}

// Works in steps: unpack into the mods folder, rescan, check that the scan accepted the version,
// select it, recompute. The scan has the last word because it applies rules such as the reserved
// engine id.
static int provider_install(void *, const char *archive) {
  if (!archive) return 0;
  return act("provider_install", [&] {
    ModRegistry &r = mod_registry_get();
    std::string id, version, message;
    if (!mod_package_install(r.mods_dir, archive, id, version, &message, false)) return refuse(message.c_str());
    if (!mod_registry_scan(&message)) return refuse(message.c_str());
    // Looked up only after the scan, which rebuilds the package map and would invalidate an
    // iterator taken earlier.
    auto it = r.packages.find(id);
    if (it == r.packages.end() || !it->second.count(version)) {
      // The scan left the new version out (the engine-owned id, say): take it back out so
      // a refused install leaves the mods folder as it was, and say why.
      for (const ModSkippedVersion &s : r.skipped)
        if (s.package_dir == id && s.version_dir == version) message = s.message;
      // Errors of the clean-up are ignored on purpose of the report: what the launcher should hear
      // is why the package was refused.
      std::error_code ec;
      fs::remove_all(r.mods_dir / "packages" / id / version, ec);
      fs::remove(r.mods_dir / "packages" / id, ec); /* only while empty */
      // The second scan drops the entry of the folder just deleted. It gets a string of its own so
      // that it cannot overwrite the reason, which was copied out of r.skipped before this scan
      // clears that list.
      std::string rescan;
      mod_registry_scan(&rescan);
      // This path ends in refuse(), which does not recompute, yet the scans have replaced the
      // packages the old resolution was built from.
      mod_registry_recompute();
      return refuse(message.empty() ? "cannot install package" : message.c_str());
    }
    r.package_states[id].selected_version = version; /* the new version becomes active */
    return changed();
  });
}

// Only a version the registry lists is removed, at the folder the scan found it in: the
// caller's texts are never joined into a path.
static int provider_remove(void *, const char *id, const char *version) {
  if (!id || !version) return 0;
  return act("provider_remove", [&] {
    ModRegistry &r = mod_registry_get();
    fs::path dir;
    // Skipped versions are searched first, so a folder that uses the engine package's id can still
    // be deleted; the engine check below applies only when no skipped version matched.
    for (const ModSkippedVersion &s : r.skipped)
      if (s.package_dir == id && s.version_dir == version) dir = s.manifest.parent_path();
    if (dir.empty()) {
      const ModPackage *active = mod_registry_active_package(id);
      if (active && active->engine_owned) return false;
      auto pkg = r.packages.find(id);
      if (pkg == r.packages.end()) return refuse("Cannot remove package version.");
      auto it = pkg->second.find(version);
      if (it == pkg->second.end()) return refuse("Cannot remove package version.");
      // Only the active version is guarded. With 1.0 and 1.1 installed and 1.1 active and enabled,
      // 1.0 can be removed at once.
      if (&it->second == active && package_enabled(*active))
        return refuse("Disable this package's features before removing it.");
      // A copy of the path, needed because the rescan below destroys the package it came from.
      dir = it->second.root;
    }
    std::error_code ec;
    // Looks at the entry itself without following a link. remove_all likewise deletes a symbolic
    // link and not its target.
    const fs::file_status st = fs::symlink_status(dir, ec);
    // Tested before ec, because a path that does not exist may set the error code as well. That
    // case gets the ordinary refusal, while other query failures throw and are contained by act.
    if (st.type() == fs::file_type::not_found) return refuse("Cannot remove package version.");
    if (ec) throw fs::filesystem_error("cannot query package version", dir, ec);
    // remove_all reports an error as the largest uintmax_t value, so both the count and the code
    // are tested.
    if (fs::remove_all(dir, ec) == (std::uintmax_t)-1 || ec) return refuse("Cannot remove package version.");
    std::string message;
    if (!mod_registry_scan(&message)) return refuse(message.c_str());
    // A selection that named the removed version is left as it is; mod_registry_active_package
    // then falls back to the last remaining version.
    return changed();
  });
}

// Switches all features of the active package together. A null or unknown id answers 0 without
// setting an error text.
static int provider_enable(void *, const char *id, int enabled) {
  return act("provider_enable", [&] {
    const ModPackage *p = find_active(id, nullptr, nullptr);
    if (!p) return false;
    for (const ModFeature &f : p->features) {
      ModFeatureState &s = mod_registry_feature_state(*p, f.id);
      s.enabled = enabled != 0;
      // Without this mark the next mod_feature_is_enabled call would put the manifest default back
      // over the choice.
      s.is_explicit = true;
      // Runs after each feature, so among siblings that share a plugin the last one wins: enabling
      // A turns B off if it was on, then enabling B turns A off.
      if (enabled) mod_feature_enable_exclusive(*p, f);
    }
    return changed();
  });
}

static int provider_select(void *, const char *id, const char *version) {
  if (!id || !version) return 0;
  return act("provider_select", [&] {
    ModRegistry &r = mod_registry_get();
    auto pkg = r.packages.find(id);
    if (pkg == r.packages.end()) return false;
    // Only good versions are in this map, so a version the scan skipped cannot be selected.
    if (!pkg->second.count(version)) return refuse("Unknown package version.");
    // Feature states are stored under the package id, not the version, so switches and option
    // values carry over to features with the same id in the new version.
    r.package_states[id].selected_version = version;
    return changed();
  });
}

// Always answers 0. The work runs only to leave the explanation for provider_error, under the same
// containment as the others.
static int provider_set_option(void *, const char *, const char *, const char *) {
  act("provider_set_option", [] { return refuse("Package-level options are not used; edit the feature."); });
  return 0;
}

static int provider_commit(void *, const char *rom_path) {
  return act("provider_commit", [&] {
    std::string message;
    // A null path is passed on as an empty text, since a std::string must not be built from null.
    if (!mod_registry_commit(rom_path ? rom_path : "", &message)) return false; /* the reason is in last_error */
    mod_registry_get().last_error.clear();
    return true;
  });
}

// Hands out the registry's own buffer, not a copy. The pointer holds only until last_error next
// changes, which nearly any changing callback can do, so the launcher must copy the text. With no
// error pending the text is empty, not null.
static const char *provider_error(void *) {
  const char *text = nullptr;
  mod_contained("provider_error", [&] { text = mod_registry_get().last_error.c_str(); });
  return text;
}

// ---- features ----------------------------------------------------------------------------

static int provider_feature_count(void *) {
  int n = 0;
  act("provider_feature_count", [&] {
    n = (int)mod_registry_feature_list().size();
    return true;
  });
  return n;
}

static int provider_feature_get(void *, int index, TolvModFeatureInfo *out) {
  if (index < 0 || !out) return 0;
  return answer("provider_feature_get", out, [&](TolvModFeatureInfo &info) {
    const auto list = mod_registry_feature_list();
    if ((size_t)index >= list.size()) return false;
    const ModPackage &p = *list[(size_t)index].first;
    const ModFeature &f = *list[(size_t)index].second;
    put(info.feature_id, f.id);
    put(info.package_id, p.id);
    put(info.version, p.version);
    put(info.package_name, p.name);
    put(info.name, f.name);
    put(info.author, p.author);
    put(info.description, f.description);
    put(info.group, f.group);
    // Queried before the capture's source is read below, because the query first passes the stored
    // request to the capture.
    const bool enabled = mod_feature_is_enabled(p, f); /* also hands the state to the capture */
    info.enabled = enabled ? 1 : 0;
    // Uses the same match as provider_feature_option_get, so the valid option indexes are 0 to
    // option_count - 1.
    for (const ModOption &o : p.options)
      if (o.feature == f.id) info.option_count++;
    info.needs_attention = has_diagnostic(p.id, &f.id) ? 1 : 0;
    // The engine feature shows the capture's real state and its source. With the default capture
    // table, which answers 0 throughout, the status is "Disabled (default)" and the feature is
    // locked.
    if (p.engine_owned) {
      const ModCaptureOps &capture = mod_registry_capture();
      const char *source = capture.enable_source ? capture.enable_source() : nullptr;
      put(info.status, std::string(enabled ? "Capturing" : "Disabled") + " (" + (source ? source : "") + ")");
      info.locked = capture.coverage_mod_exposed() ? 0 : 1;
    } else {
      put(info.status, info.needs_attention ? "Needs attention" : enabled ? "Enabled" : "Disabled");
    }
    return true;
  });
}

static void fill_option(const ModPackage &p, const ModFeature &f, const ModOption &o, TolvModOptionInfo &info) {
  put(info.id, o.id);
  put(info.label, o.label);
  put(info.description, o.description);
  put(info.group, o.group);
  // The stored value if there is one, otherwise the default, so value and default_value are equal
  // until the option is set.
  put(info.value, mod_option_value(p, f, o));
  put(info.default_value, o.default_value);
  // Any type other than boolean or choice is reported as an integer.
  info.type = o.type == MOD_OPTION_BOOLEAN || o.type == MOD_OPTION_CHOICE ? o.type : MOD_OPTION_INTEGER;
  info.min = o.min;
  info.max = o.max;
  info.step = o.step;
  // Capped so that the narrowing to a signed 32-bit count cannot turn negative.
  info.choice_count = (i32)std::min(o.choices.size(), (size_t)INT32_MAX);
}

static int provider_feature_option_get(void *, const char *id, const char *feature_id, int index,
                                       TolvModOptionInfo *out) {
  if (!id || !feature_id || index < 0 || !out) return 0;
  return answer("provider_feature_option_get", out, [&](TolvModOptionInfo &info) {
    const ModFeature *f = nullptr;
    const ModPackage *p = find_active(id, feature_id, &f);
    if (!p) return false;
    int seen = 0;
    for (const ModOption &o : p->options) {
      // `seen` advances only for options of this feature, because || stops at a mismatch. For
      // index 1 with options A (this feature), B (another) and C (this feature): A raises seen to
      // 1, B is passed over uncounted, C matches.
      if (o.feature != f->id || seen++ != index) continue;
      fill_option(*p, *f, o, info);
      return true;
    }
    return false;
  });
}

static int provider_feature_choice_get(void *, const char *id, const char *feature_id, const char *option_id,
                                       int index, TolvModChoiceInfo *out) {
  if (!id || !feature_id || !option_id || index < 0 || !out) return 0;
  return answer("provider_feature_choice_get", out, [&](TolvModChoiceInfo &info) {
    const ModFeature *f = nullptr;
    const ModPackage *p = find_active(id, feature_id, &f);
    // The package test must come first: feature_id and f are known to be good only when
    // find_active returned a package.
    const ModOption *o = p ? mod_package_find_option(*p, feature_id, option_id) : nullptr;
    if (!o || (size_t)index >= o->choices.size()) return false;
    put(info.value, o->choices[(size_t)index].value);
    put(info.label, o->choices[(size_t)index].label);
    return true;
  });
}

static int provider_feature_enable(void *, const char *id, const char *feature_id, int enabled) {
  return act("provider_feature_enable", [&] {
    const ModFeature *f = nullptr;
    const ModPackage *p = find_active(id, feature_id, &f);
    if (!p) return false;
    // This creates the state if needed and, through the package state, also fixes the selected
    // version when none was chosen yet.
    ModFeatureState &s = mod_registry_feature_state(*p, f->id);
    s.enabled = enabled != 0;
    s.is_explicit = true;
    // The capture keeps its own switch, so the request is handed over at once and does not wait
    // for the next state query.
    if (p->engine_owned) mod_registry_capture().set_mod_request(enabled ? 1 : 0);
    // Only enabling affects others: features that share a plugin with this one are switched off.
    // Disabling does not bring them back.
    if (enabled) mod_feature_enable_exclusive(*p, *f);
    return changed();
  });
}

static int provider_feature_set_option(void *, const char *id, const char *feature_id, const char *option_id,
                                       const char *value) {
  // Only these two are tested here; a null package or feature id is turned away by find_active.
  if (!option_id || !value) return 0;
  return act("provider_feature_set_option", [&] {
    const ModFeature *f = nullptr;
    const ModPackage *p = find_active(id, feature_id, &f);
    const ModOption *o = p ? mod_package_find_option(*p, feature_id, option_id) : nullptr;
    if (!o) return false;
    std::string message;
    // Checked before the store, so a refused value leaves the previous one in place.
    if (!mod_option_value_check(*o, value, &message)) return refuse(message.c_str());
    // The feature's is_explicit mark is not touched: setting an option does not turn a default
    // on/off state into a choice.
    mod_registry_feature_state(*p, f->id).option_values[o->id] = value;
    return changed();
  });
}

// ---- diagnostics -------------------------------------------------------------------------

// The diagnostics of the current resolution that belong to one package's feature.
static std::vector<const ModDiagnostic *> diagnostics_of(const char *id, const char *feature_id) {
  // The pointers lead into the current resolution and die when it is recomputed, so callers use
  // them within one call. Both ids must be non-null, which the callbacks check first.
  std::vector<const ModDiagnostic *> out;
  for (const ModDiagnostic &d : mod_registry_get().resolution.diagnostics)
    if (d.package_id == id && d.feature_id == feature_id) out.push_back(&d);
  return out;
}

static int provider_diagnostic_count(void *, const char *id, const char *feature_id) {
  if (!id || !feature_id) return 0;
  int n = 0;
  act("provider_diagnostic_count", [&] {
    n = (int)diagnostics_of(id, feature_id).size();
    return true;
  });
  return n;
}

static int provider_diagnostic_get(void *, const char *id, const char *feature_id, int index,
                                   TolvModDiagnosticInfo *out) {
  if (!id || !feature_id || index < 0 || !out) return 0;
  return answer("provider_diagnostic_get", out, [&](TolvModDiagnosticInfo &info) {
    const std::vector<const ModDiagnostic *> list = diagnostics_of(id, feature_id);
    // The list keeps the resolution's order, so an index from the count stays good until the next
    // recompute.
    if ((size_t)index >= list.size()) return false;
    const ModDiagnostic &d = *list[(size_t)index];
    info.severity = 2;
    put(info.key, d.key);
    put(info.message, d.message);
    put(info.related_package_id, d.related_package_id);
    put(info.related_feature_id, d.related_feature_id);
    return true;
  });
}

// ---- resources ---------------------------------------------------------------------------

// The index-th resource of the active package's feature, in manifest order, or null.
static const ModResource *nth_resource(const ModPackage &p, const ModFeature &f, size_t index) {
  // index is counted down only on resources of this feature. For index 1 the first match lowers it
  // to 0 and the second is returned; resources of other features do not count.
  for (const ModResource &res : p.resources)
    if (res.feature == f.id && index-- == 0) return &res;
  return nullptr;
}

static int provider_feature_resource_count(void *, const char *id, const char *feature_id) {
  int n = 0;
  act("provider_feature_resource_count", [&] {
    const ModFeature *f = nullptr;
    const ModPackage *p = find_active(id, feature_id, &f);
    // Null or unknown ids leave n at 0, so the count needs no checks of its own.
    if (p)
      for (const ModResource &res : p->resources) n += res.feature == f->id;
    return true;
  });
  return n;
}

static int provider_feature_resource_get(void *, const char *id, const char *feature_id, int index,
                                         TolvModResourceInfo *out) {
  if (!id || !feature_id || index < 0 || !out) return 0;
  return answer("provider_feature_resource_get", out, [&](TolvModResourceInfo &info) {
    const ModFeature *f = nullptr;
    const ModPackage *p = find_active(id, feature_id, &f);
    const ModResource *res = p ? nth_resource(*p, *f, (size_t)index) : nullptr;
    if (!res) return false;
    const std::string path = mod_resource_path(mod_registry_get(), *p, f->id, *res);
    std::string status;
    // ok at 0 is a result, not a failure of the call: the callback still answers 1 and the status
    // text goes with the path.
    info.ok = mod_resource_status(*res, path, &status) ? 1 : 0;
    put(info.id, res->id);
    put(info.label, res->label);
    put(info.description, res->description);
    put(info.path, path);
    put(info.status, status);
    put(info.file_patterns, res->file_patterns);
    put(info.file_description, res->file_description);
    info.required = res->required ? 1 : 0;
    put(info.format, res->format);
    return true;
  });
}

// Resources with a shared key share one path across packages; the path itself is examined
// by the resolution, not here, and an empty one clears the choice.
static int provider_feature_resource_set_path(void *, const char *id, const char *feature_id,
                                              const char *resource_id, const char *path) {
  if (!resource_id || !path) return 0;
  return act("provider_feature_resource_set_path", [&] {
    const ModFeature *f = nullptr;
    const ModPackage *p = find_active(id, feature_id, &f);
    const ModResource *res = p ? mod_package_find_resource(*p, feature_id, resource_id) : nullptr;
    if (!res) return false;
    // With a shared key the path goes into the registry-wide map and no feature state is touched.
    // Two packages whose resources carry the same key therefore both see a path set through either
    // one.
    if (!res->shared_key.empty()) mod_registry_get().shared_resource_paths[res->shared_key] = path;
    else mod_registry_feature_state(*p, f->id).resource_paths[res->id] = path;
    return changed();
  });
}

// extern is needed because a const at namespace scope is otherwise private to its source file in
// C++. The context is null and the callbacks ignore it, since all state lives in the registry.
// Designated initializers must follow the declaration order of the struct.
extern const TolvModProvider k_mod_provider = {
    .context = nullptr,
    .package_count = provider_package_count,
    .package_get = provider_package_get,
    .option_get = provider_option_get,
    .choice_get = provider_choice_get,
    .version_count = provider_version_count,
    .version_get = provider_version_get,
    .install = provider_install,
    .remove = provider_remove,
    .enable = provider_enable,
    .select = provider_select,
    .set_option = provider_set_option,
    .commit = provider_commit,
    .error = provider_error,
    .feature_count = provider_feature_count,
    .feature_get = provider_feature_get,
    .feature_option_get = provider_feature_option_get,
    .feature_choice_get = provider_feature_choice_get,
    .feature_enable = provider_feature_enable,
    .feature_set_option = provider_feature_set_option,
    .diagnostic_count = provider_diagnostic_count,
    .diagnostic_get = provider_diagnostic_get,
    .archive_extension = ".snesmod",
    .archive_description = "Morvek mod package (.snesmod)",
    .reserved_a = nullptr,
    .feature_resource_count = provider_feature_resource_count,
    .feature_resource_get = provider_feature_resource_get,
    .feature_resource_set_path = provider_feature_resource_set_path,
    .reserved_b = nullptr,
    .reserved_c = nullptr,
    .hide_locked = 0,
    .hide_locked_pad = 0,
    .reserved_d = nullptr,
};
