// ZIP archive reader. Sections: [file] [central directory] [path rule] [extraction].
// Only the fields the reader needs are read (PKWARE application note, single disk, no
// ZIP64); the central directory's values rule over the local headers', and data
// descriptors are never read. Every sum of an offset and a size is taken in 64 bits, so a
// field near 0xFFFFFFFF cannot wrap past a bounds test.
#include "mods/mod_zip.h"

#include "mods/mod_inflate.h"
#include "platform/byte_order.h"
#include "platform/hash.h"
#include "platform/outside_file.h"

#include <cstdio>
#include <system_error>

namespace {

bool fail(std::string *error, const std::string &message) {
  if (error)
    *error = message;
  return false;
}

// Signatures and fixed sizes of the three records read.
enum : u32 {
  END_RECORD_SIG = 0x06054B50u,
  CENTRAL_HEADER_SIG = 0x02014B50u,
  LOCAL_HEADER_SIG = 0x04034B50u,
  END_RECORD_BYTES = 22,
  CENTRAL_HEADER_BYTES = 46,
  LOCAL_HEADER_BYTES = 30,
  MAX_COMMENT_BYTES = 65535,
};

struct FileCloser {
  FILE *f;
  ~FileCloser() {
    if (f)
      fclose(f);
  }
};

} // namespace

// [file]
bool mod_archive_read_file(const std::filesystem::path &path, std::vector<u8> &bytes, std::string *error) {
  // fopen opens a directory on Linux, and opening a FIFO would wait for a writer: the
  // file is opened without waiting and must be a regular file.
  FileCloser file{platform_open_regular(path.c_str(), nullptr)};
  if (!file.f)
    return fail(error, "cannot open " + path.string());
  if (fseeko(file.f, 0, SEEK_END) != 0)
    return fail(error, "archive is too large");
  off_t size = ftello(file.f);
  if (size < 0 || (u64)size > MOD_ARCHIVE_MAX_BYTES)
    return fail(error, "archive is too large");
  if (fseeko(file.f, 0, SEEK_SET) != 0)
    return fail(error, "cannot read " + path.string());
  std::vector<u8> data((size_t)size);
  if (size > 0 && fread(data.data(), 1, (size_t)size, file.f) != (size_t)size)
    return fail(error, "cannot read " + path.string());
  bytes.swap(data);
  return true;
}

// [central directory]
bool mod_zip_read_central_directory(const std::vector<u8> &archive, std::vector<ModZipEntry> &entries,
                                    std::string *error) {
  const u64 size = archive.size();
  const u8 *a = archive.data();
  if (size < END_RECORD_BYTES)
    return fail(error, "not a ZIP archive");

  // The end record sits behind a comment of at most 65,535 bytes: search backwards from
  // the last place it fits.
  u64 lowest = size - END_RECORD_BYTES > MAX_COMMENT_BYTES ? size - END_RECORD_BYTES - MAX_COMMENT_BYTES : 0;
  u64 end = size - END_RECORD_BYTES;
  for (;; end--) {
    if (le_get32(a + end) == END_RECORD_SIG)
      break;
    if (end == lowest)
      return fail(error, "ZIP end record is missing");
  }

  // An entry count of 0xFFFF or an offset of 0xFFFFFFFF (ZIP64) fails these tests too.
  const u32 total = le_get16(a + end + 10);
  const u32 dir_size = le_get32(a + end + 12);
  const u32 dir_offset = le_get32(a + end + 16);
  if (total > MOD_ZIP_MAX_ENTRIES || (u64)dir_offset + dir_size > size)
    return fail(error, "ZIP central directory is invalid");

  std::vector<ModZipEntry> found;
  u64 expanded = 0;
  u64 at = dir_offset;
  for (u32 i = 0; i < total; i++) {
    if (at > size || size - at < CENTRAL_HEADER_BYTES || le_get32(a + at) != CENTRAL_HEADER_SIG)
      return fail(error, "ZIP entry record is invalid");
    const u8 *h = a + at;
    const u16 flags = le_get16(h + 8);
    ModZipEntry e;
    e.method = le_get16(h + 10);
    if (flags & 1)
      return fail(error, "encrypted ZIP entries are not supported");
    if (e.method != 0 && e.method != 8)
      return fail(error, "ZIP compression method is not supported");
    e.crc32 = le_get32(h + 16);
    e.compressed_size = le_get32(h + 20);
    e.size = le_get32(h + 24);
    const u32 name_len = le_get16(h + 28);
    const u64 record = (u64)CENTRAL_HEADER_BYTES + name_len + le_get16(h + 30) + le_get16(h + 32);
    e.local_header_offset = le_get32(h + 42);
    if (record > size - at)
      return fail(error, "ZIP entry name is truncated");

    e.name.assign((const char *)h + CENTRAL_HEADER_BYTES, name_len);
    for (char &c : e.name)
      if (c == '\\')
        c = '/';
    e.is_directory = !e.name.empty() && e.name.back() == '/';
    if (!mod_zip_path_is_safe(e.is_directory ? e.name.substr(0, e.name.size() - 1) : e.name)) {
      // Control bytes are shown escaped, so the message cannot act on a terminal.
      std::string shown;
      for (unsigned char c : e.name) {
        if (c < 0x20) {
          char hex[5];
          snprintf(hex, sizeof hex, "\\x%02X", c);
          shown += hex;
        } else {
          shown += (char)c;
        }
      }
      return fail(error, "unsafe ZIP path: " + shown);
    }
    expanded += e.size;
    if (expanded > MOD_ARCHIVE_MAX_BYTES)
      return fail(error, "expanded archive exceeds the size limit");
    found.push_back(std::move(e));
    at += record;
  }
  entries.insert(entries.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  return true;
}

// [path rule]
bool mod_zip_path_is_safe(const std::string &name) {
  const size_t n = name.size();
  if (n < 1 || n > MOD_ZIP_MAX_NAME_BYTES || name[0] == '/' || name[0] == '\\')
    return false;
  const char c0 = name[0];
  if (n >= 2 && ((c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z')) && name[1] == ':')
    return false;
  // A NUL would cut the name short in a system call; other control bytes act on the
  // terminal that shows the name.
  for (unsigned char c : name)
    if (c < 0x20)
      return false;
  // Walk the components ("/" and "\" both separate) with a depth count.
  i64 depth = 0;
  size_t start = 0;
  std::string last;
  for (size_t i = 0; i <= n; i++) {
    if (i < n && name[i] != '/' && name[i] != '\\')
      continue;
    last.assign(name, start, i - start);
    if (last == "..") {
      if (--depth < 0)
        return false;
    } else if (!last.empty() && last != ".") {
      depth++;
    }
    start = i + 1;
  }
  return last != "." && last != ".." && !last.empty();
}

// [extraction]
bool mod_zip_extract(const std::vector<u8> &archive, const std::vector<ModZipEntry> &entries,
                     const std::filesystem::path &staging, std::string *error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec)
    return fail(error, "cannot create staging directory: " + ec.message());

  const u64 size = archive.size();
  const u8 *a = archive.data();
  std::vector<u8> inflated;
  for (const ModZipEntry &e : entries) {
    const fs::path target = staging / e.name;
    if (e.is_directory) {
      fs::create_directories(target, ec);
      if (ec)
        return fail(error, "cannot create archive directory: " + ec.message());
      continue;
    }
    const u64 local = e.local_header_offset;
    if (local > size || size - local < LOCAL_HEADER_BYTES || le_get32(a + local) != LOCAL_HEADER_SIG)
      return fail(error, "ZIP local entry is invalid");
    const u64 data_at = local + LOCAL_HEADER_BYTES + le_get16(a + local + 26) + le_get16(a + local + 28);
    if (data_at > size || size - data_at < e.compressed_size)
      return fail(error, "ZIP entry payload is invalid");
    const u8 *data = a + data_at;
    if (e.method == 8) {
      if (!mod_inflate(data, e.compressed_size, e.size, inflated))
        return fail(error, "cannot inflate ZIP entry: " + e.name);
      data = inflated.data();
    } else if (e.compressed_size != e.size) {
      return fail(error, "stored ZIP entry has inconsistent size");
    }
    if (crc32_compute(data, e.size) != e.crc32)
      return fail(error, "ZIP entry checksum failed: " + e.name);
    fs::create_directories(target.parent_path(), ec);
    if (ec)
      return fail(error, "cannot create archive parent directory: " + ec.message());
    FileCloser out{platform_open_write(target.c_str(), PLATFORM_WRITE_TRUNCATE, nullptr)}; /* never a FIFO or device */
    bool written = out.f && (e.size == 0 || fwrite(data, 1, e.size, out.f) == e.size);
    if (out.f && fclose(out.f) != 0)
      written = false;
    out.f = nullptr;
    if (!written)
      return fail(error, "cannot extract archive entry: " + e.name);
  }
  return true;
}
