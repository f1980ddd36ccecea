#!/usr/bin/env python3
"""config.local.ini's values stay out of config.ini, on an X server (run under xvfb-run):
with `DisplayAspect = 16:10` only in config.local.ini, the game plays at 352 x 224; one
press of Keypad - in the game window and the end of the run change config.ini's Volume
line by 5 and nothing else, and config.local.ini stays as it was. With config.local.ini
deleted the game plays at 256 x 224 again and config.ini is left as it is.

Each step waits for its effect (polling with a generous deadline), never for a fixed time.
The key's effect is written only at exit, so the test presses F11 after it and waits for
the save-state browser: the keys are taken in order, so once the browser is open the
volume step has been taken. Escape closes it and SIGTERM (a quit) ends the run.

usage: overlay_volume_window.py MORVEK_EXE DEMO_ROM
"""
import os
import re
import shutil
import signal
import sys

import window_support
from window_support import find_game_window, press_key, wait_for, read_text

FRAMES = 60 * 60 * 10  # a safety limit only: the test ends the run itself
LOCAL = "[Graphics]\nDisplayAspect = 16:10\n"


def fail(msg, log=""):
    window_support.fail(msg + ("\n" + log if log else ""))


def press_until(window, key, effect, proc):
    """Presses the key until effect() holds (a loaded machine may take a press before the
    overlay can open or close); whether it did."""
    for _ in range(60):
        press_key(window, key)
        if wait_for(effect, proc, timeout=5) or proc.poll() is not None:
            break
    return bool(effect())


def shot_size(log):
    m = re.search(r"screenshot: wrote shot\.ppm \((\d+x\d+)\)", log)
    return m.group(1) if m else None


def main():
    exe, demo = sys.argv[1], sys.argv[2]
    work = window_support.work_folder("overlay_volume_", exe, demo)
    config = os.path.join(work, "config.ini")
    local = os.path.join(work, "config.local.ini")
    logpath = os.path.join(work, "morvek.log")

    # The first start writes the template (a bounded run changes nothing, so it stays so).
    with window_support.Morvek(work, ["--no-launcher", "demo.sfc"], logpath, {"MORVEK_RUN_FRAMES": "3"}) as first:
        status, text = first.finish("3 frames")
    if status != 0 or not os.path.exists(config):
        fail("the first start ended with status %d and no config.ini" % status, text)
    before = read_text(config)
    m = re.search(r"^Volume = (\d+)$", before, re.M)
    if not m:
        fail("config.ini has no Volume line", before)
    with open(local, "w") as f:
        f.write(LOCAL)

    env = {"MORVEK_RUN_FRAMES": str(FRAMES), "MORVEK_SCREENSHOT": "shot.ppm", "MORVEK_SCREENSHOT_FRAME": "30"}
    with window_support.Morvek(work, ["--no-launcher", "demo.sfc"], logpath, env) as morvek:
        proc = morvek.proc
        window = find_game_window(proc)
        if not window:
            fail("no game window appeared", morvek.text())
        if not wait_for(lambda: shot_size(morvek.text()), proc):
            fail("no screenshot of frame 30", morvek.text())
        press_key(window, "KP_Subtract")
        if not press_until(window, "F11", lambda: "save-state browser OPEN" in morvek.text(), proc):
            fail("F11 did not open the save-state browser", morvek.text())
        if not press_until(window, "Escape", lambda: "save-state browser CLOSED" in morvek.text(), proc):
            fail("Escape did not close the save-state browser", morvek.text())
        proc.send_signal(signal.SIGTERM)
        status, text = morvek.finish("SIGTERM")
    if status != 0:
        fail("morvek ended with status %d" % status, text)
    if shot_size(text) != "352x224":
        fail("with DisplayAspect = 16:10 in config.local.ini the picture is %s, not 352x224" % shot_size(text), text)
    want = before.replace("Volume = %s\n" % m.group(1), "Volume = %d\n" % (int(m.group(1)) - 5))
    after = read_text(config)
    if after != want:
        fail("config.ini after Keypad - and the exit is not the file before with Volume 5 less:\n--- before\n%s"
             "--- after\n%s" % (before, after), text)
    if read_text(local) != LOCAL:
        fail("config.local.ini changed:\n%s" % read_text(local))

    os.remove(local)
    env = {"MORVEK_RUN_FRAMES": "40", "MORVEK_SCREENSHOT": "shot.ppm", "MORVEK_SCREENSHOT_FRAME": "30"}
    with window_support.Morvek(work, ["--no-launcher", "demo.sfc"], logpath, env) as again:
        status, text = again.finish("40 frames")
    if status != 0:
        fail("the run without config.local.ini ended with status %d" % status, text)
    if shot_size(text) != "256x224":
        fail("without config.local.ini the picture is %s, not 256x224" % shot_size(text), text)
    if read_text(config) != want:
        fail("a run that changed nothing rewrote config.ini:\n%s" % read_text(config), text)
    print("ok: 352x224 with the overlay, Volume %s -> %d and nothing else, 256x224 without it" %
          (m.group(1), int(m.group(1)) - 5))
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
