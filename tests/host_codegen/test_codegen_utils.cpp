// The driver's small utilities: the JSON string lookup, the version comparison, path
// joins and the PATH entry test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "codegen_fixture.h"

namespace {

TEST(CodegenJson, StringValuesAndTheirEscapes) {
  struct {
    const char *text, *key, *want;
    int result;
  } cases[] = {
      {R"({"tag_name":"v1.2.1"})", "tag_name", "v1.2.1", 1},
      {R"({"name":"x\u00e9y"})", "name", "x?y", 1},          /* code 233 */
      {R"({"name":"\u0041B"})", "name", "AB", 1},             /* code 65 */
      {R"({"name":"say \"hi\""})", "name", "say \"hi\"", 1},  /* escaped quotes come out plain */
      {R"({"name":"a\\b\/c"})", "name", "a\\b/c", 1},
      {R"({"name":"t\tn\nr\rb\bf\f"})", "name", "t\tn\nr\rb\bf\f", 1},
      {R"({"name":"\u001fz"})", "name", "?z", 1},             /* below 32 */
      {R"({"name":"\u12g"})", "name", "?g", 1},               /* too few digits: the scan goes on at g */
      {R"({"name":"end\)", "name", "end\\", 1},                /* a backslash at the end stays */
      {R"({"name":"unterminated)", "name", "unterminated", 1},
      {R"({"name":""})", "name", "", 0},
      {R"({"name": "spaced"})", "name", "", 0},               /* the pattern has no blanks */
      {R"({"other":"x"})", "name", "", 0},
      {R"({"name":"first","name":"second"})", "name", "first", 1},
  };
  for (const auto &c : cases) {
    char out[64] = "junk";
    EXPECT_EQ(json_get_string(c.text, c.key, out, sizeof out), c.result) << c.text;
    EXPECT_STREQ(out, c.want) << c.text;
  }
  char small[4];
  EXPECT_EQ(json_get_string(R"({"k":"abcdef"})", "k", small, sizeof small), 1);
  EXPECT_STREQ(small, "abc");
  const std::string long_key(100, 'k');
  char out[8];
  EXPECT_EQ(json_get_string(("{\"" + long_key + "\":\"v\"}").c_str(), long_key.c_str(), out, sizeof out), 0);
}

TEST(CodegenVersion, OlderThanTheLatestRelease) {
  struct {
    const char *installed, *latest;
    int older;
  } cases[] = {
      {"1.2", "v1.2.1", 1},  {"v2.0", "1.10", 0}, {"1.2", "1.2", 0},     {"1.9", "1.10", 1},
      {"V1.2", "v1.3", 1},   {"1.2.1", "1.2", 0}, {"1.2-rc1", "1.2", 0}, {"1.2-rc1", "1.3", 1},
      {"1.x.3", "1.0.4", 1}, {"", "1.0", 1},      {"1.0", "", 0},        {"1..2", "1.0.3", 1},
      {"99999999999999999999999", "1", 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(toolchain_version_older(c.installed, c.latest), c.older) << c.installed << " vs " << c.latest;
}

TEST(CodegenPaths, JoinAddsOneSeparatorAndMustFit) {
  struct {
    const char *base, *rel, *want;
  } cases[] = {
      {"", "bin/cmake", "bin/cmake"},     {"/p", "bin", "/p/bin"},       {"/p/", "bin", "/p/bin"},
      {"C:\\p\\", "bin", "C:\\p\\bin"},  {"/p", "", "/p/"},
  };
  for (const auto &c : cases) {
    char out[64];
    EXPECT_EQ(path_join(out, sizeof out, c.base, c.rel), 1) << c.base;
    EXPECT_STREQ(out, c.want) << c.base;
  }
  char tight[8];
  EXPECT_EQ(path_join(tight, sizeof tight, "/abc", "de"), 1); /* "/abc/de" is 7 characters */
  EXPECT_EQ(path_join(tight, sizeof tight, "/abc", "def"), 0);
}

TEST_F(CodegenTest, PathPrependComparesWholeEntries) {
  struct {
    const char *path; /* null: unset */
    const char *want;
  } cases[] = {
      {"/p/bin2", "/p/bin:/p/bin2"},         /* a longer entry is not the folder */
      {"/x/p/bin", "/p/bin:/x/p/bin"},       /* nor one that ends with it */
      {"/a:/p/bin:/b", "/a:/p/bin:/b"},      /* already there: unchanged */
      {"/p/bin", "/p/bin"},
      {"/a:/p/bin", "/a:/p/bin"},
      {"", "/p/bin"},                        /* never an empty entry (the working folder) */
      {nullptr, "/p/bin"},
  };
  for (const auto &c : cases) {
    if (c.path)
      setenv("PATH", c.path, 1);
    else
      unsetenv("PATH");
    EXPECT_EQ(env_path_prepend("/p/bin"), 1);
    EXPECT_STREQ(getenv("PATH"), c.want) << (c.path ? c.path : "(unset)");
  }
  setenv("PATH", std::string(8190, 'x').c_str(), 1);
  EXPECT_EQ(env_path_prepend("/p/bin"), 0); /* does not fit: PATH stays */
  EXPECT_EQ(strlen(getenv("PATH")), 8190u);
}

} // namespace
