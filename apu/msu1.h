// MSU-1 media extension: eight registers at $2000-$2007 through which the game reads a
// large data file byte by byte and plays CD-quality tracks (44.1 kHz, s16 stereo) mixed
// into each host audio block. Switched on by MORVEK_MSU1: a media base path, or "1", "on",
// "auto" or "true" to take the base from the ROM path. Files: base + ".msu" (data) and
// base + "-N.pcm" (track N, with an optional "MSU1" header carrying the loop point).
#pragma once
#include <cstdio>

#include "platform/types.h"

enum { MSU1_BASE_SIZE = 1024, MSU1_CARRY_MAX = 8 };

struct Msu1State {
  u8 enabled;           /* MORVEK_MSU1 was set */
  u8 awaiting_rom_path; /* the base is to be derived from the ROM path */
  u8 base_set;
  char base[MSU1_BASE_SIZE];
  FILE *audio;          /* the open track, or null */
  u32 loop_point;       /* frames, from the track header */
  u32 data_offset;      /* byte offset of the first frame: 8 with a header, else 0 */
  u8 playing;
  u8 repeat;
  u8 track_missing;     /* the last selected track failed to open */
  u8 volume;            /* 255 after initialisation */
  u8 track_lo;
  FILE *data;           /* the open data file, or null */
  u8 data_open_tried;
  u8 seek[4];           /* $2000-$2003 */
  /* From here on the fields survive msu1_init. */
  i16 (*buf)[2];        /* the mixer's read buffer, grown on demand */
  i32 buf_cap;          /* frames */
  i32 carry_count;      /* frames carried to the next block, 0-8 */
  f64 frac;             /* fractional track position carried between blocks */
  i16 carry[MSU1_CARRY_MAX][2];
};

extern Msu1State g_msu1; /* owner: apu/msu1.cpp */

// (Re)initialises from MORVEK_MSU1, inside the emulation lock: closes the track and the
// data file, clears the record up to seek, volume 255. Called whenever the title's game
// information is installed.
void msu1_init(void);
// The host hands over the ROM path; used only while a base is awaited.
void msu1_set_rom_path(const char *path);
bool msu1_active(void);
// The registers, selected by address & 7; read 0 and ignore writes unless active. The
// caller holds the emulation lock.
u8 msu1_read(u16 address);
void msu1_write(u16 address, u8 value);
// Adds the playing track to n interleaved s16 stereo frames at g_audio_output_rate. The
// host's block renderer calls it inside the emulation lock; it never blocks on anything
// but the track's file and never reports errors.
void msu1_mix_audio(i16 *out, int n);
// When base names a directory, picks the media set with the most "NAME-N.pcm" tracks in it
// and makes base that directory, "/" and NAME.
void msu1_autodetect_pack(void);
