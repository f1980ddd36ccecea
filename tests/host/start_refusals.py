#!/usr/bin/env python3
"""A ROM that cannot start the game, through the executable with SDL's dummy drivers, in a
fresh folder holding a copy of morvek whose rom.cfg remembers the demo cartridge:

- Named on the command line: a mistyped path, a FIFO, a folder, an empty file, a 1-byte
  file, a 24-byte text file and ZIP archives renamed .sfc (a small one and one larger
  than the smallest cartridge) each end the start with status 1 and the reason on
  standard error, within the deadline (a FIFO is never opened, so it cannot stall the
  start); rom.cfg still names the demo; no crash report is written (a player's mistake
  is no crash); the console never started ("SnesInit" is not in the log).
- Remembered: rom.cfg naming a ROM that was moved away is forgotten with the reason
  ("Forgetting the remembered ROM ...: This file is not there..."), rom.cfg is gone, and
  with no ROM and no dialog the start ends with status 1 after "No ROM selected"; again
  no crash report.
- The demo named on the command line plays its frames and is remembered.
- Words the command line does not take (a second ROM after the demo, an unquoted file
  name with a space, "My Game.sfc" typed as My Game.sfc) end the start with status 2,
  as an unknown option does: "unknown argument: WORD" and the usage, no ROM tried (not
  the first word either), rom.cfg kept.

Every run waits for its end with a generous deadline, never for a fixed time.

usage: start_refusals.py MORVEK_EXE DEMO_ROM
"""
import glob
import io
import os
import shutil
import sys
import zipfile

import window_support
from window_support import Morvek, fail

DUMMY = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy", "MORVEK_RUN_FRAMES": "30"}


def zip_bytes(size):
    """A ZIP archive holding one stored member of size bytes."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        z.writestr("game.sfc", bytes(i * 7 & 0xFF for i in range(size)))
    return out.getvalue()


def make_cases(work):
    """(name, file name, what standard error says) of every file the start refuses; the
    files are made in work."""
    def put(name, data):
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)

    os.mkfifo(os.path.join(work, "fifo.sfc"))
    os.mkdir(os.path.join(work, "folder.sfc"))
    put("empty.sfc", b"")
    put("one.sfc", b"x")
    put("notarom.sfc", b"This is not a ROM file.\n")
    put("small_zip.sfc", zip_bytes(100))
    put("big_zip.sfc", zip_bytes(40000))
    return [
        ("a mistyped path", "no-such-file.sfc",
         "[Launcher] ROM unreadable: '%s'\n[Launcher] This file is not there"),
        ("a FIFO", "fifo.sfc", "[Launcher] ROM unreadable: '%s'\n[Launcher] This file could not be read: it is a FIFO"),
        ("a folder", "folder.sfc",
         "[Launcher] ROM unreadable: '%s'\n[Launcher] This file could not be read: it is a directory"),
        ("an empty file", "empty.sfc", "[Launcher] ROM unreadable: '%s'\n[Launcher] This file is empty."),
        ("a 1-byte file", "one.sfc",
         "[Launcher] Not a playable ROM: '%s'\n[Launcher] This file is too small to be a ROM: 1 byte,"),
        ("a 24-byte text file", "notarom.sfc",
         "[Launcher] Not a playable ROM: '%s'\n[Launcher] This file is too small to be a ROM: 24 bytes,"),
        ("a small ZIP renamed .sfc", "small_zip.sfc",
         "[Launcher] Archive, not a ROM: '%s'\n[Launcher] This is a ZIP archive, not a ROM."),
        ("a large ZIP renamed .sfc", "big_zip.sfc",
         "[Launcher] Archive, not a ROM: '%s'\n[Launcher] This is a ZIP archive, not a ROM."),
    ]


def crash_reports(work):
    return glob.glob(os.path.join(work, "crash_report_*.json"))


def read_rom_cfg(work):
    return window_support.read_text(os.path.join(work, "rom.cfg"))


def main():
    exe, demo = sys.argv[1], sys.argv[2]
    work = window_support.work_folder("start_refusals_", exe, demo)
    demo_path = os.path.join(work, "demo.sfc")
    # The demo plays and is remembered.
    status, text = Morvek(work, [demo_path], os.path.join(work, "demo.log"), DUMMY, name="demo").finish("its frames")
    if status != 0 or "exit: RUN_FRAMES reached after 30 frames" not in text:
        fail("the demo did not play its 30 frames (status %d)" % status, os.path.join(work, "demo.log"))
    if read_rom_cfg(work) != demo_path + "\n":
        fail("rom.cfg does not remember the demo: %r" % read_rom_cfg(work))

    cases = make_cases(work)
    for what, name, said in cases:
        path = os.path.join(work, name)
        log = os.path.join(work, "%s.log" % name)
        status, text = Morvek(work, [name], log, DUMMY, name=what).finish("the refusal")
        if status != 1:
            fail("%s: status %d, not 1" % (what, status), log)
        if said % path not in text:
            fail("%s: standard error does not say %r" % (what, said % path), log)
        if "SnesInit" in text or "Error: " in text or "FATAL" in text:
            fail("%s: the refused file reached the console or the fatal path" % what, log)
        if read_rom_cfg(work) != demo_path + "\n":
            fail("%s: rom.cfg now holds %r" % (what, read_rom_cfg(work)), log)
        if crash_reports(work):
            fail("%s: a crash report was written: %s" % (what, crash_reports(work)), log)

    # Words beside the one ROM: refused before any ROM is tried.
    shutil.copy(demo, os.path.join(work, "My Game.sfc"))
    words = [
        ("a second ROM", ["demo.sfc", "extra.sfc"], "extra.sfc"),
        ("a second ROM after an option", ["--no-launcher", "demo.sfc", "demo.sfc"], "demo.sfc"),
        ("an unquoted name with a space", ["My", "Game.sfc"], "Game.sfc"),
        ("a third word", ["My", "Game", ".sfc"], "Game"),
    ]
    for what, args, word in words:
        log = os.path.join(work, "words_%d.log" % words.index((what, args, word)))
        status, text = Morvek(work, args, log, DUMMY, name=what).finish("the refusal")
        if status != 2:
            fail("%s: status %d, not 2" % (what, status), log)
        if "unknown argument: %s\n\nusage: ./morvek [options] [<rom>]\n" % word not in text:
            fail("%s: standard error does not name %r before the usage" % (what, word), log)
        if "SnesInit" in text or "[Launcher]" in text or "rom resolved" in text:
            fail("%s: a ROM was tried" % what, log)
        if read_rom_cfg(work) != demo_path + "\n":
            fail("%s: rom.cfg now holds %r" % (what, read_rom_cfg(work)), log)

    # A remembered ROM that was moved away: forgotten with the reason.
    moved = os.path.join(work, "moved.sfc")
    shutil.copy(demo, moved)
    with open(os.path.join(work, "rom.cfg"), "w") as f:
        f.write(moved + "\n")
    os.rename(moved, os.path.join(work, "elsewhere.sfc"))
    log = os.path.join(work, "moved.log")
    status, text = Morvek(work, ["--no-launcher"], log, DUMMY, name="moved away").finish("the refusal")
    if status != 1 or "[Launcher] No ROM selected - exiting." not in text:
        fail("the start with a vanished remembered ROM ended with status %d" % status, log)
    if "[Launcher] Forgetting the remembered ROM %s: This file is not there" % moved not in text:
        fail("the vanished ROM was not forgotten with its reason", log)
    if os.path.exists(os.path.join(work, "rom.cfg")):
        fail("rom.cfg still holds %r" % read_rom_cfg(work), log)
    if crash_reports(work):
        fail("a crash report was written for the vanished ROM: %s" % crash_reports(work), log)

    print("ok: %d files that cannot start the game are refused from the command line with their reason, status 1, "
          "rom.cfg kept and no crash report; %d command lines with a word beside the ROM end with status 2 naming it; "
          "a remembered ROM that moved away is forgotten" % (len(cases), len(words)))
    shutil.rmtree(work)


main()
