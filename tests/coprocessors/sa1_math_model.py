#!/usr/bin/env python3
"""What the SA-1 test cartridge (tests/roms/sa1_math.s) leaves in WRAM after round r.

Prints for the rounds 0 to N - 1 (N the argument), one line each, as hex: the 72 bytes the handler copies to WRAM $0200 (eight products, eight
quotient/remainder pairs, the 40-bit cumulative sum, OF, r, one untouched byte) and the
16 bytes it copies to WRAM $0250 (tab_t with r added to each byte).
"""
import sys

A = [1000, 0xFFF9, 32767, 0x8000, 12345, 0xFFFE, 300, 0x4000]
B = [3, 2, 2, 0x8000, 0xFC18, 7, 0xFED4, 4]
D = [7, 2, 1, 0, 0xC000, 3, 1000, 0x8001]
T = [0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F]


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def le(v, n):
    return bytes((v >> (8 * i)) & 0xFF for i in range(n))


def round_bytes(r):
    ma = [s16(a + 17 * r) for a in A]
    out = bytearray()
    for a, b in zip(ma, B):
        out += le((a * s16(b)) & 0xFFFFFFFF, 4)
    for a, d in zip(ma, D):
        if d == 0:
            out += le(0, 4)
            continue
        rem = a % d                  # Python's remainder takes the divisor's sign: 0 <= rem < d
        quo = (a - rem) // d
        out += le((quo & 0xFFFF) | (rem & 0xFFFF) << 16, 4)
    total, of = 0, 0
    for a, b in zip(ma, B):
        s = total + a * s16(b)
        of = 1 if s < 0 or s >= 1 << 40 else 0
        total = s % (1 << 40)
    out += le(total, 5) + bytes([of, r & 0xFF, 0])
    bw = bytes((t + r) & 0xFF for t in T)
    return bytes(out) + bw


if __name__ == '__main__':
    for r in range(int(sys.argv[1])):
        print(round_bytes(r).hex())
