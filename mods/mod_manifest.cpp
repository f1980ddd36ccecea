// Package manifest reader.
//
// [SECTION] Key tables: which keys each section takes and the form of their values
// [SECTION] Plugin claims
// [SECTION] Validation of the whole package
// [SECTION] The line reader
//
// The manifest arrives inside a downloaded archive, so it is outside input: every lookup the
// reader and the validation repeat per record goes through an index, keeping a large
// manifest linear rather than quadratic.
#include "mods/mod_manifest.h"

#include "mods/mod_values.h"

#include <cstdio>
#include <sstream>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

// Turns manifest text into a ModPackage in one pass over the lines, then checks the result as a
// whole. mod_manifest_parse sends headers to open_section, which appends a record, and key lines
// to set_key, which passes them to the setter for the newest record of the current section. Plugin
// claims differ: their two texts wait in ManifestReader until the next header or the end of the
// text settles them through flush_plugin. Rules that span records, such as unique ids and
// references, wait for validate, which also fills in defaults. Failures return through fail, which
// accepts a null error.
static bool fail(std::string *error, std::string message) {
  if (error)
    *error = std::move(message);
  return false;
}

bool mod_manifest_string_field(const std::string &value, std::string &target) {
  // Parsing into a local keeps `target` intact on failure. The "default" key relies on this: after
  // a failed string parse it goes on to try a boolean and an integer.
  std::string s;
  if (!mod_parse_string(value, s))
    return false;
  target = std::move(s);
  return true;
}

// [SECTION] Key tables ------------------------------------------------------------------

template <class R> struct StringKey {
  const char *name;
  // A pointer to member, so one lookup template serves every record type: `rec.*k.field` picks the
  // string inside whichever record is being filled.
  std::string R::*field;
};

// Sets a plain string key of `rec`; false when `key` is not in the table.
template <class R, size_t N>
static bool string_key(const StringKey<R> (&keys)[N], R &rec, const std::string &key, const std::string &value,
                       bool &ok) {
  // The return value says whether the key belongs to the table, and `ok` whether its value parsed.
  // `ok` is written only on a match, so callers must not read it after a false return. A repeated
  // key overwrites the earlier text.
  for (const StringKey<R> &k : keys) {
    if (key == k.name) {
      ok = mod_manifest_string_field(value, rec.*k.field);
      return true;
    }
  }
  return false;
}

// Holds only the keys stored as plain text. format_version, resolver and save_compatibility carry
// rules of their own and are handled in set_package_key.
static const StringKey<ModPackage> k_package_strings[] = {
    {"id", &ModPackage::id},
    {"version", &ModPackage::version},
    {"name", &ModPackage::name},
    {"author", &ModPackage::author},
    {"description", &ModPackage::description},
    {"license", &ModPackage::license},
};
static const StringKey<ModTarget> k_target_strings[] = {
    {"game_id", &ModTarget::game_id},
    {"rom_sha256", &ModTarget::rom_sha256},
};
static const StringKey<ModFeature> k_feature_strings[] = {
    {"id", &ModFeature::id},
    {"name", &ModFeature::name},
    {"description", &ModFeature::description},
    {"group", &ModFeature::group},
};
static const StringKey<ModOption> k_option_strings[] = {
    {"feature", &ModOption::feature},
    {"id", &ModOption::id},
    {"label", &ModOption::label},
    {"description", &ModOption::description},
    {"group", &ModOption::group},
};
static const StringKey<ModChoice> k_choice_strings[] = {
    {"value", &ModChoice::value},
    {"label", &ModChoice::label},
};
static const StringKey<ModResource> k_resource_strings[] = {
    {"feature", &ModResource::feature},
    {"id", &ModResource::id},
    {"label", &ModResource::label},
    {"description", &ModResource::description},
    {"format", &ModResource::format},
    {"identity", &ModResource::identity},
    {"normalized_sha1", &ModResource::normalized_sha1},
    {"sha256", &ModResource::sha256},
    {"normalized_sha256", &ModResource::normalized_sha256},
    {"shared_key", &ModResource::shared_key},
    {"file_patterns", &ModResource::file_patterns},
    {"file_description", &ModResource::file_description},
};
static const StringKey<ModVariant> k_variant_strings[] = {
    {"feature", &ModVariant::feature},
    {"id", &ModVariant::id},
    {"display_name", &ModVariant::display_name},
    {"module", &ModVariant::module},
    {"save_namespace", &ModVariant::save_namespace},
    {"selector_group", &ModVariant::selector_group},
    {"source_rom", &ModVariant::source_rom},
    {"patch", &ModVariant::patch},
};
static const StringKey<ModPatch> k_patch_strings[] = {
    {"feature", &ModPatch::feature},
    {"id", &ModPatch::id},
    {"file", &ModPatch::file},
    {"target_sha256", &ModPatch::target_sha256},
};

// Each setter returns false for a key outside its section or a value that fails its form
// or rule; the caller turns that into the field message.

static bool set_package_key(ModPackage &pkg, const std::string &key, const std::string &value) {
  bool ok;
  // A key found in the table is settled here even when its value is bad; only keys outside the
  // table reach the special cases below.
  if (string_key(k_package_strings, pkg, key, value, ok))
    return ok;
  std::string s;
  if (key == "format_version") {
    i64 v;
    if (!mod_parse_i64(value, v) || v != 1)
      return false;
    // Stays 0 when the key is absent, which validate refuses, so a manifest has to state its
    // format version.
    pkg.format_version = 1;
    return true;
  }
  // This key and the next are checked for form but leave nothing in the package: resolver must be
  // exactly "declarative", save_compatibility may be any string.
  if (key == "resolver")
    return mod_parse_string(value, s) && s == "declarative";
  if (key == "save_compatibility")
    return mod_parse_string(value, s);
  return false;
}

static bool set_target_key(ModTarget &t, const std::string &key, const std::string &value) {
  bool ok;
  // The order of the && matters: `ok` is read only once string_key has returned true and therefore
  // set it.
  return string_key(k_target_strings, t, key, value, ok) && ok;
}

static bool set_feature_key(ModFeature &f, const std::string &key, const std::string &value) {
  bool ok;
  if (string_key(k_feature_strings, f, key, value, ok))
    return ok;
  if (key == "default_enabled")
    return mod_parse_bool(value, f.default_enabled);
  if (key == "presentation_only")
    return mod_parse_bool(value, f.presentation_only);
  return false;
}

static bool set_option_key(ModOption &o, const std::string &key, const std::string &value) {
  bool ok;
  if (string_key(k_option_strings, o, key, value, ok))
    return ok;
  if (key == "type") {
    std::string s;
    if (!mod_parse_string(value, s))
      return false;
    if (s == "boolean")
      o.type = MOD_OPTION_BOOLEAN;
    else if (s == "choice")
      o.type = MOD_OPTION_CHOICE;
    else if (s == "integer")
      o.type = MOD_OPTION_INTEGER;
    else
      return false;
    return true;
  }
  // The value is not compared with the option's type here, because type, min, max and the choices
  // may still follow. validate checks it once the whole manifest is read.
  if (key == "default") {
    // A string keeps its content; a bare boolean or integer is stored as its canonical text.
    bool b;
    i64 v;
    // The string form is tried first, so a quoted "5" and a bare 5 both end up as the text 5, and
    // a bare true becomes the text true.
    if (mod_manifest_string_field(value, o.default_value))
      return true;
    if (mod_parse_bool(value, b)) {
      o.default_value = b ? "true" : "false";
      return true;
    }
    if (mod_parse_i64(value, v)) {
      o.default_value = std::to_string(v);
      return true;
    }
    return false;
  }
  if (key == "min")
    return mod_parse_i64(value, o.min);
  if (key == "max")
    return mod_parse_i64(value, o.max);
  if (key == "step")
    return mod_parse_i64(value, o.step);
  return false;
}

static bool set_choice_key(ModChoice &c, const std::string &key, const std::string &value) {
  bool ok;
  return string_key(k_choice_strings, c, key, value, ok) && ok;
}

static bool set_resource_key(ModResource &r, const std::string &key, const std::string &value) {
  bool ok;
  if (string_key(k_resource_strings, r, key, value, ok))
    return ok;
  if (key == "size") {
    i64 v;
    // Zero is refused because a stored size of 0 means that no size check is made; leaving the key
    // out is the way to ask for that.
    if (!mod_parse_i64(value, v) || v <= 0)
      return false;
    r.size = v;
    return true;
  }
  if (key == "required")
    return mod_parse_bool(value, r.required);
  return false;
}

static bool set_variant_key(ModVariant &v, const std::string &key, const std::string &value) {
  bool ok;
  if (string_key(k_variant_strings, v, key, value, ok))
    return ok;
  std::string s;
  if (key == "selector_order")
    return mod_parse_i64(value, v.selector_order);
  if (key == "selector_wram") {
    if (!mod_parse_string(value, s) || !mod_parse_u32_pair(s, v.wram_addr, v.wram_value))
      return false;
    // Set only after both the address and the value have parsed, so the flag never announces a
    // half-read pair.
    v.has_selector_wram = true;
    return true;
  }
  if (key == "boot_pokes")
    return mod_parse_string(value, s) && mod_parse_pair_list(s, v.boot_pokes);
  if (key == "boot_entry") {
    u32 e;
    // The limit is 2^24, so 0xFFFFFF is the highest entry accepted and 0x1000000 is refused.
    if (!mod_parse_u32(value, e) || e >= 0x1000000)
      return false;
    v.boot_entry = e;
    return true;
  }
  return false;
}

static bool set_patch_key(ModPatch &p, const std::string &key, const std::string &value) {
  bool ok;
  return string_key(k_patch_strings, p, key, value, ok) && ok;
}

// [SECTION] Plugin claims -----------------------------------------------------------------

// The first declared feature for each id, for the plugin claims of a long manifest. Keys only
// ever go to the last feature, so every feature before it has its final id and is entered
// once; the last one is compared directly.
struct FeatureIndex {
  std::unordered_map<std::string, size_t> first;
  size_t entered = 0;
};

// With an index, long manifests avoid a scan from the start for each claim; without one, the plain
// lookup is used. The pointer leads into pkg.features and is good only until another feature is
// appended.
static ModFeature *find_claimed_feature(ModPackage &pkg, const std::string &id, FeatureIndex *index) {
  if (!index)
    return const_cast<ModFeature *>(mod_package_find_feature(pkg, id));
  if (pkg.features.empty())
    return nullptr;
  // Catches up with features added since the last claim, stopping before the newest. With three
  // features it enters 0 and 1 and leaves 2 out, as its id may still be changed by a later key.
  // emplace keeps the earlier entry when an id repeats.
  for (; index->entered + 1 < pkg.features.size(); index->entered++)
    index->first.emplace(pkg.features[index->entered].id, index->entered);
  auto it = index->first.find(id);
  if (it != index->first.end())
    return &pkg.features[it->second];
  // The newest feature comes last in declaration order, so it is tried only after the index
  // misses; this keeps the first-match rule.
  return pkg.features.back().id == id ? &pkg.features.back() : nullptr;
}

static bool flush_plugin(std::string &pending_feature, std::string &pending_id, ModPackage &pkg, FeatureIndex *index,
                         std::string *error) {
  // Both texts empty means no claim is waiting. A claim with only one of them goes on: a feature
  // without a plugin id, for instance, fails because an empty id is not valid.
  if (pending_feature.empty() && pending_id.empty())
    return true;
  ModFeature *f = find_claimed_feature(pkg, pending_feature, index);
  if (!f || !mod_id_is_valid(pending_id))
    return fail(error, "plugin has an invalid feature or id");
  f->plugins.push_back(pending_id);
  // Emptied so that a following [[plugin]] starts fresh and cannot inherit a feature or id from
  // this claim.
  pending_feature.clear();
  pending_id.clear();
  return true;
}

bool mod_manifest_flush_plugin(std::string &pending_feature, std::string &pending_id, ModPackage &pkg,
                               std::string *error) {
  return flush_plugin(pending_feature, pending_id, pkg, nullptr, error);
}

// [SECTION] Validation ----------------------------------------------------------------------

typedef std::pair<std::string, std::string> IdPair; // (feature id, record id)

static bool patch_file_is_safe(const std::string &file) {
  // The emptiness test comes before the looks at file[0]. "patches/a.bin" passes, while "/a.bin",
  // "C:a.bin" and "x/../a.bin" are refused; two dots in a row are refused even inside a name, as
  // in "a..b".
  return !file.empty() && file.find("..") == std::string::npos && file[0] != '/' && file[0] != '\\' &&
         file.find(':') == std::string::npos;
}

static bool sha1_is_valid(const std::string &text) {
  // Forty hex digits are the 20 bytes of a SHA-1. Upper-case digits are refused, as they are for
  // SHA-256 texts.
  if (text.size() != 40)
    return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return false;
  return true;
}

// The picker defaults of a resource that left its patterns empty.
static void fill_picker_defaults(ModResource &r) {
  // The n64 defaults must come before the general ones, which would otherwise fill in "*" first.
  // Each text is filled separately, so a manifest that gives only patterns keeps them and still
  // gets a description. Folder resources of other formats get neither.
  if (r.format == "n64") {
    if (r.file_patterns.empty())
      r.file_patterns = "*.z64,*.v64,*.n64";
    if (r.file_description.empty())
      r.file_description = "Nintendo 64 ROM";
  }
  if (!mod_resource_is_folder(r)) {
    if (r.file_patterns.empty())
      r.file_patterns = "*";
    if (r.file_description.empty())
      r.file_description = "Owner resource";
  }
}

// The package rules, in order; the first broken one gives the message.
static bool validate(ModPackage &pkg, std::string *error) {
  // A missing key leaves its field at the initial value, so these tests also catch keys that never
  // appeared.
  if (pkg.format_version != 1 || !mod_id_is_valid(pkg.id) || pkg.version.empty() || pkg.name.empty() ||
      pkg.targets.empty() || pkg.features.empty())
    return fail(error, "manifest is missing required package fields");

  for (const ModTarget &t : pkg.targets)
    if (t.game_id.empty() || !mod_sha256_is_valid(t.rom_sha256))
      return fail(error, "manifest has an invalid target");

  // Filled completely before the later loops, which use it to check that each option, resource,
  // patch and variant names a declared feature. insert().second is false for an id already
  // present, which catches duplicates.
  std::unordered_set<std::string> feature_ids;
  for (const ModFeature &f : pkg.features)
    if (!mod_id_is_valid(f.id) || f.name.empty() || !feature_ids.insert(f.id).second)
      return fail(error, "manifest has an invalid or duplicate feature");

  // Keyed by the pair, so features "a" and "b" may each have an option "volume", but "a" may not
  // have two.
  std::set<IdPair> seen;
  for (const ModOption &o : pkg.options) {
    if (!feature_ids.count(o.feature) || !mod_id_is_valid(o.id) || o.label.empty() ||
        !seen.insert(IdPair(o.feature, o.id)).second)
      return fail(error, "manifest has an invalid option");
    // The check is handed `error` itself, so no second message is written here. An option without
    // a default key is tested with the record's initial "false".
    if (!mod_option_value_check(o, o.default_value, error))
      return false;
    if (o.type == MOD_OPTION_CHOICE && (o.choices.empty() || mod_option_has_bad_choice(o.choices)))
      return fail(error, "choice option has no valid choices");
  }

  // Collected for the variants loop as well as for finding duplicates; resources and patches must
  // therefore be checked before variants.
  std::set<IdPair> resources;
  for (ModResource &r : pkg.resources) {
    if ((!r.shared_key.empty() && !mod_id_is_valid(r.shared_key)) ||
        (!r.normalized_sha256.empty() && !mod_sha256_is_valid(r.normalized_sha256)))
      return fail(error, "manifest has an invalid shared resource key or sha256");
    if (!feature_ids.count(r.feature) || !mod_id_is_valid(r.id) || r.label.empty() ||
        !resources.insert(IdPair(r.feature, r.id)).second)
      return fail(error, "manifest has an invalid resource");
    if (!r.normalized_sha1.empty() && !sha1_is_valid(r.normalized_sha1))
      return fail(error, "manifest has an invalid resource sha1");
    if (!r.sha256.empty() && !mod_sha256_is_valid(r.sha256))
      return fail(error, "manifest has an invalid resource sha256");
    fill_picker_defaults(r);
  }

  std::set<IdPair> patches;
  for (const ModPatch &p : pkg.patches) {
    if (!patch_file_is_safe(p.file) || !feature_ids.count(p.feature) || !mod_id_is_valid(p.id) ||
        !patches.insert(IdPair(p.feature, p.id)).second)
      return fail(error, "manifest has an invalid patch");
    if (!p.target_sha256.empty() && !mod_sha256_is_valid(p.target_sha256))
      return fail(error, "manifest has an invalid patch target_sha256");
  }

  // Unlike options, resources and patches, variants are unique by id alone: two features cannot
  // both declare a variant "hard".
  std::unordered_set<std::string> variant_ids;
  for (ModVariant &v : pkg.variants) {
    if (!feature_ids.count(v.feature) || !mod_id_is_valid(v.id) || v.module.empty() ||
        !variant_ids.insert(v.id).second)
      return fail(error, "manifest has an invalid or duplicate variant");
    if (v.display_name.empty())
      v.display_name = v.id;
    if (v.save_namespace.empty())
      v.save_namespace = v.id;
    // An empty name means no source ROM. The lookup uses the variant's own feature, so a resource
    // declared under another feature does not count; the same holds for patches below.
    if (!v.source_rom.empty() && !resources.count(IdPair(v.feature, v.source_rom)))
      return fail(error, "variant '" + v.id + "' names a source_rom that is not an external_rom of its feature");
    if (!v.patch.empty() && !patches.count(IdPair(v.feature, v.patch)))
      return fail(error, "variant '" + v.id + "' names a patch that is not declared by its feature");
  }
  return true;
}

// [SECTION] The line reader -----------------------------------------------------------------

enum ManifestSection {
  // Keys ahead of the first header belong to the package. No header leads back to this section, so
  // package keys have to come before every [[...]] line.
  SECTION_PACKAGE,
  SECTION_TARGET,
  SECTION_FEATURE,
  SECTION_OPTION,
  SECTION_CHOICE,
  SECTION_PLUGIN,
  SECTION_RESOURCE,
  SECTION_VARIANT,
  SECTION_PATCH,
};

struct ManifestReader {
  // Borrowed from the caller of mod_manifest_parse and filled in place.
  ModPackage *pkg;
  ManifestSection section;
  std::string pending_feature, pending_id; // the [[plugin]] claim being read
  FeatureIndex features;
};

// Starts the record a header names and makes its section current.
static bool open_section(ManifestReader &r, const std::string &name, std::string *error) {
  ModPackage &pkg = *r.pkg;
  // Settled before the new record is appended, so a claim can only name a feature declared above
  // it. A [[plugin]] for "a" directly followed by the [[feature]] that defines "a" fails.
  if (r.section == SECTION_PLUGIN && !flush_plugin(r.pending_feature, r.pending_id, pkg, &r.features, error))
    return false;
  if (name == "target") {
    pkg.targets.emplace_back();
    r.section = SECTION_TARGET;
  } else if (name == "feature") {
    pkg.features.emplace_back();
    r.section = SECTION_FEATURE;
  } else if (name == "option") {
    pkg.options.emplace_back();
    r.section = SECTION_OPTION;
  } else if (name == "option.choice") {
    // Without this test, back() would be called on an empty list. A choice attaches to the latest
    // option, even when other sections stand between them.
    if (pkg.options.empty())
      return fail(error, "option.choice appears before option");
    pkg.options.back().choices.emplace_back();
    r.section = SECTION_CHOICE;
  } else if (name == "plugin") {
    // No record is appended: the flush above, or the reader's initial state, has left both pending
    // texts empty for this claim.
    r.section = SECTION_PLUGIN;
  } else if (name == "resource" || name == "external_rom") {
    // Both headers fill the same list, so a variant's source_rom may name a record declared under
    // either.
    pkg.resources.emplace_back();
    r.section = SECTION_RESOURCE;
  } else if (name == "variant") {
    pkg.variants.emplace_back();
    r.section = SECTION_VARIANT;
  } else if (name == "patch") {
    pkg.patches.emplace_back();
    r.section = SECTION_PATCH;
  } else {
    return fail(error, "unsupported manifest section [[" + name + "]]");
  }
  return true;
}

// Hands a key line to the record of the current section.
static bool set_key(ManifestReader &r, const std::string &key, const std::string &value) {
  ModPackage &pkg = *r.pkg;
  // The back() calls rely on open_section, which appends the matching record before it makes a
  // section current. An option's own keys must precede its [[option.choice]] headers, since after
  // one the keys go to the choice.
  switch (r.section) {
  case SECTION_PACKAGE: return set_package_key(pkg, key, value);
  case SECTION_TARGET: return set_target_key(pkg.targets.back(), key, value);
  case SECTION_FEATURE: return set_feature_key(pkg.features.back(), key, value);
  case SECTION_OPTION: return set_option_key(pkg.options.back(), key, value);
  case SECTION_CHOICE: return set_choice_key(pkg.options.back().choices.back(), key, value);
  case SECTION_PLUGIN:
    // The two keys may come in either order, so the claim is held as text and looked up only when
    // flush_plugin settles it.
    if (key == "feature")
      return mod_manifest_string_field(value, r.pending_feature);
    if (key == "id")
      return mod_manifest_string_field(value, r.pending_id);
    return false;
  case SECTION_RESOURCE: return set_resource_key(pkg.resources.back(), key, value);
  case SECTION_VARIANT: return set_variant_key(pkg.variants.back(), key, value);
  case SECTION_PATCH: return set_patch_key(pkg.patches.back(), key, value);
  }
  return false;
}

bool mod_manifest_parse(const std::filesystem::path &path, ModPackage &pkg, std::string *error) {
  std::string bytes;
  if (!mod_read_text_file(path.string(), bytes, nullptr))
    return fail(error, "cannot open manifest: " + path.string());
  std::istringstream in(bytes);

  ManifestReader r{&pkg, SECTION_PACKAGE, {}, {}, {}};
  std::string raw;
  u64 line_no = 0;
  while (std::getline(in, raw)) {
    // Counts blank and comment lines too, so that the number in a message matches the line in the
    // manifest.
    line_no++;
    std::string line = mod_trim(mod_toml_strip_comment(raw));
    if (line.empty())
      continue;
    // Four characters are the least that hold both bracket pairs, so size - 4 cannot wrap around.
    // "[[target]]" has 10 and gives the 6 characters from offset 2. A single-bracket "[target]" is
    // no header and fails below for lack of "=".
    if (line.size() >= 4 && line.compare(0, 2, "[[") == 0 && line.compare(line.size() - 2, 2, "]]") == 0) {
      if (!open_section(r, mod_trim(line.substr(2, line.size() - 4)), error))
        return false;
      continue;
    }
    // Splits at the first "=", so a value may contain more of them: name = "a=b" gives the key
    // name and the value "a=b".
    size_t eq = line.find('=');
    if (eq == std::string::npos)
      return fail(error, "invalid manifest line " + std::to_string(line_no));
    std::string key = mod_trim(line.substr(0, eq));
    if (!set_key(r, key, mod_trim(line.substr(eq + 1))))
      return fail(error, "invalid or unsupported manifest field '" + key + "' on line " + std::to_string(line_no));
  }
  // The last section has no following header to settle its claim, so a manifest ending in
  // [[plugin]] would lose that claim without this call.
  if (r.section == SECTION_PLUGIN && !flush_plugin(r.pending_feature, r.pending_id, pkg, &r.features, error))
    return false;
  if (!validate(pkg, error))
    return false;
  // Comes after validate, so a refused manifest prints nothing and the id shown has passed the id
  // rule.
  if (!pkg.patches.empty())
    fprintf(stderr,
            "morvek: package '%s': [[patch]] patched-ROM recompilation is deprecated; reimplement ROM-hack "
            "behavior as stock-ROM mods. Legacy manifest accepted for compatibility.\n",
            pkg.id.c_str());
  return true;
}
