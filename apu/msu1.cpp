// MSU-1 (interim): the extension stays inactive; a media set named by MORVEK_MSU1 is
// reported once as not served.
#include "apu/msu1.h"

#include "platform/platform.h"

#include <cstdio>

void msu1_init(void) {
  static bool told;
  const char *v = platform_getenv("MORVEK_MSU1");
  if (v && *v && !told) {
    told = true;
    fprintf(stderr, "[MSU-1] media set %s is not served by this build\n", v);
  }
}

void msu1_set_rom_path(const char *path) { (void)path; }
bool msu1_active(void) { return false; }
u8 msu1_read(u16 address) { (void)address; return 0; }
void msu1_write(u16 address, u8 value) { (void)address, (void)value; }
void msu1_mix_audio(i16 *out, int frames) { (void)out, (void)frames; }
