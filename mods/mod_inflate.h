// DEFLATE decoder (RFC 1951) for the ZIP entries of mod packages: one raw stream, no zlib
// or gzip wrapper, decoded into a buffer whose size is known in advance. The decoder never
// writes past that size and succeeds only when the final block ends exactly there.
#pragma once
#include "platform/types.h"

#include <cstddef>
#include <vector>

// A canonical Huffman code as counts and symbols: `counts[n]` codes of length n (n = 1-15;
// counts[0] stays 0) and the used symbols ordered by length, then by value.
struct ModHuffman {
  u16 counts[16];
  std::vector<u16> symbols;
};

// Builds the table from one code length per symbol (0 = unused). False when a length
// exceeds 15, when every length is 0, or when the lengths over-subscribe the code space; an
// incomplete code is accepted (its unassigned patterns fail when they are decoded).
bool mod_inflate_build_huffman(const u8 *lengths, size_t count, ModHuffman &table);

// Decodes `input` into `output`, which is emptied and reserved for `expected_size` bytes
// and never grows past it. True when the final block ends with exactly `expected_size`
// bytes out; on failure the contents of `output` are not to be used. Bytes after the final
// block are ignored.
bool mod_inflate(const u8 *input, size_t input_len, size_t expected_size, std::vector<u8> &output);
