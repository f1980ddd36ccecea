// Tier-2 coverage capture (interim): the controls, the identity and the resolver are kept;
// the capture itself never switches on in this build, so no site, cost sample or file is
// recorded.
#include "core/tier2.h"

#include <cstring>

// Within this file only tier2_resolve assigns it. Static initialisation makes it 0, so code that
// reads it directly before the first resolve sees the same value as afterwards.
i32 g_tier2_enabled; /* owner: this file */

// The 65-byte buffers hold 64 characters, the length of a SHA-256 in hex, plus the terminating
// zero.
struct Tier2Capture {
  i32 resolved;
  i32 title_default;
  i32 mod_request;
  i32 config_value; /* -1 = unset */
  i32 launch_value; /* -1 = not given */
  i32 expose_mod;
  const char *source;
  i32 identity_set;
  u64 sequence;
  char rom_sha256[65];
  char module_id[128];
  char program_digest[65];
  char generation_digest[65];
  char mapper[32];
  Tier2ShutdownHook shutdown_hook;
  Tier2EntryResolver entry_resolver;
};

// The initialiser is positional: a field added or moved in the struct must be matched here, or the
// two -1 marks and the default texts land in the wrong members.
static Tier2Capture t2 = {0, 0, 0, -1, -1, 0, "default", 0, 0, "", "main", "", "", "unknown", nullptr, nullptr};

// Identity texts: bytes below 32, double quotes and backslashes become underscores.
static void t2_copy_sanitised(char *dst, size_t cap, const char *src) {
  // Needs cap of at least 1, since the terminator is written even for a null src, which gives an
  // empty text. With cap 65 the loop stops at i = 64, so longer input is cut without notice.
  size_t i = 0;
  if (src)
    for (; src[i] && i + 1 < cap; i++) {
      // Where plain char is signed, bytes from 0x80 up would compare as below 32 and turn into
      // underscores; the unsigned cast lets UTF-8 text through.
      unsigned char ch = (unsigned char)src[i];
      dst[i] = (ch < 32 || ch == '"' || ch == '\\') ? '_' : (char)ch;
    }
  dst[i] = 0;
}

// Reads none of the stored requests, so the setters may run in any order and repeat freely.
void tier2_resolve(void) {
  t2.resolved = 1;
  g_tier2_enabled = 0;
  t2.source = "default";
}

void tier2_configure(i32 expose_mod, i32 config_value, i32 launch_value) {
  t2.expose_mod = expose_mod ? 1 : 0;
  t2.config_value = config_value;
  t2.launch_value = launch_value;
  tier2_resolve();
}

void tier2_set_title_default(i32 flag) {
  t2.title_default = flag ? 1 : 0;
  tier2_resolve();
}

void tier2_set_mod_request(i32 flag) {
  t2.mod_request = flag ? 1 : 0;
  tier2_resolve();
}

i32 tier2_enabled(void) {
  if (!t2.resolved) tier2_resolve();
  return g_tier2_enabled;
}

i32 tier2_coverage_mod_exposed(void) { return t2.expose_mod; }
const char *tier2_enable_source(void) { return t2.source; }

// A null argument empties its field, replacing even the "main" and "unknown" defaults. The
// generation digest has its own setter and stays as it was.
void tier2_set_identity(const char *rom_sha256, const char *module_id, const char *program_digest,
                        const char *mapper) {
  t2_copy_sanitised(t2.rom_sha256, sizeof t2.rom_sha256, rom_sha256);
  t2_copy_sanitised(t2.module_id, sizeof t2.module_id, module_id);
  t2_copy_sanitised(t2.program_digest, sizeof t2.program_digest, program_digest);
  t2_copy_sanitised(t2.mapper, sizeof t2.mapper, mapper);
  t2.identity_set = 1;
}

void tier2_set_generation_digest(const char *digest) {
  t2_copy_sanitised(t2.generation_digest, sizeof t2.generation_digest, digest);
}

void tier2_set_entry_resolver(Tier2EntryResolver fn) { t2.entry_resolver = fn; }
void tier2_set_shutdown_hook(Tier2ShutdownHook fn) { t2.shutdown_hook = fn; }
void tier2_reset_capture(void) {}
void tier2_tick(void) {}
void tier2_write_run_manifest(const char *title) { (void)title; }
i32 tier2_identity_set(void) { return t2.identity_set; }
// Increments before returning, so the first call gives 1.
u64 tier2_next_sequence(void) { return ++t2.sequence; }

// Points into the static record: the pointer stays valid, but the next tier2_set_identity rewrites
// the text behind it.
const char *tier2_identity_rom_sha256(void) { return t2.rom_sha256; }
const char *tier2_identity_module_id(void) { return t2.module_id; }
const char *tier2_identity_mapper(void) { return t2.mapper; }

i32 tier2_record_fallback_site(u32 site, u32 target, u8 entry_mx, u8 kind, i32 counting) {
  (void)site, (void)target, (void)entry_mx, (void)kind, (void)counting;
  return -1; /* the capture is off */
}

void tier2_capture_ram_routine(u32 target, u32 caller, u8 entry_mx) { (void)target, (void)caller, (void)entry_mx; }

void tier2_record_cost_sample(u8 processor, u32 pc, u8 entry_mx, u8 emulation, u32 cycles) {
  (void)processor, (void)pc, (void)entry_mx, (void)emulation, (void)cycles;
}

void tier2_record_cpu_cost_sample(u32 pc, u8 entry_mx, u8 emulation, u32 cycles) {
  tier2_record_cost_sample(0, pc, entry_mx, emulation, cycles);
}

// Setting a null resolver brings back the fixed text.
const char *tier2_fallback_reason(u32 target, u8 entry_mx) {
  return t2.entry_resolver ? t2.entry_resolver(target, entry_mx) : "exact_entry_unavailable";
}

void tier2_report_execution_share(FILE *f) { (void)f; }
