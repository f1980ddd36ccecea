// The last-write time query of the platform layer: regular files only.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "support/test_files.h"

namespace {

// The query is checked against a file whose time was set by hand, then against a folder, a missing
// name and a null path, all of which must return 0. The files live in a folder from test_temp_dir
// that TearDown deletes.
class PlatformFiles : public testing::Test {
protected:
  void SetUp() override {
    dir_ = test_temp_dir("platform_files");
    ASSERT_FALSE(dir_.empty()) << strerror(errno);
  }
  void TearDown() override {
    std::error_code ec;
    // With the error_code overload, a folder that cannot be removed neither throws nor fails the
    // test.
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const char *name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(PlatformFiles, LastWriteTimeOfRegularFilesOnly) {
  const std::string file = path("f.sav"), folder = path("d");
  FILE *f = fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("x", f);
  fclose(f);
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  const struct utimbuf t = {1614834360, 1614834360};
  ASSERT_EQ(utime(file.c_str(), &t), 0);
  i64 secs = -1;
  EXPECT_EQ(platform_file_mtime(file.c_str(), &secs), 1);
  EXPECT_EQ(secs, 1614834360);
  // A value unlike the stored time, so a write by a failing call shows at the end.
  secs = 7;
  EXPECT_EQ(platform_file_mtime(folder.c_str(), &secs), 0);
  EXPECT_EQ(platform_file_mtime(path("missing").c_str(), &secs), 0);
  EXPECT_EQ(platform_file_mtime(nullptr, &secs), 0);
  EXPECT_EQ(secs, 7) << "a failed query leaves the value";
}

}  // namespace
