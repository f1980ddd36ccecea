// Whether a test that needs a file of the public test material runs, skips or fails.
#include "support/shared_files.h"
#include "support/machine_fixture.h"
#include <cstdlib>
#include <cstring>

SharedFileVerdict shared_file_verdict(const char *path) {
  if (path && machine_fixture_file_exists(path)) return SHARED_FILE_PRESENT;
  const char *ci = getenv("CI");
  return ci && strcmp(ci, "true") == 0 ? SHARED_FILE_FAIL : SHARED_FILE_SKIP;
}
