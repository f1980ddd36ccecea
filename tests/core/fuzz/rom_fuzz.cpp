// Fuzz target of the ROM image: the input is a cartridge image as the player hands it over
// (a copier header or none, any size). It goes the way a chosen ROM goes: the host's check
// (rom_check_bytes with its header sentence, as the ROM picker shows it), the console's
// check (snes_load_check), then the loader itself (snes_load) on a machine that is up,
// whose cartridge it replaces. A cartridge that loads is swept on its bus (every bank at
// the offsets where the boards' windows begin and end), powered on and run for one frame
// on the interpreter floor; then the demo cartridge goes back in and the machine is put
// back to its starting state, so every input starts from the same machine.
//
// Besides a crash, an overread or undefined behaviour, it stops when
//  - the check and the loader disagree: the check takes an image the loader refuses, or
//    the other way round, or the check's reason is empty on a refusal;
//  - a refused image changed the cartridge that was in (its ROM, battery RAM or board);
//  - a loaded cartridge breaks its shape: a board type outside 1-8, a ROM that is not a
//    power of two of at least 32 KiB or is shorter than the image, battery RAM above what
//    a board addresses, a ROM pointer of the bus outside the ROM;
//  - the host's check answers another code than the ones it has, or leaves its digests or
//    message unterminated.
// Standard output and error (the loader's lines, the floor's messages) are closed by the
// test's run (-close_fd_mask=3).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cart.h"
#include "core/snes.h"
#include "host/rom_select.h"
#include "host/title.h"
#include "ppu/ppu.h"
#include "snapshot/state_file.h"
#include "support/machine_fixture.h"

// The build's title is none: no accepted dump, no descriptor.
const TitleDescriptor *g_title;

[[noreturn]] static void fault(const char *what) {
  // Standard error is closed while the test fuzzes; a crash's own report names the input.
  fprintf(stderr, "rom fuzz: %s\n", what);
  abort();
}

static std::vector<u8> s_demo;  /* the demo cartridge's image */
static std::vector<u8> s_start; /* the machine's starting state over it */

static std::vector<u8> state_now(void) {
  const u64 n = snes_state_serialize(nullptr, 0);
  std::vector<u8> b((size_t)n);
  if (n == 0 || snes_state_serialize(b.data(), n) != n) fault("the state cannot be saved");
  return b;
}

// What a refused image must leave alone: the cartridge as it was.
struct CartPrint {
  u8 type;
  u32 rom_size, sram_size;
  std::vector<u8> rom, sram;
};

static CartPrint cart_print(const Cart *c) {
  CartPrint p{c->cartType, c->rom_size, c->sram_size, {}, {}};
  if (c->rom) p.rom.assign(c->rom, c->rom + c->rom_size);
  if (c->sram) p.sram.assign(c->sram, c->sram + c->sram_size);
  return p;
}

static bool same_print(const CartPrint &a, const CartPrint &b) {
  return a.type == b.type && a.rom_size == b.rom_size && a.sram_size == b.sram_size && a.rom == b.rom &&
         a.sram == b.sram;
}

static void check_shape(const Cart *c, u32 image_size) {
  if (c->cartType < 1 || c->cartType > 8) fault("a loaded cartridge has no board type");
  if (c->rom_size < (u32)CART_MIN_ROM_SIZE || (c->rom_size & (c->rom_size - 1)) != 0)
    fault("a loaded ROM is not a power of two of at least 32 KiB");
  if (c->rom_size_orig > c->rom_size || c->rom_size_orig + 512 < image_size || c->rom_size_orig > image_size)
    fault("a loaded ROM is not the image as given");
  if (c->sram_size > 512u * 1024 || (c->sram != nullptr) != (c->sram_size != 0))
    fault("a loaded battery RAM is out of shape");
}

// Every bank at the offsets where the windows of the boards begin and end: the ROM
// pointers stay inside the ROM, and the reads stay inside the buffers (the sanitizers).
static void sweep_bus(Cart *c) {
  static const u16 k_offsets[] = {0x0000, 0x1FFF, 0x2000, 0x3000, 0x32FF, 0x3800, 0x4800,
                                  0x4807, 0x6000, 0x7FFF, 0x8000, 0xFFC0, 0xFFFF};
  for (u32 bank = 0; bank < 256; bank++)
    for (u16 off : k_offsets) {
      const u8 *p = cart_rom_ptr(c, (u8)bank, off);
      if (p && (p < c->rom || p >= c->rom + c->rom_size)) fault("a ROM pointer of the bus is outside the ROM");
      (void)cart_read(c, (u8)bank, off);
    }
}

// The machine powered on over the cartridge now in, as the bring-up does it.
static void power_on(void) {
  Cart *c = g_machine->cart;
  g_rom = c->rom;
  g_sram = c->sram;
  g_sram_size = c->sram_size;
  if (g_game_info && g_game_info->init) g_game_info->init();
  snes_reset(g_machine, true);
  snes_timing_reset();
  g_machine->clock_stamp = g_cpu.master_cycles;
  snes_cpu_regs_set_native();
}

static void check_host(const u8 *data, size_t size) {
  RomCheckResult r;
  char msg[ROM_MESSAGE_SIZE], header[ROM_HEADER_TEXT_SIZE];
  // An expected digest no image has: the check goes the whole way, to the long message.
  const char *expected = "0000000000000000000000000000000000000000000000000000000000000000";
  const i32 code = rom_check_bytes(size ? data : nullptr, size, nullptr, 0, expected, "This game", nullptr, &r, msg,
                                   sizeof msg);
  if (code < ROM_CHECK_VERIFIED || code > ROM_CHECK_UNPLAYABLE || code != r.code) fault("an unknown check code");
  if (memchr(msg, 0, sizeof msg) == nullptr || r.sha256[64] != 0 || r.sha1[40] != 0 || r.crc32[8] != 0)
    fault("an unterminated check result");
  const i32 short_code = rom_check_bytes(size ? data : nullptr, size, nullptr, 0, expected, nullptr, nullptr, nullptr,
                                         msg, sizeof msg);
  if (short_code != code) fault("the short check answers otherwise");
  for (int form = 0; form < 2; form++) {
    const int described = rom_describe_header(data, size, form, header, sizeof header);
    if (memchr(header, 0, sizeof header) == nullptr || (!described && header[0])) fault("a header sentence is out of shape");
  }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!machine_fixture_load_file(MORVEK_DEMO_ROM)) fault("the demo cartridge does not load");
  s_demo.assign(g_fixture.rom, g_fixture.rom + g_fixture.rom_size);
  machine_fixture_run_frames(2, 0, true);
  s_start = state_now();
  if (!snes_state_apply(s_start.data(), s_start.size())) fault("the starting state is refused");
  s_start = state_now();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 0x7FFFFFFF) return 0;
  check_host(data, size);

  char why[160];
  memset(why, 'x', sizeof why);
  const bool takes = snes_load_check(size ? data : nullptr, (i32)size, why, sizeof why);
  if (!memchr(why, 0, sizeof why) || (!takes && !why[0])) fault("the check gives no reason for a refusal");

  Cart *c = g_machine->cart;
  const CartPrint before = cart_print(c);
  const bool loaded = snes_load(g_machine, size ? data : nullptr, (i32)size);
  if (loaded != takes) fault(takes ? "the loader refuses an image the check takes" : "the loader takes an image the check refuses");
  if (!loaded) {
    if (!same_print(before, cart_print(c))) fault("a refused image changed the cartridge");
    return 0;
  }
  check_shape(c, (u32)size);
  sweep_bus(c);
  power_on();
  machine_fixture_run_frames(1, (u32)size * 0x9E3779B1u, true);

  // The demo cartridge back in, and the machine back to where it was.
  if (!snes_load(g_machine, s_demo.data(), (i32)s_demo.size())) fault("the demo cartridge does not load again");
  power_on();
  if (!snes_state_apply(s_start.data(), s_start.size())) fault("the starting state is refused");
  if (state_now() != s_start) fault("the starting state does not load back");
  return 0;
}
