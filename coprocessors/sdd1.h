// SDD-1: the graphics decompressor of SDD-1 boards. It maps the ROM into banks $C0-$FF in
// four 1 MiB blocks chosen by $4804-$4807, may fold banks $20-$3F and $A0-$BF onto $00-$1F
// in the LoROM area, and decompresses data for the transfers the game arms through
// $4800/$4801: on the DMA path the console's DMA takes the decoded bytes in place of the
// ROM bytes; on the CPU path repeated reads of a snooped DMA source address deliver them.
// The chip has no clock of its own: it works inside bus accesses.
#pragma once
#include "platform/types.h"

struct StateStream;

// ---- The decompressor --------------------------------------------------------------------

// Input of the decoder: the byte at a 24-bit address of the SDD-1's ROM space.
typedef u8 (*Sdd1InputFn)(void *ctx, u32 address);

// One decompression; lives on the caller's stack. Set input, input_ctx, byte_address and
// output_length, call sdd1_decomp_init, then sdd1_decompress.
struct Sdd1Decoder {
  Sdd1InputFn input;
  void *input_ctx;
  u32 byte_address;      /* 24-bit address of the current input byte */
  u8 bit_count;          /* bits of the current byte already consumed (0-7) */
  u8 mps_count[8];       /* per Golomb code number: MPS bits left in the run */
  u8 lps_ind[8];         /* per code number: 1 when an LPS ends the run */
  u8 context_status[32]; /* state (0-32) of each context */
  u8 context_mps[32];    /* most probable symbol of each context */
  u8 bitplane_type;      /* header bits 7-6 in place: $00, $40, $80, $C0 */
  u8 context_bits_info;  /* header bits 5-4 in place: $00, $10, $20, $30 */
  u8 current_bitplane;   /* 0-7 */
  u16 previous_bits[8];  /* per bit-plane, the bits decoded so far, newest in bit 0 */
  u16 bit_number;        /* bits decoded */
  u16 output_length;     /* bytes to produce; 0 means 65,536 */
};

// One row of the state evolution table: the Golomb code number of the state and the
// next state after a run of MPS bits and after an LPS.
struct Sdd1Evolution {
  u8 code;
  u8 next_mps;
  u8 next_lps;
};

enum { SDD1_STATES = 33, SDD1_MAX_OUTPUT = 65536 };

// Run counts by codeword (its leading 1 and the bits after it): the bits below the
// leading 1, inverted and bit-reversed; 0 for indices 0 and 1.
extern const u8 g_sdd1_run_count[256];
extern const Sdd1Evolution g_sdd1_evolution[SDD1_STATES];

// Starts a decompression at the decoder's byte address (the header byte).
void sdd1_decomp_init(Sdd1Decoder *d);
// Writes output_length bytes (65,536 for 0) to out. Allocates nothing.
void sdd1_decompress(Sdd1Decoder *d, u8 *out);
// The stages, for the tests: one context-model bit; one bit of the generator of a code
// number; one codeword of a code length.
u8 sdd1_cm_get_bit(Sdd1Decoder *d);
u8 sdd1_bg_get_bit(Sdd1Decoder *d, u8 code_number, bool *end_of_run);
u8 sdd1_gcr_read(Sdd1Decoder *d, u8 code_length);

// ---- The chip ------------------------------------------------------------------------------

struct Sdd1DmaChannel {
  u8 armed;
  u32 source;    /* 24-bit start address of the compressed data */
  u32 current;   /* 24-bit: the source until decoded, then the address after the stream */
  u32 remaining; /* bytes still to serve; 1-65,536 while armed */
  u8 decoded;
  u8 *buffer; /* owned */
  u32 size;
  u32 position;
};

struct Sdd1CpuChannel {
  u32 address; /* 24-bit A-bus address snooped from $43x2-$43x4 */
  u16 count;   /* snooped from $43x5-$43x6; 0 means 65,536 */
  u8 active;
  u8 *buffer; /* owned */
  u32 size;
  u32 position;
};

struct Sdd1 {
  u8 r4800;  /* DMA enable mask: first byte, read by the DMA unit's debug line */
  u8 r4801;  /* DMA ready mask: second byte */
  u8 mmc[4]; /* $4804-$4807, each stored AND $8F */
  const u8 *rom; /* not owned */
  u32 rom_size;
  Sdd1DmaChannel dma[8];
  Sdd1CpuChannel cpu[8];
};

enum { SDD1_STATE_SIZE = 118 };

// The SRAM arguments are not used (the board's battery RAM is plain LoROM SRAM).
Sdd1 *sdd1_new(const u8 *rom, u32 rom_size, u8 *sram, u32 sram_size);
void sdd1_free(Sdd1 *sd);
void sdd1_reset(Sdd1 *sd);
// r4800, r4801, the MMC bytes, then per DMA-path channel armed, source, current,
// remaining and decoded: 118 bytes. Buffers are not saved. A block whose fields no
// running chip holds sets the stream's error and changes nothing.
void sdd1_saveload(Sdd1 *sd, StateStream *s);
// After a state load: buffers decoded before the load belong to another moment of the
// game, so both paths drop them and the DMA-path channels decode again on their next byte.
void sdd1_after_load(Sdd1 *sd);

// $4800-$4807 (any offset: bit 3 set reads 0 and ignores writes).
u8 sdd1_read(Sdd1 *sd, u16 offset);
void sdd1_write(Sdd1 *sd, u16 offset, u8 value);

// ROM offset of a 24-bit address through the MMC registers.
u32 sdd1_mmc_offset(const Sdd1 *sd, u32 address);
// ROM byte through the MMC; 0 past the ROM or without one.
u8 sdd1_mmc_read(Sdd1 *sd, u32 address);
u8 sdd1_read_rom(Sdd1 *sd, u32 address); /* the same; 0 for a null record */
// ROM offset of a 24-bit address in banks $C0-$FF, or -1 past the ROM.
i64 sdd1_mmc_map(Sdd1 *sd, u32 address);
// ROM offset of a LoROM-window address, or -1 (then the plain LoROM rule applies).
i64 sdd1_lorom_offset(Sdd1 *sd, u8 bank, u16 offset);

// CPU path: a read of banks $C0-$FF at $8000-$FFFF; true when the SDD-1 served it.
bool sdd1_cpu_read(Sdd1 *sd, u32 address, u8 *out);
// Every CPU write to $4300-$437F: $43x2-$43x6 give the CPU path its address and count.
void sdd1_dma_reg_snoop(Sdd1 *sd, u16 offset, u8 value);

// DMA path, driven by the console's DMA unit.
void sdd1_dma_arm(Sdd1 *sd, u8 channel, u32 source, u16 count);
bool sdd1_channel_active(Sdd1 *sd, u8 channel);
u8 sdd1_dma_read(Sdd1 *sd, u8 channel);
