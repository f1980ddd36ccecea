#!/usr/bin/env python3
"""The executable in a folder the player cannot write to (as root the runs drop to the
user nobody, for whom a root-owned folder is read-only), started from another working
folder, with the launcher's Lato fonts only beside the executable (bin/assets/fonts/),
on an X server (run under xvfb-run, 1920x1080):

- Headless (SDL's dummy drivers, a bounded run): the executable's folder is refused for
  writing ("... is not writable; config and saves stay in the current directory"), and
  config.ini, keybinds.ini ("[Keybinds] Wrote PLAY/keybinds.ini") and rom.cfg are all
  written in the working folder; nothing is written beside the executable.
- The launcher window, from the same working folder, draws with Lato found beside the
  executable: the header's title is far taller than ImGui's own 13-pixel font.
- A ROM path with an en dash (U+2013) draws its glyph: the ROM field of a path with "–"
  and of the same path with "?" in its place are different pictures (a font without
  the dash would draw its fallback "?" in both).
- Escape quits with status 0 and leaves rom.cfg in the working folder as it was (the
  headless run's ROM): nothing was played.

Every step waits for what it needs with a generous deadline, never for a fixed time; every
X tool runs through window_support.run_tool.

usage: exe_folder_window.py MORVEK_EXE DEMO_ROM FONTS_DIR
"""
import os
import shutil
import sys
import tempfile

import window_support
from launcher_probe import Probe
from window_support import (BUILTIN_FONT_HEIGHT, LAUNCHER_FONTS, Morvek, fail, find_launcher_window,
                            launcher_missed, launcher_picture, launcher_title_height, press_key, wait_for)

NOBODY = 65534


def as_player(work):
    """The program and the first arguments that run the executable as a player who cannot
    write to bin/: as root, setpriv to the user nobody (with a copy of the X server's
    cookie that user can read); otherwise the user itself. (exe, leading args, env)."""
    exe = os.path.join(work, "bin", "morvek")
    if os.geteuid() != 0:
        return exe, [], {}
    env = {"HOME": os.path.join(work, "x", "y", "play")}
    cookie = os.environ.get("XAUTHORITY")
    if cookie and os.path.exists(cookie):
        copy = os.path.join(work, "xauthority")
        shutil.copy(cookie, copy)
        os.chmod(copy, 0o644)
        env["XAUTHORITY"] = copy
    return "setpriv", ["--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", "--", exe], env


def folders(exe, demo, fonts):
    """work/bin (morvek and its fonts, not writable for the player), work/x/y/play (the
    working folder, deep enough that the search for config.ini in its parents stays in
    work), work/roms (ROMs with a dash and with "?" in their names)."""
    work = tempfile.mkdtemp(prefix="exe_folder_window_")
    os.chmod(work, 0o755)
    bin_dir = os.path.join(work, "bin")
    os.makedirs(bin_dir)
    shutil.copy(exe, os.path.join(bin_dir, "morvek"))
    window_support.copy_assets(bin_dir, "fonts", fonts, LAUNCHER_FONTS)
    for root, dirs, files in os.walk(bin_dir):
        for d in dirs:
            os.chmod(os.path.join(root, d), 0o755)
        for f in files:
            os.chmod(os.path.join(root, f), 0o755)
    os.chmod(bin_dir, 0o555)
    play = os.path.join(work, "x", "y", "play")
    os.makedirs(play)
    for d in (os.path.join(work, "x"), os.path.join(work, "x", "y")):
        os.chmod(d, 0o755)
    os.chmod(play, 0o777)
    roms = os.path.join(work, "roms")
    os.makedirs(roms)
    os.chmod(roms, 0o755)
    for name in ("demo.sfc", "Elvarin \u2013 test.sfc", "Elvarin ? test.sfc"):
        shutil.copy(demo, os.path.join(roms, name))
        os.chmod(os.path.join(roms, name), 0o644)
    return work, bin_dir, play, roms


def run(work, play, args, tag, env):
    exe, lead, player_env = as_player(work)
    return Morvek(play, lead + args, os.path.join(work, "%s.log" % tag), dict(player_env, **env),
                  unset=("MORVEK_NO_LAUNCHER", "MORVEK_LAUNCHER_REFUSE_FULLSCREEN"), exe=exe, name=tag)


def headless_run(work, bin_dir, play, roms):
    demo = os.path.join(roms, "demo.sfc")
    status, text = run(work, play, [demo], "headless",
                       {"SDL_VIDEODRIVER": "dummy", "MORVEK_RUN_FRAMES": "30"}).finish("its frames")
    log = os.path.join(work, "headless.log")
    if status != 0 or "exit: RUN_FRAMES reached after 30 frames" not in text:
        fail("the bounded run from a read-only executable folder ended with status %d" % status, log)
    if "[Launcher] Executable directory '%s/' is not writable" % bin_dir not in text:
        fail("the executable's folder was not refused for writing", log)
    if "[Keybinds] Wrote %s/keybinds.ini" % play not in text:
        fail("keybinds.ini was not written in the working folder", log)
    for name in ("config.ini", "keybinds.ini", "rom.cfg"):
        if not os.path.isfile(os.path.join(play, name)):
            fail("%s is not in the working folder" % name, log)
    if window_support.read_text(os.path.join(play, "rom.cfg")) != demo + "\n":
        fail("rom.cfg in the working folder holds %r" % window_support.read_text(os.path.join(play, "rom.cfg")), log)
    if "[player1]" not in window_support.read_text(os.path.join(play, "keybinds.ini")):
        fail("keybinds.ini in the working folder is not whole", log)
    beside = sorted(set(os.listdir(bin_dir)) - {"morvek", "assets"})
    if beside:
        fail("files were written beside the executable: %s" % beside, log)


def read_probe(path):
    try:
        with open(path, encoding="utf-8") as f:
            p = Probe(f.read())
    except (OSError, ValueError, IndexError):
        return None
    return p if p.counts and p.window else None


def launcher_run(work, play, rom, tag):
    """The launcher on rom from the working folder: (the title's height, the pixels of the
    ROM field as drawn). Escape ends it."""
    probe_path = os.path.join(play, "probe_%s.txt" % tag)
    with run(work, play, ["--launcher", rom], tag,
             {"MORVEK_RUN_FRAMES": "36000", "MORVEK_LAUNCHER_PROBE": probe_path}) as morvek:
        window = find_launcher_window(morvek.proc)
        if not window:
            morvek.fail("no launcher window appeared")
        looked = []
        seen = wait_for(lambda: launcher_picture(os.path.join(work, "root_%s.xwd" % tag), looked), morvek.proc)
        if not seen:
            morvek.fail(launcher_missed(looked))
        # The field once the probe shows the frame the picture holds: the ROM taken, laid
        # out and settled (an idle look after it).
        first = wait_for(lambda: (lambda p: p if p and p.window["rom"] == rom and p.find(rom, "RightPanel", "input")
                                  else None)(read_probe(probe_path)), morvek.proc)
        if not first:
            morvek.fail("the probe never showed the ROM %r in its field" % rom)
        settled = wait_for(lambda: (lambda p: p if p and p.counts["looks"] > first.counts["looks"] else None)(
            read_probe(probe_path)), morvek.proc)
        if not settled:
            morvek.fail("the launcher never went idle")
        w, h, px = window_support.shoot("root", os.path.join(work, "field_%s.xwd" % tag))
        field = settled.find(rom, "RightPanel", "input")
        x0, y0 = int(field["x"]), int(field["y"])
        x1, y1 = int(field["x"] + field["w"]), int(field["y"] + field["h"])
        pixels = b"".join(px[(y * w + x0) * 3:(y * w + x1) * 3] for y in range(y0, y1))
        press_key(window, "Escape")
        status, text = morvek.finish("Escape")
    if status != 0 or "exit: player quit from the launcher" not in text:
        fail("%s: Escape ended morvek with status %d" % (tag, status), os.path.join(work, "%s.log" % tag))
    return launcher_title_height(w, h, px), pixels


def main():
    exe, demo, fonts = sys.argv[1], sys.argv[2], sys.argv[3]
    work, bin_dir, play, roms = folders(exe, demo, fonts)
    headless_run(work, bin_dir, play, roms)
    dash = os.path.join(roms, "Elvarin \u2013 test.sfc")
    title, dash_field = launcher_run(work, play, dash, "dash")
    if title <= BUILTIN_FONT_HEIGHT * 3 // 2:
        fail("the title is %d pixels tall: the launcher did not draw with Lato from beside the executable" % title)
    if window_support.read_text(os.path.join(play, "rom.cfg")) != os.path.join(roms, "demo.sfc") + "\n":
        fail("quitting the launcher left rom.cfg in the working folder holding %r" %
             window_support.read_text(os.path.join(play, "rom.cfg")))
    if len(set(dash_field[i:i + 3] for i in range(0, len(dash_field), 3))) < 3:
        fail("the ROM field shows no text")
    _, question_field = launcher_run(work, play, os.path.join(roms, "Elvarin ? test.sfc"), "question")
    if dash_field == question_field:
        fail("the ROM field draws the en dash as the fallback \"?\"")
    beside = sorted(set(os.listdir(bin_dir)) - {"morvek", "assets"})
    if beside:
        fail("files were written beside the executable: %s" % beside)
    print("ok: from a read-only executable folder config.ini, keybinds.ini and rom.cfg go to the working folder, the "
          "launcher draws with Lato from beside the executable (a title %d pixels tall) and an en dash as itself"
          % title)
    os.chmod(bin_dir, 0o755)
    shutil.rmtree(work)


main()
