// The JPEG Huffman table walk before the decoder: a table of more than 256 codes is found
// wherever its segment lies (before the frame, after a scan's entropy-coded data with its
// stuffed bytes and restart markers), every other file passes, and the file stays where
// it stood.
#include "platform/image_head.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A DHT segment of one table listing `codes` codes.
std::string table(int codes) {
  std::string counts(16, '\0');
  for (int i = 0, left = codes; i < 16 && left > 0; i++, left -= 255) counts[i] = (char)(left > 255 ? 255 : left);
  const int len = 2 + 17 + codes;
  return std::string("\xFF\xC4", 2) + (char)(len >> 8) + (char)len + '\x10' + counts + std::string(codes, '\x02');
}

const std::string k_soi("\xFF\xD8", 2), k_eoi("\xFF\xD9", 2);
const std::string k_frame("\xFF\xC0\x00\x0B\x08\x00\x03\x00\x02\x01\x01\x11\x00", 13);
// A scan header, then entropy-coded bytes with a stuffed FF 00, a restart marker and fill.
const std::string k_scan = std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10) +
                           std::string("\x12\xFF\x00\x34\xFF\xD0\x56\xFF\xFF", 9);

TEST(ImageHead, AJpegTableOfMoreThan256CodesIsFoundWhereverItLies) {
  const struct {
    std::string bytes;
    bool fit;
  } cases[] = {
      {k_soi + k_frame + k_eoi, true},
      {k_soi + table(256) + k_frame + k_eoi, true},
      {k_soi + table(257) + k_frame + k_eoi, false},
      {k_soi + table(12) + k_frame + k_scan + table(300) + k_scan + k_eoi, false},
      {k_soi + table(12) + k_frame + k_scan + table(4000), false}, /* cut short: no end marker */
      {k_soi + k_frame + k_eoi + table(300), true},                /* past the end of the image */
      {k_soi + std::string("\xFF\xC4\x00", 3), true},              /* a length cut short */
      {"\x89PNG\r\n\x1a\n" + table(300), true},                    /* not a JPEG */
      {"", true},
  };
  for (const auto &c : cases) {
    std::string bytes = "ab" + c.bytes; /* the walk starts where the file stands */
    FILE *f = fmemopen(bytes.data(), bytes.size(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseek(f, 2, SEEK_SET), 0);
    EXPECT_EQ(image_jpeg_tables_fit(f), c.fit) << c.bytes.size();
    EXPECT_EQ(ftell(f), 2);
    fclose(f);
  }
}

}  // namespace
