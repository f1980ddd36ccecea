#!/usr/bin/env python3
"""The MSU-1 heard through morvek: the msu1_tone test cartridge starts track 1, a 1 kHz
tone written here, and the sound SDL's "disk" audio driver captured holds that tone
(a Goertzel filter at 1 kHz against the signal's whole energy and a neighbour).

usage: msu1_tone_audio.py MORVEK_EXE MSU1_TONE_ROM
"""
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

FRAMES = 180


def fail(msg):
    print("FAIL: " + msg, file=sys.stderr)
    sys.exit(1)


def goertzel_power(x, rate, freq):
    w = 2 * math.pi * freq / rate
    c = 2 * math.cos(w)
    s1 = s2 = 0.0
    for v in x:
        s1, s2 = v + c * s1 - s2, s1
    return s1 * s1 + s2 * s2 - c * s1 * s2


def main():
    exe, rom = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="msu1_tone_", dir=os.getcwd())
    shutil.copy(exe, os.path.join(work, "morvek"))
    shutil.copy(rom, os.path.join(work, "tone.sfc"))
    # Track 1: "MSU1", loop point 0, then one second of 44.1 kHz stereo at 1 kHz.
    pcm = bytearray(b"MSU1" + struct.pack("<I", 0))
    for i in range(44100):
        v = int(round(12000 * math.sin(2 * math.pi * 1000 * i / 44100)))
        pcm += struct.pack("<hh", v, v)
    with open(os.path.join(work, "tone-1.pcm"), "wb") as f:
        f.write(pcm)
    audio = os.path.join(work, "audio.raw")
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=audio,
               MORVEK_MSU1="1", MORVEK_RUN_FRAMES=str(FRAMES))
    r = subprocess.run(["./morvek", "--no-launcher", "tone.sfc"], cwd=work, env=env, capture_output=True,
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
    left = samples[0::channels]
    # The second half: the track plays by then, past the resampler's fade-in.
    x = left[len(left) // 2:]
    if len(x) < rate // 2:
        fail("only %d frames of sound were captured" % len(left))
    energy = sum(v * v for v in x)
    if energy == 0:
        fail("the captured sound is silence")
    share = 2 * goertzel_power(x, rate, 1000) / (len(x) * energy)
    neighbour = 2 * goertzel_power(x, rate, 1500) / (len(x) * energy)
    if share < 0.5 or neighbour > share / 100:
        fail("1 kHz holds %.3f of the energy, 1.5 kHz %.5f" % (share, neighbour))
    print("ok: 1 kHz holds %.3f of the energy (1.5 kHz %.5f) in %d frames at %d Hz" % (share, neighbour, len(x), rate))
    shutil.rmtree(work)


main()
