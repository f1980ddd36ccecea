#!/usr/bin/env python3
"""The executable without a desktop: DISPLAY, WAYLAND_DISPLAY and SDL_VIDEODRIVER unset, so
SDL finds only its invisible offscreen driver, in a fresh folder holding a copy of morvek:

- With no ROM and no rom.cfg (the launcher would open where nobody sees it) and with the
  demo named (the game would play where nobody sees it), morvek says "No display" and
  ends with status 1 within the deadline, having opened neither.
- `--help` prints the usage and ends with status 0.
- A run that ends by itself plays: MORVEK_RUN_FRAMES with the demo ends with status 0.
  Any value the limit does not take (a huge number, one just past 32 bits, a negative
  one, junk after the digits, an empty one) bounds nothing, is said once, and the run
  ends with "No display" and status 1 as one without the variable does: the start and
  the loop read it by one rule, so none runs on unseen and unbounded.
- `scripts/run.sh --help` without a display prints the help and ends with status 0: the
  script is run from a copy of the project's layout whose set-up steps (deps.sh, cmake)
  do nothing and whose build/morvek is the executable under test.

Every run waits for its end with a generous deadline, never for a fixed time.

usage: no_display.py MORVEK_EXE DEMO_ROM RUN_SH
"""
import os
import shutil
import stat
import sys

import window_support
from window_support import EFFECT_DEADLINE, Morvek, fail

HEADLESS = ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "MORVEK_RUN_FRAMES", "MORVEK_NO_LAUNCHER")
NO_DISPLAY = "No display: morvek found no desktop to open its window on."


def headless(work, args, tag, env=None):
    """A run of ./morvek with no desktop and no video driver asked for (SDL's dummy audio)."""
    return Morvek(work, args, os.path.join(work, "%s.log" % tag), env, unset=HEADLESS, name=tag)


def run_sh_help(work, exe, run_sh):
    """run.sh --help from a copy of the project's layout: (status, output)."""
    project = os.path.join(work, "project")
    os.makedirs(os.path.join(project, "scripts"))
    os.makedirs(os.path.join(project, "build"))
    os.makedirs(os.path.join(project, "fakebin"))
    shutil.copy(run_sh, os.path.join(project, "scripts", "run.sh"))
    with open(os.path.join(project, "scripts", "deps.sh"), "w") as f:
        f.write("exit 0\n")
    fake_cmake = os.path.join(project, "fakebin", "cmake")
    with open(fake_cmake, "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(fake_cmake, stat.S_IRWXU)
    shutil.copy(exe, os.path.join(project, "build", "morvek"))
    env = dict(os.environ, PATH=os.path.join(project, "fakebin") + os.pathsep + os.environ.get("PATH", ""))
    for var in HEADLESS:
        env.pop(var, None)
    r = window_support.run_tool(["bash", os.path.join(project, "scripts", "run.sh"), "--help"], timeout=EFFECT_DEADLINE,
                                tries=1, check=False, env=env, cwd=work)
    return r.returncode, r.stdout + r.stderr


def main():
    exe, demo, run_sh = sys.argv[1], sys.argv[2], sys.argv[3]
    work = window_support.work_folder("no_display_", exe, demo)
    for tag, args in (("no ROM", []), ("the demo", ["demo.sfc"]), ("the launcher", ["--launcher", "demo.sfc"])):
        status, text = headless(work, args, tag.replace(" ", "_")).finish("starting without a display")
        if status != 1 or NO_DISPLAY not in text:
            fail("%s: morvek ended with status %d without saying %r" % (tag, status, NO_DISPLAY),
                 os.path.join(work, tag.replace(" ", "_") + ".log"))
        if "launcher: opening GUI" in text or "window created" in text:
            fail("%s: morvek opened a window nobody sees" % tag, os.path.join(work, tag.replace(" ", "_") + ".log"))

    status, text = headless(work, ["--help"], "help").finish("--help")
    if status != 0 or "usage: ./morvek [options] [<rom>]" not in text:
        fail("--help ended with status %d" % status, os.path.join(work, "help.log"))

    # MORVEK_RUN_FRAMES: (value, status, what the run says, times "ignoring" is said).
    ignoring = "[main] ignoring MORVEK_RUN_FRAMES="
    frames = [
        ("20", 0, "exit: RUN_FRAMES reached after 20 frames", 0),
        ("0020", 0, "exit: RUN_FRAMES reached after 20 frames", 0),
        ("0", 1, NO_DISPLAY, 0),
        ("", 1, NO_DISPLAY, 0),
        ("99999999999", 1, NO_DISPLAY, 1),
        ("4294967296", 1, NO_DISPLAY, 1),
        ("-5", 1, NO_DISPLAY, 1),
        ("20x", 1, NO_DISPLAY, 1),
        (" 20", 1, NO_DISPLAY, 1),
    ]
    for i, (value, want, said, ignored) in enumerate(frames):
        tag = "frames_%d" % i
        status, text = headless(work, ["demo.sfc"], tag, {"MORVEK_RUN_FRAMES": value}).finish(
            "MORVEK_RUN_FRAMES=%r" % value)
        log = os.path.join(work, tag + ".log")
        if status != want or said not in text:
            fail("MORVEK_RUN_FRAMES=%r: status %d (not %d) or %r not said" % (value, status, want, said), log)
        if text.count(ignoring) != ignored or (ignored and ignoring + "'%s'" % value not in text):
            fail("MORVEK_RUN_FRAMES=%r: %r said %d times, not %d" % (value, ignoring, text.count(ignoring), ignored),
                 log)

    status, text = run_sh_help(work, exe, run_sh)
    if status != 0 or "usage: ./build/morvek [options] [<rom>]" not in text:
        print(text, file=sys.stderr)
        fail("scripts/run.sh --help without a display ended with status %d" % status)

    print("ok: without a display morvek says so and ends with status 1 (no ROM, the demo, the launcher), --help and "
          "a bounded run still work (%d values of MORVEK_RUN_FRAMES), and run.sh --help ends with status 0" % len(frames))
    shutil.rmtree(work)


main()
