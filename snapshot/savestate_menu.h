// The in-game save-state menu: a browser of the 13 slots (SLOT 01 to SLOT 12 and the
// quick slot), each with a thumbnail, a SAVED/NEW mark and its file's time, that saves
// and loads the selected slot. Opened with Select+R on the pad (or the host's hotkey);
// while it is open the host freezes the guest, feeds it pad words and key presses and
// composites its 512 x 448 image over the last picture. Results show in its message line
// and as toasts of the on-screen display. Main thread only.
//
// A slot's thumbnail lies beside its state file, at the state file's path with ".thumb"
// appended (little-endian): "STHB", u32 width 128, u32 height 112, then 128 x 112 pixels
// 0xAARRGGBB (alpha 0xFF), rows top-down (57,356 bytes), then the identity of the state
// file it was taken with: "STID", u32 the state file's length, the 32-byte SHA-256 of its
// bytes; 57,396 bytes in all. Every successful slot save (from the menu, a hotkey or the
// autosave) writes it from the current picture after the state file, through the atomic
// replace, and removes an older one when there is no picture or the write fails. A
// thumbnail is shown only while its identity is that of the slot's state file, so a save
// cut short between the two files (or a state file copied in by hand) never shows another
// save's picture.
#pragma once
#include <cstddef>

#include "platform/types.h"
#include "snapshot/save_files.h"
#include "snapshot/thumbnail.h"

enum {
  SAVESTATE_MENU_W = 512,
  SAVESTATE_MENU_H = 448,
  SAVESTATE_SLOTS = 13, /* 0-11 numbered, 12 the quick slot */
  SAVESTATE_THUMB_W = THUMBNAIL_W,
  SAVESTATE_THUMB_H = THUMBNAIL_H,
  SAVESTATE_THUMB_PIXELS = THUMBNAIL_PIXELS,
  SAVESTATE_THUMB_PICTURE_BYTES = 12 + SAVESTATE_THUMB_PIXELS * 4, /* 57,356: header and pixels */
  SAVESTATE_THUMB_ID_BYTES = 40,                                    /* "STID", length, SHA-256 */
  SAVESTATE_THUMB_FILE_BYTES = SAVESTATE_THUMB_PICTURE_BYTES + SAVESTATE_THUMB_ID_BYTES, /* 57,396 */
  SAVESTATE_FRAME_COPY_PIXELS = 262144,
  SAVESTATE_MESSAGE_SIZE = 48, /* the message line keeps 47 characters */
  SAVESTATE_REPEAT_FIRST_MS = 350,
  SAVESTATE_REPEAT_NEXT_MS = 90,
};

// The host's pad word bits the menu reads.
enum : u32 {
  SAVESTATE_PAD_B = 0x1,
  SAVESTATE_PAD_SELECT = 0x4,
  SAVESTATE_PAD_UP = 0x10,
  SAVESTATE_PAD_DOWN = 0x20,
  SAVESTATE_PAD_A = 0x100,
  SAVESTATE_PAD_X = 0x200,
  SAVESTATE_PAD_R = 0x800,
  SAVESTATE_PAD_GESTURE = SAVESTATE_PAD_SELECT | SAVESTATE_PAD_R, /* 0x804 */
};

// Renders the current picture through the title's render hook into dst (rows of *width
// pixels); 1 when it did.
typedef int (*ThumbnailSourceFn)(u32 *dst, size_t capacity_pixels, int *width, int *height);

// The netplay layer the menu consults. No transport exists in this system: the default
// table answers "no netplay game", and nothing behind that answer runs. A null hook
// answers no (for the requests: busy).
struct SaveStateNetplay {
  int (*in_game)(void);            /* a netplay game is running */
  int (*may_drive)(void);          /* this peer may drive the menu */
  int (*ready)(void);              /* the game is ready for a menu action */
  int (*request_save)(int slot);   /* save the slot on every peer; 1 accepted */
  int (*request_load)(int slot);   /* load it on every peer; 1 accepted */
  void (*menu_closed)(void);       /* the menu closed on this peer */
};
// Installs a table (kept by pointer; null restores the default).
void savestate_menu_set_netplay(const SaveStateNetplay *netplay);

struct SaveStateMenu {
  i32 open;
  i32 netplay_locked; /* open on a netplay peer that may not drive it: input is ignored */
  i32 slot;           /* selected slot, 0-12 (12 = quick) */
  i32 thumbs_loaded;  /* the thumbnails were read since the menu opened */
  u32 image[SAVESTATE_MENU_W * SAVESTATE_MENU_H];
  u32 thumbs[SAVESTATE_SLOTS][SAVESTATE_THUMB_PIXELS];
  i32 thumb_valid[SAVESTATE_SLOTS];
  i32 pending_valid; /* pending_thumb holds a picture */
  u32 last_pad;      /* pad bits at the previous call */
  u32 repeat_at;     /* tick (ms) of the next auto-repeat step */
  u32 pending_thumb[SAVESTATE_THUMB_PIXELS]; /* the picture the next save stores */
  ThumbnailSourceFn thumb_source;
  char message[SAVESTATE_MESSAGE_SIZE]; /* status line under the menu */
  i32 repeat_dir;                       /* 1 down, -1 up, 0 none */
  u32 held_mask;                        /* pad bits held at the close, masked until released */
  u32 frame_copy[SAVESTATE_FRAME_COPY_PIXELS]; /* the thumbnail source's picture */
  i32 dirty;                                   /* the image must be redrawn */
  ThumbnailScaler scaler;                      /* the frame's source columns */
};
extern SaveStateMenu g_savestate_menu; /* owner: snapshot/savestate_menu.cpp */

// Back to the start state (closed, SLOT 01, no pictures, no source, no netplay, no
// autosave line).
void savestate_menu_reset(void);

// Every frame with player 1's pad word (0x804 for the hotkey): 1 when this call opened the
// menu, on the press that completes Select+R. The selected slot stays from the last time.
int savestate_menu_open_gesture(u32 pad);
int savestate_menu_is_open(void);
// Pad input while open, with the host's millisecond tick: B (or Select+R pressed again)
// closes, A loads, X saves, Up/Down move at once, after 350 ms and then every 90 ms.
void savestate_menu_pad(u32 pad, u32 now_ms);
// Key presses while open (SDL keycodes; repeat = the event's auto-repeat flag): Escape and
// Backspace close; "1"-"9", "0", "-", "=" select SLOT 01-12 and "q" the quick slot.
void savestate_menu_key(u32 keycode, int repeat);
void savestate_menu_close(void);
// The word without the bits that were held when the menu closed, until each is released.
u32 savestate_menu_filter_pad(u32 pad);
// While open: 1 with the image (512 x 448, 0xAARRGGBB), redrawn when something changed;
// else 0 with null and zeros.
int savestate_menu_get_image(const u32 **pixels, int *w, int *h);
// After every presented frame: the frame buffer (rows of width pixels) becomes the
// picture the next save stores, while the menu is closed.
void savestate_menu_capture(const u32 *pixels, int width, int height);
void savestate_menu_set_thumb_source(ThumbnailSourceFn fn);
// on: the run saves the autosave at exit (Autosave), and the browser names its file
// under the title bar ("AUTOSAVE: SAVES/SAVEAUTO.SAV"), which is none of its slots.
void savestate_menu_set_autosave(int on);

// The slot's state file exists and is not empty.
int savestate_slot_exists(int slot);

// The slots' saves and loads. op 1 saves the slot, anything else loads it; slot 0-11, 12
// the quick slot, or 13 the autosave. Prints "*** Saving slot %d: %s" (or Loading; "the
// autosave" for slot 13) and logs the operation; a load that fails is said by the loader
// ("[saves] PATH not loaded: REASON; ..."), a start without an autosave file says there
// is none yet. A save writes the slot's thumbnail beside it
// (savestate_menu_write_slot_thumb); it first moves a state of another cartridge at the
// slot's name (and at its ".bak") to that cartridge's own name, and when that cannot be
// done it saves nothing. Loading the autosave while its file does not exist loads slot 0,
// where earlier builds kept the autosave. True on success; else snes_state_slot_error
// says why ("saves/save0.sav: No space left on device", "PATH: a damaged state (...)").
bool snes_state_slot(int op, int slot);
const char *snes_state_slot_error(void);

// What a slot's save or load came to. The browser says each in its message line ("SAVED
// SLOT 05", "SLOT 05 IS EMPTY", "SAVE FAILED: SLOT 05", "LOAD FAILED: SLOT 05"; a load
// closes it) and the first three as toasts ("Slot 5 saved", "Slot 5 loaded", "Slot 5
// empty"; for the quick slot "QUICK STATE SAVED" ... and "Quick state saved" ...).
enum SaveStateOutcome {
  SAVESTATE_SAVED,
  SAVESTATE_LOADED,
  SAVESTATE_EMPTY,
  SAVESTATE_SAVE_FAILED,
  SAVESTATE_LOAD_FAILED,
};
// A slot's Save or Load hotkey (save 1 or 0; slot 0-11, 12 the quick slot): the slot is
// saved (snes_state_slot), or loaded when it holds a state; an empty slot is not read. The
// outcome shows as the browser's toast, a failure as the browser's message line in a
// toast ("SAVE FAILED: SLOT 01"), and the host log gets one line "savestate save: TOAST
// (PATH)", with ": WHY" after a failure (the save folder is no folder, the file is not a
// state of this game ...). Returns the outcome.
SaveStateOutcome savestate_slot_hotkey(int slot, int save);
// Saves the slot and its thumbnail, then re-reads the thumbnails. 1 when the state file
// was written.
int savestate_menu_save_slot(int slot);
// After a slot's state file was written: the thumbnail from the current picture beside
// it, carrying the state file's identity, or no thumbnail file at all (an older regular
// one is removed) when there is no picture or it cannot be written. 1 when a thumbnail was
// written.
int savestate_menu_write_slot_thumb(int slot);

// The steps behind the interface, for the host's self-tests and the tests.
void savestate_menu_move(int step);
void savestate_menu_activate(int save);
void savestate_menu_render(void);
void savestate_menu_load_thumbs(void);
void savestate_menu_take_thumb(const u32 *pixels, int width, int height);
