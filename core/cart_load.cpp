// Cartridge loading: header candidates and their scores, the board choice, padding and
// mirroring of the image, SRAM sizing, the sound-driver patch and the coprocessor.
//
// [SECTION] header parse and score
// [SECTION] board choice and SRAM size
// [SECTION] snes_load
// [SECTION] cart_new / cart_load
#include "core/cart.h"

#include "core/snes.h"
#include "mods/mod_runtime.h"
#include "platform/byte_order.h"
#include "ppu/ppu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *const cart_mapper_names[9] = {"unknown", "lorom",      "hirom", "superfx", "cx4",
                                          "dsp1",    "dsp1_hirom", "sa1",   "sdd1"};

const char *cart_mapper_name(u32 type) { return type < 9 ? cart_mapper_names[type] : "unknown"; }

// ---- [SECTION] header parse and score ------------------------------------------------

// 1024 << (byte & 31). Shifts of 22 and more do not fit 32 bits: the value saturates at
// 2 GiB, which no board can address, so later size checks refuse or cap it.
static u32 header_size_bytes(u8 byte) {
  u64 v = 1024ull << (byte & 31);
  return v > 0x80000000ull ? 0x80000000u : (u32)v;
}

void snes_header_parse(const u8 *image, u32 size, u32 pos, CartHeader *h) {
  memset(h, 0, sizeof *h);
  const u8 *p = image + pos;
  for (int i = 0; i < 21; i++) h->title[i] = (p[i] >= 0x20 && p[i] <= 0x7E) ? (char)p[i] : '.';
  h->title[21] = 0;
  h->map_hi = p[21] >> 4;
  h->map_lo = p[21] & 0x0F;
  h->chip_hi = p[22] >> 4;
  h->chip_lo = p[22] & 0x0F;
  h->rom_bytes = header_size_bytes(p[23]);
  h->ram_bytes = header_size_bytes(p[24]);
  h->region = p[25];
  h->maker = p[26];
  h->version = p[27];
  h->complement = le_get16(p + 28);
  h->checksum = le_get16(p + 30);

  h->kind = 1;
  if (p[20] == 0) h->kind = 2;
  if (h->maker == 0x33) h->kind = 3;
  if (h->kind == 3) {
    memcpy(h->maker_code, p - 16, 2);
    memcpy(h->game_code, p - 14, 4);
    h->exp_flash_size = header_size_bytes(p[-4]);
    h->exp_ram_size = header_size_bytes(p[-3]);
    h->special_version = p[-2];
  }
  if (h->kind >= 2) h->subtype = p[-1];
  h->pal = (h->region >= 2 && h->region <= 12) || h->region == 17;
  h->cart_type = pos < 0x9000 ? 1 : 2;

  int score = 0;
  u8 ml = h->map_lo;
  score += (ml == 0 || ml == 1 || ml == 2 || ml == 3 || ml == 5) ? 5 : -2;
  score += (h->chip_hi >= 6 && h->chip_hi <= 13) ? -2 : 5;
  score += (h->chip_lo == 7 || h->chip_lo == 8 || h->chip_lo >= 11) ? -2 : 5;
  score += ((u32)h->checksum + h->complement == 0xFFFF) ? 8 : -6;
  score += h->region <= 20 ? 5 : -2;
  u16 reset = le_get16(p + 60);
  score += reset >= 0x8000 ? 8 : -20;
  bool hi_map = h->map_hi == 2 || h->map_hi == 3;
  u32 t = pos - 0x7FC0 + (reset & 0x7FFF);
  if (t >= size) {
    score += hi_map ? -15 : -24;
  } else {
    u8 o = image[t];
    if (o == 0x78 || o == 0x18) score += hi_map ? 11 : 2;
    else score += hi_map ? 5 : -4;
    if (o == 0x4C || o == 0x5C || o == 0x9C) score += 3;
    if (o == 0x00 || o == 0xFF || o == 0xDB) score -= 6;
  }
  h->score = (i16)score;
}

// ---- [SECTION] board choice and SRAM size --------------------------------------------

// Board type from the chosen header; 0 for a DSP board this runtime cannot map, with the
// reason in why. quiet: no warning about an unmodelled chip (a check that loads nothing).
static u8 cart_choose_type(const CartHeader *h, bool quiet, char *why, size_t why_size) {
  u8 type = h->cart_type;
  bool dsp_fail = false;
  u8 map = (u8)(h->map_hi << 4 | h->map_lo), chips = (u8)(h->chip_hi << 4 | h->chip_lo);
  if (h->chip_hi == 1) {
    type = CART_SUPERFX;
  } else if (h->chip_hi == 3) {
    type = CART_SA1;
  } else if (h->chip_hi == 0xF && h->subtype == 0x10) {
    type = CART_CX4;
  } else if (h->chip_hi == 0 && (h->chip_lo == 3 || h->chip_lo == 5)) {
    if (map == 0x20 && chips == 0x03) type = CART_DSP1;
    else if (map == 0x31 && chips == 0x05 && strcmp(h->title, "SUPER MARIO KART     ") == 0) type = CART_DSP1_HIROM;
    else dsp_fail = true;
  } else if (h->chip_hi == 0xF && !quiet) {
    printf("Warning! Unmodelled custom coprocessor ($FFBF sub-type %02x) \xe2\x80\x94 its register window is "
           "unbacked; expect off-rails reads.\n",
           h->subtype);
  }
  bool sdd1 = (h->chip_hi == 4 && (h->chip_lo == 3 || h->chip_lo == 5) && h->maker == 0x33) ||
              strncmp(h->title, "STAR OCEAN", 10) == 0 || strncmp(h->title, "STREET FIGHTER ALPHA2", 21) == 0 ||
              strncmp(h->title, "STREET FIGHTER ZERO2", 20) == 0;
  if (sdd1) return CART_SDD1;
  if (dsp_fail) {
    snprintf(why, why_size, "unsupported NEC DSP board (map=%x, cartridge type=%02x)", map, chips);
    return 0;
  }
  return type;
}

// Largest SRAM each board can reach through its mapping: LoROM banks $70-$7D/$F0-$FF take
// 16 pages of 32 KiB and HiROM $6000-$7FFF windows 64 pages of 8 KiB (512 KiB either way);
// SuperFX game-pak RAM (the extended header's largest size) and SA-1 BW-RAM stop at 256 KiB.
static u32 cart_sram_limit(u8 type) {
  switch (type) {
  case CART_SUPERFX:
  case CART_SA1: return 256u * 1024;
  default: return 512u * 1024;
  }
}

static u32 cart_sram_size(u8 type, const CartHeader *h) {
  u32 n;
  switch (type) {
  case CART_SUPERFX:
    if (h->kind == 3 && h->exp_ram_size >= 1025 && h->exp_ram_size <= 262144) n = h->exp_ram_size;
    else if (h->ram_bytes > 1024) n = h->ram_bytes;
    else n = 65536;
    break;
  case CART_CX4: n = snes_mod_runtime_synthetic_sram_size_c(); break;
  case CART_DSP1:
  case CART_DSP1_HIROM:
  case CART_SA1:
  case CART_SDD1: n = h->ram_bytes > 1024 ? h->ram_bytes : snes_mod_runtime_synthetic_sram_size_c(); break;
  default:
    if (h->chip_lo == 0) n = snes_mod_runtime_synthetic_sram_size_c();
    else n = h->ram_bytes ? h->ram_bytes : snes_mod_runtime_synthetic_sram_size_c();
    break;
  }
  u32 limit = cart_sram_limit(type);
  if (n > limit) {
    fprintf(stderr, "[snes_load] header asks for %u bytes of SRAM; the %s board addresses at most %u, using %u\n", n,
            cart_mapper_name(type), limit, limit);
    n = limit;
  }
  return n;
}

// ---- [SECTION] snes_load ---------------------------------------------------------------

// What the loader makes of an image before it copies anything: the header that wins, the
// copier header to skip and the board. false, with the reason, for an image it refuses.
struct CartPlan {
  CartHeader header;
  u32 skip; /* 512 for a copier header, else 0 */
  u8 type;
};

static bool cart_plan(const u8 *image, i32 size, bool quiet, CartPlan *plan, char *why, size_t why_size) {
  if (size < CART_MIN_ROM_SIZE || !image) {
    snprintf(why, why_size, "rom too small (%d bytes)", image ? size : 0);
    return false;
  }
  if ((u32)size > CART_MAX_IMAGE_SIZE) {
    snprintf(why, why_size, "rom too large (%d bytes; at most %u)", size, (u32)CART_MAX_IMAGE_SIZE);
    return false;
  }
  u32 n_in = (u32)size;
  static const u32 kPos[4] = {0x7FC0, 0x81C0, 0xFFC0, 0x101C0};
  CartHeader hdr[4];
  int score[4];
  for (int i = 0; i < 4; i++) {
    if (n_in >= kPos[i] + 0x40) {
      snes_header_parse(image, n_in, kPos[i], &hdr[i]);
      score[i] = hdr[i].score;
    } else {
      memset(&hdr[i], 0, sizeof hdr[i]);
      score[i] = -50;
    }
  }
  int win = 0, best = score[0] > 0 ? score[0] : 0;
  for (int i = 1; i < 4; i++)
    if (score[i] > best) {
      win = i;
      best = score[i];
    }
  plan->header = hdr[win];
  plan->skip = win == 1 || win == 3 ? 512 : 0;
  plan->type = cart_choose_type(&plan->header, quiet, why, why_size);
  return plan->type != 0;
}

bool snes_load_check(const u8 *image, i32 size, char *why, size_t why_size) {
  char local[1];
  if (!why || why_size == 0) why = local, why_size = sizeof local;
  why[0] = 0;
  CartPlan plan;
  return cart_plan(image, size, true, &plan, why, why_size);
}

bool snes_load(SnesMachine *m, const u8 *image, i32 size) {
  CartPlan plan;
  char why[128];
  if (!cart_plan(image, size, false, &plan, why, sizeof why)) {
    printf("Failed to load rom: %s\n", why);
    return false;
  }
  const CartHeader *h = &plan.header;
  image += plan.skip;
  u32 n_in = (u32)size - plan.skip;
  const u8 type = plan.type;
  fprintf(stderr, "[snes_load] name=%s coproc=%d chips=%d maker=%02x -> cartType=%d\n", h->title, h->chip_hi,
          h->chip_lo, h->maker, type);

  // Pad to a power of two and mirror the tail: each set bit of the size, from the lowest,
  // repeats the block just below it, so a 3 MiB image repeats its last megabyte.
  u32 n = CART_MIN_ROM_SIZE;
  while (n < n_in) n <<= 1;
  u8 *buf = (u8 *)malloc(n);
  if (!buf) {
    printf("Failed to load rom: out of memory for %u bytes\n", n);
    return false;
  }
  memcpy(buf, image, n_in);
  u32 s = n_in;
  for (u32 len = 1; s != n && len < n; len <<= 1) {
    if (s & len) {
      memcpy(buf + s, buf + s - len, len);
      s += len;
    }
  }

  Cart *c = m->cart;
  u32 sram_size = cart_sram_size(type, h);
  bool ok = cart_load(c, type, buf, n, sram_size);
  free(buf);
  if (!ok) {
    printf("Failed to load rom: out of memory for the cartridge\n");
    return false;
  }
  c->rom_size_orig = n_in;
  c->pal = h->pal;
  if (m->ppu) ppu_set_pal(m->ppu, c->pal);
  return true;
}

// ---- [SECTION] cart_new / cart_load ------------------------------------------------------

Cart *cart_new(SnesMachine *m) {
  Cart *c = (Cart *)calloc(1, sizeof *c);
  if (!c) return nullptr;
  c->machine = m;
  c->sync_clock = m ? &m->clock_stamp : nullptr;
  return c;
}

static void cart_release(Cart *c) {
  if (c->chip) c->chip_ops->destroy(c->chip);
  c->chip = nullptr;
  c->chip_ops = nullptr;
  c->chip_clock = nullptr;
  free(c->rom);
  free(c->sram);
  c->rom = c->sram = nullptr;
  c->rom_size = c->rom_size_orig = c->sram_size = 0;
  c->cartType = 0;
}

// A sound driver's SPC700 upload loop writes its acknowledge before it reads the data
// port; the two instructions are swapped so the driver reads first.
static void cart_patch_sound_driver(Cart *c) {
  static const u8 kPattern[15] = {0x2F, 0x1E, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4,
                                  0xD0, 0x10, 0xCB, 0xF4, 0xE4, 0xF5, 0xD6};
  static const u8 kFix[4] = {0xE4, 0xF5, 0xCB, 0xF4};
  if (c->rom_size < 17) return;
  for (u32 i = 0; i < c->rom_size - 16; i++) {
    if (c->rom[i] == kPattern[0] && memcmp(c->rom + i, kPattern, sizeof kPattern) == 0) {
      memcpy(c->rom + i + 10, kFix, sizeof kFix);
      fprintf(stderr, "[Pelmora APU] Patched sound driver upload handshake at ROM 0x%06X\n", i + 10);
      return;
    }
  }
}

bool cart_load(Cart *c, u8 type, const u8 *image, u32 image_size, u32 sram_size) {
  cart_release(c);
  c->rom = (u8 *)malloc(image_size ? image_size : 1);
  c->sram = sram_size ? (u8 *)calloc(1, sram_size) : nullptr;
  if (!c->rom || (sram_size && !c->sram)) {
    cart_release(c);
    return false;
  }
  memcpy(c->rom, image, image_size);
  c->rom_size = c->rom_size_orig = image_size;
  c->sram_size = sram_size;
  c->cartType = type;
  cart_patch_sound_driver(c);

  const CartChipOps *ops = cart_chip_ops_for(type);
  if (ops) {
    c->chip = ops->create(c);
    if (!c->chip) {
      cart_release(c);
      return false;
    }
    c->chip_ops = ops;
    c->chip_clock = ops->clock ? ops->clock(c->chip) : nullptr;
  }
  return true;
}

void cart_free(Cart *c) {
  if (!c) return;
  cart_release(c);
  free(c);
}
