// The Cx4's data ROM: 1,024 24-bit constants (reciprocals, square roots, sines, arcsines,
// tangents, cosines) built from their closed forms, so no dump is needed. A dump found in
// the usual places is compared entry by entry and, where it differs, trusted instead.
//
// [SECTION] synthesis
// [SECTION] checking a dump
// [SECTION] loading and RDROM
#include "coprocessors/cx4.h"
#include "platform/outside_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- [SECTION] synthesis ----------------------------------------------------------------

// floor(sqrt(v)) exactly: Newton's method from v, then corrected both ways, since a
// double square root of a 48-bit value can be off by one.
static u64 isqrt_u64(u64 v) {
  if (v < 2) return v;
  u64 k = v, next = (k + v / k) / 2;
  while (next < k) {
    k = next;
    next = (k + v / k) / 2;
  }
  while ((k + 1) * (k + 1) <= v) k++;
  while (k * k > v) k--;
  return k;
}

static u32 floor24(double x) { return (u32)(u64)std::floor(x) & 0xFFFFFFu; }

void cx4_synthesize_data_rom(Cx4 *c) {
  if (!c) return;
  u32 *t = c->data_rom;
  t[0] = 0xFFFFFF;
  for (u32 i = 1; i < 256; i++) t[i] = 0x800000u / i;
  for (u32 j = 0; j < 256; j++) t[256 + j] = (u32)isqrt_u64((u64)j << 40) & 0xFFFFFFu;
  const double pi = 3.14159265358979323846;
  for (u32 k = 0; k < 128; k++) {
    double angle = k * pi / 256.0;
    t[512 + k] = floor24(std::sin(angle) * 16777216.0);
    t[640 + k] = floor24(std::asin(k / 128.0) * 5340353.715440872);
    t[768 + k] = floor24(std::tan(angle) * 65536.0);
    double cosv = std::floor(std::cos(angle) * 16777216.0);
    t[896 + k] = cosv > 16777215.0 ? 0xFFFFFFu : (u32)cosv;
  }
  t[832] = 0x010000; /* tan 45 degrees: the double product lands a hair below 1 */
  c->data_rom_ready = 1;
}

// ---- [SECTION] checking a dump ------------------------------------------------------------

int cx4_verify_data_rom_file(Cx4 *c, const char *path) {
  if (!c || !path || !*path) return 0;
  // Only a regular file: a FIFO, folder or device under the name is refused without
  // waiting for it (a missing file is skipped silently).
  PlatformFileKind kind;
  FILE *f = platform_open_regular(path, &kind);
  if (!f) {
    if (kind != PLATFORM_FILE_MISSING) fprintf(stderr, "[cx4] %s %s \xe2\x80\x94 ignoring\n", path, platform_file_kind_text(kind));
    return 0;
  }
  u8 buf[CX4_DATA_ROM_FILE_SIZE];
  long long size = (long long)platform_open_file_size(f);
  size_t got = size == CX4_DATA_ROM_FILE_SIZE ? fread(buf, 1, sizeof buf, f) : 0;
  fclose(f);
  // Any size but 3,072 is another file under this name (a DSP-1 image, say): its bytes
  // would replace good constants, so it is refused whole.
  if (size != CX4_DATA_ROM_FILE_SIZE || got != CX4_DATA_ROM_FILE_SIZE) {
    if (size == CX4_DATA_ROM_FILE_SIZE) size = (long long)got;
    fprintf(stderr, "[cx4] %s is %lld bytes, expected 3072 \xe2\x80\x94 ignoring\n", path, size);
    return 0;
  }
  u32 file[CX4_DATA_ROM_ENTRIES];
  u32 differ = 0, first = 0;
  for (u32 i = 0; i < CX4_DATA_ROM_ENTRIES; i++) {
    file[i] = (u32)buf[3 * i] | (u32)buf[3 * i + 1] << 8 | (u32)buf[3 * i + 2] << 16;
    if (file[i] != c->data_rom[i] && differ++ == 0) first = i;
  }
  if (!differ) {
    fprintf(stderr, "[cx4] data ROM synthesis VERIFIED bit-exact against %s (1024/1024)\n", path);
    return 1;
  }
  fprintf(stderr,
          "\n[cx4] ***  SYNTHESIS MISMATCH  ***\n[cx4] %u of 1024 synthesized entries differ from %s (first at %u:\n"
          "[cx4] synth=%#08x file=%#08x). Trusting the FILE and continuing.\n[cx4] This means the closed-form model "
          "is wrong on this platform's\n[cx4] libm \xe2\x80\x94 please report it; see tests/test_cx4_datarom.\n\n",
          differ, path, first, c->data_rom[first], file[first]);
  memcpy(c->data_rom, file, sizeof file);
  c->data_rom_ready = 1;
  return 1;
}

// ---- [SECTION] loading and RDROM ------------------------------------------------------------

int cx4_load_firmware(Cx4 *c, const char *rom_path) {
  if (!c) return 0;
  cx4_synthesize_data_rom(c);
  // Read at every load: the variable names a file, it is not a switch.
  const char *env = getenv("MORVEK_CX4_ROM");
  const char *names[] = {env && *env ? env : nullptr, "cx4.rom", "cx4.data.rom", "firmware/cx4.rom"};
  bool checked = false;
  for (const char *name : names)
    if (name && cx4_verify_data_rom_file(c, name)) {
      checked = true;
      break;
    }
  if (!checked && rom_path && *rom_path && strlen(rom_path) < 1008) {
    char beside[1024];
    const char *slash = strrchr(rom_path, '/'), *back = strrchr(rom_path, '\\');
    if (back && (!slash || back > slash)) slash = back;
    size_t dir = slash ? (size_t)(slash - rom_path) + 1 : 0;
    memcpy(beside, rom_path, dir);
    memcpy(beside + dir, "cx4.rom", 8);
    checked = cx4_verify_data_rom_file(c, beside) != 0;
  }
  if (!checked)
    fprintf(stderr, "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; "
                    "none is required)\n");
  return 1;
}

void cx4_rdrom(Cx4 *c, u32 index) {
  if (!c->data_rom_ready && !c->rdrom_warned) {
    c->rdrom_warned = 1;
    fprintf(stderr, "[cx4] RDROM executed before the HG51B S169 data ROM was initialized \xe2\x80\x94\n"
                    "[cx4] every result derived from it will be wrong (reading zeros).\n"
                    "[cx4] Call cx4_load_firmware() during cartridge initialization.\n");
  }
  c->romdr = c->data_rom[index & 0x3FF];
}
