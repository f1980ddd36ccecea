// libFuzzer target: the ZIP central directory reader and extraction into a fresh folder.
// No crash or sanitizer report; an accepted directory holds the reader's limits and only
// safe names; whatever extraction does, nothing appears beside the staging folder and
// nothing in it is anything but a folder or a regular file.
#include "mods/mod_zip.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fault(const char *what, const std::string &detail) {
  fprintf(stderr, "zip_fuzz: %s %s\n", what, detail.c_str());
  abort();
}

fs::path fresh_root() {
  fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  return base / ("morvek_zip_fuzz_" + std::to_string(getpid()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<u8> archive(data, data + size);
  std::vector<ModZipEntry> entries;
  std::string error;
  if (!mod_zip_read_central_directory(archive, entries, &error)) {
    if (error.empty() || !entries.empty())
      fault("refused without a message or with entries", error);
    return 0;
  }
  if (entries.size() > MOD_ZIP_MAX_ENTRIES)
    fault("too many entries", std::to_string(entries.size()));
  u64 total = 0;
  for (const ModZipEntry &e : entries) {
    total += e.size;
    std::string bare = e.is_directory ? e.name.substr(0, e.name.size() - 1) : e.name;
    if (!mod_zip_path_is_safe(bare) || bare.find('\\') != std::string::npos)
      fault("unsafe name accepted", e.name);
  }
  if (total > MOD_ARCHIVE_MAX_BYTES)
    fault("expanded size over the limit", std::to_string(total));

  static const fs::path root = fresh_root();
  fs::remove_all(root);
  fs::create_directories(root);
  const fs::path stage = root / "stage";
  error.clear();
  const bool ok = mod_zip_extract(archive, entries, stage, &error);
  if (!ok && error.empty())
    fault("extraction failed without a message", "");
  for (const fs::directory_entry &d : fs::directory_iterator(root))
    if (d.path() != stage)
      fault("written beside the staging folder:", d.path().string());
  if (fs::exists(stage))
    for (const fs::directory_entry &d : fs::recursive_directory_iterator(stage)) {
      fs::file_status st = fs::symlink_status(d.path());
      if (!fs::is_directory(st) && !fs::is_regular_file(st))
        fault("neither a folder nor a file:", d.path().string());
    }
  fs::remove_all(root);
  return 0;
}
