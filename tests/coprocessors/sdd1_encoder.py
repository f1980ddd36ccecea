#!/usr/bin/env python3
"""SDD-1 compressor for the decoder's tests, written from the compression scheme.

The scheme: the output bits of each byte are modelled one at a time. A bit's context is
its bit-plane's parity and a few bits decoded before it in the same bit-plane; each context
holds a state of a 33-state probability estimator and a most probable symbol (MPS). The
state names a Golomb code number k (0-7); the bit is coded as MPS or LPS through the run
generator of that k, and the eight generators share one stream of codewords: a generator
that starts a run takes the next codeword from the stream at that moment. A codeword "0"
is a run of 2^k MPS; "1" followed by k bits is a run of r MPS ended by an LPS, the k bits
being r inverted and in reverse bit order. A run ending moves the context to its state's
MPS or LPS successor (an LPS in states 0 and 1 also swaps the MPS).

The encoder runs the same model forward over the known data: it knows every bit in advance,
so it places each codeword where the decoder will ask for it and fills it in once that
generator's run is complete.

Commands:
  cases DIR       writes the round-trip cases: DIR/NAME.sdd1 (stream), DIR/NAME.raw
                  (data) and DIR/cases.txt (one "NAME LENGTH" a line)
  fixtures DIR    writes the kept fixture streams to DIR
  check DIR       re-encodes the kept fixtures and compares them with those in DIR
  asm NAME LEN    prints a stream of the named pattern as ca65 .byte lines
"""
import os
import random
import sys

# state: (Golomb code number, next state after an MPS run, next state after an LPS)
EVOLUTION = [
    (0, 25, 25), (0, 2, 1), (0, 3, 1), (0, 4, 2), (0, 5, 3), (1, 6, 4), (1, 7, 5),
    (1, 8, 6), (1, 9, 7), (2, 10, 8), (2, 11, 9), (2, 12, 10), (2, 13, 11), (3, 14, 12),
    (3, 15, 13), (3, 16, 14), (3, 17, 15), (4, 18, 16), (4, 19, 17), (5, 20, 18), (5, 21, 19),
    (6, 22, 20), (6, 23, 21), (7, 24, 22), (7, 24, 23), (0, 26, 1), (1, 27, 2), (2, 28, 4),
    (3, 29, 8), (4, 30, 12), (5, 31, 16), (6, 32, 18), (7, 24, 22),
]

TYPES = (0x00, 0x40, 0x80, 0xC0)
INFOS = (0x00, 0x10, 0x20, 0x30)


def data_bits(data, bitplane_type):
    """The bits in the order the model codes them."""
    if bitplane_type == 0xC0:
        # a pixel a byte: bit j of each byte belongs to bit-plane j, lowest first
        for byte in data:
            for j in range(8):
                yield (byte >> j) & 1
        return
    # two bit-planes a pair of bytes, their bits interleaved, highest first; an odd
    # length still codes the pair's second byte (as zero)
    padded = bytes(data) + (b"\0" if len(data) % 2 else b"")
    for i in range(0, len(padded), 2):
        first, second = padded[i], padded[i + 1]
        for shift in range(7, -1, -1):
            yield (first >> shift) & 1
            yield (second >> shift) & 1


def plane_sequence(bitplane_type):
    """Yields the bit-plane of bit 0, 1, 2 ..."""
    n = 0
    if bitplane_type == 0xC0:
        while True:
            yield n % 8
            n += 1
    plane = {0x00: 1, 0x40: 7, 0x80: 3}[bitplane_type]
    while True:
        new_block = n % 128 == 0
        if bitplane_type == 0x40 and new_block:
            plane = ((plane ^ 1) + 2) % 8          # pairs (0,1) (2,3) (4,5) (6,7)
        elif bitplane_type == 0x80 and new_block:
            plane ^= 3                               # pairs (0,1) (2,3)
        else:
            plane ^= 1
        yield plane
        n += 1


def context_of(plane, history, info):
    """Parity of the plane, then bits of the plane's history (bit 0 = the bit just before)."""
    h = history
    if info == 0x00:
        bits = (((h >> 6) & 7) << 1) | (h & 1)       # history bits 8-6 and 0
    elif info == 0x10:
        bits = (((h >> 7) & 3) << 2) | (h & 1)       # bits 8-7 and 0
    elif info == 0x20:
        bits = (((h >> 6) & 3) << 1) | (h & 1)       # bits 7-6 and 0
    else:
        bits = (((h >> 7) & 3) << 2) | (h & 3)       # bits 8-7 and 1-0
    return ((plane & 1) << 4) | bits


def lps_codeword(k, run):
    """'1' then the k bits of the run length, inverted, lowest bit first."""
    inverted = ~run & ((1 << k) - 1)
    return "1" + "".join(str((inverted >> b) & 1) for b in range(k))


def encode(data, bitplane_type, info):
    assert bitplane_type in TYPES and info in INFOS
    status = [0] * 32
    mps = [0] * 32
    history = [0] * 8
    slots = []            # codewords in the order the decoder reads them
    open_run = [None] * 8  # per code number: [slot index, MPS bits so far]
    planes = plane_sequence(bitplane_type)
    for bit in data_bits(data, bitplane_type):
        plane = next(planes)
        ctx = context_of(plane, history[plane], info)
        state = status[ctx]
        k = EVOLUTION[state][0]
        lps = bit ^ mps[ctx]
        if open_run[k] is None:
            slots.append(None)
            open_run[k] = [len(slots) - 1, 0]
        run = open_run[k]
        ended = False
        if lps:
            slots[run[0]] = lps_codeword(k, run[1])
            ended = True
        else:
            run[1] += 1
            if run[1] == 1 << k:
                slots[run[0]] = "0"
                ended = True
        if ended:
            open_run[k] = None
            if lps:
                if state < 2:
                    mps[ctx] ^= 1
                status[ctx] = EVOLUTION[state][2]
            else:
                status[ctx] = EVOLUTION[state][1]
        history[plane] = ((history[plane] << 1) | bit) & 0xFFFF
    # runs still open when the data ends: the decoder never reaches their end
    stream = "".join(s if s is not None else "0" for s in slots)
    stream += "0" * (-(len(stream) + 4) % 8)
    head = stream[:4].ljust(4, "0")
    out = bytearray([bitplane_type | info | int(head, 2)])
    rest = stream[4:]
    for i in range(0, len(rest), 8):
        out.append(int(rest[i:i + 8].ljust(8, "0"), 2))
    return bytes(out)


# ---- Test data ---------------------------------------------------------------------------

def indexed_image(rng, width, height, colours):
    """A picture of filled rectangles and stripes: what bit-plane graphics look like."""
    img = [[0] * width for _ in range(height)]
    for _ in range(12):
        x0, y0 = rng.randrange(width), rng.randrange(height)
        w, h = rng.randrange(1, width // 2), rng.randrange(1, height // 2)
        c = rng.randrange(colours)
        for y in range(y0, min(height, y0 + h)):
            for x in range(x0, min(width, x0 + w)):
                img[y][x] = c
    for y in range(0, height, 7):
        for x in range(width):
            img[y][x] = (x // 3) % colours
    return img


def planar_tiles(img, planes):
    """SNES tile order: rows of planes 0/1 interleaved, then 2/3, 4/5, 6/7."""
    out = bytearray()
    height, width = len(img), len(img[0])
    for ty in range(0, height, 8):
        for tx in range(0, width, 8):
            for pair in range(0, planes, 2):
                for y in range(8):
                    for p in (pair, pair + 1):
                        v = 0
                        for x in range(8):
                            v = (v << 1) | ((img[ty + y][tx + x] >> p) & 1)
                        out.append(v)
    return bytes(out)


def structured(rng, bitplane_type, length):
    if bitplane_type == 0xC0:
        img = indexed_image(rng, 64, 64, 256)
        data = bytes(v for row in img for v in row)
    else:
        planes = {0x00: 2, 0x40: 8, 0x80: 4}[bitplane_type]
        data = planar_tiles(indexed_image(rng, 64, 64, 1 << planes), planes)
    while len(data) < length:
        data += data
    return data[:length]


def pattern(name, length):
    """Patterns the machine tests can compute without the encoder."""
    if name == "ramp":    # byte i = (i >> 4) XOR (i AND 3): slow rows over a short cycle
        return bytes(((i >> 4) ^ (i & 3)) & 0xFF for i in range(length))
    if name == "blocks":  # byte i = (i >> 12) * $11: sixteen flat 4 KiB blocks
        return bytes(((i >> 12) * 0x11) & 0xFF for i in range(length))
    raise SystemExit("unknown pattern " + name)


def case_list():
    rng = random.Random(0x5DD1)
    cases = []
    for t in TYPES:
        for info in INFOS:
            for kind in ("random", "tiles"):
                for length in (1, 2, 255, 256, 4097):
                    if kind == "random":
                        data = bytes(rng.randrange(256) for _ in range(length))
                    else:
                        data = structured(rng, t, length)
                    cases.append(("t%02x_c%02x_%s_%d" % (t, info, kind, length), t, info, data))
    # sparse data: long MPS runs that reach the longest codes
    for t in TYPES:
        data = bytearray(3000)
        for i in range(0, 3000, 397):
            data[i] = 0x81
        cases.append(("t%02x_sparse" % t, t, 0x30, bytes(data)))
    return cases


# The kept fixtures: (file name, type, info, data); their streams are in the test folder
# and the test checks the SHA-256 of what the decoder makes of them.
def fixture_list():
    rng = random.Random(26)
    return [
        ("sdd1_fixture_2bpp.sdd1", 0x00, 0x00, structured(rng, 0x00, 512)),
        ("sdd1_fixture_8bpp.sdd1", 0x40, 0x10, structured(rng, 0x40, 1024)),
        ("sdd1_fixture_4bpp.sdd1", 0x80, 0x20, structured(rng, 0x80, 777)),
        ("sdd1_fixture_mode7.sdd1", 0xC0, 0x30, structured(rng, 0xC0, 2048)),
    ]


def main(argv):
    if len(argv) >= 2 and argv[0] == "cases":
        d = argv[1]
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "cases.txt"), "w") as listing:
            for name, t, info, data in case_list():
                with open(os.path.join(d, name + ".sdd1"), "wb") as f:
                    f.write(encode(data, t, info))
                with open(os.path.join(d, name + ".raw"), "wb") as f:
                    f.write(data)
                listing.write("%s %d\n" % (name, len(data)))
        return 0
    if len(argv) >= 2 and argv[0] in ("fixtures", "check"):
        d = argv[1]
        bad = 0
        for name, t, info, data in fixture_list():
            stream = encode(data, t, info)
            path = os.path.join(d, name)
            if argv[0] == "fixtures":
                with open(path, "wb") as f:
                    f.write(stream)
            else:
                with open(path, "rb") as f:
                    if f.read() != stream:
                        print("%s: the encoder no longer makes the kept stream" % name)
                        bad += 1
        return 1 if bad else 0
    if len(argv) >= 3 and argv[0] == "asm":
        t, info = (0xC0, 0x00) if argv[1] == "blocks" else (0x00, 0x00)
        stream = encode(pattern(argv[1], int(argv[2], 0)), t, info)
        for i in range(0, len(stream), 16):
            print("  .byte " + ", ".join("$%02X" % b for b in stream[i:i + 16]))
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
