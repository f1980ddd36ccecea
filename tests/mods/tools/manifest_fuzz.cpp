// libFuzzer target over the manifest reader and the value forms: no crash, no sanitizer
// report, and every refused manifest leaves exactly one message of the reader's table.
#include "mods/mod_manifest.h"
#include "mods/mod_values.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// Feeds one byte string to three checks and aborts when an outcome breaks a rule. The bytes go
// through a scratch file to the manifest reader, whose message is matched against the known
// failure forms and whose accepted package is tested for its invariants. The same bytes then go to
// the value parsers and last, split into a fixed header and a text, to the option value check.
// Only the scratch file's path is kept between inputs; package, error text and option are built
// afresh.
static bool starts_with(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

// The length test comes first because `s.size() - n` is unsigned and would wrap for a string
// shorter than the suffix.
static bool ends_with(const std::string &s, const char *suffix) {
  size_t n = strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

static bool is_decimal(const std::string &s) {
  // Empty text is refused, so a message that stops where its line number belongs does not pass.
  if (s.empty())
    return false;
  for (char c : s)
    if (c < '0' || c > '9')
      return false;
  return true;
}

// Whether `e` is one message of the reader's failure table.
static bool is_table_message(const std::string &e) {
  static const char *const fixed[] = {
      "option.choice appears before option",
      "plugin has an invalid feature or id",
      "manifest is missing required package fields",
      "manifest has an invalid target",
      "manifest has an invalid or duplicate feature",
      "manifest has an invalid option",
      "choice option has no valid choices",
      "manifest has an invalid shared resource key or sha256",
      "manifest has an invalid resource",
      "manifest has an invalid resource sha1",
      "manifest has an invalid resource sha256",
      "manifest has an invalid patch",
      "manifest has an invalid patch target_sha256",
      "manifest has an invalid or duplicate variant",
  };
  for (const char *m : fixed)
    if (e == m)
      return true;
  if (starts_with(e, "invalid manifest line "))
    return is_decimal(e.substr(strlen("invalid manifest line ")));
  if (starts_with(e, "unsupported manifest section [[") && ends_with(e, "]]"))
    return true;
  if (starts_with(e, "invalid or unsupported manifest field '")) {
    size_t at = e.rfind("' on line ");
    return at != std::string::npos && is_decimal(e.substr(at + strlen("' on line ")));
  }
  if (starts_with(e, "variant '") && (ends_with(e, "' names a source_rom that is not an external_rom of its feature") ||
                                      ends_with(e, "' names a patch that is not declared by its feature")))
    return true;
  // The default of an option failed its value check: the label and one of three endings.
  return ends_with(e, " must be true or false") || ends_with(e, " has an unknown choice") ||
         ends_with(e, " is outside its allowed range");
}

// What every accepted package must satisfy, whatever the input was.
static bool holds_package_rules(const ModPackage &pkg) {
  if (pkg.format_version != 1 || !mod_id_is_valid(pkg.id) || pkg.name.empty() || pkg.version.empty() ||
      pkg.targets.empty() || pkg.features.empty())
    return false;
  for (const ModTarget &t : pkg.targets)
    if (t.game_id.empty() || !mod_sha256_is_valid(t.rom_sha256))
      return false;
  // Compares addresses, so a duplicate id fails: with two features called "a" the lookup returns
  // one address, and the other feature does not match it. Looping over copies would break the
  // test.
  for (const ModFeature &f : pkg.features)
    if (mod_package_find_feature(pkg, f.id) != &f)
      return false;
  for (const ModOption &o : pkg.options)
    if (!mod_package_find_feature(pkg, o.feature) || !mod_option_value_check(o, o.default_value, nullptr))
      return false;
  for (const ModResource &r : pkg.resources)
    if (!mod_package_find_feature(pkg, r.feature) ||
        (!mod_resource_is_folder(r) && (r.file_patterns.empty() || r.file_description.empty())))
      return false;
  // An empty source_rom is allowed; a named one must be a resource found under the variant's own
  // feature.
  for (const ModVariant &v : pkg.variants)
    if (v.wram_addr >= 0x20000 || v.boot_entry >= 0x1000000 || v.boot_pokes.size() > MOD_VARIANT_MAX_BOOT_POKES ||
        v.display_name.empty() || v.save_namespace.empty() ||
        (!v.source_rom.empty() && !mod_package_find_resource(pkg, v.feature, v.source_rom)))
      return false;
  return true;
}

// The manifest file each input is written to, removed when the run ends.
struct ScratchFile {
  // The process id keeps fuzzers running side by side out of each other's file. abort() runs no
  // destructors, so a failing run leaves its file behind.
  std::string path = "/tmp/morvek_manifest_fuzz_" + std::to_string(getpid()) + ".toml";
  ~ScratchFile() { remove(path.c_str()); }
};

static void check_manifest(const std::string &text) {
  static ScratchFile scratch;
  const std::string &path = scratch.path;
  FILE *f = fopen(path.c_str(), "wb");
  if (!f)
    abort();
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  ModPackage pkg;
  std::string error;
  bool ok = mod_manifest_parse(path, pkg, &error);
  // A refusal with an empty message aborts too, because empty text matches no form of the table.
  if (ok ? !error.empty() : !is_table_message(error)) {
    fprintf(stderr, "manifest %s with message \"%s\"\n", ok ? "accepted" : "refused", error.c_str());
    abort();
  }
  if (ok && !holds_package_rules(pkg))
    abort();
}

static void check_values(const std::string &text) {
  bool b;
  i64 i;
  u32 u, a;
  u8 v;
  std::string s;
  std::vector<ModBootPoke> list;
  mod_trim(mod_toml_strip_comment(text));
  mod_parse_bool(text, b);
  mod_parse_i64(text, i);
  mod_parse_u32(text, u);
  mod_parse_string(text, s);
  // `a` is read only after a successful parse, because it has no value before that.
  if (mod_parse_u32_pair(text, a, v) && a >= 0x20000)
    abort();
  if (mod_parse_pair_list(text, list) && list.size() > MOD_VARIANT_MAX_BOOT_POKES)
    abort();
}

// The first 25 bytes choose an integer option's type, bounds and step; the rest is the value.
static void check_option(const uint8_t *data, size_t size) {
  // The header is one type byte and three 8-byte numbers. Exactly 25 bytes give an empty value
  // text.
  if (size < 25)
    return;
  ModOption o;
  o.label = "L";
  o.type = data[0] % 3;
  // The bounds are raw input, so min may exceed max and step may be zero or negative.
  memcpy(&o.min, data + 1, 8);
  memcpy(&o.max, data + 9, 8);
  memcpy(&o.step, data + 17, 8);
  o.choices.push_back({"a", "A"});
  std::string error;
  if (!mod_option_value_check(o, std::string((const char *)data + 25, size - 25), &error) &&
      !starts_with(error, "L "))
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text((const char *)data, size);
  check_manifest(text);
  check_values(text);
  check_option(data, size);
  return 0;
}
