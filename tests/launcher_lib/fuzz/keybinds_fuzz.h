// Shared by the keyboard binding files' fuzz targets: each input is written as the file
// the reader reads, beside a copy path that starts missing and receives the table
// written back; the generic writer's "[Keybinds] Wrote" lines go nowhere.
#pragma once
#include <cstdio>
#include <string>

#include "fuzz_scratch.h"

struct FuzzQuietStdout {
  FuzzQuietStdout() { (void)!freopen("/dev/null", "w", stdout); }
};

struct FuzzKeybindsFiles {
  std::string path; /* the input's bytes */
  std::string copy; /* missing */
};

inline FuzzKeybindsFiles fuzz_keybinds_files(const FuzzScratch &scratch, const char *name, const uint8_t *data,
                                             size_t size) {
  FuzzScratch::skip_commit();
  FuzzKeybindsFiles f = {scratch.path(name), scratch.path("copy.ini")};
  fuzz_write(f.path, data, size);
  remove(f.copy.c_str());
  return f;
}
