// Child processes over an argument vector: exit codes (a signal is a failure), programs
// that cannot start, the working folder, the PATH search, the pipe, and no descriptor but
// the standard three reaching the child.
#include "platform/file_tree.h"
#include "platform/platform.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_files.h"

#ifndef MORVEK_TEST_OUT_DIR
#define MORVEK_TEST_OUT_DIR "."
#endif

namespace {

class ProcessTest : public testing::Test {
protected:
  void SetUp() override {
    dir_ = std::string(MORVEK_TEST_OUT_DIR) + "/process_" +
           testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(getpid());
    platform_remove_tree(dir_.c_str());
    ASSERT_EQ(platform_make_dirs((dir_ + "/bin").c_str()), 1);
    ASSERT_EQ(platform_current_dir(old_cwd_, sizeof old_cwd_), 1);
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    ASSERT_EQ(chdir(old_cwd_), 0);
    if (!HasFailure()) platform_remove_tree(dir_.c_str());
  }
  // What a child prints on its standard output, and its exit code.
  std::string capture(const char *const *argv, const char *cwd, int *code) {
    PlatformSpawn spawn = {argv, cwd, 1, 1, 0, 0, nullptr};
    PlatformProcess proc;
    EXPECT_EQ(platform_process_start(&spawn, &proc), 1) << argv[0];
    std::string out;
    char buf[64]; /* small reads: the output comes in several pieces */
    long n;
    while ((n = platform_process_read(&proc, buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
    EXPECT_EQ(platform_process_wait(&proc, code), 1);
    EXPECT_EQ(proc.pid, 0);
    EXPECT_EQ(proc.out_fd, -1);
    return out;
  }
  std::string dir_;
  std::string old_path_;
  char old_cwd_[1024];
};

TEST_F(ProcessTest, ExitCodesAndSignals) {
  struct {
    const char *script;
    int code;
  } cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 255", 255},
      {"kill -9 $$", PLATFORM_SIGNAL_EXIT_BASE + 9},
      {"kill -TERM $$", PLATFORM_SIGNAL_EXIT_BASE + 15},
  };
  for (const auto &c : cases) {
    const char *argv[] = {"/bin/sh", "-c", c.script, nullptr};
    int code = -1;
    ASSERT_EQ(platform_process_run(argv, nullptr, &code), 1) << c.script;
    EXPECT_EQ(code, c.code) << c.script;
  }
  const char *missing[] = {"/nonexistent/program", nullptr};
  int code = -1;
  EXPECT_EQ(platform_process_run(missing, nullptr, &code), 0);
  EXPECT_EQ(code, -1); /* untouched */
  const char *unknown[] = {"no-such-program-anywhere", nullptr};
  EXPECT_EQ(platform_process_run(unknown, nullptr, &code), 0);
  const char *empty[] = {nullptr};
  EXPECT_EQ(platform_process_run(empty, nullptr, &code), 0);
}

TEST_F(ProcessTest, ArgumentsWorkingFolderAndPipe) {
  const std::string odd = "a b \"c\" $(touch pwned) `x` \\";
  const std::string cwd = dir_ + "/folder with blanks";
  ASSERT_EQ(platform_make_dirs(cwd.c_str()), 1);
  const char *argv[] = {"/bin/sh", "-c", "printf '%s|' \"$1\" \"$(pwd)\"; i=0; while [ $i -lt 100 ]; do "
                                         "printf 0123456789; i=$((i+1)); done",
                        "sh", odd.c_str(), nullptr};
  int code = -1;
  const std::string out = capture(argv, cwd.c_str(), &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out.substr(0, odd.size() + cwd.size() + 2), odd + "|" + cwd + "|");
  EXPECT_EQ(out.size(), odd.size() + cwd.size() + 2 + 1000);
  struct stat st;
  EXPECT_NE(stat((cwd + "/pwned").c_str(), &st), 0);
}

TEST_F(ProcessTest, ARelativeProgramIsTakenFromTheCallersFolder) {
  ASSERT_TRUE(test_file_write(dir_ + "/bin/hello", "#!/bin/sh\necho hello\n"));
  chmod((dir_ + "/bin/hello").c_str(), 0755);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  ASSERT_EQ(platform_make_dirs("elsewhere"), 1);
  const char *argv[] = {"bin/hello", nullptr};
  int code = -1;
  EXPECT_EQ(capture(argv, "elsewhere", &code), "hello\n");
  EXPECT_EQ(code, 0);
}

TEST_F(ProcessTest, NoDescriptorButTheStandardOnesIsInherited) {
  const int fd = open((dir_ + "/held").c_str(), O_WRONLY | O_CREAT, 0644); /* no close-on-exec */
  ASSERT_GE(fd, 0);
  ASSERT_EQ(dup2(fd, 200), 200);
  close(fd);
  const char *argv[] = {"/bin/sh", "-c", "[ -e /proc/self/fd/200 ] && echo open || echo closed", nullptr};
  int code = -1;
  EXPECT_EQ(capture(argv, nullptr, &code), "closed\n");
  close(200);
  // A child started while another's pipe is open does not hold that pipe: the first
  // reader sees its end as soon as its own child ends.
  const char *first[] = {"/bin/sh", "-c", "echo first", nullptr};
  // exec: the kill below reaches the sleeper itself, which would otherwise hold the test's
  // standard output (and so ctest) for its 30 seconds.
  const char *second[] = {"/bin/sh", "-c", "exec sleep 30", nullptr};
  PlatformSpawn a = {first, nullptr, 1, 1, 0, 0, nullptr}, b = {second, nullptr, 1, 0, 0, 0, nullptr};
  PlatformProcess pa, pb;
  ASSERT_EQ(platform_process_start(&a, &pa), 1);
  ASSERT_EQ(platform_process_start(&b, &pb), 1);
  char buf[64];
  std::string out;
  long n;
  while ((n = platform_process_read(&pa, buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
  EXPECT_EQ(out, "first\n");
  EXPECT_EQ(platform_process_wait(&pa, &code), 1);
  kill((pid_t)pb.pid, SIGKILL);
  EXPECT_EQ(platform_process_wait(&pb, &code), 1);
  EXPECT_EQ(code, PLATFORM_SIGNAL_EXIT_BASE + 9);
}

// Output and error appended to a file named from the caller's folder (the child runs in
// another), a session of its own, and the error number of a start that fails.
TEST_F(ProcessTest, AppendedOutputANewSessionAndTheStartError) {
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  ASSERT_EQ(platform_make_dirs("elsewhere"), 1);
  ASSERT_TRUE(test_file_write(dir_ + "/out.log", "before\n"));
  const char *argv[] = {"/bin/sh", "-c", "echo out; echo err >&2; set -- $(cat /proc/$$/stat); "
                                         "[ \"$1\" = \"$6\" ] && echo leader || echo member; read x || echo eof",
                        nullptr};
  for (int session = 0; session < 2; session++) {
    PlatformSpawn spawn = {argv, "elsewhere", 1, 0, 0, session, "out.log"};
    PlatformProcess proc;
    ASSERT_EQ(platform_process_start(&spawn, &proc), 1);
    EXPECT_EQ(proc.start_error, 0);
    int code = -1;
    EXPECT_EQ(platform_process_wait(&proc, &code), 1);
    EXPECT_EQ(code, 0);
  }
  EXPECT_EQ(test_file_read(dir_ + "/out.log"), "before\nout\nerr\nmember\neof\nout\nerr\nleader\neof\n");
  EXPECT_FALSE(test_file_read(dir_ + "/elsewhere/out.log", "").size());
  const char *missing[] = {"/nowhere/program", nullptr};
  PlatformSpawn spawn = {missing, nullptr, 1, 0, 0, 0, nullptr};
  PlatformProcess proc;
  EXPECT_EQ(platform_process_start(&spawn, &proc), 0);
  EXPECT_EQ(proc.start_error, ENOENT);
}

TEST_F(ProcessTest, PathSearchFindsExecutableFilesOnly) {
  const std::string a = dir_ + "/a", b = dir_ + "/b";
  ASSERT_EQ(platform_make_dirs((a + "/tool").c_str()), 1); /* a folder named like the tool */
  ASSERT_EQ(platform_make_dirs(b.c_str()), 1);
  ASSERT_TRUE(test_file_write(a + "/plain", "x")); /* not executable */
  ASSERT_TRUE(test_file_write(b + "/tool", "#!/bin/sh\n"));
  ASSERT_TRUE(test_file_write(b + "/plain", "#!/bin/sh\n"));
  chmod((b + "/tool").c_str(), 0755);
  chmod((b + "/plain").c_str(), 0755);
  setenv("PATH", (":" + a + "::" + b).c_str(), 1);
  char out[1024];
  ASSERT_EQ(platform_find_program("tool", out, sizeof out), 1);
  EXPECT_EQ(std::string(out), b + "/tool");
  ASSERT_EQ(platform_find_program("plain", out, sizeof out), 1);
  EXPECT_EQ(std::string(out), b + "/plain");
  EXPECT_EQ(platform_find_program("missing", out, sizeof out), 0);
  EXPECT_EQ(platform_find_program("b/tool", out, sizeof out), 0); /* names only */
  char tiny[8];
  EXPECT_EQ(platform_find_program("tool", tiny, sizeof tiny), 0);
  // An empty PATH entry is not the working folder.
  ASSERT_EQ(chdir(b.c_str()), 0);
  setenv("PATH", ":", 1);
  EXPECT_EQ(platform_find_program("tool", out, sizeof out), 0);
}

} // namespace

// A call in a child of its own: its result comes back, a call that stops the program (an
// assertion's abort) or outlives the deadline ends only the child, and nothing the child
// changes reaches the caller.
static int s_touched;
static int isolated_result(void *arg) {
  s_touched = 1;
  return *(int *)arg;
}
static int isolated_abort(void *) { abort(); }
static int isolated_hang(void *) {
  for (;;) pause();
}

TEST(IsolatedCall, ResultsStopsAndTheDeadline) {
  int value = 42;
  EXPECT_EQ(platform_call_isolated(isolated_result, &value, 60000), 42);
  EXPECT_EQ(s_touched, 0) << "the child's memory is its own";
  value = 0;
  EXPECT_EQ(platform_call_isolated(isolated_result, &value, 60000), 0);
  EXPECT_EQ(platform_call_isolated(isolated_abort, nullptr, 60000), PLATFORM_SIGNAL_EXIT_BASE + SIGABRT);
  EXPECT_EQ(platform_call_isolated(isolated_hang, nullptr, 50), PLATFORM_SIGNAL_EXIT_BASE + SIGKILL);
}

// The caller's crash handler (the game's writes a crash report) does not run for a child
// that aborts: the child ends by SIGABRT and the handler's file never appears.
static char s_handler_mark[4096];
static void marking_handler(int) {
  const int fd = open(s_handler_mark, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) close(fd);
  _exit(3);
}
TEST(IsolatedCall, TheCallersCrashHandlerDoesNotRunInTheChild) {
  const std::string mark = test_temp_dir("isolated_handler") + "/handler_ran";
  snprintf(s_handler_mark, sizeof s_handler_mark, "%s", mark.c_str());
  struct sigaction handler = {}, old = {};
  handler.sa_handler = marking_handler;
  sigemptyset(&handler.sa_mask);
  ASSERT_EQ(sigaction(SIGABRT, &handler, &old), 0);
  const int got = platform_call_isolated(isolated_abort, nullptr, 60000);
  sigaction(SIGABRT, &old, nullptr);
  EXPECT_EQ(got, PLATFORM_SIGNAL_EXIT_BASE + SIGABRT);
  struct stat st;
  EXPECT_NE(stat(mark.c_str(), &st), 0) << "the caller's handler ran in the child";
}
