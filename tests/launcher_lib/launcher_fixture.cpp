/*
 * Gives a test a folder of its own and makes it the current directory, so relative names used by
 * the helpers and by the library land there. SetUp creates the folder with "exe" inside, points
 * the library at that and allocates the zeroed context. TearDown releases these, goes back to the
 * old directory and keeps the folder if the test failed, so its files can be looked at.
 */
#include "launcher_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher_lib/disc_bios.h"
#include "support/test_files.h"
#include "support/test_command.h"

#ifndef MORVEK_TEST_OUT_DIR
#define MORVEK_TEST_OUT_DIR "."
#endif

void LauncherDirTest::SetUp() {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  old_cwd_ = cwd;
  const testing::TestInfo *ti = testing::UnitTest::GetInstance()->current_test_info();
  std::string base = std::string(MORVEK_TEST_OUT_DIR);
  // A relative base, such as the default ".", is made absolute before the chdir below; otherwise
  // dir_ would name another place afterwards.
  if (base[0] != '/') base = old_cwd_ + "/" + base;
  // The process id keeps two runs of the same test, in parallel processes, out of each other's
  // folder.
  dir_ = base + "/launcher_" + ti->test_suite_name() + "_" + ti->name() + "_" + std::to_string(getpid());
  ASSERT_EQ(test_system(("rm -rf '" + dir_ + "'").c_str()), 0);
  ASSERT_EQ(mkdir(dir_.c_str(), 0777), 0);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  ASSERT_EQ(mkdir("exe", 0777), 0);
  exe_dir_ = dir_ + "/exe";
  tolv_set_exe_dir_for_tests(exe_dir_.c_str());
  ctx_ = (TolvContext *)calloc(1, sizeof(TolvContext));
  ASSERT_NE(ctx_, nullptr);
}

void LauncherDirTest::TearDown() {
  free(ctx_);
  tolv_set_exe_dir_for_tests(nullptr);
  ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
  if (!HasFailure()) (void)!test_system(("rm -rf '" + dir_ + "'").c_str());
}

void LauncherDirTest::write(const std::string &name, const std::string &bytes) {
  ASSERT_TRUE(test_file_write(name, bytes)) << name;
}

std::string LauncherDirTest::read(const std::string &name) { return test_file_read(name); }

bool LauncherDirTest::exists(const std::string &name) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still counts as existing.
  return lstat(name.c_str(), &st) == 0;
}

bool LauncherDirTest::temp_left(const std::string &name) {
  const size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash);
  const std::string prefix = (slash == std::string::npos ? name : name.substr(slash + 1)) + ".tmp";
  return test_dir_has_prefix(folder, prefix);
}

void LauncherDirTest::write_sparse(const std::string &name, long long size) {
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(ftruncate(fd, (off_t)size), 0) << name;
  close(fd);
}

std::string launcher_fixture(const char *name) {
  std::string path = std::string(MORVEK_TEST_SOURCE_DIR) + "/launcher_lib/fixtures/" + name;
  return test_file_read(path, "<missing fixture " + path + ">");
}

int run_command(const std::string &cmd, std::string *out) {
  FILE *p = test_popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) text += buf;
  int status = pclose(p);
  if (out) *out = text;
  // A command ended by a signal has no exit status and gives -1, as a failed popen does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
