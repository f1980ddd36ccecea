// Helpers shared by the DEFLATE and ZIP tests: a DEFLATE bit writer, byte-list file and
// process helpers, and per-process scratch folders.
#pragma once
#include "platform/types.h"
#include "support/test_files.h"
#include "support/test_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Writes fields least significant bit first and Huffman codes most significant bit first,
// as RFC 1951 packs them.
struct BitWriter {
  std::vector<u8> bytes;
  u32 bitpos = 0; // bits used in the last byte, 0 = start a new byte

  void put(u32 value, u32 nbits) {
    for (u32 i = 0; i < nbits; i++) {
      if (bitpos == 0)
        bytes.push_back(0);
      bytes.back() |= (u8)(((value >> i) & 1) << bitpos);
      bitpos = (bitpos + 1) & 7;
    }
  }
  void put_code(u32 code, u32 len) {
    for (u32 i = len; i-- > 0;)
      put((code >> i) & 1, 1);
  }
  void align() { bitpos = 0; }
  void put_bytes(const std::vector<u8> &b) {
    align();
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
};

// A raw DEFLATE stream of one final stored block holding `data` (at most 65,535 bytes).
inline std::vector<u8> deflate_stored(const std::vector<u8> &data) {
  BitWriter w;
  w.put(1, 1);
  w.put(0, 2);
  w.align();
  w.put((u32)data.size(), 16);
  w.put((u32)data.size() ^ 0xFFFF, 16);
  w.put_bytes(data);
  return w.bytes;
}

inline std::vector<u8> bytes_of(const std::string &s) { return std::vector<u8>(s.begin(), s.end()); }

// Removes the scratch folders a test made when the test ends; a failed test's folders
// stay for a look.
class ScratchCleaner : public testing::EmptyTestEventListener {
public:
  std::vector<std::filesystem::path> dirs;
  void OnTestEnd(const testing::TestInfo &info) override {
    for (const auto &d : dirs) {
      std::error_code ec;
      if (!info.result()->Failed()) std::filesystem::remove_all(d, ec);
    }
    dirs.clear();
  }
};

inline ScratchCleaner &scratch_cleaner() {
  static ScratchCleaner *cleaner = [] {
    ScratchCleaner *c = new ScratchCleaner; /* owned by gtest's listener list from here on */
    testing::UnitTest::GetInstance()->listeners().Append(c);
    return c;
  }();
  return *cleaner;
}

// A folder for this test process under the build's test output, emptied first, removed
// when the test ends.
inline std::filesystem::path scratch_dir(const std::string &name) {
  std::filesystem::path p = std::filesystem::path(MORVEK_TEST_OUT_DIR) / ("mods_" + name + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  scratch_cleaner().dirs.push_back(p);
  return p;
}

inline std::vector<u8> read_file(const std::filesystem::path &p) { return bytes_of(test_file_read(p.string(), "")); }

inline void write_file(const std::filesystem::path &p, const std::vector<u8> &bytes) {
  test_file_write(p.string(), std::string(bytes.begin(), bytes.end()));
}

// Runs a shell command; its exit status (0 = success).
inline int run(const std::string &command) {
  int rc = test_system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline std::string fixture_script() { return std::string(MORVEK_MODS_TEST_DIR) + "/archive/make_fixtures.py"; }
