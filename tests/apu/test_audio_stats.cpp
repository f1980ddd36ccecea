// Audio telemetry: port events as the APU reports them, the ring's window, drop runs from
// a full S-DSP ring, and the per-second line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "apu/apu.h"
#include "apu/apu_stats_hooks.h"
#include "apu/audio_stats.h"
#include "apu/dsp.h"
#include "platform/platform.h"

namespace {

struct StatsFixture : ::testing::Test {
  Apu *apu = nullptr;
  void SetUp() override {
    unsetenv("MORVEK_AUDIO_STATS");
    audio_stats_reset();
    audio_stats_install();
    apu = apu_new();
    ASSERT_NE(apu, nullptr);
    apu_reset(apu);
  }
  void TearDown() override {
    apu_free(apu);
    apu_stats_set_ops(nullptr);
    unsetenv("MORVEK_AUDIO_STATS");
    audio_stats_reset();
  }
  std::vector<ApuPortEvent> events(u64 start = 0) {
    std::vector<ApuPortEvent> out(AUDIO_STATS_EVENT_RING);
    u64 oldest, write;
    u32 n = audio_stats_copy_port_events(start, (u32)out.size(), out.data(), &oldest, &write);
    out.resize(n);
    return out;
  }
  std::string kinds(u64 start = 0) {
    std::string s;
    for (const ApuPortEvent &e : events(start)) {
      if (!s.empty()) s += ' ';
      s += audio_stats_event_kind_name(e.kind);
      s += ':' + std::to_string(e.port) + '=' + std::to_string(e.value);
    }
    return s;
  }
  // The S-CPU's write as the console core reports it.
  void cpu_write(u8 port, u8 value) {
    apu_stats_cpu_write(port, value);
    apu_write_port_now(apu, port, value);
  }
};

TEST_F(StatsFixture, PortEventCases) {
  cpu_write(0, 0x42);
  cpu_write(0, 0x42);
  EXPECT_EQ(apu_spc_read(apu, 0xF4), 0x42);
  EXPECT_EQ(apu_spc_read(apu, 0xF4), 0x42);
  EXPECT_EQ(kinds(), "cpu_wr:0=66 cpu_ap:0=66 cpu_wr:0=66 cpu_ap:0=66 spc_rd:0=66");

  // The S-CPU polls output port 2, which the SPC700 never changes: one event.
  u64 mark = events().size();
  for (int i = 0; i < 5; i++) apu_stats_cpu_read(2, 0x07);
  EXPECT_EQ(kinds(mark), "cpu_rd:2=7");

  // The SPC700 writes the same value twice: one event, but the S-CPU's next read of the
  // unchanged value is reported again because it was written.
  mark = events().size();
  apu_spc_write(apu, 0xF6, 0x07);
  apu_spc_write(apu, 0xF6, 0x07);
  apu_stats_cpu_read(2, 0x07);
  apu_stats_cpu_read(2, 0x07);
  EXPECT_EQ(kinds(mark), "spc_wr:2=7 cpu_rd:2=7");
}

TEST_F(StatsFixture, EventsCarryTheBeamAndTheSampleClock) {
  audio_stats_set_position_callback([](i16 *line, i16 *h) { *line = 120, *h = 300; });
  for (int i = 0; i < 3; i++) dsp_step_sample(apu->dsp);
  cpu_write(3, 9);
  std::vector<ApuPortEvent> e = events();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].sample_clock, 3u);
  EXPECT_EQ(e[0].scanline, 120);
  EXPECT_EQ(e[0].hclock, 300);
  EXPECT_EQ(e[0].port, 3);
  audio_stats_set_position_callback(nullptr);
}

TEST_F(StatsFixture, RingWindowAndQueries) {
  for (int i = 0; i < 70000; i++) apu_stats_cpu_write((u8)i, (u8)i);
  std::vector<ApuPortEvent> out(10);
  u64 oldest = 0, write = 0;
  EXPECT_EQ(audio_stats_copy_port_events(0, 10, out.data(), &oldest, &write), 10u);
  EXPECT_EQ(write, 70000u);
  EXPECT_EQ(oldest, 70000u - 65536u);
  EXPECT_EQ(out[0].value, (u8)(70000 - 65536)); /* the oldest kept event */
  EXPECT_EQ(audio_stats_copy_port_events(69995, 10, out.data(), &oldest, &write), 5u);
  EXPECT_EQ(out[4].value, (u8)69999);
  EXPECT_EQ(audio_stats_copy_port_events(70000, 10, out.data(), &oldest, &write), 0u);
  EXPECT_EQ(audio_stats_copy_port_events(90000, 10, out.data(), &oldest, &write), 0u)
      << "a start beyond the write index copies nothing";

  int overflow = 7;
  EXPECT_EQ(dma_event_log_copy(0, nullptr, 16, &overflow), 0);
  EXPECT_EQ(overflow, 0);
}

TEST_F(StatsFixture, DropRunsFromAFullRing) {
  Dsp *d = apu->dsp;
  for (int i = 0; i < DSP_RING_SIZE; i++) dsp_step_sample(d);
  const AudioStatsCounters *c = audio_stats_counters();
  EXPECT_EQ(c->dropped, 0u);
  for (int i = 0; i < 100; i++) dsp_step_sample(d);
  EXPECT_EQ(c->dropped, 100u);
  EXPECT_EQ(c->drop_runs, 1u);
  EXPECT_EQ(c->hiwater, (u32)DSP_RING_SIZE);

  for (int i = 0; i < 50; i++) dsp_step_sample(d);
  dsp_consume_frames(d, 1); /* splits the run; the next frame is pushed, then drops go on */
  for (int i = 0; i < 50; i++) dsp_step_sample(d);
  EXPECT_EQ(c->dropped, 199u);
  EXPECT_EQ(c->drop_runs, 2u);
  EXPECT_EQ(c->consumed, 1u);
  EXPECT_EQ(c->consume_calls, 1u);
  EXPECT_EQ(c->produced, (u64)DSP_RING_SIZE + 200);

  dsp_write_register(d, 0x0C, 0x10); /* a register write ends the run as well */
  dsp_step_sample(d);
  EXPECT_EQ(c->drop_runs, 3u);
}

TEST_F(StatsFixture, UnderflowPrimingAndPhase) {
  audio_stats_on_underflow(10, 300);
  audio_stats_on_priming(20);
  audio_stats_set_phase(1);
  dsp_step_sample(apu->dsp);
  audio_stats_set_phase(0);
  dsp_step_sample(apu->dsp);
  const AudioStatsCounters *c = audio_stats_counters();
  EXPECT_EQ(c->underflows, 1u);
  EXPECT_EQ(c->missing_frames, 300u);
  EXPECT_EQ(c->priming, 1u);
  EXPECT_EQ(c->prod_cpu, 1u);
  EXPECT_EQ(c->produced, 2u);
  EXPECT_EQ(c->occupancy, 2u);
}

// Every line's produced - dropped - consumed is the ring's fill (to one frame) while the
// ring never overflows and nothing is flushed.
void check_lines(const std::string &text, int min_lines) {
  std::istringstream in(text);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls "
                  "occupancy hiwater prod_cpu prod_audio missing_frames priming");
  int lines = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    unsigned long long v[14];
    ASSERT_EQ(sscanf(line.c_str(), "%llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu",
                     &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10],
                     &v[11], &v[12], &v[13]),
              14)
        << line;
    long long balance = (long long)(v[1] - v[3] - v[2]) - (long long)v[8];
    EXPECT_LE(llabs(balance), 1) << line;
    lines++;
  }
  EXPECT_GE(lines, min_lines);
}

TEST_F(StatsFixture, PerSecondLineOnStandardError) {
  setenv("MORVEK_AUDIO_STATS", "1", 1);
  audio_stats_reset();
  testing::internal::CaptureStderr();
  Dsp *d = apu->dsp;
  u64 t0 = audio_stats_ticks();
  while (audio_stats_ticks() - t0 < 1100) {
    for (int i = 0; i < 534; i++) dsp_step_sample(d);
    dsp_consume_frames(d, 500);
  }
  std::string err = testing::internal::GetCapturedStderr();
  check_lines(err, 2); /* the first frame's line and one a second later */
  u32 count = 0;
  const AudioStatsSecond *sec = audio_stats_seconds(&count);
  EXPECT_GE(count, 2u);
  EXPECT_GE(sec[1].ms - sec[0].ms, 1000u);
}

TEST_F(StatsFixture, PrintingSwitch) {
  const std::string path = std::string(MORVEK_TEST_OUT_DIR) + "/audio_stats_line.txt";
  remove(path.c_str());
  struct Case {
    const char *value;
    bool to_file;
  } cases[] = {{"0", false}, {"", false}, {path.c_str(), true}};
  for (const Case &k : cases) {
    setenv("MORVEK_AUDIO_STATS", k.value, 1);
    dsp_consume_frames(apu->dsp, DSP_RING_SIZE); /* the counters start over with an empty ring */
    audio_stats_reset();
    testing::internal::CaptureStderr();
    dsp_step_sample(apu->dsp);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << k.value;
    audio_stats_reset(); /* closes the file */
    FILE *f = fopen(path.c_str(), "r");
    EXPECT_EQ(f != nullptr, k.to_file) << k.value;
    if (f) {
      char buf[512] = {0};
      size_t n = fread(buf, 1, sizeof buf - 1, f);
      fclose(f);
      check_lines(std::string(buf, n), 1);
    }
  }
}

} // namespace
