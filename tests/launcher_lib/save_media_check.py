#!/usr/bin/env python3
"""Reference checks for the save-media tests.

  save_media_check.py card FILE        prints "ok" when FILE is a blank memory card, else
                                       the first fault found
  save_media_check.py record DIGITS    prints the 22-byte password record of twelve
                                       digits (as hex)
"""
import sys

FRAME = 128


def xor(data):
    x = 0
    for b in data:
        x ^= b
    return x


def card_fault(card):
    if len(card) != 131072:
        return "size %d" % len(card)
    frames = [card[i:i + FRAME] for i in range(0, 8192, FRAME)]
    if frames[0][:2] != b"MC" or any(frames[0][2:127]):
        return "header frame"
    if frames[0][127] != 0x0E:
        return "header check byte %02X" % frames[0][127]
    for n in range(1, 36):
        f = frames[n]
        want = bytearray(FRAME)
        if n <= 15:
            want[0] = 0xA0
        else:
            want[0:4] = b"\xff" * 4
        want[8:10] = b"\xff\xff"
        want[127] = xor(want[:127])
        if f[127] != xor(f[:127]):
            return "frame %d check byte" % n
        if f != bytes(want):
            return "frame %d content" % n
    if any(b for f in frames[36:63] for b in f):
        return "frames 36-62 not zero"
    if frames[63] != frames[0]:
        return "frame 63 differs from frame 0"
    if card[8192:] != b"\xff" * (131072 - 8192):
        return "blocks 1-15 not 0xFF"
    return None


def record(digits):
    d = [int(c) for c in digits]
    check = 0x9A ^ d[0]
    for v in d[1:]:
        check = ((check * 33) ^ v) & 0xFF
    return b"QZRPASS\0" + bytes([1]) + bytes(d) + bytes([check])


def main(args):
    if len(args) == 2 and args[0] == "card":
        fault = card_fault(open(args[1], "rb").read())
        print(fault or "ok")
        return 0
    if len(args) == 2 and args[0] == "record" and len(args[1]) == 12:
        print(record(args[1]).hex())
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
