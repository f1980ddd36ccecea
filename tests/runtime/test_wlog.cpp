// The write logs on a running machine: the address log of every write path into low RAM
// (replayed against the final RAM), its state suffix, the halt and its cap, and the
// per-call log of the floor's interpreted levels.
#include "runtime/guest_bus.h"
#include "core/cpu_state.h"
#include "test_bridge_support.h"
#include "runtime/recomp_calls.h"
#include "core/snes.h"
#include "runtime/wlog.h"
#include "platform/env_switch.h"
#include "support/machine_fixture.h"
#include "support/test_files.h"
#include "wlog_test_env.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Wlog = WlogEnvTest;

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// One address-log line: frame, bank, offset, value, width, function, optional tag, rest.
const std::regex k_addr_line(
    "^f([0-9]+) +([0-9A-F]{2}):([0-9A-F]{4})=([0-9A-F]+) w([12]) (.+?)( via=(snes_write_mirror|snes_write|wmdata))?"
    "( A=.*)?$");
const std::regex k_state_suffix(
    "^ A=[0-9A-F]{4} X=[0-9A-F]{4} Y=[0-9A-F]{4} S=[0-9A-F]{4} D=[0-9A-F]{4} DB=[0-9A-F]{2} M=[01] Xf=[01] "
    "IPC=[0-9A-F]{6} p34=[0-9A-F]{6} p38=[0-9A-F]{4} p3C=[0-9A-F]{4} p3E=[0-9A-F]{4} p42=[0-9A-F]{2} "
    "p46=[0-9A-F]{2} p4A=[0-9A-F]{2} p4E=[0-9A-F]{2} p52=[0-9A-F]{2} p53=[0-9A-F]{2} p54=[0-9A-F]{4} "
    "p56=[0-9A-F]{2} p57=[0-9A-F]{2}$");

void run_wlog_writes(void) {
  ASSERT_TRUE(machine_fixture_load_test_rom("wlog_writes"));
  machine_fixture_run_frames(3, 0, false);
  ASSERT_EQ(g_ram[0x40], 0xA5) << "the program did not finish its writes";
}

TEST_F(Wlog, AddressLogCatchesEveryLowRamWritePath) {
  for (bool with_state : {false, true}) {
    SCOPED_TRACE(with_state ? "with the state suffix" : "plain");
    std::string path = out_path("wlog_addr.txt");
    setenv("MORVEK_WLOG_ADDR", ("0:1FFF:" + path).c_str(), 1);
    if (with_state) setenv("MORVEK_WLOG_STATE", "1", 1);
    apply_env();
    run_wlog_writes();
    wlog_reset(); /* closes the file */
    std::vector<std::string> lines = lines_of(test_file_read(path));
    ASSERT_GT(lines.size(), 20u);

    static u8 replay[0x2000];
    memset(replay, 0, sizeof replay);
    int tags_wmdata = 0, tags_write = 0, tags_mirror = 0, bank7f = 0, untagged_cpu = 0;
    for (const std::string &line : lines) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, k_addr_line)) << line;
      const unsigned bank = std::stoul(m[2], nullptr, 16), offset = std::stoul(m[3], nullptr, 16);
      const unsigned value = std::stoul(m[4], nullptr, 16), width = std::stoul(m[5]);
      EXPECT_EQ(m[4].length(), 2 * width) << line;
      ASSERT_LT(offset, 0x2000u) << line;
      if (with_state) EXPECT_TRUE(std::regex_match(m[9].str(), k_state_suffix)) << line;
      else EXPECT_EQ(m[9].str(), "") << line;
      const std::string tag = m[8];
      tags_wmdata += tag == "wmdata";
      tags_write += tag == "snes_write";
      tags_mirror += tag == "snes_write_mirror";
      if (tag.empty() && m[6].str().rfind("interp@", 0) == 0) untagged_cpu++;
      if (bank == 0x7F) { /* logged by offset, but not low RAM */
        bank7f++;
        continue;
      }
      replay[offset] = (u8)value;
      if (width == 2 && offset + 1 < 0x2000) replay[offset + 1] = (u8)(value >> 8);
    }
    EXPECT_EQ(tags_wmdata, 10); /* two CPU stores to WMDATA, eight DMA bytes */
    EXPECT_EQ(tags_write, 4);   /* DMA into bank $7E */
    EXPECT_EQ(tags_mirror, 4);  /* DMA into bank $00's low RAM */
    EXPECT_EQ(bank7f, 1);
    EXPECT_GT(untagged_cpu, 4);
    EXPECT_EQ(memcmp(replay, g_ram, sizeof replay), 0) << "a write path into low RAM is missing from the log";
    for (unsigned k = 0; k < 0x2000; k++)
      if (replay[k] != g_ram[k]) {
        ADD_FAILURE() << "first difference at $" << std::hex << k;
        break;
      }
    unsetenv("MORVEK_WLOG_STATE");
  }
}

// The log's path is the whole rest of the value, however long: here one of more than 600
// characters, whose cut form would name another file.
TEST_F(Wlog, AddressLogWritesToItsWholePath) {
  const std::string base = test_temp_dir("wlog_long");
  ASSERT_FALSE(base.empty());
  std::string dir = base;
  while (dir.size() < 600) dir += "/" + std::string(100, 'd');
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  const std::string path = dir + "/wlog_addr.txt";
  setenv("MORVEK_WLOG_ADDR", ("0:1FFF:" + path).c_str(), 1);
  apply_env();
  run_wlog_writes();
  wlog_reset(); /* closes the file */
  EXPECT_GT(lines_of(test_file_read(path)).size(), 20u) << path;
  std::filesystem::remove_all(base);
}

// The state suffix reads the direct page through the guest bus for memory and as the
// open-bus byte for registers: with D at $2100 it must not read $2134-$2157.
TEST_F(Wlog, StateSuffixLeavesRegistersAlone) {
  std::string path = out_path("wlog_state.txt");
  setenv("MORVEK_WLOG_ADDR", ("0:FFFF:" + path).c_str(), 1);
  setenv("MORVEK_WLOG_STATE", "", 1);
  apply_env();
  ASSERT_TRUE(machine_fixture_load_test_rom("wlog_writes"));
  wlog_addr_init();

  // Registers: D = $2100 reads open bus and leaves mdr as it was.
  aot_write8(&g_cpu, 0x00, 0x211B, 0x07); /* multiplier: $2134 would read a product */
  aot_write8(&g_cpu, 0x00, 0x211B, 0x00);
  aot_write8(&g_cpu, 0x00, 0x211C, 0x09);
  g_cpu.D = 0x2100;
  g_cpu.mdr = 0x5A;
  wlog_addr_on_write(0x7E, 0x0010, 0x01, 1, nullptr);
  EXPECT_EQ(g_cpu.mdr, 0x5A);

  // Memory: D = 0 reads low RAM through the bus; the byte at D + $36 is read last.
  for (unsigned k = 0x34; k <= 0x57; k++) g_ram[k] = (u8)k;
  g_cpu.D = 0x0000;
  wlog_addr_on_write(0x7E, 0x0011, 0x02, 1, nullptr);
  EXPECT_EQ(g_cpu.mdr, 0x36);
  wlog_reset();

  std::vector<std::string> lines = lines_of(test_file_read(path));
  ASSERT_GE(lines.size(), 2u);
  const std::string &io = lines[lines.size() - 2], &mem = lines.back();
  EXPECT_NE(io.find(" D=2100 "), std::string::npos) << io;
  EXPECT_NE(io.find("p34=5A5A5A p38=5A5A p3C=5A5A p3E=5A5A p42=5A p46=5A p4A=5A p4E=5A p52=5A p53=5A "
                    "p54=5A5A p56=5A p57=5A"),
            std::string::npos)
      << io;
  EXPECT_NE(mem.find("p34=363534 p38=3938 p3C=3D3C p3E=3F3E p42=42 p46=46 p4A=4A p4E=4E p52=52 p53=53 "
                     "p54=5554 p56=56 p57=57"),
            std::string::npos)
      << mem;
}

// A write the interpreter bridge makes carries the registers as they stood before the
// writing instruction, each instruction's own, not those the level stored last.
TEST_F(Wlog, StateSuffixOfBridgeWritesShowsEachInstructionsRegisters) {
  std::string path = out_path("wlog_bridge_state.txt");
  setenv("MORVEK_WLOG_ADDR", ("0:FFFF:" + path).c_str(), 1);
  setenv("MORVEK_WLOG_STATE", "", 1);
  apply_env();
  // LDX #$11; LDA #$22; STA $10; INX; STA $11; REP #$10; LDY #$3344; STA $12; WAI
  bridge_load_code(CART_LAYOUT_LOROM, 0x008000,
                   {0xA2, 0x11, 0xA9, 0x22, 0x85, 0x10, 0xE8, 0x85, 0x11, 0xC2, 0x10, 0xA0, 0x44, 0x33, 0x85, 0x12,
                    0xCB});
  ibr_set_deadline(g_cpu.master_cycles + 100000);
  EXPECT_EQ(ibr_run_scheduled(&g_cpu, 0x008000), 1);
  ibr_set_deadline(0);
  wlog_reset();
  const struct {
    const char *write, *regs;
  } want[] = {
      {"00:0010=22 w1", " A=0022 X=0011 Y=0000 S=01FF D=0000 DB=00 M=1 Xf=1 IPC=008004 "},
      {"00:0011=22 w1", " A=0022 X=0012 Y=0000 S=01FF D=0000 DB=00 M=1 Xf=1 IPC=008007 "},
      {"00:0012=22 w1", " A=0022 X=0012 Y=3344 S=01FF D=0000 DB=00 M=1 Xf=0 IPC=00800E "},
  };
  const std::vector<std::string> lines = lines_of(test_file_read(path));
  for (const auto &w : want) {
    const std::string *found = nullptr;
    for (const std::string &l : lines)
      if (l.find(w.write) != std::string::npos) found = &l;
    ASSERT_NE(found, nullptr) << w.write;
    EXPECT_NE(found->find(w.regs), std::string::npos) << *found;
  }
}

void print_recent_stand_in(i32 steps, FILE *out) {
  fprintf(out ? out : stderr, "[interp_recent] last %d interp steps (of 0 total):\n", (int)steps);
}

TEST_F(Wlog, HaltOnWramByteAndItsCap) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char *what, *halt, *cap;
    bool word; /* the 16-bit store as compiled code makes it, one guest-bus word write */
    int status;        /* 42 halted, 7 ran to the end */
    const char *error; /* what standard error shows */
  } cases[] = {
      {"interpreted store, high byte", "100:80", nullptr, false, 42,
       "\\[wlog_addr\\] HALT: write of 80 to g_ram\\[0100\\] at frame=0 func=interp@\\$008000 IPC=00[0-9A-F]{4} "
       "-- exiting for post-mortem\n\\[interp_recent\\] last 512 "},
      {"interpreted store, low byte", "FF:C3", nullptr, false, 42, "HALT: write of C3 to g_ram\\[00FF\\]"},
      {"word write, high byte tested", "100:80", nullptr, true, 42,
       "HALT: write of 80 to g_ram\\[0100\\] at frame=0 func=\\(none\\) IPC=000000"},
      {"word write, low byte", "FF:C3", nullptr, true, 42, "HALT: write of C3 to g_ram\\[00FF\\]"},
      {"word write, high byte below the minimum", "100:81", nullptr, true, 7, ""},
      {"below the minimum", "100:81", nullptr, false, 7, ""},
      {"cap reached first", "100:80", "3", false, 7, ""},
      {"cap in hexadecimal", "100:80", "0x3", false, 7, ""},
      {"cap above the write", "100:80", "100", false, 42, "HALT: write of 80"},
      {"minimum above $FF never matches", "100:180", nullptr, false, 7, ""},
      {"index past WRAM never matches", "20100:80", nullptr, false, 7, ""},
  };
  for (const Case &c : cases) {
    std::string path = out_path("wlog_halt.txt");
    setenv("MORVEK_WLOG_ADDR", ("0:1FFF:" + path).c_str(), 1);
    setenv("MORVEK_WLOG_ADDR_HALT", c.halt, 1);
    if (c.cap) setenv("MORVEK_WLOG_ADDR_CAP", c.cap, 1);
    else unsetenv("MORVEK_WLOG_ADDR_CAP");
    apply_env();
    g_post_mortem_dump = print_recent_stand_in;
    EXPECT_EXIT(
        {
          if (c.word) {
            if (machine_fixture_load_test_rom("wlog_writes")) aot_write16(&g_cpu, 0x7E, 0x00FF, 0x80C3);
          } else {
            run_wlog_writes();
          }
          exit(7);
        },
        ::testing::ExitedWithCode(c.status), c.error)
        << c.what;
    if (c.cap && c.status == 7) {
      wlog_reset();
      EXPECT_EQ(lines_of(test_file_read(path)).size(), 3u) << c.what;
    }
  }
}

// [SECTION] Per-call log on the floor

TEST_F(Wlog, PerCallLogOfInterpretedLevels) {
  struct Case {
    const char *maxcalls;
    size_t calls;
  } cases[] = {{nullptr, 3}, {"5", 5}};
  const std::regex call("^# CALL ([0-9]+) (interp@\\$00[0-9A-F]{4}) A=[0-9A-F]{4} X=[0-9A-F]{4} Y=[0-9A-F]{4} "
                        "M=[01] Xf=[01] DB=[0-9A-F]{2} PB=[0-9A-F]{2}$");
  const std::regex write("^[0-9A-F]{2}:[0-9A-F]{4}=([0-9A-F]{2}|[0-9A-F]{4}) w[12]$");
  const std::regex exit_line("^# EXIT ([0-9]+) A=[0-9A-F]{4} X=[0-9A-F]{4} Y=[0-9A-F]{4} M=[01] Xf=[01] "
                             "DB=[0-9A-F]{2}$");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.maxcalls ? c.maxcalls : "default limit");
    std::string path = out_path("wlog_percall.txt");
    setenv("MORVEK_WLOG", path.c_str(), 1);
    setenv("MORVEK_WLOG_FUNC_PREFIX", "interp@$00", 1);
    if (c.maxcalls) setenv("MORVEK_WLOG_MAXCALLS", c.maxcalls, 1);
    apply_env();
    ASSERT_TRUE(machine_fixture_load_test_rom("floor_nmi"));
    machine_fixture_run_frames(12, 0, false);
    wlog_reset();
    std::vector<std::string> lines = lines_of(test_file_read(path));
    // CALL n, at least one write, EXIT n; records in order, never nested.
    size_t calls = 0, k = 0;
    while (k < lines.size()) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(lines[k], m, call)) << lines[k];
      EXPECT_EQ(std::stoul(m[1]), calls);
      k++;
      size_t writes = 0;
      while (k < lines.size() && std::regex_match(lines[k], write)) k++, writes++;
      EXPECT_GT(writes, 0u);
      ASSERT_LT(k, lines.size());
      ASSERT_TRUE(std::regex_match(lines[k], m, exit_line)) << lines[k];
      EXPECT_EQ(std::stoul(m[1]), calls);
      k++;
      calls++;
    }
    EXPECT_EQ(calls, c.calls);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("# CALL 0 interp@$00", 0), 0u) << lines[0];
  }
}

} // namespace
