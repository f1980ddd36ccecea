// Fuzz target of a slot's thumbnail: the input is a slot's state file and the ".thumb"
// beside it, read by the save-state menu (savestate_menu_load_thumbs) and drawn in its
// image (savestate_menu_render), in the target's own folder ("saves" below its working
// folder).
//
// The input: one control byte, the state file's bytes, "@@@@", the thumbnail file's
// bytes. The control byte's low nibble picks the slot (modulo 13); bit 6 pads a shorter
// thumbnail with zero bytes to the length the menu reads, and bit 7 writes the state
// file's true identity (its length and SHA-256) into the thumbnail's "STID" block, so a
// short seed reaches the picture and a picture can match its state.
//
// Besides a crash, an overread or undefined behaviour, it stops when the menu takes a
// thumbnail that is not whole (57,396 bytes exactly, "STHB", 128 x 112, "STID" with the
// state file's length and SHA-256), refuses one that is, shows another picture than the
// file holds (alpha forced to 0xFF), or takes a thumbnail for a slot that has none.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/snes.h"
#include "platform/byte_order.h"
#include "platform/hash.h"
#include "snapshot/savestate_menu.h"
#include "snapshot/state_file.h"

#include "../../launcher_lib/fuzz/fuzz_scratch.h"

static const FuzzScratch s_scratch("thumb_fuzz");
static GameInfo s_game = {};

[[noreturn]] static void fault(const char *what) {
  fprintf(stderr, "thumb fuzz: %s\n", what);
  abort();
}

// Whether the menu must take this thumbnail beside this state file.
static bool whole(const std::string &thumb, const std::string &state) {
  if (thumb.size() != SAVESTATE_THUMB_FILE_BYTES || state.empty() || state.size() > STATE_FILE_MAX_BYTES) return false;
  const u8 *b = (const u8 *)thumb.data();
  if (memcmp(b, "STHB", 4) != 0 || le_get32(b + 4) != SAVESTATE_THUMB_W || le_get32(b + 8) != SAVESTATE_THUMB_H)
    return false;
  const u8 *id = b + SAVESTATE_THUMB_PICTURE_BYTES;
  u8 digest[32];
  sha256_digest(state.data(), state.size(), digest);
  return memcmp(id, "STID", 4) == 0 && le_get32(id + 4) == (u32)state.size() && memcmp(id + 8, digest, 32) == 0;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (chdir(s_scratch.dir.c_str()) != 0) fault("the scratch folder cannot be entered");
  snprintf(g_save_dir, sizeof g_save_dir, "saves");
  g_quick_save_dir[0] = 0;
  s_game.name = "fuzz";
  s_game.save_prefix = "save";
  g_game_info = &s_game;
  snes_saves_mkdirs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzScratch::skip_commit();
  if (size == 0) return 0;
  const u8 control = data[0];
  const int slot = (control & 15) % SAVESTATE_SLOTS;
  const std::string rest((const char *)data + 1, size - 1);
  const size_t cut = rest.find("@@@@");
  const std::string state = rest.substr(0, cut);
  std::string thumb = cut == std::string::npos ? std::string() : rest.substr(cut + 4);
  if ((control & 0x40) && thumb.size() < SAVESTATE_THUMB_FILE_BYTES) thumb.resize(SAVESTATE_THUMB_FILE_BYTES, '\0');
  if ((control & 0x80) && thumb.size() >= SAVESTATE_THUMB_FILE_BYTES) {
    u8 *id = (u8 *)&thumb[SAVESTATE_THUMB_PICTURE_BYTES];
    memcpy(id, "STID", 4);
    le_put32(id + 4, (u32)state.size());
    sha256_digest(state.data(), state.size(), id + 8);
  }

  char state_path[STATE_SLOT_PATH_SIZE];
  if (!snes_state_slot_path(slot, state_path, sizeof state_path)) fault("the slot has no path");
  const std::string thumb_path = std::string(state_path) + ".thumb";
  fuzz_write(state_path, state.data(), state.size());
  if (cut != std::string::npos) fuzz_write(thumb_path, thumb.data(), thumb.size());

  savestate_menu_reset();
  savestate_menu_load_thumbs();
  SaveStateMenu *m = &g_savestate_menu;
  const bool want = cut != std::string::npos && whole(thumb, state);
  for (int i = 0; i < SAVESTATE_SLOTS; i++)
    if (m->thumb_valid[i] != (i == slot && want)) fault(want && i == slot ? "a whole thumbnail is refused" : "a thumbnail that is not whole is taken");
  if (want) {
    const u8 *px = (const u8 *)thumb.data() + 12;
    for (int i = 0; i < SAVESTATE_THUMB_PIXELS; i++)
      if (m->thumbs[slot][i] != (le_get32(px + 4 * i) | 0xFF000000u)) fault("the picture shown is not the file's");
  }
  // The menu's image with the slot selected, its picture in its row.
  m->slot = slot;
  savestate_menu_render();

  remove(state_path);
  remove(thumb_path.c_str());
  savestate_menu_reset();
  return 0;
}
