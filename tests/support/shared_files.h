// The public test material in ../shared/ (cartridges, vectors). A test that reads a file of
// it starts with REQUIRE_SHARED_FILE(path): a missing file skips the test with a message,
// but with CI=true it fails the test, so that a green CI run means the public suites ran.
#pragma once
#include <gtest/gtest.h>

enum SharedFileVerdict { SHARED_FILE_PRESENT, SHARED_FILE_SKIP, SHARED_FILE_FAIL };

// What a test does about `path`: present, missing (skip), or missing with CI=true (fail).
SharedFileVerdict shared_file_verdict(const char *path);

#define REQUIRE_SHARED_FILE(path)                                                        \
  do {                                                                                   \
    const char *shared_path_ = (path);                                                   \
    SharedFileVerdict shared_verdict_ = shared_file_verdict(shared_path_);               \
    if (shared_verdict_ == SHARED_FILE_FAIL)                                             \
      FAIL() << "missing " << shared_path_ << " (with CI=true the public test material " \
             << "must be present)";                                                      \
    if (shared_verdict_ == SHARED_FILE_SKIP) GTEST_SKIP() << "missing " << shared_path_; \
  } while (0)
