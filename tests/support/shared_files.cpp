// Whether a test that needs a file of the public test material runs, skips or fails.
#include "support/shared_files.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

static bool file_readable(const char *path) {
  FILE *f = path ? fopen(path, "rb") : nullptr;
  if (!f) return false;
  fclose(f);
  return true;
}

SharedFileVerdict shared_file_verdict(const char *path) {
  if (file_readable(path)) return SHARED_FILE_PRESENT;
  const char *ci = getenv("CI");
  return ci && strcmp(ci, "true") == 0 ? SHARED_FILE_FAIL : SHARED_FILE_SKIP;
}
