// libFuzzer target over the generic keybinds file's reader (the host's rules): any
// keybinds.ini fills the table without a crash or an overread; the table, written whole
// and filled again, is the same table; and a reset and save over the file itself (the
// line-by-line update) does not crash.
#include <cstdio>
#include <cstring>

#include "keybinds_fuzz.h"
#include "launcher_lib/bindings/generic_keybinds.h"
#include "launcher_lib/bindings/generic_keybinds_internal.h"

static const FuzzScratch s_scratch("generic_keybinds_fuzz");
static const FuzzQuietStdout s_quiet;

static void use_path(const std::string &path) {
  tolv_keybinds_reset_table();
  snprintf(g_tolv_keybinds_path, sizeof g_tolv_keybinds_path, "%s", path.c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const FuzzKeybindsFiles files = fuzz_keybinds_files(s_scratch, "keybinds.ini", data, size);
  const std::string &path = files.path, &copy = files.copy;
  use_path(path);
  tolv_keybinds_get(1, 0);
  i32 read[TOLV_KEYBINDS_PLAYERS][TOLV_KEYBINDS_ROWS];
  memcpy(read, g_tolv_keybinds, sizeof read);
  if (!tolv_keybinds_write(copy.c_str())) abort();
  use_path(copy);
  tolv_keybinds_get(1, 0);
  if (memcmp(read, g_tolv_keybinds, sizeof read) != 0) abort();

  use_path(path);
  tolv_keybinds_reset(size ? data[0] % 3 : 1);
  tolv_keybinds_save();
  return 0;
}
