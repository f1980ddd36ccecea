#!/usr/bin/env python3
"""The live launcher of the executable on an X server (run under xvfb-run, 1920x1080), read
back through its probe file (MORVEK_LAUNCHER_PROBE: every panel, control and text of the
last frame with its rectangle, and the loop's counts of frames drawn, events taken and
the launcher's clock):

- Layout, at 1280 x 720 (the windowed seam), at 1920 x 1080 (full screen), at 1280 x 720
  reached with F11 from full screen, at 1600 x 1000 and at 1213 x 682 (the window
  resized; the second is a window on a 1280 x 720 screen with a desktop's panels): on
  every page, with and without a ROM, no control or text overlaps another or leaves its
  panel or the window, and every button's and card's label fits inside it. Alt+Enter toggles
  the window as F11 does (the footer says so) and does not start the game.
- Idle, the launcher draws no more frames than the display's refresh allows over the
  stretch its own clock measures; moving the mouse a hundred times does not raise the
  frames above that either, though every move is taken as an event.
- The Controls page shows the keys of keybinds.ini beside the executable and of [KeyMap]
  and [GamepadMap] in config.ini, changed from the defaults, each inside its column.
- Without zenity or kdialog on PATH, "Examinar..." opens the built-in file browser; Escape
  closes it and leaves the launcher working; opened again, it lists the .sfc files of a
  folder (no other files), a ROM picked in it and opened becomes the launcher's ROM, and
  Enter starts the game with it.
- The window titles reach the X server as UTF-8: _NET_WM_NAME is UTF8_STRING ("Elvarin:
  Vandry — Launcher"), WM_NAME a Latin-1 STRING; the game window's title too.

Every step waits for what it needs with a generous deadline, never for a fixed time, and
every outside tool runs through window_support.run_tool.

usage: launcher_fit_window.py MORVEK_EXE DEMO_ROM FONTS_DIR
"""
import os
import shutil
import signal
import sys

import window_support
from launcher_probe import PAGES, Launcher
from window_support import LAUNCHER_TITLE as TITLE, fail, run_tool, wait_for

# Rectangles are ImGui's, in fractions of a pixel; edges that touch are not an overlap.
SLACK = 0.75

KEYBINDS = ("[player1]\nup = W\ndown = S\nleft = A\nright = D\nb = Space\nx = Q\ny = E\n"
            "l = 1\nr = 2\nselect = Tab\nstart = Backspace\n")
CONFIG = ("[KeyMap]\nFullscreen = F9, Ctrl+Return\nScreenshot = Ctrl+p\n"
          "[GamepadMap]\nFullscreen = Back+Start\n")
# The Controls page's cells these files give (action, keyboard, gamepad).
EXPECTED_ROWS = [
    ("Mover personaje", "W / S / A / D", "D-Pad y Stick Izquierdo"),
    ("Confirmar / Hablar / Acci\u00f3n", "Espacio", "A (Cruz)"),
    ("Men\u00fa de Objetos / Magia", "Q / E", "Y (Tri\u00e1ngulo) / X (Cuadrado)"),
    ("Cambiar l\u00edder / Fila", "1 / 2 / Tab", "LB (L1) / RB (R1) / Back / Select"),
    ("Men\u00fa Principal / Pausa", "Backspace", "Start / Options"),
    ("Pantalla Completa", "F9 / Ctrl + Enter", "Back / Select + Start / Options"),
]


def overlap(a, b):
    return (min(a["x"] + a["w"], b["x"] + b["w"]) - max(a["x"], b["x"]) > SLACK and
            min(a["y"] + a["h"], b["y"] + b["h"]) - max(a["y"], b["y"]) > SLACK)


def inside(item, box):
    return (item["x"] >= box["x"] - SLACK and item["y"] >= box["y"] - SLACK and
            item["x"] + item["w"] <= box["x"] + box["w"] + SLACK and
            item["y"] + item["h"] <= box["y"] + box["h"] + SLACK)


# The Play page's line that names the ROM's path: a path longer than the panel is wide
# runs to the panel's edge and is cut there, as the read-only field beside it scrolls,
# so only its part inside the panel is laid out (all of it at a short path).
ROM_LINE = "ROM detectada y verificada: "


def clipped_to(item, box):
    right = min(item["x"] + item["w"], box["x"] + box["w"])
    return dict(item, w=max(0.0, right - item["x"]))


def layout_faults(p):
    """What is wrong with the frame's layout, as sentences; empty when nothing is."""
    faults = []
    win = {"x": 0.0, "y": 0.0, "w": p.window["w"], "h": p.window["h"]}
    panels = {it["label"]: it for it in p.items if it["kind"] == "panel"}
    for name in ("SNESLauncherMain", "LeftBanner", "RightPanel"):
        if name not in panels:
            faults.append("no panel %s" % name)
        elif not inside(panels[name], win):
            faults.append("panel %s %s leaves the window" % (name, panels[name]))
    shown = [it for it in p.items if it["kind"] not in ("panel", "cell") and it["panel"] == "RightPanel"]
    if "RightPanel" in panels:
        shown = [clipped_to(it, panels["RightPanel"]) if it["label"].startswith(ROM_LINE) else it for it in shown]
    if len(shown) < 10:
        faults.append("only %d items in the right panel" % len(shown))
    for it in shown:
        if "RightPanel" in panels and not inside(it, panels["RightPanel"]):
            faults.append("%s %r %s leaves the right panel %s" % (it["kind"], it["label"], it, panels["RightPanel"]))
        if not inside(it, win):
            faults.append("%s %r leaves the window" % (it["kind"], it["label"]))
        if it["kind"] in ("button", "card") and it["text_w"] > it["w"] + SLACK:
            faults.append("%s %r needs %.1f pixels, has %.1f" % (it["kind"], it["label"], it["text_w"], it["w"]))
    for i, a in enumerate(shown):
        for b in shown[i + 1:]:
            if overlap(a, b):
                faults.append("%s %r %s overlaps %s %r %s" % (a["kind"], a["label"], a, b["kind"], b["label"], b))
    for it in p.items:
        if it["kind"] == "cell" and it["text_w"] > it["w"] + SLACK:
            faults.append("the cell %r needs %.1f pixels, its column has %.1f" % (it["label"], it["text_w"], it["w"]))
    return faults


def check_pages(run, what, size, button):
    """Every page at the window size: a sound layout, the large button's label."""
    for index in range(len(PAGES)):
        run.page(index)
        p = run.settled("page %s at %dx%d" % (PAGES[index], size[0], size[1]),
                        lambda q: q.window["page"] == index and (q.window["w"], q.window["h"]) == size)
        faults = layout_faults(p)
        if faults:
            run.fail("%s, page %s at %dx%d (scale %.3f):\n  %s" % (what, PAGES[index], size[0], size[1],
                                                               p.window["scale"], "\n  ".join(faults)))
        if not p.find(button, "RightPanel", "button"):
            run.fail("%s: no button %r on page %s" % (what, button, PAGES[index]))


def frames_within_refresh(run, p0, p1, what):
    elapsed = p1.counts["clock"] - p0.counts["clock"]
    frames = p1.counts["frames"] - p0.counts["frames"]
    allowed = elapsed * p1.counts["hz"] / 1000.0 + 1
    print("%s: %d frames, %d events over %.0f ms of the launcher's clock (refresh %d Hz allows %.1f)" % (
        what, frames, p1.counts["events"] - p0.counts["events"], elapsed, p1.counts["hz"], allowed))
    if frames > allowed:
        run.fail("%s: %d frames in %.0f ms, more than the %d Hz refresh allows" % (what, frames, elapsed,
                                                                                    p1.counts["hz"]))


def xprop_title(window):
    """(type, text) of _NET_WM_NAME and WM_NAME, as the X server holds them ({} for a
    window that is gone)."""
    r = run_tool(["xprop", "-id", window, "_NET_WM_NAME", "WM_NAME"], env=dict(os.environ, LC_ALL="C.UTF-8"),
                 check=False)
    props = {}
    for line in r.stdout.splitlines():
        name, _, rest = line.partition("(")
        kind, _, value = rest.partition(") = ")
        props[name.strip()] = (kind, value.strip().strip('"'))
    return props


def check_title(run, window, want, find=None):
    """Waits for the window's titles to be want in UTF-8 (_NET_WM_NAME) and in Latin-1
    (WM_NAME). SDL makes the game window again (another X window) when its renderer needs
    another kind of window, with SDL's own title properties until morvek publishes them
    again, so the check looks the window up again with find, when given, and waits for
    the effect rather than taking the first look."""
    latin1 = want.replace("\u2014", "-")
    seen = []

    def published():
        props = xprop_title((find() if find else None) or window)
        seen[:] = [props]
        return props.get("_NET_WM_NAME") == ("UTF8_STRING", want) and props.get("WM_NAME") == ("STRING", latin1)

    if not wait_for(published, run.proc, 60):
        run.fail("the titles never became _NET_WM_NAME UTF8_STRING %r and WM_NAME STRING %r; last seen: %r"
                 % (want, latin1, seen[0] if seen else None))


def windowed_run(work):
    """1280 x 720 without a ROM: title, layout, Controls, idle and busy frames, resize."""
    with Launcher(work, "windowed", "missing.sfc", {"MORVEK_LAUNCHER_REFUSE_FULLSCREEN": "1"}) as run:
        check_title(run, run.window, TITLE)
        check_pages(run, "windowed without a ROM", (1280, 720), "  SELECCIONAR ROM  ")
        # Controls: the changed files, each cell inside its column.
        run.page(2)
        p = run.settled("the Controls page", lambda q: q.window["page"] == 2)
        cells = [it["label"] for it in p.items if it["kind"] == "cell"]
        rows = [tuple(cells[i:i + 3]) for i in range(0, len(cells), 3)]
        for want in EXPECTED_ROWS:
            if want not in rows:
                run.fail("the Controls page has no row %r; it shows %r" % (want, rows))
        # Idle: the launcher's own clock over a stretch of at least 3 s without input.
        p0 = run.read()
        p1 = run.wait("3 s of the launcher's clock", lambda q: q.counts["clock"] >= p0.counts["clock"] + 3000)
        frames_within_refresh(run, p0, p1, "idle")
        # Busy: a hundred mouse moves in one go are all taken, the frames stay within the refresh.
        moves = []
        for i in range(100):
            moves += ["mousemove", "--window", run.window, str(500 + i * 5), str(300 + (i % 7) * 20)]
        p2 = run.read()
        run_tool(["xdotool"] + moves)
        p3 = run.wait("the moves taken", lambda q: q.counts["events"] >= p2.counts["events"] + 100)
        p3 = run.wait("the frames after the moves", lambda q: q.counts["clock"] >= p3.counts["clock"] + 500)
        frames_within_refresh(run, p2, p3, "busy")
        # A resized window lays the pages out again at its size.
        run_tool(["xdotool", "windowsize", run.window, "1600", "1000"])
        run.wait("the window at 1600 x 1000", lambda q: (q.window["w"], q.window["h"]) == (1600, 1000))
        check_pages(run, "resized without a ROM", (1600, 1000), "  SELECCIONAR ROM  ")
        # Smaller than 1280 x 720: the footer's note stays below the pages.
        run_tool(["xdotool", "windowsize", run.window, "1213", "682"])
        run.wait("the window at 1213 x 682", lambda q: (q.window["w"], q.window["h"]) == (1213, 682))
        check_pages(run, "resized to a window on a 1280 x 720 screen, without a ROM", (1213, 682),
                    "  SELECCIONAR ROM  ")
        run.quit()


def fullscreen_run(work):
    """Full screen with a ROM, then F11 to the 1280 x 720 window the scale fits again."""
    with Launcher(work, "fullscreen", "demo.sfc") as run:
        check_pages(run, "full screen with a ROM", (1920, 1080), "  JUGAR (Play)  ")
        p0 = run.read()
        run.key("F11")
        p = run.after(p0, "the window at 1280 x 720", lambda q: (q.window["w"], q.window["h"]) == (1280, 720))
        if abs(p.window["scale"] - 0.8) > 0.001:
            run.fail("the 1280 x 720 window lays out at scale %.3f, not 0.8" % p.window["scale"])
        check_pages(run, "F11 from full screen with a ROM", (1280, 720), "  JUGAR (Play)  ")
        run_tool(["xdotool", "windowsize", run.window, "1213", "682"])
        run.wait("the window at 1213 x 682", lambda q: (q.window["w"], q.window["h"]) == (1213, 682))
        check_pages(run, "a window on a 1280 x 720 screen, with a ROM", (1213, 682), "  JUGAR (Play)  ")
        # Alt+Enter toggles the window back, as the footer says, and does not start the game.
        p0 = run.read()
        run.key("alt+Return")
        run.after(p0, "full screen again after Alt+Enter", lambda q: (q.window["w"], q.window["h"]) == (1920, 1080))
        if "launcher: action=" in run.text():
            run.fail("Alt+Enter ended the launcher")
        run.quit()


def browser_run(work):
    """The built-in browser for "Examinar...", without a desktop file chooser."""
    roms = os.path.join(work, "roms")
    os.makedirs(roms)
    shutil.copy(os.path.join(work, "demo.sfc"), os.path.join(roms, "picked.sfc"))
    with open(os.path.join(roms, "notes.txt"), "w") as f:
        f.write("not a ROM\n")
    picked = os.path.join(roms, "picked.sfc")
    with Launcher(work, "browser", "missing.sfc", {"MORVEK_LAUNCHER_REFUSE_FULLSCREEN": "1"}) as run:
        p = run.page(0)

        def browse(p):
            run.click(p.find("Examinar...", "RightPanel", "button"))
            return run.after(p, "the built-in browser", lambda q: q.find("roms/", "FileBrowser"))

        # Escape closes the browser, not the launcher, and the launcher takes clicks again.
        p = browse(p)
        run.key("Escape")
        p = run.after(p, "the browser closed", lambda q: not q.browser() and not q.browsing)
        run.click(p.find("Audio", "RightPanel", "button"))
        p = run.after(p, "the Audio page after the browser", lambda q: q.window["page"] == 3)
        run.click(p.find("Play", "RightPanel", "button"))
        p = run.after(p, "the Play page", lambda q: q.window["page"] == 0)
        # Opened again: into roms/, pick the ROM, open it.
        p = browse(p)
        run.click(p.find("roms/", "FileBrowser"))
        p = run.after(p, "the roms folder listed",
                      lambda q: q.find("picked.sfc", "FileBrowser") and q.browsing["folder"] == roms)
        if p.find("notes.txt", "FileBrowser"):
            run.fail("the browser lists notes.txt among the ROMs")
        run.click(p.find("picked.sfc", "FileBrowser"))
        p = run.after(p, "picked.sfc in the file name field", lambda q: q.browsing and q.browsing["file"] == picked)
        run.click(p.find("Open", "FileBrowser"))
        p = run.after(p, "the picked ROM", lambda q: not q.browser() and q.window["rom"] == picked and q.window["rom_ok"])
        if not p.find("  JUGAR (Play)  ", "RightPanel", "button"):
            run.fail("the picked ROM did not make the large button play")
        # Enter plays it.
        run.key("Return")
        game = window_support.find_game_window(run.proc)
        if not game:
            run.fail("Enter opened no game window")
        check_title(run, game, "Elvarin: Vandry Recompiled", lambda: window_support.find_game_window(run.proc, 5))
        run.plays(picked)


def main():
    exe, demo, fonts = sys.argv[1], sys.argv[2], sys.argv[3]
    work = window_support.work_folder("launcher_fit_window_", exe, demo, fonts)
    with open(os.path.join(work, "config.ini"), "w") as f:
        f.write(CONFIG)
    with open(os.path.join(work, "keybinds.ini"), "w") as f:
        f.write(KEYBINDS)
    windowed_run(work)
    fullscreen_run(work)
    browser_run(work)
    print("ok: the launcher fits at 1280x720, 1600x1000, 1213x682 and 1920x1080, draws within the refresh, shows the "
          "changed bindings, picks a ROM with its built-in browser, and its titles reach X as UTF-8")
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
