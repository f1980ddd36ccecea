// Game file selection and ROM identification: one table over synthetic files whose
// digests are checked against Python's hashlib and zlib, golden texts for the needed
// phrase and the detail block, and the selection's errors (missing, empty, not a regular
// file, too large, too long a path).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "launcher_fixture.h"
#include "launcher_lib/game_file.h"

namespace {

// The expected messages and golden texts below spell this name out literally, so changing it here
// means changing them too.
#define TITLE "Super Test"

// A linear congruential generator: the same size and seed give the same bytes in every run, which
// lets fixed golden digests name a generated file. The byte comes from bits 16 to 23 because the
// low bits of such a generator repeat after short periods. The unsigned arithmetic wraps by
// definition, so no step overflows.
std::string pattern_bytes(size_t n, unsigned seed) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; i++) {
    seed = seed * 1103515245u + 12345u;
    s[i] = (char)(seed >> 16);
  }
  return s;
}

std::string script() { return std::string(MORVEK_TEST_SOURCE_DIR) + "/launcher_lib/rom_digests.py"; }

struct Digests {
  // The order matches the script's output line, so python_digests can fill the struct by position.
  std::string sha256, sha1, crc; /* lowercase, lowercase, upper-case */
};

// Python's digests of each file's bytes from its offset, in one run for a whole table;
// `before` holds commands run first (the archives).
std::vector<Digests> python_digests(const std::vector<std::pair<std::string, size_t>> &files,
                                    const std::string &before = "") {
  // The archive commands precede the digest commands because a ZIP file must exist before its
  // bytes are hashed. Paths are wrapped in single quotes, so they must not contain one.
  std::string cmd = "python3 '" + script() + "'" + before;
  for (const auto &f : files) cmd += " digest '" + f.first + "' " + std::to_string(f.second);
  std::string text;
  // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions returning
  // void.
  EXPECT_EQ(run_command(cmd, &text), 0) << cmd;
  std::vector<Digests> all;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a newline still counts; pos then ends up past the text and stops the
    // loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // The first and last space split the three fields: in "aa bb cc" x is 2 and y is 5, giving
    // "aa", "bb" and "cc". A line with fewer than two spaces is skipped and then shows up in the
    // size check below.
    size_t x = line.find(' '), y = line.rfind(' ');
    if (x == std::string::npos || x == y) continue;
    all.push_back({line.substr(0, x), line.substr(x + 1, y - x - 1), line.substr(y + 1)});
  }
  EXPECT_EQ(all.size(), files.size()) << text;
  // Callers index the result by file position, so a short output is padded with empty digests
  // instead of being read past its end.
  all.resize(files.size());
  return all;
}

Digests python_digests(const std::string &path, size_t offset) { return python_digests({{path, offset}})[0]; }

// The cast to unsigned char matters: toupper is undefined for negative values other than EOF.
std::string upper(std::string s) {
  for (char &c : s) c = (char)toupper((unsigned char)c);
  return s;
}

// Each pair of digits becomes one byte, so "cc" gives 0xCC and 64 digits fill a 32-byte row. The
// caller provides hex.size() / 2 bytes of room; an odd last digit is ignored.
void hex_to_bytes(const std::string &hex, u8 *out) {
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out[i / 2] = (u8)std::stoul(hex.substr(i, 2), nullptr, 16);
}

class GameFileTest : public LauncherDirTest {
protected:
  // These defaults hold for the tests that do not replace them. IdentificationTable clears the
  // whole context for each case and restores only the title.
  void SetUp() override {
    LauncherDirTest::SetUp();
    ctx_->title_name = TITLE;
    ctx_->console = &g_tolv_console_snes;
  }
  // Returns a copy, so the text outlives the local buffer and EXPECT_EQ compares contents instead
  // of pointers.
  std::string status_line() {
    char line[64];
    tolv_rom_status_line(ctx_, line, sizeof line);
    return line;
  }

public:
  // Storage the context points into while a case runs.
  u8 sha256_rows_[2][32] = {};
  // Public because the setup lambdas reach these members through a GameFileTest pointer; from the
  // derived class that TEST_F creates, protected access would not compile that way.
  const char *sha1_rows_[1] = {};
  // The rows hold bare pointers, and the context gets data(), so the vector must not be changed
  // between a case's setup and its last check.
  std::vector<TolvKnownDump> dumps_;
  // Owns the digest strings that rows point to. Finish editing a string before taking its c_str(),
  // as a later change may move or alter the text.
  std::string texts_[4];
};

// One row of the table: the file to generate, an optional change to the context, and what the
// context must hold after selection.
struct IdCase {
  const char *name;
  std::string bytes; /* the file, or the file inside the ZIP archive */
  bool zip;
  long offset; /* where the digests start; -1: not compared */
  // Runs on a freshly cleared context before the file is selected. It receives Python's digests so
  // a case can build a matching or differing entry without hard-coding them; null leaves only the
  // title set.
  std::function<void(TolvContext *, const Digests &, GameFileTest *)> setup;
  // In the table 1 goes with "ROM verified", 2 with "ROM not verified", 3 with "Wrong ROM", 4 with
  // "ROM not recognized" and 5 with the archive lines.
  int status;
  const char *status_line;
  const char *identified_as;
  std::string message;
};

// The 64-digit text of a sha256_rows_ row as the test resets it, quoted in an expected message.
const char *const k_unknown_sha256 = "0000000000000000000000000000000000000000000000000000000000000000";

// Works in two passes: the first writes all files and collects the commands, then a single Python
// run computes the digests, and the second pass selects each file and compares. Starting Python
// once per case would be much slower.
TEST_F(GameFileTest, IdentificationTable) {
  // The expected offsets follow from the sizes. 1049088 is 1048576 + 512, and 4 + 1532 = 1536 is
  // 1024 + 512, so both are hashed from byte 512. With the iNES magic, 4 + 13 = 17 bytes leave one
  // byte after the 16-byte header, while 4 + 12 = 16 leave none, so that file is hashed whole.
  const std::vector<IdCase> cases = {
      {"copier header on 1 MiB", pattern_bytes(1049088, 1), false, 512, nullptr, 2, "ROM not verified", "", ""},
      {"1 MiB without header", pattern_bytes(1048576, 2), false, 0, nullptr, 2, "ROM not verified", "", ""},
      {"iNES header on 17 bytes", std::string("NES\x1A", 4) + pattern_bytes(13, 3), false, 16, nullptr, 2,
       "ROM not verified", "", ""},
      {"NES and another byte falls to the 512 rule", "NESX" + pattern_bytes(1532, 4), false, 512, nullptr, 2,
       "ROM not verified", "", ""},
      {"iNES magic on 16 bytes is not a header", std::string("NES\x1A", 4) + pattern_bytes(12, 5), false, 0,
       nullptr, 2, "ROM not verified", "", ""},
      {"CRC-32 alone does not verify against CRC-32 and SHA-256", pattern_bytes(4096, 6), false, 0,
       [](TolvContext *c, const Digests &d, GameFileTest *t) {
         // The CRC-32 is the file's own, but the accepted SHA-256 row is not, so the expected
         // status is 4: where both are given, a CRC match is not enough.
         c->has_build_crc32 = 1;
         c->build_crc32 = (u32)std::stoul(d.crc, nullptr, 16);
         c->accepted_sha256 = t->sha256_rows_;
         c->accepted_sha256_count = 1;
         // The note is expected at the very end of the message, after the needed phrase.
         c->wrong_rom_note = "Renaming a file does not change which dump it is.";
       },
       4, "ROM not recognized", "",
       "This file matches no known dump: it may be another revision or region, a hack, a translation or a bad dump. "
       "Super Test needs the ROM it was built from (SHA-256 " +
           std::string(k_unknown_sha256) + "). Renaming a file does not change which dump it is."},
      {"an accepted CRC-only dump verifies where the build digests do not", pattern_bytes(4096, 6), false, 0,
       [](TolvContext *c, const Digests &d, GameFileTest *t) {
         // Same file and same build digests as the case before; the only difference is the
         // accepted dump row added below, which turns status 4 into 1.
         c->has_build_crc32 = 1;
         c->build_crc32 = (u32)std::stoul(d.crc, nullptr, 16);
         c->accepted_sha256 = t->sha256_rows_;
         c->accepted_sha256_count = 1;
         t->texts_[0] = d.crc;
         t->dumps_ = {{"Rev 1", "", "", t->texts_[0].c_str(), 1, ""}};
         c->known_dumps = t->dumps_.data();
         c->known_dump_count = 1;
       },
       1, "ROM verified", "Rev 1", ""},
      {"an upper-case accepted SHA-1 matches", pattern_bytes(3000, 8), false, 0,
       [](TolvContext *c, const Digests &d, GameFileTest *t) {
         // Python prints SHA-1 in lowercase, so this matches only if the comparison ignores case.
         t->texts_[0] = upper(d.sha1);
         t->sha1_rows_[0] = t->texts_[0].c_str();
         c->accepted_sha1 = t->sha1_rows_;
         c->accepted_sha1_count = 1;
       },
       1, "ROM verified", "", ""},
      {"a CRC-only row matches, a row without digests never", pattern_bytes(5000, 9), false, 0,
       [](TolvContext *c, const Digests &d, GameFileTest *t) {
         t->texts_[0] = "f" + std::string(63, '0');
         t->texts_[1] = d.crc;
         // Python prints the CRC in upper case; lowering it here checks the opposite direction
         // from the SHA-1 case.
         for (char &ch : t->texts_[1]) ch = (char)tolower((unsigned char)ch);
         // The fifth field marks a dump as accepted. The first row is accepted and comes first, so
         // if empty digests counted as a match the result would be 1. Instead the Europe row
         // matches with 0, giving status 3, its own note at the end of the message, and the two
         // accepted rows as the needed ones.
         t->dumps_ = {{"No digests", "", "", "", 1, "never"},
                      {"Europe", "", "", t->texts_[1].c_str(), 0, "Europe runs at 50 Hz."},
                      {"USA", t->texts_[0].c_str(), "", "", 1, ""}};
         c->known_dumps = t->dumps_.data();
         c->known_dump_count = 3;
       },
       3, "Wrong ROM", "Europe",
       "This is Europe. Super Test needs No digests or USA (SHA-256 f000000000000000000000000000000000000000000000000"
       "000000000000000). Europe runs at 50 Hz."},
      {"a ZIP archive names its kind and the noun twice", pattern_bytes(2048, 7), true, -1,
       [](TolvContext *c, const Digests &, GameFileTest *) {
         // A build digest is set so there is something to verify against; the archive status must
         // still win over "not recognized".
         c->has_build_crc32 = 1;
         c->build_crc32 = 0x12345678;
         // Replaces "ROM" in the status line and at both places in the message; the gzip case
         // leaves it unset and expects "ROM".
         c->media_noun = "Cartridge";
       },
       5, "Archive, not a Cartridge", "",
       "This is a ZIP archive, not a Cartridge. Extract it first, then select the Cartridge file that was inside."},
      {"three bytes 1F 8B are gzip", "\x1F\x8B\x08", false, 0,
       [](TolvContext *c, const Digests &, GameFileTest *) {
         c->has_build_crc32 = 1;
         c->build_crc32 = 0x12345678;
       },
       5, "Archive, not a ROM", "",
       "This is a gzip archive, not a ROM. Extract it first, then select the ROM file that was inside."},
      {"one byte is never an archive", "\x1F", false, 0,
       [](TolvContext *c, const Digests &, GameFileTest *) {
         // One byte holds only half of the two-byte gzip signature, so the file goes through
         // ordinary verification and ends as unrecognized.
         c->has_build_crc32 = 1;
         c->build_crc32 = 0x12345678;
       },
       4, "ROM not recognized", "",
       "This file matches no known dump: it may be another revision or region, a hack, a translation or a bad dump. "
       "Super Test needs the ROM it was built from (CRC32 12345678)."},
      {"nothing to verify against", pattern_bytes(100, 10), false, 0,
       [](TolvContext *c, const Digests &, GameFileTest *t) {
         // The only row is not accepted and there is no build digest, so a file that misses it
         // stays at status 2 instead of 4.
         t->dumps_ = {{"Other", "", "", "00000000", 0, ""}};
         c->known_dumps = t->dumps_.data();
         c->known_dump_count = 1;
       },
       2, "ROM not verified", "", ""},
  };
  // Kept in step with cases: files[i] and digests[i] belong to cases[i], so every case adds an
  // entry, even one whose digests are not compared.
  std::vector<std::pair<std::string, size_t>> files;
  std::string archives;
  for (size_t i = 0; i < cases.size(); i++) {
    const IdCase &c = cases[i];
    const std::string name = "case" + std::to_string(i) + (c.zip ? ".zip" : ".bin");
    const std::string inner = "inner" + std::to_string(i) + ".sfc";
    // For a ZIP case only the inner file is written here; the script packs it as game.sfc into the
    // archive, which does not exist until python_digests runs.
    write(c.zip ? inner : name, c.bytes);
    if (c.zip) archives += " zip '" + name + "' game.sfc '" + inner + "'";
    // Offset -1 becomes 0, since casting it to size_t would give a huge number; the comparison of
    // those digests is skipped later.
    files.push_back({name, c.offset < 0 ? 0 : (size_t)c.offset});
  }
  const std::vector<Digests> digests = python_digests(files, archives);
  for (size_t i = 0; i < cases.size(); i++) {
    const IdCase &c = cases[i];
    const std::string &file = files[i].first;
    const Digests &d = digests[i];
    SCOPED_TRACE(c.name);
    // Also drops the console that SetUp chose, so the cases run without one. Clearing everything
    // keeps digests, dumps and notes of one case from reaching the next.
    memset(ctx_, 0, sizeof *ctx_);
    ctx_->title_name = TITLE;
    dumps_.clear();
    memset(sha256_rows_, 0, sizeof sha256_rows_);
    // Must come before the selection, which identifies the file at once using whatever the context
    // holds.
    if (c.setup) c.setup(ctx_, d, this);
    tolv_select_game_file(ctx_, file.c_str());
    EXPECT_EQ(ctx_->rom_selected, 1);
    EXPECT_EQ(ctx_->rom_status, c.status);
    EXPECT_EQ(status_line(), c.status_line);
    EXPECT_STREQ(ctx_->rom_identified_as, c.identified_as);
    EXPECT_EQ(ctx_->rom_message, c.message);
    if (c.offset >= 0) {
      EXPECT_EQ(ctx_->rom_sha256_hex, d.sha256);
      EXPECT_EQ(ctx_->rom_sha1_hex, d.sha1);
      EXPECT_EQ(ctx_->rom_crc_hex, d.crc);
    }
  }
}

TEST_F(GameFileTest, DigestsOfOneMebibyteWithAndWithoutHeaderAndTheSizeText) {
  // The header's bytes differ from the body's start, so hashing from the wrong byte shows.
  write("headered.smc", pattern_bytes(512, 99) + pattern_bytes(1048576, 1));
  tolv_select_game_file(ctx_, "headered.smc");
  const Digests body = python_digests("headered.smc", 512);
  EXPECT_EQ(ctx_->rom_sha256_hex, body.sha256);
  EXPECT_STREQ(ctx_->rom_size_text, "1.00 MB (8 Mbit)");
  EXPECT_STREQ(ctx_->rom_file_name, "headered.smc");
  // The same body without the header hashes the same.
  write("plain.sfc", pattern_bytes(1048576, 1));
  // An absolute path this time: the file name must still be the last component only.
  tolv_select_game_file(ctx_, abs("plain.sfc").c_str());
  EXPECT_EQ(ctx_->rom_sha256_hex, body.sha256);
  EXPECT_EQ(ctx_->rom_crc_hex, body.crc);
  EXPECT_STREQ(ctx_->rom_file_name, "plain.sfc");
}

// Collects one phrase per line while removing sources one by one, then compares all lines with a
// single fixture.
TEST_F(GameFileTest, NeededPhraseGoldenTexts) {
  char buf[TOLV_REQUIRED_TEXT_SIZE];
  std::string out;
  const std::string sha256_a(64, 'a'), sha1_b(40, 'b');
  // The rows cover a dump with all digests, an empty name, a CRC only, a dump that is not
  // accepted, and a null name.
  const TolvKnownDump with[] = {
      {"USA Rev 0", sha256_a.c_str(), sha1_b.c_str(), "1234ABCD", 1, ""},
      {"", "", sha1_b.c_str(), "", 1, ""},
      {"Japan", "", "", "1234ABCD", 1, ""},
      {"Europe", sha256_a.c_str(), "", "", 0, ""},
      {nullptr, "", "", "", 1, ""},
  };
  ctx_->known_dumps = with;
  ctx_->known_dump_count = 5;
  // Accepted dumps win over the build's own digests.
  u8 row[1][32];
  hex_to_bytes(std::string(64, 'c'), row[0]);
  ctx_->accepted_sha256 = row;
  ctx_->accepted_sha256_count = 1;
  tolv_required_rom_text(ctx_, buf, sizeof buf);
  out += std::string(buf) + "\n";

  // Without accepted dumps: the build's SHA-256, else its first SHA-1, else its CRC-32.
  const TolvKnownDump without[] = {{"Europe", sha256_a.c_str(), "", "", 0, ""}};
  // This single row is not accepted, so it names nothing to ask for and the phrase falls back to
  // the build's digests.
  ctx_->known_dumps = without;
  ctx_->known_dump_count = 1;
  const char *sha1s[] = {"0123456789ABCDEF0123456789abcdef01234567"};
  ctx_->accepted_sha1 = sha1s;
  ctx_->accepted_sha1_count = 1;
  ctx_->has_build_crc32 = 1;
  // Four leading zeros in eight digits, so missing padding would show in the phrase.
  ctx_->build_crc32 = 0xBEEF;
  tolv_required_rom_text(ctx_, buf, sizeof buf);
  out += std::string(buf) + "\n";
  // Zeroing a count is enough to withdraw that digest; the pointer stays set but is no longer to
  // be used.
  ctx_->accepted_sha256_count = 0;
  tolv_required_rom_text(ctx_, buf, sizeof buf);
  out += std::string(buf) + "\n";
  ctx_->accepted_sha1_count = 0;
  tolv_required_rom_text(ctx_, buf, sizeof buf);
  out += std::string(buf) + "\n";
  ctx_->has_build_crc32 = 0;
  tolv_required_rom_text(ctx_, buf, sizeof buf);
  // The brackets keep an empty phrase visible in the golden text.
  out += "[" + std::string(buf) + "]\n";
  EXPECT_EQ(out, launcher_fixture("needed_phrases.txt"));

  // The phrase never overruns a small buffer.
  ctx_->known_dumps = with;
  ctx_->known_dump_count = 5;
  char small[20];
  // Filled with a non-zero byte so the terminator must come from the function itself.
  memset(small, 'x', sizeof small);
  tolv_required_rom_text(ctx_, small, sizeof small);
  // 19 characters plus the terminator fill the 20 bytes exactly.
  EXPECT_STREQ(small, "USA Rev 0 (SHA-256 ");
}

TEST_F(GameFileTest, DetailBlockGoldenText) {
  write("wrong.sfc", pattern_bytes(2048, 12));
  const Digests d = python_digests("wrong.sfc", 0);
  std::string crc = d.crc;
  const std::string sha256_usa(64, 'e');
  // The file matches the second row by SHA-1 and CRC, and that row is not accepted, so the status
  // becomes TOLV_ROM_WRONG.
  const TolvKnownDump dumps[] = {
      {"USA", sha256_usa.c_str(), "", "", 1, ""},
      {"Europe (Beta)", "", d.sha1.c_str(), crc.c_str(), 0, "Beta dumps crash in the last level."},
  };
  ctx_->known_dumps = dumps;
  ctx_->known_dump_count = 2;
  ctx_->wrong_rom_note = "Headered and headerless copies both work.";
  tolv_select_game_file(ctx_, "wrong.sfc");
  ASSERT_EQ(ctx_->rom_status, TOLV_ROM_WRONG);
  char block[2048];
  const size_t n = tolv_rom_details(ctx_, block, sizeof block);
  // The return value is the text length without the terminator.
  EXPECT_EQ(n, strlen(block));
  // The fixture holds the digests of this exact file, so changing its size or seed calls for a new
  // fixture.
  std::string golden = launcher_fixture("details_wrong_dump.txt");
  // The golden text names the digests Python computed for this file.
  EXPECT_NE(golden.find("SHA-256: " + d.sha256 + "\n"), std::string::npos);
  EXPECT_NE(golden.find("SHA-1: " + d.sha1 + "\n"), std::string::npos);
  EXPECT_NE(golden.find("CRC32: " + d.crc + "\n"), std::string::npos);
  EXPECT_EQ(std::string(block), golden);

  // Nothing selected: the title line, the file line and the phrase only.
  tolv_select_game_file(ctx_, nullptr);
  tolv_rom_details(ctx_, block, sizeof block);
  EXPECT_EQ(std::string(block), "Super Test: No ROM loaded\nFile: (none)\nRequired: USA (SHA-256 " + sha256_usa +
                                    ")\n");
  // A null buffer or a size of zero writes nothing and reports length 0.
  EXPECT_EQ(tolv_rom_details(ctx_, nullptr, 10), 0u);
  EXPECT_EQ(tolv_rom_details(ctx_, block, 0), 0u);
}

TEST_F(GameFileTest, SelectionErrors) {
  // Nothing selected.
  tolv_select_game_file(ctx_, "");
  EXPECT_EQ(ctx_->rom_selected, 0);
  EXPECT_STREQ(ctx_->rom_file_name, "(none)");
  EXPECT_STREQ(ctx_->rom_size_text, "--");
  EXPECT_EQ(ctx_->rom_status, 0);
  EXPECT_EQ(status_line(), "No ROM loaded");

  write("empty.sfc", "");
  ASSERT_EQ(mkdir("folder.sfc", 0777), 0);
  ASSERT_EQ(mkfifo("fifo.sfc", 0666), 0);
  struct {
    const char *path;
    const char *message;
  } cases[] = {
      {"missing.sfc", "This file could not be opened. It may have been moved or deleted."},
      {"empty.sfc", "This file is empty."},
      // Opening a FIFO would wait for a writer, a folder reads nothing: neither is opened.
      {"fifo.sfc", "This file could not be opened. It may have been moved or deleted."},
      {"folder.sfc", "This file could not be opened. It may have been moved or deleted."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    tolv_select_game_file(ctx_, c.path);
    // A file that cannot be read still counts as selected: its path stays in the context, with the
    // reason beside it.
    EXPECT_EQ(ctx_->rom_selected, 1);
    EXPECT_STREQ(ctx_->rom_path, c.path);
    EXPECT_EQ(ctx_->rom_status, TOLV_ROM_UNREADABLE);
    EXPECT_STREQ(ctx_->rom_message, c.message);
    EXPECT_STREQ(ctx_->rom_size_text, "--");
    EXPECT_EQ(status_line(), "ROM unreadable");
  }
}

TEST_F(GameFileTest, LargeFilesAreMeasuredAndNotRead) {
  // 512 MiB and one byte: not read. 2 GiB and more: measured, not taken for empty.
  write_sparse("big.sfc", (512ll << 20) + 1);
  tolv_select_game_file(ctx_, "big.sfc");
  EXPECT_EQ(ctx_->rom_status, TOLV_ROM_UNREADABLE);
  EXPECT_STREQ(ctx_->rom_message, "This file is too large to be a ROM.");
  EXPECT_STREQ(ctx_->rom_size_text, "512.00 MB (4096 Mbit)");
  // The empty digest shows that the file was never hashed.
  EXPECT_STREQ(ctx_->rom_sha256_hex, "");

  write_sparse("huge.sfc", (2048ll << 20) + 4096);
  tolv_select_game_file(ctx_, "huge.sfc");
  EXPECT_STREQ(ctx_->rom_message, "This file is too large to be a ROM.");
  EXPECT_STREQ(ctx_->rom_size_text, "2048.00 MB (16384 Mbit)");

  // A disc console measures its file and leaves identification to the disc probe.
  ctx_->console = &g_tolv_console_psx;
  write_sparse("disc.bin", (2048ll << 20) + 4096);
  tolv_select_game_file(ctx_, "disc.bin");
  EXPECT_EQ(ctx_->rom_status, 0);
  EXPECT_STREQ(ctx_->rom_message, "");
  EXPECT_STREQ(ctx_->rom_size_text, "2048.00 MB (16384 Mbit)");
}

TEST_F(GameFileTest, APathTooLongToStoreIsNotSelected) {
  // A valid selection comes first, so the checks at the end prove that the overlong path clears it
  // instead of leaving it in place.
  write("good.sfc", pattern_bytes(64, 1));
  tolv_select_game_file(ctx_, "good.sfc");
  ASSERT_EQ(ctx_->rom_selected, 1);
  // 511 characters still fit; 512 would be cut to another name.
  const std::string fits = std::string(507, 'a') + ".sfc";
  tolv_select_game_file(ctx_, fits.c_str());
  EXPECT_EQ(ctx_->rom_selected, 1);
  EXPECT_EQ(ctx_->rom_path, fits);
  const std::string too_long = std::string(508, 'a') + ".sfc";
  tolv_select_game_file(ctx_, too_long.c_str());
  EXPECT_EQ(ctx_->rom_selected, 0);
  EXPECT_STREQ(ctx_->rom_path, "");
  EXPECT_STREQ(ctx_->rom_file_name, "(none)");
  // Unreadable although nothing is selected, unlike a missing file, which keeps rom_selected at 1.
  EXPECT_EQ(ctx_->rom_status, TOLV_ROM_UNREADABLE);
  EXPECT_STREQ(ctx_->rom_message, "This path is too long to use (more than 511 characters).");
}

TEST_F(GameFileTest, LockedSelectionSbiAndReselectingItself) {
  write("game.sfc", pattern_bytes(64, 1));
  tolv_select_game_file(ctx_, "game.sfc");
  // Selecting the context's own path again (the same buffer) keeps it.
  tolv_select_game_file(ctx_, ctx_->rom_path);
  EXPECT_STREQ(ctx_->rom_path, "game.sfc");
  EXPECT_EQ(ctx_->rom_status, TOLV_ROM_NOT_VERIFIED);

  // A subchannel file never replaces the game file.
  tolv_select_game_file(ctx_, "/discs/TRACK.SBI");
  EXPECT_STREQ(ctx_->rom_path, "game.sfc");
  EXPECT_STREQ(ctx_->notice, "Select a supported disc first, then select its matching SBI file.");

  // Once locked, neither another path nor a null one may change the selection.
  ctx_->selection_locked = 1;
  tolv_select_game_file(ctx_, "other.sfc");
  tolv_select_game_file(ctx_, nullptr);
  EXPECT_STREQ(ctx_->rom_path, "game.sfc");
  // Reset by hand so that the next check can only pass if the file is really identified again.
  ctx_->rom_status = 0;
  tolv_select_game_file(ctx_, "game.sfc");
  EXPECT_EQ(ctx_->rom_status, TOLV_ROM_NOT_VERIFIED) << "the same path is taken again";
}

// The first row meets all conditions and each later row breaks exactly one, so a failing row
// points at the condition that was missed.
TEST_F(GameFileTest, Msu1OfferNeedsAllFiveConditions) {
  write("game.sfc", pattern_bytes(64, 1));
  tolv_select_game_file(ctx_, "game.sfc");
  // Taken from a first selection so the rows can use the file's real CRC; crc ^ 1 differs from it
  // in one bit.
  const u32 crc = (u32)std::stoul(ctx_->rom_crc_hex, nullptr, 16);
  struct {
    const char *name;
    u8 has_msu1;
    const char *ips;
    const char *path;
    u32 build_crc;
    u8 done;
    u8 offered;
  } cases[] = {
      {"all five", 1, "msu1.ips", "game.sfc", crc, 0, 1},
      {"no MSU-1", 0, "msu1.ips", "game.sfc", crc, 0, 0},
      {"no patch path", 1, "", "game.sfc", crc, 0, 0},
      {"nothing selected", 1, "msu1.ips", "", crc, 0, 0},
      {"another dump", 1, "msu1.ips", "game.sfc", crc ^ 1, 0, 0},
      {"already patched", 1, "msu1.ips", "game.sfc", crc, 1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ctx_->has_msu1 = c.has_msu1;
    ctx_->msu1_ips_path = c.ips;
    ctx_->has_build_crc32 = 1;
    ctx_->build_crc32 = c.build_crc;
    ctx_->msu1_patch_done = c.done;
    // Preset to the opposite of the expected value, so a selection that leaves the flag untouched
    // fails in every row.
    ctx_->msu1_patch_offered = 1 - c.offered;
    tolv_select_game_file(ctx_, c.path);
    EXPECT_EQ(ctx_->msu1_patch_offered, c.offered);
  }
}

// The identify hook may fill its whole buffer: its text is cut at the buffer's end.
int fill_hook(void *user, const u8 *data, size_t size, char *out, size_t out_size) {
  *(size_t *)user = size;
  (void)data;
  // Fills every byte and leaves no terminator, so the caller has to end the text itself.
  memset(out, 'x', out_size);
  return 1;
}

TEST_F(GameFileTest, IdentifyHookTextIsCutAtItsBuffer) {
  write("unknown.smc", pattern_bytes(512 + 1024, 3));
  size_t seen = 0;
  ctx_->identify_hook = fill_hook;
  ctx_->identify_user = &seen;
  // Gives the file something to fail against; without it the status would be "not verified". The
  // value itself is left alone and appears as 00000000 in the message.
  ctx_->has_build_crc32 = 1;
  tolv_select_game_file(ctx_, "unknown.smc");
  EXPECT_EQ(seen, 1024u) << "the hook sees the bytes after the header";
  EXPECT_EQ(ctx_->rom_status, TOLV_ROM_UNRECOGNIZED);
  // The hook's text replaces the general guesses about revisions and hacks. The 255 characters are
  // what remains of its buffer after termination, so resizing that buffer changes this number.
  EXPECT_EQ(std::string(ctx_->rom_message),
            "This file matches no known dump. " + std::string(255, 'x') +
                " Super Test needs the ROM it was built from (CRC32 00000000).");
}

// Fixed published vectors, so these checks need neither Python nor a file.
TEST(TolvHashes, LibraryHashesMatchKnownVectors) {
  u8 sha1[20], sha256[32];
  // 40 hex digits for a 20-byte SHA-1, plus the terminator.
  char hex[41];
  tolv_sha1("abc", 3, sha1);
  tolv_hex20(sha1, hex);
  EXPECT_STREQ(hex, "a9993e364706816aba3e25717850c26c9cd0d89d");
  tolv_sha256("abc", 3, sha256);
  // Only the first and last byte are compared, enough to catch a wrong digest or reversed byte
  // order.
  EXPECT_EQ(sha256[0], 0xba);
  EXPECT_EQ(sha256[31], 0xad);
  // The customary check value for CRC-32 over the nine digits; empty input gives 0.
  EXPECT_EQ(tolv_crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(tolv_crc32("", 0), 0u);
}

} // namespace
