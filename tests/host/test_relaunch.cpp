// The relaunch to a stand-in executable (placed with host_set_module_path) that writes
// each argument to a file of its own and lists its open descriptors: arguments arrive
// byte for byte, no descriptor of this process leaks into it, and the joined line's limit
// holds.
#include "host_test_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/paths.h"
#include "host/relaunch.h"

namespace {

class RelaunchTest : public HostDirTest {
protected:
  void SetUp() override {
    HostDirTest::SetUp();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    abs_ = cwd;
    child_ = abs_ + "/child.sh";
    write(child_, "#!/bin/sh\nPATH=/usr/bin:/bin\nd='" + abs_ + "/run.tmp'; mkdir -p \"$d\"\n"
                  "i=0; for a in \"$@\"; do i=$((i+1)); printf '%s' \"$a\" > \"$d/$i\"; done\n"
                  "echo $# > \"$d/count\"; pwd > \"$d/pwd\"; ls /proc/$$/fd > \"$d/fds\"\n"
                  "printf '%s' \"$RELAUNCH_PROBE\" > \"$d/env\"\n"
                  "mv \"$d\" '" + abs_ + "/run'\n");
    ASSERT_EQ(chmod(child_.c_str(), 0755), 0);
    host_set_module_path(child_.c_str());
  }
  void TearDown() override {
    host_set_module_path(nullptr);
    unsetenv("RELAUNCH_PROBE");
    HostDirTest::TearDown();
  }
  // Waits for the child's record, polling.
  bool child_ran() {
    for (int i = 0; i < 2400; i++) {
      if (exists(abs_ + "/run")) return true;
      usleep(50 * 1000);
    }
    return false;
  }
  std::string arg(int i) { return read(abs_ + "/run/" + std::to_string(i)); }
  std::string abs_, child_;
};

TEST_F(RelaunchTest, ArgumentsArriveIntactAndNoDescriptorIsInherited) {
  // A descriptor opened without close-on-exec, at a number the shell does not use.
  const int fd = open(child_.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(dup2(fd, 57), 57);
  close(fd);
  ASSERT_EQ(fcntl(57, F_GETFD) & FD_CLOEXEC, 0);
  setenv("RELAUNCH_PROBE", "from the parent", 1);
  const std::vector<std::string> args = {"--no-launcher", "--rom", "C:\\games\\", "say \"hi\" \\\"", "two\nlines",
                                         " blank ", "$(touch pwned)", ""};
  std::vector<const char *> ptrs;
  for (const auto &a : args) ptrs.push_back(a.c_str());
  ASSERT_EQ(host_relaunch((int)ptrs.size(), ptrs.data()), 1);
  close(57);
  ASSERT_TRUE(child_ran());
  EXPECT_EQ(read(abs_ + "/run/count"), std::to_string(args.size()) + "\n");
  for (size_t i = 0; i < args.size(); i++) EXPECT_EQ(arg((int)i + 1), args[i]) << i;
  EXPECT_EQ(read(abs_ + "/run/pwd"), abs_ + "\n"); /* this process's folder */
  EXPECT_EQ(read(abs_ + "/run/env"), "from the parent");
  const std::string fds = "\n" + read(abs_ + "/run/fds");
  EXPECT_EQ(fds.find("\n57\n"), std::string::npos) << fds;
  for (const char *standard : {"\n0\n", "\n1\n", "\n2\n"}) EXPECT_NE(fds.find(standard), std::string::npos) << fds;
  EXPECT_FALSE(exists("pwned"));
}

TEST_F(RelaunchTest, TwentyArgumentsArrive) {
  std::vector<std::string> args;
  for (int i = 0; i < 20; i++) args.push_back("a" + std::to_string(i));
  std::vector<const char *> ptrs;
  for (const auto &a : args) ptrs.push_back(a.c_str());
  ASSERT_EQ(host_relaunch(20, ptrs.data()), 1);
  ASSERT_TRUE(child_ran());
  EXPECT_EQ(read(abs_ + "/run/count"), "20\n");
  for (int i = 0; i < 20; i++) EXPECT_EQ(arg(i + 1), args[i]);
}

TEST_F(RelaunchTest, TheLineLimitAndANullArgument) {
  // The executable's path, a blank and the argument: exactly the limit fits.
  const size_t room = HOST_RELAUNCH_LINE_MAX - child_.size() - 1;
  const std::string over(room + 1, 'x'), fits(room, 'y');
  const char *too_long[] = {over.c_str()};
  testing::internal::CaptureStderr();
  EXPECT_EQ(host_relaunch(1, too_long), 0);
  const char *with_null[] = {"--rom", nullptr};
  EXPECT_EQ(host_relaunch(2, with_null), 0);
  EXPECT_EQ(host_relaunch(-1, with_null), 0);
  std::vector<std::string> many(3000, "abc"); /* several thousand characters in short pieces */
  std::vector<const char *> ptrs;
  for (const auto &a : many) ptrs.push_back(a.c_str());
  EXPECT_EQ(host_relaunch((int)ptrs.size(), ptrs.data()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); /* refused without a message */
  EXPECT_FALSE(exists(abs_ + "/run.tmp"));
  EXPECT_FALSE(exists(abs_ + "/run"));
  const char *at_limit[] = {fits.c_str()};
  ASSERT_EQ(host_relaunch(1, at_limit), 1);
  ASSERT_TRUE(child_ran());
  EXPECT_EQ(arg(1), fits);
}

TEST_F(RelaunchTest, AStartThatFailsSaysSoWithTheLine) {
  const std::string missing = abs_ + "/missing";
  host_set_module_path(missing.c_str());
  const char *args[] = {"--launcher", "--rom", "a b.sfc"};
  testing::internal::CaptureStderr();
  EXPECT_EQ(host_relaunch(3, args), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[relaunch] posix_spawn failed (2): " + missing + " --launcher --rom a b.sfc\n");
}

} // namespace
