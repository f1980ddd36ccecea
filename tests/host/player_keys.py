#!/usr/bin/env python3
"""The player's keys in morvek's game window on an X server (run under xvfb-run), played
with xdotool on the demo cartridge, each run judged by its state trace
(MORVEK_STATE_TRACE: per frame the CRC of work RAM and the CPU registers) against a run
without keys:

- Alt+Return once and twice (the Fullscreen hotkey; Return is also the pad's Start,
  which swaps the demo's checkerboard colours): the trace is the reference's, line for
  line, and config.ini ends with "Fullscreen = 1" and "Fullscreen = 0";
- F12, Left, then Return held 300 ms: the rewind filmstrip commits the snapshot one step
  older than the newest, and from there on the trace is the reference's from that
  snapshot's frame (the held Return reaches the game only after its release);
- F11, the pad's X (the S key) saving a slot, the browser closed with Escape held 300 ms:
  the slot file is written and the trace is the reference's (no press reached the game);
- the Shift hotkeys with either Shift (no pad key is a modifier by default): Right Shift+P
  pauses (two Save chords while paused present no frame), Left Shift+P resumes, Right
  Shift+F4 saves while the game runs, each key held past its effect: the trace is the
  reference's;

and one run whose trace is not compared, where the slot keys' toasts are read back from
the pictures morvek presents (MORVEK_SCREENSHOT_DIR: the OSD strip in the top left corner,
its text matched cell by cell against the overlay font's glyphs) beside the host log's
line for each: F5 on an empty slot, Right Shift+F2 saving, F2 loading, F3 on a state of
another cartridge (made by a run of that cartridge with Autosave), Shift+F1 with `saves`
made a regular file; and a ToggleRunAhead press whose "[runahead] 1 frame(s)" line is in
the redirected log while the game runs, within frames of the press.

Every step waits for its effect with a generous deadline (the window, frames presented in
MORVEK_PRESENT_LOG, a log line, a file), never for a fixed time; the hold times are the
player's presses themselves, and each key is held at least until frames have been
presented after the overlay closed (or, for a chord, after it was pressed: the passes
that presented them took its events). A run ends when the test has what it needs
(SIGTERM, which SDL turns into a quit); the reference then runs as far as the longest of
them.

usage: player_keys.py MORVEK_EXE DEMO_ROM OTHER_ROM OVERLAY_SOURCE
(OTHER_ROM: another cartridge; OVERLAY_SOURCE: snapshot/overlay.cpp, whose glyph table the
toasts are drawn with)
"""
import glob
import os
import re
import shutil
import signal
import sys
import tempfile
import time
import zlib

import window_support
from window_support import find_game_window, first_difference, last_frame, read_trace, wait_for, xdotool as xdo

FRAMES_CAP = 60 * 60 * 10  # a safety limit only: the test ends each key run itself
START_AT = 90      # the first key after this many frames (the rewind ring is full enough)
AFTER_CLOSE = 10   # frames presented after an overlay closed (or a chord took effect) with the key still held
HOLD = 0.3         # the player's press: seconds a key is held at the least
SETTLE = 60        # frames presented after the last key before the run is ended


LOG_TAIL = 20000  # a failure prints the end of the log: the runs log every overlay step


def fail(msg, log_path=None):
    window_support.fail(msg, log_path, LOG_TAIL)



class Run(window_support.Morvek):
    """One run of morvek in its own folder (a fresh config.ini and saves/: the demo counts
    its boots in its battery save)."""

    log_tail = LOG_TAIL

    def __init__(self, work, exe, demo, tag, frames=FRAMES_CAP, env=None, config=None):
        self.tag = tag
        self.dir = os.path.join(work, tag)
        os.makedirs(self.dir)
        window_support.copy_morvek(self.dir, exe, demo)
        if config is not None:
            with open(os.path.join(self.dir, "config.ini"), "w") as f:
                f.write(config)
        self.trace = os.path.join(self.dir, "trace.csv")
        self.presents = os.path.join(self.dir, "presents.csv")
        full = {"MORVEK_RUN_FRAMES": str(frames), "MORVEK_STATE_TRACE": self.trace,
                "MORVEK_PRESENT_LOG": self.presents, "MORVEK_NO_LAUNCHER": "1"}
        full.update(env or {})
        super().__init__(self.dir, ["demo.sfc"], os.path.join(self.dir, "morvek.log"), full, name=tag)
        self.window = None

    def frame(self):
        return last_frame(self.presents)

    def wait_frames(self, at_least, what):
        if not wait_for(lambda: self.frame() >= at_least, self.proc):
            self.fail("frame %d never came (%s); the last presented was %d" % (at_least, what, self.frame()))

    def wait_log(self, line, what):
        if not wait_for(lambda: line in self.text(), self.proc):
            self.fail("%s: \"%s\" never appeared in the log" % (what, line))

    def open_window(self):
        if not find_game_window(self.proc):
            self.fail("no game window appeared")
        self.wait_frames(START_AT, "before the first key")
        # Looked up again once frames are presented: SDL may make the window again for its
        # renderer, and the first one's id is gone then.
        self.window = find_game_window(self.proc)
        if not self.window:
            self.fail("the game window went away")
        xdo("windowfocus", "--sync", self.window)

    def hold_until(self, pressed_at, frames_after):
        """Keeps the key held until the player's press time has passed and frames_after
        was presented."""
        self.wait_frames(frames_after, "with the key held")
        remaining = HOLD - (time.monotonic() - pressed_at)
        if remaining > 0:
            time.sleep(remaining)  # the rest of the player's press, not a wait for an effect

    def end(self):
        """Frames presented after the last key, then the end of the run; its trace."""
        self.wait_frames(self.frame() + SETTLE, "after the last key")
        self.proc.send_signal(signal.SIGTERM)
        status, _ = self.finish("SIGTERM")
        if status != 0:
            fail("%s run: morvek ended with status %d" % (self.tag, status), self.log_path)
        return read_trace(self.trace)


def alt_return(run):
    """Alt+Return, held while frames are presented: those frames' passes took the key
    events (the window's size says nothing here: without a window manager the X server
    leaves a fullscreen window as it was, so config.ini tells at the end)."""
    xdo("keydown", "alt")
    xdo("keydown", "Return")
    pressed_at = time.monotonic()
    run.hold_until(pressed_at, run.frame() + AFTER_CLOSE)
    xdo("keyup", "Return")
    xdo("keyup", "alt")


def play_fullscreen(work, exe, demo, chords):
    """Alt+Return `chords` times; the trace, and config.ini's Fullscreen at the end (each
    switch marks the settings changed, so the exit writes them)."""
    with Run(work, exe, demo, "fullscreen%d" % chords) as run:
        run.open_window()
        for i in range(chords):
            if i:
                run.wait_frames(run.frame() + 30, "between two chords")
            alt_return(run)
        trace = run.end()
    return run, trace


def check_fullscreen(run, trace, reference, chords):
    """What is wrong with a run of Alt+Return chords, or None."""
    config = open(os.path.join(run.dir, "config.ini")).read()
    want = chords % 2
    if not re.search(r"^\s*Fullscreen\s*=\s*%d\s*$" % want, config, re.M):
        return "after %d Alt+Return config.ini does not say Fullscreen = %d:\n%s" % (chords, want, config)
    f = first_difference(trace, reference)
    if f is not None:
        return "after %d Alt+Return the trace leaves the reference at frame %d: %s, not %s" % (
            chords, f, trace[f], reference.get(f))
    return None


def check_rewind(trace, reference, interval):
    """What is wrong with the rewind run (or None), and the frames it opened at and went
    back to: the reference up to the opening, then the reference again from the frame of
    the snapshot one step older than the newest."""
    opened = first_difference(trace, reference)
    if opened is None:
        return "the committed rewind left the trace as it was", 0, 0
    opened -= 1  # frames done when the filmstrip opened
    line = trace[opened + 1]
    matches = [g for g, l in reference.items() if l == line]
    if len(matches) != 1:
        return "the first frame after the commit (%d: %s) matches %d reference frames" % (
            opened + 1, line, len(matches)), opened, 0
    chosen = matches[0] - 1  # the snapshot's frame
    if not interval <= opened - chosen < 2 * interval:
        return "the commit went back from frame %d to %d, not one step older than the newest snapshot (every %d " \
               "frames)" % (opened, chosen, interval), opened, chosen
    for g in sorted(x for x in trace if x > opened):
        want = reference.get(chosen + (g - opened))
        if trace[g] != want:
            return "after the commit to frame %d (opened at %d), frame %d is %s, not the reference's frame %d: %s" % (
                chosen, opened, g, trace[g], chosen + (g - opened), want), opened, chosen
    return None, opened, chosen


def open_overlay(run, key, opened):
    """Presses the key that opens an overlay and waits for the overlay's line in the log."""
    xdo("key", key)
    run.wait_log(opened, key)


def close_held(run, key, closed, what):
    """Presses the key that closes the overlay and holds it past the close: until the
    overlay's line is in the log, the player's press time has passed and frames were
    presented after it."""
    xdo("keydown", key)
    pressed_at = time.monotonic()
    run.wait_log(closed, what)
    run.hold_until(pressed_at, run.frame() + AFTER_CLOSE)
    xdo("keyup", key)


def play_rewind(work, exe, demo):
    with Run(work, exe, demo, "rewind") as run:
        run.open_window()
        open_overlay(run, "F12", "rewind filmstrip OPEN")
        # Left and Return arrive in this order: the step is taken before the commit.
        xdo("key", "Left")
        close_held(run, "Return", "rewind filmstrip CLOSED", "Return in the filmstrip")
        trace = run.end()
    m = re.search(r"\[snes_rewind\] \d+ snapshots every (\d+) frames", run.text())
    if not m:
        fail("the rewind run names no capture interval", run.log_path)
    return run, trace, int(m.group(1))


def play_browser(work, exe, demo):
    with Run(work, exe, demo, "browser") as run:
        run.open_window()
        open_overlay(run, "F11", "save-state browser OPEN")
        # The pad's X (keybinds.ini: S) saves the selected slot.
        xdo("keydown", "s")
        pressed_at = time.monotonic()
        saved = wait_for(lambda: glob.glob(os.path.join(run.dir, "saves", "*.sav")), run.proc)
        remaining = 0.1 - (time.monotonic() - pressed_at)
        if remaining > 0:
            time.sleep(remaining)  # a short press of the player's
        xdo("keyup", "s")
        if not saved:
            run.fail("the pad's X in the browser wrote no slot file")
        close_held(run, "Escape", "save-state browser CLOSED", "Escape in the browser")
        trace = run.end()
    return run, trace, saved


def chord_down(modifier, key):
    xdo("keydown", modifier)
    xdo("keydown", key)
    return time.monotonic()


def chord_up(modifier, key, pressed_at):
    """Ends a chord pressed at pressed_at, held at least the player's press time."""
    remaining = HOLD - (time.monotonic() - pressed_at)
    if remaining > 0:
        time.sleep(remaining)  # the rest of the player's press, not a wait for an effect
    xdo("keyup", key)
    xdo("keyup", modifier)


def saved_line(n):
    """The host log's line of slot n-1's save (n as the browser numbers it)."""
    return "savestate save: Slot %d saved (saves/save%d.sav)" % (n, n - 1)


def play_shift_hotkeys(work, exe, demo):
    """Right Shift+P pauses; Right Shift+F2 and Left Shift+F3 save while it is paused (no frame
    presented between their log lines); Left Shift+P resumes, held until frames were
    presented; Right Shift+F4 saves while the game runs, held until frames were presented."""
    with Run(work, exe, demo, "shift") as run:
        run.open_window()
        chord_up("Shift_R", "p", chord_down("Shift_R", "p"))
        at = chord_down("Shift_R", "F2")
        run.wait_log(saved_line(2), "Right Shift+F2 while paused")
        chord_up("Shift_R", "F2", at)
        paused_at = run.frame()
        at = chord_down("Shift_L", "F3")
        run.wait_log(saved_line(3), "Left Shift+F3 while paused")
        chord_up("Shift_L", "F3", at)
        if run.frame() != paused_at:
            run.fail("Right Shift+P did not pause: frames %d to %d were presented between two saves" % (
                paused_at, run.frame()))
        at = chord_down("Shift_L", "p")
        run.hold_until(at, paused_at + AFTER_CLOSE)
        chord_up("Shift_L", "p", at)
        at = chord_down("Shift_R", "F4")
        run.wait_log(saved_line(4), "Right Shift+F4")
        run.hold_until(at, run.frame() + AFTER_CLOSE)
        chord_up("Shift_R", "F4", at)
        trace = run.end()
    return run, trace


# ---- the slot keys' toasts, read from the presented pictures ----------------------------

def overlay_glyphs(source):
    """{8 row bytes: character} of the overlay's glyph table (font B, characters 32-126),
    read from its source."""
    text = open(source).read()
    table = text[text.index("k_glyphs[95][8]"):]
    rows = re.findall(r"\{((?:0x[0-9A-Fa-f]{2}, ){7}0x[0-9A-Fa-f]{2})\}", table)[:95]
    if len(rows) != 95:
        fail("%s: %d glyphs in the table, not 95" % (source, len(rows)))
    return {tuple(int(v, 16) for v in r.split(", ")): chr(32 + i) for i, r in enumerate(rows)}


TOAST_BACKGROUND = (0x20, 0x20, 0x20)


def toast_text(ppm, glyphs, length):
    """The toast in a presented picture (256 pixels wide, the strip at half size at (2, 2):
    4 pixels of border, then 8 x 8 cells from (4, 4)) read as `length` characters ("?" for
    a cell that is no glyph), or None when no strip of that length is there."""
    try:
        w, h, px = window_support.read_ppm(ppm)
    except (OSError, ValueError, IndexError):
        return None  # not written whole yet
    if len(px) < w * h * 3:
        return None

    def rgb(x, y):
        i = (y * w + x) * 3
        return tuple(px[i:i + 3])

    strip_w = 8 * length + 4
    if any(rgb(x, 2) != TOAST_BACKGROUND for x in range(2, 2 + strip_w)):
        return None
    out = ""
    for c in range(length):
        cell = []
        for r in range(8):
            bits = 0
            for b in range(8):
                p = rgb(4 + 8 * c + b, 4 + r)
                if p == (255, 255, 255):
                    bits |= 1 << b
                elif p != TOAST_BACKGROUND:
                    return None
            cell.append(bits)
        out += glyphs.get(tuple(cell), "?")
    return out


KEEP_PICTURES = 30  # the newest pictures kept while the run waits for a frame or a log line


class ToastRun(Run):
    """A run that writes every presented picture into shots/ from frame START_AT on. The
    pictures are removed as the run goes: those looked at for a toast, and while it waits
    for a frame or a log line all but the newest KEEP_PICTURES."""

    def __init__(self, work, exe, demo, tag, glyphs, config):
        self.shots = os.path.join(work, tag + "_shots")
        os.makedirs(self.shots)
        super().__init__(work, exe, demo, tag, env={"MORVEK_SCREENSHOT_DIR": self.shots,
                                                    "MORVEK_SCREENSHOT_FROM": str(START_AT)}, config=config)
        self.glyphs = glyphs
        self.seen = 0  # pictures before this one were looked at or removed

    def last_present(self):
        lines = window_support.present_lines(self.presents)
        return int(lines[-1][0]) if lines else -1

    def picture(self, index):
        return os.path.join(self.shots, "present_%06d.ppm" % index)

    def prune(self, before):
        """Removes the pictures from self.seen up to (not including) `before`."""
        while self.seen < before:
            try:
                os.remove(self.picture(self.seen))
            except FileNotFoundError:
                pass
            self.seen += 1

    def wait_frames(self, at_least, what):
        if not wait_for(lambda: self.prune(self.last_present() - KEEP_PICTURES) or self.frame() >= at_least,
                        self.proc):
            self.fail("frame %d never came (%s); the last presented was %d" % (at_least, what, self.frame()))

    def wait_log(self, line, what):
        if not wait_for(lambda: self.prune(self.last_present() - KEEP_PICTURES) or line in self.text(), self.proc):
            self.fail("%s: \"%s\" never appeared in the log" % (what, line))

    def expect_toast(self, keys, toast, line):
        """Presses keys (an xdotool chord), then looks at every picture presented after the
        press (each removed once looked at) until one shows the toast, and at the log for
        its line."""
        self.prune(self.last_present() + 1)  # pictures from before the press
        xdo("key", keys)
        found = []

        def look():
            last = self.last_present()
            while self.seen <= last:
                text = toast_text(self.picture(self.seen), self.glyphs, len(toast))
                if text is None and self.seen == last:
                    return False  # its picture may not be whole yet: looked at again
                found.append(text)
                self.prune(self.seen + 1)
                if text == toast:
                    return True
            return False

        if not wait_for(look, self.proc):
            self.fail("%s: no picture after the press showed the toast \"%s\" (read: %s)" % (
                keys, toast, sorted(set(str(t) for t in found))))
        self.wait_log(line, keys)


def other_cartridge_state(work, exe, other):
    """A state of another cartridge: a run of it (no window) with Autosave, which saves the
    autosave at its end. That cartridge has no battery RAM, so "save.srm" is never its own
    and its autosave is saves/saveauto-<CRC-32 of its ROM>.sav."""
    folder = os.path.join(work, "other")
    os.makedirs(folder)
    window_support.copy_morvek(folder, exe, other)
    with open(os.path.join(folder, "config.ini"), "w") as f:
        f.write("[General]\nAutosave = 1\n")
    run = window_support.Morvek(folder, ["demo.sfc"], os.path.join(folder, "morvek.log"),
                                {"SDL_VIDEODRIVER": "dummy", "MORVEK_RUN_FRAMES": "30", "MORVEK_NO_LAUNCHER": "1"},
                                name="other cartridge")
    with run:
        status, _ = run.finish("its 30 frames")
    with open(other, "rb") as f:
        name = "saveauto-%08X.sav" % (zlib.crc32(f.read()) & 0xFFFFFFFF)
    state = os.path.join(folder, "saves", name)
    if status != 0 or not os.path.isfile(state):
        fail("the other cartridge's run (status %d) left no saves/%s" % (status, name), run.log_path)
    return state


RUNAHEAD_FRAMES = 600  # frames presented after the press by which its log line must be in the file


def play_slot_toasts(work, exe, demo, other, glyphs):
    foreign = other_cartridge_state(work, exe, other)
    with ToastRun(work, exe, demo, "toasts", glyphs, "[KeyMap]\nToggleRunAhead = Ctrl+t\n") as run:
        run.open_window()
        saves = os.path.join(run.dir, "saves")
        run.expect_toast("F5", "Slot 5 empty", "savestate load: Slot 5 empty (saves/save4.sav holds no state)")
        run.expect_toast("Shift_R+F2", "Slot 2 saved", saved_line(2))
        run.expect_toast("F2", "Slot 2 loaded", "savestate load: Slot 2 loaded (saves/save1.sav)")
        shutil.copy(foreign, os.path.join(saves, "save2.sav"))
        run.expect_toast("F3", "LOAD FAILED: SLOT 03",
                         "savestate load: LOAD FAILED: SLOT 03 (saves/save2.sav): a state of another cartridge "
                         "(header \"MORVEK SMOKE\"")
        # `saves` a regular file for one save; the folder is put back before the run ends.
        os.rename(saves, saves + ".kept")
        with open(saves, "w") as f:
            f.write("a file where the folder goes\n")
        run.expect_toast("Shift_L+F1", "SAVE FAILED: SLOT 01",
                         "savestate save: SAVE FAILED: SLOT 01 (saves/save0.sav): saves is not a folder")
        os.remove(saves)
        os.rename(saves + ".kept", saves)
        # A line of standard error is in the log file as soon as it is printed.
        pressed = run.frame()
        xdo("key", "ctrl+t")
        line = "[runahead] 1 frame(s)"
        if not wait_for(lambda: line in run.text() or run.frame() > pressed + RUNAHEAD_FRAMES, run.proc) or \
                line not in run.text():
            run.fail("\"%s\" was not in the log %d frames after ToggleRunAhead (pressed at frame %d)" % (
                line, RUNAHEAD_FRAMES, pressed))
        run.end()
    shutil.rmtree(run.shots)
    return run



def main():
    exe, demo, other, overlay_source = sys.argv[1:5]
    glyphs = overlay_glyphs(overlay_source)
    work = tempfile.mkdtemp(prefix="player_keys_", dir=os.getcwd())
    play_slot_toasts(work, exe, demo, other, glyphs)
    once_run, once = play_fullscreen(work, exe, demo, 1)
    full_run, full = play_fullscreen(work, exe, demo, 2)
    rewind_run, rewound, interval = play_rewind(work, exe, demo)
    browser_run, browsed, saved = play_browser(work, exe, demo)
    shift_run, shifted = play_shift_hotkeys(work, exe, demo)

    # The reference: no keys, as far as the longest run went.
    longest = max(max(once), max(full), max(rewound), max(browsed), max(shifted))
    with Run(work, exe, demo, "reference", frames=longest) as ref_run:
        status, text = ref_run.finish("its %d frames" % longest)
    if status != 0 or "RUN_FRAMES reached" not in text:
        fail("reference run: morvek ended with status %d" % status, ref_run.log_path)
    reference = read_trace(ref_run.trace)
    if len(reference) < longest:
        fail("the reference trace holds %d of %d frames" % (len(reference), longest))

    problems = []
    for run, trace, chords in ((once_run, once, 1), (full_run, full, 2)):
        p = check_fullscreen(run, trace, reference, chords)
        if p:
            problems.append((run, p))
    p, opened, chosen = check_rewind(rewound, reference, interval)
    if p:
        problems.append((rewind_run, p))
    f = first_difference(browsed, reference)
    if f is not None:
        problems.append((browser_run, "after the browser the trace leaves the reference at frame %d: %s, not %s" %
                         (f, browsed[f], reference.get(f))))
    f = first_difference(shifted, reference)
    if f is not None:
        problems.append((shift_run, "after the Shift hotkeys the trace leaves the reference at frame %d: %s, not %s" %
                         (f, shifted[f], reference.get(f))))
    if problems:
        for run, p in problems:
            print("FAIL: %s run: %s (log: %s)" % (run.tag, p, run.log_path), file=sys.stderr)
        sys.exit(1)
    print("ok: the slot keys' five toasts read from the pictures, the run-ahead line in the log while playing; "
          "Alt+Return once and twice, %d and %d frames as the reference; rewind opened at frame %d, committed to "
          "%d, %d frames after it as the reference; browser saved %s, %d frames as the reference; Shift hotkeys, %d "
          "frames as the reference" %
          (len(once), len(full), opened, chosen, len([g for g in rewound if g > opened]), os.path.basename(saved[0]),
           len(browsed), len(shifted)))
    shutil.rmtree(work)


main()
