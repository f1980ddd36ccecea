// APU bus, timers, boot ROM and the timed port queue.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "apu/apu.h"
#include "apu/apu_stats_hooks.h"
#include "apu/audio_stats.h"
#include "apu/dsp.h"
#include "apu/spc700.h"
#include "snapshot/state_stream.h"

namespace {

struct ApuFixture : ::testing::Test {
  Apu *apu = nullptr;
  void SetUp() override {
    apu = apu_new();
    ASSERT_NE(apu, nullptr);
    apu_reset(apu);
  }
  void TearDown() override { apu_free(apu); }
  // Places a program at $0200 and points the core at it with the IPL unmapped.
  void load_program(const u8 *code, size_t n, u16 at = 0x0200) {
    memcpy(apu->aram + at, code, n);
    apu->ipl_mapped = 0;
    apu->spc->pc = at;
    apu->opcode_cycles_left = 0;
  }
};

TEST_F(ApuFixture, AfterResetTheBootRomPostsAaBbOnPorts0And1) {
  EXPECT_EQ(apu->spc->pc, 0xFFC0);
  apu_run_cycles(apu, 20000); /* the clear loop of $EF bytes takes about 5,000 cycles */
  EXPECT_EQ(apu->out_ports[0], 0xAA);
  EXPECT_EQ(apu->out_ports[1], 0xBB);
}

TEST_F(ApuFixture, FirstInstructionRunsOnCycle7AndFirstDspFrameOnCycle0) {
  u16 pc0 = apu->spc->pc;
  apu_run_cycles(apu, 7);
  EXPECT_EQ(apu->spc->pc, pc0) << "no instruction before cycle 7";
  EXPECT_EQ(dsp_frames_available(apu->dsp), 1u) << "the first S-DSP frame is made on cycle 0";
  apu_step_cycle(apu);
  EXPECT_NE(apu->spc->pc, pc0);
}

// Drives the IPL transfer protocol from the S-CPU side and runs the uploaded program.
TEST_F(ApuFixture, ProgramUploadedThroughTheBootProtocolRuns) {
  // The uploaded program: MOV A,#$5A; MOV $F4,A; loop: BRA loop.
  const u8 prog[] = {0xE8, 0x5A, 0xC4, 0xF4, 0x2F, 0xFE};
  auto run_until_port0 = [&](u8 want) {
    for (int i = 0; i < 200000 && apu->out_ports[0] != want; i++) apu_run_cycles(apu, 16);
    return apu->out_ports[0] == want;
  };
  ASSERT_TRUE(run_until_port0(0xAA));
  // Destination $0300 on ports 2/3, non-zero port 1 = transfer, $CC on port 0 starts it.
  apu_write_port_now(apu, 2, 0x00);
  apu_write_port_now(apu, 3, 0x03);
  apu_write_port_now(apu, 1, 0x01);
  apu_write_port_now(apu, 0, 0xCC);
  ASSERT_TRUE(run_until_port0(0xCC));
  for (u8 i = 0; i < sizeof prog; i++) {
    apu_write_port_now(apu, 1, prog[i]);
    apu_write_port_now(apu, 0, i);
    ASSERT_TRUE(run_until_port0(i)) << "byte " << int(i);
  }
  // Entry $0300, port 1 = 0 ends the transfer; port 0 = last index + 2.
  apu_write_port_now(apu, 2, 0x00);
  apu_write_port_now(apu, 3, 0x03);
  apu_write_port_now(apu, 1, 0x00);
  apu_write_port_now(apu, 0, (u8)(sizeof prog + 1));
  EXPECT_TRUE(run_until_port0(0x5A));
  EXPECT_EQ(memcmp(apu->aram + 0x300, prog, sizeof prog), 0);
}

TEST_F(ApuFixture, UnmappingTheIplShowsTheRamBeneath) {
  apu_spc_write(apu, 0xFFC0, 0x12); /* written while the ROM is mapped */
  EXPECT_EQ(apu_spc_read(apu, 0xFFC0), 0xCD) << "boot ROM byte while mapped";
  apu_spc_write(apu, 0xF1, 0x00);
  EXPECT_EQ(apu_spc_read(apu, 0xFFC0), 0x12);
  apu_spc_write(apu, 0xF1, 0x80);
  EXPECT_EQ(apu_spc_read(apu, 0xFFC0), 0xCD);
}

TEST_F(ApuFixture, PortsAndIoPageNeverReadTheRamBeneath) {
  apu_spc_write(apu, 0xF4, 0x77);
  EXPECT_EQ(apu->out_ports[0], 0x77);
  EXPECT_EQ(apu->aram[0xF4], 0x77);
  apu->in_ports[0] = 0x31;
  EXPECT_EQ(apu_spc_read(apu, 0xF4), 0x31);
  apu_spc_write(apu, 0xF8, 0x44);
  EXPECT_EQ(apu_spc_read(apu, 0xF8), 0x44);
  apu_spc_write(apu, 0xFA, 0x09);
  EXPECT_EQ(apu_spc_read(apu, 0xFA), 0x00) << "timer targets are write-only";
  EXPECT_EQ(apu->timer[0].target, 9);
  apu_spc_write(apu, 0xF0, 0x55);
  EXPECT_EQ(apu_spc_read(apu, 0xF0), 0x00);
}

TEST_F(ApuFixture, ControlClearsInputPortPairs) {
  for (int i = 0; i < 4; i++) apu->in_ports[i] = (u8)(i + 1);
  apu_spc_write(apu, 0xF1, 0x90);
  EXPECT_EQ(apu->in_ports[0], 0);
  EXPECT_EQ(apu->in_ports[1], 0);
  EXPECT_EQ(apu->in_ports[2], 3);
  apu_spc_write(apu, 0xF1, 0xA0);
  EXPECT_EQ(apu->in_ports[2], 0);
  EXPECT_EQ(apu->in_ports[3], 0);
}

TEST_F(ApuFixture, DspRegisterWindowMirrorsReadsAndIgnoresHighWrites) {
  apu_spc_write(apu, 0xF2, 0x0C);
  apu_spc_write(apu, 0xF3, 0x7F);
  EXPECT_EQ(apu->dsp->mvol_l, 0x7F);
  apu_spc_write(apu, 0xF2, 0x8C);
  EXPECT_EQ(apu_spc_read(apu, 0xF3), 0x7F) << "$8C reads register $0C";
  apu_spc_write(apu, 0xF3, 0x10);
  EXPECT_EQ(apu->dsp->mvol_l, 0x7F) << "writes to $80-$FF change nothing";
  EXPECT_EQ(apu->dsp->regs[0x0C], 0x7F);
  EXPECT_EQ(apu_spc_read(apu, 0xF2), 0x8C);
}

// Timers: target 0 is 256 steps, so one output tick per 32,768 (timers 0/1) or 4,096
// (timer 2) cycles.
TEST_F(ApuFixture, TimerTargetZeroTicksEvery256Steps) {
  struct Case { int timer; u32 period; } cases[] = {{0, 32768}, {1, 32768}, {2, 4096}};
  for (const Case &c : cases) {
    apu_reset(apu);
    const u8 sleep[] = {0xEF};
    load_program(sleep, 1);
    apu_spc_write(apu, (u16)(0xFA + c.timer), 0);
    apu_spc_write(apu, 0xF1, (u8)(1 << c.timer));
    auto cycles_to_next_tick = [&]() {
      u8 o = apu->timer[c.timer].output;
      u32 n = 0;
      while (apu->timer[c.timer].output == o && n < 100000) apu_step_cycle(apu), n++;
      return n;
    };
    cycles_to_next_tick(); /* the first tick depends on the prescaler phase */
    EXPECT_EQ(cycles_to_next_tick(), c.period) << "timer " << c.timer;
    EXPECT_EQ(apu->timer[c.timer].output, 2);
    apu_run_cycles(apu, (int)c.period * 14);
    EXPECT_EQ(apu->timer[c.timer].output, 0) << "4-bit output wraps from 15 to 0";
  }
}

TEST_F(ApuFixture, TimerOutputReadsItsCountThenZero) {
  apu->timer[0].output = 5;
  EXPECT_EQ(apu_spc_read(apu, 0xFD), 5);
  EXPECT_EQ(apu_spc_read(apu, 0xFD), 0);
}

TEST_F(ApuFixture, EnablingClearsOnlyOnARisingBit) {
  apu_spc_write(apu, 0xF1, 0x01);
  apu->timer[0].stage = 7;
  apu->timer[0].output = 3;
  apu_spc_write(apu, 0xF1, 0x01);
  EXPECT_EQ(apu->timer[0].stage, 7) << "already enabled: kept";
  EXPECT_EQ(apu->timer[0].output, 3);
  apu_spc_write(apu, 0xF1, 0x00);
  apu_spc_write(apu, 0xF1, 0x01);
  EXPECT_EQ(apu->timer[0].stage, 0);
  EXPECT_EQ(apu->timer[0].output, 0);
}

// A batch run clocks the timers once at its end; over long runs their stages wrap, match
// many times and the 4-bit outputs overflow, exactly as cycle by cycle (a stopped core, so
// only the timers move).
TEST_F(ApuFixture, TimersCountTheSameOverLongBatches) {
  struct Case {
    const char *what;
    u8 target, stage, output, prescale;
  } cases[] = {
      {"target 1", 1, 0, 0, 0},          {"target 0 counts every 256 steps", 0, 0, 0, 5},
      {"stage past the target wraps", 3, 200, 14, 127}, {"stage on the target", 7, 7, 15, 1},
      {"target 255", 255, 254, 3, 64},
  };
  const int lengths[] = {1, 15, 16, 17, 2047, 65543, 1000003};
  Apu *b = apu_new();
  ASSERT_NE(b, nullptr);
  for (const Case &c : cases)
    for (int n : lengths) {
      for (Apu *x : {apu, b}) {
        apu_reset(x);
        x->spc->stopped = 1;
        apu_spc_write(x, 0xF1, 0x07);
        for (int i = 0; i < 3; i++) {
          ApuTimer *t = &x->timer[i];
          t->target = (u8)(c.target + i);
          t->stage = c.stage;
          t->output = c.output;
          t->prescale = (u8)(c.prescale % (i == 2 ? 16 : 128));
        }
      }
      for (int i = 0; i < n; i++) apu_step_cycle(apu);
      apu_run_cycles(b, n);
      const std::string what = std::string(c.what) + ", " + std::to_string(n) + " cycles";
      EXPECT_EQ(memcmp(apu->timer, b->timer, sizeof apu->timer), 0) << what;
      EXPECT_EQ(memcmp(apu->timer_gen, b->timer_gen, sizeof apu->timer_gen), 0) << what;
    }
  apu_free(b);
}

TEST_F(ApuFixture, StoreToTimerOutputClearsItBeforeTheWrite) {
  const u8 prog[] = {0xC4, 0xFD, 0xEF}; /* MOV $FD,A; SLEEP */
  load_program(prog, sizeof prog);
  apu->timer[0].output = 9;
  apu_run_cycles(apu, 4);
  EXPECT_EQ(apu->timer[0].output, 0) << "the dummy read of the store cleared the count";
}

// Every part of two APUs that running them may change: RAM, clocks, timers, ports, the
// queue, the whole core and the whole S-DSP record past its RAM pointer, ring included.
void expect_same_apu(const Apu *a, const Apu *b, const std::string &what) {
  ASSERT_EQ(memcmp(a->aram, b->aram, sizeof a->aram), 0) << what;
  EXPECT_EQ(a->cycles, b->cycles) << what;
  EXPECT_EQ(a->cycle_phase, b->cycle_phase) << what;
  EXPECT_EQ(a->opcode_cycles_left, b->opcode_cycles_left) << what;
  EXPECT_EQ(memcmp(a->timer, b->timer, sizeof a->timer), 0) << what;
  EXPECT_EQ(memcmp(a->in_ports, b->in_ports, 4), 0) << what;
  EXPECT_EQ(memcmp(a->out_ports, b->out_ports, 4), 0) << what;
  EXPECT_EQ(a->queue_read, b->queue_read) << what;
  EXPECT_EQ(a->spc->pc, b->spc->pc) << what;
  EXPECT_EQ(spc_get_psw(a->spc), spc_get_psw(b->spc)) << what;
  EXPECT_EQ(a->spc->a, b->spc->a) << what;
  EXPECT_EQ(a->spc->stopped, b->spc->stopped) << what;
  const size_t off = offsetof(Dsp, regs);
  EXPECT_EQ(memcmp((u8 *)a->dsp + off, (u8 *)b->dsp + off, sizeof(Dsp) - off), 0) << what;
  EXPECT_EQ(memcmp(&a->spc->a, &b->spc->a, offsetof(Spc, read) - offsetof(Spc, a)), 0) << what;
}

// The batch run against single cycles, over random programs (the core is fed random bytes,
// so every opcode and every I/O address shows up), with timers on and queued port writes.
TEST_F(ApuFixture, BatchRunEqualsSingleCyclesByteForByte) {
  Apu *b = apu_new();
  ASSERT_NE(b, nullptr);
  u32 seed = 12345;
  auto rnd = [&]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFFFF; };
  for (int round = 0; round < 20; round++) {
    apu_reset(apu);
    for (int i = 0; i < 65536; i++) apu->aram[i] = (u8)rnd();
    if (round & 1) /* odd rounds run on without SLEEP/STOP so long programs are covered */
      for (int i = 0; i < 65536; i++)
        if (apu->aram[i] == 0xEF || apu->aram[i] == 0xFF) apu->aram[i] = 0x00;
    apu->ipl_mapped = 0;
    apu->spc->pc = (u16)rnd();
    apu->spc->sp = (u8)rnd();
    apu->timer[0].target = (u8)rnd();
    apu->timer[1].target = (u8)rnd();
    apu->timer[2].target = (u8)rnd();
    apu->timer[0].enabled = apu->timer[1].enabled = apu->timer[2].enabled = 1;
    for (int q = 0; q < 5; q++) apu_queue_port_write(apu, (u8)q, (u8)rnd(), (u64)(rnd() % 3000));
    // Copy the whole record into b with its own core and S-DSP.
    Spc *bs = b->spc;
    Dsp *bd = b->dsp;
    memcpy(b, apu, sizeof *b);
    b->spc = bs;
    b->dsp = bd;
    *bs = *apu->spc;
    bs->apu = b;
    memcpy(bd, apu->dsp, sizeof *bd);
    bd->aram = b->aram;

    int n = 20000 + (int)(rnd() % 20000);
    for (int i = 0; i < n; i++) apu_step_cycle(apu);
    int left = n;
    while (left > 0) {
      int k = 1 + (int)(rnd() % 97);
      if (k > left) k = left;
      apu_run_cycles(b, k);
      left -= k;
    }
    expect_same_apu(apu, b, "round " + std::to_string(round));
  }
  apu_free(b);
}

// Runs x to cycles 20,000, 40,000 and 61,000, a cycle at a time or in batches of mixed
// sizes, with at(x, k) at the k-th of them.
void run_to_checkpoints(Apu *x, bool batched, void (*at)(Apu *, int)) {
  const int checkpoints[] = {20000, 40000, 61000};
  const int sizes[] = {5000, 17, 1, 2, 9, 2000, 333, 17088, 64};
  int done = 0, i = 0;
  for (int k = 0; k < 3; k++) {
    while (done < checkpoints[k]) {
      int n = batched ? sizes[i++ % 9] : 1;
      if (n > checkpoints[k] - done) n = checkpoints[k] - done;
      if (batched) apu_run_cycles(x, n);
      else apu_step_cycle(x);
      done += n;
    }
    at(x, k);
  }
}

// Counts the SPC700's port reads (and writes, as ports 4-7) the telemetry hears, and folds
// them into a hash.
struct SpcReadLog {
  u64 count, hash;
};
SpcReadLog g_spc_reads;
void log_spc_read(u8 port, u8 value) {
  g_spc_reads.count++;
  g_spc_reads.hash = (g_spc_reads.hash ^ (u64)(port << 8 | value)) * 1099511628211ull;
}

// Wait loops on a port or a timer, run in large batches, are skipped over whole passes at a
// time; each case runs one APU a cycle at a time and another in batches of mixed sizes, with
// port writes queued and stored at once along the way, and compares everything, the port
// reads the telemetry heard included.
TEST_F(ApuFixture, SkippedWaitLoopsEqualSingleCyclesByteForByte) {
  struct Case {
    const char *what;
    u8 code[16];
    u8 len;      /* 0: the boot ROM's own wait for $CC */
    u8 control;  /* $F1 */
    u8 target[3];
    u8 esa;      /* echo writes over $xx00 when nonzero */
    bool skips;  /* whole passes are skipped */
  } cases[] = {
      {"boot ROM waits for $CC", {0}, 0, 0x80, {0, 0, 0}, 0, true},
      // $0200: CMP $F4,#$CC; BNE $0200; INC $10; MOV A,$10; MOV $F5,A; BRA $0200
      {"CMP dp,#imm on port 0", {0x78, 0xCC, 0xF4, 0xD0, 0xFB, 0xAB, 0x10, 0xE4, 0x10, 0xC4, 0xF5, 0x2F, 0xF3}, 13,
       0x00, {0, 0, 0}, 0, true},
      // $0200: MOV A,$F5; CMP A,#$42; BNE $0200; INC $10; BRA $0200
      {"MOV A,port then CMP A,#imm", {0xE4, 0xF5, 0x68, 0x42, 0xD0, 0xFA, 0xAB, 0x10, 0x2F, 0xF6}, 10, 0x00,
       {0, 0, 0}, 0, true},
      // $0200: MOV X,!$00F4; CMP X,#$5A; BNE $0200; INC $10; BRA $0200
      {"MOV X,!abs then CMP X,#imm", {0xE9, 0xF4, 0x00, 0xC8, 0x5A, 0xD0, 0xF9, 0xAB, 0x10, 0x2F, 0xF5}, 11, 0x00,
       {0, 0, 0}, 0, true},
      // $0200: MOV A,#$33; CBNE $F6,$0202; INC $10; BRA $0200
      {"CBNE on port 2", {0xE8, 0x33, 0x2E, 0xF6, 0xFD, 0xAB, 0x10, 0x2F, 0xF7}, 9, 0x00, {0, 0, 0}, 0, true},
      // $0200: BBC $F7.0,$0200; INC $10; BRA $0200
      {"BBC on port 3", {0x13, 0xF7, 0xFD, 0xAB, 0x10, 0x2F, 0xF9}, 7, 0x00, {0, 0, 0}, 0, true},
      // $0200: MOV A,$FD; BEQ $0200; CLRC; ADC A,$10; MOV $10,A; BRA $0200
      {"timer 0 output", {0xE4, 0xFD, 0xF0, 0xFC, 0x60, 0x84, 0x10, 0xC4, 0x10, 0x2F, 0xF5}, 11, 0x01,
       {3, 0, 0}, 0, true},
      {"timer 2 output, target 0", {0xE4, 0xFF, 0xF0, 0xFC, 0x60, 0x84, 0x10, 0xC4, 0x10, 0x2F, 0xF5}, 11, 0x04,
       {0, 0, 0}, 0, true},
      // $0200: MOV A,$FE; BEQ $0200 with timer 1 never enabled: waits for ever.
      {"timer 1 off", {0xE4, 0xFE, 0xF0, 0xFC}, 4, 0x00, {5, 5, 5}, 0, true},
      // The loop of the second case while the S-DSP's echo writes run over it.
      {"echo writes over the loop", {0xE4, 0xF5, 0x68, 0x42, 0xD0, 0xFA, 0xAB, 0x10, 0x2F, 0xF6}, 10, 0x00,
       {0, 0, 0}, 0x02, false},
      // $0200: MOV A,$10; BEQ $0200: reads RAM, so it is watched through the bus once.
      {"RAM wait", {0xE4, 0x10, 0xF0, 0xFC}, 4, 0x00, {0, 0, 0}, 0, true},
  };
  const ApuStatsOps *saved_ops = g_apu_stats_ops;
  ApuStatsOps ops = {};
  ops.spc_read = log_spc_read;
  apu_stats_set_ops(&ops);
  Apu *b = apu_new();
  ASSERT_NE(b, nullptr);
  auto set_up = [](Apu *x, const Case &c) {
    apu_reset(x);
    if (c.len) {
      memcpy(x->aram + 0x200, c.code, c.len);
      x->spc->pc = 0x200;
      x->opcode_cycles_left = 0;
    }
    apu_spc_write(x, 0xF1, c.control);
    for (int i = 0; i < 3; i++) apu_spc_write(x, (u16)(0xFA + i), c.target[i]);
    if (c.esa) {
      dsp_write_register(x->dsp, 0x6D, c.esa);
      dsp_write_register(x->dsp, 0x7D, 0x01);
      dsp_write_register(x->dsp, 0x6C, 0x00); /* echo writes on */
    }
    const struct { u8 port, value; u64 t; } queued[] = {
        {0, 0x11, 0}, {0, 0xCC, 9000}, {1, 0x42, 9000}, {2, 0x33, 12000}, {3, 0x01, 15000},
        {0, 0x00, 25000}, {1, 0x00, 25003}, {2, 0x00, 25003}, {3, 0x00, 26000}, {0, 0x5A, 33001},
    };
    for (const auto &q : queued) apu_queue_port_write(x, q.port, q.value, q.t);
  };
  auto at_checkpoint = [](Apu *x, int k) {
    apu_write_port_now(x, (u8)k, (u8)(0x40 + k)); /* stored at once, between runs */
    apu_write_port_now(x, 1, k & 1 ? 0x42 : 0x00);
  };
  for (const Case &c : cases) {
    set_up(apu, c);
    g_spc_reads = {};
    run_to_checkpoints(apu, false, at_checkpoint);
    const SpcReadLog stepped = g_spc_reads;

    set_up(b, c);
    g_spc_reads = {};
    run_to_checkpoints(b, true, at_checkpoint);
    expect_same_apu(apu, b, c.what);
    EXPECT_EQ(g_spc_reads.count, stepped.count) << c.what;
    EXPECT_EQ(g_spc_reads.hash, stepped.hash) << c.what;
    if (c.skips) {
      EXPECT_LT(b->spc->insns * 5ull, apu->spc->insns * 4ull) << c.what << ": passes skipped";
    } else {
      EXPECT_EQ(b->spc->insns, apu->spc->insns) << c.what << ": nothing skipped";
    }
  }
  apu_free(b);
  apu_stats_set_ops(saved_ops);
}

// The idle loop of a sound driver: it calls subroutines, keeps its state in RAM, compares a
// port with RAM, reads a timer and rewrites two output ports every pass. Such loops are
// watched through the bus once and then skipped. Each case runs one APU a cycle at a time
// and another in batches of mixed sizes, with port writes queued and stored at once along
// the way, and compares the whole APU and every telemetry event with its sample clock.
TEST_F(ApuFixture, RecordedWaitLoopsEqualSingleCyclesByteForByte) {
  struct Chunk {
    u16 at;
    u8 len;
    u8 bytes[16];
  };
  // $0200: CALL $0220; CALL $0230; CALL $0240; BRA $0200
  const Chunk main_loop = {0x200, 11, {0x3F, 0x20, 0x02, 0x3F, 0x30, 0x02, 0x3F, 0x40, 0x02, 0x2F, 0xF5}};
  // $0220: CMP $01,$F5; BNE +1; RET; MOV A,$F5; MOV $01,A; INC $02; RET (a new command)
  const Chunk command = {0x220, 13, {0x69, 0xF5, 0x01, 0xD0, 0x01, 0x6F, 0xE4, 0xF5, 0xC4, 0x01, 0xAB, 0x02, 0x6F}};
  // $0230: MOV A,$FD; BEQ +2; INC $03; RET (the timer's tick)
  const Chunk tick = {0x230, 7, {0xE4, 0xFD, 0xF0, 0x02, 0xAB, 0x03, 0x6F}};
  // $0240: MOV $F6,$02; MOV $F7,$03; RET (both output ports rewritten every pass)
  const Chunk report = {0x240, 7, {0xFA, 0x02, 0xF6, 0xFA, 0x03, 0xF7, 0x6F}};
  struct Case {
    const char *what;
    Chunk code[4];
    u16 pc;
    u8 sp;
    u8 control;   /* $F1: timer 0 on, boot ROM mapped or not */
    bool voice;   /* voice 0 plays a looping block at $0104-$010C */
    bool echo;    /* the S-DSP's echo writes $0000-$0003 */
    bool skips;   /* whole passes are skipped */
  } cases[] = {
      {"driver loop", {main_loop, command, tick, report}, 0x200, 0xEF, 0x01, false, false, true},
      // The calls push their return addresses into the block the voice decodes, so the
      // S-DSP reads what the pass left there at each of its frames.
      {"driver loop, its stack inside a played sample", {main_loop, command, tick, report}, 0x200, 0x0C, 0x01,
       true, false, true},
      {"driver loop while echo writes run over its RAM", {main_loop, command, tick, report}, 0x200, 0xEF, 0x01,
       false, true, false},
      // $0200: INC $01; CALL $0230; BRA $0200
      {"a pass that counts", {{0x200, 7, {0xAB, 0x01, 0x3F, 0x30, 0x02, 0x2F, 0xF9}}, tick}, 0x200, 0xEF, 0x01,
       false, false, false},
      // $0200: INC X; CALL $0250; BRA $0200; $0250: MOV $F5,X; RET
      {"a port written with a new value every pass",
       {{0x200, 6, {0x3D, 0x3F, 0x50, 0x02, 0x2F, 0xFA}}, {0x250, 3, {0xD8, 0xF5, 0x6F}}}, 0x200, 0xEF, 0x00, false,
       false, false},
      // $0200: MOV $F2,#$08; MOV A,$F3; CALL $0230; BRA $0200 (voice 0's envelope)
      {"an S-DSP register polled", {{0x200, 10, {0x8F, 0x08, 0xF2, 0xE4, 0xF3, 0x3F, 0x30, 0x02, 0x2F, 0xF6}}, tick},
       0x200, 0xEF, 0x01, true, false, false},
      // $0200: MOV $F2,#$08; MOV A,$F8; CALL $0230; BRA $0200
      {"$F2 rewritten, $F8 polled", {{0x200, 10, {0x8F, 0x08, 0xF2, 0xE4, 0xF8, 0x3F, 0x30, 0x02, 0x2F, 0xF6}}, tick},
       0x200, 0xEF, 0x01, false, false, true},
      // $FFC8: CALL $FFD0; BRA $FFC8; $FFD0: CMP $F4,#$CC; RET, with the boot ROM unmapped
      {"top page", {{0xFFC8, 5, {0x3F, 0xD0, 0xFF, 0x2F, 0xFB}}, {0xFFD0, 4, {0x78, 0xCC, 0xF4, 0x6F}}}, 0xFFC8,
       0xEF, 0x00, false, false, true},
  };
  // The telemetry hears everything, and every port report the core makes is counted and
  // folded into a hash in its order.
  const ApuStatsOps *saved_ops = g_apu_stats_ops;
  ApuStatsOps ops = {};
  ops.spc_read = [](u8 port, u8 value) {
    log_spc_read(port, value);
    audio_stats_on_spc_read(port, value);
  };
  ops.spc_write = [](u8 port, u8 value) {
    log_spc_read((u8)(port | 4), value);
    audio_stats_on_spc_write(port, value);
  };
  ops.port_applied = audio_stats_on_port_applied;
  ops.dsp_write = audio_stats_on_dsp_write;
  ops.sample = audio_stats_on_sample;
  apu_stats_set_ops(&ops);
  Apu *b = apu_new();
  ASSERT_NE(b, nullptr);
  auto set_up = [](Apu *x, const Case &c) {
    apu_reset(x);
    g_spc_reads = {};
    for (const Chunk &k : c.code) memcpy(x->aram + k.at, k.bytes, k.len);
    x->spc->pc = c.pc;
    x->spc->sp = c.sp;
    x->opcode_cycles_left = 0;
    apu_spc_write(x, 0xF1, c.control);
    apu_spc_write(x, 0xFA, 40); /* timer 0 counts every 5,120 cycles */
    Dsp *d = x->dsp;
    dsp_write_register(d, 0x6C, c.echo ? 0x00 : 0x20); /* out of reset, unmuted */
    if (c.voice) {
      const u8 dir[4] = {0x04, 0x01, 0x04, 0x01}; /* start and loop $0104 */
      memcpy(x->aram + 0x100, dir, 4);
      const u8 block[9] = {0xB3, 0x17, 0x8F, 0x40, 0x00, 0xC8, 0x21, 0x00, 0x00}; /* end + loop */
      memcpy(x->aram + 0x104, block, 9);
      const struct { u8 reg, value; } regs[] = {
          {0x5D, 0x01}, {0x00, 0x7F}, {0x01, 0x7F}, {0x02, 0xFF}, {0x03, 0x3F}, {0x04, 0x00},
          {0x05, 0x8F}, {0x06, 0xE0}, {0x0C, 0x7F}, {0x1C, 0x7F}, {0x4C, 0x01},
      };
      for (const auto &r : regs) dsp_write_register(d, r.reg, r.value);
    }
    if (c.echo) {
      dsp_write_register(d, 0x6D, 0x00); /* ESA $0000, EDL 0: four bytes */
      dsp_write_register(d, 0x7D, 0x00);
    }
    const struct { u8 port, value; u64 t; } queued[] = {
        {1, 0x42, 9000}, {1, 0x43, 12000}, {0, 0xCC, 15000}, {1, 0x00, 25003}, {1, 0x07, 33001},
    };
    for (const auto &q : queued) apu_queue_port_write(x, q.port, q.value, q.t);
  };
  auto at_checkpoint = [](Apu *x, int k) { apu_write_port_now(x, 1, (u8)(0x50 + k)); };
  auto events = []() {
    std::vector<ApuPortEvent> out(AUDIO_STATS_EVENT_RING);
    u64 oldest = 0, write = 0;
    out.resize(audio_stats_copy_port_events(0, (u32)out.size(), out.data(), &oldest, &write));
    return out;
  };
  for (const Case &c : cases) {
    audio_stats_reset();
    set_up(apu, c);
    run_to_checkpoints(apu, false, at_checkpoint);
    const std::vector<ApuPortEvent> stepped = events();
    const u64 produced = audio_stats_counters()->produced;
    const SpcReadLog reports = g_spc_reads;

    audio_stats_reset();
    set_up(b, c);
    run_to_checkpoints(b, true, at_checkpoint);
    expect_same_apu(apu, b, c.what);
    const std::vector<ApuPortEvent> batched = events();
    ASSERT_EQ(batched.size(), stepped.size()) << c.what;
    EXPECT_EQ(memcmp(batched.data(), stepped.data(), stepped.size() * sizeof(ApuPortEvent)), 0) << c.what;
    EXPECT_EQ(audio_stats_counters()->produced, produced) << c.what;
    EXPECT_EQ(g_spc_reads.count, reports.count) << c.what;
    EXPECT_EQ(g_spc_reads.hash, reports.hash) << c.what;
    if (c.skips) {
      EXPECT_LT(b->spc->insns * 5ull, apu->spc->insns * 4ull) << c.what << ": passes skipped";
    } else {
      EXPECT_GE(b->spc->insns * 10ull, apu->spc->insns * 9ull) << c.what << ": hardly anything skipped";
    }
  }
  apu_free(b);
  audio_stats_reset();
  apu_stats_set_ops(saved_ops);
}

TEST_F(ApuFixture, QueuedWritesLandOnTheirDueCycleInOrder) {
  const u8 prog[] = {0x2F, 0xFE}; /* BRA self */
  load_program(prog, sizeof prog);
  ASSERT_TRUE(apu_queue_port_write(apu, 0, 0x11, 1000)); /* anchors: due = cycles = 0 */
  ASSERT_TRUE(apu_queue_port_write(apu, 1, 0x22, 1100)); /* due 100 */
  ASSERT_TRUE(apu_queue_port_write(apu, 2, 0x33, 1100)); /* same time: same due cycle */
  EXPECT_EQ(apu->port_queue[1].due_cycle, 100u);
  EXPECT_EQ(apu->port_queue[2].due_cycle, 100u);
  apu_run_cycles(apu, 1);
  EXPECT_EQ(apu->in_ports[0], 0x11);
  apu_run_cycles(apu, 99);
  EXPECT_EQ(apu->in_ports[1], 0) << "not before cycle 100";
  apu_run_cycles(apu, 1);
  EXPECT_EQ(apu->in_ports[1], 0x22);
  EXPECT_EQ(apu->in_ports[2], 0x33);
}

TEST_F(ApuFixture, QueueTimeGoingBackwardsReanchorsButKeepsOrder) {
  ASSERT_TRUE(apu_queue_port_write(apu, 0, 1, 5000));
  ASSERT_TRUE(apu_queue_port_write(apu, 0, 2, 5400)); /* due 400 */
  ASSERT_TRUE(apu_queue_port_write(apu, 0, 3, 100));  /* earlier: re-anchored at cycles 0 */
  EXPECT_EQ(apu->time_base, 100u);
  EXPECT_EQ(apu->port_queue[2].due_cycle, 400u) << "never before the previous write";
}

TEST_F(ApuFixture, WriteBehindTheApuLandsOnTheNextCycle) {
  ASSERT_TRUE(apu_queue_port_write(apu, 0, 1, 0));
  apu_run_cycles(apu, 500);
  ASSERT_TRUE(apu_queue_port_write(apu, 3, 0x99, 100)); /* guest time 100 is cycle 100 */
  EXPECT_EQ(apu->port_queue[1].due_cycle, 500u);
  apu_run_cycles(apu, 1);
  EXPECT_EQ(apu->in_ports[3], 0x99);
}

TEST_F(ApuFixture, FullQueueRefusesUntilASlotFrees) {
  for (int i = 0; i < APU_QUEUE_SIZE; i++)
    ASSERT_TRUE(apu_queue_port_write(apu, 0, (u8)i, (u64)(10 + i)));
  EXPECT_FALSE(apu_queue_port_write(apu, 0, 0xEE, 5000));
  apu_step_cycle(apu); /* the first write (due 0) is applied */
  EXPECT_TRUE(apu_queue_port_write(apu, 0, 0xEE, 5000));
}

TEST_F(ApuFixture, SyncRunsToTheMappedTimeWithinItsBudget) {
  EXPECT_TRUE(apu_sync_to_cpu_time(apu, 99999, 10)) << "no anchor: nothing to do";
  EXPECT_EQ(apu->cycles, 0u);
  ASSERT_TRUE(apu_queue_port_write(apu, 0, 7, 1000));
  EXPECT_FALSE(apu_sync_to_cpu_time(apu, 1000 + 5000, 3000));
  EXPECT_EQ(apu->cycles, 3000u);
  EXPECT_TRUE(apu_sync_to_cpu_time(apu, 1000 + 5000, 3000));
  EXPECT_EQ(apu->cycles, 5000u);
  EXPECT_TRUE(apu_sync_to_cpu_time(apu, 500, 3000)) << "before the anchor: nothing to do";
  EXPECT_EQ(apu->cycles, 5000u);
}

// The port sync's quick tests: "nothing to run" exactly when a sync would run nothing (a
// write queued while the APU stands at or past its due cycle still needs a cycle), and "no
// frame" only when the sync makes no S-DSP frame (a write due on a frame's cycle makes one).
TEST_F(ApuFixture, SyncedToAgreesWithWhatASyncRuns) {
  struct Case {
    const char *what;
    int run;     /* cycles run after the anchor (at time 1,000) was queued */
    int queue2;  /* a second write queued at this time, or -1 */
    u64 t;
  } cases[] = {
      {"behind the mapped time", 0, -1, 1500},  {"at the mapped time", 500, -1, 1500},
      {"past the mapped time", 800, -1, 1500},  {"before the anchor", 800, -1, 400},
      {"a write due now is still queued", 500, 1500, 1500}, {"a write due later, time before it", 500, 1800, 1500},
      {"a write due later, time after it", 500, 1800, 1900}, {"a write queued in the past", 800, 1200, 1500},
      {"a frame on the next cycle, time short of it", 479, -1, 1479},
      {"a frame on the next cycle, time at it", 479, -1, 1480},
      {"a write due on a frame's cycle", 479, 1480, 1480}, {"at a frame's cycle", 480, -1, 1481},
  };
  for (const Case &c : cases) {
    apu_reset(apu);
    EXPECT_TRUE(apu_synced_to(apu, c.t)) << c.what << ": no anchor";
    ASSERT_TRUE(apu_queue_port_write(apu, 0, 7, 1000));
    apu_run_cycles(apu, c.run);
    if (c.queue2 >= 0) {
      ASSERT_TRUE(apu_queue_port_write(apu, 1, 9, (u64)c.queue2));
    }
    const bool synced = apu_synced_to(apu, c.t);
    const bool may_make_frame = apu_sync_may_make_frame(apu, c.t);
    const u64 cycles = apu->cycles;
    const u32 read = apu->queue_read, frames = apu->dsp->ring_write;
    ASSERT_TRUE(apu_sync_to_cpu_time(apu, c.t, 100000)) << c.what;
    EXPECT_EQ(synced, apu->cycles == cycles && apu->queue_read == read) << c.what;
    EXPECT_TRUE(may_make_frame || apu->dsp->ring_write == frames) << c.what;
  }
}

TEST_F(ApuFixture, PortQueueSnapshotRoundTripsAndSizes) {
  static_assert(sizeof(ApuPortQueueSnapshot) == 16440, "trailer block size");
  ASSERT_TRUE(apu_queue_port_write(apu, 2, 0x42, 77));
  ApuPortQueueSnapshot *snap = new ApuPortQueueSnapshot;
  apu_save_port_queue(apu, snap);
  const u8 *raw = (const u8 *)snap;
  EXPECT_EQ(raw[8], 2);
  EXPECT_EQ(raw[9], 0x42);
  EXPECT_EQ(raw[10], 0) << "padding is zero";
  u32 w;
  memcpy(&w, raw + 16388, 4);
  EXPECT_EQ(w, 1u);
  EXPECT_EQ(raw[16432], 1) << "base_valid";
  apu_reset(apu);
  apu_restore_port_queue(apu, snap);
  EXPECT_EQ(apu->queue_write, 1u);
  EXPECT_EQ(apu->time_base, 77u);
  apu_save_port_queue(nullptr, snap); /* null arguments do nothing */
  apu_restore_port_queue(apu, nullptr);
  delete snap;
}

TEST_F(ApuFixture, SavedBlocksHaveTheirSizesAndRoundTrip) {
  apu_run_cycles(apu, 30000);
  apu->timer[2].target = 3;
  apu->dsp_addr = 0x5D;
  StateStream q = state_stream_mem_writer(nullptr, 0, 0);
  apu_saveload(apu, &q);
  ASSERT_EQ(q.pos, (u64)(65576 + 33664 + 15));
  u8 *buf = (u8 *)malloc(q.pos);
  StateStream w = state_stream_mem_writer(buf, q.pos, 0);
  apu_saveload(apu, &w);
  ASSERT_FALSE(w.error);
  EXPECT_EQ(buf[65537], 0x5D) << "dsp_addr";
  EXPECT_EQ(buf[65564 + 2], 3) << "timer 2 target";
  Apu *b = apu_new();
  apu_reset(b);
  StateStream r = state_stream_mem_reader(buf, q.pos, 0);
  apu_saveload(b, &r);
  ASSERT_FALSE(r.error);
  u8 *buf2 = (u8 *)malloc(q.pos);
  StateStream w2 = state_stream_mem_writer(buf2, q.pos, 0);
  apu_saveload(b, &w2);
  EXPECT_EQ(memcmp(buf, buf2, q.pos), 0);
  free(buf);
  free(buf2);
  apu_free(b);
}

}  // namespace
