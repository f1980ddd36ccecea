#!/usr/bin/env python3
"""Damaged state files loaded with the slot keys in morvek's game window under Xvfb
(xdotool), on the demo cartridge: a first run without a window saves the autosave, a
state of this build; damaged copies of it go to the slots 1 to 7 (saves/save0.sav to
saves/save6.sav), and in one window run F1 to F7 load each. Each key's load is said as a
failure, with the loader's own reason, in the same words as every other load path: the
loader's line "[saves] saves/saveN.sav not loaded: REASON; the game goes on unchanged"
and the host log's "savestate load: LOAD FAILED: SLOT 0N (saves/saveN.sav): REASON; the game goes on unchanged";
no key says its slot was loaded or is empty.

Every step waits for its effect with a generous deadline (the window, frames presented in
MORVEK_PRESENT_LOG, a log line), never for a fixed time.

usage: damaged_slot_keys.py MORVEK_EXE DEMO_ROM
"""
import os
import shutil
import sys

import window_support
from window_support import EFFECT_DEADLINE, fail, find_game_window, last_frame, press_key, wait_for

FRAMES = 30  # frames presented before the first key

CUT = 200000


def damages(state):
    """(what, bytes, the start of the loader's reason) for each damaged file."""
    untagged = state[:-252]
    flipped = bytearray(state)
    flipped[-12] ^= 1
    return [
        ("cut inside the machine state", state[:CUT],
         "a damaged state (%d bytes end inside its machine state" % CUT),
        ("empty", b"", "a damaged state (the file is empty)"),
        ("zeros", bytes(4096), "not a state (it begins with 00 00 00 00, not \"SLTR\")"),
        ("16 MiB + 1", b"S" * ((16 << 20) + 1), "not a state (16777217 bytes: larger than the 16 MiB a state can be)"),
        ("magic changed", b"XLTR" + untagged[4:], "not a state (it begins with \"XLTR\", not \"SLTR\")"),
        ("version changed", untagged[:4] + b"\x0b" + untagged[5:], "a state of version 11, which this build"),
        ("tag checksum changed", bytes(flipped), "a damaged state (its checksum does not match its bytes)"),
    ]


def first_state(work):
    """The autosave of a run without a window: a state of the demo as this build writes it."""
    with open(os.path.join(work, "config.ini"), "w") as f:
        f.write("[General]\nAutosave = 1\nDisableFrameDelay = 1\n")
    run = window_support.Morvek(work, ["--no-launcher", "demo.sfc"], os.path.join(work, "first.log"),
                                {"SDL_VIDEODRIVER": "dummy", "MORVEK_RUN_FRAMES": "30"}, name="first")
    with run:
        status, _ = run.finish("its 30 frames")
    path = os.path.join(work, "saves", "saveauto.sav")
    if status != 0 or not os.path.isfile(path):
        fail("the first run (status %d) saved no autosave" % status, run.log_path)
    with open(path, "rb") as f:
        state = f.read()
    if len(state) <= CUT + 252 or state[:4] != b"SLTR":
        fail("the first run's autosave is no state of this build (%d bytes)" % len(state), run.log_path)
    with open(os.path.join(work, "config.ini"), "w") as f:
        f.write("[General]\nAutosave = 0\n")
    return state


def main():
    exe, demo = sys.argv[1], sys.argv[2]
    work = window_support.work_folder("damaged_slot_keys_", exe, demo)
    cases = damages(first_state(work))
    for n, (_, data, _) in enumerate(cases):
        with open(os.path.join(work, "saves", "save%d.sav" % n), "wb") as f:
            f.write(data)
    presents = os.path.join(work, "presents.csv")
    log = os.path.join(work, "morvek.log")
    with window_support.Morvek(work, ["--no-launcher", "demo.sfc"], log, {"MORVEK_PRESENT_LOG": presents},
                               unset=("MORVEK_RUN_FRAMES",), name="keys") as run:
        if not find_game_window(run.proc):
            run.fail("no game window appeared")
        if not wait_for(lambda: last_frame(presents) >= FRAMES, run.proc):
            run.fail("frame %d was never presented" % FRAMES)
        for n, (what, _, reason) in enumerate(cases):
            path = "saves/save%d.sav" % n
            said = "[saves] %s not loaded: %s" % (path, reason)
            logged = window_support.log_text("savestate load: LOAD FAILED: SLOT %02d (%s): %s" % (n + 1, path, reason))
            # A press that did not reach the window leaves no line: it is pressed again.
            for _ in range(3):
                press_key(find_game_window(run.proc), "F%d" % (n + 1))
                if wait_for(lambda: said in run.text() and logged in run.text(), run.proc,
                            timeout=EFFECT_DEADLINE / 3):
                    break
            else:
                run.fail("F%d on a file %s: no \"%s\" and \"%s\" in the log" % (n + 1, what, said, logged))
        text = run.text()
        for n in range(len(cases)):
            for wrong in ("Slot %d loaded" % (n + 1), "Slot %d empty" % (n + 1)):
                if wrong in text:
                    run.fail("a key said \"%s\"" % wrong)
        if "not a state of this game" in text:
            run.fail("a key said \"not a state of this game\"")
        run.kill()
    print("ok: F1 to F%d on %s each said as a failure with the loader's reason" %
          (len(cases), ", ".join(c[0] for c in cases)))
    shutil.rmtree(work)


main()
