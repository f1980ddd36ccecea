// Tier-2 coverage capture: records where the game ran interpreted code although compiled
// code was wanted (fallback sites, the RAM routines entered that way, per-instruction cost
// samples), for the next run of the code generator. The records go to a JSON manifest,
// rewritten whole as a checkpoint, and a JSON Lines journal with one line per new site.
// Main thread only.
#pragma once
#include <cstdio>

#include "platform/safe_out.h"
#include "platform/types.h"

typedef const char *(*Tier2EntryResolver)(u32 target, u32 entry_mx);
typedef void (*Tier2ShutdownHook)(void);

extern i32 g_tier2_enabled; /* owner: runtime/tier2.cpp; written only by tier2_resolve */

// ---- enablement -------------------------------------------------------------------------
// Resolves the six sources, weakest first: the title default or the mod request, the
// settings file, MORVEK_TIER2_CAPTURE / MORVEK_TIER2, MORVEK_TIER2_JOURNAL, the command line.
void tier2_resolve(void);
void tier2_configure(i32 expose_mod, i32 config_value, i32 launch_value);
void tier2_set_title_default(i32 flag);
void tier2_set_mod_request(i32 flag);
i32 tier2_enabled(void);
i32 tier2_coverage_mod_exposed(void);
// "default", "mod", "config", "environment", "journal environment" or "launch".
const char *tier2_enable_source(void);

// ---- identity and capture lifecycle -----------------------------------------------------
void tier2_set_identity(const char *rom_sha256, const char *module_id, const char *program_digest,
                        const char *mapper);
void tier2_set_generation_digest(const char *digest);
void tier2_set_entry_resolver(Tier2EntryResolver fn);
void tier2_set_shutdown_hook(Tier2ShutdownHook fn);
// Writes the pending manifest when an identity is set, then clears the site, RAM-routine
// and failure tables.
void tier2_reset_capture(void);
// Per frame: journal flush once a wall-clock second, checkpoint after more than 4 seconds.
void tier2_tick(void);
// Checkpoint now (nothing while off or before an identity is set).
void tier2_write_run_manifest(const char *title);
// At process exit, once: the last checkpoint (through the shutdown hook), then the journal
// is closed so no handle is left behind.
void tier2_exit(void);
i32 tier2_identity_set(void);
u64 tier2_next_sequence(void);

// Paths (prepared on first use) and the journal.
const char *tier2_manifest_path(const char *title);
const char *tier2_journal_path(const char *title);
const char *tier2_capture_id(void);
FILE *tier2_open_journal(const char *title);
void tier2_flush_journal(void);
i32 tier2_journal_failed(void);

// Read-only views of the identity texts (for diagnostics and tests).
const char *tier2_identity_rom_sha256(void);
const char *tier2_identity_module_id(void);
const char *tier2_identity_mapper(void);
const char *tier2_identity_build_digest(void);

// ---- tables -----------------------------------------------------------------------------
// One (site, target, entry mx, kind). entry_mx: bit 2 emulation, bit 1 m, bit 0 x.
// kind: 1 "indirect_goto", 2 "bank_miss", 3 "call_gap", 4 "goto_gap", else "indirect_dispatch".
struct FallbackSite {
  u32 site_pc;
  u32 target_pc;
  u8 entry_mx;
  u8 kind;
  u64 completed_hits;
  u64 observed_hits; /* visits recorded by the bridge */
  u64 yielded_hits;
  u64 pending_hits;  /* visits counted by a recording call with a negative counting value */
  u64 sequence;      /* sequence number of the last visit */
  u32 journaled;     /* bit 0: by the counting call; bit 3: by the bridge's follow-up */
  const char *fallback_reason;
  u64 bail_hits;
  i32 first_frame;
  i32 last_frame;
};

#define TIER2_RAM_ROUTINE_BYTES 512
struct RamRoutine {
  u32 entry_pc; /* bank $7E or $7F */
  u32 first_caller;
  u8 entry_mx;
  u8 nondeterministic;
  u16 likely_len; /* 0 = unknown */
  u32 hash;       /* FNV-1a of bytes */
  u64 hits;
  i32 first_frame;
  u8 bytes[TIER2_RAM_ROUTINE_BYTES];
};

struct CostSample {
  u32 pc;
  u8 entry_mx; /* m x 2 + x */
  u8 emulation;
  u8 used;
  u8 processor; /* 0 the S-CPU, else the SA-1 */
  u64 count;
  u64 cycles;
};

// The counters the manifest reports, and the table sizes.
struct Tier2Counts {
  i32 distinct_sites;
  u64 overflowed_tuples;
  u64 journal_row_failures;
  i32 ram_routines;
  u64 ram_routines_overflow;
  i32 cost_slots_used;
  u64 dropped_cost_samples;
};

// Record number, or -1 when the capture is off or the record cannot be stored.
i32 tier2_record_fallback_site(u32 site, u32 target, u8 entry_mx, u8 kind, i32 counting);
// The bridge's visit bookkeeping for record r (from a counting call): hits, sequence, last
// frame, the RAM routine, and the journal line at the first visit.
void tier2_note_site_visit(i32 r, u32 site, u32 target, u8 entry_mx);
void tier2_capture_ram_routine(u32 target, u32 caller, u8 entry_mx);
void tier2_journal_site(i32 r);
void tier2_record_cost_sample(u8 processor, u32 pc, u8 entry_mx, u8 emulation, u32 cycles);
void tier2_record_cpu_cost_sample(u32 pc, u8 entry_mx, u8 emulation, u32 cycles);
const char *tier2_fallback_reason(u32 target, u8 entry_mx);

const FallbackSite *tier2_site(i32 r);
const RamRoutine *tier2_ram_routine(i32 i);
Tier2Counts tier2_counts(void);

// Writers of the checkpoint and the journal.
void tier2_write_site_row(FILE *f, i32 r);
void tier2_write_site_rows(FILE *f, const char *indent);
void tier2_write_costs(FILE *f);
// One section of the post-mortem report: how much CPU time the interpreter took.
void tier2_report_execution_share(SafeOut *f); /* signal-safe */
