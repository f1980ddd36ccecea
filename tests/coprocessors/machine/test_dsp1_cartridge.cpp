// The DSP-1 board end to end: tests/roms/dsp1_mul.s sends pairs of words through DR and
// polls RQM at $7000; a synthetic firmware image multiplies each pair and answers with M.
// The answers must be the Python model's products; a state saved between commands must
// carry the save magic and continue the same after a load. tests/roms/dsp1_cmd.s drives
// the command-level model the same way.
#include "coprocessors/dsp1.h"
#include "core/apu_clock.h"
#include "core/cart.h"
#include "core/cpu_state.h"
#include "platform/env_switch.h"
#include "snapshot/state_file.h"
#include "support/machine_fixture.h"
#include "support/test_files.h"
#include "support/test_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

u32 op_word(u32 alu, u32 psel, u32 src, u32 dst) { return psel << 20 | alu << 16 | src << 4 | dst; }
u32 ld_word(u32 imm, u32 dst) { return 3u << 22 | (imm & 0xFFFF) << 6 | dst; }
u32 jp_word(u32 code, u32 target) { return 2u << 22 | code << 13 | target << 2; }

// Two words in, their product's M out, for ever (16-bit transfers).
std::vector<u32> multiply_program() {
  return {
      0,                         // 0: nop (a first word that reads as little-endian)
      op_word(0, 0, 8, 0),       // 1: ask for a word (RQM = 1)
      jp_word(0x0BE, 2),         // 2: wait while RQM is 1
      op_word(0, 0, 8, 10),      // 3: K = DR, ask for the next
      jp_word(0x0BE, 4),         // 4
      op_word(0, 0, 9, 13),      // 5: L = DR
      ld_word(0, 1),             // 6: A = 0
      op_word(1, 2, 0, 0),       // 7: A |= M
      op_word(0, 0, 1, 6),       // 8: DR = A, RQM = 1
      jp_word(0x0BE, 9),         // 9: wait until the host has read both bytes
      jp_word(0x100, 1),         // 10
  };
}

// ctest runs the tests of this file in parallel processes: every file a test writes carries
// the test's own name, so one test never reads another's half-written image.
std::string own_file_name(const char *stem, const char *ext) {
  const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info();
  return std::string(stem) + "_" + (t ? t->name() : "outside") + ext;
}

std::string own_file(const char *stem, const char *ext) {
  return std::string(MORVEK_TEST_OUT_DIR) + "/" + own_file_name(stem, ext);
}

std::string write_image(const std::vector<u32> &prog) {
  std::vector<u8> img(DSP1_IMAGE_BYTES, 0);
  for (size_t i = 0; i < prog.size(); i++) {
    img[3 * i] = (u8)prog[i];
    img[3 * i + 1] = (u8)(prog[i] >> 8);
    img[3 * i + 2] = (u8)(prog[i] >> 16);
  }
  std::string path = own_file("dsp1_multiply", ".rom");
  FILE *f = fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (f) {
    fwrite(img.data(), 1, img.size(), f);
    fclose(f);
  }
  return path;
}

const u16 kXs[8] = {0x0003, 0x7FFF, 0x8000, 0x4000, 0xFFFF, 0x1234, 0xC000, 0x0100};
const u16 kYs[8] = {0x0005, 0x7FFF, 0x8000, 0x4000, 0x0002, 0xFEDC, 0x3FFF, 0xFF00};

// M of the model's multiplier for each (x + r, y), rounds first to first + 3.
std::vector<u16> model_products(u32 first) {
  std::string in = own_file("dsp1_mul_in", ".txt");
  std::string out = own_file("dsp1_mul_out", ".txt");
  std::string text;
  char line[96];
  for (u32 r = first; r < first + 4; r++)
    for (u32 i = 0; i < 8; i++) {
      snprintf(line, sizeof line, "mul%u_%u k=%x l=%x words=0 steps=1\n", r, i, (u16)(kXs[i] + r), kYs[i]);
      text += line;
    }
  EXPECT_TRUE(test_file_write(in, text));
  std::string cmd = "python3 \"" MORVEK_TEST_SOURCE_DIR "/coprocessors/dsp1_model.py\" \"" + in + "\" \"" + out + "\"";
  EXPECT_EQ(test_system(cmd.c_str()), 0) << cmd;
  std::istringstream lines(test_file_read(out, ""));
  std::vector<u16> m;
  std::string l;
  while (std::getline(lines, l)) {
    std::istringstream f(l);
    std::string name, v;
    f >> name;
    for (int i = 0; i < 9; i++) f >> v; /* pc rp dp sp a b k l m */
    m.push_back((u16)strtoul(v.c_str(), nullptr, 16));
  }
  return m;
}

struct FirmwareEnv {
  explicit FirmwareEnv(const std::string &path) {
    setenv("MORVEK_DSP1_ROM", path.c_str(), 1);
    env_switch_reset_all();
  }
  ~FirmwareEnv() {
    unsetenv("MORVEK_DSP1_ROM");
    env_switch_reset_all();
  }
};

bool load_cartridge() {
  testing::internal::CaptureStderr();
  int ok = machine_fixture_load_test_rom("dsp1_mul");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(own_file_name("dsp1_multiply", ".rom") + " (little-endian firmware byte order)"), std::string::npos) << err;
  return ok == 1;
}

}  // namespace

TEST(Dsp1Cartridge, MultipliesWhatTheModelMultiplies) {
  FirmwareEnv env(write_image(multiply_program()));
  ASSERT_TRUE(load_cartridge());
  Dsp1 *d = cart_dsp1(g_machine->cart);
  ASSERT_NE(d, nullptr) << "map $20 with chipset $03 makes a DSP-1 board";
  ASSERT_EQ(g_machine->cart->cartType, CART_DSP1);
  for (int f = 0; f < 60 && machine_fixture_wram16(0x10) < 20; f++) machine_fixture_run_frames(1, 0, false);
  /* the last four whole rounds, past the wrap of the sixteen slots */
  u32 done = machine_fixture_wram16(0x10);
  ASSERT_GE(done, 20u) << "the S-CPU did not finish its rounds";
  std::vector<u16> want = model_products(done - 4);
  ASSERT_EQ(want.size(), 32u);
  for (u32 r = done - 4; r < done; r++)
    for (u32 i = 0; i < 8; i++)
      EXPECT_EQ(machine_fixture_wram16(0x200 + 16 * (r & 15) + 2 * i), want[(r - (done - 4)) * 8 + i])
          << "round " << r << " pair " << i;
  EXPECT_GT(d->host_writes, 64u);

  EXPECT_GT(d->instructions, 100000u);
}

TEST(Dsp1Cartridge, StateBetweenCommandsContinuesTheSame) {
  FirmwareEnv env(write_image(multiply_program()));
  ASSERT_TRUE(load_cartridge());
  machine_fixture_run_frames(1, 0, false);
  std::vector<u8> blob(snes_state_serialize(nullptr, 0));
  ASSERT_GT(blob.size(), (size_t)DSP1_STATE_BYTES);
  ASSERT_EQ(snes_state_serialize(blob.data(), blob.size()), blob.size());
  EXPECT_EQ(memcmp(blob.data(), "SLP1", 4), 0);
  machine_fixture_run_frames(3, 0, false);
  u64 hash = machine_fixture_wram_hash();
  Dsp1 *d = cart_dsp1(g_machine->cart);
  u16 pc = d->pc, a = d->a, dr = d->dr, k = d->k, l = d->l;
  u16 round = machine_fixture_wram16(0x10);
  EXPECT_GT(round, 0);
  ASSERT_TRUE(snes_state_apply(blob.data(), blob.size()));
  machine_fixture_run_frames(3, 0, false);
  d = cart_dsp1(g_machine->cart);
  EXPECT_EQ(machine_fixture_wram_hash(), hash);
  EXPECT_EQ(machine_fixture_wram16(0x10), round);
  EXPECT_EQ(d->pc, pc);
  EXPECT_EQ(d->a, a);
  EXPECT_EQ(d->dr, dr);
  EXPECT_EQ(d->k, k);
  EXPECT_EQ(d->l, l);
}

// A state saved an hour into play, loaded where the chip's clock stands elsewhere (a fresh
// process), and a chip clock an hour behind the console: the next frame costs one frame of
// instructions, not an hour of them.
TEST(Dsp1Cartridge, HourLongClockGapCostsOneFrame) {
  const u64 kHour = 77318179200ull;
  FirmwareEnv env(write_image(multiply_program()));
  ASSERT_TRUE(load_cartridge());
  machine_fixture_run_frames(2, 0, false);
  Dsp1 *d = cart_dsp1(g_machine->cart);
  d->owed = (i64)kHour; /* a stored debt of an hour */
  std::vector<u8> blob(snes_state_serialize(nullptr, 0));
  ASSERT_EQ(snes_state_serialize(blob.data(), blob.size()), blob.size());
  d->owed = 0;
  d->clock = 0;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(snes_state_apply(blob.data(), blob.size()));
  d = cart_dsp1(g_machine->cart);
  u64 before = d->instructions;
  machine_fixture_run_frames(1, 0, false);
  EXPECT_LT(d->instructions - before, 126700u + 4096u + 4096u);
  d->clock = g_cpu.master_cycles - kHour; /* wraps below zero: far away either way */
  before = d->instructions;
  machine_fixture_run_frames(1, 0, false);
  testing::internal::GetCapturedStderr();
  EXPECT_LT(d->instructions - before, 126700u + 4096u);
  EXPECT_GT(machine_fixture_wram16(0x10), 0);
}

// The same in a second process: the console's clock in the state stands an hour into play,
// the fresh process's chip clock at its start. The child loads the cartridge anew, applies
// the state and runs one frame; its exit status says whether that frame cost one frame of
// instructions.
TEST(Dsp1Cartridge, HourIntoPlayLoadedInANewProcessCostsOneFrame) {
  const u64 kHour = 77318179200ull;
  FirmwareEnv env(write_image(multiply_program()));
  ASSERT_TRUE(load_cartridge());
  machine_fixture_run_frames(2, 0, false);
  Dsp1 *d = cart_dsp1(g_machine->cart);
  g_cpu.master_cycles += kHour; /* the console, its frame start and the chip an hour on */
  if (g_guest_clock.frame_start_capped) g_guest_clock.frame_start_capped += kHour;
  if (g_guest_clock.frame_start) g_guest_clock.frame_start += kHour;
  d->clock += kHour;
  std::vector<u8> blob(snes_state_serialize(nullptr, 0));
  ASSERT_EQ(snes_state_serialize(blob.data(), blob.size()), blob.size());
  fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 10;
    if (load_cartridge()) {
      Dsp1 *c = cart_dsp1(g_machine->cart);
      status = 11;
      if (c && snes_state_apply(blob.data(), blob.size())) {
        c = cart_dsp1(g_machine->cart);
        const u64 before = c->instructions;
        machine_fixture_run_frames(1, 0, false);
        const u64 ran = c->instructions - before;
        status = (ran > 0 && ran < 126700u + 4096u + 4096u) ? 0 : 12;
        if (status) fprintf(stderr, "the first frame ran %llu instructions\n", (unsigned long long)ran);
      }
    }
    fflush(nullptr);
    _exit(status);
  }
  int st = 0;
  ASSERT_EQ(waitpid(child, &st, 0), child);
  ASSERT_TRUE(WIFEXITED(st)) << "the child did not end normally";
  EXPECT_EQ(WEXITSTATUS(st), 0) << "10: load failed, 11: state refused, 12: the frame cost more than a frame";
}

// Without firmware the board still runs frames; the chip never asks for data.
TEST(Dsp1Cartridge, NoFirmwareFramesStillRun) {
  FirmwareEnv env(std::string(MORVEK_TEST_OUT_DIR) + "/no_such_dsp1.rom");
  testing::internal::CaptureStderr();
  ASSERT_EQ(machine_fixture_load_test_rom("dsp1_mul"), 1);
  machine_fixture_run_frames(3, 0, false);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("DSP-1 will not execute without firmware."), std::string::npos) << err;
  Dsp1 *d = cart_dsp1(g_machine->cart);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->instructions, 0u);
  EXPECT_EQ(d->sr[DSP1_RQM], 0);
  EXPECT_EQ(machine_fixture_wram16(0x10), 0);
}

// The command-level model behind the board's bus (its mode flag set after loading, as a
// build that chooses it would): tests/roms/dsp1_cmd.s sends the parameter command, a raster
// command it reads four lines from, and a multiply, polling RQM at $7000 as a game does.
// The words are those of the separate Python model of the commands.
TEST(Dsp1Cartridge, CommandLevelModelServesTheGame) {
  FirmwareEnv env(std::string(MORVEK_TEST_OUT_DIR) + "/no_such_dsp1.rom");
  testing::internal::CaptureStderr();
  ASSERT_EQ(machine_fixture_load_test_rom("dsp1_cmd"), 1);
  Dsp1 *d = cart_dsp1(g_machine->cart);
  ASSERT_NE(d, nullptr);
  d->command_mode = 1;
  dsp1_reset(d);
  for (int f = 0; f < 30 && machine_fixture_wram16(0x300) != 0x1234; f++) machine_fixture_run_frames(1, 0, false);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(machine_fixture_wram16(0x300), 0x1234) << "the S-CPU did not get all its answers\n" << err;
  EXPECT_EQ(err.find("HLE stopped"), std::string::npos) << err;
  EXPECT_EQ(d->instructions, 0u) << "no instruction runs in command-level mode";
  EXPECT_EQ(d->command_histogram[0x0A], 1u);
  std::string in = std::string(MORVEK_TEST_OUT_DIR) + "/dsp1_cmd_in.txt";
  std::string out = std::string(MORVEK_TEST_OUT_DIR) + "/dsp1_cmd_out.txt";
  EXPECT_TRUE(test_file_write(in, "cmd 02 0000 0400 0040 0010 0040 1200 3000\n"
                                  "cmd 0a 0040\ncmd 0a 0041\ncmd 0a 0042\ncmd 0a 0043\n"
                                  "cmd 00 4000 c000\n"));
  std::string cmd = "python3 \"" MORVEK_TEST_SOURCE_DIR "/coprocessors/dsp1_command_model.py\" \"" + in + "\" \"" + out + "\"";
  ASSERT_EQ(test_system(cmd.c_str()), 0) << cmd;
  std::istringstream words(test_file_read(out, ""));
  std::vector<u16> want;
  for (std::string w; words >> w;)
    if (w.rfind("busy=", 0) != 0) want.push_back((u16)strtoul(w.c_str(), nullptr, 16));
  ASSERT_EQ(want.size(), 21u);
  for (u32 i = 0; i < want.size(); i++) EXPECT_EQ(machine_fixture_wram16(0x200 + 2 * i), want[i]) << "word " << i;
}
