#!/usr/bin/env python3
"""The live launcher of the executable on an X server (run under xvfb-run, 1920x1080):
a copy of morvek in a fresh folder whose config.ini holds the player's own key line,
started as `./morvek --launcher demo.sfc`.

- The window "Elvarin: Vandry — Launcher" appears full screen; a screenshot of the root
  window shows the clear colour (12, 18, 31), the banner gradient's top-left colour
  (14, 24, 45) at the top-left pixel and the Play button's (255, 118, 0) over at least
  half of its 240 x 56 pixels in the lower right of the screen.
- Escape ends the program with status 0 and "exit: player quit from the launcher";
  no rom.cfg is written (nothing was played), and config.ini still holds the player's
  Screenshot line.
- Return instead opens the game window ("Elvarin: Vandry Recompiled").
- A full-screen window that cannot be made (the launcher's test seam) gives a window of
  1280 x 720.

Every step waits for what it needs with a generous deadline, never for a fixed time.

usage: launcher_window.py MORVEK_EXE DEMO_ROM FONTS_DIR
"""
import os
import shutil
import signal
import sys

import window_support
from window_support import (LAUNCHER_TITLE as TITLE, Morvek, fail, find_launcher_window,
                            launcher_missed, launcher_picture, press_key, wait_for)


def geometry(window):
    out = window_support.run_tool(["xwininfo", "-id", window], check=False).stdout
    size = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        if key in ("Width", "Height"):
            size[key] = int(value)
    return size.get("Width"), size.get("Height")


def start(work, tag, extra_env=None):
    return Morvek(work, ["--launcher", "demo.sfc"], os.path.join(work, "morvek_%s.log" % tag),
                  dict({"MORVEK_RUN_FRAMES": "36000"}, **(extra_env or {})),
                  unset=("MORVEK_NO_LAUNCHER", "MORVEK_LAUNCHER_REFUSE_FULLSCREEN"))


def escape_run(work):
    with start(work, "escape") as run:
        window = find_launcher_window(run.proc)
        if not window:
            fail("no window named %r appeared" % TITLE, run.log_path)
        size = geometry(window)
        if size != (1920, 1080):
            fail("the launcher window is %s x %s, not full screen" % size, run.log_path)
        # The screen's clear colour, the banner gradient at the top left, the Play button.
        seen = []
        if not wait_for(lambda: launcher_picture(os.path.join(work, "root.xwd"), seen), run.proc):
            fail(launcher_missed(seen), run.log_path)
        press_key(window, "Escape")
        status, text = run.finish("Escape")
    if status != 0 or "exit: player quit from the launcher" not in text:
        fail("Escape ended morvek with status %d" % status, run.log_path)
    if os.path.exists(os.path.join(work, "rom.cfg")):
        fail("quitting the launcher wrote rom.cfg: %r" % window_support.read_text(os.path.join(work, "rom.cfg")))
    config = open(os.path.join(work, "config.ini")).read()
    if "Screenshot = Ctrl+p\n" not in config:
        fail("config.ini lost the Screenshot line:\n" + config)


def return_run(work):
    with start(work, "return") as run:
        window = find_launcher_window(run.proc)
        if not window:
            fail("no launcher window appeared", run.log_path)
        press_key(window, "Return")
        if not window_support.find_game_window(run.proc):
            fail("Return opened no game window", run.log_path)
        # The host drops quit requests until its loop runs: the end is asked for after that.
        if not wait_for(lambda: "first frame simulated" in run.text(), run.proc):
            fail("the game never ran a frame", run.log_path)
        run.proc.send_signal(signal.SIGTERM)
        status, text = run.finish("SIGTERM")
    if status != 0 or "launcher: action=0" not in text or "exit: SDL_QUIT event after" not in text:
        fail("the game started from the launcher ended with status %d" % status, run.log_path)


def windowed_run(work):
    with start(work, "windowed", {"MORVEK_LAUNCHER_REFUSE_FULLSCREEN": "1"}) as run:
        window = find_launcher_window(run.proc)
        if not window:
            fail("no launcher window appeared", run.log_path)
        size = wait_for(lambda: (lambda g: g if g == (1280, 720) else None)(geometry(window)), run.proc)
        if not size:
            fail("the window is %s x %s, not 1280 x 720" % geometry(window), run.log_path)
        press_key(window, "Escape")
        status, _ = run.finish("Escape")
    if status != 0:
        fail("the windowed launcher ended with status %d" % status, run.log_path)


def main():
    exe, demo, fonts = sys.argv[1], sys.argv[2], sys.argv[3]
    work = window_support.work_folder("launcher_window_", exe, demo, fonts)
    with open(os.path.join(work, "config.ini"), "w") as f:
        f.write("[KeyMap]\nScreenshot = Ctrl+p\n")
    escape_run(work)
    return_run(work)
    windowed_run(work)
    print("ok: the launcher showed its colours, Escape quit, Return played, the windowed fallback is 1280 x 720")
    shutil.rmtree(work)


main()
