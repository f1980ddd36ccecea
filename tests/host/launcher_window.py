#!/usr/bin/env python3
"""The live launcher of the executable on an X server (run under xvfb-run, 1920x1080):
a copy of morvek in a fresh folder whose config.ini holds the player's own key line,
started as `./morvek --launcher demo.sfc`.

- The window "Elvarin: Vandry — Launcher" appears full screen; a screenshot of the root
  window shows the clear colour (12, 18, 31), the banner gradient's top-left colour
  (14, 24, 45) at the top-left pixel and the Play button's (255, 118, 0) over at least
  half of its 240 x 56 pixels in the lower right of the screen.
- Escape ends the program with status 0 and "exit: player quit from the launcher";
  rom.cfg beside the executable holds the demo's absolute path, and config.ini still
  holds the player's Screenshot line.
- Return instead opens the game window ("Elvarin: Vandry Recompiled").
- A full-screen window that cannot be made (the launcher's test seam) gives a window of
  1280 x 720.

Every step waits for what it needs with a generous deadline, never for a fixed time.

usage: launcher_window.py MORVEK_EXE DEMO_ROM FONTS_DIR
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

import window_support
from window_support import wait_for

TITLE = "Elvarin: Vandry \u2014 Launcher"
CLEAR = b"\x0c\x12\x1f"       # (12, 18, 31)
GRADIENT = b"\x0e\x18\x2d"    # (14, 24, 45)
PLAY = b"\xff\x76\x00"        # (255, 118, 0)
PLAY_PIXELS = 240 * 56


def fail(msg, log_path=None):
    print("FAIL: " + msg, file=sys.stderr)
    if log_path and os.path.exists(log_path):
        print(open(log_path, errors="replace").read(), file=sys.stderr)
    sys.exit(1)


def launcher_window(proc):
    """The launcher window's id once one with the launcher's exact name is visible."""
    def look():
        r = window_support.xdotool("search", "--onlyvisible", "--name", "Launcher", check=False)
        for wid in r.stdout.split():
            name = window_support.xdotool("getwindowname", wid, check=False).stdout
            if name.rstrip("\n") == TITLE:
                return wid
        return None
    return wait_for(look, proc)


def geometry(window):
    out = window_support.run_tool(["xwininfo", "-id", window], check=False).stdout
    size = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        if key in ("Width", "Height"):
            size[key] = int(value)
    return size.get("Width"), size.get("Height")


SEEN = []  # what the last look at the screen saw, for the failure message


def picture(work):
    """What the screen shows, when it shows the launcher: (clear pixels, top-left pixel,
    Play-colour pixels in the lower right); None while it does not yet."""
    path = os.path.join(work, "root.xwd")
    w, h, px = window_support.shoot("root", path)
    clear = sum(1 for i in range(0, len(px), 3 * 97) if px[i:i + 3] == CLEAR)
    play = 0
    for y in range(h // 2, h):
        row = px[(y * w + int(w * 0.3)) * 3:(y + 1) * w * 3]
        play += sum(1 for i in range(0, len(row), 3) if row[i:i + 3] == PLAY)
    seen = (clear, px[0:3], play)
    SEEN[:] = [seen]
    return seen if clear and px[0:3] == GRADIENT and play >= PLAY_PIXELS // 2 else None


def start(work, tag, extra_env=None):
    env = dict(os.environ, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy", MORVEK_RUN_FRAMES="36000")
    env.pop("MORVEK_NO_LAUNCHER", None)
    env.pop("MORVEK_LAUNCHER_REFUSE_FULLSCREEN", None)
    env.update(extra_env or {})
    log_path = os.path.join(work, "morvek_%s.log" % tag)
    log = open(log_path, "w")
    proc = subprocess.Popen(["./morvek", "--launcher", "demo.sfc"], cwd=work, env=env, stdout=log,
                            stderr=subprocess.STDOUT)
    return proc, log, log_path


def key(window, name):
    window_support.xdotool("windowfocus", "--sync", window, check=False)
    window_support.xdotool("key", "--window", window, name)


def finish(proc, log, log_path):
    try:
        status = proc.wait(timeout=window_support.EFFECT_DEADLINE)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail("morvek did not end", log_path)
    log.close()
    return status, open(log_path, errors="replace").read()


def escape_run(work):
    proc, log, log_path = start(work, "escape")
    try:
        window = launcher_window(proc)
        if not window:
            fail("no window named %r appeared" % TITLE, log_path)
        size = geometry(window)
        if size != (1920, 1080):
            fail("the launcher window is %s x %s, not full screen" % size, log_path)
        if not wait_for(lambda: picture(work), proc):
            fail("the screen never showed the launcher's colours: waited for clear pixels, the top-left pixel "
                 "%r and %d Play pixels, saw (clear pixels, top-left pixel, Play pixels) %s"
                 % (GRADIENT, PLAY_PIXELS // 2, SEEN[0] if SEEN else "no screenshot"), log_path)
        key(window, "Escape")
        status, text = finish(proc, log, log_path)
    finally:
        if proc.poll() is None:
            proc.kill()
    if status != 0 or "exit: player quit from the launcher" not in text:
        fail("Escape ended morvek with status %d" % status, log_path)
    rom_cfg = open(os.path.join(work, "rom.cfg")).read()
    if rom_cfg != os.path.join(work, "demo.sfc") + "\n":
        fail("rom.cfg holds %r" % rom_cfg)
    config = open(os.path.join(work, "config.ini")).read()
    if "Screenshot = Ctrl+p\n" not in config:
        fail("config.ini lost the Screenshot line:\n" + config)


def return_run(work):
    proc, log, log_path = start(work, "return")
    try:
        window = launcher_window(proc)
        if not window:
            fail("no launcher window appeared", log_path)
        key(window, "Return")
        if not window_support.find_game_window(proc):
            fail("Return opened no game window", log_path)
        # The host drops quit requests until its loop runs: the end is asked for after that.
        if not wait_for(lambda: "first frame simulated" in open(log_path, errors="replace").read(), proc):
            fail("the game never ran a frame", log_path)
        proc.send_signal(signal.SIGTERM)
        status, text = finish(proc, log, log_path)
    finally:
        if proc.poll() is None:
            proc.kill()
    if status != 0 or "launcher: action=0" not in text or "exit: SDL_QUIT event after" not in text:
        fail("the game started from the launcher ended with status %d" % status, log_path)


def windowed_run(work):
    proc, log, log_path = start(work, "windowed", {"MORVEK_LAUNCHER_REFUSE_FULLSCREEN": "1"})
    try:
        window = launcher_window(proc)
        if not window:
            fail("no launcher window appeared", log_path)
        size = wait_for(lambda: (lambda g: g if g == (1280, 720) else None)(geometry(window)), proc)
        if not size:
            fail("the window is %s x %s, not 1280 x 720" % geometry(window), log_path)
        key(window, "Escape")
        status, _ = finish(proc, log, log_path)
    finally:
        if proc.poll() is None:
            proc.kill()
    if status != 0:
        fail("the windowed launcher ended with status %d" % status, log_path)


def main():
    exe, demo, fonts = sys.argv[1], sys.argv[2], sys.argv[3]
    work = tempfile.mkdtemp(prefix="launcher_window_", dir=os.getcwd())
    shutil.copy(exe, os.path.join(work, "morvek"))
    shutil.copy(demo, os.path.join(work, "demo.sfc"))
    os.makedirs(os.path.join(work, "assets", "fonts"))
    for name in ("LatoLatin-Bold.ttf", "LatoLatin-Regular.ttf"):
        shutil.copy(os.path.join(fonts, name), os.path.join(work, "assets", "fonts", name))
    with open(os.path.join(work, "config.ini"), "w") as f:
        f.write("[KeyMap]\nScreenshot = Ctrl+p\n")
    escape_run(work)
    return_run(work)
    windowed_run(work)
    print("ok: the launcher showed its colours, Escape quit, Return played, the windowed fallback is 1280 x 720")
    shutil.rmtree(work)


main()
