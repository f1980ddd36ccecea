#!/usr/bin/env python3
"""A player's way through the launcher and back into the game, with the executable on an
X server (run under xvfb_run.sh, 1920x1080), in a fresh folder holding a copy of morvek,
the demo cartridge and the assets the build puts beside the executable (fonts, shader
presets):

1. A game run that changes the volume and quits (MORVEK_VOLUME_DEMO steps it down at
   frame 60, MORVEK_RUN_FRAMES ends the run at frame 90): config.ini is written at exit,
   with the new volume, no input source nobody chose and the gamepad still on.
2. `./morvek --launcher demo.sfc`: in the launcher window the Picture tab is clicked, then
   "CRT Scanlines" (found on the screen by the launcher's own colours), and Return plays;
   the game that follows draws on OpenGL and ends after its frames. config.ini then holds
   the crt-soft Shader line, `EnableGamepad1 = true` and `OutputMethod = OpenGL`, and
   config.ini.bak is the file from before this run, byte for byte.
3. A second start of the game (a 512 x 448 window of square pixels and Ctrl+P for the
   Screenshot hotkey, both from config.local.ini) draws through the preset: in the
   screenshot each line of the picture is a bright window row over a darker one.
4. The launcher opened again shows "CRT Scanlines" chosen on the Picture page.

Every step waits for what it needs with a generous deadline, never for a fixed time, and
a failure says what it waited for and what it saw.

usage: launcher_journey.py MORVEK_EXE DEMO_ROM ASSETS_DIR
"""
import os
import shutil
import struct
import sys

import window_support
from window_support import (LAUNCHER_TITLE as TITLE, Morvek, fail, find_launcher_window,
                            presented_a_picture, press_key, read_text, wait_for, whole_screenshots, xdotool as xdo)

CRT_LINE = "Shader = assets/shaders/crt-soft.glslp\n"
SHOT_W, SHOT_H = 512, 448


def start(work, tag, args, extra_env):
    return Morvek(work, args, os.path.join(work, "morvek_%s.log" % tag), extra_env,
                  unset=("MORVEK_NO_LAUNCHER", "MORVEK_LAUNCHER_REFUSE_FULLSCREEN", "MORVEK_RUN_FRAMES",
                         "MORVEK_VOLUME_DEMO", "MORVEK_PRESENT_LOG"))


# ---- the screen ------------------------------------------------------------------------

class Screen:
    def __init__(self, work):
        self.w, self.h, self.px = window_support.shoot("root", os.path.join(work, "screen.xwd"))

    def at(self, x, y):
        i = (y * self.w + x) * 3
        return tuple(self.px[i:i + 3])

    def runs(self, y, x0, test, min_len):
        """The runs [start, end) of pixels on row y from x0 on that pass test(r, g, b),
        at least min_len long."""
        out, start, px = [], None, self.px
        i = (y * self.w + x0) * 3
        for x in range(x0, self.w + 1):
            ok = x < self.w and test(px[i], px[i + 1], px[i + 2])
            i += 3
            if ok and start is None:
                start = x
            elif not ok and start is not None:
                if x - start >= min_len:
                    out.append((start, x))
                start = None
        return out


PANEL_BG = (16, 24, 40)   # the right panel's child background
MAIN_BG = (12, 18, 31)    # the window's background


def near(r, g, b, want, tol=2):
    return abs(r - want[0]) <= tol and abs(g - want[1]) <= tol and abs(b - want[2]) <= tol


def widget(r, g, b):
    return not near(r, g, b, PANEL_BG) and not near(r, g, b, MAIN_BG)


def chosen(r, g, b):
    """The chosen option's orange (1.0, 0.45, 0.0 at alpha 0.95 over the panel)."""
    return r > 200 and 80 < g < 140 and b < 40


def underline(r, g, b):
    return near(r, g, b, (255, 120, 0), 3)


def selected_tab(screen):
    """The underline of the selected tab (x0, x1, y), the longest one on the upper half."""
    best = None
    for y in range(0, screen.h // 2):
        for r in screen.runs(y, 0, underline, 30):
            if best is None or r[1] - r[0] > best[1] - best[0]:
                best = (r[0], r[1], y)
    return best


def tabs(screen):
    """The tab buttons (x0, x1) and the row y through them, left to right, or None."""
    line = selected_tab(screen)
    if not line:
        return None
    y = line[2] - 20  # the underline lies 2 pixels below a tab 36 high
    found = screen.runs(y, max(0, line[0] - 5), widget, 40)
    # The selected tab (Play, or Picture) first: the underline spans it.
    return found, y, line


def picture_filter_row(screen, x0, top):
    """The filter row of the Picture page (three buttons, the last the widest: "Sharp",
    "Smooth", "CRT Scanlines") below y = top: (y, [buttons]) through its middle, or None."""
    band = []
    for y in range(top, screen.h - 120):
        segs = screen.runs(y, x0, widget, 40)
        if len(segs) == 3 and segs[2][1] - segs[2][0] > segs[0][1] - segs[0][0] + 8:
            band.append((y, segs))
        elif band:
            break
    if len(band) < 10:
        return None
    return band[len(band) // 2]


def click(proc, work, button, y, changed, what, log_path):
    """Clicks the middle of the button (x0, x1) on row y and waits for the effect
    changed(screen), which is returned."""
    x = (button[0] + button[1]) // 2
    xdo("mousemove", "--sync", x, y)
    xdo("click", 1)
    seen = wait_for(lambda: changed(Screen(work)), proc)
    if not seen:
        fail("clicking %s at %d,%d changed nothing on the screen" % (what, x, y), log_path)
    return seen


def open_picture_page(proc, work, log_path):
    """Clicks the Picture tab; the filter row once the page shows."""
    found = wait_for(lambda: (lambda t: t if t and len(t[0]) >= 2 else None)(tabs(Screen(work))), proc)
    if not found:
        fail("the launcher never showed its four tabs (the selected tab's underline and the buttons beside it)",
             log_path)
    segs, y, line = found
    if not (segs[0][0] <= line[0] + 5 and segs[0][1] >= line[1] - 5):
        fail("the tabs beside the underline at %r are %r" % (line, segs), log_path)
    picture = segs[1]
    x0 = segs[0][0] - 5

    def on_picture(screen):
        now = selected_tab(screen)
        if not now or now[0] < picture[0] - 5 or now[1] > picture[1] + 5:
            return None
        return picture_filter_row(screen, x0, line[2] + 10)

    row = click(proc, work, picture, y, on_picture, "the Picture tab", log_path)
    return row, x0, line[2] + 10


def crt_chosen(screen, row):
    y, segs = row
    x0, x1 = segs[2]
    pixels = [screen.at(x, y + dy) for x in range(x0 + 3, x1 - 3) for dy in (-8, 0, 8)]
    return sum(1 for c in pixels if chosen(*c)) > len(pixels) // 2


# ---- the journey ----------------------------------------------------------------------

def volume_run(work):
    with start(work, "volume", ["--no-launcher", "demo.sfc"],
               {"MORVEK_VOLUME_DEMO": "60", "MORVEK_RUN_FRAMES": "90"}) as run:
        if not window_support.find_game_window(run.proc):
            if run.proc.poll() is None:
                fail("the game window never appeared", run.log_path)
        status, text = run.finish("its 90 frames")
    if status != 0:
        fail("the volume run ended with status %d" % status, run.log_path)
    config = read_text(os.path.join(work, "config.ini"))
    if "Volume = 95\n" not in config:
        fail("the changed volume is not in config.ini:\n" + config, run.log_path)
    if "SourceP" in config or "EnableGamepad1 = true\n" not in config:
        fail("the exit wrote an input source nobody chose, or turned the gamepad off:\n" + config)
    return config


def crt_run(work, before):
    with start(work, "crt", ["--launcher", "demo.sfc"], {"MORVEK_RUN_FRAMES": "120"}) as run:
        window = find_launcher_window(run.proc)
        if not window:
            fail("no window named %r appeared" % TITLE, run.log_path)
        row, x0, top = open_picture_page(run.proc, work, run.log_path)
        y, segs = row
        crt = segs[2]
        if crt_chosen(Screen(work), row):
            fail("CRT Scanlines was chosen before the click: the file said otherwise", run.log_path)

        def crt_now(screen):
            r = picture_filter_row(screen, x0, top)
            return r if r and crt_chosen(screen, r) else None

        click(run.proc, work, crt, y, crt_now, "CRT Scanlines", run.log_path)
        press_key(window, "Return")
        status, text = run.finish("Play and the game's 120 frames")
    if status != 0 or "launcher: action=0" not in text:
        fail("the launcher run ended with status %d" % status, run.log_path)
    if "renderer initialized: opengl" not in text or "Shaders are supported only" in text or \
            "Unable to read file" in text:
        fail("the game after Play did not draw through the preset on OpenGL", run.log_path)
    config = read_text(os.path.join(work, "config.ini"))
    for line in (CRT_LINE, "EnableGamepad1 = true\n", "OutputMethod = OpenGL\n"):
        if line not in config:
            fail("config.ini lacks %r after the run:\n%s" % (line, config), run.log_path)
    backup = read_text(os.path.join(work, "config.ini.bak"))
    if backup != before:
        fail("config.ini.bak is not the file from before the run:\n--- before\n%s--- .bak\n%s" % (before, backup))


def read_bmp_rows(path):
    """The screenshot's rows, top first, as lists of (r, g, b)."""
    data = open(path, "rb").read()
    fields = struct.unpack_from("<2sIIIIiiHH", data, 0)
    if fields[0] != b"BM" or fields[5] != SHOT_W or fields[6] != SHOT_H or fields[8] != 32:
        fail("%s: header %r" % (path, fields))
    rows = []
    for y in range(SHOT_H):
        at = 54 + (SHOT_H - 1 - y) * SHOT_W * 4
        row = data[at:at + SHOT_W * 4]
        rows.append(sum(row[i] + row[i + 1] + row[i + 2] for i in range(0, len(row), 4)) / SHOT_W)
    return rows


def shader_run(work):
    with open(os.path.join(work, "config.local.ini"), "w") as f:
        f.write("[Graphics]\nWindowSize = 512x448\nDisplayAspect = 1:1\n[KeyMap]\nScreenshot = Ctrl+p\n")
    presents = os.path.join(work, "presents.csv")
    with start(work, "shader", ["--no-launcher", "demo.sfc"],
               {"MORVEK_PRESENT_LOG": presents, "MORVEK_RUN_FRAMES": "36000"}) as run:
        window = window_support.find_game_window(run.proc)
        if not window:
            fail("no game window appeared", run.log_path)
        if not wait_for(lambda: presented_a_picture(presents), run.proc):
            fail("the game never presented a picture that is not black", run.log_path)
        xdo("windowfocus", "--sync", window)
        xdo("key", "ctrl+p")
        shots = wait_for(lambda: whole_screenshots(work, SHOT_W, SHOT_H), run.proc)
        if not shots:
            fail("Ctrl+P left no screenshot", run.log_path)
        run.proc.terminate()
        status, text = run.finish("SIGTERM")
    if status != 0 or "renderer initialized: opengl" not in text:
        fail("the second start did not run on OpenGL (status %d)" % status, run.log_path)
    rows = read_bmp_rows(shots[0])
    # Each line of the picture covers two window rows: where the preset draws scanlines,
    # the first is bright and the second darker.
    lit = [(rows[2 * n], rows[2 * n + 1]) for n in range(SHOT_H // 2) if rows[2 * n] > 60]
    alternating = sum(1 for bright, dark in lit if dark < bright * 0.92)
    if len(lit) < 50 or alternating < len(lit) * 0.9:
        fail("the screenshot's rows do not alternate bright and dark: %d of %d lit lines do (first pairs %r)" %
             (alternating, len(lit), [(round(a), round(b)) for a, b in lit[:8]]), run.log_path)
    os.remove(os.path.join(work, "config.local.ini"))
    return alternating, len(lit)


def read_back_run(work):
    with start(work, "readback", ["--launcher", "demo.sfc"], {"MORVEK_RUN_FRAMES": "36000"}) as run:
        window = find_launcher_window(run.proc)
        if not window:
            fail("no launcher window appeared the second time", run.log_path)
        row, _, _ = open_picture_page(run.proc, work, run.log_path)
        if not crt_chosen(Screen(work), row):
            fail("the launcher's filter does not read back as CRT Scanlines", run.log_path)
        press_key(window, "Escape")
        status, _ = run.finish("Escape")
    if status != 0:
        fail("the launcher ended with status %d after Escape" % status, run.log_path)
    if CRT_LINE not in read_text(os.path.join(work, "config.ini")):
        fail("the launcher's own rewrite lost the crt-soft Shader line")


def main():
    exe, demo, assets = sys.argv[1], sys.argv[2], sys.argv[3]
    work = window_support.work_folder("launcher_journey_", exe, demo, os.path.join(assets, "fonts"))
    window_support.copy_assets(work, "shaders", os.path.join(assets, "shaders"), ("crt-soft.glslp", "crt-soft.glsl"))
    before = volume_run(work)
    crt_run(work, before)
    alternating, lit = shader_run(work)
    read_back_run(work)
    print("ok: the launcher's CRT choice stood after the game (Shader, EnableGamepad1, OutputMethod, one backup), "
          "%d of %d lit lines alternate bright and dark, and the launcher reads it back" % (alternating, lit))
    shutil.rmtree(work)


main()
