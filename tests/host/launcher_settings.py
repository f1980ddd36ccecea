#!/usr/bin/env python3
"""What the live launcher shows and leaves of the player's settings, with the executable
on an X server (run under xvfb-run, 1920x1080), each case in a fresh folder holding a copy
of morvek, the demo cartridge and the launcher's fonts. What the game reads is told by the
settings probe (morvek_settings_probe: the game's reader over config.ini and
config.local.ini, every setting and binding it gives); what the launcher shows, by the
colour of its controls on the screen where its probe file (MORVEK_LAUNCHER_PROBE) says
they are.

- A fresh folder (config.ini made by the first start) and a hand-written file with only
  `[Sound] Volume = 80`: the launcher shows what the game will use (windowed, sharp, 4:3,
  vsync on, integer scaling off; "Personalizado" highlighted on the Play page, since no
  card's every value is shown), and "Salir" with nothing
  touched leaves config.ini byte for byte, with no backup, and the game's settings equal.
- An overlay: `WindowScale = 2`, `Volume = 90` in config.ini and `WindowScale = 4`,
  `Volume = 40` in config.local.ini. The launcher shows the overlay's scale; Escape
  leaves both files as they were. VSync turned off and Escape: config.ini gains
  `VSync = 0` and keeps its own scale and volume, config.local.ini is untouched.
- Input faster than the frames: a click on VSync's "Off" with the pointer moved away in
  the same xdotool command turns VSync off; Right then Space, each pressed and released in
  one command, move the keyboard focus to "On" and press it.
- Comments beside settings: "Salir" with nothing changed keeps
  `WindowScale = 3   # I want 3x, not bigger` and `VSync = 1 # keep vsync` byte for
  byte; in the game one Keypad - (followed by Shift+F1, whose slot file shows the key
  was taken) writes `Volume = 75 # quiet at night` over `Volume = 80 # quiet at night`
  at exit, every other byte as it was.

Every step waits for what it needs with a generous deadline, never for a fixed time.

usage: launcher_settings.py MORVEK_EXE DEMO_ROM FONTS_DIR SETTINGS_PROBE
(MORVEK_LAUNCHER_SETTINGS_CASE=NAME runs only the case of that name: fresh_and_minimal,
card_click, overlay, quick_input, comments.)
"""
import glob
import os
import shutil
import signal
import sys

import window_support
from launcher_probe import Launcher
from window_support import fail, find_game_window, press_key, run_tool, wait_for

COMMENTED = ("[Graphics]\nWindowScale = 3   # I want 3x, not bigger\nVSync = 1 # keep vsync\n\n"
             "[Sound]\nVolume = 80 # quiet at night\n")


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


FOLDERS = []  # the work folders made, removed when every case passed


class Folder:
    """A fresh work folder with the given config.ini and config.local.ini (None: none)."""

    def __init__(self, tag, config=None, local=None):
        self.tag = tag
        self.path = window_support.work_folder("launcher_settings_%s_" % tag, EXE, DEMO, FONTS)
        FOLDERS.append(self.path)
        for name, text in (("config.ini", config), ("config.local.ini", local)):
            if text is not None:
                with open(os.path.join(self.path, name), "w") as f:
                    f.write(text)

    def file(self, name):
        return read_bytes(os.path.join(self.path, name))

    def settings(self):
        """What the game reads here: the settings probe's lines."""
        return run_tool([PROBE], cwd=self.path).stdout


# ---- what the launcher shows -------------------------------------------------------------

ORANGE = (255, 115, 0)      # a chosen card's outline
CHOSEN_OFF = (49, 69, 104)  # the chosen "Off" of a two-state row over the panel


def is_chosen(r, g, b):
    """The chosen option's orange, or the chosen "Off" colour: the state the row is in."""
    return (r > 200 and 80 < g < 140 and b < 40) or all(abs(a - w) <= 8 for a, w in zip((r, g, b), CHOSEN_OFF))


class Screen:
    def __init__(self, run):
        self.w, self.h, self.px = window_support.shoot(run.window, os.path.join(run.work, "launcher.xwd"))

    def at(self, x, y):
        i = (int(y) * self.w + int(x)) * 3
        return tuple(self.px[i:i + 3])

    def chosen(self, item):
        """Whether a button is drawn chosen: most of a strip inside its left edge (left of
        its label, clear of its rounded corners) has the chosen colours."""
        x0, y0, h = item["x"], item["y"], item["h"]
        pixels = [self.at(x0 + dx, y0 + h * f) for dx in (3, 4, 5, 6) for f in (0.35, 0.5, 0.65)]
        return sum(1 for c in pixels if is_chosen(*c)) > len(pixels) * 3 // 4

    def card_chosen(self, item):
        """Whether a preset card has the chosen card's orange outline along its top edge
        (the line lies on the card's first row, give or take a row of smoothing)."""
        def orange(x):
            return any(all(abs(a - w) <= 30 for a, w in zip(self.at(x, item["y"] + dy), ORANGE)) for dy in (-1, 0, 1))
        xs = range(int(item["x"] + item["w"] * 0.25), int(item["x"] + item["w"] * 0.75), 4)
        return sum(1 for x in xs if orange(x)) > len(xs) * 3 // 4


# The Picture page's two-state rows, as the probe names their buttons (the label without
# its "##" id): the row's "Off" and "On" are the first, second, ... of their label.
FULLSCREEN_OFF, FULLSCREEN_ON, VSYNC_OFF, VSYNC_ON = ("Off", 0), ("On", 0), ("Off", 1), ("On", 1)
INTEGER_OFF, INTEGER_ON = ("Off", 2), ("On", 2)


def button(run, p, label):
    """The button of label (a text, or (text, n) for the n-th of that text) on the page."""
    text, n = label if isinstance(label, tuple) else (label, 0)
    found = [it for it in p.items if it["label"] == text and it["panel"] == "RightPanel" and it["kind"] == "button"]
    if len(found) <= n:
        run.fail("no button %r on page %d" % (label, p.window["page"]))
    return found[n]


def check_shown(run, page, chosen, not_chosen=(), combo=None, cards=None):
    """On page (1 Picture, 0 Play): the buttons in chosen drawn chosen, those in
    not_chosen not, the scale combo showing combo, and the card named cards the one
    highlighted."""
    run.page(page)
    p = run.settled("page %d" % page, lambda q: q.window["page"] == page)
    seen = {}

    def look():
        screen = Screen(run)
        for label in list(chosen) + list(not_chosen):
            seen[label] = screen.chosen(button(run, p, label))
        for it in p.items:
            if it["kind"] == "card":
                seen["card " + it["label"]] = screen.card_chosen(it)
        return all(seen[l] for l in chosen) and not any(seen[l] for l in not_chosen) and \
            (cards is None or [k for k, v in seen.items() if k.startswith("card ") and v] == ["card " + cards])

    if not wait_for(look, run.proc):
        run.fail("page %d shows %r; wanted %r chosen, %r not, card %r" % (page, seen, chosen, not_chosen, cards))
    if combo and not p.find(combo, "RightPanel", "combo"):
        run.fail("the scale shows %r, not %r" % ([it["label"] for it in p.items if it["kind"] == "combo"], combo))


def launcher(folder, tag):
    run = Launcher(folder.path, tag, "demo.sfc")
    # The pointer away from the pages, so no button is drawn hovered.
    run_tool(["xdotool", "mousemove", "--window", run.window, "5", "5"])
    return run


def leave(run, how):
    """Salir (the button) or Escape; the run ends with status 0."""
    if how == "Salir":
        p = run.settled("the Salir button", lambda q: q.find("Salir", "RightPanel", "button"))
        run.click(p.find("Salir", "RightPanel", "button"))
    else:
        run.key("Escape")
    status, text = run.finish(how)
    if status != 0 or "launcher: action=1" not in text:
        fail("%s run: %s ended with status %d" % (run.tag, how, status), run.log_path)


def unchanged_run(folder, how, shown):
    """A launcher run in which the player changes nothing: config.ini (and the overlay)
    byte for byte, no backup, the game's settings equal."""
    with launcher(folder, folder.tag) as run:
        before = folder.settings()  # config.ini is there now (a first start made it)
        files = {n: folder.file(n) for n in ("config.ini", "config.local.ini")}
        shown(run)
        leave(run, how)
    for name, was in files.items():
        if folder.file(name) != was:
            fail("%s: %s with nothing changed rewrote %s:\n--- before\n%s\n--- after\n%s" %
                 (folder.tag, how, name, was, folder.file(name)))
    if folder.file("config.ini.bak") is not None:
        fail("%s: %s with nothing changed made config.ini.bak" % (folder.tag, how))
    after = folder.settings()
    if after != before:
        fail("%s: the game reads other settings after the launcher:\n--- before\n%s--- after\n%s" %
             (folder.tag, before, after))
    return files["config.ini"]


def game_shows(run):
    """Windowed, vsync on, 4:3, sharp: the game's own values where the file says nothing."""
    check_shown(run, 0, ["4:3 Original"], ["16:9 (PC/TV)"], cards="Personalizado")
    check_shown(run, 1, [FULLSCREEN_OFF, VSYNC_ON, "4:3 Cl\u00e1sico", "Sharp (N\u00edtido)", INTEGER_OFF],
                [FULLSCREEN_ON, VSYNC_OFF, "Smooth (Suave)", "CRT Scanlines", INTEGER_ON])


# ---- the cases ---------------------------------------------------------------------------

def fresh_and_minimal():
    template = unchanged_run(Folder("fresh"), "Salir", game_shows)
    if not template or b"LinearFiltering" in template:
        fail("the first start's config.ini is not the template:\n%s" % template)
    unchanged_run(Folder("minimal", "[Sound]\nVolume = 80\n"), "Salir", game_shows)


def card_click():
    """A new folder: "Original 1994" clicked sets what it says and is then the card
    highlighted, with integer scaling on the Picture page."""
    folder = Folder("card")
    with launcher(folder, "card") as run:
        p = run.settled("the cards", lambda q: q.find("Original 1994", kind="card"))
        run.click(p.find("Original 1994", kind="card"))
        run_tool(["xdotool", "mousemove", "--window", run.window, "5", "5"])
        run.after(p, "a frame after the click", lambda q: True)
        check_shown(run, 0, ["4:3 Original"], ["16:9 (PC/TV)"], cards="Original 1994")
        check_shown(run, 1, [FULLSCREEN_OFF, "Sharp (N\u00edtido)", INTEGER_ON], [INTEGER_OFF])
        leave(run, "Escape")


def overlay():
    config = "[Graphics]\nWindowScale = 2\n[Sound]\nVolume = 90\n"
    local = "[Graphics]\nWindowScale = 4\n[Sound]\nVolume = 40\n"
    folder = Folder("overlay", config, local)
    unchanged_run(folder, "Escape", lambda run: check_shown(run, 1, [], combo="4x (1440p 2K)"))
    # A change the player makes is written; the overlay's values stay where they are.
    with launcher(folder, "overlay_vsync") as run:
        check_shown(run, 1, [VSYNC_ON])
        p = run.settled("the Picture page", lambda q: q.window["page"] == 1)
        run.click(button(run, p, VSYNC_OFF))
        run_tool(["xdotool", "mousemove", "--window", run.window, "5", "5"])
        run.after(p, "a frame after the click", lambda q: True)
        check_shown(run, 1, [VSYNC_OFF], [VSYNC_ON])
        leave(run, "Escape")
    want = "[Graphics]\nWindowScale = 2\nVSync = 0\n[Sound]\nVolume = 90\n"
    if folder.file("config.ini") != want.encode():
        fail("turning VSync off left config.ini as\n%s\nnot\n%s" % (folder.file("config.ini"), want))
    if folder.file("config.local.ini") != local.encode():
        fail("the launcher changed config.local.ini:\n%s" % folder.file("config.local.ini"))


def quick_input():
    """A click followed at once by a move away (one xdotool command) and keys pressed and
    released at once (keydown K keyup K in one command) are each taken, however slow the
    launcher's frames: the click on "Off" of the VSync row turns it off, Right moves the
    keyboard focus the click left there to "On", and Space presses it."""
    folder = Folder("quick")
    with launcher(folder, "quick") as run:
        check_shown(run, 1, [VSYNC_ON], [VSYNC_OFF])
        p = run.settled("the Picture page", lambda q: q.window["page"] == 1)
        off = button(run, p, VSYNC_OFF)
        x, y = int(off["x"] + off["w"] / 2), int(off["y"] + off["h"] / 2)
        run_tool(["xdotool", "mousemove", "--window", run.window, str(x), str(y), "click", "1",
                  "mousemove", "--window", run.window, "5", "5"], tries=1)
        run.after(p, "a frame after the click", lambda q: True)
        check_shown(run, 1, [VSYNC_OFF], [VSYNC_ON])
        p = run.settled("the Picture page after the click", lambda q: q.window["page"] == 1)
        window_support.xdotool("windowfocus", "--sync", run.window, check=False)
        for key in ("Right", "space"):
            run_tool(["xdotool", "keydown", key, "keyup", key], tries=1)
        run.after(p, "a frame after the keys", lambda q: True)
        check_shown(run, 1, [VSYNC_ON], [VSYNC_OFF])
        leave(run, "Escape")


def comments():
    folder = Folder("comments", COMMENTED)
    unchanged_run(folder, "Salir", lambda run: check_shown(run, 1, [VSYNC_ON], combo="3x (1080p)"))
    # One Keypad - in the game; Shift+F1 after it, whose slot file says the step was taken
    # (the game takes its keys in order).
    log = os.path.join(folder.path, "morvek_game.log")
    with window_support.Morvek(folder.path, ["--no-launcher", "demo.sfc"], log, {"MORVEK_RUN_FRAMES": "36000"},
                               unset=("MORVEK_NO_LAUNCHER",)) as run:
        # Keys go to the window once the game runs its frames: SDL may make the window
        # again for its renderer, so it is looked up after that.
        if not wait_for(lambda: "first frame simulated" in run.text(), run.proc):
            run.fail("the game never ran its first frame")
        window = find_game_window(run.proc)
        if not window:
            run.fail("no game window appeared")
        press_key(window, "KP_Subtract")
        press_key(window, "shift+F1")
        if not wait_for(lambda: glob.glob(os.path.join(folder.path, "saves", "*.sav")), run.proc):
            run.fail("Shift+F1 after Keypad - wrote no slot file")
        run.proc.send_signal(signal.SIGTERM)
        status, _ = run.finish("SIGTERM")
    if status != 0:
        fail("the game ended with status %d" % status, log)
    want = COMMENTED.replace("Volume = 80 # quiet at night", "Volume = 75 # quiet at night")
    if folder.file("config.ini") != want.encode():
        fail("one Keypad - left config.ini as\n%s\nnot\n%s" % (folder.file("config.ini"), want), log)


def main():
    global EXE, DEMO, FONTS, PROBE
    EXE, DEMO, FONTS, PROBE = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    cases = (fresh_and_minimal, card_click, overlay, quick_input, comments)
    only = os.environ.get("MORVEK_LAUNCHER_SETTINGS_CASE")
    for case in cases:
        if only and case.__name__ != only:
            continue
        case()
    print("ok: the launcher showed the game's values and left config.ini as it was (fresh, minimal, overlay), "
          "wrote only VSync over the overlay's values, took a click and keys pressed at once, "
          "and the comments stayed beside their settings")
    for f in FOLDERS:
        shutil.rmtree(f)


main()
