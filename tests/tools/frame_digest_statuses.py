#!/usr/bin/env python3
"""morvek_frame_digest's exit statuses, run as a developer runs it, in a fresh folder:

- 2 with the usage line on standard error and nothing on standard output for a wrong
  command line: no ROM, a FRAMES that is not a whole number from 1 (a word, a negative
  number, 0, a sign, a fraction), an option it does not know (also before the ROM),
  --audio after the ROM, more than three words.
- 1 with the reason for a ROM it cannot read (missing, a folder, a FIFO, which must not
  stall the run, an empty file) or a cartridge the machine refuses (too small: the
  loader's reason, "rom too small (1024 bytes)", on standard output).
- 0 for a good command line, with one "frame N wram" line per frame (and an "audio" line
  per frame with --audio) and the state line at frame 100 in the named state file.

Every run has a generous deadline; none waits for a fixed time.

usage: frame_digest_statuses.py MORVEK_FRAME_DIGEST DEMO_ROM
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

DEADLINE = 300
USAGE = "usage: "


def run(tool, args, work):
    p = subprocess.run([tool] + args, cwd=work, capture_output=True, text=True, timeout=DEADLINE,
                       stdin=subprocess.DEVNULL)
    return p.returncode, p.stdout, p.stderr


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    tool, demo = os.path.abspath(argv[1]), argv[2]
    work = tempfile.mkdtemp(prefix="frame_digest_")
    failures = []
    try:
        shutil.copy(demo, os.path.join(work, "demo.sfc"))
        os.mkdir(os.path.join(work, "folder.sfc"))
        os.mkfifo(os.path.join(work, "fifo.sfc"))
        open(os.path.join(work, "empty.sfc"), "wb").close()
        with open(os.path.join(work, "small.sfc"), "wb") as f:
            f.write(bytes(1024))

        # (what, arguments, status, text on standard error, frames printed)
        cases = [
            ("no words", [], 2, USAGE, None),
            ("only --audio", ["--audio"], 2, USAGE, None),
            ("FRAMES a word", ["demo.sfc", "abc"], 2, "FRAMES must be a whole number from 1, not 'abc'", None),
            ("FRAMES negative", ["demo.sfc", "-5"], 2, "unknown option '-5'", None),
            ("FRAMES 0", ["demo.sfc", "0"], 2, "FRAMES must be a whole number from 1, not '0'", None),
            ("FRAMES with a sign", ["demo.sfc", "+3"], 2, "not '+3'", None),
            ("FRAMES a fraction", ["demo.sfc", "2.5"], 2, "not '2.5'", None),
            ("FRAMES past 32 bits", ["demo.sfc", "99999999999"], 2, "not '99999999999'", None),
            ("an unknown option first", ["--bogus", "demo.sfc"], 2, "unknown option '--bogus'", None),
            ("an unknown option after --audio", ["--audio", "-x", "demo.sfc"], 2, "unknown option '-x'", None),
            ("--audio after the ROM", ["demo.sfc", "--audio"], 2, "--audio comes before ROM", None),
            ("four words", ["demo.sfc", "2", "a.state", "more"], 2, USAGE, None),
            ("an empty ROM word", [""], 2, USAGE, None),
            ("a missing ROM", ["missing.sfc", "2"], 1, "cannot read missing.sfc: it does not exist", None),
            ("a folder", ["folder.sfc", "2"], 1, "cannot read folder.sfc: it is a directory", None),
            ("a FIFO", ["fifo.sfc", "2"], 1, "cannot read fifo.sfc: it is a FIFO", None),
            ("an empty file", ["empty.sfc", "2"], 1, "cannot read empty.sfc: it is empty", None),
            ("a cartridge too small", ["small.sfc", "2"], 1, "cartridge refused", None),
            ("two frames", ["demo.sfc", "2"], 0, "", 2),
            ("two frames with sound", ["--audio", "demo.sfc", "2"], 0, "", 2),
            ("a hundred frames and a state file", ["demo.sfc", "100", "mine.state"], 0, "", 100),
        ]
        for what, args, status, err_text, frames in cases:
            rc, out, err = run(tool, args, work)
            problems = []
            if rc != status:
                problems.append("status %d, expected %d" % (rc, status))
            if err_text and err_text not in err:
                problems.append("standard error lacks %r" % err_text)
            if args[:1] == ["small.sfc"] and "Failed to load rom: rom too small (1024 bytes)\n" not in out:
                problems.append("standard output lacks the loader's reason: %r" % out[-200:])
            if status == 2 and USAGE not in err:
                problems.append("no usage line")
            if status == 2 and out:
                problems.append("printed %r" % out[:200])
            if frames is not None:
                wram = re.findall(r"^frame (\d+) wram [0-9a-f]{8}$", out, re.M)
                if [int(n) for n in wram] != list(range(1, frames + 1)):
                    problems.append("wram lines for frames %s" % wram[:5])
                audio = re.findall(r"^frame \d+ audio [0-9a-f]{8} \(\d+ samples\)$", out, re.M)
                if len(audio) != (frames if "--audio" in args else 0):
                    problems.append("%d audio lines" % len(audio))
                if frames >= 100:
                    if not re.search(r"^frame 100 state [0-9a-f]{8} \(\d+ bytes\)$", out, re.M):
                        problems.append("no state line")
                    if not os.path.isfile(os.path.join(work, args[2])):
                        problems.append("state file %s not written" % args[2])
            if problems:
                failures.append("%s (%s): %s\n  stderr: %s" % (what, " ".join(args), "; ".join(problems), err[-400:]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print("%d passed, %d failed" % (len(cases) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
