// Fuzz target of the mod state file: the input is "state.toml", read by mod_state_read
// into the registry's state maps after a scan of one installed package (a feature with a
// resource, so a resource line may find its feature by the package), in the target's own
// folder. The reader is lenient and never fails on content; what it keeps the writer
// writes, and that file must read back to the same choices: written again, it is the
// same text.
//
// Besides a crash, an overread or undefined behaviour, it stops when the reader refuses a
// file it could read, when the writer fails in a folder it may write, or when the written
// state does not read back to itself (its second writing differs from its first).
// Standard error (the scan's lines) is closed by the test's run (-close_fd_mask=2).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mods/mod_registry.h"
#include "mods/mod_state.h"

#include "../../launcher_lib/fuzz/fuzz_scratch.h"

static const FuzzScratch s_scratch("mod_state_fuzz");

[[noreturn]] static void fault(const char *what) {
  fprintf(stderr, "mod state fuzz: %s\n", what);
  abort();
}

static std::string read_and_write(void) {
  std::string error;
  if (!mod_state_read(&error)) fault("the reader refused a file it could read");
  if (!mod_state_write(&error)) fault("the writer failed");
  return fuzz_read(s_scratch.path("mods/state.toml"));
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const std::string version = s_scratch.path("mods/packages/alpha/1.0");
  std::filesystem::create_directories(version);
  const std::string manifest =
      "format_version = 1\nid = \"alpha\"\nversion = \"1.0\"\nname = \"alpha\"\n"
      "[[target]]\ngame_id = \"title\"\nrom_sha256 = \""
      "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\"\n"
      "[[feature]]\nid = \"main\"\nname = \"main\"\n"
      "[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"speed\"\ntype = \"integer\"\ndefault = 1\n"
      "[[resource]]\nfeature = \"main\"\nid = \"rom\"\nlabel = \"rom\"\n";
  fuzz_write(version + "/manifest.toml", manifest.data(), manifest.size());
  ModRegistry &r = mod_registry_get();
  r.mods_dir = s_scratch.path("mods");
  r.game_id = "title";
  r.rom_sha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  std::string error;
  if (!mod_registry_scan(&error) || !mod_registry_active_package("alpha")) fault("the package is not scanned");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzScratch::skip_commit();
  fuzz_write(s_scratch.path("mods/state.toml"), data, size);
  const std::string first = read_and_write();
  const std::string second = read_and_write();
  if (first != second) fault("the written state does not read back to itself");
  return 0;
}
