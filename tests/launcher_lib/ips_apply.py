#!/usr/bin/env python3
"""A plain IPS and IPS32 applier, the reference the patch tests compare the library with.

  ips_apply.py SRC PATCH OUT [SRC PATCH OUT ...]
For each triple prints "ok SIZE" and writes the result to OUT, or prints "fail" (and
writes nothing). An empty SRC name ("") stands for an empty source.
"""
import sys

LIMIT = 256 << 20  # no result grows past this (a larger source keeps its size)


def apply(src, patch):
    if patch[:5] == b"PATCH":
        width, marker = 3, b"EOF"
    elif patch[:5] == b"IPS32":
        width, marker = 4, b"EEOF"
    else:
        return None
    if len(patch) < 5 + width:
        return None
    out = bytearray(src)
    pos = 5
    while True:
        if patch[pos:pos + width] == marker:
            return bytes(out)
        if len(patch) - pos < width + 2:
            return None
        offset = int.from_bytes(patch[pos:pos + width], "big")
        size = int.from_bytes(patch[pos + width:pos + width + 2], "big")
        pos += width + 2
        if size:
            if len(patch) - pos < size:
                return None
            data = patch[pos:pos + size]
            pos += size
        else:
            if len(patch) - pos < 3:
                return None
            run = int.from_bytes(patch[pos:pos + 2], "big")
            data = patch[pos + 2:pos + 3] * run
            pos += 3
        end = offset + len(data)
        if end > LIMIT and end > len(src):
            return None
        if end > len(out):
            out.extend(bytes(end - len(out)))
        out[offset:end] = data
        if len(patch) - pos < width:
            return bytes(out)


def main(args):
    if not args or len(args) % 3:
        print(__doc__, file=sys.stderr)
        return 2
    for i in range(0, len(args), 3):
        src = open(args[i], "rb").read() if args[i] else b""
        result = apply(src, open(args[i + 1], "rb").read())
        if result is None:
            print("fail")
            continue
        with open(args[i + 2], "wb") as f:
            f.write(result)
        print("ok", len(result))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
