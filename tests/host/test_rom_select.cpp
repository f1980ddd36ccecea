// ROM verification over synthetic images, the header description and checksum, the
// search by name, rom.cfg, the run's accepted dumps and the path resolution.
#include "host/rom_select.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/cart_builder.h"
#include "host_test_dir.h"
#include "platform/atomic_file_internal.h"
#include "platform/hash.h"
#include "support/test_command.h"

namespace {

// Writes two lower-case digits a byte, high nibble first: 0xAB becomes "ab". Rows built from it
// are therefore lower case, and upper() makes the other spelling for the comparisons that must
// ignore case.
std::string hex(const u8 *b, int n) {
  static const char k[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < n; i++) {
    s += k[b[i] >> 4];
    s += k[b[i] & 15];
  }
  return s;
}

// The digests of one image as text. KnownDump rows borrow these strings through c_str(), so a
// Digests object has to outlive, unchanged, the rows that point into it.
struct Digests {
  std::string sha256, sha1, crc32;
};

Digests digests_of(const std::vector<u8> &img) {
  u8 d[32], d1[20];
  sha256_digest(img.data(), img.size(), d);
  sha1_digest(img.data(), img.size(), d1);
  // Eight digits and the terminator. The zero-padded format keeps leading zeros, so a value of
  // 0x1A2B is written "00001A2B". This one is upper case, unlike the two SHA strings.
  char crc[9];
  snprintf(crc, sizeof crc, "%08X", crc32_compute(img.data(), img.size()));
  return {hex(d, 32), hex(d1, 20), crc};
}

std::string upper(std::string s) {
  // The cast to unsigned char matters: toupper is undefined for a negative argument other than
  // EOF, which a plain char above 0x7F can be.
  for (char &c : s) c = (char)toupper((unsigned char)c);
  return s;
}

// A small LoROM image with a convincing header; fill tells images apart.
std::vector<u8> lorom(u8 fill, const char *title = "ELVARIN TEST", u8 region = 1, u8 version = 2) {
  CartDesc d = cart_desc_default(CART_LAYOUT_LOROM, 0x10000);
  d.fill = fill;
  d.title = title;
  d.region = region;
  d.version = version;
  CartImage img = cart_build(&d);
  // The bytes are copied out before cart_image_free releases the builder's buffer; the vector then
  // owns what the tests use.
  std::vector<u8> v(img.data, img.data + img.size);
  cart_image_free(&img);
  return v;
}

// The start of a file that the checker is expected to call a ZIP. Tests extend it to the size they
// need: 3000 bytes in the fixture, 40000 in the loader test.
const u8 k_zip[] = {0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00};

// Holds three cartridge images that differ only in their fill byte, one archive-like image and the
// digests of each. They are members so that the pointers the tests put into their rows stay valid
// for the whole test body.
class RomCheckTest : public HostDirTest {
protected:
  void SetUp() override {
    HostDirTest::SetUp();
    good = lorom(0x00);
    other = lorom(0x11);
    crc_only = lorom(0x22);
    zip.assign(k_zip, k_zip + sizeof k_zip);
    zip.resize(3000, 0x5A);
    dg = digests_of(good);
    d_other = digests_of(other);
    d_crc = digests_of(crc_only);
    d_zip = digests_of(zip);
  }
  std::vector<u8> good, other, crc_only, zip;
  Digests dg, d_other, d_crc, d_zip;

  // Runs rom_check_bytes with the rows of a test. A null msg passes a null buffer of size 0, a
  // null r asks for no result, and a null name selects the short wording. buf starts
  // uninitialised, so the copy into msg relies on a terminated text being written even for a
  // verified image, where it is "".
  i32 check(const std::vector<u8> &bytes, const std::vector<KnownDump> &rows, const std::string &expected,
            RomCheckResult *r, std::string *msg, const char *name = "Elvarin", const char *note = nullptr) {
    char buf[ROM_MESSAGE_SIZE];
    i32 code = rom_check_bytes(bytes.data(), bytes.size(), rows.data(), (i32)rows.size(), expected.c_str(), name,
                               note, r, msg ? buf : nullptr, msg ? sizeof buf : 0);
    if (msg) *msg = buf;
    return code;
  }
};

TEST_F(RomCheckTest, CodesOverSyntheticImages) {
  // Kept in a named string because the row stores only the pointer; c_str() of a temporary would
  // dangle once the statement ended.
  std::string up = upper(d_other.sha256);
  // The position of a row is the dump_index the cases expect. Between them the rows cover a
  // lower-case SHA-256, an upper-case one, a CRC-32 alone and no digest at all.
  std::vector<KnownDump> rows = {
      {"Elvarin (USA)", dg.sha256.c_str(), nullptr, nullptr, nullptr},
      {"Elvarin (Beta)", up.c_str(), nullptr, nullptr, "Betas crash in level 3."},
      {"Elvarin (Proto)", nullptr, nullptr, d_crc.crc32.c_str(), nullptr},
      {"No digest at all", nullptr, nullptr, nullptr, nullptr},
  };
  std::vector<u8> headered(512 + good.size(), 0); /* a copier header of zeros */
  // The image proper starts at offset 512, so digests over the whole vector would differ from dg.
  // The checks after the loop compare with dg to show which bytes were hashed.
  memcpy(headered.data() + 512, good.data(), good.size());

  struct {
    const char *what;
    const std::vector<u8> *bytes;
    i32 code, dump_index;
    const char *archive;
  } cases[] = {
      {"plain accepted dump", &good, ROM_CHECK_VERIFIED, 0, nullptr},
      {"headered copy", &headered, ROM_CHECK_VERIFIED, 0, nullptr},
      {"another known dump (upper-case row)", &other, ROM_CHECK_WRONG, 1, nullptr},
      {"CRC-32 row alone", &crc_only, ROM_CHECK_WRONG, 2, nullptr},
      {"ZIP matching no row", &zip, ROM_CHECK_ARCHIVE, -1, "ZIP"},
  };
  for (const auto &c : cases) {
    RomCheckResult r;
    std::string msg;
    EXPECT_EQ(check(*c.bytes, rows, dg.sha256, &r, &msg), c.code) << c.what;
    EXPECT_EQ(r.code, c.code) << c.what;
    EXPECT_EQ(r.dump_index, c.dump_index) << c.what;
    // EXPECT_STREQ accepts two null pointers as equal, so a null in the table demands that
    // archive_kind is null as well, not merely empty.
    EXPECT_STREQ(r.archive_kind, c.archive) << c.what;
    if (c.code == ROM_CHECK_VERIFIED) {
      EXPECT_EQ(msg, "") << c.what;
    }
  }
  RomCheckResult r;
  check(headered, rows, dg.sha256, &r, nullptr);
  EXPECT_EQ(std::string(r.sha256), dg.sha256); /* the header is left out of the digests */
  EXPECT_EQ(std::string(r.sha1), dg.sha1);
  EXPECT_EQ(std::string(r.crc32), dg.crc32);

  // The same ZIP bytes named by a row are that dump, not an archive; a row without any
  // digest never matches.
  std::vector<KnownDump> zip_rows = {{"No digest", nullptr, "", nullptr, nullptr},
                                     {"Zipped dump", nullptr, d_zip.sha1.c_str(), nullptr, nullptr}};
  EXPECT_EQ(check(zip, zip_rows, dg.sha256, &r, nullptr), ROM_CHECK_WRONG);
  EXPECT_EQ(r.dump_index, 1);
  // Drops the row that carried the SHA-1 and leaves the one without digests. The same ZIP bytes
  // then fall through to the archive check, and an ordinary image ends as not recognised.
  zip_rows.pop_back();
  EXPECT_EQ(check(zip, zip_rows, dg.sha256, &r, nullptr), ROM_CHECK_ARCHIVE);
  EXPECT_EQ(check(other, zip_rows, dg.sha256, &r, nullptr), ROM_CHECK_NOT_RECOGNISED);
  EXPECT_EQ(r.dump_index, -1);

  // The other archive kinds, by their magic and least sizes.
  struct {
    std::vector<u8> bytes;
    const char *kind;
  } magics[] = {
      {{0x50, 0x4B, 0x05, 0x06}, "ZIP"},           {{0x50, 0x4B, 0x07, 0x08}, "ZIP"},
      {{0x50, 0x4B, 0x03}, nullptr},               {{0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}, "7-Zip"},
      {{0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0}, "RAR"}, {{0x52, 0x61, 0x72, 0x21, 0x1A}, nullptr},
      {{0x1F, 0x8B}, "gzip"},                      {{0x1F}, nullptr},
  };
  for (const auto &m : magics) {
    // With an empty row list no digest can match, so the result rests on the leading bytes alone.
    // Entries with a null kind are signatures cut short, such as five of the seven RAR bytes.
    i32 code = check(m.bytes, {}, dg.sha256, &r, nullptr);
    // These inputs are a few bytes long, yet the cut ones are expected as not recognised rather
    // than unplayable: the size refusal is tested through rom_check_file, not through
    // rom_check_bytes.
    EXPECT_EQ(code, m.kind ? ROM_CHECK_ARCHIVE : ROM_CHECK_NOT_RECOGNISED) << m.bytes.size();
    EXPECT_STREQ(r.archive_kind, m.kind);
  }
  EXPECT_EQ(check({}, rows, dg.sha256, &r, nullptr), ROM_CHECK_UNREADABLE);
}

// Both rows match the same image. The CRC-32 row stands first, so taking the first match would
// give index 0 and a wrong-ROM verdict; the row holding the expected SHA-256 has to be preferred,
// which gives index 1.
TEST_F(RomCheckTest, OfTwoMatchingRowsTheOneWithTheExpectedDigestWins) {
  std::vector<KnownDump> rows = {
      {"First (CRC-32 only)", nullptr, nullptr, dg.crc32.c_str(), nullptr},
      {"Second (SHA-256)", dg.sha256.c_str(), nullptr, nullptr, nullptr},
  };
  RomCheckResult r;
  EXPECT_EQ(check(good, rows, dg.sha256, &r, nullptr), ROM_CHECK_VERIFIED);
  EXPECT_EQ(r.dump_index, 1);
  // When neither carries the expected digest the first stays.
  std::string msg;
  // The expected digest now belongs to another image, so neither matching row carries it and the
  // result falls back to index 0.
  EXPECT_EQ(check(good, rows, d_other.sha256, &r, &msg), ROM_CHECK_WRONG);
  EXPECT_EQ(r.dump_index, 0);
  // rfind with position 0 can match only at the start, so this checks a prefix and leaves open
  // what follows the sentence.
  EXPECT_EQ(msg.rfind("This is First (CRC-32 only). Elvarin needs the original ROM (SHA-256 " + d_other.sha256 + ").", 0),
            0u)
      << msg;
}

TEST_F(RomCheckTest, MessagesLongAndShort) {
  // The third row has a digest but no name, which is why its message says "a different ROM"
  // instead of naming a dump.
  std::vector<KnownDump> rows = {
      {"Elvarin (USA)", dg.sha256.c_str(), nullptr, nullptr, nullptr},
      {"Elvarin (Beta)", d_other.sha256.c_str(), nullptr, nullptr, "Betas crash in level 3."},
      {nullptr, nullptr, nullptr, d_crc.crc32.c_str(), nullptr},
  };
  // The wanted dump is described by the name of the row whose SHA-256 equals the expected digest,
  // followed by that digest.
  std::string label = "Elvarin (USA) (SHA-256 " + dg.sha256 + ")";
  // The title carries quotes and a control character. In the messages a quote becomes a blank and
  // the end is trimmed, so SOME "HACK" plus 0x01 reads as SOME, two blanks, HACK. Region 20 adds
  // no region name and version 1 is shown as v1.1.
  std::vector<u8> unknown = lorom(0x33, "SOME \"HACK\"\x01", 20, 1);
  Digests du = digests_of(unknown);
  // A case with a null name expects the short wording, which leaves out both the row's note and
  // the caller's. The long archive message leaves out the caller's note too, since the advice
  // there is to extract the file.
  struct {
    const std::vector<u8> *bytes;
    const char *name, *note;
    std::string want;
  } cases[] = {
      {&other, "Elvarin", "Dump note.",
       "This is Elvarin (Beta). Elvarin needs " + label + ". Betas crash in level 3. Dump note."},
      {&other, nullptr, "Dump note.", "Wrong ROM: this is Elvarin (Beta). Select " + label + "."},
      {&crc_only, "Elvarin", nullptr, "This is a different ROM. Elvarin needs " + label + "."},
      {&unknown, "Elvarin", "Dump note.",
       "Its header reads \"SOME  HACK\" v1.1. This file does not match any known dump (its SHA-256 is " + du.sha256 +
           "). It may be another revision or region, a hack, a translation or a bad dump. Elvarin needs " + label +
           ". Dump note."},
      {&unknown, nullptr, nullptr, "Not a known dump (header \"SOME  HACK\" v1.1). Select " + label + "."},
      {&zip, "Elvarin", "Dump note.",
       "This is a ZIP archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside."},
      {&zip, nullptr, nullptr, "This is a ZIP archive: extract the ROM from it first."},
  };
  for (const auto &c : cases) {
    std::string msg;
    check(*c.bytes, rows, dg.sha256, nullptr, &msg, c.name, c.note);
    EXPECT_EQ(msg, c.want);
  }
  // Without a matching row the wanted dump is "the original ROM".
  std::string msg;
  check(other, {}, dg.sha256, nullptr, &msg, nullptr);
  EXPECT_NE(msg.find("Select the original ROM (SHA-256 " + dg.sha256 + ")."), std::string::npos) << msg;
  // A message buffer too small is cut, never overrun.
  char tiny[24];
  // The buffer has 24 bytes but the call is told 16. The text may use 15 characters and a
  // terminator at index 15, so the 'x' at index 16 must survive.
  memset(tiny, 'x', sizeof tiny);
  rom_check_bytes(other.data(), other.size(), rows.data(), 3, dg.sha256.c_str(), "Elvarin", nullptr, nullptr, tiny,
                  16);
  EXPECT_EQ(strlen(tiny), 15u);
  EXPECT_EQ(tiny[16], 'x');
}

TEST_F(RomCheckTest, FilesReadWholeOrNotAtAll) {
  write("good.sfc", std::string(good.begin(), good.end()));
  write("empty.sfc", "");
  std::vector<KnownDump> rows = {{"Elvarin (USA)", dg.sha256.c_str(), nullptr, nullptr, nullptr}};
  char msg[ROM_MESSAGE_SIZE];
  RomCheckResult r;
  // The bare numbers are result codes: 0 is ROM_CHECK_VERIFIED and 4 is ROM_CHECK_UNREADABLE, as
  // the next test shows by name for the same files. Renumbering the codes would break these lines.
  EXPECT_EQ(rom_check_file("good.sfc", rows.data(), 1, dg.sha256.c_str(), "E", nullptr, &r, msg, sizeof msg), 0);
  EXPECT_EQ(r.dump_index, 0);
  EXPECT_EQ(rom_check_file("gone.sfc", rows.data(), 1, dg.sha256.c_str(), "E", nullptr, &r, msg, sizeof msg), 4);
  EXPECT_STREQ(msg, "This file is not there: it may have been moved, renamed or deleted.");
  EXPECT_EQ(rom_check_file("gone.sfc", rows.data(), 1, dg.sha256.c_str(), nullptr, nullptr, &r, msg, sizeof msg), 4);
  EXPECT_STREQ(msg, "This file is not there.");
  // An empty file is unreadable like a missing one, but has its own text in both wordings, so the
  // user can tell the two apart.
  EXPECT_EQ(rom_check_file("empty.sfc", rows.data(), 1, dg.sha256.c_str(), "E", nullptr, &r, msg, sizeof msg), 4);
  EXPECT_STREQ(msg, "This file is empty.");
  EXPECT_EQ(rom_check_file("empty.sfc", rows.data(), 1, dg.sha256.c_str(), nullptr, nullptr, &r, msg, sizeof msg), 4);
  EXPECT_STREQ(msg, "Cannot read this file (it is empty).");
  // The working folder itself stands in for the file, to reach the case of a path that exists but
  // is a directory.
  EXPECT_EQ(rom_check_file(".", rows.data(), 1, dg.sha256.c_str(), "E", nullptr, &r, msg, sizeof msg), 4);
  EXPECT_STREQ(msg, "This file could not be read: it is a directory, not a file.");
}

// Whether a file can start the game at all: it is read whatever the build accepts (a
// missing one is refused, not waved through), and what the console's cartridge loader
// refuses is refused here, with its reason, before anything is remembered or loaded.
TEST_F(RomCheckTest, AFileTheLoaderRefusesIsRefusedWithOrWithoutADigest) {
  write("good.sfc", std::string(good.begin(), good.end()));
  write("text.sfc", "This is not a ROM file.\n"); /* 24 bytes */
  write("one.sfc", "x");
  // One byte below the least size of 32,768. Together with the next file it pins the boundary:
  // 32,767 bytes are refused and 32,768 are taken.
  write("small.sfc", std::string(32767, '\0'));
  write("smallest.sfc", std::string(32768, '\0')); /* the loader takes it: LoROM */
  std::vector<u8> big_zip(k_zip, k_zip + sizeof k_zip);
  // 40,000 bytes is above the least cartridge size, so this file cannot be refused for being too
  // small; it has to be noticed as an archive.
  big_zip.resize(40000, 0x11);
  write("zipped.sfc", std::string(big_zip.begin(), big_zip.end()));
  // A large enough image with a map mode and chipset the loader does not support. Both values come
  // back in the expected message as map=21 and cartridge type=03.
  CartDesc dsp = cart_desc_default(CART_LAYOUT_HIROM, 0x10000);
  dsp.map_mode = 0x21;
  dsp.chipset = 0x03;
  CartImage dsp_img = cart_build(&dsp);
  write("dsp.sfc", std::string((const char *)dsp_img.data, dsp_img.size));
  cart_image_free(&dsp_img);
  std::vector<KnownDump> rows = {{"Elvarin (USA)", dg.sha256.c_str(), nullptr, nullptr, nullptr}};
  // Each file has one code and two texts: long_msg for a call with a name, short_msg for a call
  // without one. The one-byte file also checks the singular "1 byte".
  struct {
    const char *file;
    i32 code;
    const char *long_msg, *short_msg;
  } cases[] = {
      {"good.sfc", ROM_CHECK_VERIFIED, "", ""},
      {"smallest.sfc", ROM_CHECK_VERIFIED, "", ""},
      {"gone.sfc", ROM_CHECK_UNREADABLE, "This file is not there: it may have been moved, renamed or deleted.",
       "This file is not there."},
      {".", ROM_CHECK_UNREADABLE, "This file could not be read: it is a directory, not a file.",
       "Cannot read this file: it is a directory, not a file."},
      {"text.sfc", ROM_CHECK_UNPLAYABLE,
       "This file is too small to be a ROM: 24 bytes, where a cartridge image has at least 32,768.",
       "Too small to be a ROM (24 bytes)."},
      {"one.sfc", ROM_CHECK_UNPLAYABLE,
       "This file is too small to be a ROM: 1 byte, where a cartridge image has at least 32,768.",
       "Too small to be a ROM (1 byte)."},
      {"small.sfc", ROM_CHECK_UNPLAYABLE,
       "This file is too small to be a ROM: 32767 bytes, where a cartridge image has at least 32,768.",
       "Too small to be a ROM (32767 bytes)."},
      {"zipped.sfc", ROM_CHECK_ARCHIVE,
       "This is a ZIP archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside.",
       "This is a ZIP archive: extract the ROM from it first."},
      {"dsp.sfc", ROM_CHECK_UNPLAYABLE,
       "The console cannot start this cartridge: unsupported NEC DSP board (map=21, cartridge type=03).",
       "Cannot start this cartridge: unsupported NEC DSP board (map=21, cartridge type=03)."},
  };
  char msg[ROM_MESSAGE_SIZE];
  for (const auto &c : cases) {
    // The build names no accepted dump ("" or null): the loader alone decides.
    for (const char *expected : {"", (const char *)nullptr}) {
      RomCheckResult r;
      EXPECT_EQ(rom_check_file(c.file, rows.data(), 1, expected, "E", nullptr, &r, msg, sizeof msg), c.code) << c.file;
      EXPECT_EQ(r.code, c.code) << c.file;
      EXPECT_STREQ(msg, c.long_msg) << c.file;
      // The second call passes neither a name nor a result. The code must stay the same, since
      // both affect only what is reported.
      EXPECT_EQ(rom_check_file(c.file, rows.data(), 1, expected, nullptr, nullptr, nullptr, msg, sizeof msg), c.code);
      EXPECT_STREQ(msg, c.short_msg) << c.file;
    }
    // With a digest the refusals stand; the accepted dump passes, another image is named.
    const i32 with_digest =
        rom_check_file(c.file, rows.data(), 1, dg.sha256.c_str(), "E", nullptr, nullptr, msg, sizeof msg);
    // smallest.sfc can be played but matches no row, so it is the one file whose code changes once
    // a digest is demanded. For the others the code is the same in both modes.
    if (!strcmp(c.file, "smallest.sfc")) EXPECT_EQ(with_digest, ROM_CHECK_NOT_RECOGNISED);
    else EXPECT_EQ(with_digest, c.code) << c.file;
    // For smallest.sfc with_digest is ROM_CHECK_NOT_RECOGNISED while c.code is ROM_CHECK_VERIFIED,
    // so this also requires that an unrecognised image does not count as refused.
    EXPECT_EQ(rom_check_refused(with_digest), c.code != ROM_CHECK_VERIFIED) << c.file;
  }
  EXPECT_STREQ(rom_check_label(ROM_CHECK_UNPLAYABLE), "Not a playable ROM");
}

TEST(KnownDump, MatchFindAndBuildRom) {
  KnownDump full = {"a", "AB12", "cd34", "EF56", nullptr};
  // A row matches only if the digests it carries all agree, ignoring case. In the next call the
  // two SHA values agree but ef57 differs from EF56, and that is enough to reject it.
  EXPECT_EQ(known_dump_matches(&full, "ab12", "CD34", "ef56"), 1);
  EXPECT_EQ(known_dump_matches(&full, "ab12", "CD34", "ef57"), 0);
  // An empty digest counts as absent, just like a null one. Only the CRC-32 is compared here, so
  // the "zz" values do no harm.
  KnownDump crc = {"c", "", nullptr, "EF56", nullptr};
  EXPECT_EQ(known_dump_matches(&crc, "zz", "zz", "ef56"), 1);
  KnownDump none = {"n", "", "", nullptr, nullptr};
  EXPECT_EQ(known_dump_matches(&none, "ab12", "cd34", "ef56"), 0);
  EXPECT_EQ(known_dump_matches(nullptr, "ab12", "cd34", "ef56"), 0);

  // Rows 1 and 2 both hold ab12; the lower index is returned. Row 0 has an empty SHA-256 and is
  // passed over.
  KnownDump rows[3] = {crc, full, {"b", "ab12", nullptr, nullptr, nullptr}};
  EXPECT_EQ(known_dump_find_sha256(rows, 3, "ab12"), 1);
  EXPECT_EQ(known_dump_find_sha256(rows, 3, "ffff"), -1);
  EXPECT_EQ(known_dump_find_sha256(nullptr, 3, "ab12"), -1);

  std::string sha(64, 'a');
  TitleDescriptor t = g_title_descriptor;
  t.rom_sha256_hex = sha.c_str();
  // g_title now points at a local, so it has to be put back before the test returns. The checks in
  // between are EXPECT, which continue after a failure; an ASSERT would return early and leave a
  // dangling pointer.
  g_title = &t;
  std::string up(64, 'A');
  KnownDump build = {"x", up.c_str(), "11", nullptr, nullptr};
  EXPECT_EQ(known_dump_is_build_rom(&build), 1);
  const char *accepted[2] = {"22", "11"};
  // Without a SHA-256 in the title, the row's SHA-1 "11" is looked up among the accepted hashes.
  // It is the second entry, so lowering the count to 1 below hides it and the match is lost.
  t.rom_sha256_hex = "";
  t.accepted_hashes = accepted;
  t.accepted_hash_count = 2;
  EXPECT_EQ(known_dump_is_build_rom(&build), 1); /* by SHA-1 without a SHA-256 */
  t.accepted_hash_count = 1;
  EXPECT_EQ(known_dump_is_build_rom(&build), 0);
  g_title = &g_title_descriptor;
}

TEST(RomHeader, DescriptionsAndChecksum) {
  // Region 17 is shown by name and region 18 has none, in which case the region part is left out
  // of both texts instead of being shown as a number.
  struct {
    std::vector<u8> img;
    std::string short_text, long_text;
  } cases[] = {
      {lorom(0, "ELVARIN", 1, 2), "header \"ELVARIN\" v1.2, North America", "Its header reads \"ELVARIN\" v1.2 (North America)."},
      {lorom(0, "ELVARIN", 17, 0), "header \"ELVARIN\" v1.0, Australia", "Its header reads \"ELVARIN\" v1.0 (Australia)."},
      {lorom(0, "ELVARIN", 18, 0), "header \"ELVARIN\" v1.0", "Its header reads \"ELVARIN\" v1.0."},
  };
  for (const auto &c : cases) {
    char out[ROM_HEADER_TEXT_SIZE];
    ASSERT_EQ(rom_describe_header(c.img.data(), c.img.size(), 1, out, sizeof out), 1);
    EXPECT_EQ(std::string(out), c.short_text);
    ASSERT_EQ(rom_describe_header_long(c.img.data(), c.img.size(), out, sizeof out), 1);
    EXPECT_EQ(std::string(out), c.long_text);
  }
  // A patched byte: the words still agree, the sum no longer does.
  std::vector<u8> patched = lorom(0, "ELVARIN", 0, 1);
  // Flipping one bit changes the byte sum by 64. The offset lies far below the header at 0x7FC0,
  // so the stored checksum and its complement stay as they were.
  patched[0x100] ^= 0x40;
  char out[ROM_HEADER_TEXT_SIZE];
  ASSERT_EQ(rom_describe_header(patched.data(), patched.size(), 1, out, sizeof out), 1);
  EXPECT_STREQ(out, "header \"ELVARIN\" v1.1, Japan, checksum mismatch");
  // The fourth argument picks the form: 1 gives the short text for a status line, 0 the full
  // sentences that rom_describe_header_long also gives.
  ASSERT_EQ(rom_describe_header(patched.data(), patched.size(), 0, out, sizeof out), 1);
  EXPECT_STREQ(out, "Its header reads \"ELVARIN\" v1.1 (Japan), but its checksum no longer matches, so it has been "
                    "patched or is a bad dump.");
  // Nothing convincing: zeros, and an image shorter than the first header.
  std::vector<u8> zeros(0x10000, 0);
  EXPECT_EQ(rom_describe_header(zeros.data(), zeros.size(), 1, out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  // One byte short of the 64 that a header at 0x7FC0 takes up, so reading it would run past the
  // given size.
  EXPECT_EQ(rom_describe_header(zeros.data(), 0x7FC0 + 63, 1, out, sizeof out), 0);

  // A 12 Mbit image: the first 8 Mbit once, the last 4 Mbit twice.
  std::vector<u8> img(0x180000, 0);
  // The 3 lies in the first 0x100000 bytes and counts once. The 1 lies in the remaining 0x80000
  // bytes, which are summed twice to fill up the next power of two, giving 3 + 2 = 5.
  img[0x1234] = 3;
  img[0x100000 + 0x777] = 1;
  EXPECT_EQ(rom_checksum(img.data(), img.size()), 3 + 2 * 1);
  // The same rule at small sizes: the largest power of two is summed once and the rest repeated to
  // equal it. Three bytes give 1 + 2 + 3 + 3 = 9; five give 1 + 2 + 3 + 4 and four times 5, which
  // is 30.
  struct {
    std::vector<u8> bytes;
    u16 want;
  } sums[] = {{{}, 0}, {{7}, 7}, {{1, 2, 3}, 1 + 2 + 3 + 3}, {{1, 2, 3, 4, 5}, 1 + 2 + 3 + 4 + 5 * 4}};
  for (const auto &s : sums) EXPECT_EQ(rom_checksum(s.bytes.data(), s.bytes.size()), s.want) << s.bytes.size();
}

// Works with a private copy of the title, so a test can change its fields without touching
// g_title_descriptor. g_title points into the fixture, so TearDown has to redirect it before the
// object is destroyed.
class RomFilesTest : public HostDirTest {
protected:
  void SetUp() override {
    HostDirTest::SetUp();
    exe_in_bin();
    title_ = g_title_descriptor;
    title_.rom_file_name = "Game (E).sfc";
    g_title = &title_;
  }
  void TearDown() override {
    g_title = &g_title_descriptor;
    HostDirTest::TearDown();
  }
  TitleDescriptor title_;
};

TEST_F(RomFilesTest, FindRomTriesTheNamesFoldersAndFallbacks) {
  ASSERT_EQ(test_system("mkdir -p w/x 'roms para recompilar'"), 0);
  struct {
    std::vector<std::string> files; /* relative to the test folder */
    std::string want;               /* relative to the test folder; "" = none */
  } cases[] = {
      {{}, ""},
      {{"w/x/Game (E).sfc"}, "w/x/Game (E).sfc"},
      {{"w/Game (E).SMC"}, "w/Game (E).SMC"},
      {{"w/Game (E).SMC", "Game (E).smc"}, "Game (E).smc"}, /* ".smc" before ".SMC" */
      {{"w/Game (E).smc", "bin/Game (E).sfc"}, "bin/Game (E).sfc"},
      {{"roms para recompilar/Game (E).sfc"}, "roms para recompilar/Game (E).sfc"},
      {{"w/x/rom.smc", "w/rom.sfc"}, "w/rom.sfc"}, /* each name under every folder before the next name */
      {{"rom.smc"}, "rom.smc"}, /* "../rom.smc" under "../" */
  };
  for (const auto &c : cases) {
    ASSERT_EQ(test_system("rm -rf w/x/* w/*.* bin/* 'roms para recompilar'/* *.smc *.sfc *.SMC"), 0);
    for (const auto &f : c.files) write(f, "rom");
    // The search starts two levels down, so files in w and in the test folder can be found only
    // through a parent, the ROM folder or the executable's folder.
    ASSERT_EQ(chdir("w/x"), 0);
    // The starting text shows that a failed search empties the buffer: the first case expects "",
    // not "untouched".
    char out[HOST_PATH_SIZE] = "untouched";
    int found = host_find_rom(out, sizeof out);
    // Goes back before the checks, because the next case clears and writes its files by relative
    // path. The result is compared as an absolute path without "../" parts.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    EXPECT_EQ(found, !c.want.empty()) << c.want;
    EXPECT_EQ(std::string(out), c.want.empty() ? "" : dir_ + "/" + c.want);
  }
  title_.rom_file_name = nullptr; /* only the fallbacks */
  write("w/x/rom.sfc", "rom");
  ASSERT_EQ(chdir("w/x"), 0);
  char out[HOST_PATH_SIZE];
  EXPECT_EQ(host_find_rom(out, sizeof out), 1);
  EXPECT_EQ(std::string(out), dir_ + "/w/x/rom.sfc");
}

TEST_F(RomFilesTest, RomCfgHoldsOnePathUpToTheOneLimit) {
  EXPECT_EQ(rom_cfg_write(""), 0);
  EXPECT_FALSE(exists("rom.cfg"));
  char out[HOST_PATH_SIZE];
  EXPECT_EQ(rom_cfg_read(out, sizeof out), 0);
  ASSERT_EQ(rom_cfg_write("/games/a b.sfc"), 1);
  EXPECT_EQ(read("rom.cfg"), "/games/a b.sfc\n");
  EXPECT_EQ(rom_cfg_read(out, sizeof out), 1);
  EXPECT_STREQ(out, "/games/a b.sfc");
  // Only the first line is the path, and the carriage return before its line feed is taken off
  // with it.
  write("rom.cfg", "/games/c.sfc\r\nsecond line\n");
  EXPECT_EQ(rom_cfg_read(out, sizeof out), 1);
  EXPECT_STREQ(out, "/games/c.sfc");
  write("rom.cfg", "\n");
  EXPECT_EQ(rom_cfg_read(out, sizeof out), 0);
  write("rom.cfg", "\xEF\xBB\xBF/games/e.sfc\r\n"); /* a byte-order mark is not part of the path */
  EXPECT_EQ(rom_cfg_read(out, sizeof out), 1);
  EXPECT_STREQ(out, "/games/e.sfc");

  // 1,023 characters fit both ways; 1,024 are refused with a message, never cut.
  std::string longest = "/" + std::string(1022, 'p');
  // One slash and 1022 letters make 1023 characters, which with the terminator fill 1024 bytes.
  ASSERT_EQ(rom_cfg_write(longest.c_str()), 1);
  EXPECT_EQ(rom_cfg_read(out, sizeof out), 1);
  EXPECT_EQ(std::string(out), longest);
  std::string too_long = longest + "q";
  testing::internal::CaptureStderr();
  EXPECT_EQ(rom_cfg_write(too_long.c_str()), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("longer than 1023 characters"), std::string::npos);
  EXPECT_EQ(read("rom.cfg"), longest + "\n");
  // A remembered path that does not fit is refused with its whole length, never cut.
  for (const size_t length : {(size_t)1024, (size_t)4095}) {
    // too_long already has 1024 characters, so the first pass adds none and the second adds 3071
    // to reach 4095. The message must give that length without the line ending.
    write("rom.cfg", too_long + std::string(length - too_long.size(), 'q') + "\r\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(rom_cfg_read(out, sizeof out), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("the remembered path is too long (" + std::to_string(length) +
                                                          " characters; at most 1023)"),
              std::string::npos);
    EXPECT_STREQ(out, "");
  }
  write("rom.cfg", "\xEF\xBB\xBF" + longest + "\n"); /* the mark takes none of the path's room */
  EXPECT_EQ(rom_cfg_read(out, sizeof out), 1);
  EXPECT_EQ(std::string(out), longest);
  // The line holds three bytes of mark and 1024 characters of path; the reported length is 1024,
  // so the mark is not counted.
  write("rom.cfg", "\xEF\xBB\xBF" + too_long + "\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(rom_cfg_read(out, sizeof out), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("is too long (1024 characters; at most 1023)"),
            std::string::npos);
  // The limit is also that of the caller's buffer: the path has 12 characters and cannot fit in 8
  // bytes. The message is captured only to keep it out of the test output.
  char small[8];
  write("rom.cfg", "/games/c.sfc\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(rom_cfg_read(small, sizeof small), 0);
  testing::internal::GetCapturedStderr();

  // The working folder, wherever the executable is (here in bin/): rom.cfg is written
  // where config.ini and the saves are.
  ASSERT_EQ(mkdir("play", 0777), 0);
  ASSERT_EQ(chdir("play"), 0);
  ASSERT_EQ(rom_cfg_write("/games/d.sfc"), 1);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  EXPECT_EQ(read("play/rom.cfg"), "/games/d.sfc\n");
  EXPECT_FALSE(exists("bin/rom.cfg"));
}

// What rom.cfg holds is the path, byte for byte: a line with a NUL byte names no file (cut
// there it would name another one), and a path that begins with the bytes of a byte-order
// mark, which the reader takes off, is written with one before it so it reads back whole.
TEST_F(RomFilesTest, RomCfgTakesNoNulByteAndKeepsALeadingMark) {
  char out[HOST_PATH_SIZE];
  // The explicit lengths keep the bytes after the NUL; built from a plain literal, the string
  // would end there. The NUL is tried at the start, inside the name and after a mark.
  for (const std::string &text : {std::string("\0/games/a.sfc\n", 14), std::string("/games/a\0b.sfc\n", 15),
                                 std::string("\xEF\xBB\xBF/games/\0.sfc\n", 17)}) {
    write("rom.cfg", text);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rom_cfg_read(out, sizeof out), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("holds a NUL byte"), std::string::npos);
    EXPECT_STREQ(out, "");
  }
  // A path that begins with the mark, one made of two marks and nothing else, and one with the
  // mark in the middle. Only a leading mark needs an extra one in the file, as the raw contents
  // checked after the loop show for the last path.
  for (const char *path : {"\xEF\xBB\xBF/games/marked.sfc", "\xEF\xBB\xBF\xEF\xBB\xBF", "/games/\xEF\xBB\xBF.sfc"}) {
    ASSERT_EQ(rom_cfg_write(path), 1);
    EXPECT_EQ(rom_cfg_read(out, sizeof out), 1);
    EXPECT_STREQ(out, path);
  }
  EXPECT_EQ(read("rom.cfg"), "/games/\xEF\xBB\xBF.sfc\n");
}

// rom.cfg is replaced whole or not at all: a write that fails on a full disk keeps the
// path it held and says so; a folder in its place is left alone. A remembered ROM that
// no longer loads is forgotten only while rom.cfg still names it.
TEST_F(RomFilesTest, RomCfgIsWrittenWholeAndForgetsOnlyItsOwnPath) {
  ASSERT_EQ(rom_cfg_write("/games/old.sfc"), 1);
  // The file operations are global, so the whole set is saved and put back right after the failing
  // write; otherwise later writes would fail too.
  const AtomicFileOps saved = g_atomic_file_ops;
  g_atomic_file_ops.flush = host_test_full_disk_flush;
  testing::internal::CaptureStderr();
  EXPECT_EQ(rom_cfg_write("/games/new.sfc"), 0);
  std::string err = testing::internal::GetCapturedStderr();
  g_atomic_file_ops = saved;
  EXPECT_EQ(err, "[Launcher] Could not write " + dir_ +
                     "/rom.cfg (No space left on device); the ROM is not "
                     "remembered.\n");
  EXPECT_EQ(read("rom.cfg"), "/games/old.sfc\n");
  EXPECT_FALSE(exists("rom.cfg.bak"));

  testing::internal::CaptureStderr();
  EXPECT_EQ(rom_cfg_forget("/games/other.sfc", "gone"), 0); /* another path: kept */
  // Forgetting the path that is stored deletes rom.cfg, which also frees the name for the folder
  // created below.
  EXPECT_EQ(rom_cfg_forget("/games/old.sfc", "This file is not there."), 1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[Launcher] Forgetting the remembered ROM /games/old.sfc: This file is not there.\n");
  EXPECT_FALSE(exists("rom.cfg"));

  ASSERT_EQ(mkdir("rom.cfg", 0777), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(rom_cfg_write("/games/new.sfc"), 0);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[Launcher] " + dir_ + "/rom.cfg is a directory, not a file; the ROM is not remembered.\n");
  struct stat st;
  EXPECT_TRUE(stat("rom.cfg", &st) == 0 && S_ISDIR(st.st_mode));
}

TEST_F(RomFilesTest, AcceptedDumpsAndResolution) {
  std::string sha(64, 'b');
  title_.rom_sha256_hex = sha.c_str();
  title_.rom_crc32_hex = "0BADF00D";
  title_.display_name = "Elvarin";
  title_.region = "USA";
  // With a SHA-256 in the title, its own ROM becomes a row, named from the display name and the
  // region in brackets.
  host_known_dumps_build(&title_);
  ASSERT_EQ(g_known_dump_count, 1);
  EXPECT_STREQ(g_known_dumps[0].name, "Elvarin (USA)");
  EXPECT_STREQ(g_known_dumps[0].crc32_hex, "0BADF00D");
  // The same digest in upper case. The title's ROM must be recognised in the second row despite
  // the spelling, so the count stays at 2.
  std::string up(64, 'B');
  KnownDump rows[2] = {{"Beta", "cc", nullptr, nullptr, nullptr}, {"Listed", up.c_str(), nullptr, nullptr, nullptr}};
  title_.known_dumps = rows;
  title_.known_dump_count = 2;
  host_known_dumps_build(&title_);
  EXPECT_EQ(g_known_dump_count, 2); /* already listed: nothing appended */
  title_.rom_sha256_hex = "";
  // A negative count is treated as no rows. The title still has its CRC-32 here, but with the
  // SHA-256 emptied that is not enough to add a row for it.
  title_.known_dump_count = -3;
  host_known_dumps_build(&title_);
  EXPECT_EQ(g_known_dump_count, 0);

  // A relative path that names no file here is found under "../" and made absolute.
  ASSERT_EQ(mkdir("sub", 0777), 0);
  write("game.sfc", "rom");
  ASSERT_EQ(chdir("sub"), 0);
  char path[HOST_PATH_SIZE] = "game.sfc";
  EXPECT_EQ(host_rom_resolve(path, sizeof path), 1);
  EXPECT_EQ(std::string(path), dir_ + "/game.sfc");
  char missing[HOST_PATH_SIZE] = "nowhere.sfc";
  // The call reports failure but still rewrites the buffer, as an absolute path under the current
  // folder, so callers cannot expect their original text back.
  EXPECT_EQ(host_rom_resolve(missing, sizeof missing), 0);
  EXPECT_EQ(std::string(missing), dir_ + "/sub/nowhere.sfc");
}

} // namespace
