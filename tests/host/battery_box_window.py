#!/usr/bin/env python3
"""A battery save that cannot be written at exit, played by morvek in a window under Xvfb
("saves" is a plain file in the work folder, so the flush at exit fails):

- a player's run (no MORVEK_RUN_FRAMES), ended by the window's close box, and one ended by
  SIGTERM: after the game window closes, an error box titled as the game window appears
  (told apart from the game window by its X window id and by being a dialog), its picture
  shows something (more than one colour), Return answers it, and morvek ends with status 0,
  the log saying "saves: the battery save could not be written: ...";
- a run that ends by itself (MORVEK_RUN_FRAMES=5): it ends on its own, no box ever
  appears, and the log says the failure;
- a run that ends by itself and meets a fatal error (MORVEK_CRASH_TEST=die): it ends with
  status 1 and its "Error: " line, and no box ever appears.

Whichever tool draws the box (SDL's own X11 box under a bare Xvfb, which needs the X
server's core fonts, xfonts-base), it is found as a player sees it: a window with the
game's title. Every wait polls with a generous deadline and
every X tool runs with one (window_support).

usage: battery_box_window.py MORVEK_EXE DEMO_ROM
"""
import os
import shutil
import signal
import sys
import time

import window_support
from window_support import EFFECT_DEADLINE, fail, last_frame, wait_for, xdotool

TITLE = "Elvarin: Vandry Recompiled"
BATTERY_LINE = "saves: the battery save could not be written: saves/save.srm: Not a directory\n"
FATAL_LINE = "Error: MORVEK_CRASH_TEST=die drill\n"

# name, environment over the window test's, how the player ends the run (None: it ends by
# itself, and no box may show; else the box shows and is answered), the exit status, the
# line the log must hold.
CASES = (
    ("close box", {}, "close box", 0, BATTERY_LINE),
    ("SIGTERM", {}, "SIGTERM", 0, BATTERY_LINE),
    ("bounded", {"MORVEK_RUN_FRAMES": "5"}, None, 0, BATTERY_LINE),
    ("bounded fatal", {"MORVEK_RUN_FRAMES": "600", "MORVEK_CRASH_TEST": "die"}, None, 1, FATAL_LINE),
)


def is_dialog(window):
    """Whether the X window says it is a dialog (_NET_WM_WINDOW_TYPE), as an error box
    does and the game window does not."""
    r = window_support.run_tool(["xprop", "-id", str(window), "_NET_WM_WINDOW_TYPE"], check=False)
    return "_NET_WM_WINDOW_TYPE_DIALOG" in r.stdout


def boxes(game):
    """The windows titled exactly as the game that are dialogs and not the game window
    (game: its id, or None when it was never seen). They are looked for among the screen's
    top-level windows (xwininfo): without a window manager every window is one, and
    `xdotool search` does not find SDL's own box (a window without a class)."""
    r = window_support.run_tool(["xwininfo", "-root", "-children"], check=False)
    found = []
    for line in r.stdout.splitlines():
        fields = line.split()
        if not fields or not fields[0].startswith("0x") or ('"%s"' % TITLE) not in line:
            continue
        wid = str(int(fields[0], 16))
        if wid == game:
            continue
        name = xdotool("getwindowname", wid, check=False).stdout.rstrip("\n")
        if name == TITLE and is_dialog(wid):
            found.append(wid)
    return found


def colours(window, path):
    """How many colours the window's picture (xwd) holds; 0 when it cannot be read yet."""
    try:
        _w, _h, px = window_support.shoot(window, path)
    except (window_support.ToolFailed, ValueError):
        return 0
    return len({px[i:i + 3] for i in range(0, len(px), 3)})


def answer_box(run, work, tag, game):
    """Finds the error box, checks its title and its picture, and presses Return to it."""
    found = wait_for(lambda: boxes(game), run.proc)
    if not found:
        run.fail("no error box titled %r appeared" % TITLE)
    box = found[0]
    name = xdotool("getwindowname", box).stdout.rstrip("\n")
    if name != TITLE:
        run.fail("the box is titled %r, not %r" % (name, TITLE))
    shot = os.path.join(work, tag + "_box.xwd")
    if not wait_for(lambda: colours(box, shot) > 1, run.proc):
        run.fail("the box's picture never showed more than one colour")
    # Sent to the box itself (xdotool's XSendEvent): without a window manager nothing
    # gives the box the focus, and SDL's box takes a sent key as a typed one. Sent once: a
    # run that outlived its deadline may already have pressed it.
    xdotool("key", "--window", box, "Return", check=False, tries=1)


def play(work, case):
    name, env, ending, want_status, want_line = case
    tag = name.replace(" ", "_")
    log_path = os.path.join(work, tag + ".log")
    presents = os.path.join(work, tag + "_presents.csv")
    env = dict(env, MORVEK_PRESENT_LOG=presents)
    with window_support.Morvek(work, ["--no-launcher", "demo.sfc"], log_path, env, name=name) as run:
        if ending:
            game = window_support.find_game_window(run.proc)
            if not game:
                run.fail("no game window appeared")
            # The quit is taken once the loop runs (a quit before it is dropped).
            if not wait_for(lambda: last_frame(presents) >= 2, run.proc):
                run.fail("the game presented no frames (the present log's last frame: %d)" % last_frame(presents))
            if ending == "close box":
                window_support.close_window(game)
            else:
                run.proc.send_signal(signal.SIGTERM)
            answer_box(run, work, tag, game)
            status, text = run.finish("the box was answered with Return")
        else:
            # Looked for while the run lasts: the game window is the one window titled
            # so that is no dialog, so any box counts, also one shown before the game
            # window was seen.
            deadline = time.time() + EFFECT_DEADLINE
            while run.proc.poll() is None and time.time() < deadline:
                seen = boxes(None)
                if seen:
                    run.fail("an error box appeared in a run that ends by itself (window %s)" % seen[0])
                time.sleep(0.1)
            status, text = run.finish("its frames", 1)
    if status != want_status:
        fail("%s run: morvek ended with status %d, not %d" % (name, status, want_status), log_path)
    if want_line not in text:
        fail("%s run: the log does not say %r" % (name, want_line), log_path)


def main():
    exe, demo = sys.argv[1], sys.argv[2]
    work = window_support.work_folder("battery_box_", exe, demo)
    with open(os.path.join(work, "saves"), "w") as f:
        f.write("not a folder\n")
    for case in CASES:
        play(work, case)
    print("ok: a player's run showed the battery save's error box and ended on Return, after the close box and "
          "after SIGTERM; runs that end by themselves showed no box and said their failure in the log")
    shutil.rmtree(work)


main()
