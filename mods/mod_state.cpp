// Mod state file "state.toml".
#include "mods/mod_state.h"

#include "mods/mod_registry.h"
#include "mods/mod_values.h"
#include "platform/atomic_file.h"

#include <cstdio>
#include <cstring>
#include <sstream>

// Saves the player's choices and the shared resource paths as text in state.toml and loads them
// back into the registry. mod_state_write builds the whole text in memory before it replaces the
// file. mod_state_read goes line by line and remembers just the current section and the last
// package, feature and third id, so ids have to come before the values that belong to them. For a
// resource without a feature id it consults the active package, so mod_registry_scan has to run
// first.
typedef std::map<std::string, ModPackageState> StateMap;

// The text a"b becomes "a\"b". Unescaped, the quote would end the string early, and a line feed
// would split the entry, since the reader works line by line.
std::string mod_toml_quote(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
    case '\\': out += "\\\\"; break;
    case '"': out += "\\\""; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: out += c;
    }
  }
  return out + "\"";
}

// With use_saved_states set, the saved choices are written in place of the current ones, but with
// the current resource paths. A feature saved as disabled and now enabled with a new path is
// written as disabled with the new path.
static StateMap states_to_write(const ModRegistry &r) {
  if (!r.use_saved_states) return r.package_states;
  StateMap out = r.saved_package_states;
  // The whole path map is replaced, not merged, so a path removed since the save does not come
  // back.
  for (const auto &pkg : r.package_states)
    for (const auto &feat : pkg.second.features)
      out[pkg.first].features[feat.first].resource_paths = feat.second.resource_paths;
  return out;
}

static std::string state_text(const ModRegistry &r) {
  std::string s = "format_version = 1\n";
  for (const auto &e : r.shared_resource_paths)
    s += "\n[[shared_resource]]\nid = " + mod_toml_quote(e.first) + "\npath = " + mod_toml_quote(e.second) + "\n";
  const StateMap states = states_to_write(r);
  for (const auto &p : states)
    s += "\n[[package]]\nid = " + mod_toml_quote(p.first) + "\nversion = " + mod_toml_quote(p.second.selected_version) +
         "\n";
  for (const auto &p : states) {
    for (const auto &f : p.second.features) {
      s += "\n[[feature]]\npackage_id = " + mod_toml_quote(p.first) + "\nid = " + mod_toml_quote(f.first) +
           "\nenabled = " + (f.second.enabled ? "true" : "false") + "\n";
      // Has to follow its [[feature]] table and precede the resources: this header names no
      // feature, so the reader uses the last package and feature read, which [[resource]] clears.
      if (!f.second.option_values.empty()) {
        s += "\n[feature.values]\n";
        for (const auto &v : f.second.option_values) s += v.first + " = " + mod_toml_quote(v.second) + "\n";
      }
      for (const auto &res : f.second.resource_paths) {
        // Empty entries come from lookups in mod_resource_path and mean that nothing is chosen.
        if (res.second.empty()) continue;
        s += "\n[[resource]]\npackage_id = " + mod_toml_quote(p.first) + "\nfeature_id = " + mod_toml_quote(f.first) +
             "\nid = " + mod_toml_quote(res.first) + "\npath = " + mod_toml_quote(res.second) + "\n";
      }
    }
  }
  return s;
}

// mod_registry_commit calls this after a resolution without problems, so shared paths found by
// that resolution are written too. A failure here ends the commit before the new plan is taken
// over.
bool mod_state_write(std::string *error) {
  const ModRegistry &r = mod_registry_get();
  std::error_code ec;
  std::filesystem::create_directories(r.mods_dir, ec); /* a failure shows at the open */
  const std::string final_path = (r.mods_dir / "state.toml").string();
  const std::string text = state_text(r);
  // The one replace of every file that must not be lost: a temporary file of this write's
  // own, committed, moved over the old file in one step, the folder committed. The state
  // keeps no ".bak"; the messages are the mod system's own.
  AtomicFile w;
  if (snes_file_replace(final_path.c_str(), text.data(), text.size(), ATOMIC_NO_BAK | ATOMIC_QUIET, &w)) return true;
  if (error) {
    if (w.failed == ATOMIC_FAIL_NOT_REGULAR) *error = std::string("cannot write mod state: ") + snes_file_atomic_reason(&w);
    else if (w.failed == ATOMIC_FAIL_OPEN) *error = "cannot write mod state";
    else if (w.failed == ATOMIC_FAIL_PUBLISH) *error = std::string("cannot publish mod state: ") + strerror(w.error);
    else *error = "cannot finish writing mod state";
  }
  return false;
}

enum StateSection { SEC_NONE, SEC_PACKAGE, SEC_FEATURE, SEC_VALUES, SEC_RESOURCE, SEC_SHARED };

// Replaces the package states and shared paths held in the registry. A missing file is no error:
// both are then left empty.
bool mod_state_read(std::string *error) {
  ModRegistry &r = mod_registry_get();
  r.package_states.clear();
  r.shared_resource_paths.clear();
  // The temporary files of state writes whose process was killed (never a running copy's).
  snes_file_atomic_clean_dir(r.mods_dir.string().c_str(), "state.toml");
  const std::filesystem::path path = r.mods_dir / "state.toml";
  if (!std::filesystem::exists(path)) return true; /* throws on a query failure */
  std::string bytes;
  if (!mod_read_text_file(path.string(), bytes, nullptr)) {
    if (error) *error = "cannot read mod state";
    return false;
  }
  std::istringstream in(bytes);
  StateSection sec = SEC_NONE;
  std::string pkg, feat, third;
  // Creates the package and feature when missing, so callers first check that both names are set;
  // otherwise an entry with an empty name would appear and be written back.
  auto feature_state = [&]() -> ModFeatureState & { return r.package_states[pkg].features[feat]; };
  std::string line;
  while (std::getline(in, line)) {
    line = mod_trim(mod_toml_strip_comment(line));
    if (line.empty()) continue;
    if (line == "[[package]]" || line == "[[feature]]" || line == "[[resource]]") {
      sec = line == "[[package]]" ? SEC_PACKAGE : line == "[[feature]]" ? SEC_FEATURE : SEC_RESOURCE;
      // Without this, a table that lacks an id would change the package or feature of the table
      // before it.
      pkg.clear(), feat.clear(), third.clear();
      continue;
    }
    if (line == "[[shared_resource]]") {
      sec = SEC_SHARED;
      third.clear();
      continue;
    }
    if (line == "[feature.values]") {
      sec = SEC_VALUES;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = mod_trim(line.substr(0, eq));
    const std::string value = mod_trim(line.substr(eq + 1));
    std::string text;
    bool is_text = mod_parse_string(value, text);
    switch (sec) {
    // Keys ahead of the first header, such as format_version, are ignored.
    case SEC_NONE: break;
    case SEC_PACKAGE:
      if (key == "id" && is_text) {
        pkg = text;
        r.package_states[pkg];
      } else if (key == "version" && !pkg.empty() && is_text) {
        r.package_states[pkg].selected_version = text;
      }
      break;
    case SEC_FEATURE:
    case SEC_RESOURCE:
      if (key == "package_id" && is_text) {
        pkg = text;
        r.package_states[pkg];
      } else if (sec == SEC_FEATURE && key == "id" && is_text) {
        feat = text;
        if (!pkg.empty()) feature_state();
      } else if (sec == SEC_FEATURE && key == "enabled") {
        bool b;
        if (!pkg.empty() && !feat.empty() && mod_parse_bool(value, b)) {
          feature_state().enabled = b;
          feature_state().is_explicit = true;
        }
      } else if (sec == SEC_RESOURCE && key == "feature_id" && is_text) {
        feat = text;
        if (!pkg.empty()) feature_state();
      } else if (sec == SEC_RESOURCE && key == "id" && is_text) {
        third = text;
        // An entry without a feature id goes to the first feature of the active package that has a
        // resource with this id. If none has, feat stays empty and the path is dropped.
        if (!pkg.empty() && feat.empty()) {
          if (const ModPackage *active = mod_registry_active_package(pkg)) {
            for (const ModFeature &f : active->features)
              if (mod_package_find_resource(*active, f.id, third)) {
                feat = f.id;
                break;
              }
          }
        }
        // emplace keeps a path already read for this resource; a path line that follows overwrites
        // it, so the last one wins.
        if (!pkg.empty() && !feat.empty()) feature_state().resource_paths.emplace(third, std::string());
      } else if (sec == SEC_RESOURCE && key == "path" && is_text && !pkg.empty() && !feat.empty() &&
                 !third.empty()) {
        feature_state().resource_paths[third] = text;
      }
      break;
    case SEC_VALUES:
      if (!pkg.empty() && !feat.empty() && is_text) feature_state().option_values[key] = text;
      break;
    case SEC_SHARED:
      // A path that comes before its id is ignored, as third is still empty.
      if (key == "id" && is_text) third = text;
      else if (key == "path" && !third.empty() && is_text) r.shared_resource_paths[third] = text;
      break;
    }
  }
  return true;
}
