#!/usr/bin/env python3
"""Keys a player mistyped in the settings, met in morvek's game window on an X server (run
under xvfb-run), one case a row of a table, each in a fresh folder holding a copy of morvek
and the demo cartridge. Each run's state trace (MORVEK_STATE_TRACE) is judged against a run
without keys; the demo swaps its checkerboard's colours on Start, so a Start that reaches
the game leaves the reference's trace:

- keybinds.ini `start = Entr` under [player1]: the start says the line with its file,
  number and button, and Return, the button's default key, still presses Start;
- keybinds.ini `start = None`: no line, and Return presses nothing (the trace is the
  reference's: the row that shows the first one's key is Start's);
- config.ini `Reset = F2` alone: the start says once that Load slot 2 gave its default
  key to Reset, and F2 resets the console ("console reset" in the log) and loads nothing.

Every step waits for its effect with a generous deadline (the window, frames presented in
MORVEK_PRESENT_LOG, a log line), never for a fixed time; the hold time is the player's
press itself. A key run ends when the test has what it needs (SIGTERM); the reference then
runs as far as the longest of them.

usage: mistyped_keys_window.py MORVEK_EXE DEMO_ROM
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import window_support
from window_support import fail, find_game_window, first_difference, last_frame, read_trace, wait_for, xdotool as xdo

START_AT = 60  # frames presented before the key
HOLD = 0.3     # seconds the key is held at the least
HELD = 10      # frames presented with the key held
SETTLE = 60    # frames presented after the key before the run is ended

CASES = [
    # tag, file, its text, lines the start says once, key, line the key gives, whether the trace leaves the reference
    ("keybinds_typo", "keybinds.ini", "[player1]\nstart = Entr\n",
     ["keybinds.ini:2: Unknown key 'Entr' for start of [player1]; it keeps Return\n"], "Return", None, True),
    ("keybinds_none", "keybinds.ini", "[player1]\nstart = None\n", [], "Return", None, False),
    ("reset_on_f2", "config.ini", "[KeyMap]\nReset = F2\n",
     ["[KeyMap] Load 2 gives up its default key F2 to Reset\n"], "F2", "console reset", None),
]




class Run(window_support.Morvek):
    def __init__(self, d, tag, env):
        self.dir, self.tag = d, tag
        self.trace = os.path.join(d, "trace.csv")
        self.presents = os.path.join(d, "presents.csv")
        full = {"MORVEK_RUN_FRAMES": "36000", "MORVEK_STATE_TRACE": self.trace, "MORVEK_PRESENT_LOG": self.presents,
                "MORVEK_NO_LAUNCHER": "1"}
        full.update(env)
        super().__init__(d, ["demo.sfc"], os.path.join(d, "morvek.log"), full, name=tag)

    def wait_frames(self, at_least, what):
        if not wait_for(lambda: last_frame(self.presents) >= at_least, self.proc):
            self.fail("frame %d never came (%s); the last presented was %d" % (at_least, what,
                                                                              last_frame(self.presents)))

    def wait_log(self, line, what):
        if not wait_for(lambda: line in self.text(), self.proc):
            self.fail("%s: \"%s\" never appeared in the log" % (what, line))


def play(work, exe, demo, case):
    tag, name, text, said, key, effect, _ = case
    d = os.path.join(work, tag)
    os.makedirs(d)
    window_support.copy_morvek(d, exe, demo)
    with open(os.path.join(d, name), "w") as f:
        f.write(text)
    with Run(d, tag, {}) as run:
        window = find_game_window(run.proc)
        if not window:
            run.fail("no game window appeared")
        run.wait_frames(START_AT, "before the key")
        window = find_game_window(run.proc)  # SDL may make the window again for its renderer
        if not window:
            run.fail("the game window went away")
        xdo("windowfocus", "--sync", window)
        if effect and effect in run.text():
            run.fail("\"%s\" is in the log before %s was pressed" % (effect, key))
        xdo("keydown", key)
        pressed_at = time.monotonic()
        run.wait_frames(last_frame(run.presents) + HELD, "with %s held" % key)
        if effect:
            run.wait_log(effect, key)
        remaining = HOLD - (time.monotonic() - pressed_at)
        if remaining > 0:
            time.sleep(remaining)  # the rest of the player's press, not a wait for an effect
        xdo("keyup", key)
        run.wait_frames(last_frame(run.presents) + SETTLE, "after %s" % key)
        run.proc.send_signal(signal.SIGTERM)
        status, log = run.finish("SIGTERM")
    if status != 0:
        fail("%s run: morvek ended with status %d" % (tag, status), run.log_path)
    for line in said:
        if log.count(line) != 1:
            fail("%s run: the start says \"%s\" %d times, not once" % (tag, line.strip(), log.count(line)),
                 run.log_path)
    if "Slot 2" in log or "slot 2" in log:
        fail("%s run: %s touched state slot 2" % (tag, key), run.log_path)
    return run, read_trace(run.trace)


def reference_trace(work, exe, demo, frames):
    d = os.path.join(work, "reference")
    os.makedirs(d)
    window_support.copy_morvek(d, exe, demo)
    trace = os.path.join(d, "trace.csv")
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", MORVEK_RUN_FRAMES=str(frames),
               MORVEK_STATE_TRACE=trace, MORVEK_NO_LAUNCHER="1")
    with open(os.path.join(d, "morvek.log"), "w") as log:
        status = subprocess.run(["./morvek", "demo.sfc"], cwd=d, env=env, stdout=log, stderr=subprocess.STDOUT,
                                timeout=window_support.EFFECT_DEADLINE * 4).returncode
    if status != 0:
        fail("reference run: morvek ended with status %d" % status, os.path.join(d, "morvek.log"))
    return read_trace(trace)


def main():
    exe, demo = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="mistyped_keys_", dir=os.getcwd())
    runs = [(case, play(work, exe, demo, case)) for case in CASES]
    reference = reference_trace(work, exe, demo, max(max(t) for _, (_, t) in runs))
    for case, (run, trace) in runs:
        leaves = case[6]
        if leaves is None:
            continue
        f = first_difference(trace, reference)
        if leaves and f is None:
            fail("%s run: %s pressed nothing: the trace is the reference's for %d frames" % (case[0], case[4],
                                                                                           len(trace)), run.log_path)
        if not leaves and f is not None:
            fail("%s run: %s reached the game: frame %d is %s, not %s" % (case[0], case[4], f, trace[f],
                                                                        reference.get(f)), run.log_path)
    print("ok: %s" % ", ".join("%s (%d frames)" % (case[0], len(t)) for case, (_, t) in runs))
    shutil.rmtree(work)


main()
