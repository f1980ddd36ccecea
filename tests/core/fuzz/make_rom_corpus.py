#!/usr/bin/env python3
"""Writes the ROM image fuzz target's seeds into corpus_rom/ beside this script: small
cartridges of every board the loader knows (a header that scores, its checksum, a reset
vector to a loop), a copier-headed one, one of a size that is no power of two, one the
loader refuses for its DSP board and one too small to be a ROM."""
import os
import sys

LOOP = bytes([0x78, 0x18, 0xFB, 0x80, 0xFE])  # SEI, CLC, XCE, then a branch to itself


def cart(size, hirom, map_mode, chipset, ram_byte=0, maker=0x00, subtype=None, title=b"FUZZ CART"):
    img = bytearray(b"\xff" * size)
    pos = 0xFFC0 if hirom else 0x7FC0
    code = 0x8000 if hirom else 0x0000
    img[code:code + len(LOOP)] = LOOP
    rom_byte = max(0, (size // 1024).bit_length() - 1)
    img[pos:pos + 21] = title.ljust(21, b" ")
    img[pos + 21] = map_mode
    img[pos + 22] = chipset
    img[pos + 23] = rom_byte
    img[pos + 24] = ram_byte
    img[pos + 25] = 1
    img[pos + 26] = maker
    img[pos + 27] = 0
    if subtype is not None:
        img[pos - 1] = subtype
    img[pos + 60:pos + 62] = (0x8000).to_bytes(2, "little")  # reset
    img[pos + 42:pos + 44] = (0x8000).to_bytes(2, "little")  # native NMI
    img[pos + 28:pos + 32] = b"\xff\xff\x00\x00"
    total = sum(img) & 0xFFFF
    img[pos + 28:pos + 30] = (total ^ 0xFFFF).to_bytes(2, "little")
    img[pos + 30:pos + 32] = total.to_bytes(2, "little")
    return bytes(img)


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])), "corpus_rom")
    os.makedirs(out, exist_ok=True)
    seeds = {
        "lorom": cart(0x8000, False, 0x20, 0x00),
        "lorom_battery": cart(0x8000, False, 0x20, 0x02, ram_byte=3),
        "lorom_copier_header": bytes(512) + cart(0x8000, False, 0x20, 0x02, ram_byte=1),
        "lorom_48k": cart(0xC000, False, 0x20, 0x00),
        "hirom_battery": cart(0x10000, True, 0x21, 0x02, ram_byte=3),
        "superfx": cart(0x8000, False, 0x20, 0x15, ram_byte=5),
        "sa1": cart(0x8000, False, 0x23, 0x35, ram_byte=3),
        "cx4": cart(0x8000, False, 0x20, 0xF3, maker=0x33, subtype=0x10),
        "dsp1": cart(0x8000, False, 0x20, 0x03),
        "sdd1": cart(0x8000, False, 0x22, 0x43, ram_byte=3, maker=0x33),
        "dsp_board_refused": cart(0x8000, False, 0x30, 0x05),
        "too_small": cart(0x8000, False, 0x20, 0x00)[:0x7FC0 + 64][-200:],
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
