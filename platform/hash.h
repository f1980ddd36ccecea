// Hash functions: SHA-256 and SHA-1 (FIPS 180-4) and the reflected CRC-32 (poly $EDB88320).
// All are one-shot over a memory buffer and keep no state between calls.
#pragma once
#include "platform/types.h"

// Standard CRC-32: initial $FFFFFFFF, reflected, final XOR $FFFFFFFF.
u32 crc32_compute(const void *data, u64 len);
// The same table-driven update without the initial and final inversion.
u32 crc32_update(u32 crc, const void *data, u64 len);

void sha256_block(u32 state[8], const u8 block[64]);
void sha256_digest(const void *data, u64 len, u8 out[32]);
void sha1_block(u32 state[5], const u8 block[64]);
void sha1_digest(const void *data, u64 len, u8 out[20]);
