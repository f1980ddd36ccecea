// DSP-1 command-level model (the record's mode flag set): the byte protocol and the status
// register as a game sees them, the busy countdown, the raster repeat, the stop, every
// command and numeric operation against a separate Python model, the saved block; and the
// firmware path's "[dsp1-compute]" line.
#include "coprocessors/dsp1.h"
#include "coprocessors/dsp1_internal.h"

#include "platform/env_switch.h"
#include "snapshot/state_stream.h"
#include "support/test_files.h"
#include "support/test_command.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const u8 kSrRqm = 0x80, kSrDrs = 0x10, kSrDrc = 0x04;

// A game's side of the two ports: waits for RQM with the console clock moving, moves words
// low byte first. Works the same on the firmware path.
struct Host {
  Dsp1 *d;
  u64 t = 0;
  explicit Host(Dsp1 *chip) : d(chip) {}
  u8 sr() { return dsp1_read(d, 1); }
  void advance(u64 master) {
    t += master;
    dsp1_run(d, t);
  }
  // Polls SR as a game's loop does (a few master cycles between reads); false on a timeout.
  bool wait_ready(u32 polls = 200000) {
    for (u32 i = 0; i < polls; i++) {
      if (sr() & kSrRqm) return true;
      advance(8);
    }
    return false;
  }
  void write_byte(u8 v) {
    wait_ready();
    dsp1_write(d, 0, v);
  }
  void write_word(u16 w) {
    wait_ready();
    dsp1_write(d, 0, (u8)w);
    dsp1_write(d, 0, (u8)(w >> 8));
  }
  u16 read_word() {
    wait_ready();
    u8 lo = dsp1_read(d, 0);
    u8 hi = dsp1_read(d, 0);
    return (u16)(lo | hi << 8);
  }
};

// A chip in command-level mode, reset.
struct Model {
  Dsp1 *d = dsp1_new();
  Host host{d};
  Model() {
    d->command_mode = 1;
    dsp1_reset(d);
  }
  ~Model() { dsp1_free(d); }
  const Dsp1CommandBlock &b() const { return d->command_block; }
  // Sends a command and its inputs; the busy countdown right after the last byte.
  u32 send(u8 command, const std::vector<u16> &inputs) {
    host.write_byte(command);
    for (u16 w : inputs) host.write_word(w);
    return b().busy;
  }
  std::vector<u16> receive(u32 words) {
    std::vector<u16> v;
    for (u32 i = 0; i < words; i++) v.push_back(host.read_word());
    return v;
  }
};

std::string hex4(u16 v) {
  char buf[8];
  snprintf(buf, sizeof buf, "%04x", v);
  return buf;
}

const std::vector<u16> kParamInputs = {0x0000, 0x0400, 0x0180, 0x0040, 0x0300, 0x1200, 0x0800}; /* Fx..Azs */

}  // namespace

// [SECTION] protocol

// The status register through one multiply, byte by byte: 8-bit command, 16-bit words
// with DRS after the low byte, busy periods between them, back to 8-bit at the end.
TEST(Dsp1Command, MultiplyThroughThePorts) {
  Model m;
  Dsp1 *d = m.d;
  EXPECT_EQ(m.host.sr(), kSrRqm | kSrDrc) << "reset: ready for a command in 8-bit mode";
  dsp1_write(d, 0, 0x00);
  EXPECT_EQ(m.host.sr(), 0) << "a command: 16-bit mode, busy";
  EXPECT_EQ(m.b().phase, DSP1_PHASE_INPUT);
  EXPECT_EQ(m.b().busy, 2u);
  EXPECT_EQ(d->command_histogram[0x00], 1u);
  m.host.advance(6); /* 6 master cycles hold 2 DSP cycles */
  EXPECT_EQ(m.host.sr(), kSrRqm);
  dsp1_write(d, 0, 0x00);
  EXPECT_EQ(m.host.sr(), kSrRqm | kSrDrs) << "a low byte only marks DRS";
  dsp1_write(d, 0, 0x40);
  EXPECT_EQ(m.host.sr(), 0);
  EXPECT_EQ(m.b().busy, 2u);
  m.host.advance(6);
  dsp1_write(d, 0, 0x00);
  dsp1_write(d, 0, 0xC0);
  EXPECT_EQ(m.b().phase, DSP1_PHASE_OUTPUT);
  EXPECT_EQ(m.b().busy, 4u);
  EXPECT_EQ(m.host.sr(), 0);
  m.host.advance(1); /* the clock moves: the read below is no poll */
  EXPECT_EQ(dsp1_read(d, 0), 0) << "nothing to read while busy";
  EXPECT_EQ(m.b().output_byte, 0);
  EXPECT_GE(m.b().busy, 3u);
  m.host.advance(20);
  EXPECT_EQ(m.host.sr(), kSrRqm);
  EXPECT_EQ(dsp1_read(d, 0), 0x00); /* $4000 x $C000 >> 15 = $E000 */
  EXPECT_EQ(m.host.sr(), kSrRqm | kSrDrs);
  EXPECT_EQ(dsp1_read(d, 0), 0xE0);
  EXPECT_EQ(m.host.sr(), kSrDrc) << "the last byte: 8-bit mode again, busy";
  EXPECT_EQ(m.b().phase, DSP1_PHASE_IDLE);
  EXPECT_EQ(m.b().busy, 3u);
  m.host.advance(9);
  EXPECT_EQ(m.host.sr(), kSrRqm | kSrDrc);
  EXPECT_EQ(dsp1_read(d, 0), 0) << "idle reads give 0";
  EXPECT_EQ(d->host_writes, 5u);
  u64 reads = d->host_reads;
  dsp1_read(d, 0);
  dsp1_read(d, 1);
  EXPECT_EQ(d->host_reads, reads + 2) << "both ports count their reads";
}

// $80 has no inputs or outputs: done on the command byte, nothing to read.
TEST(Dsp1Command, NoOperationCompletesAtOnce) {
  Model m;
  EXPECT_EQ(m.send(0x80, {}), 2u);
  EXPECT_EQ(m.b().phase, DSP1_PHASE_IDLE);
  EXPECT_EQ(m.b().input_count + m.b().output_count, 0);
  m.host.advance(6);
  EXPECT_EQ(m.host.sr(), kSrRqm | kSrDrc);
  EXPECT_EQ(dsp1_read(m.d, 0), 0);
  EXPECT_EQ(m.b().phase, DSP1_PHASE_IDLE);
  /* the next command is taken as a command */
  m.send(0x00, {0x2000, 0x2000});
  EXPECT_EQ(m.receive(1), std::vector<u16>{0x0800});
}

// A host that only reads gets the next line's four words without a command; a write
// during the output ends the raster after its words.
TEST(Dsp1Command, RasterRepeatsWithTheNextLine) {
  /* a steep view close to the ground: each line's words differ */
  const std::vector<u16> view = {0x0000, 0x0400, 0x0040, 0x0010, 0x0040, 0x1200, 0x3000};
  const u16 line = 0x0040;
  std::vector<std::vector<u16>> want;
  for (u16 l = line; l < line + 3; l++) {
    Model ref;
    ref.send(0x02, view);
    ref.receive(4);
    ref.send(0x0A, {l});
    want.push_back(ref.receive(4));
  }
  ASSERT_NE(want[0], want[1]) << "the lines must differ for the test to show the repeat";
  Model m;
  m.send(0x02, view);
  m.receive(4);
  EXPECT_EQ(m.send(0x0A, {line}), 130u);
  EXPECT_EQ(m.receive(4), want[0]);
  EXPECT_EQ(m.b().phase, DSP1_PHASE_OUTPUT);
  EXPECT_EQ(m.b().busy, 121u) << "the next line's busy time";
  EXPECT_EQ(m.b().input[0], line + 1);
  EXPECT_EQ(m.receive(4), want[1]);
  EXPECT_EQ(m.receive(4), want[2]);
  EXPECT_EQ(m.d->command_histogram[0x0A], 1u) << "one command byte for three lines";
  /* a write during the output: the line's words are stepped over and the raster ends */
  m.host.wait_ready();
  dsp1_read(m.d, 0);
  dsp1_read(m.d, 0);
  for (int i = 0; i < 6; i++) dsp1_write(m.d, 0, 0xEE);
  EXPECT_EQ(m.b().phase, DSP1_PHASE_IDLE);
  EXPECT_EQ(m.b().busy, 3u);
  m.send(0x00, {0x4000, 0x4000});
  EXPECT_EQ(m.receive(1), std::vector<u16>{0x2000});
}

// With the clock standing still each DR access counts 6 DSP cycles off the busy time, so
// a host that never lets the console run still gets its result; SR reads count nothing.
TEST(Dsp1Command, PollingWithoutTheClockEndsTheBusyTime) {
  struct Case {
    u8 command;
    std::vector<u16> inputs;
    u32 busy;
  } cases[] = {
      {0x00, {0x1000, 0x2000}, 4},
      {0x10, {0x1234, 0x0000}, 40},
      {0x28, {0x0100, 0x0200, 0x0300}, 65},
      {0x08, {0x0100, 0x0200, 0x0300}, 6},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.command);
    Model m, ref;
    ref.send(k.command, k.inputs);
    u16 want = ref.receive(1)[0];
    ASSERT_EQ(m.send(k.command, k.inputs), k.busy);
    for (int i = 0; i < 50; i++) EXPECT_EQ(m.host.sr(), 0) << "SR reads do not tick";
    u32 zero_reads = (k.busy + 5) / 6 - 1; /* the access that ends the period reads the byte */
    for (u32 i = 0; i < zero_reads; i++) {
      EXPECT_EQ(dsp1_read(m.d, 0), 0) << i;
      EXPECT_EQ(m.b().busy, k.busy - 6 * (i + 1));
    }
    EXPECT_EQ(dsp1_read(m.d, 0), (u8)want);
    EXPECT_EQ(m.b().busy, 0u);
    EXPECT_EQ(dsp1_read(m.d, 0), want >> 8) << "the high byte follows without a wait";
  }
  /* once the clock moves between accesses the accesses tick no more */
  Model m;
  m.send(0x10, {0x1234, 0});
  for (int i = 0; i < 6; i++) {
    m.host.advance(1); /* less than a DSP cycle a time */
    EXPECT_EQ(dsp1_read(m.d, 0), 0);
  }
  EXPECT_GE(m.b().busy, 40u - 3u) << "only the 2-3 DSP cycles of the 6 master cycles count";
}

// The busy countdown set by each command's last input byte: the fixed times and the
// $02 and $06 rows that depend on the inputs and on the last parameters.
TEST(Dsp1Command, BusyTimesOfTheTable) {
  auto param = [](u16 i0, u16 i5) {
    std::vector<u16> v = kParamInputs;
    v[0] = i0;
    v[5] = i5;
    return v;
  };
  struct Case {
    const char *what;
    std::vector<u16> params; /* a $02 first, when not empty */
    u8 command;
    std::vector<u16> inputs;
    u32 busy;
  } cases[] = {
      {"multiply", {}, 0x00, {1, 2}, 4},
      {"multiply OR 1", {}, 0x20, {1, 2}, 4},
      {"triangle", {}, 0x04, {1, 2}, 4},
      {"radius", {}, 0x08, {1, 2, 3}, 6},
      {"rotate", {}, 0x0C, {1, 2, 3}, 4},
      {"inverse", {}, 0x10, {1, 2}, 40},
      {"range", {}, 0x18, {1, 2, 3, 4}, 6},
      {"distance", {}, 0x28, {1, 2, 3}, 65},
      {"no operation", {}, 0x80, {}, 2},
      {"raster", kParamInputs, 0x0A, {5}, 130},
      {"$02 I0=2176", {}, 0x02, param(2176, 0x1000), 529},
      {"$02 I0=2048", {}, 0x02, param(2048, 0x1000), 483},
      {"$02 I0=3808 I5=$8000", {}, 0x02, param(3808, 0x8000), 505},
      {"$02 I0=3808 I5=192", {}, 0x02, param(3808, 192), 517},
      {"$02 I0=3808 other I5", {}, 0x02, param(3808, 193), 521},
      {"$02 other I0", {}, 0x02, param(3807, 192), 503},
      {"$06 P0=2048 I1<2832", param(2048, 0), 0x06, {0, 2831, 0}, 336},
      {"$06 P0=2048 I1 negative", param(2048, 0), 0x06, {0, 0xF000, 0}, 336},
      {"$06 P0=2048 I1=2832", param(2048, 0), 0x06, {0, 2832, 0}, 334},
      {"$06 P0=3808 I0<=1072 P5=192", param(3808, 192), 0x06, {1072, 0, 0}, 327},
      {"$06 P0=3808 I0<=1072 P5=$8000", param(3808, 0x8000), 0x06, {0xFF00, 0, 0}, 339},
      {"$06 P0=3808 I0<=1072 other P5", param(3808, 5), 0x06, {0, 0, 0}, 334},
      {"$06 P0=3808 I0=3680 P5=192 bit 7", param(3808, 192), 0x06, {3680, 0x0080, 0}, 351},
      {"$06 P0=3808 I0=3680 P5=192", param(3808, 192), 0x06, {3680, 0x0100, 0}, 353},
      {"$06 P0=3808 I0=3680 P5=$8000", param(3808, 0x8000), 0x06, {3680, 0x0080, 0}, 353},
      {"$06 P0=3808 I0=3680 other P5", param(3808, 7), 0x06, {3680, 0x0080, 0}, 356},
      {"$06 P0=3808 I0=3808 P5=192 I1=3024", param(3808, 192), 0x06, {3808, 3024, 0}, 346},
      {"$06 P0=3808 I0=3808 P5=192 I1=2832", param(3808, 192), 0x06, {3808, 2832, 0}, 346},
      {"$06 P0=3808 I0=3808 P5=192 I1=2640", param(3808, 192), 0x06, {3808, 2640, 0}, 342},
      {"$06 P0=3808 I0=3808 P5=192 other I1", param(3808, 192), 0x06, {3808, 2641, 0}, 344},
      {"$06 P0=3808 I0=3808 P5=$8000", param(3808, 0x8000), 0x06, {3808, 3024, 0}, 321},
      {"$06 P0=3808 I0=3808 other P5 I1=3024", param(3808, 9), 0x06, {3808, 3024, 0}, 298},
      {"$06 P0=3808 I0=3808 other P5 other I1", param(3808, 9), 0x06, {3808, 3023, 0}, 338},
      {"$06 P0=3808 other I0", param(3808, 192), 0x06, {1073, 0, 0}, 338},
      {"$06 other P0", param(2176, 192), 0x06, {3808, 3024, 0}, 338},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Model m;
    if (!k.params.empty()) {
      m.send(0x02, k.params);
      m.receive(4);
    }
    EXPECT_EQ(m.send(k.command, k.inputs), k.busy);
    EXPECT_NE(m.b().phase, DSP1_PHASE_STOPPED);
  }
}

// The vertical screen coordinate of a projection is normalised by its redundant sign bits
// like the horizontal one: a negative result keeps its sign and size (counting the plain
// leading zeros of a negative value gave $8001 for the first and third, $FFFF for the second).
TEST(Dsp1Command, ProjectionKeepsANegativeVerticalCoordinate) {
  struct Case {
    std::vector<u16> view, point;
    u16 o1;
  } cases[] = {
      {kParamInputs, {0x0A75, 0x0524, 0x024E}, 0xADC8},
      {{0x40DF, 0x53F6, 0x0DBF, 0x0959, 0x1E0B, 0x871F, 0x2B10}, {0x0B7A, 0x083D, 0x007C}, 0x0000},
      {{0x2141, 0x405E, 0x0830, 0x07C9, 0x164C, 0xB3B8, 0x23D1}, {0x02C4, 0x0C15, 0x038E}, 0xFAA0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(hex4(k.o1));
    Model m;
    m.send(0x02, k.view);
    m.receive(4);
    m.send(0x06, k.point);
    EXPECT_EQ(m.receive(3)[1], k.o1);
  }
}

// [SECTION] failures

// A command the model cannot serve stops it: the trace of the accesses before, the
// message, and from then on reads give 0 and writes do nothing until a reset.
TEST(Dsp1Command, UnknownCommandStopsUntilReset) {
  Model m;
  Dsp1 *d = m.d;
  m.host.advance(100);
  dsp1_write(d, 0, 0x00); /* the first access, seen exactly in the trace */
  m.host.write_word(0x1000);
  m.host.write_word(0x2000);
  m.receive(1);
  for (int i = 0; i < 8; i++) {
    m.send(0x20, {0x0101, 0x0202});
    m.receive(1);
  }
  u64 accesses = d->host_trace_count;
  ASSERT_GT(accesses, 32u);
  m.host.wait_ready();
  testing::internal::CaptureStderr();
  dsp1_write(d, 0, 0x81);
  std::string err = testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = err.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(err.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 33u) << err;
  for (int i = 0; i < 32; i++) EXPECT_EQ(lines[i].rfind("[dsp1-host] master=", 0), 0u) << lines[i];
  EXPECT_EQ(lines[32], "[dsp1] HLE stopped on unsupported or invalid command 81; rebuild with MORVEK_DSP1_IMPL=LLE and "
                       "provide firmware");
  /* oldest first: the last line is the read of the last result's high byte */
  const Dsp1HostTrace &last = d->host_trace[(accesses - 1) % DSP1_HOST_TRACE_ENTRIES];
  char want[160];
  snprintf(want, sizeof want, "[dsp1-host] master=%llu R=%02x sr=04 phase=0 command=20 input_byte=0 output_byte=0",
           (unsigned long long)last.master, last.value);
  EXPECT_EQ(lines[31], want);
  EXPECT_EQ(m.b().phase, DSP1_PHASE_STOPPED);
  EXPECT_EQ(m.b().stopped_command, 0x81);
  EXPECT_EQ(m.host.sr(), kSrDrc);
  m.host.advance(100000);
  EXPECT_EQ(m.host.sr(), kSrDrc) << "a stopped model never asks for data";
  testing::internal::CaptureStderr();
  for (u8 v : {0x80, 0x00, 0x34, 0x12}) dsp1_write(d, 0, v);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  for (int i = 0; i < 4; i++) EXPECT_EQ(dsp1_read(d, 0), 0);
  EXPECT_EQ(m.b().phase, DSP1_PHASE_STOPPED);
  EXPECT_EQ(d->command_histogram[0x80], 0u);
  dsp1_reset(d);
  EXPECT_EQ(m.host.sr(), kSrRqm | kSrDrc);
  m.send(0x00, {0x4000, 0x2000});
  EXPECT_EQ(m.receive(1), std::vector<u16>{0x1000});
  EXPECT_GT(d->host_trace_count, accesses) << "the trace count is never reset";
}

// A stop that comes while a byte's busy time still runs (the host wrote faster than the
// chip takes a word) leaves no busy time behind to raise RQM later.
TEST(Dsp1Command, AStopInsideABusyPeriodNeverRaisesRqm) {
  Model m;
  testing::internal::CaptureStderr();
  for (u8 v : {0x06, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00}) { /* project before any parameters */
    dsp1_write(m.d, 0, v);
    m.host.advance(1); /* under one DSP cycle: no tick, little counted */
  }
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(m.b().phase, DSP1_PHASE_STOPPED);
  EXPECT_EQ(m.b().busy, 0u);
  m.host.advance(1000);
  dsp1_read(m.d, 0);
  EXPECT_EQ(m.host.sr(), kSrDrc);
}

// The trace's first entries, exactly, for a stop after a few accesses.
TEST(Dsp1Command, StopTraceLines) {
  Model m;
  m.host.advance(100);
  dsp1_write(m.d, 0, 0x00);
  dsp1_write(m.d, 0, 0x34);
  testing::internal::CaptureStderr();
  m.host.advance(50);
  dsp1_write(m.d, 0, 0x12);
  dsp1_write(m.d, 0, 0x00);
  dsp1_write(m.d, 0, 0x40); /* runs the multiply */
  u64 t = m.host.t;
  dsp1_reset(m.d);
  m.host.t = 0;
  dsp1_write(m.d, 0, 0xC3);
  std::string err = testing::internal::GetCapturedStderr();
  char want[1024];
  snprintf(want, sizeof want,
           "[dsp1-host] master=100 W=00 sr=00 phase=1 command=00 input_byte=0 output_byte=0\n"
           "[dsp1-host] master=100 W=34 sr=90 phase=1 command=00 input_byte=1 output_byte=0\n"
           "[dsp1-host] master=%llu W=12 sr=00 phase=1 command=00 input_byte=2 output_byte=0\n"
           "[dsp1-host] master=%llu W=00 sr=90 phase=1 command=00 input_byte=3 output_byte=0\n"
           "[dsp1-host] master=%llu W=40 sr=00 phase=2 command=00 input_byte=4 output_byte=0\n"
           "[dsp1] HLE stopped on unsupported or invalid command c3; rebuild with MORVEK_DSP1_IMPL=LLE and provide "
           "firmware\n",
           (unsigned long long)t, (unsigned long long)t, (unsigned long long)t);
  EXPECT_EQ(err, want);
}

// Every way a command fails stops the model with that command noted.
TEST(Dsp1Command, FailuresStopTheModel) {
  struct Case {
    const char *what;
    bool params_first;
    u8 command;
    std::vector<u16> inputs;
    bool stops;
  } cases[] = {
      {"$81", false, 0x81, {}, true},
      {"$FF", false, 0xFF, {}, true},
      {"a byte not in the table", false, 0x01, {}, true},
      {"project before a parameter command", false, 0x06, {1, 2, 3}, true},
      {"raster before a parameter command", false, 0x0A, {1}, true},
      {"Azs = $3801", false, 0x02, {0, 0, 0, 0, 0x100, 0, 0x3801}, true},
      {"Azs = $3800", false, 0x02, {0, 0, 0, 0, 0x100, 0, 0x3800}, false},
      {"Azs = -$3800", false, 0x02, {0, 0, 0, 0, 0x100, 0, 0xC800}, false},
      {"Azs = -$3801", false, 0x02, {0, 0, 0, 0, 0x100, 0, 0xC7FF}, true},
      {"distance of 32,767 x sqrt 2", false, 0x28, {0x7FFF, 0x7FFF, 0}, true},
      {"distance at the accuracy limit", false, 0x28, {0x4000, 0, 0}, false},
      {"project after a parameter command", true, 0x06, {1, 2, 3}, false},
      {"raster after a parameter command", true, 0x0A, {1}, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Model m;
    if (k.params_first) {
      m.send(0x02, kParamInputs);
      m.receive(4);
    }
    testing::internal::CaptureStderr();
    m.send(k.command, k.inputs);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m.b().phase == DSP1_PHASE_STOPPED, k.stops);
    if (k.stops) {
      char msg[64];
      snprintf(msg, sizeof msg, "invalid command %02x;", k.command);
      EXPECT_NE(err.find(msg), std::string::npos) << err;
      EXPECT_EQ(m.b().stopped_command, k.command);
      EXPECT_EQ(m.host.sr(), kSrDrc);
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

// [SECTION] numeric operations

// Values the arithmetic fixes outright, so a fault the Python model shares still shows.
TEST(Dsp1Math, NamedValues) {
  for (i16 e : {0, 7, -5, 32767, -32768}) {
    i16 c = 0, x = 0;
    dsp1_math_inv(0, e, &c, &x);
    EXPECT_EQ(c, 0x7FFF) << e;
    EXPECT_EQ(x, 47) << e;
  }
  struct Inv {
    i16 c, e, coefficient, exponent;
  } invs[] = {
      {0x4000, 0, 0x7FFF, 1},       /* 1/0.5 = 2 */
      {-0x4000, 0, -0x4000, 2},     /* 1/-0.5 = -0.5 x 4 */
      {0x2000, 0, 0x7FFF, 2},       /* one shift */
      {0x4000, 3, 0x7FFF, -2},
  };
  for (const Inv &k : invs) {
    i16 c = 0, x = 0;
    dsp1_math_inv(k.c, k.e, &c, &x);
    EXPECT_EQ(c, k.coefficient) << k.c;
    EXPECT_EQ(x, k.exponent) << k.c;
  }
  /* 1/c x 2^(exponent - 15) lands within a part in a thousand of the true inverse */
  for (i32 c = -32768; c < 32768; c += 97) {
    if (c == 0) continue;
    i16 co = 0, ex = 0;
    dsp1_math_inv((i16)c, 0, &co, &ex);
    double got = co / 32768.0 * std::ldexp(1.0, ex), want = 32768.0 / c;
    EXPECT_NEAR(got / want, 1.0, 1e-3) << c;
  }
  EXPECT_EQ(dsp1_math_sin(0), 0);
  EXPECT_EQ(dsp1_math_sin(0x4000), 0x7FFF);
  EXPECT_EQ(dsp1_math_sin((i16)0x8000), 0);
  EXPECT_EQ(dsp1_math_sin((i16)0xC000), -0x7FFF);
  EXPECT_EQ(dsp1_math_cos(0), 0x7FFF);
  EXPECT_EQ(dsp1_math_cos((i16)0x8000), -32768);
  EXPECT_EQ(dsp1_math_cos(0x4000), 0);
  for (i32 a = -32767; a < 32768; a += 61) {
    EXPECT_NEAR(dsp1_math_sin((i16)a) / 32768.0, std::sin(a * M_PI / 32768), 2e-3) << a;
    EXPECT_NEAR(dsp1_math_cos((i16)a) / 32768.0, std::cos(a * M_PI / 32768), 2e-3) << a;
  }
  EXPECT_EQ(dsp1_math_isqrt16(64), 32767) << "sqrt(64 x 2^24 - ...) just below 32768";
  EXPECT_EQ(dsp1_math_isqrt16(16), 16383);
  EXPECT_EQ(dsp1_math_isqrt16(0), 0);
}

// [SECTION] against the Python model

namespace {

// Cases for the model: numeric operations and commands, in one state run in file order.
std::vector<std::string> model_cases() {
  std::vector<std::string> v;
  char buf[160];
  u32 x = 0x2545F491u;
  auto rnd = [&x]() {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return (u16)x;
  };
  std::vector<u16> angles = {0x0000, 0x0001, 0x00FF, 0x0100, 0x0180, 0x3FFF, 0x4000, 0x4001, 0x40FF, 0x7F00,
                             0x7FFF, 0x8000, 0x8001, 0x80FF, 0xBFFF, 0xC000, 0xC001, 0xFF00, 0xFFFF};
  for (int i = 0; i < 40; i++) angles.push_back(rnd());
  for (u16 a : angles) {
    snprintf(buf, sizeof buf, "sin %04x", a), v.push_back(buf);
    snprintf(buf, sizeof buf, "cos %04x", a), v.push_back(buf);
  }
  std::vector<u16> roots = {0, 1, 15, 16, 17, 32, 63, 64, 65, 255, 0x1000, 0x7FFF, 0x8000, 0xFFFF};
  for (int i = 0; i < 20; i++) roots.push_back(rnd());
  for (u16 a : roots) snprintf(buf, sizeof buf, "isqrt16 %04x", a), v.push_back(buf);
  std::vector<std::pair<u16, u16>> invs = {{0, 0},      {0, 5},      {0, 0xFFF0}, {1, 0},      {0xFFFF, 0},
                                           {0x4000, 0}, {0xC000, 0}, {0x2000, 3}, {0xE000, 3}, {0x4001, 0},
                                           {0x7FFF, 0}, {0x8000, 0}, {0x8001, 0}, {0x00FF, 7}, {0x1234, 0x8000},
                                           {0x5555, 0x7FFF}};
  for (int i = 0; i < 30; i++) invs.push_back({rnd(), (u16)(rnd() % 33 - 16)});
  for (auto &p : invs) snprintf(buf, sizeof buf, "inv %04x %04x", p.first, p.second), v.push_back(buf);

  auto cmd = [&v](u8 c, const std::vector<u16> &in) {
    std::string s;
    char b[16];
    snprintf(b, sizeof b, "cmd %02x", c), s = b;
    for (u16 w : in) snprintf(b, sizeof b, " %04x", w), s += b;
    v.push_back(s);
  };
  const u16 extremes[] = {0x0000, 0x0001, 0x7FFF, 0x8000, 0x8001, 0xFFFF, 0x4000, 0xC000};
  for (u16 a : extremes)
    for (u16 b : extremes) cmd(0x00, {a, b}), cmd(0x20, {a, b});
  for (int i = 0; i < 30; i++) {
    cmd(0x00, {rnd(), rnd()});
    cmd(0x20, {rnd(), rnd()});
    cmd(0x04, {rnd(), rnd()});
    cmd(0x0C, {rnd(), rnd(), rnd()});
    cmd(0x10, {rnd(), (u16)(rnd() % 41 - 20)});
    cmd(0x08, {rnd(), rnd(), rnd()});
    cmd(0x18, {rnd(), rnd(), rnd(), rnd()});
    cmd(0x28, {(u16)(rnd() >> 2), (u16)(rnd() >> 3), (u16)(rnd() >> 4)});
  }
  cmd(0x08, {0x8000, 0x8000, 0x8000});
  cmd(0x18, {0x8000, 0x8000, 0x8000, 0x0001});
  cmd(0x04, {0x8000, 0x7FFF});
  cmd(0x0C, {0xC000, 0x8000, 0x7FFF});
  cmd(0x10, {0x0000, 0x0003});
  cmd(0x10, {0x8000, 0xFFFF});
  for (u16 r : {0x0000, 0x0001, 0x0100, 0x0FFF, 0x1000, 0x2000, 0x2D41, 0x3FFF}) cmd(0x28, {r, r, r});
  cmd(0x28, {0x0000, 0x0000, 0x0000});
  cmd(0x28, {0x4000, 0x0000, 0x0000});
  cmd(0x80, {});
  /* the parameter command and the projections and lines that use it */
  struct View {
    std::vector<u16> params;
  } views[] = {
      {{0x0000, 0x0400, 0x0180, 0x0040, 0x0300, 0x1200, 0x0800}},
      {{0x0880, 0x0000, 0x0100, 0x0000, 0x0200, 0x0000, 0x0000}},
      {{2176, 0x0200, 0x0080, 0x0020, 0x0400, 0x8000, 0x3800}},
      {{2048, 0xFF00, 0x0300, 0x0100, 0x0100, 0x4000, 0xC800}},
      {{3808, 0x0100, 0x0040, 0x0010, 0x0180, 192, 0x1000}},
      {{3808, 0x0100, 0x0040, 0x0010, 0x0180, 0x8000, 0xF000}},
      {{3808, 0x0E60, 0x0800, 0x0200, 0x0600, 0x2345, 0x0400}},
  };
  for (const View &w : views) {
    cmd(0x02, w.params);
    for (u16 line : {0x0000, 0x0001, 0x0040, 0x0070, 0xFFC0}) cmd(0x0A, {line});
    cmd(0x06, {0x0000, 0x0000, 0x0000});
    cmd(0x06, {1072, 2831, 0x0010});
    cmd(0x06, {3680, 0x0080, 0x0020});
    cmd(0x06, {3808, 3024, 0x0000});
    cmd(0x06, {3808, 2640, 0x0000});
    for (int i = 0; i < 20; i++) cmd(0x06, {(u16)(rnd() >> 4), (u16)(rnd() >> 4), (u16)(rnd() >> 6)});
    for (int i = 0; i < 8; i++) cmd(0x06, {rnd(), rnd(), rnd()});
    for (int i = 0; i < 6; i++) cmd(0x0A, {rnd()});
  }
  for (int i = 0; i < 40; i++) {
    u16 azs = (u16)(rnd() % 0x7001 - 0x3800);
    cmd(0x02, {rnd(), rnd(), (u16)(rnd() >> 3), (u16)(rnd() >> 4), (u16)(rnd() >> 3), rnd(), azs});
    for (int j = 0; j < 3; j++) cmd(0x0A, {(u16)(rnd() >> 8)});
    for (int j = 0; j < 3; j++) cmd(0x06, {(u16)(rnd() >> 4), (u16)(rnd() >> 4), (u16)(rnd() >> 6)});
  }
  /* stops: each sticks until the reset */
  v.push_back("reset");
  cmd(0x06, {1, 2, 3});
  cmd(0x00, {0x4000, 0x4000});
  v.push_back("reset");
  cmd(0x0A, {0x10});
  v.push_back("reset");
  cmd(0x02, {0, 0, 0, 0, 0x100, 0, 0x3801});
  cmd(0x80, {});
  v.push_back("reset");
  cmd(0x28, {0x7FFF, 0x7FFF, 0x0000});
  v.push_back("reset");
  v.push_back("# the stop on a byte that is no command");
  v.push_back("");
  cmd(0x81, {});
  cmd(0x02, kParamInputs);
  v.push_back("reset");
  cmd(0xFF, {});
  v.push_back("reset");
  cmd(0x00, {0x7FFF, 0x7FFF});
  return v;
}

std::string trim_lower(const std::string &s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  std::string t = a == std::string::npos ? "" : s.substr(a, b - a + 1);
  for (char &c : t) c = (char)tolower((unsigned char)c);
  return t;
}

// What the C++ side gives for one case line, in the model's output format; "" for lines
// the format skips.
struct CaseRunner {
  Model m;
  std::string run(const std::string &line) {
    char op[16] = {};
    unsigned a = 0, b = 0;
    char buf[64];
    if (line.empty() || line[0] == '#') return "";
    sscanf(line.c_str(), "%15s", op);
    std::string o = op;
    if (o == "sin" || o == "cos" || o == "isqrt16") {
      sscanf(line.c_str(), "%*s %x", &a);
      u16 r = o == "sin" ? (u16)dsp1_math_sin((i16)a) : o == "cos" ? (u16)dsp1_math_cos((i16)a) : dsp1_math_isqrt16((u16)a);
      return hex4(r);
    }
    if (o == "inv") {
      sscanf(line.c_str(), "%*s %x %x", &a, &b);
      i16 c = 0, e = 0;
      dsp1_math_inv((i16)a, (i16)b, &c, &e);
      snprintf(buf, sizeof buf, "%04x %04x", (u16)c, (u16)e);
      return buf;
    }
    if (o == "reset") {
      dsp1_reset(m.d);
      return "ok";
    }
    /* cmd CC W0 ... */
    std::vector<u16> words;
    unsigned command = 0;
    size_t at = 4;
    sscanf(line.c_str() + at, "%x", &command);
    at = line.find(' ', at);
    while (at != std::string::npos) {
      unsigned w = 0;
      if (sscanf(line.c_str() + at, " %x", &w) == 1) words.push_back((u16)w);
      at = line.find(' ', at + 1);
    }
    if (m.b().phase == DSP1_PHASE_STOPPED) return "stop";
    testing::internal::CaptureStderr();
    u32 busy = m.send((u8)command, words);
    testing::internal::GetCapturedStderr();
    if (m.b().phase == DSP1_PHASE_STOPPED) return "stop";
    const Dsp1CommandInfo *info = dsp1_command_info((u8)command);
    std::string s;
    for (u16 w : m.receive(info->outputs)) s += hex4(w) + " ";
    if (command == 0x0A) {
      /* end the repeat: the host writes over the next line's words */
      m.host.wait_ready();
      for (int i = 0; i < 8; i++) dsp1_write(m.d, 0, 0);
    }
    snprintf(buf, sizeof buf, "busy=%u", busy);
    return s + buf;
  }
};

}  // namespace

TEST(Dsp1Command, TableEqualsThePythonModel) {
  std::vector<std::string> cases = model_cases();
  std::string in = std::string(MORVEK_TEST_OUT_DIR) + "/dsp1_command_in.txt";
  std::string out = std::string(MORVEK_TEST_OUT_DIR) + "/dsp1_command_out.txt";
  std::string text;
  for (const std::string &c : cases) text += c + "\n";
  ASSERT_TRUE(test_file_write(in, text));
  std::string cmd = "python3 \"" MORVEK_TEST_SOURCE_DIR "/coprocessors/dsp1_command_model.py\" \"" + in + "\" \"" + out + "\"";
  ASSERT_EQ(test_system(cmd.c_str()), 0) << cmd;
  std::string got = test_file_read(out, "");
  std::vector<std::string> want;
  for (size_t at = 0, nl; (nl = got.find('\n', at)) != std::string::npos; at = nl + 1) want.push_back(got.substr(at, nl - at));
  CaseRunner r;
  size_t k = 0, differing = 0, compared = 0;
  for (const std::string &c : cases) {
    std::string mine = r.run(c);
    if (c.empty() || c[0] == '#') continue;
    ASSERT_LT(k, want.size()) << "the model wrote fewer lines than there are cases";
    compared++;
    if (trim_lower(mine) != trim_lower(want[k])) {
      differing++;
      ADD_FAILURE() << c << "\n  C++:    " << mine << "\n  model:  " << want[k];
    }
    k++;
  }
  EXPECT_EQ(k, want.size()) << "the model wrote more lines than there are cases";
  EXPECT_EQ(differing, 0u) << "of " << compared << " cases";
}

// [SECTION] saved block

TEST(Dsp1CommandState, BlockRoundTripAndMaskedLoad) {
  Model m;
  m.send(0x02, kParamInputs);
  m.receive(4);
  m.send(0x0A, {0x20});
  m.receive(2); /* saved in the middle of a line */
  Dsp1CommandBlock &b = m.d->command_block;
  b.reserved0[1] = 0x5A, b.reserved1[3] = 0xA5;
  std::vector<u8> blob(DSP1_STATE_BYTES);
  StateStream w = state_stream_mem_writer(blob.data(), blob.size(), 0);
  dsp1_saveload(m.d, &w);
  ASSERT_FALSE(w.error);
  const u8 *p = blob.data() + DSP1_STATE_BYTES - DSP1_COMMAND_BLOCK_BYTES;
  /* the byte order of the block */
  EXPECT_EQ(p[0] | p[1] << 8, (u16)b.sin_aas);
  EXPECT_EQ(p[36] | p[37] << 8, 1) << "the parameters-valid flag";
  EXPECT_EQ(p[38] | p[39] << 8, 0x20) << "input word 0";
  EXPECT_EQ(p[52] | p[53] << 8, b.output[0]);
  EXPECT_EQ(p[60], DSP1_PHASE_OUTPUT);
  EXPECT_EQ(p[61], 0x0A);
  EXPECT_EQ(p[62], 1);
  EXPECT_EQ(p[63], 4);
  EXPECT_EQ(p[65], 4) << "output byte index";
  EXPECT_EQ((u32)(p[68] | p[69] << 8 | p[70] << 16 | p[71] << 24), b.busy);
  EXPECT_EQ(p[72] | p[73] << 8, kParamInputs[0]);
  EXPECT_EQ(p[84] | p[85] << 8, kParamInputs[6]);
  EXPECT_EQ(p[87], 0x5A);
  u64 when = 0;
  for (int i = 7; i >= 0; i--) when = when << 8 | p[88 + i];
  EXPECT_EQ(when, b.last_access);
  EXPECT_EQ(p[96], 1);
  EXPECT_EQ(p[103], 0xA5);
  /* loaded into another model it reads on identically */
  Model e;
  e.d->clock = m.d->clock;
  StateStream r = state_stream_mem_reader(blob.data(), blob.size(), 0);
  dsp1_saveload(e.d, &r);
  ASSERT_FALSE(r.error);
  for (size_t i = 0; i < offsetof(Dsp1CommandBlock, reserved0); i++)
    EXPECT_EQ(((const u8 *)&e.d->command_block)[i], ((const u8 *)&b)[i]) << "block byte " << i;
  EXPECT_EQ(e.d->command_block.reserved0[1], 0) << "reserved bytes are not loaded";
  EXPECT_EQ(e.d->command_block.reserved1[3], 0);
  e.host.t = m.host.t;
  EXPECT_EQ(e.receive(6), m.receive(6));
  /* a hostile block: every index, count, flag and the busy time within range */
  std::vector<u8> bad = blob;
  memset(bad.data() + DSP1_STATE_BYTES - DSP1_COMMAND_BLOCK_BYTES, 0xFF, DSP1_COMMAND_BLOCK_BYTES);
  Model f;
  StateStream rb = state_stream_mem_reader(bad.data(), bad.size(), 0);
  dsp1_saveload(f.d, &rb);
  ASSERT_FALSE(rb.error);
  const Dsp1CommandBlock &g = f.d->command_block;
  EXPECT_EQ(g.phase, DSP1_PHASE_STOPPED);
  EXPECT_EQ(g.input_count, 7);
  EXPECT_EQ(g.output_count, 4);
  EXPECT_EQ(g.input_byte, 14) << "at most all bytes of seven words";
  EXPECT_EQ(g.output_byte, 8);
  EXPECT_EQ(g.host_wrote, 1);
  EXPECT_EQ(g.params_valid, 1);
  EXPECT_EQ(g.last_access_valid, 1u);
  EXPECT_EQ(g.busy, 0u) << "a stopped model has no busy time";
  /* the same block in each phase: the protocol runs without leaving its arrays */
  for (u8 phase = 0; phase < 4; phase++) {
    SCOPED_TRACE(phase);
    bad[DSP1_STATE_BYTES - DSP1_COMMAND_BLOCK_BYTES + 60] = phase;
    Model h;
    StateStream rp = state_stream_mem_reader(bad.data(), bad.size(), 0);
    testing::internal::CaptureStderr();
    dsp1_saveload(h.d, &rp);
    EXPECT_LE(h.b().busy, 529u);
    for (int i = 0; i < 40; i++) {
      dsp1_write(h.d, 0, (u8)i);
      dsp1_read(h.d, 0);
      h.host.advance(2000);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_LE(h.b().input_byte, 14);
    EXPECT_LE(h.b().output_byte, 8);
    if (h.b().phase == DSP1_PHASE_INPUT) {
      EXPECT_LT(h.b().input_byte, 2 * h.b().input_count);
    }
    if (h.b().phase == DSP1_PHASE_OUTPUT) {
      EXPECT_LT(h.b().output_byte, 2 * h.b().output_count);
    }
  }
  /* the indices follow the counts (below them in the phase that moves the bytes), and a
     phase with nothing to move is idle */
  struct Load {
    u8 phase, in_count, out_count, in_byte, out_byte;
    u8 want_phase, want_in_byte, want_out_byte;
  } loads[] = {
      {1, 2, 1, 9, 0, 1, 3, 0},
      {2, 2, 1, 0, 2, 2, 0, 1},
      {1, 0, 1, 5, 0, 0, 0, 0},
      {2, 3, 0, 0, 3, 0, 0, 0},
      {2, 1, 4, 9, 3, 2, 2, 3},
      {0, 7, 4, 200, 200, 0, 14, 8},
  };
  for (const Load &k : loads) {
    SCOPED_TRACE(&k - loads);
    std::vector<u8> blk = blob;
    u8 *q = blk.data() + DSP1_STATE_BYTES - DSP1_COMMAND_BLOCK_BYTES;
    q[60] = k.phase, q[62] = k.in_count, q[63] = k.out_count, q[64] = k.in_byte, q[65] = k.out_byte;
    Model h;
    StateStream rl = state_stream_mem_reader(blk.data(), blk.size(), 0);
    dsp1_saveload(h.d, &rl);
    EXPECT_EQ(h.b().phase, k.want_phase);
    EXPECT_EQ(h.b().input_byte, k.want_in_byte);
    EXPECT_EQ(h.b().output_byte, k.want_out_byte);
  }
  /* a short stream changes nothing */
  Model s;
  s.d->command_block.busy = 77;
  StateStream rs = state_stream_mem_reader(blob.data(), DSP1_STATE_BYTES - 1, 0);
  dsp1_saveload(s.d, &rs);
  EXPECT_TRUE(rs.error);
  EXPECT_EQ(s.b().busy, 77u);
  EXPECT_EQ(s.b().params_valid, 0);
}

// [SECTION] the firmware path

namespace {

u32 op_word(u32 alu, u32 psel, u32 src, u32 dst) { return psel << 20 | alu << 16 | src << 4 | dst; }
u32 ld_word(u32 imm, u32 dst) { return 3u << 22 | (imm & 0xFFFF) << 6 | dst; }
u32 jp_word(u32 code, u32 target) { return 2u << 22 | code << 13 | target << 2; }
const u32 kJpRqm = 0x0BE, kJp = 0x100;

// A firmware image of a multiply: a command byte in 8-bit mode, two words in 16-bit mode,
// the product's high word back.
void load_multiplier(Dsp1 *d) {
  static const u8 blank[DSP1_IMAGE_BYTES] = {};
  ASSERT_EQ(dsp1_install_image(d, blank, sizeof blank, nullptr), 1);
  const u32 prog[] = {
      ld_word(0x0400, 7),     /* SR: DRC, 8-bit */
      op_word(0, 0, 8, 0),    /* ask for the command byte */
      jp_word(kJpRqm, 2),
      ld_word(0x0000, 7),     /* 16-bit */
      op_word(0, 0, 8, 0),    /* ask for word 0 */
      jp_word(kJpRqm, 5),
      op_word(0, 0, 8, 10),   /* K = word 0, ask for word 1 */
      jp_word(kJpRqm, 7),
      op_word(0, 0, 9, 13),   /* L = word 1 */
      op_word(1, 2, 0, 0),    /* A |= M */
      op_word(0, 0, 1, 6),    /* DR = A: the result is ready */
      jp_word(kJpRqm, 11),
      jp_word(kJp, 0),
  };
  for (size_t i = 0; i < sizeof prog / sizeof prog[0]; i++) d->program[i] = prog[i];
}

struct TimingTraceOn {
  TimingTraceOn() {
    setenv("MORVEK_DSP1_TIMING_TRACE", "1", 1);
    env_switch_reset_all();
  }
  ~TimingTraceOn() {
    unsetenv("MORVEK_DSP1_TIMING_TRACE");
    env_switch_reset_all();
  }
};

std::vector<std::string> lines_with(const std::string &text, const std::string &prefix) {
  std::vector<std::string> v;
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    if (text.compare(at, prefix.size(), prefix) == 0) v.push_back(text.substr(at, nl - at));
  return v;
}

}  // namespace

// The timing trace names the stage after a table command's last input and its inputs;
// a command byte outside the table gets the timing lines only.
TEST(Dsp1Timing, ComputeLineAfterTheLastInput) {
  TimingTraceOn on;
  struct Case {
    u8 command;
    const char *compute; /* "" for none */
  } cases[] = {
      {0x00, "[dsp1-compute] command=00 input=1234,0fed dsp_cycles="},
      {0x55, ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.command);
    Dsp1 *d = dsp1_new();
    load_multiplier(d);
    Host h(d);
    testing::internal::CaptureStderr();
    h.write_byte(k.command);
    h.write_word(0x1234);
    h.write_word(0x0FED);
    u16 product = h.read_word();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(product, (u16)((0x1234 * 0x0FED) >> 15));
    std::vector<std::string> timing = lines_with(err, "[dsp1-timing]"), compute = lines_with(err, "[dsp1-compute]");
    ASSERT_EQ(timing.size(), 4u) << err; /* the start, after the command, after each word */
    char stage3[64];
    snprintf(stage3, sizeof stage3, "[dsp1-timing] command=%02x stage=3 dsp_cycles=", k.command);
    EXPECT_EQ(timing[3].rfind(stage3, 0), 0u) << timing[3];
    if (k.compute[0]) {
      ASSERT_EQ(compute.size(), 1u) << err;
      EXPECT_EQ(compute[0].rfind(k.compute, 0), 0u) << compute[0];
      /* the same count as the timing line before it */
      EXPECT_EQ(compute[0].substr(compute[0].rfind('=')), timing[3].substr(timing[3].rfind('=')));
      EXPECT_NE(err.find(timing[3] + "\n" + compute[0] + "\n"), std::string::npos) << err;
    } else {
      EXPECT_TRUE(compute.empty()) << err;
    }
    dsp1_free(d);
  }
}

// The firmware path is untouched by the command-level code while the flag is clear: a
// command byte is only a byte, the block stays cleared, a reset keeps 16-bit mode.
TEST(Dsp1Command, FlagClearRunsTheFirmware) {
  Dsp1 *d = dsp1_new();
  load_multiplier(d);
  Host h(d);
  h.write_byte(0x81);
  h.write_word(0x4000);
  h.write_word(0x4000);
  EXPECT_EQ(h.read_word(), 0x2000);
  Dsp1CommandBlock zero = {};
  EXPECT_EQ(memcmp(&d->command_block, &zero, sizeof zero), 0);
  EXPECT_EQ(d->host_trace_count, 0u);
  dsp1_reset(d);
  EXPECT_EQ(dsp1_sr_value(d), 0);
  dsp1_free(d);
}

// With a real firmware image in MORVEK_DSP1_ROM: the same commands through both paths,
// every differing output listed. The image is the player's own, so this usually skips.
TEST(Dsp1Command, RealFirmwareAgreesWithTheModel) {
  const char *path = getenv("MORVEK_DSP1_ROM");
  if (!path || !path[0]) GTEST_SKIP() << "MORVEK_DSP1_ROM is not set: no firmware image to compare the model with";
  std::string image = test_file_read(path, "");
  if (image.size() != DSP1_IMAGE_BYTES) GTEST_SKIP() << path << " is not an 8,192-byte firmware image";
  struct Session {
    std::vector<std::pair<u8, std::vector<u16>>> commands; /* a raster only last */
  };
  std::vector<Session> sessions = {
      {{{0x00, {0x4000, 0x2000}}, {0x20, {0x1234, 0x5678}}, {0x04, {0x2000, 0x7000}}, {0x08, {0x100, 0x200, 0x300}},
        {0x0C, {0x3000, 0x1000, 0x2000}}, {0x10, {0x1234, 0x0002}}, {0x18, {0x100, 0x200, 0x300, 0x50}},
        {0x28, {0x1000, 0x2000, 0x0800}}, {0x80, {}}}},
      {{{0x02, kParamInputs}, {0x06, {0x0100, 0x0200, 0x0010}}, {0x06, {0xFF00, 0x0400, 0x0000}}, {0x0A, {0x0040}}}},
      {{{0x02, {2176, 0x0200, 0x0080, 0x0020, 0x0400, 0x8000, 0x3800}}, {0x06, {3808, 3024, 0}}, {0x0A, {0x0010}}}},
  };
  u32 x = 0x1F2E3D4Cu;
  for (int i = 0; i < 40; i++) {
    Session s;
    auto rnd = [&x]() { return (u16)((x = x * 1664525u + 1013904223u) >> 16); };
    s.commands.push_back({0x00, {rnd(), rnd()}});
    s.commands.push_back({0x10, {rnd(), (u16)(rnd() % 9)}});
    s.commands.push_back({0x0C, {rnd(), rnd(), rnd()}});
    s.commands.push_back({0x28, {(u16)(rnd() >> 3), (u16)(rnd() >> 3), (u16)(rnd() >> 3)}});
    sessions.push_back(s);
  }
  std::vector<std::string> differences;
  for (const Session &s : sessions) {
    Dsp1 *fw = dsp1_new();
    ASSERT_EQ(dsp1_install_image(fw, (const u8 *)image.data(), DSP1_IMAGE_BYTES, nullptr), 1);
    Host fh(fw);
    Model m;
    for (const auto &c : s.commands) {
      const Dsp1CommandInfo *info = dsp1_command_info(c.first);
      fh.write_byte(c.first);
      for (u16 w : c.second) fh.write_word(w);
      m.send(c.first, c.second);
      std::vector<u16> b = m.receive(info->outputs), a;
      for (u32 i = 0; i < info->outputs; i++) a.push_back(fh.read_word());
      if (a != b) {
        char line[96];
        snprintf(line, sizeof line, "command %02x:", c.first);
        std::string d = line;
        for (u16 w : c.second) d += " " + hex4(w);
        d += "\n  firmware:";
        for (u16 w : a) d += " " + hex4(w);
        d += "\n  model:   ";
        for (u16 w : b) d += " " + hex4(w);
        differences.push_back(d);
      }
    }
    dsp1_free(fw);
  }
  for (const std::string &d : differences) printf("%s\n", d.c_str());
  EXPECT_TRUE(differences.empty()) << differences.size() << " commands differ";
}
