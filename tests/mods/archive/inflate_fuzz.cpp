// libFuzzer target: the DEFLATE decoder against zlib's raw inflate.
// Input: a 16-bit little-endian size hint, then a raw DEFLATE stream.
// - zlib ends the stream cleanly with n bytes: the decoder at size n gives the same bytes
//   and fails at n - 1 and n + 1; the one accepted difference is a dynamic block without
//   distance codes, which the decoder refuses on purpose.
// - zlib refuses the stream: where the decoder (at the hint) still succeeds, the block zlib
//   stopped in must have a header zlib refuses and the decoder takes: an incomplete code,
//   HLIT above 286 or HDIST above 30.
// - zlib runs out of input: the decoder fails too.
#include "mods/mod_inflate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace {

const size_t k_cap = 1 << 20; // zlib's output room; streams that fill it are skipped

[[noreturn]] void fault(const char *what) {
  fprintf(stderr, "inflate_fuzz: %s\n", what);
  abort();
}

// ---- an independent reader of dynamic block headers ----
struct Bits {
  const u8 *in;
  size_t len;
  size_t bit;
  bool get(u32 n, u32 &v) {
    v = 0;
    for (u32 i = 0; i < n; i++, bit++) {
      if (bit / 8 >= len)
        return false;
      v |= (u32)((in[bit / 8] >> (bit % 8)) & 1) << i;
    }
    return true;
  }
};

// Space left in the code (of 2^15) by these lengths; negative when over-subscribed.
long kraft_left(const u8 *lengths, size_t n) {
  long left = 1L << 15;
  for (size_t i = 0; i < n; i++)
    if (lengths[i])
      left -= 1L << (15 - lengths[i]);
  return left;
}

// Decodes one symbol of the code-length code by searching the canonical codes.
bool cl_symbol(Bits &b, const u8 cl[19], u32 &sym) {
  u32 code = 0;
  for (u32 len = 1; len <= 7; len++) {
    u32 bit;
    if (!b.get(1, bit))
      return false;
    code = code << 1 | bit;
    u32 next = 0; // canonical code of the first symbol of each length, found by counting
    for (u32 l = 1; l <= len; l++) {
      u32 count = 0;
      for (u32 s = 0; s < 19; s++)
        count += cl[s] == l;
      if (l == len)
        break;
      next = (next + count) << 1;
    }
    for (u32 s = 0; s < 19; s++) {
      if (cl[s] != len)
        continue;
      if (next == code) {
        sym = s;
        return true;
      }
      next++;
    }
  }
  return false;
}

struct Header {
  bool parsed = false;
  u32 type = 0;
  u32 hlit = 0, hdist = 0;
  bool incomplete = false;
  bool no_distance_codes = false;
};

Header read_header(const u8 *in, size_t len, size_t bit) {
  Header h;
  Bits b{in, len, bit};
  u32 v;
  if (!b.get(1, v) || !b.get(2, h.type))
    return h;
  if (h.type != 2) {
    h.parsed = true;
    return h;
  }
  u32 hclen;
  if (!b.get(5, h.hlit) || !b.get(5, h.hdist) || !b.get(4, hclen))
    return h;
  h.hlit += 257;
  h.hdist += 1;
  static const u8 order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  u8 cl[19] = {};
  for (u32 i = 0; i < hclen + 4; i++) {
    if (!b.get(3, v))
      return h;
    cl[order[i]] = (u8)v;
  }
  bool incomplete = kraft_left(cl, 19) > 0;
  u8 lengths[320];
  u32 n = 0;
  while (n < h.hlit + h.hdist) {
    u32 sym, extra, rep;
    if (!cl_symbol(b, cl, sym))
      return h;
    if (sym < 16) {
      lengths[n++] = (u8)sym;
      continue;
    }
    u32 value = 0;
    if (sym == 16) {
      if (n == 0 || !b.get(2, extra))
        return h;
      value = lengths[n - 1], rep = 3 + extra;
    } else if (sym == 17) {
      if (!b.get(3, extra))
        return h;
      rep = 3 + extra;
    } else {
      if (!b.get(7, extra))
        return h;
      rep = 11 + extra;
    }
    if (rep > h.hlit + h.hdist - n)
      return h;
    while (rep--)
      lengths[n++] = (u8)value;
  }
  h.parsed = true;
  h.incomplete = incomplete || kraft_left(lengths, h.hlit) > 0 || kraft_left(lengths + h.hlit, h.hdist) > 0;
  h.no_distance_codes = kraft_left(lengths + h.hlit, h.hdist) == 1L << 15;
  return h;
}

// A raw inflater over the whole input, writing into `room`.
void start_zlib(z_stream &z, const u8 *in, size_t len, std::vector<u8> &room) {
  z = z_stream{};
  if (inflateInit2(&z, -15) != Z_OK)
    fault("inflateInit2");
  z.next_in = const_cast<u8 *>(in);
  z.avail_in = (uInt)len;
  z.next_out = room.data();
  z.avail_out = (uInt)room.size();
}

// Bit positions of the block headers zlib reached, from a second pass that stops at every
// block boundary.
std::vector<size_t> block_starts(const u8 *in, size_t len, std::vector<u8> &room) {
  std::vector<size_t> starts{0};
  z_stream z;
  start_zlib(z, in, len, room);
  for (;;) {
    int ret = inflate(&z, Z_BLOCK);
    if (ret != Z_OK)
      break;
    if ((z.data_type & 128) && !(z.data_type & 64))
      starts.push_back((size_t)(z.next_in - in) * 8 - (z.data_type & 7));
    else if (z.avail_in == 0 || z.avail_out == 0)
      break;
  }
  inflateEnd(&z);
  return starts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  const size_t hint = data[0] | (size_t)data[1] << 8;
  const u8 *in = data + 2;
  const size_t len = size - 2;

  static std::vector<u8> room(k_cap);
  z_stream z;
  start_zlib(z, in, len, room);
  const int ret = inflate(&z, Z_FINISH);
  const size_t n = z.total_out;
  const bool room_full = z.avail_out == 0;
  inflateEnd(&z);

  std::vector<u8> ours;
  if (ret == Z_STREAM_END) {
    std::vector<u8> theirs(room.begin(), room.begin() + n);
    if (mod_inflate(in, len, n, ours)) {
      if (ours != theirs)
        fault("bytes differ from zlib's");
    } else {
      bool excused = false;
      std::vector<u8> scratch(k_cap);
      for (size_t at : block_starts(in, len, scratch)) {
        Header h = read_header(in, len, at);
        excused |= h.parsed && h.type == 2 && h.no_distance_codes;
      }
      if (!excused)
        fault("refused a stream zlib decodes");
    }
    if (n > 0 && mod_inflate(in, len, n - 1, ours))
      fault("succeeded at one byte less than zlib's size");
    if (mod_inflate(in, len, n + 1, ours))
      fault("succeeded at one byte more than zlib's size");
  } else if (ret == Z_DATA_ERROR) {
    if (mod_inflate(in, len, hint, ours)) {
      std::vector<u8> scratch(k_cap);
      Header h = read_header(in, len, block_starts(in, len, scratch).back());
      if (!(h.parsed && h.type == 2 && (h.incomplete || h.hlit > 286 || h.hdist > 30)))
        fault("decoded a stream zlib refuses, for no accepted reason");
    }
  } else if (!room_full) {
    if (mod_inflate(in, len, hint, ours))
      fault("decoded a stream that ends early for zlib");
  }
  return 0;
}
