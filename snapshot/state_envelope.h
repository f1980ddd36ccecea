// The variant envelope: a state blob saved under a game variant is wrapped with the
// variant's id and a CRC-32 of the whole, so that it is never applied under another
// variant (or under none). Layout, little-endian: "KWGUARD" 0x01, u64 payload length,
// the id in 32 zero-padded bytes, the payload, u32 CRC-32 of everything before it.
#pragma once
#include "platform/types.h"

enum { STATE_ENVELOPE_HEAD = 48, STATE_ENVELOPE_TAIL = 4, STATE_ENVELOPE_ID_SIZE = 32 };

// True for an id that is not null, not empty and shorter than 32 characters.
bool state_envelope_id_ok(const char *id);
// Wraps the payload that already lies at buf + 48; returns the total length (payload + 52)
// or 0 on failure. A null buf returns the length only (a size query).
u64 state_envelope_wrap(u8 *buf, u64 cap, u64 payload_len, const char *id);
// With id null, a plain blob passes unchanged and an enveloped one is refused; with an id,
// only an intact envelope made under that id passes. True with the payload in the outputs.
bool state_envelope_unwrap(const u8 *data, u64 len, const char *id, const u8 **payload, u64 *payload_len);
