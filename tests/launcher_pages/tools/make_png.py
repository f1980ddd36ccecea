#!/usr/bin/env python3
"""Writes a PNG for the texture tests with nothing but zlib and struct.

make_png.py OUT WIDTH HEIGHT [--fill R,G,B] [--row R,G,B ...] [--truncate BYTES]

Every pixel is --fill (black by default); --row gives the first row's pixels from the left.
--truncate keeps only the first BYTES bytes of the file, so the header still claims the
whole image over missing data.
"""
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def main(argv):
    out, width, height = argv[1], int(argv[2]), int(argv[3])
    fill, row, truncate = (0, 0, 0), [], None
    i = 4
    while i < len(argv):
        if argv[i] == "--fill":
            fill = tuple(int(v) for v in argv[i + 1].split(","))
            i += 2
        elif argv[i] == "--row":
            i += 1
            while i < len(argv) and not argv[i].startswith("--"):
                row.append(tuple(int(v) for v in argv[i].split(",")))
                i += 1
        elif argv[i] == "--truncate":
            truncate = int(argv[i + 1])
            i += 2
        else:
            raise SystemExit("unknown option " + argv[i])
    plain = bytes(fill) * width
    first = b"".join(bytes(p) for p in row) + plain[len(row) * 3:]
    comp = zlib.compressobj(6)
    data = bytearray()
    for y in range(height):
        data += comp.compress(b"\x00" + (first if y == 0 else plain))
    data += comp.flush()
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", bytes(data)) + chunk(b"IEND", b"")
    if truncate is not None:
        png = png[:truncate]
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv)
