// Build tool: writes the header checksum and its complement into a LoROM or HiROM image
// assembled by ld65 (header at $7FC0 or $FFC0), in place.
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <image> <header-offset-hex>\n", argv[0]);
    return 2;
  }
  long hdr = strtol(argv[2], nullptr, 16);
  FILE *f = fopen(argv[1], "r+b");
  if (!f) {
    perror(argv[1]);
    return 1;
  }
  std::vector<unsigned char> img;
  int c;
  while ((c = fgetc(f)) != EOF) img.push_back((unsigned char)c);
  if (hdr < 0 || (size_t)hdr + 0x20 > img.size()) {
    fprintf(stderr, "%s: header offset outside the image\n", argv[1]);
    fclose(f);
    return 1;
  }
  // Complement + checksum always sum to $1FE in the bytes they occupy; seed them so.
  img[hdr + 0x1C] = 0xFF;
  img[hdr + 0x1D] = 0xFF;
  img[hdr + 0x1E] = 0x00;
  img[hdr + 0x1F] = 0x00;
  unsigned sum = 0;
  for (unsigned char b : img) sum += b;
  sum &= 0xFFFF;
  unsigned comp = sum ^ 0xFFFF;
  img[hdr + 0x1C] = comp & 0xFF;
  img[hdr + 0x1D] = comp >> 8;
  img[hdr + 0x1E] = sum & 0xFF;
  img[hdr + 0x1F] = sum >> 8;
  fseek(f, 0, SEEK_SET);
  size_t n = fwrite(img.data(), 1, img.size(), f);
  fclose(f);
  return n == img.size() ? 0 : 1;
}
