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
program has presented ten more frames, so a loaded machine cannot make it miss the press.

usage: demo_window.py MORVEK_EXE DEMO_ROM
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import window_support
from window_support import wait_for

FRAMES = 600  # about 10 s paced: room for the shots and the key press
PRESS_AT = 120  # the press comes after this many frames (the runs agree until then)


def fail(msg):
    print("FAIL: " + msg, file=sys.stderr)
    sys.exit(1)


def read_ppm(path):
    """(width, height, list of (r, g, b)) of a binary PPM."""
    try:
        w, h, px = window_support.read_ppm(path)
    except ValueError as e:
        fail(str(e))
    return w, h, [tuple(px[i:i + 3]) for i in range(0, len(px), 3)]


def colour_counts(pixels):
    counts = {}
    for p in pixels:
        counts[p] = counts.get(p, 0) + 1
    return counts


def shoot(window, path):
    subprocess.run(["import", "-window", window, "-depth", "8", path], check=True)
    return read_ppm(path)


def last_frame(presents):
    """The frame number of the last whole line of the present log, 0 before the first."""
    try:
        with open(presents) as f:
            lines = f.read().split("\n")[1:-1]
    except OSError:
        return 0
    return int(lines[-1].split(",")[1]) if lines else 0


def has_picture(shot):
    w, h, px = shot
    counts = colour_counts(px)
    lit = sum(n for c, n in counts.items() if c != (0, 0, 0))
    return len(counts) >= 3 and lit >= w * h // 2


def play(work, tag, press):
    """One run in the window; the screenshots taken, and the presented frames' CRCs."""
    shutil.rmtree(os.path.join(work, "saves"), ignore_errors=True)  # the demo counts its boots
    audio = os.path.join(work, "audio_%s.raw" % tag)
    presents = os.path.join(work, "presents_%s.csv" % tag)
    env = dict(os.environ, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=audio,
               MORVEK_RUN_FRAMES=str(FRAMES), MORVEK_PRESENT_LOG=presents)
    env.pop("MORVEK_NO_LAUNCHER", None)
    log_path = os.path.join(work, "morvek_%s.log" % tag)
    log = open(log_path, "w")
    proc = subprocess.Popen(["./morvek", "demo.sfc"], cwd=work, env=env, stdout=log, stderr=subprocess.STDOUT)
    shots = []
    try:
        window = window_support.find_game_window(proc)
        if not window:
            fail("no game window appeared")
        before = os.path.join(work, "%s_before.ppm" % tag)
        shot = wait_for(lambda: (lambda s: s if has_picture(s) else None)(shoot(window, before)), proc)
        if not shot:
            fail("the window shows no picture")
        shots.append(shot)
        if press:
            if not wait_for(lambda: last_frame(presents) >= PRESS_AT, proc):
                fail("the run did not reach frame %d" % PRESS_AT)
            subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
            subprocess.run(["xdotool", "keydown", "Return"], check=True)
            held_from = last_frame(presents)
            held = wait_for(lambda: last_frame(presents) >= held_from + 10, proc)
            subprocess.run(["xdotool", "keyup", "Return"], check=True)
            if not held:
                fail("the run ended while Start was held")
            shots.append(shoot(window, os.path.join(work, "%s_after.ppm" % tag)))
        status = proc.wait(timeout=900)
    finally:
        if proc.poll() is None:
            proc.kill()
        log.close()
    text = open(log_path).read()
    if status != 0 or "exit: RUN_FRAMES reached after %d frames" % FRAMES not in text:
        fail("morvek ended with status %d:\n%s" % (status, text))
    crcs = {}
    with open(presents) as f:
        next(f)
        for line in f:
            fields = line.strip().split(",")
            crcs[int(fields[1])] = fields[3]
    return shots, crcs, audio


def main():
    exe, demo = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="demo_window_", dir=os.getcwd())
    shutil.copy(exe, os.path.join(work, "morvek"))
    shutil.copy(demo, os.path.join(work, "demo.sfc"))
    plain_shots, plain, audio = play(work, "plain", False)
    shots, pressed, _ = play(work, "pressed", True)

    # The picture: the demo's background, text and sprites fill the window.
    w, h, before = shots[0]
    counts = colour_counts(before)
    lit = sum(n for c, n in counts.items() if c != (0, 0, 0))
    if len(counts) < 3 or lit < w * h // 2:
        fail("the window shows no picture: %d colours, %d of %d pixels lit" % (len(counts), lit, w * h))
    if shots[1][2] == before:
        fail("the window shows a still picture")

    # Start: the same frames as the run without the press, until the press.
    frames = sorted(set(plain) & set(pressed))
    if len(frames) < FRAMES * 9 // 10:
        fail("only %d frames were presented in both runs" % len(frames))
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
          % (len(counts), first, len(samples), peak))
    shutil.rmtree(work)


main()
