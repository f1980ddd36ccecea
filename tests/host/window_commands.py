#!/usr/bin/env python3
"""Hotkeys and mouse gestures of the game window on an X server (run under xvfb-run):
Ctrl + wheel up grows the window one unit, Shift + double click makes it borderless,
Shift+F1 writes the save-state file of slot 0 with its thumbnail, F11 and F12 open the
save-state browser and the rewind filmstrip, which Escape closes again, Keypad -
lowers the Volume in config.ini by 5 at exit, and PauseDimmed (P) darkens the picture to
about 38 %.

Each step waits for its effect (polling with a generous deadline), never for a fixed
time, and the run ends when the test asks it to (SIGTERM, which SDL turns into a quit):
on a loaded machine the program takes the keys later, not wrongly.

usage: window_commands.py MORVEK_EXE DEMO_ROM
"""
import glob
import os
import re
import shutil
import signal
import sys
import time

import window_support
from window_support import find_game_window, run_tool, shoot, wait_for, xdotool as xdo

FRAMES = 60 * 60 * 10  # a safety limit only: the test ends the run itself


def fail(msg, log=""):
    print("FAIL: " + msg, file=sys.stderr)
    if log:
        print(log, file=sys.stderr)
    sys.exit(1)


def mean_level(window, path):
    """The mean level of what the window shows (xwd, which waits on no event of the window)."""
    _, _, px = shoot(window, path)
    return sum(px) / max(1, len(px))


def size_of(window):
    out = run_tool(["xwininfo", "-id", window]).stdout
    w = int(re.search(r"Width: (\d+)", out).group(1))
    h = int(re.search(r"Height: (\d+)", out).group(1))
    return w, h


def volume_of(path):
    m = re.search(r"^\s*Volume\s*=\s*(\d+)", open(path).read(), re.M)
    return int(m.group(1)) if m else None


def main():
    exe, demo = sys.argv[1], sys.argv[2]
    work = window_support.work_folder("window_commands_", exe, demo)
    logpath = os.path.join(work, "morvek.log")
    with window_support.Morvek(work, ["demo.sfc"], logpath,
                               {"MORVEK_RUN_FRAMES": str(FRAMES), "MORVEK_NO_LAUNCHER": "1"}) as morvek:
        proc = morvek.proc
        window = find_game_window(proc)
        if not window:
            fail("no game window appeared", open(logpath).read())
        # Without a window manager the Motif hints atom does not exist and SDL, which only
        # looks it up, leaves the decorations unsaid: make it exist (while morvek keeps the
        # server from resetting).
        run_tool(["xprop", "-root", "-f", "_MOTIF_WM_HINTS", "32c", "-set", "_MOTIF_WM_HINTS", "0"])
        config = os.path.join(work, "config.ini")
        volume_before = wait_for(lambda: os.path.exists(config) and volume_of(config), proc)
        if volume_before is None:
            fail("config.ini has no Volume", open(logpath).read())
        xdo("windowfocus", "--sync", window)
        w0, h0 = size_of(window)

        # Ctrl + wheel up: one unit (320 x 240) bigger. The modifier is held until the
        # effect shows: morvek looks at the keyboard's modifiers when it handles the wheel,
        # and a loaded machine may handle the key release in the same pass.
        xdo("mousemove", "--window", window, str(w0 // 2), str(h0 // 2))
        xdo("keydown", "ctrl")
        xdo("click", "4")
        grown = wait_for(lambda: size_of(window) != (w0, h0) and size_of(window), proc)
        xdo("keyup", "ctrl")
        w1, h1 = grown or (w0, h0)
        if (w1 - w0, h1 - h0) != (320, 240):
            fail("Ctrl + wheel up: %dx%d became %dx%d" % (w0, h0, w1, h1), open(logpath).read())

        # Shift + double click: no decorations in the Motif hints.
        xdo("mousemove", "--window", window, str(w1 // 2), str(h1 // 2))
        xdo("keydown", "shift")
        xdo("click", "--repeat", "2", "--delay", "60", "1")

        hints_seen = [""]

        def borderless():
            hints = run_tool(["xprop", "-id", window, "_MOTIF_WM_HINTS"], check=False).stdout
            hints_seen[0] = hints.strip()
            fields = [f.strip() for f in hints.split("=")[-1].split(",")] if "=" in hints else []
            return len(fields) >= 3 and int(fields[2], 0) == 0

        made_borderless = wait_for(borderless, proc)
        xdo("keyup", "shift")
        if not made_borderless:
            fail("Shift + double click did not make the window borderless: waited for decorations 0 in the "
                 "Motif hints, saw %r" % hints_seen[0], open(logpath).read())

        # Shift+F1: slot 0's file; F11 and F12: the overlays, closed at once.
        xdo("key", "--window", window, "shift+F1")
        if not wait_for(lambda: glob.glob(os.path.join(work, "saves", "*0.sav")), proc):
            fail("Shift+F1 wrote no slot 0 file", open(logpath).read())
        # The thumbnail follows its state file.
        thumb = lambda: [t for t in glob.glob(os.path.join(work, "saves", "*0.sav.thumb"))
                         if os.path.getsize(t) == 57396]
        if not wait_for(thumb, proc):
            fail("Shift+F1 wrote no 57,396-byte thumbnail beside slot 0: %s" % os.listdir(os.path.join(work, "saves")))
        # Each overlay holds the game until Escape closes it.
        # The filmstrip opens only once the ring holds two captures (a slow build may not
        # have run that many frames yet), so a key that had no effect is pressed again.
        for key, name in (("F11", "save-state browser"), ("F12", "rewind filmstrip")):
            opened = lambda: "%s OPEN" % name in open(logpath).read()
            for _ in range(60):
                xdo("key", "--window", window, key)
                if wait_for(opened, proc, timeout=5) or proc.poll() is not None:
                    break
            if not opened():
                fail("%s did not open the %s" % (key, name), open(logpath).read())
            xdo("key", "--window", window, "Escape")
            if not wait_for(lambda: "%s CLOSED" % name in open(logpath).read(), proc):
                fail("Escape did not close the %s" % name, open(logpath).read())
        # Keypad -: the volume, written at exit.
        xdo("key", "--window", window, "KP_Subtract")

        # PauseDimmed: the picture under black at alpha 159. The demo's picture moves, so
        # the dimmed shot is judged against one taken just before the key.
        before = os.path.join(work, "before.xwd")
        after = os.path.join(work, "after.xwd")
        level_before = mean_level(window, before)
        xdo("key", "--window", window, "p")
        levels = []

        def dimmed():
            # Each shot makes the X server read the whole window back; on a loaded machine
            # shots taken back to back leave the server too little time to serve morvek's
            # own drawing, so the polls are spaced out.
            time.sleep(0.5)
            r = mean_level(window, after) / max(1e-9, level_before)
            levels[:] = [r]
            return r if r < 0.6 else None

        ratio = wait_for(dimmed, proc) or 1.0
        xdo("key", "--window", window, "p")
        proc.send_signal(signal.SIGTERM)
        status, text = morvek.finish("SIGTERM")
    if status != 0:
        fail("morvek ended with status %d" % status, text)
    volume_after = volume_of(os.path.join(work, "config.ini"))
    if volume_after != volume_before - 5:
        fail("Volume %s became %s, not 5 less" % (volume_before, volume_after), text)
    if not 0.33 <= ratio <= 0.43:
        fail("PauseDimmed left %.3f of the brightness, not about 0.38 (waited for less than 0.6; the last shot "
             "had %s)" % (ratio, "%.3f" % levels[0] if levels else "not been taken"))
    print("ok: wheel %dx%d -> %dx%d, borderless, slot file, volume %d -> %d, dimmed to %.3f" %
          (w0, h0, w1, h1, volume_before, volume_after, ratio))
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
