#!/usr/bin/env python3
"""A small model of the uPD77C25 as the DSP-1 runs it, for the instruction table.

Input lines: NAME key=value ... words=w,w,... steps=N
  keys: pc rp dp sp a b k l tr trb dr so si, fa=/fb= six 0/1 digits (ov0 ov1 z c s0 s1),
  rqm drc drs, ram<i>, rom<i> (data ROM), stack<i>; words go to program ROM from 0.
Output per case: NAME then the registers after the steps (see dump()).
"""
import sys

SRBITS = ["p0", "p1", "ei", "sic", "soc", "drc", "dma", "drs", "usf0", "usf1", "rqm"]
SRPOS = {"p0": 0, "p1": 1, "ei": 7, "sic": 8, "soc": 9, "drc": 10, "dma": 11, "drs": 12,
         "usf0": 13, "usf1": 14, "rqm": 15}
FLAGS = ["ov0", "ov1", "z", "c", "s0", "s1"]


class Chip:
    def __init__(self):
        self.prog = [0] * 2048
        self.rom = [0] * 1024
        self.ram = [0] * 256
        self.stack = [0] * 16
        self.r = dict(pc=0, rp=0, dp=0, sp=0, a=0, b=0, k=0, l=0, m=0, n=0, tr=0, trb=0,
                      dr=0, so=0, si=0)
        self.sr = {k: 0 for k in SRBITS}
        self.f = {"a": {k: 0 for k in FLAGS}, "b": {k: 0 for k in FLAGS}}
        self.siack = 0
        self.soack = 0

    def srval(self):
        v = 0
        for k, pos in SRPOS.items():
            bit = self.sr[k]
            if k == "drs" and self.sr["drc"]:
                bit = 0
            v |= bit << pos
        return v


def sext(v):
    return v - 0x10000 if v & 0x8000 else v


def source(c, src):
    r = c.r
    if src == 0: return r["trb"]
    if src == 1: return r["a"]
    if src == 2: return r["b"]
    if src == 3: return r["tr"]
    if src == 4: return r["dp"]
    if src == 5: return r["rp"]
    if src == 6: return c.rom[r["rp"]]
    if src == 7: return 0x7FFF if c.f["a"]["s1"] else 0x8000
    if src == 8:
        c.sr["rqm"] = 1
        return r["dr"]
    if src == 9: return r["dr"]
    if src == 10: return c.srval()
    if src in (11, 12): return r["si"]
    if src == 13: return r["k"]
    if src == 14: return r["l"]
    return c.ram[r["dp"]]


def dest(c, dst, v):
    r = c.r
    if dst == 0: return
    if dst == 1: r["a"] = v
    elif dst == 2: r["b"] = v
    elif dst == 3: r["tr"] = v
    elif dst == 4: r["dp"] = v & 0xFF
    elif dst == 5: r["rp"] = v & 0x3FF
    elif dst == 6:
        r["dr"] = v
        c.sr["rqm"] = 1
    elif dst == 7:
        drc_was = c.sr["drc"]
        for k in ("p0", "p1", "ei", "sic", "soc", "drc", "dma", "usf0", "usf1"):
            c.sr[k] = (v >> SRPOS[k]) & 1
        if drc_was:
            c.sr["drs"] = 0
    elif dst in (8, 9): r["so"] = v
    elif dst == 10: r["k"] = v
    elif dst == 11:
        r["k"] = v
        r["l"] = c.rom[r["rp"]]
    elif dst == 12:
        r["l"] = v
        r["k"] = c.ram[(r["dp"] & 0xBF) | 0x40]
    elif dst == 13: r["l"] = v
    elif dst == 14: r["trb"] = v
    else: c.ram[r["dp"]] = v


def alu(c, word, value):
    op = (word >> 16) & 15
    psel = (word >> 20) & 3
    which = "b" if (word >> 15) & 1 else "a"
    other = "a" if which == "b" else "b"
    f = c.f[which]
    cin = c.f[other]["c"]
    p = [c.ram[c.r["dp"]], value, c.r["m"], c.r["n"]][psel]
    q = c.r[which]
    if op == 1: res = q | p
    elif op == 2: res = q & p
    elif op == 3: res = q ^ p
    elif op == 4: res = q - p
    elif op == 5: res = q + p
    elif op == 6: res = q - p - cin
    elif op == 7: res = q + p + cin
    elif op == 8: p, res = 1, q - 1
    elif op == 9: p, res = 1, q + 1
    elif op == 10: res = ~q
    elif op == 11: res = (sext(q) >> 1)
    elif op == 12: res = (q << 1) | cin
    elif op == 13: res = (q << 2) | 3
    elif op == 14: res = (q << 4) | 15
    else: res = ((q & 0xFF) << 8) | (q >> 8)
    res &= 0xFFFF
    old_ov1, old_s1 = f["ov1"], f["s1"]
    s0 = res >> 15
    if 4 <= op <= 9:
        if op in (5, 7, 9):
            ov0 = (((q ^ res) & (p ^ res)) >> 15) & 1
        else:
            ov0 = (((q ^ res) & (p ^ q)) >> 15) & 1
        f["ov0"] = ov0
        f["c"] = ((q ^ res ^ p ^ (ov0 << 15)) >> 15) & 1
        if ov0 and old_ov1:
            f["ov1"] = 1 if s0 == old_s1 else 0
        else:
            f["ov1"] = old_ov1 | ov0
    else:
        f["ov0"] = f["ov1"] = 0
        f["c"] = (q & 1) if op == 11 else ((q >> 15) & 1) if op == 12 else 0
    f["s0"] = s0
    f["s1"] = old_s1 if old_ov1 else s0
    f["z"] = 1 if res == 0 else 0
    c.r[which] = res


def op(c, word):
    src, dst = (word >> 4) & 15, word & 15
    v = source(c, src)
    if (word >> 16) & 15:
        alu(c, word, v)
    dest(c, dst, v)
    r = c.r
    if dst != 4:
        dpl = (word >> 13) & 3
        lo, hi = r["dp"] & 15, r["dp"] & 0xF0
        if dpl == 1: lo = (lo + 1) & 15
        elif dpl == 2: lo = (lo - 1) & 15
        elif dpl == 3: lo = 0
        r["dp"] = ((hi | lo) ^ (((word >> 9) & 15) << 4)) & 0xFF
    if dst != 5 and (word >> 8) & 1:
        r["rp"] = (r["rp"] - 1) & 0x3FF


CONDS = {}
for i, (reg, fl) in enumerate([("a", "c"), ("b", "c"), ("a", "z"), ("b", "z"), ("a", "ov0"), ("b", "ov0"),
                                ("a", "ov1"), ("b", "ov1"), ("a", "s0"), ("b", "s0"), ("a", "s1"), ("b", "s1")]):
    CONDS[0x080 + 4 * i] = (reg, fl, 0)
    CONDS[0x082 + 4 * i] = (reg, fl, 1)


def jp(c, word):
    code = (word >> 13) & 0x1FF
    target = (word >> 2) & 0x7FF
    r = c.r
    if code == 0x000:
        r["pc"] = r["so"] & 0x7FF
        return
    if code in (0x100, 0x101):
        r["pc"] = target
        return
    if code in (0x140, 0x141):
        c.stack[r["sp"]] = r["pc"]
        r["sp"] = (r["sp"] + 1) & 15
        r["pc"] = target
        return
    if code in CONDS:
        reg, fl, want = CONDS[code]
        take = c.f[reg][fl] == want
    elif code == 0x0B0: take = (r["dp"] & 15) == 0
    elif code == 0x0B1: take = (r["dp"] & 15) != 0
    elif code == 0x0B2: take = (r["dp"] & 15) == 15
    elif code == 0x0B3: take = (r["dp"] & 15) != 15
    elif code == 0x0B4: take = c.siack == 0
    elif code == 0x0B6: take = c.siack == 1
    elif code == 0x0B8: take = c.soack == 0
    elif code == 0x0BA: take = c.soack == 1
    elif code == 0x0BC: take = c.sr["rqm"] == 0
    elif code == 0x0BE: take = c.sr["rqm"] == 1
    else: return
    if take:
        r["pc"] = target


def step(c):
    r = c.r
    word = c.prog[r["pc"]]
    r["pc"] = (r["pc"] + 1) & 0x7FF
    cls = (word >> 22) & 3
    if cls == 0:
        op(c, word)
    elif cls == 1:
        op(c, word)
        r["sp"] = (r["sp"] - 1) & 15
        r["pc"] = c.stack[r["sp"]] & 0x7FF
    elif cls == 2:
        jp(c, word)
    else:
        dest(c, word & 15, (word >> 6) & 0xFFFF)
    prod = sext(r["k"]) * sext(r["l"])
    r["m"] = (prod >> 15) & 0xFFFF
    r["n"] = (prod << 1) & 0xFFFF


def dump(name, c):
    r = c.r
    parts = [name] + ["%x" % r[k] for k in ("pc", "rp", "dp", "sp", "a", "b", "k", "l", "m", "n", "tr", "trb",
                                             "dr", "so")]
    parts.append("%x" % c.srval())
    parts.append("".join(str(c.f["a"][k]) for k in FLAGS))
    parts.append("".join(str(c.f["b"][k]) for k in FLAGS))
    parts.append(",".join("%x" % v for v in c.stack))
    parts.append("%x" % (sum((i + 1) * v for i, v in enumerate(c.ram)) & 0xFFFFFFFF))
    return " ".join(parts)


def run_case(line):
    fields = line.split()
    name, c, steps = fields[0], Chip(), 1
    for kv in fields[1:]:
        key, val = kv.split("=")
        if key == "words":
            for i, w in enumerate(val.split(",")):
                c.prog[i] = int(w, 16)
        elif key == "steps":
            steps = int(val)
        elif key in ("fa", "fb"):
            for k, ch in zip(FLAGS, val):
                c.f[key[1]][k] = int(ch)
        elif key in c.sr:
            c.sr[key] = int(val, 16)
        elif key.startswith("ram"):
            c.ram[int(key[3:])] = int(val, 16)
        elif key.startswith("rom"):
            c.rom[int(key[3:])] = int(val, 16)
        elif key.startswith("stack"):
            c.stack[int(key[5:])] = int(val, 16)
        else:
            c.r[key] = int(val, 16)
    for _ in range(steps):
        step(c)
    return dump(name, c)


def main():
    with open(sys.argv[1]) as fin:
        lines = [ln.strip() for ln in fin if ln.strip() and not ln.startswith("#")]
    with open(sys.argv[2], "w") as fout:
        for ln in lines:
            fout.write(run_case(ln) + "\n")


if __name__ == "__main__":
    main()
