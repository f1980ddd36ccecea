#!/usr/bin/env python3
"""Manifest oracle: writes random manifests that are both in the reader's TOML subset and
valid TOML, reads each with tomllib, and compares every field with what the reader stored
(printed by manifest_dump).

usage: manifest_oracle.py DUMP_PROGRAM WORK_DIR [--count N] [--seed S]
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tomllib

HEX = "0123456789abcdef"
ID_CHARS = "abcdefghijklmnopqrstuvwxyz0123456789-._"
# Fragments for strings: quotes, backslashes, comment and header bytes, control bytes that
# need escapes, a raw tab, and non-ASCII UTF-8.
FRAGMENTS = list("abcxyzABC019 ") + ["#", "=", "[[", "]]", "'", '"', "\\", "\n", "\r", "\t",
                                       "\u00e9", "\u65e5\u672c", "\U0001f3ae", " # not a comment"]


class Gen:
    def __init__(self, rng):
        self.rng = rng

    def chance(self, p):
        return self.rng.random() < p

    def ident(self, taken=None):
        while True:
            n = self.rng.choice([1, 2, 5, 8, 96])
            s = "".join(self.rng.choice(ID_CHARS) for _ in range(n))
            if s[0] == "." or s[-1] == ".":
                continue
            if taken is not None:
                if s in taken:
                    continue
                taken.add(s)
            return s

    def text(self, nonempty=False):
        n = self.rng.randint(1 if nonempty else 0, 6)
        s = "".join(self.rng.choice(FRAGMENTS) for _ in range(n))
        return s if (s or not nonempty) else "x"

    def hexdigits(self, n):
        return "".join(self.rng.choice(HEX) for _ in range(n))

    def string(self, s):
        """A TOML basic string the reader also accepts."""
        out = []
        for ch in s:
            if ch == '"':
                out.append('\\"')
            elif ch == "\\":
                out.append("\\\\")
            elif ch == "\n":
                out.append("\\n")
            elif ch == "\r":
                out.append("\\r")
            elif ch == "\t":
                out.append("\t" if self.chance(0.5) else "\\t")
            else:
                out.append(ch)
        return '"' + "".join(out) + '"'

    def c_number(self, v, bits_ok_octal=True):
        """An unsigned number text in decimal, hexadecimal or octal."""
        form = self.rng.randint(0, 3 if bits_ok_octal else 2)
        if form == 0:
            return str(v)
        if form == 1:
            return "0x%x" % v
        if form == 2:
            return "0X%X" % v
        return "0%o" % v

    def toml_int(self, v):
        if v >= 0 and self.chance(0.2):
            return "+%d" % v
        return str(v)


class Writer:
    def __init__(self, gen):
        self.gen = gen
        self.lines = []

    def blank_or_comment(self):
        g = self.gen
        if g.chance(0.15):
            self.lines.append("")
        if g.chance(0.15):
            self.lines.append("  # comment with \"quotes\" and = signs " + g.text().replace("\n", " ")
                              .replace("\r", " "))

    def header(self, name):
        self.blank_or_comment()
        pad = " " if self.gen.chance(0.2) else ""
        self.lines.append("%s[[%s%s%s]]" % ("  " if self.gen.chance(0.1) else "", pad, name, pad))

    def key(self, k, v):
        g = self.gen
        self.blank_or_comment()
        sep = g.rng.choice(["=", " = ", "\t=  "])
        tail = g.rng.choice(["", "", " ", "\t# trailing comment #"])
        self.lines.append("%s%s%s%s" % (" " if g.chance(0.1) else "", k, sep, v) + tail)

    def text(self):
        body = "\n".join(self.lines) + "\n"
        if self.gen.chance(0.2):
            body = body.replace("\n", "\r\n")
        return body


def make_manifest(g):
    """Writes one manifest. Returns (text, resource_kinds): the order of [[resource]] and
    [[external_rom]] sections, which TOML keeps in two separate arrays."""
    w = Writer(g)
    w.key("format_version", "1")
    w.key("id", g.string(g.ident()))
    w.key("version", g.string(g.text(nonempty=True)))
    w.key("name", g.string(g.text(nonempty=True)))
    for k in ["author", "description", "license"]:
        if g.chance(0.5):
            w.key(k, g.string(g.text()))
    if g.chance(0.3):
        w.key("resolver", '"declarative"')
    if g.chance(0.3):
        w.key("save_compatibility", g.string(g.text()))

    for _ in range(g.rng.randint(1, 3)):
        w.header("target")
        w.key("game_id", g.string(g.text(nonempty=True)))
        w.key("rom_sha256", g.string(g.hexdigits(64)))

    feature_ids = []
    taken = set()
    for _ in range(g.rng.randint(1, 4)):
        fid = g.ident(taken)
        feature_ids.append(fid)
        w.header("feature")
        w.key("id", g.string(fid))
        w.key("name", g.string(g.text(nonempty=True)))
        for k in ["description", "group"]:
            if g.chance(0.5):
                w.key(k, g.string(g.text()))
        for k in ["default_enabled", "presentation_only"]:
            if g.chance(0.5):
                w.key(k, g.rng.choice(["true", "false"]))
        while g.chance(0.3):
            w.header("plugin")
            keys = [("feature", g.string(g.rng.choice(feature_ids))), ("id", g.string(g.ident()))]
            g.rng.shuffle(keys)
            for k, v in keys:
                w.key(k, v)

    option_pairs = set()
    for _ in range(g.rng.randint(0, 4)):
        feat = g.rng.choice(feature_ids)
        oid = g.ident()
        if (feat, oid) in option_pairs:
            continue
        option_pairs.add((feat, oid))
        w.header("option")
        w.key("feature", g.string(feat))
        w.key("id", g.string(oid))
        w.key("label", g.string(g.text(nonempty=True)))
        for k in ["description", "group"]:
            if g.chance(0.4):
                w.key(k, g.string(g.text()))
        kind = g.rng.choice(["boolean", "choice", "integer", None])
        if kind:
            w.key("type", g.string(kind))
        choices = []
        if kind == "choice":
            values = set()
            for _ in range(g.rng.randint(1, 3)):
                values.add(g.text(nonempty=True))
            choices = sorted(values)
            w.key("default", g.string(g.rng.choice(choices)))
        elif kind == "integer":
            lo = g.rng.choice([0, -5, 3, -(2 ** 63), 10 ** 12])
            step = g.rng.choice([1, 2, 7, 2 ** 62])
            count = g.rng.randint(0, 5)
            hi = min(lo + step * count + g.rng.randint(0, step - 1 if step < 100 else 3), 2 ** 63 - 1)
            v = lo + step * g.rng.randint(0, count)
            if v > hi:
                v = lo
            w.key("min", g.toml_int(lo))
            w.key("max", g.toml_int(hi))
            w.key("step", g.toml_int(step))
            w.key("default", g.string(str(v)) if g.chance(0.3) else g.toml_int(v))
        elif g.chance(0.7):
            b = g.rng.choice(["true", "false"])
            w.key("default", b if g.chance(0.5) else g.string(b))
        if kind != "choice" and g.chance(0.2):
            choices = [g.text()]  # stored on any option, validated only on choice options
        for c in choices:
            w.header("option.choice")
            w.key("value", g.string(c))
            w.key("label", g.string(g.text(nonempty=True)))

    resource_kinds = []
    resources = []
    res_pairs = set()
    for _ in range(g.rng.randint(0, 4)):
        feat = g.rng.choice(feature_ids)
        rid = g.ident()
        if (feat, rid) in res_pairs:
            continue
        res_pairs.add((feat, rid))
        kind = g.rng.choice(["resource", "external_rom"])
        resource_kinds.append(kind)
        resources.append((feat, rid))
        w.header(kind)
        w.key("feature", g.string(feat))
        w.key("id", g.string(rid))
        w.key("label", g.string(g.text(nonempty=True)))
        if g.chance(0.7):
            w.key("format", g.string(g.rng.choice(["", "directory", "folder", "n64", "zip", "Folder", "dir"])))
        for k in ["description", "identity", "file_patterns", "file_description"]:
            if g.chance(0.4):
                w.key(k, g.string(g.rng.choice(["snes.msu1.pack", g.text()]) if k == "identity" else g.text()))
        if g.chance(0.4):
            w.key("normalized_sha1", g.string(g.hexdigits(40)))
        for k in ["normalized_sha256", "sha256"]:
            if g.chance(0.4):
                w.key(k, g.string(g.hexdigits(64)))
        if g.chance(0.4):
            w.key("shared_key", g.string(g.ident()))
        if g.chance(0.4):
            w.key("size", g.toml_int(g.rng.choice([1, 4096, 2 ** 63 - 1])))
        if g.chance(0.4):
            w.key("required", g.rng.choice(["true", "false"]))

    patches = []
    patch_pairs = set()
    for _ in range(g.rng.randint(0, 2)):
        feat = g.rng.choice(feature_ids)
        pid = g.ident()
        if (feat, pid) in patch_pairs:
            continue
        patch_pairs.add((feat, pid))
        patches.append((feat, pid))
        w.header("patch")
        w.key("feature", g.string(feat))
        w.key("id", g.string(pid))
        w.key("file", g.string(g.rng.choice(["a.ips", "patches/b c.bps", "\u00e9/x.ips", ".hidden"])))
        if g.chance(0.5):
            w.key("target_sha256", g.string(g.hexdigits(64)))

    variant_ids = set()
    for _ in range(g.rng.randint(0, 3)):
        feat = g.rng.choice(feature_ids)
        w.header("variant")
        w.key("feature", g.string(feat))
        w.key("id", g.string(g.ident(variant_ids)))
        w.key("module", g.string(g.text(nonempty=True)))
        for k in ["display_name", "save_namespace", "selector_group"]:
            if g.chance(0.4):
                w.key(k, g.string(g.text()))
        if g.chance(0.4):
            w.key("selector_order", g.toml_int(g.rng.choice([0, -1, 7, 2 ** 63 - 1, -(2 ** 63)])))
        if g.chance(0.5):
            a, v = g.rng.randint(0, 0x1FFFF), g.rng.randint(0, 255)
            w.key("selector_wram", g.string("%s%s=%s" % (g.rng.choice(["", " "]), g.c_number(a), g.c_number(v))))
        if g.chance(0.5):
            items = []
            for _ in range(g.rng.randint(0, 8)):
                items.append("%s=%s" % (g.c_number(g.rng.randint(0, 0xFFFFFF)), g.c_number(g.rng.randint(0, 255))))
                if g.chance(0.2):
                    items.append(" ")
            w.key("boot_pokes", g.string(",".join(items) + ("," if g.chance(0.2) else "")))
        if g.chance(0.5):
            e = g.rng.randint(0, 0xFFFFFF)
            if g.chance(0.5):
                w.key("boot_entry", g.rng.choice([str(e), "0x%X" % e, "0x%x" % e]))
            else:
                w.key("boot_entry", g.string(g.c_number(e)))
        own = [rid for (f, rid) in resources if f == feat]
        if own and g.chance(0.5):
            w.key("source_rom", g.string(g.rng.choice(own)))
        own = [pid for (f, pid) in patches if f == feat]
        if own and g.chance(0.5):
            w.key("patch", g.string(g.rng.choice(own)))
    return w.text(), resource_kinds


def c_unsigned(text):
    """The value of an unsigned number text: decimal, 0x hexadecimal or 0-prefixed octal."""
    t = text.strip(" \t\n\v\f\r")
    if t[:2] in ("0x", "0X"):
        return int(t[2:], 16)
    if t.startswith("0"):
        return int(t, 8)
    return int(t, 10)


def expected_package(data, resource_kinds):
    """What the reader must store, from tomllib's reading of the same file."""
    def s(table, key, default=""):
        return table.get(key, default)

    pkg = {
        "format_version": data["format_version"],
        "id": data["id"], "version": data["version"], "name": data["name"],
        "author": s(data, "author"), "description": s(data, "description"), "license": s(data, "license"),
        "targets": [{"game_id": t["game_id"], "rom_sha256": t["rom_sha256"]} for t in data.get("target", [])],
    }
    plugins = data.get("plugin", [])
    pkg["features"] = [{
        "id": f["id"], "name": f["name"], "description": s(f, "description"), "group": s(f, "group", "General"),
        "default_enabled": f.get("default_enabled", False), "presentation_only": f.get("presentation_only", False),
        "plugins": [p["id"] for p in plugins if p["feature"] == f["id"]],
    } for f in data["feature"]]

    types = {"boolean": 0, "choice": 1, "integer": 2}
    options = []
    for o in data.get("option", []):
        d = o.get("default", "false")
        if isinstance(d, bool):
            d = "true" if d else "false"
        elif isinstance(d, int):
            d = str(d)
        options.append({
            "feature": o["feature"], "id": o["id"], "label": o["label"], "description": s(o, "description"),
            "group": s(o, "group"), "type": types[o.get("type", "boolean")], "default": d,
            "min": o.get("min", 0), "max": o.get("max", 1), "step": o.get("step", 1),
            "choices": [{"value": c["value"], "label": c["label"]} for c in o.get("choice", [])],
        })
    pkg["options"] = options

    lists = {"resource": list(data.get("resource", [])), "external_rom": list(data.get("external_rom", []))}
    resources = []
    for kind in resource_kinds:
        r = lists[kind].pop(0)
        fmt = s(r, "format")
        patterns, desc = s(r, "file_patterns"), s(r, "file_description")
        if fmt == "n64":
            patterns = patterns or "*.z64,*.v64,*.n64"
            desc = desc or "Nintendo 64 ROM"
        if fmt not in ("directory", "folder"):
            patterns = patterns or "*"
            desc = desc or "Owner resource"
        resources.append({
            "feature": r["feature"], "id": r["id"], "label": r["label"], "description": s(r, "description"),
            "format": fmt, "identity": s(r, "identity"), "normalized_sha1": s(r, "normalized_sha1"),
            "normalized_sha256": s(r, "normalized_sha256"), "shared_key": s(r, "shared_key"),
            "file_patterns": patterns, "file_description": desc, "size": r.get("size", 0),
            "required": r.get("required", True), "sha256": s(r, "sha256"),
        })
    assert not lists["resource"] and not lists["external_rom"]
    pkg["resources"] = resources

    variants = []
    for v in data.get("variant", []):
        pokes = []
        for item in v.get("boot_pokes", "").split(","):
            item = item.strip()
            if item:
                a, b = item.split("=", 1)
                pokes.append([c_unsigned(a), c_unsigned(b)])
        entry = v.get("boot_entry", 0)
        if isinstance(entry, str):
            entry = c_unsigned(entry)
        wram = v.get("selector_wram")
        addr, val = (c_unsigned(wram.split("=", 1)[0]), c_unsigned(wram.split("=", 1)[1])) if wram else (0, 0)
        variants.append({
            "feature": v["feature"], "id": v["id"], "display_name": s(v, "display_name") or v["id"],
            "module": v["module"], "save_namespace": s(v, "save_namespace") or v["id"],
            "selector_group": s(v, "selector_group"), "selector_order": v.get("selector_order", 0),
            "has_selector_wram": wram is not None, "wram_addr": addr, "wram_value": val,
            "source_rom": s(v, "source_rom"), "patch": s(v, "patch"), "boot_pokes": pokes, "boot_entry": entry,
        })
    pkg["variants"] = variants
    pkg["patches"] = [{"feature": p["feature"], "id": p["id"], "file": p["file"],
                       "target_sha256": s(p, "target_sha256")} for p in data.get("patch", [])]
    return pkg


def diff(path, want, got, where=""):
    """Lists the differences between two decoded JSON values."""
    out = []
    if isinstance(want, dict) and isinstance(got, dict):
        for k in sorted(set(want) | set(got)):
            if k not in got or k not in want:
                out.append("%s%s: missing on one side" % (where, k))
            else:
                out += diff(path, want[k], got[k], "%s%s." % (where, k))
    elif isinstance(want, list) and isinstance(got, list) and len(want) == len(got):
        for i, (a, b) in enumerate(zip(want, got)):
            out += diff(path, a, b, "%s%d." % (where, i))
    elif want != got or type(want) is not type(got):
        out.append("%s want %r, got %r" % (where, want, got))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dump")
    ap.add_argument("work")
    ap.add_argument("--count", type=int, default=400)
    ap.add_argument("--seed", type=int, default=30)
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    g = Gen(random.Random(args.seed))

    cases = []
    for i in range(args.count):
        text, kinds = make_manifest(g)
        path = os.path.join(args.work, "oracle_%04d.toml" % i)
        with open(path, "wb") as f:
            f.write(text.encode("utf-8"))
        with open(path, "rb") as f:
            data = tomllib.load(f)  # the generator must write valid TOML
        cases.append((path, expected_package(data, kinds)))

    run = subprocess.run([args.dump] + [p for p, _ in cases], capture_output=True, check=True, timeout=600)
    lines = run.stdout.decode("utf-8").splitlines()
    assert len(lines) == len(cases), "dump printed %d lines for %d manifests" % (len(lines), len(cases))
    failures = 0
    for (path, want), line in zip(cases, lines):
        got = json.loads(line)
        problems = [] if got["ok"] else ["refused: %s" % got["error"]]
        problems += diff(path, want, got["package"]) if got["ok"] else []
        if problems:
            failures += 1
            print("%s:" % path)
            for p in problems[:20]:
                print("  " + p)
    print("manifest oracle: %d manifests, %d mismatches" % (len(cases), failures))
    if not failures:
        shutil.rmtree(args.work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
