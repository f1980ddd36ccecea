#!/usr/bin/env python3
"""What a player meets when starting morvek, on an X server (run under xvfb-run), each
case in a fresh folder holding a copy of morvek and the demo cartridge:

- `--paused`: the game window opens with the game paused; a slot saved with Shift+F2 is
  in the log while no frame has run (none presented, no "first frame simulated"); the
  Pause key (Shift+P) starts it, and the state trace (MORVEK_STATE_TRACE) then holds
  every frame from the first.
- A pad key in keybinds.ini on the key of an unmodified hotkey is the pad's, one case a
  row of a table: `r = R` (ToggleRenderer on R) and `right = F` (DisplayPerf on F). The
  key is pressed, then Ctrl+T (ToggleRunAhead, bound for the test), whose log line says
  the key before it was taken; the hotkey did nothing (no "New renderer =" line; no
  frame-rate strip in the pictures presented after it, MORVEK_SCREENSHOT_DIR), and the
  start said once which key, pad button and hotkey.
- The remembered ROM: a folder with rom.sfc, other.sfc and a rom.cfg naming other.sfc.
  The launcher shows other.sfc (its probe, MORVEK_LAUNCHER_PROBE), and Escape leaves
  rom.cfg byte for byte; with `SkipLauncher = 1` the same folder plays other.sfc.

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


# ---- pad keys over hotkeys -------------------------------------------------------------------

STRIP = (0x20, 0x20, 0x20)  # the on-screen strip's background
KEEP = 30                   # pictures kept while waiting


def strip_shown(path):
    """Whether a presented picture (256 wide, the strip at half size at (2, 2)) has the
    strip's background along the top of where "0 FPS" would be drawn; None while the
    picture is not whole."""
    try:
        w, h, px = window_support.read_ppm(path)
    except (OSError, ValueError, IndexError):
        return None
    if len(px) < w * h * 3:
        return None
    return all(tuple(px[(2 * w + x) * 3:(2 * w + x) * 3 + 3]) == STRIP for x in range(2, 30))


class PadKeyRun(Game):
    """A run whose presented pictures go to shots/, pruned as it waits."""

    def __init__(self, d, tag):
        self.shots = os.path.join(d, "shots")
        os.makedirs(self.shots)
        super().__init__(d, tag, ["demo.sfc"], {"MORVEK_NO_LAUNCHER": "1", "MORVEK_SCREENSHOT_DIR": self.shots})
        self.pruned = 0

    def last_present(self):
        lines = present_lines(self.presents)
        return int(lines[-1][0]) if lines else -1

    def picture(self, i):
        return os.path.join(self.shots, "present_%06d.ppm" % i)

    def prune(self):
        while self.pruned < self.last_present() - KEEP:
            try:
                os.remove(self.picture(self.pruned))
            except FileNotFoundError:
                pass
            self.pruned += 1
        return False

    def wait_log(self, line, what):
        if not wait_for(lambda: self.prune() or line in self.text(), self.proc):
            self.fail("%s: \"%s\" never appeared in the log" % (what, line))

    def strip_after(self, at):
        """Whether a picture presented after the present numbered `at` shows the strip."""
        seen = []

        def look():
            self.prune()
            i = max(at + 2, self.pruned)
            if self.last_present() <= i:
                return None
            shown = strip_shown(self.picture(i))
            if shown is not None:
                seen.append(shown)
            return seen or None
        if not wait_for(look, self.proc):
            self.fail("no whole picture was presented after the key")
        return seen[0]


# One row a case: keybinds.ini's button and key, the key xdotool presses, the pad button's
# name, the hotkey on the key, and the effect the hotkey would have had.
PAD_KEYS = (
    ("r", "R", "r", "R", "ToggleRenderer", "renderer"),
    ("right", "F", "f", "Right", "DisplayPerf", "meter"),
)


def pad_keys():
    for button, key, press, name, hotkey, effect in PAD_KEYS:
        d = folder("pad_" + button)
        write(os.path.join(d, "keybinds.ini"), "[player1]\n%s = %s\n" % (button, key))
        write(os.path.join(d, "config.ini"), "[KeyMap]\nToggleRunAhead = Ctrl+t\n")
        warning = ("keys: %s is player 1's %s button in keybinds.ini, so it does not do the hotkey %s bound to it in "
                   "[KeyMap]" % (key, name, hotkey))
        with PadKeyRun(d, "pad " + button) as run:
            if not wait_for(lambda: run.prune() or last_frame(run.presents) >= 60, run.proc):
                run.fail("the game presented no frames")
            # Looked up once frames are presented: SDL may make the window again for its
            # renderer.
            run.focus()
            xdo("key", press)
            xdo("key", "ctrl+t")
            run.wait_log("[runahead] 1 frame(s)", "Ctrl+T after %s" % press)
            at = run.last_present()
            meter = run.strip_after(at)
            text = run.end()
        shutil.rmtree(run.shots)
        if text.count(warning) != 1:
            fail("%s = %s: the start did not say once \"%s\" (%d times)" % (button, key, warning, text.count(warning)),
                 run.log_path)
        if effect == "renderer" and "New renderer =" in text:
            fail("%s = %s: the key still switched the renderer" % (button, key), run.log_path)
        if effect == "meter" and meter:
            fail("%s = %s: the key still turned the frame-rate meter on" % (button, key), run.log_path)
    return len(PAD_KEYS)


# ---- the remembered ROM ----------------------------------------------------------------------

def remembered_rom():
    d = folder("remembered")
    for name in ("rom.sfc", "other.sfc"):
        shutil.copy(DEMO, os.path.join(d, name))
    other = os.path.join(d, "other.sfc")
    rom_cfg = os.path.join(d, "rom.cfg")
    write(rom_cfg, other + "\n")
    with open(rom_cfg, "rb") as f:
        remembered = f.read()
    with Launcher(d, "remembered", None, args=[]) as run:
        run.settled("the remembered ROM", lambda q: q.window["rom"] == other and q.window["rom_ok"])
        run.quit()
    with open(rom_cfg, "rb") as f:
        after = f.read()
    if after != remembered:
        fail("Escape left rom.cfg as %r, not %r" % (after, remembered), run.log_path)
    # SkipLauncher: the same ROM, without the launcher.
    write(os.path.join(d, "config.ini"), "[General]\nSkipLauncher = 1\n")
    run = window_support.Morvek(d, [], os.path.join(d, "skip.log"), {"MORVEK_RUN_FRAMES": "30"},
                                unset=("MORVEK_NO_LAUNCHER",), exe=os.path.join(d, "morvek"), name="SkipLauncher")
    with run:
        status, text = run.finish("its 30 frames")
    if status != 0 or "launcher skipped (SkipLauncher=1, cached rom)" not in text or \
            window_support.log_text("rom resolved: %s" % other) not in text:
        fail("SkipLauncher = 1 did not play %s (status %d)" % (other, status), run.log_path)


def main():
    global EXE, DEMO, WORK
    EXE, DEMO = sys.argv[1], sys.argv[2]
    WORK = tempfile.mkdtemp(prefix="player_start_", dir=os.getcwd())
    frames = paused()
    rows = pad_keys()
    remembered_rom()
    print("ok: --paused ran no frame until the Pause key, then %d frames from the first; %d pad keys kept from their "
          "hotkeys with one line each; the launcher showed the remembered ROM, Escape kept rom.cfg, SkipLauncher "
          "played it" % (frames, rows))
    shutil.rmtree(WORK)


main()
