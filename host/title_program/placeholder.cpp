// The title's program module in a build without a tree of compiled bodies: the "main"
// module over two placeholder rows without bodies and the guard sentinel, so every lookup
// misses and the whole game runs on the interpreter floor. The build links this file only
// when MORVEK_PROGRAM_SOURCES names no tree; a tree registers its own "main" module
// instead (docs/porting.md).
#include "host/title.h"
#include "runtime/program_module.h"

namespace {

const CompiledEntry k_placeholder_entries[2] = {
    {0x000113u, {nullptr, nullptr, nullptr, nullptr}, 0},
    {0x000117u, {nullptr, nullptr, nullptr, nullptr}, 0},
};
const RamGuard k_placeholder_guards[1] = {{0xFFFFFFFFu, 0, 0}};

const char k_zero_digest[] = "0000000000000000000000000000000000000000000000000000000000000000";

// No generated program: the digests are zero.
ProgramModule s_main_module = {
    "main", "", k_placeholder_entries, 2, k_placeholder_guards, 1, 0x80000u, {0}, k_zero_digest, k_zero_digest,
};

// Runs before main: the module with the accepted dump's SHA-256 (zero while the title
// names none), registered.
void title_module_register(void) {
  u32 crc = 0;
  title_parse_rom_digests(&g_title_descriptor, s_main_module.rom_sha256, &crc); /* stays zero when absent */
  program_module_register(&s_main_module);
}

struct TitleModuleRegistrar {
  TitleModuleRegistrar() { title_module_register(); }
};
TitleModuleRegistrar s_title_module_registrar;

} // namespace
