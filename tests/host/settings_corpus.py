#!/usr/bin/env python3
"""What the game reads from each settings folder of a corpus, against what it read when the
corpus was recorded: every difference is a change of what a player's files mean.

The corpus: the text of a first start (from the probe's --template, so it is the one the
program writes today), no config.ini at all, the config.ini fuzz target's seeds and found
inputs (tests/host/fuzz/corpus_config), and the hand-written folders of
tests/host/fixtures/settings_corpus/files: missing and repeated sections, the other
sections' names, comments beside values, a byte-order mark, includes, config.local.ini,
values out of range. Each file is a folder in the fuzz target's form: config.ini first,
then a line "@@file NAME" before each further file (config.local.ini or an included file).

For each, morvek_settings_probe runs in a fresh folder holding those files; its standard
output (every setting and binding the game holds) and its standard error (what the reader
says about the files) are compared with tests/host/fixtures/settings_corpus/expected/.
A change on purpose records the new results with --record (and says why in its commit).

Each folder is also played three ways that write config.ini (--after volume, launcher,
launcher-scale: a volume step, a launcher run that changes nothing, one that changes the
scale), and config.ini and config.ini.bak as each leaves them are part of its result.

Then the text of a first start once for each of its lines, without that line: what the
game reads (the standard output) must be what it reads from the whole text, since every
line of it says the default.

usage: settings_corpus.py MORVEK_EXE DEMO_ROM PROBE CORPUS_DIR FUZZ_CORPUS_DIR [--record]
"""
import os
import shutil
import subprocess
import sys
import tempfile

DEADLINE = 300  # seconds for one probe run, however loaded the machine


def split_files(data):
    """The fuzz target's split of one input into (name, bytes) pairs, config.ini first."""
    names = ["config.ini"]
    files = []
    name, body = "config.ini", b""
    for line in data.splitlines(keepends=True):
        if line.startswith(b"@@file "):
            files.append((name, body))
            n = line[7:].rstrip(b"\r\n").decode("latin-1")
            good = (0 < len(n) <= 40 and not n.startswith(".") and not n.endswith(".bak") and ".tmp" not in n and
                    all(c.isascii() and (c.isalnum() or c in "._- ") for c in n))
            name = n if good and n not in names and len(names) < 5 else None
            if name:
                names.append(name)
            body = b""
        else:
            body += line
    files.append((name, body))
    return [(n, b) for n, b in files if n]


AFTER = ("volume", "launcher", "launcher-scale")


def probe(exe, files, after=None):
    folder = tempfile.mkdtemp(prefix="settings_corpus_")
    try:
        for name, body in files:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(body)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=folder)
        r = subprocess.run([exe] + (["--after", after] if after else []), cwd=folder, env=env, capture_output=True, timeout=DEADLINE)
        out = r.stdout + b"--- standard error ---\n" + r.stderr.replace(folder.encode(), b"<folder>")
        if r.returncode != 0:
            out += b"--- status %d ---\n" % r.returncode
        return out
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    args = [a for a in sys.argv[1:] if a != "--record"]
    record = "--record" in sys.argv[1:]
    if len(args) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    exe, corpus, fuzz = (os.path.abspath(a) for a in args[2:5])
    expected_dir = os.path.join(corpus, "expected")
    template = subprocess.run([exe, "--template"], capture_output=True, timeout=DEADLINE, check=True).stdout
    cases = [("generated_template", [("config.ini", template)]), ("no_config_file", [])]
    for source, folder in (("files", os.path.join(corpus, "files")), ("fuzz", fuzz)):
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                cases.append(("%s__%s" % (source, name), split_files(f.read())))
    failures = []
    seen = set()
    for name, files in cases:
        got = probe(exe, files)
        for after in AFTER:
            got += b"=== after %s ===\n" % after.encode() + probe(exe, files, after)
        path = os.path.join(expected_dir, name + ".txt")
        seen.add(name + ".txt")
        if record:
            with open(path, "wb") as f:
                f.write(got)
            continue
        if not os.path.exists(path):
            failures.append("%s: no recorded result (record it with --record)" % name)
            continue
        with open(path, "rb") as f:
            want = f.read()
        if got != want:
            wl, gl = want.splitlines(), got.splitlines()
            diff = [b"- " + l for l in wl if l not in gl] + [b"+ " + l for l in gl if l not in wl]
            failures.append("%s: the game reads otherwise than recorded:\n  %s" %
                            (name, "\n  ".join(d.decode("utf-8", "replace") for d in diff[:20])))
    whole = probe(exe, [("config.ini", template)]).split(b"--- standard error ---")[0]
    lines = template.splitlines(keepends=True)
    for i, line in enumerate(lines):
        without = b"".join(lines[:i] + lines[i + 1:])
        got = probe(exe, [("config.ini", without)]).split(b"--- standard error ---")[0]
        if got != whole:
            wl, gl = whole.splitlines(), got.splitlines()
            diff = [b"- " + l for l in wl if l not in gl] + [b"+ " + l for l in gl if l not in wl]
            failures.append("template line %d %r left out changes what the game reads:\n  %s" %
                            (i + 1, line.decode("utf-8", "replace").rstrip("\n"),
                             "\n  ".join(d.decode("utf-8", "replace") for d in diff[:20])))
    if not record:
        for stale in sorted(set(os.listdir(expected_dir)) - seen):
            failures.append("%s: a recorded result without its corpus file" % stale)
    for f in failures:
        print("FAIL " + f)
    print("%d corpus folders and %d template lines left out, %d differ" % (len(cases), len(lines), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
