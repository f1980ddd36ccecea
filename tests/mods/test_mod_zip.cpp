// ZIP archive reader: the whole-file reader, the central directory walk with its limits
// and messages, the path rule and extraction; archives from Python's zipfile and Info-ZIP
// zip extracted as unzip extracts them.
#include "mods/mod_zip.h"

#include "mod_archive_support.h"
#include "platform/byte_order.h"
#include "platform/hash.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The name and data describe a well-formed member, and each optional replaces one derived value,
// so a test can make a single field disagree with the rest. The builder fills this struct by
// position, so the field order must match the list in add().
struct ZipItem {
  std::string name;
  std::vector<u8> data;
  u16 method = 0;
  u16 flags = 0;
  // Central directory values written in place of the true ones.
  std::optional<u32> crc, compressed_size, size, local_offset;
  std::optional<std::vector<u8>> payload; // bytes stored in place of the encoded data
};

// Builds an archive: local headers with their data, the central directory, the end record.
struct ZipBuilder {
  std::vector<ZipItem> items;
  std::vector<u8> comment;
  // These overrides change the end record alone. The directory bytes are still written in full at
  // their true place, whatever the record claims.
  std::optional<u16> total;
  std::optional<u32> dir_offset, dir_size;

  // The returned reference lets a test set overrides in the same statement. It is valid only until
  // the next add(), which may move the vector's storage.
  ZipItem &add(const std::string &name, const std::string &data, u16 method = 0) {
    items.push_back({name, bytes_of(data), method, 0, {}, {}, {}, {}, {}});
    return items.back();
  }

  // Central records are collected in a second buffer while the local entries are written, because
  // the directory must follow all of them and each record needs its entry's offset.
  std::vector<u8> build() const {
    std::vector<u8> out, dir;
    u8 b[46];
    for (const ZipItem &it : items) {
      // An explicit payload wins, then method 8 gets real DEFLATE framing. Other method numbers,
      // such as 12, store the data unchanged, which is enough for tests that expect a refusal by
      // number.
      const std::vector<u8> payload = it.payload ? *it.payload : it.method == 8 ? deflate_stored(it.data) : it.data;
      // A CRC override goes into the local header as well as the central record; the size and
      // offset overrides below reach the central record alone.
      const u32 crc = it.crc.value_or(crc32_compute(it.data.data(), it.data.size()));
      // Taken before the header is appended, so it is the offset of the signature.
      const u32 local = (u32)out.size();
      le_put32(b, 0x04034B50);
      le_put16(b + 4, 20);
      le_put16(b + 6, it.flags);
      le_put16(b + 8, it.method);
      // Covers both the time and the date field. The writes up to offset 28 fill all 30 bytes, so
      // nothing left in the buffer reaches the local header.
      le_put32(b + 10, 0);
      le_put32(b + 14, crc);
      le_put32(b + 18, (u32)payload.size());
      le_put32(b + 22, (u32)it.data.size());
      le_put16(b + 26, (u16)it.name.size());
      le_put16(b + 28, 0);
      out.insert(out.end(), b, b + 30);
      out.insert(out.end(), it.name.begin(), it.name.end());
      out.insert(out.end(), payload.begin(), payload.end());

      // The central record leaves several fields unwritten, among them the extra and comment
      // lengths. Leftover local header bytes there would shift the position of the next record, so
      // the buffer is cleared first.
      memset(b, 0, sizeof b);
      le_put32(b, 0x02014B50);
      le_put16(b + 4, 20);
      le_put16(b + 6, 20);
      le_put16(b + 8, it.flags);
      le_put16(b + 10, it.method);
      le_put32(b + 16, crc);
      le_put32(b + 20, it.compressed_size.value_or((u32)payload.size()));
      le_put32(b + 24, it.size.value_or((u32)it.data.size()));
      le_put16(b + 28, (u16)it.name.size());
      le_put32(b + 42, it.local_offset.value_or(local));
      dir.insert(dir.end(), b, b + 46);
      dir.insert(dir.end(), it.name.begin(), it.name.end());
    }
    // The directory starts where the last payload ends, so this must be read before the directory
    // is appended.
    const u32 offset = (u32)out.size();
    out.insert(out.end(), dir.begin(), dir.end());
    u8 e[22] = {};
    le_put32(e, 0x06054B50);
    // The end record holds the entry count twice, for this disk and for the whole archive. An
    // override sets both, so they never contradict each other.
    le_put16(e + 8, total.value_or((u16)items.size()));
    le_put16(e + 10, total.value_or((u16)items.size()));
    le_put32(e + 12, dir_size.value_or((u32)dir.size()));
    le_put32(e + 16, dir_offset.value_or(offset));
    le_put16(e + 20, (u16)comment.size());
    out.insert(out.end(), e, e + 22);
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
  }
};

struct DirResult {
  bool ok;
  std::string error;
  std::vector<ModZipEntry> entries;
};

// Starts from an empty list, so the entry count in the result belongs to this archive alone.
DirResult read_dir(const std::vector<u8> &archive) {
  DirResult r;
  r.ok = mod_zip_read_central_directory(archive, r.entries, &r.error);
  return r;
}

// The files are empty, so only the number of entries can reach a limit, not their total size.
ZipBuilder with_entries(u32 count) {
  ZipBuilder z;
  for (u32 i = 0; i < count; i++)
    z.add("f" + std::to_string(i), "");
  return z;
}

// Only the claimed sizes are large; the members hold no data. The directory walk can thus be
// tested at 256 MiB without memory for it, and it accepts the mismatch with the compressed size of
// 0.
ZipBuilder sized(u32 a, u32 b) {
  ZipBuilder z;
  z.add("a", "").size = a;
  z.add("b", "").size = b;
  return z;
}

// Creates a sparse file of `size` bytes whose last 22 bytes are an empty end record.
void sparse_archive(const fs::path &p, u64 size) {
  int fd = open(p.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  // A failed ASSERT leaves only this helper, which is why it must return void. The calling test
  // carries on and fails at its own checks.
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (off_t)size), 0);
  u8 e[22] = {};
  le_put32(e, 0x06054B50);
  // With no comment, the end record has to be the last 22 bytes of the file. Its zero count, size
  // and offset describe an empty directory.
  ASSERT_EQ(pwrite(fd, e, 22, (off_t)size - 22), 22);
  close(fd);
}

} // namespace

// ---- the whole-file reader ----

TEST(ZipReadFile, OpensOnlyRegularFilesWithinTheLimit) {
  const fs::path dir = scratch_dir("read_file");
  // The 9 is a marker: after the three refusals below it must still be the only content.
  std::vector<u8> bytes{9};
  std::string error;

  EXPECT_FALSE(mod_archive_read_file(dir / "missing.snesmod", bytes, &error));
  EXPECT_EQ(error, "cannot open " + (dir / "missing.snesmod").string());
  // Cleared before each call so that a message left from the previous one cannot satisfy the next
  // check.
  error.clear();
  EXPECT_FALSE(mod_archive_read_file(dir, bytes, &error));
  EXPECT_EQ(error, "cannot open " + dir.string());
  error.clear();
  // Opening a FIFO for reading normally blocks until a writer appears, so a reader that opens it
  // that way would hang the test here instead of failing it.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  EXPECT_FALSE(mod_archive_read_file(dir / "fifo", bytes, &error)); // returns, does not wait
  EXPECT_EQ(error, "cannot open " + (dir / "fifo").string());
  EXPECT_EQ(bytes, std::vector<u8>{9});

  write_file(dir / "empty", {});
  error.clear();
  // An empty file is a success and replaces the marker with an empty list; rejecting it as an
  // archive is left to the directory reader.
  EXPECT_TRUE(mod_archive_read_file(dir / "empty", bytes, &error));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(error, "");

  // 256 MiB exactly, and one byte more (sparse files: no disk is spent).
  sparse_archive(dir / "max.snesmod", MOD_ARCHIVE_MAX_BYTES);
  ASSERT_TRUE(mod_archive_read_file(dir / "max.snesmod", bytes, &error));
  EXPECT_EQ(bytes.size(), (size_t)MOD_ARCHIVE_MAX_BYTES);
  std::vector<ModZipEntry> entries;
  EXPECT_TRUE(mod_zip_read_central_directory(bytes, entries, &error));
  EXPECT_TRUE(entries.empty());
  bytes.assign(1, 7);
  sparse_archive(dir / "over.snesmod", MOD_ARCHIVE_MAX_BYTES + 1ull);
  EXPECT_FALSE(mod_archive_read_file(dir / "over.snesmod", bytes, &error));
  EXPECT_EQ(error, "archive is too large");
  EXPECT_EQ(bytes, std::vector<u8>(1, 7)); // a refused file leaves the list as it was
  fs::remove_all(dir);
}

// ---- the central directory ----

TEST(ZipCentralDirectory, CasesAndMessages) {
  ZipBuilder comment_max;
  comment_max.add("a.txt", "a");
  comment_max.comment.assign(65535, 'c');
  // The comment length field has 16 bits and cannot express 65,536, so the bytes are appended to a
  // finished archive. That puts the end record 65,558 bytes before the end, one more than the
  // longest valid comment allows.
  std::vector<u8> comment_over = ZipBuilder().build();
  comment_over.insert(comment_over.end(), 65536, 'c');

  // All bits set in a count or offset is how ZIP says the real value is in a ZIP64 record. The
  // reader is expected to refuse such archives, not to look for that record.
  ZipBuilder zip64_count = with_entries(1);
  zip64_count.total = 0xFFFF;
  ZipBuilder zip64_offset = with_entries(1);
  zip64_offset.dir_offset = 0xFFFFFFFF;
  ZipBuilder wrap_dir = with_entries(1); // offset + size wraps to 0x10 in 32 bits
  wrap_dir.dir_offset = 0xFFFFFFF0;
  wrap_dir.dir_size = 0x20;
  ZipBuilder dir_past_end = with_entries(1);
  dir_past_end.dir_size = 1000;

  ZipBuilder encrypted_stored;
  encrypted_stored.add("e", "x").flags = 1;
  // The same flag is tested with a supported and an unsupported method. Both rows expect the
  // encryption message, so that check has to come before the one on the method.
  ZipBuilder encrypted_method12;
  encrypted_method12.add("e", "x", 12).flags = 1;
  ZipBuilder method12;
  method12.add("m", "x", 12);

  // The claimed directory is 2 * 48 = 96 bytes at offset 0, which lies inside the archive, so the
  // bounds check passes and the signature is what gets refused.
  ZipBuilder wrong_sig = with_entries(2);
  wrong_sig.dir_offset = 0; // a local header where a central one should be
  ZipBuilder short_record = with_entries(1);
  short_record.total = 2; // the second record would be the end record's 22 bytes
  std::vector<u8> truncated_name = with_entries(1).build();
  // Counts back from the end: 22 bytes of end record, then the 46-byte central record with its
  // two-byte name "f0". Offset 28 in that record is the name length, and 60,000 runs far past the
  // archive.
  le_put16(truncated_name.data() + truncated_name.size() - 22 - 46 - 2 + 28, 60000);

  auto named = [](const std::string &name) {
    ZipBuilder z;
    z.add(name, "");
    return z.build();
  };

  struct Case {
    const char *what;
    std::vector<u8> archive;
    const char *error; // "" when it succeeds
    size_t count;
  };
  // The path rows also fix how a refused name is shown: backslashes have become slashes, and
  // control bytes appear as \x with two uppercase hex digits, so byte 0x1B prints as \x1B and does
  // not reach the terminal as an escape.
  const Case cases[] = {
      {"21 bytes", std::vector<u8>(21, 0), "not a ZIP archive", 0},
      {"lone end record", ZipBuilder().build(), "", 0},
      {"no end record", std::vector<u8>(100, 0), "ZIP end record is missing", 0},
      {"comment of 65,535 bytes", comment_max.build(), "", 1},
      {"comment of 65,536 bytes", comment_over, "ZIP end record is missing", 0},
      {"4,096 entries", with_entries(4096).build(), "", 4096},
      {"4,097 entries", with_entries(4097).build(), "ZIP central directory is invalid", 0},
      {"ZIP64 entry count", zip64_count.build(), "ZIP central directory is invalid", 0},
      {"ZIP64 directory offset", zip64_offset.build(), "ZIP central directory is invalid", 0},
      {"directory at 0xFFFFFFF0 of size 0x20", wrap_dir.build(), "ZIP central directory is invalid", 0},
      {"directory past the end", dir_past_end.build(), "ZIP central directory is invalid", 0},
      {"sizes summing to 256 MiB", sized(0x08000000, 0x08000000).build(), "", 2},
      {"sizes summing to 256 MiB + 1", sized(0x08000000, 0x08000001).build(), "expanded archive exceeds the size limit", 0},
      {"sizes 16 and 0xFFFFFFF1 (1 in 32 bits)", sized(16, 0xFFFFFFF1).build(), "expanded archive exceeds the size limit", 0},
      {"encrypted, method 0", encrypted_stored.build(), "encrypted ZIP entries are not supported", 0},
      {"encrypted, method 12", encrypted_method12.build(), "encrypted ZIP entries are not supported", 0},
      {"method 12", method12.build(), "ZIP compression method is not supported", 0},
      {"wrong record signature", wrong_sig.build(), "ZIP entry record is invalid", 0},
      {"record shorter than 46 bytes", short_record.build(), "ZIP entry record is invalid", 0},
      {"name past the end", truncated_name, "ZIP entry name is truncated", 0},
      {"parent escape", named("a\\..\\..\\b"), "unsafe ZIP path: a/../../b", 0},
      {"empty name", named(""), "unsafe ZIP path: ", 0},
      {"dot directory", named("./"), "unsafe ZIP path: ./", 0},
      {"slash only", named("/"), "unsafe ZIP path: /", 0},
      {"NUL in a name", named(std::string("a\0b", 3)), "unsafe ZIP path: a\\x00b", 0},
      {"escape sequence in a name", named("a\x1b[2Jb"), "unsafe ZIP path: a\\x1B[2Jb", 0},
      {"newline in a directory name", named("dir\n/"), "unsafe ZIP path: dir\\x0A/", 0},
  };
  for (const Case &c : cases) {
    DirResult r = read_dir(c.archive);
    EXPECT_EQ(r.ok, c.error[0] == 0) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
    // A refusal yields no entries even when earlier records were good, as in the row summing to
    // 256 MiB + 1, where the first entry alone is within the limit.
    EXPECT_EQ(r.entries.size(), c.count) << c.what;
  }
}

TEST(ZipCentralDirectory, EntryFieldsAppendedInOrder) {
  ZipBuilder z;
  z.add("dir\\sub\\", "");
  z.add("dir\\sub\\file.txt", "hello", 8);
  // The wrong CRC is accepted here, since the directory walk only reports the stored value;
  // extraction is what compares it with the data.
  z.add("top.bin", "xyz").crc = 0x12345678;
  std::vector<u8> archive = z.build();
  // The list starts with one entry to show that the reader appends, unlike mod_archive_read_file,
  // which replaces its output.
  std::vector<ModZipEntry> entries(1);
  entries[0].name = "kept";
  std::string error;
  ASSERT_TRUE(mod_zip_read_central_directory(archive, entries, &error)) << error;
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "kept");
  EXPECT_EQ(entries[1].name, "dir/sub/");
  EXPECT_TRUE(entries[1].is_directory);
  EXPECT_EQ(entries[2].name, "dir/sub/file.txt");
  EXPECT_FALSE(entries[2].is_directory);
  EXPECT_EQ(entries[2].method, 8);
  EXPECT_EQ(entries[2].size, 5u);
  // A stored DEFLATE block adds 5 bytes of framing to the 5 bytes of "hello".
  EXPECT_EQ(entries[2].compressed_size, 10u);
  EXPECT_EQ(entries[2].crc32, crc32_compute("hello", 5));
  EXPECT_EQ(entries[3].crc32, 0x12345678u);
  // The first entry takes a 30-byte header and an 8-byte name, the second a header, a 16-byte name
  // and 10 bytes of payload, so the third starts at 94.
  EXPECT_EQ(entries[3].local_header_offset, (u32)(30 + 8 + 30 + 16 + 10));

  // A refused archive leaves the list as it was.
  ZipBuilder bad;
  // The good entry comes first, so an implementation that appends while it walks would leave five
  // entries.
  bad.add("fine", "");
  bad.add("../bad", "");
  EXPECT_FALSE(mod_zip_read_central_directory(bad.build(), entries, &error));
  EXPECT_EQ(entries.size(), 4u);
}

// ---- the path rule ----

TEST(ZipPathRule, SafeAndUnsafeNames) {
  struct Case {
    std::string name;
    bool safe;
  };
  // A path may step back as long as it never climbs above its root: a/b/../../c returns to depth
  // 0, while a/../../b goes below it. It must also end in a real name, so a/.. and a/ fail. One
  // letter before a colon reads as a drive, but ab:c and 1:x pass. Control bytes below 0x20 are
  // refused, 0x7F and UTF-8 are not, and 512 bytes is the longest name.
  const Case cases[] = {
      {"a", true},          {"a\\b", true},        {"a/../b", true},      {"./a", true},       {"a//b", true},
      {"a/./b", true},      {"...", true},         {"ab:c", true},         {"1:x", true},       {"a/b/../../c", true},
      {std::string(512, 'n'), true},               {"\x7f", true},        {"caf\xc3\xa9", true},
      {"a/..", false},      {"a/.", false},        {"../a", false},       {"./", false},       {"C:x", false},
      {"z:", false},        {"/a", false},         {"\\a", false},        {"", false},         {".", false},
      {"..", false},        {"a/", false},         {"a/b/../../..", false}, {"a/../../b", false},
      {std::string(513, 'n'), false},              {std::string("a\0b", 3), false},
      {"a\tb", false},      {"a\x1f", false},      {"\x01", false},       {"dir\r/x", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(mod_zip_path_is_safe(c.name), c.safe) << "\"" << c.name << "\" (" << c.name.size() << " bytes)";
}

// ---- extraction ----

namespace {

struct Extracted {
  bool ok;
  std::string error;
};

// The entries hold offsets into the archive, so both steps must get the same buffer. Extraction
// runs only after the directory was accepted, and the message comes from whichever step failed.
Extracted extract(const ZipBuilder &z, const fs::path &staging) {
  std::vector<u8> archive = z.build();
  std::vector<ModZipEntry> entries;
  Extracted r;
  r.ok = mod_zip_read_central_directory(archive, entries, &r.error);
  if (r.ok)
    r.ok = mod_zip_extract(archive, entries, staging, &r.error);
  return r;
}

std::string text_of(const fs::path &p) {
  std::vector<u8> b = read_file(p);
  return std::string(b.begin(), b.end());
}

} // namespace

TEST(ZipExtract, WritesTheTree) {
  const fs::path dir = scratch_dir("extract_tree");
  ZipBuilder z;
  z.add("empty_dir/", "");
  // No entry exists for a/ or a/b/, so extraction has to create the parents itself.
  z.add("a/b/c.txt", "deep, no parent entries", 8);
  // The explicit length keeps the NUL in the string. Together with the CR LF it shows that bytes
  // are written without text conversion.
  z.add("stored.bin", std::string("\r\n\0\x01", 4));
  z.add("win\\style.txt", "backslashes");
  z.add("zero.dat", "");
  z.add("zero_deflated.dat", "", 8);
  z.add("same.txt", "first");
  z.add("same.txt", "second, longer", 8);
  // The test creates neither stage nor nested, so extraction must make the whole staging path.
  Extracted r = extract(z, dir / "stage" / "nested");
  ASSERT_TRUE(r.ok) << r.error;
  const fs::path s = dir / "stage" / "nested";
  EXPECT_TRUE(fs::is_directory(s / "empty_dir"));
  EXPECT_EQ(text_of(s / "a/b/c.txt"), "deep, no parent entries");
  EXPECT_EQ(read_file(s / "stored.bin"), bytes_of(std::string("\r\n\0\x01", 4)));
  EXPECT_EQ(text_of(s / "win/style.txt"), "backslashes");
  // An entry without data must still produce a file.
  EXPECT_TRUE(fs::is_regular_file(s / "zero.dat"));
  EXPECT_EQ(fs::file_size(s / "zero.dat"), 0u);
  EXPECT_TRUE(fs::is_regular_file(s / "zero_deflated.dat"));
  EXPECT_EQ(text_of(s / "same.txt"), "second, longer"); // the later entry wins
  fs::remove_all(dir);
}

TEST(ZipExtract, RefusedEntries) {
  const fs::path dir = scratch_dir("extract_refused");
  write_file(dir / "plain_file", bytes_of("x"));

  ZipBuilder stored_sizes; // refused before the CRC, which is wrong too
  ZipItem &ss = stored_sizes.add("s.bin", "abcd");
  ss.compressed_size = 3;
  ss.crc = 0;
  ZipBuilder bad_crc;
  bad_crc.add("dir/x.bin", "data", 8).crc = 1;
  ZipBuilder far_local;
  // In 32 bits 0xFFFFFFF0 plus the 30-byte header wraps to 0xE and would look in range, so the
  // bounds check needs wider arithmetic.
  far_local.add("f", "data").local_offset = 0xFFFFFFF0;
  ZipBuilder not_local;
  // Offset 4 leaves room for a whole header, so only the signature check can refuse it.
  not_local.add("f", "data").local_offset = 4;
  ZipBuilder far_payload;
  // The payload starts at 31, and adding this size wraps to 0xF in 32 bits. The sizes of this
  // stored entry differ as well, yet the payload message is expected, so the bounds are checked
  // first.
  far_payload.add("f", "data").compressed_size = 0xFFFFFFF0;
  ZipBuilder past_payload;
  past_payload.add("f", "data").compressed_size = 200;
  ZipBuilder bad_deflate;
  // The first byte sets both block type bits, a combination DEFLATE reserves, so decoding fails at
  // the first block.
  bad_deflate.add("d/bad.bin", "data", 8).payload = std::vector<u8>{0xFF, 0xFF};
  ZipBuilder short_deflate; // decodes to fewer bytes than the directory says
  short_deflate.add("short.bin", "data", 8).size = 5;
  // In this archive and the next two the entry order matters: the first entry puts on disk what
  // stands in the way of the second.
  ZipBuilder dir_over_file;
  dir_over_file.add("f", "x");
  dir_over_file.add("f/", "");
  ZipBuilder parent_over_file;
  parent_over_file.add("f", "x");
  parent_over_file.add("f/g", "y");
  ZipBuilder file_over_dir;
  file_over_dir.add("d/", "");
  file_over_dir.add("d", "x");

  struct Case {
    const char *what;
    const ZipBuilder *zip;
    fs::path staging;
    std::string error; // a prefix when it ends with ": "
  };
  // Each row has its own staging directory, so what one leaves behind cannot affect another. The
  // row with staging below a file reuses the bad CRC archive and expects the directory message, so
  // staging is created before any data is checked.
  const Case cases[] = {
      {"stored sizes differ", &stored_sizes, dir / "s1", "stored ZIP entry has inconsistent size"},
      {"wrong CRC", &bad_crc, dir / "s2", "ZIP entry checksum failed: dir/x.bin"},
      {"local offset 0xFFFFFFF0", &far_local, dir / "s3", "ZIP local entry is invalid"},
      {"no local signature", &not_local, dir / "s4", "ZIP local entry is invalid"},
      {"payload size 0xFFFFFFF0", &far_payload, dir / "s5", "ZIP entry payload is invalid"},
      {"payload past the end", &past_payload, dir / "s6", "ZIP entry payload is invalid"},
      {"corrupt DEFLATE data", &bad_deflate, dir / "s7", "cannot inflate ZIP entry: d/bad.bin"},
      {"DEFLATE data too short", &short_deflate, dir / "s8", "cannot inflate ZIP entry: short.bin"},
      {"staging below a file", &bad_crc, dir / "plain_file" / "s", "cannot create staging directory: "},
      {"directory over a file", &dir_over_file, dir / "s9", "cannot create archive directory: "},
      {"parent over a file", &parent_over_file, dir / "s10", "cannot create archive parent directory: "},
      {"file over a directory", &file_over_dir, dir / "s11", "cannot extract archive entry: d"},
  };
  for (const Case &c : cases) {
    Extracted r = extract(*c.zip, c.staging);
    EXPECT_FALSE(r.ok) << c.what;
    // Three messages end with a space because text from the system follows, and that text varies.
    // For them the fixed prefix is compared and the length must show that something was added.
    // back() needs a non-empty string, so a row must not leave its error empty.
    if (c.error.back() == ' ') {
      EXPECT_EQ(r.error.substr(0, c.error.size()), c.error) << c.what;
      EXPECT_GT(r.error.size(), c.error.size()) << c.what << ": the system's text follows";
    } else {
      EXPECT_EQ(r.error, c.error) << c.what;
    }
  }
  fs::remove_all(dir);
}

// ---- archives of other tools, against unzip ----

TEST(ZipExtract, MatchesUnzipOnArchivesOfZipfileAndInfoZip) {
  const fs::path dir = scratch_dir("tools");
  const fs::path src = dir / "src";
  fs::create_directories(src / "sub" / "deeper");
  fs::create_directories(src / "empty");
  std::vector<u8> noise(100000);
  // A fixed seed gives the same bytes on every run. The top byte is taken because the low bits of
  // this kind of generator repeat quickly, and the result hardly compresses, unlike the text and
  // the zeros below.
  u32 x = 12345;
  for (u8 &b : noise)
    b = (u8)((x = x * 1103515245u + 12345u) >> 24);
  write_file(src / "noise.bin", noise);
  std::string text;
  for (int i = 0; i < 3000; i++)
    text += "line " + std::to_string(i % 97) + " of the package readme\n";
  write_file(src / "sub" / "readme.txt", bytes_of(text));
  write_file(src / "sub" / "deeper" / "empty.txt", {});
  write_file(src / "zeros.bin", std::vector<u8>(300000, 0));
  write_file(dir / "comment.txt", bytes_of("an archive comment\n"));

  // Only the directory is inside the quotes; a file name appended after them still joins the same
  // shell word.
  const std::string d = "'" + dir.string() + "'";
  // -z reads the archive comment from standard input, so the end record is not the last thing in
  // this file. The archives are written outside src and cannot include themselves.
  ASSERT_EQ(run("cd '" + src.string() + "' && zip -q -r -z ../infozip_deflated.zip . < ../comment.txt"), 0);
  ASSERT_EQ(run("cd '" + src.string() + "' && zip -q -r -0 ../infozip_stored.zip ."), 0);
  // -D leaves out folder entries, so parents must be created from file names, and the empty folder
  // is absent from both extracted trees.
  ASSERT_EQ(run("cd '" + src.string() + "' && zip -q -r -9 -D ../infozip_nodirs.zip ."), 0);
  ASSERT_EQ(run("python3 '" + fixture_script() + "' zip " + d + "/zipfile.zip"), 0);

  for (const char *name : {"infozip_deflated", "infozip_stored", "infozip_nodirs", "zipfile"}) {
    SCOPED_TRACE(name);
    const fs::path archive_path = dir / (std::string(name) + ".zip");
    const fs::path ours = dir / (std::string(name) + "_ours");
    const fs::path theirs = dir / (std::string(name) + "_unzip");
    std::vector<u8> archive;
    std::vector<ModZipEntry> entries;
    std::string error;
    ASSERT_TRUE(mod_archive_read_file(archive_path, archive, &error)) << error;
    ASSERT_TRUE(mod_zip_read_central_directory(archive, entries, &error)) << error;
    ASSERT_FALSE(entries.empty());
    ASSERT_TRUE(mod_zip_extract(archive, entries, ours, &error)) << error;
    ASSERT_EQ(run("unzip -q '" + archive_path.string() + "' -d '" + theirs.string() + "'"), 0);
    // unzip gives each entry the archive's mode, and zipfile's folder entries are rw-
    // without x: a user without root could neither read nor remove what is inside
    // (diff -r compares contents, not modes).
    ASSERT_EQ(run("chmod -R u+rwX '" + theirs.string() + "'"), 0);
    // diff returns 0 only when both trees have the same names and contents, so a file missing on
    // either side fails too.
    EXPECT_EQ(run("diff -r '" + theirs.string() + "' '" + ours.string() + "'"), 0);
  }
  // A failed ASSERT returns before this, which leaves the scratch tree on disk to look at.
  fs::remove_all(dir);
}
