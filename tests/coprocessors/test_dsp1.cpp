// DSP-1: firmware search and byte order, the run loop's timing, the host ports, the
// instruction set against a separate Python model, and the saved state.
#include "coprocessors/dsp1.h"

#include "platform/env_switch.h"
#include "snapshot/state_stream.h"
#include "support/test_files.h"
#include "support/test_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// Word builders of the four classes.
u32 op_word(u32 alu, u32 psel, u32 asl, u32 src, u32 dst, u32 dpl = 0, u32 dph = 0, u32 rpdcr = 0, u32 cls = 0) {
  // No argument is masked, so a value wider than its field spills into the next one. The fields
  // from the top are class (2 bits), psel (2), alu (4), asl (1), dpl (2), dph (4), rpdcr (1), src
  // (4) and dst (4). op_word(4, 1, 0, 0, 0) gives 1 << 20 | 4 << 16 = $140000.
  return cls << 22 | psel << 20 | alu << 16 | asl << 15 | dpl << 13 | dph << 9 | rpdcr << 8 | src << 4 | dst;
}
u32 rt_word(u32 alu, u32 psel, u32 asl, u32 src, u32 dst) { return op_word(alu, psel, asl, src, dst, 0, 0, 0, 1); }
// The 16-bit immediate sits at bits 6 to 21, directly under the class, and is masked so that it
// cannot change the class. ld_word(0x1234, 10) gives $C00000 | $048D00 | $A = $C48D0A.
u32 ld_word(u32 imm, u32 dst) { return 3u << 22 | (imm & 0xFFFF) << 6 | dst; }
// The 9-bit code sits at bit 13 and the 11-bit target at bit 2. jp_word(0x100, 0) = $A00000,
// placed at word 0, jumps to itself; the timing and port tests use it as a program that can run
// for any length of time.
u32 jp_word(u32 code, u32 target) { return 2u << 22 | code << 13 | target << 2; }

// An 8,192-byte image of program words (little-endian unless big) and data words.
std::vector<u8> image_of(const std::vector<u32> &prog, const std::vector<u16> &data = {}, bool big = false) {
  // The program takes the first 6,144 bytes as 2,048 words of 3 bytes, and the data the other
  // 2,048 bytes as 1,024 words of 2. Neither length is checked, so callers must stay within those
  // counts. Words not given are 0.
  std::vector<u8> img(DSP1_IMAGE_BYTES, 0);
  for (size_t i = 0; i < prog.size(); i++) {
    u32 w = prog[i];
    u8 b0 = (u8)w, b1 = (u8)(w >> 8), b2 = (u8)(w >> 16);
    img[3 * i] = big ? b2 : b0;
    img[3 * i + 1] = b1;
    img[3 * i + 2] = big ? b0 : b2;
  }
  for (size_t j = 0; j < data.size(); j++) {
    img[6144 + 2 * j] = big ? (u8)(data[j] >> 8) : (u8)data[j];
    img[6145 + 2 * j] = big ? (u8)data[j] : (u8)(data[j] >> 8);
  }
  return img;
}

// Owns its chip from construction to the end of the scope. Do not copy one: both copies would free
// the same pointer.
struct Chip {
  Dsp1 *d = dsp1_new();
  ~Chip() { dsp1_free(d); }
  // Installs a blank image, then places the words (whatever byte order their first bytes
  // would suggest in a file).
  void load(const std::vector<u32> &prog, const std::vector<u16> &data = {}) {
    // The blank program starts with a zero byte, which reads as little-endian, the order image_of
    // used for the data words. Installing must come first, because it fills the whole program that
    // the loop below then overwrites. The ASSERT leaves only load(), not the test that called it.
    std::vector<u8> img = image_of({}, data);
    ASSERT_EQ(dsp1_install_image(d, img.data(), (u32)img.size(), nullptr), 1);
    for (size_t i = 0; i < prog.size(); i++) d->program[i] = prog[i];
  }
};

// A temporary working directory for the firmware search.
struct TempCwd {
  std::string dir, old;
  TempCwd() {
    char buf[4096];
    // The old directory is read before the chdir, since the destructor needs it to get back. When
    // two of these are nested, the inner one returns to the outer one's directory, which still
    // exists because they are destroyed in reverse order.
    old = getcwd(buf, sizeof buf) ? buf : ".";
    char tmpl[] = "/tmp/morvek_dsp1_XXXXXX";
    dir = mkdtemp(tmpl);
    EXPECT_EQ(chdir(dir.c_str()), 0);
    unsetenv("MORVEK_DSP1_ROM");
    // Follows each change of the environment in these tests, before the next firmware load looks
    // at the variable.
    env_switch_reset_all();
  }
  ~TempCwd() {
    // Leaves the directory before deleting it; the delete works from anywhere because dir is an
    // absolute path.
    EXPECT_EQ(chdir(old.c_str()), 0);
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(test_system(cmd.c_str()), 0);
    unsetenv("MORVEK_DSP1_ROM");
    env_switch_reset_all();
  }
  void put(const std::string &name, const std::vector<u8> &bytes) {
    if (name.find('/') != std::string::npos) {
      EXPECT_EQ(mkdir_p(name.substr(0, name.rfind('/'))), 0);
    }
    FILE *f = fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Opening for writing already creates the file, so an empty vector leaves a real file of 0
    // bytes, as the "empty file" case needs. fwrite is skipped because an empty vector's data
    // pointer may be null.
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  static int mkdir_p(const std::string &d) { return test_system(("mkdir -p '" + d + "'").c_str()); }
};

std::vector<u8> image_with_first(u8 a, u8 b, u8 c) {
  std::vector<u8> img(DSP1_IMAGE_BYTES, 0);
  img[0] = a, img[1] = b, img[2] = c;
  // A data word that tells the two orders apart: it reads $3412 little-endian and $1234
  // big-endian, which shows that the order chosen from the program bytes is applied to the data
  // too.
  img[6144] = 0x12, img[6145] = 0x34;
  return img;
}

}  // namespace

// [SECTION] firmware search

TEST(Dsp1Firmware, ByteOrderAndSizeTable) {
  // The byte-order rows also fix the order of the rules. 97 C0 00 must be recognised before the
  // "first byte below $C0" rule, which would call it little-endian. D0 00 C1 is $C100D0 when read
  // little-endian, with its top two bits set, so it stays little-endian; D0 00 01 would be
  // $0100D0, with them clear, so it is read big-endian as $D00001.
  struct Case {
    const char *what;
    std::vector<u8> bytes;
    const char *line;   /* expected on standard error */
    int loaded;
    u32 word0;
    u16 data0;
  } cases[] = {
      {"00 C0 97 reads little-endian", image_with_first(0x00, 0xC0, 0x97),
       "[dsp1] loaded dsp1b.rom (little-endian firmware byte order)\n", 1, 0x97C000, 0x3412},
      {"97 C0 00 reads big-endian", image_with_first(0x97, 0xC0, 0x00),
       "[dsp1] loaded dsp1b.rom (big-endian firmware byte order)\n", 1, 0x97C000, 0x1234},
      {"first byte below C0 reads little-endian", image_with_first(0x10, 0x22, 0x33),
       "(little-endian firmware byte order)", 1, 0x332210, 0x3412},
      {"top two bits of w_le set read little-endian", image_with_first(0xD0, 0x00, 0xC1),
       "(little-endian firmware byte order)", 1, 0xC100D0, 0x3412},
      {"otherwise big-endian", image_with_first(0xD0, 0x00, 0x01),
       "(big-endian firmware byte order)", 1, 0xD00001, 0x1234},
      {"8,193 bytes are reported and skipped", std::vector<u8>(8193, 0),
       "[dsp1] dsp1b.rom is 8193 bytes, expected 8192 - ignoring\n", 0, 0, 0},
      {"8,191 bytes are reported and skipped", std::vector<u8>(8191, 0),
       "[dsp1] dsp1b.rom is 8191 bytes, expected 8192 - ignoring\n", 0, 0, 0},
      {"16,384 bytes are reported with their real size", std::vector<u8>(16384, 0),
       "[dsp1] dsp1b.rom is 16384 bytes, expected 8192 - ignoring\n", 0, 0, 0},
      {"1 MiB is reported with its real size", std::vector<u8>(1 << 20, 0),
       "[dsp1] dsp1b.rom is 1048576 bytes, expected 8192 - ignoring\n", 0, 0, 0},
      {"an empty file is reported as 0 bytes", std::vector<u8>(),
       "[dsp1] dsp1b.rom is 0 bytes, expected 8192 - ignoring\n", 0, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    // A new directory for each row, so a file from the row before cannot be found.
    TempCwd cwd;
    cwd.put("dsp1b.rom", k.bytes);
    Dsp1 *d = dsp1_new();
    testing::internal::CaptureStderr();
    int got = dsp1_load_firmware(d, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, k.loaded);
    EXPECT_EQ(d->firmware_loaded, (u32)k.loaded);
    EXPECT_NE(err.find("[dsp1] implementation=LLE (build-fixed)\n"), std::string::npos) << err;
    EXPECT_NE(err.find(k.line), std::string::npos) << err;
    if (k.loaded) {
      EXPECT_EQ(d->program[0], k.word0);
      EXPECT_EQ(d->data_rom[0], k.data0);
    } else {
      EXPECT_NE(err.find("DSP-1 will not execute without firmware."), std::string::npos) << err;
    }
    dsp1_free(d);
  }
}

// The environment path wins; the six names go in order; a wrong size falls through.
TEST(Dsp1Firmware, SearchOrder) {
  const char *names[] = {"dsp1b.rom", "dsp1.rom", "dsp1.bin", "firmware/dsp1b.rom", "firmware/dsp1.rom", "firmware/dsp1.bin"};
  for (int first = 0; first < 6; first++) {
    SCOPED_TRACE(names[first]);
    TempCwd cwd;
    // Each file's first word carries its place in the list, so program[0] tells which one was
    // loaded. In round 3 the first valid file is firmware/dsp1b.rom with $100003, and dsp1.bin,
    // just before it, is 100 bytes long and has to be passed over.
    for (int i = first; i < 6; i++) cwd.put(names[i], image_of({0x100000u + (u32)i}));
    if (first > 0) cwd.put(names[first - 1], std::vector<u8>(100, 0));
    Dsp1 *d = dsp1_new();
    testing::internal::CaptureStderr();
    EXPECT_EQ(dsp1_load_firmware(d, nullptr), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d->program[0], 0x100000u + (u32)first);
    EXPECT_NE(err.find(std::string("[dsp1] loaded ") + names[first]), std::string::npos) << err;
    dsp1_free(d);
  }
  TempCwd cwd;
  cwd.put("dsp1b.rom", image_of({0x111111}));
  cwd.put("chosen.bin", image_of({0x222222}));
  setenv("MORVEK_DSP1_ROM", "chosen.bin", 1);
  env_switch_reset_all();
  Dsp1 *d = dsp1_new();
  testing::internal::CaptureStderr();
  EXPECT_EQ(dsp1_load_firmware(d, nullptr), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(d->program[0], 0x222222u);
  EXPECT_NE(err.find("[dsp1] loaded chosen.bin"), std::string::npos) << err;
  /* a path that does not open is passed over silently */
  setenv("MORVEK_DSP1_ROM", "absent.bin", 1);
  env_switch_reset_all();
  testing::internal::CaptureStderr();
  // Loads into the same chip again: the first word going from $222222 to $111111 shows that a
  // second load replaces the first image.
  EXPECT_EQ(dsp1_load_firmware(d, nullptr), 1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(d->program[0], 0x111111u);
  EXPECT_EQ(err.find("absent.bin"), std::string::npos) << err;
  /* beside the ROM when a ROM path is given */
  TempCwd other;
  // The new directory is empty apart from this file, so only the search beside the ROM can
  // succeed. title.sfc is never created; the load needs its path, not its contents.
  other.put("game/dsp1.bin", image_of({0x333333}));
  unsetenv("MORVEK_DSP1_ROM");
  env_switch_reset_all();
  testing::internal::CaptureStderr();
  EXPECT_EQ(dsp1_load_firmware(d, "game/title.sfc"), 1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(d->program[0], 0x333333u);
  dsp1_free(d);
}

// No image: the load message, then the missing line once; the chip never runs.
TEST(Dsp1Firmware, MissingFirmwareRunsNothing) {
  TempCwd cwd;
  Dsp1 *d = dsp1_new();
  testing::internal::CaptureStderr();
  EXPECT_EQ(dsp1_load_firmware(d, nullptr), 0);
  for (int i = 1; i <= 5; i++) dsp1_run(d, (u64)i * 357366);
  dsp1_write(d, 0, 0x5A);
  dsp1_run(d, 10 * 357366);
  std::string err = testing::internal::GetCapturedStderr();
  const char *miss = "[dsp1] firmware missing; DSP-1 will not execute.";
  size_t at = err.find(miss);
  EXPECT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find(miss, at + 1), std::string::npos) << err;
  // Without firmware the time given to dsp1_run is dropped: nothing executes and no debt is left
  // to pay later. The data port still works, so the byte written shows in the low half of DR.
  EXPECT_EQ(d->instructions, 0u);
  EXPECT_EQ(d->sr[DSP1_RQM], 0);
  EXPECT_EQ(d->dr & 0xFF, 0x5A);
  EXPECT_EQ(d->owed, 0);
  dsp1_free(d);
}

// [SECTION] run loop

// 21,477,272 master cycles give 7,600,000 instructions however the time is cut.
TEST(Dsp1Run, OneSecondIsExactlyTheInstructionRate) {
  for (u32 seed = 1; seed <= 4; seed++) {
    SCOPED_TRACE(seed);
    Chip c;
    c.load({jp_word(0x100, 0)});
    // A xorshift generator, repeatable for each seed. Its state must not be 0, or it would stay 0
    // for good.
    u64 x = seed * 0x9E3779B97F4A7C15ull, t = 0;
    while (t < 21477272u) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      // Every step is at least 1, so the loop ends. Small steps matter most: 7 cycles are worth
      // about 2.48 instructions, so a run that threw its fraction away would fall steadily behind.
      u64 step = seed == 1 ? 1 + x % 7 : seed == 2 ? 1 + x % 1000 : 1 + x % 400000;
      if (seed == 1 && t > 200000) step = 1 + x % 300000; /* tiny steps first, then large ones */
      t += step;
      // Cuts the last step so that the clock lands exactly on one second, the point where the
      // remainder must come out as 0.
      if (t > 21477272u) t = 21477272u;
      dsp1_run(c.d, t);
    }
    EXPECT_EQ(c.d->instructions, 7600000u);
    EXPECT_EQ(c.d->remainder, 0u);
  }
}

TEST(Dsp1Run, EarlierTargetMovesTheClockBackAndRunsNothing) {
  Chip c;
  c.load({jp_word(0x100, 0)});
  dsp1_run(c.d, 1000000);
  u64 n = c.d->instructions;
  // The distance to an earlier target is negative; taken as an unsigned difference, 400,000 -
  // 1,000,000 would wrap to an enormous time. The clock takes the lower value instead, and running
  // to the same target again adds nothing.
  dsp1_run(c.d, 400000);
  EXPECT_EQ(c.d->instructions, n);
  EXPECT_EQ(c.d->clock, 400000u);
  dsp1_run(c.d, 400000);
  EXPECT_EQ(c.d->instructions, n);
  /* the guard: a nested run does nothing */
  c.d->running = 1;
  dsp1_run(c.d, 9000000);
  EXPECT_EQ(c.d->instructions, n);
  EXPECT_EQ(c.d->clock, 400000u);
}

// The bound of owed + 4,096 holds the debt a run may pay; an owed debt beyond it is dropped.
TEST(Dsp1Run, SyncGuardDropsAnUnpaidDebt) {
  Chip c;
  c.load({jp_word(0x100, 0)});
  c.d->owed = -10000; /* the debt this run adds is paid only up to its bound */
  dsp1_run(c.d, 21477272);
  // An upper limit, not an exact count: 7,600,000 instructions for the second plus the 4,096 of
  // the guard. The negative starting value must not survive the run either.
  EXPECT_LE(c.d->instructions, 7600000u + 4096u);
  EXPECT_EQ(c.d->owed, 0);
}

// [SECTION] host ports

TEST(Dsp1Ports, SixteenBitTransfersLowByteFirst) {
  Chip c;
  c.load({jp_word(0x100, 0)});
  Dsp1 *d = c.d;
  // The chip is never run here, so DR and the flags change only through the ports. Address 1 reads
  // the high byte of SR, where RQM is $80 and DRS $10; address 0 is DR. The first byte of a pair
  // only sets DRS, and the second clears both DRS and RQM, which ends the transfer.
  d->dr = 0xBEEF;
  d->sr[DSP1_RQM] = 1;
  u8 sr = dsp1_read(d, 1);
  EXPECT_EQ(sr, 0x80);
  EXPECT_EQ(dsp1_read(d, 0), 0xEF);
  EXPECT_EQ(d->sr[DSP1_RQM], 1);
  EXPECT_EQ(dsp1_read(d, 1), 0x90); /* DRS shows in 16-bit mode */
  EXPECT_EQ(dsp1_read(d, 0), 0xBE);
  EXPECT_EQ(d->sr[DSP1_RQM], 0);
  EXPECT_EQ(d->sr[DSP1_DRS], 0);
  /* writes */
  d->sr[DSP1_RQM] = 1;
  dsp1_write(d, 0, 0x34);
  EXPECT_EQ(d->sr[DSP1_RQM], 1);
  EXPECT_EQ(d->sr[DSP1_DRS], 1);
  dsp1_write(d, 0, 0x12);
  EXPECT_EQ(d->dr, 0x1234);
  EXPECT_EQ(d->sr[DSP1_RQM], 0);
  EXPECT_EQ(d->sr[DSP1_DRS], 0);
  // A byte of a 16-bit transfer is data and is not counted as a command. The read count includes
  // the two status reads.
  EXPECT_EQ(d->command_histogram[0x34], 0u);
  EXPECT_EQ(d->host_reads, 4u);
  EXPECT_EQ(d->host_writes, 2u);
}

TEST(Dsp1Ports, EightBitTransfersAndStatusRegister) {
  Chip c;
  c.load({jp_word(0x100, 0)});
  Dsp1 *d = c.d;
  d->sr[DSP1_DRC] = 1;
  d->sr[DSP1_DRS] = 1; /* DRS reads 0 while DRC is 1 */
  d->sr[DSP1_RQM] = 1;
  d->dr = 0x4321;
  EXPECT_EQ(dsp1_read(d, 1), 0x84);
  EXPECT_EQ(dsp1_read(d, 1), 0x84); /* SR reads change nothing */
  EXPECT_EQ(dsp1_read(d, 0), 0x21);
  EXPECT_EQ(d->sr[DSP1_RQM], 0);
  d->sr[DSP1_RQM] = 1;
  dsp1_write(d, 0, 0x1F);
  // An 8-bit write replaces only the low byte: $4321 becomes $431F. This single byte ends the
  // transfer, and as RQM was 1 it counts as a command.
  EXPECT_EQ(d->dr, 0x431F);
  EXPECT_EQ(d->sr[DSP1_RQM], 0);
  EXPECT_EQ(d->command_histogram[0x1F], 1u);
  dsp1_write(d, 0, 0x1F); /* RQM was 0: not a command */
  EXPECT_EQ(d->command_histogram[0x1F], 1u);
  u16 before = dsp1_sr_value(d);
  dsp1_write(d, 1, 0xFF); /* SR writes are ignored */
  EXPECT_EQ(dsp1_sr_value(d), before);
  EXPECT_EQ(dsp1_read(nullptr, 0), 0);
  dsp1_write(nullptr, 0, 1);
}

// [SECTION] instruction set against the Python model

namespace {

struct ModelCase {
  // Not owned. The vector outlives model_cases(), so names must be literals or static buffers
  // there.
  const char *name;
  std::string setup; /* key=value pairs for both sides */
  std::vector<u32> words;
  int steps;
};

void apply_setup(Dsp1 *d, const std::string &setup) {
  // Values are hexadecimal but the index after ram, rom or stack is decimal: "ram33=4444" puts
  // $4444 in ram[33]. fa and fb take six digits in the order OV0, OV1, Z, C, S0, S1, so
  // "fa=010011" sets OV1, S0 and S1. The same text goes to the model, so both readers must agree
  // on these rules.
  size_t at = 0;
  while (at < setup.size()) {
    size_t end = setup.find(' ', at);
    if (end == std::string::npos) end = setup.size();
    std::string kv = setup.substr(at, end - at);
    at = end + 1;
    if (kv.empty()) continue;
    std::string key = kv.substr(0, kv.find('=')), val = kv.substr(kv.find('=') + 1);
    u32 v = (u32)strtoul(val.c_str(), nullptr, 16);
    Dsp1Flags *f = key == "fa" ? &d->fa : key == "fb" ? &d->fb : nullptr;
    if (f) {
      u8 *bits[] = {&f->ov0, &f->ov1, &f->z, &f->c, &f->s0, &f->s1};
      for (int i = 0; i < 6; i++) *bits[i] = (u8)(val[i] - '0');
      continue;
    }
    struct { const char *k; u16 *p; } regs[] = {{"pc", &d->pc}, {"rp", &d->rp}, {"dp", &d->dp}, {"a", &d->a},
        {"b", &d->b}, {"k", &d->k}, {"l", &d->l}, {"tr", &d->tr}, {"trb", &d->trb}, {"dr", &d->dr},
        {"so", &d->so}, {"si", &d->si}};
    bool done = false;
    for (auto &r : regs)
      if (key == r.k) *r.p = (u16)v, done = true;
    if (done) continue;
    if (key == "sp") d->sp = (u8)v;
    else if (key == "rqm") d->sr[DSP1_RQM] = (u8)v;
    else if (key == "drc") d->sr[DSP1_DRC] = (u8)v;
    else if (key == "drs") d->sr[DSP1_DRS] = (u8)v;
    else if (key.rfind("ram", 0) == 0) d->ram[atoi(key.c_str() + 3)] = (u16)v;
    else if (key.rfind("rom", 0) == 0) d->data_rom[atoi(key.c_str() + 3)] = (u16)v;
    else if (key.rfind("stack", 0) == 0) d->stack[atoi(key.c_str() + 5)] = (u16)v;
    else ADD_FAILURE() << "unknown key " << key;
  }
}

std::string dump(const char *name, const Dsp1 *d) {
  char buf[512];
  std::string s = name;
  // The order and the number format must match the model's output exactly, since whole lines are
  // compared. M and N are included, so the multiplier is checked after each case.
  const u16 regs[] = {d->pc, d->rp, d->dp, d->sp, d->a, d->b, d->k, d->l, d->m, d->n, d->tr, d->trb, d->dr, d->so};
  for (u16 r : regs) snprintf(buf, sizeof buf, " %x", r), s += buf;
  snprintf(buf, sizeof buf, " %x", dsp1_sr_value(d)), s += buf;
  const Dsp1Flags *fs[] = {&d->fa, &d->fb};
  for (const Dsp1Flags *f : fs) snprintf(buf, sizeof buf, " %d%d%d%d%d%d", f->ov0, f->ov1, f->z, f->c, f->s0, f->s1), s += buf;
  s += " ";
  for (int i = 0; i < 16; i++) snprintf(buf, sizeof buf, "%s%x", i ? "," : "", d->stack[i]), s += buf;
  u32 sum = 0;
  // Weighting each word by its position makes two swapped words change the sum. With all 256 words
  // at $FFFF it is 2,155,839,360, which still fits in 32 bits.
  for (u32 i = 0; i < 256; i++) sum += (i + 1) * d->ram[i];
  snprintf(buf, sizeof buf, " %x", sum), s += buf;
  return s;
}

std::vector<ModelCase> model_cases() {
  std::vector<ModelCase> v;
  // The values differ so that a wrong source or destination shows. DP is $21, which is 33 in
  // decimal, so ram33 is the word it points at; RP 3 points at rom3 in the same way.
  const char *accs = "a=8000 b=1234 k=7 l=fffd tr=55 trb=aa dr=c3c3 so=3 si=9 dp=21 rp=3 ram33=4444 ram21=9001 rom3=8765";
  // Every ALU operation on both accumulators, with each operand source and both carries in.
  for (u32 alu = 1; alu < 16; alu++)
    for (u32 asl = 0; asl < 2; asl++)
      for (u32 psel = 0; psel < 4; psel++)
        for (u32 cin = 0; cin < 2; cin++) {
          ModelCase c;
          static char names[15 * 2 * 4 * 2][32];
          // One static slot for each of the 240 combinations, so no name is overwritten: alu 15,
          // asl 1, psel 3, cin 1 gives (14 * 2 + 1) * 8 + 7 = 239, the last.
          char *n = names[((alu - 1) * 2 + asl) * 8 + psel * 2 + cin];
          snprintf(n, 32, "alu%u_asl%u_p%u_c%u", alu, asl, psel, cin);
          c.name = n;
          c.setup = std::string(accs) + (cin ? " fa=000100 fb=000100" : " fa=010001 fb=000000");
          c.words = {op_word(alu, psel, asl, 9, 0)};
          c.steps = 1;
          v.push_back(c);
        }
  // ALU 12 on A with C of flags B set shifts in a 1.
  v.push_back({"shl_in_carry", "a=4001 fb=000100", {op_word(12, 1, 0, 0, 0)}, 1});
  // SUB of 1 from $8000 with OV1 clear.
  v.push_back({"sub_8000_1", "a=8000 trb=1", {op_word(4, 1, 0, 0, 0)}, 1});
  // Overflow while OV1 is already set.
  v.push_back({"sub_ov1_set", "a=8000 trb=1 fa=010011", {op_word(4, 1, 0, 0, 0)}, 1});
  v.push_back({"add_ov1_set", "a=7fff trb=1 fa=010001", {op_word(5, 1, 0, 0, 0)}, 1});
  // The first add overflows ($7FFF + $7FFF = $FFFE); the second, -2 + 32,767, does not. This
  // checks what OV1 holds when an overflow is followed by an add without one.
  v.push_back({"add_twice", "a=7fff trb=7fff", {op_word(5, 1, 0, 0, 0), op_word(5, 1, 0, 0, 0)}, 2});
  // Every source to every destination.
  for (u32 src = 0; src < 16; src++)
    for (u32 dst = 0; dst < 16; dst++) {
      static char names[256][24];
      snprintf(names[src * 16 + dst], 24, "move_s%u_d%u", src, dst);
      v.push_back({names[src * 16 + dst], std::string(accs) + " fa=000001 drc=1 drs=1", {op_word(0, 0, 0, src, dst)}, 1});
    }
  // SR: the mask $6F83; DRS kept only while DRC was 0.
  v.push_back({"sr_mask_drc0", "a=ffff drs=1 rqm=1", {op_word(0, 0, 0, 1, 7)}, 1});
  v.push_back({"sr_mask_drc1", "a=ffff drs=1 drc=1", {op_word(0, 0, 0, 1, 7)}, 1});
  // RQM is bit 15 and lies outside the mask $6F83, so writing 0 must not clear it, while DRC, bit
  // 10, lies inside.
  v.push_back({"sr_clear", "a=0 drs=1 drc=1 rqm=1", {op_word(0, 0, 0, 1, 7)}, 1});
  // DP and RP steps with their exceptions.
  for (u32 dpl = 0; dpl < 4; dpl++)
    for (u32 dph = 0; dph < 16; dph += 5)
      for (u32 dst : {0u, 4u, 5u}) {
        // The three DP values below share one name. Their low digits are F and 0, the two ends
        // where a step of that digit wraps, and RP starts at 0 so that its step down wraps too.
        // Destinations 4 and 5 are the pointers themselves, where the move and the step compete.
        static char names[4 * 4 * 3][32];
        char *n = names[(dpl * 4 + dph / 5) * 3 + (dst == 0 ? 0 : dst == 4 ? 1 : 2)];
        snprintf(n, 32, "dp_l%u_h%u_d%u", dpl, dph, dst);
        for (const char *dp : {"dp=3f", "dp=30", "dp=0"})
          v.push_back({n, std::string(dp) + " rp=0 a=1f5", {op_word(0, 0, 0, 1, dst, dpl, dph, 1)}, 1});
      }
  v.push_back({"move_dp_dpl1", "a=57 dp=10 rp=20", {op_word(0, 0, 0, 1, 4, 1, 0, 1)}, 1});
  // Loads to every destination.
  for (u32 dst = 0; dst < 16; dst++) {
    static char names[16][16];
    snprintf(names[dst], 16, "ld_d%u", dst);
    v.push_back({names[dst], "rp=3 rom3=2468 dp=5 ram69=1357 drc=1 drs=1", {ld_word(0xF00D + dst, dst)}, 1});
  }
  // Multiplier outputs after every instruction.
  v.push_back({"mul_neg", "", {ld_word(0x8000, 10), ld_word(0x8000, 13)}, 2});
  v.push_back({"mul_mixed", "", {ld_word(0x1234, 10), ld_word(0xFEDC, 13)}, 2});
  // Jumps: every condition both ways, the unconditional forms, calls and returns.
  struct Cond { u32 code; const char *flag0; const char *flag1; } conds[] = {
      {0x080, "fa=000000", "fa=000100"}, {0x084, "fb=000000", "fb=000100"}, {0x088, "fa=000000", "fa=001000"},
      {0x08C, "fb=000000", "fb=001000"}, {0x090, "fa=000000", "fa=100000"}, {0x094, "fb=000000", "fb=100000"},
      {0x098, "fa=000000", "fa=010000"}, {0x09C, "fb=000000", "fb=010000"}, {0x0A0, "fa=000000", "fa=000010"},
      {0x0A4, "fb=000000", "fb=000010"}, {0x0A8, "fa=000000", "fa=000001"}, {0x0AC, "fb=000000", "fb=000001"},
      {0x0B4, "", ""}, {0x0B8, "", ""}, {0x0BC, "rqm=0", "rqm=1"}};
  for (const Cond &k : conds)
    for (u32 form = 0; form < 2; form++)
      for (u32 state = 0; state < 2; state++) {
        static char names[15 * 4][24];
        // Adding 2 to a code gives the opposite condition, so the two forms and two flag states
        // cover taken and not taken. The target $5A5 is far from the next word, 1, so PC alone
        // tells which happened. Two codes have no flag to set, and their states run the same case
        // twice.
        char *n = names[(&k - conds) * 4 + form * 2 + state];
        snprintf(n, 24, "jp_%03x_s%u", k.code + 2 * form, state);
        v.push_back({n, state ? k.flag1 : k.flag0, {jp_word(k.code + 2 * form, 0x5A5)}, 1});
      }
  for (u32 code : {0x0B0u, 0x0B1u, 0x0B2u, 0x0B3u})
    for (const char *dp : {"dp=40", "dp=4f", "dp=47"}) {
      static char names[4 * 3][24];
      // Counts through the 12 slots; the remainder keeps the index in range if model_cases() is
      // called again.
      static int at;
      snprintf(names[at % 12], 24, "jp_%03x_%s", code, dp);
      v.push_back({names[at++ % 12], dp, {jp_word(code, 0x123)}, 1});
    }
  v.push_back({"jp_100", "", {jp_word(0x100, 0x7FF)}, 1});
  v.push_back({"jp_101", "", {jp_word(0x101, 0x400)}, 1});
  v.push_back({"jp_so", "so=fabc", {jp_word(0x000, 0)}, 1});
  v.push_back({"jp_unlisted", "fa=111111 fb=111111", {jp_word(0x0C0, 0x300)}, 1});
  v.push_back({"call_sp15", "sp=f", {jp_word(0x140, 0x10)}, 1});
  v.push_back({"call_141", "sp=3", {jp_word(0x141, 0x20)}, 1});
  // The return stands at index 16, the call's target $10. The call pushes 1, so after the second
  // step PC is back at 1.
  v.push_back({"call_then_rt", "a=5 trb=3",
               {jp_word(0x140, 0x10), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, rt_word(5, 1, 0, 0, 1)}, 2});
  // A return with SP at 0 steps down to entry 15, which is why the address is put there. $FFF is
  // wider than PC's 11 bits.
  v.push_back({"rt_sp0", "stack15=fff", {rt_word(0, 0, 0, 0, 0)}, 1});
  return v;
}

std::vector<std::string> run_model(const std::vector<ModelCase> &cases) {
  std::string in = std::string(MORVEK_TEST_OUT_DIR) + "/dsp1_model_in.txt";
  std::string out = std::string(MORVEK_TEST_OUT_DIR) + "/dsp1_model_out.txt";
  std::string text;
  char buf[32];
  // One line per case, the name first, for example "sub_8000_1 a=8000 trb=1 words=140000 steps=1".
  for (const ModelCase &c : cases) {
    text += c.name;
    if (!c.setup.empty()) text += " " + c.setup;
    text += " words=";
    for (size_t i = 0; i < c.words.size(); i++) snprintf(buf, sizeof buf, "%s%x", i ? "," : "", c.words[i]), text += buf;
    snprintf(buf, sizeof buf, " steps=%d\n", c.steps), text += buf;
  }
  EXPECT_TRUE(test_file_write(in, text));
  std::string cmd = "python3 \"" MORVEK_TEST_SOURCE_DIR "/coprocessors/dsp1_model.py\" \"" + in + "\" \"" + out + "\"";
  EXPECT_EQ(test_system(cmd.c_str()), 0) << cmd;
  std::string got = test_file_read(out, "");
  std::vector<std::string> lines;
  size_t at = 0;
  // Only lines ended by a newline are counted, so output cut short gives too few lines and fails
  // the caller's size check before anything is indexed.
  for (size_t nl; (nl = got.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(got.substr(at, nl - at));
  return lines;
}

}  // namespace

TEST(Dsp1Instructions, TableEqualsThePythonModel) {
  std::vector<ModelCase> cases = model_cases();
  std::vector<std::string> want = run_model(cases);
  ASSERT_EQ(want.size(), cases.size());
  for (size_t i = 0; i < cases.size(); i++) {
    Chip c;
    // Loading must come before the setup: it installs zeroed data ROM, which would wipe out the
    // rom values the setup places.
    c.load(cases[i].words);
    apply_setup(c.d, cases[i].setup);
    for (int s = 0; s < cases[i].steps; s++) dsp1_step(c.d);
    EXPECT_EQ(dump(cases[i].name, c.d), want[i]);
  }
}

// The named cases, stated outright so a fault shared by the model shows as well.
TEST(Dsp1Instructions, NamedEdges) {
  {
    Chip c;
    c.load({op_word(4, 1, 0, 0, 0)});
    c.d->a = 0x8000, c.d->trb = 1;
    dsp1_step(c.d);
    EXPECT_EQ(c.d->a, 0x7FFF);
    EXPECT_EQ(c.d->fa.ov0, 1);
    EXPECT_EQ(c.d->fa.ov1, 1);
    // $8000 - 1 is -32,768 - 1, which overflows to $7FFF: positive, not zero and without a borrow,
    // so the other flags stay 0.
    EXPECT_EQ(c.d->fa.s0 | c.d->fa.s1 | c.d->fa.c | c.d->fa.z, 0);
  }
  {
    Chip c;
    c.load({op_word(12, 1, 0, 0, 0)});
    c.d->a = 0x0002, c.d->fb.c = 1;
    dsp1_step(c.d);
    // $0002 shifted left is 4, and the 1 shifted in comes from the carry of B's flags, not A's
    // own.
    EXPECT_EQ(c.d->a, 0x0005);
  }
  {
    Chip c;
    c.load({jp_word(0x140, 0x77)});
    c.d->sp = 15;
    dsp1_step(c.d);
    // The return address 1 goes into the last entry and SP wraps from 15 to 0.
    EXPECT_EQ(c.d->stack[15], 1);
    EXPECT_EQ(c.d->sp, 0);
    EXPECT_EQ(c.d->pc, 0x77);
  }
  {
    Chip c;
    c.load({op_word(0, 0, 0, 1, 4, 1, 0, 1)});
    c.d->a = 0x57, c.d->rp = 0x20;
    dsp1_step(c.d);
    // dpl asks for a step of DP, but the value moved into DP stands unstepped. RP was not the
    // destination, so it does step, from $20 to $1F.
    EXPECT_EQ(c.d->dp, 0x57);
    EXPECT_EQ(c.d->rp, 0x1F);
  }
}

// [SECTION] saved state

TEST(Dsp1State, RoundTripAndMaskedLoad) {
  Chip c;
  c.load({jp_word(0x100, 0)});
  Dsp1 *d = c.d;
  for (u32 i = 0; i < 256; i++) d->ram[i] = (u16)(i * 0x101 + 7);
  d->pc = 0x123, d->rp = 0x3FE, d->dp = 0x99, d->sp = 9, d->a = 0xA5A5, d->dr = 0x4321, d->so = 77;
  d->sr[DSP1_RQM] = 1, d->sr[DSP1_DRC] = 1, d->fa.c = 1, d->fb.s1 = 1, d->remainder = 12345;
  d->command_block.sin_aas = (i16)0xCDAB, d->command_block.last_access = 0x0123456789ABCDEFull;
  // The same dsp1_saveload measures, writes and reads, depending on the stream, so the three
  // cannot disagree on the layout. The size pass has no buffer and only advances pos.
  StateStream q = state_stream_size_query(0);
  dsp1_saveload(d, &q);
  EXPECT_EQ(q.pos, (u64)DSP1_STATE_BYTES);
  std::vector<u8> blob(DSP1_STATE_BYTES);
  StateStream w = state_stream_mem_writer(blob.data(), blob.size(), 0);
  dsp1_saveload(d, &w);
  ASSERT_FALSE(w.error);
  EXPECT_EQ(blob[0], 7);
  // 256 RAM words take 512 bytes and the 16 stack words 32, each low byte first, so PC $123 shows
  // as $23 here.
  EXPECT_EQ(blob[512 + 32], 0x23); /* PC after RAM and stack */
  Chip e;
  e.load({jp_word(0x100, 0)});
  StateStream r = state_stream_mem_reader(blob.data(), blob.size(), 0);
  dsp1_saveload(e.d, &r);
  ASSERT_FALSE(r.error);
  EXPECT_EQ(dump("s", e.d), dump("s", d));
  // The remainder and the command block are not part of dump(), so they are compared separately.
  EXPECT_EQ(e.d->remainder, 12345u);
  EXPECT_EQ(memcmp(&e.d->command_block, &d->command_block, DSP1_COMMAND_BLOCK_BYTES), 0);
  /* a hostile blob: every pointer, bit and the debt come back within their widths */
  std::vector<u8> bad(DSP1_STATE_BYTES, 0xFF);
  StateStream rb = state_stream_mem_reader(bad.data(), bad.size(), 0);
  dsp1_saveload(e.d, &rb);
  EXPECT_EQ(e.d->pc, 0x7FF);
  EXPECT_EQ(e.d->rp, 0x3FF);
  EXPECT_EQ(e.d->dp, 0xFF);
  EXPECT_EQ(e.d->sp, 15);
  for (u8 b : e.d->sr) EXPECT_EQ(b, 1);
  EXPECT_EQ(e.d->fa.ov0 + e.d->fb.s1, 2);
  EXPECT_EQ(e.d->owed, 0); /* -1 as stored */
  EXPECT_LT(e.d->remainder, 21477272u);
  // PC starts at $7FF, the last program word, so the very first step has to wrap it.
  for (int i = 0; i < 3000; i++) dsp1_step(e.d); /* runs without leaving its memories */
  /* a short blob changes nothing */
  Chip f;
  f.load({jp_word(0x100, 0)});
  f.d->a = 0x1111;
  StateStream rs = state_stream_mem_reader(blob.data(), 100, 0);
  dsp1_saveload(f.d, &rs);
  EXPECT_TRUE(rs.error);
  // 100 bytes run out inside RAM, whose first word in the blob is 7. A still $1111 and ram[0]
  // still 0 show that nothing is applied before the whole state has been read.
  EXPECT_EQ(f.d->a, 0x1111);
  EXPECT_EQ(f.d->ram[0], 0);
}

// The wait on RQM taken at once ends where stepping every instruction ends.
TEST(Dsp1Run, WaitOnRqmEqualsStepping) {
  for (u32 rqm_code : {0x0BEu, 0x0BCu}) {
    SCOPED_TRACE(rqm_code);
    // Word 4 waits by jumping to itself. $0BE and $0BC test RQM in opposite senses, so word 3 uses
    // source 8 for one and 9 for the other to leave RQM where the jump is taken. No host access
    // follows, so the wait never ends.
    std::vector<u32> prog = {ld_word(0x1234, 10), ld_word(0x0FED, 13), op_word(0, 0, 0, 0, 0),
                             rqm_code == 0x0BE ? op_word(0, 0, 0, 8, 0) : op_word(0, 0, 0, 9, 0), jp_word(rqm_code, 4)};
    Chip fast, slow;
    fast.load(prog);
    slow.load(prog);
    dsp1_run(fast.d, 123457);
    ASSERT_GT(fast.d->instructions, 40000u);
    // 123,457 cycles are worth 43,686 instructions, nearly all spent in the wait. Stepping the
    // second chip that many times must give the same registers, flags and count.
    for (u64 i = 0; i < fast.d->instructions; i++) dsp1_step(slow.d);
    EXPECT_EQ(dump("x", fast.d), dump("x", slow.d));
    EXPECT_EQ(fast.d->instructions, slow.d->instructions);
    EXPECT_EQ(fast.d->pc, 4);
  }
}
