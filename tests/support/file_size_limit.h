// A full disk as a writer meets it: while a TestFileSizeLimit lives, no file of this
// process grows past the given size (writes past it fail with EFBIG; the SIGXFSZ they
// raise is ignored). Restores the limit and the signal's handling when it goes.
#pragma once
#include <csignal>
#include <sys/resource.h>

struct TestFileSizeLimit {
  struct rlimit old_limit;
  void (*old_handler)(int);
  explicit TestFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_limit);
    old_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old_limit;
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~TestFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
  }
  TestFileSizeLimit(const TestFileSizeLimit &) = delete;
  TestFileSizeLimit &operator=(const TestFileSizeLimit &) = delete;
};
