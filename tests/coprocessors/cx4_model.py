#!/usr/bin/env python3
"""A small model of the Cx4 (HG51B S169), kept apart from the runtime's C++ and written
from the chip's description: registers, flags, the cycle count with its pending bus
access, the two-slot program cache, and the instruction set. It runs the hand-assembled
programs below (and the program page of tests/roms/cx4_e2e.s) and writes what each ends
with as a C++ header, which tests/coprocessors/test_cx4_exec.cpp and the end-to-end test
compare the runtime against.

    python3 cx4_model.py OUTPUT_HEADER E2E_SOURCE
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import test_cx4_datarom  # noqa: E402

M24 = 0xFFFFFF
CONSTS = [0x000000, 0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0x800000, 0x7FFFFF,
          0x008000, 0x007FFF, 0xFF7FFF, 0xFFFF7F, 0x010000, 0xFEFFFF, 0x000100, 0x00FEFF]
DATA_ROM = test_cx4_datarom.entries()
BASE = 0x008000  # Cx4 bus address of page 0 of every program: ROM byte 0


def s24(v):
    v &= M24
    return v - (1 << 24) if v & 0x800000 else v


class Cx4:
    def __init__(self, rom):
        self.rom = rom
        self.ram = bytearray(3072)
        self.a = self.p = self.mdr = self.romdr = self.ramdr = self.mar = self.dpr = 0
        self.mul = 0
        self.gpr = [0] * 16
        self.n = self.z = self.c = self.v = self.i = 0
        self.pb = self.pc = 0
        self.stack = [0] * 8
        self.rom_wait = self.ram_wait = 3
        self.irq_disable = 0
        self.irq = 0
        self.halted = 0
        self.slot = 0
        self.tag = [0, 0]
        self.cache = [[0] * 256, [0] * 256]
        self.pending = None  # (kind, address, wait)
        self.cycles = 0

    # -- bus: the programs only touch ROM (banks $00-$3F at $8000-$FFFF) and the data RAM
    def is_rom(self, addr):
        bank, off = addr >> 16 & 0xFF, addr & 0xFFFF
        return (not bank & 0x40 and off >= 0x8000) or bank >= 0xC0

    def rom_byte(self, addr):
        i = ((addr >> 1) & 0x1F8000) | (addr & 0x7FFF)
        return self.rom[i % len(self.rom)]

    def bus_read(self, addr):
        addr &= M24
        if self.is_rom(addr):
            return self.rom_byte(addr)
        off = addr & 0xFFFF
        if not addr >> 16 & 0x40 and 0x6000 <= off < 0x8000 and off & 0xC00 != 0xC00:
            return self.ram[off & 0xFFF]
        return 0

    def bus_write(self, addr, value):
        addr &= M24
        off = addr & 0xFFFF
        if not addr >> 16 & 0x40 and 0x6000 <= off < 0x8000 and off & 0xC00 != 0xC00:
            self.ram[off & 0xFFF] = value & 0xFF

    def clocks(self, n):
        self.cycles += n
        if self.pending:
            kind, addr, wait = self.pending
            if n < wait:
                self.pending = (kind, addr, wait - n)
            else:
                self.pending = None
                if kind == "r":
                    self.mdr = self.bus_read(addr)
                else:
                    self.bus_write(addr, self.mdr)

    # -- program cache and counter
    def page_addr(self):
        return (self.pb * 512 + BASE) & M24

    def fill(self, slot, addr):
        self.tag[slot] = addr
        for w in range(256):
            a = addr + 2 * w
            self.clocks(self.rom_wait + 1 if self.is_rom(a) else 1)
            self.cache[slot][w] = self.bus_read(a) | self.bus_read(a + 1) << 8

    def ensure_page(self):
        addr = self.page_addr()
        if addr == self.tag[self.slot]:
            return
        if addr == self.tag[self.slot ^ 1]:
            self.slot ^= 1
            return
        self.slot ^= 1  # the tests never lock a slot
        self.fill(self.slot, addr)

    def halt(self):
        self.halted = 1
        if not self.irq_disable:
            self.i = self.irq = 1

    def next_pc(self):
        self.pc = (self.pc + 1) & 0xFF
        if self.pc:
            return
        if self.slot == 1:
            self.halt()
            return
        self.slot = 1
        self.pb = self.p
        if self.tag[1] != self.page_addr():
            self.fill(1, self.page_addr())

    # -- special registers
    def special(self, r):
        if r >= 0x60:
            return self.gpr[r & 15]
        if r >= 0x50:
            return CONSTS[r & 15]
        if r == 0x2E or r == 0x2F:
            self.pending = ("r", self.mar, (self.rom_wait if r == 0x2E else self.ram_wait) + 1)
            return 0
        return {0x01: self.mul >> 24 & M24, 0x02: self.mul & M24, 0x03: self.mdr, 0x08: self.romdr,
                0x0C: self.ramdr, 0x13: self.mar, 0x1C: self.dpr, 0x20: self.pc, 0x28: self.p}.get(r, 0)

    def set_special(self, r, v):
        v &= M24
        if 0x60 <= r <= 0x7F:
            self.gpr[r & 15] = v
        elif r == 0x01:
            self.mul = (self.mul & M24) | v << 24
        elif r == 0x02:
            self.mul = (self.mul & ~M24) | v
        elif r in (0x03, 0x08, 0x0C, 0x13, 0x1C):
            setattr(self, {0x03: "mdr", 0x08: "romdr", 0x0C: "ramdr", 0x13: "mar", 0x1C: "dpr"}[r], v)
        elif r == 0x20:
            self.pc = v & 0xFF
        elif r == 0x28:
            self.p = v & 0x7FFF
        elif r == 0x2E or r == 0x2F:
            self.pending = ("w", self.mar, (self.rom_wait if r == 0x2E else self.ram_wait) + 1)

    # -- flags
    def nz(self, r):
        r &= M24
        self.n, self.z = r >> 23, int(r == 0)
        return r

    def sub(self, x, y):
        r = (x - y) & M24
        self.n, self.z, self.c = r >> 23, int(r == 0), int(x >= y)
        self.v = (~(x ^ y) & (x ^ r)) >> 23 & 1
        return r

    def add(self, x, y, imm):
        r = x + y
        self.n, self.z, self.c = r >> 23 & 1, int(r & M24 == 0), r >> 24 & 1
        self.v = ((r & ~x) if imm else ((x ^ r) & ~(x ^ y))) >> 23 & 1
        return r & M24

    def jump(self, imm, use_p):
        if use_p:
            self.pb = self.p
        self.pc = imm
        self.clocks(2)

    def call(self, imm, use_p):
        self.stack = [self.pb << 8 | self.pc] + self.stack[:7]
        self.jump(imm, use_p)

    @staticmethod
    def ram_index(x):
        x &= 0xFFF
        return x - 0x400 if x >= 0xC00 else x

    def execute(self, w):
        op, sel, imm, reg = w >> 10, w >> 8 & 3, w & 0xFF, w & 0x7F
        use_p = bool(w & 0x200)
        sa = (self.a << (0, 1, 8, 16)[sel]) & M24
        flag = {3: self.z, 4: self.c, 5: self.n, 6: self.v, 11: self.z, 12: self.c, 13: self.n, 14: self.v}
        if op == 2 or (3 <= op <= 6 and flag[op]):
            self.jump(imm, use_p)
        elif op == 7:
            if self.pending:
                self.clocks(self.pending[2])
        elif op == 9:
            if (self.v, self.c, self.z, self.n)[sel] == imm & 1:
                self.next_pc()
                self.clocks(1)
        elif op == 10 or (11 <= op <= 14 and flag[op]):
            self.call(imm, use_p)
        elif op == 15:
            e = self.stack[0]
            self.stack = self.stack[1:] + [0]
            self.pc, self.pb = e & 0xFF, e >> 8 & 0x7FFF
            self.clocks(2)
        elif op == 16:
            self.mar = (self.mar + 1) & M24
        elif op in (18, 19):
            self.sub(self.special(reg) if op == 18 else imm, sa)
        elif op in (20, 21):
            self.sub(sa, self.special(reg) if op == 20 else imm)
        elif op == 22 and sel in (1, 2):
            bits = 8 if sel == 1 else 16
            v = self.a & ((1 << bits) - 1)
            if v >> (bits - 1):
                v -= 1 << bits
            self.a = self.nz(v)
        elif op == 24:
            if sel == 3:
                self.p = self.gpr[w & 15] & 0x7FFF
            else:
                setattr(self, ("a", "mdr", "mar")[sel], self.special(reg))
        elif op == 25:
            setattr(self, ("a", "mdr", "mar", "p")[sel], imm)
        elif op in (26, 27) and sel < 3:
            idx = self.ram_index(self.a if op == 26 else self.dpr + imm)
            self.ramdr = (self.ramdr & ~(0xFF << 8 * sel) & M24) | self.ram[idx] << 8 * sel
        elif op in (28, 29):
            self.romdr = DATA_ROM[(self.a if op == 28 else w) & 0x3FF]
        elif op == 31 and sel < 2:
            self.p = (self.p & 0x7F00) | imm if sel == 0 else (self.p & 0xFF) | (imm & 0x7F) << 8
        elif op in (32, 33):
            self.a = self.add(sa, self.special(reg) if op == 32 else imm, op == 33)
        elif op in (34, 35):
            self.a = self.sub(self.special(reg) if op == 34 else imm, sa)
        elif op in (36, 37):
            self.a = self.sub(sa, self.special(reg) if op == 36 else imm)
        elif op == 38:
            self.mul = (s24(self.a) * s24(self.special(reg))) & 0xFFFFFFFFFFFF
        elif op == 39:
            self.mul = (imm * s24(self.a)) & 0xFFFFFFFFFFFF
        elif 40 <= op <= 47:
            y = self.special(reg) if op % 2 == 0 else imm
            if op in (40, 41):
                r = (~y & M24) ^ sa
            elif op in (42, 43):
                r = y ^ sa
            elif op in (44, 45):
                r = y & sa
            else:
                r = y | sa
            self.a = self.nz(r)
            if op == 45:
                self.n = 0
        elif 48 <= op <= 55:
            k = (self.special(reg) if op % 2 == 0 else w) & 31
            if k > 24:
                k = 0
            a = self.a
            if op in (48, 49):
                r = a >> k
            elif op in (50, 51):
                r = s24(a) >> k
            elif op in (52, 53):
                k = 0 if k == 24 else k
                r = (a >> k | a << (24 - k)) if k else a
            else:
                r = a << k
            self.a = self.nz(r)
        elif op == 56 and sel < 2:
            self.set_special(reg, self.a if sel == 0 else self.mdr)
        elif op in (58, 59) and sel < 3:
            idx = self.ram_index(self.a if op == 58 else self.dpr + imm)
            self.ram[idx] = self.ramdr >> 8 * sel & 0xFF
        elif op == 60:
            self.a, self.gpr[w & 15] = self.gpr[w & 15], self.a
        elif op == 62:
            self.a = self.p = self.ramdr = self.dpr = 0
        elif op == 63:
            self.halt()

    def step(self):
        self.ensure_page()
        w = self.cache[self.slot][self.pc]
        self.next_pc()
        self.clocks(1)
        self.execute(w)

    def run(self, limit=20000):
        steps = 0
        while not self.halted and steps < limit:
            self.step()
            steps += 1
        assert self.halted, "program did not halt"


def rom_of(pages):
    """The ROM bytes: page k of the list at byte 512 * k."""
    rom = bytearray(0x8000)
    for k, words in enumerate(pages):
        for j, w in enumerate(words):
            rom[512 * k + 2 * j] = w & 0xFF
            rom[512 * k + 2 * j + 1] = w >> 8
    return rom


# Each case: name, setup (register values, data RAM bytes), pages of words. Every program
# ends in $FC00 (halt); the run starts on page 0 at PC 0.
HALT = 0xFC00
CASES = [
    ("sub_800000_minus_1", {"a": 0x000001, "gpr": {0: 0x800000}}, [[0x8860, HALT]]),  # A = R0 - A
    ("sub_imm_borrow", {"a": 0x000005}, [[0x8C03, HALT]]),  # A = 3 - A
    ("sub_a_minus_reg", {"a": 0x000010, "gpr": {1: 0x000011}}, [[0x9061, HALT]]),
    ("ld_imm", {"a": 0x123456}, [[0x64A5, HALT]]),
    ("ld_mdr_mar_p_imm", {}, [[0x6511, 0x6622, 0x6733, HALT]]),
    ("ld_reg_and_p_from_gpr", {"gpr": {4: 0xABCDEF, 5: 0x00F123}}, [[0x6064, 0x6165, 0x6264, 0x6305, HALT]]),
    ("skip_v_clear_no_skip", {}, [[0x2401, 0x6411, 0x6612, HALT]]),
    ("skip_v_set_skips", {"v": 1}, [[0x2401, 0x6411, 0x6612, HALT]]),
    ("skip_v_clear_bit0_zero", {}, [[0x2400, 0x6411, 0x6612, HALT]]),
    ("skip_c_z_n", {"c": 1, "z": 1, "n": 0}, [[0x2501, 0x6401, 0x2601, 0x6502, 0x2700, 0x6603, HALT]]),
    ("add_reg_carry_overflow", {"a": 0x7FFFFF, "gpr": {2: 0x000001}}, [[0x8062, HALT]]),
    ("add_reg_carry_out", {"a": 0xFFFFFF, "gpr": {2: 0x000002}}, [[0x8062, HALT]]),
    ("add_imm_shift8", {"a": 0x007FFF}, [[0x8680, HALT]]),  # A = (A << 8) + $80
    ("add_imm_shift16", {"a": 0x00007F}, [[0x87FF, HALT]]),
    ("add_shift1", {"a": 0x400000, "gpr": {3: 0x400000}}, [[0x8163, HALT]]),
    ("cmp_reg_with_a", {"a": 0x000010, "gpr": {0: 0x000020}}, [[0x4860, HALT]]),
    ("cmp_imm_with_a", {"a": 0x000010}, [[0x4C05, HALT]]),
    ("cmp_a_with_reg", {"a": 0x800000, "gpr": {0: 0x000001}}, [[0x5060, HALT]]),
    ("cmp_a_with_imm_equal", {"a": 0x000042}, [[0x5442, HALT]]),
    ("sign_extend_byte", {"a": 0x123480}, [[0x5900, HALT]]),
    ("sign_extend_word", {"a": 0x127FFF}, [[0x5A00, HALT]]),
    ("sign_extend_word_negative", {"a": 0x008001}, [[0x5A00, HALT]]),
    ("mul_signed", {"a": 0xFFFFFE, "gpr": {6: 0x000003}}, [[0x9866, HALT]]),  # -2 * 3
    ("mul_both_negative", {"a": 0x800000, "gpr": {6: 0x800000}}, [[0x9866, HALT]]),
    ("mul_imm_unsigned_by_signed_a", {"a": 0xFFFFFF}, [[0x9CFF, HALT]]),  # 255 * -1
    ("mul_read_back", {"a": 0x123456, "gpr": {6: 0x000100}}, [[0x9866, 0x6001, 0xE060 | 0x07, 0x6002, HALT]]),
    ("xnor_reg", {"a": 0x0F0F0F, "gpr": {0: 0x00FF00}}, [[0xA060, HALT]]),
    ("xnor_imm", {"a": 0x000000}, [[0xA4FF, HALT]]),
    ("xor_or_and", {"a": 0xF0F0F0, "gpr": {1: 0xFF00FF}}, [[0xA861, 0xB861, 0xB061, HALT]]),
    ("and_imm_keeps_c_v", {"a": 0x8000FF, "c": 1, "v": 1}, [[0xB4F0, HALT]]),
    ("and_imm_zero", {"a": 0x800000}, [[0xB4FF, HALT]]),
    ("or_xor_imm", {"a": 0x000100}, [[0xBC0F, 0xAC03, HALT]]),
    ("shr_logical_by_reg", {"a": 0x800000, "gpr": {0: 4}}, [[0xC060, HALT]]),
    ("shr_24", {"a": 0xFFFFFF}, [[0xC418, HALT]]),
    ("shr_25_counts_as_zero", {"a": 0x123456}, [[0xC419, HALT]]),
    ("asr_negative", {"a": 0x800000}, [[0xCC04, HALT]]),
    ("asr_24_negative", {"a": 0x800001}, [[0xCC18, HALT]]),
    ("asr_24_positive", {"a": 0x7FFFFF}, [[0xCC18, HALT]]),
    ("asr_31_counts_as_zero", {"a": 0x800001}, [[0xCC1F, HALT]]),
    ("ror_by_4", {"a": 0x123456}, [[0xD404, HALT]]),
    ("ror_by_24_unchanged", {"a": 0x123456}, [[0xD418, HALT]]),
    ("ror_by_reg", {"a": 0x000001, "gpr": {2: 1}}, [[0xD062, HALT]]),
    ("shl_by_8", {"a": 0x123456}, [[0xDC08, HALT]]),
    ("shl_24", {"a": 0x123456}, [[0xDC18, HALT]]),
    ("shl_by_reg_26", {"a": 0x000001, "gpr": {0: 26}}, [[0xD860, HALT]]),
    ("store_special_from_a_and_mdr", {"a": 0x456789, "mdr": 0x00ABCD},
     [[0xE000 | 0x63, 0xE100 | 0x64, 0xE013, 0xE11C, 0xE050, HALT]]),
    ("write_p_and_pc_registers", {"a": 0x01FFFF}, [[0xE028, 0x6428, 0xE020, 0x6099, 0x6499, HALT] + [0] * 0x26 + [HALT]]),
    ("constants", {}, [[0x6050, 0xE060, 0x6056, 0xE061, 0x605F, 0xE062, 0x605B, 0xE063, 0x6051, HALT]]),
    ("read_pc_and_p", {"p": 0x1234}, [[0x0000, 0x6020, 0xE061, 0x6028, HALT]]),
    ("ramdr_bytes_from_data_ram", {"a": 0x000010, "ram": {0x10: 0x11, 0x11: 0x22}},
     [[0x6800, 0x6411, 0x6900, 0x6402, 0x6A00, HALT]]),
    ("ramdr_from_dpr_plus_imm", {"dpr": 0x000100, "ram": {0x105: 0x5A, 0x106: 0xA5}},
     [[0x6C05, 0x6D06, 0x6E07, HALT]]),
    ("store_ramdr_bytes", {"a": 0x000020, "ramdr": 0x332211}, [[0xE800, 0x6421, 0xE900, 0x6422, 0xEA00, HALT]]),
    ("store_by_dpr", {"dpr": 0x000200, "ramdr": 0xC0B0A0}, [[0xEC00, 0xED01, 0xEE02, HALT]]),
    # A store at $C05 lands at $805; a read of $C0A comes from $80A.
    ("data_ram_index_c00_reduced", {"a": 0x000C05, "ramdr": 0x000077, "gpr": {0: 0x000C0A}, "ram": {0x80A: 0x99}},
     [[0xE800, 0x6060, 0x6800, HALT]]),
    ("data_ram_index_fff_reduced", {"a": 0x001FFF, "ramdr": 0x000066}, [[0xE800, 0x6BFF, HALT]]),
    ("data_ram_dpr_wraps_and_reduces", {"dpr": 0x000FF0, "ram": {0xBF8: 0x3C}}, [[0x6C08, HALT]]),
    ("rdrom_at_a", {"a": 0x000240}, [[0x7000, HALT]]),
    ("rdrom_at_word", {}, [[0x7640, 0x7000 | 0x00, HALT]]),  # $7640 = RDROM 576; then at A = 0
    ("rdrom_a_masked", {"a": 0x123401}, [[0x7000, HALT]]),
    ("p_bytes", {"p": 0x7FFF}, [[0x7C12, 0x7DFF, HALT]]),
    ("mar_increment_wraps", {"mar": 0xFFFFFF}, [[0x4000, 0x4000, HALT]]),
    ("exchange", {"a": 0x111111, "gpr": {9: 0x999999}}, [[0xF009, HALT]]),
    ("clear", {"a": 1, "p": 2, "ramdr": 3, "dpr": 4, "mdr": 5}, [[0xF800, HALT]]),
    ("jump_always", {}, [[0x0803, 0x6401, 0x6402, 0x6503, HALT]]),
    ("jump_on_z_taken_and_not", {"z": 1}, [[0x0C02, 0x6401, 0x6502, 0x1004, 0x6603, HALT]]),
    ("jump_on_n_and_v", {"n": 1, "v": 0}, [[0x1402, 0x6401, 0x1804, 0x6502, HALT]]),
    ("jump_to_page_p", {"p": 1}, [[0x0A00, 0x6401, HALT], [0x6577, HALT]]),
    ("call_and_return", {}, [[0x2804, 0x6411, HALT, 0, 0x6522, 0x3C00]]),
    ("call_on_c_not_taken", {"c": 0}, [[0x3004, 0x6411, HALT, 0, 0x6522, 0x3C00]]),
    ("call_on_n_and_v", {"n": 1, "v": 1}, [[0x3406, 0x3808, 0x6411, HALT, 0, 0, 0x6522, 0x3C00, 0x6633, 0x3C00]]),
    # Nine nested calls: word 5 calls f1 (word 7), and each f calls the next before it
    # returns; f9 (word 23) only returns. The first return address (6) is lost, so the ninth
    # return goes to page 0, PC 0, where R0 = 1 from the first pass ends the program.
    ("nine_nested_calls",
     {},
     [[0x6060, 0x5401, 0x0C18, 0x6401, 0xE060, 0x2807, HALT,
       0x2809, 0x3C00, 0x280B, 0x3C00, 0x280D, 0x3C00, 0x280F, 0x3C00, 0x2811, 0x3C00,
       0x2813, 0x3C00, 0x2815, 0x3C00, 0x2817, 0x3C00, 0x3C00, HALT]]),
    ("eight_nested_calls_return_home",
     {},
     [[0x2802, HALT, 0x2804, 0x3C00, 0x2806, 0x3C00, 0x2808, 0x3C00, 0x280A, 0x3C00, 0x280C, 0x3C00,
       0x280E, 0x3C00, 0x2810, 0x3C00, 0x6477, 0x3C00]]),
    ("wait_forces_bus_read", {"mar": 0x008006, "mdr": 0x0000AA}, [[0x602E, 0x1C00, HALT, 0x005A]]),
    ("bus_read_without_wait", {"mar": 0x008006, "mdr": 0x0000AA}, [[0x602E, HALT, 0, 0x005A]]),
    ("bus_read_completes_by_itself", {"mar": 0x00800A, "mdr": 0x0000AA},
     [[0x602E, 0x0000, 0x0000, 0x0000, HALT, 0x005A]]),
    ("bus_read_ram_wait", {"mar": 0x006010, "ram": {0x10: 0x42}, "waits": 0x31}, [[0x602F, 0x1C00, HALT]]),
    ("bus_write_data_ram", {"mar": 0x006020, "mdr": 0x0000BB, "a": 0x000007}, [[0xE02F, 0x1C00, HALT]]),
    ("wait_with_nothing_pending", {}, [[0x1C00, 0x1C00, HALT]]),
    ("zero_wait_rom", {"waits": 0x00, "mar": 0x008004}, [[0x602E, 0x1C00, HALT]]),
    ("unlisted_words_do_nothing", {"a": 0x000123},
     [[0x0000, 0x07FF, 0x2000, 0x4400, 0x5800, 0x5C00, 0x6B00, 0x7800, 0x7E00, 0xE200, 0xE400, 0xEB00,
       0xF400, 0x6200 | 0x50, HALT]]),
    # Page 0 in slot 0 (the first load goes to the slot that is not current): off its end
    # the program goes on in slot 1 on page P.
    ("run_off_slot0_into_page_p", {"p": 1, "slot": 1}, [[0] * 255 + [0x6411], [0x6522, HALT]]),
    # Page 0 in slot 1: off its end the program stops and raises the IRQ.
    ("run_off_slot1_halts", {"p": 1}, [[0] * 255 + [0x6411], [0x6522, HALT]]),
    ("run_off_slot1_irq_disabled", {"p": 1, "irq_disable": 1}, [[0] * 255 + [0x6411], [0x6522, HALT]]),
    ("halt_with_irq_disabled", {"irq_disable": 1}, [[HALT]]),
]

FIELDS = ("a", "p", "pb", "pc", "mdr", "romdr", "ramdr", "mar", "dpr")
FLAGS = ("n", "z", "c", "v", "i")


def run_case(setup, pages):
    m = Cx4(rom_of(pages))
    for k in ("a", "p", "mdr", "ramdr", "mar", "dpr", "romdr"):
        if k in setup:
            setattr(m, k, setup[k])
    for k in FLAGS:
        if k in setup:
            setattr(m, k, setup[k])
    for r, v in setup.get("gpr", {}).items():
        m.gpr[r] = v
    for i, v in setup.get("ram", {}).items():
        m.ram[i] = v
    if "waits" in setup:
        m.ram_wait, m.rom_wait = setup["waits"] & 7, setup["waits"] >> 4 & 7
    m.irq_disable = setup.get("irq_disable", 0)
    m.slot = setup.get("slot", 0)
    m.run()
    return m


def hexv(v):
    return "0x%X" % v


def emit_setup(setup):
    gpr = [0] * 16
    for r, v in setup.get("gpr", {}).items():
        gpr[r] = v
    ram = sorted(setup.get("ram", {}).items())
    fl = "".join("1" if setup.get(k) else "0" for k in FLAGS)
    return ("{%s, %s, %s, %s, %s, %s, %s, 0b%s, %s, %d, {%s}, {%s}, %d, %d}" % (
        hexv(setup.get("a", 0)), hexv(setup.get("p", 0)), hexv(setup.get("mdr", 0)), hexv(setup.get("ramdr", 0)),
        hexv(setup.get("mar", 0)), hexv(setup.get("dpr", 0)), hexv(setup.get("romdr", 0)), fl[::-1],
        hexv(setup.get("waits", 0x33)), setup.get("irq_disable", 0), ", ".join(hexv(g) for g in gpr),
        ", ".join("{%s, %s}" % (hexv(i), hexv(v)) for i, v in ram), len(ram), setup.get("slot", 0)))


def emit_result(m):
    ram = [(i, v) for i, v in enumerate(m.ram) if v]
    fl = "".join(str(getattr(m, k)) for k in FLAGS)
    return ("{%s, 0b%s, %s, %d, {%s}, {%s}, %d, {%s}, %d}" % (
        ", ".join(hexv(getattr(m, k)) for k in FIELDS), fl[::-1], hexv(m.mul), m.irq,
        ", ".join(hexv(g) for g in m.gpr), ", ".join(hexv(s) for s in m.stack),
        m.cycles, ", ".join("{%s, %s}" % (hexv(i), hexv(v)) for i, v in ram[:32]), len(ram)))


def e2e_words(path):
    """The .word lines between cx4_program: and cx4_program_end: of the cartridge source."""
    words, inside = [], False
    for line in open(path):
        code = line.split(";")[0].strip()
        if code.startswith("cx4_program:"):
            inside = True
        elif code.startswith("cx4_program_end:"):
            break
        elif inside and code.startswith(".word"):
            words += [int(x.strip().lstrip("$"), 16) for x in code[5:].split(",")]
    assert words, "no Cx4 program found in " + path
    return words


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: cx4_model.py OUTPUT_HEADER E2E_SOURCE\n")
        return 2
    out = ["// Written by tests/coprocessors/cx4_model.py: what the model of the Cx4 ends with for",
           "// each hand-assembled program. Do not edit.", "#pragma once", "#include \"cx4_model_types.h\"", ""]
    out.append("static const Cx4ModelCase kCx4ModelCases[] = {")
    for name, setup, pages in CASES:
        m = run_case(setup, pages)
        flat = []
        for k, words in enumerate(pages):
            flat += [(512 * k // 2 + j, w) for j, w in enumerate(words) if w]  # the ROM is zero elsewhere
        out.append("    {\"%s\", %s, {%s}, %d, %s}," % (
            name, emit_setup(setup), ", ".join("{%d, %s}" % (i, hexv(w)) for i, w in flat), len(flat),
            emit_result(m)))
    out.append("};")
    words = e2e_words(argv[2])
    m = run_case({}, [words])
    out.append("")
    out.append("static const u16 kCx4E2eWords[] = {%s};" % ", ".join(hexv(w) for w in words))
    out.append("static const Cx4ModelResult kCx4E2eResult = %s;" % emit_result(m))
    out.append("static const u8 kCx4E2eDataRam[16] = {%s};" % ", ".join(hexv(b) for b in m.ram[:16]))
    text = "\n".join(out) + "\n"
    with open(argv[1], "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
