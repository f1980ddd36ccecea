// Game file selection and ROM identification: records the chosen game file in the launcher
// context, measures it and, for cartridge consoles, identifies the dump against what the
// title accepts and the known dumps, with a status code, a one-line status, an explanation
// and a detail block for the clipboard. Disc consoles are identified by the disc probe
// (disc_bios.h) instead, so their status stays 0.
#pragma once
#include <cstddef>

#include "launcher_lib/context.h"

enum : u64 {
  TOLV_ROM_MAX_BYTES = 512ull << 20, /* a cartridge file above this is not read */
};
enum : i32 {
  TOLV_REQUIRED_TEXT_SIZE = 640, /* the needed phrase's buffer in every caller */
  TOLV_IDENTIFY_TEXT_SIZE = 256, /* the identify hook's buffer */
};

// Takes a chosen game file, or clears the choice with null or "". A path ending in ".sbi"
// (any letter case) goes to the disc's subchannel step and keeps the selection; while
// selection_locked is set only the same path is taken. A path of more than 511
// characters is not selected: the selection is emptied with status 6. Only a regular
// file is opened. Then the disc list follows the new path, the disc is probed, the MSU-1
// offer is decided and a BIOS whose check takes the disc is verified again.
void tolv_select_game_file(TolvContext *ctx, const char *path);
// Identifies the file's bytes (the whole file): strips a copier or iNES header, writes the
// three digests, the match flags, the known dump's name, the status and the message.
void tolv_rom_identify(TolvContext *ctx, const u8 *data, size_t size);
// The one-line status ("ROM verified", "Wrong ROM", ...), cut to size.
void tolv_rom_status_line(const TolvContext *ctx, char *buf, size_t size);
// The detail block for the clipboard; its length (0 for a null buffer or size 0).
size_t tolv_rom_details(const TolvContext *ctx, char *buf, size_t size);
// A file is selected and its status is 1.
bool tolv_rom_verified(const TolvContext *ctx);
// The phrase naming what the title needs (the accepted dumps, else the build's digests),
// or "" when the title names nothing.
void tolv_required_rom_text(const TolvContext *ctx, char *buf, size_t size);
// The row has at least one digest text and every one it has equals the file's (any
// letter case). Null texts count as empty.
bool tolv_known_dump_matches(const TolvKnownDump *row, const char *sha256_hex, const char *sha1_hex,
                             const char *crc_hex);

// The library's hash entry points, computed by the platform's one copy of each hash.
u32 tolv_crc32(const void *data, size_t len);
void tolv_sha256(const void *data, size_t len, u8 out[32]);
void tolv_sha256_block(u32 state[8], const u8 block[64]);
void tolv_sha1(const void *data, size_t len, u8 out[20]);
// 40 lowercase hexadecimal characters and a NUL.
void tolv_hex20(const u8 digest[20], char out[41]);
