// Tier-2 coverage capture: records where the game ran interpreted code although compiled
// code was wanted, for the next run of the code generator.
// Interim: the capture stays off in this build (no sources are resolved, nothing is
// written); the controls and the identity are kept so that callers link and can be read.
#pragma once
#include <cstdio>
#include "platform/types.h"

typedef const char *(*Tier2EntryResolver)(u32 target, u32 entry_mx);
typedef void (*Tier2ShutdownHook)(void);

extern i32 g_tier2_enabled; /* owner: core/tier2.cpp; written only by tier2_resolve */

void tier2_resolve(void);
void tier2_configure(i32 expose_mod, i32 config_value, i32 launch_value);
void tier2_set_title_default(i32 flag);
void tier2_set_mod_request(i32 flag);
i32 tier2_enabled(void);
i32 tier2_coverage_mod_exposed(void);
const char *tier2_enable_source(void);

void tier2_set_identity(const char *rom_sha256, const char *module_id, const char *program_digest,
                        const char *mapper);
void tier2_set_generation_digest(const char *digest);
void tier2_set_entry_resolver(Tier2EntryResolver fn);
void tier2_set_shutdown_hook(Tier2ShutdownHook fn);
void tier2_reset_capture(void);
void tier2_tick(void);
void tier2_write_run_manifest(const char *title);
i32 tier2_identity_set(void);
u64 tier2_next_sequence(void);

// Read-only views of the identity texts (for diagnostics and tests).
const char *tier2_identity_rom_sha256(void);
const char *tier2_identity_module_id(void);
const char *tier2_identity_mapper(void);

i32 tier2_record_fallback_site(u32 site, u32 target, u8 entry_mx, u8 kind, i32 counting);
void tier2_capture_ram_routine(u32 target, u32 caller, u8 entry_mx);
void tier2_record_cost_sample(u8 processor, u32 pc, u8 entry_mx, u8 emulation, u32 cycles);
void tier2_record_cpu_cost_sample(u32 pc, u8 entry_mx, u8 emulation, u32 cycles);
const char *tier2_fallback_reason(u32 target, u8 entry_mx);
void tier2_report_execution_share(FILE *f);
