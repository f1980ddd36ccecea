#!/usr/bin/env python3
"""Writes the state file fuzz target's seeds into corpus_state/ and corpus_state_dsp1/
beside this script: the slot files the program itself writes, made by running the built
executable with `Autosave = 1` (slot 0 saved at exit) and MORVEK_RUN_FRAMES, in a fresh
folder with SDL's dummy drivers:
- corpus_state: the demo cartridge after 60 and after 600 frames, and the first of them
  wrapped in the variant envelope under the target's variant id "fuzz-variant" (the
  program writes envelopes only for a title that names a variant, which this one does
  not);
- corpus_state_dsp1: the DSP-1 test cartridge (tests/roms/dsp1_cmd.s, "SLP1" states)
  after 20 and after 300 frames.
The seeds the fuzzer found later sit beside these under their content hashes.

usage: make_state_corpus.py BUILD_DIR
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
VARIANT = b"fuzz-variant"


def slot_after(build, rom, frames):
    """The autosave file the program writes at exit after the given frames."""
    with tempfile.TemporaryDirectory() as d:
        shutil.copy(os.path.join(build, "morvek"), d)
        shutil.copy(rom, os.path.join(d, "game.sfc"))
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", MORVEK_RUN_FRAMES="1")
        run = lambda: subprocess.run(["./morvek", "game.sfc"], cwd=d, env=env, timeout=600,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        run()  # the first start writes config.ini
        cfg = os.path.join(d, "config.ini")
        with open(cfg) as f:
            text = f.read()
        with open(cfg, "w") as f:
            f.write(text.replace("Autosave = 0", "Autosave = 1"))
        shutil.rmtree(os.path.join(d, "saves"), ignore_errors=True)
        env["MORVEK_RUN_FRAMES"] = str(frames)
        run()
        with open(os.path.join(d, "saves", "saveauto.sav"), "rb") as f:
            return f.read()


def enveloped(payload):
    head = b"KWGUARD\x01" + struct.pack("<Q", len(payload)) + VARIANT.ljust(32, b"\0")
    body = head + payload
    return body + struct.pack("<I", zlib.crc32(body) & 0xFFFFFFFF)


def write(folder, name, data):
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    with open(os.path.join(HERE, folder, name), "wb") as f:
        f.write(data)


def main():
    build = os.path.abspath(sys.argv[1])
    demo = os.path.join(build, "assets", "demo.sfc")
    dsp1 = os.path.join(build, "test_roms", "dsp1_cmd.sfc")
    early = slot_after(build, demo, 60)
    write("corpus_state", "demo_slot0_frame60.sav", early)
    write("corpus_state", "demo_slot0_frame600.sav", slot_after(build, demo, 600))
    write("corpus_state", "demo_slot0_frame60_enveloped.sav", enveloped(early))
    write("corpus_state_dsp1", "dsp1_slot0_frame20.sav", slot_after(build, dsp1, 20))
    write("corpus_state_dsp1", "dsp1_slot0_frame300.sav", slot_after(build, dsp1, 300))


if __name__ == "__main__":
    main()
