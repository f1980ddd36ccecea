// libFuzzer target over the Nintendo 64 bindings reader: any input.cfg reads without a
// crash or an overread; the table, written and read again, is the same table; and a
// device reset over the file itself does not crash.
#include <cstring>

#include "keybinds_fuzz.h"
#include "launcher_lib/bindings/n64_input.h"
#include "launcher_lib/bindings/n64_input_internal.h"

static const FuzzScratch s_scratch("n64_input_fuzz");

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const FuzzKeybindsFiles files = fuzz_keybinds_files(s_scratch, "input.cfg", data, size);
  const std::string &path = files.path, &copy = files.copy;
  tolv_n64_input_reset_table();
  tolv_n64_input_read(path.c_str());
  const TolvN64Input read = g_tolv_n64_input;
  if (!tolv_n64_input_write(copy.c_str()) || !tolv_n64_input_read(copy.c_str())) abort();
  if (memcmp(read.bindings, g_tolv_n64_input.bindings, sizeof read.bindings) != 0) abort();
  char label[8];
  const TolvN64Binding &b = read.bindings[0][size % TOLV_N64_INPUTS][size & 1];
  tolv_n64_binding_label(b.type, b.code, label, sizeof label);

  tolv_n64_input_reset_table();
  tolv_n64_input_reset_device(path.c_str(), size ? data[0] % 3 : 0);
  return 0;
}
