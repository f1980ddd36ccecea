#!/usr/bin/env python3
"""How the live launcher ends when the player leaves it, with the executable on an X server
(run under xvfb-run), each run in a fresh folder holding a copy of morvek, the demo
cartridge and the launcher's fonts:

- "Salir" (the button) and Escape: the run ends with status 0, polled for with a
  deadline; the log says "launcher: action=1 rom=(none)": nothing was played, so no ROM
  path (and none of the bytes of a buffer the launcher never filled) is handed back,
  neither in the log nor in the breadcrumbs of last_run_report.json, and rom.cfg is not
  written.
- The exit report lists the threads the graphics driver started for the launcher
  (llvmpipe-N, seen in /proc while the window was open; they block every signal, so
  they cannot answer the report's request for their registers): each is there, said
  at once as "unanswered": "blocks the signal", instead of being waited for in vain
  and left out.

Every step waits for what it needs with a generous deadline, never for a fixed time.

usage: launcher_ends.py MORVEK_EXE DEMO_ROM FONTS_DIR
"""
import json
import os
import re
import shutil
import sys

import window_support
from launcher_probe import Launcher
from window_support import fail, run_tool

ACTION_LINE = re.compile(r"launcher: action=[^\n]*")


def driver_threads(pid):
    """{tid: name} of the process's threads whose name is the graphics driver's."""
    found = {}
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return found
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                name = f.read().strip()
        except OSError:
            continue
        if name.startswith("llvmpipe"):
            found[int(tid)] = name
    return found


def leave(work, tag, how):
    """A launcher run left by how ("Salir" or "Escape"); (log text, threads seen open)."""
    with Launcher(work, tag, "demo.sfc") as run:
        run_tool(["xdotool", "mousemove", "--window", run.window, "5", "5"])
        p = run.settled("the Salir button", lambda q: q.find("Salir", "RightPanel", "button"))
        seen = driver_threads(run.proc.pid)
        if how == "Salir":
            run.click(p.find("Salir", "RightPanel", "button"))
        else:
            run.key("Escape")
        status, text = run.finish(how)
        if status != 0 or "exit: player quit from the launcher" not in text:
            fail("%s: %s ended the run with status %d" % (tag, how, status), run.log_path)
        return run.log_path, text, seen


def check(work, tag, how):
    log, text, seen = leave(work, tag, how)
    actions = ACTION_LINE.findall(text)
    if actions != ["launcher: action=1 rom=(none)"]:
        fail("%s: %s logged %r, not one \"launcher: action=1 rom=(none)\"" % (tag, how, actions), log)
    if os.path.exists(os.path.join(work, "rom.cfg")):
        fail("%s: %s wrote rom.cfg: %r" % (tag, how, window_support.read_text(os.path.join(work, "rom.cfg"))), log)
    with open(os.path.join(work, "last_run_report.json"), encoding="utf-8") as f:
        report = json.load(f)
    crumbs = [e["msg"] for e in report["breadcrumbs"]["events"] if e["msg"].startswith("launcher: action")]
    if crumbs != ["launcher: action=1 rom=(none)"]:
        fail("%s: the report's breadcrumbs hold %r" % (tag, crumbs), log)
    listed = {t["tid"]: t for t in report["threads"]}
    for tid, name in sorted(seen.items()):
        t = listed.get(tid)
        if not t or t.get("unanswered") != "blocks the signal" or t["frames"]:
            fail("%s: the report's entry for %s (%d) is %r, not one said at once as blocking the signal" %
                 (tag, name, tid, t), log)
    for t in report["threads"]:
        if not t["frames"] and not t.get("unanswered"):
            fail("%s: the report lists thread %r without frames and without saying why" % (tag, t), log)
    return len(seen)


def main():
    exe, demo, fonts = sys.argv[1], sys.argv[2], sys.argv[3]
    counts = []
    for tag, how in (("salir", "Salir"), ("escape", "Escape")):
        work = window_support.work_folder("launcher_ends_%s_" % tag, exe, demo, fonts)
        counts.append(check(work, tag, how))
        shutil.rmtree(work)
    print("ok: Salir and Escape end the launcher with \"launcher: action=1 rom=(none)\" and nothing handed back; "
          "the exit report says the driver's %s threads blocking the signal at once" % "/".join(map(str, counts)))


main()
