// IPS patching and the MSU-1 patched ROM: the IPS and IPS32 applier, a whole-file reader,
// and the game page's "Patch ROM" and "Skip (Play Unpatched)" actions, which turn the
// player's verified dump into the title's MSU-1 version beside it and select that.
//
// IPS files (numbers big-endian): the header "PATCH" or "IPS32", then records of an
// offset (3 or 4 bytes) and a size (2 bytes) followed by the data, or by a run length
// (2 bytes) and a fill byte when the size is 0; the end marker "EOF" or "EEOF" stands
// where an offset would start. A patch that ends right after a record needs no marker.
#pragma once
#include <cstddef>

#include "launcher_lib/context.h"

enum : u64 {
  // No patch result grows past this: an IPS32 record can address 4 GiB, which no ROM
  // needs. A source already larger keeps its size.
  TOLV_IPS_MAX_RESULT = 256ull << 20,
};

// Applies an IPS or IPS32 patch to the source bytes (null allowed for an empty source).
// True on success, with *out a new allocation the caller frees (at least one byte even
// for an empty result) and *out_size its length: the source size or the highest record
// end, whichever is larger. On failure nothing is allocated and both outputs are left
// as they were. Never reads outside the patch's bytes.
bool tolv_ips_apply(const u8 *src, size_t src_size, const u8 *patch, size_t patch_size, u8 **out, size_t *out_size);
// Reads a whole regular file into a new allocation (at least one byte, so an empty file
// gives a valid pointer and size 0) that the caller frees. False, with the outputs
// untouched, when the path is not a regular file or any byte cannot be read.
bool tolv_read_file(const char *path, u8 **out, size_t *out_size);
// "Patch ROM": while the offer is shown, applies msu1_ips_path to the selected ROM,
// writes the result atomically as the ROM's name with ".msu1" before its extension
// ("games/title.sfc" gives "games/title.msu1.sfc", "games/title" gives
// "games/title.msu1") and selects it, so it is identified again and the offer does not
// return. Prints "launcher: IPS patch failed (%s)", "launcher: cannot write %s",
// "launcher: short write to %s" or "launcher: wrote MSU-1 patched ROM: %s" on standard
// error; an unreadable ROM or patch prints nothing. Every failure keeps the selection.
void tolv_write_msu1_patched_rom(TolvContext *ctx);
// "Skip (Play Unpatched)": while the offer is shown, withdraws it for the context's life.
void tolv_skip_msu1_patch(TolvContext *ctx);
