// Save media: what a console keeps from one game to the next, as the save panel manages
// it. A cartridge's battery save (import another file, clear), the two memory cards of a
// disc console (choose, create blank, show the used blocks), a game password kept in a
// fixed record of a save file, and the Transfer Pak of each seat (a Game Boy cartridge
// image and its save). Nothing here prints; failures leave the previous state.
//
// A battery save is copied to its path with ".bak" appended before it is replaced or
// deleted, and it is neither replaced nor deleted when that copy fails.
//
// The password record (22 bytes at password_offset of password_save_path): "QZRPASS" and a
// NUL, the version 1, the password's 12 digits as values 1 to 8, and a check byte (0x9A
// XOR the first digit, then for each further digit times 33 XOR the digit, in 8 bits).
#pragma once
#include <cstddef>

#include "launcher_lib/context.h"

enum : i32 {
  TOLV_MEMCARD_BYTES = 131072, /* 16 blocks of 64 frames of 128 bytes */
  TOLV_PASSWORD_RECORD = 22,
  TOLV_PASSWORD_DIGITS = 12,
  TOLV_PASSWORD_REGION_DEFAULT = 2048, /* the save file's least size below a region size of 1 */
};

// Battery saves.
// Copies a regular file to dst (created or emptied; a dst that exists as anything but a
// regular file, or that is the source itself, is refused). True only when every byte was
// read and written and the destination closed cleanly.
bool tolv_copy_file(const char *src, const char *dst);
// "Clear": backs sram_path up to "%s.bak", then deletes it; keeps it when the backup fails.
void tolv_sram_clear(TolvContext *ctx);
// Imports a chosen save file: reads it into a new file beside the save, then the atomic
// replace keeps the save as "%s.bak" and puts the new content in place. Refused for a
// chosen file that is not a regular file or is the save itself; stops when the backup
// fails.
void tolv_sram_import(TolvContext *ctx, const char *chosen);

// Memory cards (slots 0 and 1).
// Fills the 131,072-byte buffer with a blank, formatted card.
void tolv_memcard_format(u8 *card);
// Creates a blank card as a new file (never over an existing one, owner read and write).
// 0 on success, -1 on failure, which leaves no file behind.
int tolv_memcard_create(const char *path);
// "New": creates a blank card at the path and uses it in the slot.
void tolv_memcard_new(TolvContext *ctx, int slot, const char *path);
// Uses an existing card file in the slot ("" empties it). A path of more than 511
// characters or one that names anything but a regular file is refused.
void tolv_memcard_set_path(TolvContext *ctx, int slot, const char *path);
// Asks the console's hook which blocks of the slot's card are used.
void tolv_memcard_inspect(TolvContext *ctx, int slot);
// The used-block mask the save panel shows for the slot (bit i: block i + 1): the hook's
// when inspected; 0 for a slot other than 0 or 1, a card just created or while a hook
// exists; otherwise the sample masks 0x25 and 0x09 for the preview.
u16 tolv_memcard_blocks(const TolvContext *ctx, int slot);

// Passwords.
// Stores the password: twelve digits 1 to 8, blanks, tabs, line breaks and '-' ignored,
// as the record in password_save_path (growing the file with zero bytes to its least
// size first), else the text as one line in password_text_path. Then loads it again.
void tolv_password_save(TolvContext *ctx, const char *text);
// Fills password_text from the record ("1234-5678-1234"), empty for a record that does
// not check out, else from the first line of password_text_path.
void tolv_password_load(TolvContext *ctx);

// Transfer Paks (seats 0 to 3 below the player limit; other seats are ignored). Paths of
// more than 511 characters, or naming anything but a regular file, are refused.
void tolv_tpak_set_cart(TolvContext *ctx, int seat, const char *path);
void tolv_tpak_set_save(TolvContext *ctx, int seat, const char *path);
void tolv_tpak_remove(TolvContext *ctx, int seat);
// pak_kind 1 switches the seat's pak on, -1 off, 0 on exactly while a cartridge is chosen.
bool tolv_tpak_enabled(const TolvContext *ctx, int seat);
void tolv_tpak_toggle(TolvContext *ctx, int seat);
// Asks the console's hook about the seat's cartridge and save.
void tolv_tpak_inspect(TolvContext *ctx, int seat);
