"""What the tests that listen to morvek share: a run of the executable in a work folder
with SDL's "disk" audio driver capturing its sound, and a tone's share of that sound (a
Goertzel filter at the tone against the signal's whole energy and a neighbour)."""
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile


def fail(msg):
    print("FAIL: " + msg, file=sys.stderr)
    sys.exit(1)


def work_folder(prefix, exe, rom, rom_name):
    """A fresh folder below the current one with a copy of the executable and the ROM."""
    work = tempfile.mkdtemp(prefix=prefix, dir=os.getcwd())
    shutil.copy(exe, os.path.join(work, "morvek"))
    shutil.copy(rom, os.path.join(work, rom_name))
    return work


def capture(work, rom_name, frames, env=None):
    """Runs ./morvek on the ROM for `frames` frames with dummy video and the disk audio
    driver; the left channel of the captured sound and the device's rate. A run that does
    not end with "RUN_FRAMES reached" fails the test."""
    audio = os.path.join(work, "audio.raw")
    full = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=audio,
                MORVEK_RUN_FRAMES=str(frames))
    full.update(env or {})
    r = subprocess.run(["./morvek", "--no-launcher", rom_name], cwd=work, env=full, capture_output=True,
                       text=True, timeout=600)
    if r.returncode != 0 or "RUN_FRAMES reached" not in r.stderr:
        fail("morvek ended with status %d:\n%s" % (r.returncode, r.stderr))
    m = re.search(r"audio device opened: freq=(\d+) \(want \d+\) ch=(\d+)", r.stderr)
    if not m:
        fail("no audio device opened:\n" + r.stderr)
    rate, channels = int(m.group(1)), int(m.group(2))
    with open(audio, "rb") as f:
        raw = f.read()
    samples = struct.unpack("<%dh" % (len(raw) // 2), raw[:len(raw) // 2 * 2])
    return samples[0::channels], rate


def goertzel_power(x, rate, freq):
    w = 2 * math.pi * freq / rate
    c = 2 * math.cos(w)
    s1 = s2 = 0.0
    for v in x:
        s1, s2 = v + c * s1 - s2, s1
    return s1 * s1 + s2 * s2 - c * s1 * s2


def check_tone(left, rate, freq, neighbour, min_share):
    """The second half of the captured left channel (past the start and the resampler's
    fade-in) is not silence, and the tone holds at least min_share of its energy with the
    neighbour frequency under a hundredth of that. Returns a line that says so."""
    x = left[len(left) // 2:]
    if len(x) < rate // 2:
        fail("only %d frames of sound were captured" % len(left))
    energy = sum(v * v for v in x)
    if energy == 0:
        fail("the captured sound is silence")
    share = 2 * goertzel_power(x, rate, freq) / (len(x) * energy)
    other = 2 * goertzel_power(x, rate, neighbour) / (len(x) * energy)
    if share < min_share or other > share / 100:
        fail("%d Hz holds %.3f of the energy, %d Hz %.5f" % (freq, share, neighbour, other))
    return "%d Hz holds %.3f of the energy (%d Hz %.5f) in %d frames at %d Hz" % (freq, share, neighbour, other,
                                                                                 len(x), rate)
