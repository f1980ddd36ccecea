// DSP-1 coprocessor of the DSP boards (type 5 LoROM, type 6 HiROM): a NEC uPD77C25 that
// runs the user's 8,192-byte firmware image instruction by instruction. The console sees
// it only through the data register DR and the status register SR. The same record can
// instead answer the ports with a command-level model (the mode flag, which only a build
// that chooses it sets; this build runs the firmware).
#pragma once
#include "platform/types.h"

struct StateStream;

enum { DSP1_PROGRAM_WORDS = 2048, DSP1_DATA_ROM_WORDS = 1024, DSP1_RAM_WORDS = 256, DSP1_STACK_WORDS = 16 };
enum { DSP1_IMAGE_BYTES = 8192, DSP1_STATE_BYTES = 716, DSP1_COMMAND_BLOCK_BYTES = 104, DSP1_HOST_TRACE_ENTRIES = 32 };

// The SR bits, one byte each, in the saved order.
enum { DSP1_P0, DSP1_P1, DSP1_EI, DSP1_SIC, DSP1_SOC, DSP1_DRC, DSP1_DMA, DSP1_DRS, DSP1_USF0, DSP1_USF1, DSP1_RQM, DSP1_SR_BITS };

// One accumulator's flags, one byte each (0 or 1), in the saved order.
struct Dsp1Flags {
  u8 ov0, ov1, z, c, s0, s1;
};

// One DR access of the command-level model, kept for the stop's printout.
struct Dsp1HostTrace {
  u64 master; /* master-cycle time of the access */
  u8 value;
  u8 write; /* 1 write, 0 read */
  u8 sr;    /* RQM in bit 7, DRS in bit 4, DRC in bit 2 */
  u8 phase, command, input_byte, output_byte;
};

// The command-level model's phases.
enum { DSP1_PHASE_IDLE, DSP1_PHASE_INPUT, DSP1_PHASE_OUTPUT, DSP1_PHASE_STOPPED };

// The command-level model's state, saved as 104 bytes in the order of its fields (in both
// modes). The math state, sin_aas to params_valid, is cleared together.
struct Dsp1CommandBlock {
  i16 sin_aas, cos_aas, sin_azs, cos_azs;
  i16 nx, ny, nz, gx, gy, gz;    /* the vectors N and G of the parameter command */
  i16 c_les, e_les, les;         /* Les as coefficient and exponent, and as given */
  i16 c_zc, e_zc, lz;            /* the height Cz likewise; lz = les x cos azs */
  i16 c_inv, e_inv;              /* 1/cos azs */
  u16 params_valid;              /* a parameter command ($02) has run */
  u16 input[7];
  u16 output[4];
  u8 phase;           /* DSP1_PHASE_* */
  u8 command;
  u8 input_count, output_count; /* words of the command in progress */
  u8 input_byte, output_byte;   /* bytes moved so far */
  u8 host_wrote;                /* the host wrote DR during the output */
  u8 stopped_command;
  u32 busy;                     /* DSP cycles until RQM rises again */
  u16 params[7];                /* inputs of the last parameter command */
  u8 reserved0[2];
  u64 last_access;              /* clock at the last DR access */
  u32 last_access_valid;
  u8 reserved1[4];
};

struct Dsp1 {
  u32 program[DSP1_PROGRAM_WORDS]; /* 24-bit instructions */
  u16 data_rom[DSP1_DATA_ROM_WORDS];
  u16 ram[DSP1_RAM_WORDS];
  u16 stack[DSP1_STACK_WORDS];
  u16 pc, rp, dp; /* 11, 10 and 8 bits */
  u8 sp;          /* 4 bits */
  u8 reserved0;
  u16 si, so;
  u16 k, l, m, n, a, b, tr, trb, dr;
  u8 sr[DSP1_SR_BITS];
  u8 siack, soack;
  u8 reserved1;
  Dsp1Flags fa, fb;
  u32 firmware_loaded;
  u32 command_mode;   /* 1: the command-level model answers the ports in place of the program;
                         dsp1_new and dsp1_load_firmware leave it 0 */
  u32 missing_prints; /* "firmware missing" lines printed */
  u32 running;        /* run guard */
  u64 clock;          /* master-cycle time accounted so far (not saved) */
  u32 remainder;      /* carried part of a DSP cycle, in 1/21,477,272 of a master-cycle product */
  i64 owed;           /* DSP cycles still to execute */
  u64 instructions, host_reads, host_writes;
  u64 command_histogram[256]; /* command bytes written while the chip asked for data in 8-bit mode */
  /* timing trace */
  u64 stage_start;
  u8 last_command;
  u16 stage;
  u16 inputs[7];
  u8 input_count;
  /* command-level model */
  Dsp1HostTrace host_trace[DSP1_HOST_TRACE_ENTRIES];
  u64 host_trace_count; /* accesses recorded; the ring's position is this modulo its size */
  Dsp1CommandBlock command_block;
};

Dsp1 *dsp1_new(void);
void dsp1_free(Dsp1 *d);
// Searches MORVEK_DSP1_ROM, then "dsp1b.rom", "dsp1.rom", "dsp1.bin" and the same names in
// "firmware/", then (rom_path given) the names beside the ROM; 1 when an image was installed.
int dsp1_load_firmware(Dsp1 *d, const char *rom_path);
// Installs an 8,192-byte image in either byte order and resets the chip; 1 when installed
// (image null or size not 8,192: nothing changes). *little_endian tells the order used.
int dsp1_install_image(Dsp1 *d, const u8 *image, u32 size, int *little_endian);
// Clears the registers, flags and timing (not the ROMs, the data RAM or the firmware flag);
// in command-level mode also the command block, ready for a command in 8-bit mode.
void dsp1_reset(Dsp1 *d);
void dsp1_saveload(Dsp1 *d, StateStream *s);
// Runs the chip up to the master-cycle time target: 7,600,000 instructions per 21,477,272
// (in command-level mode the same DSP cycles count down the busy time instead).
void dsp1_run(Dsp1 *d, u64 target);
// Executes one instruction (counted, M and N computed again).
void dsp1_step(Dsp1 *d);
// The packed 16-bit status register.
u16 dsp1_sr_value(const Dsp1 *d);
// port 0 = DR, port 1 = SR (address bit 12). In command-level mode DR speaks the model's
// byte protocol; a model stopped by a command it cannot serve reads 0 until a reset.
u8 dsp1_read(Dsp1 *d, u8 port);
void dsp1_write(Dsp1 *d, u8 port, u8 value);
