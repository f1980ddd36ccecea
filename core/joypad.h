// The two controller ports: serial data lines ($4016/$4017), the latch, the auto-joypad
// read into $4218-$421F, the WRIO select lines and an optional four-player multitap on
// either port (up to eight seats).
#pragma once
#include "core/snes.h"

struct StateStream;

struct JoypadState {
  u16 pads[8];         /* seat states, 12 bits: B Y Sel Start U D L R A X L R from bit 0 */
  u8 seat_present[8];
  u8 multitap[2];      /* a multitap on port 1 / port 2 */
  u8 iobit[2];         /* select lines: WRIO bit 6 (port 1), bit 7 (port 2) */
  u16 latched[8];      /* seat states at the last latch */
  u8 bit_count[2][2];  /* [port][phase]; phase 1 = multitap port with select low */
  u16 tap_auto[4];     /* auto-read words with a multitap: p1 d1, p2 d1, p1 d2, p2 d2 */
  u8 tap_auto_valid;
  u8 spare;
};
static_assert(sizeof(JoypadState) == 58, "joypad state block is 58 bytes");

extern JoypadState g_joypads; /* owner core/joypad.cpp */

void joypad_reset(void);
void joypad_set_multitap(int port, int on);
bool joypad_has_multitap(int port);
int joypad_seat_count(void);
void joypad_set_pad(int seat, u16 state);
void joypad_write_latch(SnesMachine *m, u8 value);
void joypad_write_wrio(SnesMachine *m, u8 value);
u8 joypad_read_rdio(void);
u8 joypad_read_serial(SnesMachine *m, int port);
void joypad_auto_read(SnesMachine *m);
u8 joypad_read_auto_reg(SnesMachine *m, u16 addr);
u8 joypad_reverse_byte(u16 value, u16 addr);
void joypad_saveload(StateStream *s);
