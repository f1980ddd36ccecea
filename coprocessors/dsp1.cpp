// DSP-1 (interim): the chip does not run. The data register reads 0 and the status
// register reports "request for master" (bit 7), so a game's handshake loop does not hang.
#include "coprocessors/dsp1.h"

#include "snapshot/state_stream.h"

#include <cstdio>
#include <cstdlib>

Dsp1 *dsp1_new(void) {
  Dsp1 *d = (Dsp1 *)calloc(1, sizeof *d);
  if (!d) return nullptr;
  fprintf(stderr, "[dsp1] the DSP-1 is not emulated in this build; its registers read as idle\n");
  return d;
}

int dsp1_load_firmware(Dsp1 *d, const char *path) {
  (void)d, (void)path;
  return 0;
}

void dsp1_reset(Dsp1 *d) { (void)d; }
void dsp1_saveload(Dsp1 *d, StateStream *s) { (void)d, (void)s; }
void dsp1_run(Dsp1 *d, u64 master_time) { d->master_clock = master_time; }
u8 dsp1_read(Dsp1 *d, u8 select) { (void)d; return select ? 0x80 : 0x00; }
void dsp1_write(Dsp1 *d, u8 select, u8 value) { (void)d, (void)select, (void)value; }
