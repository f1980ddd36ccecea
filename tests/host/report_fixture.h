// Post-mortem reports read back for the tests: a report goes through report_flat.py
// (Python's json.load, strict UTF-8), so a report that a JSON reader refuses fails the
// test, and its values are looked up by path ("seh.access", "threads.0.name").
#pragma once
#include <map>
#include <string>
#include <vector>

struct FlatReport {
  bool ok = false;   /* json.load took the file */
  std::string error; /* why not */
  std::map<std::string, std::string> values; /* path -> value as JSON ("\"atexit\"", "120", "null") */

  // The value at path as JSON text, "<absent>" when there is none.
  std::string at(const std::string &path) const;
  // The number of entries of the array at path, -1 when there is none.
  int count(const std::string &path) const;
  // The index of the first thread whose name starts with prefix, -1 when none.
  int thread_named(const std::string &prefix) const;
};

// Reads the report at path (in the current folder).
FlatReport read_report(const std::string &path);
// A JSON string literal of text (for comparing with FlatReport values).
std::string json_str(const std::string &text);
// Files of the current folder whose names start with prefix.
std::vector<std::string> files_starting(const std::string &prefix);

// A command run by the shell with its output in out.txt and err.txt; the status as the
// shell reports it (128 + the signal for a process a signal ended).
struct ShellRun {
  int status;
  std::string err;
};
ShellRun run_shell(const std::string &command);
