// Hash functions: CRC-32 sliced by 8, SHA-256 and SHA-1.
//
// [SECTION] CRC-32 tables and update
// [SECTION] SHA-256
// [SECTION] SHA-1
// [SECTION] padding shared by both SHA functions and the SHA-256 stream
#include "platform/hash.h"

#include <cstring>

// ---- [SECTION] CRC-32 tables and update --------------------------------------------

struct Crc32Tables {
  // t[k][i] is the CRC register after byte i and k zero bytes, starting from register 0. In a
  // group of eight, t[7] therefore serves the first byte and t[0] the last.
  u32 t[8][256];
};

// T0 is the byte table of the reflected polynomial; Tk[i] = (Tk-1[i] >> 8) ^ T0[Tk-1[i] & $FF]
// lets eight input bytes be folded in one step.
static constexpr Crc32Tables crc32_make_tables(void) {
  Crc32Tables c{};
  for (u32 i = 0; i < 256; i++) {
    u32 v = i;
    // For i = 128, seven shifts bring v to 1 and the eighth leaves the polynomial itself, so
    // t[0][128] is $EDB88320.
    for (int k = 0; k < 8; k++) v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
    c.t[0][i] = v;
  }
  // Row 0 must be complete before this loop, since the low byte may index any of its entries; each
  // row then needs the one before it.
  for (int k = 1; k < 8; k++)
    for (u32 i = 0; i < 256; i++) c.t[k][i] = (c.t[k - 1][i] >> 8) ^ c.t[0][c.t[k - 1][i] & 0xFF];
  return c;
}

// Evaluated at compile time, so the tables are ready before any static constructor runs and need
// no lock.
static constexpr Crc32Tables kCrc32 = crc32_make_tables();

// crc is the raw register, so a long input can be fed in pieces by passing each result into the
// next call. A len of 0 returns crc unchanged without reading data.
u32 crc32_update(u32 crc, const void *data, u64 len) {
  const u8 *p = (const u8 *)data;
  const u32(*T)[256] = kCrc32.t;
  while (len >= 8) {
    // Assembling the word from bytes, lowest first, gives the same result on any host byte order
    // and for an unaligned p.
    crc ^= (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
    // p[0] still has seven bytes behind it and takes T[7]; p[7] has none and takes T[0]. The old
    // register is used up by the first four bytes, so p[4] to p[7] index directly.
    crc = T[7][crc & 0xFF] ^ T[6][(crc >> 8) & 0xFF] ^ T[5][(crc >> 16) & 0xFF] ^ T[4][crc >> 24] ^
          T[3][p[4]] ^ T[2][p[5]] ^ T[1][p[6]] ^ T[0][p[7]];
    p += 8;
    len -= 8;
  }
  while (len--) crc = (crc >> 8) ^ T[0][(crc ^ *p++) & 0xFF];
  return crc;
}

// An empty input gives 0: the initial value comes back unchanged and is inverted.
u32 crc32_compute(const void *data, u64 len) { return ~crc32_update(0xFFFFFFFFu, data, len); }

// ---- [SECTION] SHA-256 ---------------------------------------------------------------

static inline u32 rotr32(u32 v, int n) { return v >> n | v << (32 - n); }
// n must be 1 to 31, because a shift by 32 is undefined; the SHA-1 code uses 1, 5 and 30.
static inline u32 rotl32(u32 v, int n) { return v << n | v >> (32 - n); }
static inline u32 load_be32(const u8 *p) {
  return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | (u32)p[3];
}
static inline void store_be32(u8 *p, u32 v) {
  p[0] = (u8)(v >> 24);
  p[1] = (u8)(v >> 16);
  p[2] = (u8)(v >> 8);
  p[3] = (u8)v;
}

static const u32 kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Folds one full block into state in place. Padding and the message length are the caller's job,
// and blocks must arrive in message order.
void sha256_block(u32 state[8], const u8 block[64]) {
  u32 w[64];
  for (int i = 0; i < 16; i++) w[i] = load_be32(block + i * 4);
  // Each word needs words up to 16 places back, so the schedule is filled in ascending order.
  for (int i = 16; i < 64; i++) {
    u32 s0 = rotr32(w[i - 15], 7) ^ rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
    u32 s1 = rotr32(w[i - 2], 17) ^ rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // The rounds work on copies because the old state is added back at the end.
  u32 a = state[0], b = state[1], c = state[2], d = state[3];
  u32 e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; i++) {
    u32 S1 = rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25);
    u32 ch = (e & f) ^ (~e & g);
    u32 t1 = h + S1 + ch + kSha256K[i] + w[i];
    u32 S0 = rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22);
    u32 maj = (a & b) ^ (a & c) ^ (b & c);
    u32 t2 = S0 + maj;
    // The registers move from h towards a so that each takes its neighbour's old value; t1 and t2
    // are already computed from the values being overwritten.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

// ---- [SECTION] SHA-1 -----------------------------------------------------------------

void sha1_block(u32 state[5], const u8 block[64]) {
  u32 w[80];
  for (int i = 0; i < 16; i++) w[i] = load_be32(block + i * 4);
  // The rotation by 1 is what separates this schedule from a plain XOR of earlier words.
  for (int i = 16; i < 80; i++) w[i] = rotl32(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  u32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; i++) {
    u32 f, k;
    if (i < 20) {
      // Each bit of b picks the bit of c (1) or of d (0).
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      // Each result bit is the majority of the three input bits.
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    // Taken before the shift below, since it needs the old a and e.
    u32 t = rotl32(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl32(b, 30);
    b = a;
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

// ---- [SECTION] padding shared by both SHA functions and the SHA-256 stream ----------

typedef void (*ShaBlockFn)(u32 *state, const u8 *block);

// The last r bytes of a message of len bytes, padded and hashed; the digest to out.
static void sha_finish(ShaBlockFn block_fn, u32 *state, int words, const u8 *rest, u32 r, u64 len, u8 *out) {
  // Two blocks always suffice: at most 63 left-over bytes, the $80 marker and 8 length bytes make
  // 72.
  u8 tail[128];
  memset(tail, 0, sizeof tail);
  // An empty rest may come with a null pointer, which memcpy must not be given.
  if (r) memcpy(tail, rest, r);
  tail[r] = 0x80;
  // The marker and the length need 9 bytes. With r = 55 they end exactly at 64; with r = 56 they
  // would need 65, so a second block is added.
  u32 end = r < 56 ? 64 : 128;
  // The length of the whole message, not of the rest, in bits.
  u64 bits = len * 8;
  // Stored big-endian at the end of the last block: a 3-byte message has 24 bits, so tail[63]
  // becomes $18.
  for (int i = 0; i < 8; i++) tail[end - 1 - i] = (u8)(bits >> (8 * i));
  block_fn(state, tail);
  if (end == 128) block_fn(state, tail + 64);
  for (int i = 0; i < words; i++) store_be32(out + i * 4, state[i]);
}

static void sha_one_shot(ShaBlockFn block_fn, u32 *state, int words, const void *data, u64 len, u8 *out) {
  const u8 *p = (const u8 *)data;
  // For 130 bytes, two blocks are hashed here and the 2 bytes from offset 128 go to sha_finish.
  u64 whole = len / 64;
  for (u64 i = 0; i < whole; i++) block_fn(state, p + i * 64);
  sha_finish(block_fn, state, words, p + whole * 64, (u32)(len % 64), len, out);
}

static void sha256_block_fn(u32 *state, const u8 *block) { sha256_block(state, block); }
static void sha1_block_fn(u32 *state, const u8 *block) { sha1_block(state, block); }

static const u32 k_sha256_init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

void sha256_digest(const void *data, u64 len, u8 out[32]) {
  u32 state[8];
  memcpy(state, k_sha256_init, sizeof state);
  sha_one_shot(sha256_block_fn, state, 8, data, len, out);
}

// Must come before the first sha256_add. pending stays unset, as a fill of 0 means none of it is
// read.
void sha256_begin(Sha256Stream *s) {
  memcpy(s->state, k_sha256_init, sizeof s->state);
  s->fill = 0;
  s->len = 0;
}

void sha256_add(Sha256Stream *s, const void *data, u64 len) {
  const u8 *p = (const u8 *)data;
  // Counted before len is reduced below, because the padding needs the full total.
  s->len += len;
  if (s->fill) {
    // With fill = 60 and len = 10, 4 bytes complete the block and the other 6 are left for the
    // code below.
    const u32 take = len < 64u - s->fill ? (u32)len : 64u - s->fill;
    memcpy(s->pending + s->fill, p, take);
    s->fill += take;
    p += take;
    len -= take;
    // The input is used up here. Going on would set fill to 0 at the end and lose the pending
    // bytes.
    if (s->fill < 64) return;
    sha256_block(s->state, s->pending);
    s->fill = 0;
  }
  // Whole blocks are hashed straight from the caller's memory; pending is empty at this point, so
  // the order of the bytes is kept.
  for (; len >= 64; p += 64, len -= 64) sha256_block(s->state, p);
  if (len) memcpy(s->pending, p, (size_t)len);
  s->fill = (u32)len;
}

// Padding is hashed into s->state itself, so the stream needs sha256_begin before it is used
// again.
void sha256_end(Sha256Stream *s, u8 out[32]) {
  sha_finish(sha256_block_fn, s->state, 8, s->pending, s->fill, s->len, out);
}

void sha1_digest(const void *data, u64 len, u8 out[20]) {
  u32 state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  sha_one_shot(sha1_block_fn, state, 5, data, len, out);
}
