// Shared by the keyboard binding files' fuzz targets: each input is written as the file
// the reader reads, beside a copy path that starts missing and receives the table
// written back; the generic writer's "[Keybinds] Wrote" lines go nowhere. The agreement
// test tells the inputs on which a keybinds reader and the INI key setter must see the
// same sections and keys.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>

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

// Whether the text holds none of the bytes that the keybinds readers and the INI key setter
// take apart by design: zero bytes (the readers' lines end there), carriage returns,
// vertical tabs and form feeds (white space to the readers, text to the setter), lines
// longer than the readers' 255 bytes, and headers without "]" (the readers cut a trailing
// blank off the name, the setter does not).
inline bool fuzz_readers_agree(const uint8_t *data, size_t size) {
  size_t line_start = 0;
  bool at_start = true, header = false;
  for (size_t i = 0; i <= size; i++) {
    if (i == size || data[i] == '\n') {
      if (i - line_start > 255 || header) return false;
      line_start = i + 1;
      at_start = true;
      header = false;
      continue;
    }
    uint8_t c = data[i];
    if (c == 0 || c == '\r' || c == '\v' || c == '\f') return false;
    if (at_start && c != ' ' && c != '\t') {
      at_start = false;
      header = c == '[';
    }
    if (header && c == ']') header = false;
  }
  return true;
}

// Whether loading the file at path through load() leaves it as it was: the atomic writer
// keeps a ".bak" of every file it replaces, so none may appear.
template <typename Load> bool fuzz_load_writes_nothing(const std::string &path, Load load) {
  const std::string bak = path + ".bak";
  remove(bak.c_str());
  const std::string before = fuzz_read(path);
  load();
  struct stat st;
  return fuzz_read(path) == before && stat(bak.c_str(), &st) != 0;
}
