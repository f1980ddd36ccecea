// DEFLATE decoder. Sections: [bit reader] [Huffman tables] [blocks] [stream].
// Codes are decoded one bit at a time from the counts-and-symbols table, with no lookup
// tables: each archive entry is decoded once, at installation, so size and plainness win
// over speed. Every test of the output against the expected size comes before the byte
// it guards is written.
#include "mods/mod_inflate.h"

#include "platform/byte_order.h"

namespace {

// [bit reader] Bytes in order, bits from the least significant end (RFC 1951, 3.1.1).
// `bitbuf` holds fewer than 8 unread bits between fields, so dropping them reaches the
// next byte boundary.
struct BitReader {
  const u8 *in;
  size_t len;
  size_t pos;
  u32 bitbuf;
  u32 bitcnt;
};

// Reads `n` (0-16) bits, least significant first. False when the input runs out.
inline bool read_bits(BitReader &br, u32 n, u32 &value) {
  while (br.bitcnt < n) {
    if (br.pos == br.len)
      return false;
    br.bitbuf |= (u32)br.in[br.pos++] << br.bitcnt;
    br.bitcnt += 8;
  }
  value = br.bitbuf & ((1u << n) - 1);
  br.bitbuf >>= n;
  br.bitcnt -= n;
  return true;
}

inline bool read_bit(BitReader &br, u32 &bit) {
  if (br.bitcnt == 0) {
    if (br.pos == br.len)
      return false;
    br.bitbuf = br.in[br.pos++];
    br.bitcnt = 8;
  }
  bit = br.bitbuf & 1;
  br.bitbuf >>= 1;
  br.bitcnt -= 1;
  return true;
}

// [Huffman tables] One symbol, its code read from the first (most significant) bit on.
// At each length the codes of that length are first..first+count-1 and their symbols
// follow the shorter codes' symbols in the table.
inline bool decode_symbol(BitReader &br, const ModHuffman &h, u32 &symbol) {
  u32 code = 0, first = 0, index = 0;
  for (u32 len = 1; len <= 15; len++) {
    u32 bit;
    if (!read_bit(br, bit))
      return false;
    code |= bit;
    u32 count = h.counts[len];
    if (code - first < count) {
      size_t slot = (size_t)index + (code - first);
      if (slot >= h.symbols.size())
        return false;
      symbol = h.symbols[slot];
      return true;
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return false;
}

} // namespace

bool mod_inflate_build_huffman(const u8 *lengths, size_t count, ModHuffman &table) {
  // Counted wide, so a long list cannot wrap a count past the over-subscription test;
  // a count that passes it is at most 2^15.
  size_t counts[16] = {};
  for (size_t i = 0; i < count; i++) {
    if (lengths[i] > 15)
      return false;
    counts[lengths[i]]++;
  }
  if (counts[0] == count)
    return false; // every length 0, or no lengths at all
  i64 left = 1;
  for (u32 len = 1; len <= 15; len++) {
    left = left * 2 - (i64)counts[len];
    if (left < 0)
      return false; // over-subscribed
  }
  table.counts[0] = 0;
  size_t offsets[16];
  offsets[1] = 0;
  for (u32 len = 1; len <= 15; len++) {
    table.counts[len] = (u16)counts[len];
    if (len < 15)
      offsets[len + 1] = offsets[len] + counts[len];
  }
  table.symbols.resize(count - counts[0]);
  for (size_t i = 0; i < count; i++)
    if (lengths[i] != 0)
      table.symbols[offsets[lengths[i]]++] = (u16)i;
  return true;
}

namespace {

// [blocks] Base values and extra bits of the length symbols 257-285 and the distance
// symbols 0-29 (RFC 1951, 3.2.5).
const u16 k_length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const u8 k_length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const u16 k_dist_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                             193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const u8 k_dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Order in which a dynamic header lists the code-length code's lengths.
const u8 k_cl_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct Inflater {
  BitReader br;
  std::vector<u8> &out; // capacity is the expected size, reserved once
  size_t expected;
  ModHuffman lit, dist, cl;
};

bool inflate_stored(Inflater &s) {
  s.br.bitbuf = 0;
  s.br.bitcnt = 0;
  if (s.br.len - s.br.pos < 4)
    return false;
  const u8 *p = s.br.in + s.br.pos;
  u32 len = le_get16(p);
  u32 nlen = le_get16(p + 2);
  s.br.pos += 4;
  if ((len ^ 0xFFFFu) != nlen)
    return false;
  if (len > s.expected - s.out.size())
    return false;
  if (s.br.len - s.br.pos < len)
    return false;
  s.out.insert(s.out.end(), s.br.in + s.br.pos, s.br.in + s.br.pos + len);
  s.br.pos += len;
  return true;
}

// Decodes literals and matches with the tables in `s.lit` and `s.dist` up to the end of
// the block.
bool inflate_codes(Inflater &s) {
  std::vector<u8> &out = s.out;
  const size_t expected = s.expected;
  for (;;) {
    u32 sym;
    if (!decode_symbol(s.br, s.lit, sym))
      return false;
    if (sym < 256) {
      if (out.size() == expected)
        return false;
      out.push_back((u8)sym);
      continue;
    }
    if (sym == 256)
      return true;
    if (sym > 285)
      return false;
    u32 extra;
    if (!read_bits(s.br, k_length_extra[sym - 257], extra))
      return false;
    size_t length = k_length_base[sym - 257] + extra;
    u32 dsym;
    if (!decode_symbol(s.br, s.dist, dsym) || dsym > 29)
      return false;
    if (!read_bits(s.br, k_dist_extra[dsym], extra))
      return false;
    size_t distance = k_dist_base[dsym] + extra;
    size_t have = out.size();
    if (distance > have || length > expected - have)
      return false;
    // Byte by byte, so that a match overlapping its own output repeats the pattern. The
    // capacity was reserved, so the vector never moves while it is read from.
    const u8 *base = out.data();
    for (size_t i = 0; i < length; i++)
      out.push_back(base[have + i - distance]);
  }
}

bool inflate_fixed(Inflater &s) {
  u8 lengths[288];
  for (u32 i = 0; i < 288; i++)
    lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  mod_inflate_build_huffman(lengths, 288, s.lit);
  u8 dlengths[32];
  for (u8 &l : dlengths)
    l = 5;
  mod_inflate_build_huffman(dlengths, 32, s.dist);
  return inflate_codes(s);
}

bool inflate_dynamic(Inflater &s) {
  u32 hlit, hdist, hclen;
  if (!read_bits(s.br, 5, hlit) || !read_bits(s.br, 5, hdist) || !read_bits(s.br, 4, hclen))
    return false;
  hlit += 257;
  hdist += 1;
  hclen += 4;
  u8 cl_lengths[19] = {};
  for (u32 i = 0; i < hclen; i++) {
    u32 v;
    if (!read_bits(s.br, 3, v))
      return false;
    cl_lengths[k_cl_order[i]] = (u8)v;
  }
  if (!mod_inflate_build_huffman(cl_lengths, 19, s.cl))
    return false;
  // The literal/length and distance lengths form one sequence, so a repeat may cross from
  // one code into the other.
  u8 lengths[288 + 32];
  const u32 total = hlit + hdist;
  u32 n = 0;
  while (n < total) {
    u32 sym;
    if (!decode_symbol(s.br, s.cl, sym))
      return false;
    if (sym < 16) {
      lengths[n++] = (u8)sym;
      continue;
    }
    u32 extra, repeat;
    u8 value = 0;
    if (sym == 16) {
      if (n == 0)
        return false;
      value = lengths[n - 1];
      if (!read_bits(s.br, 2, extra))
        return false;
      repeat = 3 + extra;
    } else if (sym == 17) {
      if (!read_bits(s.br, 3, extra))
        return false;
      repeat = 3 + extra;
    } else if (sym == 18) {
      if (!read_bits(s.br, 7, extra))
        return false;
      repeat = 11 + extra;
    } else {
      return false;
    }
    if (repeat > total - n)
      return false;
    while (repeat--)
      lengths[n++] = value;
  }
  if (!mod_inflate_build_huffman(lengths, hlit, s.lit) || !mod_inflate_build_huffman(lengths + hlit, hdist, s.dist))
    return false;
  return inflate_codes(s);
}

} // namespace

// [stream]
bool mod_inflate(const u8 *input, size_t input_len, size_t expected_size, std::vector<u8> &output) {
  output.clear();
  output.reserve(expected_size);
  Inflater s{{input, input_len, 0, 0, 0}, output, expected_size, {}, {}, {}};
  for (;;) {
    u32 final_block, type;
    if (!read_bits(s.br, 1, final_block) || !read_bits(s.br, 2, type))
      return false;
    bool ok;
    switch (type) {
    case 0: ok = inflate_stored(s); break;
    case 1: ok = inflate_fixed(s); break;
    case 2: ok = inflate_dynamic(s); break;
    default: ok = false; break;
    }
    if (!ok)
      return false;
    if (final_block)
      return output.size() == expected_size;
  }
}
