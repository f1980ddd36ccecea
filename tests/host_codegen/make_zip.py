#!/usr/bin/env python3
"""Builds a zip for the driver's tests from a JSON description:
{"out": PATH, "members": [{"name": N, "data": TEXT, "mode": MODE, "link": BOOL}],
"zip64": BOOL, "digest": PATH}. Members keep their names exactly (even unsafe ones), Unix modes in the
external attributes, and links as S_IFLNK members whose data is the target, as zip -y
writes them. With "zip64" the end of the archive is rewritten in the ZIP64 form that an
archive of 65,535 members or more needs: the end record's fields saturated and pointing
through the ZIP64 locator to a ZIP64 end record. With "digest" the zip's SHA-256 is
written to that file as sha256sum writes it ("<hex>  <name>")."""
import hashlib
import json
import os
import stat
import struct
import sys
import zipfile


def to_zip64(path):
    with open(path, "rb") as f:
        data = f.read()
    at = len(data) - 22  # no archive comment: the end record closes the file
    sig, _, _, count, total, cd_size, cd_offset, _ = struct.unpack("<IHHHHIIH", data[at:])
    assert sig == 0x06054B50 and count == total
    record = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, cd_size, cd_offset)
    locator = struct.pack("<IIQI", 0x07064B50, 0, at, 1)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    with open(path, "wb") as f:
        f.write(data[:at] + record + locator + end)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        request = json.load(f)
    with zipfile.ZipFile(request["out"], "w", zipfile.ZIP_DEFLATED) as z:
        for m in request["members"]:
            info = zipfile.ZipInfo(m["name"], date_time=(2024, 1, 1, 0, 0, 0))
            info.create_system = 3  # Unix: unzip restores the mode bits
            kind = stat.S_IFLNK if m.get("link") else stat.S_IFREG
            info.external_attr = (kind | (m.get("mode", 0o644) & 0o7777)) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, m.get("data", "").encode("utf-8"))
    if request.get("zip64"):
        to_zip64(request["out"])
    if request.get("digest"):
        with open(request["out"], "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        with open(request["digest"], "w", encoding="utf-8") as f:
            f.write(digest + "  " + os.path.basename(request["out"]) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
