// The toolchain zip's member check: the central directory (ZIP64 included, since a pack
// holds many thousands of files) is read record by record from the end of the file, and
// every member name and kind is checked before an unpacker sees the archive. A member
// with an absolute name, a ".." part or a link (a Unix mode of S_IFLNK in its external
// attributes) refuses the whole archive, as does a directory that cannot be read.
#include "host/codegen/codegen.h"

#include <cstdio>
#include <cstring>
#include <sys/types.h>

#include "platform/byte_order.h"
#include "platform/platform.h"

enum : u32 {
  ZIP_EOCD_SIG = 0x06054b50u,
  ZIP64_LOCATOR_SIG = 0x07064b50u,
  ZIP64_EOCD_SIG = 0x06064b50u,
  ZIP_CENTRAL_SIG = 0x02014b50u,
  ZIP_EOCD_SIZE = 22,
  ZIP64_LOCATOR_SIZE = 20,
  ZIP64_EOCD_SIZE = 56,
  ZIP_CENTRAL_SIZE = 46,
  ZIP_COMMENT_MAX = 65535,
  ZIP_NAME_MAX = 65535,
  ZIP_MODE_TYPE = 0170000u, /* the file-type bits of a Unix mode */
  ZIP_MODE_LINK = 0120000u,
};

static int read_at(FILE *f, u64 offset, void *buf, size_t n) {
  return fseeko(f, (off_t)offset, SEEK_SET) == 0 && fread(buf, 1, n, f) == n;
}

// Where the central directory lies and how many records it has.
struct ZipDirectory {
  u64 offset, size, count;
};

static int find_directory(FILE *f, u64 file_size, ZipDirectory *dir) {
  static u8 tail[ZIP_COMMENT_MAX + ZIP_EOCD_SIZE];
  if (file_size < ZIP_EOCD_SIZE) return 0;
  const u64 span = file_size < sizeof tail ? file_size : sizeof tail;
  if (!read_at(f, file_size - span, tail, (size_t)span)) return 0;
  // The last end record whose comment reaches no further than the file.
  i64 at = -1;
  for (i64 i = (i64)span - ZIP_EOCD_SIZE; i >= 0; i--) {
    if (le_get32(tail + i) == ZIP_EOCD_SIG && (u64)i + ZIP_EOCD_SIZE + le_get16(tail + i + 20) <= span) {
      at = i;
      break;
    }
  }
  if (at < 0) return 0;
  const u8 *e = tail + at;
  if (le_get16(e + 4) != 0 || le_get16(e + 6) != 0) return 0; /* spanned archives */
  dir->count = le_get16(e + 10);
  dir->size = le_get32(e + 12);
  dir->offset = le_get32(e + 16);
  if (dir->count == 0xFFFF || dir->size == 0xFFFFFFFFu || dir->offset == 0xFFFFFFFFu) {
    const u64 end_pos = file_size - span + (u64)at;
    u8 loc[ZIP64_LOCATOR_SIZE], rec[ZIP64_EOCD_SIZE];
    if (end_pos < ZIP64_LOCATOR_SIZE || !read_at(f, end_pos - ZIP64_LOCATOR_SIZE, loc, sizeof loc) ||
        le_get32(loc) != ZIP64_LOCATOR_SIG)
      return 0;
    const u64 rec_pos = le_get64(loc + 8);
    if (rec_pos > file_size - ZIP64_EOCD_SIZE || !read_at(f, rec_pos, rec, sizeof rec) ||
        le_get32(rec) != ZIP64_EOCD_SIG || le_get32(rec + 16) != 0 || le_get32(rec + 20) != 0)
      return 0;
    dir->count = le_get64(rec + 32);
    dir->size = le_get64(rec + 40);
    dir->offset = le_get64(rec + 48);
  }
  return dir->offset <= file_size && dir->size <= file_size - dir->offset &&
         dir->count <= dir->size / ZIP_CENTRAL_SIZE;
}

// Why a member name is unsafe, or null. Both separators count: unzip reads '\' as one
// in archives made on Windows.
static const char *name_fault(const char *name, size_t len) {
  if (len == 0 || memchr(name, 0, len)) return "has an empty or broken name";
  const int drive = len >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z');
  if (name[0] == '/' || name[0] == '\\' || drive) return "has an absolute path";
  for (size_t i = 0; i < len;) {
    size_t j = i;
    while (j < len && name[j] != '/' && name[j] != '\\') j++;
    if (j - i == 2 && name[i] == '.' && name[i + 1] == '.') return "climbs out of its folder (\"..\")";
    i = j + 1;
  }
  return nullptr;
}

int toolchain_zip_check(const char *zip, char *err, size_t err_size) {
  if (err && err_size) err[0] = 0;
  const i64 file_size = zip ? platform_file_size(zip) : -1;
  FILE *f = file_size >= 0 ? fopen(zip, "rb") : nullptr;
  if (!f) {
    if (err) snprintf(err, err_size, "Toolchain zip not found: %s", zip ? zip : "");
    return 0;
  }
  static char name[ZIP_NAME_MAX + 1];
  ZipDirectory dir;
  int ok = find_directory(f, (u64)file_size, &dir) && fseeko(f, (off_t)dir.offset, SEEK_SET) == 0;
  const char *fault = ok ? nullptr : "The toolchain zip is not a readable zip archive.";
  u64 used = 0;
  for (u64 i = 0; ok && i < dir.count; i++) {
    u8 h[ZIP_CENTRAL_SIZE];
    if (fread(h, 1, sizeof h, f) != sizeof h || le_get32(h) != ZIP_CENTRAL_SIG) {
      ok = 0;
      fault = "The toolchain zip is not a readable zip archive.";
      break;
    }
    const size_t name_len = le_get16(h + 28);
    const u64 rest = (u64)le_get16(h + 30) + le_get16(h + 32); /* extra field and comment */
    const u32 ext = le_get32(h + 38);
    used += ZIP_CENTRAL_SIZE + name_len + rest;
    if (used > dir.size || fread(name, 1, name_len, f) != name_len || fseeko(f, (off_t)rest, SEEK_CUR) != 0) {
      ok = 0;
      fault = "The toolchain zip is not a readable zip archive.";
      break;
    }
    name[name_len] = 0;
    const char *why = name_fault(name, name_len);
    // Any maker's Unix mode bits count: unzip restores links for every Unix-like host.
    if (!why && ((ext >> 16) & ZIP_MODE_TYPE) == ZIP_MODE_LINK) why = "is a link";
    if (why) {
      ok = 0;
      if (err) snprintf(err, err_size, "Refusing the toolchain zip: member \"%.200s\" %s.", name, why);
      fault = nullptr;
    }
  }
  fclose(f);
  if (!ok && fault && err) snprintf(err, err_size, "%s", fault);
  return ok;
}
