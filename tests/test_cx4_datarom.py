#!/usr/bin/env python3
"""The Cx4 data ROM worked out on its own, for the runtime's table to be checked against.

Writes the 1,024 constants as the 3,072-byte dump format (three bytes an entry,
little-endian) to the path given:

    python3 tests/test_cx4_datarom.py cx4.rom

Passed to the runtime through MORVEK_CX4_ROM, the file must give the "VERIFIED" line; a
"SYNTHESIS MISMATCH" means the runtime's closed forms and these disagree on this machine.
The gtest cases in tests/coprocessors/test_cx4_datarom.cpp run it that way. The Cx4 model
(tests/coprocessors/cx4_model.py) reads its RDROM values from here.
"""
import math
import sys

MASK = 0xFFFFFF


def entries():
    t = [0] * 1024
    # Reciprocals of 1-255 in 1.23 fixed point; 1/0 saturates.
    t[0] = MASK
    for i in range(1, 256):
        t[i] = 0x800000 // i
    # Square roots of j * 2^40: exact integer roots.
    for j in range(256):
        t[256 + j] = math.isqrt(j << 40) & MASK
    # A quarter turn in 128 steps.
    for k in range(128):
        angle = k * math.pi / 256
        t[512 + k] = math.floor(math.sin(angle) * (1 << 24)) & MASK
        t[640 + k] = math.floor(math.asin(k / 128) * 5340353.715440872) & MASK
        t[768 + k] = math.floor(math.tan(angle) * 65536) & MASK
        t[896 + k] = min(math.floor(math.cos(angle) * (1 << 24)), MASK)
    t[768 + 64] = 0x010000  # tan 45 degrees is exactly one
    return t


def dump_bytes(table):
    out = bytearray()
    for v in table:
        out += bytes((v & 0xFF, v >> 8 & 0xFF, v >> 16 & 0xFF))
    return bytes(out)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: test_cx4_datarom.py OUTPUT\n")
        return 2
    data = dump_bytes(entries())
    assert len(data) == 3072
    with open(argv[1], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
