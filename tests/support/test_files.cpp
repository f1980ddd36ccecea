#include "support/test_files.h"

#include <cstdio>
#include <cstdlib>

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
  return fclose(f) == 0 && ok;
}

TestEnv::TestEnv(const char *name, const char *value) : name_(name), had_(getenv(name) != nullptr) {
  if (had_) old_ = getenv(name);
  if (value) setenv(name, value, 1);
  else unsetenv(name);
}

TestEnv::~TestEnv() {
  if (had_) setenv(name_.c_str(), old_.c_str(), 1);
  else unsetenv(name_.c_str());
}
