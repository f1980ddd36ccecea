// SDD-1 decompressor: a Golomb code reader feeding eight run generators (one per code
// number), a 33-state probability estimator per context, a context model over the
// previously decoded bits of each bit-plane, and the output logic that packs the bits
// into bit-plane bytes. Bit by bit with table lookups; it allocates nothing, and the
// input callback supplies every byte.
#include "coprocessors/sdd1.h"

#include "coprocessors/sdd1_internal.h"

#include <cstdio>
#include <cstring>

// ---- Tables ----------------------------------------------------------------------------------

// The n bits below the leading 1 of index i, inverted, then reversed in order.
static constexpr u8 run_count_entry(unsigned i) {
  if (i < 2) return 0;
  unsigned n = 0;
  while (i >> (n + 1)) n++;
  unsigned low = ~i & ((1u << n) - 1);
  unsigned r = 0;
  for (unsigned b = 0; b < n; b++)
    if (low >> b & 1) r |= 1u << (n - 1 - b);
  return (u8)r;
}

#define SDD1_RC4(i) run_count_entry(i), run_count_entry(i + 1), run_count_entry(i + 2), run_count_entry(i + 3)
#define SDD1_RC16(i) SDD1_RC4(i), SDD1_RC4(i + 4), SDD1_RC4(i + 8), SDD1_RC4(i + 12)
#define SDD1_RC64(i) SDD1_RC16(i), SDD1_RC16(i + 16), SDD1_RC16(i + 32), SDD1_RC16(i + 48)
const u8 g_sdd1_run_count[256] = {SDD1_RC64(0), SDD1_RC64(64), SDD1_RC64(128), SDD1_RC64(192)};
#undef SDD1_RC64
#undef SDD1_RC16
#undef SDD1_RC4

const Sdd1Evolution g_sdd1_evolution[SDD1_STATES] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

// The trace switch, latched when a decompression starts: the stages below test this one
// flag, so the trace costs nothing more while it is off.
static bool s_trace;

// ---- Golomb code reader ----------------------------------------------------------------------

static inline __attribute__((always_inline)) u8 gcr_read(Sdd1Decoder *d, u8 code_length) {
  code_length &= 7;
  u8 byte0 = d->input(d->input_ctx, d->byte_address);
  u8 codeword = (u8)(byte0 << d->bit_count);
  d->bit_count++;
  if (s_trace)
    fprintf(stderr, "[SDD1_GCR_DEBUG] byte_ptr=%u byte0=%02X bit_count=%u code_len=%u codeword_partial=%02X\n",
            d->byte_address, byte0, d->bit_count, code_length, codeword);
  if (codeword & 0x80) {
    // The codeword goes on into the next byte: the window is eight bits from the bit read.
    u8 byte1 = d->input(d->input_ctx, (d->byte_address + 1) & 0xFFFFFF);
    codeword |= (u8)(byte1 >> (9 - d->bit_count));
    d->bit_count += code_length;
    if (s_trace)
      fprintf(stderr, "[SDD1_GCR] byte0=%02X byte1=%02X bit_count=%u code_len=%u codeword=%02X ESCAPE\n", byte0,
              byte1, d->bit_count, code_length, codeword);
  } else if (s_trace) {
    fprintf(stderr, "[SDD1_GCR] byte0=%02X bit_count=%u code_len=%u codeword=%02X\n", byte0, d->bit_count,
            code_length, codeword);
  }
  if (d->bit_count & 8) {
    d->byte_address = (d->byte_address + 1) & 0xFFFFFF;
    d->bit_count &= 7;
  }
  return codeword;
}

u8 sdd1_gcr_read(Sdd1Decoder *d, u8 code_length) { return gcr_read(d, code_length); }

// ---- Bit generator ---------------------------------------------------------------------------

// A new run for code number k: a codeword with a leading 1 is a run of MPS bits ended by
// an LPS, its length in the k bits after the 1; a leading 0 is 2^k MPS bits.
static void get_run_count(Sdd1Decoder *d, u8 k) {
  u8 codeword = gcr_read(d, k);
  if (codeword & 0x80) {
    u8 index = (u8)(codeword >> (7 - k));
    d->lps_ind[k] = 1;
    d->mps_count[k] = g_sdd1_run_count[index];
    if (s_trace)
      fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=1 MPScount=%u (table_idx=%u)\n", k, codeword,
              d->mps_count[k], index);
  } else {
    d->lps_ind[k] = 0;
    d->mps_count[k] = (u8)(1u << k);
    if (s_trace)
      fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=0 MPScount=%u\n", k, codeword,
              d->mps_count[k]);
  }
}

static inline __attribute__((always_inline)) u8 bg_get_bit(Sdd1Decoder *d, u8 code_number, bool *end_of_run) {
  const u8 k = code_number & 7;
  const bool fresh = !d->mps_count[k] && !d->lps_ind[k];
  if (s_trace)
    fprintf(stderr, "[SDD1_BG_PRE] code_num=%u MPScount(BEFORE)=%u LPSind(BEFORE)=%u will_call_getRunCount=%u\n", k,
            d->mps_count[k], d->lps_ind[k], fresh);
  if (fresh) {
    get_run_count(d, k);
    if (s_trace)
      fprintf(stderr, "[SDD1_BG_MID] code_num=%u MPScount(AFTER)=%u LPSind(AFTER)=%u\n", k, d->mps_count[k],
              d->lps_ind[k]);
  }
  u8 bit;
  if (d->mps_count[k]) {
    d->mps_count[k]--;
    bit = 0;
  } else {
    d->lps_ind[k] = 0;
    bit = 1;
  }
  *end_of_run = !d->mps_count[k] && !d->lps_ind[k];
  if (s_trace) {
    fprintf(stderr, "[SDD1_BG_POST] code_num=%u MPScount=%u LPSind=%u -> bit=%u\n", k, d->mps_count[k],
            d->lps_ind[k], bit);
    fprintf(stderr, "[SDD1_BG] code_num=%u MPScount=%u LPSind=%u -> bit=%u endOfRun=%u\n", k, d->mps_count[k],
            d->lps_ind[k], bit, *end_of_run);
  }
  return bit;
}

u8 sdd1_bg_get_bit(Sdd1Decoder *d, u8 code_number, bool *end_of_run) { return bg_get_bit(d, code_number, end_of_run); }

// ---- Context model and probability estimation ------------------------------------------------

static inline __attribute__((always_inline)) u8 cm_get_bit(Sdd1Decoder *d) {
  u8 plane = d->current_bitplane & 7;
  const bool block_start = (d->bit_number & 0x7F) == 0;
  switch (d->bitplane_type) {
  case 0x00: plane ^= 1; break;
  case 0x40:
    plane ^= 1;
    if (block_start) plane = (u8)((plane + 2) & 7);
    break;
  case 0x80: plane = block_start ? (u8)(plane ^ 3) : (u8)(plane ^ 1); break;
  default: plane = (u8)(d->bit_number & 7); break;
  }
  d->current_bitplane = plane;

  const u16 p = d->previous_bits[plane];
  u8 context = (u8)((plane & 1) << 4);
  switch (d->context_bits_info) {
  case 0x00: context |= (u8)(((p & 0x1C0) >> 5) | (p & 1)); break;
  case 0x10: context |= (u8)(((p & 0x180) >> 5) | (p & 1)); break;
  case 0x20: context |= (u8)(((p & 0xC0) >> 5) | (p & 1)); break;
  default: context |= (u8)(((p & 0x180) >> 5) | (p & 3)); break;
  }

  const u8 status = d->context_status[context];
  const u8 mps = d->context_mps[context];
  const Sdd1Evolution *row = &g_sdd1_evolution[status < SDD1_STATES ? status : 0];
  bool end_of_run;
  const u8 b = bg_get_bit(d, row->code, &end_of_run);
  if (end_of_run) {
    if (b) {
      if (status < 2) d->context_mps[context] ^= 1;
      d->context_status[context] = row->next_lps;
    } else {
      d->context_status[context] = row->next_mps;
    }
  }
  const u8 bit = mps ^ b;
  if (s_trace) {
    fprintf(stderr, "[SDD1_PEM] context=%u currStatus=%u code_num=%u currentMPS=%u bit=%u endOfRun=%u\n", context,
            status, row->code, mps, b, end_of_run);
    fprintf(stderr, "[SDD1_CM] bitplane_type=%02X contextBitsInfo=%02X bit_number=%u currBitplane=%u currContext=%u -> bit=%u\n",
            d->bitplane_type, d->context_bits_info, d->bit_number, plane, context, bit);
  }
  d->previous_bits[plane] = (u16)(p << 1 | bit);
  d->bit_number++;
  return bit;
}

u8 sdd1_cm_get_bit(Sdd1Decoder *d) { return cm_get_bit(d); }

// ---- Start and output logic ------------------------------------------------------------------

void sdd1_decomp_init(Sdd1Decoder *d) {
  s_trace = sdd1_debug_enabled();
  d->byte_address &= 0xFFFFFF;
  d->bit_count = 4;
  memset(d->mps_count, 0, sizeof d->mps_count);
  memset(d->lps_ind, 0, sizeof d->lps_ind);
  memset(d->context_status, 0, sizeof d->context_status);
  memset(d->context_mps, 0, sizeof d->context_mps);
  memset(d->previous_bits, 0, sizeof d->previous_bits);
  d->bit_number = 0;
  // The header's high nibble chooses the bit-plane layout and the context bits; its low
  // nibble is the start of the code stream (bit count 4).
  const u8 header = d->input(d->input_ctx, d->byte_address);
  d->bitplane_type = header & 0xC0;
  d->context_bits_info = header & 0x30;
  static const u8 kStartPlane[4] = {1, 7, 3, 0};
  d->current_bitplane = kStartPlane[header >> 6];
}

void sdd1_decompress(Sdd1Decoder *d, u8 *out) {
  const u32 n = d->output_length ? d->output_length : (u32)SDD1_MAX_OUTPUT;
  if (d->bitplane_type == 0xC0) {
    // One byte a pixel: bit j of each byte comes from bit-plane j.
    for (u32 i = 0; i < n; i++) {
      u8 v = 0;
      for (int j = 0; j < 8; j++) v |= (u8)(cm_get_bit(d) << j);
      out[i] = v;
    }
    return;
  }
  // Two bit-planes at a time, their bits interleaved, most significant first.
  u32 i = 0;
  while (i < n) {
    u8 first = 0, second = 0;
    for (u8 mask = 0x80; mask; mask >>= 1) {
      if (cm_get_bit(d)) first |= mask;
      if (cm_get_bit(d)) second |= mask;
    }
    out[i++] = first;
    if (i < n) out[i++] = second;
  }
}
