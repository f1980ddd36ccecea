// Launcher library tests that touch files run inside a fresh folder of their own (the
// selection files go to the current folder), with a zeroed context on the heap (the
// record is tens of kilobytes) and the executable's folder pointed at "exe" inside it.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "launcher_lib/context.h"

class LauncherDirTest : public testing::Test {
public:
  // Writes bytes as a file of the test folder.
  static void write(const std::string &name, const std::string &bytes);
  static std::string read(const std::string &name);
  static bool exists(const std::string &name);
  // Whether a temporary file of the atomic writer for `name` ("<name>.tmp...") is left.
  static bool temp_left(const std::string &name);
  // A file of `size` bytes whose content is a hole (no disk blocks).
  static void write_sparse(const std::string &name, long long size);
  // The absolute form of a name inside the test folder.
  std::string abs(const std::string &name) const { return dir_ + "/" + name; }

protected:
  void SetUp() override;
  void TearDown() override;
  TolvContext *ctx_ = nullptr;
  std::string dir_;

private:
  std::string old_cwd_;
  std::string exe_dir_; /* kept alive while the library points at it */
};

// The bytes of a file under tests/launcher_lib/fixtures.
std::string launcher_fixture(const char *name);
// Runs a shell command: its exit status, and its standard output into out.
int run_command(const std::string &cmd, std::string *out);
