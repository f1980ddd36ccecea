// Fuzz target of the battery save: the input is a save folder as the player may leave it,
// read by snes_sram_load into the battery RAM of a cartridge and written back by
// snes_sram_flush, in the target's own folder ("saves" below its working folder).
//
// The input: one control byte, then up to five files cut at "@@@@": "save.srm", its record
// "save.srm.id", "save.srm.bak", the cartridge's own "save-89ABCDEF.srm" and an earlier
// build's "fuzz.srm". The control byte says which of them are there (bits 0-4), whether
// the cartridge is the title's own, another dump or one of a build that names none (bits
// 5-6), and the battery RAM's size (bit 7: 2 KiB or 8 KiB). The cartridge's SHA-256 is
// 64 "5a"-free hex digits the dictionary holds, so a record can name it.
//
// Besides a crash, an overread or undefined behaviour, it stops when
//  - the battery RAM after the load is neither as it was nor the start of one of the
//    files given (its unread tail as it was);
//  - the flush fails, or the file it names does not hold the battery RAM afterwards;
//  - a battery file whose record names another cartridge is lost: after the load and the
//    flush the folder no longer holds a file with its bytes;
//  - a cartridge that is not the title's own replaced "save.srm" or its ".bak" (an earlier
//    build's file still becomes "save.srm" when there is none).
// Standard error (the battery save's lines) is closed by the test's run (-close_fd_mask=2).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/snes.h"
#include "snapshot/sram.h"
#include "snapshot/state_file.h"

#include "../../launcher_lib/fuzz/fuzz_scratch.h"

static const FuzzScratch s_scratch("sram_fuzz");
static GameInfo s_game = {};

static const char k_sha[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
static const char k_crc[] = "89ABCDEF";
static const char *const k_names[5] = {"save.srm", "save.srm.id", "save.srm.bak", "save-89ABCDEF.srm", "fuzz.srm"};
enum { PAD = 0x5A };

[[noreturn]] static void fault(const char *what) {
  fprintf(stderr, "sram fuzz: %s\n", what);
  abort();
}

static std::string saves(const char *name) { return s_scratch.path("saves/") + name; }

static void clear_saves(void) {
  DIR *d = opendir(s_scratch.path("saves").c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent *e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  closedir(d);
  for (const std::string &n : names) remove(saves(n.c_str()).c_str());
}

// The bytes of every file in the folder.
static std::set<std::string> folder_contents(void) {
  std::set<std::string> out;
  DIR *d = opendir(s_scratch.path("saves").c_str());
  if (!d) return out;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') out.insert(fuzz_read(saves(e->d_name)));
  closedir(d);
  return out;
}

// Whether the record's text names a cartridge other than this one, as the reader takes it.
static bool record_names_another(const std::string &text) {
  size_t at = 0;
  bool other = false, have = false;
  while (at <= text.size()) {
    size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(at, eol - at);
    at = eol + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line[b] == '#') continue;
    line.erase(0, b);
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    size_t v = value.find_first_not_of(" \t");
    value = v == std::string::npos ? "" : value.substr(v);
    if (key != "sha256" || value.size() != 64 || value.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      continue;
    have = true;
    std::string lower = value;
    for (char &ch : lower)
      if (ch >= 'A' && ch <= 'F') ch = (char)(ch - 'A' + 'a');
    other = lower != k_sha;
  }
  return have && other;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (chdir(s_scratch.dir.c_str()) != 0) fault("the scratch folder cannot be entered");
  snprintf(g_save_dir, sizeof g_save_dir, "saves");
  g_quick_save_dir[0] = 0;
  s_game.name = "fuzz";
  g_game_info = &s_game;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzScratch::skip_commit();
  if (size == 0) return 0;
  const u8 control = data[0];
  std::string files[5];
  bool present[5];
  {
    const std::string rest((const char *)data + 1, size - 1);
    size_t at = 0;
    for (int i = 0; i < 5; i++) {
      size_t cut = rest.find("@@@@", at);
      files[i] = rest.substr(at < rest.size() ? at : rest.size(), cut == std::string::npos ? std::string::npos : cut - at);
      at = cut == std::string::npos ? rest.size() + 1 : cut + 4;
      present[i] = (control >> i) & 1;
    }
  }
  clear_saves();
  snes_saves_mkdirs();
  for (int i = 0; i < 5; i++)
    if (present[i]) fuzz_write(saves(k_names[i]), files[i].data(), files[i].size());

  static u8 sram[8192];
  const u32 sram_size = control & 0x80 ? 8192 : 2048;
  memset(sram, PAD, sizeof sram);
  g_sram = sram;
  g_sram_size = sram_size;
  SramCartridge cart = {};
  snprintf(cart.sha256, sizeof cart.sha256, "%s", k_sha);
  snprintf(cart.crc32, sizeof cart.crc32, "%s", k_crc);
  snprintf(cart.about, sizeof cart.about, "header \"FUZZ\" v1.0");
  cart.ownership = ((control >> 5) & 3) % 3;
  snes_sram_set_cartridge(&cart);

  const bool guarded = present[1] && (present[0] || present[2]) && record_names_another(files[1]);
  // An earlier build's file becomes "save.srm" when there is none, whichever cartridge runs.
  const std::string title_before = present[0] ? files[0] : present[4] ? files[4] : "<missing>";
  const std::string bak_before = present[2] ? files[2] : "<missing>";

  snes_sram_load();
  // The battery RAM: untouched, or the start of a file given with the rest untouched.
  bool explained = true;
  for (u32 i = 0; i < sram_size; i++) explained = explained && sram[i] == PAD;
  for (int f = 0; f < 5 && !explained; f++) {
    if (!present[f] || f == 1) continue;
    const size_t n = files[f].size() < sram_size ? files[f].size() : sram_size;
    bool same = memcmp(sram, files[f].data(), n) == 0;
    for (u32 i = (u32)n; i < sram_size && same; i++) same = sram[i] == PAD;
    explained = same;
  }
  if (!explained) fault("the battery RAM holds what no file gave");

  for (u32 i = 0; i < sram_size; i++) sram[i] = (u8)(i * 7 + control);
  if (!snes_sram_flush()) fault("the flush failed in a folder it may write");
  const char *path = snes_sram_path();
  if (!path[0] || fuzz_read(path) != std::string((const char *)sram, sram_size)) fault("the flushed file is not the battery RAM");

  if (guarded) {
    const std::set<std::string> now = folder_contents();
    if (present[0] && !now.count(files[0])) fault("another cartridge's save.srm was lost");
    if (present[2] && !now.count(files[2])) fault("another cartridge's save.srm.bak was lost");
  }
  if (cart.ownership == SRAM_TITLE_OTHER) {
    if (fuzz_read(saves("save.srm")) != title_before || fuzz_read(saves("save.srm.bak")) != bak_before)
      fault("another dump replaced save.srm");
  }
  g_sram = nullptr;
  g_sram_size = 0;
  return 0;
}
