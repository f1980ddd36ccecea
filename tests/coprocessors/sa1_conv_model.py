#!/usr/bin/env python3
"""A small model of the SA-1's character conversions, written from the tile format.

A character is 8x8 pixels of bpp bits (8, 4 or 2); in its SNES bitplane form, the two
planes 2q and 2q+1 of pixel row y sit at bytes q*16 + y*2 and q*16 + y*2 + 1, and the
leftmost pixel is bit 7 of each plane byte.

Type 1 reads a packed bitmap: lines of 8 << size pixels, each pixel bpp bits, packed from
the least significant bit of the first byte. Character k covers the pixels of column
k mod 2^size and row k div 2^size of the character grid.

Type 2 takes eight pixels, one a byte, for each of 16 rows: rows 0-7 are the first
character of a pair, rows 8-15 the second.

Input file, one command a line (numbers in hex):
  bwram <hex bytes>
  t1 <depth> <size> <sda> <dda> <index>...   (character start indexes the S-CPU reads)
  t2 <depth> <dda> <row bytes as 16 hex digits>...
Output: for t1, one line per index with the character's bytes as the S-CPU reads them;
for t2, one line with the 2,048 bytes of I-RAM afterwards.
"""
import sys


def tile_offset(plane, y):
    return (plane // 2) * 16 + y * 2 + (plane % 2)


def planar(pixels, bpp):
    """8x8 pixel values -> bytes of the character in bitplane form."""
    out = bytearray(8 * bpp)
    for y in range(8):
        for plane in range(bpp):
            byte = 0
            for x in range(8):
                if (pixels[y][x] >> plane) & 1:
                    byte |= 0x80 >> x
            out[tile_offset(plane, y)] = byte
    return out


def bitmap_pixel(bwram, sda, width, bpp, px, py):
    bit = (py * width + px) * bpp
    value = 0
    for b in range(bpp):
        pos = bit + b
        byte = bwram[(sda + pos // 8) % len(bwram)]
        value |= ((byte >> (pos % 8)) & 1) << b
    return value


def type1(bwram, depth, size, sda, dda, index):
    bpp = 8 >> depth
    char_bytes = 8 * bpp
    width = 8 << size
    k = ((index - sda) % len(bwram)) // char_bytes
    cx, cy = k % (1 << size), k >> size
    pixels = [[bitmap_pixel(bwram, sda, width, bpp, cx * 8 + x, cy * 8 + y) for x in range(8)]
              for y in range(8)]
    return planar(pixels, bpp)


def main():
    src, dst = sys.argv[1], sys.argv[2]
    bwram = bytearray()
    out = []
    for line in open(src):
        w = line.split()
        if not w:
            continue
        if w[0] == 'bwram':
            bwram = bytearray.fromhex(w[1])
        elif w[0] == 't1':
            depth, size, sda, dda = (int(v, 16) for v in w[1:5])
            for idx in w[5:]:
                tile = type1(bwram, depth, size, sda, dda, int(idx, 16))
                out.append(tile.hex())
        elif w[0] == 't2':
            depth, dda = int(w[1], 16), int(w[2], 16)
            bpp = 8 >> depth
            pair = 16 * bpp
            base = dda - dda % pair
            iram = bytearray(2048)
            for r, row in enumerate(w[3:]):
                r %= 16
                pixels = bytes.fromhex(row)
                char = r // 8
                y = r % 8
                for plane in range(bpp):
                    byte = 0
                    for x in range(8):
                        if (pixels[x] >> plane) & 1:
                            byte |= 0x80 >> x
                    iram[(base + char * 8 * bpp + tile_offset(plane, y)) % 2048] = byte
            out.append(iram.hex())
    with open(dst, 'w') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
