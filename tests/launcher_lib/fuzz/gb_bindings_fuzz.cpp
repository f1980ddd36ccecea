// libFuzzer target over the Game Boy bindings reader: any runtime_prefs.ini loads (with
// the duplicate pass) without a crash or an overread, leaving every key in one slot; the
// table, written into a new file and read again, is the same table; and a set and the
// line rewrite over the file itself do not crash.
#include <cstdio>
#include <cstring>

#include "keybinds_fuzz.h"
#include "launcher_lib/bindings/gb_bindings.h"
#include "launcher_lib/bindings/gb_bindings_internal.h"

static const FuzzScratch s_scratch("gb_bindings_fuzz");

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const FuzzKeybindsFiles files = fuzz_keybinds_files(s_scratch, "runtime_prefs.ini", data, size);
  const std::string &path = files.path, &copy = files.copy;
  tolv_gb_prefs_reset_table();
  tolv_gb_prefs_get(path.c_str(), 0, 0);
  const TolvGbBindings read = g_tolv_gb_bindings;
  for (int i = 0; i < TOLV_GB_BUTTONS * TOLV_GB_SLOTS; i++) {
    i32 k = read.keys[i / 2][i % 2];
    if (k < 0 || k > 511) abort();
    for (int j = i + 1; k && j < TOLV_GB_BUTTONS * TOLV_GB_SLOTS; j++)
      if (read.keys[j / 2][j % 2] == k) abort();
  }
  if (!tolv_gb_prefs_write(copy.c_str())) abort();
  tolv_gb_prefs_reset_table();
  tolv_gb_prefs_read(copy.c_str());
  if (memcmp(read.keys, g_tolv_gb_bindings.keys, sizeof read.keys) != 0) abort();

  tolv_gb_prefs_reset_table();
  tolv_gb_prefs_set(path.c_str(), size ? data[0] % 9 : 0, size > 1 ? data[1] % 3 : 0, size > 2 ? data[2] * 3 : 0);
  return 0;
}
