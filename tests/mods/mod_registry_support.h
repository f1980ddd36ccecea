// Helpers for the registry, state file and resolution tests: a fresh registry over a
// scratch mods folder, installed manifests, and a fake coverage capture recording calls.
#pragma once
#include "mod_archive_support.h"
#include "mods/mod_registry.h"
#include "mods/mod_resolve.h"
#include "mods/mod_runtime.h"

#include <string>
#include <vector>

#define REG_GAME "title"
#define REG_SHA "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
#define REG_OTHER_SHA "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210"

// A manifest of package `id` at `version` targeting the test title, with `body` after the
// package keys (features, resources, plugins ...).
inline std::string reg_manifest(const std::string &id, const std::string &version, const std::string &body,
                                const std::string &game = REG_GAME, const std::string &sha = REG_SHA) {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
         "\"\n[[target]]\ngame_id = \"" + game + "\"\nrom_sha256 = \"" + sha + "\"\n" + body;
}
inline std::string reg_feature(const std::string &id, const std::string &extra = "") {
  return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\n" + extra;
}
inline std::string reg_resource(const std::string &feature, const std::string &id, const std::string &extra = "") {
  return "[[resource]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id + "\"\n" + extra;
}
inline std::string reg_plugin(const std::string &feature, const std::string &id) {
  return "[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\n";
}

// Writes mods/packages/<dir>/<ver_dir>/manifest.toml.
inline void reg_install(const std::filesystem::path &mods, const std::string &dir, const std::string &ver_dir,
                        const std::string &text) {
  std::filesystem::path v = mods / "packages" / dir / ver_dir;
  std::filesystem::create_directories(v);
  test_file_write((v / "manifest.toml").string(), text);
}

// The fake coverage capture: records every request; `on`, `exposed` and `source` are what
// it reports.
struct FakeCapture {
  static inline std::vector<i32> requests;
  static inline i32 on = 0, exposed = 0;
  static inline const char *source = "default";
  static i32 enabled() { return on; }
  static i32 coverage_mod_exposed() { return exposed; }
  static void set_mod_request(i32 flag) { requests.push_back(flag); }
  static const char *enable_source() { return source; }
};

// Empties the one registry, points it at a fresh scratch folder and installs the fake.
inline std::filesystem::path reg_reset(const std::string &name) {
  static const ModCaptureOps ops = {FakeCapture::enabled, FakeCapture::coverage_mod_exposed,
                                    FakeCapture::set_mod_request, FakeCapture::enable_source};
  FakeCapture::requests.clear();
  FakeCapture::on = FakeCapture::exposed = 0;
  FakeCapture::source = "default";
  mod_registry_set_capture_ops(&ops);
  ModRegistry &r = mod_registry_get();
  r = ModRegistry{};
  r.mods_dir = scratch_dir(name);
  r.game_id = REG_GAME;
  r.rom_sha256 = REG_SHA;
  return r.mods_dir;
}

inline std::vector<std::string> reg_active_versions() {
  std::vector<std::string> out;
  for (const ModPackage *p : mod_registry_active_packages()) out.push_back(p->id + "@" + p->version);
  return out;
}
