// The variant envelope around state blobs.
#include "snapshot/state_envelope.h"

#include "platform/byte_order.h"
#include "platform/hash.h"

#include <cstring>

// Wrapping writes the head and checksum around a payload already in place; unwrapping checks them
// and returns a pointer into the caller's data, so the payload lives only as long as that buffer.
static const u8 k_magic[8] = {'K', 'W', 'G', 'U', 'A', 'R', 'D', 0x01};

bool state_envelope_id_ok(const char *id) {
  return id && *id && strnlen(id, STATE_ENVELOPE_ID_SIZE) < STATE_ENVELOPE_ID_SIZE;
}

u64 state_envelope_wrap(u8 *buf, u64 cap, u64 payload_len, const char *id) {
  const u64 extra = STATE_ENVELOPE_HEAD + STATE_ENVELOPE_TAIL;
  // Without the second test, a huge length plus the 52 extra bytes could wrap to a small total and
  // pass the capacity check.
  if (!state_envelope_id_ok(id) || payload_len > UINT64_MAX - extra) return 0;
  const u64 total = payload_len + extra;
  if (!buf) return total;
  if (cap < total) return 0;
  memcpy(buf, k_magic, 8);
  le_put64(buf + 8, payload_len);
  // Unwrapping compares all 32 bytes, so stale bytes after a short id would make it mismatch.
  memset(buf + 16, 0, STATE_ENVELOPE_ID_SIZE);
  memcpy(buf + 16, id, strlen(id));
  // Comes last because it covers the head and id; a 100-byte payload puts it at byte 148 of 152.
  le_put32(buf + STATE_ENVELOPE_HEAD + payload_len, crc32_compute(buf, STATE_ENVELOPE_HEAD + payload_len));
  return total;
}

bool state_envelope_unwrap(const u8 *data, u64 len, const char *id, const u8 **payload, u64 *payload_len) {
  if (!data || !payload || !payload_len) return false;
  if (len < 8 || memcmp(data, k_magic, 8) != 0) {
    /* a plain blob: only while the title names no variant */
    if (id) return false;
    *payload = data;
    *payload_len = len;
    return true;
  }
  const u64 extra = STATE_ENVELOPE_HEAD + STATE_ENVELOPE_TAIL;
  if (!state_envelope_id_ok(id) || len < extra) return false;
  // Exact equality refuses both a cut and a lengthened blob.
  if (le_get64(data + 8) != len - extra) return false;
  u8 want[STATE_ENVELOPE_ID_SIZE];
  memset(want, 0, sizeof want);
  memcpy(want, id, strlen(id));
  if (memcmp(data + 16, want, sizeof want) != 0) return false;
  if (le_get32(data + len - 4) != crc32_compute(data, len - 4)) return false;
  *payload = data + STATE_ENVELOPE_HEAD;
  *payload_len = len - extra;
  return true;
}
