// The ROM: finding a candidate by name, the remembered path in rom.cfg, the open-file
// dialog, and the check of a file against the dumps this build accepts (the accepted
// dump by SHA-256, the known dumps to name what the user picked when it is wrong). The
// same check serves the launcher's ROM picker and the mod system's resource check, in
// its short form when no game name is given.
#pragma once
#include <cstddef>

#include "host/paths.h"
#include "host/title.h"
#include "platform/outside_file.h"
#include "platform/types.h"

enum RomCheckCode {
  ROM_CHECK_VERIFIED = 0,
  ROM_CHECK_WRONG = 1,          /* a known dump, not the accepted one */
  ROM_CHECK_NOT_RECOGNISED = 2, /* no known dump */
  ROM_CHECK_ARCHIVE = 3,        /* a ZIP, 7-Zip, RAR or gzip file */
  ROM_CHECK_UNREADABLE = 4,     /* not there, not a regular file, empty, or cannot be read */
  ROM_CHECK_UNPLAYABLE = 5,     /* an image the console's loader refuses: too small, a board it cannot map */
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

// The ROM file whole (a new allocation the caller frees; an empty file gives a buffer and
// *size 0) when it is a regular file of at most CART_MAX_IMAGE_SIZE bytes (core/cart.h):
// the size is looked at first, so a larger file is refused before anything is read
// (*kind PLATFORM_FILE_TOO_LARGE). Null otherwise, with *kind saying why. Every path
// that takes a ROM reads it through here.
u8 *rom_read_image(const char *path, size_t *size, PlatformFileKind *kind);
// The check of a file: a file over the largest image the loader maps is code 5 with its
// size and the limit, before it is read; otherwise it is read whole (a missing or
// unreadable one is code 4, "not there" or what it is) and checked by rom_check_bytes; then, unless it is the accepted
// dump, an empty file or an archive, by the console's own loader (snes_load_check): an
// image it refuses is code 5 with the reason. With an empty expected SHA-256 every image
// the loader takes is code 0. A null display name gives the short messages. result and
// msg may be null.
i32 rom_check_file(const char *path, const KnownDump *rows, i32 row_count, const char *expected_sha256,
                   const char *display_name, const char *dump_note, RomCheckResult *result, char *msg,
                   size_t msg_size);
// The same check over an image in memory (a 512-byte copier header is skipped).
i32 rom_check_bytes(const u8 *bytes, size_t size, const KnownDump *rows, i32 row_count,
                    const char *expected_sha256, const char *display_name, const char *dump_note,
                    RomCheckResult *result, char *msg, size_t msg_size);

// Whether a code refuses the file whatever was asked (an archive, unreadable, unplayable):
// such a file cannot start the game, from the command line either.
int rom_check_refused(i32 code);
// The label of a code in messages ("Wrong ROM", "ROM unreadable", "Not a playable ROM" ...).
const char *rom_check_label(i32 code);
// Whether the file can start the game at all, whichever dump it is: 0, or the refusing
// code (3, 4, 5) with its message (display_name null: the short form) in msg.
i32 rom_check_playable(const char *path, const char *display_name, char *msg, size_t msg_size);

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
// The ROM a start takes, in this order: the one given on the command line, else the one
// rom.cfg remembers (whether it still loads is the taker's check), else the first of the
// title's file names found (host_find_rom). The launcher is offered it and SkipLauncher
// plays a remembered one, so both take the same ROM. Its origin, and the path in out
// ("" with HOST_ROM_NONE).
enum HostRomOrigin : i32 { HOST_ROM_NONE = 0, HOST_ROM_GIVEN, HOST_ROM_REMEMBERED, HOST_ROM_TITLE_NAME };
i32 host_start_rom(const char *given, char *out, size_t size);
// rom.cfg in the working folder, beside config.ini and the saves. A remembered path must
// fit into HOST_PATH_SIZE - 1 characters: a longer one is refused with a message, never
// cut. The write goes through the one atomic replace (no .bak), so rom.cfg is whole, old
// or new; a failed write, or a FIFO, folder or device in its place, is said and gives 0.
int rom_cfg_read(char *out, size_t size);
int rom_cfg_write(const char *path);
// Forgets a remembered ROM that no longer loads: rom.cfg is removed when it names path,
// after "[Launcher] Forgetting the remembered ROM PATH: WHY". 1 when it was removed.
int rom_cfg_forget(const char *path, const char *why);
// 1 when path names a regular file that opens for reading.
int file_readable(const char *path);
// The open-file dialog "Select SNES ROM"; 1 when a file was chosen. Without a desktop
// there is no dialog and the result is 0, as on a cancel.
int rom_open_dialog(char *out, size_t size);

// The check with its messages; 1 to accept path. Forced (a path from the command line)
// accepts a wrong or unknown dump after a warning; a file rom_check_refused refuses is
// never accepted.
int rom_verify_prompt(const char *path, int forced, const RomCheckContext *ctx);
// The chooser of start-up: the ROM of argv[1..] when given (accepted after the check's
// warning, ROM_CHOOSE_REFUSED when it cannot be played), else the rom.cfg path (one that
// no longer loads is forgotten), else the dialog until a file is accepted or the dialog
// is cancelled. ROM_CHOSEN and the path in out, or ROM_NONE_CHOSEN after "No ROM
// selected". rom.cfg is written only for an accepted ROM.
enum { ROM_CHOSEN = 1, ROM_NONE_CHOSEN = 0, ROM_CHOOSE_REFUSED = -1 };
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
