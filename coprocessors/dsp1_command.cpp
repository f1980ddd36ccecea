// DSP-1 command-level model: in place of the firmware, speaks the chip's host protocol a
// byte at a time and computes each command's results directly, with a busy countdown that
// stands for the firmware's running time. Only a record whose mode flag is set comes here.
//
// [SECTION] command table and busy times
// [SECTION] numeric operations
// [SECTION] command math
// [SECTION] host trace and stop
// [SECTION] byte protocol
// [SECTION] saved block
#include "coprocessors/dsp1_internal.h"

#include "platform/byte_order.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

static_assert(sizeof(Dsp1CommandBlock) == DSP1_COMMAND_BLOCK_BYTES, "the block is saved as it is laid out");

// [SECTION] command table and busy times

static const Dsp1CommandInfo kCommands[] = {
    {0x00, 2, 1, 4},  /* multiply */
    {0x20, 2, 1, 4},  /* multiply, result OR 1 */
    {0x02, 7, 4, 0},  /* parameter (busy by inputs) */
    {0x04, 2, 2, 4},  /* triangle */
    {0x06, 3, 3, 0},  /* project (busy by inputs and parameters) */
    {0x08, 3, 2, 6},  /* radius */
    {0x0A, 1, 4, 130}, /* raster */
    {0x0C, 3, 2, 4},  /* rotate */
    {0x10, 2, 2, 40}, /* inverse */
    {0x18, 4, 1, 6},  /* range */
    {0x28, 3, 1, 65}, /* distance */
    {0x80, 0, 0, 2},  /* no operation */
};

enum : u32 {
  kBusyByteStep = 2,    /* after a byte of a word that is not the last */
  kBusyOutputDone = 3,  /* after the last output byte */
  kBusyRasterNext = 121, /* after a raster line, before the next line's words */
  kBusyLongest = 529,   /* the longest busy time ($02 with I0 = 2176) */
  kBusyPerPoll = 6,     /* a DR access while the clock stands */
};

const Dsp1CommandInfo *dsp1_command_info(u8 command) {
  for (const Dsp1CommandInfo &c : kCommands)
    if (c.command == command) return &c;
  return nullptr;
}

// The firmware's running time of the command just run.
static u32 command_busy(const Dsp1CommandBlock *b) {
  i16 i0 = (i16)b->input[0], i1 = (i16)b->input[1];
  u16 i5 = b->input[5], p0 = b->params[0], p5 = b->params[5];
  switch (b->command) {
  case 0x02:
    if (i0 == 2176) return 529;
    if (i0 == 2048) return 483;
    if (i0 == 3808) return i5 == 0x8000 ? 505 : i5 == 192 ? 517 : 521;
    return 503;
  case 0x06:
    if (p0 == 2048) return i1 < 2832 ? 336 : 334;
    if (p0 != 3808) return 338;
    if (i0 <= 1072) return p5 == 192 ? 327 : p5 == 0x8000 ? 339 : 334;
    if (i0 == 3680) {
      if (p5 == 192) return (i1 & 0x80) ? 351 : 353;
      return p5 == 0x8000 ? 353 : 356;
    }
    if (i0 == 3808) {
      if (p5 == 192) return i1 == 3024 || i1 == 2832 ? 346 : i1 == 2640 ? 342 : 344;
      return p5 == 0x8000 ? 321 : i1 == 3024 ? 298 : 338;
    }
    return 338;
  default: {
    const Dsp1CommandInfo *c = dsp1_command_info(b->command);
    return c ? c->busy : 0;
  }
  }
}

// [SECTION] numeric operations
//
// Every shift goes through asr/shl: counts come from the data (normalisations and the
// exponents of den), so a count of 32 or more gives the value the arithmetic asks for
// instead of undefined behaviour, and left shifts of negative values wrap in 32 bits.

static inline i32 asr(i32 v, int n) { return n >= 31 ? (v < 0 ? -1 : 0) : v >> n; }
static inline i32 shl(i32 v, int n) { return n >= 32 ? 0 : (i32)((u32)v << n); }
static inline i16 w16(i32 v) { return (i16)(u16)(u32)v; }
static inline i32 mulq(i32 a, i32 b) { return (a * b) >> 15; } /* 16-bit operands: no overflow */
static inline bool bit30(i32 v) { return (v >> 30) & 1; }

// Leading zeros of the 15 value bits (bits 14-0), 0-15.
static int nc15(i32 x) {
  u32 v = (u32)x & 0x7FFF;
  int n = 0;
  for (u32 bit = 0x4000; bit && !(v & bit); bit >>= 1) n++;
  return n;
}

// Redundant sign bits of a 16-bit value.
static inline int nc_sign(i16 x) { return nc15(x ^ (x >> 15)); }

// Leading zeros of bits 29-0 of a 32-bit value, 0-30.
static int nc29(i32 x) {
  u32 v = (u32)x & 0x3FFFFFFF;
  int n = 0;
  for (u32 bit = 0x20000000; bit && !(v & bit); bit >>= 1) n++;
  return n;
}

// sin of the angle's top byte, in 1/32768.
static i32 tab(i32 a) {
  double x = (double)(i16)(u16)(a & 0xFF00) * std::numbers::pi / 32768.0;
  double v = std::trunc(std::sin(x) * 32768.0);
  return v > 32767.0 ? 32767 : v < -32768.0 ? -32768 : (i32)v;
}

i16 dsp1_math_sin(i16 a) {
  if (a == -32768) return 0;
  if (a < 0) return (i16)-dsp1_math_sin((i16)-a);
  i32 d = ((a & 0xFF) * 102944) >> 15;
  i32 t = tab(a) + ((tab(a + 0x4000) * d) >> 15);
  return (i16)(t > 0x7FFF ? 0x7FFF : t);
}

i16 dsp1_math_cos(i16 a) {
  if (a == -32768) return -32768;
  if (a < 0) return dsp1_math_cos((i16)-a);
  i32 d = ((a & 0xFF) * 102944) >> 15;
  i32 t = tab(a + 0x4000) - ((tab(a) * d) >> 15);
  return (i16)(t < -32768 ? -32767 : t);
}

static void inv(i32 c, i32 e, i32 *coefficient, i32 *exponent) {
  if (c == 0) {
    *coefficient = 0x7FFF;
    *exponent = 47;
    return;
  }
  bool negative = c < 0;
  i32 d = negative ? (c == -32768 ? 0x7FFF : -c) : c;
  while (d < 0x4000) d <<= 1, e--;
  if (d == 0x4000) {
    *coefficient = negative ? -0x4000 : 0x7FFF;
    if (negative) e--;
  } else {
    i32 h = ((d / 128) * 64 + 0x20000000) / (d & ~0x7F);
    if (h > 0x7FFF) h = 0x7FFF;
    for (int i = 0; i < 2; i++) h = (h - ((h * ((d * h) >> 15)) >> 15)) * 2;
    *coefficient = negative ? -h : h;
  }
  *exponent = 1 - e;
}

void dsp1_math_inv(i16 c, i16 e, i16 *coefficient, i16 *exponent) {
  i32 co, ex;
  inv(c, e, &co, &ex);
  *coefficient = w16(co);
  *exponent = w16(ex);
}

// A value with its exponent back to plain fixed point: saturated above, shifted out below.
static i16 den(i16 v, i32 e) {
  if (e > 0) return v > 0 ? 0x7FFF : v < 0 ? -32767 : 0;
  if (e < 0) return -e >= 16 ? 0 : (i16)(v >> -e);
  return v;
}

// The 16-bit bitwise root works on a 32-bit radicand: a product beyond it keeps its low 32
// bits (only for a >= 257, which the distance command never asks for).
u16 dsp1_math_isqrt16(u16 a) {
  u32 n = (u32)(((u64)a * 1073676293u) >> 6), root = 0, bit = 1u << 30;
  while (bit > n) bit >>= 2;
  for (; bit; bit >>= 2) {
    if (n >= root + bit) {
      n -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
  }
  return (u16)root;
}

// The 16 bits under bit 30 of a 32-bit value normalised by its nc29 count n, less the
// correction that a count of 4 takes.
static i16 top16(i32 v, int n) {
  i32 f = shl(v, n) >> 15;
  if (n == 4) f -= (v >> 11) & 15;
  return w16(f);
}

// [SECTION] command math

static inline i16 in(const Dsp1CommandBlock *b, int i) { return (i16)b->input[i]; }
static inline void out(Dsp1CommandBlock *b, int i, i32 v) { b->output[i] = (u16)w16(v); }

static void parameter(Dsp1CommandBlock *b) {
  i16 fx = in(b, 0), fy = in(b, 1), fz = in(b, 2), lfe = in(b, 3), les = in(b, 4), aas = in(b, 5), azs = in(b, 6);
  b->params_valid = 0;
  i16 sa = dsp1_math_sin(aas), ca = dsp1_math_cos(aas), sz = dsp1_math_sin(azs), cz = dsp1_math_cos(azs);
  b->sin_aas = sa, b->cos_aas = ca, b->sin_azs = sz, b->cos_azs = cz;
  b->nz = w16(mulq(cz, 0x7FFF));
  b->ny = w16(mulq(ca, sz));
  b->nx = w16(mulq(sz, -sa));
  i16 cx = w16(fx + mulq(lfe, b->nx)), cy = w16(fy + mulq(lfe, b->ny)), czc = w16(fz + mulq(lfe, b->nz));
  b->gx = w16(cx - mulq(les, b->nx));
  b->gy = w16(cy - mulq(les, b->ny));
  b->gz = w16(czc - mulq(les, b->nz));
  b->les = les;
  int n = nc_sign(les);
  b->c_les = w16(shl(les, n));
  b->e_les = (i16)-n;
  int h = nc_sign(czc);
  b->c_zc = w16(shl(czc, h));
  b->e_zc = (i16)-h;
  /* o = Cz / cos azs */
  i32 ic, ie;
  inv(cz, 0, &ic, &ie);
  i32 p = ic * b->c_zc;
  i16 o = w16(p >> 15);
  int r = nc15(bit30(p) ? ~o : o);
  o = den(w16(shl(o, r)), ie - h - r);
  i32 lzp = les * cz;
  b->lz = w16(lzp >> 15);
  i32 jc, je;
  inv(sz, 0, &jc, &je);
  i16 v = w16(mulq(sz, o));
  cx = w16(cx + mulq(sa, v));
  cy = w16(cy - mulq(v, ca));
  /* O1 = -LZ / sin azs */
  int nv = nc15(bit30(lzp) ? ~b->lz : b->lz);
  i32 wp = jc * w16(shl(b->lz, nv));
  i16 g = w16(wp >> 15);
  int a = nc15(bit30(wp) ? ~g : g);
  out(b, 0, 0);
  out(b, 1, den(w16(-w16(shl(g, a))), je - nv - a));
  out(b, 2, cx);
  out(b, 3, cy);
  i32 ci, ei;
  inv(cz, 0, &ci, &ei);
  b->c_inv = w16(ci);
  b->e_inv = w16(ei);
  b->params_valid = 1;
}

// A coordinate difference brought to the scale of the smallest normalisation.
static inline i16 adjust(int a, i16 q) { return a <= 0 ? w16(mulq(q, 0x7FFF)) : a < 16 ? (i16)(q >> a) : 0; }

static void project(Dsp1CommandBlock *b) {
  i32 dx = in(b, 0) - b->gx, dy = in(b, 1) - b->gy, dz = in(b, 2) - b->gz;
  int i = nc29(dx < 0 ? ~dx : dx), j = nc29(dy < 0 ? ~dy : dy), k = nc29(dz < 0 ? ~dz : dz);
  i16 fx = top16(dx, i), fy = top16(dy, j), fz = top16(dz, k);
  int u = i < j ? (i < k ? i : k) : (j < k ? j : k);
  i16 x = adjust(i - u, (i16)(fx >> 1)), y = adjust(j - u, (i16)(fy >> 1)), z = adjust(k - u, (i16)(fz >> 1));
  int s = 17 - u;
  i16 d16 = w16(-mulq(b->nz, z) - mulq(b->ny, y) - mulq(x, b->nx));
  i32 dd = s >= 0 ? shl(d16, s) : asr(d16, -s);
  i32 depth = (dd == -1 ? 0 : dd >> 1) + b->les;
  int l = nc29(depth);
  i32 c, e;
  inv(top16(depth, l), 0, &c, &e);
  i32 q = c * b->c_les;
  i16 bq = w16(q >> 15);
  int big_e = 15 - l;
  i16 ca = b->cos_aas, sa = b->sin_aas, cz = b->cos_azs, sz = b->sin_azs;
  i32 rr = bq * w16(mulq(x, w16(mulq(ca, 0x7FFF))) + mulq(y, w16(mulq(sa, 0x7FFF))));
  i16 g = w16(rr >> 15);
  int m = nc15(bit30(rr) ? ~g : g);
  out(b, 0, den(w16(shl(g, m)), b->e_les + s - m - big_e));
  i32 tt = bq * w16(mulq(y, w16(mulq(cz, ca))) + mulq(z, w16(mulq(-sz, 0x7FFF))) + mulq(x, w16(mulq(cz, -sa))));
  g = w16(tt >> 15);
  /* Redundant sign bits as for O0: counting the zeros of a negative g would shift its sign out. */
  m = nc15(bit30(tt) ? ~g : g);
  out(b, 1, den(w16(shl(g, m)), s + b->e_les - m - big_e));
  m = nc15(bit30(q) ? ~bq : bq);
  out(b, 2, den(w16(shl(bq, m)), b->e_les + e - big_e - m - 7));
}

static void raster(Dsp1CommandBlock *b) {
  i32 c, e;
  inv(w16(mulq(b->sin_azs, in(b, 0)) + b->lz), 7, &c, &e);
  i32 p = b->c_zc * c;
  i16 f = w16(p >> 15);
  int g = nc15(bit30(p) ? ~f : f);
  i16 o = den(w16(shl(f, g)), e + b->e_zc - g);
  out(b, 0, mulq(o, b->cos_aas));
  out(b, 2, mulq(o, b->sin_aas));
  i32 bp = b->c_inv * f;
  i16 bb = w16(bp >> 15);
  int r = nc15(bit30(bp) ? ~bb : bb);
  i16 t = den(w16(shl(bb, r)), e + b->e_zc + b->e_inv - r);
  out(b, 1, mulq(t, -b->sin_aas));
  out(b, 3, mulq(t, b->cos_aas));
}

// Distance: 1 when computed, 0 below the accuracy limit.
static int distance(Dsp1CommandBlock *b) {
  i32 i0 = in(b, 0), i1 = in(b, 1), i2 = in(b, 2);
  i32 sum = (i32)((u32)(i0 * i0) + (u32)(i1 * i1) + (u32)(i2 * i2));
  if (sum == 0) {
    out(b, 0, 0);
    return 1;
  }
  int i = nc29(sum);
  i32 f = top16(sum, i);
  if (i & 1) f >>= 1;
  if (f < 8192) return 0;
  u16 u = (u16)(f >> 9);
  i32 g = dsp1_math_isqrt16(u), v = dsp1_math_isqrt16((u16)(u + 1));
  i32 w = (((v - g) * (f & 0x1FF)) >> 9) + g;
  out(b, 0, ((f & 0x200) ? g + w - v : w) >> (i / 2));
  return 1;
}

// Fills the outputs of the command in the block; 0 when the command fails.
static int compute(Dsp1CommandBlock *b) {
  i32 i0 = in(b, 0), i1 = in(b, 1), i2 = in(b, 2), i3 = in(b, 3);
  switch (b->command) {
  case 0x00: out(b, 0, mulq(i0, i1)); return 1;
  case 0x20: out(b, 0, mulq(i0, i1) | 1); return 1;
  case 0x02:
    if ((u16)(b->input[6] + 0x3800) > 0x7000) return 0;
    parameter(b);
    return 1;
  case 0x04:
    out(b, 0, mulq(i1, dsp1_math_sin((i16)i0)));
    out(b, 1, mulq(i1, dsp1_math_cos((i16)i0)));
    return 1;
  case 0x06:
    if (!b->params_valid) return 0;
    project(b);
    return 1;
  case 0x08: {
    u32 sum = (u32)(i0 * i0) + (u32)(i1 * i1) + (u32)(i2 * i2);
    out(b, 0, (i32)(sum << 1));
    out(b, 1, (i32)(sum >> 15));
    return 1;
  }
  case 0x0A:
    if (!b->params_valid) return 0;
    raster(b);
    return 1;
  case 0x0C: {
    i32 s = dsp1_math_sin((i16)i0), c = dsp1_math_cos((i16)i0);
    out(b, 0, mulq(c, i1) + mulq(s, i2));
    out(b, 1, mulq(c, i2) - mulq(s, i1));
    return 1;
  }
  case 0x10: {
    i16 co, ex;
    dsp1_math_inv((i16)i0, (i16)i1, &co, &ex);
    out(b, 0, co);
    out(b, 1, ex);
    return 1;
  }
  case 0x18: {
    u32 sum = (u32)(i2 * i2) + (u32)(i1 * i1) + (u32)(i0 * i0) - (u32)(i3 * i3);
    out(b, 0, (i32)(sum >> 15));
    return 1;
  }
  case 0x28: return distance(b);
  case 0x80: return 1;
  default: return 0;
  }
}

// [SECTION] host trace and stop

static inline u8 sr_image(const Dsp1 *d) {
  return (u8)(d->sr[DSP1_RQM] << 7 | d->sr[DSP1_DRS] << 4 | d->sr[DSP1_DRC] << 2);
}

static void trace_access(Dsp1 *d, u8 value, u8 write) {
  const Dsp1CommandBlock *b = &d->command_block;
  Dsp1HostTrace *t = &d->host_trace[d->host_trace_count % DSP1_HOST_TRACE_ENTRIES];
  t->master = d->clock;
  t->value = value;
  t->write = write;
  t->sr = sr_image(d);
  t->phase = b->phase;
  t->command = b->command;
  t->input_byte = b->input_byte;
  t->output_byte = b->output_byte;
  d->host_trace_count++;
}

// The model cannot serve the game: it stops answering until a reset and says why, with the
// accesses that led here.
static void stop(Dsp1 *d, u8 command) {
  Dsp1CommandBlock *b = &d->command_block;
  b->phase = DSP1_PHASE_STOPPED;
  b->stopped_command = command;
  b->busy = 0; /* a stopped model never raises RQM again */
  d->sr[DSP1_DRC] = 1;
  d->sr[DSP1_DRS] = 0;
  d->sr[DSP1_RQM] = 0;
  const u64 ring = DSP1_HOST_TRACE_ENTRIES;
  u64 n = d->host_trace_count < ring ? d->host_trace_count : ring;
  for (u64 k = d->host_trace_count - n; k < d->host_trace_count; k++) {
    const Dsp1HostTrace *t = &d->host_trace[k % ring];
    fprintf(stderr, "[dsp1-host] master=%llu %c=%02x sr=%02x phase=%u command=%02x input_byte=%u output_byte=%u\n",
            (unsigned long long)t->master, t->write ? 'W' : 'R', t->value, t->sr, t->phase, t->command,
            t->input_byte, t->output_byte);
  }
  fprintf(stderr, "[dsp1] HLE stopped on unsupported or invalid command %02x; rebuild with MORVEK_DSP1_IMPL=LLE and "
                  "provide firmware\n", command);
}

// [SECTION] byte protocol

static inline void rqm_after(Dsp1 *d, u32 busy) {
  d->sr[DSP1_RQM] = 0;
  d->command_block.busy = busy;
}

static void end_command(Dsp1 *d) {
  Dsp1CommandBlock *b = &d->command_block;
  b->phase = DSP1_PHASE_IDLE;
  b->input_count = b->output_count = 0;
  b->input_byte = b->output_byte = 0;
  b->host_wrote = 0;
  d->sr[DSP1_DRC] = 1;
  d->sr[DSP1_DRS] = 0;
  d->sr[DSP1_RQM] = 1;
}

// Runs the command whose inputs are in; 0 when it stopped the model.
static int run_command(Dsp1 *d) {
  Dsp1CommandBlock *b = &d->command_block;
  if (b->command == 0x02) memcpy(b->params, b->input, sizeof b->params);
  if (!compute(b)) {
    stop(d, b->command);
    return 0;
  }
  if (b->output_count) {
    b->phase = DSP1_PHASE_OUTPUT;
    b->output_byte = 0;
    d->sr[DSP1_DRC] = 0;
    d->sr[DSP1_DRS] = 0;
    d->sr[DSP1_RQM] = 1;
  } else {
    end_command(d);
  }
  return 1;
}

enum { kOutputStopped, kOutputEnded, kOutputRepeated };

// After the last output byte: a raster the host only read goes on with the next line.
static int finish_output(Dsp1 *d) {
  Dsp1CommandBlock *b = &d->command_block;
  if (b->command == 0x0A && !b->host_wrote) {
    b->input[0]++;
    return run_command(d) ? kOutputRepeated : kOutputStopped;
  }
  end_command(d);
  return kOutputEnded;
}

// Before each DR access: a host that polls while the console's clock stands still moves
// the countdown on by a few cycles an access, as the chip would have run meanwhile.
static void tick(Dsp1 *d) {
  Dsp1CommandBlock *b = &d->command_block;
  if (b->last_access_valid && b->last_access == d->clock && b->busy) {
    if (b->busy <= kBusyPerPoll) {
      b->busy = 0;
      d->sr[DSP1_RQM] = 1;
    } else {
      b->busy -= kBusyPerPoll;
    }
  }
  b->last_access = d->clock;
  b->last_access_valid = 1;
}

void dsp1_command_elapse(Dsp1 *d, u64 dsp_cycles) {
  Dsp1CommandBlock *b = &d->command_block;
  if (!b->busy) return;
  if (dsp_cycles >= b->busy) {
    b->busy = 0;
    d->sr[DSP1_RQM] = 1;
  } else {
    b->busy -= (u32)dsp_cycles;
  }
}

static void write_command(Dsp1 *d, u8 value) {
  Dsp1CommandBlock *b = &d->command_block;
  d->command_histogram[value]++;
  const Dsp1CommandInfo *c = dsp1_command_info(value);
  if (!c) {
    stop(d, value);
    return;
  }
  b->command = value;
  b->input_count = c->inputs;
  b->output_count = c->outputs;
  b->input_byte = b->output_byte = 0;
  b->host_wrote = 0;
  memset(b->input, 0, sizeof b->input);
  if (c->inputs) {
    b->phase = DSP1_PHASE_INPUT;
    d->sr[DSP1_DRC] = 0;
    d->sr[DSP1_DRS] = 0;
  } else if (!run_command(d)) {
    return;
  }
  rqm_after(d, kBusyByteStep);
}

static void write_input(Dsp1 *d, u8 value) {
  Dsp1CommandBlock *b = &d->command_block;
  u8 at = b->input_byte;
  u16 *w = &b->input[at >> 1];
  *w = (at & 1) ? (u16)((*w & 0x00FF) | value << 8) : (u16)((*w & 0xFF00) | value);
  b->input_byte = ++at;
  d->sr[DSP1_DRS] = at & 1;
  if (at == 2 * b->input_count) {
    if (!run_command(d)) return;
    rqm_after(d, command_busy(b));
  } else if (!(at & 1)) {
    rqm_after(d, kBusyByteStep);
  }
}

static void write_output(Dsp1 *d) {
  Dsp1CommandBlock *b = &d->command_block;
  u8 at = ++b->output_byte;
  b->host_wrote = 1;
  d->sr[DSP1_DRS] = at & 1;
  if (at & 1) return;
  if (at == 2 * b->output_count) {
    if (finish_output(d) != kOutputStopped) rqm_after(d, kBusyOutputDone);
  } else {
    rqm_after(d, kBusyByteStep);
  }
}

void dsp1_command_write(Dsp1 *d, u8 value) {
  tick(d);
  switch (d->command_block.phase) {
  case DSP1_PHASE_IDLE: write_command(d, value); break;
  case DSP1_PHASE_INPUT: write_input(d, value); break;
  case DSP1_PHASE_OUTPUT: write_output(d); break;
  default: break; /* stopped: ignored until a reset */
  }
  trace_access(d, value, 1);
}

u8 dsp1_command_read(Dsp1 *d) {
  Dsp1CommandBlock *b = &d->command_block;
  tick(d);
  u8 value = 0;
  if (b->phase == DSP1_PHASE_OUTPUT && d->sr[DSP1_RQM]) {
    u8 at = b->output_byte;
    u16 w = b->output[at >> 1];
    value = (at & 1) ? (u8)(w >> 8) : (u8)w;
    b->output_byte = ++at;
    d->sr[DSP1_DRS] = at & 1;
    if (!(at & 1)) {
      if (at == 2 * b->output_count) {
        int how = finish_output(d);
        if (how != kOutputStopped) rqm_after(d, how == kOutputRepeated ? kBusyRasterNext : kBusyOutputDone);
      } else {
        rqm_after(d, kBusyByteStep);
      }
    }
  }
  trace_access(d, value, 0);
  return value;
}

void dsp1_command_reset(Dsp1 *d) {
  memset(&d->command_block, 0, sizeof d->command_block);
  d->command_block.phase = DSP1_PHASE_IDLE;
  d->sr[DSP1_DRC] = 1;
  d->sr[DSP1_DRS] = 0;
  d->sr[DSP1_RQM] = 1;
}

// [SECTION] saved block

void dsp1_command_block_put(const Dsp1CommandBlock *b, u8 bytes_out[DSP1_COMMAND_BLOCK_BYTES]) {
  u8 *p = bytes_out;
  const i16 math[] = {b->sin_aas, b->cos_aas, b->sin_azs, b->cos_azs, b->nx,  b->ny,  b->nz,    b->gx,    b->gy,
                      b->gz,      b->c_les,   b->e_les,   b->les,     b->c_zc, b->e_zc, b->lz, b->c_inv, b->e_inv};
  for (i16 v : math) le_put16(p, (u16)v), p += 2;
  le_put16(p, b->params_valid), p += 2;
  for (u16 v : b->input) le_put16(p, v), p += 2;
  for (u16 v : b->output) le_put16(p, v), p += 2;
  const u8 bytes[] = {b->phase,      b->command,     b->input_count, b->output_count,
                      b->input_byte, b->output_byte, b->host_wrote,  b->stopped_command};
  memcpy(p, bytes, sizeof bytes), p += sizeof bytes;
  le_put32(p, b->busy), p += 4;
  for (u16 v : b->params) le_put16(p, v), p += 2;
  memcpy(p, b->reserved0, 2), p += 2;
  le_put64(p, b->last_access), p += 8;
  le_put32(p, b->last_access_valid), p += 4;
  memcpy(p, b->reserved1, 4);
}

// A byte index within its words: below their byte count while the phase moves them (the
// next byte goes into word index/2), at most the count otherwise.
static inline u8 byte_index(u8 at, u8 words, bool moving) {
  u8 limit = (u8)(2 * words - (moving ? 1 : 0));
  return at < limit ? at : limit;
}

void dsp1_command_block_get(Dsp1CommandBlock *b, const u8 bytes_in[DSP1_COMMAND_BLOCK_BYTES]) {
  const u8 *p = bytes_in;
  i16 *math[] = {&b->sin_aas, &b->cos_aas, &b->sin_azs, &b->cos_azs, &b->nx,   &b->ny,   &b->nz, &b->gx,    &b->gy,
                 &b->gz,      &b->c_les,   &b->e_les,   &b->les,     &b->c_zc, &b->e_zc, &b->lz, &b->c_inv, &b->e_inv};
  for (i16 *v : math) *v = (i16)le_get16(p), p += 2;
  b->params_valid = le_get16(p) & 1, p += 2;
  for (u16 &v : b->input) v = le_get16(p), p += 2;
  for (u16 &v : b->output) v = le_get16(p), p += 2;
  b->phase = p[0] & 3;
  b->command = p[1];
  b->input_count = p[2] < 7 ? p[2] : 7;
  b->output_count = p[3] < 4 ? p[3] : 4;
  /* A phase with no words to move cannot go on: the command in progress is dropped. */
  if ((b->phase == DSP1_PHASE_INPUT && !b->input_count) || (b->phase == DSP1_PHASE_OUTPUT && !b->output_count))
    b->phase = DSP1_PHASE_IDLE;
  b->input_byte = byte_index(p[4], b->input_count, b->phase == DSP1_PHASE_INPUT);
  b->output_byte = byte_index(p[5], b->output_count, b->phase == DSP1_PHASE_OUTPUT);
  b->host_wrote = p[6] & 1;
  b->stopped_command = p[7];
  p += 8;
  u32 busy = le_get32(p);
  b->busy = busy < kBusyLongest ? busy : kBusyLongest;
  p += 4;
  for (u16 &v : b->params) v = le_get16(p), p += 2;
  p += 2; /* reserved */
  b->last_access = le_get64(p), p += 8;
  b->last_access_valid = le_get32(p) & 1;
  if (b->phase == DSP1_PHASE_STOPPED) b->busy = 0;
}
