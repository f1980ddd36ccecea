#!/usr/bin/env python3
"""A voice on GAIN heard through morvek: the dsp_gain_voice test cartridge keys on an
S-DSP voice that only ever got GAIN = $7F (ADSR1 never written) over a square wave of 16
samples (32,040 / 16 = 2,002.5 Hz), and the sound SDL's "disk" audio driver captured is
that wave: loud, with its period between rising zero crossings. (The median period is
read: the rate matching between the guest's sound and the device moves the pitch a
little, and a stretch of silence where the device ran ahead of a loaded machine has no
crossings at all.)

usage: dsp_gain_audio.py MORVEK_EXE DSP_GAIN_VOICE_ROM
"""
import math
import shutil
import sys

import disk_audio

FRAMES = 180


def main():
    exe, rom = sys.argv[1], sys.argv[2]
    work = disk_audio.work_folder("dsp_gain_", exe, rom, "gain.sfc")
    left, rate = disk_audio.capture(work, "gain.sfc", FRAMES)
    # The second half: the voice plays by then, past the resampler's fade-in.
    x = left[len(left) // 2:]
    if len(x) < rate // 2:
        disk_audio.fail("only %d frames of sound were captured" % len(left))
    rms = math.sqrt(sum(v * v for v in x) / len(x))
    rising = [i for i in range(1, len(x)) if x[i - 1] < 0 <= x[i]]
    periods = sorted(b - a for a, b in zip(rising, rising[1:]))
    hz = rate / periods[len(periods) // 2] if periods else 0
    if rms < 5000 or abs(hz - 2002.5) > 100:
        disk_audio.fail("the voice is not heard: RMS %.1f, %.1f Hz by its median period" % (rms, hz))
    print("ok: RMS %.1f, %.1f Hz by its median period, in %d frames at %d Hz" % (rms, hz, len(x), rate))
    shutil.rmtree(work)


main()
