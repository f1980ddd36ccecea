#!/usr/bin/env python3
"""A separate model of the DSP-1's command-level path, for the C++ tests to compare with.

Usage: dsp1_command_model.py IN OUT      run the cases of IN, one result line each into OUT
       dsp1_command_model.py --self-test check values worked out by hand; exit 0 or 1

IN holds one case a line, numbers in hex without prefix; blank lines and lines starting
with "#" are skipped:
  sin A | cos A | isqrt16 A     -> one word
  inv C E                       -> "CCCC EEEE" (coefficient, exponent)
  cmd CC W0 ... Wn              -> the command's output words, then "busy=N": the busy
                                   countdown set when the last input byte is in (2 for a
                                   command without inputs), or "stop" when it fails
  reset                         -> "ok"
Commands run in file order on one state (a parameter command's words and math state feed
later project and raster commands); after a stop every command prints "stop" until a reset
(the sin, cos, isqrt16 and inv cases hold no state and always answer).
A raster command gives its first line only. A malformed line exits with status 2.
Words are printed as four upper-case hex digits, 16-bit two's complement.

Sections: [wrapping] [numeric operations] [command table] [commands] [model state]
          [case files] [self-test]

The chip is 16-bit fixed-point hardware and Python integers are unbounded, so every wrap is
written out. The readings chosen where the arithmetic leaves a width open:
  - every value held as a word (inputs, outputs, the math state, a product >> 15 that is
    multiplied again or shifted, a word shifted left) is wrapped to signed 16 bits; a product
    of two words and the sums of squares are 32-bit values;
  - right shifts are arithmetic (floor), as a signed shifter gives;
  - tab() takes math.sin of a double and truncates toward zero before clamping;
  - isqrt16 takes its argument as an unsigned word and the radicand as an unsigned 32-bit
    value (the 16-step bitwise root of a 32-bit register; for the arguments the distance
    command uses, 16 to 64, nothing is cut);
  - the distance command's f is a signed word, so a sum of squares whose normalised top
    lands in bit 15 reads negative and counts as below the accuracy limit; its odd-u branch
    (g + w - v) is kept as it stands although it reads up to about 3 % low;
  - in project, d (the view-axis term shifted by s) and D are 32-bit values, as D is then
    normalised with the 30-bit scan; D is scanned as it stands (no inversion for negative);
    the vertical word's count is inverted for a negative T as the horizontal word's is for R;
  - the parameter command's range test compares Azs + $3800 as an unsigned word;
  - the project busy-time tests on the inputs (I0 <= 1072, I1 < 2832) compare signed words;
  - exponents handed to den() are plain integers (they stay small).
"""
import math
import os
import random
import subprocess
import sys
import tempfile

# [wrapping]


def s16(v):
    """v as a signed 16-bit word."""
    return ((v + 0x8000) & 0xFFFF) - 0x8000


def s32(v):
    """v as a signed 32-bit value."""
    return ((v + 0x80000000) & 0xFFFFFFFF) - 0x80000000


def bit30(v):
    return (v >> 30) & 1


def hex16(v):
    return "%04X" % (v & 0xFFFF)


# [numeric operations]


def tab(a):
    """The coarse sine table: one entry per 256 angle steps, 32768 for 1.0."""
    x = s16(a & 0xFF00)
    v = math.trunc(math.sin(x * math.pi / 32768) * 32768)
    return max(-32768, min(32767, v))


def _slope(a):
    # The angle's low byte in radians x 32768 (102944 / 32768 is pi to four places).
    return ((a & 0xFF) * 102944) >> 15


def dsp_sin(a):
    a = s16(a)
    if a == -32768:
        return 0
    if a < 0:
        return -dsp_sin(-a)
    r = tab(a) + ((tab(a + 0x4000) * _slope(a)) >> 15)
    return min(r, 0x7FFF)


def dsp_cos(a):
    a = s16(a)
    if a == -32768:
        return -32768
    if a < 0:
        return dsp_cos(-a)
    r = tab(a + 0x4000) - ((tab(a) * _slope(a)) >> 15)
    return -32767 if r < -32768 else r


def _zeros_from(x, top):
    """Zero bits of x from bit top down to its first set bit; top + 1 when none is set."""
    for b in range(top, -1, -1):
        if (x >> b) & 1:
            return top - b
    return top + 1


def nc(x):
    """Leading zero bits among the 15 value bits of a word (bit 14 down), 0-15."""
    return _zeros_from(x & 0x7FFF, 14)


def nc_sign(x):
    """Redundant sign bits of a signed word."""
    x = s16(x)
    return nc(x ^ (x >> 15))


def nc29(x):
    """Leading zero bits of a 32-bit value scanned from bit 29 down, 0-30."""
    return _zeros_from(x & 0xFFFFFFFF, 29)


def nc_of(word, wide):
    """nc of a word taken from a 32-bit value, inverted when that value's bit 30 is set."""
    return nc(~word if bit30(wide) else word)


def inv(c, e):
    """Coefficient and exponent of 1 / (c x 2^e), c a signed fraction of 32768."""
    c, e = s16(c), s16(e)
    if c == 0:
        return 0x7FFF, 47
    neg = c < 0
    d = 0x7FFF if c == -32768 else abs(c)
    while d < 0x4000:
        d <<= 1
        e -= 1
    if d == 0x4000:
        if neg:
            coef = -0x4000
            e -= 1
        else:
            coef = 0x7FFF
    else:
        h = min(((d // 128) * 64 + 0x20000000) // (d & ~0x7F), 0x7FFF)
        for _ in range(2):
            h = (h - ((h * ((d * h) >> 15)) >> 15)) * 2
        coef = -h if neg else h
    return s16(coef), s16(1 - e)


def den(v, e):
    """A normalised word brought back to scale: saturates for e > 0, shifts right for e < 0."""
    v = s16(v)
    if e > 0:
        return 0x7FFF if v > 0 else (-32767 if v < 0 else 0)
    if e < 0:
        return 0 if -e >= 16 else v >> -e
    return v


def isqrt16(a):
    """Bitwise square root of (a x 1073676293) >> 6; 1073676293 is 32767^2 + 4, so 64 gives $7FFF."""
    r = ((a & 0xFFFF) * 1073676293 >> 6) & 0xFFFFFFFF
    res, bit = 0, 1 << 30
    while bit > r:
        bit >>= 2
    while bit:
        if r >= res + bit:
            r -= res + bit
            res = (res >> 1) + bit
        else:
            res >>= 1
        bit >>= 2
    return res


# [command table]

# command: (inputs, outputs, busy time in DSP cycles; None where it depends on the words)
COMMANDS = {
    0x00: (2, 1, 4),      # multiply
    0x20: (2, 1, 4),      # multiply, result OR 1
    0x02: (7, 4, None),   # parameter
    0x04: (2, 2, 4),      # triangle
    0x06: (3, 3, None),   # project
    0x08: (3, 2, 6),      # radius
    0x0A: (1, 4, 130),    # raster
    0x0C: (3, 2, 4),      # rotate
    0x10: (2, 2, 40),     # inverse
    0x18: (4, 1, 6),      # range
    0x28: (3, 1, 65),     # distance
    0x80: (0, 0, 2),      # no operation
}
NO_INPUT_BUSY = 2         # busy countdown after a command that runs on its byte alone


def parameter_busy(i0, i5):
    if i0 == 2176:
        return 529
    if i0 == 2048:
        return 483
    if i0 == 3808:
        if i5 == 0x8000:
            return 505
        return 517 if i5 == 192 else 521
    return 503


def project_busy(p0, p5, i0, i1):
    """p0, p5: words 0 and 5 of the last parameter command, unsigned; i0, i1: signed inputs."""
    if p0 == 2048:
        return 336 if i1 < 2832 else 334
    if p0 != 3808:
        return 338
    if i0 <= 1072:
        if p5 == 192:
            return 327
        return 339 if p5 == 0x8000 else 334
    if i0 == 3680:
        if p5 == 192:
            return 351 if i1 & 0x80 else 353
        return 353 if p5 == 0x8000 else 356
    if i0 == 3808:
        if p5 == 192:
            if i1 in (3024, 2832):
                return 346
            return 342 if i1 == 2640 else 344
        if p5 == 0x8000:
            return 321
        return 298 if i1 == 3024 else 338
    return 338


# [commands]


class Stop(Exception):
    """The command fails: the model stops until a reset."""


def adj(a, q):
    if a <= 0:
        return s16((q * 0x7FFF) >> 15)
    if a < 16:
        return q >> a
    return 0


def norm30(v, k):
    """A 32-bit value shifted up by its 30-bit scan count k, as a word."""
    f = s32(v << k) >> 15
    if k == 4:
        f -= (v >> 11) & 15
    return s16(f)


class Math:
    """The math state a parameter command leaves for project and raster."""
    FIELDS = ("sin_aas", "cos_aas", "sin_azs", "cos_azs", "nx", "ny", "nz", "gx", "gy", "gz",
              "c_les", "e_les", "les", "c_zc", "e_zc", "lz", "c_inv", "e_inv", "valid")

    def __init__(self):
        for f in self.FIELDS:
            setattr(self, f, 0)


def cmd_multiply(m, w, or1):
    r = s16((w[0] * w[1]) >> 15)
    return [r | 1 if or1 else r]


def cmd_triangle(m, w):
    a, r = w
    return [s16((r * dsp_sin(a)) >> 15), s16((r * dsp_cos(a)) >> 15)]


def cmd_radius(m, w):
    s = w[0] * w[0] + w[1] * w[1] + w[2] * w[2]
    return [s16(s * 2), s16(s >> 15)]


def cmd_rotate(m, w):
    s, c = dsp_sin(w[0]), dsp_cos(w[0])
    return [s16(((c * w[1]) >> 15) + ((s * w[2]) >> 15)),
            s16(((c * w[2]) >> 15) - ((s * w[1]) >> 15))]


def cmd_inverse(m, w):
    return list(inv(w[0], w[1]))


def cmd_range(m, w):
    return [s16((w[2] * w[2] + w[1] * w[1] + w[0] * w[0] - w[3] * w[3]) >> 15)]


def cmd_distance(m, w):
    s = s32(w[0] * w[0] + w[1] * w[1] + w[2] * w[2])
    if s == 0:
        return [0]
    i = nc29(s)
    f = norm30(s, i)
    if i & 1:
        f >>= 1
    if f < 8192:
        raise Stop("distance below the accuracy limit")
    u = f >> 9
    g, v = isqrt16(u), isqrt16(u + 1)
    w_ = (((v - g) * (f & 0x1FF)) >> 9) + g
    return [s16((g + w_ - v if f & 0x200 else w_) >> (i // 2))]


def cmd_parameter(m, w):
    fx, fy, fz, lfe, les, aas, azs = w
    if ((azs + 0x3800) & 0xFFFF) > 0x7000:
        raise Stop("parameter out of range")
    m.valid = 0
    m.sin_aas, m.cos_aas = dsp_sin(aas), dsp_cos(aas)
    m.sin_azs, m.cos_azs = dsp_sin(azs), dsp_cos(azs)
    m.nz = s16((m.cos_azs * 0x7FFF) >> 15)
    m.ny = s16((m.cos_aas * m.sin_azs) >> 15)
    m.nx = s16((m.sin_azs * s16(-m.sin_aas)) >> 15)
    cx = s16(fx + ((lfe * m.nx) >> 15))
    cy = s16(fy + ((lfe * m.ny) >> 15))
    cz = s16(fz + ((lfe * m.nz) >> 15))
    m.gx = s16(cx - ((les * m.nx) >> 15))
    m.gy = s16(cy - ((les * m.ny) >> 15))
    m.gz = s16(cz - ((les * m.nz) >> 15))
    m.les = les
    n = nc_sign(les)
    m.c_les, m.e_les = s16(les << n), -n
    h = nc_sign(cz)
    m.c_zc, m.e_zc = s16(cz << h), -h
    ic, ie = inv(m.cos_azs, 0)
    p = ic * m.c_zc
    o = s16(p >> 15)
    r = nc_of(o, p)
    o = den(s16(o << r), ie - h - r)
    lzw = les * m.cos_azs
    m.lz = s16(lzw >> 15)
    jc, je = inv(m.sin_azs, 0)
    vv = s16((m.sin_azs * o) >> 15)
    cx = s16(cx + ((m.sin_aas * vv) >> 15))
    cy = s16(cy - ((vv * m.cos_aas) >> 15))
    v = nc_of(m.lz, lzw)
    ww = jc * s16(m.lz << v)
    wh = s16(ww >> 15)
    a = nc_of(wh, ww)
    o1 = den(s16(-s16(wh << a)), je - v - a)
    m.c_inv, m.e_inv = inv(m.cos_azs, 0)
    m.valid = 1
    return [0, o1, cx, cy]


def cmd_project(m, w):
    if not m.valid:
        raise Stop("project before a parameter command")
    deltas = [w[0] - m.gx, w[1] - m.gy, w[2] - m.gz]
    counts = [nc29(~dv if dv < 0 else dv) for dv in deltas]
    fs = [norm30(dv, k) for dv, k in zip(deltas, counts)]
    u = min(counts)
    x, y, z = (adj(k - u, f >> 1) for k, f in zip(counts, fs))
    s = 17 - u
    t = s16(-((m.nz * z) >> 15) - ((m.ny * y) >> 15) - ((x * m.nx) >> 15))
    d = s32(t << s) if s >= 0 else t >> -s
    dd = s32((0 if d == -1 else d >> 1) + m.les)
    l = nc29(dd)
    c, e = inv(norm30(dd, l), 0)
    q = c * m.c_les
    b = s16(q >> 15)
    ee = 15 - l
    ca = s16((m.cos_aas * 0x7FFF) >> 15)
    sa = s16((m.sin_aas * 0x7FFF) >> 15)
    r = b * s16(((x * ca) >> 15) + ((y * sa) >> 15))
    g = s16(r >> 15)
    mm = nc_of(g, r)
    o0 = den(s16(g << mm), m.e_les + s - mm - ee)
    k1 = s16((m.cos_azs * m.cos_aas) >> 15)
    k2 = s16((s16(-m.sin_azs) * 0x7FFF) >> 15)
    k3 = s16((m.cos_azs * s16(-m.sin_aas)) >> 15)
    tt = b * s16(((y * k1) >> 15) + ((z * k2) >> 15) + ((x * k3) >> 15))
    g = s16(tt >> 15)
    # Counted like the horizontal word's: inverted when T is negative. A plain count would
    # report no redundant bits for a negative g and shift its sign out of the result.
    mm = nc_of(g, tt)
    o1 = den(s16(g << mm), s + m.e_les - mm - ee)
    mm = nc_of(b, q)
    o2 = den(s16(b << mm), m.e_les + e - ee - mm - 7)
    return [o0, o1, o2]


def cmd_raster(m, w):
    if not m.valid:
        raise Stop("raster before a parameter command")
    c, e = inv(s16(((m.sin_azs * w[0]) >> 15) + m.lz), 7)
    p = m.c_zc * c
    f = s16(p >> 15)
    g = nc_of(f, p)
    o = den(s16(f << g), e + m.e_zc - g)
    b = m.c_inv * f
    bh = s16(b >> 15)
    r = nc_of(bh, b)
    t = den(s16(bh << r), e + m.e_zc + m.e_inv - r)
    return [s16((o * m.cos_aas) >> 15), s16((t * s16(-m.sin_aas)) >> 15),
            s16((o * m.sin_aas) >> 15), s16((t * m.cos_aas) >> 15)]


RUNNERS = {
    0x00: lambda m, w: cmd_multiply(m, w, False),
    0x20: lambda m, w: cmd_multiply(m, w, True),
    0x02: cmd_parameter,
    0x04: cmd_triangle,
    0x06: cmd_project,
    0x08: cmd_radius,
    0x0A: cmd_raster,
    0x0C: cmd_rotate,
    0x10: cmd_inverse,
    0x18: cmd_range,
    0x28: cmd_distance,
    0x80: lambda m, w: [],
}


# [model state]


class Model:
    def __init__(self):
        self.reset()

    def reset(self):
        self.math = Math()
        self.params = [0] * 7     # the words of the last parameter command, as written
        self.stopped = False

    def command(self, cmd, words):
        """Runs one command on its input words (unsigned 16-bit).

        Returns (outputs, busy) or None when the model is or becomes stopped.
        """
        if self.stopped:
            return None
        entry = COMMANDS.get(cmd)
        if entry is None:
            self.stopped = True
            return None
        nin, nout, busy = entry
        if len(words) != nin:
            raise ValueError("command %02X takes %d input words" % (cmd, nin))
        if cmd == 0x02:
            self.params = list(words)
        signed = [s16(v) for v in words]
        try:
            out = RUNNERS[cmd](self.math, signed)
        except Stop:
            self.stopped = True
            return None
        assert len(out) == nout
        if nin == 0:
            busy = NO_INPUT_BUSY
        elif cmd == 0x02:
            busy = parameter_busy(words[0], words[5])
        elif cmd == 0x06:
            busy = project_busy(self.params[0], self.params[5], signed[0], signed[1])
        return out, busy


# [case files]


class CaseError(Exception):
    pass


def _hex(tok, digits):
    if not 1 <= len(tok) <= digits or any(ch not in "0123456789abcdefABCDEF" for ch in tok):
        raise CaseError("bad hex number %r" % tok)
    return int(tok, 16)


def parse_case(line):
    """One case line as a tuple, or None for a blank or comment line."""
    text = line.strip()
    if not text or text.startswith("#"):
        return None
    tok = text.split()
    op, args = tok[0], tok[1:]
    if op in ("sin", "cos", "isqrt16", "inv", "reset"):
        want = {"sin": 1, "cos": 1, "isqrt16": 1, "inv": 2, "reset": 0}[op]
        if len(args) != want:
            raise CaseError("%s takes %d number%s" % (op, want, "" if want == 1 else "s"))
        return (op,) + tuple(_hex(a, 4) for a in args)
    if op == "cmd":
        if not args:
            raise CaseError("cmd needs a command byte")
        cmd = _hex(args[0], 2)
        words = [_hex(a, 4) for a in args[1:]]
        nin = COMMANDS[cmd][0] if cmd in COMMANDS else 0
        if len(words) != nin:
            raise CaseError("command %02X takes %d input words, got %d" % (cmd, nin, len(words)))
        return ("cmd", cmd, words)
    raise CaseError("unknown case %r" % op)


def run_case(model, case):
    op = case[0]
    if op == "sin":
        return hex16(dsp_sin(case[1]))
    if op == "cos":
        return hex16(dsp_cos(case[1]))
    if op == "isqrt16":
        return hex16(isqrt16(case[1]))
    if op == "inv":
        c, e = inv(case[1], case[2])
        return "%s %s" % (hex16(c), hex16(e))
    if op == "reset":
        model.reset()
        return "ok"
    result = model.command(case[1], case[2])
    if result is None:
        return "stop"
    out, busy = result
    return " ".join([hex16(v) for v in out] + ["busy=%d" % busy])


def run_lines(lines, name="IN"):
    """The result lines for a case file's lines; CaseError names the offending line."""
    cases = []
    for no, line in enumerate(lines, 1):
        try:
            case = parse_case(line)
        except CaseError as err:
            raise CaseError("%s:%d: %s: %s" % (name, no, err, line.strip()))
        if case is not None:
            cases.append(case)
    model = Model()
    return [run_case(model, c) for c in cases]


def run_files(in_path, out_path):
    try:
        with open(in_path, encoding="ascii", errors="replace") as f:
            lines = f.read().splitlines()
        results = run_lines(lines, in_path)
    except (OSError, CaseError) as err:
        print("dsp1_command_model: %s" % err, file=sys.stderr)
        return 2
    with open(out_path, "w") as f:
        f.write("".join(r + "\n" for r in results))
    return 0


# [self-test]

# Worked out by hand from the operations above; each line is a case and its expected result.
SELF_CASES = """
# sine and cosine: the table's right angle is clamped to $7FFF; $8000 has a result of its own in both
sin 0000 = 0000
sin 4000 = 7FFF
sin C000 = 8001
sin 8000 = 0000
sin 0001 = 0002
sin FFFF = FFFE
sin 2000 = 5A82
cos 0000 = 7FFF
cos 0001 = 7FFF
cos 4000 = 0000
cos C000 = 0000
cos 8000 = 8000
# interpolation past the table's top: clamped to $7FFF / replaced by -32767
sin 3FFF = 7FFF
cos 7FFF = 8001
# isqrt16: 64 -> 32767 (the constant is 32767^2 + 4), 16 -> 16383, 1 -> 4095
isqrt16 0040 = 7FFF
isqrt16 0010 = 3FFF
isqrt16 0001 = 0FFF
isqrt16 0000 = 0000
isqrt16 0019 = 4FFF
# inv: zero gives ($7FFF, 47) whatever the exponent; exact halves
inv 0000 0000 = 7FFF 002F
inv 0000 1234 = 7FFF 002F
inv 0000 8000 = 7FFF 002F
inv 4000 0000 = 7FFF 0001
inv C000 0000 = C000 0002
inv 2000 0000 = 7FFF 0002
inv 4000 0003 = 7FFF FFFE
inv 4000 8000 = 7FFF 8001
# multiply: products >> 15, a 16-bit result
cmd 00 4000 4000 = 2000 busy=4
cmd 20 4000 4000 = 2001 busy=4
cmd 00 8000 8000 = 8000 busy=4
cmd 00 7FFF 8001 = 8001 busy=4
cmd 00 FFFF 0001 = FFFF busy=4
cmd 20 0000 0000 = 0001 busy=4
cmd 80 = busy=2
cmd 04 0000 4000 = 0000 3FFF busy=4
cmd 04 4000 4000 = 3FFF 0000 busy=4
cmd 0C 0000 1234 5678 = 1233 5677 busy=4
cmd 08 0003 0004 0000 = 0032 0000 busy=6
cmd 08 4000 4000 4000 = 0000 6000 busy=6
cmd 10 4000 0000 = 7FFF 0001 busy=40
cmd 10 0000 0005 = 7FFF 002F busy=40
cmd 18 0003 0004 0000 0005 = 0000 busy=6
cmd 18 4000 4000 0000 0000 = 4000 busy=6
cmd 18 0000 0000 0000 4000 = E000 busy=6
# distance: (3, 4, 0): f = 12800, u = 25 (odd), 2 x isqrt16(25) - isqrt16(26) = 20074, >> 12
cmd 28 0003 0004 0000 = 0004 busy=65
cmd 28 0000 0000 0000 = 0000 busy=65
# a flat camera at the origin: everything zero
cmd 02 0000 0000 0000 0000 0000 0000 0000 = 0000 0000 0000 0000 busy=503
cmd 06 0000 0000 0000 = 0000 0000 0000 busy=338
cmd 0A 0000 = 0000 0000 0000 0000 busy=130
# failures stop the model until a reset
reset = ok
cmd 06 0001 0002 0003 = stop
cmd 00 4000 4000 = stop
reset = ok
cmd 0A 0000 = stop
reset = ok
cmd 81 = stop
reset = ok
cmd FF = stop
reset = ok
cmd 01 = stop
cmd 80 = stop
reset = ok
cmd 28 8000 8000 8000 = stop
reset = ok
cmd 28 7FFF 7FFF 0000 = stop
reset = ok
cmd 02 0000 0000 0000 0000 0000 0000 3801 = stop
reset = ok
cmd 02 0000 0000 0000 0000 0000 0000 C7FF = stop
reset = ok
cmd 02 0000 0000 0000 0000 0000 0000 3800 = 0000 0000 0000 0000 busy=503
cmd 02 0000 0000 0000 0000 0000 0000 C800 = 0000 0000 0000 0000 busy=503
# a level camera 512 behind the screen, 256 up: Cz = 511, Gz = 0, C_Les = $4000 (E -5),
# C_Zc = 32704 (E -6), inv(cos 0) = (16386, 1); the horizon term saturates to -32767
reset = ok
cmd 02 0000 0000 0100 0100 0200 0000 0000 = 0000 8001 0000 0000 busy=503
# the origin projects to the screen centre with scale 255 (inv(16384) = ($7FFF, 1), B = 16383)
cmd 06 0000 0000 0000 = 0000 0000 00FF busy=338
# line 0: inv(511, 7) = (16418, 0), f = 16385, o = t = 256: the matrix 255, 0, 0, 255
cmd 0A 0000 = 00FF 0000 0000 00FF busy=130
cmd 0A 0000 = 00FF 0000 0000 00FF busy=130
"""

# (I0, I5, busy) of the parameter command
PARAMETER_BUSY = [
    (2176, 0, 529), (2048, 0x8000, 483), (3808, 0x8000, 505), (3808, 192, 517),
    (3808, 0, 521), (3808, 193, 521), (0, 192, 503), (3807, 0x8000, 503),
]
# (P0, P5, I0, I1, busy) of the project command after a parameter command with P0, P5
PROJECT_BUSY = [
    (2048, 0, 0, 2831, 336), (2048, 0, 0, 2832, 334), (2048, 0, 0, 0xFFFF, 336),
    (3808, 192, 1072, 0, 327), (3808, 0x8000, 1072, 0, 339), (3808, 0, 1072, 0, 334),
    (3808, 192, 0xF000, 0, 327),
    (3808, 192, 3680, 0x80, 351), (3808, 192, 3680, 0x7F, 353),
    (3808, 0x8000, 3680, 0x80, 353), (3808, 0, 3680, 0, 356),
    (3808, 192, 3808, 3024, 346), (3808, 192, 3808, 2832, 346), (3808, 192, 3808, 2640, 342),
    (3808, 192, 3808, 0, 344), (3808, 0x8000, 3808, 3024, 321), (3808, 0, 3808, 3024, 298),
    (3808, 0, 3808, 0, 338), (3808, 192, 1073, 0, 338), (0, 192, 3808, 3024, 338),
]
# Case files that must be refused, with the line number the message must name
MALFORMED = [
    ("cmd 00 4000\n", 1),
    ("sin 0\n\n# note\ncmd 00 1 2 3\n", 4),
    ("cmd 81 0000\n", 1),
    ("sin 12345\n", 1),
    ("sin 00G0\n", 1),
    ("cmd 100\n", 1),
    ("inv 0001\n", 1),
    ("reset 0\n", 1),
    ("tan 0000\n", 1),
    ("cmd\n", 1),
]


def self_test():
    failures = []

    def check(what, got, want):
        if got != want:
            failures.append("%s: got %r, want %r" % (what, got, want))

    lines, wants = [], []
    for line in SELF_CASES.splitlines():
        if "=" in line and not line.startswith("#"):
            case, want = line.split("=", 1)
            lines.append(case.strip())
            wants.append(want.strip())
    for case, got, want in zip(lines, run_lines(lines), wants):
        check(case, got, want)

    for i0, i5, busy in PARAMETER_BUSY:
        words = [i0, 0, 0, 0, 0, i5, 0]
        check("parameter busy %r" % ((i0, i5),), Model().command(0x02, words)[1], busy)
    for p0, p5, i0, i1, busy in PROJECT_BUSY:
        m = Model()
        m.command(0x02, [p0, 0x100, 0x200, 0x40, 0x300, p5, 0x1000])
        got = m.command(0x06, [i0, i1, 0x10])
        check("project busy %r" % ((p0, p5, i0, i1),), got and got[1], busy)

    # The operations against their meaning, over the whole angle and divisor ranges.
    for a in range(0, 0x10000, 37):
        s, c = dsp_sin(a), dsp_cos(a)
        rad = s16(a) * math.pi / 32768
        check("sin %04X near math.sin" % a, abs(s - 32768 * math.sin(rad)) < 48, True)
        check("cos %04X near math.cos" % a, abs(c - 32768 * math.cos(rad)) < 48, True)
    for c in range(-32768, 32768, 13):
        if c == 0:
            continue
        coef, exp = inv(c, 0)
        got = coef / 32768 * 2.0 ** exp
        check("inv %d near 1/c" % c, abs(got * c / 32768 - 1) < 2 ** -12, True)
    for a in range(0, 257):
        check("isqrt16 %d floor root" % a, isqrt16(a), math.isqrt(a * 1073676293 >> 6))
    # distance follows the root of the sum of squares: within 0.1 % where the root's table
    # index u is even, while the odd-u branch (g + w - v) extrapolates below g and costs up
    # to about 3 %
    for x, y, z in [(300, 400, 0), (1000, 2000, 2000), (0, 0, 5000), (-3000, 4000, 0),
                    (10000, 10000, 10000), (7, 24, 0)]:
        got = Model().command(0x28, [v & 0xFFFF for v in (x, y, z)])[0][0]
        root = math.sqrt(x * x + y * y + z * z)
        check("distance %r" % ((x, y, z),), abs(got - root) <= max(1, root * 0.03), True)

    # Every command over random words: its count of output words, each a signed word
    # (a value left unwrapped would print wrong digits), and only the listed failures.
    rng = random.Random(29)

    def camera():  # parameter words with the elevation in range
        return [rng.randrange(0x10000) for _ in range(6)] + [(rng.randrange(0x7001) - 0x3800) & 0xFFFF]

    for cmd, (nin, nout, _) in sorted(COMMANDS.items()):
        for _ in range(300):
            m = Model()
            m.command(0x02, camera())
            words = camera() if cmd == 0x02 else [rng.randrange(0x10000) for _ in range(nin)]
            res = m.command(cmd, words)
            if res is None:
                check("command %02X stops only as distance" % cmd, cmd, 0x28)
                continue
            out, busy = res
            check("command %02X output count" % cmd, len(out), nout)
            check("command %02X words signed 16-bit" % cmd, all(-32768 <= v <= 32767 for v in out), True)
            check("command %02X busy positive" % cmd, busy > 0, True)

    # Projection keeps order: points along a straight line project to monotonic screen
    # positions and scales, and the raster lines give a monotonic matrix, on each side of
    # the pole (a ratio of two linear terms). The fixed-point normalisation may step back by
    # a little where a value crosses a power of two. A sign shifted out by a count that
    # misses its inversion shows as a jump.
    def monotonic(seq):
        slack = [max(2, abs(a) // 64) for a in seq]
        return (all(b >= a - e for a, b, e in zip(seq, seq[1:], slack)) or
                all(b <= a + e for a, b, e in zip(seq, seq[1:], slack)))

    def sides(items, side):
        """items split where side() changes; items whose side is None are left out."""
        runs, last = [[]], None
        for it in items:
            sd = side(it)
            if sd is None or (last is not None and sd != last):
                runs.append([])
            if sd is not None:
                runs[-1].append(it)
            last = sd
        return runs

    rng = random.Random(7)
    for _ in range(200):
        cam = ([rng.randrange(-0x400, 0x400) & 0xFFFF for _ in range(3)] +
               [rng.randrange(0x400), rng.randrange(0x40, 0x400), rng.randrange(0x10000),
                (rng.randrange(0x7001) - 0x3800) & 0xFFFF])
        m = Model()
        m.command(0x02, cam)
        p0 = [rng.randrange(-0x800, 0x800) for _ in range(3)]
        dv = [rng.randrange(-0x40, 0x40) for _ in range(3)]
        outs = [m.command(0x06, [(p0[i] + t * dv[i]) & 0xFFFF for i in range(3)])[0]
                for t in range(-20, 21)]
        for run in sides(outs, lambda o: o[2] > 0):
            for k in range(3):
                check("projected line %r %r %r word %d monotonic" % (cam, p0, dv, k),
                      monotonic([o[k] for o in run]), True)
        pole = lambda line: (None if s16(((m.math.sin_azs * line) >> 15) + m.math.lz) == 0 else
                             s16(((m.math.sin_azs * line) >> 15) + m.math.lz) > 0)
        lines = [(line, m.command(0x0A, [line & 0xFFFF])[0]) for line in range(-0x70, 0x71, 4)]
        for run in sides(lines, lambda it: pole(it[0])):
            for k in range(4):
                check("raster %r word %d monotonic" % (cam, k),
                      monotonic([o[k] for _, o in run]), True)

    # The file interface: results in order, and refused files with the line named.
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in.txt"), os.path.join(tmp, "out.txt")
        with open(src, "w") as f:
            f.write("# header\n\ncmd 00 4000 4000\ncmd 81\ncmd 00 4000 4000\nreset\nsin 4000\n")
        rc = subprocess.run([sys.executable, __file__, src, dst], timeout=300).returncode
        check("file run status", rc, 0)
        with open(dst) as f:
            check("file run output", f.read(), "2000 busy=4\nstop\nstop\nok\n7FFF\n")
        for text, line_no in MALFORMED:
            with open(src, "w") as f:
                f.write(text)
            res = subprocess.run([sys.executable, __file__, src, dst + ".bad"],
                                 capture_output=True, text=True, timeout=300)
            check("refused %r status" % text, res.returncode, 2)
            check("refused %r names line" % text, ":%d:" % line_no in res.stderr, True)
            check("refused %r writes nothing" % text, os.path.exists(dst + ".bad"), False)

    for f in failures:
        print("FAIL " + f)
    print("dsp1_command_model self-test: %d failed" % len(failures))
    return 1 if failures else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 3:
        print("usage: dsp1_command_model.py IN OUT | --self-test", file=sys.stderr)
        return 2
    return run_files(argv[1], argv[2])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
