// Program-module registry, compiled-entry lookup and the RAM guard.
//
// [SECTION] Registry
// [SECTION] The searched tables
// [SECTION] Lookup and mirrors
// [SECTION] RAM guard
// [SECTION] Entry policy
#include "runtime/program_module.h"

#include <cstdio>
#include <cstring>

#include "core/cart.h"
#include "core/snes.h"
#include "runtime/guest_bus.h"

// [SECTION] Registry

static const ProgramModule *s_modules[PROGRAM_MODULE_MAX];
static u32 s_module_count;
static const ProgramModule *s_active;
// Whether a row of the searched tables (below) has a body at all: 1 or 0, -1 until the
// tables are bound again. Without one every lookup misses with no effect (the RAM guard is
// asked only about a body), so the bridge's question at every call is answered at once.
static i32 s_any_body = -1;

bool program_module_register(const ProgramModule *m) {
  if (!m || !m->id || !m->id[0]) {
    fprintf(stderr, "[program-module] refusing a module with no id\n");
    return false;
  }
  if (program_module_find(m->id)) {
    fprintf(stderr,
            "[program-module] duplicate module id '%s' -- two generated trees claim the same "
            "identity; the second is ignored\n",
            m->id);
    return false;
  }
  if (s_module_count >= PROGRAM_MODULE_MAX) {
    fprintf(stderr, "[program-module] registry full (%u); module '%s' dropped\n",
            (unsigned)PROGRAM_MODULE_MAX, m->id);
    return false;
  }
  s_modules[s_module_count++] = m;
  if (!s_active && strcmp(m->id, "main") == 0) s_any_body = -1; /* the searched tables are its own */
  return true;
}

const ProgramModule *program_module_find(const char *id) {
  if (!id) return nullptr;
  for (u32 i = 0; i < s_module_count; i++)
    if (strcmp(s_modules[i]->id, id) == 0) return s_modules[i];
  return nullptr;
}

const ProgramModule *program_module_active(void) { return s_active; }
u32 program_module_count(void) { return s_module_count; }

// [SECTION] The searched tables
//
// The lookups search the tables of one module: the active one when a caller set it, else
// the build's "main" module, which the build's program registers before main (a tree's
// own sources, or without a tree the title glue's placeholder module: two rows without
// bodies and the guard sentinel). The tables are bound again at the first lookup after a
// change, so a module registered by a static initialiser in any file linked in is found
// with no further call; a build without a "main" module searches no rows.

static const CompiledEntry *s_entries;
static u32 s_entry_count;
static const RamGuard *s_guards;
static u32 s_guard_count;

static void __attribute__((noinline)) tables_bind(void) {
  const ProgramModule *m = s_active ? s_active : program_module_find("main");
  s_entries = m && m->entries ? m->entries : nullptr;
  s_entry_count = s_entries ? m->entry_count : 0;
  s_guards = m && m->guards ? m->guards : nullptr;
  s_guard_count = s_guards ? m->guard_count : 0;
  s_any_body = 0;
  for (u32 i = 0; i < s_entry_count && !s_any_body; i++)
    for (CompiledBody b : s_entries[i].body)
      if (b) s_any_body = 1;
}

static inline void tables_ready(void) {
  if (__builtin_expect(s_any_body < 0, 0)) tables_bind();
}

void program_module_set_active(const ProgramModule *m) {
  s_active = m;
  s_any_body = -1;
}

// [SECTION] Lookup and mirrors

// The row whose pc24 is pc24 in a table of count rows sorted by it, or null.
template <typename Row> static const Row *find_pc24(const Row *rows, u32 count, u32 pc24) {
  u32 lo = 0, hi = count;
  while (lo < hi) {
    u32 mid = lo + (hi - lo) / 2;
    u32 v = rows[mid].pc24;
    if (v == pc24) return &rows[mid];
    if (v < pc24) lo = mid + 1;
    else hi = mid;
  }
  return nullptr;
}

// The row at pc24 of the bound tables (callers have made them ready).
static inline const CompiledEntry *entry_at(u32 pc24) { return find_pc24(s_entries, s_entry_count, pc24); }

const CompiledEntry *aot_find_entry(u32 pc24) {
  tables_ready();
  return entry_at(pc24);
}

const RamGuard *ram_guard_find(u32 pc24) {
  tables_ready();
  return find_pc24(s_guards, s_guard_count, pc24);
}

static bool cart_is_hirom(const Cart *c) { return c->cartType == 2 || c->cartType == 6; }

bool aot_mirror_same_rom(u32 a) {
  a &= 0xFFFFFFu;
  u8 bank = (u8)(a >> 16);
  u16 off = (u16)a;
  Cart *cart = g_machine ? g_machine->cart : nullptr;
  if (!(bank & 0x40) && off >= 0x8000) {
    if (!cart) return true;
    const u8 *p = cart_rom_ptr(cart, bank, off);
    return p && p == cart_rom_ptr(cart, (u8)(bank ^ 0x80), off);
  }
  if (!cart || !cart_is_hirom(cart)) return false;
  u8 b = bank & 0x7F;
  if (b < 0x40 || b > 0x7D) return false;
  const u8 *p = cart_rom_ptr(cart, bank, off);
  return p && p == cart_rom_ptr(cart, (u8)(bank ^ 0x80), off);
}

u32 aot_fnv1a(const u8 *data, u32 len) {
  u32 h = 0x811C9DC5u;
  for (u32 i = 0; i < len; i++) {
    h ^= data[i];
    h *= 16777619u;
  }
  return h;
}

// The body of the row at a for the current flags, guard applied, in the bound tables. A
// miss (no row at a) gives null: lookups of addresses without an entry are the common case.
static inline CompiledBody lookup_body(CpuState *cpu, u32 a) {
  const CompiledEntry *e = entry_at(a);
  if (!e) return nullptr;
  CompiledBody b = e->body[((cpu->m & 1) << 1) | (cpu->x & 1)];
  if (!b) return nullptr;
  if (ram_guard_check(cpu, a)) return nullptr;
  return b;
}

CompiledBody aot_lookup_body(CpuState *cpu, u32 a) {
  tables_ready();
  return lookup_body(cpu, a);
}

// The body for a or its ROM mirror, in the bound tables (callers have made them ready).
static CompiledBody aot_resolve(CpuState *cpu, u32 a) {
  a &= 0xFFFFFFu;
  CompiledBody b = lookup_body(cpu, a);
  if (b) return b;
  if (aot_mirror_same_rom(a)) return lookup_body(cpu, a ^ 0x800000u);
  return nullptr;
}

static bool __attribute__((noinline)) aot_has_entry_lookup(CpuState *cpu, u32 a) {
  tables_ready();
  return s_any_body && aot_resolve(cpu, a) != nullptr;
}

bool aot_has_entry(CpuState *cpu, u32 a) { return s_any_body != 0 && aot_has_entry_lookup(cpu, a); }

i32 aot_call_entry(CpuState *cpu, u32 a, u8 kind) {
  tables_ready();
  CompiledBody b = aot_resolve(cpu, a);
  if (!b) return 0;
  cpu->call_kind = kind;
  return b(cpu);
}

u8 aot_entry_inline_bytes(u32 a) {
  a &= 0xFFFFFFu;
  const CompiledEntry *e = aot_find_entry(a);
  if (!e && aot_mirror_same_rom(a)) e = aot_find_entry(a ^ 0x800000u);
  return e ? e->inline_bytes : 0;
}

// [SECTION] RAM guard

struct GuardMissSlot {
  u32 address;
  u64 count;
};
static GuardMissSlot s_miss[RAM_GUARD_MISS_SLOTS];
static u32 s_miss_used;

u64 ram_guard_count_miss(u32 a) {
  for (u32 i = 0; i < s_miss_used; i++)
    if (s_miss[i].address == a) return ++s_miss[i].count;
  GuardMissSlot *s = &s_miss[0]; /* full: slot 0 counts whatever it holds */
  if (s_miss_used < RAM_GUARD_MISS_SLOTS) {
    s = &s_miss[s_miss_used++];
    s->address = a;
    s->count = 0;
  }
  return ++s->count;
}

static bool is_pow2(u64 n) { return n && !(n & (n - 1)); }

bool ram_guard_check(CpuState *cpu, u32 a) {
  u8 bank = (u8)(a >> 16);
  if (bank != 0x7E && bank != 0x7F) return false;
  const RamGuard *g = ram_guard_find(a);
  if (g) {
    u32 h = 0x811C9DC5u;
    u16 off = (u16)a;
    for (u32 i = 0; i < g->length; i++) {
      h ^= aot_read8(cpu, bank, (u16)(off + i)); /* wraps within the bank */
      h *= 16777619u;
    }
    if (h == g->fnv) return false;
    u64 n = ram_guard_count_miss(a);
    if (is_pow2(n)) {
      fprintf(stderr,
              "[ram-guard] $%06X live WRAM bytes no longer match the recompiled snapshot "
              "(expected FNV %08X, got %08X); running interpreter floor [x%llu]\n",
              (unsigned)a, (unsigned)g->fnv, (unsigned)h, (unsigned long long)n);
      fflush(stderr);
    }
    return true;
  }
  u64 n = ram_guard_count_miss(a);
  if (is_pow2(n)) {
    fprintf(stderr,
            "[ram-guard] $%06X has an AOT body but no guard record; refusing to bounce, running "
            "interpreter floor [x%llu]\n",
            (unsigned)a, (unsigned long long)n);
    fflush(stderr);
  }
  return true;
}

// [SECTION] Entry policy

const char *aot_entry_policy(u32 a, u32 mx) {
  a &= 0xFFFFFFu;
  const CompiledEntry *e = aot_find_entry(a);
  if (!e && aot_mirror_same_rom(a)) e = aot_find_entry(a ^ 0x800000u);
  if (!e) return "missing_entry";
  if (!e->body[mx & 3]) return "missing_exact_variant";
  if (a < 0x7E0000u || a > 0x7FFFFFu) return "compiled_entry_available_check_policy";
  const RamGuard *g = ram_guard_find(a);
  if (!g) return "ram_guard_missing";
  u32 h = 0x811C9DC5u;
  u32 base = a - 0x7E0000u;
  for (u32 i = 0; i < g->length; i++) {
    u32 idx = (base & 0x10000u) | ((base + i) & 0xFFFFu); /* wraps within the bank */
    h ^= g_ram[idx];
    h *= 16777619u;
  }
  return h == g->fnv ? "compiled_entry_available_check_policy" : "ram_guard_mismatch";
}
