// libFuzzer target over the NES keybinds reader: any keybinds.ini loads (with the camera
// keys it lacks added through the INI key setter) without a crash or an overread; the
// tables, written as a complete file and loaded again, are the same; where the reader and
// the setter see the same sections (fuzz_readers_agree), a second load writes nothing and
// a key and a camera key bound through the setter are read back; and the resets and the
// Zapper switch over the file itself do not crash.
#include <cstdio>
#include <cstring>

#include "keybinds_fuzz.h"
#include "launcher_lib/bindings/nes_keybinds.h"
#include "launcher_lib/bindings/nes_keybinds_internal.h"

static const FuzzScratch s_scratch("nes_keybinds_fuzz");
static const FuzzQuietStdout s_quiet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const FuzzKeybindsFiles files = fuzz_keybinds_files(s_scratch, "keybinds.ini", data, size);
  const std::string &path = files.path, &copy = files.copy;
  tolv_nes_keybinds_reset_table();
  tolv_nes_keybinds_get(path.c_str(), 0, 0);
  const TolvNesKeybinds read = g_tolv_nes_keybinds;
  if (!tolv_nes_keybinds_write(copy.c_str())) abort();
  tolv_nes_keybinds_reset_table();
  tolv_nes_keybinds_get(copy.c_str(), 0, 0);
  const TolvNesKeybinds &again = g_tolv_nes_keybinds;
  if (memcmp(read.keys[0], again.keys[0], sizeof read.keys[0] * 2) != 0 ||
      memcmp(read.camera, again.camera, sizeof read.camera) != 0 || read.zapper_mouse != again.zapper_mouse ||
      read.zapper_crosshair != again.zapper_crosshair)
    abort();
  for (int p = 2; p < TOLV_NES_PLAYERS; p++)
    for (int b = 0; b < TOLV_NES_BUTTONS; b++)
      if (again.keys[p][b]) abort();

  if (fuzz_readers_agree(data, size) && size >= 4) {
    fuzz_write(path, data, size);
    auto load = [&] {
      tolv_nes_keybinds_reset_table();
      tolv_nes_keybinds_get(path.c_str(), 0, 0);
    };
    load(); /* adds the camera keys the file lacks */
    if (!fuzz_load_writes_nothing(path, load)) abort();
    const int player = data[0] % TOLV_NES_PLAYERS, button = data[1] % TOLV_NES_BUTTONS;
    const int action = data[2] % TOLV_NES_CAMERA_ACTIONS, code = 4 + data[3] % 26; /* a letter */
    tolv_nes_keybinds_set(path.c_str(), player, button, code);
    tolv_nes_camera_set(path.c_str(), action, 30 - data[3] % 26);
    if (!fuzz_load_writes_nothing(path, load)) abort();
    if (tolv_nes_keybinds_get(path.c_str(), player, button) != code ||
        tolv_nes_camera_get(path.c_str(), action) != 30 - data[3] % 26)
      abort();
  }

  tolv_nes_keybinds_reset_table();
  tolv_nes_keybinds_reset_player(path.c_str(), size ? data[0] % 5 : 0);
  tolv_nes_camera_reset(path.c_str());
  tolv_nes_zapper_set(path.c_str(), size > 1 ? data[1] & 1 : 0, size > 1 ? data[1] & 2 : 0);
  return 0;
}
