#!/usr/bin/env python3
"""The demo cartridge played by morvek in a window on an X server (run under xvfb-run):
a screenshot of the window shows the demo's picture, Start pressed on the keyboard
(xdotool) changes what the window shows, and the sound SDL's "disk" audio driver wrote is
not silence.

The demo plays the same way every run, so the key press is judged against a run without
it: the pictures presented (their CRCs in MORVEK_PRESENT_LOG) are the same frame for frame
until the press, and differ after it.

Every step waits for what it needs (the picture in the window, the frame count in the
present log) with a generous deadline, never for a fixed time: the key is held until the
program has presented ten more frames, so a loaded machine cannot make it miss the press,
and a run ends when the test has what it needs (SIGTERM, which SDL turns into a quit), so
a slow test cannot miss the run either.

usage: demo_window.py MORVEK_EXE DEMO_ROM
"""
import os
import shutil
import signal
import struct
import sys

import window_support
from window_support import fail, last_frame, presented_crcs, wait_for

FRAMES_CAP = 60 * 60 * 10  # a safety limit only: the test ends each run itself
SHOT_AT = 60     # the first screenshot after this many frames (the picture is up by then)
PRESS_AT = 120   # the press comes after this many frames (the runs agree until then)
AFTER = 240      # frames presented after the press before the run is ended
END_AT = 420     # no run ends before this frame


def shoot(window, path):
    """(width, height, raw RGB bytes) of what the window shows (xwd, which waits on no
    event of the window)."""
    try:
        return window_support.shoot(window, path)
    except (ValueError, window_support.ToolFailed) as e:
        fail(str(e))


def colour_counts(px, stride=1):
    """Pixels per (r, g, b) colour, of every stride-th pixel."""
    counts = {}
    for i in range(0, len(px) - 2, 3 * stride):
        c = px[i:i + 3]
        counts[c] = counts.get(c, 0) + 1
    return counts


def picture_seen(shot, stride=1):
    """(colours, lit pixels, pixels looked at) and whether that is the demo's picture:
    at least three colours, at least half of the pixels not black."""
    counts = colour_counts(shot[2], stride)
    seen = sum(counts.values())
    lit = sum(n for c, n in counts.items() if c != b"\0\0\0")
    return (len(counts), lit, seen), len(counts) >= 3 and lit >= seen // 2


def play(work, tag, press, end_at):
    """One run in the window, ended once frame end_at (and, with the press, AFTER frames
    after it) was presented; the screenshots taken, the presented frames' CRCs and the
    last frame the run had to reach."""
    shutil.rmtree(os.path.join(work, "saves"), ignore_errors=True)  # the demo counts its boots
    audio = os.path.join(work, "audio_%s.raw" % tag)
    presents = os.path.join(work, "presents_%s.csv" % tag)
    shots = []
    with window_support.Morvek(work, ["demo.sfc"], os.path.join(work, "morvek_%s.log" % tag),
                               {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": audio,
                                "MORVEK_RUN_FRAMES": str(FRAMES_CAP), "MORVEK_PRESENT_LOG": presents},
                               unset=("MORVEK_NO_LAUNCHER",)) as run:
        proc, log_path = run.proc, run.log_path

        def reach(frame, what):
            if not wait_for(lambda: last_frame(presents) >= frame, proc):
                fail("%s did not reach frame %d (the present log's last frame: %d)"
                     % (what, frame, last_frame(presents)), log_path)

        window = window_support.find_game_window(proc)
        if not window:
            fail("no game window appeared", log_path)
        reach(SHOT_AT, "the %s run" % tag)
        before = os.path.join(work, "%s_before.xwd" % tag)
        seen = []

        def picture_up():
            s = shoot(window, before)
            seen[:] = [picture_seen(s, 97)[0]]
            return s if picture_seen(s, 97)[1] else None

        shot = wait_for(picture_up, proc)
        if not shot:
            fail("the window shows no picture: waited for 3 colours over half of the window, saw "
                 "(colours, lit, looked at) %s" % (seen[0] if seen else "no screenshot"), log_path)
        shots.append(shot)
        end = end_at
        if press:
            reach(PRESS_AT, "the run")
            window_support.xdotool("windowfocus", "--sync", window)
            window_support.xdotool("keydown", "Return")
            held_from = last_frame(presents)
            held = wait_for(lambda: last_frame(presents) >= held_from + 10, proc)
            window_support.xdotool("keyup", "Return")
            if not held:
                fail("the run ended while Start was held (held from frame %d, the present log's last frame: %d)"
                     % (held_from, last_frame(presents)), log_path)
            shots.append(shoot(window, os.path.join(work, "%s_after.xwd" % tag)))
            end = max(end_at, held_from + AFTER)
        reach(end, "the %s run" % tag)
        proc.send_signal(signal.SIGTERM)
        status, text = run.finish("SIGTERM")
    if status != 0 or "exit: SDL_QUIT event after" not in text:
        fail("morvek ended with status %d" % status, log_path)
    crcs = presented_crcs(presents)
    return shots, crcs, audio, end


def main():
    exe, demo = sys.argv[1], sys.argv[2]
    work = window_support.work_folder("demo_window_", exe, demo)
    # The run with the press first: the run without it then goes as far.
    shots, pressed, _, end = play(work, "pressed", True, END_AT)
    _, plain, audio, _ = play(work, "plain", False, end)

    # The picture: the demo's background, text and sprites fill the window.
    (colours, lit, seen), ok = picture_seen(shots[0])
    if not ok:
        fail("the window shows no picture: %d colours, %d of %d pixels lit" % (colours, lit, seen))
    if shots[1][2] == shots[0][2]:
        fail("the window shows a still picture")

    # Start: the same frames as the run without the press, until the press.
    frames = sorted(f for f in set(plain) & set(pressed) if f <= END_AT)
    if len(frames) < END_AT * 9 // 10:
        fail("only %d of the first %d frames were presented in both runs" % (len(frames), END_AT))
    frames = sorted(set(plain) & set(pressed))
    differ = [f for f in frames if plain[f] != pressed[f]]
    if not differ:
        fail("pressing Start changed nothing visible")
    first = differ[0]
    if first < PRESS_AT or any(plain[f] == pressed[f] for f in frames if f > first + 60):
        fail("the runs part at frame %d and do not stay apart" % first)

    # The sound: the disk driver's samples are not silence.
    with open(audio, "rb") as f:
        raw = f.read()
    samples = struct.unpack("<%dh" % (len(raw) // 2), raw[:len(raw) // 2 * 2])
    peak = max((abs(s) for s in samples), default=0)
    if len(samples) < 32000 or peak < 1000:
        fail("the audio is silent: %d samples, peak %d" % (len(samples), peak))
    print("ok: %d colours; Start changed the picture from frame %d on; %d audio samples, peak %d"
          % (colours, first, len(samples), peak))
    shutil.rmtree(work)


main()
