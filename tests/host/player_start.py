#!/usr/bin/env python3
"""What a player meets when starting morvek, on an X server (run under xvfb-run), each
case in a fresh folder holding a copy of morvek and the demo cartridge:

- `--paused`: the game window opens with the game paused; a slot saved with Shift+F2 is
  in the log while no frame has run (none presented, no "first frame simulated"); the
  Pause key (Shift+P) starts it, and the state trace (MORVEK_STATE_TRACE) then holds
  every frame from the first.
Every step waits for its effect with a generous deadline (the window, a log line, frames
presented in MORVEK_PRESENT_LOG, a picture), never for a fixed time.

usage: player_start.py MORVEK_EXE DEMO_ROM
"""
import os
import shutil
import signal
import sys
import tempfile

import window_support
from launcher_probe import Launcher
from window_support import fail, find_game_window, last_frame, present_lines, wait_for, xdotool as xdo

WORK = None


def folder(tag):
    path = os.path.join(WORK, tag)
    os.makedirs(path)
    window_support.copy_morvek(path, EXE, DEMO)
    return path


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


class Game(window_support.Morvek):
    """morvek ARGS in folder d with its present log, until the test ends it."""

    def __init__(self, d, tag, args, env=None):
        self.dir, self.tag = d, tag
        self.presents = os.path.join(d, "presents.csv")
        full = {"MORVEK_RUN_FRAMES": "36000", "MORVEK_PRESENT_LOG": self.presents}
        full.update(env or {})
        super().__init__(d, args, os.path.join(d, "morvek.log"), full, unset=("MORVEK_NO_LAUNCHER",), name=tag)

    def wait_log(self, line, what):
        if not wait_for(lambda: line in self.text(), self.proc):
            self.fail("%s: \"%s\" never appeared in the log" % (what, line))

    def focus(self):
        window = find_game_window(self.proc)
        if not window:
            self.fail("no game window appeared")
        xdo("windowfocus", "--sync", window)
        return window

    def end(self):
        self.proc.send_signal(signal.SIGTERM)
        status, text = self.finish("SIGTERM")
        if status != 0:
            fail("%s run: morvek ended with status %d" % (self.tag, status), self.log_path)
        return text


def saved_line(n):
    return "savestate save: Slot %d saved (saves/save%d.sav)" % (n, n - 1)


# ---- --paused ------------------------------------------------------------------------------

def paused():
    d = folder("paused")
    trace = os.path.join(d, "trace.csv")
    with Game(d, "paused", ["--paused", "demo.sfc"], {"MORVEK_STATE_TRACE": trace}) as run:
        run.wait_log("started paused (--paused)", "the start")
        run.wait_log("entering main loop", "the start")
        run.focus()
        # A key the paused game takes: its log line says the loop ran, with no frame.
        xdo("key", "shift+F2")
        run.wait_log(saved_line(2), "Shift+F2 while paused")
        if "first frame simulated" in run.text() or present_lines(run.presents):
            run.fail("a frame ran before the Pause key (presented: %d)" % last_frame(run.presents))
        xdo("key", "shift+p")
        run.wait_log("first frame simulated", "the Pause key")
        if not wait_for(lambda: last_frame(run.presents) >= 60, run.proc):
            run.fail("the game did not run on after the Pause key (presented: %d)" % last_frame(run.presents))
        run.end()
    frames = []
    with open(trace) as f:
        for line in f:
            if "," in line:
                frames.append(int(line.split(",", 1)[0]))
    if not frames or frames[0] != 1 or frames != list(range(1, len(frames) + 1)):
        fail("the trace after --paused does not hold every frame from the first: %s ..." % frames[:5], run.log_path)
    return len(frames)


def main():
    global EXE, DEMO, WORK
    EXE, DEMO = sys.argv[1], sys.argv[2]
    WORK = tempfile.mkdtemp(prefix="player_start_", dir=os.getcwd())
    frames = paused()
    print("ok: --paused ran no frame until the Pause key, then %d frames from the first" % (frames))
    shutil.rmtree(WORK)


main()
