// Mod package model: the id and digest text rules and the first-match lookups.
#include "mods/mod_package.h"

// Answers questions about text forms and finds records inside a package, changing nothing. The
// checks compare single bytes against fixed ranges, so the locale plays no part. The lookups scan
// their list from the front and return a pointer into it, which holds only until that list
// changes, or null when nothing matches.
static bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool mod_id_is_valid(const std::string &text) {
  // The emptiness test must stay first, because front() and back() need at least one character.
  if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.')
    return false;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!ok)
      return false;
  }
  return true;
}

bool mod_sha256_is_valid(const std::string &text) {
  if (text.size() != 64)
    return false;
  for (char c : text)
    if (!is_lower_hex(c))
      return false;
  return true;
}

bool mod_resource_is_folder(const ModResource &resource) {
  // Compared exactly, so "Directory" or an empty format counts as a file.
  return resource.format == "directory" || resource.format == "folder";
}

bool mod_option_has_bad_choice(const std::vector<ModChoice> &choices) {
  for (const ModChoice &c : choices)
    if (c.value.empty() || c.label.empty())
      return true;
  return false;
}

const ModFeature *mod_package_find_feature(const ModPackage &pkg, const std::string &feature_id) {
  for (const ModFeature &f : pkg.features)
    if (f.id == feature_id)
      return &f;
  return nullptr;
}

const ModOption *mod_package_find_option(const ModPackage &pkg, const std::string &feature_id,
                                         const std::string &option_id) {
  for (const ModOption &o : pkg.options)
    if (o.feature == feature_id && o.id == option_id)
      return &o;
  return nullptr;
}

const ModResource *mod_package_find_resource(const ModPackage &pkg, const std::string &feature_id,
                                             const std::string &resource_id) {
  for (const ModResource &r : pkg.resources)
    if (r.feature == feature_id && r.id == resource_id)
      return &r;
  return nullptr;
}
