#!/usr/bin/env python3
"""Where the picture lands in the window, on an X server (run under xvfb-run): the stripes
cartridge (red and blue stripes 8 pixels wide over the 256 game columns, nothing black)
in an 800 x 400 window, through the SDL renderer and through OpenGL, looked at with xwd.

- `IgnoreAspectRatio = 1` stretches the picture over the whole window in the 4:3 mode and
  in the 16:9 mode; in 16:9 the game keeps the middle 256 of the 384 columns of the
  widescreen frame, between its black side areas.
- Without it the 4:3 and 16:9 modes are letterboxed to their proportions, centred.

Every window column on the top, middle and bottom rows must show the colour of the picture
column it stretches, give or take one window pixel at a stripe's edge. The composed
picture itself (MORVEK_SCREENSHOT) has the mode's width with the game where the frame puts
it. Alt+W in the first window prints where this title's widescreen is chosen.

usage: window_geometry.py MORVEK_EXE DEMO_ROM STRIPES_ROM
"""
import os
import shutil
import sys

import window_support
from window_support import fail, find_game_window, presented_a_picture, press_key, read_ppm, shoot, wait_for

W, H = 800, 400
FRAMES_CAP = 60 * 60 * 10  # a safety limit only: the test ends each run itself
SHOT_FRAME = 30             # the composed picture looked at (the stripes are up long before)
WIDESCREEN_MESSAGE = ("Widescreen is a per-title presentation setting; choose 16:9 or 16:10 as DisplayAspect in "
                      "config.ini or on the launcher's Picture page.")

# (back-end, DisplayAspect, IgnoreAspectRatio, the picture's rectangle in the window
# (x, y, w, h), the picture's width, the game's columns in it)
CASES = [
    ("SDL", "4:3", 1, (0, 0, 800, 400), 256, (0, 256)),
    ("SDL", "16:9", 1, (0, 0, 800, 400), 384, (64, 320)),
    ("OpenGL", "4:3", 1, (0, 0, 800, 400), 256, (0, 256)),
    ("OpenGL", "16:9", 1, (0, 0, 800, 400), 384, (64, 320)),
    # The letterbox without it: 4:3 of 400 rows is 533 columns, 16:9 is 711.
    ("SDL", "4:3", 0, (133, 0, 533, 400), 256, (0, 256)),
    ("OpenGL", "16:9", 0, (44, 0, 711, 400), 384, (64, 320)),
]


def colour(rgb):
    """'r', 'b', 'k' (black) or '?' for one pixel's (R, G, B)."""
    r, g, b = rgb
    if r > 160 and g < 60 and b < 60:
        return "r"
    if b > 160 and r < 60 and g < 60:
        return "b"
    if r < 40 and g < 40 and b < 40:
        return "k"
    return "?"


def picture_colour(column, game):
    """The colour of a column of the composed picture: the stripes over the game's
    columns, black in the side areas."""
    g0, g1 = game
    if not g0 <= column < g1:
        return "k"
    return "r" if (column - g0) // 8 % 2 == 0 else "b"


def expected_row(rect, width, game):
    """What each window column shows: the picture column under its centre, black outside
    the picture's rectangle."""
    x0, _, rw, _ = rect
    row = []
    for x in range(W):
        if not x0 <= x < x0 + rw:
            row.append("k")
        else:
            row.append(picture_colour(int((x - x0 + 0.5) * width / rw), game))
    return row


def misplaced(seen, want):
    """The window columns whose colour is not the expected one of the column itself or of
    a neighbour (a stripe's edge may land one pixel either way)."""
    bad = []
    for x in range(W):
        near = want[max(0, x - 1):x + 2]
        if seen[x] not in near:
            bad.append(x)
    return bad


def window_rows(window, path):
    """The colours of the top, middle and bottom rows of what the window shows, or None
    while the window is not yet 800 x 400 or shows no stripe."""
    try:
        w, h, px = shoot(window, path)
    except (ValueError, window_support.ToolFailed):
        return None
    if (w, h) != (W, H):
        return None
    rows = {}
    for y in (0, H // 2, H - 1):
        rows[y] = [colour(px[(y * W + x) * 3:(y * W + x) * 3 + 3]) for x in range(W)]
    if not any("r" in r for r in rows.values()):
        return None
    return rows


def spans(row):
    """A row as runs 'colour x0-x1', for the failure message."""
    out, start = [], 0
    for x in range(1, len(row) + 1):
        if x == len(row) or row[x] != row[start]:
            out.append("%s %d-%d" % (row[start], start, x - 1))
            start = x
    return ", ".join(out)


def check_picture(path, width, game, what):
    """The composed picture (MORVEK_SCREENSHOT): the mode's width, the game's columns."""
    w, h, px = read_ppm(path)
    if (w, h) != (width, 224):
        fail("%s: the composed picture is %dx%d, not %dx224" % (what, w, h, width))
    for y in (0, 111, 223):
        row = [colour(px[(y * w + x) * 3:(y * w + x) * 3 + 3]) for x in range(w)]
        want = [picture_colour(x, game) for x in range(w)]
        if row != want:
            fail("%s: row %d of the composed picture is %s, not the game at columns %d-%d" %
                 (what, y, spans(row), game[0], game[1] - 1))


def run(work, stripes, case, first):
    backend, aspect, ignore, rect, width, game = case
    what = "%s, DisplayAspect %s, IgnoreAspectRatio %d" % (backend, aspect, ignore)
    tag = "%s_%s_%d" % (backend, aspect.replace(":", "x"), ignore)
    with open(os.path.join(work, "config.ini"), "w") as f:
        f.write("[Graphics]\nOutputMethod = %s\nDisplayAspect = %s\nIgnoreAspectRatio = %d\nWindowSize = %dx%d\n"
                "LinearFiltering = 0\n[Sound]\nEnableAudio = 0\n" % (backend, aspect, ignore, W, H))
    presents = os.path.join(work, "presents_%s.csv" % tag)
    shot = os.path.join(work, "picture_%s.ppm" % tag)
    log_path = os.path.join(work, "morvek_%s.log" % tag)
    env = {"MORVEK_PRESENT_LOG": presents, "MORVEK_RUN_FRAMES": str(FRAMES_CAP), "MORVEK_SCREENSHOT": shot,
           "MORVEK_SCREENSHOT_FRAME": str(SHOT_FRAME)}
    with window_support.Morvek(work, ["--no-launcher", stripes], log_path, env, name=what) as morvek:
        proc = morvek.proc
        window = find_game_window(proc)
        if not window:
            morvek.fail("no game window appeared")
        if not wait_for(lambda: presented_a_picture(presents), proc):
            morvek.fail("no picture was presented")
        xwd = os.path.join(work, "window_%s.xwd" % tag)
        # The picture is still: two looks in a row that agree are what the window shows.
        last = []

        def settled():
            rows = window_rows(window, xwd)
            same = rows is not None and rows == (last[0] if last else None)
            last[:] = [rows]
            return rows if same else None
        rows = wait_for(settled, proc)
        if not rows:
            morvek.fail("the window never showed the stripes steadily (last look: %s)" %
                        ({y: spans(r) for y, r in last[0].items()} if last and last[0] else "no stripes"))
        if first:
            press_key(window, "alt+w")
            if not wait_for(lambda: WIDESCREEN_MESSAGE in morvek.text(), proc):
                morvek.fail("Alt+W printed no '%s'" % WIDESCREEN_MESSAGE)
        if not wait_for(lambda: os.path.exists(shot) and os.path.getsize(shot) >= 15 + width * 224 * 3, proc):
            morvek.fail("no composed picture at frame %d" % SHOT_FRAME)
        proc.terminate()  # SDL turns it into a quit
        status, text = morvek.finish("SIGTERM")
    if status != 0:
        fail("%s: morvek ended with status %d" % (what, status), log_path)
    want_backend = "opengl" if backend == "OpenGL" else "sdl"
    if "renderer initialized: %s\n" % want_backend not in text:
        fail("%s: the %s back-end was not used" % (what, want_backend), log_path)
    check_picture(shot, width, game, what)
    want = expected_row(rect, width, game)
    for y, seen in rows.items():
        bad = misplaced(seen, want)
        if bad:
            fail("%s: window row %d shows %s; the picture should fill %s: %s (columns %s differ)" %
                 (what, y, spans(seen), rect, spans(want), bad[:12]))
    print("ok: %s: the picture fills %s" % (what, rect))


def main():
    exe, demo, stripes = sys.argv[1], sys.argv[2], sys.argv[3]
    work = window_support.work_folder("window_geometry_", exe, demo)
    shutil.copy(stripes, os.path.join(work, "stripes.sfc"))
    for i, case in enumerate(CASES):
        run(work, "stripes.sfc", case, i == 0)
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
