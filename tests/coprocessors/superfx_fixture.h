// A GSU over a 64 KiB ROM and a 64 KiB RAM of the test's own; programs go to ROM offsets,
// which bank $00 reads at the same addresses below $8000.
#pragma once
#include "coprocessors/superfx.h"

#include <cstring>
#include <initializer_list>
#include <vector>

struct GsuBox {
  std::vector<u8> rom, ram;
  SuperFx *fx;
  explicit GsuBox(u32 rom_size = 0x10000, u32 ram_size = 0x10000) : rom(rom_size), ram(ram_size) {
    fx = superfx_new(rom.data(), rom_size, ram_size ? ram.data() : nullptr, ram_size);
  }
  ~GsuBox() { superfx_free(fx); }
  GsuBox(const GsuBox &) = delete;
  GsuBox &operator=(const GsuBox &) = delete;
  void put(u32 at, std::initializer_list<u8> bytes) {
    for (u8 b : bytes) rom[at++] = b;
  }
  void set_reg(int n, u16 v) {
    superfx_write_reg(fx, (u16)(0x3000 + n * 2), (u8)v);
    superfx_write_reg(fx, (u16)(0x3001 + n * 2), (u8)(v >> 8));
  }
  // The console's start: R15 through $301E/$301F.
  void start(u16 at) { set_reg(15, at); }
  // Steps until STOP (or the cap); the steps taken.
  u32 run_to_stop(u32 cap = 100000) {
    u32 n = 0;
    while ((fx->sfr & SFX_SFR_G) && n < cap) {
      superfx_step(fx);
      n++;
    }
    return n;
  }
};
