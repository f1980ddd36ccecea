#!/usr/bin/env python3
"""morvek's presentation settings through the executable, headless: with FrameBlend = 1
every picture of the MORVEK_SCREENSHOT_DIR series is the floor of the byte-wise mean of
that frame's and the previous frame's pictures of a FrameBlend = 0 run (the demo plays the
same way every run); and with OutputMethod = OpenGL on a context Mesa will not give (its
version held below 3.3), the game still runs, on the SDL renderer, after one line that
says why.

usage: present_runs.py MORVEK_EXE DEMO_ROM
"""
import os
import shutil
import subprocess
import sys
import tempfile

from window_support import read_ppm

FIRST, LAST = 150, 200  # frames compared; the demo's picture is up and moving by then


def fail(msg, log=""):
    print("FAIL: " + msg, file=sys.stderr)
    if log:
        print(log, file=sys.stderr)
    sys.exit(1)


def morvek(work, config, env_extra):
    shutil.rmtree(os.path.join(work, "saves"), ignore_errors=True)  # the demo counts its boots
    with open(os.path.join(work, "config.ini"), "w") as f:
        f.write(config)
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", **env_extra)
    r = subprocess.run(["./morvek", "--no-launcher", "demo.sfc"], cwd=work, env=env, capture_output=True,
                       text=True, timeout=300)
    return r.returncode, r.stdout + r.stderr


def series(work, tag, blend):
    shots = os.path.join(work, tag)
    os.makedirs(shots)
    status, log = morvek(work, "[Graphics]\nOutputMethod = SDL\nFrameBlend = %d\n" % blend,
                         {"SDL_VIDEODRIVER": "dummy", "MORVEK_RUN_FRAMES": str(LAST),
                          "MORVEK_SCREENSHOT_DIR": shots, "MORVEK_SCREENSHOT_FROM": str(FIRST - 1),
                          "MORVEK_SCREENSHOT_TO": str(LAST)})
    if status != 0:
        fail("the FrameBlend = %d run ended with status %d" % (blend, status), log)
    if blend and "frame blending on ([Graphics] FrameBlend)" not in log:
        fail("FrameBlend = 1 did not switch blending on", log)
    pictures = {}
    with open(os.path.join(shots, "presents.csv")) as f:
        for line in f.read().splitlines()[1:]:
            present, frame = line.split(",")[:2]
            w, h, px = read_ppm(os.path.join(shots, "present_%06d.ppm" % int(present)))
            pictures[int(frame)] = px
    return pictures


def main():
    exe, demo = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="present_runs_", dir=os.getcwd())
    shutil.copy(exe, os.path.join(work, "morvek"))
    shutil.copy(demo, os.path.join(work, "demo.sfc"))

    plain = series(work, "plain", 0)
    blended = series(work, "blended", 1)
    changed = 0
    for frame in range(FIRST, LAST + 1):
        if frame not in plain or frame - 1 not in plain or frame not in blended:
            fail("frame %d or the one before is missing from the series" % frame)
        a, b = plain[frame - 1], plain[frame]
        want = bytes((x + y) >> 1 for x, y in zip(a, b))
        if blended[frame] != want:
            fail("frame %d blended is not the floor mean of frames %d and %d" % (frame, frame - 1, frame))
        changed += a != b
    if changed == 0:
        fail("the demo's pictures did not change between frames: the comparison shows nothing")

    status, log = morvek(work, "[Graphics]\nOutputMethod = OpenGL\n",
                         {"SDL_VIDEODRIVER": "offscreen", "MESA_GL_VERSION_OVERRIDE": "3.2",
                          "MORVEK_RUN_FRAMES": "10"})
    if status != 0 or "Failed to create OpenGL context: " not in log or \
            log.count("[video] OpenGL is not available (") != 1 or "renderer initialized: sdl\n" not in log:
        fail("an OpenGL context that cannot be had: status %d" % status, log)
    shutil.rmtree(work)
    print("ok: %d blended frames are floor means (%d changed); without a context the game runs on SDL" %
          (LAST - FIRST + 1, changed))


if __name__ == "__main__":
    main()
