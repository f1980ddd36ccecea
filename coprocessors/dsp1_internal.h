// DSP-1 private: the command-level model that dsp1.cpp hands the ports to while the
// record's mode flag is set, its command table (also read by the firmware path's timing
// trace) and its numeric operations (exported for the tests).
#pragma once
#include "coprocessors/dsp1.h"

// One row of the command table: word counts and the busy time in DSP cycles (the $02 and
// $06 rows depend on their inputs, see dsp1_command_busy).
struct Dsp1CommandInfo {
  u8 command, inputs, outputs;
  u16 busy;
};

// The row of a command byte, or null for a byte that is not a command.
const Dsp1CommandInfo *dsp1_command_info(u8 command);

// [SECTION] numeric operations (16-bit signed fixed point, angles in units of pi/32768)
i16 dsp1_math_sin(i16 a);
i16 dsp1_math_cos(i16 a);
// Coefficient and exponent of 1/(c x 2^e).
void dsp1_math_inv(i16 c, i16 e, i16 *coefficient, i16 *exponent);
u16 dsp1_math_isqrt16(u16 a);

// [SECTION] the model's side of the ports (mode flag set)
void dsp1_command_reset(Dsp1 *d);
// Counts DSP cycles that passed off the busy countdown.
void dsp1_command_elapse(Dsp1 *d, u64 dsp_cycles);
u8 dsp1_command_read(Dsp1 *d);
void dsp1_command_write(Dsp1 *d, u8 value);

// [SECTION] the saved block
void dsp1_command_block_put(const Dsp1CommandBlock *b, u8 out[DSP1_COMMAND_BLOCK_BYTES]);
// Reads a block, bringing every field that indexes, sizes or stalls into its range; the
// reserved bytes of *b stay as they are.
void dsp1_command_block_get(Dsp1CommandBlock *b, const u8 in[DSP1_COMMAND_BLOCK_BYTES]);
