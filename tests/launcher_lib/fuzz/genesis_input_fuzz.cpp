// libFuzzer target over the Genesis input sections reader: any settings.ini reads without
// a crash or an overread; the table, written section by section into a new file and read
// again, is the same table; and a player's section rewrite over the file itself does not
// crash and leaves the file readable.
#include <cstdio>
#include <cstring>

#include "keybinds_fuzz.h"
#include "launcher_lib/bindings/genesis_input.h"
#include "launcher_lib/bindings/genesis_input_internal.h"

static const FuzzScratch s_scratch("genesis_input_fuzz");

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const FuzzKeybindsFiles files = fuzz_keybinds_files(s_scratch, "settings.ini", data, size);
  const std::string &path = files.path, &copy = files.copy;
  tolv_genesis_input_reset_table();
  tolv_genesis_key_get(path.c_str(), 0, 0);
  const TolvGenesisInput read = g_tolv_genesis_input;
  for (int p = 0; p < TOLV_GENESIS_PLAYERS; p++)
    if (!tolv_genesis_settings_write(copy.c_str(), p)) abort();
  tolv_genesis_input_reset_table();
  tolv_genesis_key_get(copy.c_str(), 0, 0);
  if (memcmp(read.keys, g_tolv_genesis_input.keys, sizeof read.keys) != 0) abort();
  for (int p = 0; p < TOLV_GENESIS_PLAYERS; p++)
    for (int b = 0; b < TOLV_GENESIS_BUTTONS; b++) {
      const TolvGenesisPad &x = read.pads[p][b], &y = g_tolv_genesis_input.pads[p][b];
      if (x.type != y.type || x.index != y.index || x.sign != y.sign) abort();
    }

  tolv_genesis_input_reset_table();
  tolv_genesis_reset_player(path.c_str(), size ? data[0] % 5 : 0);
  tolv_genesis_input_reset_table();
  tolv_genesis_key_get(path.c_str(), 0, 0);
  return 0;
}
