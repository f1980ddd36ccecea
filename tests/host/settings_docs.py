#!/usr/bin/env python3
"""docs/settings.md against the table of config.ini's keys (morvek_settings_probe --keys):
every key of the table appears in the table of its section's heading ("### [Section]"),
its default there as the table gives it (for a [KeyMap] hotkey, the template column: the
key the text of a first start writes; an empty default is "empty" or "none"), and each
range in the key's values column.
Keys of a numbered family (EnableGamepad2, SourceP1) may appear as the family's row
("`SourceP1` ... `SourceP8`").

usage: settings_docs.py MORVEK_EXE DEMO_ROM PROBE DOCS_SETTINGS_MD
"""
import re
import subprocess
import sys


def norm(text):
    return re.sub(r"\s+", " ", text.replace("`", "")).strip().lower()


def section_rows(doc, section):
    """The table lines under the heading of section, up to the next heading."""
    rows, inside = [], False
    for line in doc.splitlines():
        if line.startswith("### "):
            inside = line.startswith("### [%s]" % section) or ("[%s]" % section) in line.split(":")[0]
            continue
        if line.startswith("## "):
            inside = False
        if inside and line.startswith("| ") and "`" in line.split("|")[1]:
            rows.append([c.strip() for c in line.strip().strip("|").split("|")])
    return rows


def find_row(rows, name):
    for cells in rows:
        if re.search(r"`%s`" % re.escape(name), cells[0], re.I):
            return cells
    family = re.sub(r"\d+$", "", name)
    if family != name:
        for cells in rows:
            if re.search(r"`%s1`" % re.escape(family), cells[0], re.I):
                return cells
    return None


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    probe, docs = sys.argv[3], sys.argv[4]
    table = subprocess.run([probe, "--keys"], capture_output=True, timeout=300, check=True).stdout.decode()
    with open(docs, encoding="utf-8") as f:
        doc = f.read()
    failures, keys = [], 0
    for line in table.splitlines():
        parts = line.split("\t")
        if parts[0] == "range":
            section, name, lo, hi = parts[1:]
            cells = find_row(section_rows(doc, section), name)
            if not cells or ("%s..%s" % (lo, hi)) not in cells[1]:
                failures.append("[%s] %s: the range %s..%s is not in its values column" % (section, name, lo, hi))
            continue
        section, name, value = parts
        keys += 1
        cells = find_row(section_rows(doc, section), name)
        if not cells:
            failures.append("[%s] %s: no row in the docs' table of [%s]" % (section, name, section))
            continue
        if value == "":
            ok = len(cells) > 2 and ("empty" in norm(cells[2]) or "none" in norm(cells[2]))
        elif section == "KeyMap":
            shown = cells[3] if len(cells) > 3 else ""
            if norm(shown) == "(not named)":  # not a line of the template: its default column
                shown = cells[2]
            ok = norm(shown) == norm(value) or (norm(shown) == "the same" and norm(value.split(",")[0]) in norm(cells[2]))
        else:
            ok = len(cells) > 2 and re.search(r"(^|[\s:`(,])%s($|[\s`),;])" % re.escape(norm(value)), norm(cells[2])) is not None
        if not ok:
            failures.append("[%s] %s: the docs give %r, the table %r" % (section, name, cells[2:4], value))
    for f in failures:
        print("FAIL " + f)
    print("%d keys, %d differ" % (keys, len(failures)))
    return 1 if failures or keys == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
