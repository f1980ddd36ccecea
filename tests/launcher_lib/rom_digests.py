#!/usr/bin/env python3
"""Reference digests and archives for the ROM identification tests.

Runs its commands in order (one process for a whole table):
  zip ARCHIVE NAME FILE   writes a ZIP archive holding FILE under NAME
  digest FILE OFFSET      prints "<sha256> <sha1> <CRC32>" of FILE's bytes from OFFSET
"""
import hashlib
import sys
import zipfile
import zlib


def main(args):
    while args:
        if args[0] == "zip" and len(args) >= 4:
            with zipfile.ZipFile(args[1], "w", zipfile.ZIP_DEFLATED) as z:
                z.write(args[3], args[2])
            args = args[4:]
        elif args[0] == "digest" and len(args) >= 3:
            with open(args[1], "rb") as f:
                data = f.read()[int(args[2]):]
            print(hashlib.sha256(data).hexdigest(), hashlib.sha1(data).hexdigest(),
                  "%08X" % (zlib.crc32(data) & 0xFFFFFFFF))
            args = args[3:]
        else:
            print(__doc__, file=sys.stderr)
            return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
