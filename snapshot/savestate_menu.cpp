// The save-state menu (see savestate_menu.h): its state, the netplay table, input, the
// slot actions, the thumbnail files and the drawing of its image.
//
// [SECTION] state and netplay
// [SECTION] open, close, pad filter
// [SECTION] input
// [SECTION] slot saves and loads
// [SECTION] slot actions
// [SECTION] thumbnails
// [SECTION] image
#include "snapshot/savestate_menu.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include <sys/stat.h>

#include "host/emu_lock.h"
#include "platform/atomic_file.h"
#include "platform/byte_order.h"
#include "platform/hash.h"
#include "platform/outside_file.h"
#include "platform/platform.h"
#include "snapshot/osd.h"
#include "snapshot/overlay.h"
#include "snapshot/save_files.h"
#include "snapshot/state_file.h"

SaveStateMenu g_savestate_menu; /* owner: this file */

// [SECTION] state and netplay

static bool s_autosave; /* owner: this file; the run saves the autosave at exit */

void savestate_menu_set_autosave(int on) {
  s_autosave = on != 0;
  g_savestate_menu.dirty = 1;
}

static const SaveStateNetplay k_no_netplay = {};
static const SaveStateNetplay *s_netplay = &k_no_netplay; /* owner: this file */

void savestate_menu_set_netplay(const SaveStateNetplay *netplay) { s_netplay = netplay ? netplay : &k_no_netplay; }

static bool np_in_game(void) { return s_netplay->in_game && s_netplay->in_game(); }
static bool np_may_drive(void) { return s_netplay->may_drive && s_netplay->may_drive(); }

// The menu on a netplay peer that may not drive it follows the peer that does.
static bool locked(void) {
  SaveStateMenu *m = &g_savestate_menu;
  const i32 was = m->netplay_locked;
  m->netplay_locked = np_in_game() && !np_may_drive();
  if (m->netplay_locked != was) m->dirty = 1;
  return m->netplay_locked != 0;
}

// Slots the menu offers: the quick slot is hidden during a netplay game.
static int slot_count(void) { return np_in_game() ? SAVESTATE_SLOTS - 1 : SAVESTATE_SLOTS; }

void savestate_menu_reset(void) {
  memset(&g_savestate_menu, 0, sizeof g_savestate_menu);
  g_savestate_menu.dirty = 1;
  s_netplay = &k_no_netplay;
  s_autosave = false;
}

static const struct SaveStateMenuInit {
  SaveStateMenuInit() { savestate_menu_reset(); }
} s_init;

// The message line (cut to fit) and a redraw.
static void set_message(const char *fmt, int n) {
  SaveStateMenu *m = &g_savestate_menu;
  if (snprintf(m->message, sizeof m->message, fmt, n) < 0) m->message[0] = 0;
  m->dirty = 1;
}

static void clear_message(void) {
  g_savestate_menu.message[0] = 0;
  g_savestate_menu.dirty = 1;
}

// [SECTION] open, close, pad filter

int savestate_menu_open_gesture(u32 pad) {
  SaveStateMenu *m = &g_savestate_menu;
  const u32 previous = m->last_pad;
  m->last_pad = pad;
  if (m->open || (pad & SAVESTATE_PAD_GESTURE) != SAVESTATE_PAD_GESTURE ||
      (previous & SAVESTATE_PAD_GESTURE) == SAVESTATE_PAD_GESTURE)
    return 0;
  const bool netplay = np_in_game();
  if (netplay && !np_may_drive()) return 0;
  m->open = 1;
  m->netplay_locked = 0;
  m->thumbs_loaded = 0;
  m->repeat_dir = 0;
  clear_message();
  if (netplay) {
    if (m->slot == STATE_SLOT_QUICK) m->slot = 0;
    set_message("PAUSING EVERY PEER ON ONE FRAME...", 0);
  }
  return 1;
}

int savestate_menu_is_open(void) { return g_savestate_menu.open; }

void savestate_menu_close(void) {
  SaveStateMenu *m = &g_savestate_menu;
  const bool forward = np_in_game();
  m->open = 0;
  m->netplay_locked = 0;
  m->repeat_dir = 0;
  m->held_mask = m->last_pad;
  clear_message();
  if (forward && s_netplay->menu_closed) s_netplay->menu_closed();
}

u32 savestate_menu_filter_pad(u32 pad) {
  SaveStateMenu *m = &g_savestate_menu;
  const u32 out = pad & ~m->held_mask;
  m->held_mask &= pad;
  return out;
}

// [SECTION] input

void savestate_menu_move(int step) {
  SaveStateMenu *m = &g_savestate_menu;
  const int n = slot_count();
  int s = m->slot + step;
  while (s < 0) s += n;
  while (s >= n) s -= n;
  m->slot = s;
  clear_message();
}

static void select_slot(int slot) {
  g_savestate_menu.slot = slot;
  clear_message();
}

void savestate_menu_pad(u32 pad, u32 now_ms) {
  SaveStateMenu *m = &g_savestate_menu;
  const u32 pressed = pad & ~m->last_pad;
  m->last_pad = pad;
  if (!m->open || locked()) return;
  const bool both = (pad & SAVESTATE_PAD_GESTURE) == SAVESTATE_PAD_GESTURE;
  if (((pressed & SAVESTATE_PAD_GESTURE) && both) || (pressed & SAVESTATE_PAD_B)) {
    savestate_menu_close();
    return;
  }
  if (pressed & SAVESTATE_PAD_A) {
    savestate_menu_activate(0);
    return;
  }
  if (pressed & SAVESTATE_PAD_X) {
    savestate_menu_activate(1);
    return;
  }
  const int dir = (pad & SAVESTATE_PAD_DOWN) ? 1 : (pad & SAVESTATE_PAD_UP) ? -1 : 0;
  if (dir == 0) {
    m->repeat_dir = 0;
    return;
  }
  if (dir == m->repeat_dir) {
    if ((i32)(now_ms - m->repeat_at) < 0) return;
    m->repeat_at = now_ms + SAVESTATE_REPEAT_NEXT_MS;
  } else {
    m->repeat_dir = dir;
    m->repeat_at = now_ms + SAVESTATE_REPEAT_FIRST_MS;
  }
  savestate_menu_move(dir);
}

void savestate_menu_key(u32 keycode, int repeat) {
  SaveStateMenu *m = &g_savestate_menu;
  if (!m->open || repeat || locked()) return;
  switch (keycode) {
  case 27: /* Escape */
  case 8:  /* Backspace */
    savestate_menu_close();
    return;
  case '0': select_slot(9); return;
  case '-': select_slot(10); return;
  case '=': select_slot(11); return;
  case 'q':
    if (!np_in_game()) select_slot(STATE_SLOT_QUICK);
    return;
  default:
    if (keycode >= '1' && keycode <= '9') select_slot((int)(keycode - '1'));
    return;
  }
}

// [SECTION] slot saves and loads

// A state of another cartridge still at from (asked again before each later try to move it).
static bool still_theirs(const char *from, const void *) {
  StateFileOwner owner;
  return snes_state_file_owner(from, &owner) && owner.kind == STATE_OWNER_OTHER;
}

// Moves another cartridge's state (at from, its tag read into owner) out of the slot's
// way, to that cartridge's own name for the slot (or the next free one), with the
// companions `with` names; says where. False (said too) when it could not be moved.
static bool move_theirs(int slot, const char *from, const StateFileOwner *owner, unsigned with, char *to,
                        size_t to_size) {
  char want[STATE_SLOT_PATH_SIZE], stem[STATE_SLOT_PATH_SIZE];
  if (!save_files_their_slot_path(slot, owner->sha256, owner->crc32, want, sizeof want)) want[0] = 0;
  const size_t n = strlen(want);
  snprintf(stem, sizeof stem, "%.*s", n > 4 ? (int)(n - 4) : 0, want); /* without ".sav" */
  const SaveFilesAside names = {want, stem[0] ? stem : nullptr, ".sav", 2, still_theirs, nullptr};
  const int moved = save_files_move_aside(from, &names, with, to, to_size);
  if (moved == SAVE_FILES_SETTLED) return true;
  if (moved != SAVE_FILES_MOVED) {
    fprintf(stderr,
            "[saves] %s is a state of another cartridge (%s) and could not be moved out of the way; "
            "nothing is saved over it\n",
            from, owner->words);
    return false;
  }
  fprintf(stderr, "[saves] %s is a state of another cartridge (%s): kept for it as %s\n", from, owner->words, to);
  return true;
}

// Before a slot save replaces path (and rotates its ".bak" away): a state there that
// names another cartridge moves to that cartridge's own slot name, with the slot file's
// picture, and a ".bak" of the same cartridge goes with it as that name's ".bak"; a
// ".bak" of another cartridge on its own becomes that cartridge's slot file. A state whose
// tag is damaged names nobody: it is this slot's file, which the save keeps as ".bak".
// Each move is said. False when one could not be moved: then nothing may be saved there.
static bool keep_other_cartridges_states(int slot, const char *path) {
  char bak[ATOMIC_BAK_PATH_SIZE], to[STATE_SLOT_PATH_SIZE + 8] = "";
  if (!snes_file_bak_path(path, bak, sizeof bak)) return true;
  StateFileOwner owner, bak_owner;
  const bool theirs = snes_state_file_owner(path, &owner) && owner.kind == STATE_OWNER_OTHER;
  const bool bak_theirs = snes_state_file_owner(bak, &bak_owner) && bak_owner.kind == STATE_OWNER_OTHER;
  // A ".bak" of the same cartridge goes with the state; one of another cartridge alone
  // becomes that cartridge's slot file.
  const bool bak_with_it = theirs && bak_theirs && memcmp(owner.sha256, bak_owner.sha256, 64) == 0;
  const unsigned with = SAVE_FILES_WITH_THUMB | (bak_with_it ? SAVE_FILES_WITH_BAK : 0);
  if (theirs && !move_theirs(slot, path, &owner, with, to, sizeof to)) return false;
  if (!bak_theirs || (bak_with_it && to[0])) return true;
  char bak_to[STATE_SLOT_PATH_SIZE + 8];
  return move_theirs(slot, bak, &bak_owner, 0, bak_to, sizeof bak_to);
}

// The file the autosave loads: its own, or, while that does not exist, slot 0, where
// earlier builds kept the autosave.
static bool autosave_load_path(char *path, size_t size, bool *earlier_slot) {
  *earlier_slot = false;
  if (!snes_state_slot_path(STATE_SLOT_AUTO, path, size)) return false;
  if (platform_file_kind(path) != PLATFORM_FILE_MISSING) return true;
  char earlier[STATE_SLOT_PATH_SIZE];
  if (!snes_state_slot_path(0, earlier, sizeof earlier) || platform_file_kind(earlier) != PLATFORM_FILE_REGULAR)
    return true;
  fprintf(stderr, "[saves] no autosave in %s yet: loading slot 0 (%s), where earlier builds kept it\n", path, earlier);
  snprintf(path, size, "%s", earlier);
  *earlier_slot = true;
  return true;
}

static char s_slot_error[STATE_SLOT_PATH_SIZE + 4400]; /* owner: this file; main thread */

const char *snes_state_slot_error(void) { return s_slot_error; }

bool snes_state_slot(int op, int slot) {
  s_slot_error[0] = 0;
  snes_saves_mkdirs();
  char path[STATE_SLOT_PATH_SIZE];
  const bool save = op == 1;
  bool earlier_slot = false;
  const bool named = slot == STATE_SLOT_AUTO && !save ? autosave_load_path(path, sizeof path, &earlier_slot)
                                                      : snes_state_slot_path(slot, path, sizeof path);
  if (!named) {
    snprintf(s_slot_error, sizeof s_slot_error, "slot %d: no path of at most %d bytes", slot, STATE_SLOT_PATH_SIZE - 1);
    fprintf(stderr, "[saves] %s; nothing %s\n", s_slot_error, save ? "saved" : "loaded");
    return false;
  }
  const char *verb = save ? "Saving" : "Loading";
  char which[32];
  if (earlier_slot) snprintf(which, sizeof which, "slot 0");
  else if (slot == STATE_SLOT_AUTO) snprintf(which, sizeof which, "the autosave");
  else snprintf(which, sizeof which, "slot %d", slot);
  printf("*** %s %s: %s\n", verb, which, path);
  fflush(stdout);
  host_log("savestate %s: %s", save ? "save" : "load", path);
  if (!save) {
    // A start without an autosave yet is no failure of a file: it is said, and the game
    // starts without one.
    if (slot == STATE_SLOT_AUTO && !earlier_slot && platform_file_kind(path) == PLATFORM_FILE_MISSING) {
      snprintf(s_slot_error, sizeof s_slot_error, "%s: there is no autosave yet", path);
      fprintf(stderr, "[saves] no autosave in %s yet; the game starts without one\n", path);
      return false;
    }
    if (snes_state_load_file(path)) return true;
    snprintf(s_slot_error, sizeof s_slot_error, "%s: %s", path, snes_state_refusal());
    return false;
  }
  if (!keep_other_cartridges_states(slot, path)) {
    snprintf(s_slot_error, sizeof s_slot_error, "%s: a state of another cartridge there could not be moved out of "
             "the way", path);
    return false;
  }
  if (!snes_state_write_file(path)) {
    snprintf(s_slot_error, sizeof s_slot_error, "%s", snes_state_write_error());
    return false;
  }
  // The slot's picture follows its state, so the menu never shows an older save's.
  savestate_menu_write_slot_thumb(slot);
  return true;
}

// [SECTION] slot actions

static bool thumb_path(int slot, char *out, size_t size) { return save_files_thumb_path(slot, out, size); }

int savestate_slot_exists(int slot) {
  char path[STATE_SLOT_PATH_SIZE];
  return snes_state_slot_path(slot, path, sizeof path) && platform_file_size(path) > 0;
}

// A file is at the slot's name: a load reads it, and the loader says why it refuses one
// that is no state (an empty file, a FIFO); a slot with nothing there, or a folder (which
// the browser counts as no state too), is empty.
static bool slot_taken(int slot) {
  char path[STATE_SLOT_PATH_SIZE];
  if (!snes_state_slot_path(slot, path, sizeof path)) return false;
  const PlatformFileKind kind = platform_file_kind(path);
  return kind != PLATFORM_FILE_MISSING && kind != PLATFORM_FILE_DIRECTORY;
}

// What each outcome says, for the numbered slots (a format with the displayed number) and
// for the quick slot: the browser's message line (none for a load, which closes it) and
// its toast (none for a failure, which the message line shows while the browser stays).
struct OutcomeText {
  const char *numbered, *quick;          /* message line */
  void (*toast_numbered)(int);           /* osd_toast_slot_* */
  const char *toast_quick;
};
static const OutcomeText k_outcomes[] = {
    /* SAVESTATE_SAVED */ {"SAVED SLOT %02d", "QUICK STATE SAVED", osd_toast_slot_saved, "Quick state saved"},
    /* SAVESTATE_LOADED */ {nullptr, nullptr, osd_toast_slot_loaded, "Quick state loaded"},
    /* SAVESTATE_EMPTY */ {"SLOT %02d IS EMPTY", "QUICK SLOT IS EMPTY", osd_toast_slot_empty, "Quick slot is empty"},
    /* SAVESTATE_SAVE_FAILED */ {"SAVE FAILED: SLOT %02d", "QUICK SAVE FAILED", nullptr, nullptr},
    /* SAVESTATE_LOAD_FAILED */ {"LOAD FAILED: SLOT %02d", "QUICK LOAD FAILED", nullptr, nullptr},
};

static void slot_message(int slot, const OutcomeText &t) {
  if (slot == STATE_SLOT_QUICK) set_message(t.quick, 0);
  else set_message(t.numbered, slot + 1);
}

// The outcome's toast; true when it has one.
static bool slot_toast(int slot, const OutcomeText &t) {
  if (!t.toast_numbered) return false;
  if (slot == STATE_SLOT_QUICK) osd_toast(t.toast_quick, OSD_TOAST_DEFAULT_MS);
  else t.toast_numbered(slot + 1);
  return true;
}

// The browser's way of saying an outcome: its message line and its toast.
static void menu_report(int slot, SaveStateOutcome outcome) {
  const OutcomeText &t = k_outcomes[outcome];
  if (t.numbered) slot_message(slot, t);
  slot_toast(slot, t);
}

// During a netplay game the action goes to every peer as a request.
static void activate_netplay(int slot, int save) {
  const int n = slot + 1;
  int (*request)(int) = save ? s_netplay->request_save : s_netplay->request_load;
  const bool ready = s_netplay->ready && s_netplay->ready();
  if (ready && request && request(slot)) set_message(save ? "SAVING SLOT %02d ON EVERY PEER" : "LOADING SLOT %02d ON EVERY PEER", n);
  else set_message("BUSY - TRY AGAIN: SLOT %02d", n);
}

void savestate_menu_activate(int save) {
  SaveStateMenu *m = &g_savestate_menu;
  const int slot = m->slot;
  snes_saves_mkdirs();
  if (!save && !slot_taken(slot)) {
    menu_report(slot, SAVESTATE_EMPTY);
    return;
  }
  if (np_in_game()) {
    activate_netplay(slot, save);
    return;
  }
  if (save) {
    menu_report(slot, savestate_menu_save_slot(slot) ? SAVESTATE_SAVED : SAVESTATE_SAVE_FAILED);
    return;
  }
  char path[STATE_SLOT_PATH_SIZE];
  if (snes_state_slot_path(slot, path, sizeof path) && snes_state_load_file(path)) {
    menu_report(slot, SAVESTATE_LOADED);
    savestate_menu_close();
  } else {
    menu_report(slot, SAVESTATE_LOAD_FAILED);
  }
}

// Why a slot's save failed, as far as the folder and the file tell.
static void save_failure(int slot, const char *path, char *out, size_t size) {
  const char *dir = slot == STATE_SLOT_QUICK && g_quick_save_dir[0] ? g_quick_save_dir : g_save_dir;
  const PlatformFileKind folder = platform_file_kind(dir);
  const PlatformFileKind file = platform_file_kind(path);
  if (folder == PLATFORM_FILE_MISSING) snprintf(out, size, "the folder %s could not be made", dir);
  else if (folder != PLATFORM_FILE_DIRECTORY) snprintf(out, size, "%s is not a folder", dir);
  else if (file != PLATFORM_FILE_REGULAR && file != PLATFORM_FILE_MISSING)
    snprintf(out, size, "%s %s", path, platform_file_kind_text(file));
  else snprintf(out, size, "the file could not be written");
}

SaveStateOutcome savestate_slot_hotkey(int slot, int save) {
  char path[STATE_SLOT_PATH_SIZE];
  const bool named = snes_state_slot_path(slot, path, sizeof path);
  char why[STATE_SLOT_PATH_SIZE + 352] = "";
  SaveStateOutcome outcome;
  if (!named) {
    outcome = save ? SAVESTATE_SAVE_FAILED : SAVESTATE_LOAD_FAILED;
    snprintf(why, sizeof why, "its path does not fit in %d bytes", STATE_SLOT_PATH_SIZE - 1);
  } else if (!save && !slot_taken(slot)) {
    outcome = SAVESTATE_EMPTY; /* nothing to read: the slot is not loaded at all */
  } else if (save) {
    outcome = snes_state_slot(1, slot) ? SAVESTATE_SAVED : SAVESTATE_SAVE_FAILED;
    if (outcome != SAVESTATE_SAVED) save_failure(slot, path, why, sizeof why);
  } else {
    outcome = snes_state_slot(0, slot) ? SAVESTATE_LOADED : SAVESTATE_LOAD_FAILED;
    if (outcome != SAVESTATE_LOADED) /* the loader's words */
      snprintf(why, sizeof why, "%s; the game goes on unchanged", snes_state_refusal());
  }
  // The browser's toast, or for a failure its message line as the toast.
  const OutcomeText &t = k_outcomes[outcome];
  if (!slot_toast(slot, t)) {
    char text[SAVESTATE_MESSAGE_SIZE];
    if (slot == STATE_SLOT_QUICK) snprintf(text, sizeof text, "%s", t.quick);
    else snprintf(text, sizeof text, t.numbered, slot + 1);
    osd_toast(text, OSD_TOAST_DEFAULT_MS);
  }
  const char *verb = save ? "save" : "load";
  if (outcome == SAVESTATE_EMPTY) host_log("savestate %s: %s (%s holds no state)", verb, g_osd.toast, path);
  else if (why[0]) host_log("savestate %s: %s (%s): %s", verb, g_osd.toast, path, why);
  else host_log("savestate %s: %s (%s)", verb, g_osd.toast, path);
  return outcome;
}

// Through the slot save, which writes the thumbnail and keeps another cartridge's state.
int savestate_menu_save_slot(int slot) {
  if (!snes_state_slot(1, slot)) return 0;
  savestate_menu_load_thumbs();
  g_savestate_menu.dirty = 1;
  return 1;
}

// [SECTION] thumbnails

static u8 s_thumb_file[SAVESTATE_THUMB_FILE_BYTES]; /* one thumbnail file's bytes; main thread */

void savestate_menu_take_thumb(const u32 *pixels, int width, int height) {
  SaveStateMenu *m = &g_savestate_menu;
  thumbnail_scale(&m->scaler, m->pending_thumb, pixels, width, height);
  m->pending_valid = 1;
}

void savestate_menu_capture(const u32 *pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return;
  // A peer that may not drive the open menu keeps its picture current for the driver's save.
  if (g_savestate_menu.open && !locked()) return;
  savestate_menu_take_thumb(pixels, width, height);
}

void savestate_menu_set_thumb_source(ThumbnailSourceFn fn) { g_savestate_menu.thumb_source = fn; }

// The identity of the state file at path as a thumbnail carries it: "STID", the file's
// length (u32) and the SHA-256 of its bytes. false when it is not a regular file of 1 byte
// to 16 MiB that reads whole.
static bool state_identity(const char *path, u8 out[SAVESTATE_THUMB_ID_BYTES]) {
  static u8 chunk[65536]; /* main thread */
  FILE *f = platform_open_regular(path, nullptr);
  if (!f) return false;
  const i64 size = platform_open_file_size(f);
  bool ok = size > 0 && size <= STATE_FILE_MAX_BYTES;
  Sha256Stream h;
  sha256_begin(&h);
  u64 total = 0;
  while (ok) {
    const size_t n = fread(chunk, 1, sizeof chunk, f);
    if (n == 0) break;
    sha256_add(&h, chunk, n);
    total += n;
    ok = total <= (u64)size;
  }
  ok = ok && !ferror(f) && total == (u64)size;
  fclose(f);
  if (!ok) return false;
  memcpy(out, "STID", 4);
  le_put32(out + 4, (u32)size);
  sha256_end(&h, out + 8);
  return true;
}

// The thumbnail file through the atomic replace, so that a cut write never takes the
// name: the picture, then the identity of the state it belongs to.
static bool write_thumb_file(const char *path, const u32 *thumb, const u8 *identity) {
  u8 *b = s_thumb_file;
  memcpy(b, "STHB", 4);
  le_put32(b + 4, SAVESTATE_THUMB_W);
  le_put32(b + 8, SAVESTATE_THUMB_H);
  for (int i = 0; i < SAVESTATE_THUMB_PIXELS; i++) le_put32(b + 12 + 4 * i, thumb[i]);
  memcpy(b + SAVESTATE_THUMB_PICTURE_BYTES, identity, SAVESTATE_THUMB_ID_BYTES);
  // Anything but a regular file in the picture's place (a folder, a FIFO, a device) is
  // left alone, and said once, as every companion of a slot file is.
  if (save_files_say_not_regular(path, "it stays as it is, and no picture is kept for the slot")) return false;
  AtomicFile outcome;
  if (snes_file_replace(path, b, SAVESTATE_THUMB_FILE_BYTES, ATOMIC_NO_BAK | ATOMIC_QUIET, &outcome) == 1) return true;
  fprintf(stderr, "[saves] %s: %s; no picture kept for the slot\n", path, snes_file_atomic_reason(&outcome));
  return false;
}

int savestate_menu_write_slot_thumb(int slot) {
  SaveStateMenu *m = &g_savestate_menu;
  char path[STATE_SLOT_PATH_SIZE + 8], state[STATE_SLOT_PATH_SIZE];
  if (!thumb_path(slot, path, sizeof path) || !snes_state_slot_path(slot, state, sizeof state)) return 0;
  if (m->thumb_source) {
    int w = 0, h = 0;
    if (m->thumb_source(m->frame_copy, SAVESTATE_FRAME_COPY_PIXELS, &w, &h) == 1 && w > 0 && h > 0 &&
        (u64)w * (u64)h <= SAVESTATE_FRAME_COPY_PIXELS)
      savestate_menu_take_thumb(m->frame_copy, w, h);
  }
  u8 identity[SAVESTATE_THUMB_ID_BYTES];
  if (m->pending_valid && state_identity(state, identity) && write_thumb_file(path, m->pending_thumb, identity))
    return 1;
  // No picture, or none written: an older one is another state's (its identity says so, and
  // it is never shown); a regular file of it goes, a link stays the player's.
  struct stat st;
  if (lstat(path, &st) == 0 && S_ISREG(st.st_mode)) remove(path);
  return 0;
}

// One slot's thumbnail: valid only for a regular file of exactly the thumbnail's size with
// the header "STHB", 128, 112, and the identity of the slot's state file as it is now.
static bool read_thumb_file(int slot, u32 *out) {
  char path[STATE_SLOT_PATH_SIZE + 8], state[STATE_SLOT_PATH_SIZE];
  if (!thumb_path(slot, path, sizeof path) || !snes_state_slot_path(slot, state, sizeof state)) return false;
  FILE *f = platform_open_regular(path, nullptr);
  if (!f) return false;
  const bool whole = fread(s_thumb_file, 1, sizeof s_thumb_file, f) == sizeof s_thumb_file && fgetc(f) == EOF;
  fclose(f);
  const u8 *b = s_thumb_file;
  if (!whole || memcmp(b, "STHB", 4) != 0 || le_get32(b + 4) != SAVESTATE_THUMB_W ||
      le_get32(b + 8) != SAVESTATE_THUMB_H)
    return false;
  const u8 *id = b + SAVESTATE_THUMB_PICTURE_BYTES;
  u8 now[SAVESTATE_THUMB_ID_BYTES];
  if (memcmp(id, "STID", 4) != 0 || (i64)le_get32(id + 4) != platform_file_size(state) ||
      !state_identity(state, now) || memcmp(id, now, sizeof now) != 0)
    return false;
  for (int i = 0; i < SAVESTATE_THUMB_PIXELS; i++) out[i] = le_get32(b + 12 + 4 * i) | 0xFF000000u;
  return true;
}

void savestate_menu_load_thumbs(void) {
  SaveStateMenu *m = &g_savestate_menu;
  for (int i = 0; i < SAVESTATE_SLOTS; i++) m->thumb_valid[i] = read_thumb_file(i, m->thumbs[i]);
  m->thumbs_loaded = 1;
}

// [SECTION] image

enum {
  ROWS_SHOWN = 3,
  ROW_TOP = 52,
  ROW_STEP = 112,
  THUMB_BOX_X = 108,
  THUMB_BOX_W = 116,
  THUMB_BOX_H = 100,
};

// The state file's modification time in local time, or an empty text.
static void slot_time(int slot, char *out, size_t size) {
  out[0] = 0;
  char path[STATE_SLOT_PATH_SIZE];
  i64 secs = 0;
  if (!snes_state_slot_path(slot, path, sizeof path) || !platform_file_mtime(path, &secs)) return;
  const time_t t = (time_t)secs;
  struct tm local;
  if (!localtime_r(&t, &local) || strftime(out, size, "%Y-%m-%d %H:%M", &local) == 0) out[0] = 0;
}

static void draw_row(int r, int slot) {
  SaveStateMenu *m = &g_savestate_menu;
  u32 *img = m->image;
  const int W = SAVESTATE_MENU_W, H = SAVESTATE_MENU_H;
  const int y0 = ROW_TOP + ROW_STEP * r;
  const bool selected = slot == m->slot;
  const bool exists = savestate_slot_exists(slot) != 0;
  overlay_fill_rect(img, W, H, 20, y0, 472, 106, selected ? 0xFF2B2830u : 0xFF191D27u);
  overlay_draw_rect(img, W, H, 20, y0, 472, 106, selected ? 0xFFFFD24Du : 0xFF303746u);
  char label[24]; /* room for any int, so the label is never cut */
  if (slot == STATE_SLOT_QUICK) snprintf(label, sizeof label, "QUICK");
  else snprintf(label, sizeof label, "SLOT %02d", slot + 1);
  overlay_draw_text(img, W, H, 32, y0 + 14, label, selected ? 0xFFFFD24Du : 0xFFE2E5EBu, 1);
  if (m->thumb_valid[slot]) {
    overlay_blit_scaled(img, W * 4, W, H, m->thumbs[slot], SAVESTATE_THUMB_W, SAVESTATE_THUMB_H, THUMB_BOX_X, y0 + 3,
                        THUMB_BOX_W, THUMB_BOX_H);
  } else {
    overlay_fill_rect(img, W, H, THUMB_BOX_X, y0 + 3, THUMB_BOX_W, THUMB_BOX_H, 0xFF242A35u);
    overlay_draw_text(img, W, H, 142, y0 + 46, exists ? "SAVED" : "NEW", exists ? 0xFF9AA3B2u : 0xFF707887u, 1);
  }
  overlay_draw_rect(img, W, H, THUMB_BOX_X, y0 + 3, THUMB_BOX_W, THUMB_BOX_H, 0xFF3A4352u);
  char when[32] = "NEW SLOT";
  if (exists) slot_time(slot, when, sizeof when);
  overlay_draw_text(img, W, H, 242, y0 + 42, when, selected ? 0xFFFFFFFFu : 0xFFB2B8C2u, 1);
  if (selected) overlay_draw_text(img, W, H, 420, y0 + 84, "SELECT", 0xFFFFD24Du, 1);
}

void savestate_menu_render(void) {
  SaveStateMenu *m = &g_savestate_menu;
  u32 *img = m->image;
  const int W = SAVESTATE_MENU_W, H = SAVESTATE_MENU_H;
  const bool lock = locked();
  overlay_fill_rect(img, W, H, 0, 0, W, H, 0xFF0F1118u);
  overlay_fill_rect(img, W, H, 0, 0, W, 40, 0xFF171B25u);
  overlay_draw_text(img, W, H, 20, 12, "SAVE STATES", 0xFFFFD24Du, 2);
  overlay_draw_text(img, W, H, 384, 16, "SELECT+R MENU", 0xFFB8BDC8u, 1);
  if (!m->thumbs_loaded) savestate_menu_load_thumbs();

  const int total = slot_count();
  int first = m->slot - 1;
  if (first > total - ROWS_SHOWN) first = total - ROWS_SHOWN;
  if (first < 0) first = 0;
  char range[32];
  if (snprintf(range, sizeof range, "%02d-%02d / %02d", first + 1, first + ROWS_SHOWN, total) < 0) range[0] = 0;
  overlay_draw_text(img, W, H, 20, 42, range, 0xFF7F8796u, 1);
  // The autosave is a file of its own, not one of the slots: the line says where.
  char autosave[STATE_SLOT_PATH_SIZE], where[STATE_SLOT_PATH_SIZE + 16];
  if (s_autosave && snes_state_slot_path(STATE_SLOT_AUTO, autosave, sizeof autosave) &&
      snprintf(where, sizeof where, "AUTOSAVE: %s", autosave) > 0) {
    int x = 492 - (int)strlen(where) * OVERLAY_GLYPH_SIZE;
    overlay_draw_text(img, W, H, x < 116 ? 116 : x, 42, where, 0xFF7F8796u, 1);
  }
  for (int r = 0; r < ROWS_SHOWN; r++) draw_row(r, first + r);

  overlay_fill_rect(img, W, H, 0, 388, W, 60, 0xFF171B25u);
  overlay_draw_button(img, W, H, 20, 398, 'A', 0xFF6BE06Bu);
  overlay_draw_text(img, W, H, 44, 402, "LOAD", 0xFFE2E5EBu, 1);
  overlay_draw_button(img, W, H, 116, 398, 'X', 0xFF5FA8FFu);
  overlay_draw_text(img, W, H, 140, 402, "SAVE", 0xFFE2E5EBu, 1);
  overlay_draw_button(img, W, H, 212, 398, 'B', 0xFFFF6B6Bu);
  overlay_draw_text(img, W, H, 236, 402, "BACK", 0xFFE2E5EBu, 1);
  overlay_draw_text(img, W, H, 316, 402, "UP DOWN SLOT", 0xFF7F8796u, 1);
  overlay_draw_text(img, W, H, 20, 422,
                    lock ? "NETPLAY: THE HOST CONTROLS THIS MENU"
                         : "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK",
                    0xFFB8BDC8u, 1);
  if (m->message[0]) overlay_draw_text(img, W, H, 20, 436, m->message, 0xFFFFD24Du, 1);
  m->dirty = 0;
}

int savestate_menu_get_image(const u32 **pixels, int *w, int *h) {
  SaveStateMenu *m = &g_savestate_menu;
  if (!m->open) {
    *pixels = nullptr;
    *w = *h = 0;
    return 0;
  }
  locked(); /* a change of the netplay answer redraws */
  if (m->dirty) savestate_menu_render();
  *pixels = m->image;
  *w = SAVESTATE_MENU_W;
  *h = SAVESTATE_MENU_H;
  return 1;
}
