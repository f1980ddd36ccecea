#!/usr/bin/env python3
"""Writes the font check's fuzz corpus into corpus/ beside this script: a small TrueType
font of seven glyphs (simple glyphs with straight and curved contours and repeated flags,
an empty space, a composite with a scale, a composite of a composite) and copies of it
damaged as damaged Lato files and fuzz runs were found to be: a composite that names
itself, glyph bytes overwritten with noise, huge contour and point counts, outlines outside
their glyph's box, and the other faults the check refuses. Deterministic: running it again writes the same bytes.

usage: make_font_corpus.py
"""
import os
import random
import struct

UPEM, ASCENT, DESCENT = 1000, 800, -200


def delta(d, short_bit, same_bit):
    """One coordinate's step from the point before: its flag bits and its bytes. No step
    is the same bit alone; a step of one byte is the short bit, with the same bit for a
    positive one; a longer step is a signed word."""
    if d == 0:
        return same_bit, b""
    if -255 <= d <= 255:
        return short_bit | (same_bit if d > 0 else 0), struct.pack(">B", abs(d))
    return 0, struct.pack(">h", d)


def simple(contours, instructions=b""):
    """A simple glyph: contours are lists of (x, y, on_curve) points."""
    pts = [p for c in contours for p in c]
    ends, n = [], 0
    for c in contours:
        n += len(c)
        ends.append(n - 1)
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    flags, xb, yb = [], b"", b""
    px = py = 0
    for x, y, on in pts:
        fx, bx = delta(x - px, 2, 16)
        fy, by = delta(y - py, 4, 32)
        flags.append((1 if on else 0) | fx | fy)
        xb += bx
        yb += by
        px, py = x, y
    fb, i = b"", 0
    while i < len(flags):  # runs of equal flags use the repeat bit
        run = 1
        while i + run < len(flags) and flags[i + run] == flags[i] and run < 255:
            run += 1
        fb += bytes([flags[i] | 8, run - 1]) if run > 1 else bytes([flags[i]])
        i += run
    head = struct.pack(">hhhhh", len(contours), min(xs), min(ys), max(xs), max(ys))
    body = b"".join(struct.pack(">H", e) for e in ends) + struct.pack(">H", len(instructions)) + instructions
    return head + body + fb + xb + yb


def composite(box, parts):
    """A composite glyph: parts are (glyph, dx, dy, scale or None)."""
    out = struct.pack(">hhhhh", -1, *box)
    for k, (glyph, dx, dy, scale) in enumerate(parts):
        flags = 2  # offsets, not matched points
        words = not (-128 <= dx <= 127 and -128 <= dy <= 127)
        if words:
            flags |= 1
        if scale is not None:
            flags |= 8
        if k + 1 < len(parts):
            flags |= 0x20
        out += struct.pack(">HH", flags, glyph)
        out += struct.pack(">hh", dx, dy) if words else struct.pack(">bb", dx, dy)
        if scale is not None:
            out += struct.pack(">h", int(scale * 16384))
    return out


def glyphs():
    box = [[(50, 0, 1), (50, 700, 1), (450, 700, 1), (450, 0, 1)],
           [(100, 50, 1), (400, 50, 1), (400, 650, 1), (100, 650, 1)]]
    big_a = [[(0, 0, 1), (300, 700, 1), (600, 0, 1), (480, 0, 1), (300, 470, 1), (120, 0, 1)]]
    small_a = [[(300, 0, 1), (300, 500, 0), (150, 500, 0), (40, 500, 1), (40, 420, 1), (150, 430, 0),
                (230, 420, 0), (230, 300, 1), (50, 300, 0), (50, 100, 0), (50, 0, 0), (150, 0, 1)],
               [(130, 90, 1), (130, 210, 0), (230, 210, 1), (230, 90, 0)]]
    acute = [[(200, 750, 1), (320, 900, 1), (400, 900, 1), (250, 750, 1)]]
    return [
        simple(box),                                        # 0 .notdef
        simple(big_a, b"\x00\x01"),                         # 1 A, with two bytes of instructions
        simple(small_a),                                    # 2 a, curves and runs of flags
        composite((0, 0, 600, 900), [(1, 0, 0, None), (4, 100, 0, None)]),      # 3 A acute
        simple(acute),                                      # 4 acute
        composite((0, 0, 600, 1000), [(3, 0, 0, None), (4, 0, 200, 0.5)]),      # 5 composite of 3
        b"",                                                # 6 space
    ]


CMAP = {0x20: 6, 0x41: 1, 0x61: 2, 0xB4: 4, 0xC1: 3, 0xC4: 5}


def cmap_table(mapping):
    codes = sorted(mapping)
    segs = [(c, c, (mapping[c] - c) & 0xFFFF) for c in codes] + [(0xFFFF, 0xFFFF, 1)]
    n = len(segs)
    p2 = 1 << (n.bit_length() - 1)
    sub = struct.pack(">HHHHHHH", 4, 16 + 8 * n, 0, 2 * n, 2 * p2, p2.bit_length() - 1, 2 * n - 2 * p2)
    sub += b"".join(struct.pack(">H", s[1]) for s in segs) + b"\0\0"
    sub += b"".join(struct.pack(">H", s[0]) for s in segs)
    sub += b"".join(struct.pack(">H", s[2]) for s in segs)
    sub += b"\0\0" * n
    return struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub


def font(glyph_data, mapping=CMAP):
    glyf, loca = b"", []
    for g in glyph_data:
        loca.append(len(glyf))
        glyf += g + b"\0" * (len(g) % 2)
    loca.append(len(glyf))
    n = len(glyph_data)
    tables = {
        b"cmap": cmap_table(mapping),
        b"glyf": glyf,
        b"head": struct.pack(">IIIIHHQQhhhhHHhhh", 0x10000, 0x10000, 0, 0x5F0F3CF5, 0, UPEM, 0, 0,
                             0, -200, 600, 1000, 0, 8, 2, 1, 0),
        b"hhea": struct.pack(">IhhhHhhhhhhhhhhhH", 0x10000, ASCENT, DESCENT, 0, 600, 0, 0, 600, 1, 0, 0,
                             0, 0, 0, 0, 0, n),
        b"hmtx": b"".join(struct.pack(">Hh", 600, 0) for _ in range(n)),
        b"loca": b"".join(struct.pack(">I", o) for o in loca),
        b"maxp": struct.pack(">IH", 0x5000, n),
    }
    tags = sorted(tables)
    at = 12 + 16 * len(tags)
    directory, body = b"", b""
    for tag in tags:
        data = tables[tag]
        directory += tag + struct.pack(">III", 0, at + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return struct.pack(">IHHHH", 0x10000, len(tags), 64, 2, 0) + directory + body


def damaged():
    """(name, glyph list, character map) for each damaged copy."""
    g = glyphs()

    def change(index, at, value, fmt=">H"):
        copy = list(g)
        data = bytearray(copy[index])
        struct.pack_into(fmt, data, at, value)
        copy[index] = bytes(data)
        return copy

    noise = random.Random(67)
    noisy = [bytes(noise.randrange(256) for _ in x) for x in g]
    half = list(g)
    half[2] = g[2][:10] + bytes(noise.randrange(256) for _ in g[2][10:])
    deep = list(g)
    for k in range(7, 17):  # a chain of composites ten deep under glyph 3
        deep.append(composite((0, 0, 600, 700), [(k + 1 if k < 16 else 1, 0, 0, None)]))
    deep[3] = composite((0, 0, 600, 700), [(7, 0, 0, None)])
    far = list(g)
    far[3] = composite((0, 0, 600, 900), [(1, 0, 0, None), (4, 32000, 0, 1.99)])
    long = list(g)  # a near-vertical edge from the box down 18 line heights below it
    long[1] = simple([[(0, 0, 1), (300, 0, 1), (600, 0, 1), (480, 0, 1), (300, 2, 1), (299, -18388, 1)]])
    long[1] = long[1][:2] + struct.pack(">hhhh", 0, 0, 600, 700) + long[1][10:]
    low = list(g)  # a box on and below the baseline round an outline above it
    low[5] = composite((0, -200, 600, 0), [(3, 0, 0, None), (4, 0, 200, 0.5)])
    return [
        ("composite_names_itself", change(3, 12, 3), CMAP),
        ("composites_name_each_other", change(3, 12, 5), CMAP),
        ("composite_ten_deep", deep, CMAP),
        ("component_beyond_the_glyphs", change(3, 12, 40), CMAP),
        ("component_by_matched_points", change(3, 10, 0x20), CMAP),
        ("component_placed_past_16_bits", far, CMAP),
        ("glyf_bytes_changed", noisy, CMAP),
        ("glyph_outline_changed", half, CMAP),
        ("contours_huge", change(1, 0, 0x7FFF), CMAP),
        ("points_huge", change(1, 10, 0xFFFE), CMAP),
        ("end_points_falling", change(2, 10, 15), CMAP),
        ("instructions_past_the_glyph", change(1, 12, 0x4000), CMAP),
        ("box_reversed", change(1, 2, 700, ">h"), CMAP),
        ("box_huge", change(1, 6, 30000, ">h"), CMAP),
        ("outline_above_a_box_on_the_baseline", low, CMAP),
        ("outline_far_below_its_box", long, CMAP),
        ("map_beyond_the_glyphs", g, {**CMAP, 0x42: 300}),
    ]


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "whole"), "wb") as f:
        f.write(font(glyphs()))
    for name, glyph_data, mapping in damaged():
        with open(os.path.join(out, name), "wb") as f:
            f.write(font(glyph_data, mapping))


main()
