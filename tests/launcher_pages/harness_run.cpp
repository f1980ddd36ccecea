/*
 * Builds the shell commands that run the page harness and ImageMagick for the tests, and turns
 * their wait statuses into plain results, with -1 for a failure.
 */
#include "harness_run.h"
#include "support/test_command.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

int harness_run(const std::string &dir, const std::string &args, const std::string &env) {
  // The folder is quoted, while args and env are left bare so that the shell splits them into
  // separate words.
  const std::string cmd = "cd '" + dir + "' && env " + env + " SDL_AUDIODRIVER=dummy '" MORVEK_PAGES_HARNESS "' " +
                          args + " 2>>'" + dir + "/stderr.txt'";
  int st = test_system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int picture_colours(const std::string &png) {
  FILE *p = test_popen(("identify -format %k '" + png + "' 2>/dev/null").c_str(), "r");
  if (!p) return -1;
  // One byte is held back from the read, so atoi finds a terminator.
  char buf[32] = {0};
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  int st = pclose(p);
  if (n == 0 || !WIFEXITED(st) || WEXITSTATUS(st) != 0) return -1;
  return atoi(buf);
}

void picture_keep(const std::string &png) {
  const char *keep = getenv("MORVEK_PAGES_KEEP");
  if (!keep) return;
  std::filesystem::path from(png);
  std::filesystem::copy_file(from, std::filesystem::path(keep) / from.filename(),
                             std::filesystem::copy_options::overwrite_existing);
}
