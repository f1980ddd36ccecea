#!/usr/bin/env python3
"""Fixtures for the DEFLATE decoder and ZIP reader tests, made with Python's own zlib and
zipfile so that the streams and archives come from an independent encoder.

  make_fixtures.py streams KIND GROUP OUTDIR
                                         raw DEFLATE streams (wbits -15) of one data kind
                                         (text, random, zeros) and one group of settings
  make_fixtures.py zip OUTPATH           an archive with stored, deflated and directory
                                         entries and a comment
  make_fixtures.py seeds INFLATE_DIR ZIP_DIR
                                         first seeds of the two fuzz corpora: small
                                         streams (after a 16-bit size hint) and archives

For `streams`, OUTDIR receives DATA_<size>.bin (the uncompressed bytes) and
<config>_<size>.deflate for every configuration of the group: "low" levels 0-4 and "high"
levels 5-9 with the default strategy, "strategies" the filtered, Huffman-only, RLE and
fixed strategies at level 6.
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


def configs(group=None):
    if group in (None, "low", "high"):
        for level in range(10) if group is None else range(0, 5) if group == "low" else range(5, 10):
            yield "level%d" % level, level, zlib.Z_DEFAULT_STRATEGY
    if group in (None, "strategies"):
        yield "filtered", 6, zlib.Z_FILTERED
        yield "huffman", 6, zlib.Z_HUFFMAN_ONLY
        yield "rle", 6, zlib.Z_RLE
        yield "fixed", 6, zlib.Z_FIXED


def streams(kind, group, outdir):
    os.makedirs(outdir, exist_ok=True)
    for size in SIZES:
        data = make_data(kind, size, size)
        with open(os.path.join(outdir, "DATA_%d.bin" % size), "wb") as f:
            f.write(data)
        for name, level, strategy in configs(group):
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


class Bits:
    """DEFLATE bit packing: fields least significant bit first, codes most significant first."""

    def __init__(self):
        self.bits = []

    def put(self, value, n):
        self.bits += [(value >> i) & 1 for i in range(n)]

    def code(self, value, n):
        self.bits += [(value >> i) & 1 for i in reversed(range(n))]

    def bytes(self):
        b = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(sum(b[i + j] << j for j in range(8)) for i in range(0, len(b), 8))


def canonical(lengths):
    codes, code = {}, 0
    for n in range(1, 16):
        for sym, l in enumerate(lengths):
            if l == n:
                codes[sym] = (code, n)
                code += 1
        code <<= 1
    return codes


def dynamic_block(lit, dist, symbols, cl=None):
    """One final dynamic block; `lit` and `dist` map symbols to lengths. Every length is
    sent as a code-length symbol of its own, with the code-length code `cl` (default: a
    complete code of the sixteen lengths 0-15, four bits each)."""
    nlit = max(257, max(lit) + 1)
    ndist = max(1, max(dist, default=0) + 1)
    lengths = [lit.get(i, 0) for i in range(nlit)] + [dist.get(i, 0) for i in range(ndist)]
    cl = cl or [4] * 16 + [0, 0, 0]
    order = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]
    w = Bits()
    w.put(1, 1)
    w.put(2, 2)
    w.put(nlit - 257, 5)
    w.put(ndist - 1, 5)
    w.put(15, 4)
    for sym in order:
        w.put(cl[sym], 3)
    clc = canonical(cl)
    for l in lengths:
        w.code(*clc[l])
    litc = canonical(lengths[:nlit])
    for sym in symbols + [256]:
        w.code(*litc[sym])
    return w.bytes()


def seeds(inflate_dir, zip_dir):
    os.makedirs(inflate_dir, exist_ok=True)
    os.makedirs(zip_dir, exist_ok=True)
    for kind in ("text", "random", "zeros"):
        for size in (0, 40, 600):
            data = make_data(kind, size, size + 1)
            for name, level, strategy in configs():
                if kind != "text" and name not in ("level1", "level9", "fixed", "level0"):
                    continue
                c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
                stream = c.compress(data) + c.flush()
                with open(os.path.join(inflate_dir, "%s_%s_%d" % (kind, name, size)), "wb") as f:
                    f.write(size.to_bytes(2, "little") + stream)
    # Headers where zlib and the decoder part: no distance codes (zlib decodes, the decoder
    # refuses), an incomplete code, HLIT 288 and HDIST 32 (the decoder decodes, zlib refuses).
    a = ord("a")
    hand = {
        "no_distance_codes": dynamic_block({a: 1, 256: 1}, {0: 0}, [a, a]),
        "incomplete_literals": dynamic_block({a: 1, 256: 2}, {0: 1}, [a, a]),
        "incomplete_code_lengths": dynamic_block({a: 1, 256: 1}, {0: 1}, [a], [4] * 15 + [0] * 4),
        "hlit_288": dynamic_block({a: 1, 256: 2, 287: 2}, {0: 1}, [a, a, a]),
        "hdist_32": dynamic_block({a: 1, 256: 1}, {0: 1, 31: 1}, [a]),
    }
    for name, stream in hand.items():
        count = 3 if name == "hlit_288" else 1 if name in ("incomplete_code_lengths", "hdist_32") else 2
        with open(os.path.join(inflate_dir, "hand_" + name), "wb") as f:
            f.write(count.to_bytes(2, "little") + stream)
    for method in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
        path = os.path.join(zip_dir, "small_%d.zip" % method)
        with zipfile.ZipFile(path, "w", method) as z:
            z.comment = b"seed"
            z.writestr(zipfile.ZipInfo("d/"), b"")
            z.writestr("d/a.txt", make_data("text", 200, 3))
            z.writestr("b\\c.bin", bytes(64))
            z.writestr("e", b"")


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "streams":
        streams(sys.argv[2], sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 4 and sys.argv[1] == "seeds":
        seeds(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "zip":
        archive(sys.argv[2])
    else:
        sys.exit(__doc__)
