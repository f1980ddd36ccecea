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
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import window_support
from window_support import run_tool, wait_for

TITLE = "Elvarin: Vandry \u2014 Launcher"
CRT_LINE = "Shader = assets/shaders/crt-soft.glslp\n"
SHOT_W, SHOT_H = 512, 448


def fail(msg, log_path=None):
    print("FAIL: " + msg, file=sys.stderr)
    if log_path and os.path.exists(log_path):
        print(open(log_path, errors="replace").read(), file=sys.stderr)
    sys.exit(1)


def read_text(path):
    return open(path, errors="replace").read() if os.path.exists(path) else "<missing>"


def start(work, tag, args, extra_env):
    env = dict(os.environ, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy")
    for name in ("MORVEK_NO_LAUNCHER", "MORVEK_LAUNCHER_REFUSE_FULLSCREEN", "MORVEK_RUN_FRAMES",
                 "MORVEK_VOLUME_DEMO", "MORVEK_PRESENT_LOG"):
        env.pop(name, None)
    env.update(extra_env)
    log_path = os.path.join(work, "morvek_%s.log" % tag)
    log = open(log_path, "w")
    proc = subprocess.Popen(["./morvek"] + args, cwd=work, env=env, stdout=log, stderr=subprocess.STDOUT)
    return proc, log, log_path


def finish(proc, log, log_path, what):
    """Waits for the program to end by itself; its status and log."""
    try:
        status = proc.wait(timeout=window_support.EFFECT_DEADLINE)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail("morvek did not end after %s" % what, log_path)
    log.close()
    return status, read_text(log_path)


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


def xdo(*args):
    run_tool(["xdotool"] + [str(a) for a in args])


def launcher_window(proc):
    def look():
        r = run_tool(["xdotool", "search", "--onlyvisible", "--name", "Launcher"], check=False)
        for wid in r.stdout.split():
            name = run_tool(["xdotool", "getwindowname", wid], check=False).stdout
            if name.rstrip("\n") == TITLE:
                return wid
        return None
    return wait_for(look, proc)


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
    proc, log, log_path = start(work, "volume", ["--no-launcher", "demo.sfc"],
                                {"MORVEK_VOLUME_DEMO": "60", "MORVEK_RUN_FRAMES": "90"})
    try:
        if not window_support.find_game_window(proc):
            if proc.poll() is None:
                fail("the game window never appeared", log_path)
        status, text = finish(proc, log, log_path, "its 90 frames")
    finally:
        if proc.poll() is None:
            proc.kill()
    if status != 0:
        fail("the volume run ended with status %d" % status, log_path)
    config = read_text(os.path.join(work, "config.ini"))
    if "Volume = 95\n" not in config:
        fail("the changed volume is not in config.ini:\n" + config, log_path)
    if "SourceP" in config or "EnableGamepad1 = true\n" not in config:
        fail("the exit wrote an input source nobody chose, or turned the gamepad off:\n" + config)
    return config


def crt_run(work, before):
    proc, log, log_path = start(work, "crt", ["--launcher", "demo.sfc"], {"MORVEK_RUN_FRAMES": "120"})
    try:
        window = launcher_window(proc)
        if not window:
            fail("no window named %r appeared" % TITLE, log_path)
        row, x0, top = open_picture_page(proc, work, log_path)
        y, segs = row
        crt = segs[2]
        if crt_chosen(Screen(work), row):
            fail("CRT Scanlines was chosen before the click: the file said otherwise", log_path)

        def crt_now(screen):
            r = picture_filter_row(screen, x0, top)
            return r if r and crt_chosen(screen, r) else None

        click(proc, work, crt, y, crt_now, "CRT Scanlines", log_path)
        xdo("windowfocus", "--sync", window)
        xdo("key", "--window", window, "Return")
        status, text = finish(proc, log, log_path, "Play and the game's 120 frames")
    finally:
        if proc.poll() is None:
            proc.kill()
    if status != 0 or "launcher: action=0" not in text:
        fail("the launcher run ended with status %d" % status, log_path)
    if "renderer initialized: opengl" not in text or "Shaders are supported only" in text or \
            "Unable to read file" in text:
        fail("the game after Play did not draw through the preset on OpenGL", log_path)
    config = read_text(os.path.join(work, "config.ini"))
    for line in (CRT_LINE, "EnableGamepad1 = true\n", "OutputMethod = OpenGL\n"):
        if line not in config:
            fail("config.ini lacks %r after the run:\n%s" % (line, config), log_path)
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
    proc, log, log_path = start(work, "shader", ["--no-launcher", "demo.sfc"],
                                {"MORVEK_PRESENT_LOG": presents, "MORVEK_RUN_FRAMES": "36000"})
    pattern = os.path.join(work, "screenshots", "screenshot_*.bmp")
    try:
        window = window_support.find_game_window(proc)
        if not window:
            fail("no game window appeared", log_path)

        def pictured():
            if not os.path.exists(presents):
                return False
            lines = open(presents).read().splitlines()[1:]
            return any(line.count(",") == 4 and line.split(",")[3] != "00000000" for line in lines)

        if not wait_for(pictured, proc):
            fail("the game never presented a picture that is not black", log_path)
        xdo("windowfocus", "--sync", window)
        xdo("key", "ctrl+p")
        if not wait_for(lambda: any(os.path.getsize(p) == 54 + SHOT_W * SHOT_H * 4 for p in glob.glob(pattern)),
                        proc):
            fail("Ctrl+P left no screenshot", log_path)
        proc.terminate()
        status, text = finish(proc, log, log_path, "SIGTERM")
    finally:
        if proc.poll() is None:
            proc.kill()
    if status != 0 or "renderer initialized: opengl" not in text:
        fail("the second start did not run on OpenGL (status %d)" % status, log_path)
    rows = read_bmp_rows(glob.glob(pattern)[0])
    # Each line of the picture covers two window rows: where the preset draws scanlines,
    # the first is bright and the second darker.
    lit = [(rows[2 * n], rows[2 * n + 1]) for n in range(SHOT_H // 2) if rows[2 * n] > 60]
    alternating = sum(1 for bright, dark in lit if dark < bright * 0.92)
    if len(lit) < 50 or alternating < len(lit) * 0.9:
        fail("the screenshot's rows do not alternate bright and dark: %d of %d lit lines do (first pairs %r)" %
             (alternating, len(lit), [(round(a), round(b)) for a, b in lit[:8]]), log_path)
    os.remove(os.path.join(work, "config.local.ini"))
    return alternating, len(lit)


def read_back_run(work):
    proc, log, log_path = start(work, "readback", ["--launcher", "demo.sfc"], {"MORVEK_RUN_FRAMES": "36000"})
    try:
        window = launcher_window(proc)
        if not window:
            fail("no launcher window appeared the second time", log_path)
        row, _, _ = open_picture_page(proc, work, log_path)
        if not crt_chosen(Screen(work), row):
            fail("the launcher's filter does not read back as CRT Scanlines", log_path)
        xdo("windowfocus", "--sync", window)
        xdo("key", "--window", window, "Escape")
        status, _ = finish(proc, log, log_path, "Escape")
    finally:
        if proc.poll() is None:
            proc.kill()
    if status != 0:
        fail("the launcher ended with status %d after Escape" % status, log_path)
    if CRT_LINE not in read_text(os.path.join(work, "config.ini")):
        fail("the launcher's own rewrite lost the crt-soft Shader line")


def main():
    exe, demo, assets = sys.argv[1], sys.argv[2], sys.argv[3]
    work = tempfile.mkdtemp(prefix="launcher_journey_", dir=os.getcwd())
    shutil.copy(exe, os.path.join(work, "morvek"))
    shutil.copy(demo, os.path.join(work, "demo.sfc"))
    for sub, names in (("fonts", ("LatoLatin-Bold.ttf", "LatoLatin-Regular.ttf")),
                       ("shaders", ("crt-soft.glslp", "crt-soft.glsl"))):
        os.makedirs(os.path.join(work, "assets", sub))
        for name in names:
            shutil.copy(os.path.join(assets, sub, name), os.path.join(work, "assets", sub, name))
    before = volume_run(work)
    crt_run(work, before)
    alternating, lit = shader_run(work)
    read_back_run(work)
    print("ok: the launcher's CRT choice stood after the game (Shader, EnableGamepad1, OutputMethod, one backup), "
          "%d of %d lit lines alternate bright and dark, and the launcher reads it back" % (alternating, lit))
    shutil.rmtree(work)


main()
