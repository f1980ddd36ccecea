// Program modules: the registry of generated compiled-code trees, the compiled-entry
// lookup by guest address (with the bank-$80 and HiROM mirrors) and the RAM guard that
// refuses a body whose source bytes in work RAM changed since it was generated.
#pragma once
#include "core/cpu_state.h"

// A compiled body: runs guest code natively on the register record and answers a
// result the bridge interprets (0 = returned normally).
typedef i32 (*CompiledBody)(CpuState *cpu);

// One row of a module's compiled-entry table (the table is sorted by pc24, ascending).
struct CompiledEntry {
  u32 pc24;             /* bank << 16 | offset */
  CompiledBody body[4]; /* indexed by (m << 1) | x; null = no body for that flag state */
  u8 inline_bytes;      /* inline data bytes after the call site, skipped on return */
};

// One row of a module's RAM-guard table (sorted by pc24).
struct RamGuard {
  u32 pc24;
  u32 length;
  u32 fnv; /* FNV-1a of the length bytes at pc24 when the body was generated */
};

// A generated tree; a static record registered before main.
struct ProgramModule {
  const char *id;     /* unique; the runtime looks for "main" */
  const char *aux_id; /* empty for "main"; not read here */
  const CompiledEntry *entries;
  u32 entry_count;
  const RamGuard *guards;
  u32 guard_count;
  u32 rom_size;  /* ROM size the module was generated for */
  u8 rom_sha256[32];
  const char *program_digest;    /* 64 hex digits */
  const char *generation_digest; /* 64 hex digits */
};

enum {
  PROGRAM_MODULE_MAX = 16,
  RAM_GUARD_MISS_SLOTS = 32,
  AOT_CALL_JSR = 2,
  AOT_CALL_JSL = 3,
};

// Registry. register: 1 when appended; a module without id, a duplicate id or a full
// registry is refused with a "[program-module]" line on stderr.
bool program_module_register(const ProgramModule *m);
const ProgramModule *program_module_find(const char *id); /* null id or unknown: null */
const ProgramModule *program_module_active(void);         /* null unless set below */
// Makes m the active module, whose tables the lookups then search; null goes back to the
// "main" module's. Nothing in the runtime calls it; test modules and a build that carries
// several trees do.
void program_module_set_active(const ProgramModule *m);
u32 program_module_count(void);

// The build's program. The lookups search the tables of the "main" module while no module
// is active: the build's tree registers it before main from a static initialiser in one
// of its own files (docs/porting.md, MORVEK_PROGRAM_SOURCES), and a build without a tree
// links the title glue's placeholder module instead (two rows without bodies and the
// guard sentinel, host/title_program/). The tables are taken at the first lookup, so no
// further call is needed; without a "main" module no row is searched.

// Lookup. All addresses are 24-bit guest addresses.
const CompiledEntry *aot_find_entry(u32 pc24);
// The body for the current m and x when one exists and the RAM guard accepts it.
CompiledBody aot_lookup_body(CpuState *cpu, u32 pc24);
bool aot_has_entry(CpuState *cpu, u32 pc24);
// Calls the body (direct address first, then its mirror) with call_kind = kind
// (2 JSR, 3 JSL) and returns its result; 0 when there is none.
i32 aot_call_entry(CpuState *cpu, u32 pc24, u8 kind);
u8 aot_entry_inline_bytes(u32 pc24);
// True when pc24 and pc24 ^ $800000 map to the same ROM byte (see the mirror rule).
bool aot_mirror_same_rom(u32 pc24);

// RAM guard. check: true = refuse. find: the guard row for pc24 or null.
bool ram_guard_check(CpuState *cpu, u32 pc24);
const RamGuard *ram_guard_find(u32 pc24);
u64 ram_guard_count_miss(u32 pc24);

// Why an exact compiled entry is or is not available at pc24 for flags mx (m << 1 | x):
// "missing_entry", "missing_exact_variant", "ram_guard_missing", "ram_guard_mismatch"
// or "compiled_entry_available_check_policy". No bus side effects.
const char *aot_entry_policy(u32 pc24, u32 mx);

// 32-bit FNV-1a (offset basis $811C9DC5, prime 16,777,619).
u32 aot_fnv1a(const u8 *data, u32 len);
