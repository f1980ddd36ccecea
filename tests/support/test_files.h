// Whole-file reads and writes for tests.
#pragma once
#include <string>

// The file's bytes, or `missing` when it cannot be opened.
std::string test_file_read(const std::string &path, const std::string &missing = "<missing>");
// Writes text as the whole file; false when it cannot be created.
bool test_file_write(const std::string &path, const std::string &text);
// Whether path is a symbolic link that reads target.
bool test_link_reads(const std::string &path, const std::string &target);
// Whether the folder holds an entry whose name begins with `prefix`.
bool test_dir_has_prefix(const std::string &folder, const std::string &prefix);
// A new, empty folder "<stem>_XXXXXX" (a unique name) in the tests' output folder, for one
// test; "" with errno set when it cannot be made.
std::string test_temp_dir(const std::string &stem);

// Sets an environment variable (null value: unsets it) for the life of the object and
// puts back what was there before.
class TestEnv {
public:
  TestEnv(const char *name, const char *value);
  ~TestEnv();
  TestEnv(const TestEnv &) = delete;
  TestEnv &operator=(const TestEnv &) = delete;

private:
  std::string name_, old_;
  bool had_;
};
