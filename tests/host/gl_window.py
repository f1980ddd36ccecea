#!/usr/bin/env python3
"""morvek's OpenGL back-end in a window on an X server (run under xvfb-run): with
OutputMethod = OpenGL, a 512 x 448 window of square pixels and Ctrl+P bound to
Screenshot, one `xdotool key ctrl+p` leaves one screenshots/screenshot_*.bmp of 512 x 448
at 32 bits whose picture, in two-by-two blocks, is one of the presented pictures (its
CRC is a row of MORVEK_PRESENT_LOG). A second run with Shader naming an invert ".glsl"
leaves a BMP that, inverted back, is one of them too.

usage: gl_window.py MORVEK_EXE DEMO_ROM INVERT_GLSL
"""
import glob
import os
import shutil
import struct
import sys
import zlib

import window_support
from window_support import find_game_window, present_lines, presented_a_picture, whole_screenshots, xdotool

W, H = 512, 448


def fail(msg, log=""):
    print("FAIL: " + msg, file=sys.stderr)
    if log:
        print(log, file=sys.stderr)
    sys.exit(1)


def raw_crc(data):
    """The present log's CRC-32: no inversion before or after."""
    return zlib.crc32(data, 0xFFFFFFFF) ^ 0xFFFFFFFF


def wait_for(what, predicate, proc, log):
    """Waits for predicate() with the window tests' deadline; fails the test, saying what
    it waited for, when the deadline passes or morvek ends first."""
    if window_support.wait_for(predicate, proc):
        return
    if proc.poll() is not None:
        fail("morvek ended (status %s) while waiting for %s" % (proc.returncode, what), open(log).read())
    fail("timed out waiting for " + what, open(log).read())


def read_bmp(path):
    """The header checked field by field, and the 256 x 224 picture in the present log's
    byte order (B, G, R, 0 per pixel, top row first) after checking the 2 x 2 blocks."""
    with open(path, "rb") as f:
        data = f.read()
    size = 54 + W * H * 4
    fields = struct.unpack_from("<2sIIIIiiHHIIIIII", data, 0)
    want = (b"BM", size, 0, 54, 40, W, H, 1, 32, 0, W * H * 4, 0, 0, 0, 0)
    if len(data) != size or fields != want:
        fail("%s: %d bytes, header %r, not %r" % (path, len(data), fields, want))
    rows = [data[54 + (H - 1 - y) * W * 4: 54 + (H - y) * W * 4] for y in range(H)]  # top row first
    picture = bytearray()
    for y in range(0, H, 2):
        top, bottom = rows[y], rows[y + 1]
        for x in range(0, W, 2):
            px = top[x * 4: x * 4 + 3]
            if top[x * 4 + 4: x * 4 + 7] != px or bottom[x * 4: x * 4 + 3] != px or bottom[x * 4 + 4: x * 4 + 7] != px:
                fail("%s: pixel %d,%d is not a 2 x 2 block" % (path, x, y))
            picture += px + b"\x00"
    return bytes(picture)


def run(work, tag, shader):
    shutil.rmtree(os.path.join(work, "screenshots"), ignore_errors=True)
    shutil.rmtree(os.path.join(work, "saves"), ignore_errors=True)
    with open(os.path.join(work, "config.ini"), "w") as f:
        f.write("[Graphics]\nOutputMethod = OpenGL\nDisplayAspect = 1:1\nWindowSize = 512x448\n"
                "LinearFiltering = 0\n")
        if shader:
            f.write("Shader = %s\n" % shader)
        f.write("[KeyMap]\nScreenshot = Ctrl+p\n")
    presents = os.path.join(work, "presents_%s.csv" % tag)
    log_path = os.path.join(work, "morvek_%s.log" % tag)
    with window_support.Morvek(work, ["--no-launcher", "demo.sfc"], log_path,
                               {"MORVEK_PRESENT_LOG": presents, "MORVEK_RUN_FRAMES": "36000"}) as morvek:
        proc = morvek.proc
        window = find_game_window(proc)
        if not window:
            fail("no game window appeared", open(log_path).read())
        # The demo's picture has come up (it starts black).
        wait_for("a presented picture", lambda: presented_a_picture(presents), proc, log_path)
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "ctrl+p")
        wait_for("the screenshot", lambda: whole_screenshots(work, W, H), proc, log_path)
        proc.terminate()  # SDL turns it into a quit: the run ends as from the window's close box
        status, text = morvek.finish("SIGTERM")
    if status != 0:
        fail("morvek ended with status %d" % status, text)
    if "renderer initialized: opengl" not in text:
        fail("the OpenGL back-end was not used", text)
    shots = glob.glob(os.path.join(work, "screenshots", "screenshot_*.bmp"))
    if len(shots) != 1:
        fail("%d screenshots for one key press: %s" % (len(shots), shots), text)
    if "Screenshot saved: screenshots/%s" % os.path.basename(shots[0]) not in text:
        fail("no 'Screenshot saved' line", text)
    return read_bmp(shots[0]), [f[3] for f in present_lines(presents)]


def main():
    exe, demo, invert = sys.argv[1], sys.argv[2], sys.argv[3]
    work = window_support.work_folder("gl_window_", exe, demo)
    shutil.copy(invert, os.path.join(work, "invert.glsl"))

    picture, crcs = run(work, "plain", None)
    crc = "%08x" % raw_crc(picture)
    if crc not in crcs:
        fail("the screenshot's picture (CRC %s) is none of the %d presented pictures" % (crc, len(crcs)))

    inverted, crcs = run(work, "invert", "invert.glsl")
    back = bytes(b if i % 4 == 3 else 255 - b for i, b in enumerate(inverted))
    crc_back = "%08x" % raw_crc(back)
    if crc_back not in crcs:
        fail("the inverted screenshot, inverted back (CRC %s), is none of the %d presented pictures" %
             (crc_back, len(crcs)))
    shutil.rmtree(work)
    print("ok: plain shot %s and inverted shot %s are presented pictures" % (crc, crc_back))


if __name__ == "__main__":
    main()
