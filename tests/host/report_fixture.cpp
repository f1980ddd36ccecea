/*
 * Turns a JSON report into a flat map by running a Python script and splitting its path=value
 * lines; the lookups then read only that map. Shell commands are run the same way, with output
 * caught in files. Those files have fixed names in the current folder, so each run overwrites the
 * last one's.
 */
#include "report_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sys/wait.h>

#include "support/test_files.h"
#include "support/test_command.h"

std::string FlatReport::at(const std::string &path) const {
  auto it = values.find(path);
  return it == values.end() ? "<absent>" : it->second;
}

// An array's length is stored under its path plus "#", so "threads" is looked up as "threads#".
int FlatReport::count(const std::string &path) const {
  auto it = values.find(path + "#");
  return it == values.end() ? -1 : atoi(it->second.c_str());
}

int FlatReport::thread_named(const std::string &prefix) const {
  const int n = count("threads");
  for (int i = 0; i < n; i++) {
    const std::string name = at("threads." + std::to_string(i) + ".name");
    // Values are JSON text, so a name starts with its quote; "<absent>" has none and never
    // matches.
    if (name.rfind("\"" + prefix, 0) == 0) return i;
  }
  return -1;
}

FlatReport read_report(const std::string &path) {
  FlatReport r;
  const std::string cmd = std::string("'") + MORVEK_PYTHON3 + "' '" + MORVEK_TEST_SOURCE_DIR +
                          "/host/report_flat.py' '" + path + "' >report_flat.txt 2>report_flat_err.txt";
  const int rc = test_system(cmd.c_str());
  const std::string text = test_file_read("report_flat.txt");
  if (rc != 0) {
    r.error = test_file_read("report_flat_err.txt");
    return r;
  }
  r.ok = true;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // Only the first '=' splits, so a value may contain more of them.
    const size_t eq = line.find('=');
    if (eq != std::string::npos) r.values[line.substr(0, eq)] = line.substr(eq + 1);
    start = end + 1;
  }
  return r;
}

std::string json_str(const std::string &text) { return "\"" + text + "\""; }

// Names come in readdir's order, which is not sorted.
std::vector<std::string> files_starting(const std::string &prefix) {
  std::vector<std::string> names;
  DIR *d = opendir(".");
  if (!d) return names;
  while (const dirent *e = readdir(d))
    if (std::string(e->d_name).rfind(prefix, 0) == 0) names.push_back(e->d_name);
  closedir(d);
  return names;
}

ShellRun run_shell(const std::string &command) {
  const std::string cmd = command + " >out.txt 2>err.txt";
  const int rc = test_system(cmd.c_str());
  // Exit code 3 gives 3, an end by signal 6 gives 134, and anything else stays -1.
  int status = -1;
  if (WIFEXITED(rc)) status = WEXITSTATUS(rc);
  else if (WIFSIGNALED(rc)) status = 128 + WTERMSIG(rc);
  return ShellRun{status, test_file_read("err.txt")};
}
