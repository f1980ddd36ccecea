// Scratch folder of a binding-file fuzz target: one per process under /tmp, removed when
// the run ends; the atomic writer skips committing the files and the folder to the disk
// there, which only costs time in a run of many thousands of writes.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file_internal.h"
#include "../../support/test_command.h"

struct FuzzScratch {
  std::string dir;
  explicit FuzzScratch(const char *name) {
    dir = std::string("/tmp/morvek_") + name + "_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0777);
  }
  // Called for every input: the writer's operations are another file's global, which may
  // be initialised after this one.
  static void skip_commit() {
    g_atomic_file_ops.commit = [](FILE *) { return 1; };
    g_atomic_file_ops.dir_commit = nullptr;
  }
  ~FuzzScratch() {
    std::string cmd = "rm -rf '" + dir + "'";
    (void)!test_system(cmd.c_str());
  }
  std::string path(const char *file) const { return dir + "/" + file; }
};

inline void fuzz_write(const std::string &path, const void *data, size_t size) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
}

inline std::string fuzz_read(const std::string &path) {
  std::string s;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}
