// DSP-1 coprocessor of DSP boards (LoROM and HiROM).
// Interim: the DSP-1 is not emulated yet; the data register reads 0 and the status
// register reports ready.
#pragma once
#include "platform/types.h"

struct StateStream;

struct Dsp1 {
  u8 firmware_loaded;
  u64 master_clock; /* master-cycle time the chip has reached (not saved) */
};

Dsp1 *dsp1_new(void);
// Loads the 8,192-byte program and data image (null = the default places); 1 when loaded.
int dsp1_load_firmware(Dsp1 *d, const char *path);
void dsp1_reset(Dsp1 *d);
void dsp1_saveload(Dsp1 *d, StateStream *s);
void dsp1_run(Dsp1 *d, u64 master_time);
// select 0 = data register, 1 = status register (address bit 12).
u8 dsp1_read(Dsp1 *d, u8 select);
void dsp1_write(Dsp1 *d, u8 select, u8 value);
