#!/usr/bin/env python3
"""Both renderers through morvek itself: every public picture cartridge in
../shared/roms/ppu/ runs twice, with NewRenderer = 1 (the whole-line renderer) and
NewRenderer = 0 (the per-pixel renderer), DisplayAspect = 0 (no side margins, which would
force the whole-line path on), and MORVEK_SCREENSHOT writes the frame shown after FRAME
frames. ImageMagick's `compare -metric AE` counts the pixels that differ: every pair must
be identical unless the cartridge is listed in ALLOWED with the reason the two renderers
may draw it apart.

usage: renderer_compare.py MORVEK_EXE SHARED_DIR
A missing picture folder skips (exit 77) unless CI=true, where it fails.
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

from window_support import run_tool

FRAME = 200  # the slowest of these cartridges has drawn its picture by then

# Cartridges whose two pictures may differ, with why. Empty: none differs today.
ALLOWED = {}


def fail(msg):
    print("FAIL: " + msg, file=sys.stderr)
    sys.exit(1)


def shoot(exe, work, rom, new_renderer):
    """Runs morvek on rom with one renderer; the path of the PPM it wrote."""
    folder = os.path.join(work, "%s.%d" % (os.path.basename(rom), new_renderer))
    os.makedirs(folder)
    with open(os.path.join(folder, "config.ini"), "w") as f:
        f.write("[General]\nDisableFrameDelay = 1\n[Graphics]\nNewRenderer = %d\nDisplayAspect = 0\n"
                "[Sound]\nEnableAudio = 0\n" % new_renderer)
    shot = os.path.join(folder, "shot.ppm")
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", MORVEK_RUN_FRAMES=str(FRAME + 1),
               MORVEK_SCREENSHOT=shot, MORVEK_SCREENSHOT_FRAME=str(FRAME))
    r = subprocess.run([exe, "--config", os.path.join(folder, "config.ini"), "--no-launcher", rom], cwd=folder,
                       env=env, capture_output=True, text=True, timeout=300)
    if r.returncode != 0 or not os.path.exists(shot):
        return None, "morvek ended with status %d on %s:\n%s" % (r.returncode, rom, r.stderr[-2000:])
    return shot, None


def differing_pixels(a, b):
    r = run_tool(["compare", "-metric", "AE", a, b, "null:"], check=False)
    # compare prints the count on standard error; status 1 only means "they differ".
    if r.returncode not in (0, 1):
        fail("compare failed on %s and %s: %s" % (a, b, r.stderr))
    return int(float(r.stderr.split()[0]))


def compare_one(exe, work, rom):
    whole, err = shoot(exe, work, rom, 1)
    if err:
        return rom, None, err
    pixel, err = shoot(exe, work, rom, 0)
    if err:
        return rom, None, err
    return rom, differing_pixels(whole, pixel), None


def main():
    exe, shared = os.path.abspath(sys.argv[1]), sys.argv[2]
    top = os.path.join(shared, "roms", "ppu")
    roms = sorted(os.path.join(d, f) for d, _, files in os.walk(top) for f in files if f.endswith(".sfc"))
    if not roms:
        msg = "no picture cartridges under %s" % top
        if os.environ.get("CI") == "true":
            fail(msg)
        print("SKIP: " + msg)
        sys.exit(77)
    if not shutil.which("compare"):
        fail("ImageMagick's compare is not installed")
    work = tempfile.mkdtemp(prefix="renderer_compare_", dir=os.getcwd())
    failures, listed = [], []
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for rom, diff, err in pool.map(lambda r: compare_one(exe, work, r), roms):
            name = os.path.relpath(rom, top)
            if err:
                failures.append(err)
            elif diff and name not in ALLOWED:
                failures.append("%s: %d pixels differ between the renderers" % (name, diff))
            elif diff:
                listed.append("%s: %d pixels differ (%s)" % (name, diff, ALLOWED[name]))
    for line in listed:
        print("allowed: " + line)
    if failures:
        fail("\n".join(failures))
    print("ok: %d cartridges, both renderers identical%s" % (len(roms), " but the allowed" if listed else ""))
    shutil.rmtree(work)


main()
