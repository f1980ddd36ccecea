#!/usr/bin/env python3
"""A guest interrupt handler that never returns, played by morvek: the floor_irq_hang test
cartridge turns on an IRQ after 30 frames whose handler loops for ever. Three runs:

- the default step cap, with the handler saving the registers in 16-bit mode (the
  cartridge's config byte at $00:8003 set to 1): the handler is stopped at the cap once,
  the game goes on inside it frame after frame (the present log passes frame 40; no
  second handler reaches the cap, and no BRK comes from interrupted code run with the
  handler's registers), and SIGTERM ends the run as a quit;
- a step cap of 2,000,000,000: the frame never comes back, the log says that the guest
  stopped returning, and SIGTERM still ends the run as a quit, the floor saying where the
  handler stood;
- the same in a window, ended by its close box;
- a step cap of 20,000,000 with the sound off: the handler's frame (frame 31) covers far
  more guest time than it took, which the loop then waits out, saying so as the wait
  begins; SIGTERM during that wait ends the run, the log saying that the wait ended on
  the quit. (On a machine that computes the frame slower than its guest time there is
  nothing to wait for; the run says so and checks the quit alone.) (With the sound on, the
  audio unit's catch-up to the frame's end is held to the device's pace, so computing the
  frame takes about as long as its guest time and there may be nothing left to wait.)

Each run must end by itself with status 0 and "exit: SDL_QUIT event" before a generous
deadline; nothing here measures how long anything took.

usage: guest_no_return.py MORVEK_EXE HANG_ROM
"""
import os
import re
import shutil
import signal
import sys
import tempfile

import window_support
from window_support import fail, last_frame, wait_for

HUGE_CAP = "2000000000"
STUCK = "the guest stopped returning"
WAITS = re.compile(r"the loop waits [0-9.]+ s for the guest time of frame 31\n")


def check_quit(status, text, log_path, what):
    if status != 0 or "exit: SDL_QUIT event after" not in text:
        fail("%s: morvek ended with status %d, not by the quit" % (what, status), log_path)


def default_cap(work):
    presents = os.path.join(work, "presents.csv")
    log_path = os.path.join(work, "default_cap.log")
    with open(os.path.join(work, "hang.sfc"), "rb") as f:
        image = bytearray(f.read())
    image[3] = 0x01
    with open(os.path.join(work, "hang16.sfc"), "wb") as f:
        f.write(image)
    with window_support.Morvek(work, ["--no-launcher", "hang16.sfc"], log_path,
                               {"SDL_VIDEODRIVER": "dummy", "MORVEK_PRESENT_LOG": presents},
                               name="default cap") as run:
        if not wait_for(lambda: last_frame(presents) >= 40, run.proc):
            run.fail("the game did not go on past frame 40 (the present log's last frame: %d)"
                     % last_frame(presents))
        run.proc.send_signal(signal.SIGTERM)
        status, text = run.finish("SIGTERM")
    check_quit(status, text, log_path, "default cap")
    capped = re.findall(r"\[floor\] the IRQ handler entered at \$00:[0-9A-F]{4} did not return within the step cap "
                        r"\(\d+ steps\); the game goes on inside it at \$00:[0-9A-F]{4} \(handlers so: (\d+)\)", text)
    if capped != ["1"]:
        fail("default cap: not one handler stopped at the cap: %s" % capped, log_path)
    if "[brk]" in text:
        fail("default cap: the game ran into BRK", log_path)


def long_wait(work):
    presents = os.path.join(work, "presents_wait.csv")
    log_path = os.path.join(work, "long_wait.log")
    config = os.path.join(work, "config.ini")
    with open(config) as f:
        settings = f.read()
    quiet, n = re.subn(r"(?m)^EnableAudio = 1$", "EnableAudio = 0", settings)
    if n != 1:
        fail("long wait: config.ini has no 'EnableAudio = 1' line to turn the sound off", config)
    with open(config, "w") as f:
        f.write(quiet)
    with window_support.Morvek(work, ["--no-launcher", "hang.sfc"], log_path,
                               {"SDL_VIDEODRIVER": "dummy", "MORVEK_PRESENT_LOG": presents,
                                "MORVEK_INTERP_STEP_CAP": "20000000"}, name="long wait") as run:
        if not wait_for(lambda: last_frame(presents) >= 31, run.proc):
            run.fail("frame 31 was never presented (the present log's last frame: %d)" % last_frame(presents))
        # The wait is said as it begins: a SIGTERM sent before that (just after the present
        # log's line) ends the run before the wait and would test nothing. A machine that
        # computed frame 31 slower than the guest time it covers (a sanitizer build with every
        # core busy) has nothing left to wait for: the pacer takes the late frame as late and
        # frame 32 follows at once. Then the quit is still checked, the wait cannot be.
        if not wait_for(lambda: WAITS.search(run.text()) or last_frame(presents) >= 32, run.proc):
            run.fail("the loop neither said that it waits for the guest time of frame 31 nor went on")
        waited = WAITS.search(run.text()) is not None
        run.proc.send_signal(signal.SIGTERM)
        status, text = run.finish("SIGTERM")
    with open(config, "w") as f:
        f.write(settings)
    check_quit(status, text, log_path, "long wait")
    if "audio disabled in config" not in text:
        fail("long wait: the sound was not off", log_path)
    if not waited:
        if WAITS.search(text):
            fail("long wait: frame 32 came before the loop said that it waits for frame 31's guest time", log_path)
        print("long wait: this machine computed frame 31 slower than its guest time, so the loop had nothing to "
              "wait for; only the quit was checked")
        return
    if not re.search(r"quit while the loop waited for the guest time of frame 31 \([0-9.]+ s more\): the wait ends",
                     text):
        fail("long wait: the loop's wait did not end on the quit", log_path)


def huge_cap(work, ending):
    tag = "huge_cap_" + ending
    log_path = os.path.join(work, tag + ".log")
    env = {"MORVEK_INTERP_STEP_CAP": HUGE_CAP}
    if ending == "sigterm":
        env["SDL_VIDEODRIVER"] = "dummy"
    with window_support.Morvek(work, ["--no-launcher", "hang.sfc"], log_path, env, name=tag) as run:
        window = None
        if ending == "close box":
            window = window_support.find_game_window(run.proc)
            if not window:
                run.fail("no game window appeared")
        if not wait_for(lambda: STUCK in run.text(), run.proc):
            run.fail("the log never said that the guest stopped returning")
        if window:
            window_support.close_window(window)
        else:
            run.proc.send_signal(signal.SIGTERM)
        status, text = run.finish(ending)
    check_quit(status, text, log_path, tag)
    for line in (r"frame \d+ has not come back from the guest for [0-9.]+ s: " + STUCK,
                 r"quit while frame \d+ had not come back from the guest",
                 r"\[floor\] the IRQ handler entered at \$00:[0-9A-F]{4} has not returned; stopped at "
                 r"\$00:[0-9A-F]{4} for the end of the run"):
        if not re.search(line, text):
            fail("%s: no line like %r" % (tag, line), log_path)


def main():
    exe, hang = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="guest_no_return_", dir=os.getcwd())
    shutil.copy(exe, os.path.join(work, "morvek"))
    shutil.copy(hang, os.path.join(work, "hang.sfc"))
    default_cap(work)
    long_wait(work)
    huge_cap(work, "sigterm")
    huge_cap(work, "close box")
    print("ok: the capped handler ran on, SIGTERM ended the wait for its guest time, and SIGTERM and the close box "
          "ended a run whose guest never returned")
    shutil.rmtree(work)


main()
