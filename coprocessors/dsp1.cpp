// DSP-1: the uPD77C25 run from the user's firmware image. The run loop turns master cycles
// into DSP cycles (one instruction each); the host ports move bytes through DR and SR.
// A record with the mode flag set hands DR, the run and the reset to the command-level
// model (dsp1_command.cpp) instead.
#include "coprocessors/dsp1.h"

#include "coprocessors/dsp1_internal.h"
#include "platform/byte_order.h"
#include "platform/env_switch.h"
#include "platform/outside_file.h"
#include "snapshot/state_stream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// dsp1_run uses the two rates as a ratio, multiplying elapsed master cycles by the DSP rate and
// dividing by the master rate, so both must stay in the same unit.
static const u64 kMasterHz = 21477272u;
static const u64 kDspHz = 7600000u;
// Also the largest instruction debt that a loaded state may bring in.
static const i64 kRunSlack = 4096;

static EnvSwitch s_firmware_env = ENV_SWITCH("MORVEK_DSP1_ROM");
static EnvSwitch s_timing_env = ENV_SWITCH("MORVEK_DSP1_TIMING_TRACE");
static bool s_guard_reported; /* the sync guard line, once per process */

// On when the variable's first character is 1; unset or any other value leaves tracing off.
static inline bool timing_trace_on(void) {
  const char *v = env_switch_value(&s_timing_env);
  return v && v[0] == '1';
}

// The zeroed memory is the whole starting state: no firmware, command mode off, PC at 0.
Dsp1 *dsp1_new(void) { return (Dsp1 *)calloc(1, sizeof(Dsp1)); }

void dsp1_free(Dsp1 *d) { free(d); }

void dsp1_reset(Dsp1 *d) {
  if (!d) return;
  memset(d->stack, 0, sizeof d->stack);
  d->pc = d->rp = d->dp = 0;
  d->sp = 0;
  d->si = d->so = 0;
  d->k = d->l = d->m = d->n = d->a = d->b = d->tr = d->trb = d->dr = 0;
  memset(d->sr, 0, sizeof d->sr);
  d->siack = d->soack = 0;
  memset(&d->fa, 0, sizeof d->fa);
  memset(&d->fb, 0, sizeof d->fb);
  // Time restarts at 0, so the next dsp1_run measures its target from there and no fraction or
  // debt from before the reset is carried over.
  d->clock = 0;
  d->remainder = 0;
  d->owed = 0;
  // Comes after the SR bits are cleared because it sets DRC and RQM to 1, which the memset above
  // would undo.
  if (d->command_mode) dsp1_command_reset(d);
}

u16 dsp1_sr_value(const Dsp1 *d) {
  const u8 *s = d->sr;
  // DRS shows as 0 while DRC selects 8-bit transfers, whatever its stored byte holds. With just
  // RQM and DRC set the word is 0x8400, of which the host sees 0x84.
  return (u16)(s[DSP1_P0] | s[DSP1_P1] << 1 | s[DSP1_EI] << 7 | s[DSP1_SIC] << 8 | s[DSP1_SOC] << 9 |
               s[DSP1_DRC] << 10 | s[DSP1_DMA] << 11 | (s[DSP1_DRC] ? 0 : s[DSP1_DRS]) << 12 |
               s[DSP1_USF0] << 13 | s[DSP1_USF1] << 14 | s[DSP1_RQM] << 15);
}

// [SECTION] firmware

int dsp1_install_image(Dsp1 *d, const u8 *p, u32 size, int *little_endian) {
  if (!d || !p || size != DSP1_IMAGE_BYTES) return 0;
  u32 w_le = (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16;
  u32 w_be = (u32)p[0] << 16 | (u32)p[1] << 8 | (u32)p[2];
  // The first word decides the byte order. 0x97C000 is, by dsp1_exec_jp's fields, a jump to
  // address 0 while RQM is 1, the wait at address 0 that spins_on_rqm recognises. Bytes 00 C0 97
  // therefore mean little-endian and 97 C0 00 big-endian. For any other first word, little-endian
  // is taken when that reading has both top bits set or when the first byte is below 0xC0.
  int le = w_le == 0x97C000u || (w_be != 0x97C000u && ((w_le >> 22) == 3 || p[0] < 0xC0));
  for (u32 i = 0; i < DSP1_PROGRAM_WORDS; i++) {
    const u8 *q = p + 3 * i;
    d->program[i] = le ? ((u32)q[0] | (u32)q[1] << 8 | (u32)q[2] << 16) : ((u32)q[0] << 16 | (u32)q[1] << 8 | (u32)q[2]);
  }
  for (u32 j = 0; j < DSP1_DATA_ROM_WORDS; j++) {
    // The data ROM follows the 2048 three-byte instructions, at 2048 x 3 = 6144; its 1024 words
    // end exactly at 8192.
    const u8 *q = p + 6144 + 2 * j;
    d->data_rom[j] = le ? (u16)(q[0] | q[1] << 8) : (u16)(q[0] << 8 | q[1]);
  }
  d->firmware_loaded = 1;
  dsp1_reset(d);
  if (little_endian) *little_endian = le;
  return 1;
}

// One candidate file: 1 when installed; a missing file is skipped silently. Only a
// regular file of exactly 8,192 bytes is read; a FIFO, folder or device is refused
// without waiting for it, and a file of another size is reported with its real size.
static int try_firmware(Dsp1 *d, const char *path) {
  PlatformFileKind kind;
  FILE *f = platform_open_regular(path, &kind);
  if (!f) {
    if (kind != PLATFORM_FILE_MISSING) fprintf(stderr, "[dsp1] %s %s - ignoring\n", path, platform_file_kind_text(kind));
    return 0;
  }
  // Static, so the 8 KB stay off the stack; two loads at the same time would share this buffer.
  static u8 image[DSP1_IMAGE_BYTES];
  long long size = (long long)platform_open_file_size(f);
  // A wrong size skips the read and leaves got at 0. A right size with a short read is caught by
  // the second half of the test below, and the message then gives the bytes actually read.
  size_t got = size == DSP1_IMAGE_BYTES ? fread(image, 1, sizeof image, f) : 0;
  fclose(f);
  if (size != DSP1_IMAGE_BYTES || got != sizeof image) {
    fprintf(stderr, "[dsp1] %s is %lld bytes, expected 8192 - ignoring\n", path, size == DSP1_IMAGE_BYTES ? (long long)got : size);
    return 0;
  }
  int le = 0;
  dsp1_install_image(d, image, DSP1_IMAGE_BYTES, &le);
  fprintf(stderr, "[dsp1] loaded %s (%s firmware byte order)\n", path, le ? "little-endian" : "big-endian");
  return 1;
}

int dsp1_load_firmware(Dsp1 *d, const char *rom_path) {
  if (!d) return 0;
  static const char *const kNames[] = {"dsp1b.rom",          "dsp1.rom",          "dsp1.bin",
                                       "firmware/dsp1b.rom", "firmware/dsp1.rom", "firmware/dsp1.bin"};
  // Cleared first, so a search that finds nothing leaves the chip without firmware even if an
  // image was installed earlier.
  d->firmware_loaded = 0;
  d->command_mode = 0;
  fprintf(stderr, "[dsp1] implementation=%s (build-fixed)\n", "LLE");
  // A file named here that is missing or refused does not end the search; the fixed names are
  // still tried.
  if (env_switch_set(&s_firmware_env) && try_firmware(d, env_switch_value(&s_firmware_env))) return 1;
  for (const char *name : kNames)
    if (try_firmware(d, name)) return 1;
  // The limit keeps the directory (1003 characters at most) plus a nine-character name and its
  // terminator inside both buffers.
  if (rom_path && rom_path[0] && strlen(rom_path) < 1004) {
    char dir[1024];
    size_t cut = 0;
    // Leaves cut just past the last separator of either style: "/games/a.sfc" gives 7, so dir
    // becomes "/games/". A bare file name gives 0 and an empty directory.
    for (size_t i = 0; rom_path[i]; i++)
      if (rom_path[i] == '/' || rom_path[i] == '\\') cut = i + 1;
    // The first three names only; the others carry the "firmware/" prefix.
    for (int i = 0; i < 3; i++) {
      char path[1040];
      memcpy(dir, rom_path, cut);
      dir[cut] = 0;
      snprintf(path, sizeof path, "%s%s", dir, kNames[i]);
      if (try_firmware(d, path)) return 1;
    }
  }
  dsp1_reset(d);
  fprintf(stderr, "[dsp1] LLE build requires an 8192-byte DSP-1 firmware image. Set MORVEK_DSP1_ROM or place "
                  "dsp1b.rom/dsp1.rom nearby. DSP-1 will not execute without firmware.\n");
  return 0;
}

// [SECTION] instructions

static inline u16 source_value(Dsp1 *d, u32 src) {
  switch (src) {
  case 0: return d->trb;
  case 1: return d->a;
  case 2: return d->b;
  case 3: return d->tr;
  case 4: return d->dp;
  case 5: return d->rp;
  case 6: return d->data_rom[d->rp];
  // A saturation value chosen by A's S1. After 0x7FFF + 1 in A, S1 is 1 and this gives 0x7FFF, the
  // limit that was passed.
  case 7: return d->fa.s1 ? 0x7FFF : 0x8000;
  // Reading DR this way raises RQM and so asks the host for the next transfer; source 9 reads the
  // same word without asking.
  case 8: d->sr[DSP1_RQM] = 1; return d->dr;
  case 9: return d->dr;
  case 10: return dsp1_sr_value(d);
  case 11:
  case 12: return d->si;
  case 13: return d->k;
  case 14: return d->l;
  default: return d->ram[d->dp];
  }
}

static inline void move_to(Dsp1 *d, u32 dst, u16 v) {
  switch (dst) {
  case 0: break;
  case 1: d->a = v; break;
  case 2: d->b = v; break;
  case 3: d->tr = v; break;
  case 4: d->dp = v & 0xFF; break;
  // The mask keeps RP inside the 1024-word data ROM, which is indexed without a further check.
  case 5: d->rp = v & 0x3FF; break;
  case 6: d->dr = v; d->sr[DSP1_RQM] = 1; break;
  // RQM and DRS are not taken from the value: they belong to the handshake with the host.
  case 7: {
    u8 drc_before = d->sr[DSP1_DRC];
    d->sr[DSP1_P0] = v & 1;
    d->sr[DSP1_P1] = v >> 1 & 1;
    d->sr[DSP1_EI] = v >> 7 & 1;
    d->sr[DSP1_SIC] = v >> 8 & 1;
    d->sr[DSP1_SOC] = v >> 9 & 1;
    d->sr[DSP1_DRC] = v >> 10 & 1;
    d->sr[DSP1_DMA] = v >> 11 & 1;
    d->sr[DSP1_USF0] = v >> 13 & 1;
    d->sr[DSP1_USF1] = v >> 14 & 1;
    // When the chip was in 8-bit mode before this move, the next 16-bit transfer must start at the
    // low byte.
    if (drc_before) d->sr[DSP1_DRS] = 0;
    break;
  }
  case 8:
  case 9: d->so = v; break;
  case 10: d->k = v; break;
  // Loads both multiplier operands in one move, L coming from the data ROM at the current RP,
  // before RP steps.
  case 11: d->k = v; d->l = d->data_rom[d->rp]; break;
  // K comes from the RAM word at DP with bit 6 forced on: DP 0x05 reads 0x45.
  case 12: d->l = v; d->k = d->ram[(d->dp & 0xBF) | 0x40]; break;
  case 13: d->l = v; break;
  case 14: d->trb = v; break;
  default: d->ram[d->dp] = v; break;
  }
}

static void dsp1_exec_alu(Dsp1 *d, u32 w, u16 src_value) {
  u32 alu = w >> 16 & 15;
  u32 psel = w >> 20 & 3;
  bool use_b = w >> 15 & 1;
  Dsp1Flags *f = use_b ? &d->fb : &d->fa;
  u16 *acc = use_b ? &d->b : &d->a;
  // The carry in comes from the other accumulator's flags, so a 32-bit sum can add the low words
  // in A and then the high words in B with operation 7.
  u16 cin = use_b ? d->fa.c : d->fb.c;
  u16 p = psel == 0 ? d->ram[d->dp] : psel == 1 ? src_value : psel == 2 ? d->m : d->n;
  u16 q = *acc;
  u16 r;
  switch (alu) {
  case 1: r = q | p; break;
  case 2: r = q & p; break;
  case 3: r = q ^ p; break;
  case 4: r = (u16)(q - p); break;
  case 5: r = (u16)(q + p); break;
  case 6: r = (u16)(q - p - cin); break;
  case 7: r = (u16)(q + p + cin); break;
  // p becomes the implied operand 1, so that the overflow and carry formulas below hold for the
  // decrement and the increment too.
  case 8: r = (u16)(q - 1); p = 1; break;
  case 9: r = (u16)(q + 1); p = 1; break;
  case 10: r = (u16)~q; break;
  case 11: r = (u16)((i16)q >> 1); break;
  case 12: r = (u16)(q << 1 | cin); break;
  case 13: r = (u16)(q << 2 | 3); break;
  case 14: r = (u16)(q << 4 | 15); break;
  default: r = (u16)(q << 8 | q >> 8); break;
  }
  // Kept because the new OV1 and S1 both depend on the values from before this operation.
  u8 old_ov1 = f->ov1, old_s1 = f->s1;
  u8 s0 = r >> 15;
  if (alu >= 4 && alu <= 9) {
    bool add = alu == 5 || alu == 7 || alu == 9;
    // Bit 15 is set when the result's sign is impossible for the operands. 0x7FFF + 1 = 0x8000
    // gives OV0 1 and C 0; 0xFFFF + 1 = 0 gives OV0 0 and C 1. For a subtraction C is the borrow:
    // 0 - 1 sets it.
    u16 ov = add ? (u16)((q ^ r) & (p ^ r)) : (u16)((q ^ r) & (p ^ q));
    f->ov0 = ov >> 15;
    f->c = (u8)((q ^ r ^ p ^ (f->ov0 << 15)) >> 15 & 1);
    // A second overflow back the other way cancels the first. 0x7FFF + 1 leaves OV1 and S1 at 1;
    // subtracting 1 then overflows again with sign 0, which differs from S1, so OV1 returns to 0.
    if (f->ov0 && old_ov1) f->ov1 = s0 == old_s1;
    else f->ov1 = old_ov1 | f->ov0;
  } else {
    f->ov0 = f->ov1 = 0;
    // The shifts by one put the bit they push out into C: 0x8001 shifted right gives 0xC000 with C
    // 1. The other operations here clear it.
    f->c = alu == 11 ? (q & 1) : alu == 12 ? (q >> 15) : 0;
  }
  f->s0 = s0;
  // S1 is frozen while OV1 was already set, so it keeps the sign of the result that first
  // overflowed.
  f->s1 = old_ov1 ? old_s1 : s0;
  f->z = r == 0;
  *acc = r;
}

// OP and RT: the ALU, the move, then the DP and RP steps.
static inline void dsp1_exec_op(Dsp1 *d, u32 w) {
  u32 src = w >> 4 & 15, dst = w & 15;
  // Read before the ALU runs: an instruction that moves A while also changing A moves the old
  // value. If the destination is the accumulator itself, the move comes last and replaces the ALU
  // result.
  u16 v = source_value(d, src);
  if (w >> 16 & 15) dsp1_exec_alu(d, w, v);
  move_to(d, dst, v);
  // A move into DP wins over the DP step, as a move into RP does over the RP step below.
  if (dst != 4) {
    u32 dp = d->dp;
    switch (w >> 13 & 3) {
    case 1: dp = (dp & 0xF0) | ((dp + 1) & 0x0F); break;
    case 2: dp = (dp & 0xF0) | ((dp - 1) & 0x0F); break;
    case 3: dp &= 0xF0; break;
    default: break;
    }
    // The step wraps within a row of 16 words, then the instruction's four bits flip the row. DP
    // 0x1F with an increment and row bits 3 becomes 0x10, then 0x20.
    d->dp = (u16)((dp ^ ((w >> 9 & 15) << 4)) & 0xFF);
  }
  if (dst != 5 && (w >> 8 & 1)) d->rp = (d->rp - 1) & 0x3FF;
}

static inline void dsp1_exec_jp(Dsp1 *d, u32 w) {
  u32 code = w >> 13 & 0x1FF;
  u16 target = (u16)(w >> 2 & 0x7FF);
  bool take;
  switch (code) {
  case 0x000: d->pc = d->so & 0x7FF; return;
  case 0x100:
  case 0x101: d->pc = target; return;
  case 0x140:
  case 0x141:
    // PC was already advanced by dsp1_step, so this is the address after the call. The stack
    // pointer wraps at 16: a 17th nested call overwrites the oldest entry.
    d->stack[d->sp] = d->pc;
    d->sp = (d->sp + 1) & 15;
    d->pc = target;
    return;
  case 0x080: take = !d->fa.c; break;
  case 0x082: take = d->fa.c; break;
  case 0x084: take = !d->fb.c; break;
  case 0x086: take = d->fb.c; break;
  case 0x088: take = !d->fa.z; break;
  case 0x08A: take = d->fa.z; break;
  case 0x08C: take = !d->fb.z; break;
  case 0x08E: take = d->fb.z; break;
  case 0x090: take = !d->fa.ov0; break;
  case 0x092: take = d->fa.ov0; break;
  case 0x094: take = !d->fb.ov0; break;
  case 0x096: take = d->fb.ov0; break;
  case 0x098: take = !d->fa.ov1; break;
  case 0x09A: take = d->fa.ov1; break;
  case 0x09C: take = !d->fb.ov1; break;
  case 0x09E: take = d->fb.ov1; break;
  case 0x0A0: take = !d->fa.s0; break;
  case 0x0A2: take = d->fa.s0; break;
  case 0x0A4: take = !d->fb.s0; break;
  case 0x0A6: take = d->fb.s0; break;
  case 0x0A8: take = !d->fa.s1; break;
  case 0x0AA: take = d->fa.s1; break;
  case 0x0AC: take = !d->fb.s1; break;
  case 0x0AE: take = d->fb.s1; break;
  case 0x0B0: take = (d->dp & 15) == 0; break;
  case 0x0B1: take = (d->dp & 15) != 0; break;
  case 0x0B2: take = (d->dp & 15) == 15; break;
  case 0x0B3: take = (d->dp & 15) != 15; break;
  case 0x0B4: take = !d->siack; break;
  case 0x0B6: take = d->siack; break;
  case 0x0B8: take = !d->soack; break;
  case 0x0BA: take = d->soack; break;
  case 0x0BC: take = !d->sr[DSP1_RQM]; break;
  case 0x0BE: take = d->sr[DSP1_RQM]; break;
  // An unlisted code does not jump; execution goes on with the next word.
  default: return;
  }
  if (take) d->pc = target;
}

// The cast drops the two opcode bits above the 16-bit immediate: 0xC00042 puts 1 into destination
// 2, B.
static inline void dsp1_exec_ld(Dsp1 *d, u32 w) { move_to(d, w & 15, (u16)(w >> 6)); }

// RQM rose: how long the stage took; when the stage is the one after a command's last
// input, also the inputs the firmware computed from. Out of line and cold, so that the
// step around its call is compiled as if it were not there.
[[gnu::cold, gnu::noinline]] static void timing_lines(Dsp1 *d) {
  unsigned long long cycles = (unsigned long long)(d->instructions - d->stage_start);
  fprintf(stderr, "[dsp1-timing] command=%02x stage=%u dsp_cycles=%llu\n", d->last_command, (unsigned)d->stage, cycles);
  const Dsp1CommandInfo *c = dsp1_command_info(d->last_command);
  // The command byte makes the stage 1 and each input word adds 1, so multiply, with two inputs,
  // computes in stage 3.
  if (!c || d->stage != c->inputs + 1u) return;
  char line[128];
  int n = snprintf(line, sizeof line, "[dsp1-compute] command=%02x input=", d->last_command);
  for (u32 i = 0; i < d->input_count && i < 7; i++)
    n += snprintf(line + n, sizeof line - (size_t)n, "%s%04x", i ? "," : "", d->inputs[i]);
  fprintf(stderr, "%s dsp_cycles=%llu\n", line, cycles);
}

void dsp1_step(Dsp1 *d) {
  u32 w = d->program[d->pc];
  // Advanced before execution, so that jumps can overwrite it and calls can push it.
  d->pc = (d->pc + 1) & 0x7FF;
  u8 rqm_before = d->sr[DSP1_RQM];
  switch (w >> 22 & 3) {
  case 0: dsp1_exec_op(d, w); break;
  case 1:
    // A return performs a full OP first, then pops the address.
    dsp1_exec_op(d, w);
    d->sp = (d->sp - 1) & 15;
    d->pc = d->stack[d->sp] & 0x7FF;
    break;
  case 2: dsp1_exec_jp(d, w); break;
  default: dsp1_exec_ld(d, w); break;
  }
  d->instructions++;
  // The product is refreshed after the instruction, so one that loads K or L still sees the old M
  // and N. K = L = 0x4000 gives M 0x2000 and N 0; K = L = 0x8000 gives M 0x8000, as the true
  // result does not fit.
  i32 product = (i32)(i16)d->k * (i32)(i16)d->l;
  d->m = (u16)(product >> 15);
  d->n = (u16)((u32)product << 1);
  if (!rqm_before && d->sr[DSP1_RQM] && timing_trace_on()) timing_lines(d);
}

// [SECTION] run loop

// The word at PC is a jump to itself on RQM whose condition holds: the firmware's wait for
// the host. Only a host access, which cannot come during a run, ends it.
static inline bool spins_on_rqm(const Dsp1 *d) {
  u32 w = d->program[d->pc];
  // The two wait codes of dsp1_exec_jp: 0x0BE jumps while RQM is 1, 0x0BC while it is 0.
  u32 want = d->sr[DSP1_RQM] ? 0x0BEu : 0x0BCu;
  return w >> 22 == 2 && (w >> 13 & 0x1FF) == want && (w >> 2 & 0x7FF) == d->pc;
}

void dsp1_run(Dsp1 *d, u64 target) {
  if (!d || d->running) return;
  u64 old = d->clock;
  // Set before the test below: a target at or behind the clock runs nothing, but later runs are
  // measured from it.
  d->clock = target;
  if (target <= old) return;
  // Carrying the remainder keeps the rate exact over many short runs. From a remainder of 0, 1364
  // master cycles give 482 DSP cycles and leave 14,354,896 for the next call.
  u64 units = (target - old) * kDspHz + d->remainder;
  u64 cycles = units / kMasterHz;
  d->remainder = (u32)(units % kMasterHz);
  if (d->command_mode) [[unlikely]] {
    dsp1_command_elapse(d, cycles);
    return;
  }
  d->owed += (i64)cycles;
  if (d->owed < 1) return;
  d->running = 1;
  if (!d->firmware_loaded) {
    if (d->missing_prints++ == 0)
      fprintf(stderr, "[dsp1] firmware missing; DSP-1 will not execute. Set MORVEK_DSP1_ROM or place "
                      "dsp1b.rom/dsp1.rom nearby.\n");
    // Time without firmware is dropped, so no debt builds up.
    d->owed = 0;
    d->running = 0;
    return;
  }
  i64 budget = d->owed + kRunSlack;
  while (d->owed >= 1 && budget > 0) {
    if (spins_on_rqm(d)) {
      /* Nothing changes while the chip waits on RQM but the count: take the rest at once. */
      d->instructions += (u64)d->owed;
      d->owed = 0;
      break;
    }
    dsp1_step(d);
    d->owed--;
    budget--;
  }
  if (d->owed >= 1) {
    if (!s_guard_reported) {
      s_guard_reported = true;
      fprintf(stderr, "[dsp1] sync guard tripped; DSP is not converging\n");
    }
    d->owed = 0;
  }
  d->running = 0;
}

// [SECTION] host ports

static inline void end_host_stage(Dsp1 *d) {
  if (!timing_trace_on()) return;
  d->stage++;
  d->stage_start = d->instructions;
}

u8 dsp1_read(Dsp1 *d, u8 port) {
  if (!d) return 0;
  d->host_reads++;
  // The host sees only the upper half of SR, and reading it has no effect on the handshake.
  if (port) return (u8)(dsp1_sr_value(d) >> 8);
  if (d->command_mode) [[unlikely]]
    return dsp1_command_read(d);
  if (d->sr[DSP1_DRC]) {
    d->sr[DSP1_RQM] = 0;
    return (u8)d->dr;
  }
  // A 16-bit word goes low byte first, with RQM still up between the halves: DR 0x1234 reads as
  // 0x34, then 0x12. The second read drops RQM, which lets firmware waiting on it proceed.
  if (!d->sr[DSP1_DRS]) {
    d->sr[DSP1_DRS] = 1;
    return (u8)d->dr;
  }
  d->sr[DSP1_RQM] = 0;
  d->sr[DSP1_DRS] = 0;
  end_host_stage(d);
  return (u8)(d->dr >> 8);
}

void dsp1_write(Dsp1 *d, u8 port, u8 value) {
  if (!d) return;
  d->host_writes++;
  // SR cannot be written by the host; the access is counted and otherwise ignored.
  if (port) return;
  if (d->command_mode) [[unlikely]] {
    dsp1_command_write(d, value);
    return;
  }
  if (d->sr[DSP1_DRC]) {
    // Counts as a command only if the chip was asking for data, so this test must come before RQM
    // is cleared. The stage set to 0 here becomes 1 in end_host_stage.
    if (d->sr[DSP1_RQM]) {
      d->command_histogram[value]++;
      d->last_command = value;
      d->stage = 0;
      d->input_count = 0;
    }
    d->dr = (u16)((d->dr & 0xFF00) | value);
    d->sr[DSP1_RQM] = 0;
    end_host_stage(d);
    return;
  }
  if (!d->sr[DSP1_DRS]) {
    d->dr = (u16)((d->dr & 0xFF00) | value);
    d->sr[DSP1_DRS] = 1;
    return;
  }
  d->sr[DSP1_RQM] = 0;
  d->sr[DSP1_DRS] = 0;
  d->dr = (u16)((d->dr & 0x00FF) | value << 8);
  // DR must already hold both halves here; the bound matches the size of inputs.
  if (timing_trace_on() && d->input_count < 7) d->inputs[d->input_count++] = d->dr;
  end_host_stage(d);
}

// [SECTION] saved state

// The registers in their saved order; a load masks every pointer and bit to its width.
void dsp1_saveload(Dsp1 *d, StateStream *s) {
  if (!d || !s) return;
  // The fields fill the buffer exactly: 612 bytes of registers, RAM, stack, flags and timing, then
  // the 104-byte command block, 716 in all. Saving and loading must walk them in the same order.
  u8 buf[DSP1_STATE_BYTES];
  u8 *p = buf;
  if (s->write) {
    for (u32 i = 0; i < DSP1_RAM_WORDS; i++, p += 2) le_put16(p, d->ram[i]);
    for (u32 i = 0; i < DSP1_STACK_WORDS; i++, p += 2) le_put16(p, d->stack[i]);
    const u16 *w1[] = {&d->pc, &d->rp, &d->dp};
    for (const u16 *v : w1) le_put16(p, *v), p += 2;
    *p++ = d->sp;
    *p++ = d->reserved0;
    const u16 *w2[] = {&d->si, &d->so, &d->k, &d->l, &d->m, &d->n, &d->a, &d->b, &d->tr, &d->trb, &d->dr};
    for (const u16 *v : w2) le_put16(p, *v), p += 2;
    memcpy(p, d->sr, DSP1_SR_BITS), p += DSP1_SR_BITS;
    *p++ = d->siack;
    *p++ = d->soack;
    *p++ = d->reserved1;
    // Works as a plain copy because Dsp1Flags is six single bytes in the saved order; loading goes
    // flag by flag to mask each one.
    memcpy(p, &d->fa, 6), p += 6;
    memcpy(p, &d->fb, 6), p += 6;
    le_put64(p, (u64)d->owed), p += 8;
    le_put32(p, d->remainder), p += 4;
    dsp1_command_block_put(&d->command_block, p);
    state_xfer(s, buf, sizeof buf);
    return;
  }
  state_xfer(s, buf, sizeof buf);
  /* the validation pass moves no bytes: nothing to apply */
  if (s->error || s->transfer == state_stream_skip_xfer) return;
  for (u32 i = 0; i < DSP1_RAM_WORDS; i++, p += 2) d->ram[i] = le_get16(p);
  for (u32 i = 0; i < DSP1_STACK_WORDS; i++, p += 2) d->stack[i] = le_get16(p);
  // dsp1_step indexes the program with PC unchecked, so the mask is what keeps a loaded value in
  // range; the same holds for RP, DP and SP below.
  d->pc = le_get16(p) & 0x7FF, p += 2;
  d->rp = le_get16(p) & 0x3FF, p += 2;
  d->dp = le_get16(p) & 0xFF, p += 2;
  d->sp = *p++ & 15;
  d->reserved0 = *p++;
  u16 *w2[] = {&d->si, &d->so, &d->k, &d->l, &d->m, &d->n, &d->a, &d->b, &d->tr, &d->trb, &d->dr};
  for (u16 *v : w2) *v = le_get16(p), p += 2;
  // dsp1_sr_value shifts these bytes into place, so a value above 1 would spill into neighbouring
  // bits.
  for (u32 i = 0; i < DSP1_SR_BITS; i++) d->sr[i] = *p++ & 1;
  d->siack = *p++ & 1;
  d->soack = *p++ & 1;
  d->reserved1 = *p++;
  u8 *fl[] = {&d->fa.ov0, &d->fa.ov1, &d->fa.z, &d->fa.c, &d->fa.s0, &d->fa.s1,
              &d->fb.ov0, &d->fb.ov1, &d->fb.z, &d->fb.c, &d->fb.s0, &d->fb.s1};
  for (u8 *f : fl) *f = *p++ & 1;
  i64 owed = (i64)le_get64(p);
  p += 8;
  /* A stored debt beyond one run's worth is dropped, as the run's bound would drop it. */
  d->owed = owed < 0 ? 0 : owed > kRunSlack ? kRunSlack : owed;
  // The modulo restores the range that dsp1_run leaves, always below one DSP cycle.
  d->remainder = le_get32(p) % (u32)kMasterHz, p += 4;
  dsp1_command_block_get(&d->command_block, p);
}
