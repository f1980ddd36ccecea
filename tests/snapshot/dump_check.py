#!/usr/bin/env python3
"""Reads the dump files back with tools of their own, for the dump tests.

  dump_check.py bmp FILE.bmp EXPECTED.rgb WIDTH HEIGHT [FILE.bmp EXPECTED.rgb WIDTH HEIGHT ...]
      parses each BMP header with struct, decodes the rows by hand and with ImageMagick
      (convert FILE -alpha off rgb:-) and compares both with the expected RGB bytes;
  dump_check.py framedump DIR [ZERO_FRAME]
      every JSON file of a frame dump folder through json.tool, each
      "crc32_wram" against zlib.crc32 of its "_wram.bin", the memory file sizes, and with
      ZERO_FRAME the CRC of that frame against the one of 131,072 zero bytes;
  dump_check.py json FILE...
      each file through json.tool (as `python3 -m json.tool FILE`);
  dump_check.py ppm FILE WIDTH HEIGHT [FILE WIDTH HEIGHT ...]
      each binary PPM's header ("P6", the size, 255) and its byte count.
Prints what differs and exits 1, or exits 0.
"""
import glob
import io
import json
import json.tool
import os
import struct
import sys
import zlib

# The runner of outside tools with a deadline, shared with the window tests.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from window_support import run_tool  # noqa: E402

errors = []


def fail(msg):
    errors.append(msg)


def json_tool(path):
    """What `python3 -m json.tool PATH` says, run in this process (a process per file
    would cost more than the check), then the document."""
    saved_argv, saved_out, saved_err = sys.argv, sys.stdout, sys.stderr
    sys.argv = ["json.tool", path, os.devnull]
    sys.stderr = io.StringIO()
    try:
        json.tool.main()
        status = 0
    except SystemExit as e:  # json.tool exits with the parse error as its code
        status = e.code if isinstance(e.code, int) or e.code is None else str(e.code)
    finally:
        message = sys.stderr.getvalue()
        sys.argv, sys.stdout, sys.stderr = saved_argv, saved_out, saved_err
    if status:
        fail("%s: json.tool: %s" % (path, (message + str(status)).strip()))
        return None
    with open(path) as f:
        return json.load(f)


def check_bmp(path, expected_path, width, height):
    data = open(path, "rb").read()
    expected = open(expected_path, "rb").read()
    head = struct.unpack_from("<2sIHHIIiiHHIIiiII", data, 0)
    magic, size, r1, r2, offset, info, w, h, planes, bits, comp, image = head[:12]
    if magic != b"BM":
        fail("%s: magic %r" % (path, magic))
    if size != len(data):
        fail("%s: header size %d, file %d" % (path, size, len(data)))
    if (r1, r2, offset, info, planes, comp) != (0, 0, 54, 40, 1, 0):
        fail("%s: fixed fields %r" % (path, (r1, r2, offset, info, planes, comp)))
    if w != width or abs(h) != height:
        fail("%s: %dx%d, expected %dx%d" % (path, w, h, width, height))
    if bits == 32:
        row_bytes, top_down = width * 4, True
        if h != -height:
            fail("%s: a 32-bit file is stored top-down (height %d)" % (path, h))
    elif bits == 24:
        row_bytes, top_down = (width * 3 + 3) & ~3, False
        if h != height:
            fail("%s: a 24-bit file is stored bottom-up (height %d)" % (path, h))
    else:
        fail("%s: %d bits per pixel" % (path, bits))
        return
    if image != row_bytes * height or size != 54 + image:
        fail("%s: image size %d, rows of %d" % (path, image, row_bytes))
    rgb = bytearray()
    for y in range(height):
        stored = y if top_down else height - 1 - y
        row = data[54 + stored * row_bytes: 54 + (stored + 1) * row_bytes]
        step = bits // 8
        for x in range(width):
            b, g, r = row[x * step: x * step + 3]
            rgb += bytes((r, g, b))
        if bits == 24 and any(row[width * 3:]):
            fail("%s: row %d padding is not zero" % (path, y))
    if bytes(rgb) != expected:
        fail("%s: decoded pixels differ from the picture" % path)
    r = run_tool(["convert", path, "-alpha", "off", "rgb:-"], check=False, text=False)
    if r.returncode != 0:
        fail("%s: convert: %s" % (path, r.stderr.decode(errors="replace").strip()))
    elif r.stdout != expected:
        fail("%s: ImageMagick reads other pixels (%d bytes, expected %d)" % (path, len(r.stdout), len(expected)))


def check_framedump(folder, zero_frame):
    jsons = sorted(glob.glob(os.path.join(folder, "*.json")))
    if not jsons:
        fail("%s: no JSON files" % folder)
    for path in jsons:
        doc = json_tool(path)
        if doc is None or path.endswith("_ppu.json"):
            continue
        wram_path = path[: -len(".json")] + "_wram.bin"
        wram = open(wram_path, "rb").read() if os.path.exists(wram_path) else b""
        if len(wram) != 131072 or doc.get("wram_size") != 131072:
            fail("%s: work RAM of %d bytes, size %r" % (path, len(wram), doc.get("wram_size")))
        crc = "0x%08X" % (zlib.crc32(wram) & 0xFFFFFFFF)
        if doc.get("crc32_wram") != crc:
            fail("%s: crc32_wram %r, zlib %s" % (path, doc.get("crc32_wram"), crc))
        if zero_frame is not None and doc.get("frame") == zero_frame:
            zero = "0x%08X" % (zlib.crc32(bytes(131072)) & 0xFFFFFFFF)
            if doc.get("crc32_wram") != zero:
                fail("%s: the CRC of zero bytes is %s, got %r" % (path, zero, doc.get("crc32_wram")))
    for suffix, size in (("_vram.bin", 65536), ("_cgram.bin", 512)):
        for path in glob.glob(os.path.join(folder, "*" + suffix)):
            if os.path.getsize(path) != size:
                fail("%s: %d bytes, expected %d" % (path, os.path.getsize(path), size))


def check_ppm(path, width, height):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(b"\n", 3)
    if len(parts) < 4 or parts[0] != b"P6" or parts[2] != b"255":
        fail("%s: not a binary PPM with maximum 255: %r" % (path, data[:32]))
        return
    size = parts[1].split(b" ")
    if len(size) != 2 or (int(size[0]), int(size[1])) != (width, height):
        fail("%s: %s, expected %dx%d" % (path, parts[1].decode(errors="replace"), width, height))
    if len(parts[3]) != width * height * 3:
        fail("%s: %d pixel bytes, expected %d" % (path, len(parts[3]), width * height * 3))


def main(argv):
    if len(argv) >= 6 and argv[1] == "bmp" and (len(argv) - 2) % 4 == 0:
        for i in range(2, len(argv), 4):
            check_bmp(argv[i], argv[i + 1], int(argv[i + 2]), int(argv[i + 3]))
    elif len(argv) >= 3 and argv[1] == "framedump":
        check_framedump(argv[2], int(argv[3]) if len(argv) > 3 else None)
    elif len(argv) >= 5 and argv[1] == "ppm" and (len(argv) - 2) % 3 == 0:
        for i in range(2, len(argv), 3):
            check_ppm(argv[i], int(argv[i + 1]), int(argv[i + 2]))
    elif len(argv) >= 3 and argv[1] == "json":
        for path in argv[2:]:
            json_tool(path)
    else:
        print(__doc__)
        return 2
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
