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
import sys

import window_support
from window_support import (BUILTIN_FONT_HEIGHT as BUILTIN_HEIGHT, LAUNCHER_TITLE as TITLE, Morvek, fail,
                            find_launcher_window, launcher_missed, launcher_picture, launcher_title_height, press_key,
                            wait_for)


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

def picture(work, seen):
    """(clear pixels, Play-colour pixels, the title's height) once the screen shows the
    launcher's colours; None while it does not yet."""
    got = launcher_picture(os.path.join(work, "root.xwd"), seen)
    if not got:
        return None
    w, h, px, (clear, _, play) = got
    return clear, play, launcher_title_height(w, h, px)


def run(work, tag):
    """Starts the launcher, waits for its picture, presses Escape; the title's height."""
    with Morvek(work, ["--launcher", "demo.sfc"], os.path.join(work, "morvek_%s.log" % tag),
                {"MORVEK_RUN_FRAMES": "36000"},
                unset=("MORVEK_NO_LAUNCHER", "MORVEK_LAUNCHER_REFUSE_FULLSCREEN"), name=tag) as morvek:
        window = find_launcher_window(morvek.proc)
        if not window:
            fail("%s: no window named %r appeared (status %s)" % (tag, TITLE, morvek.proc.poll()), morvek.log_path)
        looked = []
        seen = wait_for(lambda: picture(work, looked), morvek.proc)
        if not seen:
            fail("%s: %s" % (tag, launcher_missed(looked)), morvek.log_path)
        press_key(window, "Escape")
        status, text = morvek.finish("Escape")
    if status != 0 or "exit: player quit from the launcher" not in text:
        fail("%s: Escape ended morvek with status %d" % (tag, status), morvek.log_path)
    return seen[2]


def main():
    exe, demo, fonts = sys.argv[1], sys.argv[2], sys.argv[3]
    work = window_support.work_folder("launcher_font_window_", exe, demo)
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
