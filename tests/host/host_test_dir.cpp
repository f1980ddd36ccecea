/*
 * Gives each host test a fresh working directory and reset host state, then undoes both
 * afterwards. SetUp remembers the old directory, enters a new one and resets the settings, so the
 * relative names given to the file helpers land there. TearDown returns before deleting, and
 * leaves the folder of a failed test in place. The free functions build or normalise values that
 * tests compare.
 */
#include "host_test_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "host/paths.h"
#include "host/title.h"
#include "support/test_files.h"
#include "support/test_command.h"

#ifndef MORVEK_TEST_OUT_DIR
#define MORVEK_TEST_OUT_DIR "."
#endif

void HostDirTest::SetUp() {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  old_cwd_ = cwd;
  const testing::TestInfo *ti = testing::UnitTest::GetInstance()->current_test_info();
  // Suite, test name and process id together keep tests running in parallel out of each other's
  // folders.
  dir_ = std::string(MORVEK_TEST_OUT_DIR) + "/host_" + ti->test_suite_name() + "_" + ti->name() + "_" +
         std::to_string(getpid());
  std::string cmd = "rm -rf '" + dir_ + "'";
  ASSERT_EQ(test_system(cmd.c_str()), 0);
  ASSERT_EQ(mkdir(dir_.c_str(), 0777), 0);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  config_reset();
  config_set_player_count(2);
  config_set_rewind_keys(false);
  config_set_f7f8_layout(false);
  config_set_launcher_layout(false);
  host_log_reset();
  g_title = &g_title_descriptor;
}

void HostDirTest::TearDown() {
  config_reset();
  host_set_module_path(nullptr);
  ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
  if (!HasFailure()) {
    std::string cmd = "rm -rf '" + dir_ + "'";
    (void)!test_system(cmd.c_str());
  }
}

void HostDirTest::exe_in_bin() {
  ASSERT_EQ(mkdir("bin", 0777), 0) << dir_;
  host_set_module_path((dir_ + "/bin/morvek").c_str());
}

void HostDirTest::write(const std::string &name, const std::string &text) {
  // A failed assertion here returns from this helper only; the calling test runs on, marked as
  // failed.
  ASSERT_TRUE(test_file_write(name, text)) << name;
}

std::string HostDirTest::read(const std::string &name) { return test_file_read(name); }

bool HostDirTest::exists(const std::string &name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0;
}

int host_test_full_disk_flush(FILE *) {
  errno = ENOSPC;
  return EOF;
}

std::string host_settings_bytes(const HostSettings &s) {
  HostSettings c;
  // A byte copy carries the padding too, so no uninitialised bytes of c reach the comparison.
  memcpy(&c, &s, sizeof c);
  c.config_text = nullptr;
  return std::string((const char *)&c, sizeof c);
}

std::string host_log_text(const std::string &text) { return text.substr(0, HOST_LOG_MSG_SIZE - 1); }

std::string host_fixture(const char *name) {
  std::string path = std::string(MORVEK_TEST_SOURCE_DIR) + "/host/fixtures/" + name;
  return test_file_read(path, "<missing fixture " + path + ">");
}
