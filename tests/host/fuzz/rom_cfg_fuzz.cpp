// Fuzz target of rom.cfg: the input is the file, read by rom_cfg_read into a buffer of a
// size the input's length chooses, in the target's own folder (its working folder, where
// the reader looks). The answer is compared with what the file says: its first line, a
// UTF-8 byte-order mark and the line ends at its end left out, taken only when it is not
// empty, holds no NUL byte and fits the buffer and the host's path length. A path that
// was taken is written back with rom_cfg_write and must read back the same.
//
// Besides a crash, an overread or undefined behaviour, it stops when the reader's answer
// differs from that, when it writes past the buffer it was given (the bytes after it are
// watched), or when the written path does not read back.
// Standard error (the reader's refusals) is closed by the test's run (-close_fd_mask=2).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "host/paths.h"
#include "host/rom_select.h"
#include "host/title.h"

#include "../../launcher_lib/fuzz/fuzz_scratch.h"

static const FuzzScratch s_scratch("rom_cfg_fuzz");

// The build's title is none: no accepted dump, no descriptor.
const TitleDescriptor *g_title;

[[noreturn]] static void fault(const char *what) {
  fprintf(stderr, "rom.cfg fuzz: %s\n", what);
  abort();
}

// What the file says: the path the reader must give, or "" for none.
static std::string expected_path(const uint8_t *data, size_t size, size_t out_size) {
  size_t n = 0;
  while (n < size && data[n] != '\n') n++;
  std::string line((const char *)data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
  const size_t limit = out_size < (size_t)HOST_PATH_SIZE ? out_size : (size_t)HOST_PATH_SIZE;
  if (line.empty() || line.size() + 1 > limit || line.find('\0') != std::string::npos) return "";
  return line;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (chdir(s_scratch.dir.c_str()) != 0) fault("the scratch folder cannot be entered");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzScratch::skip_commit();
  fuzz_write(s_scratch.path("rom.cfg"), data, size);
  // Buffers from one byte to past the host's path length.
  const size_t out_size = 1 + size % (HOST_PATH_SIZE + 16);
  enum { GUARD = 16 };
  static char buf[HOST_PATH_SIZE + 16 + GUARD];
  memset(buf, 0x5A, sizeof buf);
  const int got = rom_cfg_read(buf, out_size);
  for (size_t i = out_size; i < out_size + GUARD; i++)
    if (buf[i] != 0x5A) fault("the reader wrote past its buffer");
  const std::string want = expected_path(data, size, out_size);
  if (got != !want.empty()) fault(got ? "the reader took a path the file does not give" : "the reader refused the file's path");
  if (memchr(buf, 0, out_size) == nullptr) fault("the reader left its answer unterminated");
  if (want != buf) fault("the reader's path is not the file's");

  if (got) {
    // What the program writes reads back the same.
    if (!rom_cfg_write(buf)) fault("a path the reader took cannot be written");
    char again[HOST_PATH_SIZE];
    if (!rom_cfg_read(again, sizeof again) || strcmp(again, buf) != 0) fault("a written path does not read back");
  }
  remove(s_scratch.path("rom.cfg").c_str());
  return 0;
}
