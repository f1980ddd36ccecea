// Test fixture for the save-data tests: each test runs in a fresh directory of its own
// under the test output folder (slots and battery files are relative paths), removed
// afterwards unless the test failed, with the save directories at their defaults and the
// atomic writer's real file operations.
#pragma once
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/atomic_file_internal.h"
#include "snapshot/state_file.h"
#include "support/test_files.h"

class SaveDirTest : public ::testing::Test {
protected:
  char old_cwd_[PATH_MAX] = {};
  std::string dir_;

  void SetUp() override {
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    dir_ = test_temp_dir(stem_);
    ASSERT_FALSE(dir_.empty()) << strerror(errno);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    snprintf(g_save_dir, sizeof g_save_dir, "saves");
    g_quick_save_dir[0] = 0;
    g_atomic_file_ops = k_atomic_file_ops_real;
  }
  void TearDown() override {
    g_atomic_file_ops = k_atomic_file_ops_real;
    snprintf(g_save_dir, sizeof g_save_dir, "saves");
    g_quick_save_dir[0] = 0;
    ASSERT_EQ(chdir(old_cwd_), 0);
    if (HasFailure()) return; /* a failed test's files stay to be looked at */
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // The folder's name begins with this.
  explicit SaveDirTest(const char *stem = "saves") : stem_(stem) {}

private:
  const char *stem_;
};

// Whole file as a string of bytes; empty with ok false when it cannot be read.
static inline std::string read_file(const char *path, bool *ok = nullptr) {
  std::string out;
  FILE *f = fopen(path, "rb");
  if (ok) *ok = f != nullptr;
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

static inline bool write_file(const char *path, const std::string &bytes) {
  FILE *f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

static inline bool file_exists(const char *path) { return access(path, F_OK) == 0; }

// Names the atomic writer leaves nowhere once a write is over, done or failed: its
// temporary files ("<name>.tmp.<pid>.<n>") and the second names of old files on their way
// to ".bak" ("<name>.bak.tmp.<pid>.<n>"). The ones found in dir, comma separated.
static inline std::string atomic_leftovers(const char *dir) {
  std::string found;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.find(".tmp.") != std::string::npos || name.find(".bak.") != std::string::npos)
      found += (found.empty() ? "" : ",") + name;
  }
  return found;
}
