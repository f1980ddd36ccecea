// The GSU's instruction set and plotting against a separate Python model: every
// hand-assembled program of gsu_cases.txt runs on the core until STOP, and its registers,
// flags, banks, colour, cycles and RAM must equal what gsu_model.py computed for it.
#include "coprocessors/superfx.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One parsed case. The defaults hold when a directive is absent. The rom and ram lists keep file
// order, so where two blocks overlap, the later one wins.
struct GsuCase {
  std::string name;
  std::vector<std::pair<u32, std::vector<u8>>> rom, ram;
  std::vector<std::pair<std::string, u32>> set;
  u32 start = 0;
  u32 steps = 10000;
  std::vector<std::pair<u32, u32>> dump;
  bool rom_image = false; /* runs a test cartridge's program: the machine test checks it */
};

std::vector<GsuCase> parse_cases(const std::string &text) {
  std::vector<GsuCase> out;
  std::istringstream lines(text);
  std::string line;
  GsuCase cur;
  while (std::getline(lines, line)) {
    // Without a '#', find gives npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::istringstream w(line);
    std::string word;
    if (!(w >> word)) continue;
    // Takes the next word of the current line as hex. A missing word leaves t empty and yields 0.
    auto hex = [&w]() {
      std::string t;
      w >> t;
      return (u32)strtoul(t.c_str(), nullptr, 16);
    };
    if (word == "case") {
      // Starts from a fresh case, so memory, registers or limits of the previous one cannot leak
      // in.
      cur = GsuCase();
      w >> cur.name;
    } else if (word == "rom" || word == "ram") {
      u32 off = hex();
      std::vector<u8> bytes;
      std::string t;
      while (w >> t) bytes.push_back((u8)strtoul(t.c_str(), nullptr, 16));
      (word == "rom" ? cur.rom : cur.ram).push_back({off, bytes});
    } else if (word == "romfile") {
      cur.rom_image = true;
    } else if (word == "fill") {
      // Separate declarators run left to right, which keeps the operands in file order: "fill 100
      // 4 FF" puts four FF bytes at 0x100.
      u32 off = hex(), len = hex(), v = hex();
      cur.ram.push_back({off, std::vector<u8>(len, (u8)v)});
    } else if (word == "set") {
      std::string name;
      w >> name;
      cur.set.push_back({name, hex()});
    } else if (word == "start") {
      cur.start = hex();
    } else if (word == "steps") {
      // Read in decimal, unlike the operands that go through hex().
      w >> cur.steps;
    } else if (word == "dump") {
      u32 off = hex();
      cur.dump.push_back({off, hex()});
    } else if (word == "end") {
      // Only "end" stores the case; one that lacks it is dropped.
      out.push_back(cur);
    }
  }
  return out;
}

// Each line is a case name followed by key=value words. Values stay text, so they must match the
// core's report digit for digit.
std::map<std::string, std::map<std::string, std::string>> parse_expected(const std::string &text) {
  std::map<std::string, std::map<std::string, std::string>> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream w(line);
    std::string name, kv;
    if (!(w >> name)) continue;
    while (w >> kv) {
      size_t eq = kv.find('=');
      out[name][kv.substr(0, eq)] = kv.substr(eq + 1);
    }
  }
  return out;
}

// Lowercase, with no prefix or leading zeros. 24 bytes hold the 16 digits of a full u64 and the
// terminator.
std::string hex(u64 v) {
  char b[24];
  snprintf(b, sizeof b, "%llx", (unsigned long long)v);
  return b;
}

// Runs a case on the core and reports what the model reports, in its form.
std::map<std::string, std::string> run_on_core(const GsuCase &c) {
  // Both images start zeroed, and a block's offset plus length must stay within their 64 KiB.
  std::vector<u8> rom(0x10000), ram(0x10000);
  for (auto &r : c.rom) memcpy(&rom[r.first], r.second.data(), r.second.size());
  for (auto &r : c.ram) memcpy(&ram[r.first], r.second.data(), r.second.size());
  SuperFx *fx = superfx_new(rom.data(), (u32)rom.size(), ram.data(), (u32)ram.size());
  for (auto &s : c.set) {
    const std::string &n = s.first;
    u32 v = s.second;
    // The digit test keeps ROMBR and RAMBR out of this branch. R14 goes to 0x301C, then 0x301D.
    if (n[0] == 'R' && isdigit((unsigned char)n[1])) {
      int i = atoi(n.c_str() + 1);
      superfx_write_reg(fx, (u16)(0x3000 + i * 2), (u8)v); /* R14 starts a ROM buffer load */
      superfx_write_reg(fx, (u16)(0x3001 + i * 2), (u8)(v >> 8));
    } else if (n == "PBR") fx->pbr = (u8)v;
    else if (n == "ROMBR") fx->rombr = (u8)v;
    else if (n == "RAMBR") fx->rambr = (u8)v;
    else if (n == "CBR") fx->cbr = (u16)v;
    else if (n == "SCBR") fx->scbr = (u8)v;
    else if (n == "SCMR") fx->scmr = (u8)v;
    else if (n == "COLR") fx->colr = (u8)v;
    else if (n == "POR") fx->por = (u8)v;
    else if (n == "CFGR") fx->cfgr = (u8)v;
    else if (n == "CLSR") fx->clsr = (u8)v;
    else ADD_FAILURE() << "unknown register " << n;
  }
  // Comes after the register setup, because the high byte's write to $301F starts the GSU.
  superfx_write_reg(fx, 0x301E, (u8)c.start);
  superfx_write_reg(fx, 0x301F, (u8)(c.start >> 8));
  // Drops cycles the setup may have charged, so the count covers the program alone.
  fx->debt = 0;
  u32 steps = 0;
  // A program that never stops ends at the step limit with G still set in the reported SFR.
  while ((fx->sfr & SFX_SFR_G) && steps < c.steps) {
    superfx_step(fx);
    steps++;
  }
  std::map<std::string, std::string> got;
  for (int i = 0; i < 16; i++) got["R" + std::to_string(i)] = hex(fx->r[i]);
  got["SFR"] = hex(fx->sfr), got["PBR"] = hex(fx->pbr), got["ROMBR"] = hex(fx->rombr);
  got["RAMBR"] = hex(fx->rambr), got["CBR"] = hex(fx->cbr), got["COLR"] = hex(fx->colr);
  // Steps drive debt below zero, so its negation is the cycles spent: -98 is reported as 62.
  got["POR"] = hex(fx->por), got["IRQ"] = hex(fx->irq), got["CYCLES"] = hex((u64)-fx->debt);
  got["STEPS"] = hex(steps);
  for (auto &d : c.dump) {
    std::string h;
    for (u32 i = 0; i < d.second; i++) {
      char b[3];
      // Two digits per byte keep leading zeros; the key carries the offset, as in RAM1000.
      snprintf(b, sizeof b, "%02x", ram[d.first + i]);
      h += b;
    }
    got["RAM" + hex(d.first)] = h;
  }
  superfx_free(fx);
  return got;
}

}  // namespace

TEST(SuperFxModel, HandAssembledProgramsMatchTheModel) {
  std::string cases_text = test_file_read(MORVEK_TEST_SOURCE_DIR "/coprocessors/gsu_cases.txt", "");
  std::string expect_text = test_file_read(MORVEK_GSU_EXPECT, "");
  ASSERT_FALSE(cases_text.empty());
  ASSERT_FALSE(expect_text.empty()) << "the model's output " << MORVEK_GSU_EXPECT << " is missing";
  std::vector<GsuCase> cases = parse_cases(cases_text);
  auto expected = parse_expected(expect_text);
  // With no cases the loop would pass without testing anything.
  ASSERT_FALSE(cases.empty());
  for (const GsuCase &c : cases) {
    if (c.rom_image) continue;
    SCOPED_TRACE(c.name);
    auto it = expected.find(c.name);
    ASSERT_NE(it, expected.end()) << "the model has no result for this case";
    auto got = run_on_core(c);
    // The model's keys decide what is compared. A key the core does not report reads as an empty
    // string and fails against a nonempty value.
    for (auto &kv : it->second) EXPECT_EQ(got[kv.first], kv.second) << kv.first;
  }
}
