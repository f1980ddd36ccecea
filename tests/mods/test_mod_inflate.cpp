// DEFLATE decoder: streams from Python's zlib at every level and strategy, hand-built
// streams for the corner cases of the format and of the expected-size discipline, and the
// canonical table builder.
#include "mods/mod_inflate.h"

#include "mod_archive_support.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace {

// ---- canonical codes, as an encoder assigns them (RFC 1951, 3.2.2) ----
std::vector<u32> canonical_codes(const std::vector<u8> &lengths) {
  u32 count[16] = {}, next[16] = {};
  for (u8 l : lengths)
    count[l]++;
  count[0] = 0;
  u32 code = 0;
  for (u32 bits = 1; bits < 16; bits++) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<u32> codes(lengths.size());
  for (size_t i = 0; i < lengths.size(); i++)
    if (lengths[i])
      codes[i] = next[lengths[i]]++;
  return codes;
}

struct Code {
  std::vector<u8> lengths;
  std::vector<u32> codes;
  explicit Code(std::vector<u8> l) : lengths(std::move(l)), codes(canonical_codes(lengths)) {}
  void put(BitWriter &w, u32 sym) const { w.put_code(codes.at(sym), lengths.at(sym)); }
};

// The fixed literal/length code and the fixed distance code.
Code fixed_lit() {
  std::vector<u8> l(288);
  for (u32 i = 0; i < 288; i++)
    l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  return Code(l);
}
const Code k_fixed = fixed_lit();
const Code k_fixed_dist(std::vector<u8>(32, 5));

// Code-length code used by the dynamic headers below: symbols 0-12 and 16-18 with length 4
// (a complete code of 16 codes).
std::vector<u8> cl_lengths() {
  std::vector<u8> l(19, 0);
  for (u32 s = 0; s <= 12; s++)
    l[s] = 4;
  l[16] = l[17] = l[18] = 4;
  return l;
}
const Code k_cl(cl_lengths());
const u8 k_cl_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct ClSym {
  u32 sym, extra_bits, extra;
};

// A dynamic block header: HLIT, HDIST, all 19 code-length lengths of k_cl, then the given
// code-length symbols.
void dynamic_header(BitWriter &w, bool final_block, u32 hlit, u32 hdist, const std::vector<ClSym> &seq) {
  w.put(final_block, 1);
  w.put(2, 2);
  w.put(hlit - 257, 5);
  w.put(hdist - 1, 5);
  w.put(19 - 4, 4);
  for (u8 s : k_cl_order)
    w.put(k_cl.lengths[s], 3);
  for (const ClSym &c : seq) {
    k_cl.put(w, c.sym);
    w.put(c.extra, c.extra_bits);
  }
}

// Code-length symbols that spell `lengths` plainly (each length one symbol; runs of zeros
// as 17/18).
std::vector<ClSym> spell(const std::vector<u8> &lengths) {
  std::vector<ClSym> seq;
  for (size_t i = 0; i < lengths.size();) {
    size_t run = 0;
    while (i + run < lengths.size() && lengths[i + run] == 0 && run < 138)
      run++;
    if (run >= 11) {
      seq.push_back({18, 7, (u32)run - 11});
      i += run;
    } else if (run >= 3) {
      seq.push_back({17, 3, (u32)run - 3});
      i += run;
    } else {
      seq.push_back({lengths[i], 0, 0});
      i++;
    }
  }
  return seq;
}

// In a symbol list of dynamic_stream: distance symbol d (after a length symbol).
u32 dist_sym(u32 d) { return 0x10000 + d; }

// A final dynamic block with the given codes (lengths of literal/length and distance),
// holding the given symbols then end-of-block.
std::vector<u8> dynamic_stream(const std::vector<u8> &lit, const std::vector<u8> &dist, const std::vector<u32> &syms) {
  std::vector<u8> all = lit;
  all.insert(all.end(), dist.begin(), dist.end());
  BitWriter w;
  dynamic_header(w, true, (u32)lit.size(), (u32)dist.size(), spell(all));
  Code c(lit), d(dist);
  for (u32 s : syms) {
    if (s >= 0x10000)
      d.put(w, s - 0x10000);
    else
      c.put(w, s);
  }
  c.put(w, 256);
  return w.bytes;
}

// Literal/length lengths: 'a' and 'b' and end-of-block, each length 2, plus symbol 257
// (length 3 match), length 2: four codes of length 2, complete.
std::vector<u8> small_lit() {
  std::vector<u8> l(258, 0);
  l['a'] = l['b'] = l[256] = l[257] = 2;
  return l;
}

// A writer holding the header of a final block with the fixed codes.
BitWriter fixed_block() {
  BitWriter w;
  w.put(1, 1);
  w.put(1, 2);
  return w;
}

bool decode(const std::vector<u8> &in, size_t expected, std::vector<u8> &out) {
  return mod_inflate(in.data(), in.size(), expected, out);
}
bool decodes(const std::vector<u8> &in, size_t expected) {
  std::vector<u8> out;
  return decode(in, expected, out);
}

} // namespace

// ---- streams from Python's zlib ----

// (data kind, group of settings): levels 0-4, levels 5-9, or the four strategies.
using StreamSet = std::tuple<const char *, const char *>;
class InflatePythonStreams : public ::testing::TestWithParam<StreamSet> {};

TEST_P(InflatePythonStreams, DecodeAtTheirSizeAndFailOneBelowOrAbove) {
  const std::string kind = std::get<0>(GetParam()), group = std::get<1>(GetParam());
  const std::filesystem::path dir = scratch_dir("streams_" + kind + "_" + group);
  ASSERT_EQ(run("python3 '" + fixture_script() + "' streams " + kind + " " + group + " '" + dir.string() + "'"), 0);
  int checked = 0;
  std::vector<u8> out;
  for (const auto &f : std::filesystem::directory_iterator(dir)) {
    const std::string name = f.path().filename().string();
    if (f.path().extension() != ".deflate")
      continue;
    const std::string size_text = name.substr(name.rfind('_') + 1);
    const std::vector<u8> data = read_file(dir / ("DATA_" + size_text.substr(0, size_text.find('.')) + ".bin"));
    const std::vector<u8> stream = read_file(f.path());
    SCOPED_TRACE(kind + " " + name);
    ASSERT_TRUE(decode(stream, data.size(), out));
    EXPECT_TRUE(out == data);
    EXPECT_FALSE(decode(stream, data.size() + 1, out));
    if (!data.empty()) {
      EXPECT_FALSE(decode(stream, data.size() - 1, out));
    }
    checked++;
  }
  EXPECT_EQ(checked, (group == "strategies" ? 4 : 5) * 5); // every setting at every size was made and read
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Kinds, InflatePythonStreams,
                         ::testing::Combine(::testing::Values("text", "random", "zeros"),
                                            ::testing::Values("low", "high", "strategies")),
                         [](const ::testing::TestParamInfo<StreamSet> &info) {
                           return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
                         });

// ---- hand-built streams ----

TEST(InflateHandBuilt, EmptyFixedBlockWithExpectedSizeZero) {
  BitWriter w = fixed_block();
  k_fixed.put(w, 256);
  std::vector<u8> out{1, 2, 3};
  EXPECT_TRUE(decode(w.bytes, 0, out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(decodes(w.bytes, 1));
}

TEST(InflateHandBuilt, StoredBlocks) {
  EXPECT_TRUE(decodes(deflate_stored({}), 0));
  std::vector<u8> out;
  EXPECT_TRUE(decode(deflate_stored(bytes_of("abc")), 3, out));
  EXPECT_EQ(out, bytes_of("abc"));
  EXPECT_FALSE(decodes(deflate_stored(bytes_of("abc")), 2));

  // NLEN must be the ones' complement of LEN.
  std::vector<u8> bad = deflate_stored(bytes_of("abc"));
  bad[3] ^= 0x01;
  EXPECT_FALSE(decodes(bad, 3));

  // A non-final stored block of length 0, then a final one: bits left in the byte of the
  // first header are dropped.
  BitWriter w;
  w.put(0, 1);
  w.put(0, 2);
  w.align();
  w.put(0, 16);
  w.put(0xFFFF, 16);
  std::vector<u8> two = w.bytes;
  std::vector<u8> tail = deflate_stored(bytes_of("xy"));
  two.insert(two.end(), tail.begin(), tail.end());
  EXPECT_TRUE(decode(two, 2, out));
  EXPECT_EQ(out, bytes_of("xy"));
}

TEST(InflateHandBuilt, MatchesAgainstWhatIsOutput) {
  // 'x', then length 258 (symbol 285) at distance 1: 259 bytes of 'x'.
  BitWriter w = fixed_block();
  k_fixed.put(w, 'x');
  k_fixed.put(w, 285);
  k_fixed_dist.put(w, 0);
  k_fixed.put(w, 256);
  std::vector<u8> out;
  ASSERT_TRUE(decode(w.bytes, 259, out));
  EXPECT_EQ(out, std::vector<u8>(259, 'x'));
  EXPECT_FALSE(decodes(w.bytes, 258));
  EXPECT_FALSE(decodes(w.bytes, 260));

  // Overlapping copy of a two-byte pattern: "ab" then length 5 at distance 2.
  BitWriter p = fixed_block();
  k_fixed.put(p, 'a');
  k_fixed.put(p, 'b');
  k_fixed.put(p, 259);
  k_fixed_dist.put(p, 1);
  k_fixed.put(p, 256);
  ASSERT_TRUE(decode(p.bytes, 7, out));
  EXPECT_EQ(out, bytes_of("abababa"));

  // A distance of 2 after one byte reaches before the first byte.
  BitWriter far = fixed_block();
  k_fixed.put(far, 'a');
  k_fixed.put(far, 257);
  k_fixed_dist.put(far, 1);
  k_fixed.put(far, 256);
  EXPECT_FALSE(decodes(far.bytes, 4));
}

TEST(InflateHandBuilt, ExtraBitsOfLengthAndDistance) {
  // Symbol 284 (base 227, 5 extra bits = 30 -> 257) at distance symbol 4 (base 5, 1 extra
  // bit = 1 -> 6), after six literals.
  BitWriter w = fixed_block();
  for (char c : std::string("abcdef"))
    k_fixed.put(w, (u8)c);
  k_fixed.put(w, 284);
  w.put(30, 5);
  k_fixed_dist.put(w, 4);
  w.put(1, 1);
  k_fixed.put(w, 256);
  std::vector<u8> out;
  ASSERT_TRUE(decode(w.bytes, 6 + 257, out));
  for (size_t i = 0; i < out.size(); i++)
    ASSERT_EQ(out[i], "abcdef"[i % 6]) << i;
}

TEST(InflateHandBuilt, InvalidSymbolsAndBlockType) {
  struct Case {
    const char *what;
    u32 lit;  // a literal/length symbol after one literal
    int dist; // a distance symbol after it, or -1
  };
  const Case cases[] = {{"symbol 286", 286, -1}, {"symbol 287", 287, -1}, {"distance 30", 257, 30}, {"distance 31", 257, 31}};
  for (const Case &c : cases) {
    BitWriter w = fixed_block();
    k_fixed.put(w, 'a');
    k_fixed.put(w, c.lit);
    if (c.dist >= 0)
      k_fixed_dist.put(w, (u32)c.dist);
    k_fixed.put(w, 256);
    EXPECT_FALSE(decodes(w.bytes, 4)) << c.what;
    EXPECT_FALSE(decodes(w.bytes, 1)) << c.what;
  }
  BitWriter t;
  t.put(1, 1);
  t.put(3, 2);
  t.put(0, 16);
  EXPECT_FALSE(decodes(t.bytes, 0)) << "block type 3";
}

TEST(InflateHandBuilt, DynamicBlocks) {
  std::vector<u8> dist1(1, 1); // one distance code of length 1 (incomplete, accepted)
  // 'a' 'b', then a match of length 3 at distance 1: "abbbb".
  std::vector<u8> ok = dynamic_stream(small_lit(), dist1, {'a', 'b', 257, dist_sym(0)});
  std::vector<u8> out;
  ASSERT_TRUE(decode(ok, 5, out));
  EXPECT_EQ(out, bytes_of("abbbb"));

  // The same literals with every distance length 0 fail, though no match is used.
  EXPECT_TRUE(decodes(dynamic_stream(small_lit(), dist1, {'a', 'b'}), 2));
  EXPECT_FALSE(decodes(dynamic_stream(small_lit(), std::vector<u8>(1, 0), {'a', 'b'}), 2));
  EXPECT_FALSE(decodes(dynamic_stream(small_lit(), std::vector<u8>(30, 0), {'a', 'b'}), 2));

  // Over-subscribed literal/length code: five codes of length 2.
  std::vector<u8> over = small_lit();
  over['c'] = 2;
  EXPECT_FALSE(decodes(dynamic_stream(over, dist1, {'a'}), 1));

  // Incomplete literal/length code ('a' length 1, end-of-block length 2; pattern 11 is
  // unassigned): decodes while only assigned patterns occur.
  std::vector<u8> inc(257, 0);
  inc['a'] = 1;
  inc[256] = 2;
  EXPECT_TRUE(decode(dynamic_stream(inc, dist1, {'a', 'a'}), 2, out));
  EXPECT_EQ(out, bytes_of("aa"));
  {
    std::vector<u8> all = inc;
    all.push_back(1);
    BitWriter w;
    dynamic_header(w, true, 257, 1, spell(all));
    w.put_code(0, 1);   // 'a'
    w.put_code(3, 2);   // unassigned
    w.put_code(2, 2);   // end of block
    EXPECT_FALSE(decodes(w.bytes, 1));
    EXPECT_FALSE(decodes(w.bytes, 2));
  }

  // HLIT 288 and HDIST 32 are taken; their symbols 286, 287, 30, 31 fail only when used.
  std::vector<u8> wide(288, 0);
  wide['a'] = wide[256] = wide[286] = wide[287] = 2;
  std::vector<u8> wide_dist(32, 0);
  wide_dist[0] = wide_dist[31] = 1;
  EXPECT_TRUE(decode(dynamic_stream(wide, wide_dist, {'a'}), 1, out));
  wide[257] = 2;
  wide[287] = 0;
  EXPECT_TRUE(decode(dynamic_stream(wide, wide_dist, {'a', 257, dist_sym(0)}), 4, out));
  EXPECT_EQ(out, bytes_of("aaaa"));
  EXPECT_FALSE(decodes(dynamic_stream(wide, wide_dist, {'a', 257, dist_sym(31)}), 4));
  wide[257] = 0;
  wide[287] = 2;
  EXPECT_FALSE(decodes(dynamic_stream(wide, wide_dist, {'a', 286}), 1));
  EXPECT_FALSE(decodes(dynamic_stream(wide, wide_dist, {'a', 287}), 1));
}

TEST(InflateHandBuilt, CodeLengthSequences) {
  // HLIT 257 and HDIST 1: 258 lengths, then 'a' and end-of-block coded with `lit`.
  std::vector<u8> plain(257, 0);
  plain['a'] = plain[256] = 1;
  std::vector<u8> repeated = plain; // 'a' to 'd' of length 3 (the last three by symbol 16)
  repeated['a'] = repeated['b'] = repeated['c'] = repeated['d'] = 3;
  struct Case {
    const char *what;
    std::vector<ClSym> seq;
    const std::vector<u8> &lit;
    bool ok;
  };
  const Case cases[] = {
      {"plain", {{18, 7, 97 - 11}, {1, 0, 0}, {18, 7, 127}, {18, 7, 9}, {1, 0, 0}, {1, 0, 0}}, plain, true},
      {"16 after a length", {{18, 7, 97 - 11}, {3, 0, 0}, {16, 2, 0}, {18, 7, 127}, {18, 7, 6}, {1, 0, 0}, {1, 0, 0}}, repeated, true},
      {"first symbol 16", {{16, 2, 0}, {18, 7, 94 - 11}, {1, 0, 0}, {18, 7, 127}, {18, 7, 9}, {1, 0, 0}, {1, 0, 0}}, plain, false},
      {"16 past the end", {{18, 7, 97 - 11}, {1, 0, 0}, {18, 7, 127}, {18, 7, 9}, {1, 0, 0}, {16, 2, 0}}, plain, false},
      {"17 past the end", {{18, 7, 97 - 11}, {1, 0, 0}, {18, 7, 127}, {18, 7, 9}, {1, 0, 0}, {17, 3, 0}}, plain, false},
      {"18 past the end", {{18, 7, 97 - 11}, {1, 0, 0}, {18, 7, 127}, {18, 7, 10}, {1, 0, 0}}, plain, false},
  };
  for (const Case &c : cases) {
    BitWriter w;
    dynamic_header(w, true, 257, 1, c.seq);
    Code code(c.lit);
    code.put(w, 'a');
    code.put(w, 256);
    std::vector<u8> out;
    EXPECT_EQ(decode(w.bytes, 1, out), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(out, bytes_of("a")) << c.what;
    }
  }
}

TEST(InflateHandBuilt, TruncationAtEveryByteFails) {
  std::vector<u8> text;
  for (int i = 0; i < 600; i++)
    text.push_back((u8)"stored and dynamic blocks "[i % 26]);
  std::vector<u8> all = small_lit();
  all.push_back(1);
  BitWriter w;
  dynamic_header(w, true, 258, 1, spell(all));
  Code c(small_lit());
  for (int i = 0; i < 40; i++)
    c.put(w, i % 3 ? 'a' : 'b');
  c.put(w, 257);
  w.put_code(0, 1);
  c.put(w, 256);
  struct Case {
    const char *what;
    std::vector<u8> stream;
    size_t size;
  };
  const Case cases[] = {{"stored", deflate_stored(text), text.size()}, {"dynamic", w.bytes, 43}};
  for (const Case &k : cases) {
    ASSERT_TRUE(decodes(k.stream, k.size)) << k.what;
    for (size_t n = 0; n < k.stream.size(); n++) {
      std::vector<u8> cut(k.stream.begin(), k.stream.begin() + n);
      EXPECT_FALSE(decodes(cut, k.size)) << k.what << " cut at " << n;
    }
  }
}

// ---- the table builder ----

TEST(InflateHuffman, CanonicalOrderAndRefusals) {
  // RFC 1951's example: A-H with lengths 3 3 3 3 3 2 4 4.
  const u8 example[8] = {3, 3, 3, 3, 3, 2, 4, 4};
  ModHuffman h;
  ASSERT_TRUE(mod_inflate_build_huffman(example, 8, h));
  EXPECT_EQ(h.counts[2], 1);
  EXPECT_EQ(h.counts[3], 5);
  EXPECT_EQ(h.counts[4], 2);
  EXPECT_EQ(h.symbols, (std::vector<u16>{5, 0, 1, 2, 3, 4, 6, 7}));

  struct Case {
    const char *what;
    std::vector<u8> lengths;
    bool ok;
  };
  const Case cases[] = {
      {"length 16", {1, 16}, false},
      {"all zero", {0, 0, 0}, false},
      {"empty list", {}, false},
      {"over-subscribed", {1, 1, 1}, false},
      {"over-subscribed at 15", std::vector<u8>(32769, 15), false},
      {"complete at 15", std::vector<u8>(32768, 15), true},
      {"single code of length 1", {0, 1}, true},
      {"incomplete", {1, 2}, true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(mod_inflate_build_huffman(c.lengths.data(), c.lengths.size(), h), c.ok) << c.what;
}
