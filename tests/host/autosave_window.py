#!/usr/bin/env python3
"""The autosave beside the player's Slot 1, played in morvek's window under Xvfb with
xdotool on the demo cartridge, with Autosave = 1, in one folder over three runs, each
ended by the window's close box:

- the first run: Shift+F1 saves Slot 1 (the log says "savestate save: Slot 1 saved
  (saves/save0.sav)"), the game plays on, and the exit saves the autosave in its own
  file, saves/saveauto.sav;
- the second and third runs: the start loads the autosave ("*** Loading the autosave:
  saves/saveauto.sav") and the exit replaces it (the one before kept in
  saves/saveauto.sav.bak);

and after every run saves/save0.sav has the MD5 it had once Shift+F1 had saved it: no
exit touched the player's save.

Every step waits for its effect with a generous deadline (the window, frames presented in
MORVEK_PRESENT_LOG, a log line, the run's end), never for a fixed time.

usage: autosave_window.py MORVEK_EXE DEMO_ROM
"""
import hashlib
import os
import shutil
import sys

import window_support
from window_support import EFFECT_DEADLINE, close_window, fail, find_game_window, last_frame, press_key, wait_for

SAVED = "savestate save: Slot 1 saved (saves/save0.sav)"
LOADING = "*** Loading the autosave: saves/saveauto.sav\n"
SAVING = "*** Saving the autosave: saves/saveauto.sav\n"
FRAMES = 30  # frames presented before a key, and again before the close box


def md5(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def play(work, number, save_slot):
    """One run in the work folder until its close box; its log."""
    presents = os.path.join(work, "presents%d.csv" % number)
    log = os.path.join(work, "morvek%d.log" % number)
    with window_support.Morvek(work, ["--no-launcher", "demo.sfc"], log, {"MORVEK_PRESENT_LOG": presents},
                               unset=("MORVEK_RUN_FRAMES",), name="run %d" % number) as run:
        window = find_game_window(run.proc)
        if not window:
            run.fail("no game window appeared")
        if not wait_for(lambda: last_frame(presents) >= FRAMES, run.proc):
            run.fail("frame %d was never presented" % FRAMES)
        if save_slot:
            # A press that did not reach the window leaves no line: it is pressed again.
            for _ in range(3):
                press_key(find_game_window(run.proc), "shift+F1")
                if wait_for(lambda: SAVED in run.text(), run.proc, timeout=EFFECT_DEADLINE / 3):
                    break
            else:
                run.fail("Shift+F1 saved no Slot 1: no \"%s\" in the log" % SAVED)
        shown = last_frame(presents)
        if not wait_for(lambda: last_frame(presents) >= shown + FRAMES, run.proc):
            run.fail("no frames after the key")
        close_window(find_game_window(run.proc))
        status, text = run.finish("the close box")
    if status != 0:
        fail("run %d: morvek ended with status %d" % (number, status), log)
    if SAVING not in text:
        fail("run %d: the exit did not save the autosave" % number, log)
    return text, log


def main():
    exe, demo = sys.argv[1], sys.argv[2]
    work = window_support.work_folder("autosave_window_", exe, demo)
    with open(os.path.join(work, "config.ini"), "w") as f:
        f.write("[General]\nAutosave = 1\n")
    slot = os.path.join(work, "saves", "save0.sav")
    autosave = os.path.join(work, "saves", "saveauto.sav")

    text, log = play(work, 1, True)
    players = md5(slot)
    if read(slot)[:4] != b"SLTR":
        fail("saves/save0.sav is no state", log)
    for number in (2, 3):
        before = read(autosave)
        text, log = play(work, number, False)
        if LOADING not in text:
            fail("run %d: the start did not load the autosave" % number, log)
        if md5(slot) != players:
            fail("run %d: saves/save0.sav, the player's Slot 1, changed" % number, log)
        if read(autosave + ".bak") != before:
            fail("run %d: saves/saveauto.sav.bak is not the autosave of the run before" % number, log)
    print("ok: Slot 1 saved by Shift+F1 kept its MD5 %s over three exits; each start loaded saves/saveauto.sav"
          % players)
    shutil.rmtree(work)


main()
