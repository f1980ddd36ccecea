// libFuzzer target over the PlayStation keyboard bindings reader: any keybinds.ini reads
// and loads (with its rewrite of foreign files) without a crash or an overread, and the
// table read from it, written and read back, is the same table.
#include <cstring>

#include "keybinds_fuzz.h"
#include "launcher_lib/bindings/psx_keybinds.h"
#include "launcher_lib/bindings/psx_keybinds_internal.h"

static const FuzzScratch s_scratch("psx_keybinds_fuzz");
static const FuzzQuietStdout s_quiet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const FuzzKeybindsFiles files = fuzz_keybinds_files(s_scratch, "keybinds.ini", data, size);
  const std::string &path = files.path, &copy = files.copy;
  tolv_psx_keybinds_reset_table();
  tolv_psx_keybinds_read(path.c_str());
  const TolvPsxKeybinds read = g_tolv_psx_keybinds;
  if (!tolv_psx_keybinds_write(copy.c_str())) abort();
  tolv_psx_keybinds_reset_table();
  tolv_psx_keybinds_read(copy.c_str());
  if (memcmp(read.primary, g_tolv_psx_keybinds.primary, sizeof read.primary) != 0 ||
      memcmp(read.secondary, g_tolv_psx_keybinds.secondary, sizeof read.secondary) != 0)
    abort();

  // Loading, then a set and a reset of players the input chooses.
  tolv_psx_keybinds_reset_table();
  int player = size ? data[0] % 6 : 0, action = size > 1 ? data[1] % 25 : 0;
  tolv_psx_keybinds_get(path.c_str(), player, action, 1);
  tolv_psx_keybinds_set(path.c_str(), player, action, size > 2 ? data[2] % 2 : 0, size > 3 ? data[3] * 3 : 0);
  tolv_psx_keybinds_reset_player(path.c_str(), (player + 1) % 6);
  return 0;
}
