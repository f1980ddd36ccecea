// Tests of the binding files run in a fresh folder of their own, with the library's
// process-wide state (the config path, the pad stores, the keyboard binding tables, the
// atomic writer's operations) as at process start before and after each test.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "support/test_files.h"

class BindingDirTest : public testing::Test {
public:
  // The path of a file in the test folder.
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  // Writes text as the whole file (bytes as given); the file's bytes, or "<missing>".
  void write(const std::string &name, const std::string &text) const;
  std::string read(const std::string &name) const;
  bool exists(const std::string &name) const;
  // Whether a temporary file of the atomic writer for `name` ("<name>.tmp...") is left.
  bool temp_left(const std::string &name) const { return test_dir_has_prefix(dir_, name + ".tmp"); }
  bool is_dir(const std::string &name) const;
  // Compares the file with tests/launcher_lib/fixtures/<golden>. With
  // MORVEK_WRITE_GOLDEN=1 the golden file is written from the file instead.
  void expect_golden(const std::string &name, const std::string &golden) const;

protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir_;
};

// The bytes of tests/launcher_lib/fixtures/<name>.
std::string binding_fixture(const std::string &name);
