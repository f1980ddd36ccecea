#!/usr/bin/env python3
"""The settings folder's files call one another only downward: from the objects of its
library (nm's defined and undefined symbols of each), a file calls another when it uses a
symbol the other defines. The test fails on a circle (it names the files of it), and on a
file that calls one the order below puts above it; it prints the order, bottom first.
Given an order of its own (file stems, bottom first, comma separated), it checks those
files of the library among themselves, and the library's other files are not looked at
(the save files of snapshot/: the owner of the names, the battery save, the state files,
the slots).

usage: settings_layers.py NM LIBRARY [ORDER]
"""
import subprocess
import sys

# Bottom first: the table and its codecs, then the keymap over its rows, the writer over
# both, the reader over all three; keybinds.ini beside them.
ORDER = ["config_keys", "keymap", "config_write", "config_read", "keybinds"]


def symbols(nm, library):
    """{member: (defined, undefined)} of the archive."""
    out = subprocess.run([nm, "-A", "--format=posix", library], capture_output=True, text=True, timeout=120,
                         check=True).stdout
    members = {}
    for line in out.splitlines():
        # "lib.a[member.o]: symbol TYPE ..."
        head, _, rest = line.partition(": ")
        if "[" not in head or not rest:
            continue
        member = head[head.index("[") + 1:head.rindex("]")]
        parts = rest.split()
        if len(parts) < 2:
            continue
        name, kind = parts[0], parts[1]
        d, u = members.setdefault(member, (set(), set()))
        if kind == "U":
            u.add(name)
        elif kind not in ("w", "v"):
            d.add(name)
    return members


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    order = ORDER
    members = symbols(sys.argv[1], sys.argv[2])
    if len(sys.argv) == 4:
        order = sys.argv[3].split(",")
        members = {m: v for m, v in members.items() if m.split(".")[0] in order}
    stem = {m: m.split(".")[0] for m in members}
    calls = {stem[m]: set() for m in members}
    for a, (_, undefined) in members.items():
        for b, (defined, _) in members.items():
            if a != b and undefined & defined:
                calls[stem[a]].add(stem[b])
    failures = []
    unknown = sorted(set(calls) - set(order))
    if unknown:
        failures.append("files of the folder that the order does not place: " + ", ".join(unknown))
    # A circle: a path from a file back to itself.
    for start in sorted(calls):
        seen, stack = set(), [(start, [start])]
        while stack:
            node, path = stack.pop()
            for nxt in sorted(calls.get(node, ())):
                if nxt == start:
                    failures.append("a circle: " + " -> ".join(path + [start]))
                    stack = []
                    break
                if nxt not in seen:
                    seen.add(nxt)
                    stack.append((nxt, path + [nxt]))
    for a in sorted(calls):
        for b in sorted(calls[a]):
            if a in order and b in order and order.index(b) > order.index(a):
                failures.append("%s calls %s, which stands above it" % (a, b))
    for name in order:
        if name in calls:
            print("%s calls %s" % (name, ", ".join(sorted(calls[name])) or "nothing of the folder"))
    for f in failures:
        print("FAIL " + f)
    missing = [name for name in order if name not in calls]
    if len(sys.argv) == 4 and missing:
        print("FAIL files of the order not in %s: %s" % (sys.argv[2], ", ".join(missing)))
        return 1
    if len(members) < 3:
        print("FAIL only %d objects in %s" % (len(members), sys.argv[2]))
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
