// Mod package model: the id, digest and folder rules, fresh records and the lookups.
#include "mods/mod_package.h"

#include <gtest/gtest.h>

namespace {

// `text` is a std::string rather than a literal so that rows can be computed, such as
// std::string(97, 'x'). `name` goes only into the failure message, which is how a failing row is
// told apart.
struct TextCase {
  const char *name;
  std::string text;
  bool valid;
};

// The rows pin the rule from both sides: 96 bytes pass and 97 fail. A dot is refused at either end
// but not inside, so "a..b" passes while "." fails.
TEST(ModPackage, IdRule) {
  const TextCase cases[] = {
      {"single_letter", "a", true},
      {"lone_hyphen", "-", true},
      {"lone_underscore", "_", true},
      {"two_dots_inside", "a..b", true},
      {"all_allowed_bytes", "az09-._x", true},
      {"empty", "", false},
      {"leading_dot", ".a", false},
      {"trailing_dot", "a.", false},
      {"lone_dot", ".", false},
      {"upper_case", "aB", false},
      {"space", "a b", false},
      {"slash", "a/b", false},
      {"high_byte", "caf\xc3\xa9", false},
      {"96_bytes", std::string(96, 'x'), true},
      {"97_bytes", std::string(97, 'x'), false},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports every failing row.
  for (const TextCase &c : cases)
    EXPECT_EQ(mod_id_is_valid(c.text), c.valid) << c.name;
}

TEST(ModPackage, Sha256Rule) {
  // The sixteen hex digits four times over make 64. Dropping the first and putting "g" before the
  // rest keeps the length at 64, so that row can fail only for its letter.
  const std::string digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  std::string upper = digest;
  for (char &c : upper)
    c = (char)toupper((unsigned char)c);
  const TextCase cases[] = {
      {"lower_hex_64", digest, true},
      {"upper_hex_64", upper, false},
      {"63_digits", digest.substr(1), false},
      {"65_digits", digest + "0", false},
      {"non_hex_letter", "g" + digest.substr(1), false},
      {"empty", "", false},
  };
  for (const TextCase &c : cases)
    EXPECT_EQ(mod_sha256_is_valid(c.text), c.valid) << c.name;
}

TEST(ModPackage, FolderFormats) {
  // Here `valid` means that the format counts as a folder. The match is exact, so a capital or a
  // shortened spelling is not one.
  const TextCase cases[] = {
      {"directory", "directory", true}, {"folder", "folder", true}, {"capital", "Folder", false},
      {"shortened", "dir", false},      {"n64", "n64", false},      {"empty", "", false},
  };
  for (const TextCase &c : cases) {
    ModResource r;
    r.format = c.text;
    EXPECT_EQ(mod_resource_is_folder(r), c.valid) << c.name;
  }
}

TEST(ModPackage, BadChoice) {
  // With no choices there is nothing bad. Otherwise one empty text is enough, whether it is the
  // first or the second of its pair.
  EXPECT_FALSE(mod_option_has_bad_choice({}));
  EXPECT_FALSE(mod_option_has_bad_choice({{"a", "A"}, {"b", "B"}}));
  EXPECT_TRUE(mod_option_has_bad_choice({{"a", "A"}, {"", "B"}}));
  EXPECT_TRUE(mod_option_has_bad_choice({{"a", ""}}));
}

TEST(ModPackage, FreshRecords) {
  // The records are declared without an initialiser, so the numbers checked here must come from
  // the types themselves. A plain integer member without a default would be indeterminate.
  ModPackage p;
  EXPECT_FALSE(p.engine_owned);
  EXPECT_EQ(p.format_version, 0);
  EXPECT_TRUE(p.id.empty() && p.version.empty() && p.name.empty() && p.root.empty());
  EXPECT_TRUE(p.targets.empty() && p.features.empty() && p.options.empty());

  ModFeature f;
  EXPECT_EQ(f.group, "General");
  EXPECT_FALSE(f.default_enabled);
  EXPECT_FALSE(f.presentation_only);
  EXPECT_TRUE(f.description.empty() && f.plugins.empty());

  ModOption o;
  EXPECT_EQ(o.type, MOD_OPTION_BOOLEAN);
  EXPECT_EQ(o.default_value, "false");
  EXPECT_EQ(o.min, 0);
  EXPECT_EQ(o.max, 1);
  EXPECT_EQ(o.step, 1);
  EXPECT_TRUE(o.group.empty() && o.choices.empty());

  ModResource r;
  EXPECT_TRUE(r.required);
  EXPECT_EQ(r.size, 0);

  ModVariant v;
  EXPECT_FALSE(v.has_selector_wram);
  EXPECT_EQ(v.wram_addr, 0u);
  EXPECT_EQ(v.wram_value, 0);
  EXPECT_EQ(v.boot_entry, 0u);
  EXPECT_EQ(v.selector_order, 0);
  EXPECT_TRUE(v.boot_pokes.empty());
}

TEST(ModPackage, LookupsReturnFirstExactMatch) {
  // The duplicates are deliberate. Features 1 and 2 are both "beta", so comparing addresses, not
  // ids, shows which one was found. Option 0 has the id "x" as well but belongs to "alpha", so a
  // search by id alone would wrongly return it for "beta".
  ModPackage p;
  p.features.resize(3);
  p.features[0].id = "alpha";
  p.features[1].id = "beta";
  p.features[2].id = "beta";
  p.options.resize(3);
  p.options[0].feature = "alpha", p.options[0].id = "x";
  p.options[1].feature = "beta", p.options[1].id = "x";
  p.options[2].feature = "beta", p.options[2].id = "x";
  p.resources.resize(2);
  p.resources[0].feature = "beta", p.resources[0].id = "rom";
  p.resources[1].feature = "beta", p.resources[1].id = "rom";

  EXPECT_EQ(mod_package_find_feature(p, "beta"), &p.features[1]);
  EXPECT_EQ(mod_package_find_feature(p, "Beta"), nullptr);
  EXPECT_EQ(mod_package_find_feature(p, "bet"), nullptr);
  EXPECT_EQ(mod_package_find_option(p, "beta", "x"), &p.options[1]);
  EXPECT_EQ(mod_package_find_option(p, "gamma", "x"), nullptr);
  EXPECT_EQ(mod_package_find_resource(p, "beta", "rom"), &p.resources[0]);
  EXPECT_EQ(mod_package_find_resource(p, "alpha", "rom"), nullptr);
}

} // namespace
