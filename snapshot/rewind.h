// Rewind: the last few seconds of play as a ring of state blobs, one every `interval`
// emulated frames, each with a 128 x 112 picture, and the filmstrip overlay through which
// the player walks back over them. Committing an entry applies its blob (and puts back
// the PPU ports a blob does not hold) and drops the newer entries; closing leaves the
// machine where it was. The host configures and initialises the ring at start, calls the
// capture after each emulated frame and the thumbnail update after each presented frame,
// runs the filmstrip's modal loop and composites its image. Main thread only.
//
// Switches (read at snes_rewind_init): MORVEK_REWIND ("0..." turns rewind off),
// MORVEK_REWIND_DEPTH (entries, 4-240) and MORVEK_REWIND_INTERVAL (frames, 1-60).
#pragma once
#include "platform/types.h"
#include "ppu/ppu.h"
#include "snapshot/thumbnail.h"

enum {
  REWIND_THUMB_W = THUMBNAIL_W,
  REWIND_THUMB_H = THUMBNAIL_H,
  REWIND_THUMB_PIXELS = THUMBNAIL_PIXELS,
  REWIND_FILMSTRIP_W = 512,
  REWIND_FILMSTRIP_H = 176,
  REWIND_DEPTH_MIN = 4,
  REWIND_DEPTH_MAX = 240,
  REWIND_DEPTH_DEFAULT = 60,
  REWIND_INTERVAL_MIN = 1,
  REWIND_INTERVAL_MAX = 60,
  REWIND_INTERVAL_DEFAULT = 6,
};

// One ring entry; the ring is `depth` of them, zero-filled at creation.
struct RewindSlot {
  u8 *blob;      /* allocated at its first use, kept until the ring is freed */
  u64 size;      /* bytes of the blob held */
  u64 capacity;  /* size of the buffer */
  u32 thumb[REWIND_THUMB_PIXELS]; /* the picture at capture time, 0xAARRGGBB, alpha 0xFF */
  i32 thumb_valid;
  u8 valid; /* blob holds a state */
  PpuPorts ports; /* the PPU's ports at capture time: a commit puts them back with the blob */
};

struct RewindState {
  i32 active;             /* rewind is available; 0 once switched off, until the free */
  i32 depth;              /* ring entries */
  i32 interval;           /* emulated frames between captures */
  i32 configured_enabled; /* the settings' Enabled */
  u8 initialised;         /* snes_rewind_init has run */
  i32 head;               /* the entry the next capture fills */
  u64 blob_size;          /* measured by the first capture; 0 = not yet */
  RewindSlot *slots;      /* the ring, or null */
  i32 count;              /* valid entries at offsets 0..count-1, at most depth */
  i32 frames_since;       /* emulated frames since the last capture */
  u8 open;                /* the filmstrip is open (the host keeps the guest frozen) */
  i32 selected;           /* 0 = the newest entry, count - 1 = the oldest */
  u8 thumb_valid;         /* thumb holds a picture */
  i32 config_depth, config_interval; /* the settings' Depth and Interval, 0 = not given */
  u32 thumb[REWIND_THUMB_PIXELS];    /* the current picture, refreshed each presented frame */
  u32 filmstrip[REWIND_FILMSTRIP_W * REWIND_FILMSTRIP_H];
  ThumbnailScaler scaler;           /* the frame's source columns */
};
extern RewindState g_rewind; /* owner: snapshot/rewind.cpp */

// Stores the settings for the next snes_rewind_init: Enabled, and Depth and Interval
// when positive.
void snes_rewind_configure(int enabled, int depth, int interval);
// Sets the ring up once until the next snes_rewind_free. Prints
// "[snes_rewind] %d snapshots every %d frames (%.1fs of history)", or why it is off.
// Values outside 4-240 (depth) and 1-60 (interval) are brought into range, with a line
// saying so, whether they came from the environment or from the settings.
void snes_rewind_init(void);
// After every emulated frame: every `interval` frames the machine goes into the next
// entry. Allocates only while an entry is used for the first time (or, once, when the
// state outgrew its buffer).
void snes_rewind_capture(void);
// After every presented frame, before the capture: the frame buffer (rows of width
// pixels) scaled to the current picture when this frame's capture is due (the pictures
// of the frames between would never be kept).
void snes_rewind_set_thumb(const u32 *pixels, int width, int height);
// 1 when the filmstrip opened (needs two entries); the newest entry is selected.
int snes_rewind_open(void);
int snes_rewind_is_open(void);
// Negative: one entry older; otherwise one entry newer. Clamped to the ring.
void snes_rewind_step(int direction);
// Applies the selected entry and closes. A refused blob prints
// "[snes_rewind] snapshot %d refused; staying put" and leaves ring and machine as they were.
void snes_rewind_commit(void);
void snes_rewind_close(void);
// While open: 1 with the filmstrip image (512 x 176, 0xAARRGGBB), drawn anew; else 0 with
// null and zeros.
int snes_rewind_draw(const u32 **pixels, int *w, int *h);
// A w x h box of the given thickness into the filmstrip; pixels outside it are skipped.
void snes_rewind_draw_box(int x, int y, int w, int h, u32 colour, int thickness);
// Releases the ring and returns to the start state (active, not initialised); the
// settings given to snes_rewind_configure stay.
void snes_rewind_free(void);
