// The IPS and IPS32 applier (see ips_patch.h). It needs nothing but the C library, so the
// fuzz target builds it alone.
#include "launcher_lib/ips_patch.h"

#include <cstdlib>
#include <cstring>

static u64 read_be(const u8 *p, size_t n) {
  u64 v = 0;
  for (size_t i = 0; i < n; i++) v = (v << 8) | p[i];
  return v;
}

// The capacity that covers end: doubling from the current one (4,096 when it is 0), never
// past the result limit. end itself is within the limit, so the result covers it; the
// limit also keeps the doubling far from overflowing.
static u64 grown_capacity(u64 cap, u64 end) {
  u64 c = cap ? cap : 4096;
  while (c < end) c = c > TOLV_IPS_MAX_RESULT / 2 ? TOLV_IPS_MAX_RESULT : c * 2;
  return c;
}

bool tolv_ips_apply(const u8 *src, size_t src_size, const u8 *patch, size_t patch_size, u8 **out, size_t *out_size) {
  if (!out || !out_size || (src_size && !src) || !patch || patch_size < 5) return false;
  size_t offset_len;
  const char *marker;
  if (memcmp(patch, "PATCH", 5) == 0) {
    offset_len = 3;
    marker = "EOF";
  } else if (memcmp(patch, "IPS32", 5) == 0) {
    offset_len = 4;
    marker = "EEOF";
  } else {
    return false;
  }
  const size_t marker_len = offset_len;
  if (patch_size < 5 + marker_len) return false;

  u64 cap = src_size ? src_size : 4096;
  u64 size = src_size;
  u8 *buf = (u8 *)malloc((size_t)cap);
  if (!buf) return false;
  if (src_size) memcpy(buf, src, src_size);

  // Every check compares with what is left of the patch, so no read passes its end. At
  // the top of the loop at least an end marker's worth of bytes is left.
  size_t pos = 5;
  for (;;) {
    if (memcmp(patch + pos, marker, marker_len) == 0) break;
    if (patch_size - pos < offset_len + 2) goto fail;
    const u64 offset = read_be(patch + pos, offset_len);
    const size_t n = (size_t)read_be(patch + pos + offset_len, 2);
    pos += offset_len + 2;
    const u8 *data = nullptr;
    u64 len = n;
    u8 fill = 0;
    if (n) {
      if (patch_size - pos < n) goto fail;
      data = patch + pos;
      pos += n;
    } else {
      if (patch_size - pos < 3) goto fail;
      len = read_be(patch + pos, 2);
      fill = patch[pos + 2];
      pos += 3;
    }
    // An offset has at most 32 bits and a length 16, so the end cannot overflow.
    const u64 end = offset + len;
    if (end > cap) {
      if (end > TOLV_IPS_MAX_RESULT) goto fail;
      const u64 grown = grown_capacity(cap, end);
      u8 *bigger = (u8 *)realloc(buf, (size_t)grown);
      if (!bigger) goto fail;
      buf = bigger;
      cap = grown;
    }
    if (end > size) {
      memset(buf + size, 0, (size_t)(end - size));
      size = end;
    }
    if (data)
      memcpy(buf + offset, data, (size_t)len);
    else
      memset(buf + offset, fill, (size_t)len);
    if (patch_size - pos < marker_len) break; /* ended after a record, without a marker */
  }
  *out = buf;
  *out_size = (size_t)size;
  return true;

fail:
  free(buf);
  return false;
}
