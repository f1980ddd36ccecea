#!/usr/bin/env python3
"""The MSU-1 heard through morvek: the msu1_tone test cartridge starts track 1, a 1 kHz
tone written here, and the sound SDL's "disk" audio driver captured holds that tone
(a Goertzel filter at 1 kHz against the signal's whole energy and a neighbour).

usage: msu1_tone_audio.py MORVEK_EXE MSU1_TONE_ROM
"""
import math
import os
import shutil
import struct
import sys

import disk_audio

FRAMES = 180


def main():
    exe, rom = sys.argv[1], sys.argv[2]
    work = disk_audio.work_folder("msu1_tone_", exe, rom, "tone.sfc")
    # Track 1: "MSU1", loop point 0, then one second of 44.1 kHz stereo at 1 kHz.
    pcm = bytearray(b"MSU1" + struct.pack("<I", 0))
    for i in range(44100):
        v = int(round(12000 * math.sin(2 * math.pi * 1000 * i / 44100)))
        pcm += struct.pack("<hh", v, v)
    with open(os.path.join(work, "tone-1.pcm"), "wb") as f:
        f.write(pcm)
    left, rate = disk_audio.capture(work, "tone.sfc", FRAMES, {"MORVEK_MSU1": "1"})
    print("ok: " + disk_audio.check_tone(left, rate, 1000, 1500, 0.5))
    shutil.rmtree(work)


main()
