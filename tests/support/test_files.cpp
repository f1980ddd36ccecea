/*
 * Wraps stdio and POSIX calls so that a failure to open or create comes back as a plain value, and
 * swaps environment variables for a scope; guards on one name must end in reverse order.
 */
#include "support/test_files.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

std::string test_file_read(const std::string &path, const std::string &missing) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return missing;
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

bool test_file_write(const std::string &path, const std::string &text) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  // Closing comes first so it happens even after a short write; it also flushes, so a late write
  // error gives false.
  return fclose(f) == 0 && ok;
}

bool test_link_reads(const std::string &path, const std::string &target) {
  char buf[4096];
  const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  // readlink adds no terminator, and a result of 4096 may be cut short, so it counts as no match.
  return n >= 0 && (size_t)n < sizeof buf && target == std::string(buf, (size_t)n);
}

bool test_dir_has_prefix(const std::string &folder, const std::string &prefix) {
  DIR *d = opendir(folder.c_str());
  if (!d) return false;
  bool found = false;
  while (const dirent *e = readdir(d))
    if (std::string(e->d_name).compare(0, prefix.size(), prefix) == 0) found = true;
  closedir(d);
  return found;
}

std::string test_temp_dir(const std::string &stem) {
  std::string tmpl = std::string(MORVEK_TEST_OUT_DIR) + "/" + stem + "_XXXXXX";
  return mkdtemp(tmpl.data()) ? tmpl : std::string();
}

TestEnv::TestEnv(const char *name, const char *value) : name_(name), had_(getenv(name) != nullptr) {
  // Copied before setenv, which may invalidate getenv's pointer.
  if (had_) old_ = getenv(name);
  if (value) setenv(name, value, 1);
  else unsetenv(name);
}

TestEnv::~TestEnv() {
  // had_ keeps a variable that was set but empty apart from an unset one.
  if (had_) setenv(name_.c_str(), old_.c_str(), 1);
  else unsetenv(name_.c_str());
}
