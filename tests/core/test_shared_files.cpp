// The rule for tests that read the public test material: a missing file skips the test,
// except with CI=true, where it fails it.
#include "support/shared_files.h"
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(SharedFiles, MissingFileSkipsLocallyAndFailsInCi) {
  const std::string present = MORVEK_TEST_OUT_DIR "/shared_files_present.bin";
  const std::string missing = MORVEK_TEST_OUT_DIR "/shared_files_missing.bin";
  FILE *f = fopen(present.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputc(1, f);
  fclose(f);
  remove(missing.c_str());
  struct Case {
    const std::string *path;
    const char *ci; /* null: unset */
    SharedFileVerdict want;
  } cases[] = {
      {&present, nullptr, SHARED_FILE_PRESENT}, {&present, "true", SHARED_FILE_PRESENT},
      {&missing, nullptr, SHARED_FILE_SKIP},    {&missing, "", SHARED_FILE_SKIP},
      {&missing, "false", SHARED_FILE_SKIP},    {&missing, "true", SHARED_FILE_FAIL},
  };
  const char *old = getenv("CI");
  std::string saved = old ? old : "";
  for (const Case &c : cases) {
    SCOPED_TRACE(*c.path + " CI=" + (c.ci ? c.ci : "(unset)"));
    if (c.ci) setenv("CI", c.ci, 1);
    else unsetenv("CI");
    EXPECT_EQ(shared_file_verdict(c.path->c_str()), c.want);
  }
  if (old) setenv("CI", saved.c_str(), 1);
  else unsetenv("CI");
}

}  // namespace
