#!/usr/bin/env python3
"""Fixtures for the DEFLATE decoder and ZIP reader tests, made with Python's own zlib and
zipfile so that the streams and archives come from an independent encoder.

  make_fixtures.py streams KIND OUTDIR   raw DEFLATE streams (wbits -15) of one data kind
  make_fixtures.py zip OUTPATH           an archive with stored, deflated and directory
                                         entries and a comment

For `streams`, OUTDIR receives DATA_<size>.bin (the uncompressed bytes) and
<config>_<size>.deflate for every configuration: levels 0-9 with the default strategy, and
the filtered, Huffman-only, RLE and fixed strategies at level 6.
"""
import os
import random
import sys
import zipfile
import zlib

SIZES = [0, 1, 300, 70000, 2 * 1024 * 1024]

WORDS = (b"the cartridge mod package archive entry palette sprite level music patch "
         b"region byte stream window block code length distance table of and to in").split()


def make_data(kind, size, seed):
    rng = random.Random(seed)
    if kind == "zeros":
        return bytes(size)
    if kind == "random":
        return rng.randbytes(size)
    picks = rng.randbytes(size // 3 + 1)
    return b"".join(WORDS[p % len(WORDS)] + (b"\n" if p >= 230 else b" ") for p in picks)[:size]


def configs():
    for level in range(10):
        yield "level%d" % level, level, zlib.Z_DEFAULT_STRATEGY
    yield "filtered", 6, zlib.Z_FILTERED
    yield "huffman", 6, zlib.Z_HUFFMAN_ONLY
    yield "rle", 6, zlib.Z_RLE
    yield "fixed", 6, zlib.Z_FIXED


def streams(kind, outdir):
    os.makedirs(outdir, exist_ok=True)
    for size in SIZES:
        data = make_data(kind, size, size)
        with open(os.path.join(outdir, "DATA_%d.bin" % size), "wb") as f:
            f.write(data)
        for name, level, strategy in configs():
            c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
            with open(os.path.join(outdir, "%s_%d.deflate" % (name, size)), "wb") as f:
                f.write(c.compress(data) + c.flush())


def archive(path):
    rng = random.Random(7)
    with zipfile.ZipFile(path, "w") as z:
        z.comment = b"made by zipfile"
        z.writestr(zipfile.ZipInfo("docs/"), b"")
        z.writestr("docs/readme.txt", make_data("text", 5000, 1), zipfile.ZIP_DEFLATED)
        z.writestr("docs/raw.bin", rng.randbytes(3000), zipfile.ZIP_STORED)
        z.writestr("deep/no/entries/above.txt", make_data("text", 40000, 2), zipfile.ZIP_DEFLATED, 9)
        z.writestr("empty.dat", b"", zipfile.ZIP_DEFLATED)
        z.writestr("empty_stored.dat", b"", zipfile.ZIP_STORED)
        z.writestr(zipfile.ZipInfo("lonely/dir/"), b"")
        z.writestr("zeros.bin", bytes(200000), zipfile.ZIP_DEFLATED, 1)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "streams":
        streams(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "zip":
        archive(sys.argv[2])
    else:
        sys.exit(__doc__)
