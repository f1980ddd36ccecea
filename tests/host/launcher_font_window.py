#!/usr/bin/env python3
"""The live launcher of the executable with damaged fonts (run under xvfb-run, 1920x1080):
a copy of morvek in a fresh folder started as `./morvek --launcher demo.sfc`, first with
the real Lato files in assets/fonts/, then with copies damaged as the ones that crashed
the launcher: LatoLatin-Bold.ttf with a composite glyph (Á) that names itself, whose
outline overflowed the stack in stb_truetype, and LatoLatin-Regular.ttf with noise over
its glyph table, which crashed the atlas's packer or stopped on stb_truetype's
assertions.

- Both times the launcher window appears and the screen shows the launcher's colours
  (the clear colour, the banner gradient, the Play button).
- With the damaged files the launcher's font check refuses both, so everything is drawn
  in ImGui's own 13-pixel font: the header's white title, 40 pixels high in Lato, is at
  most 13 rows tall.
- Escape ends the program with status 0 and "exit: player quit from the launcher".

Every step waits for what it needs with a generous deadline, never for a fixed time;
every X tool runs through window_support.run_tool.

usage: launcher_font_window.py MORVEK_EXE DEMO_ROM FONTS_DIR
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

import window_support
from window_support import run_tool, wait_for

TITLE = "Elvarin: Vandry \u2014 Launcher"
CLEAR = b"\x0c\x12\x1f"       # (12, 18, 31)
GRADIENT = b"\x0e\x18\x2d"    # (14, 24, 45)
PLAY = b"\xff\x76\x00"        # (255, 118, 0)
WHITE = b"\xff\xff\xff"
PLAY_PIXELS = 240 * 56
BUILTIN_HEIGHT = 13           # ImGui's own font: 13 pixels a line


def fail(msg, log_path=None):
    print("FAIL: " + msg, file=sys.stderr)
    if log_path and os.path.exists(log_path):
        print(open(log_path, errors="replace").read(), file=sys.stderr)
    sys.exit(1)


# ---- the damaged copies -------------------------------------------------------------

def tables(font):
    out = {}
    for i in range(struct.unpack_from(">H", font, 4)[0]):
        tag, _, at, size = struct.unpack_from(">4sIII", font, 12 + 16 * i)
        out.setdefault(tag, (at, size))
    return out


def glyph_place(font, t, glyph):
    """The glyph's first byte and end in the file."""
    loca, glyf = t[b"loca"][0], t[b"glyf"][0]
    if struct.unpack_from(">H", font, t[b"head"][0] + 50)[0]:
        a, b = struct.unpack_from(">II", font, loca + 4 * glyph)
    else:
        a, b = (2 * v for v in struct.unpack_from(">HH", font, loca + 2 * glyph))
    return glyf + a, glyf + b


def glyph_of(font, t, c):
    """The glyph of a character through the Windows Unicode map (format 4)."""
    cmap = t[b"cmap"][0]
    for i in range(struct.unpack_from(">H", font, cmap + 2)[0]):
        platform, encoding, at = struct.unpack_from(">HHI", font, cmap + 4 + 8 * i)
        if (platform, encoding) == (3, 1):
            m = cmap + at
            segs = struct.unpack_from(">H", font, m + 6)[0] // 2
            for k in range(segs):
                end = struct.unpack_from(">H", font, m + 14 + 2 * k)[0]
                if end < c:
                    continue
                start, delta, rng = (struct.unpack_from(">H", font, m + 16 + 2 * segs * j + 2 * k)[0]
                                     for j in (1, 2, 3))
                if c < start:
                    return 0
                if not rng:
                    return (c + delta) & 0xFFFF
                return struct.unpack_from(">H", font, m + 16 + 6 * segs + 2 * k + rng + 2 * (c - start))[0]
    return 0


def self_composite(data):
    """The composite glyph of Á with its first component naming Á itself."""
    font = bytearray(data)
    t = tables(font)
    glyph = glyph_of(font, t, 0xC1)
    at, _ = glyph_place(font, t, glyph)
    if not glyph or struct.unpack_from(">h", font, at)[0] >= 0:
        fail("Á is no composite glyph in this font")
    struct.pack_into(">H", font, at + 12, glyph)
    return bytes(font)


def noisy_glyphs(data):
    """Every glyph's bytes overwritten with noise (a fixed seed)."""
    font = bytearray(data)
    t = tables(font)
    at, size = t[b"glyf"]
    noise = random.Random(67)
    font[at:at + size] = bytes(noise.randrange(256) for _ in range(size))
    return bytes(font)


# ---- the runs -------------------------------------------------------------------------

def launcher_window(proc):
    """The launcher window's id once one with the launcher's exact name is visible."""
    def look():
        r = run_tool(["xdotool", "search", "--onlyvisible", "--name", "Launcher"], check=False)
        for wid in r.stdout.split():
            name = run_tool(["xdotool", "getwindowname", wid], check=False).stdout
            if name.rstrip("\n") == TITLE:
                return wid
        return None
    return wait_for(look, proc)


def picture(work):
    """(clear pixels, Play-colour pixels, the title's height) once the screen shows the
    launcher's colours; None while it does not yet."""
    w, h, px = window_support.shoot("root", os.path.join(work, "root.xwd"))
    clear = sum(1 for i in range(0, len(px), 3 * 97) if px[i:i + 3] == CLEAR)
    play = 0
    for y in range(h // 2, h):
        row = px[(y * w + int(w * 0.3)) * 3:(y + 1) * w * 3]
        play += sum(1 for i in range(0, len(row), 3) if row[i:i + 3] == PLAY)
    if not (clear and px[0:3] == GRADIENT and play >= PLAY_PIXELS // 2):
        return None
    # The tallest white text in the top quarter right of the banner (at most a third of
    # the width), where the header's title is: the longest run of rows that hold a white
    # pixel there.
    tallest = run = 0
    for y in range(h // 4):
        row = px[(y * w + w // 3) * 3:(y + 1) * w * 3]
        white = any(row[i:i + 3] == WHITE for i in range(0, len(row), 3))
        run = run + 1 if white else 0
        tallest = max(tallest, run)
    return clear, play, tallest


def run(work, tag):
    """Starts the launcher, waits for its picture, presses Escape; the title's height."""
    env = dict(os.environ, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy", MORVEK_RUN_FRAMES="36000")
    env.pop("MORVEK_NO_LAUNCHER", None)
    env.pop("MORVEK_LAUNCHER_REFUSE_FULLSCREEN", None)
    log_path = os.path.join(work, "morvek_%s.log" % tag)
    log = open(log_path, "w")
    proc = subprocess.Popen(["./morvek", "--launcher", "demo.sfc"], cwd=work, env=env, stdout=log,
                            stderr=subprocess.STDOUT)
    try:
        window = launcher_window(proc)
        if not window:
            fail("%s: no window named %r appeared (status %s)" % (tag, TITLE, proc.poll()), log_path)
        seen = wait_for(lambda: picture(work), proc)
        if not seen:
            fail("%s: the screen never showed the launcher's colours" % tag, log_path)
        run_tool(["xdotool", "windowfocus", "--sync", window], check=False)
        run_tool(["xdotool", "key", "--window", window, "Escape"])
        try:
            status = proc.wait(timeout=window_support.EFFECT_DEADLINE)
        except subprocess.TimeoutExpired:
            fail("%s: morvek did not end after Escape" % tag, log_path)
    finally:
        if proc.poll() is None:
            proc.kill()
        log.close()
    text = open(log_path, errors="replace").read()
    if status != 0 or "exit: player quit from the launcher" not in text:
        fail("%s: Escape ended morvek with status %d" % (tag, status), log_path)
    return seen[2]


def main():
    exe, demo, fonts = sys.argv[1], sys.argv[2], sys.argv[3]
    work = tempfile.mkdtemp(prefix="launcher_font_window_", dir=os.getcwd())
    shutil.copy(exe, os.path.join(work, "morvek"))
    shutil.copy(demo, os.path.join(work, "demo.sfc"))
    font_dir = os.path.join(work, "assets", "fonts")
    os.makedirs(font_dir)
    bold = open(os.path.join(fonts, "LatoLatin-Bold.ttf"), "rb").read()
    regular = open(os.path.join(fonts, "LatoLatin-Regular.ttf"), "rb").read()

    def put(name, data):
        with open(os.path.join(font_dir, name), "wb") as f:
            f.write(data)

    put("LatoLatin-Bold.ttf", bold)
    put("LatoLatin-Regular.ttf", regular)
    lato = run(work, "lato")
    if lato <= BUILTIN_HEIGHT * 3 // 2:
        fail("the title in Lato's 40-pixel title font is only %d pixels tall" % lato)
    put("LatoLatin-Bold.ttf", self_composite(bold))
    put("LatoLatin-Regular.ttf", noisy_glyphs(regular))
    builtin = run(work, "damaged")
    if not 0 < builtin <= BUILTIN_HEIGHT:
        fail("the title with the damaged fonts is %d pixels tall (%d in Lato): not ImGui's %d-pixel font"
             % (builtin, lato, BUILTIN_HEIGHT))
    print("ok: the launcher opened with damaged fonts in ImGui's own font (a title %d pixels tall, %d in Lato) "
          "and quit on Escape" % (builtin, lato))
    shutil.rmtree(work)


main()
