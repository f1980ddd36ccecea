// Shell commands a test runs (the executable, Python, ImageMagick, mkdir and rm), each with
// a deadline: a command that waits on something that never comes is stopped (SIGTERM, then
// SIGKILL ten seconds later, through coreutils' timeout) and the test's output says which
// command it was, in place of the test standing still until CTest's own limit ends it.
//
// test_system and test_popen take a command as system() and popen() do, and give what
// they give: the status (as system() or pclose() return it; a command stopped at its
// deadline ends with status 124) and the pipe. A command ended by a signal gives status
// 128 + the signal, as the shell reports it. Header only, so that the fuzz targets, which
// are built from their own sources, use it too.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

// Far longer than any command here takes on a loaded machine, under the sanitizers too.
inline constexpr int TEST_COMMAND_DEADLINE = 600;

inline std::string test_command_quoted(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The command line that runs `command` with the deadline and, when the deadline stopped
// it, writes what was stopped to standard error.
inline std::string test_command_line(const std::string &command, int seconds) {
  const std::string secs = std::to_string(seconds);
  return "timeout -k 10 " + secs + " sh -c " + test_command_quoted(command) +
         "; s=$?; if [ $s -eq 124 ]; then printf 'test command: stopped after " + secs +
         " s without ending: %s\\n' " + test_command_quoted(command) + " >&2; fi; exit $s";
}

inline int test_system(const std::string &command, int seconds = TEST_COMMAND_DEADLINE) {
  return std::system(test_command_line(command, seconds).c_str());
}

inline FILE *test_popen(const std::string &command, const char *mode, int seconds = TEST_COMMAND_DEADLINE) {
  return popen(test_command_line(command, seconds).c_str(), mode);
}
