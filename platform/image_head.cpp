// Image files before the decoder reads them: the JPEG Huffman table walk.
#include "platform/image_head.h"

// The segments from the start-of-image marker to the end, as the decoder goes over them:
// a marker with its length, the entropy-coded data after a scan header skipped to the next
// marker (a stuffed zero, a restart marker and fill bytes carry no length). A DHT segment
// holds tables of a class and slot byte, sixteen code counts and the codes.
bool image_jpeg_tables_fit(FILE *f) {
  const long at = f ? ftell(f) : -1;
  if (at < 0) return f == nullptr;
  bool fit = true;
  if (fgetc(f) == 0xFF && fgetc(f) == 0xD8) {
    for (int c = fgetc(f); fit && c != EOF; c = fgetc(f)) {
      if (c != 0xFF) continue;
      int m = fgetc(f);
      while (m == 0xFF) m = fgetc(f);
      if (m == EOF || m == 0xD9) break;
      if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) continue;
      const int hi = fgetc(f), lo = fgetc(f);
      if (lo == EOF) break;
      long left = (long)(hi << 8 | lo) - 2;
      if (m != 0xC4) {
        if (left > 0 && fseek(f, left, SEEK_CUR) != 0) break;
        continue;
      }
      while (fit && left > 0) {
        if (fgetc(f) == EOF) break;
        long codes = 0;
        for (int i = 0; i < 16; i++) {
          const int n = fgetc(f);
          codes += n == EOF ? 0 : n;
        }
        fit = codes <= 256;
        left -= 17 + codes;
        if (fit && fseek(f, codes, SEEK_CUR) != 0) break;
      }
    }
  }
  clearerr(f);
  return fseek(f, at, SEEK_SET) == 0 && fit;
}
