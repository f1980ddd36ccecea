// Fuzz target of the IPS and IPS32 applier. The input is bytes 0-1 the source size
// (big-endian, low 13 bits: up to 8,191 bytes of a fixed pattern), then the patch, copied
// to an allocation of its exact size so that a read past it is a fault. A plain second
// reading of the patch says whether it must apply and to what: on success the result's
// size is the source size or the highest record end, whichever is larger, and its bytes
// are the reference's; on failure the outputs are untouched.
#include "launcher_lib/ips_patch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

static const size_t k_content_limit = 1u << 18; /* larger results are left to the unit tests */

struct Expect {
  bool ok;
  u64 size;
  bool have_bytes;
  std::vector<u8> bytes;
};

static u64 be(const u8 *p, size_t n) {
  u64 v = 0;
  while (n--) v = v << 8 | *p++;
  return v;
}

static Expect reference(const std::vector<u8> &src, const u8 *p, size_t n) {
  Expect e{false, src.size(), true, src};
  size_t w;
  const char *marker;
  if (n >= 5 && memcmp(p, "PATCH", 5) == 0) {
    w = 3;
    marker = "EOF";
  } else if (n >= 5 && memcmp(p, "IPS32", 5) == 0) {
    w = 4;
    marker = "EEOF";
  } else {
    return e;
  }
  if (n < 5 + w) return e;
  for (size_t at = 5;;) {
    if (memcmp(p + at, marker, w) == 0) break;
    if (n - at < w + 2) return e;
    const u64 offset = be(p + at, w);
    u64 len = be(p + at + w, 2);
    at += w + 2;
    const u8 *data = nullptr;
    u8 fill = 0;
    if (len) {
      if (n - at < len) return e;
      data = p + at;
      at += len;
    } else {
      if (n - at < 3) return e;
      len = be(p + at, 2);
      fill = p[at + 2];
      at += 3;
    }
    const u64 end = offset + len;
    if (end > TOLV_IPS_MAX_RESULT && end > src.size()) return e;
    if (end > e.size) e.size = end;
    if (e.size > k_content_limit) e.have_bytes = false;
    if (e.have_bytes) {
      if (e.bytes.size() < end) e.bytes.resize(end, 0);
      for (u64 i = 0; i < len; i++) e.bytes[offset + i] = data ? data[i] : fill;
    }
    if (n - at < w) break;
  }
  e.ok = true;
  return e;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const size_t src_size = ((size_t)data[0] << 8 | data[1]) & 0x1FFF;
  std::vector<u8> src(src_size);
  for (size_t i = 0; i < src_size; i++) src[i] = (u8)(i * 131 + 7);
  const size_t patch_size = size - 2;
  u8 *patch = (u8 *)malloc(patch_size ? patch_size : 1);
  if (!patch) return 0;
  if (patch_size) memcpy(patch, data + 2, patch_size);

  // Patches that grow the result past a quarter of a megabyte (before they end or fail)
  // are left to the unit tests: the allocation and zero fill would slow the search a
  // hundredfold. A record refused for passing the limit costs nothing and still runs.
  const Expect e = reference(src, patch, patch_size);
  if (e.size > k_content_limit) {
    free(patch);
    return 0;
  }
  u8 sentinel = 0;
  u8 *out = &sentinel;
  size_t out_size = 77;
  const bool ok = tolv_ips_apply(src_size ? src.data() : nullptr, src_size, patch, patch_size, &out, &out_size);
  free(patch);
  if (ok != e.ok) abort();
  if (!ok) {
    if (out != &sentinel || out_size != 77) abort(); /* a failure touches no output */
    return 0;
  }
  if (out == &sentinel || !out || out_size != e.size) abort();
  if (out_size > TOLV_IPS_MAX_RESULT && out_size > src_size) abort();
  if (e.have_bytes && (e.bytes.size() != out_size || (out_size && memcmp(out, e.bytes.data(), out_size) != 0)))
    abort();
  free(out);
  return 0;
}
