#!/usr/bin/env python3
"""A small reference model of the GSU, written from the chip's description on its own:
registers, flags, the instruction cache, the ROM buffer, the RAM write buffer, the pixel
caches and the master-cycle costs. It runs the programs of a case file and prints, for
each case, the state the C++ core must reach.

Case file (one directive a line, '#' starts a comment):
  case NAME          begins a case
  rom OFF BYTES..    ROM bytes (hex) at a ROM offset (hex); the ROM is 64 KiB of zeros
  romfile NAME       the ROM is the image NAME from the ROM folder (third argument)
  ram OFF BYTES..    RAM bytes at a RAM offset; the RAM is 64 KiB of zeros
  fill OFF LEN BYTE  LEN RAM bytes of value BYTE
  set NAME VALUE     R0-R15, PBR, ROMBR, RAMBR, CBR, SCBR, SCMR, COLR, POR, CFGR, CLSR (hex)
  start ADDR         writes R15 through $301E/$301F, which starts the GSU
  steps N            at most N steps (decimal; default 10000)
  dump OFF LEN       RAM bytes to report
  end                ends the case

Output: one line a case, "NAME key=value ...", the values in hex.
"""
import sys

SFR_BITS = {"Z": 1, "CY": 2, "S": 3, "OV": 4, "G": 5, "R": 6, "ALT1": 8, "ALT2": 9, "B": 12, "IRQ": 15}
M16 = 0xFFFF


class Gsu:
    def __init__(self, rom, ram):
        self.rom = rom
        self.ram = ram
        self.R = [0] * 16
        self.wr = [False] * 16
        self.sfr = 0
        self.pbr = self.rombr = self.rambr = 0
        self.cbr = 0
        self.scbr = self.scmr = self.colr = self.por = 0
        self.cfgr = self.clsr = 0
        self.pipe = 0x01
        self.ramaddr = 0
        self.sreg = self.dreg = 0
        self.rom_cd = 0
        self.rom_buf = 0
        self.ram_cd = 0
        self.ram_wa = 0
        self.ram_wv = 0
        self.cache = bytearray(512)
        self.valid = [False] * 32
        # pixel caches: [offset, mask, colours(8)], primary first
        self.pc = [[0xFFFF, 0, [0] * 8], [0xFFFF, 0, [0] * 8]]
        self.cycles = 0
        self.irq = 0

    # flags
    def f(self, name):
        return (self.sfr >> SFR_BITS[name]) & 1

    def setf(self, name, v):
        b = 1 << SFR_BITS[name]
        self.sfr = (self.sfr | b) if v else (self.sfr & ~b)

    def sz(self, r):
        self.setf("S", r & 0x8000)
        self.setf("Z", (r & M16) == 0)

    def acc(self):
        return 5 if self.clsr else 6

    # buses
    def read(self, a):
        bank = a >> 16
        if bank <= 0x3F:
            return self.rom[(((a >> 1) & 0x1F8000) | (a & 0x7FFF)) % len(self.rom)]
        if bank <= 0x5F:
            return self.rom[a % len(self.rom)]
        if bank in (0x70, 0x71):
            return self.ram[a % len(self.ram)]
        return 0

    def spend(self, n):
        if self.rom_cd > 0:
            self.rom_cd -= min(n, self.rom_cd)
            if self.rom_cd == 0:
                self.setf("R", 0)
                self.rom_buf = self.read((self.rombr << 16) | self.R[14])
        if self.ram_cd > 0:
            self.ram_cd -= min(n, self.ram_cd)
            if self.ram_cd == 0:
                self.ram[(((self.rambr + 0x70) << 16) | self.ram_wa) % len(self.ram)] = self.ram_wv
        self.cycles += n

    def wait_rom(self):
        if self.rom_cd:
            self.spend(self.rom_cd)

    def wait_ram(self):
        if self.ram_cd:
            self.spend(self.ram_cd)

    def rom_load(self):
        self.setf("R", 1)
        self.rom_cd = self.acc()

    def ram_store(self, a, v):
        self.wait_ram()
        self.ram_wa, self.ram_wv, self.ram_cd = a & M16, v & 0xFF, self.acc()

    def ram_load(self, a):
        self.wait_ram()
        return self.read(0x700000 + ((self.rambr << 16) | (a & M16)))

    def load_word(self, a, high):
        lo = self.ram_load(a)
        hi = self.ram_load(high)
        self.ramaddr = a & M16
        return lo | hi << 8

    def store_word(self, a, v):
        self.ram_store(a, v)
        self.ram_store(a ^ 1, v >> 8)
        self.ramaddr = a & M16

    def fetch(self, a):
        d = (a - self.cbr) & M16
        if d < 512:
            idx = (self.cbr + d) & 0x1FF
            line = idx >> 4
            if not self.valid[line]:
                start = (self.cbr + (d & 0xFFF0)) & 0xFFF0
                for i in range(16):
                    self.spend(self.acc())
                    self.cache[((start + i) & M16) & 0x1FF] = self.read((self.pbr << 16) | ((start + i) & M16))
                self.valid[line] = True
            else:
                self.spend(1 if self.clsr else 2)
            return self.cache[idx]
        if self.pbr > 0x5F:
            self.wait_ram()
        else:
            self.wait_rom()
        self.spend(self.acc())
        return self.read((self.pbr << 16) | a)

    # the console's R15 write, which starts the GSU
    def start(self, addr):
        self.R[15] = addr
        self.wr[15] = True
        self.setf("G", 1)

    def put(self, n, v):
        self.R[n] = v & M16
        self.wr[n] = True

    def operand(self):
        b = self.pipe
        self.R[15] = (self.R[15] + 1) & M16
        self.pipe = self.fetch(self.R[15])
        return b

    def step(self):
        if not self.f("G"):
            self.spend(6)
            return
        op = self.pipe
        self.pipe = self.fetch(self.R[15])
        self.wr[15] = False
        self.execute(op)
        if self.wr[14]:
            self.wr[14] = False
            self.rom_load()
        if not self.wr[15]:
            self.R[15] = (self.R[15] + 1) & M16
        self.wr[15] = False

    # plotting
    def bpp(self):
        return (2, 4, 4, 8)[self.scmr & 3]

    def char_row(self, x, y):
        x &= 0xFF
        y &= 0xFF
        h = ((self.scmr >> 5) & 1) * 2 + ((self.scmr >> 2) & 1)
        if (self.por & 0x10) or h == 3:
            cn = ((y & 0x80) << 2) | ((x & 0x80) << 1) | ((y & 0x78) << 1) | ((x & 0x78) >> 3)
        else:
            cn = (x >> 3) * (16, 20, 24)[h] + (y >> 3)
        return 0x700000 + self.scbr * 1024 + cn * self.bpp() * 8 + (y & 7) * 2

    def flush(self, c):
        if c[1] == 0:
            return
        row = self.char_row((c[0] & 31) * 8, c[0] >> 5)
        for plane in range(self.bpp()):
            new = 0
            for px in range(8):
                new |= ((c[2][px] >> plane) & 1) << px
            a = row + (plane >> 1) * 16 + (plane & 1)
            if c[1] != 0xFF:
                self.spend(self.acc())
                new = (new & c[1]) | (self.read(a) & ~c[1] & 0xFF)
            self.spend(self.acc())
            if (a >> 16) in (0x70, 0x71):
                self.ram[a % len(self.ram)] = new
        c[1] = 0

    def plot(self):
        x, y = self.R[1] & 0xFF, self.R[2] & 0xFF
        md = self.scmr & 3
        if not (self.por & 1):
            key = (self.colr & 0xF if self.por & 8 else self.colr) if md == 3 else self.colr & 0xF
            if key == 0:
                return
        colour = self.colr
        if (self.por & 2) and md != 3:
            colour = self.colr >> 4 if (x ^ y) & 1 else self.colr & 0xF
        off = ((y << 5) + (x >> 3)) & 0x1FFF
        p, s = self.pc
        if off != p[0]:
            self.flush(s)
            s[0], s[1], s[2] = p[0], p[1], list(p[2])
            p[1] = 0
            p[0] = off
        p[2][7 - (x & 7)] = colour
        p[1] |= 1 << (7 - (x & 7))
        if p[1] == 0xFF:
            self.flush(s)
            s[0], s[1], s[2] = p[0], p[1], list(p[2])
            p[1] = 0

    def rpix(self):
        self.flush(self.pc[1])
        self.flush(self.pc[0])
        x, y = self.R[1] & 0xFF, self.R[2] & 0xFF
        row = self.char_row(x, y)
        v = 0
        for plane in range(self.bpp()):
            self.spend(self.acc())
            v |= ((self.read(row + (plane >> 1) * 16 + (plane & 1)) >> (7 - (x & 7))) & 1) << plane
        return v

    def colour(self, b):
        if self.por & 4:
            return (self.colr & 0xF0) | (b >> 4)
        if self.por & 8:
            return (self.colr & 0xF0) | (b & 0xF)
        return b

    def execute(self, op):
        alt = (self.f("ALT1")) | (self.f("ALT2") << 1)
        n = op & 15
        S = self.R[self.sreg]
        D = self.dreg
        hi = op >> 4
        done = True
        if op == 0x00:
            if not (self.cfgr & 0x80):
                self.irq = 1
                self.setf("IRQ", 1)
            self.pipe = 0x01
            self.setf("G", 0)
        elif op == 0x01:
            pass
        elif op == 0x02:
            if (self.R[15] & 0xFFF0) != self.cbr:
                self.cbr = self.R[15] & 0xFFF0
                self.valid = [False] * 32
        elif op == 0x03:
            self.setf("CY", S & 1)
            r = S >> 1
            self.put(D, r)
            self.setf("S", 0)
            self.setf("Z", r == 0)
        elif op == 0x04:
            r = ((S << 1) | self.f("CY")) & M16
            self.put(D, r)
            self.sz(r)
            self.setf("CY", S >> 15)
        elif 0x05 <= op <= 0x0F:
            d = self.operand()
            d = d - 256 if d >= 128 else d
            s, v, z, c = self.f("S"), self.f("OV"), self.f("Z"), self.f("CY")
            take = {5: True, 6: s == v, 7: s != v, 8: z == 0, 9: z == 1, 10: s == 0, 11: s == 1,
                    12: c == 0, 13: c == 1, 14: v == 0, 15: v == 1}[op]
            if take:
                self.put(15, self.R[15] + d)
            done = False
        elif hi == 1:
            if self.f("B"):
                self.put(n, S)
            else:
                self.dreg = n
                done = False
        elif hi == 2:
            self.sreg = self.dreg = n
            self.setf("B", 1)
            done = False
        elif 0x30 <= op <= 0x3B:
            if alt & 1:
                self.ram_store(self.R[n], S)
            else:
                self.store_word(self.R[n], S)
        elif op == 0x3C:
            self.put(12, self.R[12] - 1)
            self.setf("S", self.R[12] >> 15)
            self.setf("Z", self.R[12] == 0)
            if self.R[12]:
                self.put(15, self.R[13])
        elif op in (0x3D, 0x3E, 0x3F):
            self.setf("B", 0)
            if op != 0x3E:
                self.setf("ALT1", 1)
            if op != 0x3D:
                self.setf("ALT2", 1)
            done = False
        elif 0x40 <= op <= 0x4B:
            a = self.R[n]
            self.put(D, self.ram_load(a) if alt & 1 else self.load_word(a, a ^ 1))
        elif op == 0x4C:
            if alt & 1:
                r = self.rpix()
                self.put(D, r)
                self.setf("S", 0)
                self.setf("Z", r == 0)
            else:
                self.plot()
                self.put(1, self.R[1] + 1)
        elif op == 0x4D:
            r = ((S >> 8) | (S << 8)) & M16
            self.put(D, r)
            self.sz(r)
        elif op == 0x4E:
            if alt & 1:
                self.por = S & 0x1F
            else:
                self.colr = self.colour(S & 0xFF)
        elif op == 0x4F:
            r = ~S & M16
            self.put(D, r)
            self.sz(r)
        elif hi == 5:
            o = n if alt & 2 else self.R[n]
            r = S + o + (self.f("CY") if alt & 1 else 0)
            self.setf("OV", (~(S ^ o) & (o ^ r)) & 0x8000)
            self.setf("CY", r > M16)
            self.put(D, r)
            self.sz(r & M16)
        elif hi == 6:
            o = n if alt == 2 else self.R[n]
            r = S - o - (1 if alt == 1 and not self.f("CY") else 0)
            self.setf("OV", ((S ^ o) & (S ^ r)) & 0x8000)
            self.setf("CY", r >= 0)
            self.sz(r & M16)
            if alt != 3:
                self.put(D, r)
        elif op == 0x70:
            r = (self.R[7] & 0xFF00) | (self.R[8] >> 8)
            self.put(D, r)
            self.setf("OV", r & 0xC0C0)
            self.setf("S", r & 0x8080)
            self.setf("CY", r & 0xE0E0)
            self.setf("Z", r & 0xF0F0)
        elif hi == 7:
            o = n if alt & 2 else self.R[n]
            r = S & (~o if alt & 1 else o) & M16
            self.put(D, r)
            self.sz(r)
        elif hi == 8:
            o = n if alt & 2 else self.R[n] & 0xFF
            a = S & 0xFF
            if alt & 1:
                r = a * o
            else:
                sa = a - 256 if a & 0x80 else a
                so = o - 256 if o & 0x80 else o
                r = (sa * so) & M16
            self.put(D, r)
            self.sz(r)
            if not (self.cfgr & 0x20):
                self.spend(1 if self.clsr else 2)
        elif op == 0x90:
            self.store_word(self.ramaddr, S)
        elif 0x91 <= op <= 0x94:
            self.put(11, self.R[15] + n)
        elif op == 0x95:
            r = (S & 0xFF) | (0xFF00 if S & 0x80 else 0)
            self.put(D, r)
            self.sz(r)
        elif op == 0x96:
            self.setf("CY", S & 1)
            r = 0 if (alt & 1 and S == 0xFFFF) else ((S >> 1) | (S & 0x8000))
            self.put(D, r)
            self.sz(r)
        elif op == 0x97:
            c = self.f("CY")
            r = (c << 15) | (S >> 1)
            self.put(D, r)
            self.setf("S", c)
            self.setf("Z", r == 0)
            self.setf("CY", S & 1)
        elif 0x98 <= op <= 0x9D:
            if alt & 1:
                self.pbr = self.R[n] & 0x7F
                self.put(15, S)
                self.cbr = S & 0xFFF0
                self.valid = [False] * 32
            else:
                self.put(15, self.R[n])
        elif op == 0x9E:
            r = S & 0xFF
            self.put(D, r)
            self.setf("S", r & 0x80)
            self.setf("Z", r == 0)
        elif op == 0x9F:
            a = S - 0x10000 if S & 0x8000 else S
            b = self.R[6] - 0x10000 if self.R[6] & 0x8000 else self.R[6]
            p = a * b
            if alt & 1:
                self.put(4, p & M16)
            r = (p >> 16) & M16
            self.put(D, r)
            self.setf("S", p < 0)
            self.setf("Z", r == 0)
            self.setf("CY", (p >> 15) & 1)
            k = 3 if self.cfgr & 0x20 else 7
            self.spend(k if self.clsr else 2 * k)
        elif hi == 0xA:
            b = self.operand()
            if alt == 0:
                self.put(n, b | (0xFF00 if b & 0x80 else 0))
            elif alt == 2:
                self.store_word(b * 2, self.R[n])
            else:
                self.put(n, self.load_word(b * 2, b * 2 + 1))
        elif hi == 0xB:
            if self.f("B"):
                r = self.R[n]
                self.put(D, r)
                self.setf("OV", r & 0x80)
                self.sz(r)
            else:
                self.sreg = n
                done = False
        elif op == 0xC0:
            r = S >> 8
            self.put(D, r)
            self.setf("S", r & 0x80)
            self.setf("Z", r == 0)
        elif hi == 0xC:
            o = n if alt & 2 else self.R[n]
            r = (S ^ o) if alt & 1 else (S | o)
            self.put(D, r)
            self.sz(r)
        elif op == 0xDF:
            if alt == 2:
                self.wait_ram()
                self.rambr = S & 1
            elif alt == 3:
                self.wait_rom()
                self.rombr = S & 0x7F
            else:
                self.wait_rom()
                self.colr = self.colour(self.rom_buf)
        elif hi == 0xD:
            self.put(n, self.R[n] + 1)
            self.sz(self.R[n])
        elif op == 0xEF:
            self.wait_rom()
            b = self.rom_buf
            r = [b, (b << 8) | (S & 0xFF), (S & 0xFF00) | b, b | (0xFF00 if b & 0x80 else 0)][alt]
            self.put(D, r)
        elif hi == 0xE:
            self.put(n, self.R[n] - 1)
            self.sz(self.R[n])
        else:  # $F0-$FF
            lo = self.operand()
            v = lo | self.operand() << 8
            if alt == 0:
                self.put(n, v)
            elif alt == 2:
                self.store_word(v, self.R[n])
            else:
                self.put(n, self.load_word(v, v ^ 1))
        if done:
            self.setf("ALT1", 0)
            self.setf("ALT2", 0)
            self.setf("B", 0)
            self.sreg = self.dreg = 0


def run_case(c, rom_dir):
    rom = bytearray(0x10000)
    if c.get("romfile"):
        with open(rom_dir + "/" + c["romfile"], "rb") as f:
            rom = bytearray(f.read())
    ram = bytearray(0x10000)
    for off, data in c["rom"]:
        rom[off:off + len(data)] = data
    for off, data in c["ram"]:
        ram[off:off + len(data)] = data
    g = Gsu(rom, ram)
    for name, v in c["set"]:
        if name.startswith("R") and name[1:].isdigit():
            g.R[int(name[1:])] = v
            if int(name[1:]) == 14:  # the console's R14 write starts a ROM buffer load
                g.wr[14] = True
                g.rom_load()
        else:
            setattr(g, {"PBR": "pbr", "ROMBR": "rombr", "RAMBR": "rambr", "CBR": "cbr", "SCBR": "scbr",
                        "SCMR": "scmr", "COLR": "colr", "POR": "por", "CFGR": "cfgr", "CLSR": "clsr"}[name], v)
    g.start(c["start"])
    steps = 0
    while g.f("G") and steps < c["steps"]:
        g.step()
        steps += 1
    out = [c["name"]]
    out += ["R%d=%x" % (i, g.R[i]) for i in range(16)]
    out += ["SFR=%x" % g.sfr, "PBR=%x" % g.pbr, "ROMBR=%x" % g.rombr, "RAMBR=%x" % g.rambr, "CBR=%x" % g.cbr,
            "COLR=%x" % g.colr, "POR=%x" % g.por, "IRQ=%x" % g.irq, "CYCLES=%x" % g.cycles, "STEPS=%x" % steps]
    for off, length in c["dump"]:
        out.append("RAM%x=%s" % (off, ram[off:off + length].hex()))
    return " ".join(out)


def parse(path):
    cases = []
    cur = None
    for raw in open(path):
        line = raw.split("#", 1)[0].split()
        if not line:
            continue
        word, args = line[0], line[1:]
        if word == "case":
            cur = {"name": args[0], "rom": [], "ram": [], "set": [], "start": 0, "steps": 10000, "dump": []}
        elif word == "rom" or word == "ram":
            cur[word].append((int(args[0], 16), bytes(int(b, 16) for b in args[1:])))
        elif word == "romfile":
            cur["romfile"] = args[0]
        elif word == "fill":
            cur["ram"].append((int(args[0], 16), bytes([int(args[2], 16)]) * int(args[1], 16)))
        elif word == "set":
            cur["set"].append((args[0], int(args[1], 16)))
        elif word == "start":
            cur["start"] = int(args[0], 16)
        elif word == "steps":
            cur["steps"] = int(args[0])
        elif word == "dump":
            cur["dump"].append((int(args[0], 16), int(args[1], 16)))
        elif word == "end":
            cases.append(cur)
            cur = None
        else:
            raise SystemExit("unknown directive: " + word)
    return cases


def main():
    if len(sys.argv) != 4:
        raise SystemExit("usage: gsu_model.py CASES OUT ROMDIR")
    lines = [run_case(c, sys.argv[3]) for c in parse(sys.argv[1])]
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
