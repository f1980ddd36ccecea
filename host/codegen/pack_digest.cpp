// The toolchain zip's digest check: a downloaded pack holds programs this process runs
// (the generator's interpreter, cmake, the compilers), so its SHA-256 must match the one
// the release publishes beside it before any member is unpacked. The file is hashed as a
// stream, since a pack is hundreds of megabytes.
#include "host/codegen/codegen.h"

#include <cstdio>
#include <cstring>

#include "platform/hash.h"
#include "platform/platform.h"

enum { HASH_CHUNK = 16384, SHA256_HEX = 64 };

int toolchain_file_sha256(const char *path, char hex[65]) {
  hex[0] = 0;
  if (!path || !platform_file_exists(path)) return 0;
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  Sha256Stream s;
  sha256_begin(&s);
  u8 chunk[HASH_CHUNK];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) sha256_add(&s, chunk, got);
  const int read_ok = !ferror(f);
  fclose(f);
  if (!read_ok) return 0;
  u8 digest[32];
  sha256_end(&s, digest);
  for (int i = 0; i < 32; i++) snprintf(hex + i * 2, 3, "%02x", digest[i]);
  return 1;
}

static int hex_digit(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// The digest text's first word, lowercased, when it is 64 hexadecimal digits.
static int parse_digest(const char *text, char out[65]) {
  const char *p = text ? text : "";
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
  for (int i = 0; i < SHA256_HEX; i++) {
    if (!hex_digit(p[i])) return 0;
    out[i] = (p[i] >= 'A' && p[i] <= 'F') ? (char)(p[i] | 0x20) : p[i];
  }
  out[SHA256_HEX] = 0;
  const char end = p[SHA256_HEX];
  return end == 0 || end == ' ' || end == '\t' || end == '\r' || end == '\n';
}

int toolchain_digest_check(const char *zip, const char *digest_text, char *err, size_t err_size) {
  if (err && err_size) err[0] = 0;
  char want[SHA256_HEX + 1], have[SHA256_HEX + 1];
  if (!parse_digest(digest_text, want)) {
    if (err && err_size) snprintf(err, err_size, "%s", "The toolchain's SHA-256 digest is not readable.");
    return 0;
  }
  if (!toolchain_file_sha256(zip, have)) {
    if (err && err_size) snprintf(err, err_size, "Toolchain zip not found: %s", zip ? zip : "");
    return 0;
  }
  if (memcmp(want, have, SHA256_HEX) != 0) {
    if (err && err_size)
      snprintf(err, err_size, "The toolchain zip does not match its SHA-256 digest (%.16s… expected, %.16s… found).",
               want, have);
    return 0;
  }
  return 1;
}
