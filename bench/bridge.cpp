// The interpreter bridge stepping a realistic loop over the real guest bus, against the
// bare interpreter running the same loop over the same bus without the bridge. The
// figure to compare is insn_per_s; their ratio is the bridge's per-instruction overhead.
//
// The loop: 16-bit WRAM read-add-write over a 1 KiB buffer, a JSR to a subroutine that
// works on the direct page, index arithmetic, compare and branches. Every pass writes
// memory, so the scheduler never mistakes it for a wait loop. The module cases run it with
// a program module whose table holds compiled bodies: none for the subroutine (every JSR
// looks up and misses), or one for it (every JSR bounces into the body).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/bridge.h"
#include "core/beam.h"
#include "core/cpu/cpu65816.h"
#include "core/snes.h"
#include "platform/env_switch.h"
#include "runtime/bring_up.h"
#include "runtime/guest_bus.h"
#include "runtime/program_module.h"
#include "runtime/tier2.h"

namespace {

const u8 k_code[] = {
    0x78, 0x18, 0xFB, 0xC2, 0x30, 0xA2, 0x00, 0x00, /* $8000: SEI CLC XCE REP #$30 LDX #0 */
    0xBD, 0x00, 0x01,                               /* $8008: LDA $0100,X */
    0x18, 0x69, 0x03, 0x00,                         /* CLC; ADC #$0003 */
    0x9D, 0x00, 0x01,                               /* STA $0100,X */
    0x20, 0x21, 0x80,                               /* JSR $8021 */
    0xE8, 0xE8,                                     /* INX INX */
    0xE0, 0x00, 0x04,                               /* CPX #$0400 */
    0xD0, 0xEC,                                     /* BNE $8008 */
    0xA2, 0x00, 0x00,                               /* LDX #0 */
    0x80, 0xE7,                                     /* BRA $8008 */
    0xA5, 0x10, 0x49, 0x55, 0x55, 0x85, 0x12, 0x60, /* $8021: LDA $10; EOR #$5555; STA $12; RTS */
};

u8 g_image[32768];

bool bring_up(void) {
  if (g_machine) return true;
  memset(g_image, 0xEA, sizeof g_image);
  memcpy(g_image, k_code, sizeof k_code);
  u8 *h = g_image + 0x7FC0;
  memcpy(h, "MORVEK BRIDGE BENCH  ", 21);
  h[21] = 0x20; /* LoROM, slow */
  h[22] = 0x00;
  h[23] = 0x05;
  h[24] = 0x00;
  h[25] = 0x01;
  h[28] = 0xFF;
  h[29] = 0xFF;
  g_image[0x7FFC] = 0x00; /* reset vector $8000 */
  g_image[0x7FFD] = 0x80;
  return SnesInit(g_image, (i32)sizeof g_image) != nullptr;
}

// Native mode, 16-bit registers, at the loop head.
void cpu_at_loop(void) {
  g_cpu.e = 0;
  g_cpu.m = 0;
  g_cpu.x = 0;
  g_cpu.I = 1;
  g_cpu.S = 0x01FF;
  g_cpu.D = 0;
  g_cpu.DB = 0;
  g_cpu.X = 0;
}

u64 wram_digest(void) {
  u64 h = 1469598103934665603ull;
  for (u32 i = 0x100; i < 0x500; i++) h = (h ^ g_ram[i]) * 1099511628211ull;
  return h;
}

void run_scheduler(benchmark::State &state) {
  if (!bring_up()) {
    state.SkipWithError("machine bring-up failed");
    return;
  }
  // Fixed work first, for a digest that proves the same work is done on every run.
  memset(g_ram + 0x100, 0, 0x400);
  cpu_at_loop();
  u32 pc = 0x008008;
  for (int f = 0; f < 60; f++) {
    ibr_set_deadline(g_cpu.master_cycles + SNES_CYCLES_PER_FRAME);
    ibr_run_scheduled(&g_cpu, pc);
    ibr_set_deadline(0);
    pc = ibr_resume_pc();
  }
  state.counters["digest_lo"] = (double)(wram_digest() & 0xFFFF);
  u64 i0 = cpu_total_instructions();
  for (auto _ : state) {
    // One frame's budget, as the floor runs it.
    ibr_set_deadline(g_cpu.master_cycles + SNES_CYCLES_PER_FRAME);
    ibr_run_scheduled(&g_cpu, pc);
    ibr_set_deadline(0);
    pc = ibr_resume_pc();
  }
  u64 n = cpu_total_instructions() - i0;
  state.counters["insn_per_s"] = benchmark::Counter((double)n, benchmark::Counter::kIsRate);
  state.counters["insn_per_frame"] = benchmark::Counter((double)n / (double)state.iterations());
}

void BM_BridgeScheduler(benchmark::State &state) { run_scheduler(state); }
BENCHMARK(BM_BridgeScheduler)->Unit(benchmark::kMicrosecond);

// The subroutine at $8021 compiled: LDA $10; EOR #$5555; STA $12; RTS with 16-bit A, its
// time charged by the step's cost model (8 master cycles an access to ROM or work RAM, 6
// an internal cycle: 32 + 24 + 32 + 42).
i32 body_subroutine(CpuState *c) {
  const u16 a = (u16)(aot_read16(c, 0, (u16)(c->D + 0x10)) ^ 0x5555);
  aot_write16(c, 0, (u16)(c->D + 0x12), a);
  c->A = a;
  c->N = (u8)(a >> 15);
  c->Z = a == 0;
  c->S = (u16)(c->S + 2); /* the RTS: the bridge goes on after the JSR */
  c->cpu_cycles += 4 + 3 + 4 + 6;
  c->master_cycles += 130;
  return 0;
}

// 256 rows with bodies at $00:9000, $00:9010, ..., and, for the body case, the subroutine's.
CompiledEntry g_rows[257];
RamGuard g_no_guards[1] = {{0xFFFFFFFFu, 0, 0}};
ProgramModule g_module = {"bench-bridge", "", g_rows, 0, g_no_guards, 1, 0, {0}, "", ""};

void module_tables(bool with_subroutine) {
  u32 n = 0;
  if (with_subroutine) g_rows[n++] = {0x008021, {body_subroutine, body_subroutine, body_subroutine, body_subroutine}, 0};
  for (u32 i = 0; i < 256; i++)
    g_rows[n++] = {0x009000 + i * 16, {body_subroutine, body_subroutine, body_subroutine, body_subroutine}, 0};
  g_module.entry_count = n;
  program_module_set_active(&g_module);
}

void BM_BridgeSchedulerModuleMiss(benchmark::State &state) {
  module_tables(false);
  run_scheduler(state);
  program_module_set_active(nullptr);
}
BENCHMARK(BM_BridgeSchedulerModuleMiss)->Unit(benchmark::kMicrosecond);

void BM_BridgeSchedulerModuleBody(benchmark::State &state) {
  module_tables(true);
  run_scheduler(state);
  program_module_set_active(nullptr);
}
BENCHMARK(BM_BridgeSchedulerModuleBody)->Unit(benchmark::kMicrosecond);

// The same with the coverage capture on: one cost sample per instruction. Its files go to
// the working directory unless MORVEK_TIER2_MANIFEST names them.
void BM_BridgeSchedulerCapture(benchmark::State &state) {
  setenv("MORVEK_TIER2_MANIFEST", "bench_bridge_coverage.json", 0);
  env_switch_reset_all();
  tier2_configure(0, -1, 1);
  run_scheduler(state);
  tier2_configure(0, -1, -1);
}
BENCHMARK(BM_BridgeSchedulerCapture)->Unit(benchmark::kMicrosecond);

u8 bare_read(void *mem, u32 a) { return aot_read8((CpuState *)mem, (u8)(a >> 16), (u16)a); }
void bare_write(void *mem, u32 a, u8 v) { aot_write8((CpuState *)mem, (u8)(a >> 16), (u16)a, v); }

void BM_BareInterpreterGuestBus(benchmark::State &state) {
  if (!bring_up()) {
    state.SkipWithError("machine bring-up failed");
    return;
  }
  memset(g_ram + 0x100, 0, 0x400);
  cpu_at_loop();
  Cpu65816 in;
  memset(&in, 0, sizeof in);
  in.mem = &g_cpu;
  in.read = bare_read;
  in.write = bare_write;
  in.S = 0x01FF;
  in.PB = 0;
  in.PC = 0x8008;
  in.I = 1;
  const int per_iter = 10000; /* about one frame of this loop */
  for (int i = 0; i < 60 * per_iter; i++) runOpcode(&in);
  state.counters["digest_lo"] = (double)(wram_digest() & 0xFFFF);
  u64 n = 0;
  for (auto _ : state) {
    for (int i = 0; i < per_iter; i++) runOpcode(&in);
    n += per_iter;
  }
  state.counters["insn_per_s"] = benchmark::Counter((double)n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareInterpreterGuestBus)->Unit(benchmark::kMicrosecond);

} // namespace

// For callgrind, a fixed count of frames of the loop inside one function:
//   valgrind --tool=callgrind --toggle-collect='*bench_measured*' bench_bridge --frames 60 CASE
// (CASE plain, miss or body); its instructions / N is the figure per frame.
__attribute__((noinline)) void bench_measured_frames(int n, u32 *pc) {
  for (int i = 0; i < n; i++) {
    ibr_set_deadline(g_cpu.master_cycles + SNES_CYCLES_PER_FRAME);
    ibr_run_scheduled(&g_cpu, *pc);
    ibr_set_deadline(0);
    *pc = ibr_resume_pc();
  }
}

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "--frames") == 0) {
    const char *what = argv[3];
    if (strcmp(what, "miss") == 0) module_tables(false);
    else if (strcmp(what, "body") == 0) module_tables(true);
    else if (strcmp(what, "plain") != 0) {
      fprintf(stderr, "no case %s (plain, miss or body)\n", what);
      return 1;
    }
    if (!bring_up()) {
      fprintf(stderr, "machine bring-up failed\n");
      return 1;
    }
    memset(g_ram + 0x100, 0, 0x400);
    cpu_at_loop();
    u32 pc = 0x008008;
    bench_measured_frames(60, &pc);
    const u64 i0 = cpu_total_instructions();
    bench_measured_frames(atoi(argv[2]), &pc);
    printf("[bridge] %s: %llu instructions, WRAM digest %016llx\n", what,
           (unsigned long long)(cpu_total_instructions() - i0), (unsigned long long)wram_digest());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
