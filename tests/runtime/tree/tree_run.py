#!/usr/bin/env python3
"""A program tree linked into the title's executable (morvek_tree_fixture, the bodies of
demo_tree.cpp) against the interpreter floor (morvek, the placeholder module), headless,
on the same input scripts, each run in a fresh folder of its own (the demo counts its
boots in saves/):

- the demo cartridge with presses: the bridge calls the body of handle_pad ($00:815A):
  the address write log names it for the player's moves and the palette swap, the watched
  level reports the call with the body's result, and the state trace and the writes equal
  the floor's frame for frame;
- tests/roms/ram_routine.s: the body of the work-RAM routine runs until the cartridge
  rewrites the routine; then the RAM guard refuses it ("[ram-guard] ... no longer match")
  and the routine runs interpreted, and the run still equals the floor's.

usage: tree_run.py MORVEK_EXE TREE_EXE DEMO_ROM DEMO_LABELS RAM_ROUTINE_ROM
"""
import os
import shutil
import subprocess
import sys
import tempfile

DEMO_SCRIPT = """wait 60
press right 40
press down 20
press start 2
wait 10
press left 30
press up+left 12
press start 2
wait 30
quit
"""
RAM_FRAMES = 150


def fail(msg, log=""):
    print("FAIL: " + msg, file=sys.stderr)
    if log:
        print(log[-6000:], file=sys.stderr)
    sys.exit(1)


def fnv1a(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def run(exe, rom, script, tag, env_extra=None):
    """One run in a fresh folder: the exit status, standard error, the state trace's lines
    and the write log's lines."""
    work = tempfile.mkdtemp(prefix="tree_run_%s_" % tag, dir=os.getcwd())
    shutil.copy(exe, os.path.join(work, "morvek"))
    shutil.copy(rom, os.path.join(work, "game.sfc"))
    with open(os.path.join(work, "config.ini"), "w") as f:
        f.write("[General]\nDisableFrameDelay = 1\n")
    with open(os.path.join(work, "s.txt"), "w") as f:
        f.write(script)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", MORVEK_RUN_FRAMES="2000",
               MORVEK_STATE_TRACE="trace.csv", MORVEK_WLOG_ADDR="0000:00FF:wlog.txt")
    env.update(env_extra or {})
    try:
        r = subprocess.run(["./morvek", "--script", "s.txt", "game.sfc"], cwd=work, env=env, capture_output=True,
                           text=True, timeout=600)
    except subprocess.TimeoutExpired:
        fail("the %s run did not end within 600 s" % tag)

    def lines(name):
        path = os.path.join(work, name)
        if not os.path.exists(path):
            fail("the %s run wrote no %s" % (tag, name), r.stderr)
        with open(path) as f:
            return f.read().splitlines()

    out = (r.returncode, r.stderr, lines("trace.csv"), lines("wlog.txt"))
    shutil.rmtree(work, ignore_errors=True)
    return out


def writes(wlog):
    """The write log's lines as (frame, address=value, width, function, via)."""
    out = []
    for line in wlog:
        f = line.split()
        if len(f) < 4:
            fail("write log line not understood: %r" % line)
        out.append((f[0], f[1], f[2], f[3], f[4] if len(f) > 4 else ""))
    return out


def frames_run(err):
    for line in err.splitlines():  # "[host +S.MMMs] exit: script quit after N frames"
        head, sep, tail = line.partition("exit: script quit after ")
        if sep and tail.endswith(" frames") and tail[:-7].isdigit():
            return int(tail[:-7])
    return -1


def same_run(tag, floor, tree):
    """The two runs' state traces and writes are the same, frame for frame (the writing
    function aside); the frames run and the writes of each."""
    for name, (status, err, _, _) in (("floor", floor), ("tree", tree)):
        if status != 0:
            fail("the %s %s run ended with status %d" % (tag, name, status), err)
    frames = frames_run(floor[1])
    if frames < 100 or frames_run(tree[1]) != frames:
        fail("%s: the runs quit after %d and %d frames" % (tag, frames, frames_run(tree[1])), tree[1])
    if len(floor[2]) != frames or len(tree[2]) != frames:
        fail("%s: %d and %d state-trace lines, %d frames run" % (tag, len(floor[2]), len(tree[2]), frames))
    for i, (a, b) in enumerate(zip(floor[2], tree[2])):
        if a != b:
            fail("%s: the state trace differs from the floor's at line %d:\n  floor %s\n  tree  %s" % (tag, i + 1, a, b))
    fw, tw = writes(floor[3]), writes(tree[3])
    if [w[:3] + w[4:] for w in fw] != [w[:3] + w[4:] for w in tw]:
        for i, (a, b) in enumerate(zip(fw, tw)):
            if a[:3] + a[4:] != b[:3] + b[4:]:
                fail("%s: write %d differs from the floor's:\n  floor %s\n  tree  %s" % (tag, i + 1, a, b))
        fail("%s: %d writes, the floor %d" % (tag, len(tw), len(fw)))
    return frames, fw, tw


def demo_case(morvek, tree_exe, demo, labels):
    with open(labels) as f:
        if "al 00815A .handle_pad" not in f.read().splitlines():
            fail("the demo's labels do not put handle_pad at $00:815A, where demo_tree.cpp compiles it")
    floor = run(morvek, demo, DEMO_SCRIPT, "demo_floor")
    tree = run(tree_exe, demo, DEMO_SCRIPT, "demo_tree", {"MORVEK_IBRWATCH": "8000-FFFF"})
    frames, fw, tw = same_run("demo", floor, tree)
    if any(w[3] == "handle_pad" for w in fw):
        fail("the floor's write log names handle_pad")
    # After the boot (which places the player) only handle_pad writes these.
    for address, what in (("00:0003", "player_x"), ("00:0004", "player_y"), ("00:0001", "palette_set")):
        mine = [w for w in tw if w[1].startswith(address + "=") and int(w[0][1:]) >= 60]
        if not mine:
            fail("demo: no write to %s (%s) in the scripted run" % (address, what))
        if any(w[3] != "handle_pad" for w in mine):
            fail("demo: a write to %s was not made by the body of handle_pad: %s" % (what, mine[:4]))
    calls = [l for l in tree[1].splitlines() if "-> $00815A" in l]
    if not calls or any(" aot_ret=0 " not in l for l in calls):
        fail("demo: the watched levels do not show handle_pad's body called and returning 0", "\n".join(calls[:8]))
    print("demo: %d frames, %d writes, %d by the body of handle_pad, %d calls into it; the state trace equals the "
          "floor's" % (frames, len(tw), sum(w[3] == "handle_pad" for w in tw), len(calls)))


def ram_guard_case(morvek, tree_exe, rom):
    script = "wait %d\nquit\n" % RAM_FRAMES
    floor = run(morvek, rom, script, "ram_floor")
    tree = run(tree_exe, rom, script, "ram_tree")
    frames, fw, tw = same_run("ram routine", floor, tree)
    body = [w for w in tw if w[3] == "count_calls"]
    if [w[1] for w in body] != ["00:0010=%02X" % n for n in range(1, 61)]:
        fail("ram routine: the body did not count the first 60 calls in $0010: %s" % [w[1] for w in body][:8])
    later = [w for w in tw if w[1].startswith("00:0011=")]
    if len(later) < frames - 70 or any(w[3] == "count_calls" for w in later):
        fail("ram routine: the rewritten routine did not run interpreted: %d writes to $0011, %s" %
             (len(later), later[:4]))
    expected, got = fnv1a(bytes([0xE6, 0x10, 0x6B])), fnv1a(bytes([0xE6, 0x11, 0x6B]))
    for n in (1, 2, 4, 8, 16, 32, 64):
        line = ("[ram-guard] $7E2000 live WRAM bytes no longer match the recompiled snapshot (expected FNV %08X, got "
                "%08X); running interpreter floor [x%d]" % (expected, got, n))
        if line not in tree[1].splitlines():
            fail("ram routine: no refusal line %r" % line, tree[1])
    if "[ram-guard] $7E2000 live WRAM bytes no longer match the recompiled snapshot (expected FNV %08X, got %08X); " \
       "running interpreter floor [x3]" % (expected, got) in tree[1]:
        fail("ram routine: the refusal is said at a count that is not a power of two", tree[1])
    if "[ram-guard]" in floor[1]:
        fail("ram routine: the floor run reports the RAM guard", floor[1])
    print("ram routine: %d calls by the body, %d interpreted after the rewrite, each refused; the state trace equals "
          "the floor's" % (len(body), len(later)))


def main():
    morvek, tree_exe, demo, labels, ram_rom = sys.argv[1:6]
    demo_case(morvek, tree_exe, demo, labels)
    ram_guard_case(morvek, tree_exe, ram_rom)
    print("ok")


if __name__ == "__main__":
    main()
