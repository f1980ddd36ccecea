// Process ids for the tests of the temporary-file clean-up: one that names no process any
// more (a child that ended and was reaped) and one of a child kept running (a `sleep`)
// for as long as the object lives.
#pragma once
#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The id of a process that has ended, or -1. Ids are handed out in turn, so it is not
// taken again soon; the check right before returning makes sure it is free now.
inline long test_dead_pid(void) {
  for (int attempt = 0; attempt < 16; attempt++) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) _exit(0);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    if (kill(pid, 0) != 0 && errno == ESRCH) return (long)pid;
  }
  return -1;
}

// A child that runs `sleep 600` until the object is destroyed.
class TestLiveChild {
public:
  TestLiveChild() {
    char sleep_name[] = "sleep", secs[] = "600";
    char *argv[] = {sleep_name, secs, nullptr};
    if (posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~TestLiveChild() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  TestLiveChild(const TestLiveChild &) = delete;
  TestLiveChild &operator=(const TestLiveChild &) = delete;
  long pid() const { return (long)pid_; }

private:
  pid_t pid_ = -1;
};
