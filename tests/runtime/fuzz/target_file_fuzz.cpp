// Fuzz target of the interpreter bridge's callee list (MORVEK_LLE_INTERP_TARGET_FILE): the
// input is what lies at the path the switch names, read by ibr_load_target_file in the
// target's own folder.
//
// The input: one control byte, then the file's bytes. The control byte's low two bits say
// what is at the path: 0 a regular file of those bytes, 1 a folder, 2 a FIFO (with no
// writer, so an open that waits for one never returns and the run's time-out reports it),
// 3 nothing.
//
// Besides a crash, an overread or undefined behaviour, it stops when
//  - the count is not that of the lines a model of the reader takes from the bytes: lines
//    of at most 63 characters (a longer one goes on as the next), each whose text begins
//    with a hexadecimal number (strtoul's rule), its value masked to 24 bits;
//  - a value the model took is not listed, or one it did not take is;
//  - anything but a regular file gives a list.
// Standard error (the reader's refusals) is closed by the test's run (-close_fd_mask=2).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/bridge_internal.h"

#include "../../launcher_lib/fuzz/fuzz_scratch.h"

static const FuzzScratch s_scratch("target_file_fuzz");

[[noreturn]] static void fault(const char *what) {
  fprintf(stderr, "callee list fuzz: %s\n", what);
  abort();
}

// The values the reader takes from the bytes, in file order (repeats kept: the list keeps
// them too).
static std::multiset<u32> model(const std::string &bytes) {
  std::multiset<u32> out;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = at;
    while (end < bytes.size() && end - at < 63 && bytes[end] != '\n') end++;
    if (end < bytes.size() && bytes[end] == '\n' && end - at < 63) end++; /* the line feed is in the line */
    const std::string line = bytes.substr(at, end - at);                  /* text up to a NUL is what strtoul sees */
    at = end;
    char *stop = nullptr;
    const unsigned long v = strtoul(line.c_str(), &stop, 16);
    if (stop != line.c_str()) out.insert((u32)v & 0xFFFFFFu);
  }
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const int what = data[0] & 3;
  const std::string bytes((const char *)data + 1, size - 1);
  const std::string path = s_scratch.path("targets.txt");
  if (what == 0) fuzz_write(path, bytes.data(), bytes.size());
  if (what == 1 && mkdir(path.c_str(), 0700) != 0) fault("no folder made");
  if (what == 2 && mkfifo(path.c_str(), 0600) != 0) fault("no FIFO made");

  const u32 count = ibr_load_target_file(path.c_str());
  if (what == 1) rmdir(path.c_str());
  else unlink(path.c_str());
  if (what != 0) {
    if (count != 0 || ibr_target_listed(0) || ibr_target_listed(0xFFFFFF)) fault("a list from what is not a file");
    return 0;
  }
  const std::multiset<u32> want = model(bytes);
  if (count != want.size()) fault("the count is not the model's");
  for (u32 v : want)
    if (!ibr_target_listed(v)) fault("a value read is not listed");
  // Values next to those read, and the ends of the range, are listed only when read.
  for (u32 v : want)
    for (u32 near : {(v + 1) & 0xFFFFFFu, (v - 1) & 0xFFFFFFu, v | 0x800000u, v & 0x7FFFFFu})
      if (ibr_target_listed(near) != (want.count(near) != 0)) fault("a value not read is listed");
  for (u32 end : {0u, 0xFFFFFFu})
    if (ibr_target_listed(end) != (want.count(end) != 0)) fault("an end of the range is listed unread");
  ibr_load_target_file(nullptr); /* frees the list */
  return 0;
}
