// A hand-written program tree, linked into a second executable of the title the way a
// porting engineer links a generated one (MORVEK_PROGRAM_SOURCES, docs/porting.md): the
// build's "main" module with compiled bodies for two routines the test runs through the
// real executable.
//
// - handle_pad of the demo cartridge ($00:815A, entered by JSR with m = 1, x = 0): Start
//   swaps the checkerboard's colours, the d-pad moves the player.
// - The work-RAM routine of tests/roms/ram_routine.s ($7E:2000, entered by JSL with
//   m = 1, x = 0): INC $10; RTL. Its RAM-guard row holds the FNV-1a of those three bytes,
//   so once the cartridge rewrites the routine the body is refused and the routine runs
//   on the interpreter.
//
// Each body follows the contract of docs/porting.md: it names itself to the call tracking,
// reaches guest memory only through the guest bus, leaves the registers and flags as the
// routine's own code would, pops its return address as the routine's RTS or RTL would,
// charges the routine's time to the master clock and returns 0.
#include "runtime/guest_bus.h"
#include "runtime/program_module.h"
#include "runtime/recomp_calls.h"

namespace {

// The demo's direct-page variables (build/assets/demo.labels) and pad bits.
enum : u8 {
  PALETTE_SET = 0x01,
  PALETTE_DIRTY = 0x02,
  PLAYER_X = 0x03,
  PLAYER_Y = 0x04,
  PAD_HIGH = 0x0C,         /* pad+1 */
  PAD_PRESSED_HIGH = 0x10, /* pad_pressed+1 */
};
enum : u8 { PAD_RIGHT = 0x01, PAD_LEFT = 0x02, PAD_DOWN = 0x04, PAD_UP = 0x08, PAD_START = 0x10 };

// The time of the instructions a body stands for, counted as the bridge's step counts an
// interpreted one: every access to ROM or work RAM here takes 8 master cycles (bank $00
// and $7E, slow ROM), every internal cycle 6. Charged to the clock as the body returns.
struct Time {
  u32 cycles, accesses;
};
void take(Time *t, u32 cycles, u32 accesses) {
  t->cycles += cycles;
  t->accesses += accesses;
}
void charge(CpuState *c, const Time &t) {
  c->cpu_cycles += t.cycles;
  c->master_cycles += 8ull * t.accesses + 6ull * (t.cycles - t.accesses);
}

// 8-bit accumulator instructions (m = 1; the demo never sets the decimal flag).
void set_nz(CpuState *c, u8 v) {
  c->N = (u8)(v >> 7);
  c->Z = v == 0;
}
void set_a(CpuState *c, u8 v) {
  c->A = (u16)((c->A & 0xFF00) | v);
  set_nz(c, v);
}
u8 dp_read(CpuState *c, u8 off) { return aot_read8(c, 0, (u16)(c->D + off)); }
void lda_dp(CpuState *c, Time *t, u8 off) {
  set_a(c, dp_read(c, off));
  take(t, 3, 3);
}
void sta_dp(CpuState *c, Time *t, u8 off) {
  aot_write8(c, 0, (u16)(c->D + off), (u8)c->A);
  take(t, 3, 3);
}
void lda_imm(CpuState *c, Time *t, u8 v) {
  set_a(c, v);
  take(t, 2, 2);
}
void and_imm(CpuState *c, Time *t, u8 v) {
  set_a(c, (u8)(c->A & v));
  take(t, 2, 2);
}
void eor_imm(CpuState *c, Time *t, u8 v) {
  set_a(c, (u8)(c->A ^ v));
  take(t, 2, 2);
}
void cmp_imm(CpuState *c, Time *t, u8 v) {
  const u8 a = (u8)c->A;
  c->C = a >= v;
  set_nz(c, (u8)(a - v));
  take(t, 2, 2);
}
void adc_imm(CpuState *c, Time *t, u8 v) {
  const u8 a = (u8)c->A;
  const u32 sum = (u32)a + v + (c->C & 1);
  const u8 r = (u8)sum;
  c->V = ((~(a ^ v) & (a ^ r)) & 0x80) != 0;
  c->C = sum > 0xFF;
  set_a(c, r);
  take(t, 2, 2);
}
void sbc_imm(CpuState *c, Time *t, u8 v) {
  adc_imm(c, t, (u8)~v);
}
// A relative branch: 2 cycles, 3 when taken (native mode: no page penalty).
bool branch(Time *t, bool taken) {
  take(t, taken ? 3 : 2, 2);
  return taken;
}

// One of handle_pad's four d-pad blocks: with the button held, the coordinate moves 2
// towards its limit, up to it (lda pad+1; and #button; beq @skip; lda coord; cmp #limit;
// then bcs @skip; adc #2 when it grows, bcc @skip; sbc #2 when it shrinks; sta coord).
void move_on_pad(CpuState *c, Time *t, u8 button, u8 coord, u8 limit, bool grows) {
  lda_dp(c, t, PAD_HIGH);
  and_imm(c, t, button);
  if (branch(t, c->Z)) return; /* beq @skip */
  lda_dp(c, t, coord);
  cmp_imm(c, t, limit);
  if (branch(t, grows ? c->C : !c->C)) return; /* bcs @skip, or bcc @skip */
  if (grows) adc_imm(c, t, 2);
  else sbc_imm(c, t, 2);
  sta_dp(c, t, coord);
}

// handle_pad, m = 1, x = 0.
i32 handle_pad_m1x0(CpuState *c) {
  recomp_call_push("handle_pad");
  Time t = {0, 0};
  lda_dp(c, &t, PAD_PRESSED_HIGH);
  and_imm(c, &t, PAD_START);
  if (!branch(&t, c->Z)) { /* beq @no_start */
    lda_dp(c, &t, PALETTE_SET);
    eor_imm(c, &t, 0x01);
    sta_dp(c, &t, PALETTE_SET);
    lda_imm(c, &t, 0x01);
    sta_dp(c, &t, PALETTE_DIRTY);
  }
  move_on_pad(c, &t, PAD_RIGHT, PLAYER_X, 240, true);
  move_on_pad(c, &t, PAD_LEFT, PLAYER_X, 2, false);
  move_on_pad(c, &t, PAD_DOWN, PLAYER_Y, 200, true);
  move_on_pad(c, &t, PAD_UP, PLAYER_Y, 18, false);
  // RTS: the return address the JSR pushed comes off the stack; the bridge goes on after
  // the JSR itself.
  c->S = (u16)(c->S + 2);
  take(&t, 6, 3);
  charge(c, t);
  recomp_call_pop();
  return 0;
}

// The work-RAM routine, m = 1, x = 0: INC $10; RTL.
i32 count_calls_m1x0(CpuState *c) {
  recomp_call_push("count_calls");
  Time t = {0, 0};
  const u8 v = (u8)(dp_read(c, 0x10) + 1);
  aot_write8(c, 0, (u16)(c->D + 0x10), v);
  set_nz(c, v);
  take(&t, 5, 4);
  c->S = (u16)(c->S + 3); /* RTL */
  take(&t, 6, 4);
  charge(c, t);
  recomp_call_pop();
  return 0;
}

// The routine's bytes as the cartridge copies them to $7E:2000: the body stands for these.
const u8 k_count_calls_code[] = {0xE6, 0x10, 0x6B};

// Sorted by address; one body for the one flag state each routine is entered in, at
// body[(m << 1) | x].
const CompiledEntry k_entries[] = {
    {0x00815Au, {nullptr, nullptr, handle_pad_m1x0, nullptr}, 0},
    {0x7E2000u, {nullptr, nullptr, count_calls_m1x0, nullptr}, 0},
};
const RamGuard k_guards[] = {
    {0x7E2000u, sizeof k_count_calls_code, aot_fnv1a(k_count_calls_code, sizeof k_count_calls_code)},
};

// The tree's identity: hand-written, so its digests are made up (a generator writes the
// digests of the program it generated from).
const char k_digest[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const ProgramModule k_main = {
    "main", "", k_entries, 2, k_guards, 1, 0x8000u, {0}, k_digest, k_digest,
};

struct Registrar {
  Registrar() { program_module_register(&k_main); }
} s_registrar;

} // namespace
