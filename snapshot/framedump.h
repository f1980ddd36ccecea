// Frame and state dumps, the developers' picture and memory files: frame BMPs written while
// the host copies the frame (MORVEK_FRAME_BMP*), the per-frame dump of --framedump (work
// RAM with its CRC-32 per emulated frame; picture, VRAM, CGRAM and a PPU summary per
// presented frame) and the state dump of the input script's "dump" line (memories,
// registers, logs and the picture of one moment). All of them run on the main thread,
// between frames, and never stop the game: a file that cannot be written is skipped.
#pragma once
#include "platform/types.h"

#include <cstdio>

struct Ppu;

// ---- Frame BMPs ----

// The host's frame copy: h rows of w pixels from frame (packed rows, w * 4 bytes each)
// into dst at dst_pitch bytes a row, then the frame BMPs of this present. The variables
// are read with atoi at the first call and cached:
//   MORVEK_FRAME_BMP        path of a single BMP, written when g_frame_counter first
//                           reaches MORVEK_FRAME_BMP_FRAME (default -1: every 60th call,
//                           overwriting the file);
//   MORVEK_FRAME_BMP_DIR    folder of the series "frame_%06d.bmp", one picture each
//                           MORVEK_FRAME_BMP_STEP frames (default 60, below 1 means 60)
//                           from MORVEK_FRAME_BMP_START (0) to MORVEK_FRAME_BMP_END
//                           (2,147,483,647); numbers passed at once all get this picture.
// With neither set a call costs the copy and one test.
void frame_bmp_present(u32 *dst, int dst_pitch, const u32 *frame, int w, int h);
// The same over a frame whose rows lie frame_pitch bytes apart (the frame buffer of a
// title without the widescreen flag keeps 256-pixel rows whatever the render width).
void frame_bmp_present_pitched(u32 *dst, int dst_pitch, const u32 *frame, int frame_pitch, int w, int h);
// A 32-bit top-down BMP of w x h packed pixels (1 to 16,384 each). 1 when the whole file
// was written.
int frame_bmp_write(const char *path, const u32 *pixels, int w, int h);
// Forgets the cached frame-BMP settings and counters: the next call reads them anew.
void frame_bmp_reset(void);

// ---- The BMP writer of every dump ----

// Writes a BMP of w x h pixels (1 to 16,384 each) whose rows lie pitch bytes apart (each
// pixel 0x00RRGGBB): bits 32 gives the top-down file of the frame BMPs and the frame dump,
// bits 24 the bottom-up file of the state dump with rows padded to four bytes. Writes
// straight from the pixels. 1 when every byte was written; the caller closes f.
int dump_bmp_stream(FILE *f, const u32 *pixels, int pitch, int w, int h, int bits);

// ---- Frame dump (--framedump) ----

enum { FRAMEDUMP_DIR_MAX = 511, FRAMEDUMP_PATH_SIZE = 768 };

// Starts the frame dump into folder (at most 511 characters; created with its parents):
// reads MORVEK_FRAMEDUMP_PIXELS (exactly "1" turns the per-present files on) and the range
// MORVEK_FRAMEDUMP_START .. MORVEK_FRAMEDUMP_END (strtoul base 0; 0 .. 4,294,967,295),
// installs framedump_write_frame as g_frame_callback and prints "framedump: writing to
// '%s' frames %u..%u". 1 when the dump is active; 0, with a message, when the folder name
// is too long or the folder cannot be created.
int framedump_init(const char *folder);
// Stops the dump: the callback removed, the settings forgotten.
void framedump_stop(void);
// The run's last word on the dump, while it is active: "framedump: %u frame(s) dumped to
// '%s'" (a frame counts when every file written for it, those of its present included, is
// whole), and "; %u file(s) could not be written" when some were not. A file that cannot be
// written whole is removed (a frame's JSON is written only after its work RAM is whole)
// and the first such file is said at once with its reason.
void framedump_finish(void);
// The frame callback: "frame_%06u_wram.bin" (131,072 bytes) and then "frame_%06u.json"
// for a frame in range. snes_run_frame calls it after every real (not run-ahead) frame.
void framedump_write_frame(u32 frame, u8 *wram);
// The work RAM's JSON: frame, size and "crc32_wram". 1 when written.
int framedump_write_json(const char *path, u32 frame, const u8 *wram);
// After every present, with the picture as shown (rows pitch bytes apart) and frame =
// g_frame_counter - 1 (0 at 0): "frame_%06u.bmp" while the pixel dumps are on.
void framedump_write_bmp(u32 frame, const u32 *pixels, int pitch, int w, int h);
// After every present: "frame_%06u_vram.bin", "_cgram.bin" and "_ppu.json" while the pixel
// dumps are on and MORVEK_FRAMEDUMP_VIDEO is exactly "1" (read at each call).
void framedump_write_video(u32 frame, const Ppu *ppu);

// ---- State dump (the input script's "dump") ----

enum { STATE_DUMP_PATH_MAX = 1023 };

// Writes the files dir/name.* describing the machine now (dir empty: the working folder):
// ".fb.bgrx" and ".fb.bmp" (the picture, when pixels is not null and height positive),
// ".wram.bin", ".vram.bin", ".cgram.bin", ".oam.bin", ".sram.bin" (with SRAM),
// ".apu_ram.bin", ".regs.json", ".ppuw.tsv", ".dma.tsv", ".gsu.tsv" (SuperFX cartridges),
// ".apu.tsv" and ".info.json". pixels are the frame buffer (rows pitch bytes apart, side
// margin margin on each side of the 256 centre pixels), frame the frame number. 0 when
// every counted file (the picture, the memories, the SRAM) was written whole, -1
// otherwise; a label that is empty or holds "/", "\" or ".." is refused with
// "state_dump: bad label '%s'" (-1, nothing written).
int state_dump(const char *dir, const char *name, const u32 *pixels, int pitch, int margin, int height, u32 frame);
// Opens dir + "/" + name + suffix (dir and "/" left out when dir is empty) in mode; null,
// after "state_dump: cannot open '%s'" on standard error, when it cannot (also when the
// path would exceed 1,023 characters).
FILE *state_dump_open(const char *dir, const char *name, const char *suffix, const char *mode);
// The picture: ".fb.bgrx" (packed 32-bit pixels, no header) and ".fb.bmp" (24-bit). Full
// width (256 + 2 * margin from column 0) when margin >= 1 and pitch >= 1,024 + 8 * margin;
// else the 256 pixels from column margin, or from column 0 when those do not fit the
// pitch. 0 when both files were written whole, -1 otherwise.
int state_dump_write_fb(const char *dir, const char *name, const u32 *pixels, int pitch, int margin, int height);
// ".regs.json": the PPU's registers and the eight DMA channels (empty without a PPU).
void state_dump_write_regs(const char *dir, const char *name, u32 frame);
