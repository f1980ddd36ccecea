// libFuzzer target over the generic keybinds file's reader (the host's rules): any
// keybinds.ini fills the table without a crash or an overread; the table, written whole
// and filled again, is the same table; where the reader and the INI key setter see the
// same sections (fuzz_readers_agree), filling writes nothing and a key bound and saved
// line by line is read back; and a reset and save over the file itself does not crash.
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

  if (fuzz_readers_agree(data, size) && size >= 3) {
    fuzz_write(path, data, size);
    if (!fuzz_load_writes_nothing(path, [&] {
          use_path(path);
          tolv_keybinds_get(1, 0);
        }))
      abort();
    const int player = 1 + data[0] % 2, row = data[1] % TOLV_KEYBINDS_ROWS, code = 4 + data[2] % 26; /* a letter */
    tolv_keybinds_set(player, row, code);
    tolv_keybinds_save();
    use_path(path);
    if (tolv_keybinds_get(player, row) != code) abort();
  }

  use_path(path);
  tolv_keybinds_reset(size ? data[0] % 3 : 1);
  tolv_keybinds_save();
  return 0;
}
