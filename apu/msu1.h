// MSU-1 media extension: registers $2000-$2007, a data file and CD-quality tracks.
// Interim: the extension stays inactive in this build; msu1_init reads MORVEK_MSU1 only
// to say so once.
#pragma once
#include "platform/types.h"

void msu1_init(void);
void msu1_set_rom_path(const char *path);
bool msu1_active(void);
u8 msu1_read(u16 address);
void msu1_write(u16 address, u8 value);
void msu1_mix_audio(i16 *out, int frames);
