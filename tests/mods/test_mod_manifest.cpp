// Manifest reader: one small manifest per row with the message it must give or the fields
// it must store.
#include "mods/mod_manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// 64 lowercase hex digits, the shape the reader accepts for a sha256. It is a macro, not a
// constant, so that it can be joined to neighbouring string literals: SHA_A "0" in the bad_sha256
// row makes a 65-digit value that must be refused.
#define SHA_A "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
// Same shape as SHA_A but a different value, so the all_strings row would notice if sha256 and
// normalized_sha256 were stored in each other's field.
#define SHA_B "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210"

// A valid package: the package keys, one target and the feature "main".
#define PKG "format_version = 1\nid = \"demo\"\nversion = \"1.0\"\nname = \"Demo\"\n"
// Three lines: the header and the two keys that a target must have. Leaving out game_id or using
// capitals in the hash gives "manifest has an invalid target".
#define TARGET "[[target]]\ngame_id = \"title\"\nrom_sha256 = \"" SHA_A "\"\n"
// Ends inside a [[feature]] section, so keys appended after it belong to that feature and not to
// the package.
#define MAIN "[[feature]]\nid = \"main\"\nname = \"Main\"\n"
#define BASE PKG TARGET MAIN // 10 lines
// Once this is appended, later keys go to "extra", and rows can tell the features apart by index:
// main is 0, extra is 1.
#define SECOND "[[feature]]\nid = \"extra\"\nname = \"Extra\"\n"

// Creates the directory but not the file, so tests can also use the path for something that must
// be missing, a directory or a FIFO. A directory that already exists is fine.
fs::path fixture_path(const std::string &name) {
  fs::path dir = fs::path(MORVEK_TEST_OUT_DIR) / "mod_manifest";
  fs::create_directories(dir);
  return dir / (name + ".toml");
}

// Binary mode keeps bytes such as \r\n and the byte order mark exactly as the row gives them. The
// stream is a temporary that dies at the end of its statement, so the text is flushed and the file
// closed before the path is returned. A file left by an earlier run is overwritten.
fs::path write_fixture(const std::string &name, const std::string &text) {
  fs::path p = fixture_path(name);
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

// One case of a table. A row with an error text needs no check; an accepted row may leave check
// null when acceptance alone is the point.
struct Row {
  const char *name;
  std::string text;
  const char *error; // null: the manifest is accepted
  // A plain function pointer, so the lambdas in the tables must not capture anything.
  void (*check)(const ModPackage &);
};

// Writes each row to its own file, named from group and row name, and parses it into a fresh
// package. Nothing one row stored can reach the next, and a failing row does not stop those after
// it.
void run_rows(const char *group, const Row *rows, size_t count) {
  for (size_t i = 0; i < count; i++) {
    const Row &r = rows[i];
    ModPackage pkg;
    std::string err;
    fs::path p = write_fixture(std::string(group) + "_" + r.name, r.text);
    bool ok = mod_manifest_parse(p, pkg, &err);
    if (r.error) {
      EXPECT_FALSE(ok) << r.name;
      // The whole message is compared, including any line number, so a manifest refused for the
      // wrong reason fails the row too.
      EXPECT_EQ(err, r.error) << r.name;
    } else {
      EXPECT_TRUE(ok) << r.name << ": " << err;
      // An accepted manifest must leave the error text untouched; a message together with a true
      // result counts as a failure.
      EXPECT_EQ(err, "") << r.name;
      // The checks index straight into vectors such as features[0], which a failed parse may have
      // left empty, so they run only after success.
      if (ok && r.check)
        r.check(pkg);
    }
  }
}

TEST(ModManifest, LinesAndHeaders) {
  const Row rows[] = {
      {"empty_file", "", "manifest is missing required package fields", nullptr},
      {"comments_only", "# one\n\n   # two\n", "manifest is missing required package fields", nullptr},
      {"bom_before_comment", "\xEF\xBB\xBF# note\n" BASE, "invalid manifest line 1", nullptr},
      {"bom_before_header", "\xEF\xBB\xBF[[target]]\n", "invalid manifest line 1", nullptr},
      {"bare_word_line", BASE "\n# c\nhello\n", "invalid manifest line 13", nullptr},
      {"single_bracket_header", BASE "[feature]\n", "invalid manifest line 11", nullptr},
      {"capital_in_header", BASE "[[Feature]]\n", "unsupported manifest section [[Feature]]", nullptr},
      {"empty_header", BASE "[[]]\n", "unsupported manifest section [[]]", nullptr},
      {"blank_header", BASE "[[  ]]\n", "unsupported manifest section [[]]", nullptr},
      {"unknown_header", BASE "[[mod]]\n", "unsupported manifest section [[mod]]", nullptr},
      {"three_bytes_not_header", BASE "[[]\n", "invalid manifest line 11", nullptr},
      {"blanks_inside_header", PKG TARGET "[[ feature ]]\nid = \"main\"\nname = \"Main\"\n", nullptr,
       [](const ModPackage &p) { ASSERT_EQ(p.features.size(), 1u); }},
      {"crlf_and_no_final_newline",
       "format_version = 1\r\nid = \"demo\"\r\nversion = \"1.0\"\r\nname = \"Demo\"\r\n[[target]]\r\n"
       "game_id = \"title\"\r\nrom_sha256 = \"" SHA_A "\"\r\n[[feature]]\r\nid = \"main\"\r\nname = \"Main\"",
       nullptr, [](const ModPackage &p) { EXPECT_EQ(p.features[0].name, "Main"); }},
      {"indented_and_commented",
       "  format_version = 1 # v\n\tid = \"demo\"\nversion = \"1.0\"\nname = \"Demo\"\n  [[target]]  # t\n"
       "game_id = \"title\"\nrom_sha256 = \"" SHA_A "\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\n",
       nullptr, [](const ModPackage &p) { EXPECT_EQ(p.id, "demo"); }},
      {"hash_after_escaped_quote", BASE "description = \"say \\\"#1\\\" # x\" # cut\n", nullptr,
       [](const ModPackage &p) { EXPECT_EQ(p.features[0].description, "say \"#1\" # x"); }},
      {"blank_key", BASE "= \"x\"\n", "invalid or unsupported manifest field '' on line 11",
       nullptr},
  };
  run_rows("lines", rows, std::size(rows));
}

// Two kinds of failure meet here. A bad key or value is reported with its line as soon as it is
// read, which is why format_version 2 does not end in the "missing" message. A missing field, or a
// package id with a capital, shows up only in the check of the whole manifest, which has no line
// number. In target_upper_sha the first target is good and the second is not: one bad target is
// enough.
TEST(ModManifest, PackageAndFeatureKeys) {
  const Row rows[] = {
      {"format_version_2", "format_version = 2\n", "invalid or unsupported manifest field 'format_version' on line 1",
       nullptr},
      {"format_version_quoted", "\nformat_version = \"1\"\n",
       "invalid or unsupported manifest field 'format_version' on line 2", nullptr},
      {"format_version_missing", "id = \"demo\"\nversion = \"1\"\nname = \"D\"\n" TARGET MAIN,
       "manifest is missing required package fields", nullptr},
      {"bare_word_string", "format_version = 1\nid = demo\n", "invalid or unsupported manifest field 'id' on line 2",
       nullptr},
      {"unknown_package_key", "format_version = 1\nhomepage = \"x\"\n",
       "invalid or unsupported manifest field 'homepage' on line 2", nullptr},
      {"author_after_header", BASE "author = \"Me\"\n", "invalid or unsupported manifest field 'author' on line 11",
       nullptr},
      {"resolver_other", "resolver = \"script\"\n", "invalid or unsupported manifest field 'resolver' on line 1",
       nullptr},
      {"package_fields", PKG "author = \"A\"\ndescription = \"D\\tE\"\nlicense = \"MIT\"\nresolver = \"declarative\"\n"
                         "save_compatibility = \"none\"\n" TARGET MAIN,
       nullptr,
       [](const ModPackage &p) {
         EXPECT_EQ(p.format_version, 1);
         EXPECT_EQ(p.version, "1.0");
         EXPECT_EQ(p.author, "A");
         // The manifest holds a backslash and a t inside the quotes; the reader turns the pair
         // into one tab character.
         EXPECT_EQ(p.description, "D\tE");
         EXPECT_EQ(p.license, "MIT");
         EXPECT_FALSE(p.engine_owned);
         // The reader was given a path but does not fill root from it.
         EXPECT_TRUE(p.root.empty());
       }},
      {"last_repeat_wins", PKG "name = \"Second\"\n" TARGET MAIN "name = \"Main 2\"\n", nullptr,
       [](const ModPackage &p) {
         // A repeated key is not an error: the later value replaces the earlier one. The third
         // name in this manifest stands after the [[feature]] header, so it changes the feature
         // and leaves the package name at "Second".
         EXPECT_EQ(p.name, "Second");
         EXPECT_EQ(p.features[0].name, "Main 2");
       }},
      {"bad_package_id", "format_version = 1\nid = \"Demo\"\nversion = \"1\"\nname = \"D\"\n" TARGET MAIN,
       "manifest is missing required package fields", nullptr},
      {"no_target", PKG MAIN, "manifest is missing required package fields", nullptr},
      {"no_feature", PKG TARGET, "manifest is missing required package fields", nullptr},
      {"target_upper_sha", PKG "[[target]]\ngame_id = \"t\"\nrom_sha256 = \"" SHA_A "\"\n[[target]]\ngame_id = "
                           "\"t\"\nrom_sha256 = \"0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef\"\n" MAIN,
       "manifest has an invalid target", nullptr},
      {"target_empty_game", PKG "[[target]]\nrom_sha256 = \"" SHA_A "\"\n" MAIN, "manifest has an invalid target",
       nullptr},
      {"duplicate_feature", BASE MAIN, "manifest has an invalid or duplicate feature", nullptr},
      {"feature_without_name", BASE "[[feature]]\nid = \"x\"\n", "manifest has an invalid or duplicate feature",
       nullptr},
      {"feature_flags", BASE "default_enabled = true\npresentation_only = true\ngroup = \"Look\"\n" SECOND, nullptr,
       [](const ModPackage &p) {
         // The flags were appended to BASE before the second header, so they belong to feature 0
         // and must not leak into feature 1.
         EXPECT_TRUE(p.features[0].default_enabled);
         EXPECT_TRUE(p.features[0].presentation_only);
         EXPECT_EQ(p.features[0].group, "Look");
         // A feature that gives no group gets "General".
         EXPECT_EQ(p.features[1].group, "General");
         EXPECT_FALSE(p.features[1].default_enabled);
       }},
      {"feature_flag_not_bool", BASE "default_enabled = 1\n",
       "invalid or unsupported manifest field 'default_enabled' on line 11", nullptr},
  };
  run_rows("package", rows, std::size(rows));
}

// A [[plugin]] section is held back until the next header or the end of the file and only then
// attached to its feature. So the feature must already have been read: plugin_before_feature fails
// although "main" follows directly. A section with one of its two keys is an error, while one with
// neither is dropped without a message.
TEST(ModManifest, Plugins) {
  const Row rows[] = {
      {"plugin_before_feature", PKG TARGET "[[plugin]]\nfeature = \"main\"\nid = \"p\"\n" MAIN,
       "plugin has an invalid feature or id", nullptr},
      {"plugin_claimed_twice", BASE SECOND "[[plugin]]\nfeature = \"main\"\nid = \"fx\"\n[[plugin]]\nfeature = "
                                           "\"main\"\nid = \"fx\"\n",
       nullptr,
       [](const ModPackage &p) {
         // Claims are appended without looking for duplicates. The second claim has no header
         // after it, so it also shows that the end of the file attaches a waiting plugin.
         EXPECT_EQ(p.features[0].plugins, (std::vector<std::string>{"fx", "fx"}));
         EXPECT_TRUE(p.features[1].plugins.empty());
       }},
      {"plugin_of_last_feature_then_more", BASE SECOND "[[plugin]]\nid = \"b\"\nfeature = \"extra\"\n"
                                                      "[[feature]]\nid = \"third\"\nname = \"T\"\n"
                                                      "[[plugin]]\nfeature = \"main\"\nid = \"a\"\n",
       nullptr,
       [](const ModPackage &p) {
         // The plugin is attached by feature id, not to the feature read last: "third" is the
         // latest one here, yet "a" goes to "main".
         EXPECT_EQ(p.features[0].plugins, (std::vector<std::string>{"a"}));
         // This section gives id before feature; the order of the keys does not matter.
         EXPECT_EQ(p.features[1].plugins, (std::vector<std::string>{"b"}));
       }},
      {"plugin_invalid_id", BASE "[[plugin]]\nfeature = \"main\"\nid = \"Bad\"\n",
       "plugin has an invalid feature or id", nullptr},
      {"plugin_without_id", BASE "[[plugin]]\nfeature = \"main\"\n[[feature]]\nid = \"x\"\nname = \"X\"\n",
       "plugin has an invalid feature or id", nullptr},
      {"plugin_without_keys", BASE "[[plugin]]\n[[plugin]]\n", nullptr,
       [](const ModPackage &p) { EXPECT_TRUE(p.features[0].plugins.empty()); }},
      {"plugin_unknown_key", BASE "[[plugin]]\nname = \"x\"\n",
       "invalid or unsupported manifest field 'name' on line 12", nullptr},
  };
  run_rows("plugin", rows, std::size(rows));
}

#define OPTION(extra) "[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"Speed\"\n" extra
// Carries no option id: a choice belongs to the last [[option]] above it, so the order in which
// rows join these macros matters.
#define CHOICE(v, l) "[[option.choice]]\nvalue = \"" v "\"\nlabel = \"" l "\"\n"

// An integer default must lie on the grid that starts at min: with min 1, step 3 and max 10 the
// values are 1, 4, 7 and 10, so default 3 is refused. The extreme row spans 2^64 - 1, more than a
// signed 64-bit number holds; that span divides by 3, so the default at max is valid. A bare
// number is stored in plain form (007 becomes "7"), a quoted one as written. An option id must be
// unique only within its feature.
TEST(ModManifest, Options) {
  const Row rows[] = {
      {"choice_before_option", BASE CHOICE("a", "A"), "option.choice appears before option", nullptr},
      {"choice_after_boolean_option", BASE OPTION("") CHOICE("a", "A"), nullptr,
       [](const ModPackage &p) {
         // Choices under an option that is not of type choice are stored, not refused.
         ASSERT_EQ(p.options[0].choices.size(), 1u);
         // The option gave no type, and boolean is what it gets. It gave no default either, and
         // that is accepted.
         EXPECT_EQ(p.options[0].type, MOD_OPTION_BOOLEAN);
         EXPECT_EQ(p.options[0].choices[0].label, "A");
       }},
      {"choice_goes_to_last_option", BASE SECOND OPTION("type = \"choice\"\ndefault = \"b\"\n")
                                         "[[option]]\nfeature = \"extra\"\nid = \"o2\"\nlabel = \"O2\"\n"
                                         "[[option.choice]]\nvalue = \"b\"\nlabel = \"B\"\n",
       "Speed has an unknown choice", nullptr},
      {"default_not_a_choice", BASE OPTION("type = \"choice\"\ndefault = \"c\"\n") CHOICE("a", "A") CHOICE("b", "B"),
       "Speed has an unknown choice", nullptr},
      {"choice_option_without_choices", BASE OPTION("type = \"choice\"\ndefault = \"a\"\n"),
       "Speed has an unknown choice", nullptr},
      {"choice_with_empty_label", BASE OPTION("type = \"choice\"\ndefault = \"a\"\n") CHOICE("a", "A") CHOICE("b", ""),
       "choice option has no valid choices", nullptr},
      {"choice_option_stored", BASE OPTION("type = \"choice\"\ndefault = \"b\"\ngroup = \"G\"\n") CHOICE("a", "A")
                                   CHOICE("b", "B"),
       nullptr,
       [](const ModPackage &p) {
         const ModOption &o = p.options[0];
         EXPECT_EQ(o.type, MOD_OPTION_CHOICE);
         EXPECT_EQ(o.default_value, "b");
         EXPECT_EQ(o.group, "G");
         ASSERT_EQ(o.choices.size(), 2u);
         // Choices keep the order of the file: "a" is first and "b" second.
         EXPECT_EQ(o.choices[1].value, "b");
       }},
      {"boolean_default_yes", BASE OPTION("default = \"yes\"\n"), "Speed must be true or false", nullptr},
      {"integer_step_0", BASE OPTION("type = \"integer\"\nmin = 0\nmax = 10\nstep = 0\ndefault = 0\n"),
       "Speed is outside its allowed range", nullptr},
      {"integer_without_default", BASE OPTION("type = \"integer\"\nmin = 0\nmax = 10\n"),
       "Speed is outside its allowed range", nullptr},
      {"integer_off_grid", BASE OPTION("type = \"integer\"\nmin = 1\nmax = 10\nstep = 3\ndefault = 3\n"),
       "Speed is outside its allowed range", nullptr},
      {"integer_extreme_range",
       BASE OPTION("type = \"integer\"\nmin = -9223372036854775808\nmax = 9223372036854775807\nstep = 3\n"
                   "default = 9223372036854775807\n"),
       nullptr, [](const ModPackage &p) { EXPECT_EQ(p.options[0].min, INT64_MIN); }},
      {"default_007", BASE OPTION("type = \"integer\"\nmax = 10\ndefault = 007\n"), nullptr,
       [](const ModPackage &p) { EXPECT_EQ(p.options[0].default_value, "7"); }},
      {"default_plus_sign", BASE OPTION("type = \"integer\"\nmax = 10\ndefault = +3\n"), nullptr,
       [](const ModPackage &p) { EXPECT_EQ(p.options[0].default_value, "3"); }},
      {"default_bare_true", BASE OPTION("default = true\n"), nullptr,
       [](const ModPackage &p) { EXPECT_EQ(p.options[0].default_value, "true"); }},
      {"default_string_kept", BASE OPTION("type = \"choice\"\ndefault = \"x\"\n") CHOICE("x", "X"), nullptr,
       [](const ModPackage &p) { EXPECT_EQ(p.options[0].default_value, "x"); }},
      {"default_string_of_digits", BASE OPTION("type = \"integer\"\nmax = 10\ndefault = \"007\"\n"), nullptr,
       [](const ModPackage &p) { EXPECT_EQ(p.options[0].default_value, "007"); }},
      {"default_bare_word", BASE OPTION("default = yes\n"), "invalid or unsupported manifest field 'default' on line 15",
       nullptr},
      {"type_unknown", BASE OPTION("type = \"float\"\n"), "invalid or unsupported manifest field 'type' on line 15",
       nullptr},
      {"min_hex", BASE OPTION("min = 0x10\n"), "invalid or unsupported manifest field 'min' on line 15", nullptr},
      {"option_unknown_feature", BASE "[[option]]\nfeature = \"nope\"\nid = \"o\"\nlabel = \"O\"\n",
       "manifest has an invalid option", nullptr},
      {"option_without_label", BASE "[[option]]\nfeature = \"main\"\nid = \"o\"\n", "manifest has an invalid option",
       nullptr},
      {"option_duplicate_pair", BASE OPTION("") OPTION(""), "manifest has an invalid option", nullptr},
      {"same_option_id_other_feature", BASE SECOND OPTION("") "[[option]]\nfeature = \"extra\"\nid = \"speed\"\n"
                                                             "label = \"S2\"\n",
       nullptr, [](const ModPackage &p) { EXPECT_EQ(p.options.size(), 2u); }},
  };
  run_rows("option", rows, std::size(rows));
}

#define RESOURCE(extra) "[[resource]]\nfeature = \"main\"\nid = \"rom\"\nlabel = \"ROM\"\n" extra

// [[resource]] and [[external_rom]] fill the same list, so their ids clash within a feature. An
// explicit size must be positive. Format names are matched with their case: "Folder" is not the
// folder format and gets the defaults of a plain file. Hashes must have the exact length and
// lowercase digits.
TEST(ModManifest, Resources) {
  const Row rows[] = {
      {"size_0", BASE RESOURCE("size = 0\n"), "invalid or unsupported manifest field 'size' on line 15", nullptr},
      {"size_negative", BASE RESOURCE("size = -1\n"), "invalid or unsupported manifest field 'size' on line 15",
       nullptr},
      {"size_and_required", BASE RESOURCE("size = 4194304\nrequired = false\n"), nullptr,
       [](const ModPackage &p) {
         EXPECT_EQ(p.resources[0].size, 4194304);
         EXPECT_FALSE(p.resources[0].required);
       }},
      {"plain_file_defaults", BASE RESOURCE(""), nullptr,
       [](const ModPackage &p) {
         const ModResource &r = p.resources[0];
         // 0 stands for "no size given". It cannot be mistaken for a stated size, because a
         // manifest that says size = 0 is refused.
         EXPECT_EQ(r.size, 0);
         EXPECT_TRUE(r.required);
         EXPECT_EQ(r.file_patterns, "*");
         EXPECT_EQ(r.file_description, "Owner resource");
       }},
      {"n64_defaults", BASE RESOURCE("format = \"n64\"\n"), nullptr,
       [](const ModPackage &p) {
         EXPECT_EQ(p.resources[0].file_patterns, "*.z64,*.v64,*.n64");
         EXPECT_EQ(p.resources[0].file_description, "Nintendo 64 ROM");
       }},
      {"n64_with_own_patterns", BASE RESOURCE("format = \"n64\"\nfile_patterns = \"*.z64\"\n"), nullptr,
       [](const ModPackage &p) {
         // The two texts get their defaults separately: the manifest's own pattern stays, and the
         // description it left out is still filled in.
         EXPECT_EQ(p.resources[0].file_patterns, "*.z64");
         EXPECT_EQ(p.resources[0].file_description, "Nintendo 64 ROM");
       }},
      {"folder_keeps_empty_texts", BASE RESOURCE("format = \"folder\"\n") "[[external_rom]]\nfeature = \"main\"\n"
                                                                         "id = \"dir\"\nlabel = \"D\"\nformat = \"directory\"\n",
       nullptr,
       [](const ModPackage &p) {
         // Stops the check here if an entry is missing; the loop below would otherwise pass on an
         // empty list.
         ASSERT_EQ(p.resources.size(), 2u);
         for (const ModResource &r : p.resources) {
           // Folder formats get no default texts. The first entry says "folder" and the second
           // "directory", and both must be treated alike.
           EXPECT_EQ(r.file_patterns, "");
           EXPECT_EQ(r.file_description, "");
         }
       }},
      {"capital_folder_is_file", BASE RESOURCE("format = \"Folder\"\n"), nullptr,
       [](const ModPackage &p) { EXPECT_EQ(p.resources[0].file_patterns, "*"); }},
      {"all_strings", BASE RESOURCE("description = \"d\"\nidentity = \"snes.msu1.pack\"\nnormalized_sha1 = "
                                    "\"0123456789abcdef0123456789abcdef01234567\"\nnormalized_sha256 = \"" SHA_A
                                    "\"\nsha256 = \"" SHA_B "\"\nshared_key = \"msu.pack\"\nfile_description = \"F\"\n"),
       nullptr,
       [](const ModPackage &p) {
         const ModResource &r = p.resources[0];
         EXPECT_EQ(r.identity, "snes.msu1.pack");
         EXPECT_EQ(r.normalized_sha256, SHA_A);
         EXPECT_EQ(r.sha256, SHA_B);
         EXPECT_EQ(r.shared_key, "msu.pack");
         EXPECT_EQ(r.file_description, "F");
         // Only the description was given, so the pattern still falls back to the default.
         EXPECT_EQ(r.file_patterns, "*");
       }},
      {"bad_shared_key", BASE RESOURCE("shared_key = \"Shared\"\n"),
       "manifest has an invalid shared resource key or sha256", nullptr},
      {"bad_normalized_sha256", BASE RESOURCE("normalized_sha256 = \"abc\"\n"),
       "manifest has an invalid shared resource key or sha256", nullptr},
      {"resource_unknown_feature", BASE "[[resource]]\nfeature = \"x\"\nid = \"rom\"\nlabel = \"ROM\"\n",
       "manifest has an invalid resource", nullptr},
      {"resource_and_external_rom_share_ids", BASE RESOURCE("") "[[external_rom]]\nfeature = \"main\"\nid = \"rom\"\n"
                                                                "label = \"R\"\n",
       "manifest has an invalid resource", nullptr},
      {"bad_sha1_length", BASE RESOURCE("normalized_sha1 = \"0123456789abcdef\"\n"),
       "manifest has an invalid resource sha1", nullptr},
      {"bad_sha1_case", BASE RESOURCE("normalized_sha1 = \"0123456789ABCDEF0123456789abcdef01234567\"\n"),
       "manifest has an invalid resource sha1", nullptr},
      {"bad_sha256", BASE RESOURCE("sha256 = \"" SHA_A "0\"\n"), "manifest has an invalid resource sha256", nullptr},
  };
  run_rows("resource", rows, std::size(rows));
}

#define VARIANT(extra) "[[variant]]\nfeature = \"main\"\nid = \"hard\"\nmodule = \"hard_mod\"\n" extra
// Leaves out file on purpose, so PATCH("") alone is already an invalid patch. The validation order
// rows rely on that.
#define PATCH(extra) "[[patch]]\nfeature = \"main\"\nid = \"fix\"\n" extra

// Unlike option ids, a variant id must be unique in the whole package, not just in its feature. A
// variant may name only a patch or source_rom of its own feature. Patch files must be relative
// paths: "..", a drive letter and a leading slash or backslash are refused. In
// patch_leading_backslash the four backslashes become two in the file and one after the reader
// decodes the string.
TEST(ModManifest, VariantsAndPatches) {
  const Row rows[] = {
      {"variant_defaults", BASE VARIANT(""), nullptr,
       [](const ModPackage &p) {
         const ModVariant &v = p.variants[0];
         // With no names of its own, the variant uses its id both for display and for saves.
         EXPECT_EQ(v.display_name, "hard");
         EXPECT_EQ(v.save_namespace, "hard");
         EXPECT_FALSE(v.has_selector_wram);
         EXPECT_TRUE(v.boot_pokes.empty());
       }},
      {"variant_fields",
       BASE RESOURCE("") VARIANT("display_name = \"Hard\"\nsave_namespace = \"h\"\nselector_group = \"g\"\n"
                                 "selector_order = -3\nselector_wram = \"0x1FFFF=255\"\nboot_pokes = \"1=1\"\n"
                                 "boot_pokes = \"0x7E0010 = 0x7F, ,0xFFFFFF=0,\"\nboot_entry = 0xFFFFFF\n"
                                 "source_rom = \"rom\"\n"),
       nullptr,
       [](const ModPackage &p) {
         const ModVariant &v = p.variants[0];
         EXPECT_EQ(v.display_name, "Hard");
         EXPECT_EQ(v.save_namespace, "h");
         EXPECT_EQ(v.selector_group, "g");
         EXPECT_EQ(v.selector_order, -3);
         EXPECT_TRUE(v.has_selector_wram);
         // The highest address accepted here: 0x20000 is refused by selector_wram_address_out. The
         // value beside it is also at its limit, since 256 is refused.
         EXPECT_EQ(v.wram_addr, 0x1FFFFu);
         EXPECT_EQ(v.wram_value, 255);
         ASSERT_EQ(v.boot_pokes.size(), 2u); // the second line replaced the first
         // The text splits at its commas into four pieces: a poke, a blank, a poke and an empty
         // end. Blank pieces are skipped, which leaves two, and blanks around the equals sign are
         // ignored. The limit of eight pokes likewise counts only the pieces that hold something.
         EXPECT_EQ(v.boot_pokes[0].address, 0x7E0010u);
         EXPECT_EQ(v.boot_pokes[0].value, 0x7F);
         EXPECT_EQ(v.boot_pokes[1].address, 0xFFFFFFu);
         // The largest value accepted; 0x1000000 is refused. The rows below show that double
         // quotes around the number are allowed and single quotes are not.
         EXPECT_EQ(v.boot_entry, 0xFFFFFFu);
         // The id was declared with [[resource]], so that section satisfies source_rom just as
         // [[external_rom]] does.
         EXPECT_EQ(v.source_rom, "rom");
       }},
      {"boot_entry_quoted", BASE VARIANT("boot_entry = \"0xFFFFFF\"\n"), nullptr,
       [](const ModPackage &p) { EXPECT_EQ(p.variants[0].boot_entry, 0xFFFFFFu); }},
      {"boot_entry_too_big", BASE VARIANT("boot_entry = 0x1000000\n"),
       "invalid or unsupported manifest field 'boot_entry' on line 15", nullptr},
      {"boot_entry_single_quotes", BASE VARIANT("boot_entry = '1'\n"),
       "invalid or unsupported manifest field 'boot_entry' on line 15", nullptr},
      {"selector_wram_address_out", BASE VARIANT("selector_wram = \"0x20000=1\"\n"),
       "invalid or unsupported manifest field 'selector_wram' on line 15", nullptr},
      {"selector_wram_value_out", BASE VARIANT("selector_wram = \"0x10=256\"\n"),
       "invalid or unsupported manifest field 'selector_wram' on line 15", nullptr},
      {"selector_wram_no_equals", BASE VARIANT("selector_wram = \"0x10\"\n"),
       "invalid or unsupported manifest field 'selector_wram' on line 15", nullptr},
      {"selector_wram_bare", BASE VARIANT("selector_wram = 0x10=1\n"),
       "invalid or unsupported manifest field 'selector_wram' on line 15", nullptr},
      {"boot_pokes_nine", BASE VARIANT("boot_pokes = \"1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8,9=9\"\n"),
       "invalid or unsupported manifest field 'boot_pokes' on line 15", nullptr},
      {"boot_pokes_eight_and_empty_pieces", BASE VARIANT("boot_pokes = \"1=1,,2=2,3=3,4=4,5=5,6=6,7=7,8=8,\"\n"),
       nullptr, [](const ModPackage &p) { EXPECT_EQ(p.variants[0].boot_pokes.size(), 8u); }},
      {"variant_without_module", BASE "[[variant]]\nfeature = \"main\"\nid = \"v\"\n",
       "manifest has an invalid or duplicate variant", nullptr},
      {"variant_id_under_two_features", BASE SECOND VARIANT("") "[[variant]]\nfeature = \"extra\"\nid = \"hard\"\n"
                                                               "module = \"m\"\n",
       "manifest has an invalid or duplicate variant", nullptr},
      {"source_rom_of_other_feature", BASE SECOND "[[external_rom]]\nfeature = \"extra\"\nid = \"rom\"\nlabel = \"R\"\n"
                                                  VARIANT("source_rom = \"rom\"\n"),
       "variant 'hard' names a source_rom that is not an external_rom of its feature", nullptr},
      {"source_rom_external_rom", BASE "[[external_rom]]\nfeature = \"main\"\nid = \"base\"\nlabel = \"R\"\n"
                                       VARIANT("source_rom = \"base\"\n"),
       nullptr, [](const ModPackage &p) { EXPECT_EQ(p.variants[0].source_rom, "base"); }},
      {"patch_of_other_feature", BASE SECOND "[[patch]]\nfeature = \"extra\"\nid = \"fix\"\nfile = \"a.ips\"\n"
                                             VARIANT("patch = \"fix\"\n"),
       "variant 'hard' names a patch that is not declared by its feature", nullptr},
      {"patch_dotdot", BASE PATCH("file = \"../a.ips\"\n"), "manifest has an invalid patch", nullptr},
      {"patch_drive", BASE PATCH("file = \"c:a.ips\"\n"), "manifest has an invalid patch", nullptr},
      {"patch_leading_slash", BASE PATCH("file = \"/a.ips\"\n"), "manifest has an invalid patch", nullptr},
      {"patch_leading_backslash", BASE PATCH("file = \"\\\\a.ips\"\n"), "manifest has an invalid patch", nullptr},
      {"patch_without_file", BASE PATCH(""), "manifest has an invalid patch", nullptr},
      {"patch_duplicate", BASE PATCH("file = \"a\"\n") PATCH("file = \"b\"\n"), "manifest has an invalid patch",
       nullptr},
      {"patch_bad_target", BASE PATCH("file = \"p/a.ips\"\ntarget_sha256 = \"xyz\"\n"),
       "manifest has an invalid patch target_sha256", nullptr},
      {"patch_and_variant", BASE PATCH("file = \"p/a.ips\"\ntarget_sha256 = \"" SHA_A "\"\n") VARIANT("patch = \"fix\"\n"),
       nullptr,
       [](const ModPackage &p) {
         ASSERT_EQ(p.patches.size(), 1u);
         EXPECT_EQ(p.patches[0].file, "p/a.ips");
         // The variant stores the id of the patch, not its file; the match with the declared patch
         // is made by id and feature.
         EXPECT_EQ(p.variants[0].patch, "fix");
       }},
  };
  testing::internal::CaptureStderr(); // the accepted patch rows print their warning
  run_rows("variant", rows, std::size(rows));
  // Ends the capture. GoogleTest allows only one stderr capture at a time, so leaving it open
  // would abort the next test that starts one.
  testing::internal::GetCapturedStderr();
}

// Together the rows fix this order: targets, features; options, resource shared keys and hashes,
// resource ids, patches, variants. In shared_key_before_resource_ids, for example, the section
// also lacks feature, id and label, yet the message is about the key.
TEST(ModManifest, ValidationOrder) {
  // Each manifest breaks two rules: the earlier step's message wins.
  const Row rows[] = {
      {"target_before_feature", PKG "[[target]]\ngame_id = \"t\"\nrom_sha256 = \"x\"\n[[feature]]\nid = \"A\"\n",
       "manifest has an invalid target", nullptr},
      {"option_before_resource", BASE OPTION("default = \"no\"\n") "[[resource]]\nfeature = \"none\"\n",
       "Speed must be true or false", nullptr},
      {"shared_key_before_resource_ids", BASE "[[resource]]\nshared_key = \".x\"\n",
       "manifest has an invalid shared resource key or sha256", nullptr},
      {"resource_before_patch", BASE "[[resource]]\nfeature = \"main\"\nid = \"r\"\n" PATCH(""),
       "manifest has an invalid resource", nullptr},
      {"patch_before_variant", BASE PATCH("") "[[variant]]\n", "manifest has an invalid patch", nullptr},
  };
  run_rows("order", rows, std::size(rows));
}

TEST(ModManifest, MissingFileAndFilesThatAreNotRegular) {
  ModPackage pkg;
  std::string err;
  fs::path missing = fixture_path("does_not_exist");
  // A file of that name may be left from an earlier run; removing one that is not there is no
  // error.
  fs::remove(missing);
  EXPECT_FALSE(mod_manifest_parse(missing, pkg, &err));
  EXPECT_EQ(err, "cannot open manifest: " + missing.string());

  // Opening a directory for reading can succeed on Linux, so a plain check that the stream opened
  // would not be enough to give this message.
  fs::path dir = fixture_path("a_directory");
  fs::create_directories(dir);
  err.clear();
  EXPECT_FALSE(mod_manifest_parse(dir, pkg, &err));
  EXPECT_EQ(err, "cannot open manifest: " + dir.string());

  // A FIFO would block an ordinary open until a writer came; a device never ends.
  fs::path fifo = fixture_path("a_fifo");
  // mkfifo fails if the name already exists, as it would after a run that was stopped before the
  // removal below.
  fs::remove(fifo);
  // Must be an ASSERT: without the FIFO the loop would be parsing a missing file, which gives the
  // same message, and the test would pass without testing anything.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path &p : {fifo, fs::path("/dev/zero")}) {
    err.clear();
    // A reader that opened these like ordinary files would hang here instead of failing, since no
    // writer ever comes to the FIFO.
    EXPECT_FALSE(mod_manifest_parse(p, pkg, &err));
    EXPECT_EQ(err, "cannot open manifest: " + p.string());
  }
  fs::remove(fifo);

  // The failure must still be reported through the result when there is nowhere to write the
  // message. The path is still missing at this point.
  EXPECT_FALSE(mod_manifest_parse(missing, pkg, nullptr)); // no error text wanted
}

TEST(ModManifest, PatchWarningOncePerParse) {
  // Compared in full, with the final newline, so a second copy or other output on stderr fails the
  // test. The name 'demo' is the package id from PKG.
  const std::string warning = "morvek: package 'demo': [[patch]] patched-ROM recompilation is deprecated; "
                              "reimplement ROM-hack behavior as stock-ROM mods. Legacy manifest accepted for "
                              "compatibility.\n";
  // Two patches must give one warning, not two. The ids differ because a repeated id in the same
  // feature would be refused.
  fs::path with = write_fixture("warn_two_patches", BASE PATCH("file = \"a\"\n") "[[patch]]\nfeature = \"main\"\n"
                                                                                 "id = \"fix2\"\nfile = \"b\"\n");
  fs::path without = write_fixture("warn_none", BASE);
  // Has a patch, but one that is refused; the warning is for accepted manifests only.
  fs::path invalid = write_fixture("warn_invalid", BASE PATCH("file = \"../a\"\n"));
  // The second round shows that the warning comes with each parse. A flag that let it through once
  // per process would pass round 0 and fail round 1.
  for (int round = 0; round < 2; round++) {
    ModPackage pkg;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(mod_manifest_parse(with, pkg, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), warning) << "round " << round;
  }
  ModPackage a, b;
  std::string err;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(mod_manifest_parse(without, a, &err));
  EXPECT_FALSE(mod_manifest_parse(invalid, b, &err));
  // One capture covers both parses: neither the manifest without patches nor the refused one may
  // print anything.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ModManifest, StringFieldAndFlushInterfaces) {
  // Starts with a value so that the refused call below can be seen to leave it alone.
  std::string target = "old";
  EXPECT_FALSE(mod_manifest_string_field("bare", target));
  EXPECT_EQ(target, "old");
  // The function takes the raw text after the equals sign, quotes included, and stores what is
  // between them.
  EXPECT_TRUE(mod_manifest_string_field("\"new\"", target));
  EXPECT_EQ(target, "new");

  // Built by hand because two features with the same id could not come from a manifest: the reader
  // refuses duplicates. Here they show that the first match gets the plugin and the search stops
  // there.
  ModPackage pkg;
  pkg.features.resize(2);
  pkg.features[0].id = "a";
  pkg.features[1].id = "a";
  std::string feature, id, err;
  // With both strings empty there is nothing to attach, and that is a success. This is what lets
  // the reader call it when no plugin is waiting.
  EXPECT_TRUE(mod_manifest_flush_plugin(feature, id, pkg, &err)); // nothing pending
  feature = "a", id = "p";
  EXPECT_TRUE(mod_manifest_flush_plugin(feature, id, pkg, &err));
  EXPECT_EQ(pkg.features[0].plugins, (std::vector<std::string>{"p"}));
  EXPECT_TRUE(pkg.features[1].plugins.empty());
  // A successful flush empties both strings; otherwise the next call would attach the same plugin
  // again.
  EXPECT_TRUE(feature.empty() && id.empty());
  EXPECT_EQ(err, "");
  // The id is fine, but no feature is called "b", so the flush fails with the same message that a
  // bad id gives.
  feature = "b", id = "p";
  EXPECT_FALSE(mod_manifest_flush_plugin(feature, id, pkg, &err));
  EXPECT_EQ(err, "plugin has an invalid feature or id");
}

} // namespace
