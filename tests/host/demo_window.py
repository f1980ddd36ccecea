#!/usr/bin/env python3
"""The demo cartridge played by morvek in a window on an X server (run under xvfb-run):
a screenshot of the window shows the demo's picture, Start pressed on the keyboard
(xdotool) changes what the window shows, and the sound SDL's "disk" audio driver wrote is
not silence.

usage: demo_window.py MORVEK_EXE DEMO_ROM
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

FRAMES = 720  # about 12 s paced: room for the shots and the key press


def fail(msg):
    print("FAIL: " + msg, file=sys.stderr)
    sys.exit(1)


def read_ppm(path):
    """(width, height, list of (r, g, b)) of a binary PPM."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        fail("%s is not an 8-bit binary PPM" % path)
    w, h = int(fields[1]), int(fields[2])
    px = data[at:at + w * h * 3]
    return w, h, [tuple(px[i:i + 3]) for i in range(0, len(px), 3)]


def colour_counts(pixels):
    counts = {}
    for p in pixels:
        counts[p] = counts.get(p, 0) + 1
    return counts


def shoot(window, path):
    subprocess.run(["import", "-window", window, "-depth", "8", path], check=True)
    return read_ppm(path)


def main():
    exe, demo = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="demo_window_", dir=os.getcwd())
    shutil.copy(exe, os.path.join(work, "morvek"))
    shutil.copy(demo, os.path.join(work, "demo.sfc"))
    audio = os.path.join(work, "audio.raw")
    env = dict(os.environ, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=audio,
               MORVEK_RUN_FRAMES=str(FRAMES))
    env.pop("MORVEK_NO_LAUNCHER", None)
    log = open(os.path.join(work, "morvek.log"), "w")
    proc = subprocess.Popen(["./morvek", "demo.sfc"], cwd=work, env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        window = None
        deadline = time.time() + 10
        while not window and time.time() < deadline and proc.poll() is None:
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Recompiled"],
                               capture_output=True, text=True)
            ids = r.stdout.split()
            window = ids[0] if ids else None
            time.sleep(0.1)
        if not window:
            fail("no game window appeared")
        time.sleep(2.0)
        w, h, before = shoot(window, os.path.join(work, "before.ppm"))
        time.sleep(0.5)
        _, _, still = shoot(window, os.path.join(work, "still.ppm"))
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        subprocess.run(["xdotool", "keydown", "Return"], check=True)
        time.sleep(0.3)
        subprocess.run(["xdotool", "keyup", "Return"], check=True)
        time.sleep(1.0)
        _, _, after = shoot(window, os.path.join(work, "after.ppm"))
        status = proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
        log.close()
    text = open(os.path.join(work, "morvek.log")).read()
    if status != 0 or "exit: RUN_FRAMES reached after %d frames" % FRAMES not in text:
        fail("morvek ended with status %d:\n%s" % (status, text))

    # The picture: the demo's background of several colours fills the middle of the window.
    counts = colour_counts(before)
    lit = sum(n for c, n in counts.items() if c != (0, 0, 0))
    if len(counts) < 2 or lit < w * h // 2:
        fail("the window shows no picture: %d colours, %d of %d pixels lit" % (len(counts), lit, w * h))

    # Start: the picture after the press holds colours (over 1 %% of the window) that
    # neither picture before it shows; the demo's motion alone changes none.
    seen = set(counts) | set(colour_counts(still))
    new = {c: n for c, n in colour_counts(after).items() if c not in seen and n > w * h // 100}
    if not new:
        fail("pressing Start changed nothing visible")

    # The sound: the disk driver's samples are not silence.
    with open(audio, "rb") as f:
        raw = f.read()
    samples = struct.unpack("<%dh" % (len(raw) // 2), raw[:len(raw) // 2 * 2])
    peak = max((abs(s) for s in samples), default=0)
    if len(samples) < 32000 or peak < 1000:
        fail("the audio is silent: %d samples, peak %d" % (len(samples), peak))
    print("ok: %d colours, Start showed %d new colours, %d audio samples, peak %d"
          % (len(counts), len(new), len(samples), peak))
    shutil.rmtree(work)


main()
