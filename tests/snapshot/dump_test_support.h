// Shared by the dump tests: a fresh folder per test (removed afterwards) with the dump
// switches cleared and the cached dump settings forgotten, file helpers, and the Python
// reader of the dump files (dump_check.py, which also asks ImageMagick).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "core/frame.h"
#include "core/snes.h"
#include "snapshot/framedump.h"
#include "support/test_files.h"
#include "support/test_command.h"

static const char *const k_dump_vars[] = {
    "MORVEK_FRAME_BMP",       "MORVEK_FRAME_BMP_FRAME",  "MORVEK_FRAME_BMP_DIR",  "MORVEK_FRAME_BMP_START",
    "MORVEK_FRAME_BMP_END",   "MORVEK_FRAME_BMP_STEP",   "MORVEK_FRAMEDUMP_PIXELS", "MORVEK_FRAMEDUMP_START",
    "MORVEK_FRAMEDUMP_END",   "MORVEK_FRAMEDUMP_VIDEO",
};

class DumpDirTest : public ::testing::Test {
protected:
  std::string dir_;
  u32 saved_counter_ = 0;

  void SetUp() override {
    dir_ = test_temp_dir("dumps");
    ASSERT_FALSE(dir_.empty()) << strerror(errno);
    forget();
    saved_counter_ = g_frame_counter;
  }
  void TearDown() override {
    forget();
    g_frame_counter = saved_counter_;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  static void forget() {
    for (const char *v : k_dump_vars) unsetenv(v);
    frame_bmp_reset();
    framedump_stop();
  }
  std::string at(const std::string &name) const { return dir_ + "/" + name; }
  static bool exists(const std::string &path) { return std::filesystem::exists(path); }
  static long long size_of(const std::string &path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? -1 : (long long)n;
  }
  // The names of the files in a folder, sorted.
  static std::vector<std::string> names_in(const std::string &folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Runs dump_check.py with the arguments; its exit status (0 = everything read back as
// expected), its report on the test's output.
static inline int dump_check(const std::string &args) {
  const std::string cmd = std::string("'") + MORVEK_PYTHON3 + "' '" + MORVEK_TEST_SOURCE_DIR +
                          "/snapshot/dump_check.py' " + args;
  const int rc = test_system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The RGB bytes (R, G, B per pixel, rows top-down) of w x h pixels at pitch bytes a row.
static inline std::string rgb_of(const u32 *pixels, int pitch, int w, int h) {
  std::string out;
  for (int y = 0; y < h; y++) {
    const u32 *row = (const u32 *)((const u8 *)pixels + (size_t)y * (size_t)pitch);
    for (int x = 0; x < w; x++) {
      out += (char)(row[x] >> 16);
      out += (char)(row[x] >> 8);
      out += (char)row[x];
    }
  }
  return out;
}
