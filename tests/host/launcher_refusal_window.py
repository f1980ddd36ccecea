#!/usr/bin/env python3
"""Files that cannot start the game, picked in the live launcher of the executable on an X
server (run under xvfb-run, 1920x1080) with its built-in file browser (PATH emptied: no
zenity or kdialog), read back through the launcher's probe file:

- With rom.cfg remembering the demo, "Examinar..." and, in the browser, a 24-byte text
  file named notarom.sfc, then a ZIP archive renamed zipped.sfc: each is refused where it
  is picked, the launcher's header says why ("No se puede usar notarom.sfc: Too small to
  be a ROM (24 bytes)."), the browser opens again in the same folder, and the launcher's
  ROM stays the demo. Escape and Escape quit with status 0; rom.cfg still names the
  demo.
- With rom.cfg remembering a ROM that was moved away: the launcher opens as without one
  (no ROM, "SELECCIONAR ROM"), its header says why, and rom.cfg is forgotten. The large
  button opens the browser; notarom.sfc is refused there too and the browser opens
  again; a real ROM picked then starts the game, and rom.cfg remembers that ROM.
- With a desktop file chooser (a zenity of the test's own on PATH, answering a list of
  paths, one a call): the large button opens it, its first answer, notarom.sfc, is
  refused with the reason on the launcher's screen, the chooser opens again by itself,
  and its second answer starts the game.
- No run writes a crash report.

Every step waits for what it needs with a generous deadline, never for a fixed time; every
X tool runs through window_support.run_tool.

usage: launcher_refusal_window.py MORVEK_EXE DEMO_ROM FONTS_DIR
"""
import glob
import io
import os
import shutil
import sys
import zipfile

import window_support
from launcher_probe import Launcher
from window_support import fail

TOO_SMALL = "No se puede usar notarom.sfc: Too small to be a ROM (24 bytes)."
ZIPPED = "No se puede usar zipped.sfc: This is a ZIP archive: extract the ROM from it first."
MOVED = "No se puede usar moved.sfc: This file is not there."


def refusal(p, text):
    """The probe's text item that says the refusal, or None."""
    return p.find(text, "RightPanel", "text")


def settled_after(run, p0, what, pred):
    """The first probe after p0 for which pred holds once the loop has gone idle after it:
    a layout ImGui has settled (a popup is placed only in the frames after it appears), so
    a click lands where the probe says."""
    p = run.after(p0, what, pred)
    return run.wait(what + " (settled)", lambda q: q.counts["looks"] > p.counts["looks"] and pred(q))


def pick(run, p, roms, name):
    """In the open, settled browser: into the roms folder when it is not listed yet, the
    file name picked and Open clicked; the probe the click was made on."""
    if p.browsing["folder"] != roms:
        run.click(p.find("roms/", "FileBrowser"))
        p = settled_after(run, p, "the roms folder listed",
                          lambda q: q.browsing and q.browsing["folder"] == roms and q.find(name, "FileBrowser"))
    run.click(p.find(name, "FileBrowser"))
    path = os.path.join(roms, name)
    p = settled_after(run, p, "%s in the file name field" % name, lambda q: q.browsing and q.browsing["file"] == path)
    run.click(p.find("Open", "FileBrowser"))
    return p


def refused_again(run, p, roms, said, rom):
    """After Open on a refused file: the reason shown, the browser open again in the roms
    folder with an empty file name, the launcher's ROM unchanged."""
    return settled_after(run, p, "the refusal %r with the browser open again" % said,
                         lambda q: refusal(q, said) and q.browsing and q.browsing["folder"] == roms and
                         q.browsing["file"] == "" and q.find("notarom.sfc", "FileBrowser") and q.window["rom"] == rom)


def crash_reports(work):
    return glob.glob(os.path.join(work, "crash_report_*.json"))


def main():
    exe, demo, fonts = sys.argv[1], sys.argv[2], sys.argv[3]
    work = window_support.work_folder("launcher_refusal_window_", exe, demo, fonts)
    roms = os.path.join(work, "roms")
    os.makedirs(roms)
    with open(os.path.join(roms, "notarom.sfc"), "w") as f:
        f.write("This is not a ROM file.\n")
    archive = io.BytesIO()
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
        z.writestr("game.sfc", bytes(40000))
    with open(os.path.join(roms, "zipped.sfc"), "wb") as f:
        f.write(archive.getvalue())
    good = os.path.join(roms, "good.sfc")
    shutil.copy(demo, good)
    demo_path = os.path.join(work, "demo.sfc")
    rom_cfg = os.path.join(work, "rom.cfg")

    # The remembered demo stays the ROM while two picks are refused.
    with open(rom_cfg, "w") as f:
        f.write(demo_path + "\n")
    with Launcher(work, "browse", None, {"MORVEK_LAUNCHER_REFUSE_FULLSCREEN": "1"}, args=[]) as run:
        p = run.settled("the remembered demo", lambda q: q.window["rom"] == demo_path and q.window["rom_ok"])
        run.click(p.find("Examinar...", "RightPanel", "button"))
        p = settled_after(run, p, "the built-in browser", lambda q: q.find("roms/", "FileBrowser"))
        p = refused_again(run, pick(run, p, roms, "notarom.sfc"), roms, TOO_SMALL, demo_path)
        p = refused_again(run, pick(run, p, roms, "zipped.sfc"), roms, ZIPPED, demo_path)
        run.key("Escape")
        p = run.after(p, "the browser closed", lambda q: not q.browsing)
        if not refusal(p, ZIPPED):
            run.fail("the reason left the screen with the browser")
        run.quit()
    if window_support.read_text(rom_cfg) != demo_path + "\n":
        fail("rom.cfg holds %r after the refused picks" % window_support.read_text(rom_cfg), run.log_path)

    # A remembered ROM that was moved away: forgotten; then a refusal and a good pick.
    moved = os.path.join(work, "moved.sfc")
    with open(rom_cfg, "w") as f:
        f.write(moved + "\n")
    with Launcher(work, "vanished", None, {"MORVEK_LAUNCHER_REFUSE_FULLSCREEN": "1"}, args=[]) as run:
        p = run.wait("the launcher without a ROM", lambda q: refusal(q, MOVED) and q.window["rom"] == "" and
                     q.find("  SELECCIONAR ROM  ", "RightPanel", "button"))
        if os.path.exists(rom_cfg):
            run.fail("rom.cfg still holds %r" % window_support.read_text(rom_cfg))
        if "[Launcher] Forgetting the remembered ROM %s: This file is not there." % moved not in run.text():
            run.fail("the log does not say the remembered ROM was forgotten")
        p = run.settled("the launcher without a ROM", lambda q: refusal(q, MOVED) and q.window["rom"] == "")
        run.click(p.find("  SELECCIONAR ROM  ", "RightPanel", "button"))
        p = settled_after(run, p, "the built-in browser", lambda q: q.find("roms/", "FileBrowser"))
        p = refused_again(run, pick(run, p, roms, "notarom.sfc"), roms, TOO_SMALL, "")
        pick(run, p, roms, "good.sfc")
        run.plays(good)
    if window_support.read_text(rom_cfg) != good + "\n":
        fail("rom.cfg holds %r, not the ROM played" % window_support.read_text(rom_cfg))

    # The desktop's chooser: refused, then opened again by itself, then a ROM that plays.
    os.remove(rom_cfg)
    fakebin = os.path.join(work, "fakebin")
    os.makedirs(fakebin)
    with open(os.path.join(work, "answers.txt"), "w") as f:
        f.write(os.path.join(roms, "notarom.sfc") + "\n" + good + "\n")
    zenity = os.path.join(fakebin, "zenity")
    with open(zenity, "w") as f:  # shell built-ins only: PATH holds this program alone
        f.write("#!/bin/sh\ncd '%s' || exit 1\n[ \"$1\" = --file-selection ] || exit 1\n"
                "n=0; [ -f calls ] && read n < calls; n=$((n+1)); echo $n > calls\n"
                "i=0; while IFS= read -r line; do i=$((i+1)); [ $i -eq $n ] && { printf '%%s\\n' \"$line\"; exit 0; }; "
                "done < answers.txt\nexit 1\n" % work)
    os.chmod(zenity, 0o755)
    with Launcher(work, "chooser", None, {"MORVEK_LAUNCHER_REFUSE_FULLSCREEN": "1", "PATH": fakebin}, args=[]) as run:
        p = run.settled("the launcher without a ROM", lambda q: q.find("  SELECCIONAR ROM  ", "RightPanel", "button"))
        run.click(p.find("  SELECCIONAR ROM  ", "RightPanel", "button"))
        run.wait("the chooser's refused answer on the screen", lambda q: refusal(q, TOO_SMALL))
        run.plays(good)
    if window_support.read_text(os.path.join(work, "calls")) != "2\n":
        fail("the chooser was called %r times, not twice" % window_support.read_text(os.path.join(work, "calls")))
    if crash_reports(work):
        fail("a crash report was written: %s" % crash_reports(work))
    print("ok: picked files that cannot start the game are refused in the launcher with the reason on its screen, "
          "the browser opens again, rom.cfg keeps the ROM it had; a remembered ROM that moved away is forgotten")
    shutil.rmtree(work)


main()
