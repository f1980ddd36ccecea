// ZIP archive reader for mod packages: the whole file in memory, the central directory
// walked into a list of entries (single disk, no ZIP64, stored and DEFLATE only, safe
// relative names, bounded sizes), and extraction of the entries below a staging directory
// with a CRC-32 check of every file. Every operation returns a flag and, on failure, puts
// one message into the optional error text; nothing is printed here.
#pragma once
#include "platform/types.h"

#include <filesystem>
#include <string>
#include <vector>

// Limits on what one archive may hold.
enum : u32 {
  MOD_ARCHIVE_MAX_BYTES = 268435456u,  // the archive file, and the sum of uncompressed sizes
  MOD_ZIP_MAX_ENTRIES = 4096u,
  MOD_ZIP_MAX_NAME_BYTES = 512u,       // an entry name without a directory's trailing "/"
};

// One entry of the central directory, in directory order.
struct ModZipEntry {
  std::string name;  // "\" turned into "/"; a directory keeps its trailing "/"
  u16 method = 0;    // 0 stored, 8 DEFLATE
  u32 crc32 = 0;     // of the uncompressed data
  u32 compressed_size = 0;
  u32 size = 0;      // uncompressed
  u32 local_header_offset = 0;
  bool is_directory = false;
};

// Reads the whole file (a regular file of at most MOD_ARCHIVE_MAX_BYTES) into `bytes`.
// An empty file gives an empty list.
bool mod_archive_read_file(const std::filesystem::path &path, std::vector<u8> &bytes, std::string *error);

// Appends the archive's entries to `entries`. An end record declaring 0 entries gives
// none and success.
bool mod_zip_read_central_directory(const std::vector<u8> &archive, std::vector<ModZipEntry> &entries,
                                    std::string *error);

// Whether an entry name (without a directory's trailing "/") stays inside the folder it
// is extracted to: 1 to 512 bytes, relative, no drive prefix, no byte below 0x20, never
// climbing above its start and not ending in ".", ".." or a separator.
bool mod_zip_path_is_safe(const std::string &name);

// Writes the entries below `staging` in list order (directories created, files decoded,
// checked against their CRC-32 and written). The first failure stops; files already
// written stay for the caller to remove.
bool mod_zip_extract(const std::vector<u8> &archive, const std::vector<ModZipEntry> &entries,
                     const std::filesystem::path &staging, std::string *error);
