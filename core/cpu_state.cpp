// The shared register record and work RAM, with their fixed layout.
#include "core/cpu_state.h"
#include "core/cpu/cpu_flags.h"

#include <cstddef>
#include <cstring>

// Holds the register record and work RAM that the rest of the program shares, and pins the
// record's layout at build time, so moving a field stops the build instead of misdirecting code
// that uses fixed offsets. The functions set the power-on state and keep packed P in step with the
// flag bytes.
CpuState g_cpu;
alignas(64) u8 g_ram[SNES_WRAM_SIZE];
i32 g_ibr_active; /* written by runtime/bridge.cpp */

static_assert(offsetof(CpuState, A) == 0);
static_assert(offsetof(CpuState, X) == 2);
static_assert(offsetof(CpuState, Y) == 4);
static_assert(offsetof(CpuState, S) == 6);
static_assert(offsetof(CpuState, D) == 8);
static_assert(offsetof(CpuState, DB) == 10);
static_assert(offsetof(CpuState, PB) == 11);
static_assert(offsetof(CpuState, call_kind) == 12);
static_assert(offsetof(CpuState, P) == 13);
static_assert(offsetof(CpuState, m) == 14);
static_assert(offsetof(CpuState, x) == 15);
static_assert(offsetof(CpuState, e) == 16);
static_assert(offsetof(CpuState, N) == 17);
static_assert(offsetof(CpuState, V) == 18);
static_assert(offsetof(CpuState, Z) == 19);
static_assert(offsetof(CpuState, C) == 20);
static_assert(offsetof(CpuState, I) == 21);
static_assert(offsetof(CpuState, Dflag) == 22);
static_assert(offsetof(CpuState, mdr) == 23);
static_assert(offsetof(CpuState, ram) == 24);
static_assert(offsetof(CpuState, cpu_cycles) == 32);
static_assert(offsetof(CpuState, master_cycles) == 40);
static_assert(offsetof(CpuState, sync_cycles) == 48);
static_assert(sizeof(CpuState) == 56);

void cpu_state_init(CpuState *s, u8 *ram) {
  memset(s, 0, sizeof *s);
  s->S = 0x01FF;
  s->P = 0x34;
  s->m = s->x = s->e = 1;
  s->I = 1;
  s->ram = ram;
}

u8 cpu_state_pack_p(CpuState *s) {
  s->P = cpu_flags_pack(s);
  return s->P;
}

void cpu_state_unpack_p(CpuState *s, u8 p) {
  s->P = p;
  cpu_flags_unpack(s, p);
  // Emulation mode overrides the two width flags but not P: unpacking $00 leaves P at $00 until
  // the next pack gives $30.
  if (s->e) s->m = s->x = 1;
}
