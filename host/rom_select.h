// The ROM: finding a candidate by name, the remembered path in rom.cfg, the open-file
// dialog, and the check of a file against the dumps this build accepts (the accepted
// dump by SHA-256, the known dumps to name what the user picked when it is wrong). The
// same check serves the launcher's ROM picker and the mod system's resource check, in
// its short form when no game name is given.
#pragma once
#include <cstddef>

#include "host/paths.h"
#include "host/title.h"
#include "platform/types.h"

enum RomCheckCode {
  ROM_CHECK_VERIFIED = 0,
  ROM_CHECK_WRONG = 1,          /* a known dump, not the accepted one */
  ROM_CHECK_NOT_RECOGNISED = 2, /* no known dump */
  ROM_CHECK_ARCHIVE = 3,        /* a ZIP, 7-Zip, RAR or gzip file */
  ROM_CHECK_UNREADABLE = 4,
};

struct RomCheckResult {
  i32 code;
  const char *archive_kind; /* "ZIP", "7-Zip", "RAR", "gzip" or null */
  i32 dump_index;           /* the matching KnownDump row, -1 none */
  char sha256[65];          /* lower-case hex */
  char sha1[41];            /* lower-case hex */
  char crc32[9];            /* "%08X" */
};

// What the chooser checks against.
struct RomCheckContext {
  const char *expected_sha256; /* null or "": every file is accepted unread */
  const KnownDump *rows;
  i32 row_count;
  const char *display_name;
  const char *dump_note;
};

enum {
  ROM_MESSAGE_SIZE = 1536,     /* the chooser's message buffer */
  ROM_HEADER_TEXT_SIZE = 320,  /* a header description */
};

// The check of a file: with an empty expected SHA-256 code 0 without reading; else the
// file is read whole and checked by rom_check_bytes. A null display name gives the
// short messages. result and msg may be null.
i32 rom_check_file(const char *path, const KnownDump *rows, i32 row_count, const char *expected_sha256,
                   const char *display_name, const char *dump_note, RomCheckResult *result, char *msg,
                   size_t msg_size);
// The same check over an image in memory (a 512-byte copier header is skipped).
i32 rom_check_bytes(const u8 *bytes, size_t size, const KnownDump *rows, i32 row_count,
                    const char *expected_sha256, const char *display_name, const char *dump_note,
                    RomCheckResult *result, char *msg, size_t msg_size);

// 1 when the row gives at least one digest and every digest it gives equals the file's
// (any case).
int known_dump_matches(const KnownDump *row, const char *sha256, const char *sha1, const char *crc32);
// The first row whose SHA-256 equals sha256 (any case), else -1.
i32 known_dump_find_sha256(const KnownDump *rows, i32 count, const char *sha256);
// Whether a row is the dump this build accepts (g_title's SHA-256, else its accepted
// SHA-1 list).
int known_dump_is_build_rom(const KnownDump *row);

// A sentence about the cartridge header in its short or long form; 1 when a header is
// convincing, else 0 and out empty.
int rom_describe_header(const u8 *bytes, size_t size, int short_form, char *out, size_t out_size);
int rom_describe_header_long(const u8 *bytes, size_t size, char *out, size_t out_size);
// The cartridge checksum: the sum of the largest power-of-two part, plus the rest
// repeated cyclically to the same length.
u16 rom_checksum(const u8 *bytes, size_t size);

// 1 and a path when a file named after the title (or rom.sfc/rom.smc) is found next to
// the executable or under the search prefixes, else 0 and out empty.
int host_find_rom(char *out, size_t size);
// rom.cfg in the executable's folder (the working directory when none is known). A
// remembered path must fit into HOST_PATH_SIZE - 1 characters: a longer one is refused
// with a message, never cut.
int rom_cfg_read(char *out, size_t size);
int rom_cfg_write(const char *path);
// 1 when path names a regular file that opens for reading.
int file_readable(const char *path);
// The open-file dialog "Select SNES ROM"; 1 when a file was chosen. Without a desktop
// there is no dialog and the result is 0, as on a cancel.
int rom_open_dialog(char *out, size_t size);

// The check with its messages; 1 to accept path. Forced (a path from the command line)
// always accepts after a warning.
int rom_verify_prompt(const char *path, int forced, const RomCheckContext *ctx);
// The chooser of start-up: the ROM of argv[1..] when given (accepted after the check's
// warning), else the rom.cfg path, else the dialog until a file is accepted or the
// dialog is cancelled. 1 and the path in out, or 0 after "No ROM selected".
int rom_choose_verified(int argc, const char *const *argv, char *out, size_t size, const RomCheckContext *ctx);

// The ROM path chosen for this run, absolute after host_rom_resolve (owner:
// host/rom_select.cpp).
extern char g_rom_path[HOST_PATH_SIZE];

// The run's accepted-dump list: the title's rows plus the build's own dump when no row
// carries its SHA-256 (owner: host/rom_select.cpp; rebuilt by host_known_dumps_build).
extern KnownDump *g_known_dumps;
extern i32 g_known_dump_count;
void host_known_dumps_build(const TitleDescriptor *title);
// The note shown with the messages when the title gives none.
extern const char *const k_rom_default_dump_note;
// A ROM path that names no file is looked for under "../", "../../" and the
// "roms para recompilar/" folders; the answer (or the path itself) is made absolute in
// place. 1 when the path names a file afterwards.
int host_rom_resolve(char *path, size_t size);
