// Hash functions: SHA-256 and SHA-1 (FIPS 180-4) and the reflected CRC-32 (poly $EDB88320).
// The one-shot forms run over a memory buffer and keep no state between calls; SHA-256
// also runs as a stream, for files too large to hold in memory.
#pragma once
#include "platform/types.h"

// Standard CRC-32: initial $FFFFFFFF, reflected, final XOR $FFFFFFFF.
u32 crc32_compute(const void *data, u64 len);
// The same table-driven update without the initial and final inversion.
u32 crc32_update(u32 crc, const void *data, u64 len);

void sha256_block(u32 state[8], const u8 block[64]);
void sha256_digest(const void *data, u64 len, u8 out[32]);
// A SHA-256 over data handed in pieces of any size: begin, add each piece, end.
struct Sha256Stream {
  u32 state[8];
  u8 pending[64]; /* bytes of a block not yet full */
  u32 fill;       /* 0..63 */
  u64 len;        /* bytes added in all */
};
void sha256_begin(Sha256Stream *s);
void sha256_add(Sha256Stream *s, const void *data, u64 len);
void sha256_end(Sha256Stream *s, u8 out[32]);
void sha1_block(u32 state[5], const u8 block[64]);
void sha1_digest(const void *data, u64 len, u8 out[20]);
