#!/usr/bin/env python3
"""Rewind and the slot thumbnail through the executable, with dummy drivers: 120 frames of
the demo cartridge with MORVEK_REWIND_DEPTH=500 log the ring's size (240 entries, the
switch's ceiling) and the measured snapshot, and the exit autosave (Autosave = 1)
writes saves/saveauto.sav.thumb, read here with struct: "STHB", 128, 112, 57,396 bytes, every
alpha 0xFF, pixel (x, y) the screenshot's (2x, 2y) at frame 120, the last one shown, and
after the pixels the identity of saves/saveauto.sav ("STID", its length, its SHA-256).

usage: rewind_autosave_thumb.py MORVEK_EXE DEMO_ROM
"""
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

from window_support import read_ppm


def fail(msg, log=""):
    print("FAIL: " + msg, file=sys.stderr)
    if log:
        print(log, file=sys.stderr)
    sys.exit(1)


def main():
    exe, demo = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="rewind_thumb_", dir=os.getcwd())
    shutil.copy(exe, os.path.join(work, "morvek"))
    shutil.copy(demo, os.path.join(work, "demo.sfc"))
    with open(os.path.join(work, "config.ini"), "w") as f:
        f.write("[General]\nAutosave = 1\n")
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", MORVEK_REWIND_DEPTH="500",
               MORVEK_RUN_FRAMES="120", MORVEK_SCREENSHOT="shot.ppm", MORVEK_SCREENSHOT_FRAME="120")
    for name in ("MORVEK_REWIND", "MORVEK_REWIND_INTERVAL"):
        env.pop(name, None)
    r = subprocess.run(["./morvek", "--no-launcher", "demo.sfc"], cwd=work, env=env, capture_output=True, text=True,
                       timeout=300)
    log = r.stdout + r.stderr
    if r.returncode != 0 or "RUN_FRAMES reached" not in log:
        fail("morvek ended with status %d" % r.returncode, log)
    if "[snes_rewind] 240 snapshots every 6 frames (24.0s of history)" not in log:
        fail("no ring of 240 entries in the log", log)
    m = re.search(r"\[snes_rewind\] snapshot is (\d+) bytes; ring is ([\d.]+) MB", log)
    if not m or abs(240 * int(m.group(1)) / 1048576.0 - float(m.group(2))) > 0.051:
        fail("no snapshot size line, or its ring size is not 240 snapshots", log)

    thumb_path = os.path.join(work, "saves", "saveauto.sav.thumb")
    if not os.path.isfile(thumb_path):
        fail("the exit autosave wrote no thumbnail: %s" % os.listdir(os.path.join(work, "saves")), log)
    data = open(thumb_path, "rb").read()
    if len(data) != 57396:
        fail("the thumbnail is %d bytes, not 57,396" % len(data))
    state = open(os.path.join(work, "saves", "saveauto.sav"), "rb").read()
    if data[57356:] != b"STID" + struct.pack("<I", len(state)) + hashlib.sha256(state).digest():
        fail("the thumbnail does not carry the identity of saves/saveauto.sav")
    magic, width, height = struct.unpack_from("<4sII", data, 0)
    if (magic, width, height) != (b"STHB", 128, 112):
        fail("thumbnail header %r %d x %d" % (magic, width, height))
    pixels = struct.unpack_from("<%dI" % (128 * 112), data, 12)
    if any(p >> 24 != 0xFF for p in pixels):
        fail("a thumbnail pixel's alpha is not 0xFF")
    w, h, rgb = read_ppm(os.path.join(work, "shot.ppm"))
    if (w, h) != (256, 224):
        fail("the screenshot is %d x %d" % (w, h))
    wrong = 0
    for y in range(112):
        for x in range(128):
            i = ((2 * y) * w + 2 * x) * 3
            want = rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]
            wrong += (pixels[y * 128 + x] & 0xFFFFFF) != want
    if wrong:
        fail("%d thumbnail pixels differ from the screenshot's (2x, 2y)" % wrong)
    if len(set(pixels)) < 4:
        fail("the thumbnail is nearly one colour: the screenshot was not the game's picture")
    print("ok: ring of 240 with %s-byte snapshots; saveauto.sav.thumb matches the screenshot at (2x, 2y)" % m.group(1))
    shutil.rmtree(work)


main()
